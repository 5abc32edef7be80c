/*
 * Turns a list of points from QML into a painted polyline. The list is converted once, when it is
 * set; each paint then fits the stroke into the inset area, trims it to the progress and draws it.
 * The fitted path is not stored, so a new size or progress needs only a repaint. The setters
 * return early on an unchanged value, which spares needless signals and repaints.
 */
#include "tarnbolt/gestureswindow/StrokeShape.h"

#include <QLineF>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace tarnbolt {

using gestures::Stroke;

StrokeShape::StrokeShape(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

QPainterPath StrokeShape::path(const Stroke &points, const QRectF &rect)
{
    QPainterPath line;
    if (points.isEmpty())
        return line;
    // The bounds start at the first point rather than at zero, which would pull the origin into
    // them.
    double left = points.first().x(), right = left, top = points.first().y(), bottom = top;
    for (const QPointF &point : points) {
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    const QRectF bounds(QPointF(left, top), QPointF(right, bottom));
    // The floor of 1 keeps a flat stroke from dividing by zero. Points (0,0) and (0,50) in a 100
    // by 100 rect give min(100 / 1, 100 / 50) = 2, so the line becomes 100 high and stays centred.
    const double scale = std::min(rect.width() / std::max(bounds.width(), 1.0),
                                  rect.height() / std::max(bounds.height(), 1.0));
    const QPointF offset = rect.center() - scale * bounds.center();
    line.moveTo(points.first() * scale + offset);
    for (qsizetype i = 1; i < points.size(); ++i)
        line.lineTo(points[i] * scale + offset);
    return line;
}

QPainterPath StrokeShape::trimmed(const QPainterPath &polyline, double fraction)
{
    if (polyline.elementCount() == 0 || fraction <= 0)
        return {};
    if (fraction >= 1)
        return polyline;
    double total = 0;
    // Elements are read as plain corner points, so the path must be one run of straight lines;
    // curves or a second moveTo would be measured wrongly.
    for (int i = 1; i < polyline.elementCount(); ++i)
        total += QLineF(polyline.elementAt(i - 1), polyline.elementAt(i)).length();
    double left = total * fraction;
    QPainterPath part;
    part.moveTo(polyline.elementAt(0));
    for (int i = 1; i < polyline.elementCount(); ++i) {
        const QLineF segment(polyline.elementAt(i - 1), polyline.elementAt(i));
        // With segments of 30 and 70 and a fraction of 0.5, `left` starts at 50: the first segment
        // is taken whole, leaving 20, and the second is cut at 20/70 of its length.
        if (segment.length() >= left) {
            // A segment without length has nothing to cut, and dividing by it would give no valid
            // position.
            if (segment.length() > 0)
                part.lineTo(segment.pointAt(left / segment.length()));
            break;
        }
        part.lineTo(segment.p2());
        left -= segment.length();
    }
    return part;
}

Stroke StrokeShape::strokeFrom(const QVariantList &points)
{
    Stroke stroke;
    stroke.reserve(points.size());
    for (const QVariant &value : points) {
        // The list check sends [x, y] pairs to the branch below, whatever canConvert answers for a
        // list.
        if (value.canConvert<QPointF>() && value.typeId() != QMetaType::QVariantList) {
            stroke.append(value.toPointF());
            continue;
        }
        const QVariantList pair = value.toList();
        // Shorter entries are dropped, so the stroke can have fewer points than the list.
        if (pair.size() >= 2)
            stroke.append(QPointF(pair[0].toDouble(), pair[1].toDouble()));
    }
    return stroke;
}

QVariantList StrokeShape::pointsOf(const Stroke &stroke)
{
    QVariantList list;
    list.reserve(stroke.size());
    for (const QPointF &point : stroke)
        list.append(point);
    return list;
}

void StrokeShape::setPointList(const QVariantList &points)
{
    const Stroke stroke = strokeFrom(points);
    if (stroke == m_points)
        return;
    m_points = stroke;
    Q_EMIT pointsChanged();
    update();
}

void StrokeShape::setProgress(double progress)
{
    progress = std::clamp(progress, 0.0, 1.0);
    // qFuzzyCompare is relative and hardly ever matches against 0, a normal value here, so both
    // sides are shifted by 1.
    if (qFuzzyCompare(progress + 1, m_progress + 1))
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
    update();
}

void StrokeShape::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void StrokeShape::setLineWidth(double width)
{
    if (qFuzzyCompare(width, m_lineWidth))
        return;
    m_lineWidth = width;
    Q_EMIT lineWidthChanged();
    update();
}

void StrokeShape::setInset(double inset)
{
    if (qFuzzyCompare(inset + 1, m_inset + 1))
        return;
    m_inset = inset;
    Q_EMIT insetChanged();
    update();
}

void StrokeShape::paint(QPainter *painter)
{
    const QRectF area = QRectF(0, 0, width(), height()).adjusted(m_inset, m_inset, -m_inset, -m_inset);
    const QPainterPath line = trimmed(path(m_points, area), m_progress);
    // An empty path or a lone starting point has no line to draw, as with progress 0 or a single
    // point.
    if (line.elementCount() < 2)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, m_lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(line);
}

} // namespace tarnbolt
