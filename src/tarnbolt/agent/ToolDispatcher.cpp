#include "tarnbolt/agent/ToolDispatcher.h"

#include "tarnbolt/tools/AgentTools.h"
#include "tarnbolt/tools/CommandSafety.h"
#include "tarnbolt/tools/ContainedCommand.h"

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

const QString kGestureRefusal = QStringLiteral(
    "Not run: requests started from a gesture never delete anything. Move the files into a folder instead (for "
    "example a new folder named \"To review\" on the Desktop) and say where they went.");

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

QString lastPathComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 || trimmed.size() == 1 ? trimmed : trimmed.mid(slash + 1);
}

QString tildePath(const QString &path)
{
    const QString home = QDir::homePath();
    return path.startsWith(home + QLatin1Char('/')) ? QStringLiteral("~") + path.mid(home.size()) : path;
}

QString searchDescription(const JSONValue &args)
{
    return AgentTools::describeSearch(stringArgument(args, "query"), AgentTools::FileFilter::from(args));
}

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
        co_await platform::Clock::shared().sleep(std::chrono::milliseconds(300));
    }
    context.undoLine = undo;
    QCoro::Task<ToolOutcome> running = runShellByEffect(command, commandLabel(args), !undo.isEmpty(), context);
    ToolOutcome outcome = co_await kept(running);
    if (typesKeys)
        platform::AppVisibility::shared().unhideWithoutActivating();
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

} // namespace

ToolRisk shellCommandRisk(const QString &command, bool markedDestructive, bool fromGesture, bool undoable)
{
    if (fromGesture && AgentTools::deletesFiles(command))
        return ToolRisk::refused(kGestureRefusal);
    if (AgentTools::startsUnseenBackgroundJob(command))
        return ToolRisk::askByEffect(command, undoable, AgentTools::kBackgroundJobReason);
    if (AgentTools::looksDestructive(command))
        return ToolRisk::askByEffect(command, undoable, QStringLiteral("Tarnbolt's safety rules ask before this command"));
    if (markedDestructive)
        return ToolRisk::askByEffect(command, undoable, QStringLiteral("The assistant marked this command as destructive"));
    if (fromGesture && AgentTools::movesFiles(command))
        return ToolRisk::askByEffect(command, undoable, QStringLiteral("Requests started from a gesture ask before moving files"));
    return ToolRisk::safe();
}

namespace {

// The road where a line runs plain after the OK: the card says why (`lines`),
// and Allow first keeps aside the files the line and its undo line name.
QCoro::Task<ToolOutcome> runPlainAfterOK(QString command, QString description, bool undoable, ToolContext context,
                                         std::optional<QString> heldText, QStringList lines)
{
    if (!context.sink || !context.sink->canConfirm())
        co_return held(command, heldText);
    const QStringList named = AgentTools::writeTargets(command);
    bool keepsCopies = false;
    for (const QString &path : named) {
        if (QFileInfo::exists(path)) {
            lines.append(QStringLiteral("Keeps a copy of ") + tildePath(path) + QStringLiteral(" for Undo"));
            keepsCopies = true;
        }
    }
    // Not every original is kept: the card says which, never "Undo puts these files back".
    QCoro::Task<bool> asking =
        context.sink->confirmEffects(description, command, undoable || keepsCopies, lines, /*keptForUndo=*/false);
    const bool allowed = co_await kept(asking);
    if (!allowed || context.stop.isCancelled())
        co_return declined();
    QCoro::Task<AgentTools::KeptCopies> keeping = AgentTools::keepWriteTargets(command, context.undoLine);
    const AgentTools::KeptCopies copies = co_await kept(keeping);
    QCoro::Task<AgentTools::RunResult> running = AgentTools::run(command, *context.executor, context.stop);
    const AgentTools::RunResult result = co_await kept(running);
    QCoro::Task<> sealing = AgentTools::sealKeptCopies(copies.undoSet);
    co_await kept(sealing);
    ToolOutcome outcome = ToolOutcome::ended(result.success, result.output);
    // What was kept is the way back: the agent's own line could delete a
    // file that existed before the request.
    if (!copies.undoSet.isEmpty())
        outcome.restore = AgentTools::restoreOfApplied(command, copies.undoSet);
    co_return outcome;
}

} // namespace

