#include "tarnbolt/designkit/GlowStyle.h"

#include "tarnbolt/designkit/DesignSystem.h"
#include "util/time/Clock.h"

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
