#pragma once

#include "platform/time/Cancellation.h"

#include <QDateTime>
#include <QTimeZone>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace tarnbolt::platform {

namespace detail {
class Sleep;
}

// The time as the program sees it. Everything that waits (resends, time-outs,
// polls) waits through the shared clock, so that tests can run those waits
// without spending real seconds.
class Clock {
public:
    virtual ~Clock() = default;

    // The current wall-clock time.
    virtual QDateTime now() const = 0;

    // Suspends the caller for `duration`. Answers true when the time ran out,
    // false when `token` was cancelled first (at once when already cancelled).
    virtual QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token = {}) = 0;

    static Clock &shared();
    static std::unique_ptr<Clock> makeDefault();
};

// The real clock: the system time and Qt timers.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token) override;
};

// The clock for tests: time moves only when the test calls `advance`, which
// wakes every sleeper whose time has come, in order of their deadlines.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc()));
    ~FakeClock() override;

    QDateTime now() const override { return m_now; }
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token) override;

    void advance(std::chrono::milliseconds by);
    void setNow(const QDateTime &now) { m_now = now; }
    // Sleepers still waiting.
    int pendingSleeps() const { return static_cast<int>(m_sleepers->size()); }
    // The durations asked for, in order, for tests that check the waits.
    const std::vector<std::chrono::milliseconds> &requestedSleeps() const { return m_requested; }

private:
    QDateTime m_now;
    // Shared with each sleep, so that a sleep that ends after its clock was
    // replaced (a detached coroutine outliving a test) touches live memory.
    using Sleepers = std::multimap<QDateTime, detail::Sleep *>;
    std::shared_ptr<Sleepers> m_sleepers = std::make_shared<Sleepers>();
    std::vector<std::chrono::milliseconds> m_requested;
};

} // namespace tarnbolt::platform
