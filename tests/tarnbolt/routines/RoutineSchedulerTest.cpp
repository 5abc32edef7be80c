// The routine scheduler on an injected clock and time zone, with a runner of
// the test's own: the catch-up order after a sleep, late runs, ask-first
// routines, postponement while the user's request runs, and waking only when
// a routine is due.

#include "tarnbolt/routines/RoutineNotifier.h"
#include "tarnbolt/routines/run/RoutineScheduler.h"

#include "platform/notifications/Notifications.h"
#include "platform/settings/SettingsStore.h"
#include "util/Shared.h"
#include "util/time/Clock.h"
#include "support/TestSupport.h"
#include "util/coro/KeptTask.h"

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace std::chrono_literals;

namespace {

class FakeHost final : public RoutineHost {
public:
    bool isAlive() const override { return true; }
    bool isBusy() const override { return busy; }
    QCoro::Task<AgentAPI::Response> withToken(TokenBody body) override
    {
        QCoro::Task<AgentAPI::Response> call = body(QStringLiteral("token"));
        co_return co_await kept(call);
    }
    CommandExecutor &commandExecutor() override { std::abort(); }

    bool busy = false;
};

QDateTime utc(int d, int h, int m, int s = 0)
{
    return QDateTime(QDate(2026, 3, d), QTime(h, m, s), QTimeZone::utc());
}

Routine daily(const QString &name, int hour, int minute, const QDateTime &created,
              std::optional<QDateTime> lastRun = std::nullopt)
{
    Routine routine;
    routine.name = name;
    routine.prompt = name;
    routine.schedule.kind = RoutineSchedule::Kind::daily;
    routine.schedule.hour = hour;
    routine.schedule.minute = minute;
    routine.createdAt = created;
    routine.lastRunAt = lastRun;
    return routine;
}

class SchedulerTest : public ::testing::Test {
protected:
    explicit SchedulerTest(const QDateTime &start = utc(10, 7, 59))
        : m_clock(std::make_unique<platform::FakeClock>(start))
    {
        scheduler.setTimeZone(QTimeZone::utc());
        scheduler.setRunner([this](Routine routine, std::shared_ptr<RoutineHost>) -> QCoro::Task<RoutineRun> {
            ran.append(routine.name);
            RoutineRun run;
            run.summary = QStringLiteral("Did ") + routine.name;
            run.success = true;
            co_return run;
        });
    }

    platform::FakeClock &clock() { return static_cast<platform::FakeClock &>(*m_clock); }
    platform::FakeNotifications &notifications() { return static_cast<platform::FakeNotifications &>(*m_notifications); }
    QStringList notificationTitles()
    {
        QStringList titles;
        for (const platform::Notification &n : notifications().posted)
            titles.append(n.title);
        return titles;
    }

    platform::SharedOverride<platform::SettingsStore> m_settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<platform::Clock> m_clock;
    platform::SharedOverride<platform::Notifications> m_notifications{std::make_unique<platform::FakeNotifications>()};
    RoutineStore store;
    RoutineScheduler scheduler{store};
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    QStringList ran;
};

} // namespace

TEST_F(SchedulerTest, AfterASleepMissedRoutinesRunEarliestFirstAndLate)
{
    store.upsert(daily(QStringLiteral("Nine"), 9, 0, utc(1, 0, 0), utc(9, 9, 0)));
    store.upsert(daily(QStringLiteral("FiveToNine"), 8, 55, utc(1, 0, 0), utc(9, 8, 55)));
    store.upsert(daily(QStringLiteral("Off"), 8, 0, utc(1, 0, 0)));
    store.setEnabled(false, store.routines().last().id);
    scheduler.start(host);

    clock().advance(15s); // the first check: nothing due yet
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(scheduler.nextCheck(), utc(10, 8, 55)); // it sleeps until the next due time

    clock().suspend(2h); // asleep from 07:59:15 to 09:59:15
    EXPECT_TRUE(ran.isEmpty()); // not at the moment of waking
    clock().advance(29s);
    EXPECT_TRUE(ran.isEmpty());
    clock().advance(1s);
    EXPECT_EQ(ran, (QStringList{QStringLiteral("FiveToNine"), QStringLiteral("Nine")}));

    for (const Routine &routine : store.routines()) {
        if (!routine.isEnabled) {
            EXPECT_TRUE(routine.history.isEmpty());
            continue;
        }
        ASSERT_EQ(routine.history.size(), 1) << routine.name.toStdString();
        EXPECT_TRUE(routine.history[0].ranLate);
        EXPECT_EQ(routine.lastRunAt, utc(10, 9, 59, 45));
    }
    EXPECT_EQ(notificationTitles(),
              (QStringList{QStringLiteral("FiveToNine (ran late)"), QStringLiteral("Nine (ran late)")}));

    // Each runs once for its missed occurrences; the next check waits for
    // tomorrow's due time, or 6 hours at most.
    clock().advance(10min);
    EXPECT_EQ(ran.size(), 2);
    EXPECT_EQ(scheduler.nextCheck(), utc(10, 15, 59, 45));
}

