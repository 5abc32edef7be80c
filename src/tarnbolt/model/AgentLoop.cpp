// The request road's agent run: the run of turns with the service (the agent
// library's AgentRun, with the whole tool table), its steps shown on the
// model, the final step handed to the final presentation, and every failure
// of the exchange ended in the "Failed: " status. A stopped request ends at
// once and the run it leaves behind touches the model no more.

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/agent/ErrorNames.h"
#include "tarnbolt/backend/ErrorReports.h"

#include "tarnbolt/agent/AgentRun.h"
#include "tarnbolt/backend/AgentTransport.h"
#include "tarnbolt/backend/TextBatcher.h"
#include "tarnbolt/backend/URLError.h"
#include "tarnbolt/tools/ScreenControl.h"

#include "platform/settings/SettingsStore.h"
#include "util/coro/KeptTask.h"

#include <QPointer>

#include <algorithm>

namespace tarnbolt {

namespace {

const QString kScreenControlKey = QStringLiteral("tarnbolt.screenControl");

// The model as the run's step sink, for one request: once the request is
// stopped, another has begun, or the model is gone, nothing reaches the
// model any more.
class RequestSink final : public StepSink {
public:
    RequestSink(TarnboltModel *model, platform::CancellationToken stop)
        : m_model(model)
        , m_request(model->currentRequest())
        , m_stop(std::move(stop))
        , m_text([this](const QString &textSoFar) {
            if (live())
                m_model->setResultSummary(textSoFar);
        })
        , m_showText(m_text.handler())
    {
    }

    // Shows the streamed text still waiting for its frame, before the final
    // answer replaces it.
    void flushText() { m_text.flush(); }

    int beginStep(const QString &text, const QString &symbol) override
    {
        return live() ? m_model->beginStep(text, symbol) : -1;
    }
    void endStep(int index, AgentStepLine::State state, const std::optional<QString> &text) override
    {
        if (live())
            m_model->endStep(index, state, text);
    }
    void addStep(const AgentStepLine &line) override
    {
        if (!live())
            return;
        QList<AgentStepLine> steps = m_model->agentSteps();
        steps.append(line);
        steps.last().request = m_request;
        m_model->setAgentSteps(steps);
    }
    void setStatus(const QString &status) override
    {
        if (live())
            m_model->setStatus(status);
    }
    // An answer may stream hundreds of text events a second: the view gets
    // the newest text at most once a frame.
    void showStreamedText(const QString &textSoFar) override
    {
        if (live())
            m_showText(textSoFar);
    }
    bool canConfirm() const override { return true; }
    QCoro::Task<bool> confirm(QString description, QString command, bool undoable) override
    {
        if (!live())
            co_return false;
        const bool allowed = co_await m_model->requestConfirmation(description, command, undoable);
        co_return allowed && live();
    }
    QCoro::Task<bool> confirmEffects(QString description, QString command, bool undoable, QStringList effects,
                                     bool keptForUndo) override
    {
        if (!live())
            co_return false;
        QPointer<TarnboltModel> model = m_model;
        QCoro::Task<bool> asking = model->requestConfirmation(description, command, undoable, effects, keptForUndo);
        const bool allowed = co_await kept(asking);
        co_return allowed && live();
    }

private:
    bool live() const { return m_model && !m_stop.isCancelled() && m_model->currentRequest() == m_request; }

