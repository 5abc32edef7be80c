// A program restarted for real: how it was started is read from /proc (its
// command line, environment and folder), it is ended politely and waited
// for, and started again with the command given, not as a child of ours; a
// process number that now names another program is left alone.

#include "platform/system/ProgramRestart.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

using namespace tarnbolt;
using namespace tarnbolt::platform;
using tarnbolt::test::waitUntil;

namespace {

// Writes its arguments, $MARK and its folder to started.txt, then runs
// until SIGTERM, which it takes as a clean end.
const QString kScript = QStringLiteral(
    "echo \"$* $MARK $(pwd)\" > started.txt; trap 'echo ended > ended.txt; exit 0' TERM; while :; do sleep 0.05; done");

QString read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

TEST(ProgramRestart, AProgramIsReadEndedPolitelyAndStartedAgainWithTheCommandGiven)
{
    QTemporaryDir folder;
    QProcess first;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MARK"), QStringLiteral("kept"));
    first.setProcessEnvironment(environment);
    first.setWorkingDirectory(folder.path());
    first.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), kScript, QStringLiteral("sh"), QStringLiteral("--flag"),
                                            QStringLiteral("page.html")});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return !read(folder.filePath(QStringLiteral("started.txt"))).isEmpty(); }));

    LinuxProgramRestart restart;
    std::optional<StartedCommand> started = restart.startedCommand(first.processId());
    ASSERT_TRUE(started);
    EXPECT_EQ(started->program, QStringLiteral("/bin/sh"));
    EXPECT_EQ(started->arguments, (QStringList{QStringLiteral("-c"), kScript, QStringLiteral("sh"), QStringLiteral("--flag"),
                                               QStringLiteral("page.html")}));
    EXPECT_TRUE(started->environment.contains(QStringLiteral("MARK=kept")));
    EXPECT_EQ(started->workingDirectory, QFileInfo(folder.path()).canonicalFilePath());

    // A number that names another program is left alone.
    StartedCommand other = *started;
    other.program = QStringLiteral("/usr/bin/env");
    EXPECT_EQ(test::run(restart.restart(first.processId(), other)), std::nullopt);
    EXPECT_EQ(first.state(), QProcess::Running);

    QFile::remove(folder.filePath(QStringLiteral("started.txt")));
    StartedCommand again = *started;
    again.arguments = {QStringLiteral("-c"), kScript, QStringLiteral("sh"), QStringLiteral("--flag"), QStringLiteral("--more")};
    const std::optional<qint64> second = test::run(restart.restart(first.processId(), again));
    ASSERT_TRUE(second);
    // The first ended through its own handler, before the second started.
    EXPECT_TRUE(waitUntil([&] { return first.state() == QProcess::NotRunning; }));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(read(folder.filePath(QStringLiteral("ended.txt"))), QStringLiteral("ended"));
    ASSERT_TRUE(waitUntil([&] { return !read(folder.filePath(QStringLiteral("started.txt"))).isEmpty(); }));
    EXPECT_EQ(read(folder.filePath(QStringLiteral("started.txt"))),
              QStringLiteral("--flag --more kept ") + QFileInfo(folder.path()).canonicalFilePath());
    EXPECT_NE(*second, first.processId());
    ::kill(pid_t(*second), SIGTERM);
}

