#include "platform/panels/PanelWindowing.h"

#include "util/Shared.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tarnbolt::platform {

namespace {

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Atom names are looked up once per connection: each lookup is a blocking
// round trip to the X server, and every showing of a panel needs a dozen.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    static xcb_connection_t *cachedFor = nullptr;
    static std::map<std::string, xcb_atom_t> cache;
    if (cachedFor != connection) {
        cache.clear();
        cachedFor = connection;
    }
    if (const auto found = cache.find(name); found != cache.end())
        return found->second;
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    cache.emplace(name, value);
    return value;
}

constexpr std::array kStates = {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                                "_NET_WM_STATE_SKIP_PAGER"};
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

// The root window of the connection's screen, from what the server said at
// connecting: no round trip (a panel's showing would otherwise wait behind
// the window manager, which holds the server while it takes the window in).
xcb_window_t rootOf(xcb_connection_t *connection)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    if (!setup)
        return XCB_NONE;
    // The screen the display's name gives, as the program's connection was opened.
    int screen = 0;
    char *host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
        screen = 0;
    std::free(host);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    return screens.data ? screens.data->root : XCB_NONE;
}

void sendToRoot(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t type, std::array<std::uint32_t, 5> data)
{
    const xcb_window_t root = rootOf(connection);
    if (root == XCB_NONE)
        return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::memcpy(message.data.data32, data.data(), sizeof(std::uint32_t) * data.size());
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
}

} // namespace

PanelWindowing &PanelWindowing::shared()
{
    return Shared<PanelWindowing>::get();
}

std::unique_ptr<PanelWindowing> PanelWindowing::makeDefault()
{
    return std::make_unique<PanelWindowing>();
}

void PanelWindowing::prepareFloating(QWindow &window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    // Qt merges its own states into the property when it maps the window.
    std::array<xcb_atom_t, kStates.size()> states{};
    for (std::size_t i = 0; i < kStates.size(); ++i)
        states[i] = atom(connection, kStates[i]);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
    xcb_flush(connection);
}

void PanelWindowing::requestFloating(QWindow &window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    constexpr std::uint32_t kAdd = 1;
    constexpr std::uint32_t kFromApplication = 1;
    const xcb_atom_t wmState = atom(connection, "_NET_WM_STATE");
    // Two states per message at most.
    for (std::size_t i = 0; i < kStates.size(); i += 2) {
        sendToRoot(connection, id, wmState,
                   {kAdd, atom(connection, kStates[i]), i + 1 < kStates.size() ? atom(connection, kStates[i + 1]) : 0,
                    kFromApplication, 0});
    }
    sendToRoot(connection, id, atom(connection, "_NET_WM_DESKTOP"), {kAllDesktops, kFromApplication, 0, 0, 0});
    xcb_flush(connection);
}

void PanelWindowing::activate(QWindow &window)
{
    window.raise();
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window.flags().testFlag(Qt::X11BypassWindowManagerHint)) {
        window.requestActivate();
        return;
    }
    // A window the window manager does not manage gets the keyboard from the
    // program itself, at the server's current time: Qt would give the time
    // of the last event its own connection saw, which the server ignores
    // when the window manager has moved the keyboard since (a click in
    // another window). Not before the window is mapped: the request after
    // its mapping on the same connection is.
    if (!window.isVisible())
        return;
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window.winId()),
                        XCB_CURRENT_TIME);
    xcb_flush(connection);
}

bool PanelWindowing::retellKeyboard(QWindow &window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window.handle() || !window.isVisible())
        return false;
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_get_input_focus_reply_t *focus =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const bool holds = focus && focus->focus == id;
    std::free(focus);
    if (!holds)
        return false;
    // A focus event of the program's own, through the server to the window
    // alone: moving the focus away, even for a moment, would have the window
    // manager hand it to a window of its choosing.
    xcb_focus_in_event_t event{};
    event.response_type = XCB_FOCUS_IN;
    event.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
    event.event = id;
    event.mode = XCB_NOTIFY_MODE_NORMAL;
    xcb_send_event(connection, 0, id, XCB_EVENT_MASK_FOCUS_CHANGE, reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
    return true;
}

