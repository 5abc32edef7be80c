#include "platform/display/DisplayCheck.h"
#include "platform/instance/SingleInstance.h"
#include "platform/loginitem/LoginItem.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnbolt::platform;

TEST(XdgAutostartLoginItem, RegistersAndUnregistersAnAutostartEntry)
{
    QTemporaryDir dir;
    XdgAutostartLoginItem item(dir.filePath(QStringLiteral("autostart")), QStringLiteral("/opt/my apps/tarnbolt"));
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    ASSERT_TRUE(item.registerItem());
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);

    QFile entry(item.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray content = entry.readAll();
    EXPECT_TRUE(content.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(content.contains("\nExec=\"/opt/my apps/tarnbolt\"\n"));
    // After the program is removed the session skips the entry; the entry
    // shows the program's logo in the desktop's list of login items.
    EXPECT_TRUE(content.contains("\nTryExec=/opt/my apps/tarnbolt\n"));
    EXPECT_TRUE(content.contains("\nIcon=tarnbolt\n"));
    entry.close();

    ASSERT_TRUE(item.unregisterItem());
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    EXPECT_TRUE(item.unregisterItem()); // nothing left to remove is fine
}

// The Exec and TryExec lines of the entry for odd places of the program, as the Desktop
// Entry rules write them: Exec quoted, " ` $ \ escaped for the quoting and then
// \ doubled for the string, % doubled, line breaks as \n; TryExec a plain string.
TEST(XdgAutostartLoginItem, ExecLineEscapesOddPathsByTheDesktopEntryRules)
{
    struct Case {
        const char *path;
        const char *exec;
        const char *tryExec;
    };
    const Case cases[] = {
        {"/usr/bin/tarnbolt", R"("/usr/bin/tarnbolt")", "/usr/bin/tarnbolt"},
        {"/opt/my apps/tarnbolt", R"("/opt/my apps/tarnbolt")", "/opt/my apps/tarnbolt"},
        {"/home/u/100%d/tarnbolt", R"("/home/u/100%%d/tarnbolt")", "/home/u/100%d/tarnbolt"},
        {"/home/u/%%/tarnbolt", R"("/home/u/%%%%/tarnbolt")", "/home/u/%%/tarnbolt"},
        {"/home/u/$HOME/tarnbolt", R"("/home/u/\\$HOME/tarnbolt")", "/home/u/$HOME/tarnbolt"},
        {"/home/u/a\\b/tarnbolt", R"("/home/u/a\\\\b/tarnbolt")", R"(/home/u/a\\b/tarnbolt)"},
        {"/home/u/say \"hi\"/tarnbolt", R"("/home/u/say \\"hi\\"/tarnbolt")", R"(/home/u/say "hi"/tarnbolt)"},
        {"/home/u/`id`/tarnbolt", R"("/home/u/\\`id\\`/tarnbolt")", "/home/u/`id`/tarnbolt"},
        {"/home/u/it's;#&|<>~*?()/tarnbolt", R"("/home/u/it's;#&|<>~*?()/tarnbolt")", "/home/u/it's;#&|<>~*?()/tarnbolt"},
        {"/home/u/two\nlines\tand tab/tarnbolt", R"("/home/u/two\nlines\tand tab/tarnbolt")", R"(/home/u/two\nlines\tand tab/tarnbolt)"},
        {"/home/u/Ünïcödé/tarnbolt", R"("/home/u/Ünïcödé/tarnbolt")", "/home/u/Ünïcödé/tarnbolt"},
        {" lead/tarnbolt", R"(" lead/tarnbolt")", R"(\slead/tarnbolt)"},
    };
    for (const Case &c : cases) {
        const QString path = QString::fromUtf8(c.path);
        SCOPED_TRACE(c.path);
        EXPECT_EQ(XdgAutostartLoginItem::execArgument(path), QString::fromUtf8(c.exec));

        QTemporaryDir dir;
        XdgAutostartLoginItem item(dir.path(), path);
        ASSERT_TRUE(item.registerItem());
        QFile entry(item.entryPath());
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
        const QByteArray content = entry.readAll();
        EXPECT_TRUE(content.contains("\nExec=" + QByteArray(c.exec) + "\n"));
        EXPECT_TRUE(content.contains("\nTryExec=" + QByteArray(c.tryExec) + "\n"));
    }
}

// The desktop's own launcher (GLib's, which session managers use for autostart entries)
// runs the program at the very path, however odd. GLib looks the program up before it
// expands field codes, so paths with % are left to the table above.
TEST(XdgAutostartLoginItem, TheDesktopsLauncherRunsTheProgramAtAnOddPath)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    ASSERT_FALSE(gio.isEmpty()) << "gio (libglib2.0-bin) is needed";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral(R"(it's "$HOME" `id` a\b; #x)"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = QDir(folder).filePath(QStringLiteral("tarnbolt $1"));
    const QString marker = dir.filePath(QStringLiteral("ran"));
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s' \"$0\" > \"$TARNBOLT_TEST_MARKER\"\n");
    }
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    XdgAutostartLoginItem item(dir.filePath(QStringLiteral("autostart")), program);
    ASSERT_TRUE(item.registerItem());
    QProcess launch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARNBOLT_TEST_MARKER"), marker);
    launch.setProcessEnvironment(env);
    launch.start(gio, {QStringLiteral("launch"), item.entryPath()});
    ASSERT_TRUE(launch.waitForFinished(30000));
    ASSERT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
    ASSERT_TRUE(tarnbolt::test::waitUntil([&] { return QFileInfo(marker).size() > 0; }));
    QFile ran(marker);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(ran.readAll()), program);
    ran.close();

    // The program removed (its package purged): the launcher skips the entry
    // and runs nothing.
    ASSERT_TRUE(QFile::remove(marker));
    ASSERT_TRUE(QFile::remove(program));
    QProcess skipped;
    skipped.setProcessEnvironment(env);
    skipped.start(gio, {QStringLiteral("launch"), item.entryPath()});
    ASSERT_TRUE(skipped.waitForFinished(30000));
    EXPECT_NE(skipped.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(marker));
}
