/*
 * Takes the program's own windows out of the way of typing, clicks and screen captures and puts
 * them back. A method that changes windows hands back a list of them, which the caller gives to
 * the matching ending method; hideApplication() instead keeps its list in m_hidden. All hiding
 * passes through hideForProgram(), which also notes the area each window covered until
 * takeLeftAreas() collects it. Windows are held by QPointer, so one destroyed in between is passed
 * over.
 */
#include "platform/appvisibility/AppVisibility.h"
#include "platform/workspace/Workspace.h"

#include "util/Shared.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <utility>

namespace tarnbolt::platform {

AppVisibility &AppVisibility::shared()
{
    return Shared<AppVisibility>::get();
}

std::unique_ptr<AppVisibility> AppVisibility::makeDefault()
{
    return std::make_unique<AppVisibility>();
}

// Appends, so a second call before the windows are shown adds those that appeared since and
// forgets none.
void AppVisibility::hideApplication()
{
    m_hidden.append(hideVisibleWindows());
}

void AppVisibility::unhideWithoutActivating()
{
    // The list is emptied before the windows show, so a second call does nothing.
    showWithoutActivating(std::exchange(m_hidden, {}));
}

void AppVisibility::hideForProgram(QWindow &window)
{
    // Without a platform window nothing was on the screen, and winId() would create one. The area
    // has to be taken before the window is hidden.
    if (window.handle()) {
        // The display's pixels: a screen's points from its corner times its ratio.
        const QRect frame = window.frameGeometry();
        const qreal ratio = window.devicePixelRatio();
        const QPoint corner = window.screen() ? window.screen()->geometry().topLeft() : QPoint();
        // With the screen's corner at (1920, 0) and a ratio of 2, a frame of 400x300 at (2020, 50)
        // gives 800x600 at (2120, 100).
        const QRect area(corner + (frame.topLeft() - corner) * ratio, (QSizeF(frame.size()) * ratio).toSize());
        // Keeps at most one area per window, the latest, and drops those of destroyed windows.
        m_left.removeIf([&](const LeftArea &left) { return left.window == &window || !left.window; });
        m_left.append({&window, window.winId(), area});
    }
    if (auto *own = dynamic_cast<ProgramHiding *>(&window))
        own->hideForProgram();
    else
        window.hide();
}

QList<AppVisibility::LeftArea> AppVisibility::takeLeftAreas()
{
    QList<LeftArea> left = std::exchange(m_left, {});
    // A window that shows again has left nothing to be redrawn.
    left.removeIf([](const LeftArea &each) { return !each.window || each.window->isVisible(); });
    return left;
}

QList<QPointer<QWindow>> AppVisibility::hideVisibleWindows()
{
    QList<QPointer<QWindow>> hidden;
    // Top-level windows exist only under a QGuiApplication; a program without one gets an empty
    // list.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return hidden;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible()) {
            hidden.append(window);
            hideForProgram(*window);
        }
    }
    return hidden;
}

void AppVisibility::showWithoutActivating(const QList<QPointer<QWindow>> &windows)
{
    for (const QPointer<QWindow> &window : windows) {
        // A window that says it is no longer to show stays hidden. The cast of a destroyed window
        // gives null, and the check below skips it.
        if (auto *own = dynamic_cast<ProgramHiding *>(window.data()); own && !own->endHidingForProgram())
            continue;
        if (window) {
            const bool refusesFocus = window->flags().testFlag(Qt::WindowDoesNotAcceptFocus);
            // Set before show() so the window appears without asking for the focus, then put back
            // to what it was: a window that always refused the focus goes on doing so.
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
        // Recorded before the changes below, or there would be nothing true to put back.
        ScreenUseWindow entry{window, window->opacity(), window->flags().testFlag(Qt::WindowTransparentForInput),
                              !bubble};
        windows.append(entry);
        window->setFlag(Qt::WindowTransparentForInput, true);
        if (!bubble) {
            window->setOpacity(0.0);
            hideForProgram(*window);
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
        // Opacity and input come back before the window shows, so it does not appear invisible
        // first.
        window->setOpacity(entry.alpha);
        window->setFlag(Qt::WindowTransparentForInput, entry.ignoresMouse);
        if (entry.hiddenForUse)
            showWithoutActivating({entry.window});
    }
}

QList<QPointer<QWindow>> AppVisibility::letClicksThrough()
{
    QList<QPointer<QWindow>> changed;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return changed;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        // Windows that already let clicks through are left out, because endClicksThrough() clears
        // the flag on each window it is given.
        if (!window->isVisible() || window->flags().testFlag(Qt::WindowTransparentForInput))
            continue;
        window->setFlag(Qt::WindowTransparentForInput, true);
        changed.append(window);
    }
    // The pointer's events come over a connection of their own: the display
    // has carried out the change before they are sent.
    if (!changed.isEmpty())
        QGuiApplication::sync();
    return changed;
}

void AppVisibility::endClicksThrough(const QList<QPointer<QWindow>> &windows)
{
    for (const QPointer<QWindow> &window : windows) {
        if (window)
            window->setFlag(Qt::WindowTransparentForInput, false);
    }
}

// The program's own pid, zero and negative ones do nothing.
void AppVisibility::activateApplication(qint64 pid)
{
    // Raising another program's window is the workspace's job.
    if (pid > 0 && pid != QCoreApplication::applicationPid())
        Workspace::shared().activate(pid);
}

} // namespace tarnbolt::platform
