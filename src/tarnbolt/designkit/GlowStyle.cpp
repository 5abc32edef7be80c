#include "tarnbolt/designkit/GlowStyle.h"

#include "tarnbolt/designkit/DesignSystem.h"
#include "util/time/Clock.h"

#include <QTimer>

namespace tarnbolt {

const QList<QColor> &GlowPalette::colors()
{
    static const QList<QColor> colors{Brand::red(),  Brand::yellow(), Brand::green(),
                                      Brand::blue(), Brand::violet(), Brand::red()};
    return colors;
}

QVariantList GlowPalette::colorList()
{
    QVariantList list;
    for (const QColor &color : colors())
        list.append(QVariant::fromValue(color));
    return list;
}

GlowRing::GlowRing(QObject *parent)
    : QObject(parent)
    , m_anchorDate(platform::Clock::shared().now())
{
}

void GlowRing::setSecondsPerTurn(double seconds)
{
    if (seconds == m_period)
        return;
    const QDateTime now = platform::Clock::shared().now();
    m_anchorTurns = turnsAt(now);
    m_anchorDate = now;
    m_period = seconds;
    emit secondsPerTurnChanged();
}

namespace {

// The one timer of every ticking ring, running while any ring ticks.
struct Ticker {
    QTimer timer;
    int ticking = 0;

    Ticker() { timer.setInterval(GlowRing::kTickMs); }
};

Ticker &ticker()
{
    // Never destroyed: rings may outlive the application object in tests.
    static auto *shared = new Ticker;
    return *shared;
}

} // namespace

GlowRing::~GlowRing()
{
    if (m_ticking && --ticker().ticking == 0)
        ticker().timer.stop();
}

void GlowRing::setTicking(bool ticking)
{
    if (ticking == m_ticking)
        return;
    m_ticking = ticking;
    Ticker &shared = ticker();
    if (ticking) {
        connect(&shared.timer, &QTimer::timeout, this, &GlowRing::tick);
        if (shared.ticking++ == 0)
            shared.timer.start();
        // The first step at once (after the setting-up of the item that
        // asked), as a timer triggered on its start.
        QTimer::singleShot(0, this, [this] {
            if (m_ticking)
                emit tick();
        });
    } else {
        disconnect(&shared.timer, &QTimer::timeout, this, &GlowRing::tick);
        if (--shared.ticking == 0)
            shared.timer.stop();
    }
    emit tickingChanged();
}

double GlowRing::turnsAt(const QDateTime &date) const
{
    const double elapsed = static_cast<double>(m_anchorDate.msecsTo(date)) / 1000.0;
    return m_anchorTurns + elapsed / m_period;
}

double GlowRing::turns() const
{
    return turnsAt(platform::Clock::shared().now());
}

} // namespace tarnbolt
