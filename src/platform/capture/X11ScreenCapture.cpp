#include "platform/capture/ScreenCapture.h"

#include "platform/appvisibility/AppVisibility.h"
#include "util/time/Clock.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <variant>
#include <cstdlib>
#include <cstring>

namespace tarnbolt::platform {

namespace {

// How long the desktop gets to draw what our hidden windows covered, once
// the X server has taken them off the screen.
constexpr std::chrono::milliseconds kSettle(150);
// How long the X server and the window manager get to take them off.
constexpr std::chrono::milliseconds kUnmapDeadline(2000);
constexpr std::chrono::milliseconds kUnmapPoll(5);
// Rows read per request: about four million pixels.
constexpr qint64 kPixelsPerRead = 4'000'000;

QScreen *mainScreen()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        return primary;
    const QList<QScreen *> screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

QRect nativeGeometry(const QScreen *screen)
{
    const QRect geometry = screen->geometry();
    return QRect(geometry.topLeft(), (QSizeF(geometry.size()) * screen->devicePixelRatio()).toSize());
}

// A connection with the root window of its default screen; closes itself.
class DisplayConnection {
public:
    DisplayConnection()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        m_screen = screens.rem ? screens.data : nullptr;
    }
    ~DisplayConnection() { xcb_disconnect(m_connection); }
    DisplayConnection(const DisplayConnection &) = delete;
    DisplayConnection &operator=(const DisplayConnection &) = delete;

    xcb_connection_t *get() const { return m_connection; }
    const xcb_screen_t *screen() const { return m_screen; }

private:
    xcb_connection_t *m_connection = nullptr;
    const xcb_screen_t *m_screen = nullptr;
};

// The bits per pixel of the screen's depth; 0 when unknown.
int bitsPerPixel(xcb_connection_t *connection, int depth)
{
    xcb_format_iterator_t formats = xcb_setup_pixmap_formats_iterator(xcb_get_setup(connection));
    for (; formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel;
    }
    return 0;
}

// Whether the root visual keeps red in the high byte (else blue is there).
bool redIsHigh(const xcb_screen_t *screen)
{
    xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(screen);
    for (; depths.rem; xcb_depth_next(&depths)) {
        xcb_visualtype_iterator_t visuals = xcb_depth_visuals_iterator(depths.data);
        for (; visuals.rem; xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == screen->root_visual)
                return visuals.data->red_mask != 0xff;
        }
    }
    return true;
}

// Reads `area` (inside the root window) into an image; a failure text instead.
std::variant<QImage, QString> readRoot(const DisplayConnection &connection, const QRect &area)
{
    QImage image(area.size(), QImage::Format_RGB32);
    if (image.isNull())
        return QStringLiteral("The display is too large to capture");
    xcb_connection_t *c = connection.get();
    const xcb_screen_t *screen = connection.screen();
    const int rowsPerRead = int(std::clamp<qint64>(kPixelsPerRead / std::max(area.width(), 1), 1, area.height()));
    const bool swap = !redIsHigh(screen);
    for (int top = 0; top < area.height(); top += rowsPerRead) {
        const int rows = std::min(rowsPerRead, area.height() - top);
        xcb_generic_error_t *error = nullptr;
        xcb_get_image_reply_t *reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(area.x()), int16_t(area.y() + top),
                          uint16_t(area.width()), uint16_t(rows), ~0u),
            &error);
        if (!reply) {
            const int code = error ? error->error_code : 0;
            std::free(error);
            return QStringLiteral("The X server refused to hand over the screen (error %1)").arg(code);
        }
        const int bits = bitsPerPixel(c, reply->depth);
        const int length = xcb_get_image_data_length(reply);
        const qint64 stride = qint64(area.width()) * 4;
        if (bits != 32 || length < stride * rows) {
            std::free(reply);
            return QStringLiteral("The display's pixel format (%1 bits) is not supported").arg(bits);
        }
        const uint8_t *data = xcb_get_image_data(reply);
        for (int row = 0; row < rows; ++row) {
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(top + row));
            std::memcpy(line, data + stride * row, size_t(stride));
            for (int x = 0; x < area.width(); ++x)
                line[x] |= 0xff000000u;
        }
        std::free(reply);
    }
    if (swap)
        image = std::move(image).rgbSwapped();
    return image;
}

// Draws the pointer into `image`, which shows `area` of the root window.
void drawPointer(xcb_connection_t *c, QImage &image, const QRect &area)
{
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return;
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    xcb_xfixes_get_cursor_image_reply_t *cursor
        = xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
    if (!cursor)
        return;
    const int count = xcb_xfixes_get_cursor_image_cursor_image_length(cursor);
    if (cursor->width > 0 && cursor->height > 0 && count >= int(cursor->width) * int(cursor->height)) {
        const QImage picture(reinterpret_cast<const uchar *>(xcb_xfixes_get_cursor_image_cursor_image(cursor)),
                             cursor->width, cursor->height, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.drawImage(QPoint(cursor->x - cursor->xhot - area.x(), cursor->y - cursor->yhot - area.y()), picture);
    }
    std::free(cursor);
}

// `source` (root-window coordinates) scaled to `size`; black beyond the screen.
ScreenCapture::Result grab(QRectF source, QSize size, bool withPointer)
{
    if (!std::isfinite(source.x()) || !std::isfinite(source.y()) || !std::isfinite(source.width())
        || !std::isfinite(source.height()))
        return {QImage(), QStringLiteral("The region lies outside the display")};
    if (!(source.width() > 0) || !(source.height() > 0))
        return {QImage(), QStringLiteral("The region is empty")};
    if (size.isEmpty())
        return {QImage(), QStringLiteral("The picture would have no pixels")};
    const DisplayConnection connection;
    if (xcb_connection_has_error(connection.get()) || !connection.screen())
        return {QImage(), QStringLiteral("The X display cannot be reached")};
    const QRectF root(0, 0, connection.screen()->width_in_pixels, connection.screen()->height_in_pixels);
    const QRectF visible = source.intersected(root);
    if (visible.isEmpty())
        return {QImage(), QStringLiteral("The region lies outside the display")};
    const QRect area = visible.toAlignedRect().intersected(root.toRect());

    std::variant<QImage, QString> read = readRoot(connection, area);
    if (auto *failure = std::get_if<QString>(&read))
        return {QImage(), *failure};
    QImage part = std::get<QImage>(std::move(read));
    if (withPointer)
        drawPointer(connection.get(), part, area);

    QImage picture(size, QImage::Format_RGB32);
    if (picture.isNull())
        return {QImage(), QStringLiteral("The picture would be too large")};
    picture.fill(Qt::black);
    const double sx = size.width() / source.width();
    const double sy = size.height() / source.height();
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF((area.x() - source.x()) * sx, (area.y() - source.y()) * sy, area.width() * sx,
                             area.height() * sy),
                      part);
    painter.end();
    return {picture, QString()};
}

