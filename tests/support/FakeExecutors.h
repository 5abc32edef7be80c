#pragma once

// Shell runners that run nothing, for tests of what waits on a command.

#include "tarnbolt/tools/CommandExecutor.h"

#include <qcoro/qcorotimer.h>

namespace tarnbolt::test {

// Answers every command after a short while with "4" (a measure of 4 KB),
// counting the calls begun and ended.
class SlowMeasureExecutor : public CommandExecutor {
public:
    int started = 0;
    int finished = 0;
    QCoro::Task<CommandResult> execute(const QString &, std::optional<double>, platform::CancellationToken) override
    {
        ++started;
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        ++finished;
        co_return CommandResult{0, QStringLiteral("4\n"), QString()};
    }
};

} // namespace tarnbolt::test
