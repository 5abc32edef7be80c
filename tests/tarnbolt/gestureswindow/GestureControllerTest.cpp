/*
 * Drives a GestureController against an in-memory settings store, a fake input monitor and a fake
 * application catalogue. Each fixture test sets up the fakes first, builds a controller on a
 * temporary directory, and then changes its switches, performs a letter or draws a stroke. Results
 * are read back from the engine's mode and running state, the polling flag, the stored settings
 * and the launches recorded by the catalogue. The last test needs none of this and checks a static
 * name helper.
 */
#include "gesturekit/BuiltinLetters.h"
#include "platform/applications/ApplicationCatalogue.h"
#include "platform/input/InputMonitor.h"
#include "platform/settings/SettingsStore.h"
#include "tarnbolt/gestureswindow/GestureController.h"
#include "util/Shared.h"

#include <QFile>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::gestures;
using platform::SharedOverride;

namespace {

class GestureControllerTest : public ::testing::Test {
protected:
    // The controller is given only a directory, so it reaches these fakes through the shared
    // instances. Fixture members outlive the locals of a test body, so the fakes are still there
    // while a controller is destroyed.
    SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    SharedOverride<platform::InputMonitor> input{std::make_unique<platform::FakeInputMonitor>()};
    SharedOverride<platform::ApplicationCatalogue> catalogue{std::make_unique<platform::FakeApplicationCatalogue>()};
    QTemporaryDir dir;

