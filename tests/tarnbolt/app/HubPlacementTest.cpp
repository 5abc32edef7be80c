// Where the hub puts its surfaces, with the numbers of the placement rules,
// the bubble's click-or-drag rule, and the state of the background-jobs views.

#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/BubbleWindow.h"
#include "tarnbolt/command/HubPlacement.h"
#include "tarnbolt/command/SidePanelSurface.h"
#include "tarnbolt/tools/BackgroundJobsViews.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace tarnbolt;
using HubPlacement::Screen;

namespace {

// A 1440 × 900 screen whose top 25 belong to a panel.
const Screen kMain{QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)};
// A second screen to its right, with a 40 high panel at its bottom.
const Screen kSecond{QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1040)};

TEST(FitOnScreen, MovesARectangleInsideTheVisibleFrameLessEightOnEverySide)
{
    // Each against the one screen.
    struct Case {
        const char *what;
        QRectF rect;
        QRectF expected;
    };
    const Case cases[] = {
        {"inside stays", {100, 100, 200, 100}, {100, 100, 200, 100}},
        {"past the right edge", {1420, 100, 100, 50}, {1332, 100, 100, 50}},
        {"past the left edge", {-20, 100, 100, 50}, {8, 100, 100, 50}},
        {"under the top panel", {100, 0, 100, 50}, {100, 33, 100, 50}},
        {"past the bottom", {100, 880, 100, 50}, {100, 842, 100, 50}},
        {"larger than the area: left and bottom edges", {500, 0, 2000, 1000}, {8, -108, 2000, 1000}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HubPlacement::fitOnScreen(c.rect, {kMain}), c.expected) << c.what;
}

TEST(FitOnScreen, APanelBoundedToTheScreenFitsWhole)
{
    // A panel taller than the free area (the settings on a short screen) is
    // given the area's height less the margins, so that fitted it shows
    // whole, its top included; a smaller one keeps its size.
    const QRectF area = kMain.visibleFrame;
    EXPECT_EQ(HubPlacement::boundedToScreen({440, 1200}, area), QSizeF(440, 859));
    EXPECT_EQ(HubPlacement::boundedToScreen({440, 600}, area), QSizeF(440, 600));
    EXPECT_EQ(HubPlacement::boundedToScreen({440, 1200}, QRectF()), QSizeF(440, 1200));
    const QRectF fitted = HubPlacement::fitOnScreen({900, 600, 440, 859}, {kMain});
    EXPECT_EQ(fitted, QRectF(900, 33, 440, 859));
}

TEST(FitOnScreen, ChoosesTheScreenOverlappedMostAndTheFirstOnATie)
{
    // Mostly on the second screen: kept off its bottom panel.
    EXPECT_EQ(HubPlacement::fitOnScreen({1400, 1000, 200, 100}, {kMain, kSecond}), QRectF(1448, 932, 200, 100));
    // Equal overlaps: the first screen listed wins.
    EXPECT_EQ(HubPlacement::fitOnScreen({1390, 100, 100, 50}, {kMain, kSecond}), QRectF(1332, 100, 100, 50));
    EXPECT_EQ(HubPlacement::fitOnScreen({1390, 100, 100, 50}, {kSecond, kMain}), QRectF(1448, 100, 100, 50));
    // On no screen at all: the first screen of the list.
    EXPECT_EQ(HubPlacement::fitOnScreen({5000, 5000, 40, 40}, {kMain, kSecond}), QRectF(1392, 852, 40, 40));
    // Without screens the rectangle comes back unchanged.
    EXPECT_EQ(HubPlacement::fitOnScreen({-50, -50, 10, 10}, {}), QRectF(-50, -50, 10, 10));
}

TEST(BubblePlacement, SizeByStyleDefaultOriginAndResizeAboutTheCentre)
{
    EXPECT_EQ(HubPlacement::bubbleSize(std::nullopt), QSizeF(46, 46));
    EXPECT_EQ(HubPlacement::bubbleSize(QStringLiteral("glow")), QSizeF(46, 46));
    for (const char *style : {"black", "glass", "neon", ""})
        EXPECT_EQ(HubPlacement::bubbleSize(QString::fromLatin1(style)), QSizeF(58, 58)) << style;

    // Left edge 86 left of the visible frame's right edge, bottom edge on its middle (462.5).
    const QPointF origin = HubPlacement::defaultBubbleOrigin(kMain.visibleFrame, {46, 46});
    EXPECT_EQ(origin, QPointF(1354, 416.5));
    const QRectF bubble(origin, QSizeF(46, 46));
    EXPECT_EQ(HubPlacement::fitOnScreen(bubble, {kMain}), bubble);

    EXPECT_EQ(HubPlacement::resizedAboutCentre({100, 100, 46, 46}, {58, 58}), QRectF(94, 94, 58, 58));
    EXPECT_EQ(HubPlacement::resizedAboutCentre({94, 94, 58, 58}, {46, 46}), QRectF(100, 100, 46, 46));
}

TEST(PromptPanelPlacement, BesideTheBubbleOrUnderTheStatusItem)
{
    // Right edge 12 left of the bubble, top 80 above the bubble's top.
    EXPECT_EQ(HubPlacement::promptBesideBubble({1354, 416, 46, 46}, {420, 200}), QRectF(922, 336, 420, 200));
    // A bubble near the top: the panel is moved inside the margin.
    const QRectF high = HubPlacement::promptBesideBubble({1354, 60, 46, 46}, {420, 200});
    EXPECT_EQ(HubPlacement::fitOnScreen(high, {kMain}), QRectF(922, 33, 420, 200));

    // Right edge 40 right of the icon's right edge, top 8 below its bottom.
    const QRectF icon(1200, 0, 24, 25);
    EXPECT_EQ(HubPlacement::promptUnderStatusItem(icon, {420, 200}), QRectF(844, 33, 420, 200));
    // A tray at the bottom of the screen: the panel stands 8 above the icon.
    const QRectF lowIcon(1200, 875, 24, 25);
    EXPECT_FALSE(HubPlacement::opensUpwards(icon, {kMain}));
    EXPECT_TRUE(HubPlacement::opensUpwards(lowIcon, {kMain}));
    EXPECT_EQ(HubPlacement::promptUnderStatusItem(lowIcon, {420, 200}, true), QRectF(844, 667, 420, 200));

    // Re-fitting to the content keeps the top-right corner; changes of 1 or less do not count.
    EXPECT_EQ(HubPlacement::keepTopRight({900, 100, 400, 300}, {300, 350}), QRectF(1000, 100, 300, 350));
    EXPECT_FALSE(HubPlacement::differsNoticeably({900, 100, 400, 300}, {900.5, 99, 401, 300.9}));
    EXPECT_TRUE(HubPlacement::differsNoticeably({900, 100, 400, 300}, {900, 100, 400, 301.5}));
}

TEST(MenuBarPanelPlacement, HangsUnderTheIconInsideTheMargin)
{
    // Right edge 8 right of the icon's right edge, top 6 below its bottom,
    // then moved below the panel's margin.
    const QRectF icon(1200, 0, 24, 25);
    const QRectF under = HubPlacement::menuBarPanelUnderStatusItem(icon, {360, 400});
    EXPECT_EQ(under, QRectF(872, 31, 360, 400));
    EXPECT_EQ(HubPlacement::fitOnScreen(under, {kMain}), QRectF(872, 33, 360, 400));
    // An icon at the right edge: the margin wins over the 8.
    const QRectF edge = HubPlacement::menuBarPanelUnderStatusItem({1410, 0, 24, 25}, {360, 400});
    EXPECT_EQ(HubPlacement::fitOnScreen(edge, {kMain}).right(), 1432);
    // A tray at the bottom: the panel's bottom stands 6 above the icon.
    EXPECT_EQ(HubPlacement::menuBarPanelUnderStatusItem({1200, 875, 24, 25}, {360, 400}, true),
              QRectF(872, 469, 360, 400));
}

TEST(SideSurfacePlacement, EverySideSurfaceLiesInsideTheAvailableAreaOnEveryScreenAndBubbleEdge)
{
    // Screens with a 30 high tray strip at the bottom; the bubble at each
    // edge; a prompt panel beside it (fitted as the hub fits it); a side view
    // wanting 460 (the clean-up and results views) and one wanting more than
    // any screen (a long list), and the settings panel preferring the right.
    const QSizeF prompt(420, 560);
    const QList<QSizeF> screens{{1366, 768}, {1920, 1080}, {2560, 1440}};
    for (const QSizeF &size : screens) {
        const QRectF visible(0, 0, size.width(), size.height() - 30);
        const Screen screen{QRectF(QPointF(0, 0), size), visible};
        const QList<QPointF> bubbles{{visible.right() - 60, visible.center().y()}, {4, visible.center().y()},
                                     {visible.center().x(), 4}, {visible.center().x(), visible.bottom() - 50},
                                     {visible.right() - 50, visible.bottom() - 50}};
        for (const QPointF &bubble : bubbles) {
            const QRectF host = HubPlacement::fitOnScreen(
                HubPlacement::promptBesideBubble(QRectF(bubble, QSizeF(46, 46)), prompt), {screen});
            for (const QSizeF wanted : {QSizeF(340, 460), QSizeF(340, 4000)}) {
                for (const HubPlacement::Side side : {HubPlacement::Side::left, HubPlacement::Side::right}) {
                    const QRectF frame = HubPlacement::besideHost(host, wanted, visible, side, 8);
                    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " bubble "
                                                    << bubble.x() << "," << bubble.y() << " wants " << wanted.height());
                    EXPECT_TRUE(visible.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width()
                                                         << "x" << frame.height();
                    EXPECT_EQ(frame.height(), std::min(wanted.height(), visible.height()));
                    // Beside the host without covering it, while the screen has room.
                    if (host.left() - 8 - wanted.width() >= visible.left()
                        || host.right() + 8 + wanted.width() <= visible.right()) {
                        EXPECT_FALSE(frame.intersects(host));
                    }
                }
            }
        }
    }
    // The numbers: on the preferred side, top edges aligned; the other side
    // when the preferred one has no room; lifted above the tray strip.
    const QRectF visible(0, 0, 1920, 1050);
    EXPECT_EQ(HubPlacement::besideHost({1000, 100, 400, 300}, {340, 460}, visible, HubPlacement::Side::left),
              QRectF(660, 100, 340, 460));
    EXPECT_EQ(HubPlacement::besideHost({100, 100, 400, 300}, {340, 460}, visible, HubPlacement::Side::left),
              QRectF(500, 100, 340, 460));
    EXPECT_EQ(HubPlacement::besideHost({1000, 720, 400, 300}, {340, 460}, visible, HubPlacement::Side::left),
              QRectF(660, 590, 340, 460));
    EXPECT_EQ(HubPlacement::besideHost({1500, 100, 400, 300}, {340, 460}, visible, HubPlacement::Side::right, 10),
              QRectF(1150, 100, 340, 460));
    // No screen known: beside the host, unfitted.
    EXPECT_EQ(HubPlacement::besideHost({1000, 720, 400, 300}, {340, 460}, QRectF(), HubPlacement::Side::left),
              QRectF(660, 720, 340, 460));
}

TEST(SideSurfacePlacement, ASideViewStandsBesideThePromptPanelsWindowNeverUnderIt)
{
    // A 1366 x 768 screen with a 28 high panel at its bottom. The glow
    // layout's window holds its drawn panel 18 inside; the classic one none.
    const QRectF visible(0, 0, 1366, 740);
    struct Case {
        const char *what;
        QRectF promptWindow;
        qreal margin;
        qreal contentHeight;
        QRectF expected;
    };
    const Case cases[] = {
        {"glow: left of the window, level with the drawn panel", {772, 243, 456, 476}, 18, 460, {432, 261, 340, 460}},
        {"classic: flush against the window", {772, 243, 420, 440}, 0, 300, {432, 243, 340, 460}},
        {"no room on the left: right of the window", {100, 100, 456, 476}, 18, 460, {556, 118, 340, 460}},
        {"low on the screen: lifted inside it", {772, 300, 456, 476}, 18, 460, {432, 280, 340, 460}},
        {"content taller than the screen: as high as it", {772, 243, 456, 476}, 18, 2000, {432, 0, 340, 740}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QRectF frame = SidePanelSurface::frameBeside(c.promptWindow, c.margin, c.contentHeight, visible);
        EXPECT_EQ(frame, c.expected) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        EXPECT_FALSE(frame.intersects(c.promptWindow));
        EXPECT_TRUE(visible.contains(frame));
    }
}

TEST(CommandWindowPlacement, CentredEightyAboveTheMiddleAtLeast320High)
{
    EXPECT_EQ(HubPlacement::commandWindowSize(200), QSizeF(620, 320));
    EXPECT_EQ(HubPlacement::commandWindowSize(500), QSizeF(620, 500));
    EXPECT_EQ(HubPlacement::commandWindowFrame(kMain.visibleFrame, {620, 320}), QRectF(410, 223, 620, 320));
    // Without a screen: computed from the zero rectangle.
    EXPECT_EQ(HubPlacement::commandWindowFrame(QRectF(), {620, 320}), QRectF(-310, -240, 620, 320));
}

TEST(CommandWindowPlacement, ARefitKeepsTheTopEdgeWithinTheVisibleHeight)
{
    const QRectF visible(0, 25, 1440, 875);
    const QRectF open(410, 300, 620, 412);
    struct Case {
        qreal fitting;
        QRectF expected;
    };
    const Case cases[] = {
        {150, QRectF(410, 300, 620, 320)},  // short content: down to 320
        {500, QRectF(410, 300, 620, 500)},  // taller: grows downwards
        {700, QRectF(410, 192, 620, 700)},  // its bottom would leave the frame less 8: raised just enough
        {2000, QRectF(410, 33, 620, 859)},  // never higher than the visible frame less the margins
    };
    for (const Case &each : cases)
        EXPECT_EQ(HubPlacement::commandWindowRefitted(open, each.fitting, visible), each.expected) << each.fitting;
    // Without a screen: no limit.
    EXPECT_EQ(HubPlacement::commandWindowRefitted(open, 2000, QRectF()), QRectF(410, 300, 620, 2000));
    // A top edge above the area comes down into it.
    EXPECT_EQ(HubPlacement::commandWindowRefitted(QRectF(410, -48, 620, 412), 150, visible),
              QRectF(410, 33, 620, 320));
}

TEST(CommandWindowPlacement, AChangedVisibleFrameMovesItOnlyAsFarAsItMust)
{
    // Open at its place on a 1920 x 1080 screen, a card making it 513 high.
    const QRectF open(650, 254, 620, 513);
    struct Case {
        const char *what;
        QRectF visible;
        QRectF expected;
    };
    const Case cases[] = {
        {"a bottom panel that leaves it inside: not moved", {0, 0, 1920, 1050}, open},
        {"the panel goes again: not moved", {0, 0, 1920, 1080}, open},
        {"a tall bottom panel: raised just enough", {0, 0, 1920, 700}, {650, 179, 620, 513}},
        {"a top panel over it: lowered just enough", {0, 300, 1920, 780}, {650, 308, 620, 513}},
        {"a dock on the left over it: moved right", {700, 0, 1220, 1080}, {708, 254, 620, 513}},
        {"an area lower than the window: bounded to it", {0, 0, 1920, 400}, {650, 8, 620, 384}},
        {"no screen: kept, at the content's height", {}, {650, 254, 620, 513}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HubPlacement::commandWindowKeptInside(open, 513, c.visible), c.expected) << c.what;
}

TEST(CommandWindowPlacement, LiesInsideTheVisibleFrameAtEverySizeAndScale)
{
    // Screens of 1366 x 768 and 1920 x 1080 at scale 1 and 2 (their sizes in
    // the program's own units), some with a panel; the window's content as
    // high as it was measured at scale 2 (738 and 826 pixels) and beyond.
    struct Case {
        const char *what;
        QRectF visible;
        QSizeF size;
        QRectF expected;
    };
    // On whole pixels, half a pixel rounded up.
    const Case cases[] = {
        {"1366x768 scale 1: fits, kept at its place", {0, 0, 1366, 768}, {620, 320}, {373, 144, 620, 320}},
        {"1920x1080 scale 1: fits, kept at its place", {0, 0, 1920, 1080}, {620, 413}, {650, 254, 620, 413}},
        {"1366x768 scale 2: down to the top margin", {0, 0, 683, 384}, {620, 320}, {32, 8, 620, 320}},
        {"1366x768 scale 2: taller than the area", {0, 0, 683, 384}, {620, 369}, {32, 8, 620, 368}},
        {"1366x768 scale 2 under a top panel", {0, 24, 683, 360}, {620, 369}, {32, 32, 620, 344}},
        {"1920x1080 scale 2: moved down", {0, 0, 960, 540}, {620, 413}, {170, 8, 620, 413}},
        {"a second monitor right of the first", {1366, 0, 960, 540}, {620, 413}, {1536, 8, 620, 413}},
        {"narrower than the window", {0, 0, 600, 800}, {620, 320}, {8, 160, 584, 320}},
    };
    for (const Case &c : cases) {
        const QRectF frame = HubPlacement::commandWindowFrame(c.visible, c.size);
        EXPECT_EQ(frame, c.expected) << c.what;
        EXPECT_TRUE(c.visible.adjusted(8, 8, -8, -8).contains(frame)) << c.what;
        // A refit to the same content keeps it where it is.
        EXPECT_EQ(HubPlacement::commandWindowRefitted(frame, frame.height(), c.visible).top(), frame.top()) << c.what;
    }
}

TEST(CommandWindowPlacement, OpensOnTheScreenOfTheKeyboardElseOfThePointer)
{
    // Two monitors side by side, the second one taller.
    const QList<QRectF> screens{{0, 0, 1366, 768}, {1366, 0, 1920, 1080}};
    struct Case {
        const char *what;
        std::optional<QRectF> focused;
        std::optional<QPointF> pointer;
        qsizetype expected;
    };
    const Case cases[] = {
        {"keyboard and pointer on the right", QRectF(1500, 100, 800, 600), QPointF(2000, 500), 1},
        {"the keyboard wins over the pointer", QRectF(100, 100, 800, 600), QPointF(2000, 500), 0},
        {"a window across both: the one holding its centre", QRectF(1000, 100, 800, 600), QPointF(100, 100), 1},
        {"its centre below the shorter monitor: the one it overlaps most", QRectF(1000, 700, 300, 200),
         QPointF(100, 100), 0},
        {"no window with the keyboard: the pointer's", std::nullopt, QPointF(1366, 0), 1},
        {"a window on no monitor: the pointer's", QRectF(5000, 5000, 100, 100), QPointF(2000, 900), 1},
        {"the pointer on the left edge of the first", std::nullopt, QPointF(0, 767), 0},
        {"nothing known: the main screen", std::nullopt, std::nullopt, 0},
        {"the pointer off every monitor: the main screen", std::nullopt, QPointF(1400, 1200), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HubPlacement::screenOfUser(screens, c.focused, c.pointer), c.expected) << c.what;
    EXPECT_EQ(HubPlacement::screenOfUser({}, QRectF(0, 0, 10, 10), QPointF(1, 1)), -1);
}

TEST(HideHintPlacement, TopRightCorner)
{
    EXPECT_EQ(HubPlacement::hideHintOrigin(kMain.visibleFrame, {332, 120}), QPointF(1092, 37));
}

TEST(BubbleOrigin, TextFormRoundTripsAndUnreadableTextIsTheZeroPoint)
{
    EXPECT_EQ(BubbleController::originText({1354, 416}), QStringLiteral("{1354, 416}"));
    EXPECT_EQ(BubbleController::originFromText(QStringLiteral("{1354, 416}")), QPoint(1354, 416));
    EXPECT_EQ(BubbleController::originFromText(QStringLiteral("{-20.4, 7.6}")), QPoint(-20, 8));
    for (const char *text : {"", "nonsense", "{12}", "{a, b}"})
        EXPECT_EQ(BubbleController::originFromText(QString::fromLatin1(text)), QPoint(0, 0)) << text;
}

TEST(BubbleDragRule, APressMovingLessThanFourIsAClick)
{
    BubbleDragRule rule;
    rule.press({100, 100}, {50, 50});
    EXPECT_FALSE(rule.move({102, 102})); // 2.83 away
    EXPECT_FALSE(rule.move({103, 100}));
    EXPECT_TRUE(rule.release());
    EXPECT_FALSE(rule.release()); // one click per press
}

TEST(BubbleDragRule, FourOrMoreDragsTheWindowByThePointersOffsetAndIsNoClick)
{
    BubbleDragRule rule;
    rule.press({100, 100}, {50, 50});
    EXPECT_EQ(rule.move({104, 100}), QPoint(54, 50));
    EXPECT_EQ(rule.move({150, 130}), QPoint(100, 80));
    // Back near the press point: still a drag.
    EXPECT_EQ(rule.move({101, 100}), QPoint(51, 50));
    EXPECT_FALSE(rule.release());
}

TEST(BubbleLook, ListeningScalesTheMicrophoneAndResetsIt)
{
    BubbleLook look;
    look.setLevel(1);
    EXPECT_EQ(look.micScale(), 1); // not listening
    look.setListening(true);
    look.setLevel(0.5);
    EXPECT_DOUBLE_EQ(look.micScale(), 1.11);
    look.setListening(false);
    EXPECT_EQ(look.micScale(), 1);
}

TEST(ActiveJobCard, DetailAndTooltip)
{
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    BackgroundJob job;
    job.pid = 42;
    job.started = QDateTime(QDate(2026, 3, 1), QTime(14, 5));
    job.label = QStringLiteral("Backup · every night at 2");
    EXPECT_EQ(BackgroundJobsSectionState::detail(job, british), QStringLiteral("Every night at 2 · since 14:05"));
    job.label = QStringLiteral("Backup");
    EXPECT_EQ(BackgroundJobsSectionState::detail(job, british), QStringLiteral("since 14:05"));
    EXPECT_EQ(BackgroundJobsSectionState::stopTooltip(job), QStringLiteral("Turn off “Backup”"));
}

TEST(BackgroundJobsSection, WatchesOnlyWhileItShowsSomething)
{
    BackgroundJobs store;
    BackgroundJobsSectionState silent(store);
    silent.setOnScreen(true);
    EXPECT_FALSE(silent.watching()); // no jobs, no empty text: nothing shown
    EXPECT_EQ(store.watchers(), 0);

    auto withText = std::make_unique<BackgroundJobsSectionState>(store);
    withText->setEmptyText(QStringLiteral("Nothing runs in the background."));
    EXPECT_FALSE(withText->watching()); // not on screen yet
    withText->setOnScreen(true);
    EXPECT_TRUE(withText->watching());
    EXPECT_EQ(store.watchers(), 1);

    auto another = std::make_unique<BackgroundJobsSectionState>(store);
    another->setEmptyText(QStringLiteral("None"));
    another->setOnScreen(true);
    EXPECT_EQ(store.watchers(), 2);
    another.reset(); // a section that goes away counts itself out
    EXPECT_EQ(store.watchers(), 1);
    withText->setOnScreen(false);
    EXPECT_EQ(store.watchers(), 0);
}

} // namespace
