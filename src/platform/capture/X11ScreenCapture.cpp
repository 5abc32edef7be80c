#include "platform/capture/ScreenCapture.h"

#include "platform/appvisibility/AppVisibility.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <variant>
#include <vector>
#include <cstdlib>
#include <cstring>

namespace tarnbolt::platform {

namespace {

// How long the X server and the window manager get to take our hidden
// windows off the screen.
constexpr std::chrono::milliseconds kUnmapDeadline(2000);
constexpr std::chrono::milliseconds kUnmapPoll(5);
// How long the windows below then get to draw again what ours covered.
constexpr std::chrono::milliseconds kRepaintDeadline(1000);
// The least time the desktop gets once they are off: a compositing manager
// draws the bare desktop where they were as it sees them go, at no window's
// request, and the window manager hands the focus on.
constexpr std::chrono::milliseconds kSettle(150);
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

// `source` (root-window coordinates) scaled to `size`; black beyond the
// screen and over `stale`, what our hidden windows left and no window drew
// again.
ScreenCapture::Result grab(QRectF source, QSize size, bool withPointer, const QRegion &stale)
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
    if (const QRegion blank = stale.intersected(area).translated(-area.topLeft()); !blank.isEmpty()) {
        QPainter painter(&part);
        for (const QRect &rect : blank)
            painter.fillRect(rect, Qt::black);
    }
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
// seen that. False when one is still on the screen.
bool waitUntilOffScreen(const DisplayConnection &connection, const QList<quint64> &windows)
{
    const auto deadline = std::chrono::steady_clock::now() + kUnmapDeadline;
    for (;;) {
        const bool allOff = std::all_of(windows.begin(), windows.end(), [&](quint64 id) {
            return offScreen(connection.get(), connection.screen()->root, xcb_window_t(id));
        });
        if (allOff)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kUnmapPoll);
    }
}

// Asks every window that shows in `left` (root coordinates) below `window`,
// whose inside begins at `origin`, to draw that part again: the X server
// clears it (a window without a background keeps what covered it until its
// program draws) and tells the window's program it is exposed. Adds the part
// each top-level window covers to `asked`.
void askToRedraw(xcb_connection_t *c, xcb_window_t window, QPoint origin, const QRegion &left, int depth,
                 QRegion &asked)
{
    constexpr int kDeepest = 8;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!tree)
        return;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(c, children[i]));
        geometries.push_back(xcb_get_geometry(c, children[i]));
    }
    for (int i = 0; i < count; ++i) {
        xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, attributes[size_t(i)], nullptr);
        xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, geometries[size_t(i)], nullptr);
        if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            const QRect inside(origin.x() + g->x + g->border_width, origin.y() + g->y + g->border_width, g->width,
                               g->height);
            const QRegion shown = left.intersected(inside);
            if (!shown.isEmpty()) {
                const QRect box = shown.boundingRect().translated(-inside.topLeft());
                xcb_clear_area(c, 1, children[i], int16_t(box.x()), int16_t(box.y()), uint16_t(box.width()),
                               uint16_t(box.height()));
                if (depth == 0)
                    asked += shown;
                if (depth < kDeepest)
                    askToRedraw(c, children[i], inside.topLeft(), shown, depth + 1, asked);
            }
        }
        std::free(a);
        std::free(g);
    }
    std::free(tree);
}

// Waits (on a worker thread) until the windows that show where our hidden
// windows were (`left`, root coordinates) have drawn it again, at most
// kRepaintDeadline; answers the part none drew. What shows the desktop
// itself the X server draws at once.
QRegion waitForRedraw(const DisplayConnection &connection, const QRegion &left)
{
    xcb_connection_t *c = connection.get();
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_damage_id);
    if (!extension || !extension->present)
        return QRegion();
    std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const xcb_window_t root = connection.screen()->root;
    // Every drawing on the screen, as rectangles; the first report (the
    // whole screen) comes before the round trip and is dropped.
    const xcb_damage_damage_t damage = xcb_generate_id(c);
    xcb_damage_create(c, damage, root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    while (xcb_generic_event_t *event = xcb_poll_for_event(c))
        std::free(event);

    QRegion asked;
    askToRedraw(c, root, QPoint(0, 0), left, 0, asked);
    xcb_flush(c);
    QRegion drawn;
    const auto deadline = std::chrono::steady_clock::now() + kRepaintDeadline;
    while (!asked.subtracted(drawn).isEmpty() && !xcb_connection_has_error(c)) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == extension->first_event + XCB_DAMAGE_NOTIFY) {
                const auto *notify = reinterpret_cast<const xcb_damage_notify_event_t *>(event);
                drawn += QRect(notify->area.x, notify->area.y, notify->area.width, notify->area.height);
            }
            std::free(event);
        }
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0 || asked.subtracted(drawn).isEmpty())
            break;
        pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&readable, 1, int(std::min<qint64>(remaining.count(), 50)));
    }
    xcb_damage_destroy(c, damage);
    xcb_flush(c);
    return asked.subtracted(drawn);
}

// What our hidden windows left and nothing drew again, once they are off
// the screen and the windows below have had their time to draw (on a
// worker thread); all of it when they do not go off.
QRegion stillStale(const QList<quint64> &windows, const QRegion &left)
{
    if (left.isEmpty())
        return QRegion();
    const DisplayConnection connection;
    if (xcb_connection_has_error(connection.get()) || !connection.screen())
        return left;
    if (!waitUntilOffScreen(connection, windows))
        return left;
    const auto off = std::chrono::steady_clock::now();
    QRegion stale = waitForRedraw(connection, left);
    std::this_thread::sleep_until(off + kSettle);
    return stale;
}

// Runs `work` on a worker thread while the program's own windows are hidden,
// once what they covered has been drawn again; `work` gets the part that was
// not, which no picture shows.
template <typename Work>
QCoro::Task<ScreenCapture::Result> withoutOwnWindows(Work work)
{
    const QList<QPointer<QWindow>> hidden = AppVisibility::shared().hideVisibleWindows();
    // The windows hidden now and those hidden earlier (while the screen is in use).
    QList<quint64> ids;
    QRegion left;
    for (const AppVisibility::LeftArea &each : AppVisibility::shared().takeLeftAreas()) {
        ids.append(each.id);
        left += each.area;
    }
    const auto capture = [ids, left, work] { return work(stillStale(ids, left)); };
    ScreenCapture::Result result = co_await QtConcurrent::run(capture);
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
    const auto work = [native, size](const QRegion &stale) { return grab(native, size, true, stale); };
    co_return co_await withoutOwnWindows(work);
}

QCoro::Task<ScreenCapture::Result> X11ScreenCapture::captureWindow(quint64 windowId, QSize size)
{
    const auto work = [windowId, size](const QRegion &stale) -> Result {
        const std::optional<QRect> area = windowArea(windowId);
        if (!area || area->isEmpty())
            return {QImage(), QStringLiteral("The window is not on screen")};
        return grab(QRectF(*area), size.isEmpty() ? area->size() : size, false, stale);
    };
    co_return co_await withoutOwnWindows(work);
}

} // namespace tarnbolt::platform
