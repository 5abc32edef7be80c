#pragma once

#include "platform/appvisibility/AppVisibility.h"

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
// Without a compositing manager the window is shaped to what its view draws
// (`PanelShape`), so that its transparent parts do not come out black.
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
    // Esc: the cancel handler when there is one, otherwise a dismissal.
    void cancelOperation();

    // Shows the panel above everything and gives it the keyboard.
    void makeKeyAndOrderFront();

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

    std::function<void()> m_onCancel;
    bool m_allowDismiss = false;
    bool m_hidingByOwner = false;
    bool m_hiddenForProgram = false;
    bool m_destroying = false;
};

} // namespace tarnbolt
