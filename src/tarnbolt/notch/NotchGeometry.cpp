/*
 * Computes where the island, its panel and its pointer areas lie on a screen, without keeping
 * state. A screen is first measured into a NotchGeometry, and the layout functions then place
 * their rectangles from its frame and notch size. They share the same horizontal centre and top
 * edge, which keeps the panel, the island and the hot zone aligned.
 */
#include "tarnbolt/notch/NotchGeometry.h"

#include <algorithm>

namespace tarnbolt {

NotchGeometry NotchGeometry::measure(const NotchScreen &screen)
{
    NotchGeometry geometry;
    geometry.screenFrame = screen.frame;
    // All three are needed for a real notch. A frame 1500 wide with side areas of 650 each leaves
    // a notch 200 wide.
    if (screen.topInset > 0 && screen.auxiliaryTopLeft && screen.auxiliaryTopRight) {
        geometry.notchSize = QSizeF(screen.frame.width() - screen.auxiliaryTopLeft->width()
                                        - screen.auxiliaryTopRight->width(),
                                    screen.topInset);
        geometry.hasNotch = true;
        return geometry;
    }
    // The strip between the screen's top edge and its free area: a top panel.
    const qreal strip = screen.visibleFrame.top() - screen.frame.top();
    // The strip is relative to the screen's own top: a frame starting at y 1080 with its free area
    // at 1108 gives 28. A strip of zero or less gives 24.
    geometry.notchSize = QSizeF(kVirtualWidth, strip > 0 ? strip : kVirtualFallbackHeight);
    return geometry;
}

namespace NotchLayout {

std::optional<int> screenContaining(QPointF point, const QList<NotchScreen> &screens)
{
    for (int i = 0; i < screens.size(); ++i) {
        const QRectF &frame = screens[i].frame;
        // On stacked screens the shared edge matches both frames, so the list order decides there.
        if (frame.left() <= point.x() && point.x() < frame.right() && frame.top() <= point.y()
            && point.y() <= frame.bottom())
            return i;
    }
    return std::nullopt;
}

std::optional<int> preferredScreen(const QList<NotchScreen> &screens, std::optional<int> mainScreen)
{
    for (int i = 0; i < screens.size(); ++i) {
        if (screens[i].topInset > 0)
            return i;
    }
    // An index outside the list is ignored and the first screen is used.
    if (mainScreen && *mainScreen >= 0 && *mainScreen < screens.size())
        return mainScreen;
    if (!screens.isEmpty())
        return 0;
    return std::nullopt;
}

QRectF hotZone(const NotchGeometry &geometry)
{
    const qreal width = geometry.notchSize.width() + 16;
    const qreal below = geometry.hasNotch ? geometry.notchSize.height() : 4;
    const QRectF &frame = geometry.screenFrame;
    // The extra 1 in height makes up for starting 1 higher: a drawn notch at top 0 gives a zone
    // 206 wide from y -1 to 4.
    return QRectF(frame.center().x() - width / 2, frame.top() - 1, width, below + 1);
}

QRectF panelFrame(const NotchGeometry &geometry, QSizeF island)
{
    const QSizeF panel(island.width() + 2 * kShadowMargin, island.height() + kShadowMargin);
    const QRectF &frame = geometry.screenFrame;
    return QRectF(QPointF(frame.center().x() - panel.width() / 2, frame.top()), panel);
}

QRectF islandRect(const NotchGeometry &geometry, QSizeF island)
{
    const QRectF &frame = geometry.screenFrame;
    return QRectF(QPointF(frame.center().x() - island.width() / 2, frame.top()), island);
}

QRectF islandInPanel(QSizeF island)
{
    // Has to agree with panelFrame: the panel starts kShadowMargin left of the island and at the
    // same top, so this offset lands exactly on islandRect.
    return QRectF(QPointF(kShadowMargin, 0), island);
}

bool pointerAtIsland(QPointF pointer, const NotchGeometry &geometry, QSizeF island)
{
    // For a screen top of 0 and an island 100 tall, this reaches from y -15 to 113.
    const QRectF area = islandRect(geometry, island).adjusted(-14, -14, 14, 14).translated(0, -1);
    return area.contains(pointer) || hotZone(geometry).contains(pointer);
}

} // namespace NotchLayout

} // namespace tarnbolt
