/*
 * Callbacks run after a sleep on the shared clock, once or repeatedly. The public functions wrap
 * the guard in a QPointer and start a coroutine whose task they drop. Only the token or the
 * guard's end stops it early.
 */
#include "tarnbolt/command/Delayed.h"

#include "util/time/Clock.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

namespace tarnbolt {

namespace {

QCoro::Task<> waitThenRun(std::chrono::milliseconds delay, QPointer<QObject> guard, std::function<void()> then,
                          platform::CancellationToken token)
{
    const bool elapsed = co_await platform::Clock::shared().sleep(delay, token);
    // Checked again after the sleep, because the guard may die while the coroutine is suspended.
    if (!elapsed || !guard || token.isCancelled())
        co_return;
    then();
}

QCoro::Task<> tickEvery(std::chrono::milliseconds interval, QPointer<QObject> guard, std::function<void()> tick,
                        platform::CancellationToken token)
{
    while (guard && !token.isCancelled()) {
        const bool elapsed = co_await platform::Clock::shared().sleep(interval, token);
        if (!elapsed || !guard || token.isCancelled())
            co_return;
        // The next sleep begins once tick returns, so tick's own running time adds to the period.
        tick();
    }
}

} // namespace

void runAfter(std::chrono::milliseconds delay, QObject *guard, std::function<void()> then,
              platform::CancellationToken token)
{
    waitThenRun(delay, QPointer<QObject>(guard), std::move(then), std::move(token));
}

void repeatEvery(std::chrono::milliseconds interval, QObject *guard, std::function<void()> tick,
                 platform::CancellationToken token)
{
    tickEvery(interval, QPointer<QObject>(guard), std::move(tick), std::move(token));
}

} // namespace tarnbolt
