#include "platform/panels/KeyboardReturn.h"

#include "platform/panels/PanelWindowing.h"
#include "platform/workspace/Workspace.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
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

// The program's windows that were about to take the keyboard (`remember`):
// how many so far, and the latest.
struct Takers {
    quint64 count = 0;
    QPointer<QWindow> latest;
};

Takers &takers()
{
    static Takers value;
    return value;
}

// The latest closing of a window of the program that had the keyboard
// (when), and the window of the program that took the keyboard after it
// before the window manager had handed it back to the desktop's window
// (which, and when).
struct Closing {
    QElapsedTimer since;
    QPointer<QWindow> overtaker;
    QElapsedTimer overtaken;
    QMetaObject::Connection overtakerShown;
};

Closing &lastClosing()
{
    static Closing value;
    return value;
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
    ++takers().count;
    takers().latest = &opening;
    // Taken right after a window of the program closed, while no window of
    // the desktop is active yet (none is, or the window manager still takes
    // the closed one for the active window): the hand-back may still land.
    Closing &closing = lastClosing();
    closing.overtaker.clear();
    QObject::disconnect(closing.overtakerShown);
    const std::optional<quint64> active = Workspace::shared().focusedWindow();
    if (closing.since.isValid() && closing.since.elapsed() <= kLateHandBackMs && desktopWindow()
        && (!active || isOwnWindow(*active))) {
        closing.overtaker = &opening;
        closing.overtaken.start();
        // The window manager's allowance counts from the moment the window
        // has the keyboard: the program's own work to show it (slow on a
        // busy machine) is no lateness of the window manager's.
        closing.overtakerShown = QObject::connect(&opening, &QWindow::activeChanged, &opening, [&opening] {
            Closing &last = lastClosing();
            if (!opening.isActive() || last.overtaker != &opening)
                return;
            last.overtaken.start();
            QObject::disconnect(last.overtakerShown);
        });
    }
    // Where the keyboard is as the X server has it: Qt may not yet know that
    // a window of the program took it (and then names none), or that it left.
    QWindow *focused = PanelWindowing::shared().keyboardWindow();
    if (focused == &opening)
        return;
    if (focused) {
        m_own = focused;
        return;
    }
    m_own.clear();
    if (active && !isOwnWindow(*active))
        desktopWindow() = active;
}

void KeyboardReturn::giveBack(QWindow &closing, bool hadKeyboard)
{
    if (!hadKeyboard || !QCoreApplication::instance())
        return;
    // Given on the next turn of the event loop, unless a window of the
    // program took the keyboard meanwhile (the command window closes the
    // prompt panel as it opens): the window manager activates a window when
    // it gets to the request, but a window out of its hands takes the
    // keyboard at once, so a return asked now would land after it.
    const quint64 takenBefore = takers().count;
    lastClosing().since.start();
    const QPointer<QWindow> own = m_own;
    const QPointer<QWindow> closed = &closing;
    QTimer::singleShot(0, QCoreApplication::instance(), [takenBefore, own, closed] {
        const Takers &taken = takers();
        const bool takenSince = taken.count != takenBefore && taken.latest && taken.latest.data() != closed.data();
        if (takenSince && taken.latest->isVisible())
            return;
        if (own && own.data() != closed.data() && own->isVisible()) {
            PanelWindowing::shared().activate(*own);
            return;
        }
        if (!desktopWindow())
            return;
        syncWithServer();
        Workspace::shared().activateWindow(*desktopWindow());
    });
}

QWindow *KeyboardReturn::overtakenBy(quint64 active)
{
    Closing &closing = lastClosing();
    QWindow *overtaker = closing.overtaker;
    if (!overtaker || !overtaker->isVisible() || !desktopWindow() || active != *desktopWindow()
        || closing.overtaken.elapsed() > kLateHandBackMs)
        return nullptr;
    closing.overtaker.clear();
    return overtaker;
}

} // namespace tarnbolt::platform
