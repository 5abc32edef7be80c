#include "util/time/Clock.h"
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
    const bool expired = co_await clock.sleep(duration, token);
    log.emplace_back(id, expired);
}

} // namespace

TEST(FakeClock, WakesSleepersInDeadlineOrderOnlyWhenAdvanced)
{
    FakeClock clock;
    const QDateTime start = clock.now();
    std::vector<std::pair<int, bool>> log;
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
    EXPECT_EQ(clock.now(), start.addSecs(3600 + 5));
    EXPECT_EQ(clock.requestedSleeps(), (std::vector<std::chrono::milliseconds>{20s, 5s}));
}

TEST(FakeClock, ASleepStartedByAWokenSleeperInsideTheSameAdvanceAlsoWakes)
{
    FakeClock clock;
    int rounds = 0;
    // The lambda outlives its coroutine: the coroutine reaches its captures
    // through it.
    const auto sleepThrice = [&]() -> QCoro::Task<> {
        for (int i = 0; i < 3; ++i) {
            co_await clock.sleep(1s, {});
            ++rounds;
        }
    };
    auto chain = sleepThrice();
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
    EXPECT_GE(elapsed.elapsed(), 29);
}

TEST(FakeClock, SignalsAJumpWhenOnlyTheWallClockMoves)
{
    FakeClock clock;
    std::vector<std::pair<int, bool>> log;
    auto sleeper = recordSleep(clock, 30s, {}, log, 1);
    QList<qint64> jumps;
    QObject::connect(&clock, &Clock::wallClockJumped, [&](qint64 offset) { jumps.append(offset); });
    const auto monotonicStart = clock.monotonic();
    const QDateTime wallStart = clock.now();

    // Time passing moves both readings alike: no jump.
    clock.advance(10s);
    EXPECT_TRUE(jumps.isEmpty());
    EXPECT_EQ(clock.monotonic() - monotonicStart, 10s);
    EXPECT_EQ(wallStart.msecsTo(clock.now()), 10000);

    // The machine sleeps for an hour: the wall clock moves, the monotonic
    // clock and the sleeper's remaining 20 s do not.
    clock.suspend(1h);
    EXPECT_EQ(jumps, QList<qint64>{3600000});
    EXPECT_EQ(clock.monotonic() - monotonicStart, 10s);
    EXPECT_TRUE(log.empty());

    // The user sets the clock back by five minutes.
    clock.setNow(clock.now().addSecs(-300));
    EXPECT_EQ(jumps, (QList<qint64>{3600000, -300000}));

    clock.advance(19999ms);
    EXPECT_TRUE(log.empty());
    clock.advance(1ms);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(jumps.size(), 2);
}

TEST(WallClockJumpDetector, ReportsOnlyWhatTheMonotonicClockDidNotSee)
{
    struct Case {
        qint64 wallMs;
        qint64 monotonicMs;
        std::optional<qint64> jump;
    };
    // Readings one after another, from wall 0 / monotonic 0.
    const QList<Case> cases = {
        {5000, 5000, std::nullopt},      // five seconds, both alike
        {10003, 10000, std::nullopt},    // a time sync's slewing stays under the tolerance
        {3610003, 15000, 3595000},       // woke after a suspend: wall moved an hour, monotonic five seconds
        {3615003, 20000, std::nullopt},  // and on alike again
        {3015003, 25000, -605000},       // set back ten minutes
        {3020003 + 999, 30000, std::nullopt}, // just under the tolerance
    };
    WallClockJumpDetector detector;
    const QDateTime origin(QDate(2026, 5, 1), QTime(8, 0), QTimeZone::utc());
    EXPECT_EQ(detector.update(origin, 0ms), std::nullopt); // the first pair only sets the base
    for (const Case &c : cases)
        EXPECT_EQ(detector.update(origin.addMSecs(c.wallMs), std::chrono::milliseconds(c.monotonicMs)), c.jump)
            << c.wallMs;
}
