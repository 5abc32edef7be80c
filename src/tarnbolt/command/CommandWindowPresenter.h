#pragma once

// What the compact command window shows and does: the suggestions and the
// highlighted row, Return and the arrow keys, and the result area of the
// running or finished request (status pill, title, main block, summary rows,
// details, Copy and Undo). The view only draws these values and forwards
// the user's input.

#include "tarnbolt/command/CommandBarRules.h"
#include "tarnbolt/command/QuickActions.h"
#include "tarnbolt/command/StableList.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace tarnbolt {

class TarnboltModel;

class CommandWindowPresenter : public QObject {
    Q_OBJECT
    // Suggestions: [{label, symbol, tint}], announced only when they change
    // (rows rebuilt under the pointer would lose its clicks); the highlight.
    Q_PROPERTY(QVariantList actions READ actionItems NOTIFY actionsChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    // Prompt row.
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(bool promptEditable READ promptEditable NOTIFY changed)
    Q_PROPERTY(bool showsPulse READ showsPulse NOTIFY changed)
    Q_PROPERTY(bool runEnabled READ runEnabled NOTIFY changed)
    Q_PROPERTY(QString shortcutName READ shortcutName NOTIFY changed)
    // Result area.
    Q_PROPERTY(bool showsResult READ showsResult NOTIFY changed)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY changed)
    Q_PROPERTY(QString statusPillText READ statusPillText NOTIFY changed)
    Q_PROPERTY(QString statusColor READ statusColor NOTIFY changed)
    Q_PROPERTY(bool titleVisible READ titleVisible NOTIFY changed)
    Q_PROPERTY(QString resultTitle READ resultTitle NOTIFY changed)
    Q_PROPERTY(QString mainBlock READ mainBlockName NOTIFY changed)
    // The answer's head as the 8-line answer row lays it out; the question's
    // at length. The whole text stays in the model (Copy).
    Q_PROPERTY(QString answerText READ answerText NOTIFY changed)
    Q_PROPERTY(QString questionText READ questionText NOTIFY changed)
    Q_PROPERTY(QStringList answerOptions READ answerOptions NOTIFY changed)
    Q_PROPERTY(QString questionHint READ questionHint NOTIFY changed)
    Q_PROPERTY(QString runningMessage READ runningMessage NOTIFY changed)
    Q_PROPERTY(QString runningSubtitle READ runningSubtitle CONSTANT)
    Q_PROPERTY(QStringList summaryRows READ summaryRows NOTIFY changed)
    Q_PROPERTY(QString errorSuggestion READ errorSuggestionText NOTIFY changed)
    Q_PROPERTY(QString screenTextOffer READ screenTextOffer NOTIFY changed)
    // The step waiting for the user's OK: what it does and the exact command.
    Q_PROPERTY(QString confirmationDescription READ confirmationDescription NOTIFY changed)
    Q_PROPERTY(QString confirmationCommand READ confirmationCommand NOTIFY changed)
    // Details.
    Q_PROPERTY(bool detailsButtonVisible READ detailsButtonVisible NOTIFY changed)
    Q_PROPERTY(bool showDetails READ showDetails NOTIFY changed)
    Q_PROPERTY(QString detailsButtonText READ detailsButtonText NOTIFY changed)
    Q_PROPERTY(QString detailsButtonSymbol READ detailsButtonSymbol NOTIFY changed)
    Q_PROPERTY(bool detailsListVisible READ detailsListVisible NOTIFY changed)
    Q_PROPERTY(QStringList detailLines READ detailLines NOTIFY changed)
    // The same lines classified: { icon, color, text } each.
    Q_PROPERTY(QVariantList detailRows READ detailRows NOTIFY changed)
    // Whether the found files or the facts show (as their own block, or under
    // the answer text), what they show, and what their rows open with.
    Q_PROPERTY(bool showsFoundFiles READ showsFoundFiles NOTIFY changed)
    Q_PROPERTY(bool showsAnswerFacts READ showsAnswerFacts NOTIFY changed)
    Q_PROPERTY(QVariantList foundFileRows READ foundFileRows NOTIFY changed)
    Q_PROPERTY(int foundFileCount READ foundFileCount NOTIFY changed)
    Q_PROPERTY(QVariantList answerFactRows READ answerFactRows NOTIFY changed)
    Q_PROPERTY(bool confirmationUndoable READ confirmationUndoable NOTIFY changed)
    Q_PROPERTY(bool confirmationKeepsUndo READ confirmationKeepsUndo NOTIFY changed)
    // The confirmation is a question of the program's own, answered Yes or No.
    Q_PROPERTY(bool confirmationIsQuestion READ confirmationIsQuestion NOTIFY changed)
    Q_PROPERTY(QStringList confirmationEffects READ confirmationEffects NOTIFY changed)
    Q_PROPERTY(QObject *fileActions READ fileActions CONSTANT)
    Q_PROPERTY(QString hiddenLinesText READ hiddenLinesText NOTIFY changed)
    // The form fill result view's own presenter, for the form report block.
    Q_PROPERTY(QObject *formPresenter READ formPresenter CONSTANT)
    // A stopped fill's word ("Stopped.") above the report of its pages done;
    // empty otherwise.
    Q_PROPERTY(QString formStoppedNote READ formStoppedNote NOTIFY changed)
    // Copy.
    Q_PROPERTY(bool copyVisible READ copyVisible NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    Q_PROPERTY(QString copyButtonText READ copyButtonText NOTIFY changed)
    Q_PROPERTY(QString copyButtonSymbol READ copyButtonSymbol NOTIFY changed)
    Q_PROPERTY(QString copyText READ copyText NOTIFY changed)
    // Undo: the button shows the exact command it will run.
    Q_PROPERTY(bool undoVisible READ undoVisible NOTIFY changed)
    Q_PROPERTY(QString undoCommand READ undoCommand NOTIFY changed)
    Q_PROPERTY(QString undoTooltip READ undoTooltip NOTIFY changed)

public:
    explicit CommandWindowPresenter(TarnboltModel &model, QObject *parent = nullptr);

    // The suggestions: the six pinned labels of the built-in list, cut to
    // three while the result area shows.
    QList<QuickAction> actions() const;
    QVariantList actionItems() const { return m_actionItems.items(); }
    int selectedIndex() const { return m_selectedIndex; }

    QString placeholder() const;
    bool promptEditable() const;
    bool showsPulse() const;
    bool runEnabled() const;
    QString shortcutName() const;

    bool showsResult() const;
    QString statusLabel() const;
    QString statusPillText() const;
    QString statusColor() const;
    bool titleVisible() const;
    QString resultTitle() const;
    QStringList outputLines() const;
    ResultRules::MainBlock mainBlock() const;
    QString mainBlockName() const { return ResultRules::mainBlockName(mainBlock()); }
    bool showsFoundFiles() const;
    bool showsAnswerFacts() const;
    QString answerText() const;
    QString questionText() const;
    QStringList answerOptions() const;
    QString questionHint() const;
    QString runningMessage() const;
    QString runningSubtitle() const { return RunningWidgets::runningSubtitle(); }
    std::optional<QString> conciseOutputSummary() const;
    QString statusSummary() const;
    QStringList summaryRows() const;
    std::optional<QString> errorSuggestion() const;
    QString errorSuggestionText() const { return errorSuggestion().value_or(QString()); }
    // What Details shows: the command's output, or a failure's own text
    // when its hint names Details and there is no output.
    QString rawOutput() const;
    QString screenTextOffer() const;
    QString confirmationDescription() const;
    QString confirmationCommand() const;

    bool detailsButtonVisible() const;
    bool showDetails() const { return m_showDetails; }
    QString detailsButtonText() const;
    QString detailsButtonSymbol() const;
    bool detailsListVisible() const;
    QStringList detailLines() const;
    QVariantList detailRows() const;
    QVariantList foundFileRows() const;
    int foundFileCount() const;
    QVariantList answerFactRows() const;
    bool confirmationUndoable() const;
    bool confirmationKeepsUndo() const;
    bool confirmationIsQuestion() const;
    QStringList confirmationEffects() const;
    QObject *fileActions() const { return m_fileActions; }
    QObject *formPresenter() const { return m_formPresenter; }
    QString formStoppedNote() const;
    QString hiddenLinesText() const;

    bool copyVisible() const;
    bool copied() const { return m_copied; }
    QString copyButtonText() const;
    QString copyButtonSymbol() const;
    QString copyText() const;

    bool undoVisible() const;
    QString undoCommand() const;
    QString undoTooltip() const;

    // Whether the output names files that exist, and whether it holds
    // "label: value" facts; the results views supply these readers.
    std::function<bool(const QString &output)> hasFoundFiles = [](const QString &) { return false; };
    std::function<bool(const QString &output)> hasAnswerFacts = [](const QString &) { return false; };
    // Where Copy writes; the system clipboard by default.
    std::function<void(const QString &)> writeClipboard;

    // The window came on screen: the first row is highlighted and the field
    // asks for the focus 0.05 s later.
    Q_INVOKABLE void shown();
    // Return and the run button: the typed text, else the highlighted suggestion.
    Q_INVOKABLE void submitCurrent();
    // A click on a suggestion row.
    Q_INVOKABLE void runAction(int index);
    Q_INVOKABLE void moveUp();
    Q_INVOKABLE void moveDown();
    // The pointer entered a row.
    Q_INVOKABLE void hoverRow(int index);
    Q_INVOKABLE void toggleDetails();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void undo();
    // The Stop control of the running card: ends the running request.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void resolveConfirmation(bool allow);
    Q_INVOKABLE void pickAnswer(const QString &option);
    Q_INVOKABLE void allowScreenText();
    Q_INVOKABLE void dismissScreenText();
    // The found-files list's control for more files.
    Q_INVOKABLE void showMoreFiles();

Q_SIGNALS:
    void changed();
    void actionsChanged();
    // The request field is to take the keyboard; `onShowing` when the window
    // has just been shown (then a control the user has already moved to
    // with Tab keeps it).
    void focusRequested(bool onShowing = false);
    void closeRequested();
    // Close the window and open the full prompt panel.
    void handOffRequested();

private:
    ResultRules::MainBlockInputs mainBlockInputs() const;
    void runQuickAction(const QuickAction &action);
    void modelChanged();
    void setSelectedIndex(int index);
    void resetResultFlags();
    QVariantList freshActionItems() const;

    QObject *m_fileActions = nullptr;
    QObject *m_formPresenter = nullptr;
    QPointer<TarnboltModel> m_model;
    int m_selectedIndex = 0;
    bool m_showDetails = false;
    bool m_copied = false;
    bool m_wasWorking = false;
    StableList m_actionItems;
};

} // namespace tarnbolt
