#pragma once

#include "tarnbolt/results/ResultsSideRules.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace tarnbolt {

class TarnboltModel;

// The view model of the results side view and the agent activity view it
// embeds: every value they draw, derived from the central model on each
// change it announces, and the user's actions on it.
class ResultsPresenter : public QObject {
    Q_OBJECT
    // Header.
    Q_PROPERTY(QString headerKind READ headerKind NOTIFY changed)
    Q_PROPERTY(bool canStop READ canStop NOTIFY changed)
    Q_PROPERTY(QString resultTitle READ resultTitle NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString subtitleTooltip READ subtitleTooltip NOTIFY changed)
    // Body: "activity", "result" or "status".
    Q_PROPERTY(QString bodySection READ bodySection NOTIFY changed)
    Q_PROPERTY(QVariantList resultFacts READ resultFacts NOTIFY changed)
    Q_PROPERTY(QStringList summaryRows READ summaryRows NOTIFY changed)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY changed)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY changed)
    // Nudge and footer.
    Q_PROPERTY(bool showsNudge READ showsNudge NOTIFY changed)
    Q_PROPERTY(bool showsFooter READ showsFooter NOTIFY changed)
    Q_PROPERTY(bool showsDone READ showsDone NOTIFY changed)
    Q_PROPERTY(bool canRepeat READ canRepeat NOTIFY changed)
    Q_PROPERTY(QString copyText READ copyText NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    Q_PROPERTY(bool showsUndo READ showsUndo NOTIFY changed)
    Q_PROPERTY(QString undoLabel READ undoLabel NOTIFY changed)
    Q_PROPERTY(QString undoIcon READ undoIcon NOTIFY changed)
    Q_PROPERTY(QString undoColor READ undoColor NOTIFY changed)
    Q_PROPERTY(QString undoTooltip READ undoTooltip NOTIFY changed)
    Q_PROPERTY(bool undoEnabled READ undoEnabled NOTIFY changed)
    // Activity.
    Q_PROPERTY(bool hasConfirmation READ hasConfirmation NOTIFY changed)
    Q_PROPERTY(QString confirmationDescription READ confirmationDescription NOTIFY changed)
    Q_PROPERTY(QString confirmationCommand READ confirmationCommand NOTIFY changed)
    Q_PROPERTY(bool confirmationUndoable READ confirmationUndoable NOTIFY changed)
    Q_PROPERTY(bool confirmationKeepsUndo READ confirmationKeepsUndo NOTIFY changed)
    // The confirmation is a question of the program's own, answered Yes or No.
    Q_PROPERTY(bool confirmationIsQuestion READ confirmationIsQuestion NOTIFY changed)
    Q_PROPERTY(QStringList confirmationEffects READ confirmationEffects NOTIFY changed)
    Q_PROPERTY(QString screenTextOffer READ screenTextOffer NOTIFY changed)
    Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY changed)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY changed)
    Q_PROPERTY(bool showsAnswerChips READ showsAnswerChips NOTIFY changed)
    Q_PROPERTY(QStringList answerOptions READ answerOptions NOTIFY changed)
    Q_PROPERTY(QString answerHint READ answerHint NOTIFY changed)
    Q_PROPERTY(bool showsCard READ showsCard NOTIFY changed)
    Q_PROPERTY(QVariantMap card READ card NOTIFY changed)
    Q_PROPERTY(bool showsDetails READ showsDetails NOTIFY changed)
    Q_PROPERTY(QVariantList foundFiles READ foundFiles NOTIFY changed)
    Q_PROPERTY(int foundFileCount READ foundFileCount NOTIFY changed)
    Q_PROPERTY(QString fileOtherLines READ fileOtherLines NOTIFY changed)
    Q_PROPERTY(QVariantList detailFacts READ detailFacts NOTIFY changed)
    Q_PROPERTY(QString factOtherLines READ factOtherLines NOTIFY changed)
    Q_PROPERTY(bool showsSteps READ showsSteps NOTIFY changed)
    Q_PROPERTY(bool stepsShown READ stepsShown NOTIFY changed)
    Q_PROPERTY(bool stepsFramed READ stepsFramed NOTIFY changed)
    Q_PROPERTY(QString stepCountText READ stepCountText NOTIFY changed)
    Q_PROPERTY(QVariantList steps READ steps NOTIFY changed)
    // What the file rows and bars open and reveal with.
    Q_PROPERTY(QObject *fileActions READ fileActions CONSTANT)

public:
    explicit ResultsPresenter(TarnboltModel &model, QObject *parent = nullptr);

    // Whether a stored routine already has this request; none known by default.
    std::function<bool(const QString &request)> hasRoutine = [](const QString &) { return false; };
    // Where Copy writes; the system clipboard by default.
    std::function<void(const QString &)> writeClipboard;

    ResultsSideState state() const;

    QString headerKind() const;
    QString resultTitle() const;
    QString subtitle() const;
    QString subtitleTooltip() const;
    QString bodySection() const;
    QVariantList resultFacts() const;
    QStringList summaryRows() const;
    QString statusIcon() const;
    QString statusLabel() const;

    bool showsNudge() const;
    bool showsFooter() const;
    bool showsDone() const;
    bool canRepeat() const;
    QString copyText() const;
    bool copied() const { return m_copied; }
    bool showsUndo() const;
    QString undoLabel() const;
    QString undoIcon() const;
    QString undoColor() const;
    QString undoTooltip() const;
    bool undoEnabled() const;

    bool hasConfirmation() const;
    QString confirmationDescription() const;
    QString confirmationCommand() const;
    bool confirmationUndoable() const;
    bool confirmationKeepsUndo() const;
    bool confirmationIsQuestion() const;
    QStringList confirmationEffects() const;
    QString screenTextOffer() const;
    bool hasSummary() const;
    QString summaryText() const;
    bool showsAnswerChips() const;
    QStringList answerOptions() const;
    QString answerHint() const;
    bool showsCard() const;
    QVariantMap card() const;
    bool showsDetails() const;
    QVariantList foundFiles() const;
    int foundFileCount() const;
    QString fileOtherLines() const;
    QVariantList detailFacts() const;
    QString factOtherLines() const;
    bool showsSteps() const;
    bool stepsShown() const;
    bool stepsFramed() const;
    QString stepCountText() const;
    QVariantList steps() const;
    QObject *fileActions() const { return m_fileActions; }

    // The lines of the output that are not file lines, as they stood.
    static QStringList nonFileLines(const QString &output);

    // Closes the panel: a waiting command is declined, a waiting question
    // dropped, and the results are hidden.
    // The running request can be stopped from here (as from every view).
    bool canStop() const;
    Q_INVOKABLE void stop();
    Q_INVOKABLE void closeResults();
    Q_INVOKABLE void decide(bool allow);
    Q_INVOKABLE void allowScreenText();
    Q_INVOKABLE void dismissScreenText();
    // An answer chip: sent to the waiting question; ignored while a request
    // runs or when no question waits.
    Q_INVOKABLE void pickOption(const QString &option);
    Q_INVOKABLE void toggleSteps();
    Q_INVOKABLE void undo();
    Q_INVOKABLE void repeat();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void setUpNudge();
    Q_INVOKABLE void dismissNudge();
    // The panel came on screen again: the step list's choice starts afresh.
    Q_INVOKABLE void resetViewState();

Q_SIGNALS:
    void changed();

private:
    TarnboltModel *m_model;
    QObject *m_fileActions;
    std::optional<bool> m_stepsExpanded;
    bool m_copied = false;
};

} // namespace tarnbolt
