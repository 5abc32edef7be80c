/*
 * Launches an AppDelegate on fake services and checks what it asks of the rest of the program. The
 * services object writes startup steps and hub actions by name into one log, and keeps callbacks
 * handed to it at launch, such as the gesture command and the voice tap, so that a case can fire
 * them. The hub exists only once applicationDidFinishLaunching has run, so a case launches first,
 * clears the log where startup entries would be in the way, then acts and compares. The updater
 * gate, the logo drawing and the missing-server line are checked without a delegate.
 */
#include "StartupFakes.h"

#include "tarnbolt/app/StartupNotices.h"
#include "tarnbolt/app/TarnboltApp.h"

#include "util/Shared.h"
#include "platform/settings/SettingsStore.h"

#include <QAction>
#include <QImage>
#include <QMenu>

#include <gtest/gtest.h>

using namespace tarnbolt;
using tarnbolt::platform::MemorySettingsStore;
using tarnbolt::platform::SettingsStore;
using tarnbolt::platform::SharedOverride;
using tarnbolt::platform::StatusItem;
using tarnbolt::test::RecordingStartupServices;

namespace {

// The member order matters: the settings override is built before the delegate and destroyed after
// it, so the delegate never meets the real settings store, and the services outlive the delegate
// that uses them.
class AppDelegateTest : public ::testing::Test {
protected:
    SharedOverride<SettingsStore> settings{std::make_unique<MemorySettingsStore>()};
    RecordingStartupServices services;
    AppDelegate delegate{services};

    // Turns the menu into plain strings, a separator becoming a dash, so that one list comparison
    // checks wording, order and grouping together.
    QStringList menuTitles() const
    {
        QStringList titles;
        for (QAction *action : delegate.statusMenu()->actions())
            titles.append(action->isSeparator() ? QStringLiteral("—") : action->text());
        return titles;
    }
};

} // namespace

TEST_F(AppDelegateTest, StartsUpInTheFixedOrder)
{
    delegate.applicationDidFinishLaunching();
    // The whole log is compared, so a step that is added, dropped or moved at launch fails here
    // until this list is changed with it.
    const QStringList expected = {
        "LaunchAtLogin.enforceOptIn",
        "CrashReportCollector.subscribe",
        "activate",
        "BubbleController.init",
        "notificationDelegate",
        "RoutineNotifier.registerCategories",
        "showBubbleIfWanted",
        "updaterConfiguration",
        "setStatusButton",
        "ClipboardHistory.applySetting",
        "GestureController.runCommand",
        "setUpVoice",
        "VoiceInput.onTap",
        "VoiceInput.applySettings",
        "GestureController.apply",
    };
    EXPECT_EQ(services.log, expected);
    EXPECT_TRUE(services.status.isVisible());
    EXPECT_EQ(services.status.m_name, QStringLiteral("Tarnbolt"));
}

TEST_F(AppDelegateTest, AFirstStartOpensTheWelcomeWindowInsteadOfTheBubble)
{
    // Has to be set before the launch, which is when the choice between the welcome window and the
    // bubble is made.
    services.onboardingDone = false;
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(services.log.contains(QStringLiteral("showOnboarding")));
    EXPECT_FALSE(services.log.contains(QStringLiteral("showBubbleIfWanted")));
    EXPECT_FALSE(delegate.bubbleController()->isBubbleVisible());
}

TEST_F(AppDelegateTest, ALaterStartShowsTheBubbleUnlessTheUserHidIt)
{
    settings->setValue(BubbleController::kBubbleVisibleKey, false);
    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(delegate.bubbleController()->isBubbleVisible());

    // A second delegate on the same services and settings plays the next start of the program.
    // With the key removed rather than set to true, it shows that a missing value counts as
    // visible.
    AppDelegate second(services);
    settings->remove(BubbleController::kBubbleVisibleKey);
    second.applicationDidFinishLaunching();
    EXPECT_TRUE(second.bubbleController()->isBubbleVisible());
}

