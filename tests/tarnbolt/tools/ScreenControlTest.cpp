/*
 * Tests the screen-control tool without a real screen, first its key and modifier parsing, then
 * whole tool calls run against fakes. A test builds a call from JSON, the fixture runs it as a
 * coroutine while moving a fake clock along, and the test then compares the result with what the
 * fake input and capture recorded. One control object serves a whole test, so the scale set by a
 * screenshot, the open session and the user's stop carry over from call to call. The recorded
 * events pile up as well, so tests that count them clear the list between calls.
 */
#include "util/Shared.h"
#include "platform/appvisibility/AppVisibility.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/input/KeyWatch.h"
#include "platform/input/OwnEvents.h"
#include "platform/input/X11Keyboard.h"
#include "platform/input/SyntheticInput.h"
#include "util/time/Clock.h"
#include "support/TestSupport.h"
#include "tarnbolt/tools/ScreenControl.h"

#include <QCoreApplication>
#include <QImage>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace std::chrono_literals;
using platform::FakeSyntheticInput;
using platform::ModifierFlag;
using platform::ModifierFlags;
using platform::MouseButton;
using Event = FakeSyntheticInput::Event;
using Kind = FakeSyntheticInput::Kind;

namespace {

// ---------------------------------------------------------------------------
// Key and modifier texts

struct KeyCase {
    // Read as UTF-8, so a row may hold characters beyond ASCII.
    const char *text;
    // A letter's keysym is that of its lower-case form; Shift shows up in the flags and not here.
    quint32 keysym;
    ModifierFlags flags;
};

// Each row of the table below becomes a test of its own, so one wrong row does not hide the
// others.
class KeyParser : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyParser, GivesTheKeysymAndModifiers)
{
    const KeyCase &c = GetParam();
    const auto combination = ScreenControl::key(QString::fromUtf8(c.text));
    // Stops here on an empty result, because the next lines dereference it.
    ASSERT_TRUE(combination) << c.text;
    EXPECT_EQ(combination->first, c.keysym) << c.text;
    EXPECT_EQ(combination->second, c.flags) << c.text;
}

// Shared by the first two rows, which must parse alike: letter case and spaces around the plus
// signs make no difference.
const ModifierFlags kCmdShift = ModifierFlag::command | ModifierFlag::shift;

// The rows pin down the aliases. "page_down", "PageDown" and "next" all give 0xff56, so
// underscores and case are ignored. "delete" means forward delete, 0xffff, while "backspace" is
// 0xff08. An unknown modifier is dropped: "hyper+a" is a plain 'a'. A capital "A" does not add
// Shift, and super, win and meta fold into the one command flag.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyParser,
    ::testing::Values(KeyCase{"cmd+shift+t", 't', kCmdShift}, KeyCase{" CMD + SHIFT + T ", 't', kCmdShift},
                      KeyCase{"page_down", 0xff56, {}}, KeyCase{"PageDown", 0xff56, {}}, KeyCase{"next", 0xff56, {}},
                      KeyCase{"Prior", 0xff55, {}}, KeyCase{"f5", 0xffc2, {}}, KeyCase{"F12", 0xffc9, {}},
                      KeyCase{"kpenter", 0xff8d, {}}, KeyCase{"enter", 0xff0d, {}}, KeyCase{"Return", 0xff0d, {}},
                      KeyCase{"delete", 0xffff, {}}, KeyCase{"forward_delete", 0xffff, {}},
                      KeyCase{"backspace", 0xff08, {}}, KeyCase{"esc", 0xff1b, {}}, KeyCase{"Escape", 0xff1b, {}},
                      KeyCase{"hyper+a", 'a', {}}, KeyCase{"A", 'a', {}}, KeyCase{"space", ' ', {}},
                      KeyCase{"ctrl+alt+delete", 0xffff, ModifierFlag::control | ModifierFlag::option},
                      KeyCase{"super+win+meta+l", 'l', ModifierFlag::command}, KeyCase{"fn+left", 0xff51, ModifierFlag::function},
                      KeyCase{"cmd+=", '=', ModifierFlag::command}, KeyCase{"cmd+-", '-', ModifierFlag::command},
                      KeyCase{"ctrl+`", '`', ModifierFlag::control}, KeyCase{"bracket_left", '[', {}},
                      KeyCase{"\t opt\t+ 7", '7', ModifierFlag::option}, KeyCase{"up", 0xff52, {}},
                      KeyCase{"down", 0xff54, {}}, KeyCase{"Right", 0xff53, {}}));

