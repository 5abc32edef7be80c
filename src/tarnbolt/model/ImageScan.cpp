/*
 * Runs a picture request from scan to result in one coroutine: the pictures at a path are
 * classified, then either listed with their labels, or renamed or moved once the user agrees.
 * ImageScanner does the file work and hands back plain results, which are turned here into the
 * model's step lines, status, output and undo state. The model can go away, or show another
 * request, during a wait, so that is checked again after each one before the views are touched.
 * The request id, undo record and stop token taken at the start tie the run to one request.
 */
#include "tarnbolt/model/WalletToken.h"
#include "tarnbolt/model/TarnboltModel.h"

#include "util/coro/KeptTask.h"

#include <QDir>
#include <QPointer>

#include <cmath>

namespace tarnbolt {

namespace {

// "Scanning 3 of 12", "Moving 3 of 12".
QString progressText(const QString &verb, int handled, int total)
{
    // Chained arg() calls fill the lowest marker left, so verb, handled and total must come in
    // this order; it relies on the verb holding no % marker of its own.
    return QStringLiteral("%1 %2 of %3").arg(verb).arg(handled).arg(total);
}

// Shared by the endings that changed no file: a stop during the scan or at the card, a refusal,
// and a stop before the first picture was handled.
const QString kNothingMoved = QStringLiteral("Nothing was moved.");
const QString kNothingRenamed = QStringLiteral("Nothing was renamed.");

} // namespace

QCoro::Task<> TarnboltModel::performScan(QString path, bool organize, bool rename, QString description,
                                         platform::CancellationToken stop)
{
    // The step belongs to the request shown when it began: what it reports
    // goes to that request's undo record always, and to the views only while
    // that request is still the one shown. It classifies every picture
    // first and moves nothing; what it would rename or move is shown on the
    // confirmation card, and only Allow carries it out.
    QPointer<TarnboltModel> self(this);
    // Read before the first co_await: afterwards m_requestId may already name a newer request.
    const RequestId request = m_requestId;
    const std::shared_ptr<UndoRecord> record = m_undoRecords.recordFor(request);
    // Captures self by reference, which works because both live in this coroutine's frame. The
    // null test comes first, as m_requestId cannot be read once the model is gone.
    const auto shown = [&self, request] { return self && self->m_requestId == request; };

    int line = beginStep(description, QStringLiteral("photo.on.rectangle"));
    setStatus(QStringLiteral("Scanning: ") + description + QStringLiteral("…"));
    // Makes a callback bound to one step line. It copies everything it uses, so it does not depend
    // on this frame, and it drops counts that arrive after a stop, which would otherwise set the
    // step back to running.
    const auto progressOf = [self, request, stop](const QString &verb, int at) -> ImageScanner::Progress {
        return [self, request, stop, at, verb](int handled, int total) {
            if (!self || self->m_requestId != request || stop.isCancelled())
                return;
            self->setStatus(progressText(verb, handled, total));
            self->endStep(at, AgentStepLine::State::running, progressText(verb, handled, total));
        };
    };
    const ImageScanner::Action action = ImageScanner::actionFor(organize, rename);
    const bool renaming = action == ImageScanner::Action::rename;
    const ImageScanner::Progress scanProgress = progressOf(QStringLiteral("Scanning"), line);
    QCoro::Task<ImageScanner::Planned> scanning = imageScanner->scanAndPlan(path, action, stop, scanProgress);
    const ImageScanner::Planned planned = co_await kept(scanning);
    // The model is gone or shows another request; anything written now would land in the wrong
    // request's views.
    if (!shown())
        co_return;
    const ImageScanner::Scan &scan = planned.scan;

    // Tested before the error, so a scan that carries both is shown as stopped. The working flag
    // is not touched here, nor in the later stop branches.
    if (scan.stopped) {
        // The request stays stopped; nothing was renamed or moved.
        const QString stoppedAt = QStringLiteral("Stopped after %1 of %2").arg(scan.handled).arg(scan.total);
        endStep(line, AgentStepLine::State::failed, stoppedAt);
        setResultSummary(stoppedAt);
        // A stopped listing still shows the labels gathered so far, without percentages.
        if (action == ImageScanner::Action::list) {
            QStringList lines;
            for (const ImageClassification &image : scan.classifications)
                lines.append(image.filename + QStringLiteral(": ") + image.topLabel);
            setCommandOutput(lines.join(QLatin1Char('\n')));
        } else {
            setCommandOutput(renaming ? kNothingRenamed : kNothingMoved);
        }
        setShowResults(true);
        co_return;
    }

    // The prompt text stays after a failure, while the endings that finish or are refused clear
    // it.
    if (scan.error) {
        setIsWorking(false);
        endStep(line, AgentStepLine::State::failed);
        setStatus(*scan.error);
        co_return;
    }
    endStep(line, AgentStepLine::State::done,
            QStringLiteral("Scanned %1 %2").arg(scan.total).arg(scan.total == 1 ? QStringLiteral("picture")
                                                                               : QStringLiteral("pictures")));

    if (action == ImageScanner::Action::list) {
        setIsWorking(false);
        setPrompt(QString());
        QStringList lines;
        for (const ImageClassification &image : scan.classifications) {
            // Truncated, not rounded: a confidence of 0.876 shows as 87%, and 100% appears only
            // once the confidence reaches 1.
            const int percent = int(std::trunc(double(image.confidence) * 100));
            lines.append(image.filename + QStringLiteral(": ") + image.topLabel + QStringLiteral(" (")
                         + QString::number(percent) + QStringLiteral("%)"));
        }
        setCommandOutput(lines.join(QLatin1Char('\n')));
        setStatus(QStringLiteral("Found ") + QString::number(scan.classifications.size()) + QStringLiteral(" images"));
        co_return;
    }

    // Dereferenced only after the stopped, failed and list cases have returned; a rename or move
    // that gets this far must come with a plan.
    const ImageScanner::Mover &plan = *planned.plan;
    // With nothing to change no card is shown: the plan supplies the explanation and the request
    // ends as done.
    if (plan.isEmpty()) {
        setIsWorking(false);
        setPrompt(QString());
        setCommandOutput(plan.nothingToDo());
        setStatus(QStringLiteral("Done — ") + description);
        co_return;
    }

    // The user's OK, on the same card as a command's effects.
    QCoro::Task<bool> asking = requestConfirmation(description, QString(), true, plan.effects(QDir::homePath()), true);
    const bool allowed = co_await kept(asking);
    if (!shown())
        co_return;
    // Tested before the answer, so a stop wins even when the card came back with Allow.
    if (stop.isCancelled()) {
        // Stop while the card waited: the request is stopped already.
        setCommandOutput(renaming ? kNothingRenamed : kNothingMoved);
        co_return;
    }
    if (!allowed) {
        setIsWorking(false);
        setPrompt(QString());
        setCommandOutput(renaming ? kNothingRenamed : kNothingMoved);
        const QString cancelled = renaming ? QStringLiteral("Cancelled — nothing was renamed")
                                           : QStringLiteral("Cancelled — nothing was moved");
        setResultSummary(cancelled);
        setStatus(cancelled);
        co_return;
    }

    const QString verb = renaming ? QStringLiteral("Renaming") : QStringLiteral("Moving");
    line = beginStep(renaming ? QStringLiteral("Renaming the pictures") : QStringLiteral("Moving the pictures"),
                     QStringLiteral("folder"));
    // Made after line has been given the new step's index, because progressOf copies that index;
    // made earlier, it would update the scan's step.
    const ImageScanner::Progress applyProgress = progressOf(verb, line);
    QCoro::Task<ImageScanner::Applied> applying = imageScanner->apply(plan, stop, applyProgress);
    const ImageScanner::Applied applied = co_await kept(applying);
    // Only the model's existence is tested here, not whether the request is still shown: files may
    // already have moved, and their undo must be recorded even if another request has taken over
    // the views.
    if (!self)
        co_return;
    const ImageScanner::Outcome &outcome = applied.outcome;

    // What moved is kept for the undo first, whatever happens to the views.
    if (const std::shared_ptr<KeptAsideRestore> restore = ImageScanner::restoreOf(outcome, action)) {
        record->addRestore(restore);
        // A record that already has a description keeps it when a further restore is added.
        if (!record->description)
            record->description = description;
    }
    // From here on only the views are written, so the full test applies again.
    if (!shown())
        co_return;
    refreshUndo();
    // Partial work counts: one picture moved before a stop or an error is enough to offer the
    // undo.
    const bool undoable = !outcome.moves.isEmpty();
    // Starts with a blank line so that it can be appended to any output text, and is empty when no
    // picture was skipped.
    const QString skipped = outcome.skippedNames.isEmpty()
        ? QString()
        : QStringLiteral("\n\nLeft alone, changed since the scan:\n") + outcome.skippedNames.join(QLatin1Char('\n'));

    // A Stop that came during the last move finds no picture left to skip,
    // yet the request stays stopped: it never turns into a success.
    if (applied.stopped || stop.isCancelled()) {
        const QString stoppedAt = QStringLiteral("Stopped after %1 of %2").arg(applied.handled).arg(applied.total);
        endStep(line, AgentStepLine::State::failed, stoppedAt);
        setResultSummary(stoppedAt);
        if (!outcome.movedNames.isEmpty())
            setCommandOutput((renaming ? QStringLiteral("Renamed before the stop:\n") : QStringLiteral("Moved before the stop:\n"))
                             + outcome.movedNames.join(QLatin1Char('\n')) + skipped);
        else
            setCommandOutput((renaming ? kNothingRenamed : kNothingMoved) + skipped);
        if (undoable) {
            setLastCommandDescription(description);
            setIsUndoAvailable(true);
            setUndoStatus(std::nullopt);
        }
        setShowResults(true);
        co_return;
    }

    setIsWorking(false);
    // Pictures handled before the error stay where they are now, so the undo is still offered for
    // them.
    if (outcome.error) {
        endStep(line, AgentStepLine::State::failed);
        setStatus(*outcome.error);
        if (undoable) {
            setLastCommandDescription(description);
            setIsUndoAvailable(true);
        }
        co_return;
    }
    // Counts the moves made against the total: 10 moves with a total of 12 read "Moved 10 of 12".
    endStep(line, AgentStepLine::State::done,
            QStringLiteral("%1 %2 of %3").arg(renaming ? QStringLiteral("Renamed") : QStringLiteral("Moved"))
                .arg(outcome.moves.size())
                .arg(applied.total));
    setPrompt(QString());
    setCommandOutput(outcome.summary + skipped);
    setStatus(QStringLiteral("Done — ") + description);
    setLastCommandDescription(description);
    setIsUndoAvailable(m_lastUndoCommand.has_value());
    setUndoStatus(std::nullopt);
}

} // namespace tarnbolt
