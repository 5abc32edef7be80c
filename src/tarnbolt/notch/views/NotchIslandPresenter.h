#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tarnbolt {

class TarnboltModel;

// What the live island reads of the central model's request, ready to draw:
// the waiting step with the command it will run, the agent's question, and
// the finished result with its tile, summary, card or found files and undo.
// Re-read on every change the model announces; the island's actions on the
// request go through here.
class NotchIslandPresenter : public QObject {
    Q_OBJECT
    // The prompt field's send arrow shows only for a prompt that is not blank.
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    Q_PROPERTY(QString confirmationDescription READ confirmationDescription NOTIFY changed)
    // The exact command the waiting step will run; empty when it names none.
    Q_PROPERTY(QString confirmationCommand READ confirmationCommand NOTIFY changed)
    // What a contained command will change, its first lines ("Deletes 3
    // files in ~/victim"); none for a command that ran plain.
    Q_PROPERTY(QStringList confirmationEffects READ confirmationEffects NOTIFY changed)
    // The confirmation is a question of the program's own, answered Yes or No.
    Q_PROPERTY(bool confirmationIsQuestion READ confirmationIsQuestion NOTIFY changed)
    Q_PROPERTY(QString questionText READ questionText NOTIFY changed)
    // The result: a red tile when it failed (or its undo did), an orange
    // one when the user stopped it, else green.
    Q_PROPERTY(bool resultFailed READ resultFailed NOTIFY changed)
    Q_PROPERTY(bool resultStopped READ resultStopped NOTIFY changed)
    Q_PROPERTY(bool resultCancelled READ resultCancelled NOTIFY changed)
    Q_PROPERTY(QString resultSymbol READ resultSymbol NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    // The answer's card title (empty without a card or a title), and the card
    // as its view draws it, at most six rows.
    Q_PROPERTY(QString cardTitle READ cardTitle NOTIFY changed)
    Q_PROPERTY(bool hasCard READ hasCard NOTIFY changed)
    Q_PROPERTY(QVariantMap card READ card NOTIFY changed)
    // Without a card: the first three files the output names, and how many it names.
    Q_PROPERTY(QVariantList foundFiles READ foundFiles NOTIFY changed)
    Q_PROPERTY(int foundFileCount READ foundFileCount NOTIFY changed)
    Q_PROPERTY(bool showsUndo READ showsUndo NOTIFY changed)
    Q_PROPERTY(bool showsUndone READ showsUndone NOTIFY changed)
    // What the file rows open and reveal with.
    Q_PROPERTY(QObject *fileActions READ fileActions CONSTANT)
public:
    static constexpr int kCardRows = 6;
    static constexpr int kFileRows = 3;
    static inline const QString kQuestionFallback = QStringLiteral("Tarnbolt has a question.");

    explicit NotchIslandPresenter(TarnboltModel &model, QObject *parent = nullptr);

    bool canSend() const;
    QString confirmationDescription() const;
    QString confirmationCommand() const;
    QStringList confirmationEffects() const;
    bool confirmationIsQuestion() const;
    QString questionText() const;
    bool resultFailed() const;
    bool resultStopped() const;
    bool resultCancelled() const;
    QString resultSymbol() const;
    QString summary() const;
    QString cardTitle() const;
    bool hasCard() const;
    QVariantMap card() const;
    QVariantList foundFiles() const;
    int foundFileCount() const;
    bool showsUndo() const;
    bool showsUndone() const;
    QObject *fileActions() const { return m_fileActions; }

    // "Allow" and "Don't allow" of the waiting step.
    Q_INVOKABLE void resolveConfirmation(bool allow);
    Q_INVOKABLE void undo();

    // The island's own QML types (module Tarnbolt.Notch): NotchShapeItem,
    // CountUpCounter. Once per process.
    static void registerTypes();

Q_SIGNALS:
    void changed();

private:
    TarnboltModel &m_model;
    QObject *m_fileActions;
};

} // namespace tarnbolt
