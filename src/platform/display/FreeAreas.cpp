/*
 * Works out which part of a monitor is free of panels and gives it in Qt's coordinates. freeArea()
 * takes the reserved edges from the subclass, turns the screen's geometry into desktop pixels,
 * lets freeAreaOf() cut the reserved parts away there, and converts the result back. The geometry
 * functions keep no state, so they can be tried with made-up desktops. Where no edges can be read,
 * Qt's available geometry is the answer.
 */
#include "platform/display/FreeAreas.h"

#include "platform/display/X11FreeAreas.h"
#include "util/Shared.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace tarnbolt::platform {

namespace {

enum class Edge { left, right, top, bottom };

struct Band {
    Edge edge;
    QRect rect;
};

// A band `thickness` deep along an edge of the desktop, over [start, end] of it;
// nothing when it is empty or its range runs backwards.
std::optional<QRect> band(Edge edge, quint32 thickness, quint32 start, quint32 end, QSize desktop)
{
    // `along` is the length of the edge itself, `across` the distance to the opposite edge. The
    // sums are done in 64 bits, as a window may announce any 32-bit value; depth and end are then
    // clipped to the desktop, which makes the int casts below fit.
    const qint64 along = edge == Edge::left || edge == Edge::right ? desktop.height() : desktop.width();
    const qint64 across = edge == Edge::left || edge == Edge::right ? desktop.width() : desktop.height();
    const qint64 deep = std::min<qint64>(thickness, across);
    const qint64 first = start, last = std::min<qint64>(end, along - 1);
    if (deep <= 0 || last < first)
        return std::nullopt;
    switch (edge) {
    case Edge::left:
        return QRect(0, int(first), int(deep), int(last - first + 1));
    case Edge::right:
        // On a desktop 1920 wide, a right band 50 deep starts at x = 1870 and covers 1870 to 1919.
        return QRect(int(across - deep), int(first), int(deep), int(last - first + 1));
    case Edge::top:
        return QRect(int(first), 0, int(last - first + 1), int(deep));
    case Edge::bottom:
        return QRect(int(first), int(across - deep), int(last - first + 1), int(deep));
    }
    return std::nullopt;
}

QList<Band> bandsOf(const Strut &strut, QSize desktop)
{
    QList<Band> bands;
    const auto add = [&](Edge edge, quint32 thickness, quint32 start, quint32 end) {
        if (const std::optional<QRect> rect = band(edge, thickness, start, end, desktop))
            bands.append({edge, *rect});
    };
    add(Edge::left, strut.left, strut.leftStart, strut.leftEnd);
    add(Edge::right, strut.right, strut.rightStart, strut.rightEnd);
    add(Edge::top, strut.top, strut.topStart, strut.topEnd);
    add(Edge::bottom, strut.bottom, strut.bottomStart, strut.bottomEnd);
    return bands;
}

qint64 overlap(const QRect &a, const QRect &b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

} // namespace

std::optional<Strut> Strut::fromValues(const std::vector<quint32> &values, QSize desktop)
{
    // More than twelve values are accepted and the surplus ignored; five to eleven are read below
    // as the plain four.
    if (values.size() >= 12)
        return Strut{values[0], values[1], values[2], values[3], values[4],  values[5],
                     values[6], values[7], values[8], values[9], values[10], values[11]};
    if (values.size() >= 4) {
        // The ranges include their end, so a desktop 1080 high gives 0 to 1079. The max() keeps an
        // unknown (empty) size from wrapping around to a huge unsigned number.
        const quint32 lastY = quint32(std::max(0, desktop.height() - 1));
        const quint32 lastX = quint32(std::max(0, desktop.width() - 1));
        return Strut{values[0], values[1], values[2], values[3], 0, lastY, 0, lastY, 0, lastX, 0, lastX};
    }
    return std::nullopt;
}

QRect freeAreaOf(const QRect &monitor, const ReservedEdges &edges)
{
    // The published work area of this monitor: the one that lies most on it.
    const QRect *published = nullptr;
    for (const QRect &area : edges.monitorWorkAreas) {
        // Strictly greater, so an area that does not touch the monitor is never chosen, and of two
        // that cover it equally the first one wins.
        if (overlap(area, monitor) > (published ? overlap(*published, monitor) : 0))
            published = &area;
    }
    if (published)
        return published->intersected(monitor);

    QRect free = monitor;
    for (const Strut &strut : edges.struts) {
        for (const Band &band : bandsOf(strut, edges.desktop)) {
            // On two monitors side by side, a bottom panel whose range is x = 1920 to 3839 must
            // cost only the right one its strip.
            if (!band.rect.intersects(monitor))
                continue;
            switch (band.edge) {
            case Edge::left:
                // QRect's right() and bottom() are the last pixels inside, hence the + 1 and - 1
                // here. Taking the max or min means bands on the same edge do not add up: top
                // bands 30 and 50 deep leave the top at y = 50, not 80.
                free.setLeft(std::max(free.left(), band.rect.right() + 1));
                break;
            case Edge::right:
                free.setRight(std::min(free.right(), band.rect.left() - 1));
                break;
            case Edge::top:
                free.setTop(std::max(free.top(), band.rect.bottom() + 1));
                break;
            case Edge::bottom:
                free.setBottom(std::min(free.bottom(), band.rect.top() - 1));
                break;
            }
        }
    }
    // With several monitors this one rectangle spans them all and could cut a monitor for a panel
    // that lies on another.
    if (edges.workArea && monitor == QRect(QPoint(0, 0), edges.desktop))
        free = free.intersected(*edges.workArea);
    return free.isEmpty() ? monitor : free;
}

QRect monitorPixels(const QRect &geometry, qreal scale)
{
    // Only the size is scaled: a geometry of 1280x720 at scale 1.5 is a monitor of 1920x1080
    // pixels at the same origin.
    return QRect(geometry.topLeft(), (QSizeF(geometry.size()) * scale).toSize());
}

QRect inScreenCoordinates(const QRect &area, const QRect &geometry, qreal scale)
{
    const QPoint origin = geometry.topLeft();
    // Keeps a scale of zero or less from dividing by zero or mirroring the area.
    const qreal by = std::max<qreal>(scale, 0.01);
    // Rounded inwards: never a pixel of a panel.
    const auto inward = [by](int pixels, bool start) {
        // The tolerance of 1e-6 absorbs floating-point error, so that a quotient a hair off a
        // whole number does not lose a full unit. At scale 1.5 a top edge at 40 pixels gives 26.67
        // and becomes 27; a bottom edge at 1040 gives 693.33 and becomes 693.
        const qreal scaled = pixels / by;
        return int(start ? std::ceil(scaled - 1e-6) : std::floor(scaled + 1e-6));
    };
    const int left = origin.x() + inward(area.left() - origin.x(), true);
    const int top = origin.y() + inward(area.top() - origin.y(), true);
    // Uses the edge just past the area (x + width), not right(), so that it scales as a distance;
    // the 1 comes off again when the rectangle is made.
    const int right = origin.x() + inward(area.x() + area.width() - origin.x(), false);
    const int bottom = origin.y() + inward(area.y() + area.height() - origin.y(), false);
    const QRect inside(QPoint(left, top), QPoint(right - 1, bottom - 1));
    return inside.isEmpty() ? geometry : inside.intersected(geometry);
}

QRect FreeAreas::freeArea(const QScreen &screen)
{
    const std::optional<ReservedEdges> edges = reservedEdges();
    if (!edges)
        return screen.availableGeometry();
    const QRect geometry = screen.geometry();
    const qreal scale = screen.devicePixelRatio();
    return inScreenCoordinates(freeAreaOf(monitorPixels(geometry, scale), *edges), geometry, scale);
}

FreeAreas &FreeAreas::shared()
{
    return Shared<FreeAreas>::get();
}

std::unique_ptr<FreeAreas> FreeAreas::makeDefault()
{
    // The fake has no edges until someone sets them, so freeArea() then falls back to Qt's
    // available geometry.
    if (qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<X11FreeAreas>();
    // Elsewhere (offscreen) Qt's own answer.
    return std::make_unique<FakeFreeAreas>();
}

} // namespace tarnbolt::platform
