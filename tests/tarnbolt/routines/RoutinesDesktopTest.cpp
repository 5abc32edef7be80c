// The routines drawer on the test desktop, used through the hub as a user
// uses it: the bubble clicked open, the routines pill clicked, a routine made
// in the editor with the mouse (XTest) and the keyboard (xdotool) and saved
// with Ctrl+Return, then its row expanded to show its history. Screenshots
// of the drawer, the editor and a row with history go to screenshots/.

#include "tarnbolt/app/PanelDriving.h"
#include "tarnbolt/app/XTestPointer.h"

#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"
#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/BubbleWindow.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/routines/RoutineStore.h"

#include "platform/input/GlobalHotKeys.h"
#include "platform/panels/Compositing.h"
#include "platform/settings/SettingsStore.h"
#include "util/Shared.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QScreen>

#include <gtest/gtest.h>

namespace tarnbolt {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;
using test::XTestPointer;

void settle(std::chrono::milliseconds ms)
{
    waitUntil([] { return false; }, ms);
}

QString shotPath(const char *name)
{
    const QString suffix = platform::Compositing::shared().isActive() ? QStringLiteral("-compositor") : QString();
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    QString file = QString::fromUtf8(name);
    file.insert(file.lastIndexOf(u'.'), suffix);
    return QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/") + file;
}

void xdotool(const QStringList &arguments)
{
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

QPoint centreOf(QQuickItem *item)
{
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

class RoutinesDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pointer.connected());
        qputenv("TARNBOLT_BASE_URL", "http://127.0.0.1:9");
        settings->setValue(BubbleController::kBubbleOriginKey, QStringLiteral("{1700, 300}"));
        settings->setValue(RoutineStore::kLoginAskedKey, true);
        RoutineStore::shared().reload();
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
        hub->model().setBubbleStyle(QStringLiteral("black"));
        pointer.moveTo(200, 700);
    }
    void TearDown() override { hub.reset(); }

    RoutineStore &store() { return RoutineStore::shared(); }
    KeyablePanel &panel() { return *hub->promptPanel(); }
    QQuickItem *find(const QString &name)
    {
        return hub->promptPanel() ? test::findItem(panel().contentItem(), name, test::Visibility::visibleOnly)
                                  : nullptr;
    }
    // Waits for the visible item and clicks its centre (or a point in it).
    bool click(const QString &name, std::optional<QPointF> at = std::nullopt)
    {
        QQuickItem *item = nullptr;
        if (!waitUntil([&] { return (item = find(name)) != nullptr; }, 10s))
            return false;
        // The panel may still be growing or moving (the drawer widens it to
        // the left): the user clicks once the item stays at one place.
        test::settleWhere(*item);
        const QPoint point = at ? item->mapToGlobal(*at).toPoint() : centreOf(item);
        pointer.moveTo(point.x() - 5, point.y() - 2);
        settle(50ms);
        pointer.moveTo(point.x(), point.y());
        settle(80ms);
        pointer.press();
        settle(60ms);
        pointer.release();
        settle(150ms);
        return true;
    }
    bool shot(const char *name)
    {
        settle(400ms);
        const QRect frame = panel().geometry();
        const QImage image = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                                 .toImage();
        return !image.isNull() && image.save(shotPath(name));
    }
    void openPanelFromTheBubble()
    {
        hub->showBubbleIfWanted();
        ASSERT_TRUE(waitUntil([&] { return hub->bubble().isExposed(); }, 10s));
        const QPoint bubble = hub->bubble().geometry().center();
        pointer.click(bubble.x(), bubble.y());
        ASSERT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible() && panel().isExposed(); }, 10s));
        settle(400ms);
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::FakeGlobalHotKeys hotKeys;
    XTestPointer pointer;
    std::unique_ptr<BubbleController> hub;
};

