/*
 * Drives gesture input from a held key to what the pad shows, with a fake input monitor standing
 * in for the real one. A stroke begins at the pointer's place when the trigger goes down, grows
 * with each move and ends on release; StrokeCapture reports this through callbacks, and
 * GestureEngine matches the points against its templates, then performs, practises or records. The
 * capture tests count the callbacks, while the engine tests read the badge, the trail and the list
 * of performed letters. Some steps rest on timers, so those tests wait with QTRY macros that keep
 * the event loop running.
 */
#include "gesturekit/BuiltinLetters.h"
#include "gesturekit/GestureEngine.h"
#include "platform/input/InputMonitor.h"
#include "util/Shared.h"
#include "StrokeFixtures.h"
#include "support/LetterForms.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::gestures;
using platform::FakeInputMonitor;
using platform::InputEvent;
namespace Keysym = platform::Keysym;

namespace {

// Shared base for the capture and engine tests. Being a base class member, the monitor override is
// in place before a derived fixture's engine is built and is removed only after that engine is
// gone.
class Capturing : public ::testing::Test {
protected:
    platform::SharedOverride<platform::InputMonitor> input{std::make_unique<FakeInputMonitor>()};
    // The cast is valid because the override above is created with a FakeInputMonitor and nothing
    // here replaces it.
    FakeInputMonitor &fake() { return static_cast<FakeInputMonitor &>(*input); }

    // Holds `key`, moves the pointer along `stroke`, and lets go unless told not to.
    void draw(const Stroke &stroke, quint32 key = Keysym::altLeft, bool release = true)
    {
        // The pointer is placed without a motion event, so the stroke's first point comes from
        // where the pointer is at the press. Only the points after it are sent as moves, and the
        // stroke must not be empty.
        fake().pointer = stroke.first();
        fake().pressModifier(key);
        for (const QPointF &p : stroke.mid(1))
            fake().movePointer(p);
        if (release)
            fake().releaseModifier(key);
    }
};

// Tally of the four callbacks. Updates keep just the number of points each one carried, finishes
// keep the whole stroke.
struct Calls {
    int begins = 0;
    QList<qsizetype> updates;
    QList<Stroke> finishes;
    int cancels = 0;
};

// The callbacks hold `calls` by reference, so a test may reset it with `calls = {}` between
// strokes and go on counting without listening again.
void listen(StrokeCapture &capture, Calls &calls)
{
    capture.onBegin = [&] { ++calls.begins; };
    capture.onUpdate = [&](const Stroke &points) { calls.updates.append(points.size()); };
    capture.onFinish = [&](const Stroke &points) { calls.finishes.append(points); };
    capture.onCancel = [&] { ++calls.cancels; };
}

// Both ends are included: from 0 to 60 in steps of 2 gives 31 points, all at a height of 100.
Stroke horizontal(double from, double to, double step = 2)
{
    Stroke stroke;
    for (double x = from; x <= to; x += step)
        stroke.append(QPointF(x, 100));
    return stroke;
}

} // namespace

using StrokeCaptureTest = Capturing;

TEST_F(StrokeCaptureTest, TheTriggerAloneHeldAndMovedMakesAStroke)
{
    StrokeCapture capture;
    Calls calls;
    listen(capture, calls);
    ASSERT_TRUE(capture.start());
    // A second start succeeds but must not add a second monitor, or every event would be handled
    // twice.
    ASSERT_TRUE(capture.start());
    EXPECT_EQ(fake().liveMonitors(), 1);

    draw(horizontal(0, 60));
    EXPECT_EQ(calls.begins, 1);
    ASSERT_EQ(calls.finishes.size(), 1);
    EXPECT_EQ(calls.finishes[0], horizontal(0, 60));
    // Announced at 24 pixels (the 13th point), then every move is reported.
    EXPECT_EQ(calls.updates.first(), 13);
    // 31 is the full stroke, which shows that the points held back before the announcement are
    // counted in the later updates.
    EXPECT_EQ(calls.updates.last(), 31);
    EXPECT_EQ(calls.cancels, 0);

    // Too short: nothing at all.
    calls = {};
    // The stroke ends 20 pixels from its start, short of the 24 that announce it, so even its
    // release stays silent.
    draw(horizontal(0, 20));
    EXPECT_EQ(calls.begins + calls.updates.size() + calls.finishes.size() + calls.cancels, 0);

    // Jitter of half a pixel or less adds no point.
    calls = {};
    // Distance is measured from the last point kept: 0.3 and 0.5 are within half a pixel of 0, and
    // (30.4, 0.1) is about 0.41 from (30, 0), which leaves three points.
    draw({{0, 0}, {0.3, 0}, {0.5, 0.0}, {30, 0}, {30.4, 0.1}, {60, 0}});
    ASSERT_EQ(calls.finishes.size(), 1);
    EXPECT_EQ(calls.finishes[0], (Stroke{{0, 0}, {30, 0}, {60, 0}}));
}

