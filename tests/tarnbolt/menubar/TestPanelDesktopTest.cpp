// The stand-alone test panel on the test desktop, used as a person uses it:
// typed into, then "Set Text" and "Clear" clicked with the mouse (XTest).

#include "tarnbolt/app/XTestPointer.h"

#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"
#include "tarnbolt/menubar/TestApp.h"

#include <QDir>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace std::chrono_literals;

TEST(TestPanelDesktop, TypedTextSampleAndClear)
{
    test::XTestPointer pointer;
    ASSERT_TRUE(pointer.connected());
    TestDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QQuickView *panel = delegate.panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return panel->isExposed(); }));
    EXPECT_EQ(panel->position(), QPoint(TestDelegate::kX, TestDelegate::kY));
    EXPECT_EQ(panel->width(), 350);
    EXPECT_TRUE(panel->flags().testFlag(Qt::WindowStaysOnTopHint));
    QQuickItem *root = panel->rootObject();
    QQuickItem *status = test::findItem(root, QStringLiteral("status"));
    QQuickItem *field = test::findItem(root, QStringLiteral("field"));
    ASSERT_TRUE(status && field);
    EXPECT_EQ(status->property("text").toString(), QStringLiteral("Current: (empty)"));
    EXPECT_EQ(field->property("placeholderText").toString(), QStringLiteral("Type here..."));

    // The field has the keyboard from the start.
    ASSERT_TRUE(test::waitUntil([&] { return panel->isActive() && field->hasActiveFocus(); }));
    QProcess::execute(QStringLiteral("xdotool"), {"type", "--delay", "40", "hello"});
    ASSERT_TRUE(test::waitUntil([&] { return delegate.model().text() == QStringLiteral("hello"); }));
    EXPECT_EQ(status->property("text").toString(), QStringLiteral("Current: hello"));

    const auto click = [&](const char *name) {
        QQuickItem *button = test::findItem(root, QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        // The status line grows with the text and pushes the buttons down,
        // and the panel asks the window manager for more height. The view
        // asks at once, but the window on the screen grows only when the
        // window manager has done it: until then a click on the button's
        // new place lands below the panel. The content item takes the size
        // the window system reports, so wait until it takes the button in.
        QPointF centre;
        ASSERT_TRUE(test::waitUntil([&] {
            centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
            return centre.y() + button->height() / 2 <= panel->contentItem()->height();
        })) << name << " lies outside the window";
        pointer.click(panel->x() + int(centre.x()), panel->y() + int(centre.y()));
    };
    click("setText");
    ASSERT_TRUE(test::waitUntil([&] { return delegate.model().text() == TestModel::kSample; }));
    EXPECT_EQ(field->property("lineCount").toInt(), 3);
    EXPECT_EQ(status->property("text").toString(), QStringLiteral("Current: ") + TestModel::kSample);
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    EXPECT_TRUE(panel->grabWindow().save(QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/test-panel.png")));

    click("clear");
    ASSERT_TRUE(test::waitUntil([&] { return delegate.model().text().isEmpty(); }));
    EXPECT_EQ(status->property("text").toString(), QStringLiteral("Current: (empty)"));
    EXPECT_EQ(field->property("text").toString(), QString());
}
