#pragma once

// Crash diagnostics of earlier runs. A fatal-signal handler of our own
// (SignalCrashDiagnosticManager) writes what a crash leaves behind into a
// file in the data folder; the next start reads those files and hands them,
// as diagnostics, to whoever subscribed.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tarnbolt::platform {

// One crash of an earlier run.
struct CrashDiagnostic {
    std::optional<qint64> exceptionType; // never set on Linux (there are no exceptions besides signals)
    std::optional<qint64> exceptionCode; // the kernel's si_code of the signal
    std::optional<qint64> signal;        // the signal number
    std::optional<QString> terminationReason;
    QString applicationBuildVersion; // the crashed run's build number, "?" when it had none
    // The crashed thread's stack as JSON: {"callStacks": [{"threadAttributed": true,
    // "callStackRootFrames": [frame]}]}, each frame {"binaryName", "offsetIntoBinaryTextSegment",
    // "subFrames": [next frame down]}.
    QByteArray callStackTree;

    friend bool operator==(const CrashDiagnostic &, const CrashDiagnostic &) = default;
};

// One delivery unit: the crash diagnostics one diagnostic file held.
struct DiagnosticPayload {
    QList<CrashDiagnostic> crashDiagnostics;
};

class CrashDiagnosticSubscriber {
public:
    virtual ~CrashDiagnosticSubscriber() = default;
    // Called on a worker thread, never on the main thread's behalf.
    virtual void didReceive(const QList<DiagnosticPayload> &payloads) = 0;
};

class CrashDiagnosticManager {
public:
    virtual ~CrashDiagnosticManager() = default;

    // Adds a subscriber, which must live as long as the manager. The first
    // subscriber arms the fatal-signal handler for this process and receives,
    // once, the diagnostics that earlier runs left behind (nothing is called
    // when there are none).
    virtual void add(CrashDiagnosticSubscriber *subscriber) = 0;

    static CrashDiagnosticManager &shared();
    static std::unique_ptr<CrashDiagnosticManager> makeDefault();
};

// The fake for tests: keeps its subscribers and delivers what the test hands it.
class FakeCrashDiagnosticManager final : public CrashDiagnosticManager {
public:
    void add(CrashDiagnosticSubscriber *subscriber) override { m_subscribers.append(subscriber); }

    const QList<CrashDiagnosticSubscriber *> &subscribers() const { return m_subscribers; }
    // Calls every subscriber with `payloads` from a thread of its own and
    // returns once they all have returned.
    void deliver(const QList<DiagnosticPayload> &payloads);

private:
    QList<CrashDiagnosticSubscriber *> m_subscribers;
};

// The program's version as crash diagnostics and error reports record it.
namespace ProgramVersion {

// The name of the application object's property that holds the build number.
inline constexpr char kBuildVersionProperty[] = "buildVersion";

// QCoreApplication::applicationVersion(); nothing when it is empty.
std::optional<QString> shortVersion();
// The application object's "buildVersion" property when it holds non-empty
// text; nothing otherwise.
std::optional<QString> buildVersion();

} // namespace ProgramVersion

} // namespace tarnbolt::platform