TEST_F(RoutinesDesktop, AUserMakesARoutineInTheDrawerWithTheMouseAndKeyboard)
{
    openPanelFromTheBubble();
    const int closedWidth = panel().width();

    // The pill opens the drawer beside the panel, which widens to the left.
    ASSERT_TRUE(click(QStringLiteral("routinesPill")));
    ASSERT_TRUE(waitUntil([&] { return hub->model().showRoutinesDrawer() && find(QStringLiteral("routineList")); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return panel().width() == closedWidth + 310; }, 10s)) << panel().width();
    EXPECT_TRUE(find(QStringLiteral("emptyState")));
    EXPECT_TRUE(shot("routines-drawer.png"));

    // New: the editor on a blank routine, Save disabled.
    ASSERT_TRUE(click(QStringLiteral("newRoutine")));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("routineEditor")) != nullptr; }, 10s));
    ASSERT_TRUE(click(QStringLiteral("nameField")));
    ASSERT_TRUE(waitUntil([&] { return panel().isActive(); }, 10s));
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Plants")});
    ASSERT_TRUE(click(QStringLiteral("routinePromptField")));
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
             QStringLiteral("Remind me to water the plants")});
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("saveButton")) && find(QStringLiteral("saveButton"))->isEnabled(); }, 10s));
    // Tomorrow on as well as today.
    const int tomorrow = weekdayNumber(QDate::currentDate()) % 7 + 1;
    ASSERT_TRUE(click(QStringLiteral("dayChip_%1").arg(tomorrow)));
    // The time, from the keyboard: Tab from the request past Repeat and the
    // days to the time field, then two hours later with the Up key.
    ASSERT_TRUE(click(QStringLiteral("routinePromptField")));
    const auto timeFieldHasKeys = [&] {
        return find(QStringLiteral("timeField")) && find(QStringLiteral("timeField"))->hasActiveFocus();
    };
    for (int press = 0; press < 12 && !timeFieldHasKeys(); ++press) {
        xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
        waitUntil(timeFieldHasKeys, 1s);
    }
    ASSERT_TRUE(waitUntil(timeFieldHasKeys, 10s));
    xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("Up"), QStringLiteral("Up")});
    EXPECT_TRUE(shot("routines-editor.png"));

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
    ASSERT_TRUE(waitUntil([&] { return store().routines().size() == 1; }, 10s));
    const Routine saved = store().routines().first();
    EXPECT_EQ(saved.name, QStringLiteral("Plants"));
    EXPECT_EQ(saved.prompt, QStringLiteral("Remind me to water the plants"));
    EXPECT_EQ(saved.schedule.kind, RoutineSchedule::Kind::weekly);
    EXPECT_EQ(saved.schedule.weekdays, (QList<int>{weekdayNumber(QDate::currentDate()), tomorrow}));
    EXPECT_EQ(saved.schedule.hour, 11);
    EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("routineRow_0")) != nullptr; }, 10s));

    // A run in its history; a click on the row's header shows it.
    RoutineRun run;
    run.date = QDateTime::currentDateTime().addSecs(-300);
    run.summary = QStringLiteral("Sent a reminder to water the plants");
    run.success = true;
    run.undo = QStringLiteral("true");
    run.held = {QStringLiteral("Send an email to Ann")};
    store().record(run, saved.id);
    settle(300ms); // the list lays itself out again for the new run
    ASSERT_TRUE(click(QStringLiteral("rowHeader"), QPointF(60, 8)));
    EXPECT_TRUE(waitUntil([&] {
        return find(QStringLiteral("undoRunButton")) && find(QStringLiteral("reviewButton"))
            && find(QStringLiteral("actionStrip"));
    }, 10s));
    EXPECT_TRUE(shot("routines-row-history.png"));

    // The pill closes the drawer again.
    ASSERT_TRUE(click(QStringLiteral("routinesPill")));
    EXPECT_TRUE(waitUntil([&] { return !hub->model().showRoutinesDrawer() && panel().width() == closedWidth; }, 10s));
}

TEST_F(RoutinesDesktop, ARowsSwitchTooltipSaysWhatTheSwitchDoesNow)
{
    const Routine plants = Routine::draft(QStringLiteral("Water the plants"), std::nullopt);
    store().upsert(plants);
    openPanelFromTheBubble();
    const int closedWidth = panel().width();
    ASSERT_TRUE(click(QStringLiteral("routinesPill")));
    // The drawer opens beside the panel, which widens to the left.
    ASSERT_TRUE(waitUntil([&] { return panel().width() == closedWidth + 310 && find(QStringLiteral("enabledSwitch")); }, 10s));
    settle(400ms);
    const QRect away = panel().geometry();
    const auto tip = [&]() -> std::optional<test::ShownToolTip> {
        const QList<test::ShownToolTip> tips = test::shownToolTips(&panel());
        return tips.size() == 1 ? std::optional(tips.first()) : std::nullopt;
    };
    // Each time the pointer comes onto the switch, maybe clicking it at once
    // (before the tip shows): the tip names what the next click does.
    struct Case {
        bool click;
        bool enabledAfter;
        const char *text;
    };
    const Case cases[] = {
        {false, true, "Pause this routine"},
        {true, false, "Turn this routine on"},
        {true, true, "Pause this routine"},
        {false, true, "Pause this routine"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        pointer.moveTo(away.left() - 40, away.top() + 40);
        ASSERT_TRUE(waitUntil([&] { return !tip(); }));
        const QPoint at = centreOf(find(QStringLiteral("enabledSwitch")));
        pointer.moveTo(at.x(), at.y());
        if (c.click)
            pointer.click(at.x(), at.y());
        ASSERT_TRUE(waitUntil([&] { return store().routines().first().isEnabled == c.enabledAfter; }));
        std::optional<test::ShownToolTip> shown;
        EXPECT_TRUE(waitUntil([&] { return (shown = tip()).has_value(); }, 5s));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->text.toStdString(), c.text);
        EXPECT_TRUE(QRectF(QPointF(), QSizeF(panel().size())).contains(shown->inWindow));
    }
    EXPECT_TRUE(shot("routines-switch-tooltip.png"));
}

} // namespace
} // namespace tarnbolt
