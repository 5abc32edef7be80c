// Screenshots of the hub's surfaces on the test desktop, written to the build
// folder (screenshots/) for people to look at: the bubble in its three
// styles, the menu-bar panel with a running background job, the prompt
// panel in both layouts, the command window and the hide hint.

#include "HubDesktopHelpers.h"
#include "support/TestSupport.h"
#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/BubbleWindow.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/tools/BackgroundJobs.h"
#include "tarnbolt/tools/BackgroundJobsViews.h"

#include "util/Shared.h"
#include "platform/input/GlobalHotKeys.h"
#include "platform/settings/SettingsStore.h"
#include "platform/statusitem/StatusItem.h"

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQuickItem>
#include <QScreen>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::test;

namespace {

QStringList &warnings()
{
    static QStringList list;
    return list;
}

void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && !message.contains(QLatin1String("XDG_RUNTIME_DIR")))
        warnings().append(message);
}

using hub::settle;
using hub::shotPath;

// What the X server shows in `rect` (the desktop's real pixels).
QImage screenPixels(const QRect &rect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

TEST(HubScreenshot, TheBubbleInItsThreeStylesAndTheMenuBarPanel)
{
    qputenv("TARNBOLT_BASE_URL", "http://127.0.0.1:9");
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    settings->setValue(BubbleController::kBubbleOriginKey, QStringLiteral("{300, 300}"));
    platform::FakeGlobalHotKeys hotKeys;
    BubbleController hub(BubbleController::Services{&hotKeys, nullptr});
    hub.showBubbleIfWanted();
    ASSERT_TRUE(waitUntil([&] { return hub.bubble().isExposed(); }));

    // The three styles side by side, each as the desktop shows it, on a
    // light background so that the rounded corners can be seen.
    const QStringList styles{QStringLiteral("black"), QStringLiteral("glass"), QStringLiteral("glow")};
    QImage strip(3 * 90, 90, QImage::Format_RGB32);
    strip.fill(QColor(0xd8, 0xdc, 0xe2));
    QPainter painter(&strip);
    QList<QColor> centres;
    for (int i = 0; i < styles.size(); ++i) {
        hub.model().setBubbleStyle(styles[i]);
        const int side = styles[i] == QLatin1String("glow") ? 46 : 58;
        ASSERT_TRUE(waitUntil([&] {
            return hub.bubble().look().style() == styles[i] && hub.bubble().width() == side;
        }));
        settle(400);
        const QImage rendered = hub.bubble().grabWindow();
        ASSERT_FALSE(rendered.isNull());
        const QImage real = screenPixels(hub.bubble().geometry());
        EXPECT_TRUE(real.save(shotPath(qPrintable(QStringLiteral("bubble-%1-screen.png").arg(styles[i])))));
        painter.drawImage(QPoint(i * 90 + (90 - side) / 2, (90 - side) / 2), rendered);
        centres.append(rendered.pixelColor(rendered.width() / 2, rendered.height() / 10));
    }
    painter.end();
    EXPECT_TRUE(strip.save(shotPath("bubble-styles.png")));
    // Black and glow draw the dark square; glass a light frosted one.
    EXPECT_LT(centres[0].lightness(), 60) << centres[0].name().toStdString();
    EXPECT_GT(centres[1].lightness(), 150) << centres[1].name().toStdString();
    EXPECT_LT(centres[2].lightness(), 60) << centres[2].name().toStdString();

    // A background job for the menu-bar panel to show.
    QProcess job;
    job.start(QStringLiteral("/bin/sh"),
              {QStringLiteral("-c"), QStringLiteral(": tarnbolt-job backup \"Backup · every night at 2\"; sleep 60")});
    ASSERT_TRUE(job.waitForStarted());
    BackgroundJobs::shared().startWatching();
    EXPECT_TRUE(waitUntil([] { return !BackgroundJobs::shared().jobs().isEmpty(); }));
    hub.backgroundJobsSection().setEmptyText(QStringLiteral("Nothing runs in the background."));

    platform::FakeStatusItem tray;
    tray.setVisible(true);
    hub.setStatusButton(&tray);
    QCursor::setPos(1700, 30);
    hub.showMenuBarPanel();
    ASSERT_TRUE(waitUntil([&] { return hub.menuBarPanel() && hub.menuBarPanel()->isExposed(); }));
    settle(600);
    KeyablePanel &panel = *hub.menuBarPanel();
    const QImage rendered = panel.grabWindow();
    EXPECT_TRUE(rendered.save(shotPath("menu-bar-panel.png")));
    EXPECT_TRUE(screenPixels(QGuiApplication::primaryScreen()->geometry()).save(shotPath("desktop.png")));
    EXPECT_TRUE(waitUntil([&] {
        return panel.rootObject()->findChild<QObject *>(QStringLiteral("jobsSection"))->property("hasJobs").toBool();
    }));

    // The one-time hint after the bubble is hidden from the prompt panel.
    hub.closeMenuBarPanel();
    hub.openPrompt(false);
    ASSERT_TRUE(waitUntil([&] { return hub.promptPanel() && hub.promptPanel()->isExposed(); }));
    settle(300);
    EXPECT_TRUE(hub.promptPanel()->grabWindow().save(shotPath("prompt-panel.png")));

    // The command window, which closes the prompt panel.
    hub.openCommandWindow();
    ASSERT_TRUE(waitUntil([&] { return hub.commandPanel() && hub.commandPanel()->isExposed(); }));
    settle(400);
    EXPECT_FALSE(hub.isPromptPanelVisible());
    EXPECT_TRUE(hub.commandPanel()->grabWindow().save(shotPath("command-window.png")));
    hub.closeCommandWindow();

    // The prompt panel again, in the classic layout of the other bubble styles.
    hub.model().setBubbleStyle(QStringLiteral("black"));
    hub.openPrompt(false);
    ASSERT_TRUE(waitUntil([&] { return hub.isPromptPanelVisible() && hub.promptPanel()->isExposed(); }));
    settle(500);
    EXPECT_TRUE(hub.promptPanel()->grabWindow().save(shotPath("prompt-panel-classic.png")));
    hub.hideFromPrompt();
    ASSERT_TRUE(hub.hideHint());
    ASSERT_TRUE(waitUntil([&] { return hub.hideHint()->isExposed(); }));
    settle(300);
    EXPECT_TRUE(hub.hideHint()->grabWindow().save(shotPath("hide-hint.png")));

    BackgroundJobs::shared().stopWatching();
    job.kill();
    job.waitForFinished();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
}

} // namespace