QCoro::Task<ToolOutcome> runShellByEffect(QString command, QString description, bool undoable, ToolContext context,
                                          std::optional<QString> heldText)
{
    CommandExecutor &executor = *context.executor;
    const std::optional<QString> reason = context.askReason;
    const bool background = AgentTools::startsBackgroundJob(command);
    if (background && reason) {
        QStringList lines{AgentTools::kBackgroundJobReason};
        if (*reason != AgentTools::kBackgroundJobReason)
            lines.prepend(*reason);
        QCoro::Task<ToolOutcome> plain = runPlainAfterOK(command, description, undoable, context, heldText, lines);
        co_return co_await kept(plain);
    }
    if (!reason && (background || AgentTools::provablyReadOnly(command))) {
        const AgentTools::RunResult result = co_await AgentTools::run(command, executor, context.stop);
        co_return ToolOutcome::ended(result.success, result.output);
    }

    platform::Containment &containment = platform::Containment::shared();
    QCoro::Task<AgentTools::ContainedRunResult> running =
        AgentTools::runContained(command, executor, context.stop, containment);
    AgentTools::ContainedRunResult contained = co_await kept(running);
    switch (contained.state) {
    case AgentTools::ContainedRunResult::State::stopped:
        co_return ToolOutcome::ended(false, contained.result.output);
    case AgentTools::ContainedRunResult::State::unavailable:
    case AgentTools::ContainedRunResult::State::capped: {
        // Nothing ran, or what ran wrote more than could be held: the
        // command runs plain, after the OK.
        QStringList lines = contained.state == AgentTools::ContainedRunResult::State::unavailable
            ? QStringList{AgentTools::uncontainedNotice(contained.uncontained)}
            : contained.outside;
        if (reason)
            lines.prepend(*reason);
        QCoro::Task<ToolOutcome> plain = runPlainAfterOK(command, description, undoable, context, heldText, lines);
        co_return co_await kept(plain);
    }
    case AgentTools::ContainedRunResult::State::finished:
        break;
    }
    if (!contained.run)
        co_return ToolOutcome::ended(contained.result.success, contained.result.output); // refused: sudo

    const bool reachedOut = !contained.outside.isEmpty();
    bool changesExisting = contained.reading.changesExisting();
    if (reason && contained.reading.empty() && !reachedOut) {
        // It changed no file contained: what the rules ask about lies outside
        // the files (a process, a service), and only a plain run does it.
        QCoro::Task<> discarding = AgentTools::discardContained(*contained.run);
        co_await kept(discarding);
        QCoro::Task<ToolOutcome> plain = runPlainAfterOK(
            command, description, undoable, context, heldText,
            {*reason, QStringLiteral("Changes no files when tried in a sandbox; Allow runs it for real")});
        co_return co_await kept(plain);
    }
    const QStringList accessLines = AgentTools::accessPlaceEffects(contained.reading, QDir::homePath());
    if (reason || changesExisting || !accessLines.isEmpty() || reachedOut) {
        if (!context.sink || !context.sink->canConfirm()) {
            QCoro::Task<> discarding = AgentTools::discardContained(*contained.run);
            co_await kept(discarding);
            co_return held(command, heldText);
        }
        QStringList effects = contained.outside + platform::ContainedLayer::describe(contained.reading, QDir::homePath());
        effects += accessLines;
        if (reason)
            effects.append(*reason);
        QCoro::Task<bool> asking =
            context.sink->confirmEffects(description, command, undoable, effects, /*keptForUndo=*/changesExisting);
        const bool allowed = co_await kept(asking);
        if (!allowed || context.stop.isCancelled()) {
            QCoro::Task<> discarding = AgentTools::discardContained(*contained.run);
            co_await kept(discarding);
            co_return declined();
        }
        if (reachedOut) {
            // The cut-off run is discarded: the command runs again reaching
            // out, contained for files; changes the card did not show ask again.
            QCoro::Task<AgentTools::ContainedRunResult> again =
                AgentTools::runAgainReachingOut(command, executor, context.stop, containment, *contained.run);
            AgentTools::ContainedRunResult reached = co_await kept(again);
            if (reached.state != AgentTools::ContainedRunResult::State::finished || !reached.run)
                co_return ToolOutcome::ended(false, reached.result.output);
            if (!AgentTools::changesShown(reached.reading, contained.reading)) {
                QStringList effectsAgain = platform::ContainedLayer::describe(reached.reading, QDir::homePath());
                effectsAgain += AgentTools::accessPlaceEffects(reached.reading, QDir::homePath());
                QCoro::Task<bool> askingAgain = context.sink->confirmEffects(
                    description, command, undoable, effectsAgain, /*keptForUndo=*/reached.reading.changesExisting());
                const bool allowedAgain = co_await kept(askingAgain);
                if (!allowedAgain || context.stop.isCancelled()) {
                    QCoro::Task<> discarding = AgentTools::discardContained(*reached.run);
                    co_await kept(discarding);
                    co_return declined();
                }
            }
            contained = std::move(reached);
            changesExisting = contained.reading.changesExisting();
        }
    }
    QCoro::Task<platform::ContainedLayer::Applied> applying =
        AgentTools::applyContained(*contained.run, contained.reading);
    const platform::ContainedLayer::Applied applied = co_await kept(applying);
    ToolOutcome outcome =
        ToolOutcome::ended(contained.result.success, contained.result.output + AgentTools::appliedNote(applied));
    if (!applied.undoSet.isEmpty()) {
        // What the user allowed is undone by putting back what was kept
        // aside; writes that only added files or renamed within a place keep
        // the agent's own undo line, as a plain run does (it may take back
        // unasked only what the request made, never what it renamed).
        if (changesExisting)
            outcome.restore = AgentTools::restoreOfApplied(command, applied.undoSet);
        else
            platform::ContainedLayer::forgetUndoSet(applied.undoSet);
    }
    if (!outcome.restore)
        outcome.made = AgentTools::madePaths(contained.reading);
    co_return outcome;
}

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
        if (!sink.canConfirm())
            co_return ToolOutcome{ToolOutcome::Kind::needsApproval, kNeedsApprovalText, {}, {}, {}, risk.command, {}, {}};
        if (risk.byEffect) {
            context.askReason = risk.reason; // the handler asks, with what the call would do
        } else {
            const bool allowed = co_await sink.confirm(text, risk.command, risk.undoable);
            if (!allowed) {
                sink.addStep(AgentStepLine(text, kDeclinedSymbol, AgentStepLine::State::declined));
                co_return ToolOutcome{ToolOutcome::Kind::declined, kDeclinedText, {}, {}, {}, {}, {}, {}};
            }
        }
    }

    context.sink = &sink;
    const int line = sink.beginStep(text, row.symbol);
    ToolOutcome outcome = co_await row.handler(call.args, context);
    AgentStepLine::State state = AgentStepLine::State::done;
    if (outcome.kind == ToolOutcome::Kind::failed)
        state = AgentStepLine::State::failed;
    else if (outcome.kind != ToolOutcome::Kind::done)
        state = AgentStepLine::State::declined; // held or declined after it ran contained: nothing applied
    sink.endStep(line, state, outcome.stepText);
    co_return outcome;
}

} // namespace tarnbolt
