/*
 * Turns the colour scheme choice into a lowercase key or a picker caption, and a key back into the
 * choice.
 */
#include "tarnbolt/model/AppAppearance.h"

namespace tarnbolt {

QString rawValue(AppAppearance appearance)
{
    switch (appearance) {
    case AppAppearance::system:
        return QStringLiteral("system");
    case AppAppearance::dark:
        return QStringLiteral("dark");
    // Leaves the switch for the shared return, which also catches values outside the enum.
    case AppAppearance::light:
        break;
    }
    return QStringLiteral("light");
}

QString label(AppAppearance appearance)
{
    switch (appearance) {
    case AppAppearance::system:
        return QStringLiteral("System");
    case AppAppearance::dark:
        return QStringLiteral("Dark");
    case AppAppearance::light:
        break;
    }
    return QStringLiteral("Light");
}

AppAppearance appearanceFromStored(const QString &stored)
{
    // Matching is exact and case-sensitive: rawValue's "dark" round-trips, but label's "Dark"
    // gives light.
    if (stored == QLatin1String("system"))
        return AppAppearance::system;
    if (stored == QLatin1String("dark"))
        return AppAppearance::dark;
    return AppAppearance::light;
}

} // namespace tarnbolt
