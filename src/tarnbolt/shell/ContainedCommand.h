#pragma once

#include "tarnbolt/shell/CommandReadOnly.h"
#include "tarnbolt/shell/ShellRun.h"
#include "tarnbolt/tools/CommandExecutor.h"
#include "tarnbolt/tools/UndoRecord.h"

#include "platform/containment/ContainedLayer.h"
#include "platform/containment/Containment.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The client side of the contained first run of shell commands: a line the
// verdict (CommandVerdict.h) sends there runs in a containment
// (platform/containment/Containment.h) where its writes land in a scratch
// layer; the road (CommandRoad.h) then applies the layer to the real files,
// at once or after the user's OK, as the verdict says. The command runs
// once: what it wrote is applied, never run again; only one that tried to
// reach outside (the network, a bus, the display), which its contained run
// refuses, runs again after the user's yes, reaching out and still
// contained for files (what it leaves running then goes on running).
namespace tarnbolt::AgentTools {

// One contained run of a command line.
struct ContainedRunResult {
    enum class State {
        finished,    // the command ran contained; `reading` says what it wrote
        unavailable, // this command could not be contained (`uncontained` says why): nothing ran
        stopped,     // the user's stop ended it: its layer is discarded
        capped,      // it wrote more than the cap and was stopped: its layer is discarded, `outside` says so
    };
    State state = State::finished;
    RunResult result; // as `run` reports it
    CommandExecutor::CommandResult ran; // the executor's own result (finished and stopped)
    std::optional<platform::ContainedRun> run;
    platform::ContainedLayer::Reading reading;
    // The card's lines for what it tried to reach outside and was refused
    // ("Connects to 127.0.0.1:41001 over the network"); empty when nothing.
    QStringList outside;
    // Why this command could not run contained (state unavailable).
    QString uncontained;
    // The error the containment caused, shortened (a write refused on a
    // read-only place, the overlay's own refusal: ContainedTrial.h): what
    // it wrote shows nothing true of the command. Empty: none.
    QString trialFailure;
};

// Runs the command contained through `executor` (with everything `run`
// promises: the refusal of sudo, the time-out (90 s unless given), the stop,
// the output cap) and reads its layer off the main thread.
QCoro::Task<ContainedRunResult> runContained(QString command, CommandExecutor &executor,
                                             platform::CancellationToken stop,
                                             platform::Containment &containment,
                                             double timeoutSeconds = kCommandTimeoutSeconds);

// After the user allowed a run that tried to reach out: discards that
// cut-off run and runs the command again with the outside reachable, still
// contained for files (`first` is the cut-off run).
QCoro::Task<ContainedRunResult> runAgainReachingOut(QString command, CommandExecutor &executor,
                                                    platform::CancellationToken stop,
                                                    platform::Containment &containment, platform::ContainedRun first);

// Whether everything `again` changes or deletes that exists was shown for
// `shown` (the same path, or inside a folder shown deleted or replaced):
// then the user's yes holds for it, else the card asks again.
bool changesShown(const platform::ContainedLayer::Reading &again, const platform::ContainedLayer::Reading &shown);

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

// What the card says where a command cannot run contained: why (`why`, the
// run's own reason), and that the originals of the files it changes will not
// be kept (said each time).
QString uncontainedNotice(const QString &why);

// The real paths a reading's writes made: new entries (conflicts, which
// applying leaves alone, made nothing). Kept with the request's undo line,
// they are what its undo may take away unasked. What the request renamed or
// moved is the user's own and never among them.
QStringList madePaths(const platform::ContainedLayer::Reading &reading);

// The card's lines for writes into places where a new file alone grants
// access or starts programs: a file whose content another program runs or
// loads as code when it next starts (shell and X session start-up files,
// autostart entries, the user's systemd units and D-Bus services, crontabs,
// Python's .pth files and user- or sitecustomize.py in its user site
// folder, git hooks and git's configuration), ~/.ssh, launchers on the
// Desktop and among the applications, ~/.local/bin and the program's own
// settings. A run that writes there asks even when it only creates files.
// Empty: none.
QStringList accessPlaceEffects(const platform::ContainedLayer::Reading &reading, const QString &home);

// The paths a line names as what it writes, made absolute (a leading ~, and
// relative paths against the working folder and the line's own `cd`): the
// targets of its output redirections, and the operands of programs that
// write, move or delete what they name (rm, mv, cp, tee, truncate, sed -i,
// dd of=, …). What is kept aside before a line runs plain; missing ones are
// included where the line would make them (redirections, cp/mv/touch
// targets), so that their undo takes them away.
QStringList writeTargets(const QString &command);

// Copies what `command` (and its undo line `undoLine`) name as their write
// targets into the undo store before the command runs plain, off the main
// thread: the set to restore once the command ran and `sealKeptCopies` was
// called (empty: nothing named), and the paths too big to keep in `notKept`.
struct KeptCopies {
    QString undoSet;
    QStringList kept;    // existing paths copied aside
    QStringList notKept; // existing paths beyond the size the store takes
};
QCoro::Task<KeptCopies> keepWriteTargets(QString command, QString undoLine);
// Records what the kept paths hold after the command ran (off the main thread).
QCoro::Task<> sealKeptCopies(QString undoSet);

// Whether every entry of the reading that changes or deletes something that
// exists lies at or under one of `made`: the undo takes back only what the
// request's own steps made.
bool takesBackOnly(const platform::ContainedLayer::Reading &reading, const QStringList &made);

// The real paths a step made, each with the state it left them in (read off
// the main thread).
QCoro::Task<QList<MadePath>> withStates(QStringList paths);

// What the request made, as it is when its undo runs (read off the main
// thread): the paths still as their step left them, which the undo may take
// away unasked (a path whose state was not recorded counts as such), and
// for every other one that is still there a line for the user saying what
// changed since ("~/notes.txt was changed after the request, last at
// 14:32").
struct MadeNow {
    QStringList asLeft;
    QStringList changes;
};
QCoro::Task<MadeNow> madeNow(QList<MadePath> made);

} // namespace tarnbolt::AgentTools
