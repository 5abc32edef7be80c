/*
 * Keeps a chain of checks going: `arm` sleeps, `tick` looks for a due routine, and `armNext` or
 * the end of an unattended run leads to the next check. `m_pending` holds the one sleep that
 * counts, and arming again cancels it. `m_isRunning` keeps a second run from starting and a list
 * change from rearming during a run. A routine is marked started before it is asked about or run,
 * so the same due time is not picked twice.
 */
#include "tarnbolt/routines/run/RoutineScheduler.h"

#include "tarnbolt/routines/RoutineNotifier.h"
#include "tarnbolt/routines/run/RoutineRunner.h"

#include "util/time/Clock.h"
#include "util/coro/KeptTask.h"

#include <QPointer>

namespace tarnbolt {

using namespace std::chrono;

RoutineScheduler::RoutineScheduler(RoutineStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_runner(RoutineRunner::run)
{
}

RoutineScheduler &RoutineScheduler::shared()
{
    static RoutineScheduler scheduler(RoutineStore::shared());
    return scheduler;
}

void RoutineScheduler::start(std::shared_ptr<RoutineHost> host)
{
    // Read before `m_host` is replaced: a later start swaps the host and the clock connection, but
    // must not connect to the store a second time.
    const bool first = m_host == nullptr;
    m_host = std::move(host);
    // The clock in use now (tests replace it between starts).
    disconnect(m_wakeObserver);
    m_wakeObserver = connect(&platform::Clock::shared(), &platform::Clock::wallClockJumped, this, [this] {
        m_checkingSoon = true;
        arm(kAfterWake);
    });
    if (first) {
        connect(&m_store, &RoutineStore::routinesChanged, this, [this] {
            // A changed list may bring a routine due earlier; a check already
            // coming soon, or a run under way, rearms when it is done.
            if (!m_isRunning && !m_checkingSoon)
                armNext();
        });
    }
    m_checkingSoon = true;
    arm(kFirstCheck);
}

std::optional<std::pair<Routine, QDateTime>> RoutineScheduler::firstDue(const QList<Routine> &routines,
                                                                         const QDateTime &now, const QTimeZone &zone)
{
    std::optional<std::pair<Routine, QDateTime>> chosen;
    for (const Routine &routine : routines) {
        if (!routine.isEnabled)
            continue;
        const std::optional<QDateTime> occurrence = routine.schedule.lastOccurrence(now, zone);
        // Only the latest due time counts, so a daily routine missed for three days runs once. A
        // routine created at 10:00 for 9:00 each day is not due until tomorrow, because its
        // creation stands in for the last run.
        if (!occurrence || *occurrence <= routine.lastRunAt.value_or(routine.createdAt))
            continue;
        // The strict comparison keeps the routine that comes first in the list on a tie.
        if (!chosen || *occurrence < chosen->second)
            chosen = std::make_pair(routine, *occurrence);
    }
    return chosen;
}

std::optional<QDateTime> RoutineScheduler::nextDue(const QList<Routine> &routines, const QDateTime &now,
                                                   const QTimeZone &zone)
{
    std::optional<QDateTime> earliest;
    for (const Routine &routine : routines) {
        if (!routine.isEnabled)
            continue;
        const std::optional<QDateTime> next = routine.schedule.nextOccurrence(now, zone);
        if (next && (!earliest || *next < *earliest))
            earliest = next;
    }
    return earliest;
}

void RoutineScheduler::arm(milliseconds after)
{
    // The old sleep is cancelled before its source is replaced, so its coroutine ends without a
    // check.
    if (m_pending)
        m_pending->cancel();
    m_pending.emplace();
    m_nextCheck = platform::Clock::shared().now().addMSecs(after.count());
    [](QPointer<RoutineScheduler> self, milliseconds wait, platform::CancellationToken token) -> QCoro::Task<> {
        const bool elapsed = co_await platform::Clock::shared().sleep(wait, token);
        if (!elapsed || !self)
            co_return;
        // The state is cleared before the check because `tick` may arm the next sleep, which would
        // otherwise be wiped out here.
        self->m_pending.reset();
        self->m_nextCheck.reset();
        self->m_checkingSoon = false;
        self->tick();
    }(QPointer<RoutineScheduler>(this), after, m_pending->token());
}

void RoutineScheduler::armNext()
{
    const QDateTime now = platform::Clock::shared().now();
    const QTimeZone zone = m_zone();
    // A routine still due here has to wait, for the host or behind one just asked about, so the
    // next check comes after `kRetry` and not at the next due time.
    if (firstDue(m_store.routines(), now, zone)) {
        arm(kRetry);
        return;
    }
    const std::optional<QDateTime> next = nextDue(m_store.routines(), now, zone);
    milliseconds wait = duration_cast<milliseconds>(kLongestSleep);
    // A due time 90 minutes off gives 90 minutes, one 8 hours off gives the 6-hour limit, and one
    // already past gives 0 instead of a negative wait.
    if (next)
        wait = std::min(wait, milliseconds(std::max<qint64>(now.msecsTo(*next), 0)));
    arm(wait);
}

void RoutineScheduler::tick()
{
    if (m_isRunning)
        return;
    // Nothing is armed on this path, so the chain of checks rests until a start, a list change or
    // a clock jump arms one.
    if (!m_host || !m_host->isAlive())
        return;
    if (m_host->isBusy()) {
        armNext();
        return;
    }
    const QDateTime now = platform::Clock::shared().now();
    const std::optional<std::pair<Routine, QDateTime>> due = firstDue(m_store.routines(), now, m_zone());
    if (!due) {
        armNext();
        return;
    }
    // These names refer into the local copy `due`, so the list change made by markStarted cannot
    // invalidate them.
    const auto &[routine, occurrence] = *due;
    // From here on this due time is no longer due.
    m_isRunning = true; // the list change below must not rearm meanwhile
    m_store.markStarted(routine.id, now);
    m_isRunning = false;
    if (routine.askFirst) {
        RoutineNotifier::askToRun(routine);
        armNext();
        return;
    }
    m_isRunning = true;
    runUnattended(routine, occurrence, now);
}

QCoro::Task<> RoutineScheduler::runUnattended(Routine routine, QDateTime occurrence, QDateTime now)
{
    QPointer<RoutineScheduler> self(this);
    // Measured from the due time to the check that started the run, so the run's own length does
    // not count. Due at 9:00, a start at 9:15:00 is on time and one at 9:15:01 is late.
    const bool late = occurrence.secsTo(now) > kLateSeconds;
    QCoro::Task<RoutineRun> running = m_runner(routine, m_host);
    RoutineRun run = co_await kept(running);
    if (!self)
        co_return;
    run.ranLate = late;
    m_store.record(run, routine.id);
    RoutineNotifier::report(run, routine);
    // Cleared after recording, so the list change that causes does not rearm, and before the
    // signal, so listeners see the run as over. The `tick` below then picks up whatever became due
    // meanwhile.
    m_isRunning = false;
    Q_EMIT runRecorded(run, routine.id);
    tick();
}

} // namespace tarnbolt
