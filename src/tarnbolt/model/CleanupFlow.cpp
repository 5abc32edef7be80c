#include "tarnbolt/model/TarnboltModel.h"

#include "util/format/ByteCount.h"
#include "util/coro/KeptTask.h"

#include <QHash>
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
    // Each file counts in one category only, the most specific.
    const QString home = cleanupPlaces.home;
    QFuture<QList<QStringList>> sharing =
        QtConcurrent::run([paths = Cleanup::pathsOf(categories), home] { return Cleanup::ownedByOthers(paths, home); });
    const QList<QStringList> leave = co_await sharing;
    if (!self || stop.isCancelled())
        co_return;
    for (qsizetype i = 0; i < categories.size(); ++i) {
        const std::shared_ptr<CleanupCategory> &category = categories[i];
        if (stop.isCancelled())
            break;
        category->setIsScanning(true);
        Q_EMIT cleanupCategoriesChanged();
        QCoro::Task<qint64> measuring = Cleanup::measure(*commandExecutor, category, home, stop, leave.value(i));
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
    Q_EMIT cleanupCategoriesChanged();
    // A request started while the clean runs owns the status from then on.
    const platform::CancellationToken request = m_requestStop ? m_requestStop->token() : platform::CancellationToken();
    const CleanupPlaces places = cleanupPlaces;
    // A category cleans only its own files: what a more specific one
    // measures stays for that one, cleaned or kept as the user chose. The
    // shares are worked out over every category listed, chosen or not.
    const bool emptiesTrash =
        std::any_of(categories.cbegin(), categories.cend(), [](const auto &c) { return c->isDangerous; });
    struct Start {
        QList<QStringList> shares;
        qint64 trashHeld = 0;
    };
    const CleanupCategoryList listed = m_cleanupCategories;
    QFuture<Start> starting = QtConcurrent::run([paths = Cleanup::pathsOf(listed), places] {
        return Start{Cleanup::ownedByOthers(paths, places.home), Cleanup::trashHeld(places)};
    });
    const Start start = co_await starting;
    if (!self)
        co_return;
    QHash<const CleanupCategory *, QStringList> leave;
    for (qsizetype i = 0; i < listed.size() && i < start.shares.size(); ++i)
        leave.insert(listed[i].get(), start.shares[i]);
    // What moved into the Trash is counted as it goes.
    qint64 moved = 0;
    QStringList failed;
    for (const std::shared_ptr<CleanupCategory> &category : categories) {
        const QList<CleanStep> steps = category->cleanSteps;
        const QStringList others = leave.value(category.get());
        QFuture<Cleanup::CleanOutcome> cleaning =
            QtConcurrent::run([steps, places, others] { return Cleanup::runCleanSteps(steps, places, others); });
        const Cleanup::CleanOutcome outcome = co_await cleaning;
        if (!self)
            co_return;
        failed += outcome.failed;
        moved += outcome.movedBytes;
        QCoro::Task<qint64> measuring = Cleanup::measure(*commandExecutor, category, places.home, {}, others);
        const qint64 after = co_await kept(measuring);
        if (!self)
            co_return;
        category->setSizeBytes(after);
        category->setIsSelected(false);
        Q_EMIT cleanupCategoriesChanged();
    }
    // What went into the Trash shows on its row, for a clean of it next.
    if (moved > 0) {
        for (const std::shared_ptr<CleanupCategory> &category : listed) {
            const bool holdsTrash = std::any_of(category->cleanSteps.cbegin(), category->cleanSteps.cend(),
                                                [](const CleanStep &step) { return step.kind == CleanStep::Kind::emptyTrash; });
            if (!holdsTrash || categories.contains(category))
                continue;
            QCoro::Task<qint64> measuring =
                Cleanup::measure(*commandExecutor, category, places.home, {}, leave.value(category.get()));
            const qint64 size = co_await kept(measuring);
            if (!self)
                co_return;
            category->setSizeBytes(size);
            Q_EMIT cleanupCategoriesChanged();
        }
    }
    // Emptying the Trash frees what it held before the clean and what the
    // clean moved there, less what stayed in it.
    qint64 freed = moved;
    if (emptiesTrash) {
        QFuture<qint64> remaining = QtConcurrent::run([places] { return Cleanup::trashHeld(places); });
        const qint64 stayed = co_await remaining;
        if (!self)
            co_return;
        freed = std::max<qint64>(0, start.trashHeld + moved - stayed);
    }
    m_cleaning = false;
    Q_EMIT cleanupCategoriesChanged();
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
