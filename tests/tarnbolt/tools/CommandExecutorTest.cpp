// The command executor against the real Z shell.

#include "tarnbolt/tools/CommandExecutor.h"

#include "util/Shared.h"
#include "util/time/Clock.h"
#include "support/TestSupport.h"
#include "tarnbolt/tools/ProcessProbe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

#include <optional>

namespace tarnbolt {
namespace {

using Result = CommandExecutor::CommandResult;
using namespace std::chrono_literals;

// Runs one command to its end on an executor of its own. The 120 seconds bound how long the test
// waits; `timeout` is the executor's own limit, and leaving it out sets none here.
Result run(const QString &command, std::optional<double> timeout = std::nullopt)
{
    CommandExecutor executor;
    // 100 MB through a pipe takes a while on a busy machine.
    return test::run(executor.execute(command, timeout), 120s);
}

// Starts a command whose end the test brings about itself (with a fake clock).
QCoro::Task<> runInto(CommandExecutor &executor, QString command, std::optional<double> timeout,
                      std::optional<Result> &into, platform::CancellationToken stop = {})
{
    // `into` stays empty until the command has ended, so has_value() tells the tests whether the
    // result is out. The executor and `into` are references and must outlive the command; the
    // command text and the token are the coroutine's own copies.
    into = co_await executor.execute(command, timeout, stop);
}

// The process id a command wrote into `file`, once it is there.
qint64 pidIn(const QString &file)
{
    // The redirection creates the file before the pid is written into it, so an empty file reads
    // as 0 and is tried again. A result of 0 means that no pid appeared in time, which callers
    // have to check.
    qint64 pid = 0;
    test::waitUntil([&] {
        QFile written(file);
        return written.open(QIODevice::ReadOnly) && (pid = written.readAll().trimmed().toLongLong()) > 0;
    });
    return pid;
}

// Sets (or with nullopt removes) an environment variable for one scope.
class EnvironmentGuard {
public:
    // The old state is taken in the initialisers, before the body changes the variable.
    EnvironmentGuard(const char *name, std::optional<QByteArray> value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvironmentGuard()
    {
        // A variable that was not set is removed again rather than set to an empty value, since
        // programs can tell the two apart.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // The pointer is kept, not a copy of the text, so the name must outlive the guard; the string
    // literals passed here do.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

using test::isAlive;

// One command with the result it must give. The name becomes part of the test's name, so it has to
// consist of letters, digits or underscores and be unique.
struct ShapeCase {
    const char *name;
    QString command;
    int exitCode;
    QString output;
    QString error;
};

class ResultShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ResultShapes, MatchTheCommand)
{
    const ShapeCase &c = GetParam();
    const Result result = run(c.command);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.error, c.error);
}

// One invalid byte empties the text of its whole stream: `ab\xff` gives an empty string and not
// `ab`, while the exit code and the other stream are kept. `\xc3` opens a two-byte character that
// is not finished, and `\xed\xa0\x80` would encode U+D800, a surrogate that UTF-8 does not allow.
// In the last case `read` returns 1 because its input has ended.
INSTANTIATE_TEST_SUITE_P(
    Zsh, ResultShapes,
    ::testing::Values(
        ShapeCase{"TwoLetters", QStringLiteral("print ok"), 0, QStringLiteral("ok\n"), QString()},
        ShapeCase{"BothStreamsAndStatus", QStringLiteral("print -r -- out; print -r -- err >&2; exit 3"), 3,
                  QStringLiteral("out\n"), QStringLiteral("err\n")},
        ShapeCase{"Utf8Text", QStringLiteral("print -r -- 'héllo ✓'"), 0, QStringLiteral("héllo ✓\n"), QString()},
        ShapeCase{"InvalidUtf8OutputIsEmpty", QStringLiteral("printf 'ab\\xff'; exit 4"), 4, QString(), QString()},
        ShapeCase{"UnfinishedUtf8ErrorIsEmpty", QStringLiteral("print hi; printf 'x\\xc3' >&2"), 0,
                  QStringLiteral("hi\n"), QString()},
        ShapeCase{"EncodedSurrogateIsInvalid", QStringLiteral("printf '\\xed\\xa0\\x80'"), 0, QString(), QString()},
        // Input is /dev/null: a command that reads it ends at once.
        ShapeCase{"InputIsEmpty", QStringLiteral("cat; read line; print rc=$?"), 0, QStringLiteral("rc=1\n"),
                  QString()}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(CommandExecutor, GlobWithoutMatchReachesTheProgramAsWritten)
{
    // By default zsh refuses a pattern without matches and does not start the program. Here `ls`
    // has to run and complain about the pattern itself.
    const Result result = run(QStringLiteral("ls /nonexistent-tarnbolt-folder/*.nothing"));
    EXPECT_EQ(result.exitCode, 2); // ls's own status for a missing file
    EXPECT_TRUE(result.error.contains(QLatin1String("/nonexistent-tarnbolt-folder/*.nothing"))) << result.error.toStdString();
    EXPECT_FALSE(result.error.contains(QLatin1String("no matches found")));
}

TEST(CommandExecutor, DrainsBothStreamsWhileTheCommandRuns)
{
    // Both writers run at once, each far beyond what a pipe holds.
    const Result result = run(QStringLiteral("yes aaaa | head -c 6000000 & yes bbbb | head -c 6000000 >&2; wait"));
    // A full pipe blocks its writer, so reading one stream to its end before the other could leave
    // the command hanging. `wait` keeps the shell until the background writer has finished too.
    EXPECT_EQ(result.exitCode, 0);
    // The lines are 5 bytes long, so 6,000,000 bytes are 1,200,000 whole lines of plain ASCII, and
    // characters and bytes count the same.
    EXPECT_EQ(result.output.size(), 6000000);
    EXPECT_EQ(result.error.size(), 6000000);
    EXPECT_TRUE(result.output.startsWith(QLatin1String("aaaa\n")));
    EXPECT_TRUE(result.error.startsWith(QLatin1String("bbbb\n")));
}

TEST(CommandExecutor, HugeOutputIsCutAtTheLimitWithANote)
{
    const Result result = run(QStringLiteral("head -c 100000000 /dev/zero | tr '\\0' x; print -r -- done >&2"));
    // The command finishes normally although its output is cut: what lies beyond the limit is
    // still read and dropped, or `tr` would block on a full pipe and `done` would not be printed.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output.size(), CommandExecutor::kMaxStreamBytes);
    // The note goes to the error text, after what the command wrote there itself, so the output
    // holds nothing but the command's own bytes.
    EXPECT_EQ(result.error,
              QStringLiteral("done\n\n[Tarnbolt kept only the first 64 MB of this command's standard output.]"));
}

TEST(CommandExecutor, CutKeepsWholeCharacters)
{
    // 3-byte characters do not divide the limit: the cut falls inside one.
    const Result result = run(QStringLiteral("yes '✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓' | head -c 70000000"));
    // Half a character at the end would be invalid UTF-8 and would empty the whole output, so an
    // empty result here means that the cut was not moved back.
    ASSERT_FALSE(result.output.isEmpty());
    // A line has 20 characters of 3 bytes and a newline, 61 bytes. With a limit of 64 * 1024 *
    // 1024 = 67,108,864 bytes, 19 bytes remain after the last whole line: six characters and 1
    // byte of the seventh, and that one byte is dropped.
    EXPECT_EQ(result.output.toUtf8().size(), CommandExecutor::kMaxStreamBytes - 1);
}

TEST(CommandExecutor, LaunchFailureComesBackInTheResult)
{
    // Names a shell that does not exist, so that the start itself fails.
    EnvironmentGuard shell("TARNBOLT_SHELL", QByteArray("/nonexistent/tarnbolt/zsh"));
    const Result result = run(QStringLiteral("print never"));
    // No process ran, so there is no status to pass on; -1 stands for that, and the reason is in
    // the error text.
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.output, QString());
    EXPECT_FALSE(result.error.isEmpty());
}

TEST(CommandExecutor, RealTimeOutStopsTheCommand)
{
    QElapsedTimer elapsed;
    elapsed.start();
    const Result result = run(QStringLiteral("sleep 30"), 0.3);
    // Well under the 30 seconds of the sleep, with room for a slow machine, so the command was
    // really stopped and did not run out.
    EXPECT_LT(elapsed.elapsed(), 5000);
    // The exit code is the bare signal number and not 128 plus the signal, as a shell would report
    // it. The note cuts the time to whole seconds, so 0.3 reads as 0.
    EXPECT_EQ(result.exitCode, SIGTERM);
    EXPECT_EQ(result.error, QStringLiteral("\n[Tarnbolt stopped this command after 0 seconds because it was taking too "
                                           "long. Use a faster approach, e.g. a narrower folder or a quicker tool.]"));
}

// The caller's stop ends the shell and everything it started, also what
// runs in the background, and the result says why.
TEST(CommandExecutor, StopEndsTheWholeCommandAndSaysSo)
{
    struct Case {
        const char *name;
        const char *command; // writes the pid of a background process to %1
        int exitCode;
    };
    // In the second case the inner shell ignores SIGTERM, and the `sleep` it starts inherits that,
    // so SIGTERM alone does not end them. The outer shell does not ignore it, and the exit code is
    // still SIGTERM.
    const Case cases[] = {
        {"plain", "sleep 30 & print $! > %1; sleep 31", SIGTERM},
        // A shell of its own in the background, with a child of its own.
        {"nested shell", "sh -c 'trap \"\" TERM; sleep 30' & print $! > %1; wait", SIGTERM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir scratch;
        const QString pidFile = scratch.filePath(QStringLiteral("child"));
        CommandExecutor executor;
        platform::CancellationSource stop;
        std::optional<Result> result;
        auto task = runInto(executor, QString::fromLatin1(c.command).arg(pidFile), std::nullopt, result, stop.token());
        // Waiting for the pid makes sure that the background process exists before the stop;
        // otherwise the test could pass without anything to end.
        const qint64 child = pidIn(pidFile);
        ASSERT_GT(child, 0);
        ASSERT_TRUE(isAlive(child));
        EXPECT_FALSE(result.has_value());

        stop.cancel();
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 5s));
        EXPECT_EQ(result->exitCode, c.exitCode);
        EXPECT_TRUE(result->error.endsWith(QLatin1Char('\n') + CommandExecutor::stoppedNote()))
            << result->error.toStdString();
        // Waited for separately, since the process may take a moment to disappear after the result
        // is out.
        EXPECT_TRUE(test::waitUntil([&] { return !isAlive(child); }, 3s));
    }
}

// A stop after the shell ended leaves alone what it left running on purpose.
TEST(CommandExecutor, StopAfterTheEndLeavesBackgroundProcessesAlone)
{
    QTemporaryDir scratch;
    const QString pidFile = scratch.filePath(QStringLiteral("child"));
    CommandExecutor executor;
    platform::CancellationSource stop;
    std::optional<Result> result;
    // Both streams of the background process go to /dev/null, so it does not hold the executor's
    // pipes open and the result need not wait for it.
    auto task = runInto(executor, QStringLiteral("sleep 30 >/dev/null 2>&1 & print $! > %1").arg(pidFile),
                        std::nullopt, result, stop.token());
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 5s));
    const qint64 child = pidIn(pidFile);
    ASSERT_GT(child, 0);
    stop.cancel();
    // This wait is meant to run out: the process has to be alive still 1.5 seconds after the late
    // stop.
    EXPECT_FALSE(test::waitUntil([&] { return !isAlive(child); }, 1500ms));
    EXPECT_EQ(result->exitCode, 0);
    ::kill(static_cast<pid_t>(child), SIGKILL);
}

class WithFakeClock : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the override has to come first:
    // `clock` refers to the object it holds, and the executor is created after it and gone before
    // it.
    platform::SharedOverride<platform::Clock> clockOverride{std::make_unique<platform::FakeClock>()};
    platform::FakeClock &clock = static_cast<platform::FakeClock &>(*clockOverride);
    CommandExecutor executor;
    QTemporaryDir scratch;
};

