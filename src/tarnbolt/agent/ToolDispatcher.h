#pragma once

// The agent's local tools as a table: tool name → step line text and symbol,
// risk policy and handler. A call runs through its row: the policy may
// refuse it or hold it for the user's OK, the handler runs under a step line,
// and the call ends in a typed outcome whose text goes back to the agent.
//
// The request road uses the whole table (`standard()`); a runner that may
// only use some tools takes `standard().only({...})`.

#include "tarnbolt/agent/StepSink.h"
#include "tarnbolt/backend/Agent.h"
#include "tarnbolt/shell/CommandVerdict.h"
#include "tarnbolt/tools/UndoRecord.h"

#include "util/time/Cancellation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarnbolt {

class CommandExecutor;

// How one tool call ended.
struct ToolOutcome {
    enum class Kind {
        done,          // the tool ran and did its work
        failed,        // the tool ran and failed, or no such tool exists
        needsApproval, // held for the user's OK, and nobody can give it here: nothing ran
        declined,      // the user said no at the OK: nothing ran
        refused,       // the safety rules never let it run
    };

    Kind kind = Kind::done;
    QString output;                       // what goes back to the agent
    std::optional<QString> stepText;      // replaces the step line's text at its end
    std::optional<QString> undo;          // how to undo what ran (trimmed, never empty)
    std::optional<QString> action;        // the label of what ran, for the undo's description
    std::optional<QString> approvalCommand; // needsApproval: the exact command waiting
    // A contained command's writes, applied after the user allowed what they
    // change or delete: puts back, byte for byte, every file applying
    // replaced or deleted, and takes away what it added. When set it is the
    // call's whole undo, in place of `undo` (running both would undo twice).
    std::shared_ptr<KeptAsideRestore> restore;
    // A contained command's writes applied at once (it changed or deleted
    // nothing that existed): the real paths it made, which the undo line
    // kept in `undo` may take away without asking (while they stay as it
    // left them).
    QList<MadePath> made;

    static ToolOutcome ended(bool success, QString output)
    {
        return ToolOutcome{success ? Kind::done : Kind::failed, std::move(output), {}, {}, {}, {}, {}, {}};
    }
};

// What a handler and a risk policy may read of the run.
struct ToolContext {
    CommandExecutor *executor = nullptr; // the shell runner; must outlive the run
    bool fromGesture = false;            // the request came from a letter gesture
    platform::CancellationToken stop;    // the run's stop: ends a shell command that runs
    // The request's undo record (none for a run nobody can undo): the run adds
    // each call's undo line as the call ends; a handler that keeps files
    // aside adds their restore itself (`UndoRecord::addRestore`), so the undo
    // takes back every change latest first, whichever way it was made.
    std::shared_ptr<UndoRecord> undo;
    StepSink *sink = nullptr;            // set by `dispatch`: where a handler asks for the OK
    // run_command: the agent's undo line, whose targets are kept aside too
    // where the command must run plain.
    QString undoLine = {};
};

// A policy's verdict on one call, taken before anything runs.
struct ToolRisk {
    enum class Kind { run, askFirst, refuse };
    Kind kind = Kind::run;
    QString command;  // askFirst: the exact command shown for the OK
    bool undoable = false;
    QString refusal;  // refuse: the text for the agent
    // askFirst: the handler tries the call first and asks with its effects
    // (the reason beside them); the dispatcher does not ask before it.
    bool byEffect = false;
    QString reason;

    static ToolRisk safe() { return {}; }
    static ToolRisk ask(QString command, bool undoable) { return {Kind::askFirst, std::move(command), undoable, {}, false, {}}; }
    static ToolRisk askByEffect(QString command, bool undoable, QString why)
    {
        return {Kind::askFirst, std::move(command), undoable, {}, true, std::move(why)};
    }
    static ToolRisk refused(QString text) { return {Kind::refuse, {}, false, std::move(text), false, {}}; }
};

struct ToolEntry {
    QString name;
    std::function<QString(const JSONValue &args)> stepText; // the line's text (and the OK's description)
    QString symbol;
    std::function<ToolRisk(const JSONValue &args, const ToolContext &context)> risk; // empty: always runs
    std::function<QCoro::Task<ToolOutcome>(JSONValue args, ToolContext context)> handler;
};

class ToolDispatcher {
public:
    // The text for the agent when the user says no at the OK.
    static const QString kDeclinedText;
    // The text for the agent when a step needs an OK nobody can give.
    static const QString kNeedsApprovalText;
    // The symbol of a line born declined.
    static const QString kDeclinedSymbol;

    // Adds a row; a row with the same name is replaced.
    void add(ToolEntry entry);
    const ToolEntry *find(const QString &name) const;
    QStringList names() const;
    // A table of only the named rows that this one has.
    ToolDispatcher only(const QStringList &names) const;

    // Every local tool of the request road: find_files, list_directory,
    // run_command, read_temperatures, add_note.
    static ToolDispatcher standard();

    // Runs one call through its row, its step lines going to `sink`. Never
    // throws. An unknown name fails with "Unknown tool <name>." and no line.
    QCoro::Task<ToolOutcome> dispatch(AgentAPI::ToolCall call, StepSink &sink, ToolContext context) const;

private:
    QList<ToolEntry> m_entries;
};

// The shell tool's risk policy: the verdict (AgentTools::decide) before the
// line runs, as the table's policy: a gesture-started request's deletion is
// refused; a line the rules ask about (or `markedDestructive`) is held for
// the OK by its effects, which `runShellByEffect` shows; every other runs.
ToolRisk shellCommandRisk(const QString &command, bool markedDestructive, bool fromGesture, bool undoable);

// Runs one shell command line on its road (AgentTools::runOnRoad in
// tarnbolt/shell/CommandRoad.h), which does what the verdict says at each
// step; the cards go to the sink (`confirmEffects`, `description` the step's
// text). The outcome: the answer for the agent; `restore` where Allow kept
// originals aside (it takes the place of the agent's undo line); `made`
// where the writes were applied at once. A sink that cannot ask holds what
// would be asked (`needsApproval`, or `refused` with `heldText` when one is
// given) and nothing is applied. `hiddenWhileItRuns`: the program's windows
// are hidden while the line runs (it types keys into the user's window); they
// show while its card asks and hide again after an Allow.
QCoro::Task<ToolOutcome> runShellByEffect(AgentTools::CommandRoad road, QString description, bool undoable,
                                          ToolContext context, std::optional<QString> heldText = std::nullopt,
                                          bool hiddenWhileItRuns = false);

} // namespace tarnbolt
