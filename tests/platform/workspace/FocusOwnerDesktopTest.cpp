// On the test desktop: with the window manager's _NET_ACTIVE_WINDOW gone,
// the window that holds the X input focus is the active one, not another
// window with a browser's title.

#include "platform/workspace/X11Workspace.h"

#include "support/TestSupport.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using namespace tarnbolt;
using tarnbolt::test::waitUntil;

namespace {

// A small X client with its own connection, separate from the X11Workspace under test, so the two
// meet only in the X server's state. The test maps two windows through it, moves the input focus
// between them and deletes the root window's _NET_ACTIVE_WINDOW, then asks the workspace which
// window is focused. Requests without a reply are flushed at once, since xcb would otherwise keep
// them in its buffer while the workspace looks.
class Desktop {
public:
    Desktop()
        : m_c(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~Desktop() { xcb_disconnect(m_c); }
    bool connected() const { return xcb_connection_has_error(m_c) == 0; }

    xcb_window_t window(const QByteArray &title, int x)
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const xcb_window_t id = xcb_generate_id(m_c);
        const uint32_t values[] = {screen->white_pixel};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, id, m_root, std::int16_t(x), 100, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(title.size()),
                            title.constData());
        xcb_map_window(m_c, id);
        xcb_flush(m_c);
        return id;
    }
    xcb_atom_t atom(const char *name)
    {
        // The 0 lets the server create the atom if no client has named it yet.
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    // Viewable means the window and all its ancestors are mapped. The X server refuses the input
    // focus to a window that is not, so the test waits for this before calling focus().
    bool viewable(xcb_window_t id)
    {
        xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, id), nullptr);
        const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return shown;
    }
    void focus(xcb_window_t id)
    {
        xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
        xcb_flush(m_c);
    }
    void forgetActiveWindow()
    {
        xcb_delete_property(m_c, m_root, atom("_NET_ACTIVE_WINDOW"));
        xcb_flush(m_c);
    }

private:
    xcb_connection_t *m_c;
    xcb_window_t m_root = 0;
};

TEST(FocusOwnerDesktop, WithoutAnActiveWindowTheInputFocusNamesIt)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.connected());
    // Both windows bear the same title, so only the focus can tell them apart.
    const xcb_window_t browser = desktop.window("Form A - Chromium", 100);
    const xcb_window_t form = desktop.window("Form A - Chromium", 500);
    ASSERT_TRUE(waitUntil([&] { return desktop.viewable(browser) && desktop.viewable(form); }));
    platform::X11Workspace workspace;
    // The window manager lists both; the user is in the second.
    ASSERT_TRUE(waitUntil([&] {
        // Repeated on each poll, as a window manager may move the focus or write the property
        // again at any time; the property goes last, right before the question.
        desktop.focus(form);
        desktop.forgetActiveWindow();
        return workspace.focusedWindow() == std::optional<quint64>(form);
    })) << "focused: " << workspace.focusedWindow().value_or(0);
    // Back to the window made first, so an answer that merely favoured the newest window would
    // fail here.
    desktop.focus(browser);
    EXPECT_TRUE(waitUntil([&] {
        desktop.forgetActiveWindow();
        return workspace.focusedWindow() == std::optional<quint64>(browser);
    }));
}

} // namespace
