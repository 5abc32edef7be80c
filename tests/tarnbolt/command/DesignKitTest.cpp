// The design kit: its palette and rules, and every component loaded and
// drawn offscreen (software rendering) without a warning.

#include "util/Shared.h"
#include "util/time/Clock.h"
#include "support/TestSupport.h"
#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/designkit/GlowStyle.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace tarnbolt;

namespace {

// Checks the design kit at two levels: direct C++ calls for the palette, theme, key splitting and
// glow ring, and QML built from source text for the components. The QML tests share a fixture
// whose message handler gathers warnings in a static list, cleared in SetUp, and whose load()
// creates an item, puts it in a shown window and grabs frames. A test that calls load() deletes
// the item when it is done with it. The graphics API and the QML types are set up once for the
// suite, before the first fixture window is made.
QColor rgb(double r, double g, double b)
{
    // fromRgbF takes floats in Qt 6, hence the casts. QColor keeps the channels as 16-bit
    // integers, so the equality checks below compare stored integers and need no tolerance.
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
}

TEST(Brand, HoldsThePaletteTheBarsAndTheRunGradient)
{
    EXPECT_EQ(Brand::red(), rgb(0.90, 0.30, 0.24));
    EXPECT_EQ(Brand::green(), rgb(0.55, 0.76, 0.22));
    EXPECT_EQ(Brand::blue(), rgb(0.20, 0.60, 0.86));
    EXPECT_EQ(Brand::yellow(), rgb(0.95, 0.77, 0.20));
    EXPECT_EQ(Brand::violet(), rgb(0.42, 0.36, 0.90));
    EXPECT_EQ(Brand::orange(), rgb(0.96, 0.52, 0.24));
    EXPECT_EQ(Brand::teal(), rgb(0.16, 0.72, 0.70));
    EXPECT_EQ(Brand::pink(), rgb(0.90, 0.36, 0.58));
    EXPECT_EQ(Brand::barColors(), (QList<QColor>{Brand::red(), Brand::green(), Brand::blue(), Brand::yellow()}));
    // The run gradient starts at its own red, 0.93 and 0.33 in the first two channels, where
    // Brand::red() has 0.90 and 0.30. Replacing it with the brand red would fail here.
    EXPECT_EQ(Brand::runGradientStops(), (QList<QColor>{rgb(0.93, 0.33, 0.24), Brand::orange()}));
    EXPECT_EQ(Brand::color(QStringLiteral("teal")), Brand::teal());
    // Red stands at both ends so that the colours join without a seam when they are wrapped round
    // a full circle. The six entries make five equal steps, which the glow edge test below relies
    // on when it spaces its stops.
    EXPECT_EQ(GlowPalette::colors(), (QList<QColor>{Brand::red(), Brand::yellow(), Brand::green(), Brand::blue(),
                                                    Brand::violet(), Brand::red()}));
    EXPECT_EQ(GlowPalette::surface(), rgb(0.055, 0.055, 0.067));
}

TEST(Theme, GivesTheSidePanelGradientOfEachAppearance)
{
    EXPECT_EQ(Theme::sidePanelGradient(true), (QList<QColor>{rgb(0.14, 0.14, 0.17), rgb(0.10, 0.10, 0.12)}));
    EXPECT_EQ(Theme::sidePanelGradient(false), (QList<QColor>{rgb(0.95, 0.95, 0.97), rgb(0.92, 0.92, 0.95)}));
}

TEST(TBShortcutKeys, SplitsTheDisplayAtEveryPlus)
{
    // Parts are trimmed and blank ones dropped, so a display of spaces gives no keys at all. A
    // bare split of "Ctrl++" at the plus signs would give "Ctrl" and two empty strings, which is
    // why a plus that is itself the key needs its own rule.
    const struct {
        QString display;
        QStringList keys;
    } cases[] = {
        {"Super+Shift+Space", {"Super", "Shift", "Space"}},
        {"Ctrl+Space", {"Ctrl", "Space"}},
        {"Return", {"Return"}},
        {"", {}},
        {"   ", {}},
        {" Super + K ", {"Super", "K"}},
        {"Ctrl++", {"Ctrl", "+"}}, // the plus key stays a key
        {"+", {"+"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesignKit::shortcutKeys(c.display), c.keys) << c.display.toStdString();
}

TEST(GlowRing, ASpeedChangeKeepsTheAngleAndChangesThePace)
{
    // Declared before the ring, so the fake clock is in place when the ring is built and is still
    // there when the ring is destroyed, as locals go in reverse order.
    platform::SharedOverride<platform::Clock> clock(std::make_unique<platform::FakeClock>());
    auto &fake = static_cast<platform::FakeClock &>(*clock);
    GlowRing ring;
    ring.setSecondsPerTurn(7);
    // 3.5 of 7 seconds is half a turn.
    fake.advance(std::chrono::milliseconds(3500));
    EXPECT_DOUBLE_EQ(ring.turns(), 0.5);

    // The turns made so far have to be kept when the pace changes. Dividing all the elapsed time
    // by the new pace would give 3.5 / 1.8, about 1.94, and the ring would jump. From here 0.9 s
    // adds 0.9 / 1.8 = 0.5, and 3.6 s adds 2 more.
    ring.setSecondsPerTurn(1.8);
    EXPECT_DOUBLE_EQ(ring.turns(), 0.5);
    fake.advance(std::chrono::milliseconds(900));
    EXPECT_DOUBLE_EQ(ring.turns(), 1.0);
    fake.advance(std::chrono::milliseconds(3600));
    EXPECT_DOUBLE_EQ(ring.turns(), 3.0); // not reduced to one turn
}

// Every ticking ring ticks from one timer, so that what turns in a window
// moves in the same frames: a ring started later ticks in the same turn of
// the event loop as the first, never between two of its ticks.
TEST(GlowRing, TickingRingsTickTogether)
{
    GlowRing first;
    GlowRing second;
    int firstTicks = 0;
    int secondTicks = 0;
    int apart = 0;
    QObject::connect(&first, &GlowRing::tick, [&] { ++firstTicks; });
    QObject::connect(&second, &GlowRing::tick, [&] { ++secondTicks; });
    first.setTicking(true);
    // Waiting for two ticks makes sure the second ring joins while the first is already running,
    // which is the case where separate timers would drift apart.
    ASSERT_TRUE(test::waitUntil([&] { return firstTicks >= 2; }, std::chrono::seconds(5)));
    second.setTicking(true);
    ASSERT_TRUE(test::waitUntil([&] { return secondTicks >= 1; }, std::chrono::seconds(5)));
    // The first ring has a head start, so the raw counts differ. Both baselines are taken together
    // and later only the growth since then is compared.
    const int firstBefore = firstTicks, secondBefore = secondTicks;
    // Once the first has ticked, the second has too by the time the event
    // loop turns again.
    QObject::connect(&first, &GlowRing::tick, [&] {
        // The comparison is queued because within one round the first ring may signal before the
        // second. `expected` is copied at the time of the tick, while secondTicks is read when the
        // queued call runs. On the third tick after the baseline, `expected` is 3 and the second
        // ring must have grown by 3 as well. The counting slot was connected earlier, so
        // firstTicks already includes this tick.
        QMetaObject::invokeMethod(
            &first, [&, expected = firstTicks - firstBefore] { apart += secondTicks - secondBefore != expected; },
            Qt::QueuedConnection);
    });
    ASSERT_TRUE(test::waitUntil([&] { return firstTicks >= firstBefore + 5; }, std::chrono::seconds(10)));
    // Runs the comparison queued by the last tick, which may still be waiting when the wait above
    // returns.
    QCoreApplication::processEvents();
    EXPECT_EQ(apart, 0);
    second.setTicking(false);
    const int secondStopped = secondTicks;
    // Three more ticks of the first ring prove that time went on while the second stood still. The
    // queued comparisons now find differences, but `apart` is not read again.
    ASSERT_TRUE(test::waitUntil([&] { return firstTicks >= firstBefore + 8; }, std::chrono::seconds(10)));
    EXPECT_EQ(secondTicks, secondStopped);
}

// Every component, created in a window and drawn, warning-free.
class DesignKitComponents : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Qt Quick wants the graphics API chosen before the first window sets up its scene graph,
        // so this is done for the suite and not in SetUp, where a window member already exists.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        DesignKit::registerTypes();
    }

    void SetUp() override
    {
        // The handler is global to the process, so the old one is kept and TearDown puts it back.
        // It goes in before the list is cleared and the window shown, so warnings from showing the
        // window count too. The engine and window are destroyed after TearDown, when the old
        // handler is active again.
        m_previousHandler = qInstallMessageHandler(&DesignKitComponents::collect);
        warnings().clear();
        window.resize(400, 200);
        window.show();
    }
    void TearDown() override { qInstallMessageHandler(m_previousHandler); }

    // Static because a Qt message handler is a plain function pointer and carries no object with
    // it. The list therefore outlives a single test, which is why SetUp empties it.
    static QStringList &warnings()
    {
        static QStringList list;
        return list;
    }
    static void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        // Warnings, critical and fatal messages are kept. They are not passed on to the previous
        // handler, so a test has to print the list for them to be seen.
        if (type != QtDebugMsg && type != QtInfoMsg)
            warnings().append(message);
    }

