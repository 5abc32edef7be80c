// The window hub on the test desktop (Xvfb with a window manager): the bubble
// clicked and dragged with the mouse (XTest), its menu and styles, the
// menu-bar panel closed by a click elsewhere only while no request runs, and
// the hot key's command window.

#include "HubDesktopHelpers.h"
#include "XTestPointer.h"

#include "support/TestSupport.h"
#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/BubbleWindow.h"
#include "tarnbolt/command/HubPlacement.h"
#include "tarnbolt/command/GlobalHotKeyManager.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"
#include "tarnbolt/command/Surface.h"

#include "util/Shared.h"
#include "platform/input/GlobalHotKeys.h"
#include "platform/settings/SettingsStore.h"
#include "platform/statusitem/StatusItem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace tarnbolt;
using namespace tarnbolt::test;
using platform::SettingsStore;

namespace {

using hub::settle;

// Proves that `happened` stays false for a moment (the state a step left
// is not undone a little later).
bool staysFalse(const std::function<bool()> &happened, std::chrono::milliseconds moment = std::chrono::milliseconds(400))
{
    return !waitUntil(happened, moment);
}

// Where the X server has `window` and the pointer, for a failure's message:
// under the sanitizers at full load the prompt panel's drags have missed it
// while its own place read unchanged.
std::string serverView(const QWindow &window)
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window.winId())});
    info.waitForFinished(5000);
    QString where;
    for (const QString &line : QString::fromUtf8(info.readAllStandardOutput()).split(u'\n')) {
        if (line.contains(QLatin1String("Absolute upper-left")) || line.contains(QLatin1String("Map State")))
            where += line.trimmed() + QLatin1String("; ");
    }
    return QStringLiteral("X server: %1Qt: %2,%3; pointer %4,%5")
        .arg(where)
        .arg(window.position().x())
        .arg(window.position().y())
        .arg(QCursor::pos().x())
        .arg(QCursor::pos().y())
        .toStdString();
}

// The bubble's remembered place in every test.
const QPoint kBubbleOrigin(600, 400);

class HubDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Nothing the hub records may leave this machine.
        qputenv("TARNBOLT_BASE_URL", "http://127.0.0.1:9");
    }

    void SetUp() override
    {
        ASSERT_TRUE(pointer.connected());
        settings->setValue(BubbleController::kBubbleOriginKey,
                           BubbleController::originText(kBubbleOrigin));
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
    }

    void TearDown() override { hub.reset(); }

    void showBubble()
    {
        hub->showBubbleIfWanted();
        // On screen where it was put, the window manager done with it.
        ASSERT_TRUE(waitUntil([&] { return hub->bubble().isExposed() && bubbleFrame().topLeft() == kBubbleOrigin; }));
    }

    QRect bubbleFrame() { return hub->bubble().geometry(); }

    platform::SharedOverride<SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::FakeGlobalHotKeys hotKeys;
    XTestPointer pointer;
    std::unique_ptr<BubbleController> hub;
};

TEST_F(HubDesktop, TheBubbleIsAFloatingWindowAtItsRememberedPlace)
{
    showBubble();
    EXPECT_EQ(bubbleFrame(), QRect(600, 400, 46, 46));
    EXPECT_TRUE(hub->bubble().property("tarnboltBubble").toBool());
    EXPECT_TRUE(hub->bubble().flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(hub->bubble().flags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

TEST_F(HubDesktop, APressWithoutMovementIsAClickAndADragMovesTheBubbleAndThePanel)
{
    showBubble();

    // A press that moves 2 before its release: a click opens the prompt panel beside the bubble.
    pointer.moveTo(623, 423);
    pointer.press();
    pointer.moveTo(625, 424);
    pointer.release();
    ASSERT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible(); }));
    EXPECT_EQ(bubbleFrame().topLeft(), QPoint(600, 400));
    KeyablePanel &prompt = *hub->promptPanel();
    const QSizeF size(prompt.size());
    const QRectF expected = HubPlacement::fitOnScreen(HubPlacement::promptBesideBubble(QRectF(600, 400, 46, 46), size));
    EXPECT_TRUE(waitUntil([&] { return QRectF(prompt.geometry()) == expected; }))
        << prompt.geometry().x() << "," << prompt.geometry().y();
    const QPoint promptBefore = prompt.position();

    // A press that moves 4 and then further drags: the bubble follows the
    // pointer exactly, the open panel travels along, and nothing is clicked.
    pointer.moveTo(623, 423);
    pointer.press();
    pointer.moveTo(627, 423);
    pointer.moveTo(650, 440);
    pointer.moveTo(673, 453);
    pointer.release();
    ASSERT_TRUE(waitUntil([&] { return bubbleFrame().topLeft() == QPoint(650, 430); }))
        << bubbleFrame().x() << "," << bubbleFrame().y();
    EXPECT_TRUE(waitUntil([&] {
        return settings->stringValue(BubbleController::kBubbleOriginKey) == QStringLiteral("{650, 430}");
    }));
    EXPECT_TRUE(waitUntil([&] { return prompt.position() == promptBefore + QPoint(50, 30); }))
        << prompt.position().x() << "," << prompt.position().y();
    EXPECT_TRUE(staysFalse([&] { return !hub->isPromptPanelVisible(); }));

    // Another click on the bubble closes the panel.
    pointer.click(673, 453);
    EXPECT_TRUE(waitUntil([&] { return !hub->isPromptPanelVisible(); }));
}

