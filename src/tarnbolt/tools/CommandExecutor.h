#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace tarnbolt {

// Runs one shell command line as a child of the program, with the user's own
// rights, through the Z shell; collects both output streams; stops it after
// an optional time-out. Never throws: every failure comes back in the result.
// Used by the agent's shell tool, undo, the clean-up and the system probes.
//
// The process is watched from the caller's thread through its event loop
// (nothing blocks it), and the result arrives on that thread. Calls share
// nothing, also on one instance.
class CommandExecutor {
public:
    struct CommandResult {
        int exitCode = 0; // the shell's termination status; -1 when it could not start
        QString output;   // standard output as UTF-8; empty when it is not valid UTF-8
        QString error;    // standard error likewise, plus the time-out note
    };

    // What the shell runs in front of every command line: a glob that matches
    // nothing passes through as written instead of aborting the line.
    static inline const QString kCommandPrefix = QStringLiteral("unsetopt nomatch 2>/dev/null; ");

    // The tool that signals the shell's children at the time-out.
    static inline const QString kPkillPath = QStringLiteral("/usr/bin/pkill");

    // Each stream keeps at most this many bytes; the rest is read and dropped
    // (so the command still runs to its end) and a note in `error` says so.
    static constexpr qsizetype kMaxStreamBytes = qsizetype(64) * 1024 * 1024;

    // How long the result waits, after the shell has ended, for processes it
    // left behind (`cmd &`) to close the output streams. After that the result
    // is delivered with what was collected; later writes of those processes
    // are still read (and dropped), so they never die of a broken pipe.
    static constexpr std::chrono::milliseconds kStreamCloseGrace{1000};

    virtual ~CommandExecutor() = default;

    // `timeoutSeconds`, when given, must be positive and finite (any other
    // value is treated as no limit). Standard input is /dev/null.
    virtual QCoro::Task<CommandResult> execute(const QString &command,
                                               std::optional<double> timeoutSeconds = std::nullopt);

    // The note appended to `error` when the time-out stopped a command.
    static QString timeoutNote(double timeoutSeconds);
};

} // namespace tarnbolt
