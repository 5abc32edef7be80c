// The welcome window on the test desktop: a first start stepped through
// with the keyboard (in the hub and in the program itself), closing it from
// every page, the last page's pickers, and the permissions page following
// the accessibility bus's switch both ways. Screenshots of every page go to
// screenshots/ for people to look at.

#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/BubbleWindow.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"
#include "tarnbolt/gestureswindow/GestureController.h"
#include "tarnbolt/onboarding/OnboardingFlow.h"
#include "tarnbolt/onboarding/OnboardingPages.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/model/TelegramHost.h"
#include "tarnbolt/telegram/TelegramRemote.h"

#include "platform/accessibility/Accessibility.h"
#include "platform/accessibility/FakeAccessibility.h"
#include "platform/input/GlobalHotKeys.h"
#include "platform/loginitem/LoginItem.h"
#include "platform/motion/ReduceMotion.h"
#include "platform/settings/SettingsStore.h"
#include "util/Shared.h"

#include "support/QmlViewTesting.h"
#include "support/ProgramEnvironment.h"
#include "support/StandinFixture.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace tarnbolt::test {
namespace {

using namespace std::chrono_literals;

// Drives the welcome window through the hub that owns it and checks three things: the flow's page,
// the visible QML items and the settings written. The fixture puts fakes behind settings,
// accessibility, login item, motion and hot keys, and has to do so before the hub is made. Keys
// and clicks go straight to the view, or through xdotool where the window manager should take
// part. Slides, focus and polling finish later, so tests wait for a condition, or for a fixed time
// to show that nothing more happens. The last tests use the session's real accessibility bus and
// the program as a separate process, seen only through its output, windows and settings file.
void settle(std::chrono::milliseconds time)
{
    // The condition never holds, so the wait always lasts the full time, with the event loop
    // running.
    waitUntil([] { return false; }, time);
}

// Members are built from top to bottom and destroyed in reverse: the message collector comes first
// to see everything, and the hub comes last because it uses the overrides and the hot keys above
// it.
class OnboardingDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The relay and the agent are never reached.
        qputenv("TARNBOLT_BASE_URL", "http://127.0.0.1:9");
        // Set before the hub exists, so the permissions page starts out as not granted.
        accessibility().trusted = false;
        // The hub gets a plain pointer to the fixture's hot keys, which therefore have to outlive
        // it.
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
    }
    void TearDown() override
    {
        // The hub goes first, so that warnings given while its views are torn down are also in the
        // list scanned below.
        hub.reset();
        // The tour's views load and bind without a warning.
        for (const QString &message : messages.messages()) {
            if (message.contains(QStringLiteral("qrc:/tarnbolt/onboarding")))
                ADD_FAILURE() << message.toStdString();
        }
    }

    // The cast holds because the fixture itself puts a FakeAccessibility into the override.
    platform::FakeAccessibility &accessibility() { return static_cast<platform::FakeAccessibility &>(*a11y); }

    // Opens the welcome window as a first start does and waits until it draws.
    OnboardingWindow &open()
    {
        hub->showOnboarding();
        // The hub owns the window. The reference returned here is good only until the tour is
        // finished or closed, when onboardingWindow() becomes null.
        OnboardingWindow *window = hub->onboardingWindow();
        EXPECT_TRUE(window);
        // An exposed window is one that can draw, which the screenshots and clicks need.
        EXPECT_TRUE(waitUntil([&] { return window->view().isExposed(); }));
        // It takes the keyboard (the window manager may hand it over late).
        window->view().requestActivate();
        EXPECT_TRUE(waitUntil([&] { return window->view().isActive(); }));
        return *window;
    }
    // Opens the window as on a first start (the tour not seen, the bubble
    // hidden) and steps to `page` with Return.
    OnboardingWindow &openAfreshOnPage(int page)
    {
        settings->remove(BubbleController::kOnboardingCompleteKey);
        // Hidden first and the key removed afterwards, so that the key is absent even if hiding
        // the bubble stored a value.
        hub->setBubbleVisible(false);
        settings->remove(BubbleController::kBubbleVisibleKey);
        OnboardingWindow &window = open();
        // Waits for each page before the next Return: for page 3 that is three presses, for page 0
        // none. It follows the flow's number, not the end of the slide.
        for (int step = 0; step < page; ++step) {
            key(window, Qt::Key_Return);
            EXPECT_TRUE(waitUntil([&] { return window.flow().page() == step + 1; }));
        }
        return window;
    }
    // Finds visible items only, so a null result means hidden or absent. Tests use that to check
    // that a button is not shown.
    QQuickItem *item(OnboardingWindow &window, const char *name)
    {
        return findItem(window.view().rootObject(), QString::fromLatin1(name), Visibility::visibleOnly);
    }
    // The current page has slid into place.
    bool pageShown(OnboardingWindow &window, int page)
    {
        // The flow's number changes before the slide ends, so the page's slot must also be at
        // rest: fully opaque and with no shift left.
        QQuickItem *slot = item(window, qPrintable(QStringLiteral("page%1").arg(page)));
        return window.flow().page() == page && slot && slot->opacity() == 1.0
            && slot->property("shift").toDouble() == 0.0;
    }
    // Sends the events directly to the view, so neither the window manager nor the focus plays a
    // part. With autoRepeat set, the press looks like one from a key being held down.
    void key(OnboardingWindow &window, Qt::Key key, bool autoRepeat = false)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
        QCoreApplication::sendEvent(&window.view(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
        QCoreApplication::sendEvent(&window.view(), &release);
    }
    // Clicks the centre of the item as it is placed at this moment, so an item that is still
    // moving should be allowed to settle first. A null target fails the test, but only this helper
    // returns early.
    void click(OnboardingWindow &window, QQuickItem *target)
    {
        ASSERT_TRUE(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&window.view(), Qt::LeftButton, {}, centre.toPoint());
    }
    // A key that was never written counts as not completed.
    bool completed() const
    {
        return settings->boolValue(BubbleController::kOnboardingCompleteKey).value_or(false);
    }

    MessageCollector messages;
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<platform::Accessibility> a11y{std::make_unique<platform::FakeAccessibility>()};
    platform::SharedOverride<platform::LoginItem> login{std::make_unique<platform::FakeLoginItem>()};
    // Reduced motion is off, so slides and entrances really play and the tests have to wait for
    // them.
    platform::SharedOverride<platform::ReduceMotion> motion{std::make_unique<platform::FakeReduceMotion>(false)};
    platform::FakeGlobalHotKeys hotKeys;
    std::unique_ptr<BubbleController> hub;
};

