// Screen control for real: another application's window on the test desktop
// is captured, clicked, scrolled and typed into through the screen-control
// tool, and the user's Esc (a key press this program did not post) stops it.

#include "platform/capture/ScreenCapture.h"
#include "platform/input/SyntheticInput.h"
#include "support/TestSupport.h"
#include "tarnbolt/tools/ScreenControl.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <signal.h>

using namespace tarnbolt;
using namespace std::chrono_literals;

namespace {

// Takes a byte array so that tests can put arguments together from computed coordinates.
AgentAPI::ToolCall call(const char *name, const QByteArray &args = "{}")
{
    return AgentAPI::ToolCall{QStringLiteral("c"), QString::fromLatin1(name), JSONValue::decode(QByteArrayView(args)),
                              QStringLiteral("computer")};
}

// Makes an object with one point, such as {"coordinate":[2.500,2.500]}. Three decimals keep the
// fractions that scaling produces. Text in `extra` lands before the closing brace, so it has to
// begin with a comma.
QByteArray pointArgs(const char *key, QPointF pixel, const char *extra = "")
{
    return QByteArrayLiteral("{\"") + key + "\":[" + QByteArray::number(pixel.x(), 'f', 3) + ","
        + QByteArray::number(pixel.y(), 'f', 3) + "]" + extra + "}";
}

// Gives a null image when the result has no picture or the data is not a JPEG.
QImage decode(const ScreenControl::Result &result)
{
    return result.image ? QImage::fromData(QByteArray::fromBase64(result.image->toLatin1()), "JPEG") : QImage();
}

// Within a little of `expected` in every channel (JPEG and scaling blur edges).
::testing::AssertionResult near(QColor actual, QColor expected, int tolerance = 48)
{
    // With the usual 48, a full channel may drop to 207 and an empty one may rise to 48, which
    // still keeps the test colours well apart.
    if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

// The colours of the target window's quarters: red and green on top, blue and white below.
const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kWhite(255, 255, 255);

// Presses Esc the way the user's keyboard would: through XTest, but not by
// this program's input layer, so it is not one of the program's own.
void pressEscapeAsTheUser()
{
    // A separate connection makes this a different X client from the one the program posts its
    // input with.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // The keycode for Esc depends on the keyboard map, so it is looked up. The last argument is a
    // count, and both ends are included, hence the + 1.
    xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
        nullptr);
    ASSERT_TRUE(mapping);
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    xcb_keycode_t escape = 0;
    // The table holds `keysyms_per_keycode` entries for each keycode, and only the first of them,
    // the one without modifiers, is compared with Escape's 0xff1b. The counter is an int because a
    // keycode is one byte and the highest may be 255, where a byte would wrap and the loop would
    // not end.
    for (int keycode = setup->min_keycode; keycode <= setup->max_keycode && !escape; ++keycode) {
        if (keysyms[(keycode - setup->min_keycode) * mapping->keysyms_per_keycode] == 0xff1b)
            escape = xcb_keycode_t(keycode);
    }
    // xcb hands replies over to the caller to free. The keysyms point into this reply, so it is
    // freed after the search, and ahead of the check that may return early.
    std::free(mapping);
    ASSERT_NE(escape, 0);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    // Press and release both go out, so that Esc is not left held down on the desktop.
    xcb_test_fake_input(connection, XCB_KEY_PRESS, escape, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_KEY_RELEASE, escape, XCB_CURRENT_TIME, root, 0, 0, 0);
    // The answer itself is not needed. The server handles one connection's requests in order, so
    // once the reply is here both key events have been processed. Disconnecting without this wait
    // could drop them while they are still buffered.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

// A window of our own in a chosen colour.
class Swatch final : public QWidget {
public:
    explicit Swatch(QRect geometry)
    {
        // Bypassing the window manager puts the window exactly at the given place, without a
        // frame, so its area is known to the pixel.
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
        setGeometry(geometry);
    }

protected:
    // Magenta is none of the target's colours and differs from red by a full blue channel, so a
    // swatch that slips into a picture cannot pass for what lies under it.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(255, 0, 255)); }
};

// Starts the target window as a separate process and follows it through the lines it prints: one
// when it is ready, then one for each press, release, wheel turn or key it receives. Tests act
// through the tool and then wait for the matching line.
class ScreenDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only a GUI application on the xcb platform has a desktop to act on; elsewhere the tests
        // are skipped and do not fail.
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())
            || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the test desktop (X11)";
        ASSERT_TRUE(platform::SyntheticInput::shared().available());
        target.setProgram(QStringLiteral(TARNBOLT_SCREEN_TARGET));
        // The target's errors appear in the test's own output, while its standard output stays
        // reserved for the lines read below.
        target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&target, &QProcess::readyReadStandardOutput, [this] {
            // Takes complete lines only; a line that has arrived in part waits for the next
            // signal.
            while (target.canReadLine())
                lines.append(QString::fromUtf8(target.readLine()).trimmed());
        });
        target.start();
        // The first line means that the window is up; before it there is no place to click.
        ASSERT_TRUE(test::waitUntil([this] { return !lines.isEmpty(); }, 15s)) << "the target window did not show";
        // Six fields: a word, the window's id, then x, y, width and height.
        const QStringList ready = lines.takeFirst().split(QLatin1Char(' '));
        ASSERT_EQ(ready.size(), 6);
        windowId = ready[1].toULongLong();
        frame = QRect(ready[2].toInt(), ready[3].toInt(), ready[4].toInt(), ready[5].toInt());
        // Take the first full screenshot, which fixes the agent's pixel space.
        const ScreenControl::Result shot = perform(call("screenshot"));
        ASSERT_FALSE(shot.failed) << shot.output.toStdString();
    }

    // Runs after a skipped or failed set-up too, so the target may not have been started.
    void TearDown() override
    {
        screen.end();
        if (target.state() != QProcess::NotRunning) {
            // A kill also ends a target that a test has left stopped by a signal.
            target.kill();
            target.waitForFinished(5000);
        }
    }

    // Real time passes here: the event loop runs until the call is done, for at most 30 seconds.
    ScreenControl::Result perform(const AgentAPI::ToolCall &toolCall)
    {
        return test::run(screen.perform(toolCall), 30s);
    }

    // A desktop point in the pixels of the last full screenshot.
    QPointF pixel(QPointF point) const { return point * screen.scale(); }
    // The point of the target window at `fraction` of its width and height.
    QPointF inTarget(double fx, double fy) const
    {
        // Fractions of 0.25 and 0.75 give the middle of a quarter, far from the edges where
        // colours blur.
        return QPointF(frame.x() + frame.width() * fx, frame.y() + frame.height() * fy);
    }

    // The next reported line that starts with `prefix`, waiting for it.
    std::optional<QStringList> nextLine(const QString &prefix)
    {
        // Stays empty if no such line comes within 5 seconds, so callers check it before reading
        // the fields.
        std::optional<QStringList> found;
        test::waitUntil(
            [&] {
                // Takes the oldest match and leaves other lines queued for later calls. The order
                // between different kinds of line is therefore not checked.
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    if (lines[i].startsWith(prefix + QLatin1Char(' '))) {
                        found = lines.takeAt(i).split(QLatin1Char(' '));
                        return true;
                    }
                }
                return false;
            },
            5s);
        return found;
    }

    // Everything the target typed so far, from its key lines.
    QString typedText(int expectedCharacters)
    {
        QString text;
        test::waitUntil(
            [&] {
                // The index moves on only when a line is kept, because taking a line shifts the
                // next one into its place.
                for (qsizetype i = 0; i < lines.size();) {
                    if (lines[i].startsWith(QLatin1String("key "))) {
                        const QStringList parts = lines.takeAt(i).split(QLatin1Char(' '));
                        // The fourth field is the typed text as UTF-8 in hex. Key lines without it
                        // are dropped, as they add no text.
                        if (parts.size() == 4)
                            text += QString::fromUtf8(QByteArray::fromHex(parts[3].toLatin1()));
                    } else {
                        ++i;
                    }
                }
                // Counts UTF-16 units, as QString does. After 5 seconds the text so far is
                // returned anyway, so the caller's comparison shows what is missing.
                return text.size() >= expectedCharacters;
            },
            5s);
        return text;
    }

    // Opened by the screenshot in the set-up, so a session is already running when a test begins.
    ScreenControl screen;
    QProcess target;
    // Lines received and not yet taken by a test.
    QStringList lines;
    quint64 windowId = 0;
    // In desktop points, as the target reported it; convert with pixel() before passing a place to
    // the tool.
    QRect frame;
};

