/*
 * Provides cancellable waits and two clock readings, over the system's timers or over a time that
 * tests move by hand. Both `sleep` coroutines suspend on a `detail::Sleep`, which a timer,
 * `advance` or a cancelled token finishes. `SystemClock` also looks for wall-clock jumps once
 * `wallClockJumped` gets a listener: a kernel timer or, failing that, a periodic one leads to
 * `check`, which feeds both readings to the detector. `FakeClock` keeps its sleepers ordered by
 * deadline and resumes them itself.
 */
#include "util/time/Clock.h"

#include "util/Shared.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <coroutine>
#include <utility>

namespace tarnbolt::platform {

void CancellationState::cancel()
{
    if (m_cancelled)
        return;
    // Set before the signal, so that a slot asking `isCancelled` sees true and one calling
    // `cancel` again returns above.
    m_cancelled = true;
    Q_EMIT cancelled();
}

namespace detail {

// One suspended sleep. It ends once: when its time runs out or when its
// token is cancelled, whichever comes first. A cancellation resumes the
// sleeper from the event loop, never from inside the caller of `cancel`.
class Sleep final : public QObject {
public:
    explicit Sleep(const CancellationToken &token)
    {
        if (CancellationState *state = token.state())
            connect(state, &CancellationState::cancelled, this, [this] {
                // This object is the timer's context: if the sleep ends and is destroyed before
                // the event loop gets here, the call is dropped.
                QTimer::singleShot(0, this, [this] { finish(false); });
            });
    }

    void finish(bool expired)
    {
        if (m_done)
            return;
        m_done = true;
        m_expired = expired;
        // The resumed coroutine may run to its end and destroy this object, so the fields are set
        // before and nothing touches them after.
        if (m_waiting)
            std::exchange(m_waiting, {}).resume();
    }

    bool isDone() const { return m_done; }

    auto operator co_await() noexcept
    {
        struct Awaiter {
            Sleep &sleep;
            bool await_ready() const noexcept { return sleep.m_done; }
            void await_suspend(std::coroutine_handle<> waiting) noexcept { sleep.m_waiting = waiting; }
            bool await_resume() const noexcept { return sleep.m_expired; }
        };
        return Awaiter{*this};
    }

private:
    bool m_done = false;
    bool m_expired = false;
    std::coroutine_handle<> m_waiting;
};

} // namespace detail

Clock &Clock::shared()
{
    return Shared<Clock>::get();
}

std::unique_ptr<Clock> Clock::makeDefault()
{
    return std::make_unique<SystemClock>();
}

std::optional<qint64> WallClockJumpDetector::update(const QDateTime &wall, std::chrono::milliseconds monotonic)
{
    std::optional<qint64> jump;
    if (m_wall.isValid()) {
        // If the wall clock moved 65000 ms while the monotonic one moved 5000, the offset is 60000
        // and is reported; 5400 against 5000 gives 400, which is within the tolerance.
        const qint64 offset = m_wall.msecsTo(wall) - (monotonic - m_monotonic).count();
        if (offset >= kTolerance.count() || offset <= -kTolerance.count())
            jump = offset;
    }
    // Kept even when no jump is reported, so that small drifts do not add up over many calls to a
    // false jump.
    m_wall = wall;
    m_monotonic = monotonic;
    return jump;
}

SystemClock::SystemClock()
{
    // Its timers run on the main thread, whichever thread asked first.
    if (QCoreApplication *application = QCoreApplication::instance(); application && thread() != application->thread())
        moveToThread(application->thread());
}

SystemClock::~SystemClock()
{
    delete m_timeChange;
    if (m_timeChangeFd >= 0)
        ::close(m_timeChangeFd);
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

std::chrono::milliseconds SystemClock::monotonic() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void SystemClock::connectNotify(const QMetaMethod &signal)
{
    // This runs on the thread that connects; the queued call moves the start to the clock's own
    // thread, where its timer and notifier have to be created.
    if (signal == QMetaMethod::fromSignal(&Clock::wallClockJumped))
        QMetaObject::invokeMethod(this, &SystemClock::startWatching, Qt::QueuedConnection);
}

void SystemClock::startWatching()
{
    if (m_timer || m_timeChange)
        return;
    m_detector.update(now(), monotonic());
    if (!armTimeChangeWatch())
        compareEveryFewSeconds();
}

void SystemClock::compareEveryFewSeconds()
{
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(kCheckInterval);
    connect(m_timer, &QTimer::timeout, this, &SystemClock::check);
    m_timer->start();
}

bool SystemClock::armTimeChangeWatch()
{
    // A timer on the wall clock, due at the end of time, that the kernel
    // cancels (and makes readable) whenever the wall clock is set or the
    // machine resumes from suspend.
    if (m_timeChangeFd < 0) {
        m_timeChangeFd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_timeChangeFd < 0)
            return false;
        m_timeChange = new QSocketNotifier(m_timeChangeFd, QSocketNotifier::Read, this);
        connect(m_timeChange, &QSocketNotifier::activated, this, [this] {
            quint64 expirations = 0;
            // After a clock change the read fails with ECANCELED, yet it ends the readable state
            // that would otherwise fire the notifier again and again.
            [[maybe_unused]] const ssize_t bytes = ::read(m_timeChangeFd, &expirations, sizeof expirations);
            check();
            if (!armTimeChangeWatch())
                compareEveryFewSeconds();
        });
    }
    itimerspec never{};
    never.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    return ::timerfd_settime(m_timeChangeFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never, nullptr) == 0;
}

void SystemClock::check()
{
    if (const auto jump = m_detector.update(now(), monotonic()))
        Q_EMIT wallClockJumped(*jump);
}

QCoro::Task<bool> SystemClock::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    if (token.isCancelled())
        co_return false;
    detail::Sleep sleep(token);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &sleep, [&sleep] { sleep.finish(true); });
    timer.start(duration);
    co_return co_await sleep;
}

