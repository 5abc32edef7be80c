// A program restarted for real: how it was started is read from /proc (its
// command line, environment and folder), it is ended politely and waited
// for, and started again with the command given, not as a child of ours; a
// process number that now names another program is left alone.

#include "platform/system/ProgramRestart.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

} // namespace
