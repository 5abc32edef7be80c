// Small faults of the hub's panels, driven on the test desktop with the
// mouse (XTest) as a user meets them: the prompt panel's gestures pill
// follows the gesture setting, a chosen entry of the gear menu closes the
// menu, a failure whose hint names Details shows the Details control, the
// routine editor beside the compact glow pill shows all its fields, a
// routine row's "… ago" is reckoned afresh whenever the drawer shows, so is
// a clip's age whenever the prompt panel shows, and a
// click on the command window's background leaves the keyboard to its field
// while a drag there moves the window.

#include "HubDesktopHelpers.h"
#include "PanelDriving.h"
#include "XTestPointer.h"

#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"
#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"
#include "tarnbolt/gestureswindow/GestureController.h"
#include "tarnbolt/notes/ClipboardHistory.h"
#include "support/RoutineFixtures.h"

#include "util/Shared.h"
#include "platform/input/GlobalHotKeys.h"
#include "platform/settings/SettingsStore.h"
#include "util/time/Clock.h"

#include <QDir>
#include <QQuickItem>

#include <algorithm>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::test;

namespace {

using hub::settle;
using hub::shotPath;
using hub::findItem;

// Whether a visible item under `item` shows exactly `text` (or, not
// `whole`, a text holding it).
bool showsText(QQuickItem *item, const QString &text, bool whole = true)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return false;
    const QString shown = item->property("text").toString();
    if (item->width() > 0 && (whole ? shown == text : shown.contains(text)))
        return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.begin(), children.end(),
                       [&](QQuickItem *child) { return showsText(child, text, whole); });
}

class PanelFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qputenv("TARNBOLT_BASE_URL", "http://127.0.0.1:9"); }

    void SetUp() override
    {
        ASSERT_TRUE(pointer.connected());
        settings->setValue(BubbleController::kBubbleOriginKey, QStringLiteral("{1700, 900}"));
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
    }

    void TearDown() override
    {
        GestureController::shared().setEnabled(false);
        hub.reset();
    }

    KeyablePanel &openGlowPrompt()
    {
        hub->model().setBubbleStyle(QStringLiteral("glow"));
        hub->openPrompt(false);
        EXPECT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible() && hub->promptPanel()->isExposed(); }));
        settle(400);
        return *hub->promptPanel();
    }

    void clickItem(QQuickItem *item)
    {
        const QPoint at = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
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

TEST_F(PanelFaults, TheGesturesPillFollowsTheGestureSetting)
{
    GestureController &gestures = GestureController::shared();
    gestures.setEnabled(false);
    KeyablePanel &panel = openGlowPrompt();
    hub->model().setShowKeyTips(true);
    QQuickItem *tips = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tips = findItem(panel.contentItem(), QStringLiteral("keyTips"))); }));
    EXPECT_TRUE(waitUntil([&] { return showsText(tips, QStringLiteral("Turn on Gestures")); }));

    // Turned on elsewhere (the Gestures window): the pill names the key held
    // while drawing instead of offering to turn them on.
    gestures.setEnabled(true);
    EXPECT_TRUE(waitUntil([&] { return showsText(tips, QStringLiteral("Draw with Alt")); }));
    EXPECT_FALSE(showsText(tips, QStringLiteral("Turn on Gestures")));
    gestures.setTrigger(gestures::GestureTriggerKey::control);
    EXPECT_TRUE(waitUntil([&] { return showsText(tips, QStringLiteral("Draw with Ctrl")); }));
    EXPECT_TRUE(panel.grabWindow().save(shotPath("prompt-key-tips-gestures-on.png")));

    gestures.setTrigger(gestures::GestureTriggerKey::option);
    gestures.setEnabled(false);
    EXPECT_TRUE(waitUntil([&] { return showsText(tips, QStringLiteral("Turn on Gestures")); }));
}

