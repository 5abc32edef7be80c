/*
 * Keeps the ways back from each request's changes and hands them out for undoing. A record appends
 * entries in the order made, returns them reversed and drops them from the end, so the latest
 * change is undone first. UndoRecords keeps a bounded queue of records shared with its callers, so
 * one that is pushed out lives on while somebody holds it.
 */
#include "tarnbolt/tools/UndoRecord.h"

#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace tarnbolt {

namespace {

class FunctionRestore final : public KeptAsideRestore {
public:
    FunctionRestore(QString description, std::function<std::optional<QString>()> restore)
        : m_description(std::move(description))
        , m_restore(std::move(restore))
    {
    }
    QString description() const override { return m_description; }
    QCoro::Task<std::optional<QString>> restore() override
    {
        // The object outlives the await: the undo holds it while it runs.
        QFuture<std::optional<QString>> done = QtConcurrent::run(m_restore);
        // Suspends the coroutine instead of blocking its thread. The void future shares the state
        // of `done`, which keeps the result for the next line.
        co_await qCoro(QFuture<void>(done)).waitForFinished();
        co_return done.result();
    }

private:
    QString m_description;
    std::function<std::optional<QString>()> m_restore;
};

} // namespace

std::shared_ptr<KeptAsideRestore> keptAsideRestore(QString description, std::function<std::optional<QString>()> restore)
{
    return std::make_shared<FunctionRestore>(std::move(description), std::move(restore));
}

// Entries a, R, b (R a restore) with new lines x, y become x, y, R, so the undo runs R, y, x. The
// new lines carry no made paths.
void UndoRecord::setShellLines(const QStringList &inRunOrder)
{
    QList<UndoEntry> kept;
    for (const QString &line : inRunOrder)
        kept.append(UndoEntry{line, nullptr, {}});
    for (const UndoEntry &entry : std::as_const(m_entries)) {
        if (!entry.isShell())
            kept.append(entry);
    }
    m_entries = kept;
}

QList<UndoEntry> UndoRecord::latestFirst() const
{
    QList<UndoEntry> entries = m_entries;
    std::reverse(entries.begin(), entries.end());
    return entries;
}

void UndoRecord::dropLatest(qsizetype count)
{
    // A count above the size empties the record: 3 entries less 5 gives 0, not a negative size.
    m_entries.resize(std::max<qsizetype>(0, m_entries.size() - count));
}

QStringList UndoRecord::textsLatestFirst() const
{
    QStringList texts;
    // A restore adds its description here, not a shell line.
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it)
        texts.append(it->text());
    return texts;
}

QList<MadePath> madeBy(const QList<UndoEntry> &entries)
{
    QList<MadePath> made;
    for (const UndoEntry &entry : entries)
        made += entry.made;
    return made;
}

// The new record goes to the back, so trimming from the front never removes it: an eleventh
// request pushes out the first. Asking again for a pushed-out request makes an empty record,
// placed as the newest.
std::shared_ptr<UndoRecord> UndoRecords::recordFor(RequestId request)
{
    if (std::shared_ptr<UndoRecord> found = find(request))
        return found;
    m_records.push_back(std::make_shared<UndoRecord>(request));
    while (m_records.size() > kKept)
        m_records.pop_front();
    return m_records.back();
}

std::shared_ptr<UndoRecord> UndoRecords::find(RequestId request) const
{
    const auto it = std::find_if(m_records.cbegin(), m_records.cend(),
                                 [&](const std::shared_ptr<UndoRecord> &record) { return record->request() == request; });
    return it == m_records.cend() ? nullptr : *it;
}

QList<std::shared_ptr<UndoRecord>> UndoRecords::newestFirst() const
{
    return QList<std::shared_ptr<UndoRecord>>(m_records.crbegin(), m_records.crend());
}

} // namespace tarnbolt