TEST_F(ScreenDesktop, ClicksThroughTheToolLandInTheOtherWindow)
{
    // Left of the middle, so that mixed-up or wrongly scaled axes would miss it.
    const QPointF point = inTarget(0.25, 0.5);
    EXPECT_EQ(perform(call("left_click", pointArgs("coordinate", pixel(point)))).output, QStringLiteral("OK"));
    const auto press = nextLine(QStringLiteral("press"));
    ASSERT_TRUE(press) << lines.join(QLatin1Char('|')).toStdString();
    // The first field is the button, 1 for left and 2 for right, and the next two are the place on
    // the desktop.
    EXPECT_EQ((*press)[1], QStringLiteral("1"));
    // The point goes to pixels and back and is rounded on the way, so two points of difference are
    // allowed.
    EXPECT_NEAR((*press)[2].toInt(), point.x(), 2);
    EXPECT_NEAR((*press)[3].toInt(), point.y(), 2);
    // Takes the release off the queue and shows that the button was let go.
    ASSERT_TRUE(nextLine(QStringLiteral("release")));

    perform(call("right_click", pointArgs("coordinate", pixel(inTarget(0.75, 0.75)))));
    const auto right = nextLine(QStringLiteral("press"));
    ASSERT_TRUE(right);
    EXPECT_EQ((*right)[1], QStringLiteral("2"));

    // The pointer stays where the click left it, in screenshot pixels.
    const ScreenControl::Result position = perform(call("cursor_position"));
    const QPointF expected = pixel(inTarget(0.75, 0.75));
    const QStringList parts = position.output.split(QLatin1String(", "));
    ASSERT_EQ(parts.size(), 2) << position.output.toStdString();
    EXPECT_TRUE(parts[0].startsWith(QLatin1String("X=")) && parts[1].startsWith(QLatin1String("Y=")));
    // The tool reports whole pixels while the expected place may have a fraction.
    EXPECT_NEAR(parts[0].mid(2).toInt(), expected.x(), 1);
    EXPECT_NEAR(parts[1].mid(2).toInt(), expected.y(), 1);

    perform(call("scroll", pointArgs("coordinate", pixel(inTarget(0.5, 0.5)), R"(,"scroll_direction":"down","scroll_amount":2)")));
    const auto wheel = nextLine(QStringLiteral("wheel"));
    ASSERT_TRUE(wheel);
    EXPECT_LT((*wheel)[2].toInt(), 0); // down
}

