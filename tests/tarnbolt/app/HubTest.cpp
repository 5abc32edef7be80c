// The window hub with the desktop's services replaced by fakes: the first
// placement of the bubble, the remembered choices, the key-tip flash on the
// test clock and the rules of the menu-bar panel's outside-click watch.

#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"
#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/BubbleWindow.h"
#include "tarnbolt/command/HubPlacement.h"
#include "tarnbolt/command/CommandWindowPresenter.h"
#include "tarnbolt/command/GlobalHotKeyManager.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/PromptPresenter.h"

#include "util/Shared.h"
#include "platform/broadcasts/Broadcasts.h"
#include "platform/input/GlobalHotKeys.h"
#include "platform/input/ButtonWatch.h"
#include "platform/settings/SettingsStore.h"
#include "platform/statusitem/StatusItem.h"
#include "util/time/Clock.h"

#include "tarnbolt/designkit/DesignSystem.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace std::chrono_literals;

namespace {

// The fakes are members, so they exist before a test makes its first hub and outlive it: the hub
// is a local of the test body and keeps pointers to two of them.
class Hub : public ::testing::Test {
protected:
    // Runs once, before the suite's first test, so the loopback address is in the environment by
    // the time a hub is made.
    static void SetUpTestSuite() { qputenv("TARNBOLT_BASE_URL", "http://127.0.0.1:9"); }

    // Hubs made in one test share the same fakes and the same settings, which is how a second hub
    // sees what was written for or by the first.
    std::unique_ptr<BubbleController> makeHub()
    {
        return std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, &buttons});
    }

    // The hub is not handed these two through its Services; the overrides put them in place of the
    // shared ones for the length of a test.
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
    platform::FakeGlobalHotKeys hotKeys;
    platform::FakeButtonWatch buttons;
};

// The cast is unchecked and holds because the fixture filled the override with a FakeClock.
platform::FakeClock &fake(platform::SharedOverride<platform::Clock> &clock)
{
    return static_cast<platform::FakeClock &>(*clock);
}

TEST_F(Hub, AFirstLaunchPlacesTheBubbleBesideTheRightEdgeOnTheMiddle)
{
    auto hub = makeHub();
    const QRectF visible(QGuiApplication::primaryScreen()->availableGeometry());
    // 46 is the side of the bubble in its default style; the glass style below makes it 58.
    const QRectF expected = HubPlacement::fitOnScreen(
        QRectF(HubPlacement::defaultBubbleOrigin(visible, QSizeF(46, 46)), QSizeF(46, 46)));
    // The window's whole-number geometry is widened to QRectF, so the computed place must fall on
    // whole pixels too.
    EXPECT_EQ(QRectF(hub->bubble().geometry()), expected);

    // A remembered origin off every screen is brought onto the first one.
    settings->setValue(BubbleController::kBubbleOriginKey, QStringLiteral("{-5000, 99999}"));
    settings->setValue(TarnboltModel::kBubbleStyleKey, QStringLiteral("glass"));
    // The origin and style are written first because the geometry is read straight after
    // construction, with no later call to place the bubble.
    auto second = makeHub();
    EXPECT_EQ(second->bubble().geometry(),
              HubPlacement::fitOnScreen(QRectF(-5000, 99999, 58, 58)).toAlignedRect());
}

TEST_F(Hub, AHotKeyThatCannotBeSetUpIsToldThroughTheTrayIcon)
{
    using Grab = platform::GlobalHotKeys::GrabResult;
    const auto keyOf = [](const char *id) { return KeyboardShortcutOption::option(QLatin1String(id)).hotKey(); };
    const auto nameOf = [&](const char *id) { return KeyboardShortcutOption::nameOf(keyOf(id)); };

    // At start-up the default is held by another application; the tray icon
    // comes later and tells it then, once.
    hotKeys.heldElsewhere = {keyOf("commandShiftSpace"), keyOf("commandOptionSpace")};
    auto hub = makeHub();
    platform::FakeStatusItem tray;
    tray.setVisible(true);
    // The failure happened with no tray to tell it, so the hub has to keep the message until this
    // call.
    hub->setStatusButton(&tray);
    ASSERT_EQ(tray.m_messages.size(), 1);
    EXPECT_EQ(tray.m_messages[0].first, QStringLiteral("Tarnbolt"));
    // No shortcut works yet, hence std::nullopt where the later failure names controlSpace.
    EXPECT_EQ(tray.m_messages[0].second,
              GlobalHotKeyManager::failureMessage(nameOf("commandShiftSpace"), std::nullopt, Grab::HeldByAnotherProgram));
    // Handing over the same icon again must not repeat a message that has been told.
    hub->setStatusButton(&tray);
    EXPECT_EQ(tray.m_messages.size(), 1);

    // A choice that works says nothing; a later one that does not is told at
    // once, naming the shortcut that still works.
    hub->model().setCommandShortcutID(QStringLiteral("controlSpace"));
    // The grab follows the model's change through the event loop, so it is awaited. Without the
    // wait the next choice could replace this one before it was grabbed.
    ASSERT_TRUE(test::waitUntil([&] { return hotKeys.grabbed() == QList{keyOf("controlSpace")}; }));
    hub->model().setCommandShortcutID(QStringLiteral("commandOptionSpace"));
    ASSERT_TRUE(test::waitUntil([&] { return tray.m_messages.size() == 2; }));
    EXPECT_EQ(tray.m_messages[1].second,
              GlobalHotKeyManager::failureMessage(nameOf("commandOptionSpace"), nameOf("controlSpace"),
                                                  Grab::HeldByAnotherProgram));
    // The failed choice leaves the earlier grab in place: the list still holds controlSpace and
    // nothing else.
    EXPECT_EQ(hotKeys.grabbed(), QList{keyOf("controlSpace")});
}

