#pragma once

#include <QString>

namespace tarnbolt {

// Runs shell commands for the agent's tools, the probes, the clean-up and undo.
class CommandExecutor {
public:
    struct CommandResult {
        int exitCode = 0;
        QString output;
        QString error;
    };
};

} // namespace tarnbolt