TEST_F(WithFakeClock, TimeOutSignalsTheChildrenAndTheShellAndNamesWholeSeconds)
{
    // The shell waits for its child: once the child is signalled, a bare
    // `wait` would end the shell with status 0 unless the shell itself is
    // ended by the signal meant for it.
    const QString pidFile = scratch.filePath(QStringLiteral("child"));
    std::optional<Result> result;
    auto task = runInto(executor,
                        QStringLiteral("print -r -- partial; sleep 30 & print $! > %1; wait").arg(pidFile), 2.9,
                        result);
    // The timeout runs on the fake clock, but the shell starts in real time, so the test waits for
    // the pid before it moves the clock.
    ASSERT_TRUE(test::waitUntil([&] { return QFile(pidFile).size() > 0; }));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 child = file.readAll().trimmed().toLongLong();
    ASSERT_TRUE(isAlive(child));

    // 2800 ms is just short of the limit of 2.9 seconds, so there may be no result yet; the next
    // 100 ms reach it exactly.
    clock.advance(2800ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(result.has_value());
    clock.advance(100ms);
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));

    EXPECT_EQ(result->exitCode, SIGTERM);
    // What the command printed before it was stopped is kept.
    EXPECT_EQ(result->output, QStringLiteral("partial\n"));
    EXPECT_EQ(result->error, QStringLiteral("\n[Tarnbolt stopped this command after 2 seconds because it was taking "
                                            "too long. Use a faster approach, e.g. a narrower folder or a quicker tool.]"));
    EXPECT_TRUE(test::waitUntil([&] { return !isAlive(child); }, 5s));
}

