/*
 * Looks up a tool call in a table of entries, settles its risk, and runs its handler between
 * opening and closing a step line. Refusals and plain confirmations are dealt with before the line
 * opens. A shell command judged by effect is let through to its handler instead, which takes it
 * along the command road and asks the user from there through the sink that `dispatch` put in the
 * context. Handlers answer with a ToolOutcome, whose kind decides the state the line ends in.
 */
#include "tarnbolt/agent/ToolDispatcher.h"

#include "tarnbolt/shell/CommandRoad.h"
#include "tarnbolt/shell/CommandSafety.h"
#include "tarnbolt/tools/AgentTools.h"

#include "platform/containment/Containment.h"
#include "util/coro/KeptTask.h"

#include "platform/appvisibility/AppVisibility.h"
#include "util/time/Clock.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>

namespace tarnbolt {

const QString ToolDispatcher::kDeclinedText =
    QStringLiteral("The user declined this step. Do not run it; finish and explain what was not done.");
const QString ToolDispatcher::kNeedsApprovalText =
    QStringLiteral("Not run: this step needs the user's OK, and nobody can give it here. Finish and explain what was "
                   "not done.");
const QString ToolDispatcher::kDeclinedSymbol = QStringLiteral("hand.raised");

namespace {

// A missing argument and one that is not a string both read as empty, so callers cannot tell them
// from an empty string.
QString stringArgument(const JSONValue &args, const char *key)
{
    const JSONValue *value = args.find(QString::fromLatin1(key));
    return value && value->string() ? *value->string() : QString();
}

bool boolArgument(const JSONValue &args, const char *key)
{
    const JSONValue *value = args.find(QString::fromLatin1(key));
    return value && value->boolean() ? *value->boolean() : false;
}

// Trailing slashes are dropped first, but never the last character: "/a/b/" becomes "/a/b" and
// gives "b", while "/" stays "/" rather than turning into an empty label.
QString lastPathComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 || trimmed.size() == 1 ? trimmed : trimmed.mid(slash + 1);
}

QString searchDescription(const JSONValue &args)
{
    return AgentTools::describeSearch(stringArgument(args, "query"), AgentTools::FileFilter::from(args));
}

// One label serves as the step line, the description on the confirmation card and the recorded
// action, so the three agree.
QString commandLabel(const JSONValue &args)
{
    const QString description = stringArgument(args, "description");
    return description.isEmpty() ? QStringLiteral("Running a command") : description;
}

// The tools answer in text only; these read how each of them words a failure.
bool searchFailed(const QString &text)
{
    return text.startsWith(QLatin1String("Error"));
}
bool searchFoundNothing(const QString &text)
{
    // An answer that offers closest matches did bring something back, so its line is not changed
    // to "No matches for".
    return text.startsWith(QLatin1String("No files")) && !text.contains(QLatin1String("Closest matches"));
}
bool listingFailed(const QString &text)
{
    return text.startsWith(QLatin1String("Error"));
}
bool temperaturesFailed(const QString &text)
{
    return text.startsWith(QLatin1String("No temperature"));
}

QCoro::Task<ToolOutcome> findFiles(JSONValue args, ToolContext)
{
    const QString result = co_await AgentTools::findFiles(args);
    ToolOutcome outcome = ToolOutcome::ended(!searchFailed(result), result);
    if (searchFoundNothing(result))
        outcome.stepText = QStringLiteral("No matches for ") + searchDescription(args);
    // A search cut short by its time limit says so on its line too.
    if (AgentTools::searchStoppedEarly(result))
        outcome.stepText = outcome.stepText.value_or(QStringLiteral("Looking for ") + searchDescription(args))
            + AgentTools::searchStoppedStepNote();
    co_return outcome;
}

QCoro::Task<ToolOutcome> listDirectory(JSONValue args, ToolContext)
{
    const QString result = AgentTools::listDirectory(stringArgument(args, "path"));
    co_return ToolOutcome::ended(!listingFailed(result), result);
}

QCoro::Task<ToolOutcome> runCommand(JSONValue args, ToolContext context)
{
    const QString command = stringArgument(args, "command");
    const QString undo = stringArgument(args, "undo").trimmed();
    // A command that types into other applications runs while the program is hidden.
    const bool typesKeys = AgentTools::sendsKeystrokes(command);
    if (typesKeys) {
        platform::AppVisibility::shared().hideApplication();
        // The pause lets the hide take effect before the command sends its keys, which would
        // otherwise risk landing in this program's own window.
        co_await platform::Clock::shared().sleep(std::chrono::milliseconds(300));
    }
    // `context` is this coroutine's own copy, so the undo line does not leak into other calls.
    context.undoLine = undo;
    AgentTools::CommandRoad road;
    road.command = command;
    road.markedDestructive = boolArgument(args, "destructive");
    // No held text is given, so a command that needs an OK nobody can give comes back as
    // `needsApproval`.
    QCoro::Task<ToolOutcome> running =
        runShellByEffect(road, commandLabel(args), !undo.isEmpty(), context, std::nullopt, typesKeys);
    ToolOutcome outcome = co_await kept(running);
    // Done whatever the outcome, so the program does not stay hidden after a failed or declined
    // command.
    if (typesKeys)
        platform::AppVisibility::shared().unhideWithoutActivating();
    // A command that failed, was declined or was held records neither an action nor an undo, so
    // the run's last action and undo list keep to commands that succeeded.
    if (outcome.kind == ToolOutcome::Kind::done) {
        outcome.action = commandLabel(args);
        // What was kept aside is the way back, not the agent's own line.
        if (!undo.isEmpty() && !outcome.restore)
            outcome.undo = undo;
    }
    co_return outcome;
}

QCoro::Task<ToolOutcome> readTemperatures(JSONValue, ToolContext)
{
    const QString result = AgentTools::readTemperatures();
    co_return ToolOutcome::ended(!temperaturesFailed(result), result);
}

QCoro::Task<ToolOutcome> addNote(JSONValue args, ToolContext)
{
    const QString answer = AgentTools::addNote(args, true);
    co_return ToolOutcome::ended(AgentTools::noteAdded(answer), answer);
}

ToolRisk runCommandRisk(const JSONValue &args, const ToolContext &context)
{
    return shellCommandRisk(stringArgument(args, "command"), boolArgument(args, "destructive"), context.fromGesture,
                            !stringArgument(args, "undo").isEmpty());
}

// A caller that brings its own text gets a plain refusal with it; without one, the outcome asks
// for approval and carries the command that is waiting.
ToolOutcome held(const QString &command, const std::optional<QString> &heldText)
{
    if (heldText)
        return ToolOutcome{ToolOutcome::Kind::refused, *heldText, {}, {}, {}, {}, {}, {}};
    return ToolOutcome{ToolOutcome::Kind::needsApproval, ToolDispatcher::kNeedsApprovalText, {}, {}, {}, command, {}, {}};
}

ToolOutcome declined()
{
    return ToolOutcome{ToolOutcome::Kind::declined, ToolDispatcher::kDeclinedText, {}, {}, {}, {}, {}, {}};
}

// The card of a command that runs while the program is hidden (it types
// keys into the user's window) is shown in the program's windows while the
// user answers; after an Allow they are hidden again before it runs.
QCoro::Task<bool> askInSight(StepSink *sink, QString description, QString command, bool undoable, QStringList lines,
                             bool keptForUndo, bool hiddenWhileItRuns)
{
    if (hiddenWhileItRuns)
        platform::AppVisibility::shared().unhideWithoutActivating();
    QCoro::Task<bool> asking = sink->confirmEffects(description, command, undoable, lines, keptForUndo);
    const bool allowed = co_await kept(asking);
    // After a No the program stays in view, since nothing will type. After an Allow it needs the
    // same pause as the first hide.
    if (allowed && hiddenWhileItRuns) {
        platform::AppVisibility::shared().hideApplication();
        co_await platform::Clock::shared().sleep(std::chrono::milliseconds(300));
    }
    co_return allowed;
}

} // namespace

