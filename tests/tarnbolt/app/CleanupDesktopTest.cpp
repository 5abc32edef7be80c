// The clean-up as a user meets it on the test desktop: the "Clean My Computer"
// suggestion of the hot key's command window scans a fixture home and hands
// over to the prompt panel, the clean-up panel shows beside it with every
// category measured (each file once, as du finds them), Clean moves the
// caches to the Trash and says how much went, Clean again empties the Trash
// once the user picks it, and the close button ends clean-up mode.

#include "XTestPointer.h"

#include "support/FileTreeFixtures.h"
#include "support/QmlViewTesting.h"
#include "support/ServerFrame.h"
#include "support/TestSupport.h"
#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"

#include "util/Shared.h"
#include "util/format/ByteCount.h"
#include "platform/input/GlobalHotKeys.h"
#include "platform/settings/SettingsStore.h"

#include <QCursor>
#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <QScreen>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tarnbolt;
using namespace tarnbolt::test;
using namespace std::chrono_literals;

namespace {

QString fileSize(qint64 bytes)
{
    return platform::formatByteCount(bytes, platform::ByteCountStyle::file);
}

QQuickItem *visibleItemWhere(QQuickItem *item, const std::function<bool(QQuickItem *)> &match)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (match(item) && item->width() > 0)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = visibleItemWhere(child, match))
            return found;
    }
    return nullptr;
}

QQuickItem *named(QQuickItem *root, const QString &name)
{
    return visibleItemWhere(root, [&](QQuickItem *item) { return item->objectName() == name; });
}

QQuickItem *showingText(QQuickItem *root, const QString &text)
{
    return visibleItemWhere(root, [&](QQuickItem *item) { return item->property("text").toString() == text; });
}

// The shown panel whose view is the clean-up side view.
QQuickWindow *cleanupPanel()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *panel = qobject_cast<KeyablePanel *>(window);
        if (panel && panel->isVisible() && panel->isExposed() && panel->rootObject()
            && panel->rootObject()->objectName() == QLatin1String("cleanupSideView"))
            return panel;
    }
    return nullptr;
}

class CleanupDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pointer.connected());
        home = qEnvironmentVariable("TARNBOLT_CLEANUP_HOME");
        ASSERT_FALSE(home.isEmpty());
        QDir(home).removeRecursively();
        writeBytes(home + "/.cache/thumbnails/large/a.png", 300 * 1000);
        writeBytes(home + "/.cache/fontconfig/cache-1", 200 * 1000);
        // Caches that more specific categories measure, inside ~/.cache.
        writeBytes(home + "/.cache/chromium/Default/Cache/Cache_Data/data_1", 400 * 1000);
        writeBytes(home + "/.cache/chromium/Default/GPUCache/data_0", 60 * 1000);
        writeBytes(home + "/.cache/mesa_shader_cache/0a/entry", 120 * 1000);
        writeBytes(home + "/.cache/pip/http/wheel", 250 * 1000);
        writeBytes(home + "/.cache/editor/logs/session.log", 80 * 1000);
        writeBytes(home + "/.local/share/Trash/files/old.iso", 150 * 1000);
        writeBytes(home + "/Downloads/setup.run", 90 * 1000);
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
    }
    void TearDown() override { hub.reset(); }

    static QStringList filesUnder(const QString &folder)
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        return files;
    }

    // The hot key's command window, its clean-up suggestion clicked: the
    // prompt panel and the clean-up panel beside it.
    QQuickWindow *startCleanup()
    {
        const auto key = KeyboardShortcutOption::option(KeyboardShortcutOption::defaultID).hotKey();
        EXPECT_TRUE(hotKeys.press(key));
        EXPECT_TRUE(waitUntil([&] { return hub->isCommandWindowVisible() && hub->commandPanel()->isExposed(); }));
        QQuickItem *action = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            return (action = showingText(hub->commandPanel()->contentItem(), QStringLiteral("Clean My Computer"))) != nullptr;
        }, 15s));
        if (!action)
            return nullptr;
        clickItem(*action);
        QQuickWindow *panel = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (panel = cleanupPanel()) != nullptr; }, 20s));
        return panel;
    }

    void clickItem(QQuickItem &item)
    {
        // The window manager may still be placing the panel: wait until it rests.
        QPointF last(-1, -1);
        int still = 0;
        waitUntil([&] {
            const QPointF now = item.mapToGlobal(QPointF(0, 0));
            still = now == last && item.window()->isExposed() ? still + 1 : 0;
            last = now;
            return still >= 10;
        }, 3s);
        const QPoint centre = item.mapToGlobal(QPointF(item.width() / 2, item.height() / 2)).toPoint();
        pointer.moveTo(centre.x(), centre.y());
        waitUntil([] { return false; }, 100ms);
        pointer.click(centre.x(), centre.y());
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::FakeGlobalHotKeys hotKeys;
    XTestPointer pointer;
    QString home;
    std::unique_ptr<BubbleController> hub;
};