TEST_F(StrokeCaptureTest, AnythingElseDuringAStrokeAbandonsIt)
{
    // Each case acts while a stroke is already shown and the trigger is still down.
    const struct {
        const char *name;
        std::function<void(FakeInputMonitor &)> interrupt;
    } cases[] = {
        {"Shift joins", [](FakeInputMonitor &f) { f.pressModifier(Keysym::shiftLeft); }},
        {"a key is typed", [](FakeInputMonitor &f) { f.send({InputEvent::Type::keyDown, 0, true, f.modifiers, {}}); }},
        {"a click", [](FakeInputMonitor &f) { f.send({InputEvent::Type::buttonDown, 0, true, f.modifiers, {}}); }},
        {"a drag", [](FakeInputMonitor &f) { f.movePointer({200, 200}, true); }},
        {"a scroll", [](FakeInputMonitor &f) { f.send({InputEvent::Type::scrolled, 0, true, f.modifiers, {}}); }},
    };
    for (const auto &c : cases) {
        StrokeCapture capture;
        Calls calls;
        listen(capture, calls);
        capture.start();
        // Clears the held keys directly, without an event, so every case starts from the same
        // state.
        fake().modifiers = 0;
        draw(horizontal(0, 80), Keysym::altLeft, false);
        ASSERT_EQ(calls.begins, 1) << c.name;
        c.interrupt(fake());
        EXPECT_EQ(calls.cancels, 1) << c.name;
        // The trigger goes up only after the cancel, to show that a release does not finish an
        // abandoned stroke. Shift is released as well for the case that pressed it.
        fake().releaseModifier(Keysym::altLeft);
        fake().releaseModifier(Keysym::shiftLeft);
        EXPECT_TRUE(calls.finishes.isEmpty()) << c.name;
    }

    // Holding Alt with Shift never starts one.
    StrokeCapture capture;
    Calls calls;
    listen(capture, calls);
    capture.start();
    fake().modifiers = 0;
    // The order matters: Shift is already down when Alt is pressed, so the trigger is not alone
    // from the first moment.
    fake().pressModifier(Keysym::shiftLeft);
    draw(horizontal(0, 80));
    EXPECT_EQ(calls.begins, 0);
    EXPECT_TRUE(calls.finishes.isEmpty());
}