QWindow *PanelWindowing::keyboardWindow()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return QGuiApplication::focusWindow();
    // A round trip on the program's own connection: the server has taken
    // every earlier request of the program (a hidden window's unmapping).
    xcb_get_input_focus_reply_t *focus =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t focused = focus ? focus->focus : xcb_window_t(XCB_WINDOW_NONE);
    std::free(focus);
    if (focused == XCB_WINDOW_NONE || focused == XCB_INPUT_FOCUS_POINTER_ROOT)
        return nullptr;
    const QWindowList windows = QGuiApplication::allWindows();
    const auto found = std::find_if(windows.begin(), windows.end(), [focused](const QWindow *window) {
        return window->handle() && window->isVisible() && static_cast<xcb_window_t>(window->winId()) == focused;
    });
    return found == windows.end() ? nullptr : *found;
}

bool PanelWindowing::keyboardHeldElsewhere(QWindow &window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window.handle() || !window.isVisible())
        return false;
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_grab_keyboard_reply_t *grab = xcb_grab_keyboard_reply(
        connection,
        xcb_grab_keyboard(connection, 1, id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    const std::uint8_t status = grab ? grab->status : std::uint8_t(XCB_GRAB_STATUS_NOT_VIEWABLE);
    std::free(grab);
    if (status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
    return status == XCB_GRAB_STATUS_ALREADY_GRABBED || status == XCB_GRAB_STATUS_FROZEN;
}

namespace {

// The frame of `window` in root coordinates, while it exists and is viewable.
std::optional<QRect> rootFrameOf(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window)
{
    if (window == XCB_WINDOW_NONE || window == root || window == XCB_INPUT_FOCUS_POINTER_ROOT)
        return std::nullopt;
    // The three requests go out together: one wait for the replies.
    const auto attributesCookie = xcb_get_window_attributes(connection, window);
    const auto geometryCookie = xcb_get_geometry(connection, window);
    const auto originCookie = xcb_translate_coordinates(connection, window, root, 0, 0);
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(connection, attributesCookie, nullptr);
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection, geometryCookie, nullptr);
    xcb_translate_coordinates_reply_t *origin = xcb_translate_coordinates_reply(connection, originCookie, nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    std::optional<QRect> frame;
    if (viewable && geometry && origin && geometry->width > 0 && geometry->height > 0)
        frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(origin);
    return frame;
}

} // namespace

PanelWindowing::UserPlace PanelWindowing::userPlace()
{
    UserPlace place;
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return place;
    const xcb_window_t root = rootOf(connection);
    const auto pointerCookie = xcb_query_pointer(connection, root);
    const auto focusCookie = xcb_get_input_focus(connection);
    xcb_get_property_reply_t *active = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, root, atom(connection, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    if (active && active->format == 32 && xcb_get_property_value_length(active) >= 4) {
        xcb_window_t window = XCB_WINDOW_NONE;
        std::memcpy(&window, xcb_get_property_value(active), sizeof window);
        place.focusedWindow = rootFrameOf(connection, root, window);
    }
    std::free(active);
    xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(connection, focusCookie, nullptr);
    if (!place.focusedWindow && focus)
        place.focusedWindow = rootFrameOf(connection, root, focus->focus);
    std::free(focus);
    xcb_query_pointer_reply_t *pointer = xcb_query_pointer_reply(connection, pointerCookie, nullptr);
    if (pointer && pointer->same_screen)
        place.pointer = QPoint(pointer->root_x, pointer->root_y);
    std::free(pointer);
    return place;
}

void PanelWindowing::setInputRegion(QWindow &window, const std::optional<QRegion> &region)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window.handle())
        return;
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    if (!region) {
        xcb_xfixes_set_window_shape_region(connection, id, XCB_SHAPE_SK_INPUT, 0, 0, XCB_NONE);
        xcb_flush(connection);
        return;
    }
    const qreal ratio = window.devicePixelRatio();
    std::vector<xcb_rectangle_t> rects;
    rects.reserve(std::size_t(region->rectCount()));
    for (const QRect &logical : *region) {
        const QRect rect(QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio)),
                         QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
        rects.push_back(xcb_rectangle_t{static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                                        static_cast<std::uint16_t>(rect.width()),
                                        static_cast<std::uint16_t>(rect.height())});
    }
    const xcb_xfixes_region_t shape = xcb_generate_id(connection);
    xcb_xfixes_create_region(connection, shape, static_cast<std::uint32_t>(rects.size()), rects.data());
    xcb_xfixes_set_window_shape_region(connection, id, XCB_SHAPE_SK_INPUT, 0, 0, shape);
    xcb_xfixes_destroy_region(connection, shape);
    xcb_flush(connection);
}

} // namespace tarnbolt::platform