TEST_F(CleanupDesktop, CleanMyMacScansShowsThePanelCleansAndCloses)
{
    TarnboltModel &model = hub->model();
    const platform::HotKeyCombination key = KeyboardShortcutOption::option(KeyboardShortcutOption::defaultID).hotKey();
    ASSERT_TRUE(hotKeys.press(key));
    ASSERT_TRUE(waitUntil([&] { return hub->isCommandWindowVisible() && hub->commandPanel()->isExposed(); }));
    QQuickItem *action = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (action = showingText(hub->commandPanel()->contentItem(), QStringLiteral("Clean My Computer"))) != nullptr;
    }, 15s));
    clickItem(*action);
    ASSERT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible(); }, 15s)) << "no hand-over to the prompt panel";

    QQuickWindow *panel = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (panel = cleanupPanel()) != nullptr; }, 20s)) << "the clean-up panel never showed";
    ASSERT_TRUE(waitUntil([&] { return model.status().startsWith(QStringLiteral("Found ")); }, 60s))
        << model.status().toStdString();
    QQuickItem *title = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (title = named(panel->contentItem(), "cleanupTitle")) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return title->property("text").toString() == QStringLiteral("Free up Space"); }));
    EXPECT_TRUE(named(panel->contentItem(), "categoryRow_Downloads"));
    // Found: every file once, though the browser's, shader, developer and
    // log caches all lie inside ~/.cache.
    const qint64 found = duBytes({home + "/.cache", home + "/.local/share/Trash", home + "/Downloads"});
    QQuickItem *subtitle = named(panel->contentItem(), "cleanupSubtitle");
    ASSERT_TRUE(subtitle);
    EXPECT_EQ(subtitle->property("text").toString(), QStringLiteral("Found ") + fileSize(found) + QStringLiteral(" of clutter"));
    // The panel sits flush left of the prompt panel.
    EXPECT_LE(panel->geometry().right(), hub->promptPanel()->geometry().left() + 20);
    saveScreenshot(panel->grabWindow(), QStringLiteral(TARNBOLT_SCREENSHOT_DIR), "cleanup-panel-scanned");

    QQuickItem *clean = named(panel->contentItem(), "cleanButton");
    ASSERT_TRUE(clean);
    const qint64 cacheBefore = duBytes({home + "/.cache"});
    clickItem(*clean);
    ASSERT_TRUE(waitUntil([&] { return model.cleanupComplete() && !model.isWorking(); }, 60s));
    EXPECT_TRUE(model.status().startsWith(QStringLiteral("Done — Moved "))) << model.status().toStdString();
    EXPECT_EQ(filesUnder(home + "/.cache"), QStringList());
    EXPECT_TRUE(QFile::exists(home + "/.local/share/Trash/files/thumbnails/large/a.png"));
    EXPECT_TRUE(QFile::exists(home + "/Downloads/setup.run"));
    ASSERT_TRUE(waitUntil([&] { return title->property("text").toString() == QStringLiteral("Cleanup Complete"); }));
    // Moved: what left ~/.cache for the Trash, each file once.
    const qint64 moved = cacheBefore - duBytes({home + "/.cache"});
    EXPECT_EQ(subtitle->property("text").toString(),
              QStringLiteral("Moved ") + fileSize(moved)
                  + QStringLiteral(" to the Trash. Put Back restores anything; empty the Trash to free the space."));
    saveScreenshot(panel->grabWindow(), QStringLiteral(TARNBOLT_SCREENSHOT_DIR), "cleanup-panel-done");

    // Clean again: the button stays; with the Trash picked it empties it.
    ASSERT_TRUE(clean->isVisible());
    EXPECT_FALSE(clean->property("usable").toBool()); // everything chosen was cleaned
    QQuickItem *trashRow = named(panel->contentItem(), QStringLiteral("categoryRow_Empty the Trash"));
    ASSERT_TRUE(trashRow);
    QQuickItem *trashBox = named(trashRow, "checkbox");
    ASSERT_TRUE(trashBox);
    clickItem(*trashBox);
    ASSERT_TRUE(waitUntil([&] { return clean->property("usable").toBool(); }));
    // The Trash's row holds what the clean moved there.
    const qint64 inTrash = duBytes({home + "/.local/share/Trash"});
    QQuickItem *selected = named(panel->contentItem(), "selectedTotal");
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->property("text").toString(), fileSize(inTrash));
    saveScreenshot(panel->grabWindow(), QStringLiteral(TARNBOLT_SCREENSHOT_DIR), "cleanup-panel-clean-again");
    const qint64 homeBefore = duBytes({home});
    clickItem(*clean);
    ASSERT_TRUE(waitUntil([&] { return model.status().startsWith(QStringLiteral("Done — Freed ")) && !model.isWorking(); }, 60s))
        << model.status().toStdString();
    EXPECT_EQ(filesUnder(home + "/.local/share/Trash"), QStringList());
    EXPECT_TRUE(QFile::exists(home + "/Downloads/setup.run"));
    ASSERT_TRUE(waitUntil([&] {
        return subtitle->property("text").toString() == QStringLiteral("Freed ") + fileSize(homeBefore - duBytes({home}));
    })) << subtitle->property("text").toString().toStdString();
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Cleanup Complete"));
    saveScreenshot(panel->grabWindow(), QStringLiteral(TARNBOLT_SCREENSHOT_DIR), "cleanup-panel-trash-emptied");

    QQuickItem *close = named(panel->contentItem(), "closeButton");
    ASSERT_TRUE(close);
    clickItem(*close);
    ASSERT_TRUE(waitUntil([&] { return cleanupPanel() == nullptr; }));
    EXPECT_FALSE(model.isCleanupMode());
    EXPECT_EQ(model.status(), QStringLiteral("Ready"));
}

