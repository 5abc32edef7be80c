#pragma once

// The texts of the two quick actions answered on this computer: the battery
// report and the slowness report, built from what the probes measured.

#include "tarnbolt/notch/Probes.h"

#include <QString>

#include <optional>

namespace tarnbolt {

struct InstantReport {
    QString summary;
    QString details;
    bool success = true;
};

// Below this much free space (bytes, decimal) the disk counts as nearly full.
inline constexpr qint64 kNearlyFullDisk = 10'000'000'000;

InstantReport batteryReport(const BatteryProbe::Result &reading);
InstantReport slownessReport(const MacLoad &load, std::optional<qint64> freeDiskBytes);

} // namespace tarnbolt
