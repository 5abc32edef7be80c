/*
 * Carries a command line from verdict to outcome: runOnRoad asks decide what comes next, does that
 * one step and asks again until a step ends the road. Between rounds the state lives in `tried`,
 * the latest contained run, and `allowed`, an earlier run the user let reach out; decide sees both
 * through pointers in `road`. A contained run's writes are either applied at the bottom of the
 * loop or thrown away by letGo. runUndoLine takes the same loop with undo settings, then folds any
 * trouble in applying into the result's error.
 */
#include "tarnbolt/shell/CommandRoad.h"

#include "util/coro/KeptTask.h"

#include <optional>

namespace tarnbolt::AgentTools {

namespace {

using Kind = CommandVerdict::Kind;

RoadOutcome ended(RoadOutcome::Kind kind)
{
    RoadOutcome outcome;
    outcome.kind = kind;
    return outcome;
}

// Throws away a contained run's layer that will not be applied.
QCoro::Task<> letGo(std::optional<ContainedRunResult> &tried)
{
    // Nothing was contained, or the run was already taken out: callers may therefore call this on
    // any path without checking first.
    if (!tried || !tried->run)
        co_return;
    // The copy comes before the reset, which destroys the original. With `tried->run` emptied
    // before the first suspension, a second call finds nothing to discard.
    const platform::ContainedRun run = *tried->run;
    tried->run.reset();
    QCoro::Task<> discarding = discardContained(run);
    co_await kept(discarding);
}

// Puts the card to the user. `question.ask` must not be empty, so both callers check it first.
QCoro::Task<bool> asked(const RoadQuestion &question, QStringList lines, bool keptForUndo, bool keepsCopies,
                        const platform::CancellationToken &stop)
{
    QCoro::Task<bool> asking = question.ask(std::move(lines), keptForUndo, keepsCopies);
    const bool allowed = co_await kept(asking);
    // An Allow that arrives after the stop counts as a no, so nothing runs or applies on a
    // cancelled request.
    co_return allowed && !stop.isCancelled();
}

// The outcome's kind stays `ran` whatever the exit code: a failing command still ran, and only
// `answer` and `result` tell how it went.
QCoro::Task<RoadOutcome> runPlain(const QString &command, CommandExecutor &executor, const RoadRun &run)
{
    QCoro::Task<CommandExecutor::CommandResult> running = executor.execute(command, run.timeoutSeconds, run.stop);
    RoadOutcome outcome;
    outcome.result = co_await kept(running);
    outcome.answer = describeRun(outcome.result);
    co_return outcome;
}

} // namespace

// `road`, `run` and `question` are taken by value, so they live in the coroutine across its
// suspensions; `executor` and `containment` are references and must outlive the task.
QCoro::Task<RoadOutcome> runOnRoad(CommandRoad road, CommandExecutor &executor, platform::Containment &containment,
                                   RoadRun run, RoadQuestion question)
{
    std::optional<ContainedRunResult> tried;
    std::optional<ContainedRunResult> allowed;
    for (;;) {
        // Set anew each round because the optionals are filled and moved between rounds. Both are
        // null in the first round, when nothing has run yet.
        road.tried = tried ? &*tried : nullptr;
        road.allowed = allowed ? &*allowed : nullptr;
        const CommandVerdict verdict = decide(road);
        switch (verdict.kind) {
        case Kind::refuse: {
            QCoro::Task<> discarding = letGo(tried);
            co_await kept(discarding);
            RoadOutcome outcome = ended(RoadOutcome::Kind::refused);
            outcome.refusal = verdict.refusal;
            co_return outcome;
        }
        case Kind::runPlain: {
            QCoro::Task<RoadOutcome> plain = runPlain(road.command, executor, run);
            co_return co_await kept(plain);
        }
        case Kind::tryContained: {
            QCoro::Task<ContainedRunResult> running =
                runContained(road.command, executor, run.stop, containment, run.timeoutSeconds);
            tried = co_await kept(running);
            continue;
        }
        case Kind::end: {
            RoadOutcome outcome;
            // Needs an earlier contained run: `tried` is read unchecked. The kind stays `ran`
            // although the layer is discarded without being applied.
            outcome.answer = tried->result;
            outcome.result = tried->ran;
            // Stopped, or its run again reaching out failed: it did not do its work.
            if (tried->state != ContainedRunResult::State::finished || allowed)
                outcome.answer.success = false;
            QCoro::Task<> discarding = letGo(tried);
            co_await kept(discarding);
            co_return outcome;
        }
        case Kind::askThenRunPlain: {
            // The plain run works on the real files, so the layer is of no use whatever the
            // answer; discarding it here covers held, declined and allowed alike.
            QCoro::Task<> discarding = letGo(tried);
            co_await kept(discarding);
            if (!question.canAsk || !question.ask)
                co_return ended(RoadOutcome::Kind::held);
            QCoro::Task<bool> asking = asked(question, verdict.lines, false, verdict.keepsCopies, run.stop);
            const bool yes = co_await kept(asking);
            if (!yes)
                co_return ended(RoadOutcome::Kind::declined);
            // What was kept is the way back: an undo line could delete a
            // file that existed before the request.
            QCoro::Task<KeptCopies> keeping = keepWriteTargets(road.command, run.undoLine);
            // Has to finish before the plain run starts, while the files still hold their old
            // contents.
            const KeptCopies copies = co_await kept(keeping);
            QCoro::Task<RoadOutcome> plain = runPlain(road.command, executor, run);
            RoadOutcome outcome = co_await kept(plain);
            QCoro::Task<> sealing = sealKeptCopies(copies.undoSet);
            co_await kept(sealing);
            outcome.undoSet = copies.undoSet;
            co_return outcome;
        }
        case Kind::ask: {
            // Here the layer outlives the question, since Allow may apply it; each way out without
            // an Allow therefore discards it itself.
            if (!question.canAsk || !question.ask) {
                QCoro::Task<> discarding = letGo(tried);
                co_await kept(discarding);
                co_return ended(RoadOutcome::Kind::held);
            }
            QCoro::Task<bool> asking = asked(question, verdict.lines, verdict.keptForUndo, false, run.stop);
            const bool yes = co_await kept(asking);
            if (!yes) {
                QCoro::Task<> discarding = letGo(tried);
                co_await kept(discarding);
                co_return ended(RoadOutcome::Kind::declined);
            }
            if (verdict.reachesOut) {
                // The cut-off run is discarded: the line runs again reaching
                // out, contained for files; the verdict then looks again.
                allowed = std::move(tried);
                // `allowed` keeps the first run's result for the next verdict but gives up its
                // run, which goes to the second attempt. `tried` still counts as filled after the
                // move and is overwritten before the loop reads it.
                const platform::ContainedRun first = *allowed->run;
                allowed->run.reset();
                QCoro::Task<ContainedRunResult> again =
                    runAgainReachingOut(road.command, executor, run.stop, containment, first);
                tried = co_await kept(again);
                continue;
            }
            // Leaves the switch, not the loop, and so meets the unasked `apply` case at the same
            // code.
            break; // applied below
        }
        case Kind::apply:
            break;
        }

        // Apply what the contained run wrote.
        const platform::ContainedRun contained = *tried->run;
        QCoro::Task<platform::ContainedLayer::Applied> applying = applyContained(contained, tried->reading);
        const platform::ContainedLayer::Applied applied = co_await kept(applying);
        RoadOutcome outcome;
        outcome.result = tried->ran;
        outcome.appliedNote = appliedNote(applied);
        outcome.answer = tried->result;
        // Only the agent's answer gets the note; `result` stays as the executor reported it, which
        // is why runUndoLine adds the note itself.
        outcome.answer.output += outcome.appliedNote;
        if (!applied.undoSet.isEmpty()) {
            // What replaced or deleted existing files is undone by putting
            // back what was kept aside; writes that only added files or
            // renamed within a place keep the line's own undo (it may take
            // back unasked only what the request made, never what it renamed).
            if (tried->reading.changesExisting())
                outcome.undoSet = applied.undoSet;
            else
                platform::ContainedLayer::forgetUndoSet(applied.undoSet);
        }
        // Without a kept set the way back is the undo line, so the made paths are recorded. Their
        // states are read after applying, as madeNow later compares against them.
        if (outcome.undoSet.isEmpty()) {
            QCoro::Task<QList<MadePath>> reading = withStates(madePaths(tried->reading));
            outcome.made = co_await kept(reading);
        }
        co_return outcome;
    }
}

QCoro::Task<UndoLineRun> runUndoLine(QString line, QList<MadePath> made, bool fromGesture, CommandExecutor &executor,
                                     platform::Containment &containment, double timeoutSeconds, UndoAsking asking,
                                     UndoEffectsQuestion ask)
{
    // Splits the made paths: those still as the request left them may go unasked, the others
    // become lines for the card.
    QCoro::Task<MadeNow> reading = madeNow(made);
    const MadeNow now = co_await kept(reading);
    CommandRoad road;
    road.command = line;
    road.fromGesture = fromGesture;
    road.undo = true;
    road.made = now.asLeft;
    // `asTheRulesSay` leaves both flags false.
    road.askEvery = asking == UndoAsking::always;
    road.effectsOnly = asking == UndoAsking::beyondMade;
    RoadRun run;
    run.timeoutSeconds = timeoutSeconds;
    RoadQuestion question;
    // Without an `ask` the road ends as held, which the caller sees just like a declined line:
    // `ran` false and no refusal.
    question.canAsk = bool(ask);
    // What changed since the request comes first: that is what the user
    // would lose.
    if (ask)
        question.ask = [ask, changes = now.changes](QStringList lines, bool, bool) { return ask(changes + lines); };
    QCoro::Task<RoadOutcome> walking = runOnRoad(road, executor, containment, run, question);
    const RoadOutcome outcome = co_await kept(walking);
    UndoLineRun undone;
    undone.refusal = outcome.refusal;
    undone.ran = outcome.kind == RoadOutcome::Kind::ran;
    undone.result = outcome.result;
    const QString note = outcome.appliedNote.trimmed();
    if (undone.ran && !note.isEmpty()) {
        // An undo that could not put everything back did not undo.
        const QString error = undone.result.error.trimmed();
        // With error "x" and note "y" the error becomes "x", a line break, "y". Exit code 0 turns
        // into 1, while a code such as 2 is kept.
        undone.result.error = error.isEmpty() ? note : error + QLatin1Char('\n') + note;
        if (undone.result.exitCode == 0)
            undone.result.exitCode = 1;
    }
    co_return undone;
}

} // namespace tarnbolt::AgentTools
