/*
 * Tables of inputs and expected values pin down the notch island's pure calculations: where it
 * sits on a screen, how large it is, what it shows and how its outline is drawn. Screen
 * descriptions become a geometry, which the layout functions turn into a hot zone, a panel and an
 * island rectangle, while a phase, an optional card and a request view decide size, content and
 * mouse handling. The remaining tests cover colour thresholds, text formatting, the count-up curve
 * and the choice of result text. No window is opened and no state is shared between tests, so they
 * can run in any order.
 */
#include "tarnbolt/notch/NotchGeometry.h"
#include "tarnbolt/notch/NotchIsland.h"
#include "tarnbolt/notch/NotchTools.h"

#include "tarnbolt/designkit/DesignSystem.h"

#include <gtest/gtest.h>

#include <QColorSpace>

using namespace tarnbolt;
using namespace std::chrono_literals;

namespace {

// A built-in display with a camera housing 200 wide and 32 tall.
NotchScreen builtIn(QRectF frame = QRectF(0, 0, 1512, 982))
{
    // Only the top edge moves down by 32, the bottom stays where it was: a frame 982 high leaves
    // an area 950 high.
    NotchScreen screen{frame, frame.adjusted(0, 32, 0, 0), 32, std::nullopt, std::nullopt};
    // The housing is described by what lies beside it. At a width of 1512 each side area is (1512
    // - 200) / 2 = 656 wide, so the areas cover 0 to 656 and 856 to 1512, and the gap between them
    // is the notch width of 200 that measure() has to find.
    const qreal side = (frame.width() - 200) / 2;
    screen.auxiliaryTopLeft = QRectF(frame.left(), frame.top(), side, 32);
    screen.auxiliaryTopRight = QRectF(frame.right() - side, frame.top(), side, 32);
    return screen;
}

// A screen without a housing: no inset and no side areas, so measure() has to fall back to a drawn
// notch. topPanel lowers the top of the usable area, and that difference becomes the height of the
// drawn notch; at 0 the height is 24 instead.
NotchScreen plain(QRectF frame, qreal topPanel = 0)
{
    return NotchScreen{frame, frame.adjusted(0, topPanel, 0, 0), 0, std::nullopt, std::nullopt};
}

// Built directly rather than through measure(), so the layout and size tests don't depend on the
// measuring rules. The last value, false, marks the notch as drawn, which gives it a much flatter
// hot zone than a housing has.
NotchGeometry virtualNotch(QRectF frame = QRectF(0, 0, 1920, 1080))
{
    return NotchGeometry{frame, QSizeF(190, 24), false};
}

} // namespace

// A notch counts as real only when both side areas are known. In the last case the inset is 32 but
// the right-hand area is absent, so the result is a drawn notch 190 wide, and its height of 37
// comes from the usable area's top edge, not from the inset. The drawn width stays 190 on a screen
// 3840 wide.
TEST(NotchGeometryTest, MeasuresRealAndDrawnNotches)
{
    const struct {
        const char *name;
        NotchScreen screen;
        QSizeF notch;
        bool hasNotch;
    } cases[] = {
        {"housing", builtIn(), QSizeF(200, 32), true},
        {"top panel 28 tall", plain(QRectF(0, 0, 1920, 1080), 28), QSizeF(190, 28), false},
        {"no top panel", plain(QRectF(0, 0, 1920, 1080)), QSizeF(190, 24), false},
        {"wide screen, same drawn width", plain(QRectF(1920, 0, 3840, 2160), 30), QSizeF(190, 30), false},
        {"inset without the side areas",
         NotchScreen{QRectF(0, 0, 1512, 982), QRectF(0, 37, 1512, 945), 32, QRectF(0, 0, 656, 32), std::nullopt},
         QSizeF(190, 37), false},
    };
    // The expectations don't abort the loop, so one run reports all failing rows, and the trace
    // adds the row's name to each failure.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const NotchGeometry geometry = NotchGeometry::measure(c.screen);
        EXPECT_EQ(geometry.screenFrame, c.screen.frame);
        EXPECT_EQ(geometry.notchSize, c.notch);
        EXPECT_EQ(geometry.hasNotch, c.hasNotch);
    }
}

