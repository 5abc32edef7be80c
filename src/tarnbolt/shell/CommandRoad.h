#pragma once

#include "tarnbolt/shell/CommandVerdict.h"
#include "tarnbolt/shell/ContainedCommand.h"
#include "tarnbolt/shell/ShellRun.h"
#include "tarnbolt/tools/CommandExecutor.h"

#include "platform/containment/Containment.h"
#include "util/time/Cancellation.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

// A shell command line's road: asks `decide` (CommandVerdict.h) at each step
// and does what it answers, nothing else. Every road that runs a line takes
// this one: the agent's commands (`runShellByEffect` in the agent run), its
// undo lines, a routine's commands and undo, the phone's jobs and undo.
namespace tarnbolt::AgentTools {

// Who answers the cards on this road.
struct RoadQuestion {
    // Nobody can answer here (a routine, the phone without a chat): what
    // would be asked is held and nothing of it applies.
    bool canAsk = false;
    // The card: its lines, whether Allow keeps what the writes replace or
    // delete (`keptForUndo`), or copies of the files the line names before it
    // runs plain (`keepsCopies`); true: Allow.
    std::function<QCoro::Task<bool>(QStringList lines, bool keptForUndo, bool keepsCopies)> ask;
};

// How the line is run.
struct RoadRun {
    double timeoutSeconds = kCommandTimeoutSeconds;
    platform::CancellationToken stop;
    // The agent's undo line: where the line runs plain, the files it names
    // are kept aside too.
    QString undoLine;
};

// How a line's road ended.
struct RoadOutcome {
    enum class Kind {
        ran,      // it ran (plain, or contained and applied): `answer`, `result`
        refused,  // the verdict refused it (`refusal`): nothing ran
        declined, // the user said no: nothing of it applies
        held,     // it needed the OK and nobody could give it: nothing applies
    };
    Kind kind = Kind::ran;
    CommandVerdict::Refusal refusal = CommandVerdict::Refusal::none;
    RunResult answer;                      // ran: the answer for the agent (with what applying left out)
    CommandExecutor::CommandResult result; // ran: the executor's own result
    QString appliedNote;                   // ran contained: conflicts and failures of applying, if any
    // Allow kept originals aside (what the applied writes replaced or
    // deleted, or copies before a plain run): restoring this set takes the
    // run back. Empty: nothing kept.
    QString undoSet;
    // Applied at once with nothing kept: the real paths it made, with the
    // state it left them in, which its undo line may take away unasked while
    // they stay so.
    QList<MadePath> made;
};

QCoro::Task<RoadOutcome> runOnRoad(CommandRoad road, CommandExecutor &executor, platform::Containment &containment,
                                   RoadRun run, RoadQuestion question);

// ---------------------------------------------------------------------------
// Undo lines

// How one undo line ended.
struct UndoLineRun {
    bool ran = false; // false: refused, or the user (or nobody there to ask) declined it; nothing changed
    CommandExecutor::CommandResult result; // ran: as the executor reports it, conflicts and failures of applying in `error`
    CommandVerdict::Refusal refusal = CommandVerdict::Refusal::none; // why the verdict refused it
};

// Asks the user about an undo line's effects (the card's lines); true: go on.
using UndoEffectsQuestion = std::function<QCoro::Task<bool>(QStringList effects)>;

// What the user is asked about an undo line: what the verdict asks (effects
// beyond what the request made, and everything a line the rules ask about
// does), only effects beyond what the request made, or every effect (an
// undo written while nobody watched).
enum class UndoAsking { asTheRulesSay, beyondMade, always };

// Runs one undo line on the road: its writes are never applied unasked
// beyond what undoing is expected to do (taking away what the request's own
// contained steps made, `made`: the undo of `touch new.txt` deleting
// new.txt); anything else it would change or delete (a hostile or wrong
// line, `rm -rf ~/victim` as the undo of `touch x`) goes to `ask` with the
// effects first. What the request made and was changed after it (the
// user's own work since) is no longer taken unasked: the question then
// starts with what changed. An empty `ask` declines whatever would be asked. What
// applying replaced or deleted, asked or not, and what a plain run names,
// stays in the undo store (no undo of an undo is offered; the store keeps it
// a week).
QCoro::Task<UndoLineRun> runUndoLine(QString line, QList<MadePath> made, bool fromGesture, CommandExecutor &executor,
                                     platform::Containment &containment, double timeoutSeconds, UndoAsking asking,
                                     UndoEffectsQuestion ask);

} // namespace tarnbolt::AgentTools
