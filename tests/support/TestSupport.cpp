#include "support/TestSupport.h"

#include <QEventLoop>
#include <QThread>

#include <algorithm>

namespace tarnbolt::test {

namespace {

// Waits of a second or more are "until it happens" waits; under the
// sanitizers everything runs a few times slower, so their runs stretch
// them (TARNBOLT_TEST_WAIT_SCALE). Shorter waits check that something does
// not happen, and keep their length.
std::chrono::milliseconds scaled(std::chrono::milliseconds timeout)
{
    static const int scale = std::max(1, qEnvironmentVariableIntValue("TARNBOLT_TEST_WAIT_SCALE"));
    return timeout >= std::chrono::seconds(1) ? timeout * scale : timeout;
}

} // namespace

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(scaled(timeout));
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

QString scratchDir()
{
    return qEnvironmentVariable("TARNBOLT_TEST_SCRATCH");
}

} // namespace tarnbolt::test
