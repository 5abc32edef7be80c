#pragma once

#include "platform/FakeWatchers.h"

#include <QList>
#include <QPoint>
#include <QRect>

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

    // Tells when the pointer arrives in an area. Nothing runs while the
    // pointer is elsewhere: the desktop says when it arrives, however it got
    // there (moved or warped).
    class ArrivalWatch {
    public:
        virtual ~ArrivalWatch() = default;
        // Watches `areas` (desktop coordinates, logical pixels): the watch's
        // `onArrive` runs once, on the main thread, after the pointer comes
        // into one of them (at once when it is in one already), and the watch
        // then rests until armed again. An empty list disarms it. Clicks in
        // the areas still reach the windows under them.
        virtual void arm(const QList<QRect> &areas) = 0;
    };

    virtual ~PointerWatch() = default;

    // An arrival watch calling `onArrive`; nothing when the desktop cannot
    // tell of arrivals (then the motion is watched instead).
    virtual std::unique_ptr<ArrivalWatch> watchArrival(std::function<void()> onArrive)
    {
        (void)onArrive;
        return nullptr;
    }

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
//
// Arrivals: an input-only window (override-redirect, kept above the others)
// over each area, on a connection of its own, that asks the server for the
// pointer's entering only. The moment the pointer enters one, the windows
// are taken down, so the next click, and every later one, goes to the window
// under the area; they come back when the watch is armed again.
class X11PointerWatch final : public PointerWatch {
public:
    X11PointerWatch();
    ~X11PointerWatch() override;
    std::unique_ptr<ArrivalWatch> watchArrival(std::function<void()> onArrive) override;
    std::unique_ptr<Monitor> watchMotion(std::function<void()> onMove) override;
    std::optional<Pointer> pointer() override;

private:
    struct Query;
    std::unique_ptr<Query> m_query;
};

// For tests: the test moves the pointer.
class FakePointerWatch final : public PointerWatch {
public:
    // With `tellsArrival`, arrival watches whose areas the test reads and
    // that moveTo fires; without it, none (the motion is watched).
    std::unique_ptr<ArrivalWatch> watchArrival(std::function<void()> onArrive) override;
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
    bool tellsArrival = false;
    // The areas the latest arrival watch is armed on (empty: resting).
    QList<QRect> armedAreas;

private:
    FakeWatchers<Monitor, std::function<void()>> m_watchers;
    std::function<void()> m_onArrive;
    std::shared_ptr<bool> m_arrivalAlive;
};

} // namespace tarnbolt::platform