TEST_F(AppDelegateTest, TheStatusMenuHasItsItemsInOrder)
{
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(menuTitles(), (QStringList{"Open Tarnbolt", "—", "Show Bubble", "Hide Bubble", "—", "Welcome Tour…",
                                         "Gestures…", "Settings…", "Tarnbolt Help", "Contact Support…", "—",
                                         "Quit Tarnbolt"}));

    // "Settings…" opens the popover at its settings page (with the Server row).
    services.log.clear();
    // The item is found by its text because its index shifts when the updater adds entries. If no
    // text matches, nothing is triggered and the check below fails on the empty log.
    for (QAction *action : delegate.statusMenu()->actions()) {
        if (action->text() == QStringLiteral("Settings…"))
            action->trigger();
    }
    EXPECT_TRUE(services.log.contains(QStringLiteral("showSettingsPage"))) << services.log.join(u',').toStdString();

    services.log.clear();
    // Quit has to stay the last item. The log was cleared just before, so the exact comparison
    // also shows that quitting asks for nothing else.
    delegate.statusMenu()->actions().last()->trigger();
    EXPECT_EQ(services.log, QStringList{"quit"});
}

TEST_F(AppDelegateTest, AStartedUpdaterAddsItsMenuItem)
{
    // Both values must be there before the launch, since the updater is configured and its menu
    // item placed during it.
    services.updaterInfo = QVariantMap{{AppDelegate::kUpdateFeedKey, "https://updates.tarnbolt.app/feed.xml"},
                                       {AppDelegate::kUpdatePublicKeyKey, "key"}};
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(delegate.updaterStarted());
    // Without an updater, index 4 is a separator and index 5 is the Welcome Tour item. The update
    // item and its own separator go in between, at 5 and 6.
    EXPECT_EQ(menuTitles().mid(5, 2), (QStringList{"Check for Updates...", "—"}));
}

TEST(AppDelegateUpdater, TheConfigurationGate)
{
    struct Case {
        const char *feed;
        const char *key;
        bool configured;
    };
    // The feed must be an http or https address, with the scheme in any letter case. A name
    // between double underscores, left unfilled in either value, means not configured, and so does
    // a key made only of white space.
    const Case cases[] = {
        {"https://example.org/feed.xml", "abc", true},
        {"HTTPS://example.org/feed.xml", "abc", true},
        {"http://example.org/feed.xml", "abc", true},
        {"ftp://example.org/feed.xml", "abc", false},
        {"https://example.org/__FEED__", "abc", false},
        {"https://example.org/feed.xml", "__KEY__", false},
        {"https://example.org/feed.xml", " \n\t ", false},
        {"not a url", "abc", false},
    };
    for (const Case &c : cases) {
        const QVariantMap info{{AppDelegate::kUpdateFeedKey, QString::fromUtf8(c.feed)},
                               {AppDelegate::kUpdatePublicKeyKey, QString::fromUtf8(c.key)}};
        EXPECT_EQ(AppDelegate::hasUpdaterConfiguration(info), c.configured) << c.feed << " / " << c.key;
    }
    EXPECT_FALSE(AppDelegate::hasUpdaterConfiguration(std::nullopt));
    // The feed here is a number rather than text and the key is missing, which must give false and
    // not a failure.
    EXPECT_FALSE(AppDelegate::hasUpdaterConfiguration(QVariantMap{{AppDelegate::kUpdateFeedKey, 1}}));
}

TEST_F(AppDelegateTest, RightAndControlClicksShowTheMenuAndPlainClicksToggleThePanel)
{
    delegate.applicationDidFinishLaunching();
    services.status.click(StatusItem::Click::Right);
    services.status.click(StatusItem::Click::LeftWithControl);
    EXPECT_EQ(services.status.m_popUps, 2);
    EXPECT_EQ(services.status.m_poppedUp, delegate.statusMenu());
    EXPECT_FALSE(delegate.bubbleController()->isMenuBarPanelVisible());

    services.status.click(StatusItem::Click::Left);
    EXPECT_TRUE(delegate.bubbleController()->isMenuBarPanelVisible());
    services.status.click(StatusItem::Click::Left);
    EXPECT_FALSE(delegate.bubbleController()->isMenuBarPanelVisible());
    // Still 2 after the two plain clicks: toggling the panel must not pop up the menu as well.
    EXPECT_EQ(services.status.m_popUps, 2);
}