TEST_F(OnboardingDesktop, AFirstStartIsSteppedThroughWithTheKeyboardAndEndsWithTheBubble)
{
    OnboardingWindow &window = open();
    EXPECT_EQ(window.view().title(), QStringLiteral("Welcome to Tarnbolt"));
    EXPECT_EQ(window.view().size(), QSize(880, 600));
    EXPECT_FALSE(hub->isBubbleVisible());

    // One label per page, indexed by page number, so the list has to be as long as the page count.
    const QStringList titles = {QStringLiteral("Get Started"), QStringLiteral("Next"), QStringLiteral("Next"),
                                QStringLiteral("Next"), QStringLiteral("Next"), QStringLiteral("Start Using Tarnbolt")};
    for (int page = 0; page < OnboardingFlow::kPageCount; ++page) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(waitUntil([&] { return pageShown(window, page); }));
        EXPECT_EQ(item(window, "primaryButton")->property("label").toString(), titles[page]);
        // The first page has no way back, so the button must be missing there and present on the
        // others.
        EXPECT_EQ(item(window, "backButton") != nullptr, page >= 1);
        settle(1500ms); // the page's entrance plays
        EXPECT_FALSE(saveScreenshot(window.view().grabWindow(), QStringLiteral(TARNBOLT_SCREENSHOT_DIR),
                                    QStringLiteral("onboarding-page-%1").arg(page))
                         .isEmpty());
        // A detour from page 2 to 3 and back, so the Return at the end of the pass still leads to
        // page 3 as on an ordinary pass.
        if (page == 2) {
            // A held Return moves one page only; the left arrow goes back.
            key(window, Qt::Key_Return);
            key(window, Qt::Key_Return, true);
            key(window, Qt::Key_Return, true);
            ASSERT_TRUE(waitUntil([&] { return pageShown(window, 3); }));
            // Gives a wrongly accepted repeat time to move the page before the check.
            settle(200ms);
            EXPECT_EQ(window.flow().page(), 3);
            key(window, Qt::Key_Left);
            ASSERT_TRUE(waitUntil([&] { return pageShown(window, 2); }));
            EXPECT_FALSE(window.flow().forward());
        }
        // Not on the last page, where Return would finish the tour before the checks after the
        // loop.
        if (page < OnboardingFlow::kPageCount - 1)
            key(window, Qt::Key_Return);
    }
    // Reaching the last page is not enough to count as completed.
    EXPECT_FALSE(completed());
    // A held Return on the last page does not finish; a press does.
    key(window, Qt::Key_Return, true);
    settle(200ms);
    EXPECT_TRUE(hub->onboardingWindow());
    key(window, Qt::Key_Return);
    // Waits for both effects, since finishing has to record the tour as seen and also show the
    // bubble.
    EXPECT_TRUE(waitUntil([&] { return completed() && hub->isBubbleVisible(); }));
    EXPECT_FALSE(hub->onboardingWindow());
}