// Judges the command before it runs. A gesture refusal stops it outright, a reason to ask becomes
// a question by effect, which `dispatch` leaves to the handler, and anything else runs without
// one.
ToolRisk shellCommandRisk(const QString &command, bool markedDestructive, bool fromGesture, bool undoable)
{
    AgentTools::CommandRoad road;
    road.command = command;
    road.markedDestructive = markedDestructive;
    road.fromGesture = fromGesture;
    const AgentTools::CommandVerdict verdict = AgentTools::decide(road);
    // Raised rights end the step as failed when it runs (the road refuses them).
    if (verdict.refusal == AgentTools::CommandVerdict::Refusal::gesture)
        return ToolRisk::refused(AgentTools::refusalForAgent(verdict.refusal, command));
    if (!verdict.reason.isEmpty())
        return ToolRisk::askByEffect(command, undoable, verdict.reason);
    return ToolRisk::safe();
}

QCoro::Task<ToolOutcome> runShellByEffect(AgentTools::CommandRoad road, QString description, bool undoable,
                                          ToolContext context, std::optional<QString> heldText, bool hiddenWhileItRuns)
{
    // Either source is enough to mark the command as coming from a gesture; a caller that sets it
    // on the road alone is respected.
    road.fromGesture = road.fromGesture || context.fromGesture;
    AgentTools::RoadRun run;
    run.stop = context.stop;
    run.undoLine = context.undoLine;
    AgentTools::RoadQuestion question;
    StepSink *sink = context.sink;
    // The sink pointer may be null, and then nobody can be asked. `dispatch` sets it before it
    // calls a handler.
    question.canAsk = sink && sink->canConfirm();
    const QString command = road.command;
    // The question is put while the command is under way, so the texts are captured by value; the
    // sink is a bare pointer and must outlive the run.
    question.ask = [sink, description, command, undoable, hiddenWhileItRuns](QStringList lines, bool keptForUndo,
                                                                             bool keepsCopies) {
        // Not every original is kept where it runs plain: the card says which,
        // never "Undo puts these files back".
        return askInSight(sink, description, command, undoable || keepsCopies, lines, keptForUndo, hiddenWhileItRuns);
    };
    QCoro::Task<AgentTools::RoadOutcome> walking =
        AgentTools::runOnRoad(road, *context.executor, platform::Containment::shared(), run, question);
    // `run` and `question` live in this coroutine's frame, which lasts until the await is over.
    // `context.executor` is dereferenced unchecked, so the caller must have set it.
    const AgentTools::RoadOutcome outcome = co_await kept(walking);
    switch (outcome.kind) {
    case AgentTools::RoadOutcome::Kind::refused:
        // Refused rights count as a failed step, while other refusals keep the kind `refused`;
        // `dispatch` therefore ends the first line as failed and the second as declined.
        if (outcome.refusal == AgentTools::CommandVerdict::Refusal::rights)
            co_return ToolOutcome::ended(false, AgentTools::refusalForAgent(outcome.refusal, command));
        co_return ToolOutcome{ToolOutcome::Kind::refused, AgentTools::refusalForAgent(outcome.refusal, command), {}, {}, {}, {}, {}, {}};
    case AgentTools::RoadOutcome::Kind::declined:
        co_return declined();
    case AgentTools::RoadOutcome::Kind::held:
        co_return held(command, heldText);
    case AgentTools::RoadOutcome::Kind::ran:
        break;
    }
    // Reached by commands that ran, whether or not they succeeded: the restore and the list of
    // what was made are attached in both cases.
    ToolOutcome done = ToolOutcome::ended(outcome.answer.success, outcome.answer.output);
    // What was kept aside is the way back, in place of the agent's own line.
    if (!outcome.undoSet.isEmpty())
        done.restore = AgentTools::restoreOfApplied(command, outcome.undoSet);
    done.made = outcome.made;
    co_return done;
}

