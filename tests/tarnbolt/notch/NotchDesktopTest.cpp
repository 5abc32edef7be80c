// The notch island's window, pointer watch, colour pick and application
// quitting on a real X server (the test desktop), with the mouse moved and
// clicked through XTest as the user's would be.

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/notch/views/NotchController.h"
#include "tarnbolt/notch/views/NotchPanel.h"
#include "tarnbolt/designkit/DesignSystem.h"

#include "../app/XTestPointer.h"
#include "platform/capture/ColourSampler.h"
#include "platform/input/PointerWatch.h"
#include "platform/settings/SettingsStore.h"
#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"
#include "tools/backend-standin/StandinServer.h"
#include "util/Shared.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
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

// A key pressed and released on the test desktop's keyboard (evdev keycodes).
void pressKey(std::uint8_t keycode)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_test_fake_input(connection, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, root, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

// The pointer moved by a warp (XWarpPointer, as remote desktops, KVMs and
// `xdotool mousemove` move it): no motion comes from any device.
void warpPointer(QPoint to)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_warp_pointer(connection, XCB_WINDOW_NONE, root, 0, 0, 0, 0, std::int16_t(to.x()), std::int16_t(to.y()));
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

// Esc pressed and released on the test desktop's keyboard.
void pressEscape()
{
    pressKey(9); // the keycode of Esc on the X server's evdev keymap
}

// A plain X window of another program that does not name its process (no
// _NET_WM_PID, like a Tk editor): counts the keys it gets.
class BareXWindow {
public:
    explicit BareXWindow(QRect frame)
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        id = xcb_generate_id(m_connection);
        const std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, id, screen->root, std::int16_t(frame.x()),
                          std::int16_t(frame.y()), std::uint16_t(frame.width()), std::uint16_t(frame.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                          values);
        const char title[] = "Bare editor";
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            sizeof(title) - 1, title);
        const char wmClass[] = "bare\0Bare";
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof(wmClass), wmClass);
        xcb_map_window(m_connection, id);
        xcb_flush(m_connection);
    }
    ~BareXWindow()
    {
        xcb_destroy_window(m_connection, id);
        xcb_disconnect(m_connection);
    }
    BareXWindow(const BareXWindow &) = delete;
    BareXWindow &operator=(const BareXWindow &) = delete;

    // Whether the keyboard's focus is on this window.
    bool hasFocus()
    {
        xcb_get_input_focus_reply_t *reply =
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const bool focused = reply && reply->focus == id;
        std::free(reply);
        return focused;
    }
    // The keys pressed in it so far.
    int keys()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
                ++m_keys;
            std::free(event);
        }
        return m_keys;
    }

    xcb_window_t id = 0;

private:
    xcb_connection_t *m_connection;
    int m_keys = 0;
};

} // namespace

// A request sent from the island gives the keyboard back to the window the
// user was in, also to one that does not name its process.
TEST_F(NotchDesktopTest, ARequestSentFromTheIslandGivesTheKeyboardBackToABareWindow)
{
    ASSERT_TRUE(pointer.connected());
    qputenv("TARNBOLT_BASE_URL", "http://127.0.0.1:9"); // the request fails at once
    BareXWindow editor(QRect(200, 300, 500, 300));
    // The user works in it (activated as a pager would).
    ASSERT_TRUE(test::waitUntil([&] {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(editor.id)});
        return test::waitUntil([&] { return editor.hasFocus(); }, 1s);
    }, 10s));
    const int centre = screen().center().x() + 1 - screen().width() % 2;
    pointer.moveTo(centre, 300);
    pointer.moveTo(centre, screen().top());
    ASSERT_TRUE(test::waitUntil([&] { return controller->phase() == NotchPhase::peek; }, 5s));
    ASSERT_TRUE(test::waitUntil([&] { return controller->panel().isExposed(); }));
    // A click into the prompt field gives the island the keyboard.
    ASSERT_TRUE(test::waitUntil([&] {
        pointer.click(centre, int(controller->state().notchHeight()) + 14 + 12);
        return test::waitUntil([&] { return controller->panel().isActive(); }, 2s);
    }, 8s));

    pressKey(43); // h
    pressKey(31); // i
    ASSERT_TRUE(test::waitUntil([&] { return model.prompt() == QStringLiteral("hi"); }, 5s)) << model.prompt().toStdString();
    const int before = editor.keys();
    pressKey(36); // Return sends it
    ASSERT_TRUE(test::waitUntil([&] { return controller->phase() == NotchPhase::live; }, 5s));
    EXPECT_TRUE(test::waitUntil([&] { return editor.hasFocus(); }, 5s));
    EXPECT_TRUE(test::waitUntil([&] { return !controller->panel().isActive(); }, 5s));
    // What the user types next reaches the editor.
    pressKey(38); // a
    EXPECT_TRUE(test::waitUntil([&] { return editor.keys() > before; }, 5s));
    qunsetenv("TARNBOLT_BASE_URL");

}

