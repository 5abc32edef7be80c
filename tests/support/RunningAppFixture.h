#pragma once

#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>

namespace tarnbolt::test {

// An installed application running as a process of its own, for what finds
// a process's application and its icon: a copy of sleep(1) named
// "tarnbolt-fixture-app" (not on $PATH), its desktop entry
// "tarnbolt-fixture-app.desktop" (Exec names the program only by its name)
// and its icon, a square of `kColour` in the hicolor theme, all under the
// data folder `share` (one of $XDG_DATA_DIRS, for the catalogue and the icon
// theme to find them; written before either looks there).
class RunningAppFixture {
public:
    static inline const QColor kColour{0xff, 0x6a, 0x00};
    static inline const QString kName = QStringLiteral("Fixture Sketchpad");
    static inline const QString kProgram = QStringLiteral("tarnbolt-fixture-app");

    explicit RunningAppFixture(const QString &share)
        : m_share(share)
    {
        const QDir root(share);
        root.mkpath(QStringLiteral("applications"));
        root.mkpath(QStringLiteral("icons/hicolor/32x32/apps"));
        root.mkpath(QStringLiteral("bin"));
        QImage icon(32, 32, QImage::Format_ARGB32);
        icon.fill(kColour);
        icon.save(root.filePath(QStringLiteral("icons/hicolor/32x32/apps/") + kProgram + QStringLiteral(".png")));
        QFile entry(root.filePath(QStringLiteral("applications/") + kProgram + QStringLiteral(".desktop")));
        if (entry.open(QIODevice::WriteOnly)) {
            entry.write("[Desktop Entry]\nType=Application\nName=" + kName.toUtf8() + "\nExec=" + kProgram.toUtf8()
                        + " %F\nIcon=" + kProgram.toUtf8() + "\n");
        }
        m_program = root.filePath(QStringLiteral("bin/") + kProgram);
        QFile::remove(m_program);
        QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), m_program);
        QFile(m_program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_process.start(m_program, {QStringLiteral("300")});
        m_process.waitForStarted();
        // The start is reported once the program's image replaced ours, a moment
        // before the kernel has set up its arguments: until then
        // /proc/<pid>/cmdline reads empty.
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(m_process.processId()));
            if (commandLine.open(QIODevice::ReadOnly) && !commandLine.readAll().isEmpty())
                break;
            QThread::msleep(2);
        }
    }
    ~RunningAppFixture()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    qint64 pid() const { return m_process.processId(); }
    // The program file the process runs.
    QString program() const { return m_program; }
    QString share() const { return m_share; }

private:
    QString m_share;
    QString m_program;
    QProcess m_process;
};

} // namespace tarnbolt::test
