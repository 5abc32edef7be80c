// The shell tool's plain run: rights refused before anything runs, the
// answer's exit code and streams, and its length.

#include "tarnbolt/shell/ShellRun.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace tarnbolt {
namespace {

// Takes the place of the real process runner: it starts nothing, notes what it was asked to run
// and hands back a prepared result. A test sets answer before the run and reads commands and
// timeouts afterwards, so an empty commands list proves that run() refused by itself.
class FakeExecutor : public CommandExecutor {
public:
    QCoro::Task<CommandResult> execute(const QString &command, std::optional<double> timeoutSeconds,
                                       platform::CancellationToken) override
    {
        commands.append(command);
        timeouts.append(timeoutSeconds);
        // The member is copied, not moved out, so one executor can serve several runs.
        co_return answer;
    }

    CommandResult answer;
    QStringList commands;
    QList<std::optional<double>> timeouts;
};

// The rows put the program wherever a shell would start one: first, after a separator, inside
// parentheses or backticks, and behind a path. "true&&sudo ls" has no blanks around the operator,
// so splitting at blanks alone would miss it. The name reported is the bare one, "sudo" for
// "/usr/bin/sudo ls" and for "sudoedit x" too.
TEST(RunCommand, RefusesRaisedRightsWithoutRunning)
{
    // Each refusal names the program refused.
    const struct {
        const char *command;
        const char *name;
    } refused[] = {
        {"sudo rm -rf /tmp/x", "sudo"}, {"ls; sudo reboot", "sudo"}, {"true&&sudo ls", "sudo"},
        {"ls|sudo tee x", "sudo"}, {"(sudo ls)", "sudo"}, {"echo x; sudo", "sudo"}, {"ls `sudo id`", "sudo"},
        {"/usr/bin/sudo ls", "sudo"}, {"./sudo ls", "sudo"}, {"cd /; bin/sudo -i", "sudo"}, {"pkexec ls", "pkexec"},
        {"/usr/bin/pkexec ls", "pkexec"}, {"doas ls", "doas"}, {"x && /usr/bin/doas ls", "doas"},
        {"su -c 'ls /root'", "su"}, {"su root -c ls", "su"}, {"su - root -c id", "su"}, {"su -lc id", "su"},
        {"/bin/su --command=id", "su"}, {"echo hi | su -c id", "su"}, {"sudoedit x", "sudo"}, {"su", "su"},
    };
    for (const auto &row : refused) {
        SCOPED_TRACE(row.command);
        FakeExecutor executor;
        const AgentTools::RunResult result = test::run(AgentTools::run(QString::fromUtf8(row.command), executor));
        EXPECT_EQ(result.output, QStringLiteral("exit code: 1\nstderr:\n") + QString::fromUtf8(row.name)
                                     + QStringLiteral(" is not allowed — Tarnbolt runs with the user's own "
                                                      "permissions only."));
        EXPECT_FALSE(result.success);
        EXPECT_TRUE(executor.commands.isEmpty());
    }

    // The same letters inside a longer word, or as an argument, must pass. /tmp/su is only
    // something for ls to list, while /bin/su in the rows above is the command itself.
    const char *allowed[] = {
        "echo pseudo", "cat /etc/sudoers", "cat /etc/sudo.conf", "ls pkexecutable", "echo doasx",
        "ls -la /tmp/su", "echo visual -c", "grep -c su file",
    };
    for (const char *command : allowed) {
        SCOPED_TRACE(command);
        FakeExecutor executor;
        test::run(AgentTools::run(QString::fromUtf8(command), executor));
        EXPECT_EQ(executor.commands, QStringList{QString::fromUtf8(command)});
    }
}

TEST(RunCommand, ReportsExitCodeAndTrimmedStreams)
{
    struct Case {
        int exitCode;
        const char *output;
        const char *error;
        const char *expected;
        bool success;
    };
    // A stream that trimming leaves empty loses its heading, and "(no output)" stands in when both
    // are empty. Success follows the exit code, so 2 fails although there is output.
    const Case cases[] = {
        {0, "", "", "exit code: 0\n(no output)", true},
        {0, "\n\n  \n", " \n", "exit code: 0\n(no output)", true},
        {0, "  hello\n", "", "exit code: 0\nstdout:\nhello", true},
        {2, "out\n", "warn\n", "exit code: 2\nstdout:\nout\nstderr:\nwarn", false},
        {-1, "", "The process failed to start", "exit code: -1\nstderr:\nThe process failed to start", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        FakeExecutor executor;
        executor.answer = {c.exitCode, QString::fromUtf8(c.output), QString::fromUtf8(c.error)};
        const AgentTools::RunResult result = test::run(AgentTools::run(QStringLiteral("ls -la"), executor));
        EXPECT_EQ(result, (AgentTools::RunResult{QString::fromUtf8(c.expected), c.success}));
        ASSERT_EQ(executor.timeouts.size(), 1);
        // The call above names no time limit, so the 90 seconds are run()'s own default.
        EXPECT_EQ(executor.timeouts.first(), std::optional<double>(90));
    }
}

TEST(RunCommand, CutsTheTextAtEightThousandCharacters)
{
    FakeExecutor executor;
    // Each "é" written as e and a combining accent is one character of two code units.
    executor.answer = {0, QString(9000, u'x'), QString()};
    QString text = test::run(AgentTools::run(QStringLiteral("yes"), executor)).output;
    // The limit covers the heading as well: 21 characters of it and 9000 x make 9021, of which
    // 7979 x remain.
    EXPECT_EQ(text.size(), 8000);
    EXPECT_TRUE(text.startsWith(QStringLiteral("exit code: 0\nstdout:\nxxx")));

    executor.answer = {0, QString(9000, u'x').replace(u'x', QStringLiteral("e\u0301")), QString()};
    text = test::run(AgentTools::run(QStringLiteral("yes"), executor)).output;
    // 21 units of heading and 7979 accented letters of two units each make 15979. A cut at 8000
    // code units would leave a bare e at the end, parted from its accent.
    EXPECT_EQ(text.size(), 21 + 2 * (8000 - 21));
}

} // namespace
} // namespace tarnbolt
