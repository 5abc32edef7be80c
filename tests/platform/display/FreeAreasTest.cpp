// Each monitor's free area from what the desktop reserves: the panels'
// struts on one or two monitors, the window manager's work areas, and the
// way back into Qt's coordinates of a scaled screen.

#include "platform/display/FreeAreas.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tarnbolt::platform;

namespace {

std::string text(const QRect &rect)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()).toStdString();
}

// A panel's _NET_WM_STRUT_PARTIAL.
Strut partial(std::vector<quint32> values)
{
    return *Strut::fromValues(values, {});
}

TEST(FreeAreas, EachMonitorLosesOnlyTheEdgesItsOwnPanelsKeep)
{
    const QRect left(0, 0, 1366, 768), right(1366, 0, 1366, 768);
    // tint2 at the bottom of each monitor: 30 high, each over its own monitor's width.
    const Strut leftBottom = partial({0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 1365});
    const Strut rightBottom = partial({0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 1366, 2731});
    const Strut rightTop = partial({0, 0, 30, 0, 0, 0, 0, 0, 1366, 2731, 0, 0});
    // A monitor 1366 x 768 right of a 1920 x 1080 one, tops aligned: its
    // bottom panel keeps 342 of the 1080 high desktop, over its width only.
    const QRect tall(0, 0, 1920, 1080), lowRight(1920, 0, 1366, 768);
    const Strut lowRightBottom = partial({0, 0, 0, 342, 0, 0, 0, 0, 0, 0, 1920, 3285});
    const Strut leftEdge = partial({40, 0, 0, 0, 0, 767, 0, 0, 0, 0, 0, 0});

    struct Case {
        const char *name;
        QRect monitor;
        ReservedEdges edges;
        QRect expected;
    } cases[] = {
        {"left monitor, a panel on each", left, {{2732, 768}, {leftBottom, rightBottom}, {}, QRect(0, 0, 2732, 738)},
         QRect(0, 0, 1366, 738)},
        {"right monitor, a panel on each", right, {{2732, 768}, {leftBottom, rightBottom}, {}, QRect(0, 0, 2732, 738)},
         QRect(1366, 0, 1366, 738)},
        {"left monitor, the panel on the right one only", left, {{2732, 768}, {rightBottom}, {}, {}}, left},
        {"right monitor, its panel at the top", right, {{2732, 768}, {leftBottom, rightTop}, {}, {}},
         QRect(1366, 30, 1366, 738)},
        {"a short monitor beside a tall one", lowRight, {{3286, 1080}, {lowRightBottom}, {}, {}},
         QRect(1920, 0, 1366, 738)},
        {"the tall one keeps its bottom", tall, {{3286, 1080}, {lowRightBottom}, {}, {}}, tall},
        {"a panel at the left edge", left, {{1366, 768}, {leftEdge}, {}, {}}, QRect(40, 0, 1326, 768)},
        {"the older strut holds its whole edge", right,
         {{2732, 768}, {*Strut::fromValues({0, 0, 0, 30}, {2732, 768})}, {}, {}}, QRect(1366, 0, 1366, 738)},
        {"a strut whose range runs backwards keeps nothing", left,
         {{1366, 768}, {partial({0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 900, 100})}, {}, {}}, left},
        {"a strut that would keep all of it is ignored", left,
         {{1366, 768}, {partial({0, 0, 768, 0, 0, 0, 0, 0, 0, 1365, 0, 0})}, {}, {}}, left},
        // The window manager's own work area of each monitor wins.
        {"published work areas", right,
         {{2732, 768}, {leftBottom}, {QRect(0, 27, 1366, 741), QRect(1366, 27, 1366, 700)}, {}},
         QRect(1366, 27, 1366, 700)},
        // Its one work area counts where the monitor is the whole desktop
        // (margins of its own), never across two monitors.
        {"one monitor: the work area's margin", QRect(0, 0, 1366, 768),
         {{1366, 768}, {partial({0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 1365})}, {}, QRect(10, 0, 1356, 738)},
         QRect(10, 0, 1356, 738)},
        {"two monitors: not the desktop's one work area", left, {{2732, 768}, {}, {}, QRect(0, 0, 2732, 738)}, left},
    };
    for (const Case &c : cases)
        EXPECT_EQ(freeAreaOf(c.monitor, c.edges), c.expected) << c.name << ": " << text(freeAreaOf(c.monitor, c.edges));

    EXPECT_EQ(Strut::fromValues({1, 2, 3}, {100, 100}), std::nullopt);
}

TEST(FreeAreas, AScaledScreensAreaIsRoundedInwardsAboutItsOrigin)
{
    struct Case {
        const char *name;
        QRect geometry; // Qt's
        qreal scale;
        QRect monitor;  // desktop pixels
        QRect area;     // desktop pixels
        QRect expected; // Qt's
    } cases[] = {
        {"scale 1", QRect(1366, 0, 1366, 768), 1, QRect(1366, 0, 1366, 768), QRect(1366, 0, 1366, 738),
         QRect(1366, 0, 1366, 738)},
        {"the second monitor at scale 2", QRect(1366, 0, 683, 384), 2, QRect(1366, 0, 1366, 768),
         QRect(1366, 0, 1366, 738), QRect(1366, 0, 683, 369)},
        {"a top panel of odd height at scale 2", QRect(0, 0, 683, 384), 2, QRect(0, 0, 1366, 768),
         QRect(0, 15, 1366, 753), QRect(0, 8, 683, 376)},
        {"a bottom panel of odd height at scale 2", QRect(0, 0, 683, 384), 2, QRect(0, 0, 1366, 768),
         QRect(0, 0, 1366, 739), QRect(0, 0, 683, 369)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(monitorPixels(c.geometry, c.scale), c.monitor) << c.name;
        EXPECT_EQ(inScreenCoordinates(c.area, c.geometry, c.scale), c.expected)
            << c.name << ": " << text(inScreenCoordinates(c.area, c.geometry, c.scale));
    }
}

} // namespace
