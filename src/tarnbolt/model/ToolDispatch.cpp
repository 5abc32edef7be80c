// The progress lines of a request and the confirmation hand-shake: a risky
// step (a tool call of the agent, an undo step) waits here for the user's OK.
// The tool calls themselves run through the agent library's dispatcher.

#include "tarnbolt/model/TarnboltModel.h"

#include "util/coro/KeptTask.h"

#include <QObject>

#include <qcoro/qcorosignal.h>

namespace tarnbolt {

namespace {

// Carries the user's answer from `resolveConfirmation` to the waiting call.
class ConfirmationWaiter final : public QObject {
    Q_OBJECT
public:
    void answer(bool allow) { Q_EMIT answered(allow); }
Q_SIGNALS:
    void answered(bool allow);
};

} // namespace

int TarnboltModel::beginStep(const QString &text, const QString &symbol)
{
    setStatus(text + QStringLiteral("…"));
    QList<AgentStepLine> steps = m_agentSteps;
    AgentStepLine line(text, symbol, AgentStepLine::State::running);
    line.request = m_requestId;
    steps.append(line);
    setAgentSteps(steps);
    return static_cast<int>(m_agentSteps.size()) - 1;
}

void TarnboltModel::endStep(int index, AgentStepLine::State state, const std::optional<QString> &text)
{
    // A line of another request (an index from an earlier one) is left alone.
    if (index < 0 || index >= m_agentSteps.size() || m_agentSteps[index].request != m_requestId)
        return;
    QList<AgentStepLine> steps = m_agentSteps;
    steps[index].state = state;
    if (text)
        steps[index].text = *text;
    setAgentSteps(steps);
}

QCoro::Task<bool> TarnboltModel::requestConfirmation(QString description, QString command, bool undoable)
{
    QCoro::Task<bool> asking =
        requestConfirmation(std::move(description), std::move(command), undoable, QStringList(), false);
    co_return co_await kept(asking);
}

QCoro::Task<bool> TarnboltModel::askYesNo(QString question)
{
    PendingConfirmation pending(std::move(question), QString(), true);
    pending.isQuestion = true;
    QCoro::Task<bool> asking = waitForAnswer(pending);
    co_return co_await kept(asking);
}

QCoro::Task<bool> TarnboltModel::requestConfirmation(QString description, QString command, bool undoable,
                                                     QStringList effects, bool keepsUndo)
{
    PendingConfirmation pending(std::move(description), std::move(command), undoable);
    pending.effects = std::move(effects);
    pending.keepsUndo = keepsUndo;
    QCoro::Task<bool> asking = waitForAnswer(pending);
    co_return co_await kept(asking);
}

QCoro::Task<bool> TarnboltModel::waitForAnswer(PendingConfirmation pending)
{
    // One confirmation waits at a time: an earlier one still open is answered no.
    if (m_pendingConfirmation || confirmationContinuation)
        resolveConfirmation(false);
    setStatus(QStringLiteral("Waiting for your OK…"));
    setShowResults(true);
    ConfirmationWaiter waiter;
    confirmationContinuation = [&waiter](bool allow) { waiter.answer(allow); };
    setPendingConfirmation(pending);
    const std::optional<bool> answer = co_await qCoro(&waiter, &ConfirmationWaiter::answered);
    co_return answer.value_or(false);
}

void TarnboltModel::resolveConfirmation(bool allow)
{
    setPendingConfirmation(std::nullopt);
    if (const std::function<void(bool)> resume = std::exchange(confirmationContinuation, {}))
        resume(allow);
}

} // namespace tarnbolt

#include "ToolDispatch.moc"
