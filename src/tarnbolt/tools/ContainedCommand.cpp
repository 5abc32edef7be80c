/*
 * Runs shell commands in a containment that holds their file changes apart, so that they can be
 * read first and then applied or discarded. A run is prepared, executed through a launcher and
 * read; a finished one travels in the outcome for the caller to settle, while one that failed to
 * set up, hit the cap or was stopped is discarded on the spot. Undo lines take the same road, with
 * a question to the user unless they only take back what the request made. Reading, applying and
 * discarding the layer happen on Qt's thread pool, with copies of the run.
 */
#include "tarnbolt/tools/ContainedCommand.h"

#include "platform/containment/ContainedReach.h"

#include "util/coro/KeptTask.h"
#include "util/log/Log.h"

#include <QDir>
#include <QtConcurrent/QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace tarnbolt::AgentTools {

namespace {

// `outcome.run` is filled only on the last path; an early return has either prepared no run or
// discarded it already. `executor` and `containment` are held by reference across the awaits, so
// they must outlive the task.
QCoro::Task<ContainedRunResult> runContainedOnce(QString command, CommandExecutor &executor,
                                                 platform::CancellationToken stop, platform::Containment &containment,
                                                 double timeoutSeconds, bool reachesOutside)
{
    ContainedRunResult outcome;
    // Decided before anything is prepared. Only the result is filled in, so `runUndoLine`
    // recognises a refusal by the missing run.
    if (std::optional<RunResult> refused = refusedRun(command)) {
        outcome.result = *refused;
        co_return outcome;
    }
    std::optional<platform::ContainedRun> run = containment.prepare();
    if (!run) {
        outcome.state = ContainedRunResult::State::unavailable;
        co_return outcome;
    }
    // Must be set before the launcher is built, because the launcher is made from the run.
    run->reachesOutside = reachesOutside;
    const QStringList launcher = containment.launcher(*run);
    // The task is a named local, so it lives in this coroutine's frame until the await is over.
    QCoro::Task<CommandExecutor::CommandResult> running =
        executor.executeThrough(launcher, command, timeoutSeconds, stop);
    const CommandExecutor::CommandResult result = co_await kept(running);
    // Comes before the result is described; otherwise a containment that failed to start would be
    // reported as a failure of the user's command.
    if (containment.takeSetUpFailure(result.exitCode, result.error)) {
        QCoro::Task<> discarding = discardContained(*run);
        co_await kept(discarding);
        outcome.state = ContainedRunResult::State::unavailable;
        co_return outcome;
    }
    outcome.result = describeRun(result);
    outcome.ran = result;
    // The result is filled in by now, so a capped run still reports what the command printed, but
    // its changes are dropped as a whole. Tested before the stop, so a run that was both capped
    // and stopped counts as capped.
    if (const std::optional<qint64> cap = platform::ContainedReach::cappedAt(*run)) {
        QCoro::Task<> discarding = discardContained(*run);
        co_await kept(discarding);
        outcome.state = ContainedRunResult::State::capped;
        outcome.outside = {platform::ContainedReach::capLine(*cap)};
        co_return outcome;
    }
    // The token is asked and not the command's result, so a stop that arrives just after the
    // command ended by itself also drops the changes.
    if (stop.isCancelled()) {
        QCoro::Task<> discarding = discardContained(*run);
        co_await kept(discarding);
        outcome.state = ContainedRunResult::State::stopped;
        co_return outcome;
    }
    // The worker reads from its own copy, which leaves `run` free to be moved into the outcome
    // below.
    const platform::ContainedRun finished = *run;
    const auto reading = [finished] { return platform::ContainedLayer::read(finished); };
    outcome.reading = co_await QtConcurrent::run(reading);
    outcome.outside = platform::ContainedReach::describe(platform::ContainedReach::read(finished),
                                                         platform::ContainedReach::Desktop::fromEnvironment());
    outcome.run = std::move(run);
    co_return outcome;
}

} // namespace

QCoro::Task<ContainedRunResult> runContained(QString command, CommandExecutor &executor,
                                             platform::CancellationToken stop, platform::Containment &containment,
                                             double timeoutSeconds)
{
    QCoro::Task<ContainedRunResult> running =
        runContainedOnce(command, executor, stop, containment, timeoutSeconds, false);
    co_return co_await kept(running);
}

// The discard of the first run is awaited before the command starts again, so changes of the two
// tries never mix. The second try uses `kCommandTimeoutSeconds`, whatever limit the first one had.
QCoro::Task<ContainedRunResult> runAgainReachingOut(QString command, CommandExecutor &executor,
                                                    platform::CancellationToken stop,
                                                    platform::Containment &containment, platform::ContainedRun first)
{
    QCoro::Task<> discarding = discardContained(first);
    co_await kept(discarding);
    QCoro::Task<ContainedRunResult> running =
        runContainedOnce(command, executor, stop, containment, kCommandTimeoutSeconds, true);
    co_return co_await kept(running);
}

