// The model's routine members and the routine notifications' actions through
// the window hub, with the fake notification service and the stand-in
// backend: the drawer and the draft, run now, and the undo of an unattended
// run, which is shown and asked about before it runs.

#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/routines/RoutineNotifier.h"
#include "tarnbolt/routines/RoutineStore.h"

#include "platform/broadcasts/Broadcasts.h"
#include "platform/input/ButtonWatch.h"
#include "platform/input/GlobalHotKeys.h"
#include "platform/notifications/Notifications.h"
#include "util/Shared.h"
#include "support/StandinFixture.h"
#include "support/RoutineFixtures.h"
#include "support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::standin;
using namespace std::chrono_literals;

namespace {

class HooksTest : public ::testing::Test, protected test::StandinServices {
protected:
    // The store is one shared object for the whole process, so it is read again here instead of
    // keeping what an earlier test left in memory.
    HooksTest()
    {
        RoutineStore::shared().reload();
        RoutineNotifier::registerCategories();
    }

    // The unchecked cast holds because m_notifications is created below with a FakeNotifications;
    // another type there would make this undefined behaviour.
    platform::FakeNotifications &notifications() { return static_cast<platform::FakeNotifications &>(*m_notifications); }
    // Returns a copy of the first notification with exactly this title, or nothing, so it can be
    // polled inside waitUntil. With two of the same title the older one wins, which is why a test
    // clears the list between its parts.
    std::optional<platform::Notification> posted(const QString &title)
    {
        for (const platform::Notification &n : notifications().posted) {
            if (n.title == title)
                return n;
        }
        return std::nullopt;
    }

    // A routine with one unattended run whose undo line is `undo`.
    std::pair<Routine, RoutineRun> storedRun(const QString &undo) { return test::storedRoutineRun(undo); }

    platform::SharedOverride<platform::Notifications> m_notifications{std::make_unique<platform::FakeNotifications>()};
};

// Adds the hub, which owns the model in these tests. A notification's action has to travel through
// the hub to reach that model, so these tests use model() and make no model of their own.
class HubHooksTest : public HooksTest {
protected:
    HubHooksTest()
        : hub(std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, &buttons}))
    {
    }
    TarnboltModel &model() { return hub->model(); }

    // Both fakes must stay declared above hub: it gets their addresses when it is built, and
    // members are destroyed in reverse order, so they outlive it.
    platform::FakeGlobalHotKeys hotKeys;
    platform::FakeButtonWatch buttons;
    std::unique_ptr<BubbleController> hub;
};

} // namespace

// Follows one typed request from the composer into a draft, then back to the list, then through
// closing the drawer.
TEST_F(HooksTest, ADraftOpensTheDrawerInPlaceOfOtherPanelsAndClosingDropsIt)
{
    TarnboltModel model;
    // The spy starts before the first change and is never cleared, so its counts are running
    // totals: 2 after the submit and 3 after the draft is dropped, which means that dropping it
    // adds exactly one.
    QSignalSpy layout(&platform::Broadcasts::shared(), &platform::Broadcasts::tarnboltPromptLayoutChanged);
    model.setShowResults(true);
    model.setRoutineNudge(QStringLiteral("tidy my desktop"));

    model.setPrompt(QStringLiteral("clean my downloads every friday at 5pm"));
    model.submitComposer();
    ASSERT_TRUE(model.routineDraft().has_value());
    // The schedule phrase is cut out of the request and what remains gets a capital letter. With
    // only four words left, the name is the same text.
    EXPECT_EQ(model.routineDraft()->prompt, QStringLiteral("Clean my downloads"));
    EXPECT_EQ(model.routineDraft()->name, QStringLiteral("Clean my downloads"));
    EXPECT_EQ(model.routineDraft()->schedule.hour, 17);
    EXPECT_TRUE(model.showRoutinesDrawer());
    EXPECT_FALSE(model.showResults());
    EXPECT_FALSE(model.routineNudge().has_value());
    EXPECT_EQ(layout.count(), 2);
    EXPECT_TRUE(RoutineStore::shared().routines().isEmpty()); // nothing stored until saved
    EXPECT_FALSE(model.isWorking());                          // and nothing ran

    model.setRoutineDraft(std::nullopt); // the list again, drawer still open
    EXPECT_TRUE(model.showRoutinesDrawer());
    EXPECT_EQ(layout.count(), 3);

    // The first draft is already gone, so a second one is made to give closeRoutines something to
    // drop. Without it the last check would pass whatever closing did.
    model.makeRoutine(QStringLiteral("back up photos"), std::nullopt);
    model.closeRoutines();
    EXPECT_FALSE(model.showRoutinesDrawer());
    EXPECT_FALSE(model.routineDraft().has_value());
}

