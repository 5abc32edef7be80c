#pragma once

#include <memory>

namespace tarnbolt::platform {

// Whether the user asked the desktop for less motion. Views that play
// decorative animations ask once when they start and show their final
// picture instead.
class ReduceMotion {
public:
    virtual ~ReduceMotion() = default;

    virtual bool isOn() = 0;

    static ReduceMotion &shared();
    static std::unique_ptr<ReduceMotion> makeDefault();
};

// The desktop's setting: TARNBOLT_REDUCE_MOTION ("1" or "0") when set;
// otherwise the desktop's "enable-animations" switch of the interface
// settings, read through the settings portal (animations off means less
// motion); off where the desktop says nothing.
class DesktopReduceMotion final : public ReduceMotion {
public:
    bool isOn() override;
};

// For tests: answers `on`.
class FakeReduceMotion final : public ReduceMotion {
public:
    explicit FakeReduceMotion(bool value = false)
        : on(value)
    {
    }
    bool isOn() override { return on; }

    bool on = false;
};

} // namespace tarnbolt::platform
