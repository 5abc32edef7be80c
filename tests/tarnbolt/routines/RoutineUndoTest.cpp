// The undo of an unattended routine run on its own, against a recording sink:
// asked about before it runs, one at a time, refused while busy or with sudo,
// declined, failed, and nothing more once the flow is gone.

#include "tarnbolt/routines/run/RoutineUndo.h"
#include "tarnbolt/routines/RoutineStore.h"

#include "platform/containment/Containment.h"
#include "platform/notifications/Notifications.h"
#include "platform/settings/SettingsStore.h"
#include "util/Shared.h"
#include "util/time/Clock.h"
#include "support/RoutineFixtures.h"
#include "support/TestSupport.h"
#include "util/coro/KeptTask.h"

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace tarnbolt;

namespace {

// Runs no command: answers each with the result given, counting the calls.
class CountingExecutor : public CommandExecutor {
public:
    // Grows by one entry per call, in step with the timeouts below.
    QStringList ran;
    QList<std::optional<double>> timeouts;
    CommandResult result;
    QCoro::Task<CommandResult> execute(const QString &command, std::optional<double> timeout,
                                       platform::CancellationToken) override
    {
        // Noted before the wait, so a command counts as soon as it starts, even if its result is
        // never used. It also means the command, passed by reference, isn't read after the
        // suspension.
        ran << command;
        timeouts << timeout;
        // Makes the caller really suspend, as it would for a real command; the test must let the
        // event loop run for the result to arrive.
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return result;
    }
};

// The test plays the user through this sink: it waits until a question appears in `asked`, sets
// `answer`, then reads the statuses and the commands.
class RecordingSink final : public RoutineUndoSink {
public:
    bool working = false;
    QStringList statuses;
    QList<QStringList> asked; // description, command, undoable
    QList<QStringList> effects; // what each confirmation showed below the command
    // Empty while the user hasn't decided. One value answers one question.
    std::optional<bool> answer;
    CountingExecutor executor;

    bool isWorking() const override { return working; }
    QCoro::Task<bool> requestConfirmation(QString description, QString command, bool undoable) override
    {
        // Forwards to the longer form, so both kinds of question are recorded in one place; here
        // nothing is shown below the command.
        QCoro::Task<bool> asking = requestConfirmation(description, command, undoable, {}, false);
        co_return co_await kept(asking);
    }
    QCoro::Task<bool> requestConfirmation(QString description, QString command, bool undoable, QStringList shown,
                                          bool) override
    {
        // Recorded before the wait, so a non-empty `asked` tells the test that the question is
        // open.
        asked << QStringList{description, command, undoable ? QStringLiteral("undoable") : QStringLiteral("final")};
        effects << shown;
        // Polls through the event loop, so the answer may be set before or after the question is
        // asked.
        while (!answer)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        const bool allowed = *answer;
        // Cleared so that the next question waits for its own answer. A test can also watch for
        // this to learn that the answer was taken.
        answer.reset();
        co_return allowed;
    }
    void setStatus(const QString &status) override { statuses << status; }
    CommandExecutor &undoExecutor() override { return executor; }
};

class RoutineUndoTest : public ::testing::Test {
protected:
    // The shared store outlives a single test. The members are built before this body runs, so the
    // reload reads the fresh, empty memory settings and drops what the previous test left.
    RoutineUndoTest() { RoutineStore::shared().reload(); }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
    platform::SharedOverride<platform::Notifications> notifications{std::make_unique<platform::FakeNotifications>()};
    // Runs a contained line through the executor as it is (nothing is overlaid).
    platform::SharedOverride<platform::Containment> containment{std::make_unique<platform::FakeContainment>()};
    // Declared before the flow, which holds a reference to it, so that the flow is destroyed
    // first.
    RecordingSink sink;
    // Held by pointer so that a test can end the flow while a question is still open.
    std::unique_ptr<RoutineUndo> flow = std::make_unique<RoutineUndo>(sink);

    // The live list, not a copy: clearing it resets what later checks count.
    QList<platform::Notification> &posted() { return static_cast<platform::FakeNotifications &>(*notifications).posted; }

