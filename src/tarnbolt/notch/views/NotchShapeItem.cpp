#include "tarnbolt/notch/views/NotchShapeItem.h"

#include "tarnbolt/notch/NotchIsland.h"

#include <QPainter>

namespace tarnbolt {

NotchShapeItem::NotchShapeItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void NotchShapeItem::setTopRadius(qreal radius)
{
    if (radius == m_topRadius)
        return;
    m_topRadius = radius;
    update();
    emit shapeChanged();
}

void NotchShapeItem::setBottomRadius(qreal radius)
{
    if (radius == m_bottomRadius)
        return;
    m_bottomRadius = radius;
    update();
    emit shapeChanged();
}

void NotchShapeItem::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    emit shapeChanged();
}

void NotchShapeItem::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    painter->drawPath(NotchShape::path(QRectF(0, 0, width(), height()), {m_topRadius, m_bottomRadius}));
}

} // namespace tarnbolt
