#pragma once

#include "util/time/Cancellation.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace tarnbolt {

// Runs one shell command line as a child of the program, with the user's own
// rights, through the Z shell; collects both output streams; stops it after
// an optional time-out or when its caller's stop is cancelled. Never throws:
// every failure comes back in the result. Used by the agent's shell tool,
// undo, the clean-up and the system probes.
//
// Each command runs in a session and process group of its own (the shell is
// its leader; nothing of it has a controlling terminal). Ending a command,
// at the time-out or at a stop, ends the whole group: the shell and
// everything it started, also in the background, get SIGTERM at once (and
// SIGCONT, so that a stopped process takes it), so the shell ends by that
// signal and not with a status of its own; whatever of the group is still
// there `kEndGrace` later gets SIGKILL. Processes that the command left
// behind when its shell ended by itself (`cmd &`) are never signalled.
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

    // How long an ended command's process group has after SIGTERM before
    // what is left of it gets SIGKILL.
    static constexpr std::chrono::milliseconds kEndGrace{1000};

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
    // value is treated as no limit). Standard input is /dev/null. When `stop`
    // is cancelled while the command runs, the command is ended as at the
    // time-out and its result carries `stoppedNote()` instead; a stop that
    // comes after the shell ended changes nothing.
    virtual QCoro::Task<CommandResult> execute(const QString &command,
                                               std::optional<double> timeoutSeconds = std::nullopt,
                                               platform::CancellationToken stop = {});

    // Runs the command as `execute` does, with `launcher` (a program and its
    // arguments) in front of the shell and its arguments: the launcher runs
    // the shell in its place, in the same process group (the contained run's
    // helper). Everything said of `execute` holds; an empty launcher calls
    // `execute`. A fake that stands in for the contained road overrides this
    // too (one that only overrides `execute` would run a launched command
    // for real).
    virtual QCoro::Task<CommandResult> executeThrough(QStringList launcher, QString command,
                                                      std::optional<double> timeoutSeconds = std::nullopt,
                                                      platform::CancellationToken stop = {});

    // The note appended to `error` when the time-out stopped a command.
    static QString timeoutNote(double timeoutSeconds);
    // The note appended to `error` when the caller's stop ended a command.
    static QString stoppedNote();

private:
    static QCoro::Task<CommandResult> startShell(QStringList launcher, QString command,
                                                 std::optional<double> timeoutSeconds, platform::CancellationToken stop);
};

} // namespace tarnbolt
