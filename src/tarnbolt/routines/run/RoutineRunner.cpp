/*
 * Turns one agent conversation into a RoutineRun. `run` starts a timer that can cancel the work,
 * gives AgentRun an exchange that goes through the host's token handling, and waits for the
 * outcome. Meanwhile the step sink gathers the texts of declined steps, so it is read after the
 * agent run has ended. A final step, a failure and a stop all build their result on `baseRun`, so
 * the undo line and the held steps survive a failure or a time-out.
 */
#include "tarnbolt/routines/run/RoutineRunner.h"

#include "tarnbolt/agent/AgentRun.h"
#include "tarnbolt/backend/AgentTransport.h"
#include "tarnbolt/routines/run/RoutineTools.h"

#include "util/time/Clock.h"
#include "util/coro/KeptTask.h"

namespace tarnbolt::RoutineRunner {

namespace {

// Nobody watches an unattended run: its step lines only collect the held steps.
class HeldSteps final : public StepSink {
public:
    int beginStep(const QString &text, const QString &) override
    {
        // The returned index is the text's place in `m_texts`, and endStep looks the text up by
        // it, so entries must not be removed or reordered.
        m_texts.append(text);
        return static_cast<int>(m_texts.size()) - 1;
    }
    // A step that ran contained and would change existing files is held too.
    void endStep(int index, AgentStepLine::State state, const std::optional<QString> &) override
    {
        if (state == AgentStepLine::State::declined && index >= 0 && index < m_texts.size())
            held.append(m_texts.at(index));
    }
    void addStep(const AgentStepLine &line) override
    {
        if (line.state == AgentStepLine::State::declined)
            held.append(line.text);
    }
    void setStatus(const QString &) override {}
    void showStreamedText(const QString &) override {}