TEST_F(ScreenDesktop, PicturesShowTheOtherWindowsColours)
{
    // Park the pointer, which is drawn into pictures, away from the window.
    perform(call("mouse_move", pointArgs("coordinate", pixel(QPointF(5, 5)))));

    const QImage full = decode(perform(call("screenshot")));
    ASSERT_FALSE(full.isNull());
    const QScreen *main = QGuiApplication::primaryScreen();
    // Never enlarged: a desktop narrower than 1280 keeps its own width. This expects a desktop
    // that is wider than it is tall, where the width is the side that gets limited.
    EXPECT_EQ(full.width(), std::min(1280, main->geometry().width()));
    const struct {
        double fx, fy;
        QColor colour;
    } quadrants[] = {{0.25, 0.25, kRed}, {0.75, 0.25, kGreen}, {0.25, 0.75, kBlue}, {0.75, 0.75, kWhite}};
    for (const auto &q : quadrants)
        EXPECT_TRUE(near(full.pixelColor(pixel(inTarget(q.fx, q.fy)).toPoint()), q.colour));

    // A zoom on the window: one pixel per point here.
    const QPointF topLeft = pixel(frame.topLeft());
    // Computed from the size, because QRect's own bottomRight() lies one point short of the real
    // edge.
    const QPointF bottomRight = pixel(frame.topLeft() + QPointF(frame.width(), frame.height()));
    // The region is given in screenshot pixels with four decimals, so that dividing by the scale
    // again brings back the window's edges almost exactly.
    const QByteArray region = "{\"region\":[" + QByteArray::number(topLeft.x(), 'f', 4) + ","
        + QByteArray::number(topLeft.y(), 'f', 4) + "," + QByteArray::number(bottomRight.x(), 'f', 4) + ","
        + QByteArray::number(bottomRight.y(), 'f', 4) + "]}";
    const QImage zoomed = decode(perform(call("zoom", region)));
    ASSERT_FALSE(zoomed.isNull());
    EXPECT_NEAR(zoomed.width(), frame.width(), 1);
    EXPECT_NEAR(zoomed.height(), frame.height(), 1);
    for (const auto &q : quadrants)
        EXPECT_TRUE(near(zoomed.pixelColor(int(zoomed.width() * q.fx), int(zoomed.height() * q.fy)), q.colour));

    // One window by itself, at its own size.
    const platform::ScreenCapture::Result window
        = test::run(platform::ScreenCapture::shared().captureWindow(windowId), 30s);
    ASSERT_TRUE(window.succeeded()) << window.failure.toStdString();
    // Asked for without a size, the window comes back at its own.
    EXPECT_EQ(window.image.size(), frame.size());
    // A tolerance of 8 is enough, as this image has not been through JPEG.
    for (const auto &q : quadrants)
        EXPECT_TRUE(near(window.image.pixelColor(int(frame.width() * q.fx), int(frame.height() * q.fy)), q.colour, 8));

    const platform::ScreenCapture::Result halved
        = test::run(platform::ScreenCapture::shared().captureWindow(windowId, frame.size() / 2), 30s);
    ASSERT_TRUE(halved.succeeded());
    EXPECT_EQ(halved.image.size(), frame.size() / 2);
    // A quarter of the halved picture is still inside the red quarter, so the whole window was
    // shrunk and not cut off.
    EXPECT_TRUE(near(halved.image.pixelColor(halved.image.width() / 4, halved.image.height() / 4), kRed, 8));
    // An id that belongs to no window gives a failure with a text.
    const platform::ScreenCapture::Result missing
        = test::run(platform::ScreenCapture::shared().captureWindow(0x7ffffff0), 30s);
    EXPECT_EQ(missing.failure, QStringLiteral("The window is not on screen"));

    // The pointer is drawn in: over the white quadrant, some pixels turn dark.
    const QPointF overWhite = inTarget(0.75, 0.75);
    perform(call("mouse_move", pointArgs("coordinate", pixel(overWhite))));
    // 32 × 32 points at one pixel each, starting at the pointer's own position, where an arrow
    // would extend down and to the right.
    const platform::ScreenCapture::Result pointer = test::run(
        platform::ScreenCapture::shared().captureDisplay(QRectF(overWhite, QSizeF(32, 32)), QSize(32, 32)), 30s);
    ASSERT_TRUE(pointer.succeeded());
    // The white quarter has no dark pixels of its own, so the ones counted come from the pointer's
    // outline.
    int dark = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x)
            dark += pointer.image.pixelColor(x, y).lightness() < 128 ? 1 : 0;
    }
    EXPECT_GT(dark, 5);
}