TEST_F(HubDesktop, TheRightClickMenuHidesTheBubble)
{
    showBubble();
    pointer.click(623, 423, 3);
    QMenu &menu = hub->bubble().contextMenu();
    ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
    QStringList titles;
    for (QAction *action : menu.actions())
        titles << (action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(titles, (QStringList{"Hide Tarnbolt", "—", "Quit Tarnbolt"}));

    menu.actions().first()->trigger();
    menu.hide();
    EXPECT_TRUE(waitUntil([&] { return !hub->bubble().isVisible(); }));
    EXPECT_EQ(settings->boolValue(BubbleController::kBubbleVisibleKey), false);
    // Hidden from the bubble's own menu: no hint.
    EXPECT_EQ(hub->hideHint(), nullptr);

    // The next start keeps it hidden.
    hub.reset();
    hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
    hub->showBubbleIfWanted();
    EXPECT_TRUE(staysFalse([&] { return hub->bubble().isVisible(); }));
}

TEST_F(HubDesktop, HidingFromThePromptPanelShowsTheHintOnce)
{
    showBubble();
    hub->openPrompt(false);
    ASSERT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible(); }));
    hub->hideFromPrompt();
    EXPECT_FALSE(hub->isPromptPanelVisible());
    EXPECT_FALSE(hub->bubble().isVisible());
    ASSERT_NE(hub->hideHint(), nullptr);
    QQuickView &hint = *hub->hideHint();
    EXPECT_TRUE(waitUntil([&] { return hint.isExposed(); }));
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(hint.position(), HubPlacement::hideHintOrigin(QRectF(visible), QSizeF(hint.size())).toPoint());
    EXPECT_TRUE(hint.flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(settings->boolValue(BubbleController::kHideBubbleHintShownKey), true);

    hint.hide();
    hub->setBubbleVisible(true);
    hub->openPrompt(false);
    hub->hideFromPrompt();
    EXPECT_FALSE(hint.isVisible()); // once only
}

TEST_F(HubDesktop, AStyleChangeResizesTheBubbleAboutItsCentre)
{
    showBubble();
    const QPoint centre = bubbleFrame().center();
    hub->model().setBubbleStyle(QStringLiteral("black"));
    ASSERT_TRUE(waitUntil([&] { return bubbleFrame().size() == QSize(58, 58); }));
    EXPECT_EQ(bubbleFrame().topLeft(), QPoint(594, 394));
    EXPECT_EQ(hub->bubble().look().style(), QStringLiteral("black"));

    hub->model().setBubbleStyle(QStringLiteral("glass"));
    EXPECT_TRUE(waitUntil([&] { return hub->bubble().look().style() == QStringLiteral("glass"); }));
    EXPECT_EQ(bubbleFrame(), QRect(594, 394, 58, 58));

    hub->model().setBubbleStyle(QStringLiteral("glow"));
    ASSERT_TRUE(waitUntil([&] { return bubbleFrame().size() == QSize(46, 46); }));
    EXPECT_EQ(bubbleFrame().center(), centre);
}

