/*
 * Watches keys, mouse buttons and pointer motion through XInput2 raw events, and answers one-off
 * questions about the pointer and the held modifiers. A watch has its own RawEvents source: start
 * connects, loads the keyboard mapping and selects events, after which handle turns raw events
 * into InputEvent reports. Keys and buttons are reported straight from handle, while motion is
 * gathered and reported later by reportMotion. The one-off questions go over a separate
 * connection, held in Query and opened at first use, so they need no running watch.
 */
#include "platform/input/InputMonitor.h"

#include "platform/input/RawEvents.h"
#include "platform/input/X11Keyboard.h"

#include <QHash>
#include <QSet>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace tarnbolt::platform {

namespace {

// The pointer's place and the modifier state, asked of the X server.
QPointF queryPointer(xcb_connection_t *connection, xcb_window_t root, quint16 *mask)
{
    // The reply call waits for the server's answer. When it fails the caller gets (0, 0) and mask
    // is left as it was, so a caller must set it beforehand.
    xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
    if (!reply)
        return {};
    const QPointF place(reply->root_x, reply->root_y);
    if (mask)
        *mask = reply->mask;
    std::free(reply);
    return place;
}

// Raw events carry no modifier state: the watch keeps the modifier keys it
// saw go down and not yet up, by keycode, and reads their meaning through
// the keyboard mapping (keysyms, not keycodes: the same key is Alt on one
// layout and AltGr on another).
class RawInputMonitor final : public InputMonitor::Monitor {
public:
    explicit RawInputMonitor(std::function<void(const InputEvent &)> onEvent)
        : m_onEvent(std::move(onEvent))
    {
    }

    bool start()
    {
        if (!m_events.connect())
            return false;
        // Loaded before any event is selected: without the mapping, handle could not tell a
        // modifier from an ordinary key.
        m_keyboard.load(m_events.connection());
        // Motion only when asked for (setMotionWatched): the keys and
        // buttons wake nobody while the pointer moves.
        return m_events.select({XCB_INPUT_RAW_KEY_PRESS, XCB_INPUT_RAW_KEY_RELEASE, XCB_INPUT_RAW_BUTTON_PRESS,
                                XCB_INPUT_RAW_BUTTON_RELEASE},
                               [this](const xcb_generic_event_t *event) { handle(event); });
    }

    void setMotionWatched(bool watched) override
    {
        m_motionWatched = watched;
        m_events.setSelected(XCB_INPUT_RAW_MOTION, watched);
    }

    bool watchesMotion() const override
    {
        // Taken from the selection m_events reports, not from m_motionWatched; each event type is
        // one bit, numbered by its code.
        return (m_events.selectedOnServer() & (uint32_t(1) << XCB_INPUT_RAW_MOTION)) != 0;
    }

private:
    quint32 modifiers() const
    {
        quint32 flags = 0;
        // Left and right Shift share a flag but sit on two keycodes, so with both down, letting
        // one go still leaves the flag set by the other.
        for (const quint32 flag : m_held)
            flags |= flag;
        return flags;
    }

    void handle(const xcb_generic_event_t *event)
    {
        const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
        InputEvent input;
        switch (generic->event_type) {
        case XCB_INPUT_RAW_KEY_PRESS:
        case XCB_INPUT_RAW_KEY_RELEASE: {
            const auto *raw = reinterpret_cast<const xcb_input_raw_key_press_event_t *>(event);
            const bool pressed = generic->event_type == XCB_INPUT_RAW_KEY_PRESS;
            const auto keycode = quint8(raw->detail);
            const quint32 keysym = m_keyboard.keysymOf(keycode);
            const quint32 flag = modifierOfKeysym(keysym);
            if (!flag) {
                if (!pressed)
                    return;
                input.type = InputEvent::Type::keyDown;
            } else {
                // Updated before modifiers() is read below, so the report for a Shift press
                // already includes Shift and the one for its release no longer does, unless
                // another key holds it.
                if (pressed)
                    m_held.insert(keycode, flag);
                else
                    m_held.remove(keycode);
                input.type = InputEvent::Type::modifiersChanged;
                input.keysym = keysym;
                input.pressed = pressed;
            }
            break;
        }
        case XCB_INPUT_RAW_BUTTON_PRESS:
        case XCB_INPUT_RAW_BUTTON_RELEASE: {
            const auto *raw = reinterpret_cast<const xcb_input_raw_button_press_event_t *>(event);
            const bool pressed = generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS;
            const quint32 button = raw->detail;
            // X delivers wheel steps as presses of buttons 4 to 7. They stay out of m_buttons, so
            // scrolling while the pointer moves is not taken for a drag, and their releases are
            // dropped so that one step gives one report.
            if (button >= 4 && button <= 7) {
                if (!pressed)
                    return;
                input.type = InputEvent::Type::scrolled;
            } else {
                // Releases are not reported but must still be noted, or later motion would go on
                // counting as a drag.
                if (pressed)
                    m_buttons.insert(button);
                else
                    m_buttons.remove(button);
                if (!pressed)
                    return;
                input.type = InputEvent::Type::buttonDown;
            }
            break;
        }
        case XCB_INPUT_RAW_MOTION:
            // Raw motion carries no place: a burst of motions is one report,
            // with one pointer query, once the events read so far are done.
            if (!m_motionPending && m_motionWatched) {
                m_motionPending = true;
                m_events.post([this] { reportMotion(); });
            }
            return;
        default:
            return;
        }
        input.modifiers = modifiers();
        m_onEvent(input);
    }

