/*
 * Checks the stroke drawing in two layers: first the path arithmetic of StrokeShape with exact
 * coordinates, then the QML views built on it, loaded through a real engine. The arithmetic tests
 * need no application services or QML. The view test registers the types first, creates each item
 * from its resource URL and reads its sizes and properties back. It also fails on any message
 * collected on the way.
 */
#include "gesturekit/BuiltinLetters.h"
#include "platform/applications/ApplicationCatalogue.h"
#include "support/QmlViewTesting.h"
#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/gestureswindow/GestureViews.h"
#include "tarnbolt/gestureswindow/StrokeShape.h"
#include "util/Shared.h"

#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace tarnbolt;
using gestures::Stroke;

namespace {

// Reads the path back as its raw elements, the starting moveTo included. For straight lines these
// are exactly the corners; a curve would add its control points as well.
QList<QPointF> pointsOf(const QPainterPath &path)
{
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.append(path.elementAt(i));
    return points;
}

} // namespace

TEST(StrokeShapeTest, FitsTheStrokeCentredWithOneScale)
{
    const QRectF box(10, 20, 100, 50);
    // The scale is the smaller of the two ratios. For the square these are 100 / 10 = 10 and 50 /
    // 10 = 5, so it becomes 50 by 50; the spare width of 50 is halved, which puts its left edge at
    // 10 + 25 = 35.
    const struct {
        const char *name;
        Stroke points;
        QList<QPointF> expected;
    } cases[] = {
        // A single point has zero-size bounds: scale min(100, 50), landing in the centre; no segment.
        {"one point", {{3, 4}}, {{60, 45}}},
        // Zero height: the height ratio is 50 itself; the width decides (100 / 200), centred vertically.
        {"horizontal", {{0, 7}, {200, 7}}, {{10, 45}, {110, 45}}},
        // A square stroke in a wide box: the height decides, the width is centred.
        {"square", {{0, 0}, {10, 0}, {10, 10}}, {{35, 20}, {85, 20}, {85, 70}}},
    };
    for (const auto &c : cases) {
        const QList<QPointF> got = pointsOf(StrokeShape::path(c.points, box));
        // Stops here on a wrong count, as the loop below indexes both lists by the same position.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x(), c.expected[i].x(), 1e-9) << c.name << " point " << i;
            EXPECT_NEAR(got[i].y(), c.expected[i].y(), 1e-9) << c.name << " point " << i;
        }
    }
    EXPECT_TRUE(StrokeShape::path({}, box).isEmpty());
}

TEST(StrokeShapeTest, ProgressDrawsThatPartOfTheLength)
{
    // Two segments of 30 and 10 make a length of 40, so a cut can fall inside either one. Zero
    // progress must give no elements at all, not even a starting point.
    QPainterPath line;
    line.moveTo(0, 0);
    line.lineTo(30, 0);
    line.lineTo(30, 10);
    EXPECT_EQ(StrokeShape::trimmed(line, 0).elementCount(), 0);
    EXPECT_EQ(pointsOf(StrokeShape::trimmed(line, 1)), pointsOf(line));
    // Half of 40: 20 along the first segment.
    EXPECT_EQ(pointsOf(StrokeShape::trimmed(line, 0.5)), (QList<QPointF>{{0, 0}, {20, 0}}));
    // 0.875 of 40 is 35: the whole first segment and half of the second.
    EXPECT_EQ(pointsOf(StrokeShape::trimmed(line, 0.875)), (QList<QPointF>{{0, 0}, {30, 0}, {30, 5}}));
}

TEST(GestureViewsTest, TheSharedViewsLoadAndLayOut)
{
    platform::SharedOverride<platform::ApplicationCatalogue> catalogue{
        std::make_unique<platform::FakeApplicationCatalogue>()};
    // The types have to be registered before the engine loads a file that imports them.
    DesignKit::registerTypes();
    GestureViews::registerTypes();
    test::MessageCollector messages;
    // Declared before the items, so these are destroyed first and never outlive the engine that
    // made them.
    QQmlEngine engine;

    const QVariantList w = StrokeShape::pointsOf(gestures::BuiltinLetters::shapes("W").first());
    std::unique_ptr<QQuickItem> glyph(test::createItem(
        engine, QUrl("qrc:/qt-project.org/imports/Tarnbolt/GestureViews/LetterGlyph.qml"),
        {{"letter", "W"}, {"points", w}, {"size", 56}, {"tint", QColor(Qt::blue)}, {"progress", 0.5},
         {"showsLetter", true}}));
    ASSERT_TRUE(glyph);
    EXPECT_EQ(glyph->width(), 56);
    QQuickItem *stroke = test::findItem(glyph.get(), "glyphStroke");
    ASSERT_TRUE(stroke);
    EXPECT_EQ(stroke->property("points").toList().size(), w.size());
    EXPECT_DOUBLE_EQ(stroke->property("progress").toDouble(), 0.5);
    // The line width grows with the glyph: 2.8 is a twentieth of the size 56.
    EXPECT_DOUBLE_EQ(stroke->property("lineWidth").toDouble(), 2.8);

    // Five icons: four shown, each covering the trailing 35 % of the one before.
    std::unique_ptr<QQuickItem> stack(test::createItem(
        engine, QUrl("qrc:/qt-project.org/imports/Tarnbolt/GestureViews/AppIconStack.qml"),
        {{"icons", QStringList{"a.desktop", "b.desktop", "c.desktop", "d.desktop", "e.desktop"}}, {"size", 20}}));
    ASSERT_TRUE(stack);
    // Four icons of 20 less three overlaps of 7 make 80 - 21 = 59. A fifth icon counted by mistake
    // would give 72.
    EXPECT_NEAR(stack->implicitWidth(), 4 * 20 - 3 * 0.35 * 20, 1e-6);

    // A request has no application icons, yet the view must still take its full width of 20.
    std::unique_ptr<QQuickItem> icon(test::createItem(
        engine, QUrl("qrc:/qt-project.org/imports/Tarnbolt/GestureViews/GestureActionIcon.qml"),
        {{"icons", QStringList{}}, {"isRequest", true}, {"size", 20}}));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->implicitWidth(), 20);
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.text();
}