    // A stored routine with one unattended run whose undo line is `undo`.
    std::pair<Routine, RoutineRun> storedRun(const QString &undo) { return test::storedRoutineRun(undo); }
};

TEST_F(RoutineUndoTest, AskedFirstThenRunOnceWithItsTimeOutAndMarkedUndone)
{
    const auto [routine, run] = storedRun(QStringLiteral("mv ~/Desktop/Sorted/* ~/Desktop"));
    flow->undo(run, routine.id);
    flow->undo(run, routine.id); // a second request while the first waits
    ASSERT_TRUE(test::waitUntil([&] { return !sink.asked.isEmpty(); }));
    // One entry although undo was called twice: the second call is dropped, not queued.
    EXPECT_EQ(sink.asked, (QList<QStringList>{{QStringLiteral("Undo: Tidy my Desktop"),
                                               QStringLiteral("mv ~/Desktop/Sorted/* ~/Desktop"), QStringLiteral("final")}}));
    // It ran contained before the question (what it wrote waits for the OK), once.
    EXPECT_EQ(sink.executor.ran, QStringList{QStringLiteral("mv ~/Desktop/Sorted/* ~/Desktop")});

    sink.answer = true;
    ASSERT_TRUE(test::waitUntil([&] { return sink.statuses.size() == 2; }));
    EXPECT_EQ(sink.statuses, (QStringList{QStringLiteral("Undoing: Tidy my Desktop…"),
                                          QStringLiteral("Undone — Tidy my Desktop")}));
    // Still one command after the OK: agreeing keeps what the contained run wrote and doesn't run
    // the line again.
    EXPECT_EQ(sink.executor.ran, QStringList{QStringLiteral("mv ~/Desktop/Sorted/* ~/Desktop")});
    EXPECT_EQ(sink.executor.timeouts, QList<std::optional<double>>{RoutineUndo::kTimeoutSeconds});
    // Read from the store, since the local `run` is a copy from before the undo and never changes.
    EXPECT_TRUE(RoutineStore::shared().routine(routine.id)->history[0].undone);
    // Waited for separately, as the notification need not be there the moment the last status is.
    ASSERT_TRUE(test::waitUntil([&] { return posted().size() == 1; }));
    EXPECT_EQ(posted()[0].title, QStringLiteral("Undone"));
    EXPECT_EQ(posted()[0].body, QStringLiteral("Moved 3 files"));

    // Undone already: nothing more.
    flow->undo(RoutineStore::shared().routine(routine.id)->history[0], routine.id);
    // Gives a wrongly started undo the chance to reach the sink before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(sink.asked.size(), 1);
}

TEST_F(RoutineUndoTest, RefusedWithoutAskingWhileBusyOrWithSudoAndIgnoredWithoutAnUndo)
{
    // Each case is settled before any question: a refusal posts one notification with its reason,
    // while a run with nothing to undo stays silent.
    struct Case {
        const char *name;
        std::optional<QString> undo;
        bool busy;
        std::optional<QString> body; // the notification, none when ignored
    };
    const QList<Case> cases = {
        {"busy", QStringLiteral("printf x"), true,
         QStringLiteral("Tarnbolt is busy with another task. Try again when it has finished.")},
        {"sudo", QStringLiteral("sudo rm -rf /opt/x"), false,
         QStringLiteral("sudo is not allowed — Tarnbolt runs with the user's own permissions only.")},
        {"no undo", std::nullopt, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        posted().clear();
        auto [routine, run] = storedRun(QStringLiteral("printf x"));
        // Changes just the local copy; the stored run keeps "printf x". The outcomes differ by
        // case because the flow goes by the run it is handed.
        run.undo = c.undo;
        // Set on each pass, so the busy state of the first case doesn't carry over to the sudo
        // case.
        sink.working = c.busy;
        flow->undo(run, routine.id);
        QCoreApplication::processEvents();
        // Never cleared between cases, so this holds for all the cases up to this one.
        EXPECT_TRUE(sink.asked.isEmpty());
        EXPECT_TRUE(sink.statuses.isEmpty());
        if (c.body) {
            ASSERT_TRUE(test::waitUntil([&] { return posted().size() == 1; }));
            EXPECT_EQ(posted()[0].title, QStringLiteral("Couldn't undo"));
            EXPECT_EQ(posted()[0].body, *c.body);
        } else {
            EXPECT_TRUE(posted().isEmpty());
        }
    }
}

TEST_F(RoutineUndoTest, DeclinedMayBeAskedAgainAndAFailureSaysWhy)
{
    const auto [routine, run] = storedRun(QStringLiteral("printf back"));
    // The answer is set right after, perhaps before the question is open; the sink picks it up
    // either way.
    flow->undo(run, routine.id);
    sink.answer = false;
    ASSERT_TRUE(test::waitUntil([&] { return sink.statuses.size() == 1; }));
    // Declining gives a single empty status, which clears the line. "Undoing…" isn't among them,
    // as it comes after the OK.
    EXPECT_EQ(sink.statuses, QStringList{QString()});
    // Unlike the mv line in the first test, this printf isn't run ahead of the question, so a
    // refusal leaves no command at all.
    EXPECT_TRUE(sink.executor.ran.isEmpty());

    struct Case {
        const char *name;
        QString error;
        QString status;
        QString body;
    };
    // An empty error text falls back to the fixed sentence. Otherwise the command's own words are
    // used without the final line break, in both the status and the notification.
    const QList<Case> cases = {
        {"silent", QString(), QStringLiteral("Undo failed: The files may have changed since."),
         QStringLiteral("The files may have changed since.")},
        {"said why", QStringLiteral("mv: cannot stat 'a'\n"), QStringLiteral("Undo failed: mv: cannot stat 'a'"),
         QStringLiteral("mv: cannot stat 'a'")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sink.statuses.clear();
        posted().clear();
        // Must be set before the undo starts, because the executor hands back whatever is here
        // when the command ends.
        sink.executor.result = CommandExecutor::CommandResult{1, QString(), c.error};
        flow->undo(run, routine.id); // declined or failed before: asked again
        sink.answer = true;
        // The two are "Undoing…" and then the failure; the statuses were cleared above, so the
        // empty one from the refusal isn't counted.
        ASSERT_TRUE(test::waitUntil([&] { return sink.statuses.size() == 2; }));
        EXPECT_EQ(sink.statuses.last(), c.status);
        ASSERT_TRUE(test::waitUntil([&] { return posted().size() == 1; }));
        EXPECT_EQ(posted()[0].title, QStringLiteral("Couldn't undo"));
        EXPECT_EQ(posted()[0].body, c.body);
        // A failed undo leaves the run unmarked, which is what lets the next pass ask again with
        // the same run.
        EXPECT_FALSE(RoutineStore::shared().routine(routine.id)->history[0].undone);
    }
    // One declined question and two failed attempts: 1 + 2 = 3, so none of the repeats was
    // skipped.
    EXPECT_EQ(sink.asked.size(), 3);
}

TEST_F(RoutineUndoTest, AnUndoWhoseFlowIsGoneRunsNothing)
{
    const auto [routine, run] = storedRun(QStringLiteral("printf back"));
    flow->undo(run, routine.id);
    // The question has to be open first, so that the flow is destroyed while its undo is suspended
    // on the answer.
    ASSERT_TRUE(test::waitUntil([&] { return !sink.asked.isEmpty(); }));
    flow.reset();
    sink.answer = true;
    // The sink empties `answer` when it takes it, so from here on the OK has been delivered to a
    // flow that no longer exists.
    ASSERT_TRUE(test::waitUntil([&] { return !sink.answer; }));
    // Success here means the wait runs out: neither a status nor a command appears in 200 ms, so
    // this test takes at least that long.
    EXPECT_FALSE(test::waitUntil([&] { return !sink.statuses.isEmpty() || !sink.executor.ran.isEmpty(); },
                                 std::chrono::milliseconds(200)));
    // The stored run stays open to another undo, since nothing was done for this one.
    EXPECT_FALSE(RoutineStore::shared().routine(routine.id)->history[0].undone);
    EXPECT_TRUE(posted().isEmpty());
}

} // namespace
