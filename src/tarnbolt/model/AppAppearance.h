#pragma once

#include <QString>

#include <array>

namespace tarnbolt {

// The colour scheme the user chose.
enum class AppAppearance {
    system, // follow the system's colour scheme
    light,  // force the light scheme
    dark,   // force the dark scheme
};

inline constexpr std::array<AppAppearance, 3> kAllAppearances = {AppAppearance::system, AppAppearance::light,
                                                                  AppAppearance::dark};

// "system", "light" or "dark".
QString rawValue(AppAppearance appearance);
// "System", "Light" or "Dark", as pickers show it.
QString label(AppAppearance appearance);
// "system" and "dark" read as themselves; every other text (and none) reads as light.
AppAppearance appearanceFromStored(const QString &stored);

} // namespace tarnbolt