    void reportMotion()
    {
        // Cleared before the early return, or no motion would be posted again once watching is
        // switched back on.
        m_motionPending = false;
        if (!m_motionWatched)
            return;
        InputEvent input;
        // Any button still down makes it a drag, judged when the report runs rather than when the
        // motion came.
        input.type = m_buttons.isEmpty() ? InputEvent::Type::pointerMoved : InputEvent::Type::dragged;
        input.position = queryPointer(m_events.connection(), m_events.root(), nullptr);
        input.modifiers = modifiers();
        m_onEvent(input);
    }

    std::function<void(const InputEvent &)> m_onEvent;
    bool m_motionWatched = false;
    bool m_motionPending = false;
    xinput::RawEvents m_events;
    X11Keyboard m_keyboard;
    QHash<quint8, quint32> m_held; // modifier keys down: keycode → flag
    QSet<quint32> m_buttons;       // mouse buttons down
};

} // namespace

struct X11InputMonitor::Query {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;

    bool ready()
    {
        // An existing connection is only checked for errors, never reopened: once it has failed,
        // each later call returns false.
        if (connection)
            return !xcb_connection_has_error(connection);
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection))
            return false;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem)
            return false;
        root = screens.data->root;
        return true;
    }
    ~Query()
    {
        // A connection that failed to open is also an object that xcb_disconnect has to free.
        if (connection)
            xcb_disconnect(connection);
    }
};

X11InputMonitor::X11InputMonitor()
    : m_query(std::make_unique<Query>())
{
}

X11InputMonitor::~X11InputMonitor() = default;

std::unique_ptr<InputMonitor::Monitor> X11InputMonitor::watch(std::function<void(const InputEvent &)> onEvent)
{
    auto monitor = std::make_unique<RawInputMonitor>(std::move(onEvent));
    if (!monitor->start())
        return nullptr;
    return monitor;
}

bool X11InputMonitor::canWatch()
{
    xinput::RawEvents probe;
    return probe.connect();
}

QPointF X11InputMonitor::pointerLocation()
{
    if (!m_query->ready())
        return {};
    return queryPointer(m_query->connection, m_query->root, nullptr);
}

quint32 X11InputMonitor::heldModifiers()
{
    if (!m_query->ready())
        return 0;
    quint16 mask = 0;
    queryPointer(m_query->connection, m_query->root, &mask);
    // The core modifier bits as X sets them up by default: Mod1 is Alt, Mod4
    // Super, Mod5 AltGr.
    quint32 flags = 0;
    // Shift with Alt, for example, reads 0x1 | 0x8 and gives both flags. Lock bits such as Caps
    // Lock are passed over, and a failed query leaves mask at 0, so no flags.
    if (mask & XCB_MOD_MASK_SHIFT)
        flags |= shiftModifier;
    if (mask & XCB_MOD_MASK_CONTROL)
        flags |= controlModifier;
    if (mask & (XCB_MOD_MASK_1 | XCB_MOD_MASK_5))
        flags |= altModifier;
    if (mask & XCB_MOD_MASK_4)
        flags |= superModifier;
    return flags;
}

} // namespace tarnbolt::platform