TEST_F(OnboardingDesktop, ClosingTheWindowOnAnyPageCompletesOnboardingAndShowsTheBubble)
{
    for (int page = 0; page < OnboardingFlow::kPageCount; ++page) {
        SCOPED_TRACE(page);
        OnboardingWindow &window = openAfreshOnPage(page);
        ASSERT_EQ(window.flow().page(), page);
        // A second opening only brings it forward, on its page.
        hub->showOnboarding();
        // The same address means the window was reused, not replaced by a new one.
        EXPECT_EQ(hub->onboardingWindow(), &window);
        EXPECT_EQ(window.flow().page(), page);

        // Pages 0, 2 and 4 close through the window manager and pages 1, 3 and 5 through the
        // view's own close(), so both ways are covered.
        if (page % 2 == 0) {
            // The window manager's close (Alt+F4 in the test desktop's openbox),
            // once the window manager has it as the active window too: Qt
            // learns of the focus first, and Alt+F4 sent before openbox has
            // taken the window as its active one closes nothing.
            window.view().requestActivate();
            // Gives the active window's number as the window manager sees it, or 0 if xdotool does
            // not finish in time or prints no number. It is compared with the view's winId().
            const auto managerActive = [] {
                QProcess xdotool;
                xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
                return xdotool.waitForFinished(5'000) ? xdotool.readAllStandardOutput().trimmed().toULongLong() : 0;
            };
            ASSERT_TRUE(waitUntil([&] { return window.view().isActive() && managerActive() == window.view().winId(); }))
                << "the window manager's active window " << managerActive() << ", the tour's " << window.view().winId()
                << (window.view().isActive() ? " (active in Qt)" : "");
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
        } else {
            window.view().close();
        }
        EXPECT_TRUE(waitUntil([&] { return completed() && hub->isBubbleVisible(); }));
        EXPECT_FALSE(hub->onboardingWindow());
    }
    // The tour again from the menu starts on the first page.
    OnboardingWindow &again = open();
    // The loop closed its last window on the final page, so page 0 here shows that the position is
    // not carried over.
    EXPECT_EQ(again.flow().page(), 0);
}

TEST_F(OnboardingDesktop, EscTypedOnAnyPageClosesTheTourAndItCountsAsSeen)
{
    // The first page, one in the middle and the last one.
    for (int page : {0, 3, OnboardingFlow::kPageCount - 1}) {
        SCOPED_TRACE(page);
        OnboardingWindow &window = openAfreshOnPage(page);
        ASSERT_EQ(window.flow().page(), page);
        // Typed on the desktop's keyboard, as a user does.
        window.view().requestActivate();
        // xdotool types into whichever window has the focus, so the tour has to be active before
        // the key is sent.
        ASSERT_TRUE(waitUntil([&] { return window.view().isActive(); }));
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        EXPECT_TRUE(waitUntil([&] { return completed() && hub->isBubbleVisible(); }));
        EXPECT_FALSE(hub->onboardingWindow());
    }
}

TEST_F(OnboardingDesktop, TheLastPagesPickersWriteTheirSettingsAtOnce)
{
    auto &loginItem = static_cast<platform::FakeLoginItem &>(*login);
    OnboardingWindow &window = open();
    // Goes directly to the last page without the key presses.
    window.flow().go(5);
    ASSERT_TRUE(waitUntil([&] { return pageShown(window, 5); }));
    // Clicks aim at an item's current place, so the entrance has to be over first.
    settle(600ms);

    // First run: the model's defaults.
    QQuickItem *keys = item(window, "bigKeys");
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->property("keys").toList().size(), 3);
    EXPECT_FALSE(item(window, "bubblePreview")->property("glass").toBool());
    // The default style is one of the picker's, chosen.
    EXPECT_EQ(item(window, "bubbleStylePicker")->property("current").toString(), QStringLiteral("glow"));
    EXPECT_EQ(item(window, "bubbleStylePicker")->property("labels").toStringList(),
              (QStringList{QStringLiteral("Black"), QStringLiteral("Glass"), QStringLiteral("Glow")}));

    click(window, item(window, "segment_glass"));
    // Checked without waiting: the setting is written while the click is handled. The bubble's own
    // look may follow a little later, so those checks wait.
    EXPECT_EQ(settings->stringValue(QStringLiteral("tarnbolt.bubbleStyle")), QStringLiteral("glass"));
    EXPECT_TRUE(item(window, "bubblePreview")->property("glass").toBool());
    click(window, item(window, "segment_black"));
    EXPECT_EQ(settings->stringValue(QStringLiteral("tarnbolt.bubbleStyle")), QStringLiteral("black"));
    EXPECT_TRUE(waitUntil([&] { return hub->bubble().look().style() == QStringLiteral("black"); }));
    // And back to the glow style from the tour.
    click(window, item(window, "segment_glow"));
    EXPECT_EQ(settings->stringValue(QStringLiteral("tarnbolt.bubbleStyle")), QStringLiteral("glow"));
    EXPECT_TRUE(waitUntil([&] { return hub->bubble().look().style() == QStringLiteral("glow"); }));
    EXPECT_FALSE(item(window, "bubblePreview")->property("glass").toBool());

    click(window, item(window, "segment_dark"));
    EXPECT_EQ(settings->stringValue(QStringLiteral("tarnbolt.appearance")), QStringLiteral("dark"));

    // The hot key through its menu.
    click(window, item(window, "shortcutPicker"));
    QQuickItem *entry = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Searched from the window's content item, because an open menu lies in an overlay beside
        // the root object and not under it. The class check leaves out other items that show the
        // same text.
        entry = findItem(window.view().contentItem(), QString(), Visibility::visibleOnly, [](QQuickItem *candidate) {
            return candidate->property("text").toString() == QStringLiteral("Ctrl+Space")
                && candidate->inherits("QQuickMenuItem");
        });
        return entry != nullptr;
    }));
    // Lets the menu finish opening, so that the entry's centre is where the click lands.
    settle(300ms);
    click(window, entry);
    EXPECT_EQ(settings->stringValue(QStringLiteral("tarnbolt.commandShortcut")), QStringLiteral("controlSpace"));
    // Ctrl+Space has two keys, where the default shortcut showed three.
    EXPECT_TRUE(waitUntil([&] { return item(window, "bigKeys")->property("keys").toList().size() == 2; }));
    const platform::HotKeyCombination control = KeyboardShortcutOption::option(QStringLiteral("controlSpace")).hotKey();
    // The list must hold exactly this one combination, so the former hot key has to be released as
    // well.
    EXPECT_TRUE(waitUntil([&] { return hotKeys.grabbed() == QList<platform::HotKeyCombination>{control}; }));

    // Start at login: where the desktop refuses, the switch falls back to
    // off but the choice is kept; otherwise it stays on.
    loginItem.m_failing = true;
    click(window, item(window, "loginSwitch"));
    // The stored choice and the switch part ways here: the setting says on, the switch shows what
    // the desktop really did.
    EXPECT_EQ(settings->boolValue(QStringLiteral("tarnbolt.launchAtLoginOptIn.v1")), true);
    EXPECT_FALSE(item(window, "loginSwitch")->property("checked").toBool());
    loginItem.m_failing = false;
    // The switch shows off after the refusal, so this second click turns it on again, and now the
    // login item accepts.
    click(window, item(window, "loginSwitch"));
    EXPECT_TRUE(item(window, "loginSwitch")->property("checked").toBool());
    EXPECT_EQ(loginItem.m_status, platform::LoginItem::Status::enabled);
    EXPECT_FALSE(saveScreenshot(window.view().grabWindow(), QStringLiteral(TARNBOLT_SCREENSHOT_DIR),
                                QStringLiteral("onboarding-all-set-chosen"))
                     .isEmpty());

    // Finishing writes nothing more.
    const QVariant style = settings->value(QStringLiteral("tarnbolt.bubbleStyle"));
    key(window, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return completed(); }));
    EXPECT_EQ(settings->value(QStringLiteral("tarnbolt.bubbleStyle")), style);
}

