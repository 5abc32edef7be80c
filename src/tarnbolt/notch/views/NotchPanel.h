#pragma once

#include "tarnbolt/notch/NotchIsland.h"

#include <QPointer>
#include <QQuickView>
#include <QRectF>

#include <functional>

namespace tarnbolt {

// The island's window: frameless and placed by the program itself (the
// window manager leaves it alone), raised above the other windows, on every
// workspace, out of the taskbar. It never
// takes the keyboard when it shows or is clicked, so the user's application
// keeps it, until the island asks for the keyboard (the user clicked into
// its prompt field). While it ignores the mouse, clicks and scrolling reach
// whatever lies beneath.
//
// Only the island's own area is part of the window's shape (`setIslandArea`):
// the margins around it, kept for the island's animation, neither draw nor
// catch the pointer, with or without a compositing manager.
class NotchPanel : public QQuickView {
    Q_OBJECT
public:
    explicit NotchPanel(QQmlEngine *engine = nullptr, QWindow *parent = nullptr);
    ~NotchPanel() override;

    // What Esc does.
    void setOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }
    // What losing the keyboard to another application does.
    void setOnResignKey(std::function<void()> onResignKey) { m_onResignKey = std::move(onResignKey); }

    // Places the panel (desktop coordinates) and redraws at once.
    void setPanelFrame(const QRectF &frame);
    // The island's part of the panel (panel coordinates) in its outline with
    // `radii`. Once the view's plate (the item named "notchPlate") is on
    // screen, the window's shape follows the plate as it animates instead.
    void setIslandArea(const QRectF &area, NotchShape::Radii radii);
    QRectF islandArea() const { return m_islandArea; }

    // Shows the panel above everything without taking the keyboard.
    void orderFrontRegardless();
    // Hides it.
    void orderOut();
    // Takes the keyboard (the prompt field was clicked).
    void makeKey();
    // Gives the keyboard back; the panel stays on screen.
    void resignKey();
    bool isKey() const { return isActive(); }

    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const { return m_ignoresMouse; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void applyFlags();
    void applyShape();

    std::function<void()> m_onCancel;
    std::function<void()> m_onResignKey;
    // The view's plate, once found; its size and radii drive the shape.
    QQuickItem *plate();

    QRectF m_islandArea;
    NotchShape::Radii m_radii;
    QPointer<QQuickItem> m_plate;
    bool m_ignoresMouse = true;
    bool m_acceptsKeyboard = false;
    bool m_wasActive = false;
};

} // namespace tarnbolt
