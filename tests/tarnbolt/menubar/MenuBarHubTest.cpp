// The popover and the settings panel in the running hub, driven through
// their views: a request typed into the popover with a model chosen there,
// the settings panel opened by the prompt panel's gear, and what the program
// does when its controls change (the hot key, the bubble, error reports,
// screen control). The backend is the stand-in.

#include "support/StandinFixture.h"
#include "support/TestSupport.h"
#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/BubbleWindow.h"
#include "tarnbolt/command/HubPlacement.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"
#include "tarnbolt/menubar/MenuBarPresenter.h"
#include "tarnbolt/menubar/SettingsPanelSurface.h"
#include "tarnbolt/tools/ScreenText.h"

#include "platform/input/ButtonWatch.h"
#include "platform/input/GlobalHotKeys.h"
#include "platform/statusitem/StatusItem.h"

#include <QGuiApplication>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace tarnbolt;
using standin::Reply;
using standin::Step;

namespace {

class FakeWindowSource final : public ScreenText::WindowSource {
public:
    bool allowed = false;
    int requests = 0;
    int settingsOpened = 0;
    bool captureAllowed() const override { return allowed; }
    bool requestCaptureAccess() override
    {
        ++requests;
        return false;
    }
    void openCaptureSettings() override { ++settingsOpened; }
    std::optional<QList<ScreenText::ScreenWindow>> onScreenWindows() const override { return std::nullopt; }
    double backingScale() const override { return 1; }
    QCoro::Task<std::optional<QImage>> capture(ScreenText::ScreenWindow, QSize) override { co_return std::nullopt; }
};

class MenuBarHub : public ::testing::Test, protected test::StandinServices {
protected:
    void SetUp() override
    {
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, &buttons});
        tray.setVisible(true);
        hub->setStatusButton(&tray);
    }
    void TearDown() override { hub.reset(); }

    static QQuickItem *find(QQuickItem *root, const char *name)
    {
        return root ? root->findChild<QQuickItem *>(QLatin1String(name)) : nullptr;
    }
    // The user's action on a control: the signal its mouse area emits.
    static void act(QQuickItem *control, const char *signal, const QVariant &value = {})
    {
        ASSERT_NE(control, nullptr) << signal;
        const bool invoked = value.isValid()
            ? QMetaObject::invokeMethod(control, signal, Q_ARG(QVariant, value))
            : QMetaObject::invokeMethod(control, signal);
        ASSERT_TRUE(invoked) << signal;
    }

    platform::FakeGlobalHotKeys hotKeys;
    platform::FakeButtonWatch buttons;
    platform::FakeStatusItem tray;
    std::unique_ptr<BubbleController> hub;
};

} // namespace

TEST_F(MenuBarHub, ARequestTypedInThePopoverRunsThereWithTheModelChosenInItsHeader)
{
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(Json{
        {"sessionId", "s1"}, {"step", {{"type", "final"}, {"name", "finish"}, {"args", {{"summary", "Listed"}}}}}})));
    hub->showMenuBarPanel();
    ASSERT_TRUE(hub->isMenuBarPanelVisible());
    QQuickItem *root = hub->menuBarPanel()->rootObject();
    EXPECT_EQ(find(root, "greetingTitle")->property("text").toString(), hub->menuBarPresenter().greetingTitle());
    EXPECT_FALSE(find(root, "taskCard")->isVisible());

    // The header's picker (its menu's choice), then the prompt bar.
    QObject *picker = find(root, "modelPicker")->property("picker").value<QObject *>();
    ASSERT_NE(picker, nullptr);
    QMetaObject::invokeMethod(picker, "choose", Q_ARG(QString, QStringLiteral("efficient")));
    EXPECT_EQ(settings->stringValue(TarnboltModel::kModelChoiceKey), QStringLiteral("efficient"));
    find(root, "promptField")->setProperty("text", QStringLiteral("list my files"));
    EXPECT_EQ(hub->model().prompt(), QStringLiteral("list my files"));
    act(find(root, "runButton"), "run");

    ASSERT_TRUE(test::waitUntil([&] { return hub->model().resultSummary() == QStringLiteral("Listed"); }));
    QList<Json> starts;
    for (const standin::RecordedRequest &request : server.requests()) {
        if (request.path == QLatin1String("/v1/agent"))
            starts.append(request.json().value_or(Json()));
    }
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts.first()["modelChoice"], "efficient");
    // The popover stays open and shows the request's card in place of the library.
    EXPECT_TRUE(hub->isMenuBarPanelVisible());
    EXPECT_TRUE(find(root, "taskCard")->isVisible());
    EXPECT_FALSE(find(root, "library")->isVisible());
}