// A screen's range is half open across and closed downwards. With the seam at x = 1920 a point
// must belong to one screen only, while y = 1080 on a screen 1080 high still counts. Heights are
// checked per screen: at x = 100, y = 1200 lies below the left screen and gives no index, though
// the right screen reaches down to 1440.
TEST(NotchGeometryTest, ScreenUnderThePointerAndPreferredScreen)
{
    // Two screens side by side of different heights: 1920×1080 left, 2560×1440 right.
    const QList<NotchScreen> screens{plain(QRectF(0, 0, 1920, 1080)), plain(QRectF(1920, 0, 2560, 1440))};
    const struct {
        QPointF point;
        std::optional<int> screen;
    } cases[] = {
        {{0, 0}, 0},
        {{1919.5, 0}, 0},
        {{1920, 0}, 1},          // the seam belongs to the right-hand screen
        {{100, 1080}, 0},        // the bottom edge counts (y grows downwards)
        {{100, 1200}, std::nullopt}, // below the shorter screen
        {{4479, 1440}, 1},
        {{4480, 10}, std::nullopt},
        {{-1, 10}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NotchLayout::screenContaining(c.point, screens), c.screen) << c.point.x() << "," << c.point.y();

    EXPECT_EQ(NotchLayout::preferredScreen(screens, 1), 1) << "no housing: the main screen";
    // Without a main screen the first in the list is taken; only an empty list yields no index, so
    // callers have to handle that result.
    EXPECT_EQ(NotchLayout::preferredScreen(screens, std::nullopt), 0);
    const QList<NotchScreen> withBuiltIn{plain(QRectF(0, 0, 2560, 1440)), builtIn(QRectF(2560, 0, 1512, 982))};
    EXPECT_EQ(NotchLayout::preferredScreen(withBuiltIn, 0), 1) << "the housing wins over the main screen";
    EXPECT_EQ(NotchLayout::preferredScreen({}, std::nullopt), std::nullopt);
}

// The screens have different origins, so an offset lost in the layout shows up on the right-hand
// one. Its centre is 1920 + 2560 / 2 = 3200, and the frames are in the coordinates shared by both
// screens. islandInPanel() is the exception: it is relative to the panel.
TEST(NotchGeometryTest, HotZonePanelAndIslandOnTwoScreens)
{
    const NotchGeometry left = virtualNotch(QRectF(0, 0, 1920, 1080));
    const NotchGeometry right = virtualNotch(QRectF(1920, 0, 2560, 1440));
    // A drawn notch: a strip 206 wide at the very top, 1 above the edge to 4 below.
    EXPECT_EQ(NotchLayout::hotZone(left), QRectF(960 - 103, -1, 206, 5));
    EXPECT_EQ(NotchLayout::hotZone(right), QRectF(3200 - 103, -1, 206, 5));
    // A housing's hot zone covers its whole height instead of a thin strip: from 1 above the edge
    // down to 32 is 33. The width grows by 8 on each side as for a drawn notch, 200 + 16 = 216.
    const NotchGeometry housing = NotchGeometry::measure(builtIn());
    EXPECT_EQ(NotchLayout::hotZone(housing), QRectF(756 - 108, -1, 216, 33));

    // An island of 420×72: a panel of 480×102, top on the screen's top, centred.
    EXPECT_EQ(NotchLayout::panelFrame(left, QSizeF(420, 72)), QRectF(720, 0, 480, 102));
    // The panel adds 30 at the left, the right and the bottom but nothing at the top: 420 + 60 =
    // 480 and 72 + 30 = 102. Its left edge is 3200 - 240 = 2960, and the island starts 30 further
    // in, at 2990.
    EXPECT_EQ(NotchLayout::panelFrame(right, QSizeF(420, 72)), QRectF(2960, 0, 480, 102));
    EXPECT_EQ(NotchLayout::islandRect(right, QSizeF(420, 72)), QRectF(2990, 0, 420, 72));
    EXPECT_EQ(NotchLayout::islandInPanel(QSizeF(420, 72)), QRectF(30, 0, 420, 72));

    // The open island keeps the pointer 14 around it; below that it has left.
    const QSizeF island(420, 72);
    // The island's left edge is 960 - 210 = 750, so 737 is within the margin of 14 and 735 is not.
    // The limit itself is already outside, as the point exactly 14 below the island shows.
    EXPECT_TRUE(NotchLayout::pointerAtIsland(QPointF(750 - 13, 50), left, island));
    EXPECT_TRUE(NotchLayout::pointerAtIsland(QPointF(960, 72 + 13), left, island));
    EXPECT_FALSE(NotchLayout::pointerAtIsland(QPointF(960, 72 + 14), left, island));
    EXPECT_FALSE(NotchLayout::pointerAtIsland(QPointF(750 - 15, 50), left, island));
    EXPECT_TRUE(NotchLayout::pointerAtIsland(QPointF(960, 2), left, QSizeF(0, 0))) << "the hot zone counts";
}

// The phase is looked at first, then the card, then the request. A closed island keeps the notch
// size even while a request runs, and a card sets the size even over a working request. Heights
// are written as nH plus a content height because the content starts below the notch.
TEST(NotchIslandTest, SizeTable)
{
    const NotchGeometry g = virtualNotch(); // 190 × 24
    const qreal nH = 24;
    NotchRequestView idle;
    NotchRequestView working;
    working.isWorking = true;
    // Copied from working, so three states are set at once and the row checks that the
    // confirmation beats both the running request and the question.
    NotchRequestView confirm = working;
    confirm.pendingConfirmation = true;
    confirm.pendingQuestion = true; // the confirmation wins
    NotchRequestView question;
    question.pendingQuestion = true;
    NotchRequestView longSummary;
    // The text is 1120 characters long, far more than two lines hold, so its height is the capped
    // one. It is measured through summaryHeight() and not written as a number because it depends
    // on the font.
    longSummary.summaryText = QString(QStringLiteral("A long answer that goes on. ")).repeated(40);
    const qreal twoLines = NotchIsland::summaryHeight(longSummary.summaryText);
    NotchRequestView withCard = longSummary;
    withCard.resultCardHeight = 150;
    NotchRequestView threeFiles = longSummary;
    threeFiles.foundFiles = 3;
    // The fourth file adds a single 20 to the height of three files. The summary's two lines are
    // part of both heights.
    NotchRequestView fourFiles = longSummary;
    fourFiles.foundFiles = 4;
    BatteryInfo info;
    info.charge = 80;

    // The request view without flags stands for a finished result in the live phase, which is why
    // its long summary alone gives 480 wide. Without a card or files the height stays at nH + 92
    // however long the summary is. A battery error takes precedence over figures that came with
    // it: nH + 50, not nH + 96.
    const struct {
        const char *name;
        NotchPhase phase;
        std::optional<NotchCard> card;
        NotchRequestView request;
        QSizeF size;
    } cases[] = {
        {"closed", NotchPhase::closed, std::nullopt, working, QSizeF(190, 24)},
        {"peek", NotchPhase::peek, std::nullopt, idle, QSizeF(std::max(NotchIsland::chipRowWidth(), 390.0), nH + 104)},
        {"expanded", NotchPhase::expanded, std::nullopt, idle,
         QSizeF(std::max(NotchIsland::chipRowWidth(), 390.0), nH + 104)},
        {"working", NotchPhase::live, std::nullopt, working, QSizeF(420, 64)},
        {"confirm", NotchPhase::live, std::nullopt, confirm, QSizeF(480, nH + 96)},
        {"question", NotchPhase::live, std::nullopt, question, QSizeF(520, nH + 124)},
        {"result alone, long summary", NotchPhase::live, std::nullopt, longSummary, QSizeF(480, nH + 92)},
        {"result with card", NotchPhase::live, std::nullopt, withCard, QSizeF(540, nH + 68 + twoLines + 150)},
        {"three files", NotchPhase::live, std::nullopt, threeFiles, QSizeF(540, nH + 68 + twoLines + 126 - 2 + 4)},
        {"four files", NotchPhase::live, std::nullopt, fourFiles,
         QSizeF(540, nH + 68 + twoLines + 126 - 2 + 20 + 4)},
        {"slow loading", NotchPhase::live, NotchCard::slow(), idle, QSizeF(420, 64)},
        {"slow figures", NotchPhase::live, NotchCard::slow(MacLoad{}), idle, QSizeF(540, nH + 112)},
        {"colour", NotchPhase::live, NotchCard::color(QStringLiteral("#FF0000"), Qt::red), working,
         QSizeF(420, nH + 50)},
        {"battery loading", NotchPhase::live, NotchCard::battery(), idle, QSizeF(420, 64)},
        {"battery error with figures", NotchPhase::live, NotchCard::battery(info, QStringLiteral("x")), idle,
         QSizeF(420, nH + 50)},
        {"battery figures", NotchPhase::live, NotchCard::battery(info), idle, QSizeF(520, nH + 96)},
        {"joke fetching", NotchPhase::live, NotchCard::joke(JokeStage::fetching()), idle, QSizeF(420, 64)},
        {"joke telling", NotchPhase::live, NotchCard::joke(JokeStage::telling()), idle, QSizeF(460, nH + 58)},
        {"joke failed", NotchPhase::live, NotchCard::joke(JokeStage::failed({})), idle, QSizeF(460, nH + 58)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotchIsland::size(c.phase, g, c.card, c.request), c.size);
    }

    // A confirmation that names its command has the command's own line.
    NotchRequestView confirmCommand = confirm;
    // The command line adds 24 to the confirmation: 96 + 24 = 120. Two effect lines then add 20
    // each, giving 160.
    confirmCommand.confirmationHasCommand = true;
    EXPECT_EQ(NotchIsland::size(NotchPhase::live, g, std::nullopt, confirmCommand), QSizeF(480, nH + 120));
    // ... and a contained command's effects a line each under it.
    confirmCommand.confirmationEffectLines = 2;
    EXPECT_EQ(NotchIsland::size(NotchPhase::live, g, std::nullopt, confirmCommand), QSizeF(480, nH + 160));

    // A wider notch widens the working island: 200 + 230.
    const NotchGeometry wide{QRectF(0, 0, 1512, 982), QSizeF(200, 32), true};
    // The height follows the notch as well: 32 + 40 = 72, where the drawn notch of 24 gave 64.
    // With a notch 190 wide the same sum is 190 + 230 = 420, the width in the table.
    EXPECT_EQ(NotchIsland::size(NotchPhase::live, wide, std::nullopt, working), QSizeF(430, 72));
    // The summary is capped at two lines, one line is shorter than that.
    EXPECT_LT(NotchIsland::summaryHeight(QStringLiteral("Done")), twoLines);
    EXPECT_EQ(NotchIsland::summaryHeight(longSummary.summaryText + longSummary.summaryText), twoLines);
}

// Content, finished state, hold time and click-through are separate answers and must not be
// derived from one another. A question and a joke being told are unfinished yet take the mouse,
// while a running request and a card still waiting for its data let clicks through. The hold time
// depends on the card alone: 12 s for slow and battery, 8 s for a joke, 5 s for a colour and 6 s
// without a card.
TEST(NotchIslandTest, LiveContentFinishedHoldAndClickThrough)
{
    NotchRequestView working;
    working.isWorking = true;
    // No flag set means the request is over, so this view yields the result content and counts as
    // finished.
    NotchRequestView done;
    NotchRequestView asking;
    asking.pendingQuestion = true;
    const struct {
        const char *name;
        std::optional<NotchCard> card;
        NotchRequestView request;
        NotchLiveContent content;
        bool finished;
        std::chrono::milliseconds hold;
        bool clickThrough;
    } cases[] = {
        {"running", std::nullopt, working, NotchLiveContent::working, false, 6s, true},
        {"question", std::nullopt, asking, NotchLiveContent::question, false, 6s, false},
        {"result", std::nullopt, done, NotchLiveContent::result, true, 6s, false},
        {"card over a running request", NotchCard::slow(), working, NotchLiveContent::card, false, 12s, true},
        {"slow figures", NotchCard::slow(MacLoad{}), done, NotchLiveContent::card, true, 12s, false},
        {"battery error", NotchCard::battery(std::nullopt, QStringLiteral("No")), done, NotchLiveContent::card, true,
         12s, false},
        {"colour", NotchCard::color(QStringLiteral("#000000"), Qt::black), done, NotchLiveContent::card, true, 5s,
         false},
        {"joke fetching", NotchCard::joke(JokeStage::fetching()), done, NotchLiveContent::card, false, 8s, true},
        {"joke telling", NotchCard::joke(JokeStage::telling()), done, NotchLiveContent::card, false, 8s, false},
        {"joke landed", NotchCard::joke(JokeStage::landed()), done, NotchLiveContent::card, true, 8s, false},
        {"joke failed", NotchCard::joke(JokeStage::failed({})), done, NotchLiveContent::card, true, 8s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotchIsland::liveContent(c.card, c.request), c.content);
        EXPECT_EQ(NotchIsland::isFinished(c.card, c.request), c.finished);
        EXPECT_EQ(NotchIsland::holdTime(c.card), c.hold);
        EXPECT_EQ(NotchIsland::ignoresMouse(NotchPhase::live, c.card, c.request), c.clickThrough);
    }
    // Outside the live phase the content no longer matters: closed lets clicks through even with a
    // result, and peek takes them even during a running request.
    EXPECT_TRUE(NotchIsland::ignoresMouse(NotchPhase::closed, std::nullopt, done));
    EXPECT_FALSE(NotchIsland::ignoresMouse(NotchPhase::peek, std::nullopt, working));
}

// Raw values are matched exactly, including case, so "Slow" names no tool. The order of all() is
// checked too, since the list is compared as a whole.
TEST(NotchToolsTest, ToolsCardsAndStages)
{
    QStringList raws;
    for (NotchTool tool : NotchTools::all())
        raws << NotchTools::rawValue(tool);
    EXPECT_EQ(raws, (QStringList{"slow", "battery", "clean", "color", "joke"}));
    EXPECT_EQ(NotchTools::fromRawValue(QStringLiteral("joke")), NotchTool::joke);
    EXPECT_EQ(NotchTools::fromRawValue(QStringLiteral("Slow")), std::nullopt);
    EXPECT_EQ(NotchTools::fromRawValue(QString()), std::nullopt);
    EXPECT_EQ(NotchTools::chipTitle(NotchTool::slow), QStringLiteral("Why So Slow?"));
    EXPECT_EQ(NotchTools::chipSymbol(NotchTool::color), QStringLiteral("eyedropper"));

    BatteryInfo info;
    // A battery card is working only while it has neither figures nor an error; either one ends
    // the wait. Default figures count as well, because what matters is that they are present, not
    // what they contain.
    EXPECT_TRUE(NotchCard::battery().isWorking());
    EXPECT_FALSE(NotchCard::battery(info).isWorking());
    EXPECT_FALSE(NotchCard::battery(std::nullopt, QStringLiteral("x")).isWorking());
    EXPECT_FALSE(NotchCard::joke(JokeStage::failed(QString())).isWorking());
    EXPECT_FALSE(NotchCard::color(QStringLiteral("#000000"), Qt::black).isWorking());

    // Equality is what lets a late result find the card it started gone.
    const MacLoad::App safari{7, QStringLiteral("Safari"), 10, 100};
    const MacLoad a{20, 30, {safari}};
    MacLoad b = a;
    // One megabyte in one app is enough to make two cards differ, so the comparison has to reach
    // into the list of apps and not stop at the totals or the kind of card. Failed jokes are
    // likewise told apart by their message.
    b.topApps[0].memoryMB = 101;
    EXPECT_EQ(NotchCard::slow(a), NotchCard::slow(a));
    EXPECT_NE(NotchCard::slow(a), NotchCard::slow(b));
    EXPECT_NE(NotchCard::slow(a), NotchCard::slow());
    EXPECT_NE(NotchCard::battery(), NotchCard::slow());
    EXPECT_EQ(JokeStage::failed(QStringLiteral("a")), JokeStage::failed(QStringLiteral("a")));
    EXPECT_NE(JokeStage::failed(QStringLiteral("a")), JokeStage::failed(QStringLiteral("b")));
    EXPECT_NE(NotchCard::joke(JokeStage::telling()), NotchCard::joke(JokeStage::landed()));
}

// The two scales run in opposite directions. Load is green below 50, yellow from 50 and red from
// 80; health is green from 80, yellow from 70 and red below that. The rows sit on both sides of
// each limit, so a changed comparison such as > for >= fails here.
TEST(NotchToolsTest, LoadAndHealthColours)
{
    const struct {
        double load;
        QColor colour;
    } loads[] = {{0, Brand::green()}, {49.9, Brand::green()}, {50, Brand::yellow()}, {79.9, Brand::yellow()},
                 {80, Brand::red()}, {100, Brand::red()}};
    for (const auto &c : loads)
        EXPECT_EQ(LoadColours::forLoad(c.load), c.colour) << c.load;
    const struct {
        int health;
        QColor colour;
    } healths[] = {{100, Brand::green()}, {80, Brand::green()}, {79, Brand::yellow()}, {70, Brand::yellow()},
                   {69, Brand::red()}};
    for (const auto &c : healths)
        EXPECT_EQ(LoadColours::forHealth(c.health), c.colour) << c.health;
}

// The two texts may disagree by one for the same colour. 0.5 × 255 = 127.5 becomes 128, or 80 in
// hex, but 127 in the decimal text; 0.999 × 255 = 254.7 becomes FF and 254. Alpha appears in
// neither text, and a colour in another model is converted to RGB first.
TEST(ColorPickTest, HexRoundsAndDecimalTruncates)
{
    const struct {
        QColor colour;
        const char *hex;
        const char *rgb;
    } cases[] = {
        {QColor::fromRgbF(1, 0, 0), "#FF0000", "RGB 255 · 0 · 0"},
        {QColor::fromRgbF(1, 1, 1), "#FFFFFF", "RGB 255 · 255 · 255"},
        {QColor::fromRgbF(0.5, 0, 0), "#800000", "RGB 127 · 0 · 0"},
        {QColor::fromRgbF(0, 0.999, 0), "#00FF00", "RGB 0 · 254 · 0"},
        {QColor::fromRgbF(0, 0, 0, 0.2), "#000000", "RGB 0 · 0 · 0"},
        {QColor::fromHsvF(0, 1, 1), "#FF0000", "RGB 255 · 0 · 0"}, // another colour model
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ColorPick::hex(c.colour), QString::fromUtf8(c.hex));
        EXPECT_EQ(ColorPick::rgbText(c.colour), QString::fromUtf8(c.rgb));
    }
}

