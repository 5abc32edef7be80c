// The notch island's window, pointer watch, colour pick and application
// quitting on a real X server (the test desktop), with the mouse moved and
// clicked through XTest as the user's would be.

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/notch/views/NotchController.h"
#include "tarnbolt/notch/views/NotchPanel.h"

#include "../app/XTestPointer.h"
#include "platform/capture/ColourSampler.h"
#include "platform/settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "util/Shared.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlEngine>
#include <QRasterWindow>
#include <QScreen>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace std::chrono_literals;

namespace {

// A plain window of one colour that counts the presses it gets: the user's
// application.
class UserWindow final : public QRasterWindow {
public:
    explicit UserWindow(QColor colour = QColor(40, 90, 160))
        : m_colour(colour)
    {
    }
    int presses = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), m_colour);
    }
    void mousePressEvent(QMouseEvent *) override { ++presses; }

private:
    QColor m_colour;
};

class NotchDesktopTest : public ::testing::Test {
protected:
    NotchDesktopTest()
    {
        settings->setValue(NotchController::kShowNotchKey, true);
        settings->setValue(NotchController::kOnboardingCompleteKey, true);
        controller = std::make_unique<NotchController>(model, engine, [] { return false; }, [] {});
    }
    ~NotchDesktopTest() override { controller.reset(); }

    QRect screen() const { return QGuiApplication::primaryScreen()->geometry(); }

    void showUserWindow(UserWindow &window, QRect frame)
    {
        window.setGeometry(frame);
        window.show();
        window.requestActivate();
        ASSERT_TRUE(test::waitUntil([&] { return window.isExposed() && window.isActive(); }));
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    test::XTestPointer pointer;
    QQmlEngine engine;
    TarnboltModel model;
    std::unique_ptr<NotchController> controller;
};

// Esc pressed and released on the test desktop's keyboard.
void pressEscape()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    constexpr std::uint8_t kEscape = 9; // the keycode of Esc on the X server's evdev keymap
    xcb_test_fake_input(connection, XCB_KEY_PRESS, kEscape, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_KEY_RELEASE, kEscape, XCB_CURRENT_TIME, root, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

} // namespace

TEST_F(NotchDesktopTest, RestingAtTheTopCentreOpensTheIslandWithoutTakingTheKeyboard)
{
    ASSERT_TRUE(pointer.connected());
    UserWindow user;
    showUserWindow(user, QRect(200, 300, 500, 300));
    const int centre = screen().center().x() + 1 - screen().width() % 2;

    pointer.moveTo(centre, 300);
    pointer.moveTo(centre, screen().top());
    ASSERT_TRUE(test::waitUntil([&] { return controller->phase() == NotchPhase::peek; }, 5s));
    NotchPanel &panel = controller->panel();
    ASSERT_TRUE(test::waitUntil([&] { return panel.isExposed(); }));
    EXPECT_EQ(panel.geometry().top(), screen().top());
    EXPECT_NEAR(panel.geometry().center().x(), screen().center().x(), 1);
    // The user's application keeps the keyboard.
    EXPECT_FALSE(test::waitUntil([&] { return panel.isActive() || !user.isActive(); }, 700ms));

    // A click into the prompt field gives the island the keyboard.
    const int fieldY = int(controller->state().notchHeight()) + 14 + 12;
    pointer.click(centre, fieldY);
    ASSERT_TRUE(test::waitUntil([&] { return panel.isActive(); }, 5s));
    EXPECT_EQ(controller->phase(), NotchPhase::expanded);
    // Leaving it stays open; clicking into the other application closes it.
    pointer.moveTo(centre, 700);
    EXPECT_FALSE(test::waitUntil([&] { return controller->phase() != NotchPhase::expanded; }, 700ms));
    pointer.click(450, 450);
    EXPECT_TRUE(test::waitUntil([&] { return controller->phase() == NotchPhase::closed; }, 5s));
    EXPECT_TRUE(test::waitUntil([&] { return user.isActive(); }, 5s));
}

TEST_F(NotchDesktopTest, ClicksPassThroughTheIslandWhileARequestRuns)
{
    ASSERT_TRUE(pointer.connected());
    UserWindow beneath;
    const int centre = screen().center().x();
    showUserWindow(beneath, QRect(centre - 300, screen().top(), 600, 300));
    // Below the window manager's title bar of the window beneath, within the island.
    const int y = 50;
    ASSERT_TRUE(test::waitUntil([&] { return beneath.geometry().contains(QPoint(centre, y)); }))
        << beneath.geometry().x() << "," << beneath.geometry().y();
    pointer.moveTo(centre, 600);

    model.setIsWorking(true);
    ASSERT_TRUE(test::waitUntil([&] { return controller->phase() == NotchPhase::live; }));
    ASSERT_TRUE(test::waitUntil([&] { return controller->panel().isExposed(); }));
    pointer.click(centre, y);
    EXPECT_TRUE(test::waitUntil([&] { return beneath.presses == 1; }, 5s)) << "the running island lets the click through";

    // The finished result takes clicks itself.
    model.setStatus(QStringLiteral("Done — ok"));
    model.setIsWorking(false);
    ASSERT_TRUE(test::waitUntil([&] { return !controller->panel().ignoresMouseEvents(); }));
    pointer.click(centre, y);
    EXPECT_FALSE(test::waitUntil([&] { return beneath.presses > 1; }, 700ms));
}

TEST_F(NotchDesktopTest, APickedColourIsThePixelUnderTheClick)
{
    ASSERT_TRUE(pointer.connected());
    const QColor known(12, 200, 99);
    UserWindow swatch(known);
    showUserWindow(swatch, QRect(300, 300, 200, 200));
    test::waitUntil([] { return false; }, 200ms); // the first frame reaches the screen

    platform::X11ColourSampler sampler;
    std::optional<std::optional<QColor>> picked;
    sampler.start([&](std::optional<QColor> colour) { picked = colour; });
    ASSERT_TRUE(sampler.isRunning());
    pointer.click(400, 400);
    ASSERT_TRUE(test::waitUntil([&] { return picked.has_value(); }, 5s));
    ASSERT_TRUE(picked->has_value());
    EXPECT_EQ(**picked, known);
    EXPECT_FALSE(sampler.isRunning());
    EXPECT_EQ(swatch.presses, 0) << "the pick's click does not reach the window";

    // Esc cancels.
    picked.reset();
    sampler.start([&](std::optional<QColor> colour) { picked = colour; });
    pressEscape();
    ASSERT_TRUE(test::waitUntil([&] { return picked.has_value(); }, 5s));
    EXPECT_FALSE(picked->has_value());
}
