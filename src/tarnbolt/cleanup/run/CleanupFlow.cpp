// The clean-up's scan and clean. The scan measures each category in order in
// the places given; the clean works on the chosen categories until it ends,
// whatever the user does meanwhile.

#include "tarnbolt/cleanup/run/CleanupFlow.h"

#include "util/coro/KeptTask.h"
#include "util/format/ByteCount.h"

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

CleanupFlow::CleanupFlow(CleanupSink &sink, QObject *parent)
    : QObject(parent)
    , m_sink(sink)
{
}

void CleanupFlow::scan(const CleanupPlaces &places)
{
    // The clean works on the listed categories until it ends.
    if (m_cleaning)
        return;
    m_sink.clearLastOutput();
    m_sink.setCleanupComplete(false);
    m_sink.setCleanupFreedBytes(0);
    m_sink.setIsCleanupMode(true);
    m_sink.setCleanupCategories(Cleanup::makeDefaultCategories(places));
    m_sink.setShowResults(true);
    m_sink.setStatus(QStringLiteral("Scanning for clutter…"));
    m_sink.setIsWorking(true);

    // A scan still measuring is replaced: it stops and writes nothing more.
    if (m_scan)
        m_scan->cancel();
    m_scan.emplace();
    runScan(m_sink.cleanupCategories(), places.home, m_scan->token());
}

QCoro::Task<> CleanupFlow::runScan(CleanupCategoryList categories, QString home, platform::CancellationToken stop)
{
    QPointer<CleanupFlow> self(this);
    // Each file counts in one category only, the most specific.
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
        m_sink.announceCleanupChange();
        QCoro::Task<qint64> measuring = Cleanup::measure(m_sink.cleanupExecutor(), category, home, stop, leave.value(i));
        const qint64 bytes = co_await kept(measuring);
        if (!self || stop.isCancelled())
            co_return;
        category->setSizeBytes(bytes);
        category->setIsScanning(false);
        if (category->isDangerous)
            category->setIsSelected(false);
        m_sink.announceCleanupChange();
    }
    if (!self || stop.isCancelled())
        co_return;
    qint64 total = 0;
    for (const std::shared_ptr<CleanupCategory> &category : m_sink.cleanupCategories())
        total += category->sizeBytes();
    m_sink.setIsWorking(false);
    m_sink.setStatus(QStringLiteral("Found ") + fileSize(total) + QStringLiteral(" of clutter"));
}

void CleanupFlow::clean(const CleanupPlaces &places)
{
    if (m_cleaning)
        return;
    CleanupCategoryList chosen;
    for (const std::shared_ptr<CleanupCategory> &category : m_sink.cleanupCategories()) {
        if (category->isSelected() && category->hasCleanSteps())
            chosen.append(category);
    }
    // The Trash is emptied after the others have moved their contents there.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const auto &a, const auto &b) { return !a->isDangerous && b->isDangerous; });
    if (chosen.isEmpty())
        return;
    m_sink.setCleanupEmptiedTrash(
        std::any_of(chosen.cbegin(), chosen.cend(), [](const auto &c) { return c->isDangerous; }));
    m_sink.setIsWorking(true);
    m_sink.setStatus(QStringLiteral("Cleaning…"));
    runClean(chosen, places);
}

QCoro::Task<> CleanupFlow::runClean(CleanupCategoryList categories, CleanupPlaces places)
{
    QPointer<CleanupFlow> self(this);
    m_cleaning = true;
    m_sink.announceCleanupChange();
    // A request started while the clean runs owns the status from then on.
    const platform::CancellationToken request = m_sink.runningRequest();
    // A category cleans only its own files: what a more specific one
    // measures stays for that one, cleaned or kept as the user chose. The
    // shares are worked out over every category listed, chosen or not.
    const bool emptiesTrash =
        std::any_of(categories.cbegin(), categories.cend(), [](const auto &c) { return c->isDangerous; });
    struct Start {
        QList<QStringList> shares;
        qint64 trashHeld = 0;
    };
    const CleanupCategoryList listed = m_sink.cleanupCategories();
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
        QCoro::Task<qint64> measuring = Cleanup::measure(m_sink.cleanupExecutor(), category, places.home, {}, others);
        const qint64 after = co_await kept(measuring);
        if (!self)
            co_return;
        category->setSizeBytes(after);
        category->setIsSelected(false);
        m_sink.announceCleanupChange();
    }
    // What went into the Trash shows on its row, for a clean of it next.
    if (moved > 0) {
        for (const std::shared_ptr<CleanupCategory> &category : listed) {
            const bool holdsTrash = std::any_of(category->cleanSteps.cbegin(), category->cleanSteps.cend(),
                                                [](const CleanStep &step) { return step.kind == CleanStep::Kind::emptyTrash; });
            if (!holdsTrash || categories.contains(category))
                continue;
            QCoro::Task<qint64> measuring =
                Cleanup::measure(m_sink.cleanupExecutor(), category, places.home, {}, leave.value(category.get()));
            const qint64 size = co_await kept(measuring);
            if (!self)
                co_return;
            category->setSizeBytes(size);
            m_sink.announceCleanupChange();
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
    m_sink.announceCleanupChange();
    if (m_sink.runningRequest().state() != request.state())
        co_return;
    m_sink.setCleanupFailures(failed);
    m_sink.setCleanupFreedBytes(freed);
    m_sink.setCleanupComplete(true);
    m_sink.setIsWorking(false);
    if (emptiesTrash)
        m_sink.setStatus(QStringLiteral("Done — Freed ") + fileSize(freed) + failureNote(failed.size()));
    else
        m_sink.setStatus(QStringLiteral("Done — Moved ") + fileSize(freed) + QStringLiteral(" to the Trash")
                         + failureNote(failed.size()));
}

void CleanupFlow::dismiss()
{
    if (m_scan) {
        m_scan->cancel();
        m_scan.reset();
    }
    // A running clean keeps the sink working until it ends and reports then.
    if (!m_cleaning)
        m_sink.setIsWorking(false);
    m_sink.setIsCleanupMode(false);
    m_sink.setCleanupComplete(false);
    m_sink.setCleanupFreedBytes(0);
    m_sink.setCleanupCategories({});
    m_sink.setShowResults(false);
    if (!m_cleaning)
        m_sink.setStatus(QStringLiteral("Ready"));
}

void CleanupFlow::cancelScan()
{
    if (m_scan)
        m_scan->cancel();
}

} // namespace tarnbolt