namespace {

// The points the outline passes through, in order: where each move, line
// and curve ends.
QList<QPointF> onCurvePoints(const QPainterPath &path)
{
    QList<QPointF> points;
    // Qt stores a cubic curve as three elements: the first control point, marked as the curve,
    // then the second control point and the end point as plain data. The end is therefore at i +
    // 2. The loop needs no skip, since the data elements match neither test.
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        if (element.isMoveTo() || element.isLineTo())
            points.append(element);
        else if (element.isCurveTo())
            points.append(path.elementAt(i + 2));
    }
    return points;
}

} // namespace

// The points run down the left side, along the bottom and up the right side. For the closed notch,
// with radii 6 and 10 in 190 × 24, they are (0,0), (6,6), (6,14), (16,24), (174,24), (184,14),
// (184,6) and (190,0).
TEST(NotchShapeTest, OutlineAtEachSize)
{
    const struct {
        const char *name;
        NotchPhase phase;
        QSizeF size;
    } cases[] = {
        {"closed drawn notch", NotchPhase::closed, QSizeF(190, 24)},
        {"peek", NotchPhase::peek, QSizeF(420, 128)},
        {"working", NotchPhase::live, QSizeF(420, 64)},
        {"result with a card", NotchPhase::live, QSizeF(540, 290)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const NotchShape::Radii r = NotchShape::radii(c.phase);
        const qreal t = r.top;
        const qreal b = r.bottom;
        const qreal w = c.size.width();
        const qreal h = c.size.height();
        const QPainterPath path = NotchShape::path(QRectF(QPointF(0, 0), c.size), r);
        QList<QPointF> points = onCurvePoints(path);
        // Closing the path goes back to where it started.
        if (points.size() > 8 && points.last() == points.first())
            points.removeLast();
        EXPECT_EQ(points, (QList<QPointF>{{0, 0}, {t, t}, {t, h - b}, {t + b, h}, {w - t - b, h}, {w - t, h - b},
                                         {w - t, t}, {w, 0}}));
        // The top edge spans the rectangle; the body is t in from each side.
        EXPECT_EQ(path.boundingRect(), QRectF(0, 0, w, h));
        EXPECT_TRUE(path.contains(QPointF(w / 2, 1)));
        // Halfway down is a straight part of the side at all four sizes, so the probes 1 inside
        // and 1 outside the body aren't affected by the corner curves. At 24 high the straight
        // part runs from 6 to 14 and the probe is at 12.
        EXPECT_TRUE(path.contains(QPointF(t + 1, h / 2)));
        EXPECT_FALSE(path.contains(QPointF(t - 1, h / 2)));
        EXPECT_FALSE(path.contains(QPointF(w - t + 1, h / 2)));
        // The rounded bottom corners leave the rectangle's corners outside.
        EXPECT_FALSE(path.contains(QPointF(t + 1, h - 1)));
        EXPECT_FALSE(path.contains(QPointF(w - t - 1, h - 1)));
        EXPECT_TRUE(path.contains(QPointF(w / 2, h - 1)));
    }
    EXPECT_EQ(NotchShape::radii(NotchPhase::closed).top, 6);
    EXPECT_EQ(NotchShape::radii(NotchPhase::closed).bottom, 10);
    for (NotchPhase open : {NotchPhase::peek, NotchPhase::expanded, NotchPhase::live}) {
        EXPECT_EQ(NotchShape::radii(open).top, 14);
        EXPECT_EQ(NotchShape::radii(open).bottom, 28);
    }
}

// The curve is 1 - (1 - p)³ for the share p of steps done: at one half that is 1 - 0.125 = 0.875,
// and 64 × 0.875 = 56. The last step must land exactly on the target from any start, or the figure
// left on screen would be wrong.
TEST(CountUpTest, StepsFollowTheEaseOutCurveToTheTarget)
{
    // Halfway through the steps the count has covered 87.5 %.
    EXPECT_DOUBLE_EQ(CountUp::step(0, 64, 18), 56);
    EXPECT_DOUBLE_EQ(CountUp::step(0, 64, CountUp::kSteps), 64);
    EXPECT_DOUBLE_EQ(CountUp::step(30, 64, CountUp::kSteps), 64);
    // Counting down follows the same curve; a target of 0 from 0 stays 0.
    EXPECT_DOUBLE_EQ(CountUp::step(64, 0, 18), 8);
    EXPECT_DOUBLE_EQ(CountUp::step(0, 0, 7), 0);
    // Each step is further along than the one before, by less each time.
    double previous = 0;
    // Larger than any possible first gain on the way to 100, so the first step passes the slowing
    // check. The 1e-9 in that check allows for rounding in the subtraction.
    double gain = 100;
    for (int i = 1; i <= CountUp::kSteps; ++i) {
        const double shown = CountUp::step(0, 100, i);
        EXPECT_GT(shown, previous) << i;
        EXPECT_LE(shown - previous, gain + 1e-9) << i;
        gain = shown - previous;
        previous = shown;
    }
    // The number is rounded to the given decimals, not cut off, and the suffix is appended as it
    // is, so a unit that needs a space brings its own.
    EXPECT_EQ(CountUp::text(37, 0, QStringLiteral("%")), QStringLiteral("37%"));
    EXPECT_EQ(CountUp::text(36.6, 0, QString()), QStringLiteral("37"));
    EXPECT_EQ(CountUp::text(3.14159, 2, QStringLiteral(" GB")), QStringLiteral("3.14 GB"));
}

// A result has failed when its status starts with "Failed:", in exactly that case, or when the
// undo failed. The summary is normally preferred to the status, but after a failed undo the status
// is shown, since the old summary would still report the move and hide the error. A summary that
// is present but empty is shown as it is; only an absent one falls back to the status.
TEST(NotchResultTest, TileAndSummaryRules)
{
    const std::optional<QString> none;
    const std::optional<QString> undoFailed = NotchResult::kUndoFailed;
    const std::optional<QString> undone = NotchResult::kUndoSucceeded;
    const struct {
        const char *name;
        QString status;
        std::optional<QString> summary;
        std::optional<QString> undoStatus;
        bool failed;
        QString shown;
    } cases[] = {
        {"failed, no summary", QStringLiteral("Failed: the server is away"), none, none, true,
         QStringLiteral("Failed: the server is away")},
        {"failed with a summary", QStringLiteral("Failed: x"), QStringLiteral("Could not finish"), none, true,
         QStringLiteral("Could not finish")},
        {"lower-case failed", QStringLiteral("failed: x"), none, none, false, QStringLiteral("failed: x")},
        {"done", QStringLiteral("Done — 3 files"), QStringLiteral("Found 3 files."), none, false,
         QStringLiteral("Found 3 files.")},
        {"done, no summary", QStringLiteral("Done — 3 files"), none, none, false, QStringLiteral("Done — 3 files")},
        {"undone", QStringLiteral("Undone — moved files"), QStringLiteral("Moved 3 files."), undone, false,
         QStringLiteral("Moved 3 files.")},
        {"undo failed", QStringLiteral("Undo failed: no such file"), QStringLiteral("Moved 3 files."), undoFailed, true,
         QStringLiteral("Undo failed: no such file")},
        {"empty summary", QStringLiteral("Done — ok"), QString(), none, false, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotchResult::failed(c.status, c.undoStatus), c.failed);
        EXPECT_EQ(NotchResult::summary(c.summary, c.status, c.undoStatus), c.shown);
    }
}

// Tabs and line breaks count as blank like spaces do. White space around real text doesn't prevent
// sending.
TEST(NotchIslandTest, TheSendArrowNeedsAPromptThatIsNotBlank)
{
    const struct {
        const char *prompt;
        bool canSend;
    } cases[] = {{"", false}, {"   ", false}, {" \n\t \n", false}, {"a", true}, {"  find my tax PDFs \n", true}};
    for (const auto &c : cases)
        EXPECT_EQ(NotchIsland::canSend(QString::fromUtf8(c.prompt)), c.canSend) << c.prompt;
}

// Charge is red up to and including 20, yellow up to and including 40 and green above. Charging
// overrides this, so 5 % on the charger is green.
TEST(NotchToolsTest, CardColoursAndTexts)
{
    const struct {
        int charge;
        bool charging;
        QColor colour;
    } charges[] = {{20, false, Brand::red()},    {0, false, Brand::red()},     {21, false, Brand::yellow()},
                   {40, false, Brand::yellow()}, {41, false, Brand::green()},  {5, true, Brand::green()},
                   {100, false, Brand::green()}};
    for (const auto &c : charges)
        EXPECT_EQ(LoadColours::forCharge(c.charge, c.charging), c.colour) << c.charge << " " << c.charging;

    // The share is rounded half away from zero; its colour uses the unrounded share.
    EXPECT_EQ(NotchCardTexts::share(49.6), QStringLiteral("50%"));
    // 49.6 is printed as 50% but stays green because the limit of 50 is compared with the
    // unrounded value. Shares above 100 aren't capped in the text and remain red.
    EXPECT_EQ(LoadColours::forLoad(49.6), Brand::green());
    EXPECT_EQ(NotchCardTexts::share(152.4), QStringLiteral("152%"));
    EXPECT_EQ(NotchCardTexts::share(150), QStringLiteral("150%"));
    EXPECT_EQ(LoadColours::forLoad(150), Brand::red());
    EXPECT_EQ(NotchCardTexts::share(2.5), QStringLiteral("3%"));

    // Only a missing condition and the exact text "Normal" stay quiet. Anything else warns, even
    // "normal" in lower case, so an unfamiliar condition is shown as a warning instead of being
    // passed over.
    EXPECT_FALSE(NotchCardTexts::conditionWarns(std::nullopt));
    EXPECT_FALSE(NotchCardTexts::conditionWarns(QStringLiteral("Normal")));
    EXPECT_TRUE(NotchCardTexts::conditionWarns(QStringLiteral("normal")));
    EXPECT_TRUE(NotchCardTexts::conditionWarns(QStringLiteral("Service Recommended")));
}
