/*
 * Takes a real hub through whole voice sessions. A tap starts one, a block of faked sound brings
 * the shared VoiceInput to its listening phase, the words heard go into the model's prompt, and a
 * second tap ends the session. A transcript the recogniser is sure of is then sent as a request,
 * while an unsure one stays in the prompt as a draft. Each test calls setUpVoice() before its
 * first tap, and waits for phases and requests with the event loop running, since they do not
 * change at once.
 */
#include "platform/audio/AudioInput.h"
#include "platform/input/ButtonWatch.h"
#include "platform/input/GlobalHotKeys.h"
#include "platform/input/InputMonitor.h"
#include "platform/input/KeyWatch.h"
#include "platform/settings/SettingsStore.h"
#include "platform/speech/Speech.h"
#include "platform/workspace/Workspace.h"
#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/BubbleWindow.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/PromptPresenter.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/voice/Voice.h"
#include "util/Shared.h"
#include "util/time/Clock.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarnbolt;

namespace {

// The hub's voice bridge with the microphone and the recogniser faked: the
// voice key's tap handler, the prompt it fills and the request it sends.
class HubVoice : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qputenv("TARNBOLT_BASE_URL", "http://127.0.0.1:9"); }

    // These overrides are in place before a test makes its hub and are undone after the hub, a
    // local of the test, has gone.
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<platform::AudioInput> audio{std::make_unique<platform::FakeAudioInput>()};
    platform::SharedOverride<platform::SpeechRecognizer> speech{std::make_unique<platform::FakeSpeechRecognizer>()};
    platform::SharedOverride<platform::KeyWatch> keys{std::make_unique<platform::FakeKeyWatch>()};
    platform::SharedOverride<platform::InputMonitor> input{std::make_unique<platform::FakeInputMonitor>()};
    platform::SharedOverride<platform::Workspace> workspace{std::make_unique<platform::FakeWorkspace>()};
    platform::FakeGlobalHotKeys hotKeys;
    platform::FakeButtonWatch buttons;

    // Valid because the fixture put a FakeSpeechRecognizer into the override; the cast itself
    // checks nothing.
    platform::FakeSpeechRecognizer &recognizer() { return static_cast<platform::FakeSpeechRecognizer &>(*speech); }

    // Taps the voice key and lets the microphone send its first sound.
    void listen(BubbleController &hub)
    {
        hub.toggleVoice();
        // Sent after the tap, which starts the session that takes the sound. 1024 zero samples are
        // enough to reach the listening phase.
        static_cast<platform::FakeAudioInput &>(*audio).speak(platform::Samples(1024, 0));
        QTRY_COMPARE_WITH_TIMEOUT(VoiceInput::shared().phase(), VoiceInput::Phase::listening, 5000);
    }
};

} // namespace

TEST_F(HubVoice, ATapListensIntoThePromptAndASecondTapSendsIt)
{
    BubbleController hub(BubbleController::Services{&hotKeys, &buttons});
    hub.setUpVoice();
    VoiceInput &voice = VoiceInput::shared();
    // Left in the prompt on purpose, so that the empty prompt after the tap shows that a session
    // clears it.
    hub.model().setPrompt(QStringLiteral("left over"));

    listen(hub);
    EXPECT_TRUE(hub.isPromptPanelVisible());
    EXPECT_TRUE(hub.model().prompt().isEmpty());
    EXPECT_TRUE(hub.bubble().look().listening());

    // Speaks into the recogniser's running session; the words are in the prompt when the call
    // returns, so the check needs no wait.
    recognizer().current->hear(QStringLiteral("how is my battery"));
    EXPECT_EQ(hub.model().prompt(), QStringLiteral("how is my battery"));

    hub.toggleVoice();
    QTRY_COMPARE_WITH_TIMEOUT(voice.phase(), VoiceInput::Phase::done, 5000);
    EXPECT_FALSE(hub.bubble().look().listening());
    // Sent as a typed request is.
    QTRY_COMPARE_WITH_TIMEOUT(hub.model().lastRequest(), QStringLiteral("how is my battery"), 5000);

    // The composer's cancel button ends a session and clears the prompt.
    QTRY_VERIFY_WITH_TIMEOUT(!hub.model().isWorking(), 10000);
    listen(hub);
    recognizer().current->hear(QStringLiteral("never mind"));
    QQuickItem *view = hub.promptPanel()->rootObject();
    ASSERT_TRUE(view);
    // Raises the view's signal by name, as its cancel button would. The session ends within the
    // call, in idle and not in done, so nothing is left to send.
    QMetaObject::invokeMethod(view, "voiceCancelRequested");
    EXPECT_EQ(voice.phase(), VoiceInput::Phase::idle);
    EXPECT_TRUE(hub.model().prompt().isEmpty());
}

// A transcript the recogniser is not sure of is never run: it waits in the
// prompt with the caret at its end, Esc clears it (the panel stays), and
// Return sends it.
TEST_F(HubVoice, AnUnsureTranscriptWaitsInThePromptForReturnOrEsc)
{
    BubbleController hub(BubbleController::Services{&hotKeys, &buttons});
    hub.setUpVoice();
    VoiceInput &voice = VoiceInput::shared();
    PromptPresenter &presenter = hub.promptPresenter();
    int focusRequests = 0;
    QObject::connect(&presenter, &PromptPresenter::focusRequested, [&] { ++focusRequests; });
    const QString before = hub.model().lastRequest();

    // Esc comes first because it sends nothing: Return changes the last request, and a round after
    // it would no longer match the value kept in before.
    for (const bool sendIt : {false, true}) {
        SCOPED_TRACE(sendIt ? "Return" : "Esc");
        recognizer().finalSure = false;
        listen(hub);
        recognizer().current->hear(QStringLiteral("on the report on a week"));
        // Counted after listen(), so that focus requests made while the session started are not
        // taken for the one the finished draft must make.
        const int focusedBefore = focusRequests;
        hub.toggleVoice();
        QTRY_COMPARE_WITH_TIMEOUT(voice.phase(), VoiceInput::Phase::done, 5000);
        EXPECT_EQ(hub.model().prompt(), QStringLiteral("on the report on a week"));
        EXPECT_GT(focusRequests, focusedBefore) << "the caret goes to the draft's end";
        // That nothing is sent cannot be awaited as an event, so the event loop gets 100 ms in
        // which a wrongly sent request would show.
        QTest::qWait(100);
        EXPECT_EQ(hub.model().lastRequest(), before) << "nothing sent";
        EXPECT_FALSE(hub.model().isWorking());

        if (sendIt) {
            // True means that the presenter took the key for itself.
            EXPECT_TRUE(presenter.keyPressed(Qt::Key_Return, Qt::NoModifier, false));
            QTRY_COMPARE_WITH_TIMEOUT(hub.model().lastRequest(), QStringLiteral("on the report on a week"), 5000);
        } else {
            hub.promptPanel()->cancelOperation();
            EXPECT_TRUE(hub.model().prompt().isEmpty());
            EXPECT_TRUE(hub.isPromptPanelVisible()) << "Esc clears the draft first";
            // The draft mark must go together with its text, or the presenter would still count an
            // emptied prompt as a voice draft.
            EXPECT_FALSE(presenter.holdsVoiceDraft());
        }
    }
}
