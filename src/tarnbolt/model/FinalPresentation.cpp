// What the user sees when the agent gives its final step: a question with
// answer buttons, text typed into the user's field, an image scan, or a
// summary with details and a card; the follow-up window; and undo.

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/backend/ErrorReports.h"

#include "tarnbolt/agent/ToolDispatcher.h"
#include "tarnbolt/shell/CommandRoad.h"

#include "util/time/Clock.h"
#include "util/coro/KeptTask.h"

#include <QPointer>

namespace tarnbolt {

namespace {

constexpr qint64 kFollowUpSeconds = 3300;
constexpr int kMostAnswerOptions = 4;

QString stringArgument(const std::optional<JSONValue> &args, const char *key, const QString &fallback = {})
{
    if (!args)
        return fallback;
    const JSONValue *value = args->find(QString::fromLatin1(key));
    if (!value || !value->string())
        return fallback;
    return *value->string();
}

bool boolArgument(const std::optional<JSONValue> &args, const char *key, bool fallback)
{
    if (!args)
        return fallback;
    const JSONValue *value = args->find(QString::fromLatin1(key));
    if (!value || !value->boolean())
        return fallback;
    return *value->boolean();
}

} // namespace

QCoro::Task<> TarnboltModel::presentFinal(AgentAPI::Response response, QString, std::optional<QString> lastAction,
                                          platform::CancellationToken stop)
{
    if (response.followUp.value_or(false)) {
        setFollowUpSession(response.sessionId);
        followUpUntil = platform::Clock::shared().now().addSecs(kFollowUpSeconds);
    }

    const QString name = response.step.name.value_or(QString());
    const std::optional<JSONValue> &args = response.step.args;

    if (name == QLatin1String("ask_user")) {
        setIsWorking(false);
        setPendingAgentSession(response.sessionId);
        QStringList options;
        if (args) {
            if (const JSONValue *given = args->find(QStringLiteral("options"))) {
                for (const QString &option : given->strings()) {
                    if (!option.isEmpty() && options.size() < kMostAnswerOptions)
                        options.append(option);
                }
            }
        }
        setAnswerOptions(options);
        setStatus(QStringLiteral("Needs your answer"));
        setResultSummary(stringArgument(args, "question"));
        setPrompt(QString());
        setShowResults(true);
        co_return;
    }

    if (name == QLatin1String("type_text")) {
        const QString text = stringArgument(args, "text");
        if (text.isEmpty()) {
            setIsWorking(false);
            setStatus(QStringLiteral("The AI returned no text to insert."));
            co_return;
        }
        std::optional<QString> target;
        if (capturedSession) {
            setStatus(QStringLiteral("Typing…"));
            const auto failure = accessibility->insert(text, *capturedSession);
            if (!failure) {
                target = capturedSession->app.localizedName.isEmpty() ? QStringLiteral("your app")
                                                                      : capturedSession->app.localizedName;
            } else if (capturedSession->focusedElement) {
                const std::optional<QString> app = capturedSession->app.bundleIdentifier.isEmpty()
                    ? std::nullopt
                    : std::optional<QString>(capturedSession->app.bundleIdentifier);
                ErrorReporter::shared().record(ErrorReporter::Kind::insertFailed, app,
                                               AccessibilityManager::describeFocus(*capturedSession)
                                                   + QStringLiteral(": ") + failure->message.value_or(QString()));
            }
        }
        setIsWorking(false);
        setPrompt(QString());
        if (target) {
            setStatus(QStringLiteral("Done"));
            setResultSummary(QStringLiteral("Typed it into ") + *target + QLatin1Char('.'));
            setCommandOutput(text);
        } else {
            setStatus(QStringLiteral("Done — here's your text"));
            setResultSummary(text);
            setCommandOutput(QString());
            QList<AgentStepLine> steps = m_agentSteps;
            steps.append(AgentStepLine(QStringLiteral("No text box was selected, so here it is to copy"),
                                       QStringLiteral("doc.on.doc"), AgentStepLine::State::done));
            steps.last().request = m_requestId;
            setAgentSteps(steps);
        }
        setShowResults(true);
        co_return;
    }

    if (name == QLatin1String("scan_images")) {
        const QString given = stringArgument(args, "path", QString());
        const QString path = given.isEmpty() ? QStringLiteral("~/Desktop") : given;
        const QString described = stringArgument(args, "description");
        const QString description = described.isEmpty() ? QStringLiteral("Scanning images") : described;
        // The arguments and the task are named first: GCC 12 would destroy
        // a temporary of the awaited call twice (see util/coro/KeptTask.h).
        const RequestId request = m_requestId;
        QPointer<TarnboltModel> self(this);
        QCoro::Task<> scanning = performScan(path, boolArgument(args, "organize", true),
                                             boolArgument(args, "rename", false), description, stop);
        co_await kept(scanning);
        if (self && m_requestId == request)
            setShowResults(true);
        co_return;
    }

    // "finish", any other name, or none.
    QString summary = stringArgument(args, "summary");
    if (summary.isEmpty())
        summary = QStringLiteral("Done.");
    const bool success = boolArgument(args, "success", true);
    QString details = stringArgument(args, "details").trimmed();
    if (m_contextNote)
        details = details.isEmpty() ? *m_contextNote : details + QLatin1Char('\n') + *m_contextNote;

    setIsWorking(false);
    setResultSummary(summary);
    const JSONValue *card = args ? args->find(QStringLiteral("card")) : nullptr;
    setResultCard(AgentCard::parse(card ? std::optional<JSONValue>(*card) : std::nullopt));
    setStatus((success ? QStringLiteral("Done — ") : QStringLiteral("Failed: ")) + summary);
    setCommandOutput(details);
    setLastCommandDescription(lastAction ? *lastAction : summary);
    refreshUndo();
    setIsUndoAvailable(m_lastUndoCommand.has_value());
    setUndoStatus(std::nullopt);
    if (success) {
        setPrompt(QString());
        setSelectedFiles({});
        if (RoutineStore::shared().noteSuccessfulRun(m_lastRequest))
            setRoutineNudge(m_lastRequest);
    }
    setShowResults(true);
}

void TarnboltModel::undo()
{
    if (!m_lastUndoCommand || !m_isUndoAvailable || busy())
        return;
    // The shown request's undo record, latest first. Its shell lines were
    // written by the agent: each runs on its own, with a time-out, on the
    // command's road (`AgentTools::runUndoLine`), under the same verdict as
    // the agent's own commands (sudo refused, a gesture request's deletion
    // refused): what it changes or deletes beyond what the request's own
    // steps made waits on the card with its effects (a line the rules ask
    // about waits there whatever it does, its reason beside them); Cancel
    // throws it away. A restore of files
    // kept aside runs as it is. The first entry that fails or is declined
    // stops the undo, leaving it and the entries after it offered. Only the
    // request's own view is written: a request begun meanwhile is left alone.
    [](QPointer<TarnboltModel> model) -> QCoro::Task<> {
        const RequestId request = model->m_requestId;
        const std::shared_ptr<UndoRecord> record = model->shownUndoRecord();
        const QList<UndoEntry> entries = record->latestFirst();
        const QString description = model->m_lastCommandDescription.value_or(QStringLiteral("last action"));
        const bool fromGesture = record->fromGesture || model->runFromGesture;
        // No other undo starts until this one has ended, however it ends.
        struct Running {
            QPointer<TarnboltModel> model;
            ~Running()
            {
                if (model)
                    model->setUndoRunning(false);
            }
        };
        model->setUndoRunning(true);
        const Running undoRunning{model};
        const QList<MadePath> made = madeBy(entries);
        const auto shown = [&model, request] { return model && model->m_requestId == request; };
        model->setIsUndoAvailable(false);
        model->setStatus(kUndoingStatusPrefix + description + QStringLiteral("…"));
        model->setUndoStatus(std::nullopt);

        QStringList outputs;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            std::optional<QString> failure;
            if (!entries[i].isShell()) {
                const std::shared_ptr<KeptAsideRestore> restore = entries[i].restore; // held while it runs
                QCoro::Task<std::optional<QString>> restoring = restore->restore();
                failure = co_await kept(restoring);
                if (!model)
                    co_return;
            } else {
                const QString &line = entries[i].shellLine;
                const AgentTools::UndoEffectsQuestion ask = [model, description, line,
                                                             shown](QStringList effects) -> QCoro::Task<bool> {
                    if (!model || !shown())
                        co_return false;
                    QCoro::Task<bool> asking = model->requestConfirmation(QStringLiteral("Undo: ") + description,
                                                                          line, false, effects, false);
                    const bool confirmed = co_await kept(asking);
                    if (confirmed && model && shown())
                        model->setStatus(kUndoingStatusPrefix + description + QStringLiteral("…"));
                    co_return confirmed && model;
                };
                QCoro::Task<AgentTools::UndoLineRun> running =
                    AgentTools::runUndoLine(line, made, fromGesture, *model->commandExecutor,
                                            platform::Containment::shared(), kUndoStepTimeoutSeconds,
                                            AgentTools::UndoAsking::asTheRulesSay, ask);
                const AgentTools::UndoLineRun undone = co_await kept(running);
                std::optional<CommandExecutor::CommandResult> ran;
                if (undone.ran)
                    ran = undone.result;
                else if (undone.refusal != AgentTools::CommandVerdict::Refusal::none)
                    failure = AgentTools::refusalForUser(undone.refusal, line);
                else
                    failure = QStringLiteral("You declined this step.");
                if (!model)
                    co_return;
                if (ran) {
                    const CommandExecutor::CommandResult &result = *ran;
                    if (result.exitCode != 0) {
                        failure = result.error.trimmed();
                        if (failure->isEmpty())
                            failure = QStringLiteral("Command exited with code ") + QString::number(result.exitCode);
                    } else if (!result.output.trimmed().isEmpty()) {
                        outputs.append(result.output.trimmed());
                    }
                }
            }
            if (failure) {
                record->dropLatest(i);
                if (!shown())
                    co_return;
                model->refreshUndo();
                model->setStatus(QStringLiteral("Undo failed: ") + *failure);
                model->setUndoStatus(QStringLiteral("failed"));
                model->setIsUndoAvailable(true);
                co_return;
            }
        }
        record->dropLatest(entries.size());
        record->undone = true;
        if (!shown())
            co_return;
        model->refreshUndo();
        model->setStatus(kUndoneStatusPrefix + description);
        // Every view's summary says what was taken back, not what was done.
        model->setResultSummary(undoneTitle(description));
        model->setUndoStatus(QStringLiteral("success"));
        model->setLastCommandDescription(std::nullopt);
        if (!outputs.isEmpty()) {
            model->setCommandOutput(outputs.join(QLatin1Char('\n')));
            model->setShowResults(true);
        }
    }(QPointer<TarnboltModel>(this));
}

