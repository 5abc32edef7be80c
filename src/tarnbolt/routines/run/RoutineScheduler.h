#pragma once

// Starts each routine when it is due. A check finds the enabled routines
// whose most recent due time is later than their last run, picks the one due
// earliest (the first in the list on a tie), marks it started and either asks
// first in a notification or runs it unattended; the outcome is recorded and
// reported, and the check runs again at once, so routines missed while the
// computer slept are caught up one after another, earliest first.
//
// It does not poll: it sleeps until the next due time of any routine, checks
// 15 s after it starts, 30 s after the wall clock jumped (a wake from sleep,
// a clock set), whenever the list changes, and every 60 s while a due
// routine waits for the user's own request to end. Due times are reckoned in
// the computer's time zone as it is at each check. One unattended run at a
// time; none while the host is busy. Lives on the main thread.

#include "tarnbolt/routines/RoutineStore.h"
#include "tarnbolt/routines/run/RoutineHost.h"

#include "util/time/Cancellation.h"

#include <QDateTime>
#include <QObject>
#include <QTimeZone>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnbolt {

class RoutineScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kFirstCheck{15};
    static constexpr std::chrono::seconds kAfterWake{30};
    static constexpr std::chrono::seconds kRetry{60};
    // The longest sleep between checks, whatever is due.
    static constexpr std::chrono::hours kLongestSleep{6};
    // A run that starts later than this after its due time ran late.
    static constexpr qint64 kLateSeconds = 900;

    using Runner = std::function<QCoro::Task<RoutineRun>(Routine routine, std::shared_ptr<RoutineHost> host)>;

    explicit RoutineScheduler(RoutineStore &store, QObject *parent = nullptr);
    static RoutineScheduler &shared();

    // Starts checking for the host's sake; called once at start-up.
    void start(std::shared_ptr<RoutineHost> host);
    // One check of the routine list.
    void tick();

    bool isRunning() const { return m_isRunning; }
    bool isStarted() const { return m_host != nullptr; }
    // When the next check is due (on the wall clock); nothing while none is armed.
    std::optional<QDateTime> nextCheck() const { return m_nextCheck; }

    // The earliest routine due at `now` with its due time: the routine is due
    // when enabled and its latest due time is later than its last run (or its
    // creation). Nothing when none is due.
    static std::optional<std::pair<Routine, QDateTime>> firstDue(const QList<Routine> &routines,
                                                                 const QDateTime &now, const QTimeZone &zone);
    // The earliest next due time of the enabled routines after `now`.
    static std::optional<QDateTime> nextDue(const QList<Routine> &routines, const QDateTime &now,
                                            const QTimeZone &zone);

    // For tests: the unattended runner, and the time zone of the schedules
    // (one zone, or where to read it at each check).
    void setRunner(Runner runner) { m_runner = std::move(runner); }
    void setTimeZone(const QTimeZone &zone)
    {
        m_zone = [zone] { return zone; };
    }
    void setTimeZoneSource(std::function<QTimeZone()> zone) { m_zone = std::move(zone); }

Q_SIGNALS:
    // A run's outcome was recorded and reported.
    void runRecorded(const tarnbolt::RoutineRun &run, const QUuid &routineId);

private:
    // Arms the one pending check `after` from now, replacing any other.
    void arm(std::chrono::milliseconds after);
    // Arms the check that follows a check: soon while a routine waits, else at the next due time.
    void armNext();
    QCoro::Task<> runUnattended(Routine routine, QDateTime occurrence, QDateTime now);

    RoutineStore &m_store;
    std::shared_ptr<RoutineHost> m_host;
    Runner m_runner;
    // The computer's time zone as it is now: one that changed since start-up
    // (a journey) counts from the next check on.
    std::function<QTimeZone()> m_zone = [] { return QTimeZone::systemTimeZone(); };
    bool m_isRunning = false;
    std::optional<platform::CancellationSource> m_pending;
    std::optional<QDateTime> m_nextCheck;
    bool m_checkingSoon = false; // a first or after-wake check is armed
    QMetaObject::Connection m_wakeObserver;
};

} // namespace tarnbolt
