#pragma once

// Crash diagnostics on Linux: a handler of our own for the fatal signals
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT writes one diagnostic file into
// the data folder, then lets the signal take its default course, so the
// process still dies with it (and dumps core where the system wants that).
//
// The handler runs on an alternate signal stack (of the main thread, which is
// where the program's state lives), so a stack overflow there is caught too;
// a stack overflow on another thread kills the process without a diagnostic.
// It allocates nothing, takes no lock and calls no Qt: the file's path and
// its first lines are made when the handler is installed, and the handler
// writes with write(2) only.
//
// The file, "crash-<start time>-<pid>.diagnostic", is text, one fact a line:
//
//   tarnbolt-crash-diagnostic 1
//   build 27                  the build number of the crashed run (absent when it had none)
//   signal 11
//   code 1                    the kernel's si_code
//   address 0x0               the fault address (SIGSEGV, SIGBUS, SIGILL, SIGFPE)
//   time 1767268800           seconds since 1970, UTC
//   pc 0x55d0c0a1b2c3         where the crashed thread stood
//   frame 0x55d0c0a1b2c3      the stack as backtrace(3) saw it, top first, one line each
//   maps                      then /proc/self/maps as it stood, to name the binaries
//   ...
//   end
//
// The next start reads every such file, removes it, and hands the crashes to
// the subscriber on a worker thread. A file cut short (the disk was full, the
// handler itself was killed) gives what it holds; a file that does not begin
// with the first line above is no diagnostic and is dropped.

#include "platform/crash/CrashDiagnostics.h"
#include "util/paths/AppPaths.h"

#include <QThreadPool>

#include <array>
#include <csignal>

namespace tarnbolt::platform {

class SignalCrashDiagnosticManager final : public CrashDiagnosticManager {
public:
    static constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
    // Frames the handler records at most.
    static constexpr int kMaximumFrames = 128;

    // `folder`: where the handler of this process writes and where the files
    // of earlier runs are looked for.
    explicit SignalCrashDiagnosticManager(QString folder = AppPaths::dataDir());
    // Waits for a delivery that is still running.
    ~SignalCrashDiagnosticManager() override;

    // The first subscriber arms the handler and receives the diagnostics of
    // earlier runs, on a worker thread; later subscribers are only kept.
    void add(CrashDiagnosticSubscriber *subscriber) override;

    // Arms the handler for this process, writing into this manager's folder.
    // Once per process: a later call (from any manager) changes nothing and
    // answers whether the first one succeeded. Call it on the main thread.
    bool installHandler();

    // Reads the diagnostic files in the folder, oldest first, removes each
    // one before it is parsed (a file that broke its reader must not break
    // every later start), and answers one payload per diagnostic.
    QList<DiagnosticPayload> takePending();

    // The diagnostic a file's text describes; nothing when it is no
    // diagnostic of ours.
    static std::optional<CrashDiagnostic> parse(const QByteArray &text);

private:
    QString m_folder;
    QList<CrashDiagnosticSubscriber *> m_subscribers;
    QThreadPool m_delivery;
};

} // namespace tarnbolt::platform