QList<TarnboltModel::EarlierRequest> TarnboltModel::earlierRequests() const
{
    QList<EarlierRequest> earlier;
    for (const std::shared_ptr<UndoRecord> &record : m_undoRecords.newestFirst()) {
        if (record->request() == m_requestId)
            continue;
        const QString what = record->description.value_or(record->requestText);
        earlier.append(EarlierRequest{record->request(), record->requestText, what, !record->isEmpty(), record->undone});
    }
    return earlier;
}

bool TarnboltModel::undoEarlier(RequestId request)
{
    if (!canUndoEarlier())
        return false;
    const std::shared_ptr<UndoRecord> record = m_undoRecords.find(request);
    if (!record || record->isEmpty())
        return false;
    if (request == m_requestId) {
        if (!m_isUndoAvailable)
            return false;
        undo();
        return true;
    }
    // The earlier request comes back into the views, where its undo shows
    // and asks; what the request shown until now showed is dropped (its
    // undo stays in its record, offered as an earlier request's).
    m_requestId = request;
    setPendingAgentSession(std::nullopt);
    setAnswerOptions({});
    setFollowUpSession(std::nullopt);
    setScreenTextOffer(std::nullopt);
    setLastRequest(record->requestText);
    clearPreviousResult();
    setLastCommandDescription(record->description.value_or(record->requestText));
    setStatus(QString());
    refreshUndo();
    setIsUndoAvailable(true);
    Q_EMIT earlierRequestsChanged();
    undo();
    return true;
}

void TarnboltModel::setUndoRunning(bool running)
{
    if (m_undoRunning == running)
        return;
    m_undoRunning = running;
    Q_EMIT earlierRequestsChanged();
}

} // namespace tarnbolt
