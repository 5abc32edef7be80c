#pragma once

#include "platform/appvisibility/AppVisibility.h"
#include "platform/panels/KeyboardReturn.h"

#include <QQuickView>

#include <functional>

namespace tarnbolt {

// The floating panel that hosts the prompt panel, the command window and the
// menu-bar panel: frameless, above other windows, on every workspace, out of
// the taskbar, and able to take the keyboard. It refuses to be hidden or
// closed by anybody but its owner, and routes Esc to its cancel handler.
//
// Dismissal, the rule every owner follows to hide a panel: `dismiss()`
// (permission, then `orderOut()`). Hiding, minimising or closing the window
// any other way (the window manager, a close button, a stray hide()) is
// undone: the panel stays on screen. The program's own hiding for a screen
// capture or while the screen is in use (`ProgramHiding`) is accepted; the
// panel shows again when that ends, unless its owner dismissed it meanwhile.
//
// The keyboard: Tab and Shift+Tab walk the panel's controls and, past its
// last (or first) one, the panels of its ring (`setOnTabOut`); a panel that
// had the keyboard gives it back when it is dismissed, to what had it before
// (`platform::KeyboardReturn`).
//
// Without a compositing manager the window is shaped to what its view draws
// (`PanelShape`), so that its transparent parts do not come out black; with
// one, no shadow of the compositing manager's shows through them
// (`platform::EarlyShadowGuard`).
class KeyablePanel : public QQuickView, public platform::ProgramHiding {
    Q_OBJECT
public:
    explicit KeyablePanel(QQmlEngine *engine = nullptr, QWindow *parent = nullptr);
    ~KeyablePanel() override;

    // What Esc does; none when the panel is made.
    void setOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }
    bool hasOnCancel() const { return static_cast<bool>(m_onCancel); }

    // One-shot permission to hide the panel, used up by the next order-out.
    bool allowDismiss() const { return m_allowDismiss; }
    void setAllowDismiss(bool allow) { m_allowDismiss = allow; }

    // Hides the panel when dismissal was allowed just before (and takes the
    // permission back); otherwise does nothing.
    void orderOut();
    // Permission and order-out in one step.
    void dismiss();
    // The next dismissal leaves the keyboard where it is, given back to
    // nobody: the user took it to another program.
    void leaveKeyboardElsewhere() { m_giveKeyboardBack = false; }
    // Esc: the cancel handler when there is one, otherwise a dismissal.
    void cancelOperation();

    // Shows the panel above everything and gives it the keyboard.
    void makeKeyAndOrderFront();
    // Whether the panel has had the keyboard since it last came on screen:
    // the keyboard cannot have been taken from a panel that never got it
    // (one the window manager has yet to hand it to).
    bool hasHadKeyboard() const { return m_hadKeyboard; }

    // Takes the panel out of the window manager's hands (override-redirect;
    // call before it first shows): showing it is then a request to the X
    // server alone, where a managed window is taken in anew by the window
    // manager at each showing (tens of round trips, which a busy desktop
    // stretches to tens of milliseconds). Raised at every showing, it floats
    // above every managed window, the program's own among them; no workspace
    // switch hides it; no taskbar or window switching lists it; the program
    // gives it the keyboard when it shows and when it is clicked. For a
    // panel that opens no window of its own over it (the command window).
    void bypassWindowManager();
    bool bypassesWindowManager() const { return flags().testFlag(Qt::X11BypassWindowManagerHint); }

    // What Tab past the last control (Shift+Tab before the first) does: the
    // handler is told the direction and answers whether another panel took
    // the keyboard; otherwise the walk wraps round this panel.
    void setOnTabOut(std::function<bool(bool forward)> onTabOut) { m_onTabOut = std::move(onTabOut); }
    // Takes the keyboard from `from` (a panel of its ring) onto its first
    // control (`first`) or its last one; false when it has none.
    bool takeKeyboardFrom(QWindow &from, bool first);
    // The panel the keyboard goes back to when this one is dismissed with it
    // (a side view's prompt panel), whoever had it before.
    void returnKeyboardTo(QWindow *window) { m_keyboardReturn.rememberOwn(window); }
    // What a typed character that no control of the panel takes does; by
    // default nothing.
    void setOnStrayText(std::function<void(const QKeyEvent &)> onStrayText) { m_onStrayText = std::move(onStrayText); }

    // The controls Tab stops at, in the order it walks them.
    static QList<QQuickItem *> tabStops(QQuickWindow &window);

    // Draws the view once, unseen, into the window's own buffer (and shapes
    // the window to it), so that the first showing finds its scene, glyphs
    // and images made and only flushes what changed since.
    void drawAhead();

    void hideForProgram() override;
    bool endHidingForProgram() override;
    bool isHiddenForProgram() const { return m_hiddenForProgram; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void guardVisibility();
    // Tab or Shift+Tab at the end of the panel's walk, handed to the ring.
    bool tabbedOut(const QKeyEvent &event);

    std::function<void()> m_onCancel;
    std::function<bool(bool)> m_onTabOut;
    std::function<void(const QKeyEvent &)> m_onStrayText;
    platform::KeyboardReturn m_keyboardReturn;
    bool m_allowDismiss = false;
    bool m_giveKeyboardBack = true;
    bool m_hadKeyboard = false;
    bool m_hidingByOwner = false;
    bool m_hiddenForProgram = false;
    bool m_destroying = false;
};

} // namespace tarnbolt
