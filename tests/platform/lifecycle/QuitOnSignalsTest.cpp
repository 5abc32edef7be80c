// SIGTERM ends the program within the signal's deadline, whatever runs after
// its main loop has quit. Run in a child process of its own (a death test):
// the watch ends the whole process.

#include "platform/lifecycle/QuitOnSignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <unistd.h>

namespace tarnbolt::platform {
namespace {

using namespace std::chrono_literals;

// The main loop quits on SIGTERM; then the teardown hangs (as the
// application's destructor does while a task of the global thread pool runs
// on). The watch ends the process, with exit code 0, long before the hang
// would; without it the child ends with 3 once the hang is over.
void quitThenHang(bool watchToTheEnd, std::chrono::seconds hang)
{
    {
        QuitOnSignals quitOnSignals;
        QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
        QTimer::singleShot(10'000, [] { QCoreApplication::exit(7); });
        if (QCoreApplication::exec() != 0)
            ::_exit(4);
        if (!quitOnSignals.received())
            ::_exit(5);
        if (watchToTheEnd)
            quitOnSignals.watchToTheEnd();
    }
    std::this_thread::sleep_for(hang);
    ::_exit(3);
}

TEST(QuitOnSignalsDeathTest, TheDeadlineHoldsThroughTheTeardownAfterTheLoop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quitThenHang(true, 20s), ::testing::ExitedWithCode(0), "the quit on a signal took too long");
    // When the program did not ask, the watch ends with the object (well
    // past its deadline here): the process is the program's own again.
    EXPECT_EXIT(quitThenHang(false, 2s), ::testing::ExitedWithCode(3), "");
}

} // namespace
} // namespace tarnbolt::platform