TEST_F(WithFakeClock, CommandThatEndsFirstHasNoNoteAlsoAfterTheCheckTime)
{
    std::optional<Result> result;
    auto task = runInto(executor, QStringLiteral("print fast"), 2.0, result);
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    // The clock passes the 2 second limit after the command has ended; the late check must neither
    // change the result nor add a note.
    clock.advance(3s);
    QCoreApplication::processEvents();
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_EQ(result->output, QStringLiteral("fast\n"));
    EXPECT_EQ(result->error, QString());
}

TEST_F(WithFakeClock, ProcessLeftRunningDelaysTheResultOnlyBrieflyAndLivesOn)
{
    // The background process keeps the output pipe open and writes to it
    // after the result is out.
    const QString survived = scratch.filePath(QStringLiteral("survived"));
    std::optional<Result> result;
    auto task = runInto(executor, QStringLiteral("(sleep 0.5; print late; touch %1) & print early").arg(survived),
                        std::nullopt, result);
    // No timeout was given, so the one pending sleep is the executor's short wait for the streams
    // to close. It shows that the shell has ended while the background process still holds the
    // pipe.
    ASSERT_TRUE(test::waitUntil([&] { return clock.pendingSleeps() == 1; }));
    EXPECT_FALSE(result.has_value());
    clock.advance(CommandExecutor::kStreamCloseGrace);
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_EQ(result->output, QStringLiteral("early\n"));
    // `touch` comes after `print late` in the same subshell. If writing to the pipe after the
    // result had killed the subshell, the file would not appear.
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(survived); }, 5s));
}