TEST_F(Hub, TheBubbleStaysHiddenWhenTheUserHidItAndShowsOtherwise)
{
    settings->setValue(BubbleController::kBubbleVisibleKey, false);
    auto hub = makeHub();
    hub->showBubbleIfWanted();
    EXPECT_FALSE(hub->isBubbleVisible());
    hub->setBubbleVisible(true);
    EXPECT_TRUE(hub->isBubbleVisible());
    // Showing the bubble also overwrites the stored false, so the choice lasts beyond this hub.
    EXPECT_EQ(settings->boolValue(BubbleController::kBubbleVisibleKey), true);

    // A stored value that is not a Boolean shows the bubble.
    settings->setValue(BubbleController::kBubbleVisibleKey, QStringLiteral("no"));
    auto other = makeHub();
    other->showBubbleIfWanted();
    EXPECT_TRUE(other->isBubbleVisible());
}

TEST_F(Hub, KeyTipsShowForThreeSecondsAfterTheLastOpening)
{
    auto hub = makeHub();
    hub->openPrompt(false);
    EXPECT_TRUE(hub->model().showKeyTips());
    // Openings at 0 s and 2 s: at 4 s the first three seconds are over but the second opening's
    // are not, so the tips still show; at 5 s they end. A timer not restarted by the second
    // opening would hide them at 3 s.
    fake(clock).advance(2s);
    hub->openPrompt(false);
    fake(clock).advance(2s);
    EXPECT_TRUE(hub->model().showKeyTips());
    fake(clock).advance(1s);
    EXPECT_FALSE(hub->model().showKeyTips());
}

TEST_F(Hub, TheOutsideClickWatchLivesWhileTheMenuBarPanelIsOpen)
{
    auto hub = makeHub();
    hub->showMenuBarPanel();
    EXPECT_FALSE(hub->isMenuBarPanelVisible()); // no status item yet

    platform::FakeStatusItem tray;
    tray.setVisible(true);
    hub->setStatusButton(&tray);
    hub->showMenuBarPanel();
    // The second call must neither close the panel nor start another watch, which the count of 1
    // below confirms.
    hub->showMenuBarPanel();
    ASSERT_TRUE(hub->isMenuBarPanelVisible());
    EXPECT_EQ(buttons.liveMonitors(), 1);

    // While the model is working, a press outside leaves the panel open; the same press closes it
    // once the work is over.
    hub->model().setIsWorking(true);
    buttons.pressOutside();
    EXPECT_TRUE(hub->isMenuBarPanelVisible());
    hub->model().setIsWorking(false);
    buttons.pressOutside();
    EXPECT_FALSE(hub->isMenuBarPanelVisible());
    // Closing the panel must release its watch, or each opening would leave one more behind.
    EXPECT_EQ(buttons.liveMonitors(), 0);

    // Without a watch the panel still opens.
    buttons.unavailable = true;
    hub->showMenuBarPanel();
    EXPECT_TRUE(hub->isMenuBarPanelVisible());
    // Closed by a direct call, as there is no watch to report a press outside.
    hub->closeMenuBarPanel();
    EXPECT_FALSE(hub->isMenuBarPanelVisible());
}

TEST_F(Hub, OpeningTheMenuBarPanelClosesThePromptPanelAndTheCommandWindow)
{
    auto hub = makeHub();
    platform::FakeStatusItem tray;
    tray.setVisible(true);
    hub->setStatusButton(&tray);
    hub->openPrompt(false);
    EXPECT_TRUE(hub->otherSurfaceVisible());
    hub->openCommandWindow();
    // Opening the command window has already closed the prompt panel, so the command window is the
    // one left for the menu-bar panel to close.
    EXPECT_FALSE(hub->isPromptPanelVisible());
    EXPECT_TRUE(hub->isCommandWindowVisible());
    hub->showMenuBarPanel();
    EXPECT_FALSE(hub->isCommandWindowVisible());
    EXPECT_TRUE(hub->isMenuBarPanelVisible());
    hub->closeMenuBarPanel();
    EXPECT_FALSE(hub->otherSurfaceVisible());
}

