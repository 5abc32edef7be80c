/*
 * Calculates where the program's windows, bubble and panels go, as plain geometry in coordinates
 * whose y grows downwards. Callers pass in rectangles and a list of screens; only currentScreens()
 * and the two overloads built on it ask the system. A typical path picks a screen by overlap,
 * takes its visible frame, shrinks that by kScreenMargin and pushes the rectangle inside. An empty
 * screen list or an empty visible frame means the screen is unknown, and the functions that test
 * for it then return a result that is not fitted to any screen.
 */
#include "tarnbolt/command/HubPlacement.h"

#include "platform/display/FreeAreas.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace tarnbolt::HubPlacement {

namespace {

constexpr qreal kBubbleGlow = 46;
constexpr qreal kBubbleOther = 58;

qreal overlapArea(const QRectF &a, const QRectF &b)
{
    const QRectF common = a.intersected(b);
    if (common.isEmpty())
        return 0;
    return common.width() * common.height();
}

// Whether `point` lies on `rect`, its right and bottom edges excluded: the
// pixel at x = 1366 belongs to the monitor that starts there.
bool holds(const QRectF &rect, const QPointF &point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top()
        && point.y() < rect.bottom();
}

} // namespace

QList<Screen> currentScreens()
{
    QList<Screen> screens;
    // Without a GUI application there are no screens to ask, and the empty list makes the fitting
    // functions leave rectangles as they are.
    if (!qGuiApp)
        return screens;
    QList<QScreen *> all = QGuiApplication::screens();
    // The main screen first, the others in the system's order.
    if (QScreen *primary = QGuiApplication::primaryScreen()) {
        // Moving the primary screen to the front matters beyond looks: screenOf() and
        // screenOfAnchor() fall back to the first entry.
        all.removeAll(primary);
        all.prepend(primary);
    }
    platform::FreeAreas &free = platform::FreeAreas::shared();
    for (QScreen *screen : all)
        screens.append({QRectF(screen->geometry()), QRectF(free.freeArea(*screen))});
    return screens;
}