class LateTest : public SchedulerTest, public ::testing::WithParamInterface<std::pair<int, bool>> {
protected:
    LateTest()
        : SchedulerTest(utc(10, 9, 14, 45).addSecs(GetParam().first - 900))
    {
    }
};

TEST_P(LateTest, ARunIsLateOnlyMoreThan900SecondsAfterItsDueTime)
{
    store.upsert(daily(QStringLiteral("Nine"), 9, 0, utc(1, 0, 0), utc(9, 9, 0)));
    scheduler.start(host);
    clock().advance(15s);
    ASSERT_EQ(ran.size(), 1);
    EXPECT_EQ(store.routines()[0].history[0].ranLate, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Seconds, LateTest, ::testing::Values(std::pair{900, false}, std::pair{901, true}));

TEST_F(SchedulerTest, RoutinesWaitWhileTheUsersRequestRunsAndAskFirstOnlyAsks)
{
    store.upsert(daily(QStringLiteral("Same1"), 7, 0, utc(1, 0, 0)));
    store.upsert(daily(QStringLiteral("Same2"), 7, 0, utc(1, 0, 0)));
    Routine ask = daily(QStringLiteral("Ask"), 6, 0, utc(1, 0, 0));
    ask.askFirst = true;
    store.upsert(ask);
    store.upsert(daily(QStringLiteral("NewToday"), 7, 0, utc(10, 7, 30))); // made after its due time

    host->busy = true;
    scheduler.start(host);
    clock().advance(15s);
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_TRUE(notifications().posted.isEmpty());

    host->busy = false;
    clock().advance(60s);
    // The ask-first routine is due earliest: it is asked about, nothing runs.
    EXPECT_TRUE(ran.isEmpty());
    ASSERT_EQ(notifications().posted.size(), 1);
    EXPECT_EQ(notifications().posted[0].title, QStringLiteral("Ready to run Ask"));
    EXPECT_EQ(notifications().posted[0].category, RoutineNotifier::kAskCategory);

    // The next check runs the other two in list order, and asks nothing again.
    clock().advance(60s);
    EXPECT_EQ(ran, (QStringList{QStringLiteral("Same1"), QStringLiteral("Same2")}));
    EXPECT_EQ(notifications().posted.size(), 3);
    EXPECT_TRUE(store.routines()[2].history.isEmpty());

    // A routine made after today's due time first runs tomorrow.
    clock().setNow(utc(11, 7, 0, 1));
    clock().advance(30s); // the ask-first routine is asked about again first
    clock().advance(60s);
    EXPECT_EQ(ran, (QStringList{QStringLiteral("Same1"), QStringLiteral("Same2"), QStringLiteral("Same1"),
                                QStringLiteral("Same2"), QStringLiteral("NewToday")}));
}

TEST_F(SchedulerTest, ItSleepsUntilTheNextDueTimeAndAChangedListWakesItEarlier)
{
    store.upsert(daily(QStringLiteral("Noon"), 12, 0, utc(1, 0, 0), utc(9, 12, 0)));
    scheduler.start(host);
    clock().advance(15s);
    EXPECT_EQ(scheduler.nextCheck(), utc(10, 12, 0));
    EXPECT_TRUE(test::waitUntil([&] { return clock().pendingSleeps() == 1; }));

    store.upsert(daily(QStringLiteral("Eight"), 8, 0, utc(10, 7, 0)));
    EXPECT_EQ(scheduler.nextCheck(), utc(10, 8, 0));
    EXPECT_TRUE(test::waitUntil([&] { return clock().pendingSleeps() == 1; }));
    clock().advance(std::chrono::milliseconds(utc(10, 7, 59, 15).msecsTo(utc(10, 8, 0))));
    EXPECT_EQ(ran, QStringList{QStringLiteral("Eight")});
    EXPECT_EQ(scheduler.nextCheck(), utc(10, 12, 0));
}

TEST_F(SchedulerTest, AfterTheTimeZoneChangesRoutinesRunByTheClockOfTheNewZone)
{
    // The computer sleeps through a flight from UTC to UTC-5; its 9:00
    // routine then runs at 9:00 where it is, as its row says.
    QTimeZone zone = QTimeZone::utc();
    scheduler.setTimeZoneSource([&zone] { return zone; });
    store.upsert(daily(QStringLiteral("Nine"), 9, 0, utc(10, 7, 0)));
    scheduler.start(host);
    clock().advance(15s);
    EXPECT_EQ(scheduler.nextCheck(), utc(10, 9, 0));

    zone = QTimeZone(-5 * 3600);
    clock().suspend(10min);
    clock().advance(31s); // the check after waking, at 3:09 there
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(scheduler.nextCheck(), utc(10, 14, 0));
    clock().advance(std::chrono::milliseconds(clock().now().msecsTo(utc(10, 9, 0, 30))));
    EXPECT_TRUE(ran.isEmpty()) << "9:00 in the old zone is 4:00 here";
    clock().advance(std::chrono::milliseconds(clock().now().msecsTo(utc(10, 14, 0))));
    EXPECT_TRUE(test::waitUntil([&] { return !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList{QStringLiteral("Nine")});
}