    QStringList held;

private:
    QStringList m_texts;
};

QString undoLine(const QStringList &inRunOrder)
{
    // Undoing has to begin with the newest change, so steps a, b, c give "c ; b ; a".
    QStringList latestFirst(inRunOrder.crbegin(), inRunOrder.crend());
    return latestFirst.join(QStringLiteral(" ; "));
}

std::optional<QString> stringArgument(const std::optional<JSONValue> &args, const char *key)
{
    // A missing argument list, a missing key and a value of another type all give nothing, so the
    // caller can cover them with one value_or.
    if (!args)
        return std::nullopt;
    const JSONValue *value = args->find(QString::fromLatin1(key));
    return value && value->string() ? std::optional<QString>(*value->string()) : std::nullopt;
}

std::optional<bool> boolArgument(const std::optional<JSONValue> &args, const char *key)
{
    if (!args)
        return std::nullopt;
    const JSONValue *value = args->find(QString::fromLatin1(key));
    return value ? value->boolean() : std::nullopt;
}

QString describe(const std::exception_ptr &error)
{
    // Rethrowing is how the exception inside the pointer is reached, so `error` must hold one. A
    // description() is preferred to what(); anything else falls through to the general message.
    try {
        std::rethrow_exception(error);
    } catch (const DescribedError &described) {
        return described.description();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
    }
    return QString::fromLatin1(AgentAPI::fallbackErrorMessage);
}

RoutineRun baseRun(const QStringList &undoStepsInRunOrder, const QStringList &held)
{
    // `date` is the moment the result is put together, not the moment the run began. `undo` stays
    // unset when nothing can be undone, and RoutineUndo then ignores the run.
    RoutineRun run;
    run.id = QUuid::createUuid();
    run.date = platform::Clock::shared().now();
    if (!undoStepsInRunOrder.isEmpty())
        run.undo = undoLine(undoStepsInRunOrder);
    run.held = held;
    return run;
}

// The service's screen actions are not offered to routines: a call of that
// tool set is read as a call of an unknown tool.
AgentAPI::Response withoutScreenActions(AgentAPI::Response response)
{
    // The calls themselves stay in the step, only their tool set is cleared; a step without calls
    // passes unchanged.
    if (response.step.calls) {
        for (AgentAPI::ToolCall &call : *response.step.calls)
            call.toolset.reset();
    }
    return response;
}

} // namespace

RoutineRun finalRun(const AgentAPI::Step &step, const QStringList &undoStepsInRunOrder, const QStringList &held)
{
    RoutineRun run = baseRun(undoStepsInRunOrder, held);
    // A step without a name ends in the last branch and counts as an ordinary finish.
    const QString name = step.name.value_or(QString());
    if (name == QLatin1String("ask_user")) {
        run.summary = stringArgument(step.args, "question").value_or(QString());
        run.success = false;
        if (run.held.isEmpty())
            run.held = {QStringLiteral("Answer a question")};
    } else if (name == QLatin1String("scan_images")) {
        // Renaming or sorting pictures waits for the user's OK on the plan,
        // as a contained command that changes files does: nothing is
        // classified or moved unattended, and the step is held by its name.
        run.summary = QStringLiteral("This needs you at the computer.");
        run.success = false;
        const QString description = stringArgument(step.args, "description").value_or(QString());
        // This entry is added even when others are held, whereas type_text below adds one just to
        // an empty list. With "Clean up" already held and no description, this gives "Clean up"
        // and "Sort the pictures"; type_text would leave "Clean up" alone.
        run.held.append(description.isEmpty() ? QStringLiteral("Sort the pictures") : description);
    } else if (name == QLatin1String("type_text")) {
        run.summary = QStringLiteral("This needs you at the computer.");
        run.success = false;
        if (run.held.isEmpty())
            run.held = {QStringLiteral("Run it with you present")};
    } else {
        const QString summary = stringArgument(step.args, "summary").value_or(QString());
        // A final step with neither argument reads "Done." and counts as a success.
        run.summary = summary.isEmpty() ? QStringLiteral("Done.") : summary;
        run.success = boolArgument(step.args, "success").value_or(true);
    }
    return run;
}

QCoro::Task<RoutineRun> run(Routine routine, std::shared_ptr<RoutineHost> host)
{
    platform::CancellationSource deadline;
    // `deadline` lets the timer stop the agent run, `finished` lets this function stop the timer.
    // The timer's coroutine takes them as parameters because those are copied into its frame;
    // captures would be gone with the temporary lambda once it suspends.
    platform::CancellationSource finished;
    // The deadline: the run is stopped when it passes before the run ends.
    [](platform::CancellationSource stop, platform::CancellationToken ended) -> QCoro::Task<> {
        const bool elapsed = co_await platform::Clock::shared().sleep(kDeadline, ended);
        if (elapsed)
            stop.cancel();
    }(deadline, finished.token());

    const AgentRun::Exchange exchange = [host](AgentRun::Request request, AgentAPI::TextHandler,
                                               platform::CancellationToken cancel) -> QCoro::Task<AgentAPI::Response> {
        // Every answer is read whole: nobody watches its text arrive.
        const RoutineHost::TokenBody body = [request, cancel](QString token) -> QCoro::Task<AgentAPI::Response> {
            // A `send` request carries tool results into the open session, any other starts a new
            // one. The host may call this body a second time with a fresh token, so `request` is
            // read and not moved from.
            if (request.kind == AgentRun::Request::Kind::send)
                return AgentAPI::send(std::move(token), request.sessionId, request.results, {}, cancel);
            return AgentAPI::start(std::move(token), request.text, std::nullopt, false, {}, cancel);
        };
        QCoro::Task<AgentAPI::Response> answer = host->withToken(body);
        AgentAPI::Response response = co_await kept(answer);
        co_return withoutScreenActions(std::move(response));
    };

    HeldSteps sink;
    // The tools and the agent run share the deadline's token, so one cancel reaches both.
    AgentRun agentRun(RoutineTools::table(), sink, exchange,
                      ToolContext{&host->commandExecutor(), false, deadline.token(), nullptr}, deadline.token());
    QCoro::Task<AgentRun::Outcome> running = agentRun.run(kPreface + routine.prompt, std::nullopt, std::nullopt, false);
    const AgentRun::Outcome outcome = co_await kept(running);
    // Wakes the timer early; without this it would sleep on for the rest of the ten minutes.
    finished.cancel();

    switch (outcome.kind) {
    case AgentRun::Outcome::Kind::final:
        co_return finalRun(outcome.final->step, outcome.undoSteps, sink.held);
    case AgentRun::Outcome::Kind::failed: {
        RoutineRun failed = baseRun(outcome.undoSteps, sink.held);
        failed.summary = describe(outcome.error);
        co_return failed;
    }
    case AgentRun::Outcome::Kind::stopped:
        break;
    }
    RoutineRun stopped = baseRun(outcome.undoSteps, sink.held);
    stopped.summary = kDeadlineSummary;
    co_return stopped;
}

} // namespace tarnbolt::RoutineRunner