TEST_F(CleanupDesktop, ThePanelLiesInsideTheAvailableAreaWhereverTheBubbleIs)
{
    // The bubble low on the screen, then high: the prompt panel beside it
    // and the clean-up panel beside that stay inside the work area (the
    // tray's strip left out), as the X server has them, also after the scan
    // changed the panel's content.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (const char *origin : {"{1800, 980}", "{1800, 40}", "{20, 980}"}) {
        SCOPED_TRACE(origin);
        hub.reset();
        settings->setValue(BubbleController::kBubbleOriginKey, QString::fromLatin1(origin));
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
        QQuickWindow *panel = startCleanup();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(waitUntil([&] { return hub->model().status().startsWith(QStringLiteral("Found ")); }, 60s))
            << hub->model().status().toStdString();
        waitUntil([] { return false; }, 500ms);
        const QRect frame = serverFrame(*panel);
        EXPECT_TRUE(available.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                               << frame.height() << " in " << available.width() << "x"
                                               << available.height();
        const QRect prompt = serverFrame(*hub->promptPanel());
        EXPECT_FALSE(frame.intersects(prompt.adjusted(24, 24, -24, -24)));
        QQuickItem *clean = named(panel->contentItem(), "cleanButton");
        ASSERT_TRUE(clean);
        const QPoint cleanAt = clean->mapToGlobal(QPointF(0, clean->height())).toPoint();
        EXPECT_LE(cleanAt.y(), available.bottom() + 1);
        saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), QStringLiteral(TARNBOLT_SCREENSHOT_DIR),
                       QStringLiteral("cleanup-placement-%1").arg(QString::fromLatin1(origin).remove(u'{').remove(u'}').remove(u' ').replace(u',', u'-')));
        hub.reset();
    }
}

} // namespace