TEST_F(HooksTest, AnUndoIsShownAndAskedAboutAndOnlyOneRunsAtATime)
{
    TarnboltModel model;
    const auto [routine, run] = storedRun(QStringLiteral("printf undone"));

    model.undoRoutineRun(run, routine.id);
    ASSERT_TRUE(model.pendingConfirmation().has_value());
    EXPECT_EQ(model.pendingConfirmation()->command(), QStringLiteral("printf undone"));
    // This call must neither replace the waiting question nor queue another. The count of one
    // notification at the end of the test also shows that it never ran later.
    model.undoRoutineRun(run, routine.id); // a second request while the first waits
    ASSERT_TRUE(model.pendingConfirmation().has_value());
    EXPECT_TRUE(notifications().posted.isEmpty());

    // The approval returns before the command has finished, so the outcome is polled for.
    model.resolveConfirmation(true);
    ASSERT_TRUE(test::waitUntil([&] { return posted(QStringLiteral("Undone")).has_value(); }));
    // The body does not come from the command's output, which would be "undone".
    EXPECT_EQ(posted(QStringLiteral("Undone"))->body, QStringLiteral("Moved 3 files"));
    // With no category this notification lacks the undo button that a run's report has.
    EXPECT_TRUE(posted(QStringLiteral("Undone"))->category.isEmpty());
    EXPECT_TRUE(RoutineStore::shared().routine(routine.id)->history[0].undone);

    // Undone already: nothing more.
    model.undoRoutineRun(RoutineStore::shared().routine(routine.id)->history[0], routine.id);
    // The run passed in was read back from the store, because the local copy was taken before the
    // flag was set.
    EXPECT_FALSE(model.pendingConfirmation().has_value());
    EXPECT_EQ(notifications().posted.size(), 1);
}

// Three endings that leave the run not undone: the command fails, the command is refused before
// any question, and the user says no.
TEST_F(HooksTest, AFailedOrRefusedUndoSaysWhy)
{
    TarnboltModel model;
    const auto [routine, run] = storedRun(QStringLiteral("exit 3"));
    model.undoRoutineRun(run, routine.id);
    // It runs contained first: the card comes once its effects are known.
    ASSERT_TRUE(test::waitUntil([&] { return model.pendingConfirmation().has_value(); }));
    model.resolveConfirmation(true);
    ASSERT_TRUE(test::waitUntil([&] { return posted(QStringLiteral("Couldn't undo")).has_value(); }));
    // The user gets a fixed sentence, not the exit status 3.
    EXPECT_EQ(posted(QStringLiteral("Couldn't undo"))->body, QStringLiteral("The files may have changed since."));
    EXPECT_FALSE(RoutineStore::shared().routine(routine.id)->history[0].undone);

    // The next part expects the same title and counts the notifications, so the earlier failure
    // has to go first.
    notifications().posted.clear();
    const auto [other, sudoRun] = storedRun(QStringLiteral("sudo rm -rf /opt/x"));
    model.undoRoutineRun(sudoRun, other.id);
    EXPECT_FALSE(model.pendingConfirmation().has_value());
    // Checked without waiting: the refusal is posted before undoRoutineRun returns.
    ASSERT_EQ(notifications().posted.size(), 1);
    EXPECT_EQ(notifications().posted[0].title, QStringLiteral("Couldn't undo"));

    // Declined: nothing runs, and it may be asked again.
    notifications().posted.clear();
    const auto [third, declined] = storedRun(QStringLiteral("printf no"));
    model.undoRoutineRun(declined, third.id);
    model.resolveConfirmation(false);
    // The request is repeated on each poll, since the declined undo may still be finishing when
    // resolveConfirmation returns, and a request made while one is open is ignored.
    EXPECT_TRUE(test::waitUntil([&] {
        model.undoRoutineRun(declined, third.id);
        return model.pendingConfirmation().has_value();
    }));
    EXPECT_TRUE(notifications().posted.isEmpty());
}

