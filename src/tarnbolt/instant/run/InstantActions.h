#pragma once

#include "tarnbolt/instant/run/InstantReports.h"
#include "tarnbolt/backend/Agent.h"
#include "tarnbolt/tools/CommandExecutor.h"

#include "util/time/Cancellation.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarnbolt {

// What an instant action may change of the state the views show: its one
// step line, the status, the working flag and the result. The model is the
// sink; the actions' tests bring their own.
class InstantSink {
public:
    virtual ~InstantSink() = default;

    // Opens a line in the running state and shows its text as the status.
    virtual int beginStep(const QString &text, const QString &symbol) = 0;
    virtual void endStep(int index, AgentStepLine::State state, const std::optional<QString> &text = std::nullopt) = 0;
    virtual void setIsWorking(bool working) = 0;
    virtual void setStatus(const QString &status) = 0;
    virtual void setResultSummary(const std::optional<QString> &summary) = 0;
    virtual void setCommandOutput(const QString &output) = 0;
    virtual void setLastCommandDescription(const std::optional<QString> &text) = 0;
    // Runs the probes' commands.
    virtual CommandExecutor &instantExecutor() = 0;
};

// One quick action: the request as the history shows it, its step line and
// symbol, and what computes its report.
struct InstantAction {
    QString request;
    QString step;
    QString symbol;
    std::function<QCoro::Task<InstantReport>()> ready;
};

// The quick actions answered on this computer without the agent service. Each
// looks like any other request to the views: one step line, a summary,
// details and the final status. Lives as long as its sink; once it is gone
// nothing of an action still running reaches the sink. Main thread only.
class InstantActions : public QObject {
public:
    explicit InstantActions(InstantSink &sink, QObject *parent = nullptr);

    InstantAction batteryHealth();
    InstantAction slowness();

    // Shows `step` as a running line, waits for the report and presents it:
    // "Done — " or "Failed: " and the summary as the status, the details as
    // the output; an exception's text is a failed report. Nothing reaches the
    // sink once `stop` is cancelled.
    QCoro::Task<> run(QString step, QString symbol, std::function<QCoro::Task<InstantReport>()> ready,
                      platform::CancellationToken stop);

private:
    InstantSink &m_sink;
};

} // namespace tarnbolt