TEST_F(ScreenDesktop, TheProgramsOwnWindowsStayOutOfThePicture)
{
    // The set-up left a session open. Moving the pointer opens another, and that one is ended as
    // well, so the swatch is shown with no session running.
    screen.end();
    perform(call("mouse_move", pointArgs("coordinate", pixel(QPointF(5, 5)))));
    screen.end();
    Swatch swatch(QRect(frame.topLeft() + QPoint(20, 20), QSize(120, 100)));
    swatch.show();
    ASSERT_TRUE(test::waitUntil([&] { return swatch.isVisible(); }));
    // A condition that is never true makes this a plain delay of 300 ms with the event loop
    // running, enough for the swatch to be drawn on the desktop.
    test::waitUntil([] { return false; }, 300ms);

    // Outside a session: hidden for the moment of the capture only.
    const QRectF area(frame.topLeft() + QPointF(20, 20), QSizeF(120, 100));
    const platform::ScreenCapture::Result captured
        = test::run(platform::ScreenCapture::shared().captureDisplay(area, QSize(120, 100)), 30s);
    ASSERT_TRUE(captured.succeeded()) << captured.failure.toStdString();
    // The middle of the 120 × 100 area shows the target's red from under the swatch.
    EXPECT_TRUE(near(captured.image.pixelColor(60, 50), kRed, 8));
    // Visible again as soon as the capture is over, since no session keeps it hidden.
    EXPECT_TRUE(swatch.isVisible());

    // In a session: hidden until it ends.
    const QImage shot = decode(perform(call("screenshot")));
    // The screenshot has opened a session, which keeps the swatch hidden after the picture is
    // taken.
    EXPECT_FALSE(swatch.isVisible());
    EXPECT_TRUE(near(shot.pixelColor(pixel(area.center()).toPoint()), kRed));
    screen.end();
    EXPECT_TRUE(swatch.isVisible());
}

