#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarnbolt::platform {

// Pictures of the screen. Points are desktop pixels measured from the
// top-left corner of the main display (one pixel per point on X11). The
// program's own windows never appear in a picture: they are hidden for the
// moment of the capture. The pointer is drawn in.
class ScreenCapture {
public:
    struct Display {
        QSizeF size;                     // in points
        double backingScaleFactor = 1.0; // pixels per point
    };

    // A picture, or why there is none (`failure`, a sentence without its
    // final full stop, such as "The region lies outside the display").
    struct Result {
        QImage image;
        QString failure;
        bool succeeded() const { return failure.isEmpty() && !image.isNull(); }
    };

    virtual ~ScreenCapture() = default;

    // The main display (else the first one); nothing when there is none.
    virtual std::optional<Display> mainDisplay() const = 0;

    // `source` of the main display, scaled to `size` pixels. The parts of
    // `source` beyond the display come out black; an empty `source`, one
    // wholly beyond the display or an empty `size` fail. Main thread; the
    // reading of the screen runs on a worker thread.
    virtual QCoro::Task<Result> captureDisplay(QRectF source, QSize size) = 0;

    // One window of any application (an X window id) as it shows on screen,
    // scaled to `size` (its own size when empty), without the pointer; fails
    // when it is not on screen. Without a compositor, what covers the window
    // is in the picture too.
    virtual QCoro::Task<Result> captureWindow(quint64 windowId, QSize size = QSize()) = 0;

    static ScreenCapture &shared();
    static std::unique_ptr<ScreenCapture> makeDefault();
};

// Reads the X server's screen with xcb_get_image (and the pointer's image
// with XFixes) on a connection of its own to $DISPLAY.
//
// The program's windows are hidden for a capture and shown again after it
// (the floating panels accept that hiding). A capture after any hiding (for
// itself, or while the screen is in use) waits until the X server has taken
// them and their frames off the screen (at most 2 s), then asks the windows
// now showing there to draw that area again and waits until they have
// (Damage; at most 1 s): a window without a background keeps showing what
// covered it until its program draws. What is still not drawn then comes
// out black. The capture waits at least 150 ms once they are off (a
// compositing manager draws the bare desktop there at no window's request).
class X11ScreenCapture final : public ScreenCapture {
public:
    std::optional<Display> mainDisplay() const override;
    QCoro::Task<Result> captureDisplay(QRectF source, QSize size) override;
    QCoro::Task<Result> captureWindow(quint64 windowId, QSize size) override;
};

// For tests: answers pictures of one colour (or `failure`) and records what
// was asked for.
class FakeScreenCapture final : public ScreenCapture {
public:
    struct Request {
        QRectF source;
        QSize size;
        bool operator==(const Request &) const = default;
    };

    std::optional<Display> mainDisplay() const override { return display; }
    QCoro::Task<Result> captureDisplay(QRectF source, QSize size) override;
    QCoro::Task<Result> captureWindow(quint64 windowId, QSize size) override;

    std::optional<Display> display = Display{QSizeF(1920, 1080), 1.0};
    QString failure;
    QColor colour = Qt::darkCyan;
    QList<Request> requests;
    QList<quint64> windowRequests;
};

} // namespace tarnbolt::platform
