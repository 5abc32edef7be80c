/*
 * Supplies the X11 implementation as the default and a recording one for tests. Each recorded call
 * appends one event to a list in call order, filling the fields that matter for its kind and
 * leaving the rest at their defaults, so whole events can be compared. Calls that carry a point
 * also update the pointer that pointerPosition reports.
 */
#include "platform/input/SyntheticInput.h"

#include "util/Shared.h"
#include "platform/input/X11SyntheticInput.h"

namespace tarnbolt::platform {

SyntheticInput &SyntheticInput::shared()
{
    return Shared<SyntheticInput>::get();
}

std::unique_ptr<SyntheticInput> SyntheticInput::makeDefault()
{
    return std::make_unique<X11SyntheticInput>();
}

void FakeSyntheticInput::moveTo(QPointF point)
{
    pointer = point;
    events.append(Event::mouse(Kind::move, point));
}

void FakeSyntheticInput::buttonDown(MouseButton button, QPointF point, ModifierFlags flags, int clickState)
{
    pointer = point;
    events.append(Event::mouse(Kind::down, point, button, flags, clickState));
}

void FakeSyntheticInput::buttonUp(MouseButton button, QPointF point, ModifierFlags flags, int clickState)
{
    pointer = point;
    events.append(Event::mouse(Kind::up, point, button, flags, clickState));
}

void FakeSyntheticInput::leftDragged(QPointF point, ModifierFlags flags)
{
    pointer = point;
    // A drag is recorded with the left button and a click state of 0.
    events.append(Event::mouse(Kind::dragged, point, MouseButton::left, flags));
}

void FakeSyntheticInput::scrollLines(int vertical, int horizontal, ModifierFlags flags)
{
    // Scrolling takes no point: the event keeps (0, 0) and the stored pointer stays where it was.
    Event event = Event::of(Kind::scroll);
    event.flags = flags;
    event.vertical = vertical;
    event.horizontal = horizontal;
    events.append(event);
}

void FakeSyntheticInput::typeText(const QString &text)
{
    // The whole text becomes one event, not one per character.
    Event event = Event::of(Kind::type);
    event.text = text;
    events.append(event);
}

void FakeSyntheticInput::keyDown(quint32 keysym, ModifierFlags flags)
{
    Event event = Event::of(Kind::keyDown);
    event.keysym = keysym;
    event.flags = flags;
    events.append(event);
}

void FakeSyntheticInput::keyUp(quint32 keysym, ModifierFlags flags)
{
    Event event = Event::of(Kind::keyUp);
    event.keysym = keysym;
    event.flags = flags;
    events.append(event);
}

void FakeSyntheticInput::pause(std::chrono::milliseconds duration)
{
    // Returns without waiting; the duration is merely recorded.
    Event event = Event::of(Kind::pause);
    event.duration = duration;
    events.append(event);
}

// Builds a new list in the original order: down, pause, up comes back as down, up, while events
// keeps all three.
QList<FakeSyntheticInput::Event> FakeSyntheticInput::postedEvents() const
{
    QList<Event> posted;
    for (const Event &event : events) {
        if (event.kind != Kind::pause)
            posted.append(event);
    }
    return posted;
}

} // namespace tarnbolt::platform