TEST_F(MenuBarHub, TheSettingsPanelFollowsTheGearAndItsControlsTakeEffect)
{
    platform::SharedOverride<ScreenText::WindowSource> windows{std::make_unique<FakeWindowSource>()};
    hub->openPrompt(false);
    ASSERT_TRUE(hub->isPromptPanelVisible());
    EXPECT_FALSE(hub->isSurfaceVisible(SettingsPanelSurface::kName));
    hub->model().setShowSettings(true);
    ASSERT_TRUE(hub->isSurfaceVisible(SettingsPanelSurface::kName));
    // Beside the prompt panel (over it only where the screen has no room).
    const QRect prompt = hub->promptPanel()->geometry();
    KeyablePanel *panel = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            auto *keyable = dynamic_cast<KeyablePanel *>(window);
            if (keyable && keyable != hub->promptPanel() && keyable->isVisible() && keyable->rootObject()
                && find(keyable->rootObject(), "settingsCard"))
                panel = keyable;
        }
        return panel != nullptr;
    }));
    EXPECT_EQ(QRectF(panel->geometry()),
              SettingsPanelSurface::besidePrompt(prompt, panel->size(), SurfaceFrames::mainVisibleFrame()));
    QQuickItem *root = panel->rootObject();

    // With nothing stored: glow, the default hot key, error reports on, screen control off.
    EXPECT_EQ(find(root, "bubbleStylePicker")->property("current").toString(), QStringLiteral("glow"));
    EXPECT_EQ(find(root, "commandShortcutPicker")->property("currentIndex").toInt(), 0);
    EXPECT_TRUE(find(root, "shareErrorReportsSwitch")->property("checked").toBool());
    EXPECT_FALSE(find(root, "screenControlSwitch")->property("checked").toBool());
    EXPECT_TRUE(find(root, "clipboardHistorySwitch")->property("checked").toBool());

    // The hot key is registered again with the chosen keys.
    QMetaObject::invokeMethod(find(root, "commandShortcutPicker"), "chosen", Q_ARG(QString, QStringLiteral("controlSpace")));
    const platform::HotKeyCombination controlSpace = KeyboardShortcutOption::option(QStringLiteral("controlSpace")).hotKey();
    EXPECT_TRUE(test::waitUntil([&] { return hotKeys.grabbed() == QList{controlSpace}; }));

    // The bubble takes the new style's size.
    QMetaObject::invokeMethod(find(root, "bubbleStylePicker"), "chosen", Q_ARG(QString, QStringLiteral("black")));
    const QSize black = HubPlacement::bubbleSize(QStringLiteral("black")).toSize();
    EXPECT_TRUE(test::waitUntil([&] { return hub->bubble().size() == black; }));

    // Error reports stop; screen control asks for capture access.
    QMetaObject::invokeMethod(find(root, "shareErrorReportsSwitch"), "toggled", Q_ARG(bool, false));
    EXPECT_FALSE(reporter->isEnabled());
    EXPECT_FALSE(find(root, "shareErrorReportsSwitch")->property("checked").toBool());
    QMetaObject::invokeMethod(find(root, "screenControlSwitch"), "toggled", Q_ARG(bool, true));
    EXPECT_EQ(settings->boolValue(QStringLiteral("tarnbolt.screenControl")), true);
    EXPECT_EQ(static_cast<FakeWindowSource &>(*windows).requests, 1);
    EXPECT_TRUE(find(root, "screenControlSwitch")->property("checked").toBool());

    // The gear again, or the prompt panel closing, takes it away.
    hub->model().setShowSettings(false);
    EXPECT_FALSE(hub->isSurfaceVisible(SettingsPanelSurface::kName));
    hub->model().setShowSettings(true);
    EXPECT_TRUE(hub->isSurfaceVisible(SettingsPanelSurface::kName));
    hub->dismissPromptPanel();
    EXPECT_TRUE(test::waitUntil([&] { return !hub->isSurfaceVisible(SettingsPanelSurface::kName); }));
    EXPECT_FALSE(hub->model().showSettings());
}

