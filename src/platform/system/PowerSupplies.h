#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace tarnbolt::platform {

// The machine's own battery as the kernel reports it under
// /sys/class/power_supply, reduced to what the program shows.
struct BatteryState {
    enum class Status {
        charging,    // "Charging"
        discharging, // "Discharging"
        full,        // "Full"
        notCharging, // "Not charging": on external power, holding its charge
        unknown,     // "Unknown", missing or any other text
    };

    int percent = 0; // "capacity"
    Status status = Status::unknown;
    // Some supply of type "Mains" or "USB..." is online.
    bool externalPower = false;
    // While discharging: energy_now / power_now (else charge_now /
    // current_now) in whole minutes, rounded down; nothing when the rate
    // is 0 or either value is missing.
    std::optional<int> minutesLeft;
    // energy_full / energy_full_design (else charge_full /
    // charge_full_design) in whole percent, rounded to the nearest; may be
    // above 100 for a battery that holds more than its rating.
    std::optional<int> maximumCapacityPercent;
    std::optional<int> cycleCount; // "cycle_count" when above 0
    std::optional<QString> health; // "health" unless missing, empty or "Unknown"

    bool operator==(const BatteryState &) const = default;
};

// Reads the power supply class of sysfs anew at every call; safe on any
// thread; never throws.
class PowerSupplies {
public:
    static inline constexpr const char *kRoot = "/sys/class/power_supply";

    // `root` stands for /sys/class/power_supply (tests point it at a tree
    // of their own).
    explicit PowerSupplies(QString root = QString::fromLatin1(kRoot));

    // The machine's battery: the first supply, by folder name, of type
    // "Battery" that powers the machine (its "scope" is not "Device", which
    // marks the batteries of mice, keyboards and game pads), is not an
    // empty bay ("present" is not 0) and has a "capacity" that reads as a
    // whole number. Nothing when there is none.
    std::optional<BatteryState> battery() const;

    const QString &root() const { return m_root; }

    static PowerSupplies &shared();
    static std::unique_ptr<PowerSupplies> makeDefault();

private:
    QString m_root;
};

} // namespace tarnbolt::platform