TEST_F(PanelFaults, AChosenGearMenuEntryClosesTheMenu)
{
    KeyablePanel &panel = openGlowPrompt();
    QQuickItem *gear = findItem(panel.contentItem(), QStringLiteral("gearMenu"));
    ASSERT_NE(gear, nullptr);
    clickItem(gear);
    QQuickItem *entry = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (entry = findItem(panel.contentItem(), QStringLiteral("gear_settings"))); }));
    settle(300);
    clickItem(entry);
    // The settings open and the menu is gone, though the pointer still rests
    // where the entry was.
    EXPECT_TRUE(waitUntil([&] { return hub->model().showSettings(); }));
    EXPECT_TRUE(waitUntil([&] { return findItem(panel.contentItem(), QStringLiteral("gearMenuPopup")) == nullptr; }));
    settle(400);
    EXPECT_EQ(findItem(panel.contentItem(), QStringLiteral("gearMenuPopup")), nullptr);
    EXPECT_TRUE(panel.grabWindow().save(shotPath("prompt-gear-menu-after-settings.png")));
}

TEST_F(PanelFaults, AFailureWhoseHintNamesDetailsShowsThem)
{
    const auto key = KeyboardShortcutOption::option(KeyboardShortcutOption::defaultID).hotKey();
    ASSERT_TRUE(hotKeys.press(key));
    ASSERT_TRUE(waitUntil([&] { return hub->isCommandWindowVisible() && hub->commandPanel()->isExposed(); }));
    KeyablePanel &window = *hub->commandPanel();
    // A failure without any output, of no kind the hint knows.
    hub->model().setCommandOutput(QString());
    hub->model().setStatus(QStringLiteral("Failed — the helper stopped unexpectedly"));
    QQuickItem *hint = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (hint = findItem(window.contentItem(), QStringLiteral("errorSuggestion"))); }));
    ASSERT_TRUE(hint->property("text").toString().contains(QLatin1String("Details")));
    QQuickItem *details = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (details = findItem(window.contentItem(), QStringLiteral("detailsButton"))); }));
    settle(300);
    clickItem(details);
    QQuickItem *list = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (list = findItem(window.contentItem(), QStringLiteral("detailsList"))); }));
    EXPECT_TRUE(waitUntil([&] { return showsText(list, QStringLiteral("the helper stopped unexpectedly"), false); }));
    EXPECT_TRUE(window.grabWindow().save(shotPath("command-failure-details.png")));

    // A failure whose hint does not name Details offers none without output.
    hub->model().setStatus(QStringLiteral("Failed — permission denied"));
    EXPECT_TRUE(waitUntil([&] { return findItem(window.contentItem(), QStringLiteral("detailsButton")) == nullptr; }));
}

TEST_F(PanelFaults, TheRoutineEditorBesideTheCompactPillShowsAllItsFields)
{
    KeyablePanel &panel = openGlowPrompt();
    hub->model().setShowRoutinesDrawer(true);
    QQuickItem *add = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (add = findItem(panel.contentItem(), QStringLiteral("newRoutine"))); }));
    // The panel grows to hold the drawer and moves to keep its corner: the
    // click waits until it is done.
    settleFitted(panel, *add);
    clickItem(add);
    QQuickItem *editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = findItem(panel.contentItem(), QStringLiteral("routineEditor"))); }));
    // The panel grows again to hold the editor: on a busy machine that takes
    // longer than a moment.
    settleFitted(panel, *editor);
    // The editor is as high as its content wants, not as the pill; the
    // window holds it and lies inside the screen's free area.
    EXPECT_GE(editor->height(), editor->implicitHeight());
    const QRectF inWindow = editor->mapRectToScene(QRectF(0, 0, editor->width(), editor->height()));
    EXPECT_LE(inWindow.bottom(), panel.height() + 0.5);
    const QRect available = panel.screen()->availableGeometry();
    EXPECT_TRUE(available.contains(panel.geometry())) << panel.y() << " + " << panel.height();
    for (const char *name : {"askFirstSwitch", "scheduleSummary", "saveButton"}) {
        QQuickItem *item = findItem(editor, QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        EXPECT_LE(at.bottom(), inWindow.bottom() + 0.5) << name;
    }
    EXPECT_TRUE(panel.grabWindow().save(shotPath("routine-editor-beside-pill.png")));
}

// The hub on a clock the test moves: made before the hub, ended after it.
class PanelFaultsOnAFakeClock : public PanelFaults {
protected:
    platform::FakeClock &clock() { return static_cast<platform::FakeClock &>(*m_clock); }

private:
    platform::SharedOverride<platform::Clock> m_clock{
        std::make_unique<platform::FakeClock>(QDateTime::currentDateTimeUtc())};
};

