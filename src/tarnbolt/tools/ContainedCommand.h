#pragma once

#include "tarnbolt/tools/AgentTools.h"
#include "tarnbolt/tools/CommandExecutor.h"
#include "tarnbolt/tools/UndoRecord.h"

#include "platform/containment/ContainedLayer.h"
#include "platform/containment/Containment.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The contained first run of the agent's shell commands: a command the rules
// let run is, unless it provably only reads, run first in a containment
// (platform/containment/Containment.h) where its writes land in a scratch
// layer; the caller then applies the layer to the real files, at once when
// it only adds files, or after the user's OK when it changes or deletes
// something that exists. The command runs once: what it wrote is applied,
// never run again.
namespace tarnbolt::AgentTools {

// The line provably only reads: every command it runs (as CommandReader
// reads it, substitutions and wrapped commands included) is one of a fixed
// set of programs that write nothing (ls, cat, grep, head, wc, stat, du, df,
// ps, find without its writing and running actions, sort without -o, …),
// named plainly, with no variable assignment in front, and every output
// redirection goes to /dev/null or another descriptor. Such a line runs
// plain. An unreadable line never counts.
bool provablyReadOnly(const QString &command);

// The line starts something meant to outlive it: the program's job marker,
// nohup, setsid, disown, at or batch, or a lone `&` at its end. Such a line
// cannot run contained (the processes a contained line leaves behind end
// with it): it runs plain, and only the command-safety rules judge it.
bool startsBackgroundJob(const QString &command);

// One contained run of a command line.
struct ContainedRunResult {
    enum class State {
        finished,    // the command ran contained; `reading` says what it wrote
        unavailable, // containment does not work here: nothing ran
        stopped,     // the user's stop ended it: its layer is discarded
    };
    State state = State::finished;
    RunResult result; // as `run` reports it
    std::optional<platform::ContainedRun> run;
    platform::ContainedLayer::Reading reading;
};

// Runs the command contained through `executor` (with everything `run`
// promises: the refusal of sudo, the 90 s time-out, the stop, the output
// cap) and reads its layer off the main thread.
QCoro::Task<ContainedRunResult> runContained(QString command, CommandExecutor &executor,
                                             platform::CancellationToken stop,
                                             platform::Containment &containment);

// Applies (off the main thread) what a finished run wrote; discards its scratch.
QCoro::Task<platform::ContainedLayer::Applied> applyContained(platform::ContainedRun run,
                                                              platform::ContainedLayer::Reading reading);
// Discards a run's layer (off the main thread).
QCoro::Task<> discardContained(platform::ContainedRun run);

// The undo of an applied run: puts back (off the main thread) what applying
// kept aside in the undo store's `undoSet`, byte for byte, and takes away
// what it added. Described for the user with the command.
std::shared_ptr<KeptAsideRestore> restoreOfApplied(const QString &command, const QString &undoSet);

// The text added to the command's answer for the agent once the layer is
// applied: conflicts and failures, if any.
QString appliedNote(const platform::ContainedLayer::Applied &applied);

} // namespace tarnbolt::AgentTools
