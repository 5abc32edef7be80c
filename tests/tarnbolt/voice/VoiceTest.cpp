/*
 * Checks voice input from the key tap that triggers it to the request, draft or problem a session
 * ends with. The tap table replays timed key events through a VoiceKeyWatcher, with the times
 * passed in and no waiting. The session tests swap the platform services for fakes, feed in sound
 * and recognised words, and move a fake clock past the limits; the QTRY macros then run the event
 * loop until the session's phase follows. A session needs sound from the microphone before it
 * counts as listening, so most of them begin with the fixture's listen(). The last test uses the
 * real recogniser, with synthesised speech from a file as its microphone.
 */
#include "platform/audio/AudioInput.h"
#include "platform/input/InputMonitor.h"
#include "platform/input/KeyWatch.h"
#include "platform/settings/SettingsStore.h"
#include "platform/speech/Speech.h"
#include "platform/workspace/Workspace.h"
#include "support/SpeechFixtures.h"
#include "tarnbolt/voice/Voice.h"
#include "util/Shared.h"
#include "util/time/Clock.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace std::chrono_literals;
using platform::InputEvent;
using platform::SharedOverride;
namespace Keysym = platform::Keysym;

namespace {

// Said by espeak-ng: a request the recogniser mishears.
constexpr const char *kMisheardRequest = "find the report i wrote last week";

} // namespace

namespace {

// One step of a tap table: at `at` ms, a key goes down or up, or something else happens.
struct Step {
    // Milliseconds from the start of the row; passed to the watcher as the event's time.
    int at;
    enum Kind { down, up, type, click, scroll } kind;
    // Read for `down` and `up` steps; the other kinds leave it 0.
    quint32 keysym = 0;
};

// Replays `steps` with the modifiers each key leaves held; answers the taps.
int taps(VoiceKey key, const std::vector<Step> &steps)
{
    // A new watcher for each call, so a half-finished double tap can't carry over into the next
    // row.
    VoiceKeyWatcher watcher;
    watcher.key = key;
    int count = 0;
    watcher.onTap = [&] { ++count; };
    quint32 held = 0;
    // Keys held down per modifier flag. Where two keys map to the same flag, the flag has to stay
    // set until both are up, which a plain on/off bit would get wrong.
    QHash<quint32, int> down;
    for (const Step &step : steps) {
        InputEvent event;
        switch (step.kind) {
        case Step::down:
        case Step::up: {
            const quint32 flag = platform::modifierOfKeysym(step.keysym);
            down[flag] += step.kind == Step::down ? 1 : -1;
            // With a count above 0 after this step the flag is held, otherwise it is cleared;
            // flags of other modifiers stay as they were.
            held = down[flag] > 0 ? held | flag : held & ~flag;
            // The event carries the modifiers as they are after the change: a press includes its
            // own flag, a release no longer does.
            event = {InputEvent::Type::modifiersChanged, step.keysym, step.kind == Step::down, held, {}};
            break;
        }
        case Step::type:
            event.type = InputEvent::Type::keyDown;
            break;
        case Step::click:
            event.type = InputEvent::Type::buttonDown;
            break;
        case Step::scroll:
            event.type = InputEvent::Type::scrolled;
            break;
        }
        // Typing, clicks and scrolls also report the modifiers held at that moment; for a modifier
        // event this sets the same value again.
        event.modifiers = held;
        // The time comes from the table, so rows can sit 1 ms apart at a limit without any real
        // waiting.
        watcher.handle(event, std::chrono::milliseconds(step.at));
    }
    return count;
}

} // namespace

