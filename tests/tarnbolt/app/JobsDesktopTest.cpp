// A background job the agent starts, seen and stopped the way a user does:
// the menu-bar panel is open while a request runs a shell command that leaves
// a marked job behind; the job's card appears within the panel's refresh time
// and its Stop button, clicked with the mouse, ends the job.

#include "XTestPointer.h"

#include "support/StandinFixture.h"
#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"
#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/menubar/MenuBarPresenter.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/tools/BackgroundJobs.h"
#include "tarnbolt/tools/BackgroundJobsViews.h"

#include "platform/input/GlobalHotKeys.h"
#include "platform/statusitem/StatusItem.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <csignal>

using namespace tarnbolt;
using namespace tarnbolt::standin;
using namespace std::chrono_literals;

namespace {

bool isAlive(qint32 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // A zombie has ended; only its parent has not collected it yet.
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) != "Z";
}

QQuickItem *findNamed(QQuickItem *root, const QString &name, const std::function<bool(QQuickItem *)> &accept = {})
{
    return test::findItem(root, name, test::Visibility::visibleOnly, accept);
}

class JobsDesktop : public ::testing::Test, protected test::StandinServices {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pointer.connected());
        tray.setVisible(true);
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
        hub->setStatusButton(&tray);
    }

    void TearDown() override
    {
        hub.reset();
        for (const BackgroundJob &job : BackgroundJobs::shared().jobs())
            if (job.key == key)
                ::kill(job.pid, SIGKILL);
    }

    platform::FakeGlobalHotKeys hotKeys;
    platform::FakeStatusItem tray;
    test::XTestPointer pointer;
    std::unique_ptr<BubbleController> hub;
    const QString key = QStringLiteral("water-%1").arg(QCoreApplication::applicationPid());
};

} // namespace

TEST_F(JobsDesktop, AJobTheAgentStartsShowsInTheOpenMenuBarPanelAndItsStopButtonEndsIt)
{
    pointer.moveTo(1500, 40);
    ASSERT_TRUE(test::waitUntil([] { return QCursor::pos() == QPoint(1500, 40); }));
    hub->showMenuBarPanel();
    ASSERT_TRUE(test::waitUntil([&] { return hub->isMenuBarPanelVisible() && hub->menuBarPanel()->isExposed(); }));
    KeyablePanel &panel = *hub->menuBarPanel();
    // The jobs show on the popover's page of active items.
    QQuickItem *activeLink = panel.rootObject()->findChild<QQuickItem *>(QStringLiteral("activeLink"));
    ASSERT_NE(activeLink, nullptr);
    QMetaObject::invokeMethod(activeLink, "action");
    ASSERT_EQ(hub->menuBarPresenter().page(), QStringLiteral("active"));
    QQuickItem *section = panel.rootObject()->findChild<QQuickItem *>(QStringLiteral("jobsSection"));
    ASSERT_NE(section, nullptr);
    // With no job the panel shows its note and watches the jobs.
    EXPECT_TRUE(test::waitUntil([&] { return hub->backgroundJobsSection().watching(); }));
    // The watch's first listing may still be under way (ps is slow on a busy
    // machine); a listing awaited here outdates it, so no listing made before
    // the job starts can publish after it.
    test::run(BackgroundJobs::shared().refresh());

    const QString command = QStringLiteral(
        "nohup sh -c ': tarnbolt-job %1 \"Drink water · every hour\"; while :; do sleep 30; done' >/dev/null 2>&1 &")
                                .arg(key);
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(Json{
        {"sessionId", "s1"},
        {"step",
         {{"type", "tools"},
          {"calls",
           Json::array({Json{{"id", "c1"},
                             {"name", "run_command"},
                             {"args", {{"command", command.toStdString()}, {"description", "Reminding you to drink"}}}}})}}}})));
    server.addStep(Step::on("/v1/agent").kind("send").answer(Reply::json(Json{
        {"sessionId", "s1"},
        {"step", {{"type", "final"}, {"name", "finish"}, {"args", {{"summary", "I'll remind you every hour"}}}}}})));
    hub->model().setPrompt(QStringLiteral("remind me to drink water every hour"));
    hub->model().submitComposer();
    ASSERT_TRUE(test::waitUntil([&] { return !hub->model().isWorking(); }));
    ASSERT_EQ(hub->model().resultSummary(), QStringLiteral("I'll remind you every hour"));

    // The panel's next refresh (every 5 s while it shows) brings the card.
    QQuickItem *title = nullptr;
    const auto cardShows = [&] {
        title = findNamed(section, QStringLiteral("jobTitle"),
                          [](QQuickItem *item) { return item->property("text").toString() == "Drink water"; });
        return title != nullptr;
    };
    EXPECT_FALSE(cardShows());
    fakeClock().advance(5s);
    ASSERT_TRUE(test::waitUntil(cardShows)) << "the job never showed in the open panel; jobs: "
                                            << BackgroundJobs::shared().jobs().size() << " output: "
                                            << hub->model().commandOutput().toStdString() << " pending sleeps "
                                            << fakeClock().pendingSleeps();
    qint32 pid = 0;
    for (const BackgroundJob &job : BackgroundJobs::shared().jobs())
        if (job.key == key)
            pid = job.pid;
    ASSERT_GT(pid, 0);
    // The panel grows with its content: the card and the note under it stay inside.
    EXPECT_TRUE(test::waitUntil([&] { return panel.height() == qRound(panel.rootObject()->implicitHeight()); }))
        << panel.height() << " vs " << panel.rootObject()->implicitHeight();

    // Stop, clicked with the mouse, ends the job and takes its card away.
    QQuickItem *card = title;
    while (card && card->objectName() != QLatin1String("jobCard"))
        card = card->parentItem();
    ASSERT_NE(card, nullptr);
    QQuickItem *stop = findNamed(card, QStringLiteral("stopButton"));
    ASSERT_NE(stop, nullptr);
    test::waitUntil([] { return false; }, 300ms); // the card's arrival settles
    const QPointF centre = stop->mapToGlobal(QPointF(stop->width() / 2, stop->height() / 2));
    pointer.click(qRound(centre.x()), qRound(centre.y()));
    EXPECT_TRUE(test::waitUntil([&] { return !isAlive(pid); }, 10s)) << "the job still runs";
    EXPECT_TRUE(test::waitUntil([&] { return !cardShows(); }));

    // Closed, the panel stops watching.
    hub->closeMenuBarPanel();
    EXPECT_TRUE(test::waitUntil([&] { return !hub->backgroundJobsSection().watching(); }));
}
