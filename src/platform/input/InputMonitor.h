#pragma once

#include "platform/FakeWatchers.h"

#include <QPointF>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace tarnbolt::platform {

// The modifiers a desktop-wide input watch tells apart. Caps Lock and Num
// Lock are never among them. X has no Fn: the key never reaches it, so the
// flag exists only for stored choices and is never reported held.
enum ModifierFlag : quint32 {
    shiftModifier = 1u << 0,
    controlModifier = 1u << 1,
    altModifier = 1u << 2, // either Alt, and AltGr (the right Alt of many layouts)
    superModifier = 1u << 3,
    functionModifier = 1u << 4,
};

// Keysyms of the modifier keys, as X names them.
namespace Keysym {
inline constexpr quint32 shiftLeft = 0xffe1, shiftRight = 0xffe2, controlLeft = 0xffe3, controlRight = 0xffe4,
                         metaLeft = 0xffe7, metaRight = 0xffe8, altLeft = 0xffe9, altRight = 0xffea,
                         superLeft = 0xffeb, superRight = 0xffec, altGr = 0xfe03;
}

// The modifier flag of a modifier key's keysym; 0 for any other key.
quint32 modifierOfKeysym(quint32 keysym);

// One thing the user did anywhere on the desktop.
struct InputEvent {
    enum class Type {
        modifiersChanged, // a modifier key went down or up
        pointerMoved,     // the pointer moved with no button held
        keyDown,          // a key other than a modifier went down
        buttonDown,       // a mouse button went down
        dragged,          // the pointer moved with a button held
        scrolled,         // a wheel or touchpad scroll
    };
    Type type = Type::pointerMoved;
    quint32 keysym = 0;    // modifiersChanged: the key that changed
    bool pressed = false;  // modifiersChanged: it went down (false: up)
    quint32 modifiers = 0; // the watched modifiers held after the event (ModifierFlag bits)
    QPointF position;      // pointerMoved, dragged: where the pointer is, screen coordinates, y down
};

// Watches the keyboard modifiers, the pointer, key presses, clicks and
// scrolling on the whole desktop, without grabbing anything: every event
// still reaches the application it was meant for. What keys were typed is
// never reported, nor written anywhere: only that a key went down.
class InputMonitor {
public:
    class Monitor {
    public:
        virtual ~Monitor() = default;
        // A watch reports no pointer motion (pointerMoved, dragged) until
        // asked to: the desktop then wakes the program for every move. Only
        // a watch that needs the path right now asks, and stops asking as
        // soon as it does not.
        virtual void setMotionWatched(bool watched) { (void)watched; }
        // Whether the display server is sending this watch the pointer's
        // motion now (asked of the server itself).
        virtual bool watchesMotion() const { return false; }
    };

    virtual ~InputMonitor() = default;

    // Calls `onEvent` on the main thread for everything the user does until
    // the monitor is dropped; pointer motion only while the monitor is asked
    // for it (Monitor::setMotionWatched). Motion is reported at most once per
    // turn of the event loop, with the pointer's place then, however many
    // moves came in meanwhile. Nothing when the desktop cannot be watched.
    virtual std::unique_ptr<Monitor> watch(std::function<void(const InputEvent &)> onEvent) = 0;
    // Whether the desktop's input can be watched at all (an X display with
    // XInput 2.1). No permission is involved: this is the whole of "trust".
    virtual bool canWatch() = 0;
    // Where the pointer is now (screen coordinates, y down).
    virtual QPointF pointerLocation() = 0;
    // The watched modifiers held now, as the display server tells.
    virtual quint32 heldModifiers() = 0;

    static InputMonitor &shared();
    static std::unique_ptr<InputMonitor> makeDefault();
};

// XInput2 raw events on the root window, read on a connection of their own.
// Raw motion is selected only while motion is watched.
class X11InputMonitor final : public InputMonitor {
public:
    X11InputMonitor();
    ~X11InputMonitor() override;
    std::unique_ptr<Monitor> watch(std::function<void(const InputEvent &)> onEvent) override;
    bool canWatch() override;
    QPointF pointerLocation() override;
    quint32 heldModifiers() override;

private:
    struct Query;
    std::unique_ptr<Query> m_query;
};

// For tests: the test plays the user. Every watch gets every event sent.
class FakeInputMonitor final : public InputMonitor {
public:
    std::unique_ptr<Monitor> watch(std::function<void(const InputEvent &)> onEvent) override;
    bool canWatch() override { return watchable; }
    QPointF pointerLocation() override { return pointer; }
    quint32 heldModifiers() override { return modifiers; }

    // Sends `event` to every live watch.
    void send(const InputEvent &event);
    // The key goes down or up; `modifiers` follows.
    void pressModifier(quint32 keysym);
    void releaseModifier(quint32 keysym);
    // The pointer moves to `to` (a drag while `buttonHeld`).
    void movePointer(QPointF to, bool buttonHeld = false);
    int liveMonitors() const;

    QPointF pointer;
    quint32 modifiers = 0;
    bool watchable = true;

private:
    FakeWatchers<Monitor, std::function<void(const InputEvent &)>> m_watchers;
};

} // namespace tarnbolt::platform