TEST_F(HubHooksTest, TheUndoButtonOfAReportUndoesTheRunAfterTheUsersOK)
{
    const auto [routine, run] = storedRun(QStringLiteral("printf back"));
    RoutineNotifier::report(run, routine);
    ASSERT_TRUE(test::waitUntil([&] { return notifications().posted.size() == 1; }));
    // Copied, not referenced, because the list grows when "Undone" is posted and may move its
    // elements.
    const platform::Notification report = notifications().posted[0];
    EXPECT_EQ(report.category, RoutineNotifier::kDoneCategory);

    ASSERT_TRUE(notifications().respond(report.identifier, RoutineNotifier::kUndoAction));
    ASSERT_TRUE(test::waitUntil([&] { return model().pendingConfirmation().has_value(); }));
    // The button is pressed outside the app's own window, so the panel has to come up for the
    // question to be seen.
    EXPECT_TRUE(hub->isPromptPanelVisible());
    EXPECT_EQ(model().pendingConfirmation()->command(), QStringLiteral("printf back"));
    model().resolveConfirmation(true);
    // The stored flag and the notification are awaited separately, so the test does not depend on
    // which comes first.
    ASSERT_TRUE(test::waitUntil([&] { return RoutineStore::shared().routine(routine.id)->history[0].undone; }));
    EXPECT_TRUE(test::waitUntil([&] { return posted(QStringLiteral("Undone")).has_value(); }));
}

TEST_F(HubHooksTest, RunNowRunsTheRequestInFrontOfTheUserAndAClickOpensTheDrawer)
{
    // The start is answered with a final step at once, so the run needs no tool and no second
    // request.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(
        Json{{"sessionId", "s1"}, {"step", {{"type", "final"}, {"name", "finish"}, {"args", {{"summary", "Tidied"}}}}}})));
    Routine routine = Routine::draft(QStringLiteral("Tidy my Desktop"), std::nullopt);
    routine.askFirst = true;
    RoutineStore::shared().upsert(routine);
    RoutineNotifier::askToRun(routine);
    ASSERT_TRUE(test::waitUntil([&] { return notifications().posted.size() == 1; }));
    const platform::Notification ask = notifications().posted[0];

    ASSERT_TRUE(notifications().respond(ask.identifier, RoutineNotifier::kRunAction));
    ASSERT_TRUE(test::waitUntil([&] { return model().resultSummary() == QStringLiteral("Tidied"); }));
    EXPECT_EQ(model().lastRequest(), QStringLiteral("Tidy my Desktop"));
    EXPECT_TRUE(hub->isPromptPanelVisible());
    // Run now counts as the user's own request, so unlike an unattended run it leaves no entry in
    // the routine's history.
    EXPECT_TRUE(RoutineStore::shared().routine(routine.id)->history.isEmpty());
    const QList<RecordedRequest> requests = server.requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last().json().value()["instruction"], "Tidy my Desktop"); // no unattended preface

    // No action is named, which stands for a click on the notification itself. The drawer then
    // takes the place of the results that the run has just shown.
    ASSERT_TRUE(notifications().respond(ask.identifier));
    ASSERT_TRUE(test::waitUntil([&] { return model().showRoutinesDrawer(); }));
    EXPECT_FALSE(model().showResults());
}