TEST_F(OnboardingDesktop, GrantAccessTurnsTheSwitchOnAndThePageFollowsIt)
{
    OnboardingWindow &window = open();
    window.flow().go(4);
    ASSERT_TRUE(waitUntil([&] { return pageShown(window, 4); }));
    EXPECT_TRUE(item(window, "grantAccessButton"));
    EXPECT_FALSE(item(window, "grantedLabel"));
    click(window, item(window, "grantAccessButton"));
    // The click sets the trust at once; the page finds out on its own a little later, hence the
    // wait for the labels.
    EXPECT_TRUE(accessibility().trusted);
    // Both halves are needed: the label has to appear and the button has to go.
    EXPECT_TRUE(waitUntil([&] { return item(window, "grantedLabel") && !item(window, "grantAccessButton"); }));
    EXPECT_TRUE(item(window, "accessibilityCard")->property("highlighted").toBool());
    settle(600ms);
    EXPECT_FALSE(saveScreenshot(window.view().grabWindow(), QStringLiteral(TARNBOLT_SCREENSHOT_DIR),
                                QStringLiteral("onboarding-permissions-granted"))
                     .isEmpty());
    // Withdrawn: the button comes back.
    accessibility().trusted = false;
    // Nothing tells the page about the withdrawal; it has to notice by itself, so the wait gets
    // five seconds.
    EXPECT_TRUE(waitUntil([&] { return item(window, "grantAccessButton") != nullptr; }, 5s));
    EXPECT_FALSE(item(window, "accessibilityCard")->property("highlighted").toBool());
}

