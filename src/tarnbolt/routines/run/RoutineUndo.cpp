// The undo of an unattended routine run, asked about in the results before it
// runs.

#include "tarnbolt/routines/run/RoutineUndo.h"
#include "tarnbolt/routines/RoutineNotifier.h"
#include "tarnbolt/routines/RoutineStore.h"
#include "tarnbolt/agent/ToolDispatcher.h"
#include "tarnbolt/shell/CommandRoad.h"

#include "platform/containment/Containment.h"

#include "util/coro/KeptTask.h"

#include <QPointer>

namespace tarnbolt {

RoutineUndo::RoutineUndo(RoutineUndoSink &sink, QObject *parent)
    : QObject(parent)
    , m_sink(sink)
{
}

void RoutineUndo::undo(const RoutineRun &run, const QUuid &routineId)
{
    if (!run.undo || run.undone || m_underWay.contains(run.id))
        return;
    // The OK is asked in the results, which the user's own request uses while it runs.
    if (m_sink.isWorking()) {
        RoutineNotifier::post(RoutineNotifier::undoFailedNotification(
            QStringLiteral("Tarnbolt is busy with another task. Try again when it has finished.")));
        return;
    }
    AgentTools::CommandRoad road;
    road.command = *run.undo;
    road.undo = true;
    const AgentTools::CommandVerdict verdict = AgentTools::decide(road);
    if (verdict.kind == AgentTools::CommandVerdict::Kind::refuse) {
        RoutineNotifier::post(RoutineNotifier::undoFailedNotification(AgentTools::refusalForUser(verdict.refusal, road.command)));
        return;
    }
    m_underWay.insert(run.id);
    runUndo(run, routineId);
}

QCoro::Task<> RoutineUndo::runUndo(RoutineRun undoing, QUuid routine)
{
    QPointer<RoutineUndo> self(this);
    const std::optional<Routine> found = RoutineStore::shared().routine(routine);
    const QString description = found ? found->name : undoing.summary;
    const QString command = *undoing.undo;
    const QString question = QStringLiteral("Undo: ") + description;
    RoutineUndoSink &sink = m_sink;
    CommandExecutor::CommandResult result;
    bool allowed = false;
    {
        // Written by the service while nobody watched: it takes the command's
        // road asking about everything, and the OK is asked with what it would
        // change before any of it applies (with the rules' reason, where they
        // ask about it).
        const AgentTools::UndoEffectsQuestion ask = [self, &sink, question, command,
                                                     description](QStringList effects) -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            QCoro::Task<bool> asking = sink.requestConfirmation(question, command, false, effects, false);
            const bool confirmed = co_await kept(asking);
            if (confirmed && self)
                sink.setStatus(QStringLiteral("Undoing: ") + description + QStringLiteral("…"));
            co_return confirmed && self;
        };
        QCoro::Task<AgentTools::UndoLineRun> running =
            AgentTools::runUndoLine(command, {}, false, m_sink.undoExecutor(), platform::Containment::shared(),
                                    kTimeoutSeconds, AgentTools::UndoAsking::always, ask);
        const AgentTools::UndoLineRun undone = co_await kept(running);
        allowed = undone.ran;
        result = undone.result;
    }
    if (!self)
        co_return;
    if (!allowed) {
        m_sink.setStatus(QString());
        m_underWay.remove(undoing.id);
        co_return;
    }
    m_underWay.remove(undoing.id);
    if (result.exitCode == 0) {
        RoutineStore::shared().markUndone(undoing.id, routine);
        m_sink.setStatus(QStringLiteral("Undone — ") + description);
        RoutineNotifier::post(RoutineNotifier::undoneNotification(undoing));
    } else {
        const QString error = result.error.trimmed();
        m_sink.setStatus(QStringLiteral("Undo failed: ")
                         + (error.isEmpty() ? QStringLiteral("The files may have changed since.") : error));
        RoutineNotifier::post(RoutineNotifier::undoFailedNotification(error));
    }
}

} // namespace tarnbolt