    // Creates `qml` (which imports the design kit) in the window and draws it.
    QQuickItem *load(const QByteArray &body)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tarnbolt.DesignKit\n" + body, QUrl(QStringLiteral("file:///test.qml")));
        if (component.isError()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        auto *item = qobject_cast<QQuickItem *>(component.create());
        if (!item) {
            ADD_FAILURE() << "not an item: " << component.errorString().toStdString();
            return nullptr;
        }
        // Two parents with different jobs: the QObject parent owns the item, so the window frees
        // it if a test stops early, and the parent item puts it in the scene, without which it
        // would not be drawn.
        item->setParent(&window);
        item->setParentItem(window.contentItem());
        // The first grab renders a frame, which lets canvases ask for painting. The wait has a
        // condition that never holds, so it runs its full 50 ms, and the second grab draws what
        // was painted meanwhile.
        window.grabWindow();
        test::waitUntil([] { return false; }, std::chrono::milliseconds(50)); // let the canvases paint
        window.grabWindow();
        return item;
    }

    // Declared before the window so that it is destroyed after it: items still parented to the
    // window need their engine until they are gone.
    QQmlEngine engine;
    QQuickWindow window;

private:
    QtMessageHandler m_previousHandler = nullptr;
};

TEST_F(DesignKitComponents, EachLoadsAndDrawsWithoutWarnings)
{
    // An entry has to begin with the component's name, a space and a brace, because both the
    // wrapping rules and the final check for unlisted components match on that prefix.
    const QByteArray instances[] = {
        "Symbol { name: \"gearshape\" }",
        "GradientFill { width: 80; height: 30; radius: 8; colors: Brand.runGradient }",
        "TBSpinner { size: 18; lineWidth: 2 }",
        "TBIconTile { symbol: \"folder.fill\"; tint: Brand.blue; size: 28; filled: true }",
        "TBIconTile { symbol: \"folder.fill\"; tint: Brand.green; size: 28; filled: false }",
        "TBIconButton { systemName: \"xmark\"; help: \"Close\"; size: 24 }",
        "TBKeycap { label: \"Super\"; prominent: true }",
        "TBShortcutKeys { display: \"Super+Shift+Space\"; prominent: false }",
        "GlowGradient { width: 60; height: 60; secondsPerTurn: 7 }",
        "GlowBackground { width: 200; height: 48; cornerRadius: 24; secondsPerTurn: 7; intensity: 0.6;"
        "  Text { text: \"Ask\"; color: \"white\" } }",
        "GlowCardBackground { width: 200; height: 100 }",
        "CapsuleQuickActionChip { action: ({ symbolName: \"sparkles\", tint: \"violet\", shortLabel: \"Summarize\","
        "  label: \"Summarize this page\" }) }",
        "LogoBadge { width: 26; height: 26 }",
        "TBMenuItem { text: \"Fast\"; checkable: true; checked: true }",
        "TBMenu { TBMenuItem { text: \"Auto\" } }",
        "TBToolTip { shown: true; delay: 0; text: \"Pause this routine\" }",
        "TBFocusable { controlRadius: 8 }",
        "Theme { isDark: true }",
    };
    // Taken by value because the wrapping below rewrites the text, while the array must keep its
    // original prefixes for the check at the end.
    for (QByteArray qml : instances) {
        if (qml.startsWith("Theme"))
            continue; // not an item, checked below
        if (qml.startsWith("TBToolTip {") || qml.startsWith("TBFocusable {"))
            qml = "Item { width: 80; height: 24; " + qml + " }"; // put inside a control
        // The brace in the prefix keeps TBMenuItem out of this branch. The entry becomes Item {
        // TBMenu { visible: true; TBMenuItem { text: "Auto" } } }, since the replaced text does
        // not occur inside "TBMenuItem {".
        if (qml.startsWith("TBMenu {"))
            qml = "Item { " + qml.replace("TBMenu {", "TBMenu { visible: true;") + " }"; // a pop-up, shown in an item
        QQuickItem *item = load(qml);
        ASSERT_TRUE(item) << qml.constData();
        EXPECT_TRUE(warnings().isEmpty()) << qml.constData() << ": " << warnings().join('\n').toStdString();
        // Emptied after each entry so that a warning is reported against the component that caused
        // it.
        warnings().clear();
        delete item;
    }
    // Every registered component was among them.
    for (const QString &name : DesignKit::componentNames()) {
        // A name added to componentNames() without an entry above fails here. With the brace
        // included, TBMenu is not taken as covered by the TBMenuItem entry.
        bool listed = false;
        for (const QByteArray &qml : instances)
            listed = listed || qml.startsWith(name.toUtf8() + " {");
        EXPECT_TRUE(listed) << name.toStdString();
    }
}

