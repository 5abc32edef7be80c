// The one road by which every request enters the model: an answer to the
// agent's question, a schedule phrase, a follow-up, more details for the last
// form, or a new request; the reset of the previous request's state; and the
// context the agent is sent.

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/backend/ErrorReports.h"

#include "tarnbolt/model/RequestContext.h"
#include "tarnbolt/model/RequestRoutes.h"
#include "tarnbolt/tools/ScreenText.h"

#include "util/coro/KeptTask.h"

#include <QPointer>

namespace tarnbolt {

namespace {

const QString kGestureNote = QStringLiteral(
    "\n\n(Started from a gesture: never delete anything. Move what you would remove into a folder instead, and say where.)");
constexpr qsizetype kDocumentCharacters = 8000;

// Joins context blocks with a blank line; none when there is no block.
std::optional<QString> joined(const std::optional<QString> &first, const std::optional<QString> &second)
{
    if (!first)
        return second;
    if (!second)
        return first;
    return *first + QStringLiteral("\n\n") + *second;
}

} // namespace

void TarnboltModel::captureCurrentApp()
{
    capturedSession = accessibility->captureFrontmostSession();
    // A request still running, or waiting for the user's answer to its
    // confirmation, keeps its state: the window shows the same request again.
    if (m_isWorking || m_pendingConfirmation)
        return;
    setFollowUpSession(std::nullopt);
    // A result that failed or was stopped keeps saying so while it is shown
    // (its summary alone would read as done).
    const RequestOutcome shown = requestOutcome(m_status, m_isWorking);
    if (shown != RequestOutcome::failed && shown != RequestOutcome::stopped)
        setStatus(QStringLiteral("Ready"));
}

void TarnboltModel::captureFrontmostApp()
{
    capturedSession = accessibility->captureFrontmostSession();
}

void TarnboltModel::submitComposer()
{
    if (m_isWorking)
        return;
    noteUserInteraction();
    // A schedule phrase is looked for only while the agent waits for no answer.
    std::optional<RoutineParser::Match> schedule;
    if (!m_pendingAgentSession)
        schedule = RoutineParser::parse(m_prompt);
    TypedRequestFacts facts;
    facts.fromComposer = true;
    facts.answersAgent = m_pendingAgentSession.has_value();
    facts.schedulePhrase = schedule.has_value();
    if (flowFor(kindOf(facts)) == RequestFlow::routineDraft) {
        makeRoutine(schedule->prompt, schedule->schedule);
        setPrompt(QString());
        return;
    }
    run();
}

void TarnboltModel::run()
{
    const QString text = m_prompt.trimmed();
    if (!text.isEmpty())
        execute(text);
}

void TarnboltModel::execute(const QString &text)
{
    // One request at a time, whichever road it came by.
    if (m_isWorking)
        return;

    TypedRequestFacts facts;
    facts.fromGesture = nextRunFromGesture;
    facts.answersAgent = m_pendingAgentSession.has_value();
    facts.formTakesDetails = m_formFlow.takesDetails(text);
    const RequestFlow flow = flowFor(kindOf(facts));
    if (flow == RequestFlow::formFill) {
        m_formFlow.fillWithDetails(text, beginRequest());
        return;
    }

    const std::optional<QString> followUp = canFollowUp() ? m_followUpSession : std::nullopt;

    const bool continues = followUp.has_value() || m_pendingAgentSession.has_value();
    QString prompt = text;
    if (nextRunFromGesture || (runFromGesture && continues)) {
        runFromGesture = true;
        nextRunFromGesture = false;
        prompt += kGestureNote;
    } else {
        runFromGesture = false;
        nextRunFromGesture = false;
    }

    setFollowUpSession(std::nullopt);
    setIsWorking(true);
    setStatus(QStringLiteral("Thinking…"));
    setSavedFormAnswerCount(std::nullopt);
    m_formFlow.forgetEarlierPages();
    if (!m_pendingAgentSession)
        setLastRequest(text);
    setScreenTextOffer(std::nullopt);
    clearPreviousResult();

    std::optional<QString> screenContext;
    bool thin = false;
    if (capturedSession) {
        screenContext = accessibility->readContext(*capturedSession);
        thin = ScreenText::isThin(*screenContext);
    }
    if (profileDocumentText && !profileDocumentText->isEmpty() && m_profileDocumentName) {
        screenContext = joined(screenContext, QStringLiteral("ATTACHED DOCUMENT (") + *m_profileDocumentName
                                                  + QStringLiteral("):\n")
                                                  + profileDocumentText->left(kDocumentCharacters));
    }
    // The files block goes first; it reads documents, so it is built off the
    // main thread once the request's task runs.
    const QList<QUrl> files = m_pendingAgentSession ? QList<QUrl>() : m_selectedFiles;

    // The upload of earlier error reports and the request run side by side;
    // the request never waits for the upload.
    ErrorReporter::shared().flush(m_walletToken);
    runRequest(flow, prompt, text, followUp, screenContext, thin, files, beginRequest());
}

void TarnboltModel::clearPreviousResult()
{
    // The start-up's notice has been seen by now.
    dismissStartupNotice();
    setCommandOutput(QString());
    setFormFillReport(std::nullopt);
    m_formFlow.dropFill();
    setAgentSteps({});
    setResultSummary(std::nullopt);
    setResultCard(std::nullopt);
    setIsUndoAvailable(false);
    setUndoStatus(std::nullopt);
    setIsCleanupMode(false);
    setRoutineNudge(std::nullopt);
    setShowRoutinesDrawer(false);
    setShowResults(true);
}

QCoro::Task<> TarnboltModel::runRequest(RequestFlow flow, QString prompt, QString text, std::optional<QString> followUp,
                                        std::optional<QString> screenContext, bool thin, QList<QUrl> files,
                                        platform::CancellationToken stop)
{
    // A stop while the context is gathered ends the request before the agent
    // hears of it; the model may be gone by then too.
    QPointer<TarnboltModel> self(this);
    const auto ended = [&self, &stop] { return !self || stop.isCancelled(); };

    if (flow == RequestFlow::agentRun) {
        // The text answers the agent's question, in its session.
        const std::optional<QString> session = m_pendingAgentSession;
        setPendingAgentSession(std::nullopt);
        setAnswerOptions({});
        co_await runAgent(prompt, std::nullopt, session, false, stop);
        co_return;
    }
    auto filling = m_formFlow.fillRequest(text, stop);
    const bool formFilled = co_await kept(filling);
    if (formFilled || ended())
        co_return;
    if (!files.isEmpty()) {
        const std::optional<QString> filesBlock = co_await RequestContext::selectedFilesInBackground(files);
        if (ended())
            co_return;
        screenContext = joined(filesBlock, screenContext);
    }
    if (followUp) {
        co_await runAgent(prompt, screenContext, followUp, true, stop);
        co_return;
    }
    if (thin && capturedSession) {
        screenContext = co_await addingScreenText(screenContext, *capturedSession);
        if (ended())
            co_return;
    }
    co_await runAgent(prompt, screenContext, std::nullopt, false, stop);
}

QCoro::Task<std::optional<QString>> TarnboltModel::addingScreenText(std::optional<QString> context,
                                                                   AccessibilitySession session)
{
    const std::optional<QString> recognised = co_await ScreenText::read(session.app);
    if (recognised) {
        co_return joined(context, QStringLiteral("TEXT READ FROM A SCREENSHOT OF THE WINDOW (on-device OCR, may "
                                                 "contain recognition errors):\n")
                                      + *recognised);
    }
    if (ScreenText::shouldOffer(session.app)) {
        ScreenText::markOffered(session.app);
        setScreenTextOffer(session.app.localizedName.isEmpty() ? QStringLiteral("this app")
                                                               : session.app.localizedName);
    }
    co_return context;
}

// An instant action enters as a request of its own; its flow
// (instant/run/InstantActions) computes and shows the report.
void TarnboltModel::runInstant(const QString &request, const QString &step, const QString &symbol,
                               std::function<QCoro::Task<InstantReport>()> ready)
{
    if (m_isWorking)
        return;

    setIsWorking(true);
    setPendingAgentSession(std::nullopt);
    setAnswerOptions({});
    setFollowUpSession(std::nullopt);
    setLastRequest(request);
    setPrompt(QString());
    setLastUndoCommand(std::nullopt); // an instant action leaves nothing to undo
    clearPreviousResult();

    m_instantActions.run(step, symbol, std::move(ready), beginRequest());
}

void TarnboltModel::showBatteryHealth()
{
    InstantAction action = m_instantActions.batteryHealth();
    runInstant(action.request, action.step, action.symbol, std::move(action.ready));
}

void TarnboltModel::explainSlowness()
{
    InstantAction action = m_instantActions.slowness();
    runInstant(action.request, action.step, action.symbol, std::move(action.ready));
}

} // namespace tarnbolt
