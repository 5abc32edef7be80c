#include "tarnbolt/model/TarnboltModel.h"

#include "util/coro/KeptTask.h"

#include <QPointer>

#include <cmath>

namespace tarnbolt {

QCoro::Task<> TarnboltModel::performScan(QString path, bool organize, bool rename, QString description,
                                         QStringList earlierUndoSteps)
{
    QPointer<TarnboltModel> self(this);
    setStatus(QStringLiteral("Scanning: ") + description + QStringLiteral("…"));
    QCoro::Task<ImageScanner::Scan> scanning = imageScanner->scanDirectory(path);
    const ImageScanner::Scan scan = co_await kept(scanning);
    if (!self)
        co_return;
    setIsWorking(false);
    if (scan.error) {
        setStatus(*scan.error);
        co_return;
    }
    setPrompt(QString());

    if (!organize && !rename) {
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

    // A step that asks for both only renames.
    const ImageScanner::Outcome outcome =
        rename ? imageScanner->rename(scan.classifications) : imageScanner->organise(scan.classifications, path);
    if (outcome.error) {
        setStatus(*outcome.error);
        co_return;
    }
    setCommandOutput(outcome.summary);
    setStatus(QStringLiteral("Done — ") + description);

    // The newest step's undo runs first.
    QStringList steps = earlierUndoSteps;
    if (outcome.undo)
        steps.prepend(*outcome.undo);
    setLastCommandDescription(description);
    setUndoSteps(steps);
    setIsUndoAvailable(!steps.isEmpty());
    setUndoStatus(std::nullopt);
}

} // namespace tarnbolt
