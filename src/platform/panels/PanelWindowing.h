#pragma once

#include <QPoint>
#include <QRect>
#include <QRegion>

#include <memory>
#include <optional>

class QWindow;

namespace tarnbolt::platform {

// What the window manager is told about the program's floating panels: they
// stay above other windows, appear on every workspace and keep out of the
// taskbar and the pager. On X11 these are EWMH states; elsewhere nothing.
class PanelWindowing {
public:
    virtual ~PanelWindowing() = default;

    // Before the window is mapped: marks it so that the window manager takes
    // it as a floating panel when it appears. Call again before every show
    // (the window manager forgets the states of a withdrawn window).
    virtual void prepareFloating(QWindow &window);
    // After the window is mapped: asks the window manager for the same states.
    virtual void requestFloating(QWindow &window);
    // Raises the window and gives it the keyboard, even though it is a tool
    // window or one the window manager does not manage (override-redirect,
    // which gets it from the program itself; only while it is shown).
    virtual void activate(QWindow &window);
    // For a window that holds the keyboard while Qt takes another window
    // (or none) for the active one: answers whether the X server's keyboard
    // focus is on `window`, and if so has the server bring the window a
    // focus event again (the focus stays), so that Qt learns where the
    // keyboard is.
    virtual bool retellKeyboard(QWindow &window);
    // The program's shown window that has the keyboard as the X server has
    // it now (Qt learns of a focus change late: of the keyboard leaving the
    // program 0.1 s late at best, and of a change the window manager makes
    // only once it reads the event); none when the keyboard is elsewhere.
    // Without X, Qt's focus window.
    virtual QWindow *keyboardWindow();
    // Whether another client holds the keyboard while the X server's focus
    // stays on `window`: the window manager switching windows (Alt+Tab)
    // grabs it until the user picks a window or gives up, another program
    // while a key it grabbed is down. Asked by grabbing the keyboard
    // for `window`, let go at once when that succeeds (Qt then learns again
    // that `window` has the keyboard). Without X, or while `window` is not
    // shown, false.
    virtual bool keyboardHeldElsewhere(QWindow &window);
    // The part of the window that takes the pointer (window coordinates);
    // elsewhere the pointer reaches whatever lies beneath. None: all of it.
    // Unlike the window's mask this leaves the drawing alone. Qt sets the
    // same region when Qt::WindowTransparentForInput changes: set it again
    // after changing the window's flags. Nothing before the window exists.
    virtual void setInputRegion(QWindow &window, const std::optional<QRegion> &region);

    // Where the user is, in the desktop's own pixels (root coordinates): the
    // frame of the window with the keyboard (the window manager's active
    // window, else the X server's keyboard focus; none when the keyboard is
    // nowhere or on the desktop itself) and the pointer.
    struct UserPlace {
        std::optional<QRect> focusedWindow;
        std::optional<QPoint> pointer;
    };
    virtual UserPlace userPlace();

    static PanelWindowing &shared();
    static std::unique_ptr<PanelWindowing> makeDefault();
};

} // namespace tarnbolt::platform
