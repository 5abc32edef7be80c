#pragma once

#include "platform/FakeWatchers.h"

#include <functional>
#include <memory>

namespace tarnbolt::platform {

// Watches the keyboard for the user's Esc: presses of Esc that this program
// did not post itself (see OwnEvents).
class KeyWatch {
public:
    // Where the watched presses go.
    enum class Scope {
        global, // anywhere on the desktop (other applications included)
        local,  // to this program's own windows; such a press is swallowed
    };

    // Keeps its watch alive; dropping it ends the watch.
    class Monitor {
    public:
        virtual ~Monitor() = default;
    };

    virtual ~KeyWatch() = default;

    // Calls `onEscape` on the main thread for each of the user's Esc presses
    // in `scope` until the monitor is dropped. Nothing (no monitor) when the
    // desktop cannot be watched.
    virtual std::unique_ptr<Monitor> watchUserEscape(Scope scope, std::function<void()> onEscape) = 0;

    static KeyWatch &shared();
    static std::unique_ptr<KeyWatch> makeDefault();
};

// Watches the X server (XInput2 raw key presses on the root window, which
// arrive wherever the focus is) and this program's own windows (an event
// filter on the application).
class X11KeyWatch final : public KeyWatch {
public:
    std::unique_ptr<Monitor> watchUserEscape(Scope scope, std::function<void()> onEscape) override;
};

// For tests: the test presses the user's Esc itself.
class FakeKeyWatch final : public KeyWatch {
public:
    std::unique_ptr<Monitor> watchUserEscape(Scope scope, std::function<void()> onEscape) override;

    // Calls the handlers of the live monitors of `scope`.
    void pressUserEscape(Scope scope = Scope::global);
    int liveMonitors() const;

private:
    struct Watcher {
        Scope scope;
        std::function<void()> onEscape;
    };
    FakeWatchers<Monitor, Watcher> m_watchers;
};

} // namespace tarnbolt::platform
