#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <initializer_list>

class QSocketNotifier;

namespace tarnbolt::platform::xinput {

// A connection of its own to the X server that receives XInput2 (2.1 or
// later) raw events of one or several types from the root window. Raw events come for
// every key and button the server delivers, wherever the focus or the
// pointer is. Events are read from the event loop; dropping this ends the
// watch and closes the connection.
class RawEvents {
public:
    RawEvents() = default;
    ~RawEvents();
    RawEvents(const RawEvents &) = delete;
    RawEvents &operator=(const RawEvents &) = delete;

    // Opens the connection to the default display and finds its root window.
    // False when there is no display or it lacks XInput 2.1.
    bool connect();

    // Selects the raw events of `eventType` (XCB_INPUT_RAW_KEY_PRESS,
    // XCB_INPUT_RAW_BUTTON_PRESS, ...) on the root window for all master
    // devices and starts reading; `onEvent` gets each one. False when the
    // server refuses the selection. Call after `connect`.
    bool select(std::uint16_t eventType, std::function<void(const xcb_generic_event_t *)> onEvent);
    // The same for several types at once; `onEvent` tells them apart by the
    // event's `event_type`.
    bool select(std::initializer_list<std::uint16_t> eventTypes,
                std::function<void(const xcb_generic_event_t *)> onEvent);

    // Stops the server from sending the selected events (`paused`), or has
    // it send them again; events already on their way are still read.
    void setPaused(bool paused);

    // Adds or removes one selected type (XCB_INPUT_RAW_MOTION, ...) while
    // watching; the server stops or starts sending it at once.
    void setSelected(std::uint16_t eventType, bool selected);
    // The raw event types the server sends this connection now, one bit per
    // type (1 << type), as the server itself answers; 0 when it cannot tell.
    std::uint32_t selectedOnServer() const;

    // Hands `work` to the event loop, where it runs unless this watch has
    // ended by then (a handler may end its own watch).
    void post(const std::function<void()> &work) const;

    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

private:
    void readEvents();
    void handle(const xcb_generic_event_t *event) const;

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    std::uint8_t m_opcode = 0;
    std::uint32_t m_eventTypes = 0; // one bit per selected type
    bool m_paused = false;
    std::function<void(const xcb_generic_event_t *)> m_onEvent;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace tarnbolt::platform::xinput
