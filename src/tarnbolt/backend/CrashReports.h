#pragma once

// CrashReportCollector: turns the crash diagnostics of earlier runs (written
// by our own fatal-signal handler, see platform/crash) into error reports of
// the kind "crash", which reach the backend with the next request. Subscribed
// once at start-up; it keeps nothing between deliveries.

#include "platform/crash/CrashDiagnostics.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace tarnbolt {

class CrashReportCollector final : public QObject, public platform::CrashDiagnosticSubscriber {
    Q_OBJECT
public:
    // Frame lines a report carries at most.
    static constexpr int kFrameLimit = 20;

    // The instance start-up adds to the shared crash-diagnostic manager.
    static CrashReportCollector &shared();
    static std::unique_ptr<CrashReportCollector> makeDefault();

    // Lives on the thread that makes it (the main thread): the reports are
    // recorded there.
    explicit CrashReportCollector(QObject *parent = nullptr);

    // Called on a worker thread. Describes every crash diagnostic, payload by
    // payload, and records the texts, in order, on the main thread (kind
    // "crash", no application) with ErrorReporter::shared().
    void didReceive(const QList<platform::DiagnosticPayload> &payloads) override;

    // One crash diagnostic's report text: the header line ("exception N",
    // "code N", "signal N", the termination reason, each when present, and
    // "build B", joined by ", "), then the crashed thread's frame lines.
    static QString describe(const platform::CrashDiagnostic &diagnostic);

    // The frame lines ("binary + 0xoffset") of the crashed thread in a
    // call-stack tree's JSON, from the top down, at most `limit`; nothing
    // when the JSON does not have that shape.
    static QStringList crashingFrames(const QByteArray &callStackTree, int limit);
};

} // namespace tarnbolt
