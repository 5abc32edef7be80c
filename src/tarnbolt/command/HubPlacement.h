#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace tarnbolt {

// Where the hub puts its floating surfaces. Every rule is written here once,
// in the desktop's own coordinates (origin at the top left, y growing
// downwards), so that "above" means a smaller y everywhere else.
namespace HubPlacement {

// One screen: its whole frame and the part that panels and docks leave free.
struct Screen {
    QRectF frame;
    QRectF visibleFrame;
};

// The screens in the system's order, the first being the main one, each
// with its monitor's own free area (platform::FreeAreas) as visible frame.
QList<Screen> currentScreens();

// The screen a rectangle goes on: the one it overlaps most; on equal
// overlaps (none at all included) the one listed first. Null without screens.
const Screen *screenOf(const QRectF &rect, const QList<Screen> &screens);
// The screen of an anchor (the tray icon, or the pointer as a point): the one
// holding its centre, else the one it overlaps most. Null without screens.
const Screen *screenOfAnchor(const QRectF &anchor, const QList<Screen> &screens);
// The visible frame of the screen `rect` goes on (screenOf); empty without
// screens.
QRectF visibleFrameAround(const QRectF &rect, const QList<Screen> &screens);
QRectF visibleFrameAround(const QRectF &rect);

// The margin kept free along the edges of the visible frame.
constexpr qreal kScreenMargin = 8;

// Moves `rect` into the visible frame (less the margin) of the screen it
// overlaps most; on equal overlaps (none at all included) the screen listed
// first wins. The size is kept: a rectangle too large for the area ends up
// against its left and bottom edges. Without screens the rectangle comes back
// unchanged.
QRectF fitOnScreen(const QRectF &rect, const QList<Screen> &screens);
QRectF fitOnScreen(const QRectF &rect);

// A panel's size bounded by the visible frame less the margin on each
// side: a panel is never taller (or wider) than that, and its view scrolls
// what does not fit. An empty frame sets no limit.
QSizeF boundedToScreen(const QSizeF &size, const QRectF &visibleFrame);

// The bubble's side: 46 in the glow style (or with no style stored), 58 otherwise.
QSizeF bubbleSize(const std::optional<QString> &storedStyle);

// The bubble's top-left corner when none is remembered: its left edge 86
// left of the visible frame's right edge, its bottom edge on the frame's
// vertical middle.
QPointF defaultBubbleOrigin(const QRectF &visibleFrame, const QSizeF &size);

// The bubble re-sized about its centre.
QRectF resizedAboutCentre(const QRectF &frame, const QSizeF &size);

// A new prompt panel beside the bubble: its right edge 12 left of the
// bubble, its top edge 80 above the bubble's top.
QRectF promptBesideBubble(const QRectF &bubble, const QSizeF &size);

// Whether a panel hangs below its anchor or stands above it. The tray of a
// Linux panel can be at the top or at the bottom of the screen: an anchor in
// the lower half of its screen opens its panel upwards, mirrored about the
// anchor, so that the panel never covers the icon it belongs to.
bool opensUpwards(const QRectF &anchor, const QList<Screen> &screens);

// The prompt panel under the status item (not fitted): its right edge 40
// right of the anchor's right edge, its top 8 below the anchor's bottom (or,
// opening upwards, its bottom 8 above the anchor's top).
QRectF promptUnderStatusItem(const QRectF &anchor, const QSizeF &size, bool upwards = false);

// The menu-bar panel under the status item (not fitted): its right edge 8
// right of the anchor's right edge, its top 6 below the anchor's bottom (or
// its bottom 6 above the anchor's top).
QRectF menuBarPanelUnderStatusItem(const QRectF &anchor, const QSizeF &size, bool upwards = false);

// Every side surface (a panel or side view that stands beside its host
// panel): beside `host` on the `preferred` side with `gap` between them, or
// on the other side when the preferred one has no room in `visibleFrame`,
// top edges aligned. It lies inside the visible frame whatever happens: its
// size is at most the frame's, and it is moved in along both axes. An empty
// frame sets no limit.
enum class Side { left, right };
QRectF besideHost(const QRectF &host, const QSizeF &size, const QRectF &visibleFrame, Side preferred, qreal gap = 0);

// A panel fitted on the screen that would cover the bubble goes to the
// bubble's other side instead (12 right of it), when it has room there;
// otherwise, and when it covers nothing, `fitted` comes back.
QRectF clearOfBubble(const QRectF &fitted, const QRectF &bubble, const QList<Screen> &screens);

// The prompt panel re-sized to its content with its top-right corner kept.
QRectF keepTopRight(const QRectF &frame, const QSizeF &size);

// Whether two frames differ by more than 1 in width, height, x or y.
bool differsNoticeably(const QRectF &a, const QRectF &b);

// The command window: its centre 80 above the centre of the visible frame,
// then moved in (and its size bounded) so that it lies inside the visible
// frame less the margin, at every size and scale. An empty frame sets no
// limit.
QRectF commandWindowFrame(const QRectF &visibleFrame, const QSizeF &size);
// Its height: what the content wants, at least 320; its width is 620.
QSizeF commandWindowSize(qreal fittingHeight);
// The command window re-fitted to its content: its height as above but at
// most the visible frame's height less the margins (an empty frame sets no
// limit), its top edge kept inside the margin; raised just enough when its
// bottom would leave the visible frame less the margin.
QRectF commandWindowRefitted(const QRectF &frame, qreal fittingHeight, const QRectF &visibleFrame);
// The open command window when the visible frame changes (a panel or dock
// comes or goes): it stays where it is while it lies inside the new frame
// less the margin, so that nothing jumps under the pointer; else only what
// it must to come back in (on whole pixels), its size bounded as above.
QRectF commandWindowKeptInside(const QRectF &frame, qreal fittingHeight, const QRectF &visibleFrame);

// The screen the user is on, as an index into `frames` (all in the same
// coordinates): the one holding the centre of the window with the keyboard,
// else the one that window overlaps most; without such a window (or one on
// no screen) the one under the pointer; else the first, the main screen.
// -1 without screens.
qsizetype screenOfUser(const QList<QRectF> &frames, const std::optional<QRectF> &focusedWindow,
                       const std::optional<QPointF> &pointer);

// The hide hint in the top-right corner: 16 from the right edge, 12 below the top.
QPointF hideHintOrigin(const QRectF &visibleFrame, const QSizeF &size);

} // namespace HubPlacement

} // namespace tarnbolt