// An entry of the same name is replaced in place, which keeps names unique and the order steady,
// and lets a caller swap one tool of the standard table.
void ToolDispatcher::add(ToolEntry entry)
{
    for (ToolEntry &existing : m_entries) {
        if (existing.name == entry.name) {
            existing = std::move(entry);
            return;
        }
    }
    m_entries.append(std::move(entry));
}

// The pointer leads into the table and is good only until the table changes; null means there is
// no such tool.
const ToolEntry *ToolDispatcher::find(const QString &name) const
{
    for (const ToolEntry &entry : m_entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

QStringList ToolDispatcher::names() const
{
    QStringList list;
    for (const ToolEntry &entry : m_entries)
        list.append(entry.name);
    return list;
}

// Keeps the order of this table, not that of `names`, and passes over names it does not have.
ToolDispatcher ToolDispatcher::only(const QStringList &names) const
{
    ToolDispatcher subset;
    for (const ToolEntry &entry : m_entries) {
        if (names.contains(entry.name))
            subset.add(entry);
    }
    return subset;
}

ToolDispatcher ToolDispatcher::standard()
{
    // Empty braces in the risk column mean that `dispatch` runs the tool without asking;
    // `run_command` is the one entry here with a risk check.
    ToolDispatcher table;
    table.add({QStringLiteral("find_files"),
               [](const JSONValue &args) { return QStringLiteral("Looking for ") + searchDescription(args); },
               QStringLiteral("magnifyingglass"), {}, findFiles});
    table.add({QStringLiteral("list_directory"),
               [](const JSONValue &args) {
                   return QStringLiteral("Checking ")
                       + lastPathComponent(AgentTools::expand(stringArgument(args, "path")));
               },
               QStringLiteral("folder"), {}, listDirectory});
    table.add({QStringLiteral("run_command"), commandLabel, QStringLiteral("terminal"), runCommandRisk, runCommand});
    table.add({QStringLiteral("read_temperatures"), [](const JSONValue &) { return QStringLiteral("Reading temperatures"); },
               QStringLiteral("thermometer.medium"), {}, readTemperatures});
    table.add({QStringLiteral("add_note"), [](const JSONValue &) { return QStringLiteral("Adding a note"); },
               QStringLiteral("note.text"), {}, addNote});
    return table;
}

QCoro::Task<ToolOutcome> ToolDispatcher::dispatch(AgentAPI::ToolCall call, StepSink &sink, ToolContext context) const
{
    const ToolEntry *entry = find(call.name);
    // An unknown name comes back as a failed outcome instead of an exception, so the run goes on
    // and the service can read what went wrong. No step line is shown.
    if (!entry)
        co_return ToolOutcome::ended(false, QStringLiteral("Unknown tool ") + call.name + QLatin1Char('.'));
    // The row is copied: the table may change while the call waits.
    const ToolEntry row = *entry;
    const QString text = row.stepText ? row.stepText(call.args) : row.name;

    const ToolRisk risk = row.risk ? row.risk(call.args, context) : ToolRisk::safe();
    if (risk.kind == ToolRisk::Kind::refuse) {
        sink.addStep(AgentStepLine(text, kDeclinedSymbol, AgentStepLine::State::declined));
        co_return ToolOutcome{ToolOutcome::Kind::refused, risk.refusal, {}, {}, {}, {}, {}, {}};
    }
    if (risk.kind == ToolRisk::Kind::askFirst) {
        // Checked for questions by effect too, so a sink that cannot confirm gets the command back
        // before its handler starts.
        if (!sink.canConfirm())
            co_return ToolOutcome{ToolOutcome::Kind::needsApproval, kNeedsApprovalText, {}, {}, {}, risk.command, {}, {}};
        if (!risk.byEffect) { // else the handler asks, with what the call would do
            const bool allowed = co_await sink.confirm(text, risk.command, risk.undoable);
            if (!allowed) {
                sink.addStep(AgentStepLine(text, kDeclinedSymbol, AgentStepLine::State::declined));
                co_return ToolOutcome{ToolOutcome::Kind::declined, kDeclinedText, {}, {}, {}, {}, {}, {}};
            }
        }
    }

    // Set on the local copy of the context, so a question from the handler reaches the same sink
    // that shows the line.
    context.sink = &sink;
    const int line = sink.beginStep(text, row.symbol);
    ToolOutcome outcome = co_await row.handler(call.args, context);
    AgentStepLine::State state = AgentStepLine::State::done;
    if (outcome.kind == ToolOutcome::Kind::failed)
        state = AgentStepLine::State::failed;
    else if (outcome.kind != ToolOutcome::Kind::done)
        state = AgentStepLine::State::declined; // held or declined after it ran contained: nothing applied
    // Without a `stepText` the line keeps the text it was opened with.
    sink.endStep(line, state, outcome.stepText);
    co_return outcome;
}

} // namespace tarnbolt
