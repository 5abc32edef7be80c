#pragma once

#include "tarnbolt/backend/Agent.h"
#include "tarnbolt/notch/NotchTools.h"

#include <qcoro/qcorotask.h>

#include <variant>

namespace tarnbolt {

class CommandExecutor;

// Measures how busy the machine is: the processor and memory in use and the
// three applications that use the processor most, each charged with the
// processes it started.
//
// The reading comes from /proc (platform::ProcFs::shared()), sampled twice a
// second apart (the wait goes through platform::Clock::shared()); the
// applications are the desktop's (platform::RunningApplications::shared()),
// without this program and the desktop's file manager.
class MacLoadProbe {
public:
    // Takes a little over a second. Never fails: a share that cannot be read
    // is 0 and marked unmeasured (`cpuMeasured`, `memoryMeasured`); an
    // application that cannot be read is left out. `executor` is the caller's command runner, taken
    // like every other tool of the program takes it; the probe runs no
    // command, it reads the kernel's files.
    static QCoro::Task<MacLoad> measure(CommandExecutor &executor);

    MacLoadProbe() = delete;
};

// Reads the state and health of the machine's battery from
// /sys/class/power_supply (platform::PowerSupplies::shared()).
class BatteryProbe {
public:
    // The machine has no battery, or none whose charge reads.
    class NoBattery final : public DescribedError {
    public:
        NoBattery(); // "This computer doesn't have a battery."
    };

    using Result = std::variant<BatteryInfo, NoBattery>;

    // Never throws: a machine without a battery gets `NoBattery`. `executor`
    // as for `MacLoadProbe::measure`: kept for the callers, not used.
    static QCoro::Task<Result> read(CommandExecutor &executor);

    BatteryProbe() = delete;
};

} // namespace tarnbolt