TEST(KeyParser, TextsWithoutAKnownKeyParseToNothing)
{
    // The texts fail in different ways: no key at all, modifiers with nothing after them, a name
    // not in the table, a function key past F12, a character outside ASCII. "cmd+\n" shows that a
    // line break is neither trimmed nor taken as Return, unlike the tabs and spaces that other
    // rows have trimmed.
    for (const char *text : {"", "+", "cmd+", "cmd+ ", "cmd+shift", "hyperkey", "cmd+\n", "_", "f13", "ctrl+é"})
        EXPECT_FALSE(ScreenControl::key(QString::fromUtf8(text))) << text;
}

TEST(ModifierParser, NamesEachFlagAndIgnoresTheRest)
{
    // Aliases of one flag may repeat, so "alt+option+OPT" gives option once. Parts that name no
    // modifier are skipped, as the "a" in "alt+cmd+a" is, and a text without any known name gives
    // the empty set and not an error. "shift\n" matches nothing, since the line break stays part
    // of the name.
    const std::pair<const char *, ModifierFlags> cases[] = {
        {"shift", ModifierFlag::shift},
        {"Ctrl+control", ModifierFlag::control},
        {"alt+option+OPT", ModifierFlag::option},
        {"super", ModifierFlag::command},
        {"cmd", ModifierFlag::command},
        {"command", ModifierFlag::command},
        {"meta", ModifierFlag::command},
        {"win", ModifierFlag::command},
        {"fn", ModifierFlag::function},
        {" shift \t+ alt+cmd+a", ModifierFlag::shift | ModifierFlag::option | ModifierFlag::command},
        {"shift\n", {}},
        {"hello world", {}},
        {"", {}},
    };
    for (const auto &[text, flags] : cases)
        EXPECT_EQ(ScreenControl::flags(QString::fromUtf8(text)), flags) << text;
}

// A press the program posted can be seen by two watches, and each has to recognise it as the
// program's own, but just one time. Claims are therefore kept per watch: the raw claim does not
// use up the local one.
TEST(OwnEvents, EachWatchClaimsAPostedPressOnce)
{
    using platform::OwnEvents;
    OwnEvents ledger;
    // One noted press is good for one raw claim and one local claim, and for this key alone.
    ledger.notePosted(9);
    EXPECT_FALSE(ledger.claim(10, OwnEvents::Watch::raw)); // another key: the user's
    EXPECT_TRUE(ledger.claim(9, OwnEvents::Watch::raw));
    EXPECT_FALSE(ledger.claim(9, OwnEvents::Watch::raw)); // a second press: the user's
    EXPECT_TRUE(ledger.claim(9, OwnEvents::Watch::local));
    EXPECT_FALSE(ledger.claim(9, OwnEvents::Watch::local));
}

// Latin-1 characters are their own keysym. Others are the code point plus 0x01000000, so U+20AC
// becomes 0x010020ac and U+1F600 becomes 0x0101f600.
TEST(KeysymForCharacter, MapsLatin1UnicodeAndLineBreaks)
{
    using platform::keysymForCharacter;
    EXPECT_EQ(keysymForCharacter(U'a'), 0x61u);
    EXPECT_EQ(keysymForCharacter(U'\u00e9'), 0xe9u);
    EXPECT_EQ(keysymForCharacter(U'\u20ac'), 0x010020acu);
    EXPECT_EQ(keysymForCharacter(U'\U0001F600'), 0x0101F600u);
    // Line breaks and tabs are control characters without a keysym of that value, so they map to
    // the Return and Tab keys.
    EXPECT_EQ(keysymForCharacter(U'\n'), 0xff0du);
    EXPECT_EQ(keysymForCharacter(U'\t'), 0xff09u);
    // Other control characters have no key. That covers 0x85 too, which fits into one byte but is
    // not a printable Latin-1 character.
    EXPECT_FALSE(keysymForCharacter(U'\a'));
    EXPECT_FALSE(keysymForCharacter(char32_t(0x85)));
}

