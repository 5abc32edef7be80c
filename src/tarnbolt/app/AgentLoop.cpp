// One request carried through the agent service: a new session or a reply,
// then tool steps (screen-control calls to screen control, the rest to the
// tool dispatch) until a final step, which goes to the final presentation.
// Every failure of the exchange ends in the "Failed: " status.

#include "tarnbolt/app/TarnboltModel.h"
#include "tarnbolt/backend/ErrorReports.h"

#include "tarnbolt/backend/AgentTransport.h"
#include "tarnbolt/backend/TextBatcher.h"
#include "tarnbolt/backend/URLError.h"
#include "tarnbolt/tools/ScreenControl.h"

#include "platform/settings/SettingsStore.h"

#include <QPointer>

#include <algorithm>

namespace tarnbolt {

namespace {

// Absent counts as off. The setting alone does not turn screen control on: a new session also
// needs the capture and accessibility grants.
const QString kScreenControlKey = QStringLiteral("tarnbolt.screenControl");

// The undo commands of what ran, latest first.
QStringList latestFirst(QStringList undoSteps)
{
    // The list came in by value, so the caller's stays in run order: steps a, b, c come back as c,
    // b, a, and a second call after a failed presentation starts from a, b, c again.
    std::reverse(undoSteps.begin(), undoSteps.end());
    return undoSteps;
}

// The unqualified name of an error's type, for error reports.
QString errorTypeName(const std::exception &error)
{
    // The first match names the error, so a type derived from another one tested here has to come
    // before it.
    if (dynamic_cast<const AgentError *>(&error))
        return QStringLiteral("AgentError");
    if (dynamic_cast<const TarnboltError *>(&error))
        return QStringLiteral("TarnboltError");
    if (dynamic_cast<const DecodingError *>(&error))
        return QStringLiteral("DecodingError");
    if (dynamic_cast<const URLError *>(&error))
        return QStringLiteral("URLError");
    if (dynamic_cast<const CancellationError *>(&error))
        return QStringLiteral("CancellationError");
    return QStringLiteral("Error");
}

// Prefers the error's own description and falls back to `what()`, read as UTF-8. The text reaches
// both the user's status and the error report.
QString describe(const std::exception &error)
{
    if (const auto *described = dynamic_cast<const DescribedError *>(&error))
        return described->description();
    return QString::fromUtf8(error.what());
}

} // namespace

// Each answer lands in `latest`, whose tool calls are run in order and answered with one batch of
// results, until an answer asks for no tools. The parameters are taken by value because the
// coroutine reads them after it has been suspended, when the caller's own may be gone.
QCoro::Task<> TarnboltModel::runAgent(QString prompt, std::optional<QString> screenContext,
                                      std::optional<QString> replyingTo, bool isFollowUp)
{
    // Declared outside the `try` so that the handler can still offer the undo of tools that ran
    // before a later step failed.
    QStringList undoSteps;
    std::optional<QString> lastAction;
    std::optional<int> screenStep;
    // Set once the service has given its first answer. Before that this run has used no screen
    // control, so a failure leaves it alone.
    bool answered = false;

    // Streamed text of the latest answer becomes the summary shown meanwhile,
    // at most once a frame.
    QPointer<TarnboltModel> self(this);
    TextBatcher streamedText([self](const QString &textSoFar) {
        if (self)
            self->setResultSummary(textSoFar);
    });
    const AgentAPI::TextHandler onText = streamedText.handler();

    const auto startSession = [this, onText, prompt, screenContext]() {
        return withWalletToken([this, onText, prompt, screenContext](QString token) {
            // Read when the token is handed over, not when the request was made. The grants are
            // looked at only if the setting is on.
            const bool screenControl = platform::SettingsStore::shared().boolValue(kScreenControlKey).value_or(false)
                && ScreenControl::shared().captureAccessGranted() && ScreenControl::shared().accessibilityTrusted();
            return AgentAPI::start(token, prompt, screenContext, screenControl, onText);
        });
    };

    try {
        AgentAPI::Response latest;
        // C++ forbids `co_await` inside a catch handler, so an expired session only sets this flag
        // there and the new session starts after the handler has ended.
        bool startNew = !replyingTo;
        if (replyingTo) {
            try {
                const auto replyInSession = [onText, session = *replyingTo, prompt](QString token) {
                    return AgentAPI::reply(token, session, prompt, onText);
                };
                // For a reply that is no follow-up, an expired session is rethrown and ends in the
                // outer handler like other failures.
                latest = co_await withWalletToken(replyInSession);
            } catch (const AgentError &error) {
                // A follow-up whose session has ended becomes a new session.
                if (error.kind() != AgentError::Kind::sessionExpired || !isFollowUp)
                    throw;
                startNew = true;
            }
        }
        if (startNew)
            latest = co_await startSession();
        answered = true;

        while (latest.step.type == QLatin1String("tools") && latest.step.calls) {
            QList<AgentAPI::ToolResult> results;
            // Starts afresh with each answer. With screen calls A, B, C and then another tool D, a
            // failure of B skips C but D still runs, and all four ids get a result.
            bool screenActionFailed = false;
            for (const AgentAPI::ToolCall &call : *latest.step.calls) {
                if (call.toolset == QLatin1String("computer")) {
                    if (screenActionFailed) {
                        results.append({call.id,
                                        QStringLiteral("Not executed: an earlier computer action in this turn failed."),
                                        std::nullopt, true});
                        continue;
                    }
                    // One step line stands for all the screen actions of the run: the first opens
                    // it, and it is closed after the loop.
                    if (!screenStep)
                        screenStep = beginStep(QStringLiteral("Using your screen"), QStringLiteral("cursorarrow.click.2"));
                    setStatus(ScreenControl::describe(call));
                    const ScreenControl::Result result = co_await ScreenControl::shared().perform(call);
                    // Success leaves the error flag unset rather than sending false.
                    results.append({call.id, result.output, result.image,
                                    result.failed ? std::optional<bool>(true) : std::nullopt});
                    screenActionFailed = screenActionFailed || result.failed;
                    continue;
                }
                const QString output = co_await performTool(call, undoSteps, lastAction);
                results.append({call.id, output, std::nullopt, std::nullopt});
            }
            setStatus(QStringLiteral("Thinking…"));
            // The session id and results are copied into the closure, so nothing in it depends on
            // `latest`, which the answer replaces.
            const auto sendResults = [onText, session = latest.sessionId, results](QString token) {
                return AgentAPI::send(token, session, results, onText);
            };
            latest = co_await withWalletToken(sendResults);
        }

        ScreenControl::shared().end();
        if (screenStep)
            endStep(*screenStep, AgentStepLine::State::done);
        // Text still held for the next frame goes out now, or it could land later and overwrite
        // the final summary.
        streamedText.flush();
        co_await presentFinal(latest, prompt, latestFirst(undoSteps), lastAction);
        ScreenControl::shared().end();
    } catch (const std::exception &error) {
        // Flushed before the error text is set below, so that a late piece of the answer cannot
        // replace it.
        streamedText.flush();
        if (answered)
            ScreenControl::shared().end();
        const auto *agentError = dynamic_cast<const AgentError *>(&error);
        // Being offline is shown to the user but not recorded; every other error caught here is,
        // with the captured app's identifier when it is not empty.
        if (!agentError || agentError->kind() != AgentError::Kind::offline) {
            const std::optional<QString> app = capturedSession && !capturedSession->app.bundleIdentifier.isEmpty()
                ? std::optional<QString>(capturedSession->app.bundleIdentifier)
                : std::nullopt;
            ErrorReporter::shared().record(ErrorReporter::Kind::agentError, app,
                                           errorTypeName(error) + QStringLiteral(": ") + describe(error));
        }
        const QString description = describe(error);
        setIsWorking(false);
        setStatus(QStringLiteral("Failed: ") + description);
        setResultSummary(description);
        setUndoSteps(latestFirst(undoSteps));
        setIsUndoAvailable(m_lastUndoCommand.has_value());
    }
}

} // namespace tarnbolt
