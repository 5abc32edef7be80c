#pragma once

#include "util/time/Cancellation.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimeZone>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace tarnbolt::platform {

namespace detail {
class Sleep;
}

// The time as the program sees it. Everything that waits (resends, time-outs,
// polls) waits through the shared clock, so that tests can run those waits
// without spending real seconds.
//
// Two readings: the wall clock (what the time is) and a monotonic clock
// (how much time went by). The wall clock can jump: the user sets it, a time
// sync steps it, the machine sleeps and wakes. Spans of time (dwell times,
// taps, time-outs) are measured on the monotonic clock, which only moves
// forward, at the pace of real time, and stands still while the machine is
// suspended.
class Clock : public QObject {
    Q_OBJECT
public:
    ~Clock() override = default;

    // The current wall-clock time.
    virtual QDateTime now() const = 0;

    // The monotonic reading: time since an arbitrary start, never going back.
    virtual std::chrono::milliseconds monotonic() const = 0;

    // Suspends the caller for `duration`. Answers true when the time ran out,
    // false when `token` was cancelled first (at once when already cancelled).
    virtual QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token = {}) = 0;

    static Clock &shared();
    static std::unique_ptr<Clock> makeDefault();

Q_SIGNALS:
    // The wall clock moved `offsetMs` milliseconds more than the monotonic
    // clock since it was last looked at (negative: it went back): the machine
    // woke from a suspend, or the time was set. Sent on the clock's thread.
    void wallClockJumped(qint64 offsetMs);
};

// Tells a jump of the wall clock from the comparison of two readings: the
// wall clock and the monotonic clock move alike, give or take the slewing of
// a time sync, unless the wall clock jumped.
class WallClockJumpDetector {
public:
    // Jumps smaller than this go unreported.
    static constexpr std::chrono::milliseconds kTolerance{1000};

    // Takes a pair of readings; answers the jump since the previous pair
    // (none for the first pair or a jump within the tolerance).
    std::optional<qint64> update(const QDateTime &wall, std::chrono::milliseconds monotonic);

private:
    QDateTime m_wall;
    std::chrono::milliseconds m_monotonic{0};
};

// The real clock: the system time and Qt timers. Watches for jumps of the
// wall clock once someone listens, without waking the program at rest: a
// timerfd that the kernel cancels when the time is set and when the machine
// wakes from suspend (Linux treats a resume as a clock change), so the jump
// is seen at once. Only where no such timerfd can be made are the two clocks
// compared every few seconds instead.
class SystemClock final : public Clock {
    Q_OBJECT
public:
    // How often the two clocks are compared when there is no timerfd.
    static constexpr std::chrono::seconds kCheckInterval{5};

    SystemClock();
    ~SystemClock() override;

    QDateTime now() const override;
    std::chrono::milliseconds monotonic() const override;
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token) override;

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    void startWatching();
    // False when no timerfd could be made or armed.
    bool armTimeChangeWatch();
    void compareEveryFewSeconds();
    void check();

    WallClockJumpDetector m_detector;
    QPointer<QTimer> m_timer;
    QPointer<QSocketNotifier> m_timeChange;
    int m_timeChangeFd = -1;
};

// The clock for tests: time moves only when the test calls `advance`, which
// moves both readings and wakes every sleeper whose time has come, in order
// of their deadlines. Sleeps run on the monotonic reading, as real timers do.
class FakeClock final : public Clock {
    Q_OBJECT
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc()));
    ~FakeClock() override;

    QDateTime now() const override { return m_now; }
    std::chrono::milliseconds monotonic() const override { return m_monotonic; }
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token) override;

    void advance(std::chrono::milliseconds by);
    // Sets the wall clock alone, as a user or a time sync does; sends
    // `wallClockJumped` when it moved.
    void setNow(const QDateTime &now);
    // The machine sleeps for `duration`: the wall clock moves, the monotonic
    // clock and the sleepers do not; sends `wallClockJumped`.
    void suspend(std::chrono::milliseconds duration);
    // Sleepers still waiting.
    int pendingSleeps() const { return static_cast<int>(m_sleepers->size()); }
    // How long until the first of them wakes, if any.
    std::optional<std::chrono::milliseconds> untilNextWake() const
    {
        if (m_sleepers->empty())
            return std::nullopt;
        return m_sleepers->begin()->first - m_monotonic;
    }
    // The durations asked for, in order, for tests that check the waits.
    const std::vector<std::chrono::milliseconds> &requestedSleeps() const { return m_requested; }

private:
    QDateTime m_now;
    std::chrono::milliseconds m_monotonic{std::chrono::hours(1)};
    // Shared with each sleep, so that a sleep that ends after its clock was
    // replaced (a detached coroutine outliving a test) touches live memory.
    // Keyed by the monotonic deadline.
    using Sleepers = std::multimap<std::chrono::milliseconds, detail::Sleep *>;
    std::shared_ptr<Sleepers> m_sleepers = std::make_shared<Sleepers>();
    std::vector<std::chrono::milliseconds> m_requested;
};

} // namespace tarnbolt::platform