TEST_F(PanelFaultsOnAFakeClock, ARoutineRowsRelativeTimeIsReckonedAfreshEachTimeTheDrawerShows)
{
    const RoutineRun run = test::storedRoutineRun(QString()).second;
    KeyablePanel &panel = openGlowPrompt();
    // The latest run a quarter of an hour before the clock, then the drawer
    // left closed for ten minutes.
    clock().setNow(run.date.addSecs(15 * 60));
    hub->model().setShowRoutinesDrawer(true);
    const auto shows = [&](const QString &text) {
        QQuickItem *latest = findItem(panel.contentItem(), QStringLiteral("latestText"));
        return latest && latest->property("text").toString().endsWith(text);
    };
    EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("15 minutes ago")); }));
    hub->model().setShowRoutinesDrawer(false);
    ASSERT_TRUE(waitUntil([&] { return !findItem(panel.contentItem(), QStringLiteral("latestText")); }));
    clock().advance(std::chrono::minutes(10));
    hub->model().setShowRoutinesDrawer(true);
    EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("25 minutes ago")); }))
        << findItem(panel.contentItem(), QStringLiteral("latestText"))->property("text").toString().toStdString();
}

// A clip's age ("now", "10m") is the right one the moment the prompt panel
// shows again, not the one it had when the panel was last on screen.
TEST_F(PanelFaultsOnAFakeClock, AClipsAgeIsRightTheMomentThePromptPanelShowsAgain)
{
    ClipboardHistory &history = ClipboardHistory::shared();
    history.add(QStringLiteral("the meeting notes"));
    KeyablePanel &panel = openGlowPrompt();
    const auto age = [&] {
        QQuickItem *item = findItem(panel.contentItem(), QStringLiteral("clipAge"));
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    };
    EXPECT_TRUE(waitUntil([&] { return age() == QStringLiteral("now"); })) << age().toStdString();
    hub->dismissPromptPanel();
    ASSERT_TRUE(waitUntil([&] { return !hub->isPromptPanelVisible(); }));
    clock().advance(std::chrono::minutes(10));
    hub->openPrompt(false);
    ASSERT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible() && panel.isExposed(); }));
    EXPECT_EQ(age().toStdString(), "10m");
    history.clear();
}

TEST_F(PanelFaults, AClickOnTheBackgroundKeepsTheKeyboardAndADragMovesTheWindow)
{
    XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.connected());
    KeyablePanel *opened = nullptr;
    ASSERT_NO_FATAL_FAILURE(opened = openCommandWindow(*hub, hotKeys));
    KeyablePanel &window = *opened;
    TarnboltModel &model = hub->model();
    // The shortcut's keycaps in the footer take no press: the background.
    QQuickItem *keycaps = visibleItem(window, "hotKey");
    ASSERT_NE(keycaps, nullptr);
    settleWhere(*keycaps);
    const QPoint placed = window.position();

    // A plain click there: the window stays, and what is typed next reaches
    // the field and runs as a request.
    clickItem(keycaps);
    model.setPrompt(QString());
    for (const QChar c : QStringLiteral("hello"))
        keyboard.chord({c.unicode()});
    EXPECT_TRUE(waitUntil([&] { return model.prompt() == QStringLiteral("hello"); })) << model.prompt().toStdString();
    EXPECT_EQ(window.position(), placed);

    // A drag from there takes the window along with the pointer.
    const QPoint from = keycaps->mapToGlobal(QPointF(keycaps->width() / 2, keycaps->height() / 2)).toPoint();
    pointer.moveTo(from.x(), from.y());
    settle(60);
    pointer.press();
    int step = 0;
    const bool moved = waitUntil([&] {
        // The pointer goes on to the left step by step, as a hand drags.
        step = std::min(step + 4, 120);
        pointer.moveTo(from.x() - step, from.y() - step / 4);
        return step == 120 && window.position() == placed + QPoint(-120, -30);
    });
    pointer.release();
    EXPECT_TRUE(moved) << window.position().x() << "," << window.position().y();
    model.setPrompt(QString());
    keyboard.chord({u'x'});
    EXPECT_TRUE(waitUntil([&] { return model.prompt() == QStringLiteral("x"); })) << model.prompt().toStdString();
}

} // namespace