// The window below the program's is slow to draw again what the program's
// window covered (its program stopped for a while): a window without a
// background shows what covered it until it draws. The session's first
// screenshot waits for that drawing, and what is not drawn in time comes
// out black, never as the program's window.
TEST_F(ScreenDesktop, WhatTheProgramsWindowsLeftShowsOnlyOnceDrawnAgain)
{
    // After 400 ms the target draws again while the screenshot is still waiting, so red is
    // expected. At 3000 ms the wait has run out and the place is black.
    const struct {
        std::chrono::milliseconds stopped;
        QColor expected;
    } cases[] = {{400ms, kRed}, {3000ms, QColor(0, 0, 0)}};
    perform(call("mouse_move", pointArgs("coordinate", pixel(QPointF(5, 5)))));
    for (const auto &c : cases) {
        // Each round needs a new session, as it is the opening that hides the swatch and waits for
        // the drawing.
        screen.end();
        Swatch swatch(QRect(frame.topLeft() + QPoint(20, 20), QSize(120, 100)));
        swatch.show();
        ASSERT_TRUE(test::waitUntil([&] { return swatch.isVisible(); }));
        test::waitUntil([] { return false; }, 300ms);

        const auto pid = pid_t(target.processId());
        // The stopped process keeps its window on the desktop but cannot draw it.
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        bool resumed = false;
        // The timer fires from the event loop that runs while the screenshot is being awaited.
        QTimer::singleShot(c.stopped, [pid, &resumed] { resumed = ::kill(pid, SIGCONT) == 0; });
        const QImage shot = decode(perform(call("screenshot")));
        // The timer writes to a local variable, so it must have fired before this round ends. It
        // also makes sure that the target is running again for the next one.
        ASSERT_TRUE(test::waitUntil([&] { return resumed; }, 10s));
        // The swatch is hidden by now but still knows its geometry, which gives the place to look
        // at.
        EXPECT_TRUE(near(shot.pixelColor(pixel(QPointF(swatch.geometry().center())).toPoint()), c.expected))
            << "stopped for " << c.stopped.count() << " ms";
    }
}

TEST_F(ScreenDesktop, TypingAndKeysReachTheFocusedWindow)
{
    // The click gives the target the keyboard focus; without it the typing would go elsewhere.
    perform(call("left_click", pointArgs("coordinate", pixel(inTarget(0.5, 0.5)))));
    ASSERT_TRUE(nextLine(QStringLiteral("press")));
    // Drops what is left of the click, such as its release, so that only key lines follow.
    lines.clear();

    // Capitals and signs that need Shift, a Latin-1 letter and a character beyond Latin-1, so that
    // the different ways to a keysym are all used.
    const QString text = QString::fromUtf8("Hi there, World! 42 é€");
    const QByteArray args = "{\"text\":\"" + text.toUtf8() + "\"}";
    EXPECT_EQ(perform(call("type", args)).output, QStringLiteral("OK"));
    EXPECT_EQ(typedText(int(text.size())), text);

    EXPECT_EQ(perform(call("key", R"({"text":"ctrl+a","repeat":2})")).output, QStringLiteral("OK"));
    for (int i = 0; i < 2; ++i) {
        std::optional<QStringList> key;
        // The Control key itself reports first.
        do {
            // 97 is 0x61, the keysym of 'a'. The loop also ends when no line comes, which the
            // check below reports.
            key = nextLine(QStringLiteral("key"));
        } while (key && (*key)[1] != QStringLiteral("97"));
        ASSERT_TRUE(key) << i;
        // The second field holds the modifiers as Qt's flag bits.
        EXPECT_TRUE((*key)[2].toInt() & Qt::ControlModifier);
    }
}