// The screen that shares the largest area with the rectangle; on a tie, or with no overlap at all,
// the earlier one wins. The pointer refers into the caller's list and is valid only as long as
// that list is unchanged.
const Screen *screenOf(const QRectF &rect, const QList<Screen> &screens)
{
    if (screens.isEmpty())
        return nullptr;
    const Screen *best = &screens.first();
    qreal bestArea = overlapArea(rect, best->frame);
    for (const Screen &screen : screens) {
        const qreal area = overlapArea(rect, screen.frame);
        if (area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    return best;
}

// Like screenOf(), but the screen that holds the anchor's centre beats any overlap. A centre on
// the edge shared by two screens is in both, and the first one listed wins.
const Screen *screenOfAnchor(const QRectF &anchor, const QList<Screen> &screens)
{
    if (screens.isEmpty())
        return nullptr;
    const Screen *best = &screens.first();
    qreal bestArea = -1;
    for (const Screen &screen : screens) {
        // A point-sized anchor (the pointer) counts by containment.
        const qreal area = screen.frame.contains(anchor.center()) ? 1e12 : overlapArea(anchor, screen.frame);
        if (area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    return best;
}

QRectF visibleFrameAround(const QRectF &rect, const QList<Screen> &screens)
{
    const Screen *screen = screenOf(rect, screens);
    return screen ? screen->visibleFrame : QRectF();
}

QRectF visibleFrameAround(const QRectF &rect)
{
    // The temporary list lives until this statement ends, and the frame is returned by value, so
    // no pointer into it escapes.
    return visibleFrameAround(rect, currentScreens());
}

QRectF fitOnScreen(const QRectF &rect, const QList<Screen> &screens)
{
    const Screen *best = screenOf(rect, screens);
    if (!best)
        return rect;
    const QRectF area = best->visibleFrame.adjusted(kScreenMargin, kScreenMargin, -kScreenMargin, -kScreenMargin);
    QRectF fitted = rect;
    // Right before left, so a rectangle wider than the area ends up flush with the left edge and
    // runs over on the right.
    if (fitted.right() > area.right())
        fitted.moveRight(area.right());
    if (fitted.left() < area.left())
        fitted.moveLeft(area.left());
    // First against the top edge, then against the bottom one: a rectangle
    // taller than the area sits on its bottom edge.
    if (fitted.top() < area.top())
        fitted.moveTop(area.top());
    if (fitted.bottom() > area.bottom())
        fitted.moveBottom(area.bottom());
    return fitted;
}

QSizeF boundedToScreen(const QSizeF &size, const QRectF &visibleFrame)
{
    if (visibleFrame.isEmpty())
        return size;
    return size.boundedTo(visibleFrame.adjusted(kScreenMargin, kScreenMargin, -kScreenMargin, -kScreenMargin).size());
}

QRectF fitOnScreen(const QRectF &rect)
{
    return fitOnScreen(rect, currentScreens());
}

// No stored style counts as "glow" and gives a side of 46; any other value gives 58.
QSizeF bubbleSize(const std::optional<QString> &storedStyle)
{
    const bool glow = !storedStyle || *storedStyle == QLatin1String("glow");
    const qreal side = glow ? kBubbleGlow : kBubbleOther;
    return {side, side};
}

// The bubble's bottom edge lies on the vertical middle: in a 1920 by 1080 frame at the origin, a
// 46 by 46 bubble starts at (1834, 494).
QPointF defaultBubbleOrigin(const QRectF &visibleFrame, const QSizeF &size)
{
    return {visibleFrame.right() - 86, visibleFrame.center().y() - size.height()};
}

QRectF resizedAboutCentre(const QRectF &frame, const QSizeF &size)
{
    const QPointF centre = frame.center();
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()};
}

// Tries the place 12 to the right of the bubble. Fitting that to the screen may push it back over
// the bubble, and then the original position is kept, overlap included.
QRectF clearOfBubble(const QRectF &fitted, const QRectF &bubble, const QList<Screen> &screens)
{
    if (bubble.isEmpty() || !fitted.intersects(bubble))
        return fitted;
    QRectF right = fitted;
    right.moveLeft(bubble.right() + 12);
    right = fitOnScreen(right, screens);
    return right.intersects(bubble) ? fitted : right;
}

// To the left of the bubble with a gap of 12, its top 80 above the bubble's. Nothing here keeps it
// on the screen.
QRectF promptBesideBubble(const QRectF &bubble, const QSizeF &size)
{
    return {bubble.left() - size.width() - 12, bubble.top() - 80, size.width(), size.height()};
}

// True when the anchor lies in the lower half of its screen, as with a panel at the bottom: on a
// 1080 high screen at y 0, a centre at 1060 opens upwards. Without a screen the answer is
// downwards.
bool opensUpwards(const QRectF &anchor, const QList<Screen> &screens)
{
    const Screen *screen = screenOfAnchor(anchor, screens);
    return screen && anchor.center().y() > screen->frame.center().y();
}

// The right edge reaches 40 past the anchor's: with the anchor ending at 1800 and a width of 400,
// x is 1440. Upwards, the height is subtracted so that the bottom edge stays 8 above the anchor.
QRectF promptUnderStatusItem(const QRectF &anchor, const QSizeF &size, bool upwards)
{
    const qreal y = upwards ? anchor.top() - 8 - size.height() : anchor.bottom() + 8;
    return {anchor.right() + 40 - size.width(), y, size.width(), size.height()};
}

QRectF menuBarPanelUnderStatusItem(const QRectF &anchor, const QSizeF &size, bool upwards)
{
    const qreal y = upwards ? anchor.top() - 6 - size.height() : anchor.bottom() + 6;
    return {anchor.right() + 8 - size.width(), y, size.width(), size.height()};
}

// Puts the frame on the preferred side, switches to the other side if it would leave the visible
// frame, then clamps. With a host from 100 to 700, a frame from 0 to 1000, width 280 and gap 10,
// the left side would start at -190, so it goes to 710. If neither side has room, the clamp lets
// it cover part of the host.
QRectF besideHost(const QRectF &host, const QSizeF &size, const QRectF &visibleFrame, Side preferred, qreal gap)
{
    QSizeF fitted = size;
    // Shrinking first keeps the upper limits of the clamps below from falling under the lower
    // ones, which std::clamp does not allow.
    if (!visibleFrame.isEmpty())
        fitted = fitted.boundedTo(visibleFrame.size());
    const qreal onLeft = host.left() - gap - fitted.width();
    const qreal onRight = host.right() + gap;
    QRectF frame(QPointF(preferred == Side::left ? onLeft : onRight, host.top()), fitted);
    if (visibleFrame.isEmpty())
        return frame;
    if (preferred == Side::left && frame.left() < visibleFrame.left())
        frame.moveLeft(onRight);
    else if (preferred == Side::right && frame.right() > visibleFrame.right())
        frame.moveLeft(onLeft);
    frame.moveLeft(std::clamp(frame.left(), visibleFrame.left(), visibleFrame.right() - fitted.width()));
    frame.moveTop(std::clamp(frame.top(), visibleFrame.top(), visibleFrame.bottom() - fitted.height()));
    return frame;
}

// The top right corner stays put, so a change of size moves the left and bottom edges only.
QRectF keepTopRight(const QRectF &frame, const QSizeF &size)
{
    return {frame.right() - size.width(), frame.top(), size.width(), size.height()};
}

// A difference of exactly 1 still counts as equal.
bool differsNoticeably(const QRectF &a, const QRectF &b)
{
    return std::abs(a.width() - b.width()) > 1 || std::abs(a.height() - b.height()) > 1
        || std::abs(a.left() - b.left()) > 1 || std::abs(a.top() - b.top()) > 1;
}

// Centres the window horizontally, with its middle 80 above the frame's: in a 1920 by 1080 frame
// at the origin, a 620 by 320 window goes to (650, 300).
QRectF commandWindowFrame(const QRectF &visibleFrame, const QSizeF &size)
{
    const QPointF centre = visibleFrame.center();
    if (visibleFrame.isEmpty())
        return {centre.x() - size.width() / 2, centre.y() - 80 - size.height() / 2, size.width(), size.height()};
    const QSizeF bounded = boundedToScreen(size, visibleFrame);
    const QRectF placed(centre.x() - bounded.width() / 2, centre.y() - 80 - bounded.height() / 2, bounded.width(),
                        bounded.height());
    // On whole pixels: a window placed half a pixel off would be widened by one.
    const QRectF fitted = fitOnScreen(placed, {{visibleFrame, visibleFrame}});
    return {QPointF(std::round(fitted.left()), std::round(fitted.top())), fitted.size()};
}

QSizeF commandWindowSize(qreal fittingHeight)
{
    return {620, std::max<qreal>(fittingHeight, 320)};
}

// Keeps the left edge, and the top where possible, so the window grows downwards; it moves up only
// when its bottom would pass the area. With an area from 10 to 1070, a top of 800 and a height of
// 400, the top becomes 670.
QRectF commandWindowRefitted(const QRectF &frame, qreal fittingHeight, const QRectF &visibleFrame)
{
    QSizeF size = commandWindowSize(fittingHeight);
    if (visibleFrame.isEmpty())
        return {frame.topLeft(), size};
    size = boundedToScreen(size, visibleFrame);
    const QRectF area = visibleFrame.adjusted(kScreenMargin, kScreenMargin, -kScreenMargin, -kScreenMargin);
    qreal top = std::max(frame.top(), area.top());
    if (top + size.height() > area.bottom())
        top = std::max(area.top(), area.bottom() - size.height());
    return {QPointF(frame.left(), top), size};
}

QRectF commandWindowKeptInside(const QRectF &frame, qreal fittingHeight, const QRectF &visibleFrame)
{
    if (visibleFrame.isEmpty())
        return {frame.topLeft(), commandWindowSize(fittingHeight)};
    const QRectF sized(frame.topLeft(), boundedToScreen(commandWindowSize(fittingHeight), visibleFrame));
    // A list with this one frame as the only screen makes fitOnScreen() use it and no other.
    // Unlike commandWindowRefitted(), this can also move the window sideways.
    const QRectF fitted = fitOnScreen(sized, {{visibleFrame, visibleFrame}});
    return {QPointF(std::round(fitted.left()), std::round(fitted.top())), fitted.size()};
}

// Returns an index into frames, or -1 if there are none. The focused window decides first, then
// the pointer, then the first screen.
qsizetype screenOfUser(const QList<QRectF> &frames, const std::optional<QRectF> &focusedWindow,
                       const std::optional<QPointF> &pointer)
{
    if (frames.isEmpty())
        return -1;
    if (focusedWindow) {
        qsizetype best = -1;
        qreal bestArea = 0;
        for (qsizetype i = 0; i < frames.size(); ++i) {
            // The centre decides at once, even if an earlier screen already had some overlap. The
            // largest overlap serves only when the centre is on no screen, and a window that
            // touches none leaves the choice to the pointer.
            if (holds(frames[i], focusedWindow->center()))
                return i;
            const qreal area = overlapArea(*focusedWindow, frames[i]);
            if (area > bestArea) {
                best = i;
                bestArea = area;
            }
        }
        if (best >= 0)
            return best;
    }
    if (pointer) {
        for (qsizetype i = 0; i < frames.size(); ++i) {
            if (holds(frames[i], *pointer))
                return i;
        }
    }
    return 0;
}

// The top right corner of the visible frame, 16 in from the right and 12 down.
QPointF hideHintOrigin(const QRectF &visibleFrame, const QSizeF &size)
{
    return {visibleFrame.right() - size.width() - 16, visibleFrame.top() + 12};
}

} // namespace tarnbolt::HubPlacement
