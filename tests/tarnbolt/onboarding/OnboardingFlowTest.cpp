// The tour's page flow and its demonstrations' timelines, on a fake clock.

#include "tarnbolt/onboarding/OnboardingDemos.h"
#include "tarnbolt/onboarding/OnboardingFlow.h"
#include "tarnbolt/onboarding/OnboardingPages.h"
#include "tarnbolt/gestureswindow/GestureController.h"

#include "platform/accessibility/FakeAccessibility.h"
#include "platform/motion/ReduceMotion.h"
#include "platform/settings/SettingsStore.h"
#include "util/Shared.h"
#include "util/time/Clock.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace tarnbolt::test {
namespace {

using namespace std::chrono_literals;
using platform::Clock;
using platform::FakeClock;

// --- The flow ----------------------------------------------------------------

void settle()
{
    // The page change arrives through the event loop, so a test turns the loop before it reads
    // page(). The second pass delivers anything the first one queued.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

TEST(OnboardingFlow, MovesOnlyToAnotherExistingPageAndTurnsFirst)
{
    OnboardingFlow flow(nullptr);
    QSignalSpy pages(&flow, &OnboardingFlow::pageChanged);
    QSignalSpy directions(&flow, &OnboardingFlow::forwardChanged);

    // Outside the pages, the page shown, a held key: nothing at all.
    struct Refused {
        // The refusals sit at the edges: -1 and 6 are just outside 0 to 5, 0 is the page already
        // shown, and 1 would be a valid move if the key were not repeating.
        int target;
        bool autoRepeat;
    };
    for (const Refused &refused : {Refused{-1, false}, Refused{6, false}, Refused{0, false}, Refused{1, true}}) {
        flow.go(refused.target, refused.autoRepeat);
        settle();
        EXPECT_EQ(flow.page(), 0) << refused.target;
        EXPECT_TRUE(flow.forward());
    }
    // Counted once after the loop, so a signal from any of the four refused calls would show here,
    // even one that left page() at 0.
    EXPECT_EQ(pages.count(), 0);
    EXPECT_EQ(directions.count(), 0);

    // Forward: the direction is set at once, the page one turn later.
    flow.go(1);
    EXPECT_TRUE(flow.forward());
    // Read before settle() on purpose: afterwards the delay could no longer be seen. The direction
    // was already forward, so only the move back below proves that it changes at once.
    EXPECT_EQ(flow.page(), 0);
    settle();
    EXPECT_EQ(flow.page(), 1);

    // Back: the direction turns before the page changes.
    flow.go(0);
    EXPECT_FALSE(flow.forward());
    EXPECT_EQ(flow.page(), 1);
    settle();
    EXPECT_EQ(flow.page(), 0);

    // The page shown again keeps the last direction.
    flow.go(0);
    settle();
    // The refused move leaves the direction at false, as the step from 1 to 0 set it, although
    // nothing moved this time.
    EXPECT_FALSE(flow.forward());

    // Back on the first page does nothing; the buttons move one page.
    flow.back();
    settle();
    EXPECT_EQ(flow.page(), 0);
    // Starts from page 0 and stops on the last page, without advancing from there, because that
    // call finishes the tour instead of moving. The first round also turns the direction from back
    // to forward.
    for (int expected = 1; expected < OnboardingFlow::kPageCount; ++expected) {
        flow.advance();
        settle();
        EXPECT_EQ(flow.page(), expected);
        EXPECT_TRUE(flow.forward());
    }
}

TEST(OnboardingFlow, TheLastPageFinishesButNotOnAHeldKey)
{
    OnboardingFlow flow(nullptr);
    QSignalSpy finished(&flow, &OnboardingFlow::finished);
    flow.go(5);
    settle();
    // An assertion that stops the test, since advance() finishes only from the last page and the
    // checks below mean nothing elsewhere.
    ASSERT_EQ(flow.page(), 5);
    flow.advance(/*autoRepeat=*/true);
    flow.finish(/*autoRepeat=*/true);
    EXPECT_EQ(finished.count(), 0);
    // On the last page advance() emits finished and leaves the page at 5. The count is read
    // without settle(), so the signal has to come within the call itself.
    flow.advance();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(flow.page(), 5);
}

// --- The demonstrations ------------------------------------------------------

// A fake clock for the test, and the time since the test began.
class DemoClock : public ::testing::Test {
protected:
    DemoClock()
    {
        // The raw pointer is taken before the move, because the override owns the fake from then
        // on. `clock` is valid only as long as `override` lives.
        auto fake = std::make_unique<FakeClock>();
        clock = fake.get();
        override = std::make_unique<platform::SharedOverride<Clock>>(std::move(fake));
        start = clock->monotonic();
    }

    // Milliseconds since the fixture was built. This does not restart within a test, so a second
    // demonstration has to add its own starting time to what it expects.
    qint64 now() const { return (clock->monotonic() - start).count(); }

    // Moves time on 1 ms at a time up to `ms` since the start.
    void runTo(qint64 ms)
    {
        // Steps of 1 ms with events handled after each let a timer fire at its own time, so now()
        // in a slot gives the exact beat. One jump to 2000 would stamp everything before it with
        // 2000. A target already reached does nothing, not even event handling.
        while (now() < ms) {
            clock->advance(1ms);
            QCoreApplication::processEvents();
        }
    }

    // Records when `signal` fires (ms since the start) while `holds` holds.
    template <typename Object, typename Signal>
    void record(Object *object, Signal signal, QList<qint64> &times, std::function<bool()> holds = {})
    {
        // `object` is also the context, so the connection ends with it. `times` is held by
        // reference and must stay in place while the signal can still fire. Without `holds` each
        // emission is recorded.
        QObject::connect(object, signal, object, [this, &times, holds] {
            if (!holds || holds())
                times.append(now());
        });
    }

    FakeClock *clock = nullptr;
    std::unique_ptr<platform::SharedOverride<Clock>> override;
    // Fixed to full motion, so the timelines do not depend on the machine's setting. Tests for
    // less motion switch the fake on before they create their demonstration.
    platform::SharedOverride<platform::ReduceMotion> motion{std::make_unique<platform::FakeReduceMotion>(false)};
    std::chrono::milliseconds start{0};
};

using CapabilityDemoTimeline = DemoClock;

TEST_F(CapabilityDemoTimeline, TypesRunsAndRevealsOnTheDocumentedBeats)
{
    CapabilityDemo demo;
    QList<qint64> firstCharacter, results, completed, stopped;
    // The signal comes for each change of the count, so the condition keeps only the moment it
    // reaches 1. The one below likewise leaves out a reset to 0.
    record(&demo, &CapabilityDemo::typedCountChanged, firstCharacter, [&] { return demo.typedCount() == 1; });
    record(&demo, &CapabilityDemo::visibleResultsChanged, results, [&] { return demo.visibleResults() > 0; });
    record(&demo, &CapabilityDemo::cycleComplete, completed);
    record(&demo, &CapabilityDemo::runningChanged, stopped, [&] { return !demo.running(); });

    demo.start();
    // A new cycle: nothing typed, the cursor, "Run".
    EXPECT_EQ(demo.typedText(), QString());
    EXPECT_TRUE(demo.showsCursor());
    EXPECT_FALSE(demo.showsRunning());

    runTo(2000);
    // The whole prompt typed: no cursor, "Running" until the last result.
    EXPECT_EQ(demo.typedText(), QStringLiteral("Clean up my desktop into smart folders"));
    EXPECT_FALSE(demo.showsCursor());
    EXPECT_TRUE(demo.showsRunning());
    runTo(2906);
    EXPECT_EQ(demo.visibleResults(), 3);
    // showsRunning() ends with the third result at 2906, while running() itself holds until 3326.
    // The two are different states and are checked separately.
    EXPECT_FALSE(demo.showsRunning());
    // Far enough to catch a repeat: a second cycle beginning at 5826 would type its first
    // character at 6176 and add a second entry to firstCharacter.
    runTo(8000);

    EXPECT_EQ(firstCharacter, QList<qint64>{350});
    // Results come 420 ms apart. Running ends another 420 ms after the last one, 2906 + 420 =
    // 3326, and the cycle reports 2500 ms later, at 5826.
    EXPECT_EQ(results, (QList<qint64>{2066, 2486, 2906}));
    EXPECT_EQ(stopped, QList<qint64>{3326});
    EXPECT_EQ(completed, QList<qint64>{5826});
    // The cycle does not repeat by itself: the final picture stays.
    EXPECT_EQ(demo.visibleResults(), 3);
    EXPECT_FALSE(demo.running());
}

TEST_F(CapabilityDemoTimeline, WithoutATapTheSelectionStepsOnePerCycleAndWraps)
{
    ExampleSelection selection;
    selection.setCount(4);
    CapabilityDemo demo;
    // These two connections close a loop: the end of a cycle steps the selection, and the new
    // selection sets the item, which starts the next cycle. That is why start() is called only
    // once.
    QObject::connect(&demo, &CapabilityDemo::cycleComplete, &selection, &ExampleSelection::cycleComplete);
    QObject::connect(&selection, &ExampleSelection::selectedChanged, &demo,
                     [&] { demo.setItem(selection.selected()); });
    QList<qint64> steps;
    record(&selection, &ExampleSelection::selectedChanged, steps);

    demo.start();
    // The four cycles end at 5826, 11332, 17094 and 22408. The extra 100 ms takes the clock past
    // the fourth step, which wraps from 3 to 0, and into a new cycle of the first example.
    runTo(5826 + 5506 + 5762 + 5314 + 100);
    // One cycle each, as long as its prompt and results make it.
    EXPECT_EQ(steps, (QList<qint64>{5826, 5826 + 5506, 5826 + 5506 + 5762, 5826 + 5506 + 5762 + 5314}));
    EXPECT_EQ(selection.selected(), 0);

    // A tap stops the stepping: the picked one plays once and stays.
    selection.pick(2);
    EXPECT_TRUE(selection.userPicked());
    // Longer than three whole cycles, so stepping that went on after the pick would add to
    // `steps`. The fifth entry is the pick itself, after four automatic steps.
    runTo(now() + 20000);
    EXPECT_EQ(selection.selected(), 2);
    EXPECT_EQ(steps.size(), 5);
    EXPECT_EQ(demo.visibleResults(), 3);
}

TEST_F(CapabilityDemoTimeline, ChangingTheCapabilityMidCycleRestartsAndReportsNothingForTheOldOne)
{
    // At 1000 the first prompt is still being typed. At 4000 its results are shown and running has
    // ended, but the report due at 5826 is still to come.
    for (const qint64 changeAt : {1000LL, 4000LL}) {
        SCOPED_TRACE(changeAt);
        const qint64 begin = now();
        CapabilityDemo demo;
        QList<qint64> completed;
        record(&demo, &CapabilityDemo::cycleComplete, completed);
        demo.start();
        runTo(begin + changeAt);
        demo.setItem(3);
        // Cleared at once; the new prompt starts 0.35 s later.
        EXPECT_EQ(demo.typedCount(), 0);
        EXPECT_EQ(demo.visibleResults(), 0);
        // Checks both sides of the edge: nothing at 349 ms, the first character at 350.
        runTo(begin + changeAt + 349);
        EXPECT_EQ(demo.typedCount(), 0);
        runTo(begin + changeAt + 350);
        EXPECT_EQ(demo.typedText(), QStringLiteral("S"));
        runTo(begin + changeAt + 6000);
        // One entry only, timed from the change with the new item's own length of 5314. For a
        // change at 1000 that is 6314. The clock has also passed begin + 5826, where the old cycle
        // would have reported.
        EXPECT_EQ(completed, QList<qint64>{begin + changeAt + 5314});
    }

    // The same capability again starts nothing.
    CapabilityDemo demo;
    demo.start();
    runTo(now() + 1000);
    // After 1000 ms typing is under way, so the count is above 0. A restart would clear it at
    // once, as in the loop above, and the comparison would fail.
    const int typed = demo.typedCount();
    demo.setItem(0);
    EXPECT_EQ(demo.typedCount(), typed);
}

TEST_F(CapabilityDemoTimeline, ACardLeftBehindNeverReports)
{
    int completed = 0;
    {
        CapabilityDemo demo;
        QObject::connect(&demo, &CapabilityDemo::cycleComplete, [&] { ++completed; });
        demo.start();
        // Stops 826 ms before the cycle would report, so the demonstration is destroyed with its
        // end still pending. The counter lives outside the block and can be read after the clock
        // has passed that time.
        runTo(5000);
    }
    runTo(12000);
    EXPECT_EQ(completed, 0);
}

using TelegramDemoTimeline = DemoClock;

TEST_F(TelegramDemoTimeline, OneCycleTakesSevenPointEightSecondsAndFiftyFiveMillisecondsACharacter)
{
    TelegramDemo demo;
    demo.setRequest(QStringLiteral("Play my Focus playlist"));
    QList<qint64> times;
    QList<int> phases;
    QObject::connect(&demo, &TelegramDemo::phaseChanged, [&] {
        times.append(now());
        phases.append(demo.phase());
    });
    QStringList typed;
    QObject::connect(&demo, &TelegramDemo::typedChanged, [&] { typed.append(demo.typed()); });

    demo.start();
    EXPECT_FALSE(demo.reduceMotion());
    runTo(9010 + 10);
    using P = TelegramDemo::Phase;
    EXPECT_EQ(phases, (QList<int>{P::Typing, P::Sent, P::Working, P::Found, P::Playing, P::Idle}));
    // The 22 characters take 22 × 55 = 1210 ms from 700, and a pause of 350 leads to Sent at 2260.
    // The gaps after it are 650, 1100, 1000 and 4000. Without the typing, 9010 - 1210 leaves the
    // fixed 7800 ms.
    EXPECT_EQ(times, (QList<qint64>{700, 2260, 2910, 4010, 5010, 9010}));
    // Typed one character every 55 ms; cleared in the step that sends it.
    ASSERT_GE(typed.size(), 23);
    EXPECT_EQ(typed[0], QStringLiteral("P"));
    EXPECT_EQ(typed[21], QStringLiteral("Play my Focus playlist"));
    EXPECT_EQ(typed[22], QString());
}

TEST_F(TelegramDemoTimeline, LessMotionShowsTheFinalPictureAndNothingMoves)
{
    static_cast<platform::FakeReduceMotion &>(*motion).on = true;
    TelegramDemo demo;
    demo.setRequest(QStringLiteral("Play my Focus playlist"));
    QSignalSpy phases(&demo, &TelegramDemo::phaseChanged);
    demo.start();
    EXPECT_TRUE(demo.reduceMotion());
    EXPECT_EQ(demo.phase(), TelegramDemo::Playing);
    EXPECT_EQ(demo.typed(), QString());
    runTo(30000);
    // The single change is the jump to Playing inside start(). 30000 ms is more than three times a
    // full cycle, so a timeline still running would have added more.
    EXPECT_EQ(phases.count(), 1);
}

TEST_F(TelegramDemoTimeline, EachCharacterThatIsOneToTheEyeIsOneStep)
{
    TelegramDemo demo;
    // An emoji with a skin tone and an e with a combining accent.
    demo.setRequest(QStringLiteral("a\U0001F44D\U0001F3FDe\u0301"));
    QStringList typed;
    QObject::connect(&demo, &TelegramDemo::typedChanged, [&] { typed.append(demo.typed()); });
    demo.start();
    // Ends at 875, after the third step but before the send at 700 + 165 + 350 = 1215, which would
    // add the cleared text to the list.
    runTo(700 + 3 * 55 + 10);
    EXPECT_EQ(typed, (QStringList{QStringLiteral("a"), QStringLiteral("a\U0001F44D\U0001F3FD"),
                                  QStringLiteral("a\U0001F44D\U0001F3FDe\u0301")}));

    // An empty request types nothing: 0.35 s of typing, then an empty bubble.
    TelegramDemo empty;
    QList<qint64> times;
    QObject::connect(&empty, &TelegramDemo::phaseChanged, [&] { times.append(now()); });
    const qint64 begin = now();
    empty.start();
    runTo(begin + 1100);
    // With no characters only the 350 ms pause separates Typing from Sent. Working would follow
    // 650 ms later, at begin + 1700, so the run to begin + 1100 still finds Sent.
    EXPECT_EQ(times, (QList<qint64>{begin + 700, begin + 1050}));
    EXPECT_EQ(empty.phase(), TelegramDemo::Sent);
}

using GestureDemoTimeline = DemoClock;

TEST_F(GestureDemoTimeline, HoldTraceLetGoThenReport)
{
    GestureDemo demo;
    QList<qint64> holding, traced, done, completed;
    record(&demo, &GestureDemo::holdingChanged, holding);
    record(&demo, &GestureDemo::progressChanged, traced, [&] { return demo.progress() == 1; });
    record(&demo, &GestureDemo::doneChanged, done, [&] { return demo.done(); });
    record(&demo, &GestureDemo::cycleComplete, completed);
    demo.start();
    EXPECT_EQ(demo.caption(), QStringLiteral("Hold"));
    runTo(500);
    EXPECT_EQ(demo.caption(), QStringLiteral("Holding…"));
    runTo(3000);
    EXPECT_EQ(demo.caption(), QStringLiteral("Let go"));
    runTo(10000);
    // The hold begins at 400 and ends at 2100, in the same millisecond as the result appears. The
    // trace is full at 650, well before letting go, and the report follows the result by 2200 ms.
    EXPECT_EQ(holding, (QList<qint64>{400, 2100}));
    EXPECT_EQ(traced, QList<qint64>{650});
    EXPECT_EQ(done, QList<qint64>{2100});
    EXPECT_EQ(completed, QList<qint64>{4300});
    // It rests on the result.
    EXPECT_TRUE(demo.done());
}

TEST_F(GestureDemoTimeline, AnotherExampleMidCycleNeverShowsTheOldResult)
{
    // One change falls before the first example's result at 2100, the other between that result
    // and its report at 4300.
    for (const qint64 changeAt : {1000LL, 3000LL}) {
        SCOPED_TRACE(changeAt);
        const qint64 begin = now();
        GestureDemo demo;
        QList<qint64> done, completed;
        record(&demo, &GestureDemo::doneChanged, done, [&] { return demo.done(); });
        record(&demo, &GestureDemo::cycleComplete, completed);
        demo.start();
        runTo(begin + changeAt);
        demo.setItem(1);
        EXPECT_FALSE(demo.done());
        EXPECT_FALSE(demo.holding());
        EXPECT_EQ(demo.progress(), 0);
        runTo(begin + changeAt + 5000);
        QList<qint64> expectedDone{begin + changeAt + 2100};
        // With the change at 3000 the old result was rightly shown at 2100 and is expected first,
        // then the new one at 5100. With the change at 1000 only the new one at 3100 may appear.
        // The old report at 4300 is expected in neither case.
        if (changeAt > 2100)
            expectedDone.prepend(begin + 2100);
        EXPECT_EQ(done, expectedDone);
        EXPECT_EQ(completed, QList<qint64>{begin + changeAt + 4300});
    }
}

TEST_F(GestureDemoTimeline, LessMotionKeepsTheTimings)
{
    static_cast<platform::FakeReduceMotion &>(*motion).on = true;
    GestureDemo demo;
    QList<qint64> completed;
    record(&demo, &GestureDemo::cycleComplete, completed);
    demo.start();
    EXPECT_TRUE(demo.reduceMotion());
    runTo(650);
    EXPECT_EQ(demo.progress(), 1);
    runTo(5000);
    // Unlike the Telegram demonstration, this one still runs its cycle with less motion and
    // reports at the usual time, so whatever waits for cycleComplete keeps its pace.
    EXPECT_EQ(completed, QList<qint64>{4300});
}

// --- The pages' rules --------------------------------------------------------

TEST(OnboardingPages, ShortcutKeycapsOnePerKey)
{
    struct Case {
        QString display;
        QStringList keys;
        QList<bool> single;
    };
    // `single` is true only for a key of one character, such as K. Text that is empty or only
    // spaces gives no keycaps, not one blank keycap.
    const QList<Case> cases = {
        {QStringLiteral("Super+Shift+Space"), {QStringLiteral("Super"), QStringLiteral("Shift"), QStringLiteral("Space")}, {false, false, false}},
        {QStringLiteral("Ctrl+Space"), {QStringLiteral("Ctrl"), QStringLiteral("Space")}, {false, false}},
        {QStringLiteral("Super+K"), {QStringLiteral("Super"), QStringLiteral("K")}, {false, true}},
        {QString(), {}, {}},
        {QStringLiteral("   "), {}, {}},
    };
    for (const Case &c : cases) {
        const QVariantList keys = AllSetPageState::keycaps(c.display);
        QStringList texts;
        QList<bool> single;
        for (const QVariant &key : keys) {
            texts.append(key.toMap().value(QStringLiteral("text")).toString());
            // A missing entry would also read as false here, so the K case is the one that proves
            // the flag is really set.
            single.append(key.toMap().value(QStringLiteral("single")).toBool());
        }
        EXPECT_EQ(texts, c.keys) << c.display.toStdString();
        EXPECT_EQ(single, c.single) << c.display.toStdString();
    }
    // An unknown stored id shows the first option's keys and selects no entry.
    EXPECT_EQ(AllSetPageState::shortcutName(QStringLiteral("nonsense")), QStringLiteral("Super+Shift+Space"));
    EXPECT_EQ(AllSetPageState::shortcutIndex(QStringLiteral("nonsense")), -1);
    EXPECT_EQ(AllSetPageState::shortcutIndex(QStringLiteral("controlSpace")), 2);
}

TEST(OnboardingPages, GesturesTurnOnOnceForAUserWhoNeverChose)
{
    // Keeps the choices made here in memory. It is declared before the pages, so it outlives them.
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    // Capture stays off: the desktop does not trust the program here.
    auto untrusted = std::make_unique<platform::FakeAccessibility>();
    untrusted->trusted = false;
    platform::SharedOverride<platform::Accessibility> accessibility{std::move(untrusted)};
    GestureController &gestures = GestureController::shared();
    // The controller is shared and may carry state from another test, so it is switched off first.
    // The key is removed after that, so whatever this call may have stored does not count as the
    // user's choice.
    gestures.setEnabled(false);
    settings->remove(GestureController::enabledKey);
    {
        GesturesPageState page;
        // Creating the page is enough to turn gestures on, and it stores true. From then on a
        // choice exists.
        EXPECT_TRUE(page.enabled());
        EXPECT_EQ(settings->boolValue(GestureController::enabledKey), true);
        EXPECT_EQ(page.statusLine(), QStringLiteral("Gestures are on. Change them any time from the tray."));
        // The user turns them off on the page.
        page.setEnabled(false);
        EXPECT_EQ(page.statusLine(), QStringLiteral("Gestures are off. Turn them on any time from the tray."));
    }
    // Back on the page: the stored choice stays.
    GesturesPageState again;
    // The stored false counts as a choice, so creating the page again does not turn gestures on.
    // What matters is whether the key is there, not only its value.
    EXPECT_FALSE(again.enabled());
    EXPECT_EQ(settings->boolValue(GestureController::enabledKey), false);

    // Every example has its letter's stroke; a letter without one gives none.
    for (const QVariant &example : GesturesPageState::examples())
        EXPECT_FALSE(example.toMap().value(QStringLiteral("stroke")).toList().isEmpty());
    EXPECT_TRUE(GesturesPageState::strokeOf(QStringLiteral("7")).isEmpty());
}

} // namespace
} // namespace tarnbolt::test