    // A failed ASSERT here keeps the test body from running. The QFile is closed and flushed when
    // SetUp returns, so the empty JSON array is complete on disk before a test builds its
    // controller.
    void SetUp() override
    {
        QFile file(dir.filePath("gestures.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[]");
        fakeCatalogue().applications = {
            app("org.mozilla.firefox.desktop", "Firefox"),
            app("org.gnome.TextEditor.desktop", "Text Editor"),
        };
    }

    static platform::Application app(const QString &id, const QString &name)
    {
        platform::Application application;
        application.id = id;
        application.name = name;
        application.exec = "true";
        return application;
    }

    // The unchecked cast holds only while the input field above is created with a
    // FakeInputMonitor; change the two together.
    platform::FakeInputMonitor &fakeInput() { return static_cast<platform::FakeInputMonitor &>(*input); }
    platform::FakeApplicationCatalogue &fakeCatalogue()
    {
        return static_cast<platform::FakeApplicationCatalogue &>(*catalogue);
    }

    static bool isLive(GestureController &c) { return std::holds_alternative<GestureEngine::Live>(c.engine().mode); }
    static bool isPractice(GestureController &c)
    {
        return std::holds_alternative<GestureEngine::Practice>(c.engine().mode);
    }
    static bool isRecord(GestureController &c) { return std::holds_alternative<GestureEngine::Record>(c.engine().mode); }
};

} // namespace

TEST_F(GestureControllerTest, ApplyIsTheOneSwitchOfCapture)
{
    // The first four columns are inputs, the rest expected results. Capture is wanted when any of
    // enabled, practicing or recording is set: with trust it runs, without trust the controller
    // polls instead. Recording wins over practicing, and practicing over live. The mode is chosen
    // even when capture can't run: the last row expects practice mode while only polling.
    const struct {
        bool enabled, practicing, recording, trusted;
        bool running, polling;
        const char *mode;
    } cases[] = {
        {false, false, false, true, false, false, "live"},  {false, false, false, false, false, false, "live"},
        {true, false, false, true, true, false, "live"},    {true, false, false, false, false, true, "live"},
        {false, true, false, true, true, false, "practice"}, {true, true, false, true, true, false, "practice"},
        {false, false, true, true, true, false, "record"},   {true, true, true, true, true, false, "record"},
        {false, true, false, false, false, true, "practice"},
    };
    for (const auto &c : cases) {
        fakeInput().watchable = c.trusted;
        GestureController controller(dir.path());
        // Having a recorder is what selects record mode. Its body is empty because no stroke is
        // drawn here.
        if (c.recording)
            controller.recorder = [](const Stroke &) {};
        controller.setPracticing(c.practicing);
        // The settings store outlives each controller in this loop, so every row writes its own
        // value, false included, over the one left by the row before.
        controller.setEnabled(c.enabled);
        controller.apply();
        const std::string name = std::string(c.mode) + (c.enabled ? " on" : " off") + (c.trusted ? " trusted" : "");
        EXPECT_EQ(controller.engine().isRunning(), c.running) << name;
        // A count of 0 also shows that the controller of the previous row gave up its monitor when
        // it was destroyed.
        EXPECT_EQ(fakeInput().liveMonitors(), c.running ? 1 : 0) << name;
        EXPECT_EQ(controller.isPolling(), c.polling) << name;
        EXPECT_EQ(isLive(controller), std::string(c.mode) == "live") << name;
        EXPECT_EQ(isPractice(controller), std::string(c.mode) == "practice") << name;
        EXPECT_EQ(isRecord(controller), std::string(c.mode) == "record") << name;
    }
}

TEST_F(GestureControllerTest, TrustArrivingStartsCaptureEndsThePollAndReArmsVoiceOnce)
{
    fakeInput().watchable = false;
    GestureController controller(dir.path());
    int trustChanges = 0;
    controller.onTrustChanged = [&] { ++trustChanges; };
    controller.setEnabled(true);
    controller.apply();
    // Applying again while still untrusted must change nothing: no capture, and no trust notice.
    controller.apply();
    EXPECT_FALSE(controller.engine().isRunning());
    EXPECT_TRUE(controller.isPolling());
    EXPECT_EQ(trustChanges, 0);

    fakeInput().watchable = true;
    // The macro processes events while it waits, which lets the polling notice the new trust
    // without another apply(). It goes on as soon as capture runs, at the latest after 5000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(controller.engine().isRunning(), 5000);
    EXPECT_FALSE(controller.isPolling());
    EXPECT_TRUE(controller.isTrusted());
    EXPECT_EQ(trustChanges, 1);

    // Turning gestures off stops capture, even while trust goes missing.
    fakeInput().watchable = false;
    // No apply() follows, so setEnabled() has to take effect by itself. With nothing wanting
    // capture, the missing trust must not start a new poll.
    controller.setEnabled(false);
    EXPECT_FALSE(controller.engine().isRunning());
    EXPECT_FALSE(controller.isPolling());
}

TEST_F(GestureControllerTest, SettingsAndTheTriggerKey)
{
    // An absent value, an unknown word such as "shift" and a number such as 42 all fall back to
    // option.
    const struct {
        QVariant stored;
        GestureTriggerKey expected;
    } cases[] = {{QVariant(), GestureTriggerKey::option},          {"control", GestureTriggerKey::control},
                 {"function", GestureTriggerKey::function},       {"option", GestureTriggerKey::option},
                 {"shift", GestureTriggerKey::option},            {42, GestureTriggerKey::option}};
    for (const auto &c : cases) {
        if (c.stored.isValid())
            settings->setValue(GestureController::triggerKey, c.stored);
        else
            settings->remove(GestureController::triggerKey);
        GestureController controller(dir.path());
        EXPECT_EQ(controller.trigger(), c.expected) << c.stored.toString().toStdString();
        EXPECT_EQ(controller.engine().trigger(), c.expected);
    }

    // The loop left 42 stored, so this controller starts with option and the later switch to
    // control is a real change. The enabled key has not been written yet, which makes the first
    // check one of the default.
    GestureController controller(dir.path());
    EXPECT_FALSE(controller.isEnabled());
    controller.setEnabled(true);
    EXPECT_EQ(settings->value(GestureController::enabledKey), QVariant(true));
    ASSERT_TRUE(controller.engine().isRunning());
    controller.setTrigger(GestureTriggerKey::control);
    EXPECT_EQ(settings->value(GestureController::triggerKey), QVariant("control"));
    EXPECT_EQ(controller.engine().trigger(), GestureTriggerKey(GestureTriggerKey::control));
    EXPECT_EQ(fakeInput().liveMonitors(), 1) << "capture is not restarted";
}

TEST_F(GestureControllerTest, PerformingALetterRunsItsAction)
{
    GestureController controller(dir.path());
    GestureStore &store = controller.store();
    // save() gives a value that tests false on success. The last argument of make() says whether
    // the gesture is enabled.
    ASSERT_FALSE(store.save(LetterGesture::make(QUuid::createUuid(), "F", OpenApp{"org.mozilla.firefox.desktop", "Firefox"}, true)));
    ASSERT_FALSE(store.save(LetterGesture::make(QUuid::createUuid(), "G",
                                                OpenApps{{"missing.desktop", "org.gnome.TextEditor.desktop", "org.mozilla.firefox.desktop"}, "Work"}, true)));
    ASSERT_FALSE(store.save(LetterGesture::make(QUuid::createUuid(), "N", OpenApps{{"missing.desktop", "gone.desktop"}, "Nothing"}, true)));
    ASSERT_FALSE(store.save(LetterGesture::make(QUuid::createUuid(), "M", OpenApp{"missing.desktop", "Mailer"}, true)));
    ASSERT_FALSE(store.save(LetterGesture::make(QUuid::createUuid(), "R", RunCommand{"summarise my day"}, true)));
    ASSERT_FALSE(store.save(LetterGesture::make(QUuid::createUuid(), "D", RunCommand{"disabled"}, false)));

    // Performs the letter for real on each call, side effects included. Any outcome other than a
    // notice gives a null string, which fails the comparisons below.
    const auto notice = [&](const QString &letter) -> QString {
        const GestureEngine::Outcome outcome = controller.perform(letter);
        const auto *n = std::get_if<GestureEngine::Notice>(&outcome);
        return n ? n->text : QString();
    };
    EXPECT_EQ(notice("Q"), "Nothing is set up for Q.");
    // A disabled gesture is reported just like a letter that was never saved.
    EXPECT_EQ(notice("D"), "Nothing is set up for D.");
    EXPECT_FALSE(controller.badge("D"));
    EXPECT_EQ(notice("M"), "Mailer isn’t installed on this computer");
    EXPECT_EQ(notice("N"), "None of Nothing is installed on this computer");
    EXPECT_TRUE(fakeCatalogue().launches.isEmpty());

    GestureEngine::Outcome outcome = controller.perform("F");
    ASSERT_TRUE(std::holds_alternative<GestureEngine::Done>(outcome));
    EXPECT_EQ(std::get<GestureEngine::Done>(outcome).badge.title, "Firefox");
    EXPECT_FALSE(std::get<GestureEngine::Done>(outcome).badge.icon.isNull());
    // Drops the launch made by F, so that the count below belongs to G alone.
    fakeCatalogue().launches.clear();
    ASSERT_TRUE(std::holds_alternative<GestureEngine::Done>(controller.perform("G")));
    // G lists three ids and the first is not installed: it is skipped, and the other two start in
    // their listed order.
    ASSERT_EQ(fakeCatalogue().launches.size(), 2);
    EXPECT_EQ(fakeCatalogue().launches[0].desktopId, "org.gnome.TextEditor.desktop");
    EXPECT_EQ(fakeCatalogue().launches[1].desktopId, "org.mozilla.firefox.desktop");

    // A request goes to the hub, which may refuse it.
    QStringList asked;
    // A text is the refusal to show as a notice; an empty optional means the request was accepted.
    // The lambda captures it by reference, so reset() below changes the next reply.
    std::optional<QString> answer = QStringLiteral("Tarnbolt is busy with another task");
    controller.runCommand = [&](const QString &text) {
        asked.append(text);
        return answer;
    };
    EXPECT_EQ(notice("R"), "Tarnbolt is busy with another task");
    answer.reset();
    outcome = controller.perform("R");
    ASSERT_TRUE(std::holds_alternative<GestureEngine::Done>(outcome));
    EXPECT_EQ(std::get<GestureEngine::Done>(outcome).badge.title, "summarise my day");
    EXPECT_TRUE(std::get<GestureEngine::Done>(outcome).badge.icon.isNull());
    // The refused request was passed on too, hence two entries.
    EXPECT_EQ(asked, (QStringList{"summarise my day", "summarise my day"}));
}

TEST_F(GestureControllerTest, ADrawnLetterOpensItsApplication)
{
    GestureController controller(dir.path());
    ASSERT_FALSE(controller.store().save(
        LetterGesture::make(QUuid::createUuid(), "L", OpenApp{"org.mozilla.firefox.desktop", "Firefox"}, true)));
    controller.setEnabled(true);
    platform::FakeInputMonitor &fake = fakeInput();
    const Stroke l = Recognizer::resample({{300, 100}, {300, 400}, {520, 400}}, 60);
    // The pointer must be at the start of the stroke before the key goes down; the loop then sends
    // only the remaining points.
    fake.pointer = l.first();
    // No trigger is stored in this test, so the default, option, applies, and the left Alt key
    // sets it off.
    fake.pressModifier(platform::Keysym::altLeft);
    for (const QPointF &p : l.mid(1))
        fake.movePointer(p);
    // Letting go ends the stroke. Recognition and launch happen within this call, as the checks
    // follow without waiting for events.
    fake.releaseModifier(platform::Keysym::altLeft);
    ASSERT_EQ(fakeCatalogue().launches.size(), 1);
    EXPECT_EQ(fakeCatalogue().launches[0].desktopId, "org.mozilla.firefox.desktop");
    EXPECT_EQ(controller.engine().overlay().state().title(), "Firefox");
}

TEST(GestureControllerNamesTest, FriendlyNames)
{
    // The suffix and the prefix can both go, as in the first row. A prefix with nothing after it
    // is kept, whereas a bare ".app" becomes empty.
    const struct {
        const char *name, *expected;
    } cases[] = {{"Microsoft Teams.app", "Teams"}, {"Microsoft Outlook", "Outlook"}, {"zoom.us", "Zoom"},
                 {"zoom.us.app", "Zoom"},           {"Microsoft ", "Microsoft "},      {"Microsoft X", "X"},
                 {"Firefox", "Firefox"},            {".app", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(GestureController::friendlyName(c.name), c.expected) << c.name;
}
