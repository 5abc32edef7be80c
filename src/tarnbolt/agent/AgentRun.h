#pragma once

// One request carried through the agent service: a new session or a reply,
// then the tool steps the service asks for (screen-control calls to screen
// control, the rest through a tool dispatcher), each turn's results sent
// back, until a final step, a failure, the turn cap or a stop.
//
// The run does not present the final step and keeps no user-visible state of
// its own: its progress goes to a step sink, its end comes back as an
// outcome. The request road, the routines' runner and the remote each run
// their own, with their own dispatcher table.

#include "tarnbolt/agent/StepSink.h"
#include "tarnbolt/agent/ToolDispatcher.h"
#include "tarnbolt/backend/Agent.h"
#include "tarnbolt/backend/AgentReaders.h"

#include "util/time/Cancellation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace tarnbolt {

// The most answers of the service one run takes: every agent run ends when
// the service has asked for tools this many times without a final step.
inline constexpr int kMaxAgentTurns = 60;

// The most tool calls of one answer that run: the calls after them are not
// run but answered as errors (kCallsOverCapText), and one line says so.
inline constexpr int kMaxToolCallsPerAnswer = 50;

// The run took its last turn and the service still asked for tools.
class TurnCapReached final : public DescribedError {
public:
    TurnCapReached();
};

class AgentRun {
public:
    // One request to the service. `start` carries the instruction and the
    // context; `reply` the session and the text; `send` the session and the
    // results of the step, in call order.
    struct Request {
        enum class Kind { start, reply, send };
        Kind kind = Kind::start;
        QString text;                         // start: the instruction; reply: the answer
        std::optional<QString> screenContext; // start only
        QString sessionId;                    // reply and send
        QList<AgentAPI::ToolResult> results;  // send only
    };
    // Makes one request with the caller's credentials; the text handler and
    // the cancellation go with it to the transport. Throws what the
    // transport throws.
    using Exchange = std::function<QCoro::Task<AgentAPI::Response>(Request request, AgentAPI::TextHandler onText,
                                                                   platform::CancellationToken cancel)>;

    struct Outcome {
        enum class Kind { final, failed, stopped };
        Kind kind = Kind::stopped;
        std::optional<AgentAPI::Response> final; // Kind::final: the service's final answer
        std::exception_ptr error;                // Kind::failed
        bool answered = false;                   // an answer of the service had arrived
        QStringList undoSteps;                   // undo commands of what ran, in run order
        QList<UndoEntry> undo;                   // every way back of what ran, in run order: the
                                                 // undo commands and the restores of kept-aside files
        std::optional<QString> lastAction;       // the label of the last command that ran
    };

    // `tools`, `sink` and the executor in `context` must outlive the run.
    // `cancel` stops the run: the request in flight is abandoned, a shell
    // command that runs is ended with everything it started (it becomes the
    // context's `stop`), nothing more is sent, and the sink is not touched
    // after the stop.
    AgentRun(const ToolDispatcher &tools, StepSink &sink, Exchange exchange, ToolContext context,
             platform::CancellationToken cancel = {});

    // `replyingTo` is the session to answer; when it has ended and
    // `isFollowUp` is set, a new session starts instead.
    QCoro::Task<Outcome> run(QString prompt, std::optional<QString> screenContext,
                             std::optional<QString> replyingTo, bool isFollowUp);

    // What ran so far: the undo commands in run order, and the label of the
    // last command that ran.
    const QStringList &undoSteps() const { return m_undoSteps; }
    const std::optional<QString> &lastAction() const { return m_lastAction; }

private:
    QCoro::Task<AgentAPI::Response> exchange(Request request);
    QCoro::Task<AgentAPI::Response> firstAnswer(QString prompt, std::optional<QString> screenContext,
                                                std::optional<QString> replyingTo, bool isFollowUp);
    // Runs the calls of one tool step, in order, the first
    // kMaxToolCallsPerAnswer of them; answers their results, one per call.
    QCoro::Task<QList<AgentAPI::ToolResult>> runCalls(QList<AgentAPI::ToolCall> calls);
    bool stopped() const { return m_cancel.isCancelled(); }

    // Answers the calls over the cap as errors and says so on a line.
    void refuseOverCap(const QList<AgentAPI::ToolCall> &calls, QList<AgentAPI::ToolResult> &results);

    const ToolDispatcher &m_tools;
    StepSink &m_sink;
    Exchange m_exchange;
    ToolContext m_context;
    platform::CancellationToken m_cancel;
    AgentAPI::TextHandler m_onText;
    std::optional<int> m_screenStep; // the one "Using your screen" line of the run
    QStringList m_undoSteps;
    QList<UndoEntry> m_undo;
    std::optional<QString> m_lastAction;
};

} // namespace tarnbolt