// Sets one variable for the test's own process, or removes it with nullopt, and gives what the
// child prints as a result.
struct EnvironmentCase {
    const char *name;
    const char *variable;
    std::optional<QByteArray> value;
    QString command;
    QString expected;
};

class ChildEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(ChildEnvironment, IsResolvedPerCall)
{
    const EnvironmentCase &c = GetParam();
    // The variable changes before the command starts, and the guard puts it back after each case,
    // so the cases do not affect one another.
    EnvironmentGuard guard(c.variable, c.value);
    const Result result = run(c.command);
    EXPECT_EQ(result.output, c.expected + QLatin1Char('\n'));
}

// Without a PATH the child gets a full default list. With one, two folders are put in front and
// the given value follows unchanged, which is why `/opt/homebrew/bin` appears twice. A language
// setting that is already there is not replaced.
INSTANTIATE_TEST_SUITE_P(
    Zsh, ChildEnvironment,
    ::testing::Values(
        EnvironmentCase{"PathAbsent", "PATH", std::nullopt, QStringLiteral("print -r -- $PATH"),
                        QStringLiteral("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin")},
        EnvironmentCase{"HomebrewListedTwice", "PATH", QByteArray("/opt/homebrew/bin:/usr/bin:/bin"),
                        QStringLiteral("print -r -- $PATH"),
                        QStringLiteral("/opt/homebrew/bin:/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin")},
        EnvironmentCase{"OtherLangStays", "LANG", QByteArray("de_DE.UTF-8"), QStringLiteral("print -r -- $LANG"),
                        QStringLiteral("de_DE.UTF-8")},
        EnvironmentCase{"OtherCtypeStays", "LC_CTYPE", QByteArray("C"), QStringLiteral("print -r -- $LC_CTYPE"),
                        QStringLiteral("C")}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(CommandExecutor, ChildWithoutLocaleVariablesRunsInUtf8)
{
    EnvironmentGuard all("LC_ALL", std::nullopt);
    // LANG is set but empty, which has to count as no language chosen, just like the two variables
    // that are removed.
    EnvironmentGuard lang("LANG", QByteArray(""));
    EnvironmentGuard ctype("LC_CTYPE", std::nullopt);
    const Result result = run(QStringLiteral("x=é; print -r -- ${#x} $(locale charmap) ${+LANG} ${+LC_CTYPE}"));
    // `é` is two bytes, so a length of 1 shows that the shell counts in UTF-8 characters.
    // `${+NAME}` is 1 for a variable that is set, so LC_CTYPE, removed above, was added for the
    // child.
    EXPECT_EQ(result.output, QStringLiteral("1 UTF-8 1 1\n"));
    EXPECT_EQ(result.error, QString());
}

} // namespace
} // namespace tarnbolt
