#include "tarnbolt/model/TarnboltModel.h"

#include "util/format/ByteCount.h"
#include "util/coro/KeptTask.h"

#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace tarnbolt {

namespace {

QString fileSize(qint64 bytes)
{
    return platform::formatByteCount(bytes, platform::ByteCountStyle::file);
}

QString failureNote(qsizetype count)
{
    if (count == 0)
        return QString();
    return QStringLiteral(" (") + QString::number(count)
        + (count == 1 ? QStringLiteral(" item couldn't be removed)") : QStringLiteral(" items couldn't be removed)"));
}

} // namespace

void TarnboltModel::scanForCleanup()
{
    // The clean works on the listed categories until it ends.
    if (m_cleaning)
        return;
    setCommandOutput(QString());
    setFormFillReport(std::nullopt);
    setLastCommandDescription(std::nullopt);
    setCleanupComplete(false);
    setCleanupFreedBytes(0);
    setIsCleanupMode(true);
    setCleanupCategories(Cleanup::makeDefaultCategories(cleanupPlaces));
    setShowResults(true);
    setStatus(QStringLiteral("Scanning for clutter…"));
    setIsWorking(true);

    // A scan still measuring is replaced: it stops and writes nothing more.
    if (cleanupTask)
        cleanupTask->cancel();
    cleanupTask.emplace();
    runCleanupScan(m_cleanupCategories, cleanupTask->token());
}

QCoro::Task<> TarnboltModel::runCleanupScan(CleanupCategoryList categories, platform::CancellationToken stop)
{
    QPointer<TarnboltModel> self(this);
    for (const std::shared_ptr<CleanupCategory> &category : categories) {
        if (stop.isCancelled())
            break;
        category->setIsScanning(true);
        Q_EMIT cleanupCategoriesChanged();
        QCoro::Task<qint64> measuring = Cleanup::measure(*commandExecutor, category, cleanupPlaces.home, stop);
        const qint64 bytes = co_await kept(measuring);
        if (!self || stop.isCancelled())
            co_return;
        category->setSizeBytes(bytes);
        category->setIsScanning(false);
        if (category->isDangerous)
            category->setIsSelected(false);
        Q_EMIT cleanupCategoriesChanged();
    }
    if (!self || stop.isCancelled())
        co_return;
    qint64 total = 0;
    for (const std::shared_ptr<CleanupCategory> &category : std::as_const(m_cleanupCategories))
        total += category->sizeBytes();
    setIsWorking(false);
    setStatus(QStringLiteral("Found ") + fileSize(total) + QStringLiteral(" of clutter"));
}

void TarnboltModel::performCleanup()
{
    if (m_cleaning)
        return;
    CleanupCategoryList chosen;
    for (const std::shared_ptr<CleanupCategory> &category : std::as_const(m_cleanupCategories)) {
        if (category->isSelected() && category->hasCleanSteps())
            chosen.append(category);
    }
    // The Trash is emptied after the others have moved their contents there.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const auto &a, const auto &b) { return !a->isDangerous && b->isDangerous; });
    if (chosen.isEmpty())
        return;
    setCleanupEmptiedTrash(std::any_of(chosen.cbegin(), chosen.cend(), [](const auto &c) { return c->isDangerous; }));
    setIsWorking(true);
    setStatus(QStringLiteral("Cleaning…"));
    runCleanup(chosen);
}

QCoro::Task<> TarnboltModel::runCleanup(CleanupCategoryList categories)
{
    QPointer<TarnboltModel> self(this);
    m_cleaning = true;
    // A request started while the clean runs owns the status from then on.
    const platform::CancellationToken request = m_requestStop ? m_requestStop->token() : platform::CancellationToken();
    const CleanupPlaces places = cleanupPlaces;
    qint64 freed = 0;
    QStringList failed;
    for (const std::shared_ptr<CleanupCategory> &category : categories) {
        const qint64 before = category->sizeBytes();
        const QList<CleanStep> steps = category->cleanSteps;
        QFuture<QStringList> cleaning =
            QtConcurrent::run([steps, places] { return Cleanup::runCleanSteps(steps, places); });
        failed += co_await cleaning;
        if (!self)
            co_return;
        QCoro::Task<qint64> measuring = Cleanup::measure(*commandExecutor, category, places.home, {});
        const qint64 after = co_await kept(measuring);
        if (!self)
            co_return;
        if (before - after > 0)
            freed += before - after;
        category->setSizeBytes(after);
        category->setIsSelected(false);
        Q_EMIT cleanupCategoriesChanged();
    }
    m_cleaning = false;
    const platform::CancellationState *now = m_requestStop ? m_requestStop->token().state() : nullptr;
    if (now != request.state())
        co_return;
    m_cleanupFailures = failed;
    Q_EMIT cleanupFailuresChanged();
    setCleanupFreedBytes(freed);
    setCleanupComplete(true);
    setIsWorking(false);
    if (m_cleanupEmptiedTrash)
        setStatus(QStringLiteral("Done — Freed ") + fileSize(freed) + failureNote(failed.size()));
    else
        setStatus(QStringLiteral("Done — Moved ") + fileSize(freed) + QStringLiteral(" to the Trash")
                  + failureNote(failed.size()));
}

void TarnboltModel::dismissCleanup()
{
    if (cleanupTask) {
        cleanupTask->cancel();
        cleanupTask.reset();
    }
    // A running clean keeps the model working until it ends and reports then.
    if (!m_cleaning)
        setIsWorking(false);
    setIsCleanupMode(false);
    setCleanupComplete(false);
    setCleanupFreedBytes(0);
    setCleanupCategories({});
    setShowResults(false);
    if (!m_cleaning)
        setStatus(QStringLiteral("Ready"));
}

} // namespace tarnbolt