TEST_F(Hub, BroadcastsReachTheHubOneTurnLater)
{
    auto hub = makeHub();
    platform::Broadcasts::shared().post(platform::Broadcasts::OpenCommandFinder);
    // Checked before the event loop runs again: post() returns without the hub having acted, and
    // the wait below lets the broadcast through.
    EXPECT_FALSE(hub->isCommandWindowVisible());
    EXPECT_TRUE(test::waitUntil([&] { return hub->isCommandWindowVisible(); }));
}

TEST_F(Hub, TheHostedViewsWorkThroughTheHubsPresenters)
{
    auto hub = makeHub();
    hub->showBubbleIfWanted();
    hub->openPrompt(false);
    ASSERT_TRUE(hub->isPromptPanelVisible());
    QQuickItem *prompt = hub->promptPanel()->rootObject();
    ASSERT_NE(prompt, nullptr);
    // The view must hold the hub's own presenter and model, compared by address; otherwise the
    // calls on the presenter below would not act on what the view shows.
    EXPECT_EQ(prompt->property("presenter").value<QObject *>(), &hub->promptPresenter());
    EXPECT_EQ(prompt->property("appModel").value<QObject *>(), &hub->model());

    // Shown: the placeholder turns every 3.2 s, and stops while the panel is away.
    PromptPresenter &presenter = hub->promptPresenter();
    const int first = presenter.placeholderIndex();
    fake(clock).advance(3200ms);
    EXPECT_NE(presenter.placeholderIndex(), first);
    hub->dismissPromptPanel();
    // Read after the panel has gone. The 10 s that follow would cover three turns of 3.2 s (9.6 s)
    // if the timer were still running.
    const int hidden = presenter.placeholderIndex();
    fake(clock).advance(10s);
    EXPECT_EQ(presenter.placeholderIndex(), hidden);

    // The view's close button closes the panel and the drawers; its hide
    // button hides the bubble as well.
    hub->openPrompt(false);
    // Opened by hand so that closePanel() has a drawer to close.
    hub->model().setShowShortcutDrawer(true);
    presenter.closePanel();
    EXPECT_FALSE(hub->isPromptPanelVisible());
    EXPECT_FALSE(hub->model().showShortcutDrawer());
    // The bubble shown at the start of the test is still there, which makes its absence after
    // hideBubble() meaningful.
    EXPECT_TRUE(hub->isBubbleVisible());
    hub->openPrompt(false);
    presenter.hideBubble();
    EXPECT_FALSE(hub->isPromptPanelVisible());
    EXPECT_FALSE(hub->isBubbleVisible());
    EXPECT_EQ(settings->boolValue(BubbleController::kHideBubbleHintShownKey), true);

    // The command window: each showing highlights the first suggestion; its
    // close action closes it and its hand-off opens the prompt panel.
    CommandWindowPresenter &command = hub->commandWindowPresenter();
    hub->openCommandWindow();
    ASSERT_TRUE(hub->isCommandWindowVisible());
    QQuickItem *window = hub->commandPanel()->rootObject();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->property("presenter").value<QObject *>(), &command);
    // Moves the highlight off the first row, so that the 0 after the next opening shows a reset
    // and not an untouched value.
    command.moveDown();
    EXPECT_EQ(command.selectedIndex(), 1);
    // Emitted from outside in place of the view; the hub's connection has to close the window
    // before emit returns, as nothing is awaited.
    emit command.closeRequested();
    EXPECT_FALSE(hub->isCommandWindowVisible());
    hub->openCommandWindow();
    EXPECT_EQ(command.selectedIndex(), 0);
    emit command.handOffRequested();
    EXPECT_FALSE(hub->isCommandWindowVisible());
    EXPECT_TRUE(hub->isPromptPanelVisible());
}

// A view of the hub from its resources, at the given size.
std::unique_ptr<QQuickItem> loadView(QQmlEngine &engine, const char *name, qreal side, const QVariantMap &properties = {},
                                     const char *folder = "qrc:/tarnbolt/app/")
{
    // The types must be known to QML before the component below is compiled.
    DesignKit::registerTypes();
    QQmlComponent component(&engine, QUrl(QLatin1String(folder) + QLatin1String(name)));
    // Initial properties are set before the item's bindings are first evaluated. The cast gives
    // null when creation fails or the root is no QQuickItem.
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
    // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. Callers
    // get null on failure and must check it.
    EXPECT_TRUE(item) << component.errorString().toStdString();
    if (item) {
        item->setWidth(side);
        item->setHeight(side);
    }
    return item;
}

