#include "tarnbolt/shell/ShellRun.h"

#include "tarnbolt/shell/CommandRights.h"
#include "tarnbolt/shell/CommandSafety.h"

#include "platform/spotlight/TextFolding.h"

#include <QRegularExpression>

#include <algorithm>

namespace tarnbolt::AgentTools {

namespace {

constexpr int kOutputCharacters = 8000;

} // namespace

QString refusedRights(const QString &command)
{
    // Where a command word can begin: the start, white space, a separator, or
    // a backquote (which starts a command as "(" does in "$(...)").
    // sudo as a word in those places.
    static const QRegularExpression sudoWord(QStringLiteral("(^|[\\s;&|(`])sudo\\b"));
    // sudo, pkexec or doas by name or by path (/usr/bin/sudo, ./doas),
    // ending the command word.
    static const QRegularExpression byPath(
        QStringLiteral("(^|[\\s;&|(`])([^\\s;&|()`]*/)?(sudo|pkexec|doas)(?=$|[\\s;&|)`])"));
    // su by name or path given a command to run: -c (also among other
    // short options, as in -lc) or --command / --session-command.
    static const QRegularExpression suCommand(QStringLiteral("(^|[\\s;&|(`])([^\\s;&|()`]*/)?su\\s[^;&|()`\\n]*?"
                                                             "(?<=\\s)(-[A-Za-z]*c|--command|--session-command)"));
    if (sudoWord.match(command).hasMatch())
        return QStringLiteral("sudo");
    if (const QRegularExpressionMatch named = byPath.match(command); named.hasMatch())
        return named.captured(3);
    if (suCommand.match(command).hasMatch())
        return QStringLiteral("su");
    return rightsRaised(CommandReader::read(command), command);
}

bool usesSudo(const QString &command)
{
    return !refusedRights(command).isEmpty();
}

QString rightsRefusal(const QString &what)
{
    return what + QStringLiteral(" is not allowed — Tarnbolt runs with the user's own permissions only.");
}

std::optional<RunResult> refusedRun(const QString &command)
{
    const QString what = refusedRights(command);
    if (what.isEmpty())
        return std::nullopt;
    return RunResult{QStringLiteral("exit code: 1\nstderr:\n") + rightsRefusal(what), false};
}

RunResult describeRun(const CommandExecutor::CommandResult &result)
{
    QString text = QStringLiteral("exit code: %1").arg(result.exitCode);
    const QString output = result.output.trimmed();
    const QString error = result.error.trimmed();
    if (!output.isEmpty())
        text += QStringLiteral("\nstdout:\n") + output;
    if (!error.isEmpty())
        text += QStringLiteral("\nstderr:\n") + error;
    if (output.isEmpty() && error.isEmpty())
        text += QStringLiteral("\n(no output)");
    return RunResult{platform::TextFolding::leftCharacters(text, kOutputCharacters), result.exitCode == 0};
}

QCoro::Task<RunResult> run(QString command, CommandExecutor &executor, platform::CancellationToken stop)
{
    if (std::optional<RunResult> refused = refusedRun(command))
        co_return *refused;
    const CommandExecutor::CommandResult result = co_await executor.execute(command, kCommandTimeoutSeconds, stop);
    co_return describeRun(result);
}

} // namespace tarnbolt::AgentTools
