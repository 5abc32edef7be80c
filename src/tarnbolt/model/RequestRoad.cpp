// The one road by which every request enters the model: an answer to the
// agent's question, a schedule phrase, a follow-up, more details for the last
// form, or a new request; the reset of the previous request's state; and the
// context the agent is sent.

#include "tarnbolt/model/TarnboltModel.h"

#include "tarnbolt/forms/FormFillIntent.h"
#include "tarnbolt/backend/ErrorReports.h"

#include "tarnbolt/model/RequestContext.h"
#include "tarnbolt/model/RequestRoutes.h"
#include "tarnbolt/tools/ScreenText.h"

#include "util/coro/KeptTask.h"

#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <atomic>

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
    // The request shown keeps its outcome while it is shown, whichever
    // window opens: done, failed, stopped, cancelled, "Undone: …", an undo
    // that failed, one under way or waiting on its card. Only a status that
    // tells no end becomes "Ready".
    if (requestOutcome(m_status, m_isWorking) == RequestOutcome::none)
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
    // A stopped request still ends: this one starts once it has.
    if (m_isStopping) {
        m_afterStop = [this] { submitComposer(); };
        return;
    }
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
    // A stopped request still ends: this one starts once it has.
    if (m_isStopping && !m_isWorking) {
        m_afterStop = [this] { run(); };
        return;
    }
    const QString text = m_prompt.trimmed();
    if (!text.isEmpty())
        execute(text);
}

void TarnboltModel::execute(const QString &text)
{
    // One request at a time, whichever road it came by, and none while a
    // stopped one still ends.
    if (busy())
        return;

    // "Next page" typed while a fill waits at its form's Next control goes
    // on with that fill, as the result view's button does.
    if (!m_pendingAgentSession && m_formFlow.canContinue() && FormFillIntent::asksForNextPage(text)) {
        setPrompt(QString());
        continueFormFill();
        return;
    }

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
    m_contextNote.reset();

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
    setFailureDetails(QString());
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
    // The request's task is known to run until this frame ends, however it
    // ends: a Stop waits for it before anything new starts.
    struct Life {
        QPointer<TarnboltModel> model;
        RequestId request;
        ~Life()
        {
            if (model)
                model->requestTaskEnded(request);
        }
    };
    requestTaskStarted(m_requestId);
    const Life life{self, m_requestId};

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
        QCoro::Task<std::optional<QString>> adding = addingScreenText(screenContext, *capturedSession, stop);
        screenContext = co_await kept(adding);
        if (ended())
            co_return;
    }
    co_await runAgent(prompt, screenContext, std::nullopt, false, stop);
}

QCoro::Task<std::optional<QString>> TarnboltModel::addingScreenText(std::optional<QString> context,
                                                                   AccessibilitySession session,
                                                                   platform::CancellationToken stop)
{
    // The window is read on its own, with a budget: the request waits for
    // it at most `kScreenTextBudgetMilliseconds` and goes on without it past
    // that (or at once on its Stop); the reading left behind is given up
    // between words.
    struct Reading {
        std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
        std::optional<QString> text;
        bool finished = false;
    };
    const auto reading = std::make_shared<Reading>();
    QTimer budget;
    budget.setSingleShot(true);
    budget.setTimerType(Qt::PreciseTimer);
    budget.start(kScreenTextBudgetMilliseconds);
    [](RunningApplication app, std::shared_ptr<Reading> state, QPointer<QTimer> wake) -> QCoro::Task<> {
        QCoro::Task<std::optional<QString>> read = ScreenText::read(app, state->cancel);
        state->text = co_await kept(read);
        state->finished = true;
        if (wake)
            wake->start(0);
    }(session.app, reading, QPointer<QTimer>(&budget));
    if (platform::CancellationState *state = stop.state())
        connect(state, &platform::CancellationState::cancelled, &budget, [&budget] { budget.start(0); });
    QPointer<TarnboltModel> self(this);
    const RequestId request = m_requestId;
    if (!reading->finished)
        co_await qCoro(budget).waitForTimeout();
    reading->cancel->store(true);
    if (!self || m_requestId != request || stop.isCancelled())
        co_return context;
    if (!reading->finished) {
        // Details says the request went on without the window's text.
        m_contextNote = QStringLiteral("The window's text was not read: reading it took longer than %1 s, so the "
                                       "request went on without it.")
                            .arg(kScreenTextBudgetMilliseconds / 1000);
        QList<AgentStepLine> steps = m_agentSteps;
        AgentStepLine line(QStringLiteral("Went on without the window's text (reading it took over %1 s)")
                               .arg(kScreenTextBudgetMilliseconds / 1000),
                           QStringLiteral("text.viewfinder"), AgentStepLine::State::failed);
        line.request = request;
        steps.append(line);
        setAgentSteps(steps);
        co_return context;
    }
    const std::optional<QString> recognised = reading->text;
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
    if (busy())
        return;

    setIsWorking(true);
    setPendingAgentSession(std::nullopt);
    setAnswerOptions({});
    setFollowUpSession(std::nullopt);
    setLastRequest(request);
    setPrompt(QString());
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