// The place is relative to the bar's parent item. A missing bar gives an empty rectangle, so the
// caller's comparisons fail instead of crashing.
QRectF barRect(QQuickItem &view, const QString &name)
{
    auto *bar = test::findItem(&view, name);
    return bar ? QRectF(bar->x(), bar->y(), bar->width(), bar->height()) : QRectF();
}

TEST(LogoViews, TheBadgeAtThirtyTwoPoints)
{
    // Declared before the item it creates, so that it is destroyed after it.
    QQmlEngine engine;
    const auto badge = loadView(engine, "LogoBadge.qml", 32, {}, "qrc:/qt-project.org/imports/Tarnbolt/DesignKit/");
    ASSERT_TRUE(badge);
    // Inset 4.8, inner square 22.4, gap 1.792, bar height 4.256; yellow on top, red at the bottom.
    const QRectF top = barRect(*badge, QStringLiteral("bar0"));
    EXPECT_NEAR(top.x(), 4.8, 1e-9);
    EXPECT_NEAR(top.y(), 4.8, 1e-9);
    EXPECT_NEAR(top.width(), 22.4 * 0.45, 1e-9);
    EXPECT_NEAR(top.height(), 4.256, 1e-9);
    // A quarter of the bar's height: 4.256 / 4 = 1.064.
    EXPECT_NEAR(test::findItem(badge.get(), QStringLiteral("bar0"))->property("radius").toDouble(), 1.064, 1e-9);
    const QRectF bottom = barRect(*badge, QStringLiteral("bar3"));
    // The last bar is indented by a tenth of the inner square, 2.24, and ends on the lower inset
    // at 27.2.
    EXPECT_NEAR(bottom.x(), 4.8 + 2.24, 1e-9);
    EXPECT_NEAR(bottom.bottom(), 32 - 4.8, 1e-9);
    EXPECT_EQ(test::findItem(badge.get(), QStringLiteral("bar3"))->property("color").value<QColor>(), Brand::red());
}

TEST(LogoViews, TheBubbleHasCornersOfTwentyTwoHundredthsOfItsWidthAndRedOnTop)
{
    QQmlEngine engine;
    // The views hold a plain pointer to this object, so it is declared before them and outlives
    // them.
    BubbleLook look;
    // 0.22 × 46 = 10.12 and 0.22 × 58 = 12.76; two sizes show that the radius scales with the
    // width.
    for (const auto &[side, corner] : {std::pair{46.0, 10.12}, std::pair{58.0, 12.76}}) {
        const auto bubble =
            loadView(engine, "LogoView.qml", side, {{QStringLiteral("bubble"), QVariant::fromValue<QObject *>(&look)}});
        ASSERT_TRUE(bubble);
        auto *square = bubble->findChild<QQuickItem *>(QStringLiteral("square"));
        ASSERT_TRUE(square);
        EXPECT_NEAR(square->property("radius").toDouble(), corner, 1e-9) << side;
    }
    const auto bubble =
        loadView(engine, "LogoView.qml", 58, {{QStringLiteral("bubble"), QVariant::fromValue<QObject *>(&look)}});
    auto *bars = bubble->findChild<QQuickItem *>(QStringLiteral("bars"));
    ASSERT_TRUE(bars);
    QList<QQuickItem *> rows;
    for (QQuickItem *child : bars->childItems()) {
        // Children without a height draw no bar and are left out, so the count of four and the
        // index 0 refer to bars.
        if (child->height() > 0)
            rows.append(child);
    }
    ASSERT_EQ(rows.size(), 4);
    // The top bar starts 0.18 × 58 = 10.44 below the edge, and is red where the badge has yellow.
    EXPECT_NEAR(rows[0]->y(), 0.18 * 58, 1e-9);
    EXPECT_EQ(rows[0]->property("color").value<QColor>(), Brand::red());

    // Glass shows the frosted fill; listening hides it for the violet square.
    auto *glass = bubble->findChild<QQuickItem *>(QStringLiteral("glass"));
    auto *square = bubble->findChild<QQuickItem *>(QStringLiteral("square"));
    // The loaded view follows changes to the look, so nothing is loaded again from here on.
    look.setStyle(QStringLiteral("glass"));
    EXPECT_TRUE(glass->isVisible());
    EXPECT_FALSE(square->isVisible());
    look.setListening(true);
    EXPECT_FALSE(glass->isVisible());
    EXPECT_TRUE(square->isVisible());
    // Listening goes off first: it shows the square whatever the style, so the check of the
    // unknown style would prove nothing with it on.
    look.setListening(false);
    look.setStyle(QStringLiteral("neon")); // draws like black
    EXPECT_TRUE(square->isVisible());
    EXPECT_FALSE(glass->isVisible());
}

} // namespace