// ---------------------------------------------------------------------------
// The session, over fakes

// Records activations instead of asking the window manager.
class RecordingVisibility final : public platform::AppVisibility {
public:
    // Just this method is replaced; everything else is inherited as it is.
    void activateApplication(qint64 pid) override { activated.append(pid); }
    QList<qint64> activated;
};

// The arguments are JSON text that ends at its null character. They need not be an object: one
// zoom test passes a bare array to see it refused.
AgentAPI::ToolCall call(const char *name, const char *args = "{}")
{
    return AgentAPI::ToolCall{QStringLiteral("c1"), QString::fromLatin1(name), JSONValue::decode(QByteArrayView(args)),
                              QStringLiteral("computer")};
}

// Members are built in the order they are declared and destroyed in reverse. The fakes must come
// before the control object, so that they are in place when it is built and still there when it
// goes away.
class ScreenSession : public ::testing::Test {
protected:
    platform::SharedOverride<platform::Clock> clockOverride{std::make_unique<platform::FakeClock>()};
    platform::SharedOverride<platform::SyntheticInput> inputOverride{std::make_unique<FakeSyntheticInput>()};
    platform::SharedOverride<platform::ScreenCapture> captureOverride{std::make_unique<platform::FakeScreenCapture>()};
    platform::SharedOverride<platform::KeyWatch> keysOverride{std::make_unique<platform::FakeKeyWatch>()};
    platform::SharedOverride<platform::AppVisibility> visibilityOverride{std::make_unique<RecordingVisibility>()};
    // These casts hold because each override above was created with exactly this type. Change the
    // fake in one place and the cast has to change with it.
    platform::FakeClock &clock = static_cast<platform::FakeClock &>(*clockOverride);
    FakeSyntheticInput &input = static_cast<FakeSyntheticInput &>(*inputOverride);
    platform::FakeScreenCapture &capture = static_cast<platform::FakeScreenCapture &>(*captureOverride);
    platform::FakeKeyWatch &keys = static_cast<platform::FakeKeyWatch &>(*keysOverride);
    ScreenControl screen;

    // Closes a session the test left open while the fakes still exist. After a test that has
    // already ended its session this does nothing.
    void TearDown() override { screen.end(); }

    // Runs one call to its end, moving the fake clock along.
    ScreenControl::Result perform(const AgentAPI::ToolCall &toolCall)
    {
        // Doubles as the finished flag: it stays empty until the coroutine stores its answer.
        std::optional<ScreenControl::Result> result;
        // The lambda captures nothing on purpose. A coroutine's parameters live in its frame, but
        // captures would live in the lambda object. The call is taken by value so that it stays
        // alive while the coroutine is suspended.
        auto body = [](ScreenControl &control, AgentAPI::ToolCall c,
                       std::optional<ScreenControl::Result> &out) -> QCoro::Task<> {
            out = co_await control.perform(std::move(c));
        };
        // The task starts running at once and suspends at its first wait, so a call that needs no
        // waiting may be done before the loop begins.
        auto task = body(screen, toolCall, result);
        // Gives a call up to 100 seconds of fake time in steps of 100 ms. A pause of 250 ms, for
        // example, needs three steps. Events are processed after each step so that continuations
        // queued on the event loop can run.
        for (int i = 0; i < 1000 && !result; ++i) {
            clock.advance(100ms);
            QCoreApplication::processEvents();
        }
        // An exception, because gtest's fatal assertions work just in functions that return void.
        if (!result)
            throw std::runtime_error("the call did not finish");
        return *result;
    }

    // Takes a full screenshot of a display `width` × `height` points.
    ScreenControl::Result screenshotOf(double width, double height)
    {
        // Full screenshots are sized from the points alone; the 2.0 has no part in them, so 1024 ×
        // 768 points come back as 1024 × 768 pixels. Zooms do use it.
        capture.display = platform::ScreenCapture::Display{QSizeF(width, height), 2.0};
        return perform(call("screenshot"));
    }
};

// A successful action answers with this exact text and never with a picture.
void expectOK(const ScreenControl::Result &result)
{
    EXPECT_EQ(result.output, QStringLiteral("OK"));
    EXPECT_FALSE(result.failed);
    EXPECT_FALSE(result.image);
}