TEST_F(AppDelegateTest, ReopenWithAHiddenStatusItemShowsTheBubbleAndThePrompt)
{
    delegate.applicationDidFinishLaunching();
    // Both are changed after the launch, so the reopen has to look at the status item as it is
    // now. With the item hidden the user has no other way in, so the bubble comes back first and
    // then the prompt opens.
    settings->setValue(BubbleController::kBubbleVisibleKey, false);
    services.status.setVisible(false);
    services.log.clear();

    EXPECT_TRUE(delegate.applicationShouldHandleReopen());
    EXPECT_EQ(services.log, (QStringList{"setBubbleVisible(true)", "openPrompt(capture)"}));
    // The earlier choice to hide is overwritten, so the bubble also shows at the next start.
    EXPECT_EQ(settings->boolValue(BubbleController::kBubbleVisibleKey), true);

    services.status.setVisible(true);
    services.log.clear();
    EXPECT_TRUE(delegate.applicationShouldHandleReopen());
    EXPECT_EQ(services.log, QStringList{"showMenuBarPanel"});
}

TEST_F(AppDelegateTest, HubActionsDoNothingBeforeTheHubExists)
{
    // No launch here, so there is no hub yet. These calls must return quietly, while the gesture
    // command answers with a text the user can be shown.
    delegate.openTarnbolt();
    delegate.showBubble();
    delegate.hideBubble();
    delegate.showWelcomeTour();
    delegate.statusItemClicked(StatusItem::Click::Left);
    EXPECT_TRUE(delegate.applicationShouldHandleReopen());
    EXPECT_TRUE(services.log.isEmpty());
    EXPECT_EQ(delegate.runGestureCommand(QStringLiteral("tidy up")), QStringLiteral("Tarnbolt isn’t ready yet."));
}

TEST_F(AppDelegateTest, AGestureStartsARequestOnlyWhileNothingRuns)
{
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(services.gestureCommand);
    TarnboltModel &model = delegate.bubbleController()->model();

    model.setIsWorking(true);
    services.log.clear();
    // A returned text is the reason for refusing, and nullopt means the request was started.
    EXPECT_EQ(services.gestureCommand(QStringLiteral("open mail")), QStringLiteral("Tarnbolt is busy with another task"));
    // A refused gesture must leave no mark behind, or the next request, typed by hand, would run
    // as if it came from a gesture.
    EXPECT_FALSE(model.nextRunFromGesture);
    EXPECT_TRUE(services.log.isEmpty());

    model.setIsWorking(false);
    EXPECT_EQ(services.gestureCommand(QStringLiteral("open mail")), std::nullopt);
    // The run took the gesture mark over: its prompt carries the no-delete note.
    EXPECT_FALSE(model.nextRunFromGesture);
    EXPECT_TRUE(model.runFromGesture);
    EXPECT_TRUE(services.log.contains(QStringLiteral("runFromMenuBar(open mail)")));
    EXPECT_EQ(model.prompt(), QStringLiteral("open mail"));
}

TEST_F(AppDelegateTest, TheVoiceKeyTogglesVoiceThroughTheHub)
{
    delegate.applicationDidFinishLaunching();
    services.log.clear();
    services.voiceTap();
    EXPECT_EQ(services.log, QStringList{"toggleVoice"});
}

TEST_F(AppDelegateTest, HideBubbleStoresTheChoice)
{
    delegate.applicationDidFinishLaunching();
    delegate.hideBubble();
    EXPECT_EQ(settings->boolValue(BubbleController::kBubbleVisibleKey), false);
    EXPECT_FALSE(delegate.bubbleController()->isBubbleVisible());
}

