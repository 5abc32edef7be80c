#pragma once

// Small file trees for tests of code that moves and deletes files.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnbolt::test {

// Writes `content` at `path`, making its folders; `executable` adds the
// owner's executable bit. A file that cannot be written fails the test.
inline void writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return;
    }
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// Writes `bytes` bytes at `path`, making its folders.
inline void writeBytes(const QString &path, qsizetype bytes, char fill = 'x')
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(bytes, fill));
}

// A power-supply folder like /sys/class/power_supply under `root` with one
// battery, BAT0, present, in this state (`status` and `capacity` as the
// kernel writes them, with their newline); false when it cannot be written.
inline bool writeBattery(const QString &root, const char *status, const char *capacity)
{
    if (!QDir(root).mkpath(QStringLiteral("BAT0")))
        return false;
    const QList<std::pair<const char *, const char *>> files = {
        {"type", "Battery\n"}, {"present", "1\n"}, {"status", status}, {"capacity", capacity}};
    for (const auto &[name, value] : files) {
        QFile file(root + QStringLiteral("/BAT0/") + QLatin1String(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(value) < 0)
            return false;
    }
    return true;
}

// What `du` finds in these places together, each file once, in bytes; -1
// when it cannot tell.
inline qint64 duBytes(const QStringList &paths)
{
    QProcess du;
    du.start(QStringLiteral("du"), QStringList{QStringLiteral("-sck"), QStringLiteral("--")} + paths);
    du.waitForFinished();
    const QStringList lines = QString::fromUtf8(du.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? -1 : lines.last().section(QLatin1Char('\t'), 0, 0).toLongLong() * 1024;
}

// Makes the entry at `path` impossible to move or delete for this process:
// immutable for root (which ignores permissions), otherwise its folder is
// made read-only (a folder cannot move without write access to itself).
// `release` undoes it; `held` tells whether it worked.
struct Undeletable {
    QString path;
    bool held = false;

    explicit Undeletable(QString entry)
        : path(std::move(entry))
    {
        if (geteuid() == 0) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags |= FS_IMMUTABLE_FL;
                held = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
            if (fd >= 0)
                ::close(fd);
        } else {
            held = ::chmod(QFile::encodeName(guarded()).constData(), 0555) == 0;
        }
    }
    ~Undeletable() { release(); }
    QString guarded() const
    {
        const QFileInfo info(path);
        return info.isDir() ? path : info.absolutePath();
    }
    void release()
    {
        if (!held)
            return;
        held = false;
        if (geteuid() == 0) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
        } else {
            ::chmod(QFile::encodeName(guarded()).constData(), 0755);
        }
    }
};

} // namespace tarnbolt::test