// The agent asks which folder, the user answers on the island, and the
// finished request's tile shows in its colour beside the notch: green.
TEST_F(NotchDesktopTest, AnAnsweredRequestsResultShowsItsGreenTile)
{
    ASSERT_TRUE(pointer.connected());
    standin::StandinServer server;
    const auto step = [](const char *name, Json args) {
        return Json{{"sessionId", "s1"}, {"step", {{"type", "final"}, {"name", name}, {"args", std::move(args)}}}};
    };
    server.addStep(standin::Step::on("/v1/agent").kind("start").answer(
        standin::Reply::json(step("ask_user", {{"question", "Which folder should I sort?"}}))));
    server.addStep(standin::Step::on("/v1/agent").kind("reply").answer(
        standin::Reply::json(step("finish", {{"summary", "Sorted Pictures."}}))));
    ASSERT_TRUE(server.listenInBackground());
    qputenv("TARNBOLT_BASE_URL", server.baseUrl().toUtf8());
    const int centre = screen().center().x() + 1 - screen().width() % 2;
    const int fieldY = int(controller->state().notchHeight()) + 14 + 12;
    // Types `keys` into the island's field once a click there gave it the keyboard.
    const auto typeIntoIsland = [&](int y, std::initializer_list<std::uint8_t> keys) {
        ASSERT_TRUE(test::waitUntil([&] {
            pointer.click(centre, y);
            return test::waitUntil([&] { return controller->panel().isActive(); }, 2s);
        }, 8s));
        for (const std::uint8_t key : keys)
            pressKey(key);
        pressKey(36); // Return sends it
    };

    pointer.moveTo(centre, 300);
    pointer.moveTo(centre, screen().top());
    ASSERT_TRUE(test::waitUntil([&] { return controller->phase() == NotchPhase::peek; }, 5s));
    ASSERT_NO_FATAL_FAILURE(typeIntoIsland(fieldY, {39, 32, 27, 28})); // "sort"
    ASSERT_TRUE(test::waitUntil([&] { return controller->state().liveContent() == NotchLiveContent::question; }, 10s));
    QQuickItem *answer = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        answer = test::findItem(controller->panel().rootObject(), QStringLiteral("answerField"),
                                test::Visibility::visibleOnly);
        return answer != nullptr;
    }));
    const QPoint field = controller->panel().mapToGlobal(answer->mapToScene(QPointF(20, answer->height() / 2)).toPoint());
    ASSERT_NO_FATAL_FAILURE(typeIntoIsland(field.y(), {41, 38, 57, 39})); // "fans"
    ASSERT_TRUE(test::waitUntil([&] { return controller->state().liveContent() == NotchLiveContent::result; }, 10s));
    qunsetenv("TARNBOLT_BASE_URL");

    QQuickItem *tile = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        tile = test::findItem(controller->panel().rootObject(), QStringLiteral("resultTile"),
                              test::Visibility::visibleOnly);
        return tile != nullptr;
    }));
    const QColor green = Brand::green();
    QColor shown;
    EXPECT_TRUE(test::waitUntil([&] {
        const QPoint at = controller->panel().mapToGlobal(tile->mapToScene(QPointF(3, tile->height() / 2)).toPoint());
        shown = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
        return std::abs(shown.red() - green.red()) + std::abs(shown.green() - green.green())
                   + std::abs(shown.blue() - green.blue())
               < 60;
    }, 3s)) << "the tile shows " << shown.name().toStdString();
}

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