TEST_F(StrokeCaptureTest, LimitsReleasePollAndStop)
{
    StrokeCapture capture;
    Calls calls;
    listen(capture, calls);
    capture.start();

    // The 4000th point abandons the stroke; updates never see more than 3999.
    Stroke long_;
    // Neighbouring points lie about 100 pixels apart, so none is dropped as jitter and the index
    // alone decides when the limit is hit. Moves and the release go on after it, and must bring
    // neither a second cancel nor a finish.
    for (int i = 0; i < 4100; ++i)
        long_.append(QPointF(i % 2 ? 0 : 100, i));
    draw(long_);
    EXPECT_EQ(calls.cancels, 1);
    EXPECT_EQ(calls.updates.last(), 3999);
    EXPECT_TRUE(calls.finishes.isEmpty());

    // A release that never arrives as an event is found by the poll.
    calls = {};
    draw(horizontal(0, 80), Keysym::altLeft, false);
    // Only the state changes here and no event is sent, so the capture has to ask for the
    // modifiers to notice.
    fake().modifiers = 0;
    QTRY_COMPARE_WITH_TIMEOUT(calls.finishes.size(), 1, 5000);
    EXPECT_FALSE(capture.isHolding());

    // Stopping during a shown stroke cancels it once and ends the watch.
    calls = {};
    draw(horizontal(0, 80), Keysym::altLeft, false);
    capture.stop();
    // Stopping twice must be harmless: the cancel count stays at one.
    capture.stop();
    EXPECT_EQ(calls.cancels, 1);
    EXPECT_EQ(fake().liveMonitors(), 0);

    // The trigger may change at any time.
    capture.start();
    // Set after start, on a running capture, and it holds from the next press. The right Control
    // key is used below, so the trigger is not tied to the left one.
    capture.trigger = GestureTriggerKey::control;
    calls = {};
    // The stroke before the stop left Alt held, and Control has to be the only modifier down.
    fake().modifiers = 0;
    draw(horizontal(0, 80), Keysym::altLeft);
    EXPECT_TRUE(calls.finishes.isEmpty());
    draw(horizontal(0, 80), Keysym::controlRight);
    EXPECT_EQ(calls.finishes.size(), 1);
}

// A pointer moved by a warp sends no motion: the capture's poll finds
// where it went, and the stroke is drawn all the same.
TEST_F(StrokeCaptureTest, AWarpedPointerDrawsTheStrokeToo)
{
    StrokeCapture capture;
    Calls calls;
    listen(capture, calls);
    capture.start();
    fake().pointer = QPointF(0, 100);
    fake().pressModifier(Keysym::altLeft);
    // The press itself supplies the first point, so the count starts at 1 and the updates expected
    // are 2, 3 and 4.
    qsizetype points = 1;
    for (const QPointF &to : {QPointF(30, 100), QPointF(60, 100), QPointF(90, 100)}) {
        fake().pointer = to; // no event
        ++points;
        // Each warp has to be seen before the next, or the poll would find only the last place and
        // a point would be missing. The first jump of 30 pixels already passes the 24 needed to
        // announce the stroke.
        QTRY_VERIFY_WITH_TIMEOUT(!calls.updates.isEmpty() && calls.updates.last() == points, 5000);
    }
    EXPECT_EQ(calls.begins, 1);
    fake().releaseModifier(Keysym::altLeft);
    ASSERT_EQ(calls.finishes.size(), 1);
    EXPECT_EQ(calls.finishes[0], (Stroke{{0, 100}, {30, 100}, {60, 100}, {90, 100}}));
}

TEST(GestureTriggerKeyTest, NamesAndChoices)
{
    // Ids are matched by their full word: "fn" is refused though the key's name reads "Fn".
    EXPECT_FALSE(GestureTriggerKey::fromId("fn"));
    EXPECT_EQ(GestureTriggerKey::fromId("function"), GestureTriggerKey(GestureTriggerKey::function));
    EXPECT_EQ(GestureTriggerKey::fromId("option")->name(), "Alt");
    EXPECT_EQ(GestureTriggerKey::fromId("control")->symbol(), "Ctrl");
    EXPECT_EQ(GestureTriggerKey(GestureTriggerKey::function).name(), "Fn");
    EXPECT_EQ(GestureTriggerKey::allCases().size(), 3);
    // The choices leave out the function key, although it remains a valid case with an id of its
    // own.
    EXPECT_EQ(GestureTriggerKey::choices(), (QList<GestureTriggerKey>{GestureTriggerKey::option, GestureTriggerKey::control}));
}

namespace {

// An engine that knows only L and Z and runs nothing real. Z answers with a notice and any other
// letter with a finished badge, so both outcomes can be told apart on the pad.
class EngineTest : public Capturing {
protected:
    GestureEngine engine;
    QStringList performed;