TEST_F(DesignKitComponents, ThemeGivesItsGradientToQml)
{
    QQmlComponent component(&engine);
    component.setData("import Tarnbolt.DesignKit\nTheme { isDark: true }", QUrl());
    // Theme is not a visual item, so load() would reject it. create() hands the object to the
    // caller, hence the unique_ptr.
    std::unique_ptr<QObject> theme(component.create());
    ASSERT_TRUE(theme) << component.errorString().toStdString();
    const QVariantList dark = theme->property("sidePanelGradient").toList();
    ASSERT_EQ(dark.size(), 2);
    EXPECT_EQ(dark[0].value<QColor>(), Theme::sidePanelGradient(true)[0]);
    // The property is read again after the switch, so the gradient has to follow isDark on a
    // living object. The first stop is compared in the dark appearance and the second in the light
    // one.
    theme->setProperty("isDark", false);
    EXPECT_EQ(theme->property("sidePanelGradient").toList()[1].value<QColor>(), Theme::sidePanelGradient(false)[1]);
}

// The named colours stand for the raw colours the views spelled before, so
// each must come out as exactly that colour in QML.
TEST_F(DesignKitComponents, NamedColoursAreTheColoursTheyStandFor)
{
    // Both columns are QML expressions. The row with an alpha of 0.5 shows that tint replaces the
    // alpha and does not multiply it: the result is 0.025 + 0.02 * 0.7 = 0.039, not half of that.
    // The rows with 1.4 and -0.2 require an alpha outside 0 to 1 to come out just as Qt.rgba gives
    // it.
    const struct {
        const char *named;
        const char *raw;
    } cases[] = {
        {"Brand.tint(Brand.violet, 0.14)", "Qt.rgba(Brand.violet.r, Brand.violet.g, Brand.violet.b, 0.14)"},
        {"Brand.tint(\"white\", 0.55)", "Qt.rgba(1, 1, 1, 0.55)"},
        {"Brand.tint(Brand.black, 0.035)", "Qt.rgba(0, 0, 0, 0.035)"},
        {"Brand.tint(Qt.rgba(0.3, 0.6, 0.9, 0.5), 0.025 + 0.02 * 0.7)", "Qt.rgba(0.3, 0.6, 0.9, 0.025 + 0.02 * 0.7)"},
        {"Brand.tint(Brand.red, 1.4)", "Qt.rgba(Brand.red.r, Brand.red.g, Brand.red.b, 1.4)"},
        {"Brand.tint(Brand.red, -0.2)", "Qt.rgba(Brand.red.r, Brand.red.g, Brand.red.b, -0.2)"},
        {"Brand.runningGreen", "Qt.rgba(0.13, 0.64, 0.38, 1)"},
        {"Brand.alertRed", "Qt.rgba(1.0, 0.23, 0.19, 1)"},
        {"Brand.tint(DesignKit.hintSurface, 0.96)", "Qt.rgba(0.16, 0.16, 0.18, 0.96)"},
        {"dark.foreground", "\"white\""},
        {"light.foreground", "\"black\""},
        {"dark.textSecondary", "Qt.rgba(1, 1, 1, 0.55)"},
        {"light.textSecondary", "Qt.rgba(0, 0, 0, 0.55)"},
        {"dark.hairline", "Qt.rgba(1, 1, 1, 0.08)"},
        {"light.hairline", "Qt.rgba(0, 0, 0, 0.07)"},
        {"dark.stroke", "Qt.rgba(1, 1, 1, 0.1)"},
        {"light.stroke", "Qt.rgba(0, 0, 0, 0.1)"},
        {"dark.fillSubtle", "Qt.rgba(1, 1, 1, 0.05)"},
        {"light.fillSubtle", "Qt.rgba(0, 0, 0, 0.035)"},
        {"dark.fillHover", "Qt.rgba(1, 1, 1, 0.1)"},
        {"light.fillHover", "Qt.rgba(0, 0, 0, 0.065)"},
        {"dark.fieldFill", "Qt.rgba(1, 1, 1, 0.055)"},
        {"light.fieldFill", "\"white\""},
        {"dark.chipSurface", "Qt.rgba(0.22, 0.22, 0.26, 1)"},
        {"light.chipSurface", "\"white\""},
        {"Brand.tint(dark.panelSurface, 0.95)", "Qt.rgba(0.11, 0.11, 0.13, 0.95)"},
        {"Brand.tint(light.panelSurface, 0.97)", "Qt.rgba(0.975, 0.975, 0.985, 0.97)"},
        {"dark.drawerSurface", "Qt.rgba(0.12, 0.12, 0.14, 0.6)"},
        {"light.drawerSurface", "Qt.rgba(0.97, 0.97, 0.98, 0.6)"},
    };
    for (const auto &c : cases) {
        QQmlComponent component(&engine);
        // The expressions reach the two themes by the property names `dark` and `light`. Giving
        // both results the type color lets a name such as "white" be compared with an rgba value.
        component.setData(QStringLiteral("import QtQuick\nimport Tarnbolt.DesignKit\n"
                                         "QtObject { property Theme dark: Theme { isDark: true }\n"
                                         "  property Theme light: Theme { isDark: false }\n"
                                         "  property color named: %1; property color raw: %2 }")
                              .arg(QLatin1String(c.named), QLatin1String(c.raw))
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << c.named << ": " << component.errorString().toStdString();
        EXPECT_EQ(object->property("named").value<QColor>(), object->property("raw").value<QColor>()) << c.named;
    }
    // A binding that fails still leaves an object behind and logs a warning, so a wrong expression
    // could get past create() and is caught here.
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
}

TEST_F(DesignKitComponents, ControlsKeepTheirOwnSize)
{
    const struct {
        QByteArray qml;
        qreal width;
        qreal height;
    } cases[] = {
        {"TBSpinner { size: 30; lineWidth: 3 }", 30, 30},
        {"TBIconTile { symbol: \"bolt.fill\"; tint: Brand.red; size: 36; filled: true }", 36, 36},
        {"TBIconButton { systemName: \"xmark\"; help: \"Close\"; size: 22 }", 22, 22},
        {"TBKeycap { label: \"i\"; prominent: true }", 20, 20}, // never smaller than 20 by 20
    };
    for (const auto &c : cases) {
        QQuickItem *item = load(c.qml);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->width(), c.width) << c.qml.constData();
        EXPECT_EQ(item->height(), c.height) << c.qml.constData();
        delete item;
    }

    // A long label widens the keycap but must not make it taller.
    QQuickItem *wide = load("TBKeycap { label: \"Space Space Space\"; prominent: true }");
    ASSERT_TRUE(wide);
    EXPECT_GT(wide->width(), 20);
    EXPECT_EQ(wide->height(), 20);
    delete wide;

    QQuickItem *spinner = load("TBSpinner { size: 18; lineWidth: 2 }");
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->property("rotating").toBool());
    delete spinner;
}