TEST_F(ScreenDesktop, TheUsersEscStopsScreenUseButTheProgramsOwnDoesNot)
{
    // Posted by the tool itself, so the key watch has to recognise it as the program's own and let
    // the session go on.
    EXPECT_EQ(perform(call("key", R"({"text":"Escape"})")).output, QStringLiteral("OK"));
    // Gives a wrong stop the time to arrive before it is ruled out.
    test::waitUntil([] { return false; }, 500ms);
    EXPECT_FALSE(screen.isStopped());

    pressEscapeAsTheUser();
    // The key press comes in through the X server, so the stop needs the event loop to run before
    // it shows.
    ASSERT_TRUE(test::waitUntil([&] { return screen.isStopped(); }, 5s));
    const ScreenControl::Result refused = perform(call("left_click"));
    EXPECT_EQ(refused.output, ScreenControl::stoppedText());
    EXPECT_TRUE(refused.failed);

    // A new task opens a new session.
    screen.end();
    // Any call opens the new session and clears the stop, even one that only reads the pointer.
    EXPECT_EQ(perform(call("cursor_position")).failed, false);
    EXPECT_FALSE(screen.isStopped());
}

TEST_F(ScreenDesktop, BadPlacesAndSizesGetTheirTextsWithoutHarm)
{
    const QString failure = QStringLiteral("Couldn't capture the screen: %1.");
    // From -1e308 to 1e308 the width is too large for a double and becomes infinite, and it must
    // be refused like any other bad place. A region without width and a reversed one both count as
    // empty.
    const struct {
        const char *region;
        QString text;
    } refused[] = {
        {R"({"region":[5000,5000,6000,6000]})", failure.arg(QStringLiteral("The region lies outside the display"))},
        {R"({"region":[-900,-900,-100,-100]})", failure.arg(QStringLiteral("The region lies outside the display"))},
        {R"({"region":[-1e308,0,1e308,10]})", failure.arg(QStringLiteral("The region lies outside the display"))},
        {R"({"region":[10,10,10,50]})", failure.arg(QStringLiteral("The region is empty"))},
        {R"({"region":[300,300,100,100]})", failure.arg(QStringLiteral("The region is empty"))},
    };
    for (const auto &c : refused) {
        const ScreenControl::Result result = perform(call("zoom", QByteArray(c.region)));
        EXPECT_EQ(result.output, c.text) << c.region;
        EXPECT_TRUE(result.failed);
        EXPECT_FALSE(result.image);
    }

    // An enormous region: what lies on the display, the rest black, within 1568 pixels.
    const QImage enormous = decode(perform(call("zoom", R"({"region":[0,0,1e12,1e12]})")));
    ASSERT_FALSE(enormous.isNull());
    // The size limit of a zoom holds however large the region is.
    EXPECT_LE(std::max(enormous.width(), enormous.height()), 1568);
    // Half on the display, half beyond.
    const QImage half = decode(perform(call("zoom", R"({"region":[-200,0,200,100]})")));
    ASSERT_FALSE(half.isNull());
    // Pixel 5 lies in the left half, which is beyond the display's edge. JPEG makes black slightly
    // uneven, hence the tolerance.
    EXPECT_TRUE(near(half.pixelColor(5, 50), Qt::black, 24));

    // Clicks far off the display land on its edge.
    EXPECT_EQ(perform(call("left_click", R"({"coordinate":[1e9,-1e9]})")).output, QStringLiteral("OK"));
    // Asks the input layer and not the tool, so the place is in desktop points and needs no
    // scaling.
    const std::optional<QPointF> pointer = platform::SyntheticInput::shared().pointerPosition();
    ASSERT_TRUE(pointer);
    const QRect display = QGuiApplication::primaryScreen()->geometry();
    // The last column is width - 1; a pointer at width would already be off the display.
    EXPECT_EQ(pointer->toPoint(), QPoint(display.width() - 1, 0));
}

} // namespace