// A refusal carries its reason as the output, is marked as failed and has no picture.
void expectRefusal(const ScreenControl::Result &result, const QString &text)
{
    EXPECT_EQ(result.output, text);
    EXPECT_TRUE(result.failed);
    EXPECT_FALSE(result.image);
}

TEST_F(ScreenSession, AFullScreenshotIsAtMost1280PixelsLongAndSetsTheScale)
{
    // The longer side is brought down to 1280 and the other follows: 982 × 1280 / 1512 is 831.3,
    // so 831. For a tall display the height is the longer side, and 800 × 3000 becomes 341 × 1280.
    // A display that already fits is not enlarged, so its scale is 1.
    const struct {
        double width, height;
        QSize size;
        double scale;
    } cases[] = {
        {1512, 982, QSize(1280, 831), 1280.0 / 1512},
        {1024, 768, QSize(1024, 768), 1.0},
        {1920, 1080, QSize(1280, 720), 1280.0 / 1920},
        {800, 3000, QSize(341, 1280), 1280.0 / 3000},
    };
    for (const auto &c : cases) {
        const ScreenControl::Result result = screenshotOf(c.width, c.height);
        EXPECT_FALSE(result.failed) << result.output.toStdString();
        EXPECT_TRUE(result.output.isEmpty());
        ASSERT_TRUE(result.image);
        const QImage picture = QImage::fromData(QByteArray::fromBase64(result.image->toLatin1()), "JPEG");
        EXPECT_EQ(picture.size(), c.size);
        // The whole display is requested in points, together with the final pixel size, so the
        // shrinking is left to the capture.
        EXPECT_EQ(capture.requests.last(), (platform::FakeScreenCapture::Request{QRectF(0, 0, c.width, c.height), c.size}));
        EXPECT_DOUBLE_EQ(screen.scale(), c.scale);
    }
    // Screenshots post nothing and do not pause.
    EXPECT_TRUE(input.events.isEmpty());
    EXPECT_TRUE(clock.requestedSleeps().empty());
}

TEST_F(ScreenSession, AZoomSizesByTheRegionAndLeavesTheScaleAlone)
{
    // 1280 / 2560 is 0.5, so one pixel of the screenshot stands for two points of the display.
    screenshotOf(2560, 1600); // scale 0.5
    // Regions are corner pairs in screenshot pixels, and dividing by the scale gives points: 100
    // to 900 becomes 200 with a width of 1600. The picture has the display's 2.0 pixels per point,
    // so 400 × 100 points give 800 × 200, until the longer side reaches 1568: 4000 × 200 gives
    // 1568 × 78. Empty and reversed regions are passed on with a size of 1 × 1, and huge ones must
    // not overflow the size.
    const struct {
        const char *region;
        QRectF source;
        QSize size;
    } cases[] = {
        {R"({"region":[100,100,900,300]})", QRectF(200, 200, 1600, 400), QSize(1568, 392)},
        {R"({"region":[0,0,200,50]})", QRectF(0, 0, 400, 100), QSize(800, 200)},
        {R"({"region":[0,0,2000,100]})", QRectF(0, 0, 4000, 200), QSize(1568, 78)},
        {R"({"region":[10,10,10,10]})", QRectF(20, 20, 0, 0), QSize(1, 1)},
        {R"({"region":[300,300,100,100]})", QRectF(600, 600, -400, -400), QSize(1, 1)},
        {R"({"region":[0,0,1e300,1e300]})", QRectF(0, 0, 2e300, 2e300), QSize(1568, 1568)},
    };
    for (const auto &c : cases) {
        const ScreenControl::Result result = perform(call("zoom", c.region));
        EXPECT_FALSE(result.failed) << c.region;
        EXPECT_EQ(capture.requests.last(), (platform::FakeScreenCapture::Request{c.source, c.size})) << c.region;
        // Coordinates in later calls still refer to the last full screenshot, so a zoom must not
        // touch the scale.
        EXPECT_DOUBLE_EQ(screen.scale(), 0.5);
    }
}