TEST_F(HubDesktop, AClickElsewhereClosesTheMenuBarPanelOnlyWhileNoRequestRuns)
{
    platform::FakeStatusItem tray;
    tray.setVisible(true);
    hub->setStatusButton(&tray);

    // The tray does not tell where its icon is: the panel hangs under the pointer.
    pointer.moveTo(1500, 40);
    ASSERT_TRUE(waitUntil([] { return QCursor::pos() == QPoint(1500, 40); }));
    hub->showMenuBarPanel();
    ASSERT_TRUE(waitUntil([&] { return hub->isMenuBarPanelVisible() && hub->menuBarPanel()->isExposed(); }));
    KeyablePanel &panel = *hub->menuBarPanel();
    const QRectF expected = HubPlacement::fitOnScreen(
        HubPlacement::menuBarPanelUnderStatusItem(QRectF(1500, 40, 1, 1), QSizeF(panel.size())));
    EXPECT_TRUE(waitUntil([&] { return QRectF(panel.geometry()) == expected; }))
        << panel.geometry().x() << "," << panel.geometry().y();
    settle(300);

    // A click inside the panel is not a click elsewhere.
    const QPoint inside = panel.geometry().center();
    pointer.click(inside.x(), inside.y() + panel.height() / 3);
    settle(300);
    EXPECT_TRUE(hub->isMenuBarPanelVisible());

    // A point clearly outside the panel, which grows when a request's task
    // card takes the library's place.
    const auto clickElsewhere = [&] {
        const QRect around = panel.geometry().adjusted(-40, -40, 40, 40);
        for (const QPoint p : {QPoint(200, 700), QPoint(20, 20), QPoint(20, 1000), QPoint(1000, 20)}) {
            if (!around.contains(p)) {
                pointer.click(p.x(), p.y());
                return;
            }
        }
        ADD_FAILURE() << "no point outside the panel";
    };

    // While a request runs, the panel stays.
    hub->model().setIsWorking(true);
    clickElsewhere();
    settle(400);
    EXPECT_TRUE(hub->isMenuBarPanelVisible());

    hub->model().setIsWorking(false);
    clickElsewhere();
    EXPECT_TRUE(waitUntil([&] { return !hub->isMenuBarPanelVisible(); }));

    // Opened again: the watch is back.
    hub->showMenuBarPanel();
    hub->showMenuBarPanel(); // twice: still one watch
    ASSERT_TRUE(waitUntil([&] { return hub->isMenuBarPanelVisible() && panel.isExposed(); }));
    settle(300);
    clickElsewhere();
    EXPECT_TRUE(waitUntil([&] { return !hub->isMenuBarPanelVisible(); }));
}

TEST_F(HubDesktop, TheMenuBarPanelsCallbacks)
{
    platform::FakeStatusItem tray;
    tray.setVisible(true);
    hub->setStatusButton(&tray);
    pointer.moveTo(1500, 40);
    ASSERT_TRUE(waitUntil([] { return QCursor::pos() == QPoint(1500, 40); }));
    hub->showMenuBarPanel();
    ASSERT_TRUE(waitUntil([&] { return hub->isMenuBarPanelVisible(); }));

    // The bubble switch flips the bubble and leaves the panel open.
    EXPECT_FALSE(hub->isBubbleVisible());
    hub->menuBarToggleBubble();
    EXPECT_TRUE(hub->isBubbleVisible());
    EXPECT_TRUE(hub->isMenuBarPanelVisible());
    hub->menuBarToggleBubble();
    EXPECT_FALSE(hub->isBubbleVisible());
    EXPECT_EQ(settings->boolValue(BubbleController::kBubbleVisibleKey), false);

    // A run while a request runs opens the prompt panel, but the text is dropped.
    hub->model().setPrompt(QStringLiteral("the running request"));
    hub->model().setIsWorking(true);
    hub->runFromMenuBar(QStringLiteral("open mail"));
    ASSERT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible(); }));
    EXPECT_FALSE(hub->isMenuBarPanelVisible());
    EXPECT_EQ(hub->model().prompt(), QStringLiteral("the running request"));

    // With the bubble hidden the prompt panel hangs under the tray's anchor:
    // its right edge 40 right of it, its top 8 below it.
    KeyablePanel &prompt = *hub->promptPanel();
    const QRectF expected = HubPlacement::fitOnScreen(
        HubPlacement::promptUnderStatusItem(QRectF(1500, 40, 1, 1), QSizeF(prompt.size())));
    EXPECT_TRUE(waitUntil([&] { return QRectF(prompt.geometry()) == expected; }))
        << prompt.geometry().x() << "," << prompt.geometry().y();
}