// A warped pointer opens the island as a moved one does, also after it
// rested far away (the watch paused) and when it lands straight at the top.
TEST_F(NotchDesktopTest, AWarpedPointerRestingAtTheTopCentreOpensTheIsland)
{
    const int centre = screen().center().x() + 1 - screen().width() % 2;
    const struct {
        QPoint start;
        std::chrono::milliseconds rest;
    } cases[] = {
        {QPoint(centre, 300), 400ms},
        {QPoint(20, screen().bottom() - 20), 400ms},
        // Long enough for the watch's looks to have slowed to their slowest.
        {QPoint(20, screen().bottom() - 20), 3s},
    };
    for (const auto &[start, rest] : cases) {
        SCOPED_TRACE(start.y());
        SCOPED_TRACE(rest.count());
        warpPointer(start);
        test::waitUntil([] { return false; }, rest); // resting away
        ASSERT_EQ(controller->phase(), NotchPhase::closed);
        warpPointer(QPoint(centre, screen().top()));
        EXPECT_TRUE(test::waitUntil([&] { return controller->phase() == NotchPhase::peek; }, 5s));
        controller->close();
        warpPointer(QPoint(centre, 600));
        ASSERT_TRUE(test::waitUntil([&] { return controller->phase() == NotchPhase::closed; }, 5s));
    }
}

// The pointer watch on the real X server: while the pointer stays put its
// looks for a warped pointer slow down to one every 1.2 s (the idle program
// sleeps), a warp is still found and brings the quick pace back, as any
// motion does; a paused watch does not look at all.
TEST(PointerWatchDesktop, LooksForWarpsSlowerWhileThePointerStaysPutAndQuickAgainAfterAMove)
{
    platform::X11PointerWatch watch;
    int moves = 0;
    const std::unique_ptr<platform::PointerWatch::Monitor> monitor = watch.watchMotion([&] { ++moves; });
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->warpCheckInterval(), 150ms);
    EXPECT_TRUE(test::waitUntil([&] { return monitor->warpCheckInterval() == 1200ms; }, 5s));

    const int before = moves;
    warpPointer(QPoint(700, 500));
    ASSERT_TRUE(test::waitUntil([&] { return moves > before; }, 5s));
    EXPECT_EQ(monitor->warpCheckInterval(), 150ms);

    EXPECT_TRUE(test::waitUntil([&] { return monitor->warpCheckInterval() > 150ms; }, 5s));
    test::XTestPointer mouse;
    ASSERT_TRUE(mouse.connected());
    const int beforeMotion = moves;
    mouse.moveTo(710, 520);
    ASSERT_TRUE(test::waitUntil([&] { return moves > beforeMotion; }, 5s));
    EXPECT_EQ(monitor->warpCheckInterval(), 150ms);

    monitor->setPaused(true);
    EXPECT_EQ(monitor->warpCheckInterval(), 0ms);
    monitor->setPaused(false);
    EXPECT_EQ(monitor->warpCheckInterval(), 150ms);
}

// The desktop tells the closed island when the pointer reaches the top
// centre. A click there reaches the window under it, also one sent the
// moment the pointer arrives (before the island's process has heard of the
// arrival); resting there, without a click, still opens the island.
TEST_F(NotchDesktopTest, AClickAtTheClosedIslandsZoneReachesTheWindowUnderIt)
{
    ASSERT_TRUE(pointer.connected());
    UserWindow beneath;
    beneath.setFlag(Qt::FramelessWindowHint);
    const int centre = screen().center().x();
    showUserWindow(beneath, QRect(centre - 300, screen().top(), 600, 200));
    ASSERT_TRUE(test::waitUntil([&] { return beneath.geometry().contains(QPoint(centre, screen().top())); }))
        << beneath.geometry().x() << "," << beneath.geometry().y();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        pointer.moveTo(centre, 600);
        ASSERT_TRUE(test::waitUntil([&] { return controller->phase() == NotchPhase::closed; }, 5s));
        pointer.click(centre, screen().top() + 1);
        EXPECT_TRUE(test::waitUntil([&] { return beneath.presses == round; }, 5s)) << beneath.presses;
        pointer.moveTo(centre, 600);
        pointer.moveTo(centre + 2, screen().top());
        EXPECT_TRUE(test::waitUntil([&] { return controller->phase() == NotchPhase::peek; }, 5s));
        controller->close();
    }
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
    // The user clicks what the screen shows: the swatch once it got there (a
    // compositing manager on a busy machine draws it a while after it mapped).
    ASSERT_TRUE(test::waitUntil([&] {
        return QGuiApplication::primaryScreen()->grabWindow(0, 400, 400, 1, 1).toImage().pixelColor(0, 0) == known;
    }, 10s)) << "the swatch never reached the screen";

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
