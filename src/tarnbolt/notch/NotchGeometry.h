#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace tarnbolt {

// Every rectangle here is in the desktop's coordinates: origin at the top
// left of the virtual screen, y growing downwards. The island hangs from a
// screen's top edge, so "the top edge" is the smallest y.

// One screen as the island sees it. A built-in display with a camera housing
// reports a top inset and the two areas left and right of the housing; no
// Linux screen does, so those stay empty outside tests.
struct NotchScreen {
    QRectF frame;
    QRectF visibleFrame; // the part that panels and docks leave free
    qreal topInset = 0;
    std::optional<QRectF> auxiliaryTopLeft;
    std::optional<QRectF> auxiliaryTopRight;

    bool operator==(const NotchScreen &) const = default;
};

// The screen the island belongs to and its notch: the real camera housing,
// or the one drawn in its place.
struct NotchGeometry {
    QRectF screenFrame;
    QSizeF notchSize;
    bool hasNotch = false;

    // The width of the drawn notch on a screen without a housing, and its
    // height when nothing above the visible frame tells one.
    static constexpr qreal kVirtualWidth = 190;
    static constexpr qreal kVirtualFallbackHeight = 24;

    // A real notch when the screen has a top inset and both areas beside the
    // housing: as wide as what they leave, as tall as the inset. Otherwise a
    // drawn notch 190 wide, as tall as the strip above the visible frame
    // (a top panel's height), or 24 when there is none.
    static NotchGeometry measure(const NotchScreen &screen);

    bool operator==(const NotchGeometry &) const = default;
};

namespace NotchLayout {

// The panel's margin on the left, the right and below the island: room for
// the island's shadow.
constexpr qreal kShadowMargin = 30;

// The screen (its index) that holds `point`: the first in the list whose
// frame has left <= x < right and top <= y <= bottom. The top edge counts
// (the pointer pressed against it); a point on the seam of two side-by-side
// screens belongs to the right-hand one. None when no screen holds it.
std::optional<int> screenContaining(QPointF point, const QList<NotchScreen> &screens);

// The screen the island uses when nothing else decides: the first with a
// top inset (a display with a camera housing), else the main one, else the
// first. None without screens.
std::optional<int> preferredScreen(const QList<NotchScreen> &screens, std::optional<int> mainScreen);

// Where resting the pointer opens the island: centred on the screen,
// notch width + 16 wide, from 1 above the top edge down to the notch's
// height below it (a real notch) or 4 below it (a drawn one).
QRectF hotZone(const NotchGeometry &geometry);

// The panel for an island of `island`: 60 wider and 30 taller, centred on
// the screen, its top edge on the screen's top edge.
QRectF panelFrame(const NotchGeometry &geometry, QSizeF island);

// The island itself, centred on the screen with its top on the top edge.
QRectF islandRect(const NotchGeometry &geometry, QSizeF island);

// The island inside its panel (panel coordinates).
QRectF islandInPanel(QSizeF island);

// Where the pointer still counts as being at the open island: its rectangle
// grown by 14 on every side and moved 1 up, or the hot zone.
bool pointerAtIsland(QPointF pointer, const NotchGeometry &geometry, QSizeF island);

} // namespace NotchLayout

} // namespace tarnbolt
