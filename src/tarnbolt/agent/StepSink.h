#pragma once

#include "tarnbolt/backend/Agent.h"

#include "util/coro/KeptTask.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarnbolt {

// Where an agent run shows its progress: the step lines, the one-line status,
// the text of the answer streamed so far, and the user's OK for a risky step.
// The request road's sink is the model; the unattended runners bring their own.
class StepSink {
public:
    virtual ~StepSink() = default;

    // Opens a line in the running state and shows its text as the status;
    // answers the line's index for `endStep`.
    virtual int beginStep(const QString &text, const QString &symbol) = 0;
    // Sets a line's state and, when given, its text.
    virtual void endStep(int index, AgentStepLine::State state, const std::optional<QString> &text = std::nullopt) = 0;
    // Appends a line that is born finished (a refused or declined step).
    virtual void addStep(const AgentStepLine &line) = 0;
    virtual void setStatus(const QString &status) = 0;
    // The whole text of the latest answer streamed so far.
    virtual void showStreamedText(const QString &textSoFar) = 0;

    // Whether someone can answer `confirm` here; without, a step that needs
    // the user's OK is not run and comes back as needing it.
    virtual bool canConfirm() const { return false; }
    // Shows the step and waits for the user's answer (true: allow).
    virtual QCoro::Task<bool> confirm(QString description, QString command, bool undoable)
    {
        Q_UNUSED(description);
        Q_UNUSED(command);
        Q_UNUSED(undoable);
        co_return false;
    }
    // The same for a command that already ran contained: `effects` lists what
    // allowing it applies to the real files ("Deletes 3 files in ~/victim",
    // then the paths). `keptForUndo`: applying keeps every file it replaces
    // or deletes, so Undo puts them back. A sink without a card of its own
    // shows them below the command.
    virtual QCoro::Task<bool> confirmEffects(QString description, QString command, bool undoable, QStringList effects,
                                             bool keptForUndo)
    {
        QCoro::Task<bool> asking = confirm(description, withEffects(command, effects, keptForUndo), undoable || keptForUndo);
        co_return co_await kept(asking);
    }

    // A command with its effects below it, for a confirmation without an
    // effects row of its own (the phone's Yes/No).
    static QString withEffects(const QString &command, const QStringList &effects, bool keptForUndo)
    {
        QString shown = effects.isEmpty() ? command : command + QStringLiteral("\n\n") + effects.join(QLatin1Char('\n'));
        if (keptForUndo)
            shown += QStringLiteral("\n\n") + kKeptForUndoText;
        return shown;
    }

    // What a confirmation says when applying keeps what it replaces or deletes.
    static inline const QString kKeptForUndoText = QStringLiteral("Undo puts these files back.");
};

} // namespace tarnbolt
