// The hub's panels on the test desktop, used with the mouse (XTest) the way a
// user does: clicks on the command window's suggestion rows, the emoji menu
// of the shortcut form, emoji drawn in colour, menus and tooltips in the
// design kit's dark look, the logo badge in every header, and a folder
// dropped from a file manager. Screenshots go to the build folder
// (screenshots/) for people to look at.

#include "HubDesktopHelpers.h"
#include "XTestPointer.h"

#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"
#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/BubbleWindow.h"
#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"
#include "tarnbolt/command/PromptPresenter.h"
#include "tarnbolt/command/QuickActions.h"

#include "util/Shared.h"
#include "platform/input/GlobalHotKeys.h"
#include "platform/settings/SettingsStore.h"

#include <QDir>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::test;

namespace {

using hub::settle;
using hub::shotPath;

// The visible item of that name in the panel, popups included (they are
// children of the window's content item).
QQuickItem *findItem(KeyablePanel &panel, const QString &name)
{
    return test::findItem(panel.contentItem(), name, test::Visibility::visibleOnly);
}

using hub::findItem;

QPoint centreOf(QQuickItem *item)
{
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

QRectF inWindow(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

bool isDark(const QColor &color)
{
    return color.lightness() < 80;
}

class PanelDetails : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Nothing the hub sends may leave this machine; a request fails at once.
        qputenv("TARNBOLT_BASE_URL", "http://127.0.0.1:9");
    }

    void SetUp() override
    {
        ASSERT_TRUE(pointer.connected());
        settings->setValue(BubbleController::kBubbleOriginKey, QStringLiteral("{1700, 900}"));
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
    }

    void TearDown() override { hub.reset(); }

    KeyablePanel &openCommandWindow()
    {
        const auto key = KeyboardShortcutOption::option(KeyboardShortcutOption::defaultID).hotKey();
        EXPECT_TRUE(hotKeys.press(key));
        EXPECT_TRUE(waitUntil([&] { return hub->isCommandWindowVisible() && hub->commandPanel()->isExposed(); }));
        settle(300);
        return *hub->commandPanel();
    }

    // The classic prompt panel (the black bubble's layout), shown and settled.
    KeyablePanel &openClassicPrompt()
    {
        hub->model().setBubbleStyle(QStringLiteral("black"));
        hub->openPrompt(false);
        EXPECT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible() && hub->promptPanel()->isExposed(); }));
        settle(400);
        return *hub->promptPanel();
    }

    void clickItem(QQuickItem *item)
    {
        const QPoint at = centreOf(item);
        pointer.moveTo(at.x() - 6, at.y() - 3);
        settle(40);
        pointer.moveTo(at.x(), at.y());
        settle(60);
        pointer.press();
        settle(70);
        pointer.release();
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::FakeGlobalHotKeys hotKeys;
    XTestPointer pointer;
    std::unique_ptr<BubbleController> hub;
};

TEST_F(PanelDetails, EveryClickOnASuggestionRowRunsThatRow)
{
    KeyablePanel &window = openCommandWindow();
    // The rows that put their prompt into the field and run it (the direct
    // actions hand over to the prompt panel; the form filler asks first).
    const QList<QuickAction> actions = TarnboltQuickActions::pinnedForCommandWindow();
    QList<int> rows;
    for (int i = 0; i < actions.size(); ++i) {
        if (!actions[i].directAction && actions[i].label != QLatin1String("Fill Job Form"))
            rows.append(i);
    }
    ASSERT_GE(rows.size(), 2);

    int landed = 0;
    for (int click = 0; click < 14; ++click) {
        const int row = rows[click % rows.size()];
        QQuickItem *item = findItem(window, QStringLiteral("suggestion_%1").arg(row));
        ASSERT_NE(item, nullptr) << row;
        clickItem(item);
        if (waitUntil([&] { return hub->model().prompt() == actions[row].prompt; }, std::chrono::seconds(3)))
            ++landed;
        // The request fails against the closed port; the window goes back
        // to its six suggestions.
        ASSERT_TRUE(waitUntil([&] { return !hub->model().isWorking(); }, std::chrono::seconds(60)));
        hub->model().setPrompt(QString());
        hub->model().setCommandOutput(QString());
        hub->model().setStatus(QStringLiteral("Ready"));
        ASSERT_TRUE(waitUntil([&] {
            return findItem(window, QStringLiteral("suggestion_%1").arg(actions.size() - 1)) != nullptr;
        }));
        settle(150);
    }
    EXPECT_EQ(landed, 14);
}

