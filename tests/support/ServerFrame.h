#pragma once

// The rectangle the X server has for a window, in root coordinates: what the
// user sees, not what the program believes its window to be. For tests on
// the test desktop (link xcb).

#include <QRect>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace tarnbolt::test {

// On a connection the caller has, with its root window.
inline QRect serverFrame(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window)
{
    QRect frame;
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    xcb_translate_coordinates_reply_t *origin = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
    if (geometry && origin)
        frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(origin);
    return frame;
}

inline QRect serverFrame(const QWindow &window)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const QRect frame = serverFrame(connection, root, xcb_window_t(window.winId()));
    xcb_disconnect(connection);
    return frame;
}

} // namespace tarnbolt::test
