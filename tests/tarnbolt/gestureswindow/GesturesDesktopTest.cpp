#include "platform/applications/ApplicationCatalogue.h"
#include "platform/settings/SettingsStore.h"
#include "tarnbolt/gestureswindow/GestureController.h"
#include "tarnbolt/gestureswindow/XTestHands.h"
#include "tarnbolt/voice/VoiceKeys.h"
#include "util/Shared.h"

#include <QFile>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::gestures;
using platform::SharedOverride;
using test::XTestHands;

namespace {

class GesturesDesktopTest : public ::testing::Test {
protected:
    SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    SharedOverride<platform::ApplicationCatalogue> catalogue{std::make_unique<platform::FakeApplicationCatalogue>()};
    QTemporaryDir dir;
    XTestHands hands;

    platform::FakeApplicationCatalogue &apps() { return static_cast<platform::FakeApplicationCatalogue &>(*catalogue); }

    void SetUp() override
    {
        QFile file(dir.filePath("gestures.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[]");
        for (const char *id : {"firefox.desktop", "mail.desktop", "writer.desktop"}) {
            platform::Application application;
            application.id = id;
            application.name = id;
            application.exec = "true";
            apps().applications.append(application);
        }
    }
};

} // namespace

TEST_F(GesturesDesktopTest, LettersDrawnWithTheTriggerHeldRunTheirActions)
{
    GestureController controller(dir.path());
    GestureStore &store = controller.store();
    ASSERT_FALSE(store.save(LetterGesture::make(QUuid::createUuid(), "L", OpenApp{"firefox.desktop", "Firefox"}, true)));
    ASSERT_FALSE(store.save(LetterGesture::make(QUuid::createUuid(), "M", OpenApp{"mail.desktop", "Mail"}, true)));
    ASSERT_FALSE(store.save(LetterGesture::make(QUuid::createUuid(), "W", OpenApp{"writer.desktop", "Writer"}, true)));
    controller.setEnabled(true);
    ASSERT_TRUE(controller.engine().isRunning()) << "the desktop's input cannot be watched";

    // An L down the screen and along, in screen coordinates.
    hands.draw({{300, 150}, {300, 450}, {520, 450}}, platform::Keysym::altLeft, false);
    GestureOverlay &pad = controller.engine().overlay();
    QTRY_VERIFY_WITH_TIMEOUT(pad.window() && pad.window()->isVisible(), 5000);
    EXPECT_EQ(pad.window()->size(), GestureOverlay::padSize);
    hands.key(platform::Keysym::altLeft, false);
    QTRY_COMPARE_WITH_TIMEOUT(apps().launches.size(), 1, 5000);
    EXPECT_EQ(apps().launches[0].desktopId, "firefox.desktop");
    EXPECT_EQ(pad.state().title(), "Firefox");

    // An M stays an M and a W a W: up first, or down first.
    hands.draw({{300, 450}, {300, 150}, {400, 330}, {500, 150}, {500, 450}});
    QTRY_COMPARE_WITH_TIMEOUT(apps().launches.size(), 2, 5000);
    EXPECT_EQ(apps().launches[1].desktopId, "mail.desktop");
    hands.draw({{300, 150}, {350, 450}, {400, 225}, {450, 450}, {500, 150}});
    QTRY_COMPARE_WITH_TIMEOUT(apps().launches.size(), 3, 5000);
    EXPECT_EQ(apps().launches[2].desktopId, "writer.desktop");

    // With Shift held as well, nothing is drawn at all.
    hands.key(platform::Keysym::shiftLeft, true);
    hands.draw({{300, 150}, {300, 450}, {520, 450}});
    hands.key(platform::Keysym::shiftLeft, false);
    QTest::qWait(300);
    EXPECT_EQ(apps().launches.size(), 3);

    // The pad fades away after the outcome's hold.
    QTRY_VERIFY_WITH_TIMEOUT(!pad.window()->isVisible(), 5000);

    // Gestures off: the trigger and the pointer are left alone.
    controller.setEnabled(false);
    hands.draw({{300, 150}, {300, 450}, {520, 450}});
    QTest::qWait(300);
    EXPECT_EQ(apps().launches.size(), 3);
}

TEST_F(GesturesDesktopTest, TheVoiceKeyIsTappedOnTheRealKeyboard)
{
    VoiceKeyWatcher watcher;
    watcher.key = VoiceKey::control;
    int taps = 0;
    watcher.onTap = [&] { ++taps; };
    watcher.start();
    ASSERT_TRUE(watcher.isWatching());
    hands.key(platform::Keysym::controlLeft, true);
    hands.key(platform::Keysym::controlLeft, false);
    QTRY_COMPARE_WITH_TIMEOUT(taps, 1, 5000);
    // Control with a letter is a shortcut, not a tap.
    hands.key(platform::Keysym::controlLeft, true);
    hands.key('c', true);
    hands.key('c', false);
    hands.key(platform::Keysym::controlLeft, false);
    QTest::qWait(300);
    EXPECT_EQ(taps, 1);
}

// Moving the mouse wakes the program only while a stroke can be drawn: the
// display server itself says which raw events each watch has selected.
TEST_F(GesturesDesktopTest, OnlyAHeldTriggerKeyHasTheDesktopSendPointerMotion)
{
    VoiceKeyWatcher voice;
    voice.key = VoiceKey::control;
    voice.start();
    ASSERT_TRUE(voice.isWatching());

    StrokeCapture capture;
    capture.trigger = GestureTriggerKey::option;
    int finished = 0;
    capture.onFinish = [&](const Stroke &) { ++finished; };
    ASSERT_TRUE(capture.start()) << "the desktop's input cannot be watched";

    hands.moveTo({200, 200});
    QCoreApplication::processEvents();
    EXPECT_FALSE(voice.watchesMotion());
    EXPECT_FALSE(capture.watchesMotion());

    // Another modifier alone is no trigger.
    hands.key(platform::Keysym::controlLeft, true);
    QTest::qWait(100);
    EXPECT_FALSE(capture.isHolding());
    EXPECT_FALSE(capture.watchesMotion());
    hands.key(platform::Keysym::controlLeft, false);

    // The trigger held: motion comes, and the stroke follows the pointer.
    hands.key(platform::Keysym::altLeft, true);
    QTRY_VERIFY_WITH_TIMEOUT(capture.isHolding(), 5000);
    EXPECT_TRUE(capture.watchesMotion());
    EXPECT_FALSE(voice.watchesMotion());
    for (int x = 200; x <= 400; x += 20) {
        hands.moveTo({double(x), 200});
        QCoreApplication::processEvents();
    }
    hands.key(platform::Keysym::altLeft, false);
    QTRY_COMPARE_WITH_TIMEOUT(finished, 1, 5000);
    EXPECT_FALSE(capture.watchesMotion());

    // A held trigger abandoned by a click stops the motion too.
    hands.key(platform::Keysym::altLeft, true);
    QTRY_VERIFY_WITH_TIMEOUT(capture.isHolding(), 5000);
    EXPECT_TRUE(capture.watchesMotion());
    hands.click({250, 250});
    QTRY_VERIFY_WITH_TIMEOUT(!capture.isHolding(), 5000);
    EXPECT_FALSE(capture.watchesMotion());
    hands.key(platform::Keysym::altLeft, false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(capture.watchesMotion());
    EXPECT_EQ(finished, 1);
}
