#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWindow>

#include <memory>

namespace tarnbolt::platform {

// A window that undoes every hiding its owner did not ask for (a floating
// panel) takes the program's own hiding, for a screen capture or while the
// screen is in use, through this instead of hide(): it stays hidden until
// the program shows it again, and then says whether it still is to show
// (its owner may have closed or shown it meanwhile).
class ProgramHiding {
public:
    virtual ~ProgramHiding() = default;
    // Hides the window; the window accepts it.
    virtual void hideForProgram() = 0;
    // Ends that hiding: true when the window is to show again.
    virtual bool endHidingForProgram() = 0;
};

// Hides all of the program's windows and shows them again without taking
// the focus: while a command types keystrokes, they must reach the user's
// application, not ours.
class AppVisibility {
public:
    // The dynamic property (true) that marks the floating bubble's window:
    // while the screen is in use it stays visible but lets clicks through.
    static constexpr char bubbleProperty[] = "tarnboltBubble";

    // One of the program's windows as it was when screen use began.
    struct ScreenUseWindow {
        QPointer<QWindow> window;
        qreal alpha = 1.0;
        bool ignoresMouse = false;
        bool hiddenForUse = false; // hidden by `beginScreenUse` (all but the bubble)
    };

    virtual ~AppVisibility() = default;
    virtual void hideApplication();
    virtual void unhideWithoutActivating();

    // Hides every visible window of the program and hands them back.
    virtual QList<QPointer<QWindow>> hideVisibleWindows();
    // Shows `windows` again without taking the focus.
    virtual void showWithoutActivating(const QList<QPointer<QWindow>> &windows);

    // Makes every visible window of the program invisible and let the mouse
    // through (the bubble only lets the mouse through) and hands back what
    // each was like; `endScreenUse` puts exactly that back. A window without
    // a compositor cannot be made transparent, so the invisible ones are
    // hidden.
    virtual QList<ScreenUseWindow> beginScreenUse();
    virtual void endScreenUse(const QList<ScreenUseWindow> &windows);

    // Lets the mouse through every visible window of the program, which
    // stays as it shows, and hands back those it changed once the display
    // has taken it; `endClicksThrough` takes them back. A click of the
    // synthetic pointer in another program's window then reaches it where
    // one of ours lies over it.
    virtual QList<QPointer<QWindow>> letClicksThrough();
    virtual void endClicksThrough(const QList<QPointer<QWindow>> &windows);

    // What one of the program's windows covered on the screen when the
    // program hid it: its X window and its area with the window manager's
    // frame, in the display's pixels.
    struct LeftArea {
        QPointer<QWindow> window;
        quint64 id = 0;
        QRect area;
    };
    // The areas left by the windows hidden (by any of the above) since the
    // last call and still hidden; forgets them. A screen capture waits until
    // the windows below have drawn them again.
    QList<LeftArea> takeLeftAreas();

    // Brings the topmost window of the application `pid` to the front and
    // gives it the focus (the window manager decides); nothing when it has
    // no window.
    virtual void activateApplication(qint64 pid);

    static AppVisibility &shared();
    static std::unique_ptr<AppVisibility> makeDefault();

private:
    void hideForProgram(QWindow &window);

    QList<QPointer<QWindow>> m_hidden;
    QList<LeftArea> m_left;
};

} // namespace tarnbolt::platform