FakeClock::FakeClock(QDateTime start)
    : m_now(std::move(start))
{
}

FakeClock::~FakeClock() = default;

QCoro::Task<bool> FakeClock::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    m_requested.push_back(duration);
    if (token.isCancelled())
        co_return false;
    detail::Sleep sleep(token);
    const std::shared_ptr<Sleepers> sleepers = m_sleepers;
    // The entry points into this coroutine's frame, so it has to leave the map before the frame
    // ends. A duration of zero also waits for the next `advance`, even one by zero.
    const auto entry = sleepers->emplace(m_monotonic + duration, &sleep);
    const bool expired = co_await sleep;
    if (!expired)
        sleepers->erase(entry); // `advance` removes the ones whose time ran out
    co_return expired;
}

void FakeClock::advance(std::chrono::milliseconds by)
{
    const std::chrono::milliseconds target = m_monotonic + by;
    // Wake one sleeper at a time: a woken coroutine may start a new sleep
    // that also falls inside this advance.
    while (!m_sleepers->empty() && m_sleepers->begin()->first <= target) {
        const auto first = m_sleepers->begin();
        // Both readings stop at each deadline before its sleeper wakes: with sleeps due in 2 s and
        // 5 s and an advance of 10 s, the first sees 2 s gone, the second 5 s, and the last 5 s
        // are added after the loop.
        m_now = m_now.addMSecs((first->first - m_monotonic).count());
        m_monotonic = first->first;
        detail::Sleep *sleep = first->second;
        // Removed before `finish`, which may destroy the sleep and let the woken coroutine change
        // the map.
        m_sleepers->erase(first);
        sleep->finish(true);
    }
    m_now = m_now.addMSecs((target - m_monotonic).count());
    m_monotonic = target;
}

void FakeClock::setNow(const QDateTime &now)
{
    // No tolerance applies here, unlike in the detector: a change of 1 ms is sent too, and one
    // minute back sends -60000.
    const qint64 offset = m_now.msecsTo(now);
    m_now = now;
    if (offset != 0)
        Q_EMIT wallClockJumped(offset);
}

void FakeClock::suspend(std::chrono::milliseconds duration)
{
    setNow(m_now.addMSecs(duration.count()));
}

} // namespace tarnbolt::platform
