#include "tarnbolt/notch/NotchTools.h"

namespace tarnbolt {

QString MacLoad::verdict() const
{
    if (cpuPercent > 70 && !topApps.isEmpty())
        return topApps.front().name + QStringLiteral(" is working the processor hard.");
    if (memoryPercent > 85)
        return QStringLiteral("Memory is nearly full \u2014 quitting an app will help.");
    if (cpuPercent > 40)
        return QStringLiteral("Busy, but not overloaded.");
    return QStringLiteral("Your Mac has plenty of headroom.");
}

QString BatteryInfo::status() const
{
    if (charging)
        return QStringLiteral("Charging");
    if (onPower)
        return charge >= 95 ? QStringLiteral("Charged") : QStringLiteral("Plugged in, not charging");
    if (timeLeft)
        return QStringLiteral("On battery \u00b7 ") + *timeLeft + QStringLiteral(" left");
    return QStringLiteral("On battery");
}

QString BatteryInfo::verdict() const
{
    const QString state = condition.value_or(QStringLiteral("Normal"));
    if (state != QLatin1String("Normal")) {
        if (!maximumCapacity)
            return state + QLatin1Char('.');
        return state + QStringLiteral(" \u2014 it holds ") + QString::number(*maximumCapacity)
               + QStringLiteral("% of its original charge.");
    }
    if (!maximumCapacity || *maximumCapacity >= 80)
        return QStringLiteral("Your battery is healthy.");
    return QStringLiteral("Healthy, but it holds ") + QString::number(*maximumCapacity)
           + QStringLiteral("% of its original charge.");
}

} // namespace tarnbolt