TEST_F(DesignKitComponents, AChipShowsItsLabelOnOneTruncatedLineWhenNarrow)
{
    const QByteArray chip = "CapsuleQuickActionChip { action: ({ symbolName: \"sparkles\", tint: \"violet\","
                            " shortLabel: \"Summarize the whole page\", label: \"Summarize\" }) }";
    QQuickItem *wide = load(chip);
    ASSERT_TRUE(wide);
    // Found by object name, so the text item inside the chip has to keep the name "label".
    auto *label = wide->findChild<QQuickItem *>(QStringLiteral("label"));
    ASSERT_TRUE(label);
    EXPECT_GT(label->width(), 100);
    EXPECT_FALSE(label->property("truncated").toBool());
    EXPECT_EQ(wide->height(), 32);
    delete wide;

    // chopped(1) takes off the closing brace so that a width can be added to the same chip. The
    // label needed more than 100 on its own, so a chip 90 wide is sure to cut it.
    QQuickItem *narrow = load(chip.chopped(1) + "; width: 90 }");
    ASSERT_TRUE(narrow);
    label = narrow->findChild<QQuickItem *>(QStringLiteral("label"));
    EXPECT_TRUE(label->property("truncated").toBool());
    // The label's right edge in the chip's own coordinates must be at 77 or less, which leaves at
    // least 13 free on the right.
    EXPECT_LE(label->mapToItem(narrow, QPointF(label->width(), 0)).x(), 90 - 13);
    EXPECT_EQ(narrow->height(), 32);
    delete narrow;
}

