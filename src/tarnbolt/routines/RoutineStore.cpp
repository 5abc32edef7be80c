/*
 * Holds the routines in memory and mirrors them to the settings store. A change is made on a copy
 * of the list, which setRoutines swaps in and announces before save writes it, so listeners
 * already see the new list when the write happens. The last deleted routine is kept apart for a
 * limited time so that undoDelete can bring it back. Separately, the store counts successful
 * requests to notice a repeated one, and tells whether to ask about starting at login.
 */
#include "tarnbolt/routines/RoutineStore.h"

#include "platform/loginitem/LoginItem.h"
#include "platform/settings/SettingsStore.h"
#include "util/log/Log.h"
#include "util/time/Clock.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>

namespace tarnbolt {

namespace {

const QString kLaunchAtLoginOptInKey = QStringLiteral("tarnbolt.launchAtLoginOptIn.v1");

} // namespace

RoutineStore::RoutineStore(QObject *parent)
    : QObject(parent)
{
    reload();
}

RoutineStore &RoutineStore::shared()
{
    static RoutineStore store;
    return store;
}

// A missing key is the normal first start and gives an empty list. Data that is present but cannot
// be read also gives an empty list, but sets the flag that keeps save from overwriting it.
void RoutineStore::reload()
{
    m_keepStoredFirst = false;
    QList<Routine> loaded;
    const platform::SettingsStore &settings = platform::SettingsStore::shared();
    if (settings.contains(kRoutinesKey)) {
        const std::optional<QByteArray> bytes = settings.dataValue(kRoutinesKey);
        const std::optional<QList<Routine>> decoded =
            bytes ? Routine::decodeList(*bytes) : std::optional<QList<Routine>>();
        if (decoded) {
            loaded = *decoded;
        } else {
            platform::logLine(QStringLiteral("Stored routines could not be read; they are kept aside at the next save."));
            m_keepStoredFirst = true;
        }
    }
    setRoutines(std::move(loaded));
}

// Replaces the whole list, so pointers obtained from find must not be used afterwards. It does not
// write to the settings; callers save themselves.
void RoutineStore::setRoutines(QList<Routine> routines)
{
    m_routines = std::move(routines);
    Q_EMIT routinesChanged();
}

void RoutineStore::save()
{
    platform::SettingsStore &settings = platform::SettingsStore::shared();
    // The unreadable data must be put aside before the key is overwritten. If that fails, nothing
    // is written and the flag stays set, so the next save tries again; until one succeeds, changes
    // live in memory only.
    if (m_keepStoredFirst) {
        if (!settings.keepUnreadable(kRoutinesKey, kUnreadableName)) {
            platform::logLine(QStringLiteral("Stored routines could not be read nor kept; they are not replaced."));
            return;
        }
        m_keepStoredFirst = false;
    }
    settings.setValue(kRoutinesKey, Routine::encodeList(m_routines));
}

// The pointer leads into m_routines and lasts only until the list is next replaced.
Routine *RoutineStore::find(const QUuid &id)
{
    for (Routine &routine : m_routines) {
        if (routine.id == id)
            return &routine;
    }
    return nullptr;
}

// A known id is replaced in place and keeps its position; a new one goes to the end.
void RoutineStore::upsert(const Routine &routine)
{
    QList<Routine> next = m_routines;
    bool replaced = false;
    for (Routine &existing : next) {
        if (existing.id == routine.id) {
            existing = routine;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        next.append(routine);
    setRoutines(std::move(next));
    save();
    // The desktop's notification service needs no permission here.
}

void RoutineStore::remove(const Routine &given)
{
    // A copy first: the caller may hand in an element of the list being replaced.
    const Routine routine = given;
    QList<Routine> next = m_routines;
    next.removeIf([&](const Routine &one) { return one.id == routine.id; });
    setRoutines(std::move(next));
    // There is one slot for undoing, so a second deletion pushes out the first.
    m_recentlyDeleted = routine;
    Q_EMIT recentlyDeletedChanged();
    save();
    // Store and id are passed as parameters because the coroutine outlives this call. The QPointer
    // turns null if the store is destroyed during the wait.
    [](QPointer<RoutineStore> store, QUuid deleted) -> QCoro::Task<> {
        co_await platform::Clock::shared().sleep(kUndoDeleteWindow);
        // The slot may hold another routine by now. If A is deleted and then B before A's wait
        // ends, A's timer finds B's id and leaves it alone.
        if (store && store->m_recentlyDeleted && store->m_recentlyDeleted->id == deleted) {
            store->m_recentlyDeleted.reset();
            Q_EMIT store->recentlyDeletedChanged();
        }
    }(QPointer<RoutineStore>(this), routine.id);
}

void RoutineStore::undoDelete()
{
    if (!m_recentlyDeleted)
        return;
    QList<Routine> next = m_routines;
    next.append(*m_recentlyDeleted);
    // Emptying the slot also disarms the pending timer, which then finds nothing to clear.
    m_recentlyDeleted.reset();
    Q_EMIT recentlyDeletedChanged();
    // The routine was appended at the end; sorting by creation time puts it back among the others,
    // and a stable sort leaves equal times in their order.
    std::stable_sort(next.begin(), next.end(),
                     [](const Routine &a, const Routine &b) { return a.createdAt < b.createdAt; });
    setRoutines(std::move(next));
    save();
}

void RoutineStore::setEnabled(bool enabled, const QUuid &id, const QDateTime &now)
{
    // An unknown id ends here, without a signal or a write. The other edits by id do the same.
    if (!find(id))
        return;
    QList<Routine> next = m_routines;
    for (Routine &routine : next) {
        if (routine.id != id)
            continue;
        routine.isEnabled = enabled;
        // Switching on restarts the count from now, so readers of lastRunAt do not see a time from
        // before the pause.
        if (enabled)
            routine.lastRunAt = now;
        break;
    }
    setRoutines(std::move(next));
    save();
}

// Stamps the start without waiting for an outcome; the result reaches the history separately,
// through record.
void RoutineStore::markStarted(const QUuid &id, const QDateTime &at)
{
    if (!find(id))
        return;
    QList<Routine> next = m_routines;
    for (Routine &routine : next) {
        if (routine.id == id) {
            routine.lastRunAt = at;
            break;
        }
    }
    setRoutines(std::move(next));
    save();
}

void RoutineStore::record(const RoutineRun &run, const QUuid &routineId)
{
    if (!find(routineId))
        return;
    QList<Routine> next = m_routines;
    for (Routine &routine : next) {
        if (routine.id == routineId) {
            // The history runs newest first, so cutting it to the limit drops the oldest runs.
            routine.history.prepend(run);
            if (routine.history.size() > kHistoryLimit)
                routine.history.resize(kHistoryLimit);
            break;
        }
    }
    setRoutines(std::move(next));
    save();
}

void RoutineStore::markUndone(const QUuid &runId, const QUuid &routineId)
{
    Routine *found = find(routineId);
    // Both the routine and the run must still be there; a run may have dropped out of the limited
    // history in the meantime.
    if (!found || std::none_of(found->history.begin(), found->history.end(),
                               [&](const RoutineRun &run) { return run.id == runId; }))
        return;
    QList<Routine> next = m_routines;
    for (Routine &routine : next) {
        if (routine.id != routineId)
            continue;
        for (RoutineRun &run : routine.history) {
            if (run.id == runId) {
                run.undone = true;
                break;
            }
        }
        break;
    }
    setRoutines(std::move(next));
    save();
}

// Returns a copy, which stays valid when the list is replaced, unlike the pointer from find.
std::optional<Routine> RoutineStore::routine(const QUuid &id) const
{
    for (const Routine &routine : m_routines) {
        if (routine.id == id)
            return routine;
    }
    return std::nullopt;
}

bool RoutineStore::hasRoutine(const QString &prompt) const
{
    const QString key = normalize(prompt);
    return std::any_of(m_routines.begin(), m_routines.end(),
                       [&](const Routine &routine) { return normalize(routine.prompt) == key; });
}

// Reduces a text to lowercase words joined by single spaces, so that case, punctuation and spacing
// do not matter in comparisons: "Clean my  Downloads!" becomes "clean my downloads". Combining
// marks stay with their letters.
QString RoutineStore::normalize(const QString &text)
{
    const QString lower = text.toLower();
    QStringList pieces;
    QString piece;
    for (const QChar c : lower) {
        if (c.isLetterOrNumber() || c.isMark()) {
            piece.append(c);
        } else if (!piece.isEmpty()) {
            pieces.append(piece);
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces.join(QLatin1Char(' '));
}

// Returns true on exactly the third counted success of a request: counts 1 and 2 give false, 3
// gives true, and 4 onwards false again. Requests under eight normalized characters, such as "open
// it", and those that already have a routine are not counted.
bool RoutineStore::noteSuccessfulRun(const QString &request)
{
    const QString key = normalize(request);
    if (key.size() < 8 || hasRoutine(request))
        return false;
    platform::SettingsStore &settings = platform::SettingsStore::shared();
    QVariantMap counts;
    const QVariant stored = settings.value(kCountsKey);
    if (stored.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = stored.toMap();
        bool allNumbers = true;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            bool ok = false;
            it.value().toLongLong(&ok);
            const int type = it.value().typeId();
            // Text such as "3" and booleans convert to a number as well, so the type is tested
            // too. One bad entry discards the whole stored map and counting starts over.
            if (!ok || type == QMetaType::QString || type == QMetaType::Bool) {
                allNumbers = false;
                break;
            }
        }
        if (allNumbers)
            counts = map;
    }
    counts[key] = counts.value(key).toLongLong() + 1;
    // Over the limit, requests seen only once are dropped. That includes the current one if it is
    // new, hence the contains test at the end.
    if (counts.size() > kCountsLimit) {
        QVariantMap kept;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value().toLongLong() > 1)
                kept.insert(it.key(), it.value());
        }
        counts = kept;
    }
    settings.setValue(kCountsKey, counts);
    return counts.contains(key) && counts.value(key).toLongLong() == 3;
}

bool RoutineStore::shouldAskForLogin() const
{
    if (m_routines.isEmpty())
        return false;
    const platform::SettingsStore &settings = platform::SettingsStore::shared();
    if (settings.boolValue(kLoginAskedKey).value_or(false))
        return false;
    // The stored choice alone is not enough: the login item must also be enabled in the system. If
    // either is missing, the question is still due.
    const bool startsAtLogin = settings.boolValue(kLaunchAtLoginOptInKey).value_or(false)
        && platform::LoginItem::shared().status() == platform::LoginItem::Status::enabled;
    return !startsAtLogin;
}

} // namespace tarnbolt