    void SetUp() override
    {
        // Templates come from a function, which lets a test swap the set after the engine has
        // started.
        engine.templates = [] { return BuiltinLetters::templates("L") + BuiltinLetters::templates("Z"); };
        engine.perform = [this](const QString &letter) -> GestureEngine::Outcome {
            performed.append(letter);
            if (letter == "Z")
                return GestureEngine::Notice{"Zed isn’t installed"};
            // The badge deliberately carries the notice style, so a test can see the engine
            // replace it with success.
            return GestureEngine::Done{{"L", "Launcher", QImage(), GestureBadge::Style::notice}};
        };
        ASSERT_TRUE(engine.start());
    }

    Stroke letter(const char *name, unsigned seed = 3)
    {
        return gestures::testing::handDrawn(BuiltinLetters::shapes(name).first(), 200, 0, {500, 300}, seed);
    }

    // Call this only once a badge has been set: it dereferences the optional without a check.
    const GestureBadge &shown() { return *engine.overlay().state().badge(); }
};

} // namespace

TEST_F(EngineTest, LiveStrokesRunTheirLetterOrSayWhyNot)
{
    draw(letter("L"));
    EXPECT_EQ(performed, QStringList{"L"});
    ASSERT_TRUE(engine.overlay().state().badge());
    EXPECT_EQ(shown().title, "Launcher");
    EXPECT_EQ(shown().style, GestureBadge::Style::success) << "a done badge always shows as success";
    EXPECT_TRUE(engine.overlay().isShowing());
    ASSERT_TRUE(engine.overlay().window());
    // The pad lies over other windows, so it must let clicks through and must not take the
    // keyboard focus from the application the gesture is meant for.
    EXPECT_TRUE(engine.overlay().window()->flags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(engine.overlay().window()->flags() & Qt::WindowDoesNotAcceptFocus);

    draw(letter("Z"));
    EXPECT_EQ(performed, (QStringList{"L", "Z"}));
    EXPECT_EQ(shown().letter, "Z");
    EXPECT_EQ(shown().title, "Zed isn’t installed");
    EXPECT_EQ(shown().style, GestureBadge::Style::notice);

    // A letter of the alphabet that is not set up here.
    draw(letter("V"));
    // V is missing from the engine's templates, yet it is named, so the engine must also know
    // letters beyond those set up. Nothing is performed: the list still holds L and Z.
    EXPECT_EQ(performed.size(), 2);
    EXPECT_EQ(shown().letter, "V");
    EXPECT_EQ(shown().title, "V isn’t set up yet");

    // A scribble.
    draw({{0, 0}, {80, 5}, {3, 9}, {90, 14}, {1, 30}, {70, 2}, {40, 90}, {41, 0}});
    EXPECT_FALSE(shown().letter);
    EXPECT_EQ(shown().title, "Didn’t catch that");
    EXPECT_EQ(shown().style, GestureBadge::Style::miss);

    // The pad hides itself after the hold.
    QTRY_VERIFY_WITH_TIMEOUT(!engine.overlay().isShowing(), 5000);
    // The overlay's state turns off first and its window is waited for separately, as it may stay
    // visible a little longer.
    QTRY_VERIFY_WITH_TIMEOUT(!engine.overlay().window()->isVisible(), 5000);
}

TEST_F(EngineTest, PracticeSaysHowSureAndPerformsNothing)
{
    engine.mode = GestureEngine::Practice{};
    // Only L has a description. For Z the empty result makes the title fall back to the letter
    // itself.
    engine.describe = [](const QString &letter) -> std::optional<GestureBadge> {
        if (letter == "L")
            return GestureBadge{"L", "Launcher", QImage(), GestureBadge::Style::guess};
        return std::nullopt;
    };
    draw(letter("L"));
    EXPECT_TRUE(performed.isEmpty());
    EXPECT_TRUE(shown().title.startsWith("Launcher  ·  ")) << shown().title.toStdString();
    EXPECT_TRUE(shown().title.endsWith("% sure"));
    // The description asked for the guess style, but a sure match is shown as success.
    EXPECT_EQ(shown().style, GestureBadge::Style::success);
    draw(letter("Z"));
    EXPECT_TRUE(shown().title.startsWith("Z  ·  ")) << shown().title.toStdString();
    EXPECT_EQ(shown().letter, "Z");
}

TEST_F(EngineTest, RecordingHandsOverTheStrokeUnlessItIsTooSmall)
{
    QList<Stroke> recorded;
    engine.mode = GestureEngine::Record{[&](const Stroke &points) { recorded.append(points); }};
    // With no templates at all, recording still works, since it does not depend on recognising
    // anything.
    engine.templates = [] { return QList<GestureTemplate>{}; };
    fake().pointer = {10, 10};
    fake().pressModifier(Keysym::altLeft);
    // The move of 30 pixels passes the 24 that announce a stroke, so the pad opens, but the 35
    // reached at release are too few to record.
    fake().movePointer({40, 10});
    EXPECT_EQ(shown().title, "Drawing…");
    fake().movePointer({45, 10});
    EXPECT_EQ(shown().title, "Drawing…") << "no guesses while recording";
    fake().releaseModifier(Keysym::altLeft);
    EXPECT_TRUE(recorded.isEmpty());
    EXPECT_EQ(shown().title, "Too small — draw it bigger");

    const Stroke l = letter("L");
    draw(l);
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded[0], l) << "screen points go to the receiver as they are";
    EXPECT_EQ(shown().title, "Got it");
    EXPECT_TRUE(performed.isEmpty());
}

