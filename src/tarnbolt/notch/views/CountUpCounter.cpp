/*
 * Moves a displayed number towards its target in timed steps. A new value or an explicit start
 * cancels the running count and launches a coroutine from the number then on display. The
 * coroutine hands each step back through a callback, which stores it and signals the text change.
 * Cancellation token and guarded pointer end a count that was replaced or whose counter is gone.
 */
#include "tarnbolt/notch/views/CountUpCounter.h"

#include "tarnbolt/notch/NotchIsland.h"

#include "util/time/Clock.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

namespace tarnbolt {

namespace {

// One count: each step waits its share of the duration and then shows the
// next number; a cancelled count stops where it stands.
QCoro::Task<> count(QPointer<CountUpCounter> counter, double start, double target, std::chrono::milliseconds step,
                    platform::CancellationToken token, std::function<void(double)> show)
{
    for (int i = 1; i <= CountUp::kSteps; ++i) {
        if (step.count() > 0) {
            const bool elapsed = co_await platform::Clock::shared().sleep(step, token);
            if (!elapsed)
                co_return;
        }
        // Without a wait this is the only check: a textChanged handler that sets a new value
        // restarts the count, and the old loop must end here.
        if (!counter || token.isCancelled())
            co_return;
        show(CountUp::step(start, target, i));
    }
}

} // namespace

CountUpCounter::CountUpCounter(QObject *parent)
    : QObject(parent)
{
}

CountUpCounter::~CountUpCounter()
{
    if (m_run)
        m_run->cancel();
}

void CountUpCounter::setValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged();
    // Before the first start the value is only stored.
    if (m_started)
        start();
}

void CountUpCounter::setDecimals(int decimals)
{
    if (decimals == m_decimals)
        return;
    m_decimals = decimals;
    emit textChanged();
}

void CountUpCounter::setSuffix(const QString &suffix)
{
    if (suffix == m_suffix)
        return;
    m_suffix = suffix;
    emit textChanged();
}

void CountUpCounter::setDuration(double seconds)
{
    if (seconds == m_duration)
        return;
    // A running count keeps its pace; the next start reads this.
    m_duration = seconds;
    emit durationChanged();
}

QString CountUpCounter::text() const
{
    return CountUp::text(m_shown, m_decimals, m_suffix);
}

void CountUpCounter::start()
{
    m_started = true;
    if (m_run)
        m_run->cancel();
    m_run.emplace();
    // Negative or non-finite durations become 0. For example, 0.9 s over 36 steps waits 25 ms
    // each.
    const double seconds = std::isfinite(m_duration) ? std::max(0.0, m_duration) : 0.0;
    const auto step = std::chrono::milliseconds(std::llround(seconds * 1000.0 / CountUp::kSteps));
    QPointer<CountUpCounter> self(this);
    count(self, m_shown, m_value, step, m_run->token(), [self](double number) {
        if (self)
            self->show(number);
    });
}

void CountUpCounter::show(double number)
{
    if (number == m_shown)
        return;
    m_shown = number;
    emit textChanged();
}

} // namespace tarnbolt
