#pragma once

#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QTimer>

class QImage;
class QQuickWindow;

namespace tarnbolt {

// Keeps the see-through parts of a translucent panel see-through when no
// compositing manager runs. Without one the X server draws a window's
// transparent pixels black (the corners outside a rounded panel, the halo
// around the glow layout, a shadow), so the window is shaped to the pixels
// its view draws: those at least half opaque. The shape is measured when
// the window shows, again after its size settles, and again while it shows
// (a control that appears where the view drew nothing before must be seen
// and take clicks without a change of size): 400 ms after showing, after a
// change of shape and after the user's input to the window (a press, a key,
// the pointer coming or going), then less and less often while the shape
// stays the same, down to every 3.2 s. With a compositor the
// window has no shape and its translucency shows; a compositor that starts
// or ends is noticed at once. A window drawn ahead while hidden shows with
// the shape measured then (unless its size changed since) and is measured
// again right after.
class PanelShape : public QObject {
    Q_OBJECT
public:
    // Alpha from which a pixel belongs to the shape.
    static constexpr int kOpaqueAlpha = 128;

    // Lives as long as `window` (its child).
    explicit PanelShape(QQuickWindow &window);

    // Measures the view and shapes the window now (or takes the shape away
    // when a compositor runs). Call it before the window maps.
    void update();
    // The same from a picture of the view taken just before.
    void updateFrom(const QImage &picture);

    // The part of `image` whose alpha is at least `threshold`, in the
    // image's pixels.
    static QRegion opaqueRegion(const QImage &image, int threshold = kOpaqueAlpha);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Brings the next measure forward to the shortest wait.
    void pollSoon();

    QPointer<QQuickWindow> m_window;
    const QObject *m_watched; // the same window, for identity only
    QTimer m_settle;
    QTimer m_poll; // while shown without a compositor
    // Measured while hidden, at the window's present size.
    bool m_measuredUnseen = false;
};

} // namespace tarnbolt