TEST_F(PanelDetails, TheLogoBadgeHeadsTheCommandWindowAndBothPromptLayouts)
{
    const auto expectBadge = [](KeyablePanel &panel, qreal side, const char *where) {
        QQuickItem *badge = findItem(panel, QStringLiteral("logoBadge"));
        ASSERT_NE(badge, nullptr) << where;
        EXPECT_EQ(badge->width(), side) << where;
        // The badge's bars: yellow on top, red at the bottom.
        QQuickItem *top = findItem(badge, QStringLiteral("bar0"));
        QQuickItem *bottom = findItem(badge, QStringLiteral("bar3"));
        ASSERT_TRUE(top && bottom) << where;
        EXPECT_EQ(top->property("color").value<QColor>(), Brand::yellow()) << where;
        EXPECT_EQ(bottom->property("color").value<QColor>(), Brand::red()) << where;
    };
    expectBadge(openCommandWindow(), 32, "command window");
    hub->closeCommandWindow();
    expectBadge(openClassicPrompt(), 36, "prompt panel");
    hub->dismissPromptPanel();
    hub->model().setBubbleStyle(QStringLiteral("glow"));
    hub->openPrompt(false);
    ASSERT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible() && hub->promptPanel()->isExposed(); }));
    settle(300);
    expectBadge(*hub->promptPanel(), 26, "glow pill");
}

TEST_F(PanelDetails, TheEmojiMenuFitsItsPanelAndEmojiAreDrawnInColour)
{
    // A shortcut whose emoji the text font also has (in black outlines).
    hub->model().addShortcut(QStringLiteral("\u26A1"), QStringLiteral("Zap"), QStringLiteral("Do it fast"));
    KeyablePanel &panel = openClassicPrompt();
    QQuickItem *create = findItem(panel, QStringLiteral("createButton"));
    ASSERT_NE(create, nullptr);
    clickItem(create);
    ASSERT_TRUE(waitUntil([&] { return findItem(panel, QStringLiteral("manageView")) != nullptr; }));
    settle(400);

    // The row's emoji shows the emoji font's yellow.
    QQuickItem *row = findItem(panel, QStringLiteral("shortcutRow_Zap"));
    ASSERT_NE(row, nullptr);
    QQuickItem *emoji = findItem(row, QStringLiteral("emoji"));
    ASSERT_NE(emoji, nullptr);
    // The view slides in; on a busy machine its first frames may still be
    // under way, so look until the glyph shows (or the deadline passes).
    QImage shot;
    const auto yellowPixels = [&] {
        shot = panel.grabWindow();
        const QRect glyph = inWindow(emoji).toAlignedRect().intersected(shot.rect());
        int yellow = 0;
        for (int y = glyph.top(); y <= glyph.bottom(); ++y) {
            for (int x = glyph.left(); x <= glyph.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                yellow += c.red() > 190 && c.green() > 130 && c.blue() < 110 ? 1 : 0;
            }
        }
        return yellow;
    };
    EXPECT_TRUE(waitUntil([&] { return yellowPixels() > 10; })) << "the emoji is not drawn in colour";
    EXPECT_TRUE(shot.save(shotPath("prompt-manage-shortcuts.png")));

    // The menu of twenty emoji opens inside the panel's window, whole.
    QQuickItem *picker = findItem(panel, QStringLiteral("emojiPicker"));
    ASSERT_NE(picker, nullptr);
    clickItem(picker);
    ASSERT_TRUE(waitUntil([&] { return findItem(panel, QStringLiteral("emojiOption_19")) != nullptr; }));
    settle(300);
    const QRectF windowRect(0, 0, panel.width(), panel.height());
    for (int i = 0; i < 20; ++i) {
        QQuickItem *option = findItem(panel, QStringLiteral("emojiOption_%1").arg(i));
        ASSERT_NE(option, nullptr) << i;
        EXPECT_TRUE(windowRect.contains(inWindow(option))) << "emoji " << i << " is cut off";
    }
    EXPECT_TRUE(panel.grabWindow().save(shotPath("prompt-emoji-menu.png")));

    // The last one, the cloud, is chosen with a click.
    clickItem(findItem(panel, QStringLiteral("emojiOption_19")));
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem *shown = findItem(panel, QStringLiteral("formEmoji"));
        return shown && shown->property("text").toString() == QStringLiteral("\u2601");
    }));
}

