#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tarnbolt {

// How the agent service picks its model for a request.
enum class ModelChoice { best, autoChoice, efficient };

namespace ModelChoices {

inline constexpr std::array<ModelChoice, 3> all = {ModelChoice::best, ModelChoice::autoChoice,
                                                   ModelChoice::efficient};
inline const QString settingsKey = QStringLiteral("tarnbolt.modelChoice");

// "best", "auto" or "efficient": what every agent start sends.
QString rawValue(ModelChoice choice);
// Exact match against the three raw values.
std::optional<ModelChoice> fromRawValue(const QString &raw);
// "Smart", "Balanced", "Fast".
QString label(ModelChoice choice);
// "Most capable", "Picks a model for each task", "Quickest".
QString description(ModelChoice choice);
// The symbol shown beside the label.
QString symbol(ModelChoice choice);

// The stored choice, read anew each time: "auto" and "efficient" select those,
// anything else (also a missing key) gives best.
ModelChoice current();

} // namespace ModelChoices
} // namespace tarnbolt
