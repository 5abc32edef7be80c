#pragma once

// The shell tool's plain run ("run_command"): one command line through the
// executor with its time-out, and its answer for the agent. Whether a line
// may run plain at all is the verdict's (CommandVerdict.h).

#include "tarnbolt/tools/CommandExecutor.h"

#include "util/time/Cancellation.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarnbolt::AgentTools {

struct RunResult {
    QString output;
    bool success = false; // exactly when the exit code is 0

    friend bool operator==(const RunResult &, const RunResult &) = default;
};

// Runs the command through `executor` with a 90 s time-out and reports its
// exit code and output (at most 8000 characters). A command that uses sudo is
// refused without running. `stop` ends the command (and what it started)
// early. `executor` must outlive the call.
QCoro::Task<RunResult> run(QString command, CommandExecutor &executor, platform::CancellationToken stop = {});

// The time-out of one shell command.
inline constexpr double kCommandTimeoutSeconds = 90;
// The refusal `run` answers for a command that uses sudo (or raises its
// rights otherwise), naming what was refused; nullopt for others.
std::optional<RunResult> refusedRun(const QString &command);
// How `run` reports a command's result: exit code, then its output.
RunResult describeRun(const CommandExecutor::CommandResult &result);

// Whether the command raises its rights: the word sudo at the start, after
// white space or after one of ; & | ( and the backquote; sudo, pkexec or doas
// called by path (/usr/bin/sudo) or by name in those places; su with a
// command to run (-c, --command); or any command of the line as the shell
// reads it that raises its rights (`raisesRights` in CommandSafety.h: \sudo,
// "sudo", =sudo, bash -c "sudo …", run0, systemd-run, machinectl shell, …).
bool usesSudo(const QString &command);
// What `usesSudo` finds, named for the refusal: "sudo", "pkexec", "su",
// "creating a user namespace", "starting a service outside Tarnbolt", …
// (`rightsRaised` in CommandRights.h); empty when the line raises nothing.
QString refusedRights(const QString &command);
// The refusal's sentence for what was refused: "sudo is not allowed —
// Tarnbolt runs with the user's own permissions only."
QString rightsRefusal(const QString &what);

} // namespace tarnbolt::AgentTools
