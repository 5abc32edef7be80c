/*
 * Presents a request's progress and outcome to the results views and passes their clicks on to the
 * model. Most header and footer getters take a snapshot of the model with state() and let
 * ResultsSideRules decide, while the activity getters read the model directly and shape rows
 * through ResultRows. Model signals are merged into one changed signal, so any of them makes the
 * bindings read again. The presenter's own view state is the user's choice to fold or unfold the
 * steps and the short-lived copied mark; both emit changed themselves.
 */
#include "tarnbolt/results/views/ResultsPresenter.h"

#include "tarnbolt/results/AnswerText.h"
#include "tarnbolt/results/views/ResultRows.h"

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/tools/ScreenText.h"

#include "util/format/Characters.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTimer>

namespace tarnbolt {

namespace {
// How long the copied mark stays on, in milliseconds.
constexpr int kCopiedForMs = 1400;
constexpr int kActivityCardRows = 8;
constexpr int kActivityFileRows = 8;
} // namespace

ResultsPresenter::ResultsPresenter(TarnboltModel &model, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_fileActions(new FileActions(this))
{
    // The default writer. It is a replaceable callable, and copy() tests it before use.
    writeClipboard = [](const QString &text) {
        if (QClipboard *clipboard = QGuiApplication::clipboard()) {
            clipboard->clear();
            clipboard->setText(text);
        }
    };
    using Changed = void (TarnboltModel::*)();
    // The alias pins each entry to a signal without parameters. A getter that reads a model value
    // whose signal is not in this list would show an old value until some other signal fires.
    for (const Changed signal :
         {&TarnboltModel::statusChanged, &TarnboltModel::isWorkingChanged, &TarnboltModel::pendingConfirmationChanged,
          &TarnboltModel::pendingAgentSessionChanged, &TarnboltModel::resultSummaryChanged,
          &TarnboltModel::agentStepsChanged, &TarnboltModel::screenTextOfferChanged,
          &TarnboltModel::commandOutputChanged, &TarnboltModel::lastRequestChanged,
          &TarnboltModel::lastCommandDescriptionChanged, &TarnboltModel::promptChanged,
          &TarnboltModel::isUndoAvailableChanged, &TarnboltModel::undoStatusChanged,
          &TarnboltModel::routineNudgeChanged, &TarnboltModel::answerOptionsChanged,
          &TarnboltModel::resultCardChanged, &TarnboltModel::formFillReportChanged})
        connect(m_model, signal, this, &ResultsPresenter::changed);
}

ResultsSideState ResultsPresenter::state() const
{
    // Copies plain values, so the rules can work without the model. Each call builds a new
    // snapshot; a method that applies several rules should take one and reuse it, as subtitle()
    // does.
    ResultsSideState s;
    s.status = m_model->status();
    s.isWorking = m_model->isWorking();
    s.hasPendingConfirmation = m_model->pendingConfirmation().has_value();
    s.hasPendingAgentSession = m_model->pendingAgentSession().has_value();
    s.resultSummary = m_model->resultSummary();
    s.agentStepCount = static_cast<int>(m_model->agentSteps().size());
    s.hasScreenTextOffer = m_model->screenTextOffer().has_value();
    s.commandOutput = m_model->commandOutput();
    s.lastRequest = m_model->lastRequest();
    s.lastCommandDescription = m_model->lastCommandDescription();
    s.prompt = m_model->prompt();
    s.isUndoAvailable = m_model->isUndoAvailable();
    s.undoStatus = m_model->undoStatus();
    s.routineNudge = m_model->routineNudge();
    // hasRoutine is optional and is asked only for a request that isn't empty; without it the
    // request counts as no routine.
    s.lastRequestIsRoutine = !s.lastRequest.isEmpty() && hasRoutine && hasRoutine(s.lastRequest);
    return s;
}

// --- Header and body ---------------------------------------------------------

QString ResultsPresenter::headerKind() const { return badgeKindName(ResultsSideRules::headerKind(state())); }
QString ResultsPresenter::resultTitle() const { return ResultsSideRules::resultTitle(state()); }
QString ResultsPresenter::subtitle() const
{
    // The title shows the request itself: the line under it says how it stands.
    const ResultsSideState s = state();
    // simplified() trims the ends and collapses runs of whitespace, so a request that differs from
    // the title only in spacing still counts as a repeat and gives way to the status label.
    const QString request = ResultsSideRules::subtitle(s.lastRequest);
    return ResultsSideRules::resultTitle(s) == request.simplified() ? ResultsSideRules::statusLabel(s) : request;
}
QString ResultsPresenter::subtitleTooltip() const { return m_model->lastRequest(); }

QString ResultsPresenter::bodySection() const
{
    // The order sets the priority: activity hides a form report, and a report hides plain output.
    // Output left while agent activity shows is therefore not a "result" section. Status is what
    // remains when none of them applies.
    const ResultsSideState s = state();
    if (ResultsSideRules::showsAgentActivity(s))
        return QStringLiteral("activity");
    if (m_model->formFillReport())
        return QStringLiteral("form");
    if (!s.commandOutput.isEmpty())
        return QStringLiteral("result");
    return QStringLiteral("status");
}

QVariantList ResultsPresenter::resultFacts() const
{
    return ResultRows::facts(AnswerFact::parse(m_model->commandOutput()));
}

QStringList ResultsPresenter::summaryRows() const { return ResultsSideRules::summaryRows(state()); }
QString ResultsPresenter::statusIcon() const { return ResultsSideRules::statusIcon(state()); }
QString ResultsPresenter::statusLabel() const { return ResultsSideRules::statusLabel(state()); }

// --- Nudge and footer ----------------------------------------------------------

bool ResultsPresenter::showsNudge() const { return ResultsSideRules::showsNudge(state()); }
bool ResultsPresenter::showsFooter() const { return ResultsSideRules::showsFooter(state()); }
bool ResultsPresenter::showsDone() const { return ResultsSideRules::showsDone(state()); }
bool ResultsPresenter::canRepeat() const { return ResultsSideRules::canRepeat(state()); }
QString ResultsPresenter::copyText() const { return ResultsSideRules::copyText(state()); }
bool ResultsPresenter::showsUndo() const { return ResultsSideRules::showsUndo(state()); }
QString ResultsPresenter::undoLabel() const { return ResultsSideRules::undoFace(state()).label; }
QString ResultsPresenter::undoIcon() const { return ResultsSideRules::undoFace(state()).icon; }
QString ResultsPresenter::undoColor() const { return ResultsSideRules::undoFace(state()).color; }
QString ResultsPresenter::undoTooltip() const { return ResultsSideRules::undoFace(state()).tooltip; }
bool ResultsPresenter::undoEnabled() const { return ResultsSideRules::undoFace(state()).enabled; }

// --- Activity ------------------------------------------------------------------

bool ResultsPresenter::hasConfirmation() const { return m_model->pendingConfirmation().has_value(); }

// Like the other confirmation getters, this yields an empty value or false when nothing is
// pending, so a binding may read it at any time. The test has to come before the access, because
// reading through an empty optional is undefined.
QString ResultsPresenter::confirmationDescription() const
{
    return m_model->pendingConfirmation() ? m_model->pendingConfirmation()->description() : QString();
}

QString ResultsPresenter::confirmationCommand() const
{
    return m_model->pendingConfirmation() ? m_model->pendingConfirmation()->command() : QString();
}

QStringList ResultsPresenter::confirmationEffects() const
{
    return m_model->pendingConfirmation() ? m_model->pendingConfirmation()->effects : QStringList();
}

bool ResultsPresenter::confirmationUndoable() const
{
    return m_model->pendingConfirmation() && m_model->pendingConfirmation()->undoable;
}

bool ResultsPresenter::confirmationIsQuestion() const
{
    return m_model->pendingConfirmation() && m_model->pendingConfirmation()->isQuestion;
}

bool ResultsPresenter::confirmationKeepsUndo() const
{
    return m_model->pendingConfirmation() && m_model->pendingConfirmation()->keepsUndo;
}

QString ResultsPresenter::screenTextOffer() const { return m_model->screenTextOffer().value_or(QString()); }
bool ResultsPresenter::hasSummary() const { return m_model->resultSummary().has_value(); }
QString ResultsPresenter::summaryText() const
{
    // The answer as the panel lays it out: its head (Copy takes the whole).
    return platform::shownHead(m_model->resultSummary().value_or(QString()), platform::kAnswerBlock);
}
bool ResultsPresenter::showsAnswerChips() const { return m_model->pendingAgentSession().has_value(); }
QStringList ResultsPresenter::answerOptions() const { return m_model->answerOptions(); }

QString ResultsPresenter::answerHint() const
{
    // The second wording only makes sense beside offered options, so it depends on the list and
    // not on the pending session.
    return m_model->answerOptions().isEmpty() ? QStringLiteral("Type your answer in the box and press Run.")
                                              : QStringLiteral("Or type your own answer in the box.");
}

// A card left from an earlier answer stays hidden while a request runs.
bool ResultsPresenter::showsCard() const { return !m_model->isWorking() && m_model->resultCard().has_value(); }

QVariantMap ResultsPresenter::card() const
{
    if (!m_model->resultCard())
        return {};
    // The row limit holds for bar lists and checklists; a stacked bar still gets all its segments.
    return ResultRows::card(*m_model->resultCard(), kActivityCardRows);
}

bool ResultsPresenter::showsDetails() const { return !m_model->isWorking(); }

QVariantList ResultsPresenter::foundFiles() const
{
    if (m_model->isWorking())
        return {};
    // The whole output is parsed and only the rows are capped. With 20 files found, this returns 8
    // rows while foundFileCount() returns 20, which lets a view say how many are left out.
    return ResultRows::foundFiles(FoundFile::all(m_model->commandOutput()), kActivityFileRows);
}

int ResultsPresenter::foundFileCount() const
{
    if (m_model->isWorking())
        return 0;
    return static_cast<int>(FoundFile::all(m_model->commandOutput()).size());
}

QStringList ResultsPresenter::nonFileLines(const QString &output)
{
    QStringList kept;
    for (const QString &line : AnswerText::lines(output)) {
        // The trimmed copy serves the test only. Lines that pass are kept as they were,
        // indentation included, while blank lines and file lines are dropped.
        const QString trimmed = AnswerText::trimBlanks(line);
        if (trimmed.isEmpty() || FoundFile::isFileLine(trimmed))
            continue;
        kept.append(line);
    }
    return kept;
}

QString ResultsPresenter::fileOtherLines() const
{
    // Returns text only when the output names files. detailFacts() and factOtherLines() test the
    // opposite, so the output is shown either as files with leftover lines or as facts with
    // leftover lines, not both. Change the three tests together.
    if (m_model->isWorking() || FoundFile::all(m_model->commandOutput()).isEmpty())
        return {};
    return nonFileLines(m_model->commandOutput()).join(u'\n');
}

QVariantList ResultsPresenter::detailFacts() const
{
    if (m_model->isWorking() || !FoundFile::all(m_model->commandOutput()).isEmpty())
        return {};
    return ResultRows::facts(AnswerFact::parse(m_model->commandOutput()));
}

QString ResultsPresenter::factOtherLines() const
{
    if (m_model->isWorking() || !FoundFile::all(m_model->commandOutput()).isEmpty())
        return {};
    return AnswerFact::otherLines(m_model->commandOutput()).join(u'\n');
}

bool ResultsPresenter::showsSteps() const
{
    const QList<AgentStepLine> &steps = m_model->agentSteps();
    if (steps.isEmpty())
        return false;
    // When idle, one or two steps that all went well are not worth a list. Three steps are shown,
    // and so is a single one that failed, was declined or is still marked running.
    return m_model->isWorking() || steps.size() > 2
        || std::any_of(steps.cbegin(), steps.cend(),
                       [](const AgentStepLine &step) { return step.state != AgentStepLine::State::done; });
}

bool ResultsPresenter::stepsShown() const
{
    // A choice made by the user wins over the automatic rule until resetViewState() drops it.
    if (m_stepsExpanded)
        return *m_stepsExpanded;
    // Without a choice, the steps are open during the work and fold by themselves once a summary
    // has arrived. If no summary comes, they stay open as the only account of what happened.
    return m_model->isWorking() || !m_model->resultSummary();
}

bool ResultsPresenter::stepsFramed() const { return !m_model->isWorking(); }

QString ResultsPresenter::stepCountText() const
{
    const qsizetype count = m_model->agentSteps().size();
    // Only a count of 1 drops the "s": "0 steps", "1 step", "2 steps".
    return QStringLiteral("%1 step").arg(count) + (count == 1 ? QString() : QStringLiteral("s"));
}

QVariantList ResultsPresenter::steps() const
{
    QVariantList rows;
    // Read from the wording of the status, so the model's success texts must keep starting with
    // "Done" for failed steps to appear as retries.
    const bool finishedDone = m_model->status().startsWith(QStringLiteral("Done"));
    for (const AgentStepLine &step : m_model->agentSteps()) {
        QString state;
        QString icon;
        QString color;
        QString tooltip;
        // There is no default branch: a new step state needs a case here, or its row goes out with
        // an empty state, icon and colour.
        switch (step.state) {
        // The icon stays empty for a running step; the view has to tell it by its state.
        case AgentStepLine::State::running:
            state = QStringLiteral("running");
            color = QStringLiteral("violet");
            break;
        case AgentStepLine::State::done:
            state = QStringLiteral("done");
            icon = QStringLiteral("checkmark.circle.fill");
            color = QStringLiteral("green");
            break;
        case AgentStepLine::State::failed:
            state = QStringLiteral("failed");
            // A failed step within a request that still ended well was a detour, so it gets the
            // retry look and a tooltip. In any other outcome it is shown as a red error.
            if (finishedDone) {
                icon = QStringLiteral("arrow.uturn.right.circle.fill");
                color = QStringLiteral("retry");
                tooltip = QStringLiteral("Tarnbolt tried another way here");
            } else {
                icon = QStringLiteral("xmark.circle.fill");
                color = QStringLiteral("red");
            }
            break;
        case AgentStepLine::State::declined:
            state = QStringLiteral("declined");
            icon = QStringLiteral("hand.raised.fill");
            color = QStringLiteral("orange");
            break;
        }
        rows.append(QVariantMap{{QStringLiteral("id"), step.id().toString()},
                                {QStringLiteral("text"), step.text},
                                {QStringLiteral("state"), state},
                                {QStringLiteral("icon"), icon},
                                {QStringLiteral("color"), color},
                                {QStringLiteral("tooltip"), tooltip}});
    }
    return rows;
}

// --- Actions -------------------------------------------------------------------

bool ResultsPresenter::canStop() const
{
    return m_model->isWorking();
}

void ResultsPresenter::stop()
{
    m_model->stopRequest();
}

void ResultsPresenter::closeResults()
{
    // Closing the panel with a question still open counts as a refusal, so the confirmation is
    // answered before the panel is hidden.
    if (m_model->pendingConfirmation())
        m_model->resolveConfirmation(false);
    // Dropping the session also ends the choice of answers: pickOption() does nothing without one.
    m_model->setPendingAgentSession(std::nullopt);
    m_model->setShowResults(false);
}

void ResultsPresenter::decide(bool allow)
{
    m_model->resolveConfirmation(allow);
}

void ResultsPresenter::allowScreenText()
{
    // The offer is withdrawn before access is requested, so it goes away whatever comes of the
    // request.
    m_model->setScreenTextOffer(std::nullopt);
    ScreenText::requestAccess();
}

void ResultsPresenter::dismissScreenText()
{
    m_model->setScreenTextOffer(std::nullopt);
}

void ResultsPresenter::pickOption(const QString &option)
{
    // A click that arrives late, after work has started or the session has gone, must not
    // overwrite the prompt or start another run.
    if (m_model->isWorking() || !m_model->pendingAgentSession())
        return;
    // The option takes the same way as a typed answer. The prompt has to be set first, because
    // run() is given no text.
    m_model->setPrompt(option);
    m_model->run();
}

void ResultsPresenter::toggleSteps()
{
    // Inverts what is on screen, not the stored value, which may be unset. During work with no
    // choice made, the steps are open, so the first call stores false and folds them.
    m_stepsExpanded = !stepsShown();
    Q_EMIT changed();
}

void ResultsPresenter::undo()
{
    // Checked again here, since undo may have become unavailable after the button was drawn.
    if (m_model->isUndoAvailable())
        m_model->undo();
}

void ResultsPresenter::repeat()
{
    // Applies the same rule that decides whether repeating is offered, so a call from elsewhere
    // can't get past it.
    if (canRepeat())
        m_model->makeRoutine(m_model->lastRequest(), std::nullopt);
}

void ResultsPresenter::copy()
{
    // With nothing to copy, the clipboard keeps its content and the copied mark stays off.
    const QString text = copyText();
    if (text.isEmpty())
        return;
    if (writeClipboard)
        writeClipboard(text);
    // This flag belongs to the presenter and no model signal covers it, so changed is emitted by
    // hand here and again on reset. With this object as the timer's context, the lambda does not
    // run once the presenter is destroyed.
    m_copied = true;
    Q_EMIT changed();
    // Each copy schedules its own reset; none is cancelled.
    QTimer::singleShot(kCopiedForMs, this, [this] {
        m_copied = false;
        Q_EMIT changed();
    });
}

void ResultsPresenter::setUpNudge()
{
    // The nudge is held as a local copy, so the text passed on stays valid even if the model
    // clears its own while making the routine.
    if (const std::optional<QString> nudge = m_model->routineNudge())
        m_model->makeRoutine(*nudge, std::nullopt);
}

void ResultsPresenter::dismissNudge()
{
    m_model->setRoutineNudge(std::nullopt);
}

void ResultsPresenter::resetViewState()
{
    // Without a stored choice nothing on screen would change, so no signal is sent.
    if (!m_stepsExpanded)
        return;
    // Unset is not the same as false: it hands the decision back to the automatic rule in
    // stepsShown().
    m_stepsExpanded.reset();
    Q_EMIT changed();
}

} // namespace tarnbolt