    QPointer<TarnboltModel> m_model;
    RequestId m_request;
    platform::CancellationToken m_stop;
    TextBatcher m_text;
    AgentAPI::TextHandler m_showText;
};

} // namespace

QCoro::Task<> TarnboltModel::runAgent(QString prompt, std::optional<QString> screenContext,
                                      std::optional<QString> replyingTo, bool isFollowUp,
                                      platform::CancellationToken stop)
{
    QPointer<TarnboltModel> self(this);

    // Each request of the run goes through the token wrapper, built inside it.
    const AgentRun::Exchange exchange = [self](AgentRun::Request request, AgentAPI::TextHandler onText,
                                               platform::CancellationToken cancel) -> QCoro::Task<AgentAPI::Response> {
        if (!self)
            throw CancellationError();
        const auto body = [request, onText, cancel](QString token) -> QCoro::Task<AgentAPI::Response> {
            switch (request.kind) {
            case AgentRun::Request::Kind::start: {
                const bool screenControl =
                    platform::SettingsStore::shared().boolValue(kScreenControlKey).value_or(false)
                    && ScreenControl::shared().captureAccessGranted() && ScreenControl::shared().accessibilityTrusted();
                return AgentAPI::start(token, request.text, request.screenContext, screenControl, onText, cancel);
            }
            case AgentRun::Request::Kind::reply:
                return AgentAPI::reply(token, request.sessionId, request.text, onText, cancel);
            case AgentRun::Request::Kind::send:
                break;
            }
            return AgentAPI::send(token, request.sessionId, request.results, onText, cancel);
        };
        QCoro::Task<AgentAPI::Response> task = self->withWalletToken(body);
        co_return co_await kept(task);
    };

    RequestSink sink(this, stop);
    AgentRun run(m_tools, sink, exchange, ToolContext{commandExecutor.get(), runFromGesture, stop, shownUndoRecord()},
                 stop);
    m_activeRun = &run;
    const AgentRun::Outcome outcome = co_await run.run(prompt, screenContext, replyingTo, isFollowUp);
    sink.flushText();
    if (!self || stop.isCancelled() || outcome.kind == AgentRun::Outcome::Kind::stopped)
        co_return; // the stop has ended the request already
    m_activeRun = nullptr;

    if (outcome.kind == AgentRun::Outcome::Kind::final) {
        co_await presentFinal(*outcome.final, prompt, outcome.lastAction, stop);
        ScreenControl::shared().end();
        co_return;
    }

    try {
        std::rethrow_exception(outcome.error);
    } catch (const std::exception &error) {
        const auto *agentError = dynamic_cast<const AgentError *>(&error);
        if ((!agentError || agentError->kind() != AgentError::Kind::offline)
            && !dynamic_cast<const TurnCapReached *>(&error)) {
            const std::optional<QString> app = capturedSession && !capturedSession->app.bundleIdentifier.isEmpty()
                ? std::optional<QString>(capturedSession->app.bundleIdentifier)
                : std::nullopt;
            ErrorReporter::shared().record(ErrorReporter::Kind::agentError, app,
                                           errorTypeName(error) + QStringLiteral(": ") + describeError(error));
        }
        endRequest(QStringLiteral("Failed: ") + describeError(error), describeError(error));
        // The server's longer text behind the failure (the model server's own
        // answer) goes under Details only, never into the line the user reads.
        if (const auto *tarnboltError = dynamic_cast<const TarnboltError *>(&error))
            setFailureDetails(tarnboltError->details());
    }
}

void TarnboltModel::endRequest(const QString &status, const QString &summary)
{
    setIsWorking(false);
    setStatus(status);
    setResultSummary(summary);
    refreshUndo();
    setIsUndoAvailable(m_lastUndoCommand.has_value());
}

platform::CancellationToken TarnboltModel::beginRequest()
{
    m_requestId = ++m_lastRequestId;
    const std::shared_ptr<UndoRecord> record = m_undoRecords.recordFor(m_requestId);
    record->requestText = m_lastRequest;
    record->fromGesture = runFromGesture;
    refreshUndo();
    Q_EMIT earlierRequestsChanged();
    m_requestStop.emplace();
    return m_requestStop->token();
}

void TarnboltModel::refreshUndo()
{
    const std::shared_ptr<UndoRecord> record = m_undoRecords.find(m_requestId);
    m_undoSteps = record ? record->textsLatestFirst() : QStringList();
    const std::optional<QString> command = m_undoSteps.isEmpty()
        ? std::nullopt
        : std::optional<QString>(m_undoSteps.join(QStringLiteral(" ; ")));
    update(m_lastUndoCommand, command, &TarnboltModel::lastUndoCommandChanged);
}

void TarnboltModel::requestTaskStarted(RequestId request)
{
    m_liveTasks.append(request);
}

void TarnboltModel::requestTaskEnded(RequestId request)
{
    m_liveTasks.removeOne(request);
    if (m_isStopping && m_liveTasks.isEmpty())
        setIsStopping(false);
}

void TarnboltModel::setIsStopping(bool stopping)
{
    if (stopping)
        m_stoppingWait.start(kStoppingWaitMilliseconds);
    else
        m_stoppingWait.stop();
    update(m_isStopping, stopping, &TarnboltModel::isStoppingChanged);
    // A request submitted meanwhile starts now, from the event loop (this may
    // run as the stopped request's task is being destroyed).
    if (!stopping && m_afterStop)
        QTimer::singleShot(0, this, std::exchange(m_afterStop, {}));
}

void TarnboltModel::stopRequest()
{
    if (!m_isWorking)
        return;
    // A clean is never stopped part-way; a clutter scan stops with the request.
    if (m_cleanupFlow.isCleaning())
        return;
    m_cleanupFlow.cancelScan();
    // What ran before the stop can still be undone (the run has put it in
    // the request's undo record). Read first: the run may end inside the
    // steps below.
    const std::optional<QString> lastAction = m_activeRun ? m_activeRun->lastAction() : std::nullopt;
    m_activeRun = nullptr;

    // Everything that still waits for this request sees the stop first, so
    // nothing of it reaches the model or the backend afterwards.
    if (m_requestStop)
        m_requestStop->cancel();
    m_requestStop.reset();
    if (m_pendingConfirmation || confirmationContinuation)
        resolveConfirmation(false);
    ScreenControl::shared().end();
    m_formFlow.stop();

    // No line stays half-shown: a line that was running says it was stopped
    // (its shell command has been ended with everything it started, by the
    // cancellation above).
    QList<AgentStepLine> steps = m_agentSteps;
    for (AgentStepLine &line : steps) {
        if (line.state == AgentStepLine::State::running) {
            line.state = AgentStepLine::State::failed;
            line.text += kStoppedStepNote;
        }
    }
    setAgentSteps(steps);
    setPendingAgentSession(std::nullopt);
    setAnswerOptions({});
    if (lastAction)
        setLastCommandDescription(lastAction);
    endRequest(kStoppedStatus, kStoppedStatus + QLatin1Char('.'));
    setShowResults(true);
    // The request's task may still be ending (a picture in hand, a command's
    // group); until it has, nothing new starts.
    if (m_liveTasks.contains(m_requestId))
        setIsStopping(true);
}

} // namespace tarnbolt
