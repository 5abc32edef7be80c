#include "platform/appvisibility/AppVisibility.h"

#include "platform/Shared.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace tarnbolt::platform {

AppVisibility &AppVisibility::shared()
{
    return Shared<AppVisibility>::get();
}

std::unique_ptr<AppVisibility> AppVisibility::makeDefault()
{
    return std::make_unique<AppVisibility>();
}

void AppVisibility::hideApplication()
{
    m_hidden.append(hideVisibleWindows());
}

void AppVisibility::unhideWithoutActivating()
{
    showWithoutActivating(std::exchange(m_hidden, {}));
}

QList<QPointer<QWindow>> AppVisibility::hideVisibleWindows()
{
    QList<QPointer<QWindow>> hidden;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return hidden;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible()) {
            hidden.append(window);
            window->hide();
        }
    }
    return hidden;
}

void AppVisibility::showWithoutActivating(const QList<QPointer<QWindow>> &windows)
{
    for (const QPointer<QWindow> &window : windows) {
        if (window) {
            const bool refusesFocus = window->flags().testFlag(Qt::WindowDoesNotAcceptFocus);
            window->setFlag(Qt::WindowDoesNotAcceptFocus, true);
            window->show();
            window->setFlag(Qt::WindowDoesNotAcceptFocus, refusesFocus);
        }
    }
}

QList<AppVisibility::ScreenUseWindow> AppVisibility::beginScreenUse()
{
    QList<ScreenUseWindow> windows;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return windows;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible())
            continue;
        const bool bubble = window->property(bubbleProperty).toBool();
        ScreenUseWindow entry{window, window->opacity(), window->flags().testFlag(Qt::WindowTransparentForInput),
                              !bubble};
        windows.append(entry);
        window->setFlag(Qt::WindowTransparentForInput, true);
        if (!bubble) {
            window->setOpacity(0.0);
            window->hide();
        }
    }
    return windows;
}

void AppVisibility::endScreenUse(const QList<ScreenUseWindow> &windows)
{
    for (const ScreenUseWindow &entry : windows) {
        QWindow *window = entry.window;
        if (!window)
            continue;
        window->setOpacity(entry.alpha);
        window->setFlag(Qt::WindowTransparentForInput, entry.ignoresMouse);
        if (entry.hiddenForUse)
            showWithoutActivating({entry.window});
    }
}

namespace {

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

QList<xcb_window_t> windowList(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t property)
{
    QList<xcb_window_t> windows;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, property, XCB_ATOM_WINDOW, 0, 1u << 16), nullptr);
    if (reply && reply->format == 32) {
        const auto *values = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count; ++i)
            windows.append(values[i]);
    }
    std::free(reply);
    return windows;
}

} // namespace

void AppVisibility::activateApplication(qint64 pid)
{
    if (pid <= 0 || pid == QCoreApplication::applicationPid())
        return;
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (screens.rem) {
        const xcb_window_t root = screens.data->root;
        const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
        const xcb_atom_t activeAtom = atom(connection, "_NET_ACTIVE_WINDOW");
        QList<xcb_window_t> windows = windowList(connection, root, atom(connection, "_NET_CLIENT_LIST_STACKING"));
        if (windows.isEmpty())
            windows = windowList(connection, root, atom(connection, "_NET_CLIENT_LIST"));
        // The stacking list runs bottom to top.
        for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
            xcb_get_property_reply_t *reply = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, *it, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            const bool matches = reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4
                && *static_cast<const uint32_t *>(xcb_get_property_value(reply)) == uint32_t(pid);
            std::free(reply);
            if (!matches)
                continue;
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = *it;
            message.type = activeAtom;
            message.data.data32[0] = 2; // asked for by a pager-like tool: the window manager obeys
            message.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(connection, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char *>(&message));
            xcb_flush(connection);
            break;
        }
    }
    xcb_disconnect(connection);
}

} // namespace tarnbolt::platform
