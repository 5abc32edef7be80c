// On the test desktop (openbox, tint2 at the bottom): the X11 free areas
// read the struts of a panel the window manager took in and of one it did
// not, follow each change of them and of the window manager's work areas,
// and the main screen's free area is the screen less both panels.

#include "platform/display/X11FreeAreas.h"
#include "platform/workspace/XcbProperties.h"

#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>

using namespace tarnbolt::platform;
namespace xcb = tarnbolt::platform::xcb;
using tarnbolt::test::waitUntil;

namespace {

// Panels of the test's own, made as a desktop's panel makes its window.
class Panels {
public:
    bool connected() const { return m_c != nullptr; }

    // A dock 40 high at the top of the screen that keeps its edge; with
    // `unmanaged`, one no window manager takes in (override-redirect).
    xcb_window_t dock(bool unmanaged)
    {
        const xcb_window_t id = xcb_generate_id(m_c);
        const uint32_t values[] = {m_screen->white_pixel, unmanaged ? 1u : 0u};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, id, m_screen->root, 0, 0, m_screen->width_in_pixels, 40, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        const xcb_atom_t dockType = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dockType);
        setTop(id, 40);
        xcb_map_window(m_c, id);
        xcb_flush(m_c);
        return id;
    }
    // An ordinary window.
    xcb_window_t window()
    {
        const xcb_window_t id = xcb_generate_id(m_c);
        const uint32_t values[] = {m_screen->white_pixel};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, id, m_screen->root, 100, 100, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(m_c, id);
        xcb_flush(m_c);
        return id;
    }
    void setTop(xcb_window_t id, uint32_t top)
    {
        const uint32_t strut[12] = {0, 0, top, 0, 0, 0, 0, 0, 0, uint32_t(m_screen->width_in_pixels - 1), 0, 0};
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12,
                            strut);
        xcb_flush(m_c);
    }
    void destroy(xcb_window_t id)
    {
        xcb_destroy_window(m_c, id);
        xcb_flush(m_c);
    }
    void setMonitorWorkAreas(const std::vector<uint32_t> &values)
    {
        if (values.empty())
            xcb_delete_property(m_c, m_screen->root, atom("_GTK_WORKAREAS_D0"));
        else
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_screen->root, atom("_GTK_WORKAREAS_D0"),
                                XCB_ATOM_CARDINAL, 32, uint32_t(values.size()), values.data());
        xcb_flush(m_c);
    }

private:
    xcb_atom_t atom(const char *name)
    {
        return xcb::internAtoms<1>(m_c, {name}).value_or(std::array<xcb_atom_t, 1>{}).front();
    }

    xcb::Connection m_connection;
    xcb_connection_t *m_c = m_connection.get();
    const xcb_screen_t *m_screen = m_c ? xcb_setup_roots_iterator(xcb_get_setup(m_c)).data : nullptr;
};

bool holdsTop(const std::optional<ReservedEdges> &edges, quint32 top)
{
    return edges && std::any_of(edges->struts.begin(), edges->struts.end(), [top](const Strut &strut) {
               return strut.top == top && strut.topEnd > 0;
           });
}

// A rectangle as a failed check shows it.
std::string shown(const QRect &r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x"
        + std::to_string(r.height());
}

// The bottom edge tint2 keeps, by what the window manager leaves free.
int panelHeight()
{
    const QScreen &screen = *QGuiApplication::primaryScreen();
    return screen.geometry().bottom() - screen.availableGeometry().bottom();
}

TEST(X11FreeAreas, FollowsThePanelsAndTheWindowManagersWorkAreas)
{
    Panels panels;
    ASSERT_TRUE(panels.connected());
    X11FreeAreas areas;
    ASSERT_TRUE(areas.reservedEdges());
    QSignalSpy changes(&areas, &FreeAreas::changed);
    const QScreen &screen = *QGuiApplication::primaryScreen();
    const QRect whole = screen.geometry();
    // (Qt reads the work area the panel leaves a moment after it starts.)
    ASSERT_TRUE(waitUntil([] { return panelHeight() > 0; })) << "tint2 keeps no edge";
    EXPECT_TRUE(waitUntil([&] { return areas.freeArea(screen) == whole.adjusted(0, 0, 0, -panelHeight()); }))
        << shown(areas.freeArea(screen));

    for (const bool unmanaged : {false, true}) {
        SCOPED_TRACE(unmanaged ? "a panel no window manager took in" : "a dock of the window manager's");
        // It comes, changes its edge and goes: each time the area follows.
        changes.clear();
        const xcb_window_t dock = panels.dock(unmanaged);
        EXPECT_TRUE(waitUntil([&] { return !changes.isEmpty() && holdsTop(areas.reservedEdges(), 40); }));
        EXPECT_TRUE(waitUntil([&] { return areas.freeArea(screen) == whole.adjusted(0, 40, 0, -panelHeight()); }))
            << shown(areas.freeArea(screen));
        changes.clear();
        panels.setTop(dock, 50);
        EXPECT_TRUE(waitUntil([&] { return !changes.isEmpty() && holdsTop(areas.reservedEdges(), 50); }));
        EXPECT_TRUE(waitUntil([&] { return areas.freeArea(screen) == whole.adjusted(0, 50, 0, -panelHeight()); }))
            << shown(areas.freeArea(screen));
        changes.clear();
        panels.destroy(dock);
        EXPECT_TRUE(waitUntil([&] { return !changes.isEmpty() && !holdsTop(areas.reservedEdges(), 50); }));
        EXPECT_TRUE(waitUntil([&] { return areas.freeArea(screen) == whole.adjusted(0, 0, 0, -panelHeight()); }))
            << shown(areas.freeArea(screen));
    }

    // A window manager that publishes each monitor's work area is believed.
    changes.clear();
    panels.setMonitorWorkAreas({0, 20, uint32_t(whole.width()), uint32_t(whole.height() - 100)});
    EXPECT_TRUE(waitUntil([&] { return !changes.isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return areas.freeArea(screen) == QRect(0, 20, whole.width(), whole.height() - 100); }))
        << shown(areas.freeArea(screen));
    changes.clear();
    panels.setMonitorWorkAreas({});
    EXPECT_TRUE(waitUntil([&] { return !changes.isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return areas.freeArea(screen) == whole.adjusted(0, 0, 0, -panelHeight()); }))
        << shown(areas.freeArea(screen));

    // A window that comes and goes keeping no edge tells of no change.
    changes.clear();
    const xcb_window_t plain = panels.window();
    tarnbolt::test::waitUntil([] { return false; }, std::chrono::milliseconds(500));
    panels.destroy(plain);
    tarnbolt::test::waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(changes.isEmpty());
}

} // namespace