TEST_F(ScreenSession, AZoomWithoutFourNumbersIsRefusedAndCapturesNothing)
{
    // Too few numbers, no region, a region given as text, and arguments that are not an object.
    for (const char *args : {R"({"region":[1,2,3]})", R"({})", R"({"region":"0,0,10,10"})", R"([1,2,3,4])"}) {
        expectRefusal(perform(call("zoom", args)), QStringLiteral("zoom needs region [x0, y0, x1, y1]."));
    }
    EXPECT_TRUE(capture.requests.isEmpty());
}

TEST_F(ScreenSession, CaptureFailuresBecomeTheirTexts)
{
    // The capture's reason is wrapped in the tool's own sentence, which also adds the full stop.
    capture.failure = QStringLiteral("The region lies outside the display");
    expectRefusal(perform(call("zoom", R"({"region":[5000,5000,6000,6000]})")),
                  QStringLiteral("Couldn't capture the screen: The region lies outside the display."));
    // The failure set above is still in place, so this also shows that a missing display is
    // reported ahead of it.
    capture.display.reset();
    expectRefusal(perform(call("screenshot")), QStringLiteral("No display to capture."));
    EXPECT_TRUE(screen.isActive()); // the session stays open
}

TEST_F(ScreenSession, ADoubleClickLandsOnScreenPointsAndCountsItsClicks)
{
    screenshotOf(2560, 1600); // scale 0.5
    expectOK(perform(call("double_click", R"({"coordinate":[640,400],"text":"shift"})")));
    // 640 / 0.5 and 400 / 0.5.
    const QPointF at(1280, 800);
    // The move comes first and carries no modifier; Shift is on the button events alone. The click
    // count rises from 1 to 2, which marks the second press as part of a double click.
    const QList<Event> expected = {
        Event::mouse(Kind::move, at),
        Event::mouse(Kind::down, at, MouseButton::left, ModifierFlag::shift, 1),
        Event::mouse(Kind::up, at, MouseButton::left, ModifierFlag::shift, 1),
        Event::mouse(Kind::down, at, MouseButton::left, ModifierFlag::shift, 2),
        Event::mouse(Kind::up, at, MouseButton::left, ModifierFlag::shift, 2),
    };
    EXPECT_EQ(input.postedEvents(), expected);
    // 40 ms after the move, 30 ms after each click, then the action's pause.
    QList<int> pauses;
    for (const Event &event : std::as_const(input.events)) {
        if (event.kind == Kind::pause)
            pauses.append(int(event.duration.count()));
    }
    EXPECT_EQ(pauses, (QList<int>{40, 30, 30}));
    // The short pauses inside the gesture are recorded by the input and do not go through the
    // clock. Only the closing 250 ms do.
    EXPECT_EQ(clock.requestedSleeps(), (std::vector<std::chrono::milliseconds>{250ms}));

    // The position is reported in screenshot pixels, so 1280 × 0.5 gives back the 640 that was
    // asked for.
    const ScreenControl::Result position = perform(call("cursor_position"));
    EXPECT_EQ(position.output, QStringLiteral("X=640, Y=400"));
    EXPECT_FALSE(position.failed);
}

TEST_F(ScreenSession, ClicksPickTheirButtonAndCountAndDefaultToThePointer)
{
    // No screenshot is taken in this test, so the scale is 1 and the numbers stay as they are.
    input.pointer = QPointF(33, 44);
    const struct {
        const char *name;
        MouseButton button;
        int count;
    } cases[] = {{"left_click", MouseButton::left, 1},
                 {"right_click", MouseButton::right, 1},
                 {"middle_click", MouseButton::middle, 1},
                 {"triple_click", MouseButton::left, 3}};
    for (const auto &c : cases) {
        input.events.clear();
        // No coordinate, or one of the wrong shape: where the pointer is.
        expectOK(perform(call(c.name, R"({"coordinate":[1,2,3]})")));
        const QList<Event> events = input.postedEvents();
        // One move, then a press and a release per click: a triple click makes 7 events.
        ASSERT_EQ(events.size(), 1 + 2 * c.count) << c.name;
        EXPECT_EQ(events.first(), Event::mouse(Kind::move, QPointF(33, 44)));
        // The last release carries the full click count, 3 for the triple click.
        EXPECT_EQ(events.last(), Event::mouse(Kind::up, QPointF(33, 44), c.button, {}, c.count)) << c.name;
    }
}

