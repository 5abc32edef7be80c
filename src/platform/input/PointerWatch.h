#pragma once

#include "platform/FakeWatchers.h"

#include <QPoint>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnbolt::platform {

// Watches the pointer move anywhere on the desktop, over any application,
// and reads where it is. Moving the pointer only wakes the watcher; the
// position is read from the server when someone asks, so nothing polls
// while the pointer moves elsewhere.
class PointerWatch {
public:
    // Where the pointer is, in desktop coordinates (logical pixels), and
    // whether a mouse button is held down.
    struct Pointer {
        QPoint position;
        bool buttonHeld = false;
        bool operator==(const Pointer &) const = default;
    };

    // Keeps its watch alive; dropping it ends the watch.
    class Monitor {
    public:
        virtual ~Monitor() = default;
        // While paused, moving the pointer wakes nobody (the desktop stops
        // reporting the motion), until the watch goes on.
        virtual void setPaused(bool paused) { (void)paused; }
        // How long the watch waits between two looks for a warped pointer;
        // 0 when it does not look (paused, or a watch that needs no looks).
        virtual std::chrono::milliseconds warpCheckInterval() const { return std::chrono::milliseconds(0); }
    };

    virtual ~PointerWatch() = default;

    // Calls `onMove` on the main thread, from the event loop, after the
    // pointer moved: at most once per turn of the event loop however many
    // motions came in meanwhile. Nothing (no monitor) when the desktop
    // cannot be watched.
    virtual std::unique_ptr<Monitor> watchMotion(std::function<void()> onMove) = 0;

    // The pointer now; nothing when it cannot be read.
    virtual std::optional<Pointer> pointer() = 0;

    static PointerWatch &shared();
    static std::unique_ptr<PointerWatch> makeDefault();
};

// XInput2 raw motion on the root window as the wake-up (raw events carry no
// position), and the position and buttons from a pointer query. A warped
// pointer (XWarpPointer) makes no raw motion: while not paused, the watch
// also queries the pointer every 150 ms and wakes when it moved; while the
// pointer stays put the queries slow down to one every 1.2 s (an idle
// program stays idle), and any motion brings the 150 ms back.
class X11PointerWatch final : public PointerWatch {
public:
    X11PointerWatch();
    ~X11PointerWatch() override;
    std::unique_ptr<Monitor> watchMotion(std::function<void()> onMove) override;
    std::optional<Pointer> pointer() override;

private:
    struct Query;
    std::unique_ptr<Query> m_query;
};

// For tests: the test moves the pointer.
class FakePointerWatch final : public PointerWatch {
public:
    std::unique_ptr<Monitor> watchMotion(std::function<void()> onMove) override;
    std::optional<Pointer> pointer() override
    {
        ++reads;
        return current;
    }

    // Sets the pointer and tells the live watchers that are not paused.
    void moveTo(QPoint position, bool buttonHeld = false);
    int liveMonitors() const { return m_watchers.live(); }

    std::optional<Pointer> current = Pointer{};
    // How often the pointer was read.
    int reads = 0;

private:
    FakeWatchers<Monitor, std::function<void()>> m_watchers;
};

} // namespace tarnbolt::platform
