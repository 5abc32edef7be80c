/*
 * Draws a ring gauge as a full track with an arc over it, both along one circle centred in the
 * item. The setters bring values into range and hand them to one helper, which stores, repaints
 * and signals only on a real change.
 */
#include "tarnbolt/notch/views/RingArcItem.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace tarnbolt {

RingArcItem::RingArcItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

template<typename T>
void RingArcItem::change(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    update();
    emit ringChanged();
}

void RingArcItem::setShare(qreal share)
{
    // Clamped before the comparison, so 1.5 on a ring already at 1 changes nothing.
    change(m_share, std::clamp<qreal>(share, 0, 1));
}

void RingArcItem::setTint(const QColor &tint)
{
    change(m_tint, tint);
}

void RingArcItem::setTrack(const QColor &track)
{
    change(m_track, track);
}

void RingArcItem::setLineWidth(qreal width)
{
    change(m_lineWidth, std::max<qreal>(width, 0));
}

void RingArcItem::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    if (side <= m_lineWidth)
        return;
    // A pen paints half its width on either side of the path, so the circle moves in by that half.
    // A 40 by 60 item with line width 6 gets a circle 34 wide at (3, 13).
    const qreal inset = m_lineWidth / 2;
    const QRectF ring((width() - side) / 2 + inset, (height() - side) / 2 + inset, side - m_lineWidth,
                      side - m_lineWidth);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(m_track, m_lineWidth));
    painter->drawEllipse(ring);
    if (m_share <= 0)
        return;
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0, m_tint.lighter(120));
    shade.setColorAt(1, m_tint);
    painter->setPen(QPen(QBrush(shade), m_lineWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles are in sixteenths of a degree, counter-clockwise from
    // 3 o'clock: start at 12 and sweep clockwise.
    painter->drawArc(ring, 90 * 16, -qRound(m_share * 360 * 16));
}

} // namespace tarnbolt
