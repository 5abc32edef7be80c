// The popover's pages, the settings panel and the Help window on the test
// desktop, written to the build folder (screenshots/) for people to look at.
// Each view loads without a QML warning and each popover page fits its panel.

#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"
#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/menubar/HelpView.h"
#include "tarnbolt/menubar/MenuBarPresenter.h"
#include "tarnbolt/menubar/SettingsPanelSurface.h"

#include "platform/input/ButtonWatch.h"
#include "platform/input/GlobalHotKeys.h"
#include "platform/settings/SettingsStore.h"
#include "platform/statusitem/StatusItem.h"
#include "util/Shared.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

using namespace tarnbolt;

namespace {

// The predicate is never true, so waitUntil() runs its full timeout; its result is dropped because
// running out is the expected end here.
void settle(int ms)
{
    test::waitUntil([] { return false; }, std::chrono::milliseconds(ms));
}

QString shotDir()
{
    return QStringLiteral(TARNBOLT_SCREENSHOT_DIR);
}

// Finds the window by title and visibility, and gives null when none matches. The test polls it
// both ways: non-null means the window has opened, null means it has closed or been hidden.
QQuickWindow *helpWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->title() == QLatin1String("Tarnbolt Help") && window->isVisible())
            return qobject_cast<QQuickWindow *>(window);
    }
    return nullptr;
}

} // namespace

TEST(MenuBarScreens, EveryPageTheSettingsPanelAndTheHelpWindow)
{
    // Set before the hub is built, so code that reads the variable from then on gets this loopback
    // address.
    qputenv("TARNBOLT_BASE_URL", "http://127.0.0.1:9");
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    // The hub is given the addresses of these fakes. They are declared before it, and locals are
    // destroyed in reverse order, so they outlive it.
    platform::FakeGlobalHotKeys hotKeys;
    platform::FakeButtonWatch buttons;
    platform::FakeStatusItem tray;
    tray.setVisible(true);
    // Collecting starts before the hub exists, so messages from the first QML load are caught too.
    test::MessageCollector warnings;
    BubbleController hub(BubbleController::Services{&hotKeys, &buttons});
    hub.setStatusButton(&tray);
    hub.showBubbleIfWanted();
    QCursor::setPos(1700, 30);

    hub.showMenuBarPanel();
    ASSERT_TRUE(test::waitUntil([&] { return hub.menuBarPanel() && hub.menuBarPanel()->isExposed(); }));
    KeyablePanel &panel = *hub.menuBarPanel();
    MenuBarPresenter &popover = hub.menuBarPresenter();
    // Waits for the panel to reach its page's height before the shot. Window heights are whole
    // pixels while implicitHeight is a real number, hence the rounding: a page of 512.4 fits a
    // panel of 512. The width stays 420 on each page.
    const auto shoot = [&](const char *name) {
        settle(400);
        EXPECT_TRUE(test::waitUntil([&] { return panel.height() == qRound(panel.rootObject()->implicitHeight()); }))
            << name << ": " << panel.height() << " vs " << panel.rootObject()->implicitHeight();
        EXPECT_EQ(panel.width(), 420) << name;
        EXPECT_FALSE(test::saveScreenshot(panel.grabWindow(), shotDir(), QLatin1String(name)).isEmpty()) << name;
    };
    // No tab has been chosen yet, so this shot shows the popover as it opens.
    shoot("popover-home-gestures");
    popover.setTab(QStringLiteral("routines"));
    shoot("popover-home-routines");
    popover.setTab(QStringLiteral("shortcuts"));
    shoot("popover-home-shortcuts");
    popover.showPage(QStringLiteral("allShortcuts"));
    shoot("popover-all-shortcuts");
    popover.showPage(QStringLiteral("active"));
    shoot("popover-active");
    popover.showPage(QStringLiteral("settings"));
    shoot("popover-settings");
    hub.closeMenuBarPanel();

    hub.openPrompt(false);
    hub.model().setShowSettings(true);
    ASSERT_TRUE(hub.isSurfaceVisible(SettingsPanelSurface::kName));
    settle(500);
    // Window id 0 grabs the whole screen, so this shot shows the settings panel in its place on
    // the desktop.
    const QImage desktop = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_FALSE(test::saveScreenshot(desktop, shotDir(), QStringLiteral("settings-panel")).isEmpty());
    hub.model().setShowSettings(false);
    hub.dismissPromptPanel();

    HelpWindow::show();
    HelpWindow::show(); // still one window
    QQuickWindow *help = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (help = helpWindow()) != nullptr && help->isExposed(); }));
    // Hidden windows are counted too, unlike in helpWindow(), so a second window that was made but
    // not shown would still fail the test.
    int helpWindows = 0;
    for (QWindow *window : QGuiApplication::topLevelWindows())
        helpWindows += window->title() == QLatin1String("Tarnbolt Help") ? 1 : 0;
    EXPECT_EQ(helpWindows, 1);
    EXPECT_EQ(help->minimumSize(), QSize(460, 420));
    QQuickItem *faq = test::findItem(help->contentItem(), QStringLiteral("faq_0"));
    ASSERT_NE(faq, nullptr);
    faq->setProperty("expanded", true);
    settle(400);
    EXPECT_FALSE(test::saveScreenshot(help->grabWindow(), shotDir(), QStringLiteral("help-window")).isEmpty());
    // Esc typed on the desktop's keyboard closes it, as the window manager's
    // close does.
    help->requestActivate();
    // xdotool sends the key to whichever window has the focus, so the Help window must be active
    // before Escape is typed.
    ASSERT_TRUE(test::waitUntil([&] { return help->isActive(); }));
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(test::waitUntil([&] { return helpWindow() == nullptr; }));
    // If Escape did not work, the window is closed here so that it does not stay open after the
    // test.
    if (helpWindow())
        help->close();

    warnings.stop();
    QStringList qml;
    for (const QString &message : warnings.messages()) {
        // Other messages may come from the desktop or from Qt itself; those that name a qrc:/ path
        // point at the QML files.
        if (message.contains(QLatin1String("qrc:/")))
            qml << message;
    }
    EXPECT_TRUE(qml.isEmpty()) << qml.join(u'\n').toStdString();
}
