#pragma once

// The user's keyboard and mouse on the test desktop, through XTest: keys,
// pointer moves and letters drawn with the gesture trigger held.

#include "gesturekit/Recognizer.h"
#include "platform/input/InputMonitor.h"

#include <QCoreApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace tarnbolt::test {

class XTestHands {
public:
    XTestHands()
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_symbols(xcb_key_symbols_alloc(m_connection))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~XTestHands()
    {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }

    void key(xcb_keysym_t keysym, bool down)
    {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
        ASSERT_TRUE(codes && codes[0]) << "no key for " << keysym;
        xcb_test_fake_input(m_connection, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[0], XCB_CURRENT_TIME, m_root, 0, 0, 0);
        std::free(codes);
        sync();
    }
    void moveTo(QPointF p)
    {
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, std::int16_t(p.x()),
                            std::int16_t(p.y()), 0);
        sync();
    }
    // A click of the left button at `p`.
    void click(QPointF p)
    {
        moveTo(p);
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        sync();
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        sync();
    }
    // Turns the mouse wheel at `p` by `notches` (positive: down).
    void scroll(QPointF p, int notches)
    {
        moveTo(p);
        const std::uint8_t button = notches > 0 ? 5 : 4;
        for (int i = 0; i < std::abs(notches); ++i) {
            xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, m_root, 0, 0, 0);
            xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        }
        sync();
    }
    // Holds `trigger`, moves along `stroke` as a hand would, lets go.
    void draw(const gestures::Stroke &stroke, xcb_keysym_t trigger = platform::Keysym::altLeft, bool release = true)
    {
        moveTo(stroke.first());
        QCoreApplication::processEvents();
        key(trigger, true);
        QCoreApplication::processEvents();
        for (const QPointF &p : gestures::Recognizer::resample(stroke, 80)) {
            moveTo(p);
            QCoreApplication::processEvents();
        }
        if (release)
            key(trigger, false);
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t *m_connection;
    xcb_key_symbols_t *m_symbols;
    xcb_window_t m_root;
};

} // namespace tarnbolt::test
