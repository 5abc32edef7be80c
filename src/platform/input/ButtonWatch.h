#pragma once

#include "platform/FakeWatchers.h"

#include <functional>
#include <memory>

namespace tarnbolt::platform {

// Watches the mouse buttons for presses that land outside this program's
// windows: a click in another application, on the desktop or in a panel of
// the desktop. Presses in the program's own windows (its tray icon included)
// are not reported.
class ButtonWatch {
public:
    // Keeps its watch alive; dropping it ends the watch.
    class Monitor {
    public:
        virtual ~Monitor() = default;
    };

    virtual ~ButtonWatch() = default;

    // Calls `onPress` on the main thread, from the event loop, for each press
    // of the left or the right button outside the program's windows, until
    // the monitor is dropped. Nothing (no monitor) when the desktop cannot be
    // watched.
    virtual std::unique_ptr<Monitor> watchOutsidePresses(std::function<void()> onPress) = 0;

    static ButtonWatch &shared();
    static std::unique_ptr<ButtonWatch> makeDefault();
};

// XInput2 raw button presses on the root window, which arrive wherever the
// pointer is; the window stack under the pointer tells whether a press hit
// one of the program's own windows.
class X11ButtonWatch final : public ButtonWatch {
public:
    std::unique_ptr<Monitor> watchOutsidePresses(std::function<void()> onPress) override;
};

// For tests: the test plays the outside presses itself.
class FakeButtonWatch final : public ButtonWatch {
public:
    std::unique_ptr<Monitor> watchOutsidePresses(std::function<void()> onPress) override;

    // Calls the handlers of the live monitors.
    void pressOutside();
    int liveMonitors() const;
    // When set, no monitor can be made (as on a display without XInput2).
    bool unavailable = false;

private:
    FakeWatchers<Monitor, std::function<void()>> m_watchers;
};

} // namespace tarnbolt::platform
