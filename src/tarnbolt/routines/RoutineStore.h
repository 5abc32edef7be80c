#pragma once

// The user's routines: one ordered list, saved to the settings after every
// change, with each routine's short run history, a 5-second undo of the last
// deletion, the count of repeated successful requests that offers to make one
// a routine, and whether to ask once about starting at login.
//
// Lives on the main thread. A stored list that cannot be read is kept aside
// in the data folder before the first save replaces it.

#include "tarnbolt/routines/Routines.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <optional>

namespace tarnbolt {

class RoutineStore : public QObject {
    Q_OBJECT
public:
    static inline const QString kRoutinesKey = QStringLiteral("tarnbolt.routines.v1");
    static inline const QString kCountsKey = QStringLiteral("tarnbolt.routinePromptCounts.v1");
    static inline const QString kLoginAskedKey = QStringLiteral("tarnbolt.routinesLoginAsked.v1");
    // The name under which an unreadable stored list is kept in the data folder.
    static inline const QString kUnreadableName = QStringLiteral("routines");
    static constexpr int kHistoryLimit = 10;
    static constexpr int kCountsLimit = 200;
    static constexpr std::chrono::milliseconds kUndoDeleteWindow{5000};

    // Loads the stored list from the shared settings.
    explicit RoutineStore(QObject *parent = nullptr);

    static RoutineStore &shared();

    const QList<Routine> &routines() const { return m_routines; }
    const std::optional<Routine> &recentlyDeleted() const { return m_recentlyDeleted; }

    // Replaces the routine with the same id in place, or appends it.
    void upsert(const Routine &routine);
    // Removes it, keeping it for undoDelete for 5 seconds.
    void remove(const Routine &routine);
    // Puts the routine deleted last back, ordering the list by creation time.
    void undoDelete();
    // Switching on moves lastRunAt to `now`, so missed runs are not made up.
    void setEnabled(bool enabled, const QUuid &id, const QDateTime &now = QDateTime::currentDateTime());
    void markStarted(const QUuid &id, const QDateTime &at);
    // Puts the run first in the routine's history, keeping the latest 10.
    void record(const RoutineRun &run, const QUuid &routineId);
    void markUndone(const QUuid &runId, const QUuid &routineId);

    std::optional<Routine> routine(const QUuid &id) const;
    bool hasRoutine(const QString &prompt) const;
    // Counts one more successful run of a request; true exactly when the
    // count reaches 3, so that the results can offer a routine.
    bool noteSuccessfulRun(const QString &request);
    // Lower case, split at everything that is not a letter or digit, joined by single spaces.
    static QString normalize(const QString &text);
    bool shouldAskForLogin() const;

    // Reads the stored list again (tests; another writer of the settings).
    void reload();

Q_SIGNALS:
    void routinesChanged();
    void recentlyDeletedChanged();

private:
    void setRoutines(QList<Routine> routines);
    void save();
    Routine *find(const QUuid &id);

    QList<Routine> m_routines;
    std::optional<Routine> m_recentlyDeleted;
    bool m_keepStoredFirst = false; // the stored list did not read: keep it before replacing it
};

} // namespace tarnbolt
