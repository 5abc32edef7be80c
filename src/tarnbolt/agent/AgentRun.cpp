/*
 * Drives one conversation as a loop of asking, running tools and sending results back. The first
 * answer comes from a reply or a new session; while an answer is a tool step, its calls run in
 * order and their results go back to the same session. Undo entries, the last action and the
 * screen line's index gather in members across turns, so a failed or stopped run still reports
 * what ran. The stop token is read again after awaits, since it can be cancelled while the
 * coroutine is suspended.
 */
#include "tarnbolt/agent/AgentRun.h"

#include "tarnbolt/backend/AgentTransport.h"
#include "tarnbolt/tools/ScreenControl.h"
#include "util/coro/KeptTask.h"

namespace tarnbolt {

namespace {

const QString kScreenStepText = QStringLiteral("Using your screen");
const QString kScreenStepSymbol = QStringLiteral("cursorarrow.click.2");
const QString kNotExecuted = QStringLiteral("Not executed: an earlier computer action in this turn failed.");
const QString kThinking = QStringLiteral("Thinking…");
const QString kOverCapSymbol = QStringLiteral("exclamationmark.triangle");

// Both conditions matter: `run` dereferences `step.calls` unchecked, and a "tools" step without
// calls counts as the final answer.
bool isToolStep(const AgentAPI::Response &response)
{
    return response.step.type == QLatin1String("tools") && response.step.calls.has_value();
}

} // namespace

TurnCapReached::TurnCapReached()
    : DescribedError(QStringLiteral("Stopped after %1 steps without an answer.").arg(kMaxAgentTurns))
{
}

AgentRun::AgentRun(const ToolDispatcher &tools, StepSink &sink, Exchange exchange, ToolContext context,
                   platform::CancellationToken cancel)
    : m_tools(tools)
    , m_sink(sink)
    , m_exchange(std::move(exchange))
    , m_context(context)
    , m_cancel(std::move(cancel))
{
    // The run's stop ends a tool's shell command too.
    m_context.stop = m_cancel;
    // One handler for every request of the run: the streamed text of the
    // latest answer, until the run is stopped.
    m_onText = [this](const QString &textSoFar) {
        if (!stopped())
            m_sink.showStreamedText(textSoFar);
    };
}

QCoro::Task<AgentAPI::Response> AgentRun::exchange(Request request)
{
    QCoro::Task<AgentAPI::Response> task = m_exchange(std::move(request), m_onText, m_cancel);
    co_return co_await kept(task);
}

QCoro::Task<AgentAPI::Response> AgentRun::firstAnswer(QString prompt, std::optional<QString> screenContext,
                                                      std::optional<QString> replyingTo, bool isFollowUp)
{
    if (replyingTo) {
        // C++ forbids co_await inside a catch handler, so the handler just falls through and the
        // new session is started after the block. `prompt` is copied into the reply, which leaves
        // it whole for that second request.
        try {
            QCoro::Task<AgentAPI::Response> reply =
                exchange(Request{Request::Kind::reply, prompt, std::nullopt, *replyingTo, {}});
            co_return co_await kept(reply);
        } catch (const AgentError &error) {
            // A follow-up whose session has ended becomes a new session.
            if (error.kind() != AgentError::Kind::sessionExpired || !isFollowUp)
                throw;
        }
    }
    // The new session gets the screen context, which a reply leaves out.
    QCoro::Task<AgentAPI::Response> start =
        exchange(Request{Request::Kind::start, prompt, screenContext, QString(), {}});
    co_return co_await kept(start);
}

void AgentRun::refuseOverCap(const QList<AgentAPI::ToolCall> &calls, QList<AgentAPI::ToolResult> &results)
{
    // With 53 calls and a cap of 50, `over` is 3 and the calls at indexes 50 to 52 get error
    // results, appended after those of the calls that ran, so call order holds.
    const qsizetype over = calls.size() - kMaxToolCallsPerAnswer;
    if (over <= 0)
        return;
    const QString refusal = QStringLiteral("Not run: one answer may ask for at most %1 tool calls, and this one asked "
                                           "for %2. Ask for the rest in a later step, fewer at a time.")
                                .arg(kMaxToolCallsPerAnswer)
                                .arg(calls.size());
    for (qsizetype i = kMaxToolCallsPerAnswer; i < calls.size(); ++i)
        results.append({calls.at(i).id, refusal, std::nullopt, true});
    m_sink.addStep(AgentStepLine(QStringLiteral("Ran the first %1 of %2 tool calls; the other %3 were not run")
                                     .arg(kMaxToolCallsPerAnswer)
                                     .arg(calls.size())
                                     .arg(over),
                                 kOverCapSymbol, AgentStepLine::State::declined));
}

// `calls` is taken by value so that the reference to the current call stays valid across the
// awaits.
QCoro::Task<QList<AgentAPI::ToolResult>> AgentRun::runCalls(QList<AgentAPI::ToolCall> calls)
{
    QList<AgentAPI::ToolResult> results;
    results.reserve(calls.size());
    // Local to one answer: after a failed screen action the later computer calls of this answer
    // are skipped, while other tools still run and the next answer starts afresh.
    bool screenActionFailed = false;
    for (qsizetype i = 0; i < calls.size() && i < kMaxToolCallsPerAnswer; ++i) {
        const AgentAPI::ToolCall &call = calls.at(i);
        // The results may be incomplete here; `run` checks for the stop before sending, so they
        // are dropped.
        if (stopped())
            co_return results;
        if (call.toolset == QLatin1String("computer")) {
            if (screenActionFailed) {
                results.append({call.id, kNotExecuted, std::nullopt, true});
                continue;
            }
            if (!m_screenStep)
                m_screenStep = m_sink.beginStep(kScreenStepText, kScreenStepSymbol);
            // Set after `beginStep`, which shows its own text as the status.
            m_sink.setStatus(ScreenControl::describe(call));
            const ScreenControl::Result result = co_await ScreenControl::shared().perform(call);
            results.append({call.id, result.output, result.image, result.failed ? std::optional<bool>(true) : std::nullopt});
            screenActionFailed = screenActionFailed || result.failed;
            continue;
        }
        const ToolOutcome done = co_await m_tools.dispatch(call, m_sink, m_context);
        // A restore wins over an undo command and adds nothing to `m_undoSteps`, so that list can
        // be shorter than `m_undo`.
        if (done.restore) {
            m_undo.append(UndoEntry{QString(), done.restore, {}});
            if (m_context.undo)
                m_context.undo->addRestore(done.restore);
        } else if (done.undo) {
            m_undoSteps.append(*done.undo);
            m_undo.append(UndoEntry{*done.undo, nullptr, done.made});
            if (m_context.undo)
                m_context.undo->addShell(*done.undo, done.made);
        }
        if (done.action)
            m_lastAction = done.action;
        // No error flag is set for these tools, even for a failed one; the output text has to tell
        // the service.
        results.append({call.id, done.output, std::nullopt, std::nullopt});
    }
    if (!stopped())
        refuseOverCap(calls, results);
    co_return results;
}

QCoro::Task<AgentRun::Outcome> AgentRun::run(QString prompt, std::optional<QString> screenContext,
                                             std::optional<QString> replyingTo, bool isFollowUp)
{
    Outcome outcome;
    try {
        QCoro::Task<AgentAPI::Response> first = firstAnswer(prompt, screenContext, replyingTo, isFollowUp);
        AgentAPI::Response latest = co_await kept(first);
        outcome.answered = true;
        int turns = 1;
        while (!stopped() && isToolStep(latest)) {
            // `turns` counts answers, the first included. If the 60th is still a tool step, the
            // run fails here before running its calls, so at most 59 rounds of tools run.
            if (turns >= kMaxAgentTurns)
                throw TurnCapReached();
            QList<AgentAPI::ToolResult> results = co_await runCalls(*latest.step.calls);
            if (stopped())
                break;
            m_sink.setStatus(kThinking);
            QCoro::Task<AgentAPI::Response> send =
                exchange(Request{Request::Kind::send, QString(), std::nullopt, latest.sessionId, std::move(results)});
            latest = co_await kept(send);
            ++turns;
        }
        if (!stopped()) {
            // Only a run that used the screen ends its use: another run may
            // be using it beside this one.
            if (m_screenStep) {
                ScreenControl::shared().end();
                m_sink.endStep(*m_screenStep, AgentStepLine::State::done);
            }
            outcome.kind = Outcome::Kind::final;
            outcome.final = std::move(latest);
        }
    } catch (...) {
        if (!stopped()) {
            if (m_screenStep)
                ScreenControl::shared().end();
            outcome.kind = Outcome::Kind::failed;
            outcome.error = std::current_exception();
        }
    }
    // A stopped run answers `stopped` (the default) whatever it was doing.
    if (stopped())
        outcome.kind = Outcome::Kind::stopped;
    // Filled in for all three kinds of outcome, so the caller can offer a way back after a failure
    // or a stop as well.
    outcome.undoSteps = m_undoSteps;
    outcome.undo = m_undo;
    outcome.lastAction = m_lastAction;
    co_return outcome;
}

} // namespace tarnbolt