TEST(VoiceKeyWatcherTest, TapTimingTable)
{
    const quint32 altL = Keysym::altLeft, altR = Keysym::altRight, superR = Keysym::superRight,
                  superL = Keysym::superLeft, shift = Keysym::shiftLeft, ctrl = Keysym::controlLeft;
    // The rows sit on both sides of the limits. A hold of 349 ms is a tap and one of 350 ms is
    // not. Between two taps, the gap from release to next press may be 400 ms (100 to 500) but not
    // 500 ms (100 to 600). A tap that comes too late starts a new pair, so a third press 200 ms
    // after its release completes one. A finished pair is used up, so three quick taps give one
    // and not two.
    const struct {
        const char *name;
        VoiceKey key;
        std::vector<Step> steps;
        int expected;
    } cases[] = {
        {"right Super tapped", VoiceKey::rightCommand, {{0, Step::down, superR}, {200, Step::up, superR}}, 1},
        {"left Super is not the key", VoiceKey::rightCommand, {{0, Step::down, superL}, {200, Step::up, superL}}, 0},
        {"held 0.35 s is no tap", VoiceKey::rightCommand, {{0, Step::down, superR}, {350, Step::up, superR}}, 0},
        {"held just under 0.35 s", VoiceKey::rightCommand, {{0, Step::down, superR}, {349, Step::up, superR}}, 1},
        {"left Alt for right Alt", VoiceKey::rightOption, {{0, Step::down, altL}, {100, Step::up, altL}}, 0},
        {"AltGr is the right Alt", VoiceKey::rightOption, {{0, Step::down, Keysym::altGr}, {100, Step::up, Keysym::altGr}}, 1},
        {"Control, either side", VoiceKey::control, {{0, Step::down, Keysym::controlRight}, {90, Step::up, Keysym::controlRight}}, 1},
        {"Shift held through the tap", VoiceKey::control,
         {{0, Step::down, shift}, {50, Step::down, ctrl}, {150, Step::up, ctrl}, {200, Step::up, shift}}, 0},
        {"a letter typed in between", VoiceKey::control, {{0, Step::down, ctrl}, {50, Step::type}, {100, Step::up, ctrl}}, 0},
        {"a click in between", VoiceKey::control, {{0, Step::down, ctrl}, {50, Step::click}, {100, Step::up, ctrl}}, 0},
        {"a scroll in between", VoiceKey::control, {{0, Step::down, ctrl}, {50, Step::scroll}, {100, Step::up, ctrl}}, 0},
        {"double tap, 0.3 s apart", VoiceKey::doubleOption,
         {{0, Step::down, altL}, {100, Step::up, altL}, {400, Step::down, altL}, {500, Step::up, altL}}, 1},
        {"double tap, second press exactly 0.4 s later", VoiceKey::doubleOption,
         {{0, Step::down, altL}, {100, Step::up, altL}, {500, Step::down, altL}, {600, Step::up, altL}}, 1},
        {"double tap, 0.5 s apart", VoiceKey::doubleOption,
         {{0, Step::down, altL}, {100, Step::up, altL}, {600, Step::down, altL}, {700, Step::up, altL}}, 0},
        {"0.5 s apart, then a quick third", VoiceKey::doubleOption,
         {{0, Step::down, altL}, {100, Step::up, altL}, {600, Step::down, altL}, {700, Step::up, altL},
          {900, Step::down, altL}, {1000, Step::up, altL}}, 1},
        {"left then right Alt", VoiceKey::doubleOption,
         {{0, Step::down, altL}, {100, Step::up, altL}, {300, Step::down, altR}, {400, Step::up, altR}}, 1},
        {"three quick taps make one", VoiceKey::doubleOption,
         {{0, Step::down, altL}, {80, Step::up, altL}, {200, Step::down, altL}, {280, Step::up, altL},
          {400, Step::down, altL}, {480, Step::up, altL}}, 1},
        {"a single tap alone", VoiceKey::doubleOption, {{0, Step::down, altL}, {100, Step::up, altL}}, 0},
        {"typing between the taps", VoiceKey::doubleOption,
         {{0, Step::down, altL}, {100, Step::up, altL}, {200, Step::type}, {300, Step::down, altL}, {400, Step::up, altL}}, 0},
        {"Fn never taps here", VoiceKey::function, {{0, Step::down, altL}, {100, Step::up, altL}}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(taps(c.key, c.steps), c.expected) << c.name;
}

TEST(VoiceKeyTest, StoredNamesLabelsAndChoices)
{
    EXPECT_EQ(VoiceKey::fromId("rightOption"), VoiceKey(VoiceKey::rightOption));
    // Stored names are matched with their case; an unknown one gives no key instead of a default.
    EXPECT_FALSE(VoiceKey::fromId("RightOption"));
    EXPECT_EQ(VoiceKey::fromId("function")->label(), "Tap Fn");
    EXPECT_EQ(VoiceKey(VoiceKey::doubleOption).label(), "Double-tap Alt");
    EXPECT_EQ(VoiceKey(VoiceKey::rightCommand).shortLabel(), "tap right Super");
    // Five keys exist, but the Fn key is not among the choices offered. Its stored name still
    // resolves and has a label.
    EXPECT_EQ(VoiceKey::allCases().size(), 5);
    EXPECT_FALSE(VoiceKey::choices().contains(VoiceKey(VoiceKey::function)));
}

namespace {

// The overrides are members, so the fakes are in place before a test body creates its VoiceInput
// and outlive it, as the VoiceInput is a local of that body.
class VoiceSessionTest : public ::testing::Test {
protected:
    SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
    SharedOverride<platform::AudioInput> audio{std::make_unique<platform::FakeAudioInput>()};
    SharedOverride<platform::SpeechRecognizer> speech{std::make_unique<platform::FakeSpeechRecognizer>()};
    SharedOverride<platform::KeyWatch> keys{std::make_unique<platform::FakeKeyWatch>()};
    SharedOverride<platform::InputMonitor> input{std::make_unique<platform::FakeInputMonitor>()};
    SharedOverride<platform::Workspace> workspace{std::make_unique<platform::FakeWorkspace>()};

    // These casts are unchecked and rely on the overrides above holding exactly these fake types;
    // change both together.
    platform::FakeClock &fakeClock() { return static_cast<platform::FakeClock &>(*clock); }
    platform::FakeAudioInput &mic() { return static_cast<platform::FakeAudioInput &>(*audio); }
    platform::FakeSpeechRecognizer &recognizer() { return static_cast<platform::FakeSpeechRecognizer &>(*speech); }
    platform::FakeKeyWatch &keyWatch() { return static_cast<platform::FakeKeyWatch &>(*keys); }

    // What connect() collects from the callbacks. GoogleTest builds a new fixture for each test,
    // so they start empty, but several sessions within one test add up.
    QStringList transcripts;
    QStringList requests;
    int cancels = 0;

    // Leaves onDraft unset; the test that looks at drafts sets it itself. The callbacks capture
    // the fixture, which outlives the VoiceInput.
    void connect(VoiceInput &voice)
    {
        voice.onTranscript = [this](const QString &t) { transcripts.append(t); };
        voice.onRequest = [this](const QString &t) { requests.append(t); };
        voice.onCancel = [this] { ++cancels; };
    }

    // Starts a session and lets the microphone send its first (quiet) sound.
    void listen(VoiceInput &voice)
    {
        voice.start();
        // Without sound the session would stay in `preparing`, even with the recogniser ready.
        mic().speak(quiet());
        QTRY_COMPARE_WITH_TIMEOUT(voice.phase(), VoiceInput::Phase::listening, 5000);
        // Fatal checks return from listen() alone, not from the test that called it.
        ASSERT_TRUE(mic().isRecording());
    }

    // Blocks of 1024 samples at a constant value: 12000 counts as speech, 20 as silence.
    static platform::Samples loud() { return platform::Samples(1024, 12000); }
    static platform::Samples quiet() { return platform::Samples(1024, 20); }
};

} // namespace

TEST_F(VoiceSessionTest, SpeechFillsThePromptAndAPauseSendsIt)
{
    VoiceInput voice;
    connect(voice);
    listen(voice);
    mic().speak(loud());
    EXPECT_GT(voice.level(), 0.9);
    // The 1024 quiet samples from listen() and the 1024 loud ones: sound reaches the recogniser
    // whether or not it is speech.
    EXPECT_EQ(recognizer().current->received, 2048);
    recognizer().current->hear("open the");
    // The same partial words again must not produce a second transcript, so two entries are
    // expected from three calls.
    recognizer().current->hear("open the");
    recognizer().current->hear("open the downloads folder");
    EXPECT_EQ(transcripts, (QStringList{"open the", "open the downloads folder"}));

    // Talking on keeps it open; 1.8 s of quiet ends it.
    fakeClock().advance(1500ms);
    // Restarts the pause. The quiet block comes 1.5 s after this one, which is under 1.8 s
    // although 3 s have passed since the last words; 400 ms more make 1.9 s and end the session.
    mic().speak(loud());
    fakeClock().advance(1500ms);
    mic().speak(quiet());
    // Gives the event loop real time to act on the moved clock. Without it the next check would
    // pass even if the session were about to end.
    QTest::qWait(300);
    EXPECT_EQ(voice.phase(), VoiceInput::Phase::listening);
    fakeClock().advance(400ms);
    QTRY_COMPARE_WITH_TIMEOUT(voice.phase(), VoiceInput::Phase::done, 5000);
    // No final text was set on the recogniser, so the last partial words are what gets sent.
    EXPECT_EQ(requests, QStringList{"open the downloads folder"});
    EXPECT_FALSE(mic().isRecording());
    EXPECT_EQ(voice.level(), 0);
    EXPECT_EQ(keyWatch().liveMonitors(), 0) << "Esc is watched only while listening";
    EXPECT_EQ(voice.transcript(), "open the downloads folder");
    // `done` is a passing phase: the session returns to idle with no further call from the test.
    QTRY_COMPARE_WITH_TIMEOUT(voice.phase(), VoiceInput::Phase::idle, 5000);
}

// The microphone opens at once: what it hears while the recogniser gets
// ready reaches the recogniser first, and listening is shown only once the
// device sends sound (one that never does is a failure).
TEST_F(VoiceSessionTest, TheMicrophoneOpensAtOnceAndListeningWaitsForItsSound)
{
    VoiceInput voice;
    connect(voice);
    // Makes the recogniser ready later than the microphone, so the first two blocks arrive while
    // there is nothing yet to take them.
    recognizer().makingTakesMs = 200;
    voice.start();
    EXPECT_EQ(voice.phase(), VoiceInput::Phase::preparing);
    ASSERT_TRUE(mic().isRecording());
    platform::Samples first = loud();
    // Marks this block, so it can be told apart from the other loud one when the order is checked.
    first[0] = 1;
    mic().speak(first);
    mic().speak(quiet());
    QTRY_COMPARE_WITH_TIMEOUT(voice.phase(), VoiceInput::Phase::listening, 5000);
    ASSERT_TRUE(recognizer().current);
    mic().speak(loud());
    // Two blocks from before the recogniser was ready and one from after. Fatal, because the next
    // line takes the first 1024 samples.
    ASSERT_EQ(recognizer().current->sound.size(), 3 * 1024);
    EXPECT_EQ(recognizer().current->sound.first(1024), first) << "the first sound comes first";
    recognizer().current->finalText = "open firefox";
    // Past the 1.8 s pause since the last loud block. No partial words were given, so the request
    // is the final text.
    fakeClock().advance(1900ms);
    QTRY_COMPARE_WITH_TIMEOUT(voice.phase(), VoiceInput::Phase::done, 5000);
    EXPECT_EQ(requests, QStringList{"open firefox"});
    QTRY_COMPARE_WITH_TIMEOUT(voice.phase(), VoiceInput::Phase::idle, 5000);

    // Ready, but no sound yet: still preparing, until the device gives up.
    recognizer().makingTakesMs = 0;
    // No sound is sent this time, so the recogniser being ready is not enough to reach
    // `listening`.
    voice.start();
    QTest::qWait(300);
    EXPECT_EQ(voice.phase(), VoiceInput::Phase::preparing);
    // Just past the limit for the first sound, counted on the fake clock.
    fakeClock().advance(VoiceInput::soundToArrive + 100ms);
    QTRY_COMPARE_WITH_TIMEOUT(voice.phase(), VoiceInput::Phase::problem, 5000);
    EXPECT_EQ(voice.problem(), "Couldn’t start the microphone.");
    EXPECT_FALSE(mic().isRecording());
}

// The recogniser may give no words before the end of an utterance: the pause
// after loud input still ends the session, with the final words or a message.
TEST_F(VoiceSessionTest, APauseAfterSpeechWithoutPartialWordsSendsTheFinalOnes)
{
    VoiceInput voice;
    connect(voice);
    listen(voice);
    recognizer().current->finalText = "open the downloads folder";
    mic().speak(loud());
    fakeClock().advance(1000ms);
    // Quiet sound doesn't restart the pause: 1.0 s and then 0.9 s make 1.9 s since the loud block,
    // over the limit of 1.8 s.
    mic().speak(quiet());
    QTest::qWait(300);
    EXPECT_EQ(voice.phase(), VoiceInput::Phase::listening);
    fakeClock().advance(900ms);
    QTRY_COMPARE_WITH_TIMEOUT(voice.phase(), VoiceInput::Phase::done, 5000);
    EXPECT_EQ(requests, QStringList{"open the downloads folder"});

    QTRY_COMPARE_WITH_TIMEOUT(voice.phase(), VoiceInput::Phase::idle, 5000);
    // The same VoiceInput runs a second session. The final text was set on the previous `current`,
    // so this one has loud sound but no words and ends in a problem.
    listen(voice);
    mic().speak(loud());
    fakeClock().advance(1900ms);
    QTRY_COMPARE_WITH_TIMEOUT(voice.phase(), VoiceInput::Phase::problem, 5000);
    EXPECT_EQ(voice.problem(), "Didn’t hear anything");
    // Still the request of the first session.
    EXPECT_EQ(requests.size(), 1);
}

// Only a transcript the recogniser is sure of is sent; the others are handed
// on as a draft for the user to read.
TEST_F(VoiceSessionTest, AnUnsureTranscriptIsADraftNotARequest)
{
    VoiceInput voice;
    connect(voice);
    QStringList drafts;
    voice.onDraft = [&](const QString &t) { drafts.append(t); };
    // Both rounds hear the same words, so the recogniser's certainty alone decides which callback
    // gets them. One entry in each list shows that a transcript is never handed to both.
    for (const bool sure : {false, true}) {
        // Set on the recogniser before the session starts, unlike finalText, which the other tests
        // set on `current`.
        recognizer().finalSure = sure;
        listen(voice);
        recognizer().current->hear("on the report on a week");
        // Ends the session directly, without a pause on the clock.
        voice.finish();
        QTRY_COMPARE_WITH_TIMEOUT(voice.phase(), VoiceInput::Phase::done, 5000);
        // Lets the session come back to idle before the next round starts one.
        QTRY_COMPARE_WITH_TIMEOUT(voice.phase(), VoiceInput::Phase::idle, 5000);
    }
    EXPECT_EQ(drafts, QStringList{"on the report on a week"});
    EXPECT_EQ(requests, QStringList{"on the report on a week"});
}

TEST_F(VoiceSessionTest, EscCancelsAndTheCapHoldsEvenWithoutText)
{
    VoiceInput voice;
    connect(voice);
    listen(voice);
    // Esc takes two monitors while listening; after a session the count is back at 0.
    EXPECT_EQ(keyWatch().liveMonitors(), 2);
    recognizer().current->hear("never mind");
    keyWatch().pressUserEscape();
    // Checked without waiting: the cancel takes effect within the key press. The words heard so
    // far are dropped and not sent.
    EXPECT_EQ(voice.phase(), VoiceInput::Phase::idle);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_FALSE(mic().isRecording());

    // Steady noise and no words: the session still ends at the cap.
    listen(voice);
    EXPECT_TRUE(voice.transcript().isEmpty()) << "a new session starts empty";
    // A loud block every second keeps the pause at 1 s, under the 1.8 s that would end the
    // session, so 61 s on the clock have to end it some other way.
    for (int second = 0; second < 61; ++second) {
        mic().speak(loud());
        fakeClock().advance(1000ms);
    }
    QTRY_COMPARE_WITH_TIMEOUT(voice.phase(), VoiceInput::Phase::problem, 5000);
    EXPECT_EQ(voice.problem(), "Didn’t hear anything");

    // With text, the cap finishes it even while the user talks on.
    listen(voice);
    // Differs from the last partial words, "word 60", so the request below shows that the final
    // text wins.
    recognizer().current->finalText = "a very long story";
    for (int second = 0; second < 61; ++second) {
        // Here the microphone sends nothing more; new words every second keep the session from
        // ending on a pause.
        recognizer().current->hear(QStringLiteral("word %1").arg(second));
        fakeClock().advance(1000ms);
    }
    QTRY_COMPARE_WITH_TIMEOUT(voice.phase(), VoiceInput::Phase::done, 5000);
    EXPECT_EQ(requests, QStringList{"a very long story"});
}

TEST_F(VoiceSessionTest, SilenceAndMissingPartsEndInAProblem)
{
    VoiceInput voice;
    connect(voice);
    listen(voice);
    // With nothing but quiet sound, the session is still open after 6.9 s and has given up by 7.1
    // s.
    fakeClock().advance(6900ms);
    QTest::qWait(300);
    EXPECT_EQ(voice.phase(), VoiceInput::Phase::listening);
    fakeClock().advance(200ms);
    QTRY_COMPARE_WITH_TIMEOUT(voice.phase(), VoiceInput::Phase::problem, 5000);
    EXPECT_EQ(voice.problem(), "Didn’t hear anything");

    // Only white space heard: nothing is sent.
    listen(voice);
    // White space counts as no words, so finishing gives a problem and not an empty request.
    recognizer().current->hear("   ");
    voice.finish();
    QTRY_COMPARE_WITH_TIMEOUT(voice.phase(), VoiceInput::Phase::problem, 5000);
    EXPECT_TRUE(requests.isEmpty());

    // Each row breaks one part of the setup and names the message the user should then see.
    const struct {
        const char *name;
        std::function<void()> breakIt;
        const char *problem;
    } cases[] = {
        {"no microphone", [this] { mic().present = false; }, "No microphone found."},
        {"no recogniser", [this] { recognizer().available = false; }, "Speech recognition isn’t available right now."},
        {"the microphone fails", [this] { mic().startFails = true; }, "Couldn’t start the microphone."},
    };
    for (const auto &c : cases) {
        // Everything is restored before a row breaks its own part; otherwise the failure of an
        // earlier row would still be there and could give the wrong message.
        mic().present = true;
        mic().startFails = false;
        recognizer().available = true;
        c.breakIt();
        VoiceInput broken;
        // Started directly, since listen() insists on reaching `listening`, which these sessions
        // must not do.
        broken.start();
        QTRY_COMPARE_WITH_TIMEOUT(broken.phase(), VoiceInput::Phase::problem, 5000);
        EXPECT_EQ(broken.problem(), c.problem) << c.name;
        EXPECT_FALSE(mic().isRecording()) << c.name;
    }
    EXPECT_EQ(cancels, 0) << "a failure is no cancel";
}

TEST_F(VoiceSessionTest, SettingsArmTheKeyAndSwitchingOffCancels)
{
    // Stored before the VoiceInput is created. An unknown name falls back to the double tap of
    // Alt, and with no stored value voice input is on.
    settings->setValue(VoiceInput::keyKey, "nonsense");
    VoiceInput voice;
    EXPECT_TRUE(voice.isEnabled());
    EXPECT_EQ(voice.key(), VoiceKey(VoiceKey::doubleOption));
    auto &fakeInput = static_cast<platform::FakeInputMonitor &>(*input);
    int tapped = 0;
    voice.onTap = [&] { ++tapped; };
    // Arms the key: from here on one input monitor is live.
    voice.applySettings();
    EXPECT_EQ(fakeInput.liveMonitors(), 1);
    // The clock isn't moved between these four events, so they lie well within the limits for
    // holding and for the gap and make one double tap.
    fakeInput.pressModifier(Keysym::altLeft);
    fakeInput.releaseModifier(Keysym::altLeft);
    fakeInput.pressModifier(Keysym::altLeft);
    fakeInput.releaseModifier(Keysym::altLeft);
    EXPECT_EQ(tapped, 1);

    voice.setKey(VoiceKey::control);
    EXPECT_EQ(settings->value(VoiceInput::keyKey), QVariant("control"));
    // Still one: the monitor for the old key is replaced, not joined by a second one.
    EXPECT_EQ(fakeInput.liveMonitors(), 1);

    connect(voice);
    listen(voice);
    voice.setKey(VoiceKey::rightCommand);
    EXPECT_EQ(voice.phase(), VoiceInput::Phase::listening) << "a new key leaves the session running";
    // Switching off stores the setting, cancels the running session as Esc would, and removes the
    // key's monitor. The checks below don't wait, so this has happened by the time the call
    // returns.
    voice.setEnabled(false);
    EXPECT_EQ(settings->value(VoiceInput::enabledKey), QVariant(false));
    EXPECT_EQ(voice.phase(), VoiceInput::Phase::idle);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(fakeInput.liveMonitors(), 0);
}

// A session tells the recogniser the running applications' names, the
// gestures' titles and the user's shortcut labels.
TEST_F(VoiceSessionTest, TheSessionsHintsNameAppsGesturesAndShortcuts)
{
    platform::WorkspaceApplication thunderbird;
    thunderbird.localizedName = QStringLiteral("Thunderbird");
    // Set before listen(), because the names are gathered for the session as it starts.
    static_cast<platform::FakeWorkspace &>(*workspace).known = {thunderbird};
    VoiceInput voice;
    voice.gestureTitles = [] { return QStringList{"Open Audacity"}; };
    // "Thunderbird" is also the running application's name, so the count of 1 below shows that the
    // sources are merged without duplicates.
    voice.shortcutLabels = [] { return QStringList{"Weekly report", "Thunderbird"}; };
    listen(voice);
    const QStringList hints = recognizer().lastHints;
    // "Tarnbolt" comes from none of the sources set up here; it is one of the built-in phrases.
    for (const char *phrase : {"Thunderbird", "Open Audacity", "Weekly report", "Tarnbolt"})
        EXPECT_TRUE(hints.contains(phrase)) << phrase << " in " << hints.join("|").toStdString();
    EXPECT_EQ(hints.count("Thunderbird"), 1);
    voice.cancel();
}

TEST(VoiceHintsTest, FirstOfEachPhraseAtMostAHundred)
{
    // The input mixes new names with ones the built-in phrases already cover: "slack" differs from
    // "Slack" only in case, and "zoom.us" adds nothing beside "Zoom". "Firefox" is in both lists
    // and must come out once.
    const QStringList hints = VoiceInput::hints({"Slack", "Microsoft Outlook", "zoom.us", "Firefox", "slack"},
                                                {"Firefox", "Summarise my mail"});
    // The eleven built-in phrases come first in their own order, then what is new from the first
    // list, then from the second.
    EXPECT_EQ(hints, (QStringList{"Tarnbolt", "fill this form", "WhatsApp", "Slack", "Outlook", "Teams", "Zoom",
                                  "Desktop", "Downloads", "screenshots", "CV", "Firefox", "Summarise my mail"}));
    QStringList many;
    for (int i = 0; i < 150; ++i)
        many.append(QStringLiteral("App %1").arg(i));
    // The eleven built-in phrases leave room for 100 - 11 = 89 names, App 0 to App 88. The cap
    // cuts from the end, so the built-in ones are kept.
    const QStringList capped = VoiceInput::hints(many, {});
    EXPECT_EQ(capped.size(), 100);
    EXPECT_EQ(capped.last(), "App 88");
}

// Whole sessions through the real recogniser, espeak-ng's speech played as
// the microphone (TARNBOLT_AUDIO_INPUT_FILE) and the pause ending each: a
// request the recogniser hears plainly is sent, one it mishears is left as a
// draft.
TEST(VoiceRecognizerSessionTest, WhatTheRecogniserMishearsStaysADraft)
{
    if (QStandardPaths::findExecutable("espeak-ng").isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed";
    // The clock is not replaced here: the pause that ends a session passes in real time, hence the
    // long timeout below.
    SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    SharedOverride<platform::KeyWatch> keys{std::make_unique<platform::FakeKeyWatch>()};
    SharedOverride<platform::Workspace> workspace{std::make_unique<platform::FakeWorkspace>()};
    // One recogniser serves both rows, which is why their order matters.
    SharedOverride<platform::SpeechRecognizer> speech{std::make_unique<platform::PocketSphinxRecognizer>()};
    QTemporaryDir dir;
    const struct {
        const char *said;
        const char *voice;
        int wordsPerMinute;
        bool sent;
    } cases[] = {
        // First: the decoder's first utterance also sets its sound level
        // (cepstral mean) for the next.
        {kMisheardRequest, "en-us", 140, false},
        // "calculator" is no word of requests, yet heard plainly.
        {"open the calculator", "en-us+f2", 190, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.said);
        // Both rows use the same file; opening it for writing empties it first.
        const QString wave = dir.filePath(QStringLiteral("said.wav"));
        QFile file(wave);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(tarnbolt::testing::spokenWave(QString::fromLatin1(c.said), QString::fromLatin1(c.voice), c.wordsPerMinute));
        file.close();
        // Has to be set before makeDefault() on the next line, which is where this test gets its
        // input. The override is made inside the loop so that each row has its own.
        qputenv("TARNBOLT_AUDIO_INPUT_FILE", QFile::encodeName(wave));
        SharedOverride<platform::AudioInput> audio{platform::AudioInput::makeDefault()};
        VoiceInput voice;
        QString sent;
        QString draft;
        voice.onRequest = [&](const QString &t) { sent = t; };
        voice.onDraft = [&](const QString &t) { draft = t; };
        voice.start();
        // A problem ends the wait too, so a failed session shows up at once in the checks below,
        // with its message, and doesn't run into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!sent.isEmpty() || !draft.isEmpty() || voice.phase() == VoiceInput::Phase::problem, 40000);
        qunsetenv("TARNBOLT_AUDIO_INPUT_FILE");
        if (c.sent) {
            // Both sides go through recognizerWords(), so the comparison is between words in the
            // same form and not between raw texts.
            EXPECT_EQ(tarnbolt::testing::recognizerWords(sent), tarnbolt::testing::recognizerWords(QString::fromLatin1(c.said)));
            EXPECT_TRUE(draft.isEmpty()) << draft.toStdString();
        } else {
            EXPECT_TRUE(sent.isEmpty()) << "sent: " << sent.toStdString();
            EXPECT_FALSE(draft.isEmpty()) << voice.problem().toStdString();
            // The draft must differ from what was said; otherwise the row would not show a
            // misheard request at all.
            EXPECT_NE(tarnbolt::testing::recognizerWords(draft), tarnbolt::testing::recognizerWords(QString::fromLatin1(c.said)));
        }
    }
}
