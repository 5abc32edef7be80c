#include "platform/panels/KeyboardReturn.h"

#include "platform/panels/PanelWindowing.h"
#include "platform/workspace/Workspace.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace tarnbolt::platform {

namespace {

// The desktop's window the user was in before the program took the keyboard.
std::optional<quint64> &desktopWindow()
{
    static std::optional<quint64> window;
    return window;
}

bool isOwnWindow(quint64 id)
{
    const QWindowList windows = QGuiApplication::allWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [id](const QWindow *window) { return window->handle() && window->winId() == id; });
}

// Waits until the X server has taken what the program asked of it so far
// (the closing window's unmapping): the window manager then learns of the
// closing before it is asked to activate another window, and does not hand
// the keyboard to a window of its own choosing afterwards.
void syncWithServer()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

void KeyboardReturn::remember(QWindow &opening)
{
    QWindow *focused = QGuiApplication::focusWindow();
    if (focused && focused != &opening) {
        m_own = focused;
        return;
    }
    if (focused == &opening)
        return;
    m_own.clear();
    const std::optional<quint64> front = Workspace::shared().focusedWindow();
    if (front && !isOwnWindow(*front))
        desktopWindow() = front;
}

void KeyboardReturn::giveBack(QWindow &closing, bool hadKeyboard)
{
    if (!hadKeyboard)
        return;
    if (m_own && m_own != &closing && m_own->isVisible()) {
        PanelWindowing::shared().activate(*m_own);
        return;
    }
    if (!desktopWindow())
        return;
    syncWithServer();
    Workspace::shared().activateWindow(*desktopWindow());
}

} // namespace tarnbolt::platform
