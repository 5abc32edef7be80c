#include "tarnbolt/tools/CommandExecutor.h"

namespace tarnbolt {

QCoro::Task<CommandExecutor::CommandResult> CommandExecutor::execute(const QString &, std::optional<double>)
{
    co_return CommandResult{-1, QString(), QStringLiteral("The command executor is not available yet.")};
}

} // namespace tarnbolt