// Where a window shows on the root window; nothing when it is not on screen.
std::optional<QRect> windowArea(quint64 windowId)
{
    const DisplayConnection connection;
    if (xcb_connection_has_error(connection.get()) || !connection.screen())
        return std::nullopt;
    xcb_connection_t *c = connection.get();
    const auto window = xcb_window_t(windowId);
    xcb_get_window_attributes_reply_t *attributes
        = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!viewable)
        return std::nullopt;
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_translate_coordinates_reply_t *origin = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, connection.screen()->root, 0, 0), nullptr);
    std::optional<QRect> area;
    if (geometry && origin)
        area = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(origin);
    return area;
}

// Whether `window` is off the screen: neither it nor the frame the window
// manager put around it is viewable (or the window is gone).
bool offScreen(xcb_connection_t *c, xcb_window_t root, xcb_window_t window)
{
    xcb_window_t top = window;
    // Up to the child of the root window: the frame, or the window itself.
    for (int depth = 0; depth < 16; ++depth) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr);
        if (!tree)
            return true;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE)
            break;
        top = parent;
    }
    for (const xcb_window_t each : {window, top}) {
        xcb_get_window_attributes_reply_t *attributes
            = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, each), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (viewable)
            return false;
    }
    return true;
}

// Waits (on a worker thread) until the X server has taken `windows` off the
// screen, at most kUnmapDeadline: a hidden window is only unmapped once the
// server has read the request, and its frame once the window manager has
// seen that.
void waitUntilOffScreen(const QList<quint64> &windows)
{
    const DisplayConnection connection;
    if (xcb_connection_has_error(connection.get()) || !connection.screen())
        return;
    const auto deadline = std::chrono::steady_clock::now() + kUnmapDeadline;
    for (;;) {
        const bool allOff = std::all_of(windows.begin(), windows.end(), [&](quint64 id) {
            return offScreen(connection.get(), connection.screen()->root, xcb_window_t(id));
        });
        if (allOff || std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(kUnmapPoll);
    }
}

// Runs `work` on a worker thread while the program's own windows are hidden.
template <typename Work>
QCoro::Task<ScreenCapture::Result> withoutOwnWindows(Work work)
{
    const QList<QPointer<QWindow>> hidden = AppVisibility::shared().hideVisibleWindows();
    if (!hidden.isEmpty()) {
        QList<quint64> ids;
        for (const QPointer<QWindow> &window : hidden) {
            if (window && window->handle())
                ids.append(window->winId());
        }
        const auto unmapped = [ids] { waitUntilOffScreen(ids); };
        co_await QtConcurrent::run(unmapped);
        co_await Clock::shared().sleep(kSettle);
    }
    ScreenCapture::Result result = co_await QtConcurrent::run(work);
    AppVisibility::shared().showWithoutActivating(hidden);
    co_return result;
}

} // namespace

std::optional<ScreenCapture::Display> X11ScreenCapture::mainDisplay() const
{
    const QScreen *screen = mainScreen();
    if (!screen)
        return std::nullopt;
    // An X pixel is a point: the display has one pixel per point.
    return Display{QSizeF(nativeGeometry(screen).size()), 1.0};
}

QCoro::Task<ScreenCapture::Result> X11ScreenCapture::captureDisplay(QRectF source, QSize size)
{
    const QScreen *screen = mainScreen();
    if (!screen)
        co_return Result{QImage(), QStringLiteral("There is no display")};
    const QPoint origin = nativeGeometry(screen).topLeft();
    const QRect display = nativeGeometry(screen);
    // Only the main display's part of the screen counts.
    const QRectF onDisplay = source.translated(origin).intersected(QRectF(display));
    if (source.width() > 0 && source.height() > 0 && onDisplay.isEmpty())
        co_return Result{QImage(), QStringLiteral("The region lies outside the display")};
    const QRectF native = source.translated(origin);
    const auto work = [native, size] { return grab(native, size, true); };
    co_return co_await withoutOwnWindows(work);
}

QCoro::Task<ScreenCapture::Result> X11ScreenCapture::captureWindow(quint64 windowId, QSize size)
{
    const auto work = [windowId, size]() -> Result {
        const std::optional<QRect> area = windowArea(windowId);
        if (!area || area->isEmpty())
            return {QImage(), QStringLiteral("The window is not on screen")};
        return grab(QRectF(*area), size.isEmpty() ? area->size() : size, false);
    };
    co_return co_await withoutOwnWindows(work);
}

} // namespace tarnbolt::platform
