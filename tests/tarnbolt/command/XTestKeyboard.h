#pragma once

// Key presses sent through the XTest extension, as if typed on the keyboard
// of the test desktop. A second X connection, so it can also hold grabs of
// its own ("another program").

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace tarnbolt::test {

namespace keysym {
constexpr std::uint32_t Space = 0x0020;
constexpr std::uint32_t A = 0x0061;
constexpr std::uint32_t Escape = 0xff1b;
constexpr std::uint32_t ShiftL = 0xffe1;
constexpr std::uint32_t ControlL = 0xffe3;
constexpr std::uint32_t AltL = 0xffe9;
constexpr std::uint32_t SuperL = 0xffeb;
constexpr std::uint32_t CapsLock = 0xffe5;
constexpr std::uint32_t NumLock = 0xff7f;
} // namespace keysym

class XTestKeyboard {
public:
    XTestKeyboard()
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_symbols(xcb_key_symbols_alloc(m_connection))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~XTestKeyboard()
    {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }
    XTestKeyboard(const XTestKeyboard &) = delete;
    XTestKeyboard &operator=(const XTestKeyboard &) = delete;

    bool connected() const { return xcb_connection_has_error(m_connection) == 0; }

    std::uint8_t keycode(std::uint32_t keysym) const
    {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
        const std::uint8_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    }

    // Presses the keys in order and releases them in reverse order: a chord.
    void chord(std::initializer_list<std::uint32_t> keysyms)
    {
        std::vector<std::uint8_t> codes;
        for (const std::uint32_t sym : keysyms)
            codes.push_back(keycode(sym));
        for (const std::uint8_t code : codes)
            xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }

    // One key pressed, or released, alone.
    void press(std::uint32_t keysym) { fake(XCB_KEY_PRESS, keysym); }
    void release(std::uint32_t keysym) { fake(XCB_KEY_RELEASE, keysym); }

    // Holds `keysym` with `modifiers` grabbed on the root window, as another
    // application would; answers whether the server allowed it.
    bool grab(std::uint32_t keysym, std::uint16_t modifiers)
    {
        xcb_generic_error_t *error = xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, 1, m_root, modifiers, keycode(keysym),
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const bool ok = error == nullptr;
        std::free(error);
        return ok;
    }
    void ungrab(std::uint32_t keysym, std::uint16_t modifiers)
    {
        xcb_ungrab_key(m_connection, keycode(keysym), m_root, modifiers);
        sync();
    }

    // Waits until the server has handled everything sent so far.
    void sync()
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    void fake(std::uint8_t type, std::uint32_t keysym)
    {
        xcb_test_fake_input(m_connection, type, keycode(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }

    xcb_connection_t *m_connection;
    xcb_key_symbols_t *m_symbols;
    xcb_window_t m_root = XCB_NONE;
};

} // namespace tarnbolt::test