TEST_F(ScreenSession, ADragMovesInFifteenStepsAndNeedsBothPoints)
{
    expectOK(perform(call("left_click_drag", R"({"start_coordinate":[100,100],"coordinate":[400,100]})")));
    const QList<Event> events = input.postedEvents();
    // One move, one press, 15 drag steps and one release.
    ASSERT_EQ(events.size(), 18);
    EXPECT_EQ(events[0], Event::mouse(Kind::move, QPointF(100, 100)));
    EXPECT_EQ(events[1], Event::mouse(Kind::down, QPointF(100, 100), MouseButton::left, {}, 1));
    // 300 points in 15 steps are 20 points each, so the last step already stands on the end point
    // before the button is released.
    for (int i = 1; i <= 15; ++i)
        EXPECT_EQ(events[1 + i], Event::mouse(Kind::dragged, QPointF(100 + 20 * i, 100))) << i;
    EXPECT_EQ(events[17], Event::mouse(Kind::up, QPointF(400, 100), MouseButton::left, {}, 1));

    input.events.clear();
    // Both points are checked before anything is posted; otherwise a refused drag could leave the
    // button held down.
    expectRefusal(perform(call("left_click_drag", R"({"coordinate":[400,100]})")),
                  QStringLiteral("left_click_drag needs start_coordinate and coordinate."));
    expectRefusal(perform(call("mouse_move", R"({"coordinate":[4]})")), QStringLiteral("mouse_move needs coordinate."));
    EXPECT_TRUE(input.events.isEmpty());
}

TEST_F(ScreenSession, ScrollingPicksItsWheelAndKeepsTheAmountInRange)
{
    // Up and left are positive, down and right negative. A missing or unknown direction, "Up" with
    // a capital included, scrolls right, and a missing amount is 3. Amounts lose their fraction,
    // 2.9 becoming 2, and are held between 1 and 50. The 1e300 rows need the limit applied before
    // the conversion to int, which is undefined for a number that large.
    const struct {
        const char *args;
        int vertical, horizontal;
    } cases[] = {
        {R"({})", 0, -3},
        {R"({"scroll_direction":"up","scroll_amount":0})", 1, 0},
        {R"({"scroll_direction":"down","scroll_amount":80})", -50, 0},
        {R"({"scroll_direction":"left","scroll_amount":2.9})", 0, 2},
        {R"({"scroll_direction":"Up","scroll_amount":1e300})", 0, -50},
        {R"({"scroll_direction":"down","scroll_amount":-1e300})", -1, 0},
    };
    for (const auto &c : cases) {
        input.events.clear();
        expectOK(perform(call("scroll", c.args)));
        const QList<Event> events = input.postedEvents();
        // Without a coordinate the wheel turns where the pointer is, with no move ahead of it.
        ASSERT_EQ(events.size(), 1) << c.args;
        EXPECT_EQ(events[0].vertical, c.vertical) << c.args;
        EXPECT_EQ(events[0].horizontal, c.horizontal) << c.args;
    }
    input.events.clear();
    // With a coordinate the pointer moves there first, and the modifier goes on the wheel event,
    // not on the move.
    expectOK(perform(call("scroll", R"({"coordinate":[10,20],"text":"ctrl"})")));
    const QList<Event> events = input.postedEvents();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0], Event::mouse(Kind::move, QPointF(10, 20)));
    EXPECT_EQ(events[1].flags, ModifierFlags(ModifierFlag::control));
}

TEST_F(ScreenSession, TypingGoesInChunksOfSixteenUnitsWithoutSplittingACharacter)
{
    // 40 characters make chunks of 16, 16 and 8.
    expectOK(perform(call("type", R"({"text":"abcdefghijklmnopqrstuvwxyz0123456789ABCD"})")));
    QStringList chunks;
    for (const Event &event : input.postedEvents())
        chunks.append(event.text);
    EXPECT_EQ(chunks, (QStringList{"abcdefghijklmnop", "qrstuvwxyz012345", "6789ABCD"}));

    input.events.clear();
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    // 15 + 2 + 1 units: a cut after 16 would fall between the two halves of the emoji. The first
    // chunk therefore ends at 15 and the emoji starts the second one whole.
    const QString text = QString(15, QLatin1Char('a')) + emoji + QStringLiteral("b");
    const QByteArray args = "{\"text\":\"" + text.toUtf8() + "\"}";
    expectOK(perform(call("type", args.constData())));
    chunks.clear();
    for (const Event &event : input.postedEvents())
        chunks.append(event.text);
    EXPECT_EQ(chunks, (QStringList{QString(15, QLatin1Char('a')), emoji + QStringLiteral("b")}));

    input.events.clear();
    // Typing nothing is a success, not an error, and does not even record a pause.
    expectOK(perform(call("type")));
    EXPECT_TRUE(input.events.isEmpty());
}