// True when each entry of `again` that touches something existing is covered by one in `shown`.
// Entries that touch nothing existing are passed over, so an empty reading or one with only new
// files gives true.
bool changesShown(const platform::ContainedLayer::Reading &again, const platform::ContainedLayer::Reading &shown)
{
    using Kind = platform::ContainedLayer::Entry::Kind;
    const auto wasShown = [&shown](const platform::ContainedLayer::Entry &entry) {
        return std::any_of(shown.entries.begin(), shown.entries.end(), [&entry](const platform::ContainedLayer::Entry &one) {
            if (!one.touchesExisting())
                return false;
            // A folder shown as deleted or replaced covers everything below it. With /a/b shown,
            // /a/b/c.txt is covered; /a/bc is not, thanks to the added slash.
            const bool wholeFolder = one.folder && (one.kind == Kind::deleted || one.kind == Kind::replaced);
            const bool samePlace = one.path == entry.path || (wholeFolder && entry.path.startsWith(one.path + QLatin1Char('/')));
            // A move also takes the entry away from its source, so the same destination is not
            // enough: the source must have been shown too.
            return samePlace && (entry.kind != Kind::moved || one.from == entry.from);
        });
    };
    return std::all_of(again.entries.begin(), again.entries.end(), [&](const platform::ContainedLayer::Entry &entry) {
        return !entry.touchesExisting() || wasShown(entry);
    });
}

// The reading passed in decides what is applied; nothing is read anew here. Both values are copied
// into the lambda, as the work runs on another thread.
QCoro::Task<platform::ContainedLayer::Applied> applyContained(platform::ContainedRun run,
                                                              platform::ContainedLayer::Reading reading)
{
    const auto applying = [run, reading] { return platform::ContainedLayer::apply(run, reading); };
    co_return co_await QtConcurrent::run(applying);
}

// Takes the run by value, so callers may pass one that is part of a larger result.
QCoro::Task<> discardContained(platform::ContainedRun run)
{
    const auto discarding = [run] { platform::ContainedLayer::discard(run); };
    co_await QtConcurrent::run(discarding);
}

// The restore runs later, so the lambda keeps its own copy of `undoSet`. It returns nothing on
// success and otherwise a message that names the paths still not put back.
std::shared_ptr<KeptAsideRestore> restoreOfApplied(const QString &command, const QString &undoSet)
{
    return keptAsideRestore(QStringLiteral("Put back the files changed by: ") + command,
                            [undoSet]() -> std::optional<QString> {
                                const QStringList missed = platform::ContainedLayer::restoreUndoSet(undoSet);
                                if (missed.isEmpty())
                                    return std::nullopt;
                                return QStringLiteral("Couldn't put back ") + missed.join(QStringLiteral(", "));
                            });
}

// Each part begins with a line break so that the note can follow other text directly. It is empty
// when there were neither conflicts nor failures, which `runUndoLine` takes as a complete undo.
QString appliedNote(const platform::ContainedLayer::Applied &applied)
{
    QString note;
    if (!applied.conflicts.isEmpty())
        note += QStringLiteral("\nNot applied, because these changed while the command ran: ")
            + applied.conflicts.join(QStringLiteral(", "));
    if (!applied.failures.isEmpty())
        note += QStringLiteral("\nCould not apply: ") + applied.failures.join(QStringLiteral("; "));
    return note;
}

// When `takeFirstNotice` declines, the list is empty; `runUndoLine` then still asks its question,
// only without this explanation.
QStringList uncontainedNoticeOnce(platform::Containment &containment)
{
    if (!containment.takeFirstNotice())
        return {};
    return {QStringLiteral("Tarnbolt cannot try commands in a sandbox on this computer (")
            + containment.unavailableReason().value_or(QString())
            + QStringLiteral("), so it asks before each command that could change files.")};
}

// Collects created entries and the destinations of moves, in the form that `takesBackOnly`
// compares with. Entries in conflict are left out.
QStringList madePaths(const platform::ContainedLayer::Reading &reading)
{
    using Kind = platform::ContainedLayer::Entry::Kind;
    QStringList made;
    for (const platform::ContainedLayer::Entry &entry : reading.entries) {
        if (!entry.conflict && (entry.kind == Kind::created || entry.kind == Kind::moved))
            made.append(entry.path);
    }
    return made;
}

// With /p/new in `made`, deleting /p/new/a.txt passes and deleting /p/news does not. An empty
// `made` lets through only readings that touch nothing existing.
bool takesBackOnly(const platform::ContainedLayer::Reading &reading, const QStringList &made)
{
    using Kind = platform::ContainedLayer::Entry::Kind;
    const auto madeByRequest = [&made](const QString &path) {
        return std::any_of(made.begin(), made.end(), [&path](const QString &own) {
            return path == own || path.startsWith(own + QLatin1Char('/'));
        });
    };
    return std::all_of(reading.entries.begin(), reading.entries.end(), [&](const platform::ContainedLayer::Entry &entry) {
        if (!entry.touchesExisting())
            return true;
        // A move out of its place takes the entry away from where it was.
        return madeByRequest(entry.kind == Kind::moved ? entry.from : entry.path);
    });
}