TEST_F(DesignKitComponents, ShortcutKeysMakeOneKeycapPerKey)
{
    const struct {
        QByteArray display;
        int keycaps;
    } cases[] = {{"Super+Shift+Space", 3}, {"Ctrl+Space", 2}, {"", 0}, {"  ", 0}, {"Super+K", 2}};
    for (const auto &c : cases) {
        QQuickItem *row = load("TBShortcutKeys { display: \"" + c.display + "\"; prominent: true }");
        ASSERT_TRUE(row);
        int keycaps = 0;
        // The row may hold child items that are not keycaps, so those with a `label` property are
        // counted; property() returns an invalid value where there is none.
        for (QQuickItem *child : row->childItems())
            keycaps += child->property("label").isValid() ? 1 : 0;
        EXPECT_EQ(keycaps, c.keycaps) << c.display.constData();
        delete row;
    }
}

// The glow edge draws the conical gradient it stands for (the glow colours
// running clockwise, turned by `turns`) in its band along the edge, and
// nothing inside it, for any turn.
TEST_F(DesignKitComponents, TheGlowEdgeDrawsTheTurnedGradientInItsBandOnly)
{
    const QList<QColor> &colors = GlowPalette::colors();
    for (const double turns : {0.0, 0.25, 0.6, 1.9}) {
        QQuickItem *edge = load("GlowEdge { width: 200; height: 60; cornerRadius: 20; strokeWidth: 4;"
                                " cornerPiece: 20; sidePiece: 5; turns: " + QByteArray::number(turns) + " }");
        ASSERT_TRUE(edge);
        const QImage drawn = window.grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);

        QImage expected(drawn.size(), QImage::Format_ARGB32_Premultiplied);
        // The window's colour shows wherever the edge draws nothing, so the expected picture
        // starts from it.
        expected.fill(window.color());
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            // Qt measures the angle counter-clockwise, so the minus sign turns the gradient
            // clockwise about the middle of the 200 by 60 item. Whole turns drop out: 1.9 becomes
            // 0.9, or -324 degrees.
            QConicalGradient gradient(100, 30, -(turns - std::floor(turns)) * 360);
            // The stops are placed backwards, colour 0 at 1.0, colour 1 at 0.8 and so on to colour
            // 5 at 0, because Qt runs them counter-clockwise and the glow colours must run
            // clockwise.
            for (qsizetype i = 0; i < colors.size(); ++i)
                gradient.setColorAt(1 - double(i) / double(colors.size() - 1), colors[i]);
            QPainterPath band;
            // The inner outline is 4 in from the outer one on all sides, with radius 20 - 4 = 16.
            // Under the odd-even rule the area inside both is left out, so a band 4 wide remains.
            band.addRoundedRect(QRectF(0, 0, 200, 60), 20, 20);
            band.addRoundedRect(QRectF(4, 4, 192, 52), 16, 16);
            band.setFillRule(Qt::OddEvenFill);
            painter.fillPath(band, gradient);
        }
        // In the middle of the band on each side and in two corners, and
        // inside it.
        const QPoint points[] = {{100, 2}, {160, 2}, {197, 30}, {40, 57}, {2, 30}, {7, 7}, {192, 52}, {100, 30}, {30, 20}};
        // The corner point 7,7 has its pixel centre about 17.7 from the corner's centre at 20,20,
        // between the radii 16 and 20. The last two points are inside the band, where the plain
        // window colour is expected.
        for (const QPoint &at : points) {
            const QRgb a = drawn.pixel(at), b = expected.pixel(at);
            // The worst of the four channels decides, so one wrong channel is enough to fail. A
            // limit of 12 out of 255 leaves room for rounding and smoothing.
            const int difference = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                             std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            EXPECT_LE(difference, 12) << "turns " << turns << " at " << at.x() << "," << at.y() << ": drawn "
                                      << std::hex << a << ", the gradient " << b;
        }
        delete edge;
    }
}

TEST_F(DesignKitComponents, TheHaloFollowsTheIntensity)
{
    QQuickItem *glow = load("GlowBackground { width: 120; height: 40; intensity: 0 }");
    ASSERT_TRUE(glow);
    // Relies on the halo being the first child of the background.
    QQuickItem *halo = glow->childItems().front();
    EXPECT_DOUBLE_EQ(halo->opacity(), 0.3);
    glow->setProperty("intensity", 1.0);
    // The opacity may take time to reach its new value, so it is waited for. Intensity 0 gives 0.3
    // and intensity 1 gives 0.75.
    EXPECT_TRUE(test::waitUntil([&] { return qFuzzyCompare(halo->opacity(), 0.75); }, std::chrono::seconds(2)));
    // Accepting no buttons lets clicks through to what lies below the halo.
    EXPECT_FALSE(halo->acceptedMouseButtons());
    delete glow;
}

} // namespace