TEST_F(HubDesktop, ThePromptPanelMovesByItsBackgroundButNotByItsField)
{
    // The classic layout, whose header title is background.
    hub->model().setBubbleStyle(QStringLiteral("black"));
    hub->model().setPrompt(QStringLiteral("some words to select in the request field"));
    hub->openPrompt(false);
    ASSERT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible() && hub->promptPanel()->isExposed(); }));
    KeyablePanel &prompt = *hub->promptPanel();
    QQuickItem *view = prompt.rootObject();
    ASSERT_NE(view, nullptr);
    // The composer's field: the glow layout's field shares its name.
    auto *composer = view->findChild<QQuickItem *>(QStringLiteral("composer"));
    ASSERT_NE(composer, nullptr);
    auto *fieldItem = composer->findChild<QQuickItem *>(QStringLiteral("promptField"));
    auto *titleItem = view->findChild<QQuickItem *>(QStringLiteral("title"));
    ASSERT_TRUE(fieldItem && titleItem);
    // Shown: the request field takes the focus.
    EXPECT_TRUE(waitUntil([&] { return fieldItem->hasActiveFocus(); }));
    settle(300);
    const QPoint start = prompt.position();
    const auto centreOf = [](QQuickItem *item) {
        return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    };

    // The field takes the press: a selection drag at a hand's pace selects
    // text and moves nothing, neither during the drag nor after it. (The text
    // area grabs the press but leaves the event unaccepted. Were that taken
    // for background, the window manager would drag the panel along, or, if
    // the release came first, keep the move pending so that the title drag
    // below jumped by the field press's offset.)
    const QPoint field = centreOf(fieldItem);
    pointer.moveTo(field.x(), field.y());
    pointer.press();
    settle(100);
    for (int step = 1; step <= 4; ++step) {
        pointer.moveTo(field.x() - 10 * step, field.y() + 8 * step);
        settle(30);
    }
    EXPECT_EQ(prompt.position(), start);
    pointer.release();
    settle(300);
    EXPECT_TRUE(waitUntil([&] { return !fieldItem->property("selectedText").toString().isEmpty(); }, std::chrono::seconds(3)))
        << serverView(prompt);
    EXPECT_EQ(prompt.position(), start);

    // The title is background: the window manager moves the panel by this
    // drag alone.
    const QPoint title = centreOf(titleItem);
    pointer.moveTo(title.x(), title.y());
    pointer.press();
    for (int step = 1; step <= 6; ++step) {
        pointer.moveTo(title.x() - 10 * step, title.y() + 5 * step);
        settle(30);
    }
    pointer.release();
    // The window manager takes over from the pointer's place when its move
    // starts, so the panel follows the part of the drag after that.
    ASSERT_TRUE(waitUntil([&] {
        const QPoint moved = prompt.position() - start;
        return moved.x() < 0 && moved.x() >= -60 && moved.y() > 0 && moved.y() <= 30;
    })) << start.x() << "," << start.y() << " to " << prompt.position().x() << "," << prompt.position().y() << "; "
        << serverView(prompt);
    settle(300);

    // Moved, the field still takes the press.
    const QPoint moved = prompt.position();
    const QPoint again = centreOf(fieldItem);
    pointer.moveTo(again.x(), again.y());
    pointer.press();
    settle(100);
    pointer.moveTo(again.x() - 40, again.y() + 30);
    settle(100);
    pointer.release();
    settle(300);
    EXPECT_EQ(prompt.position(), moved);
}

TEST_F(HubDesktop, TheCommandWindowIsMadeAheadUnseenAndTheHotKeyShowsThatWindow)
{
    ASSERT_TRUE(waitUntil([&] { return hub->commandPanel() != nullptr; }));
    QPointer<KeyablePanel> made = hub->commandPanel();
    // Loaded and known to the desktop, but not shown and without the keyboard.
    ASSERT_NE(made->rootObject(), nullptr);
    EXPECT_NE(made->handle(), nullptr);
    EXPECT_TRUE(staysFalse([&] { return made->isVisible() || made->isExposed(); }));
    EXPECT_NE(QGuiApplication::focusWindow(), made.data());
    EXPECT_FALSE(hub->otherSurfaceVisible());

    const platform::HotKeyCombination key = KeyboardShortcutOption::option(KeyboardShortcutOption::defaultID).hotKey();
    ASSERT_TRUE(hotKeys.press(key));
    ASSERT_TRUE(waitUntil([&] { return hub->isCommandWindowVisible() && made && made->isExposed(); }));
    EXPECT_EQ(hub->commandPanel(), made.data());
}

