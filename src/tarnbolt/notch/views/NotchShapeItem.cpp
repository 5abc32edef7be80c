/*
 * Paints the island's plate and the soft shadow under it, both through NotchShape::path from the
 * item's current size and radii. A changed property is stored, then asks for a repaint and is
 * announced; Qt calls paint later, so several changes before a frame share one drawing. The shadow
 * reads the shared compositing state at each paint and leaves its area empty while that is
 * inactive.
 */
#include "tarnbolt/notch/views/NotchShapeItem.h"

#include "tarnbolt/notch/NotchIsland.h"

#include "platform/panels/Compositing.h"

#include <QPainter>

#include <cmath>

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
    // An equal value ends here, so a binding that writes the same radius again costs no repaint
    // and no signal.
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

NotchShadowItem::NotchShadowItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
    // The state belongs to the whole program and no copy is kept here, so a change must both
    // repaint and have readers of `drawn` ask again. With `this` as context the connection ends
    // with the item.
    connect(&platform::Compositing::shared(), &platform::Compositing::activeChanged, this, [this] {
        update();
        emit drawnChanged();
    });
}

void NotchShadowItem::setTopRadius(qreal radius)
{
    if (radius == m_topRadius)
        return;
    m_topRadius = radius;
    update();
    emit shapeChanged();
}

void NotchShadowItem::setBottomRadius(qreal radius)
{
    if (radius == m_bottomRadius)
        return;
    m_bottomRadius = radius;
    update();
    emit shapeChanged();
}

void NotchShadowItem::setMargin(qreal margin)
{
    if (margin == m_margin)
        return;
    m_margin = margin;
    update();
    emit shapeChanged();
}

bool NotchShadowItem::drawn() const
{
    return platform::Compositing::shared().isActive();
}

void NotchShadowItem::paint(QPainter *painter)
{
    // Undoes the margins: an item of 260 by 130 with margin 30 holds a plate of 200 by 100 at (30,
    // 0).
    const QRectF plate(m_margin, 0, width() - 2 * m_margin, height() - m_margin);
    if (!drawn() || plate.width() <= 0 || plate.height() <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // The blur as nested outlines, the outermost first: each band between
    // two outlines ends at the darkness a Gaussian blur (sigma half the
    // radius) gives at that distance from the edge. Layers add up as
    // 1 - (1 - a)(1 - b), so each adds what is left to reach its band's.
    const QRectF shape = plate.translated(0, kOffset);
    const qreal sigma = kRadius / 2;
    const auto darkness = [&](qreal outward) {
        return kOpacity * 0.5 * std::erfc(outward / (sigma * std::sqrt(2.0)));
    };
    constexpr qreal kStep = 1.5;
    qreal reached = 0;
    for (qreal outward = kRadius; outward >= -kRadius; outward -= kStep) {
        // Rises as the outlines move inward: about 0.01 at 18 outside the edge, 0.225 on it, 0.44
        // at 18 inside.
        const qreal wanted = darkness(outward);
        if (wanted <= reached)
            continue;
        // With 0.2 reached and 0.225 wanted, the layer is 1 - 0.775 / 0.8, about 0.031.
        const qreal layer = 1 - (1 - wanted) / (1 - reached);
        reached = wanted;
        // The top edge stays: the island hangs from the screen's edge.
        const QRectF rect = shape.adjusted(-outward, 0, outward, outward);
        // Inner outlines shrink: at 18 inside, a plate 36 wide or less has no width left.
        if (rect.width() <= 0 || rect.height() <= 0)
            continue;
        painter->setBrush(QColor::fromRgbF(0, 0, 0, float(layer)));
        painter->drawPath(NotchShape::path(
            rect, {std::max<qreal>(m_topRadius, 0), std::max<qreal>(m_bottomRadius + outward, 0)}));
    }
}

} // namespace tarnbolt