// The desktop's accessibility switch itself, on the test session's bus.
void setAccessibilityBus(bool enabled)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Set"));
    // Properties.Set takes its value as a D-Bus variant. A bare boolean would be sent with the
    // wrong signature, so it is wrapped in QDBusVariant.
    message.setArguments(
        {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(enabled))});
    // Blocks until the reply, so a following isTrusted() is asked after the bus has handled the
    // change.
    QDBusConnection::sessionBus().call(message);
}

// A linked account's status line names the bot the relay reports, and our
// bot without a made-up name while no relay has named one.
TEST_F(OnboardingDesktop, TheTelegramPageNamesTheBotTheRelayReports)
{
    const QString standinLine = QStringLiteral("Telegram is connected. Open the chat with @%1 to try it.")
                                    .arg(standin::FakeTelegram::kBotUsername);
    const QString ownLine = QStringLiteral("Telegram is connected. Open the chat with your Tarnbolt bot to try it.");
    StandinServices services;
    services.server.telegram().setEnabled(true);
    services.server.telegram().completeLink();
    {
        // Lives only in this block; the second half of the test needs a remote of its own with no
        // memory of the bot's name.
        platform::SharedOverride<TelegramRemote> remote{std::make_unique<TelegramRemote>()};
        TarnboltModel model;
        remote->start(makeTelegramHost(model));
        OnboardingWindow &window = open();
        // Two presses, from page 0 over page 1 to the Telegram page. Each waits until the page is
        // in place.
        for (int page = 0; page < 2; ++page) {
            ASSERT_TRUE(waitUntil([&] { return pageShown(window, page); }));
            key(window, Qt::Key_Return);
        }
        ASSERT_TRUE(waitUntil([&] { return pageShown(window, 2); }));
        QQuickItem *status = item(window, "telegramStatus");
        ASSERT_TRUE(status);
        // The name has to come from the relay first, so the line is not right from the start.
        EXPECT_TRUE(waitUntil([&] { return status->property("text").toString() == standinLine; }))
            << status->property("text").toString().toStdString();
        settle(1500ms);
        EXPECT_FALSE(saveScreenshot(window.view().grabWindow(), QStringLiteral(TARNBOLT_SCREENSHOT_DIR),
                                    QStringLiteral("onboarding-telegram-bot-named"))
                         .isEmpty());
        // Closed and waited for inside the block, while the remote and the model still exist.
        hub->onboardingWindow()->view().close();
        EXPECT_TRUE(waitUntil([&] { return !hub->onboardingWindow(); }));
    }
    // Linked earlier, with no bot ever named and the relay out of reach.
    qputenv("TARNBOLT_BASE_URL", "http://127.0.0.1:9");
    // Stored before the new remote is made, so it starts out as linked but without a bot name.
    services.settings->setValue(TelegramRemote::kLinkedKey, true);
    services.settings->remove(TelegramRemote::kBotKey);
    platform::SharedOverride<TelegramRemote> remote{std::make_unique<TelegramRemote>()};
    // The page's state object is enough for the text, so no window is opened. The remote is not
    // started here: the line rests on the stored link alone.
    TelegramPageState page;
    settle(500ms);
    EXPECT_TRUE(page.linked());
    EXPECT_EQ(page.statusLine(), ownLine);
}

