#include "platform/time/Clock.h"

#include "platform/Shared.h"

#include <QTimer>

#include <coroutine>
#include <utility>

namespace tarnbolt::platform {

void CancellationState::cancel()
{
    if (m_cancelled)
        return;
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
                QTimer::singleShot(0, this, [this] { finish(false); });
            });
    }

    void finish(bool expired)
    {
        if (m_done)
            return;
        m_done = true;
        m_expired = expired;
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

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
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
    const auto entry = sleepers->emplace(m_now.addMSecs(duration.count()), &sleep);
    const bool expired = co_await sleep;
    if (!expired)
        sleepers->erase(entry); // `advance` removes the ones whose time ran out
    co_return expired;
}

void FakeClock::advance(std::chrono::milliseconds by)
{
    const QDateTime target = m_now.addMSecs(by.count());
    // Wake one sleeper at a time: a woken coroutine may start a new sleep
    // that also falls inside this advance.
    while (!m_sleepers->empty() && m_sleepers->begin()->first <= target) {
        const auto first = m_sleepers->begin();
        m_now = first->first;
        detail::Sleep *sleep = first->second;
        m_sleepers->erase(first);
        sleep->finish(true);
    }
    m_now = target;
}

} // namespace tarnbolt::platform