TEST_F(EngineTest, GuessesShowWhileDrawingAndCancellingHidesThePad)
{
    const Stroke l = letter("L");
    draw(l, Keysym::altLeft, false);
    ASSERT_TRUE(engine.overlay().isShowing());
    // The comparison is with the full stroke, so the points collected before the pad appeared are
    // handed to the trail too.
    EXPECT_EQ(engine.overlay().state().points().size(), l.size()) << "the trail gets every point";
    // A click while the trigger is held cancels the stroke, and the pad must be gone at once,
    // without the hold a result gets.
    fake().send({InputEvent::Type::buttonDown, 0, true, fake().modifiers, {}});
    EXPECT_FALSE(engine.overlay().isShowing());
    EXPECT_FALSE(engine.overlay().state().expanded());
    fake().releaseModifier(Keysym::altLeft);
    EXPECT_TRUE(performed.isEmpty());
}

TEST(GestureTrailTest, FitsTheStrokeWithoutTurningItOver)
{
    // A stroke going down the screen is drawn going down the pad.
    const Stroke placed = GestureTrail::layout({{100, 100}, {100, 200}}, QSizeF(168, 108));
    ASSERT_EQ(placed.size(), 2);
    EXPECT_LT(placed[0].y(), placed[1].y());
    // The stroke is 100 tall and the pad 108; 92 leaves 16 free in all, a scale of 0.92.
    EXPECT_NEAR(placed[1].y() - placed[0].y(), 92, 1e-9);
    EXPECT_TRUE(GestureTrail::layout({{1, 1}}, QSizeF(100, 100)).isEmpty());
    // A flat line keeps its scale limit of 1.2 and sits in the middle.
    const Stroke flat = GestureTrail::layout({{0, 5}, {50, 5}}, QSizeF(168, 108));
    // The width alone would allow a scale of about 3, but the limit of 1.2 makes 50 into 60. With
    // no height to fit, the line lands at 108 / 2 = 54.
    EXPECT_NEAR(flat[1].x() - flat[0].x(), 60, 1e-9);
    EXPECT_NEAR(flat[0].y(), 54, 1e-9);
}