TEST(OnboardingPermissions, TheTrustPollFollowsTheAccessibilityBusBothWays)
{
    // The real accessibility backend replaces the fixture's fake, so this test changes the
    // session's actual switch.
    platform::SharedOverride<platform::Accessibility> accessibility{platform::Accessibility::makeDefault()};
    // Remembered so that the last line can put the session's switch back as it was.
    const bool before = accessibility->isTrusted();
    setAccessibilityBus(false);
    ASSERT_FALSE(accessibility->isTrusted());
    {
        PermissionsPageState page;
        EXPECT_FALSE(page.accessibilityGranted());
        setAccessibilityBus(true);
        // The switch is changed behind the page's back, so only its own polling can pick this up.
        EXPECT_TRUE(waitUntil([&] { return page.accessibilityGranted(); }, 5s));
        setAccessibilityBus(false);
        EXPECT_TRUE(waitUntil([&] { return !page.accessibilityGranted(); }, 5s));
        // Grant Access turns it on where the desktop lets the program.
        page.requestAccessibility();
        // The trust is there as soon as the request returns, and no instructions are left to show;
        // the page's own flag follows with the next poll.
        EXPECT_TRUE(accessibility->isTrusted());
        EXPECT_TRUE(page.howTo().isEmpty());
        EXPECT_TRUE(waitUntil([&] { return page.accessibilityGranted(); }, 5s));
    }
    // Made while trusted, it shows so at once.
    PermissionsPageState page;
    // No wait here: the state is read when the object is made, not first at a poll.
    EXPECT_TRUE(page.accessibilityGranted());
    setAccessibilityBus(before);
}

// The program itself, started fresh: the welcome window instead of the
// bubble, stepped through with real key presses to the end.
TEST(OnboardingProgram, AFirstStartShowsTheWelcomeWindowAndTheKeyboardFinishesIt)
{
    QTemporaryDir home;
    // Keeps the program's files under the temporary home. It finds no settings there, and that
    // makes this a first start.
    QProcessEnvironment environment = tarnbolt::test::programEnvironment(home.path());

    QProcess program;
    program.setProcessEnvironment(environment);
    // Merged, so the start message is found on either output channel.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(TARNBOLT_EXECUTABLE), {});
    QByteArray output;
    // readAll() hands out each byte once, so the pieces are collected. A message split over two
    // reads is still found, and the whole output is at hand when a check fails.
    const auto read = [&] {
        output += program.readAll();
        return output;
    };
    ASSERT_TRUE(waitUntil([&] { return read().contains("Tarnbolt: started"); }, 30s)) << output.constData();

    // Returns the trimmed output, so a search without a match gives an empty string.
    const auto xdotool = [](const QStringList &arguments) {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    };
    QString window;
    ASSERT_TRUE(waitUntil([&] {
        // The name is a pattern; the anchors keep out windows whose title merely contains these
        // words.
        window = xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Welcome to Tarnbolt$")});
        return !window.isEmpty();
    }, 20s));
    // The search prints one number per line and may match more than one window; the first is used.
    window = window.split(QLatin1Char('\n')).first();
    // --sync returns only once the window is active, so the key presses that follow reach it.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});

    const QString settingsFile = home.filePath(QStringLiteral("config/settings.json"));
    // The other process can be observed only through its file, which is read anew on each call. A
    // file that is missing or does not parse counts as not completed, so the wait simply tries
    // again.
    const auto completed = [&] {
        QFile file(settingsFile);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("tarnbolt.onboardingComplete.v1")).toBool();
    };
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    // Six presses: the first five turn pages and the sixth finishes. The check before each press
    // shows that nothing is recorded early.
    for (int page = 0; page < 6; ++page) {
        settle(1200ms);
        // Window 0 means the whole screen; the welcome window belongs to another process, so there
        // is no view here to grab.
        QGuiApplication::primaryScreen()
            ->grabWindow(0)
            .save(QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/onboarding-program-page-%1.png").arg(page));
        EXPECT_FALSE(completed()) << page;
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }
    EXPECT_TRUE(waitUntil(completed, 10s)) << read().constData();
    // Asks for visible windows only, so a window that still exists but is hidden does not count.
    EXPECT_TRUE(waitUntil([&] {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("^Welcome to Tarnbolt$")})
            .isEmpty();
    }));
    program.terminate();
    // Lets the program end before the temporary home is removed.
    program.waitForFinished(10000);
}

} // namespace
} // namespace tarnbolt::test