TEST_F(PanelDetails, MenusAndTooltipsWearTheDesignKitsDarkLook)
{
    KeyablePanel &panel = openClassicPrompt();

    // A tooltip: hovering the Create button for its delay.
    QQuickItem *create = findItem(panel, QStringLiteral("createButton"));
    ASSERT_NE(create, nullptr);
    const QPoint at = centreOf(create);
    pointer.moveTo(at.x() - 4, at.y());
    settle(50);
    pointer.moveTo(at.x(), at.y());
    QQuickItem *tip = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QQuickItem *child : panel.contentItem()->childItems()) {
            for (QQuickItem *popup : child->childItems()) {
                if (popup->isVisible() && QByteArray(popup->metaObject()->className()).contains("PopupItem"))
                    tip = popup;
            }
        }
        return tip != nullptr && tip->opacity() == 1;
    }));
    // Once it has found its place and drawn, its card is dark.
    QColor tipBackground;
    EXPECT_TRUE(waitUntil([&] {
        const QImage shot = panel.grabWindow();
        const QRect tipRect = inWindow(tip).toAlignedRect();
        tipBackground = shot.pixelColor(tipRect.left() + 3, tipRect.top() + 3);
        return isDark(tipBackground) && shot.save(shotPath("prompt-tooltip.png"));
    })) << tipBackground.name().toStdString();

    // The model picker's menu.
    pointer.moveTo(5, 5);
    QQuickItem *choice = findItem(panel, QStringLiteral("modelChoice"));
    ASSERT_NE(choice, nullptr);
    clickItem(choice);
    QQuickItem *menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QQuickItem *child : panel.contentItem()->childItems()) {
            for (QQuickItem *popup : child->childItems()) {
                if (popup->isVisible() && popup->height() > 60
                    && QByteArray(popup->metaObject()->className()).contains("PopupItem"))
                    menu = popup;
            }
        }
        return menu != nullptr && menu->opacity() == 1;
    }));
    settle(200);
    const QImage menuShot = panel.grabWindow();
    EXPECT_TRUE(menuShot.save(shotPath("prompt-model-menu.png")));
    const QRect menuRect = inWindow(menu).toAlignedRect();
    const QColor menuBackground = menuShot.pixelColor(menuRect.right() - 8, menuRect.center().y());
    EXPECT_TRUE(isDark(menuBackground)) << menuBackground.name().toStdString();
    pointer.click(5, 5);
    hub->dismissPromptPanel();

    // The bubble's own menu, a widget menu.
    hub->showBubbleIfWanted();
    ASSERT_TRUE(waitUntil([&] { return hub->bubble().isExposed(); }));
    settle(200);
    const QPoint bubble = hub->bubble().geometry().center();
    pointer.click(bubble.x(), bubble.y(), 3);
    QMenu &bubbleMenu = hub->bubble().contextMenu();
    ASSERT_TRUE(waitUntil([&] { return bubbleMenu.isVisible(); }));
    settle(200);
    const QImage widgetShot = bubbleMenu.grab().toImage();
    EXPECT_TRUE(widgetShot.save(shotPath("bubble-menu.png")));
    const QColor widgetBackground = widgetShot.pixelColor(widgetShot.width() - 6, widgetShot.height() / 2);
    EXPECT_TRUE(isDark(widgetBackground)) << widgetBackground.name().toStdString();
    bubbleMenu.hide();
}

TEST_F(PanelDetails, AFolderDroppedWithoutItsSlashIsTreatedAsAFolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Holiday photos")));
    const QUrl folder = QUrl::fromLocalFile(home.path() + QStringLiteral("/Holiday photos"));
    ASSERT_FALSE(folder.path().endsWith(QLatin1Char('/')));

    KeyablePanel &panel = openClassicPrompt();
    QQuickItem *field = findItem(panel, QStringLiteral("promptField"));
    ASSERT_NE(field, nullptr);
    // What a file manager's drop delivers to the window.
    const QPointF at = field->mapToScene(QPointF(field->width() / 2, field->height() / 2));
    QMimeData data;
    data.setUrls({folder});
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &drop);

    // A folder: its icon, and the folder's one suggestion.
    PromptPresenter &presenter = hub->promptPresenter();
    EXPECT_TRUE(waitUntil([&] { return presenter.selectedFileIcons() == QStringList{QStringLiteral("folder.fill")}; }))
        << presenter.selectedFileIcons().join(',').toStdString();
    EXPECT_TRUE(waitUntil([&] { return findItem(panel, QStringLiteral("fileSuggestion_zip")) != nullptr; }));
    EXPECT_EQ(findItem(panel, QStringLiteral("fileSuggestion_rename")), nullptr);
    EXPECT_EQ(hub->model().selectedFiles().size(), 1);
    settle(200);
    EXPECT_TRUE(panel.grabWindow().save(shotPath("prompt-dropped-folder.png")));
}

} // namespace
