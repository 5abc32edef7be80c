#include "util/coro/Wakeup.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace std::chrono_literals;

namespace {

// Waits once on a Wakeup of its own frame, as a socket reader does, and
// ends at once when woken; `shown` lets the test poke it meanwhile.
QCoro::Task<> waitOnce(Wakeup *&shown, std::chrono::milliseconds left, std::vector<bool> &woken)
{
    Wakeup wakeup;
    shown = &wakeup;
    woken.push_back(co_await wakeup.next(left));
    shown = nullptr;
}

} // namespace

TEST(Wakeup, PokedOftenItResumesOnceAndLeavesNothingBehindWhenItsWaiterEnds)
{
    // Two messages arrive in one read: the waiter resumes once, ends, and
    // its frame is gone before the second poke's turn would come.
    Wakeup *shown = nullptr;
    std::vector<bool> woken;
    QCoro::Task<> waiting = waitOnce(shown, 10s, woken);
    ASSERT_NE(shown, nullptr);
    shown->poke();
    shown->poke();
    EXPECT_TRUE(woken.empty()) << "resumed inside the handler that poked it";
    ASSERT_TRUE(test::waitUntil([&] { return !woken.empty(); }, 5s));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(woken, std::vector<bool>{true});
    EXPECT_EQ(shown, nullptr);
}

TEST(Wakeup, APokeBeforeTheWaitEndsItAtOnceAndNoPokeEndsItWhenTheTimeRunsOut)
{
    Wakeup wakeup;
    std::vector<bool> woken;
    const auto waitTwice = [&]() -> QCoro::Task<> {
        woken.push_back(co_await wakeup.next(10s));
        woken.push_back(co_await wakeup.next(20ms));
    };
    wakeup.poke();
    QCoro::Task<> waiting = waitTwice();
    EXPECT_EQ(woken, std::vector<bool>{true}) << "a poke before the wait still made it wait";
    ASSERT_TRUE(test::waitUntil([&] { return woken.size() == 2; }, 5s));
    EXPECT_EQ(woken, (std::vector<bool>{true, false}));
}