// Two set-up letters a stroke matches almost equally: nothing is done and the
// pad names both. The stroke's points go to the debug log, from which the
// same stroke is read back and recognised alike.
TEST_F(EngineTest, ACloseSecondDoesNothingAndNamesBothLetters)
{
    // A "D" that is the O's own shape, one point nudged: any O is as near to both.
    engine.templates = [] {
        QList<GestureTemplate> both = BuiltinLetters::templates("O");
        GestureTemplate twin = both.first();
        twin.letter = "D";
        // The nudge keeps the twin from being an exact copy while leaving the two scores too close
        // to choose between.
        twin.points[3] += QPointF(0.5, 0.5);
        both.append(twin);
        return both;
    };
    QStringList logged;
    // A Qt message handler is a plain function pointer, so the lambda cannot capture `logged`; the
    // static pointer carries it in.
    static QStringList *sink = nullptr;
    sink = &logged;
    QLoggingCategory::setFilterRules(QStringLiteral("tarnbolt.gestures.strokes.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        if (text.startsWith(QStringLiteral("stroke ")))
            sink->append(text);
    });
    const Stroke o = letter("O");
    draw(o);
    // The handler and the filter rules are put back before any check, since a failing ASSERT
    // leaves the test early and `sink` would then point at a list that is gone.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    EXPECT_TRUE(performed.isEmpty());
    EXPECT_FALSE(shown().letter);
    EXPECT_TRUE(shown().title == "O or D?" || shown().title == "D or O?") << shown().title.toStdString();
    EXPECT_EQ(shown().style, GestureBadge::Style::miss);

    ASSERT_EQ(logged.size(), 1);
    const std::optional<Stroke> replayed = GestureEngine::strokeFromLogLine(logged.first());
    ASSERT_TRUE(replayed);
    EXPECT_EQ(*replayed, engine.overlay().state().points()) << "the stroke as it was captured";
    const Recognizer recognizer(engine.templates());
    // Recognising the replayed points with the same templates must give the same line, scores
    // included, so a log line is enough to reproduce a result.
    EXPECT_EQ(GestureEngine::strokeLogLine(*replayed, recognizer.recognize(*replayed)), logged.first());
    EXPECT_FALSE(GestureEngine::strokeFromLogLine("stroke - |"));
    // The last pair lacks its second number, which makes the whole line unreadable, as does a line
    // without points.
    EXPECT_FALSE(GestureEngine::strokeFromLogLine("stroke L 0.9 0.1 Z | 1,2 3"));
}

// Through the engine as the user draws: P with the stem drawn down and back
// up, J with a top bar and a slanted L run their own letters (P used to run
// D's entry), and a spiral runs nothing.
TEST_F(EngineTest, LettersDrawnTheOtherWaysRunTheirOwnAndASpiralRunsNothing)
{
    engine.templates = [] { return BuiltinLetters::allTemplates(); };
    const struct {
        const char *letter;
        int form;
    } drawn[] = {{"P", 1}, {"J", 1}, {"L", 1}};
    for (const auto &d : drawn) {
        performed.clear();
        draw(gestures::testing::handDrawn(BuiltinLetters::shapes(d.letter).at(d.form), 220, 4, {500, 300}, 5));
        EXPECT_EQ(performed, QStringList{d.letter}) << d.letter;
    }

    performed.clear();
    Stroke spiral;
    for (int i = 0; i <= 150; ++i) {
        // Two and a half turns around (700, 400) while the radius shrinks from 150 to 20: it
        // starts at (850, 400) and ends at (680, 400), rounded to whole pixels.
        const double t = i / 150.0, a = t * 2.5 * 2 * std::numbers::pi;
        spiral.append(QPointF(std::round(700 + (150 - 130 * t) * std::cos(a)), std::round(400 - (150 - 130 * t) * std::sin(a))));
    }
    draw(spiral);
    EXPECT_TRUE(performed.isEmpty()) << performed.join(' ').toStdString();
    EXPECT_EQ(shown().style, GestureBadge::Style::miss);

    // A few lines nearest to A by a clear lead, yet short of a sure A: no
    // close second to name.
    const Stroke lines = gestures::testing::forms::scribble(gestures::testing::forms::Scribble::polyline, 31);
    const std::optional<Recognition> nearest = Recognizer(BuiltinLetters::allTemplates()).recognize(lines);
    // These two checks guard the sample itself: it must reach the minimum score with a full lead
    // and still not be confident. Without that, the title below would say nothing about this case.
    ASSERT_TRUE(nearest && !nearest->isConfident && nearest->score >= Recognizer::minScore);
    ASSERT_EQ(nearest->margin, Recognizer::clearLead);
    draw(lines);
    EXPECT_TRUE(performed.isEmpty()) << performed.join(' ').toStdString();
    EXPECT_EQ(shown().title, "Didn’t catch that");
}
