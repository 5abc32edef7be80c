/*
 * Presents the model's state to the command window and turns the window's clicks and keys into
 * calls on the model. Signals from the model lead to modelChanged, which corrects the highlight
 * and emits changed; the view then reads the getters again, and these work out their values from
 * the model through ResultRules, PromptRules and RunningWidgets. The presenter's own state is
 * small: the highlighted row, the details and copied flags, and the last seen working state.
 * Starting a request or receiving new output resets the two flags.
 */
#include "tarnbolt/command/CommandWindowPresenter.h"

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/command/Delayed.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"
#include "tarnbolt/forms/views/FormFillPresenter.h"
#include "tarnbolt/tools/ScreenText.h"
#include "tarnbolt/results/views/ResultRows.h"

#include "util/format/Characters.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

#include <algorithm>

namespace tarnbolt {

namespace {
// Local to this window; PromptRules has a longer delay of the same name for the prompt panel.
constexpr std::chrono::milliseconds kFocusDelay{50};
constexpr qsizetype kSuggestionsBesideResult = 3;
} // namespace

// Copies the working state at the start, so a presenter created during a run still notices when
// that run ends.
CommandWindowPresenter::CommandWindowPresenter(TarnboltModel &model, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_wasWorking(model.isWorking())
{
    m_fileActions = new FileActions(this);
    m_formPresenter = new FormFillPresenter(model, nullptr, this);
    // Fills the rows before any signal is connected, so the first modelChanged compares with real
    // rows and not with an empty list.
    m_actionItems.update(freshActionItems());
    // The default writer. It is a replaceable function that copy() tests before calling, and the
    // clipboard pointer is checked before use.
    writeClipboard = [](const QString &text) {
        if (QClipboard *clipboard = QGuiApplication::clipboard()) {
            clipboard->clear();
            clipboard->setText(text);
        }
    };
    const auto relay = [this] { modelChanged(); };
    // The braced list needs one common pointer type, so only signals with the same signature fit
    // here. Signals that need extra work are connected separately below.
    for (const auto signal :
         {&TarnboltModel::promptChanged, &TarnboltModel::statusChanged, &TarnboltModel::appearanceChanged,
          &TarnboltModel::commandShortcutIDChanged, &TarnboltModel::resultSummaryChanged,
          &TarnboltModel::pendingConfirmationChanged, &TarnboltModel::pendingAgentSessionChanged,
          &TarnboltModel::answerOptionsChanged, &TarnboltModel::formFillReportChanged,
          &TarnboltModel::screenTextOfferChanged, &TarnboltModel::isUndoAvailableChanged,
          &TarnboltModel::lastUndoCommandChanged, &TarnboltModel::isStoppingChanged,
          &TarnboltModel::lastRequestChanged})
        connect(&model, signal, this, relay);
    connect(&model, &TarnboltModel::isWorkingChanged, this, [this] {
        const bool working = m_model->isWorking();
        // Compares with the stored state to find the moment a run starts, so a repeated signal
        // during the run does not close the details the user has opened.
        if (working && !m_wasWorking)
            resetResultFlags();
        // Must be worked out before the next line overwrites the old state. The focus request
        // waits until after modelChanged, when the view has been told to read promptEditable
        // again.
        const bool ended = m_wasWorking && !working;
        m_wasWorking = working;
        modelChanged();
        // The field, disabled while the request ran, takes the keyboard back
        // (unless the user has gone to another control), its kept text selected.
        if (ended)
            Q_EMIT focusRequested(true);
    });
    connect(&model, &TarnboltModel::commandOutputChanged, this, [this] {
        // New output makes both an open details list and a "Copied" label refer to the old text,
        // so they are cleared before the view reads again.
        resetResultFlags();
        modelChanged();
    });
    connect(&model, &TarnboltModel::failureDetailsChanged, this, &CommandWindowPresenter::modelChanged);
}

void CommandWindowPresenter::modelChanged()
{
    // The list shrinks to three while a result shows; the highlight follows
    // it, so that Return always runs a row that is on screen.
    const int count = static_cast<int>(actions().size());
    // With row 5 highlighted and the list cut to three, the index becomes 2. An empty list gives
    // 0, not -1. This comes before the signals, so their receivers read an index that fits.
    if (m_selectedIndex > count - 1)
        m_selectedIndex = std::max(0, count - 1);
    // The rows have their own signal, sent only when their content differs, so the view need not
    // rebuild them at each status change; changed goes out every time.
    if (m_actionItems.update(freshActionItems()))
        Q_EMIT actionsChanged();
    Q_EMIT changed();
}

void CommandWindowPresenter::resetResultFlags()
{
    m_showDetails = false;
    m_copied = false;
}

QList<QuickAction> CommandWindowPresenter::actions() const
{
    // Worked out anew on each call, and its length depends on the model's state. Code that both
    // checks an index and reads the row should therefore keep one copy of the list, as
    // submitCurrent does.
    QList<QuickAction> list = TarnboltQuickActions::pinnedForCommandWindow();
    if (showsResult() && list.size() > kSuggestionsBesideResult)
        list = list.mid(0, kSuggestionsBesideResult);
    return list;
}

QVariantList CommandWindowPresenter::freshActionItems() const
{
    // No per-call identifiers and no highlight here: those would make every
    // reading differ. The view highlights the row at `selectedIndex`.
    QVariantList items;
    for (const QuickAction &action : actions()) {
        items.append(QVariantMap{
            {QStringLiteral("label"), action.label},
            {QStringLiteral("symbol"), action.symbolName},
            {QStringLiteral("tint"), action.tint()},
        });
    }
    return items;
}

QString CommandWindowPresenter::placeholder() const
{
    // A stopped request still ends: the next one waits for it.
    if (m_model->isStopping())
        return QStringLiteral("Stopping\u2026");
    return QStringLiteral("Ask Tarnbolt to do anything\u2026");
}

bool CommandWindowPresenter::promptEditable() const
{
    return !m_model->isWorking();
}

bool CommandWindowPresenter::showsPulse() const
{
    // Goes on while a stopped request is still winding down, when isWorking alone might already be
    // false.
    return m_model->isWorking() || m_model->isStopping();
}

bool CommandWindowPresenter::runEnabled() const
{
    return !PromptRules::isBlank(m_model->prompt());
}

QString CommandWindowPresenter::shortcutName() const
{
    return KeyboardShortcutOption::option(m_model->commandShortcutID()).displayName;
}

bool CommandWindowPresenter::showsResult() const
{
    // Any one of the three is enough. Output left from a request keeps the area open even when the
    // status is back at "Ready". This also decides how many quick actions are listed.
    return m_model->isWorking() || m_model->status() != QLatin1String("Ready") || !m_model->commandOutput().isEmpty();
}

QString CommandWindowPresenter::statusLabel() const
{
    return ResultRules::statusLabel(m_model->status(), m_model->isWorking());
}

QString CommandWindowPresenter::statusPillText() const
{
    return RunningWidgets::pillText(statusLabel());
}

QString CommandWindowPresenter::statusColor() const
{
    return ResultRules::statusColor(m_model->status(), m_model->isWorking());
}

bool CommandWindowPresenter::titleVisible() const
{
    // A summary speaks for itself, so the title gives way to it, except during a run, when a title
    // is shown in either case.
    return !m_model->resultSummary() || m_model->isWorking();
}

QString CommandWindowPresenter::resultTitle() const
{
    return ResultRules::resultTitle(m_model->status(), m_model->isWorking(), m_model->lastRequest());
}

QStringList CommandWindowPresenter::outputLines() const
{
    return ResultRules::outputLines(m_model->commandOutput());
}

QString CommandWindowPresenter::formStoppedNote() const
{
    // The form report outranks the answer in mainBlock, so the summary of a stopped form fill
    // would have no place without this note.
    if (mainBlock() != ResultRules::MainBlock::formReport || m_model->status() != TarnboltModel::kStoppedStatus)
        return QString();
    return answerText();
}

ResultRules::MainBlockInputs CommandWindowPresenter::mainBlockInputs() const
{
    ResultRules::MainBlockInputs in;
    in.confirmationPending = m_model->pendingConfirmation().has_value();
    in.questionPending = m_model->pendingAgentSession().has_value();
    in.hasResultSummary = m_model->resultSummary().has_value();
    in.isWorking = m_model->isWorking();
    in.hasFormReport = m_model->formFillReport().has_value();
    // The checks are functions set from outside. One that is not set counts as "found none", so
    // its block and its list are left out.
    in.hasFoundFiles = hasFoundFiles && hasFoundFiles(m_model->commandOutput());
    in.hasAnswerFacts = hasAnswerFacts && hasAnswerFacts(m_model->commandOutput());
    return in;
}

ResultRules::MainBlock CommandWindowPresenter::mainBlock() const
{
    return ResultRules::mainBlock(mainBlockInputs());
}

bool CommandWindowPresenter::showsFoundFiles() const
{
    // One set of inputs for both rules, so they judge the same state. Files show either as the
    // main block or as the list under an answer; an empty answerList compares unequal to both
    // kinds.
    const ResultRules::MainBlockInputs in = mainBlockInputs();
    return ResultRules::mainBlock(in) == ResultRules::MainBlock::foundFiles
        || ResultRules::answerList(in) == ResultRules::MainBlock::foundFiles;
}

bool CommandWindowPresenter::showsAnswerFacts() const
{
    const ResultRules::MainBlockInputs in = mainBlockInputs();
    return ResultRules::mainBlock(in) == ResultRules::MainBlock::answerFacts
        || ResultRules::answerList(in) == ResultRules::MainBlock::answerFacts;
}

QString CommandWindowPresenter::answerText() const
{
    // The answer row shows 8 lines: only their head is laid out (Copy takes the whole).
    return platform::shownHead(m_model->resultSummary().value_or(QString()), platform::kAnswerRow);
}

QString CommandWindowPresenter::questionText() const
{
    // Uses the same summary as answerText, cut to the question block's limit instead of the answer
    // row's.
    return platform::shownHead(m_model->resultSummary().value_or(QString()), platform::kAnswerBlock);
}

QStringList CommandWindowPresenter::answerOptions() const
{
    return m_model->answerOptions();
}

QString CommandWindowPresenter::questionHint() const
{
    return ResultRules::questionHint(!m_model->answerOptions().isEmpty());
}

QString CommandWindowPresenter::runningMessage() const
{
    return RunningWidgets::runningMessage(m_model->status());
}

std::optional<QString> CommandWindowPresenter::conciseOutputSummary() const
{
    return ResultRules::conciseOutputSummary(outputLines());
}

QString CommandWindowPresenter::statusSummary() const
{
    return ResultRules::statusSummary(m_model->status(), conciseOutputSummary());
}

QStringList CommandWindowPresenter::summaryRows() const
{
    // Passes the status and the summary separately, because a failure must show its reason even
    // when there is output to sum up.
    return ResultRules::summaryRows(m_model->status(), conciseOutputSummary());
}

std::optional<QString> CommandWindowPresenter::errorSuggestion() const
{
    return ResultRules::errorSuggestion(m_model->status());
}

QString CommandWindowPresenter::screenTextOffer() const
{
    return m_model->screenTextOffer().value_or(QString());
}

QString CommandWindowPresenter::confirmationDescription() const
{
    // Bound by reference to the model's optional. With nothing pending, the result is an empty
    // text, so the view can read this getter at any time.
    const auto &pending = m_model->pendingConfirmation();
    return pending ? pending->description() : QString();
}

QStringList CommandWindowPresenter::confirmationEffects() const
{
    const auto &pending = m_model->pendingConfirmation();
    return pending ? pending->effects : QStringList();
}

QString CommandWindowPresenter::confirmationCommand() const
{
    const auto &pending = m_model->pendingConfirmation();
    return pending ? pending->command() : QString();
}

QString CommandWindowPresenter::rawOutput() const
{
    // The sources are tried in order and the first that is not empty wins: the command's output,
    // the server's longer text, then the status.
    if (!m_model->commandOutput().isEmpty())
        return m_model->commandOutput();
    // A failure's longer text from the server (the model server's own answer).
    if (!m_model->failureDetails().isEmpty())
        return m_model->failureDetails();
    // A failure whose hint sends the user to Details without any output
    // still has them: the failure as the program reported it.
    if (errorSuggestionText().contains(QLatin1String("Details")))
        return m_model->status();
    return QString();
}

bool CommandWindowPresenter::detailsButtonVisible() const
{
    // Asks rawOutput and not the output alone, so a failure without output still gets its button.
    return !rawOutput().isEmpty();
}

QString CommandWindowPresenter::detailsButtonText() const
{
    return m_showDetails ? QStringLiteral("Hide") : QStringLiteral("Details");
}

QString CommandWindowPresenter::detailsButtonSymbol() const
{
    return m_showDetails ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
}

bool CommandWindowPresenter::detailsListVisible() const
{
    // The flag can stay set after the text has gone, so both are checked.
    return m_showDetails && !rawOutput().isEmpty();
}

QStringList CommandWindowPresenter::detailLines() const
{
    // Empty while closed, so long output is not split into lines until the user asks for it. An
    // open list stops at 50 lines.
    return m_showDetails ? ResultRules::detailLines(ResultRules::outputLines(rawOutput())) : QStringList();
}

QVariantList CommandWindowPresenter::detailRows() const
{
    // Joining is lossless here: outputLines has already removed the newline characters inside each
    // line, so every joined line remains one line for the parser.
    return ResultRows::resultLines(ResultLine::parse(detailLines().join(u'\n')));
}

QVariantList CommandWindowPresenter::foundFileRows() const
{
    if (!showsFoundFiles())
        return {};
    // Hands over all files along with the limit of three for the rows; foundFileCount gives the
    // full number.
    return ResultRows::foundFiles(FoundFile::all(m_model->commandOutput()), ResultRules::kAnswerFileRows);
}

int CommandWindowPresenter::foundFileCount() const
{
    if (!showsFoundFiles())
        return 0;
    // The total, not the number of rows shown: with 20 files found this is 20, although the rows
    // stop at three.
    return static_cast<int>(FoundFile::all(m_model->commandOutput()).size());
}

QVariantList CommandWindowPresenter::answerFactRows() const
{
    if (!showsAnswerFacts())
        return {};
    const QList<AnswerFact> facts = AnswerFact::parse(m_model->commandOutput());
    // first() requires a count no larger than the list, so the limit of six is lowered to the real
    // size: four facts ask for four.
    return ResultRows::facts(facts.first(std::min(ResultRules::kAnswerFacts, facts.size())));
}

bool CommandWindowPresenter::confirmationUndoable() const
{
    // The first test guards the second: without a pending confirmation there is nothing to read,
    // and the answer is false.
    return m_model->pendingConfirmation() && m_model->pendingConfirmation()->undoable;
}

bool CommandWindowPresenter::confirmationIsQuestion() const
{
    return m_model->pendingConfirmation() && m_model->pendingConfirmation()->isQuestion;
}

bool CommandWindowPresenter::confirmationKeepsUndo() const
{
    return m_model->pendingConfirmation() && m_model->pendingConfirmation()->keepsUndo;
}

QString CommandWindowPresenter::hiddenLinesText() const
{
    return ResultRules::hiddenLinesText(outputLines());
}

bool CommandWindowPresenter::copyVisible() const
{
    // Tied to the text itself, so the button disappears during a run, when ResultRules::copyText
    // gives nothing.
    return !copyText().isEmpty();
}

QString CommandWindowPresenter::copyButtonText() const
{
    return m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy");
}

QString CommandWindowPresenter::copyButtonSymbol() const
{
    return m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
}

QString CommandWindowPresenter::copyText() const
{
    return ResultRules::copyText(m_model->isWorking(), m_model->resultSummary(), m_model->commandOutput());
}

bool CommandWindowPresenter::undoVisible() const
{
    // Offered only with the command it would run, so the user sees it first.
    return m_model->isUndoAvailable() && m_model->lastUndoCommand().has_value();
}

QString CommandWindowPresenter::undoCommand() const
{
    return m_model->lastUndoCommand().value_or(QString());
}

QString CommandWindowPresenter::undoTooltip() const
{
    const QString command = undoCommand();
    return command.isEmpty() ? QStringLiteral("Undo last action")
                             : QStringLiteral("Undo last action\nRuns: ") + command;
}

void CommandWindowPresenter::shown()
{
    // Each opening starts at the top row. The focus request comes after a short delay, with true
    // asking for the field's text to be selected.
    setSelectedIndex(0);
    runAfter(kFocusDelay, this, [this] { Q_EMIT focusRequested(true); });
}

void CommandWindowPresenter::submitCurrent()
{
    // Typed text comes before the highlighted row, so Return runs a quick action only when the
    // field is blank.
    if (!PromptRules::isBlank(m_model->prompt())) {
        m_model->run();
        return;
    }
    const QList<QuickAction> list = actions();
    // The index is checked against the list just read, since that list may be empty or shorter
    // than when the row was highlighted.
    if (m_selectedIndex >= 0 && m_selectedIndex < list.size())
        runQuickAction(list[m_selectedIndex]);
}

void CommandWindowPresenter::runAction(int index)
{
    const QList<QuickAction> list = actions();
    if (index >= 0 && index < list.size())
        runQuickAction(list[index]);
}

// The callers pass an element of their own copy of the list. It stays valid while the model's
// signals, set off below, make modelChanged build new rows.
void CommandWindowPresenter::runQuickAction(const QuickAction &action)
{
    // One request at a time: a row clicked while one runs starts nothing
    // (the model would refuse it anyway, after the typed text was replaced).
    if (m_model->isWorking() || m_model->isStopping())
        return;
    // A direct action works on the model without a prompt, so the typed text stays. The hand-off
    // is requested after the action has been called.
    if (action.directAction) {
        action.directAction(*m_model);
        Q_EMIT handOffRequested();
        return;
    }
    // run() takes no argument, so the prompt has to be set first. This replaces what the user had
    // typed.
    m_model->setPrompt(action.prompt);
    m_model->run();
}

void CommandWindowPresenter::moveUp()
{
    // The highlight stops at the top row and does not wrap to the bottom; moveDown stops at the
    // last row in the same way.
    setSelectedIndex(std::max(m_selectedIndex - 1, 0));
}

void CommandWindowPresenter::moveDown()
{
    // An empty list gives 0 here, which keeps the index from going negative.
    const int last = std::max(0, static_cast<int>(actions().size()) - 1);
    setSelectedIndex(std::min(m_selectedIndex + 1, last));
}

void CommandWindowPresenter::hoverRow(int index)
{
    // A hover event may name a row that has just gone as the list shrank; such an index is
    // ignored.
    if (index >= 0 && index < actions().size())
        setSelectedIndex(index);
}

void CommandWindowPresenter::setSelectedIndex(int index)
{
    // Does no range check, so callers limit the index first. Leaving early on an equal index
    // spares the view a refresh for repeated hovers over one row.
    if (m_selectedIndex == index)
        return;
    m_selectedIndex = index;
    Q_EMIT changed();
}

void CommandWindowPresenter::toggleDetails()
{
    m_showDetails = !m_showDetails;
    Q_EMIT changed();
}

void CommandWindowPresenter::copy()
{
    // Takes the whole summary and output, not the shortened text that answerText shows.
    const QString text = copyText();
    if (writeClipboard)
        writeClipboard(text);
    // Switches the button to "Copied" with a check mark until the delayed call below clears it, or
    // until resetResultFlags does so earlier.
    m_copied = true;
    Q_EMIT changed();
    // Each press schedules its own reset.
    runAfter(ResultRules::kCopiedFor, this, [this] {
        m_copied = false;
        Q_EMIT changed();
    });
}

void CommandWindowPresenter::undo()
{
    m_model->undo();
}

void CommandWindowPresenter::stop()
{
    m_model->stopRequest();
}

void CommandWindowPresenter::resolveConfirmation(bool allow)
{
    // Answers the model before asking for focus, so the field gets the keyboard after the decision
    // has been passed on.
    m_model->resolveConfirmation(allow);
    // The keyboard goes back to the request field (the answer may have been
    // given from the keyboard on the confirmation's buttons).
    Q_EMIT focusRequested();
}

void CommandWindowPresenter::pickAnswer(const QString &option)
{
    // An option counts only while a question is waiting and nothing runs. A late click on an old
    // option thus leaves the typed text alone.
    if (m_model->isWorking() || !m_model->pendingAgentSession())
        return;
    // A picked option takes the same route as a typed answer: it becomes the prompt and is run.
    m_model->setPrompt(option);
    m_model->run();
}

void CommandWindowPresenter::allowScreenText()
{
    // Withdraws the offer first, so its row can go before access is requested. dismissScreenText
    // does the same without asking for access.
    m_model->setScreenTextOffer(std::nullopt);
    ScreenText::requestAccess();
}

void CommandWindowPresenter::dismissScreenText()
{
    m_model->setScreenTextOffer(std::nullopt);
}

void CommandWindowPresenter::showMoreFiles()
{
    // Uses the same signal as a direct quick action; the rows beyond the first three are shown
    // outside this window.
    Q_EMIT handOffRequested();
}

} // namespace tarnbolt