namespace {

// The user's answer about an undo line's effects; no one to ask declines.
QCoro::Task<bool> askAboutUndo(const UndoEffectsQuestion &ask, QStringList effects)
{
    if (!ask)
        co_return false;
    QCoro::Task<bool> asking = ask(std::move(effects));
    const bool allowed = co_await kept(asking);
    co_return allowed;
}

// Works outside the containment, so the line's effects are immediate and there is no layer left to
// discard. Any question to the user has to be settled before the call.
QCoro::Task<UndoLineRun> runUndoPlain(QString line, CommandExecutor &executor, double timeoutSeconds)
{
    QCoro::Task<CommandExecutor::CommandResult> running = executor.execute(line, timeoutSeconds);
    const CommandExecutor::CommandResult result = co_await kept(running);
    co_return UndoLineRun{true, result};
}

} // namespace

// A declined question returns a default `UndoLineRun`; the other outcomes set its first field to
// true, also for a refused line, which comes back with status 1 and the refusal as its error.
QCoro::Task<UndoLineRun> runUndoLine(QString line, QStringList made, CommandExecutor &executor,
                                     platform::Containment &containment, double timeoutSeconds, UndoAsking asking,
                                     UndoEffectsQuestion ask)
{
    // These lines skip the containment: a read-only one has no changes to hold back, and a
    // background job may go on writing after its shell ended, when its changes would already have
    // been read. `UndoAsking::always` still asks, with an empty list of effects.
    if (provablyReadOnly(line) || startsBackgroundJob(line)) {
        bool allowed = true;
        if (asking == UndoAsking::always) {
            QCoro::Task<bool> asked = askAboutUndo(ask, {});
            allowed = co_await kept(asked);
        }
        if (!allowed)
            co_return UndoLineRun{};
        QCoro::Task<UndoLineRun> plain = runUndoPlain(line, executor, timeoutSeconds);
        co_return co_await kept(plain);
    }

    QCoro::Task<ContainedRunResult> running = runContained(line, executor, {}, containment, timeoutSeconds);
    const ContainedRunResult contained = co_await kept(running);
    // There is no reading to show in either state, so the user is asked with the notice or the cap
    // line instead. A capped run's changes are already discarded, so the plain run does not come
    // on top of them.
    if (contained.state == ContainedRunResult::State::unavailable
        || contained.state == ContainedRunResult::State::capped) {
        QStringList notice = contained.outside;
        if (contained.state == ContainedRunResult::State::unavailable)
            notice = uncontainedNoticeOnce(containment);
        QCoro::Task<bool> asked = askAboutUndo(ask, notice);
        const bool allowed = co_await kept(asked);
        if (!allowed)
            co_return UndoLineRun{};
        QCoro::Task<UndoLineRun> plain = runUndoPlain(line, executor, timeoutSeconds);
        co_return co_await kept(plain);
    }
    if (!contained.run) // refused (sudo), which the caller refuses first: nothing ran
        co_return UndoLineRun{true, CommandExecutor::CommandResult{1, QString(), contained.result.output}};

    // If the request made /p/a.txt, an undo that deletes it goes through unasked under
    // `beyondMade`; one that also changes an older /p/b.txt asks.
    const bool unasked = asking == UndoAsking::beyondMade && takesBackOnly(contained.reading, made);
    if (!unasked) {
        QCoro::Task<bool> asked =
            askAboutUndo(ask, platform::ContainedLayer::describe(contained.reading, QDir::homePath()));
        const bool allowed = co_await kept(asked);
        if (!allowed) {
            // The changes are still only in the layer, so declining takes no more than discarding
            // it.
            QCoro::Task<> discarding = discardContained(*contained.run);
            co_await kept(discarding);
            co_return UndoLineRun{};
        }
    }
    // Applies the very reading that was judged or shown above, so the answer covers what is done.
    // The line itself is not run a second time.
    QCoro::Task<platform::ContainedLayer::Applied> applying = applyContained(*contained.run, contained.reading);
    const platform::ContainedLayer::Applied applied = co_await kept(applying);
    // An unasked undo touched only what the request itself had made, so its undo set is not kept;
    // after a question the set stays.
    if (unasked && !applied.undoSet.isEmpty())
        platform::ContainedLayer::forgetUndoSet(applied.undoSet);

    UndoLineRun outcome{true, contained.ran};
    const QString note = appliedNote(applied).trimmed();
    if (!note.isEmpty()) {
        // An undo that could not put everything back did not undo.
        const QString error = outcome.result.error.trimmed();
        // The line's own error text comes first and the note follows on a new line. Status 0
        // becomes 1 below, while a status of 2 stays 2, so the line's own failure remains visible.
        outcome.result.error = error.isEmpty() ? note : error + QLatin1Char('\n') + note;
        if (outcome.result.exitCode == 0)
            outcome.result.exitCode = 1;
    }
    co_return outcome;
}

} // namespace tarnbolt::AgentTools
