/*
 * Checks the fake and the real clock through their common interface: a sleep yields true once its
 * time has passed and false when its token is cancelled. Most sleeps run in a small coroutine that
 * appends the outcome to a log owned by the test, so the order of entries is the order of waking.
 */
#include "platform/time/Clock.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tarnbolt::platform;
using namespace std::chrono_literals;

namespace {

// Starts a sleep and records its outcome once it ends.
QCoro::Task<> recordSleep(Clock &clock, std::chrono::milliseconds duration, CancellationToken token,
                          std::vector<std::pair<int, bool>> &log, int id)
{
    // The clock and the log are held by reference across this suspension, so both must outlive the
    // task.
    const bool expired = co_await clock.sleep(duration, token);
    log.emplace_back(id, expired);
}

} // namespace

TEST(FakeClock, WakesSleepersInDeadlineOrderOnlyWhenAdvanced)
{
    FakeClock clock;
    const QDateTime start = clock.now();
    std::vector<std::pair<int, bool>> log;
    // The longer sleep starts first, so waking in start order would fail the test.
    auto a = recordSleep(clock, 20s, {}, log, 1);
    auto b = recordSleep(clock, 5s, {}, log, 2);
    EXPECT_EQ(clock.pendingSleeps(), 2);

    clock.advance(4999ms);
    EXPECT_TRUE(log.empty());
    clock.advance(1ms);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], std::make_pair(2, true));

    clock.advance(1h);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], std::make_pair(1, true));
    // Time moves by the full amounts advanced (4999 ms + 1 ms + 1 h), not just to the last
    // deadline at 20 s.
    EXPECT_EQ(clock.now(), start.addSecs(3600 + 5));
    EXPECT_EQ(clock.requestedSleeps(), (std::vector<std::chrono::milliseconds>{20s, 5s}));
}

TEST(FakeClock, ASleepStartedByAWokenSleeperInsideTheSameAdvanceAlsoWakes)
{
    FakeClock clock;
    int rounds = 0;
    auto chain = [&]() -> QCoro::Task<> {
        for (int i = 0; i < 3; ++i) {
            co_await clock.sleep(1s, {});
            ++rounds;
        }
    }();
    // The sleeps end at 1, 2 and 3 s, but only the first is pending when this call begins.
    clock.advance(3s);
    EXPECT_EQ(rounds, 3);
}

TEST(Clocks, CancellationEndsASleepEarly)
{
    SystemClock system;
    FakeClock fake;
    for (Clock *clock : {static_cast<Clock *>(&system), static_cast<Clock *>(&fake)}) {
        CancellationSource source;
        std::vector<std::pair<int, bool>> log;
        auto task = recordSleep(*clock, 1h, source.token(), log, 1);
        QTimer::singleShot(10, [&] { source.cancel(); });
        ASSERT_TRUE(tarnbolt::test::waitUntil([&] { return !log.empty(); }));
        EXPECT_EQ(log[0], std::make_pair(1, false));

        // A token cancelled before the sleep starts ends it at once.
        log.clear();
        auto again = recordSleep(*clock, 1h, source.token(), log, 2);
        // No events are processed in between, so the entry must exist by the time recordSleep
        // returns.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], std::make_pair(2, false));
    }
    EXPECT_EQ(fake.pendingSleeps(), 0);
}

TEST(SystemClock, SleepsForRealTime)
{
    SystemClock clock;
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(tarnbolt::test::run(clock.sleep(30ms, {})));
    // elapsed() counts whole milliseconds, hence the slack of one.
    EXPECT_GE(elapsed.elapsed(), 29);
}
