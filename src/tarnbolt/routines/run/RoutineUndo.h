#pragma once

#include "tarnbolt/routines/Routines.h"
#include "tarnbolt/tools/CommandExecutor.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

namespace tarnbolt {

// What the undo of an unattended run may use of the model: whether a request
// runs, the user's OK in the results, the status line and the shell runner.
// The model is the sink; the flow's tests bring their own.
class RoutineUndoSink {
public:
    virtual ~RoutineUndoSink() = default;

    virtual bool isWorking() const = 0;
    // Shows the confirmation and waits for the user's answer (true: Allow).
    virtual QCoro::Task<bool> requestConfirmation(QString description, QString command, bool undoable) = 0;
    // The same with the effects of a command that already ran contained.
    virtual QCoro::Task<bool> requestConfirmation(QString description, QString command, bool undoable,
                                                  QStringList effects, bool keepsUndo) = 0;
    virtual void setStatus(const QString &status) = 0;
    virtual CommandExecutor &undoExecutor() = 0;
};

// Undoes an unattended run of a routine: its undo line, written while nobody
// watched, is shown and its writes reach the user's files only on the user's
// OK, with a time-out; the outcome is a notification and a status line. A
// line the command-safety rules let run runs contained first, and the one
// confirmation shows what it would change (Allow applies that, Cancel throws
// it away); a line the rules hold is asked about first and then runs plain. Lives as long as its sink;
// once it is gone nothing of an undo under way reaches the sink. Main thread only.
class RoutineUndo : public QObject {
public:
    static constexpr double kTimeoutSeconds = 90;

    explicit RoutineUndo(RoutineUndoSink &sink, QObject *parent = nullptr);

    // Ignored when the run has no undo, is undone already or is being
    // undone; refused, with a notification, while a request runs or when
    // the line uses sudo.
    void undo(const RoutineRun &run, const QUuid &routineId);

private:
    QCoro::Task<> runUndo(RoutineRun undoing, QUuid routine);

    RoutineUndoSink &m_sink;
    QSet<QUuid> m_underWay; // runs whose undo is under way
};

} // namespace tarnbolt