TEST_F(HubDesktop, TheHotKeyOpensAndClosesTheCommandWindowCentredAboveTheMiddle)
{
    const platform::HotKeyCombination key = KeyboardShortcutOption::option(KeyboardShortcutOption::defaultID).hotKey();
    ASSERT_EQ(hotKeys.grabbed(), QList<platform::HotKeyCombination>{key});
    hub->openPrompt(false);
    ASSERT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible(); }));

    ASSERT_TRUE(hotKeys.press(key));
    ASSERT_TRUE(waitUntil([&] { return hub->isCommandWindowVisible(); }));
    EXPECT_FALSE(hub->isPromptPanelVisible()); // opening the command window closes the prompt panel
    KeyablePanel &window = *hub->commandPanel();
    ASSERT_NE(window.rootObject(), nullptr);
    // 620 wide, and as high as its content wants but at least 320, bounded
    // by the screen's free area less its margins (at scale 2 a 1366 x 768
    // screen is 683 x 384 of the program's units), whole inside that area.
    // The area is read again while waiting: a panel that reserves its edge
    // after the window opened (on a loaded machine the desktop's panel may
    // come late) moves the window in only as far as it must, so it is then
    // where it was centred on the whole screen, kept inside the area. The
    // area is the one the window manager publishes (Qt's) or, where that
    // comes late, the one the desktop's panel reserves (the program's own
    // reading of the desktop).
    QRectF visible;
    QSizeF size;
    QRect centred;
    EXPECT_TRUE(waitUntil([&] {
        const QRectF published(QGuiApplication::primaryScreen()->availableGeometry());
        const QRectF reserved = SurfaceFrames::visibleFrameOf(QGuiApplication::primaryScreen());
        for (const QRectF &area : {published, reserved}) {
            visible = area;
            const qreal fitting = window.rootObject()->implicitHeight();
            size = HubPlacement::boundedToScreen(HubPlacement::commandWindowSize(fitting), visible);
            centred = HubPlacement::commandWindowFrame(visible, size).toAlignedRect();
            const QRectF whole(QGuiApplication::primaryScreen()->geometry());
            const QRect beforeThePanel = HubPlacement::commandWindowKeptInside(
                HubPlacement::commandWindowFrame(whole, HubPlacement::boundedToScreen(
                                                            HubPlacement::commandWindowSize(fitting), whole)),
                fitting, visible).toAlignedRect();
            if (window.geometry() == centred || window.geometry() == beforeThePanel)
                return true;
        }
        return false;
    })) << "at " << window.geometry().x() << "," << window.geometry().y() << " " << window.width() << "x"
        << window.height() << ", centred " << centred.x() << "," << centred.y() << " " << centred.width() << "x"
        << centred.height() << " in " << visible.x() << "," << visible.y() << " " << visible.width() << "x"
        << visible.height();
    EXPECT_GE(size.height(), std::min<qreal>(320, visible.height() - 16));
    EXPECT_EQ(window.width(), 620);
    EXPECT_TRUE(visible.adjusted(8, 8, -8, -8).contains(QRectF(window.geometry())))
        << window.geometry().x() << "," << window.geometry().y() << " " << window.width() << "x" << window.height()
        << " in " << visible.x() << "," << visible.y() << " " << visible.width() << "x" << visible.height();
    // Shown: the request field takes the focus.
    auto *field = window.rootObject()->findChild<QQuickItem *>(QStringLiteral("promptField"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));

    ASSERT_TRUE(hotKeys.press(key));
    EXPECT_TRUE(waitUntil([&] { return !hub->isCommandWindowVisible(); }));

    // A new shortcut replaces the old one.
    hub->model().setCommandShortcutID(QStringLiteral("controlSpace"));
    const platform::HotKeyCombination control = KeyboardShortcutOption::option(QStringLiteral("controlSpace")).hotKey();
    EXPECT_TRUE(waitUntil([&] { return hotKeys.grabbed() == QList<platform::HotKeyCombination>{control}; }));
}

} // namespace
