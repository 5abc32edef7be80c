/*
 * Moves items into the Trash by rename and empties it again, keeping no state but the folder path,
 * so the disk alone decides which names are free. A move first claims a name by creating its info
 * file, then renames the item to that name under the files folder, and takes the info file back if
 * the rename fails. Emptying hands the entries of both folders to a recursive delete that gathers
 * the paths it could not remove.
 */
#include "platform/trash/Trash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tarnbolt::platform {

namespace {

// The info file is created exclusively, which reserves the name for the item.
bool reserveInfo(const QString &infoFile, const QByteArray &content)
{
    const QByteArray native = QFile::encodeName(infoFile);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    // One write may take only part of the bytes, so the loop goes on from what was written; a
    // signal's interruption is simply retried.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(native.constData());
            return false;
        }
        written += n;
    }
    ::close(fd);
    return true;
}

bool isInside(const QString &path, const QString &folder)
{
    // The added slash keeps a neighbour out: /a/Trash2 is not inside /a/Trash.
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

QString Trash::homeTrashPath()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data + QStringLiteral("/Trash"));
}

Trash::Trash(QString path)
    : m_path(QDir::cleanPath(std::move(path)))
{
}

QString Trash::filesPath() const
{
    return m_path + QStringLiteral("/files");
}

QString Trash::infoPath() const
{
    return m_path + QStringLiteral("/info");
}

bool Trash::moveToTrash(const QString &absolutePath) const
{
    const QString source = QDir::cleanPath(absolutePath);
    const QFileInfo info(source);
    // exists() follows links; a dangling link is still an entry.
    if (!info.exists() && !info.isSymLink())
        return false;
    if (isInside(source, m_path) || source == QStringLiteral("/"))
        return false;
    if (!QDir().mkpath(filesPath()) || !QDir().mkpath(infoPath()))
        return false;

    // Percent-encoding keeps slashes but turns a line break in a name into %0A, so the path stays
    // on one line.
    const QByteArray content = QByteArrayLiteral("[Trash Info]\nPath=")
        + QUrl::toPercentEncoding(source, "/") + QByteArrayLiteral("\nDeletionDate=")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1()
        + QByteArrayLiteral("\n");
    const QString name = info.fileName();
    const QString suffix = info.completeSuffix();
    // For a.tar.gz the suffix is tar.gz and the stem a, so the second try is a.2.tar.gz; .bashrc
    // has an empty stem and gives .2.bashrc.
    const QString stem = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    for (int n = 1; n < 100000; ++n) {
        QString candidate = name;
        if (n > 1)
            candidate = stem + QLatin1Char('.') + QString::number(n) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
        const QString infoFile = infoPath() + QLatin1Char('/') + candidate + QStringLiteral(".trashinfo");
        const QString target = filesPath() + QLatin1Char('/') + candidate;
        // rename(2) would silently replace a file already there, so an item left without its info
        // file also blocks the name.
        if (QFileInfo(target).exists() || QFileInfo(target).isSymLink())
            continue;
        if (!reserveInfo(infoFile, content)) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // rename(2) moves a link as the link itself.
        if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
            return true;
        // Left behind, the info file would describe an item that is not in the Trash and keep its
        // name taken.
        QFile::remove(infoFile);
        return false;
    }
    return false;
}

QStringList Trash::empty() const
{
    QStringList failed;
    for (const QString &folder : {filesPath(), infoPath()}) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries)
            failed += removeWithoutFollowing(entry.absoluteFilePath());
    }
    return failed;
}

QStringList removeWithoutFollowing(const QString &path)
{
    const QFileInfo info(path);
    // isDir() follows links, so the link test comes first; without it a link to a folder would
    // have its target's contents deleted.
    if (info.isSymLink() || !info.isDir()) {
        const QByteArray native = QFile::encodeName(path);
        if (::unlink(native.constData()) == 0 || errno == ENOENT)
            return {};
        return {path};
    }
    // Only the deepest failures are reported: if /t/a/b stays, /t/a cannot be removed either but
    // is not listed.
    QStringList failed;
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries)
        failed += removeWithoutFollowing(entry.absoluteFilePath());
    // A folder that cannot be listed (no read right) keeps its entries.
    if (::rmdir(QFile::encodeName(path).constData()) != 0 && errno != ENOENT && failed.isEmpty())
        failed.append(path);
    return failed;
}

} // namespace tarnbolt::platform
