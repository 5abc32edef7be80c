/*
 * Maps modifier keysyms to flags, makes the X11 monitor the default and lets tests play input. The
 * fake's helpers first update its public state, then pass an event built from it through send to
 * the live watchers.
 */
#include "platform/input/InputMonitor.h"

#include "util/Shared.h"

namespace tarnbolt::platform {

quint32 modifierOfKeysym(quint32 keysym)
{
    switch (keysym) {
    case Keysym::shiftLeft:
    case Keysym::shiftRight:
        return shiftModifier;
    case Keysym::controlLeft:
    case Keysym::controlRight:
        return controlModifier;
    case Keysym::altLeft:
    case Keysym::altRight:
    // Meta shares the Alt flag, so a watcher can tell the two apart only by the event's keysym.
    case Keysym::metaLeft:
    case Keysym::metaRight:
    case Keysym::altGr:
        return altModifier;
    case Keysym::superLeft:
    case Keysym::superRight:
        return superModifier;
    default:
        return 0;
    }
}

InputMonitor &InputMonitor::shared()
{
    return Shared<InputMonitor>::get();
}

std::unique_ptr<InputMonitor> InputMonitor::makeDefault()
{
    return std::make_unique<X11InputMonitor>();
}

std::unique_ptr<InputMonitor::Monitor> FakeInputMonitor::watch(std::function<void(const InputEvent &)> onEvent)
{
    if (!watchable)
        return nullptr;
    return m_watchers.add(std::move(onEvent));
}

void FakeInputMonitor::send(const InputEvent &event)
{
    m_watchers.forEachLive([&event](const std::function<void(const InputEvent &)> &onEvent) { onEvent(event); });
}

void FakeInputMonitor::pressModifier(quint32 keysym)
{
    // Set before sending, so the event and heldModifiers() agree inside a handler: Shift pressed
    // while Control is held turns 2 into 3. A keysym that is no modifier adds 0, yet its event is
    // still sent.
    modifiers |= modifierOfKeysym(keysym);
    send({InputEvent::Type::modifiersChanged, keysym, true, modifiers, {}});
}

void FakeInputMonitor::releaseModifier(quint32 keysym)
{
    // Clears just this key's flag: releasing Shift turns 3 into 2.
    modifiers &= ~modifierOfKeysym(keysym);
    send({InputEvent::Type::modifiersChanged, keysym, false, modifiers, {}});
}

void FakeInputMonitor::movePointer(QPointF to, bool buttonHeld)
{
    pointer = to;
    send({buttonHeld ? InputEvent::Type::dragged : InputEvent::Type::pointerMoved, 0, false, modifiers, to});
}

int FakeInputMonitor::liveMonitors() const
{
    return m_watchers.live();
}

} // namespace tarnbolt::platform
