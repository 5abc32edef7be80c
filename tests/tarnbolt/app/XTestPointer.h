#pragma once

// Pointer moves and button presses sent through the XTest extension, as if
// made with the mouse of the test desktop.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>

namespace tarnbolt::test {

class XTestPointer {
public:
    XTestPointer()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~XTestPointer() { xcb_disconnect(m_connection); }
    XTestPointer(const XTestPointer &) = delete;
    XTestPointer &operator=(const XTestPointer &) = delete;

    bool connected() const { return xcb_connection_has_error(m_connection) == 0; }

    void moveTo(int x, int y)
    {
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, static_cast<std::int16_t>(x),
                            static_cast<std::int16_t>(y), 0);
        sync();
    }
    void press(std::uint8_t button = 1) { fake(XCB_BUTTON_PRESS, button); }
    void release(std::uint8_t button = 1) { fake(XCB_BUTTON_RELEASE, button); }
    void click(int x, int y, std::uint8_t button = 1)
    {
        moveTo(x, y);
        press(button);
        release(button);
    }

private:
    void fake(std::uint8_t type, std::uint8_t button)
    {
        xcb_test_fake_input(m_connection, type, button, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        sync();
    }
    // Waits until the server has taken the event.
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t *m_connection;
    xcb_window_t m_root;
};

} // namespace tarnbolt::test