TEST_F(ScreenSession, KeyPressesRepeatBetweenOneAndAHundredTimes)
{
    // The count loses its fraction and is held between 1 and 100. A repeat that is not a number,
    // such as the text "7", counts as one press.
    const struct {
        const char *args;
        int presses;
    } cases[] = {
        {R"({"text":"cmd+c","repeat":0})", 1},
        {R"({"text":"cmd+c","repeat":500})", 100},
        {R"({"text":"cmd+c","repeat":3.7})", 3},
        {R"({"text":"cmd+c","repeat":1e300})", 100},
        {R"({"text":"cmd+c","repeat":"7"})", 1},
    };
    for (const auto &c : cases) {
        input.events.clear();
        expectOK(perform(call("key", c.args)));
        const QList<Event> events = input.postedEvents();
        // Each press is a key down and a key up, so 100 presses make 200 events.
        ASSERT_EQ(events.size(), 2 * c.presses) << c.args;
        EXPECT_EQ(events[0].kind, Kind::keyDown);
        EXPECT_EQ(events[0].keysym, quint32('c'));
        EXPECT_EQ(events[0].flags, ModifierFlags(ModifierFlag::command));
        EXPECT_EQ(events[1].kind, Kind::keyUp);
    }
    input.events.clear();
    // The refusal quotes the text as it was given, and a missing text appears as empty quotes.
    expectRefusal(perform(call("key", R"({"text":"cmd+banana"})")), QStringLiteral("Unknown key \"cmd+banana\"."));
    expectRefusal(perform(call("key")), QStringLiteral("Unknown key \"\"."));
    EXPECT_TRUE(input.events.isEmpty());
}

TEST_F(ScreenSession, WaitsStayWithinZeroToThirtySeconds)
{
    // Durations are in seconds and may be fractions. A missing one means one second, and a
    // negative one becomes zero.
    const struct {
        const char *args;
        std::chrono::milliseconds waited;
    } cases[] = {{R"({"duration":120})", 30s}, {R"({"duration":-5})", 0ms}, {R"({})", 1s}, {R"({"duration":0.5})", 500ms}};
    for (const auto &c : cases) {
        // A fresh clock for each row, so that the sleeps it lists belong to this call alone.
        auto previous = platform::Shared<platform::Clock>::replace(std::make_unique<platform::FakeClock>());
        platform::FakeClock &waitClock = static_cast<platform::FakeClock &>(platform::Clock::shared());
        std::optional<ScreenControl::Result> result;
        auto body = [](ScreenControl &control, AgentAPI::ToolCall toolCall,
                       std::optional<ScreenControl::Result> &out) -> QCoro::Task<> {
            out = co_await control.perform(std::move(toolCall));
        };
        // The fixture's helper cannot be used here: it moves the fixture's clock, which is not the
        // one in use now.
        auto task = body(screen, call("wait", c.args), result);
        // A single step has to cover the longest wait and the pause after it, 30 s + 250 ms.
        waitClock.advance(31s);
        ASSERT_TRUE(result) << c.args;
        expectOK(*result);
        // The wait itself comes first, then the pause that follows an action. A wait of zero is
        // still requested.
        EXPECT_EQ(waitClock.requestedSleeps(), (std::vector<std::chrono::milliseconds>{c.waited, 250ms})) << c.args;
        platform::Shared<platform::Clock>::replace(std::move(previous));
    }
}

