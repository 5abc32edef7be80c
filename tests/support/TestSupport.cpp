#include "support/TestSupport.h"

#include <QEventLoop>
#include <QThread>

namespace tarnbolt::test {

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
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