TEST(StatusBarLogo, BarsMatchTheDrawingInAnEighteenPointImage)
{
    const QList<AppDelegate::LogoBar> bars = AppDelegate::statusBarLogoBars(QRectF(0, 0, 18, 18));
    ASSERT_EQ(bars.size(), 4);
    // The top bar spans x 3.816 to 13.536 and stands 2.268 high; measured from the
    // bottom its lower edge is at 13.212, so from the top its upper edge is at 2.52.
    EXPECT_NEAR(bars[0].rect.left(), 3.816, 1e-9);
    // The inner square is 18 - 2 * 2.52 = 12.96 wide. The top bar is 13.536 - 3.816 = 9.72 wide,
    // three quarters of that.
    EXPECT_NEAR(bars[0].rect.right(), 13.536, 1e-9);
    EXPECT_NEAR(bars[0].rect.height(), 2.268, 1e-9);
    EXPECT_NEAR(18 - bars[0].rect.bottom(), 13.212, 1e-9);
    EXPECT_NEAR(bars[0].radius, 0.6804, 1e-9);
    // The bottom bar ends on the inner square's lower edge.
    EXPECT_NEAR(bars[3].rect.bottom(), 18 - 2.52, 1e-9);
    EXPECT_NEAR(bars[3].rect.width(), 12.96 * 0.45, 1e-9);
    EXPECT_EQ(bars[2].color, QColor::fromRgbF(0.20, 0.60, 0.86));

    const QImage image = AppDelegate::makeStatusBarLogo().pixmap(18, 18).toImage();
    // Pixel (8, 3) lies wholly inside the bar, which covers y from 2.52 to 4.788, so no smoothed
    // edge mixes into its colour.
    EXPECT_NEAR(image.pixelColor(8, 3).red(), 230, 1); // inside the top bar
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0); // the margin stays clear
}

TEST(StartupNoticeLines, TheServerLineNamesTheAddressTheUserSet)
{
    SharedOverride<SettingsStore> settings{std::make_unique<MemorySettingsStore>()};
    // The environment belongs to the whole process, so the value is kept here and put back at the
    // end. The loop uses only EXPECT, so a failing row cannot skip that.
    const QByteArray environment = qgetenv("TARNBOLT_BASE_URL");
    struct Case {
        const char *what;
        QString setting; // empty: none stored
        QString environment;
        QString line;
    };
    const QString silent = QStringLiteral("The server at http://127.0.0.1:41799 does not answer — open Settings › Server");
    const Case cases[] = {
        {"nothing set", {}, {}, QStringLiteral("No server is set up — open Settings › Server")},
        {"the Server row's address", QStringLiteral("http://127.0.0.1:41799"), {}, silent},
        {"the environment's wins", QStringLiteral("http://10.0.0.9:8787"), QStringLiteral(" http://127.0.0.1:41799 "), silent},
        {"a blank setting is none", QStringLiteral("  "), {}, QStringLiteral("No server is set up — open Settings › Server")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Null means that no setting is stored, while the blank row must really store its spaces.
        // Removing the key also clears what the row before left.
        if (c.setting.isNull())
            SettingsStore::shared().remove(QString::fromLatin1("tarnbolt.backendURL"));
        else
            SettingsStore::shared().setValue(QString::fromLatin1("tarnbolt.backendURL"), c.setting);
        if (c.environment.isEmpty())
            qunsetenv("TARNBOLT_BASE_URL");
        else
            qputenv("TARNBOLT_BASE_URL", c.environment.toUtf8());
        EXPECT_EQ(StartupNotices::noServer(StartupNotices::setAddress()), c.line);
    }
    // A null array means the variable was not set at all, so it is unset again rather than left
    // empty.
    if (environment.isNull())
        qunsetenv("TARNBOLT_BASE_URL");
    else
        qputenv("TARNBOLT_BASE_URL", environment);
}