TEST_F(MenuBarHub, ThePopoverSettingsPageShowsTheSameKeysAndTheBubbleSwitchTakesTheStyleRowAway)
{
    hub->showBubbleIfWanted();
    hub->showMenuBarPanel();
    QQuickItem *root = hub->menuBarPanel()->rootObject();
    act(find(root, "settingsButton"), "action");
    ASSERT_EQ(hub->menuBarPresenter().page(), QStringLiteral("settings"));
    QQuickItem *page = find(root, "settingsPage");
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(find(page, "bubbleStyleRow")->isVisible());
    settings->setValue(QStringLiteral("tarnbolt.showNotch"), true); // written by the other surface
    EXPECT_TRUE(find(page, "notchSwitch")->property("checked").toBool());

    QMetaObject::invokeMethod(find(page, "bubbleSwitch"), "toggled", Q_ARG(bool, false));
    EXPECT_FALSE(hub->isBubbleVisible());
    EXPECT_EQ(settings->boolValue(BubbleController::kBubbleVisibleKey), false);
    EXPECT_FALSE(find(page, "bubbleStyleRow")->isVisible());
    EXPECT_EQ(hub->menuBarPresenter().page(), QStringLiteral("settings")); // the page stays

    // Closed on the settings page, it opens again at home.
    hub->closeMenuBarPanel();
    hub->showMenuBarPanel();
    EXPECT_EQ(hub->menuBarPresenter().page(), QStringLiteral("home"));
}

TEST_F(MenuBarHub, ThePhoneSectionShowsInBothSettingsWhileTheRelayIsThere)
{
    // The relay answers: the popover's settings page asks when it comes on
    // screen and shows the "Phone" group with the Telegram section in it.
    server.telegram().setEnabled(true);
    hub->showBubbleIfWanted();
    hub->showMenuBarPanel();
    QQuickItem *root = hub->menuBarPanel()->rootObject();
    act(find(root, "settingsButton"), "action");
    QQuickItem *page = find(root, "settingsPage");
    ASSERT_TRUE(test::waitUntil([&] { return find(page, "phoneGroup")->isVisible(); }));
    EXPECT_TRUE(find(find(page, "phoneGroup"), "telegramConnect"));
    hub->closeMenuBarPanel();

    // The prompt panel's settings panel shows the same section.
    hub->openPrompt(false);
    hub->model().setShowSettings(true);
    KeyablePanel *panel = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            auto *keyable = dynamic_cast<KeyablePanel *>(window);
            if (keyable && keyable->isVisible() && keyable->rootObject() && find(keyable->rootObject(), "settingsCard"))
                panel = keyable;
        }
        return panel != nullptr;
    }));
    ASSERT_TRUE(test::waitUntil([&] { return find(panel->rootObject(), "telegramSection")->isVisible(); }));
    EXPECT_TRUE(find(find(panel->rootObject(), "telegramSection"), "telegramConnect"));
    hub->model().setShowSettings(false);

    // The relay goes away: the next showing of the page finds out and hides the group.
    server.telegram().setEnabled(false);
    hub->dismissPromptPanel();
    hub->showMenuBarPanel();
    act(find(root, "settingsButton"), "action");
    EXPECT_TRUE(test::waitUntil([&] { return !find(page, "phoneGroup")->isVisible(); }));
}
