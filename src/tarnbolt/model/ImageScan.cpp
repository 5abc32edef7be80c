#include "tarnbolt/model/WalletToken.h"
#include "tarnbolt/model/TarnboltModel.h"

#include "util/coro/KeptTask.h"

#include <QPointer>

#include <cmath>

namespace tarnbolt {

namespace {

QString progressText(int handled, int total)
{
    return QStringLiteral("Scanning %1 of %2").arg(handled).arg(total);
}

} // namespace

QCoro::Task<> TarnboltModel::performScan(QString path, bool organize, bool rename, QString description,
                                         platform::CancellationToken stop)
{
    // The step belongs to the request shown when it began: what it reports
    // goes to that request's undo record always, and to the views only while
    // that request is still the one shown.
    QPointer<TarnboltModel> self(this);
    const RequestId request = m_requestId;
    const std::shared_ptr<UndoRecord> record = m_undoRecords.recordFor(request);
    const auto shown = [&self, request] { return self && self->m_requestId == request; };

    const int line = beginStep(description, QStringLiteral("photo.on.rectangle"));
    setStatus(QStringLiteral("Scanning: ") + description + QStringLiteral("…"));
    const ImageScanner::Progress progress = [self, request, stop, line](int handled, int total) {
        if (!self || self->m_requestId != request || stop.isCancelled())
            return;
        self->setStatus(progressText(handled, total));
        self->endStep(line, AgentStepLine::State::running, progressText(handled, total));
    };
    // A step that asks for both only renames.
    const ImageScanner::Action action = rename ? ImageScanner::Action::rename
        : organize                              ? ImageScanner::Action::organise
                                                : ImageScanner::Action::list;
    QCoro::Task<ImageScanner::Run> scanning = imageScanner->scanAndApply(path, action, stop, progress);
    const ImageScanner::Run run = co_await kept(scanning);
    if (!self)
        co_return;
    const ImageScanner::Scan &scan = run.scan;
    const ImageScanner::Outcome &outcome = run.outcome;

    // What moved is kept for the undo first, whatever happens to the views.
    if (outcome.undo) {
        record->addShell(*outcome.undo);
        if (!record->description)
            record->description = description;
    }
    if (!shown())
        co_return;
    refreshUndo();

    if (scan.stopped) {
        // The request stays stopped; what was done before the stop is shown
        // and can be undone.
        const QString stoppedAt = QStringLiteral("Stopped after %1 of %2").arg(scan.handled).arg(scan.total);
        endStep(line, AgentStepLine::State::failed, stoppedAt);
        setResultSummary(stoppedAt);
        if (action == ImageScanner::Action::list) {
            QStringList lines;
            for (const ImageClassification &image : scan.classifications)
                lines.append(image.filename + QStringLiteral(": ") + image.topLabel);
            setCommandOutput(lines.join(QLatin1Char('\n')));
        } else if (!outcome.movedNames.isEmpty()) {
            setCommandOutput((action == ImageScanner::Action::rename ? QStringLiteral("Renamed before the stop:\n")
                                                                     : QStringLiteral("Moved before the stop:\n"))
                             + outcome.movedNames.join(QLatin1Char('\n')));
        }
        if (outcome.undo) {
            setLastCommandDescription(description);
            setIsUndoAvailable(true);
            setUndoStatus(std::nullopt);
        }
        setShowResults(true);
        co_return;
    }

    setIsWorking(false);
    if (scan.error || outcome.error) {
        endStep(line, AgentStepLine::State::failed);
        setStatus(scan.error ? *scan.error : *outcome.error);
        if (outcome.undo) {
            setLastCommandDescription(description);
            setIsUndoAvailable(true);
        }
        co_return;
    }
    endStep(line, AgentStepLine::State::done,
            QStringLiteral("Scanned %1 %2").arg(scan.total).arg(scan.total == 1 ? QStringLiteral("picture")
                                                                               : QStringLiteral("pictures")));
    setPrompt(QString());

    if (action == ImageScanner::Action::list) {
        QStringList lines;
        for (const ImageClassification &image : scan.classifications) {
            const int percent = int(std::trunc(double(image.confidence) * 100));
            lines.append(image.filename + QStringLiteral(": ") + image.topLabel + QStringLiteral(" (")
                         + QString::number(percent) + QStringLiteral("%)"));
        }
        setCommandOutput(lines.join(QLatin1Char('\n')));
        setStatus(QStringLiteral("Found ") + QString::number(scan.classifications.size()) + QStringLiteral(" images"));
        co_return;
    }

    setCommandOutput(outcome.summary);
    setStatus(QStringLiteral("Done — ") + description);
    setLastCommandDescription(description);
    setIsUndoAvailable(m_lastUndoCommand.has_value());
    setUndoStatus(std::nullopt);
}

} // namespace tarnbolt