TEST_F(ScreenSession, UnknownActionsAreRefusedByName)
{
    // Action names are matched with their case, and the refusal repeats the name unchanged.
    expectRefusal(perform(call("fly_away")), QStringLiteral("Tarnbolt can't do fly_away on this computer."));
    expectRefusal(perform(call("Left_Click")), QStringLiteral("Tarnbolt can't do Left_Click on this computer."));
    EXPECT_TRUE(input.events.isEmpty());
}

TEST_F(ScreenSession, TheUsersEscStopsTheTaskUntilTheNextSession)
{
    // The first call opens the session, and with it the two monitors that listen for Esc.
    expectOK(perform(call("mouse_move", R"({"coordinate":[5,5]})")));
    EXPECT_EQ(keys.liveMonitors(), 2);
    keys.pressUserEscape(platform::KeyWatch::Scope::global);
    input.events.clear();
    // A stop covers pictures as well as input, and it is checked before the arguments matter.
    for (const char *name : {"left_click", "screenshot", "key"})
        expectRefusal(perform(call(name, R"({"text":"a"})")), ScreenControl::stoppedText());
    EXPECT_TRUE(input.events.isEmpty());
    EXPECT_TRUE(capture.requests.isEmpty());

    // Ending removes the monitors but must keep the stop, which is cleared when the next call
    // opens a new session.
    screen.end();
    EXPECT_EQ(keys.liveMonitors(), 0);
    EXPECT_TRUE(screen.isStopped()); // kept until the next session opens
    expectOK(perform(call("left_click")));
    EXPECT_FALSE(screen.isStopped());

    // The local scope stops the session just as the global one did above.
    keys.pressUserEscape(platform::KeyWatch::Scope::local);
    expectRefusal(perform(call("left_click")), ScreenControl::stoppedText());
}

TEST_F(ScreenSession, EndWithoutASessionChangesNothing)
{
    screen.end();
    EXPECT_FALSE(screen.isActive());
    EXPECT_EQ(keys.liveMonitors(), 0);
}

TEST_F(ScreenSession, ASessionHidesTheProgramsWindowsAndEndPutsThemBack)
{
    // Four cases: an ordinary window with an opacity of its own, a bubble, a window that already
    // lets clicks through, and one that was never shown.
    QWindow panel;
    panel.setOpacity(0.8);
    panel.show();
    QWindow bubble;
    bubble.setProperty(platform::AppVisibility::bubbleProperty, true);
    bubble.show();
    QWindow clickThrough;
    clickThrough.setFlag(Qt::WindowTransparentForInput, true);
    clickThrough.show();
    QWindow closed;

    expectOK(perform(call("mouse_move", R"({"coordinate":[5,5]})")));
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(clickThrough.isVisible());
    EXPECT_TRUE(bubble.isVisible());
    // The bubble stays in view but lets input through, so clicks made by the tool reach what lies
    // under it.
    EXPECT_TRUE(bubble.flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_FALSE(closed.isVisible());

    // Each window gets back its own earlier state and not a default: the opacity returns to 0.8,
    // the bubble takes clicks again, the click-through window keeps its flag, and the one never
    // shown stays closed.
    screen.end();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_DOUBLE_EQ(panel.opacity(), 0.8);
    EXPECT_FALSE(panel.flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(bubble.isVisible());
    EXPECT_FALSE(bubble.flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(clickThrough.isVisible());
    EXPECT_TRUE(clickThrough.flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_FALSE(closed.isVisible());
}

TEST(ScreenControlDescribe, NamesWhatACallDoes)
{
    // Names without a text of their own, drags and unknown ones included, fall back to "Clicking".
    // A key call without text leaves "Pressing " with its trailing space.
    const std::pair<AgentAPI::ToolCall, const char *> cases[] = {
        {call("screenshot"), "Looking at the screen"},
        {call("zoom"), "Looking at the screen"},
        {call("type"), "Typing"},
        {call("key", R"({"text":"cmd+c"})"), "Pressing cmd+c"},
        {call("key"), "Pressing "},
        {call("scroll"), "Scrolling"},
        {call("wait"), "Waiting"},
        {call("left_click_drag"), "Clicking"},
        {call("anything"), "Clicking"},
    };
    for (const auto &[toolCall, text] : cases)
        EXPECT_EQ(ScreenControl::describe(toolCall), QString::fromUtf8(text)) << text;
}

} // namespace
