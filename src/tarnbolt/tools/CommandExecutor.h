#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarnbolt {

// Runs one shell command line as a child of the program, with the user's own
// rights, through the Z shell; collects both output streams; stops it after
// an optional time-out. Never throws: every failure comes back in the result.
// Used by the agent's shell tool, undo, the clean-up and the system probes.
class CommandExecutor {
public:
    struct CommandResult {
        int exitCode = 0; // the shell's termination status; -1 when it could not start
        QString output;   // standard output as UTF-8; empty when it is not valid UTF-8
        QString error;    // standard error likewise, plus the time-out note
    };

    virtual ~CommandExecutor() = default;

    // `timeoutSeconds`, when given, must be positive and finite.
    virtual QCoro::Task<CommandResult> execute(const QString &command,
                                               std::optional<double> timeoutSeconds = std::nullopt);
};

} // namespace tarnbolt