// Chromium's main process writes its title over its command line: one
// string, its words apart by spaces, read back as the command it was.
TEST(ProgramRestart, ACommandLineWrittenOverAsOneStringIsReadAsItsWords)
{
    QTemporaryDir proc;
    ASSERT_TRUE(QDir(proc.path()).mkpath(QStringLiteral("4242")));
    const QString folder = proc.filePath(QStringLiteral("4242"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/bin/sh"), folder + QStringLiteral("/exe")));
    QFile cmdline(folder + QStringLiteral("/cmdline"));
    ASSERT_TRUE(cmdline.open(QIODevice::WriteOnly));
    cmdline.write(QByteArray("/bin/sh --no-sandbox --user-data-dir=/p http://127.0.0.1/form.html") + '\0');
    cmdline.close();
    QFile environ(folder + QStringLiteral("/environ"));
    ASSERT_TRUE(environ.open(QIODevice::WriteOnly));
    environ.write(QByteArray("HOME=/root") + '\0' + "DISPLAY=:5" + '\0');
    environ.close();

    const std::optional<StartedCommand> started = LinuxProgramRestart(proc.path()).startedCommand(4242);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->program, QStringLiteral("/bin/sh"));
    EXPECT_EQ(started->arguments, (QStringList{QStringLiteral("--no-sandbox"), QStringLiteral("--user-data-dir=/p"),
                                               QStringLiteral("http://127.0.0.1/form.html")}));
    EXPECT_EQ(started->environment, (QStringList{QStringLiteral("HOME=/root"), QStringLiteral("DISPLAY=:5")}));
}

// Chromium's written-over command line split back into its words: the
// program file named through /proc's exe even with spaces in its path, a
// switch's value kept whole with its spaces, pages apart.
TEST(ProgramRestart, AWrittenOverCommandLineKeepsTheSpacesInsideAValue)
{
    // What is on the fake disk: each path and its canonical form.
    const QHash<QString, QString> disk = {
        {QStringLiteral("/usr/lib/chromium/chromium"), QStringLiteral("/usr/lib/chromium/chromium")},
        {QStringLiteral("/opt/My Apps/chrome"), QStringLiteral("/opt/My Apps/chrome")},
        {QStringLiteral("/usr/bin/my browser"), QStringLiteral("/opt/browser/browser")},
        {QStringLiteral("/opt/browser/browser"), QStringLiteral("/opt/browser/browser")},
        {QStringLiteral("/home/u/My Profile"), QStringLiteral("/home/u/My Profile")},
        {QStringLiteral("/home/u/My Big Profile"), QStringLiteral("/home/u/My Big Profile")},
        {QStringLiteral("/p"), QStringLiteral("/p")},
        {QStringLiteral("/home/u/Forms/My Form.html"), QStringLiteral("/home/u/Forms/My Form.html")},
    };
    const auto resolve = [&disk](const QString &path) { return disk.value(path); };
    const QString chromium = QStringLiteral("/usr/lib/chromium/chromium");
    struct Case {
        QString line;
        QString executable;
        QStringList words;
    };
    const QList<Case> cases = {
        {QStringLiteral("/usr/lib/chromium/chromium --no-sandbox --user-data-dir=/p http://127.0.0.1/form.html"), chromium,
         {chromium, QStringLiteral("--no-sandbox"), QStringLiteral("--user-data-dir=/p"), QStringLiteral("http://127.0.0.1/form.html")}},
        // A profile folder with a space, a switch after it.
        {QStringLiteral("/usr/lib/chromium/chromium --user-data-dir=/home/u/My Profile --no-sandbox"), chromium,
         {chromium, QStringLiteral("--user-data-dir=/home/u/My Profile"), QStringLiteral("--no-sandbox")}},
        // Two spaces, the first start of the folder naming nothing; a page after it.
        {QStringLiteral("/usr/lib/chromium/chromium --user-data-dir=/home/u/My Big Profile about:blank"), chromium,
         {chromium, QStringLiteral("--user-data-dir=/home/u/My Big Profile"), QStringLiteral("about:blank")}},
        // A folder that is there and a page without a scheme after it.
        {QStringLiteral("/usr/lib/chromium/chromium --user-data-dir=/p example.com"), chromium,
         {chromium, QStringLiteral("--user-data-dir=/p"), QStringLiteral("example.com")}},
        // A value that is no path keeps its words; a switch without a value takes none.
        {QStringLiteral("/usr/lib/chromium/chromium --window-name=Form Filling Window --incognito example.com -v=1"), chromium,
         {chromium, QStringLiteral("--window-name=Form Filling Window"), QStringLiteral("--incognito"),
          QStringLiteral("example.com"), QStringLiteral("-v=1")}},
        // A page that is a file in a folder with a space.
        {QStringLiteral("/usr/lib/chromium/chromium --x=1 /home/u/Forms/My Form.html"), chromium,
         {chromium, QStringLiteral("--x=1"), QStringLiteral("/home/u/Forms/My Form.html")}},
        // The program's own path holds a space: as /proc's exe names it ...
        {QStringLiteral("/opt/My Apps/chrome --user-data-dir=/home/u/My Profile"), QStringLiteral("/opt/My Apps/chrome"),
         {QStringLiteral("/opt/My Apps/chrome"), QStringLiteral("--user-data-dir=/home/u/My Profile")}},
        // ... or through a link to it.
        {QStringLiteral("/usr/bin/my browser --no-sandbox"), QStringLiteral("/opt/browser/browser"),
         {QStringLiteral("/usr/bin/my browser"), QStringLiteral("--no-sandbox")}},
        // A name on the search path is its first word.
        {QStringLiteral("chromium --no-sandbox  --user-data-dir=/p"), chromium,
         {QStringLiteral("chromium"), QStringLiteral("--no-sandbox"), QStringLiteral("--user-data-dir=/p")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LinuxProgramRestart::splitWrittenOver(c.line, c.executable, resolve), c.words) << c.line.toStdString();
}

// Read from /proc: the profile folder with a space is kept whole, and the
// NULs the program left after its title are no arguments.
TEST(ProgramRestart, AProfileFolderWithASpaceIsKeptWhole)
{
    QTemporaryDir proc;
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("My Profile")));
    const QString profile = QFileInfo(home.filePath(QStringLiteral("My Profile"))).canonicalFilePath();
    ASSERT_TRUE(QDir(proc.path()).mkpath(QStringLiteral("4242")));
    const QString folder = proc.filePath(QStringLiteral("4242"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/bin/sh"), folder + QStringLiteral("/exe")));
    QFile cmdline(folder + QStringLiteral("/cmdline"));
    ASSERT_TRUE(cmdline.open(QIODevice::WriteOnly));
    cmdline.write(("/bin/sh --user-data-dir=" + profile + " --no-sandbox http://127.0.0.1/form.html").toUtf8()
                  + QByteArray(8, '\0'));
    cmdline.close();

    const std::optional<StartedCommand> started = LinuxProgramRestart(proc.path()).startedCommand(4242);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->program, QStringLiteral("/bin/sh"));
    EXPECT_EQ(started->arguments, (QStringList{QStringLiteral("--user-data-dir=") + profile, QStringLiteral("--no-sandbox"),
                                               QStringLiteral("http://127.0.0.1/form.html")}));
}

} // namespace
