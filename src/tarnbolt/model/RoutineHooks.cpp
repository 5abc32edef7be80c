// The model's routine members: the drawer, the routine being edited, a
// routine run now in front of the user, the undo of an unattended run, and
// what the scheduler's unattended runs use of the model.

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/routines/RoutineNotifier.h"
#include "tarnbolt/tools/AgentTools.h"
#include "tarnbolt/backend/AgentTransport.h"
#include "tarnbolt/telegram/TelegramRemote.h"

#include "platform/broadcasts/Broadcasts.h"
#include "util/coro/KeptTask.h"

#include <QPointer>

namespace tarnbolt {

namespace {

void postLayoutChanged()
{
    Q_EMIT platform::Broadcasts::shared().tarnboltPromptLayoutChanged();
}

// The model as the scheduler's host, held weakly.
class ModelRoutineHost final : public RoutineHost {
public:
    explicit ModelRoutineHost(TarnboltModel &model)
        : m_model(&model)
    {
    }

    bool isAlive() const override { return m_model != nullptr; }
    // The user's own request, or one from the phone, is running.
    bool isBusy() const override
    {
        return (m_model && m_model->isWorking()) || TelegramRemote::shared().isBusy();
    }
    QCoro::Task<AgentAPI::Response> withToken(TokenBody body) override
    {
        if (!m_model)
            throw CancellationError();
        QCoro::Task<AgentAPI::Response> call = m_model->withWalletToken(body);
        co_return co_await kept(call);
    }
    CommandExecutor &commandExecutor() override { return *m_model->commandExecutor; }

private:
    QPointer<TarnboltModel> m_model;
};

} // namespace

std::shared_ptr<RoutineHost> TarnboltModel::routineHost()
{
    return std::make_shared<ModelRoutineHost>(*this);
}

void TarnboltModel::setRoutineDraft(const std::optional<Routine> &draft)
{
    m_routineDraft = draft;
    Q_EMIT routineDraftChanged();
    // Editing a routine always shows the drawer, where the editor replaces the list.
    if (draft)
        openRoutines();
    postLayoutChanged();
}

void TarnboltModel::openRoutines()
{
    setShowResults(false);
    setShowShortcutDrawer(false);
    setShowSettings(false);
    setShowRoutinesDrawer(true);
    postLayoutChanged();
}

void TarnboltModel::closeRoutines()
{
    setShowRoutinesDrawer(false);
    setRoutineDraft(std::nullopt);
    postLayoutChanged();
}

void TarnboltModel::makeRoutine(const QString &request, const std::optional<RoutineSchedule> &schedule)
{
    setRoutineNudge(std::nullopt);
    setRoutineDraft(Routine::draft(request, schedule));
}

void TarnboltModel::runRoutineNow(const Routine &routine)
{
    if (m_isWorking)
        return;
    setShowRoutinesDrawer(false);
    setRoutineDraft(std::nullopt);
    setPrompt(routine.prompt);
    run();
}

void TarnboltModel::undoRoutineRun(const RoutineRun &run, const QUuid &routineId)
{
    if (!run.undo || run.undone || m_routineUndos.contains(run.id))
        return;
    // The OK is asked in the results, which the user's own request uses while it runs.
    if (m_isWorking) {
        RoutineNotifier::post(RoutineNotifier::undoFailedNotification(
            QStringLiteral("Tarnbolt is busy with another task. Try again when it has finished.")));
        return;
    }
    if (AgentTools::usesSudo(*run.undo)) {
        RoutineNotifier::post(RoutineNotifier::undoFailedNotification(
            QStringLiteral("sudo is not allowed — Tarnbolt runs with the user's own permissions only.")));
        return;
    }
    m_routineUndos.insert(run.id);
    [](QPointer<TarnboltModel> model, RoutineRun undoing, QUuid routine) -> QCoro::Task<> {
        const std::optional<Routine> found = RoutineStore::shared().routine(routine);
        const QString description = found ? found->name : undoing.summary;
        // Written by the service while nobody watched: shown, and run only on the user's OK.
        QCoro::Task<bool> asking = model->requestConfirmation(QStringLiteral("Undo: ") + description, *undoing.undo, false);
        const bool allowed = co_await kept(asking);
        if (!model)
            co_return;
        if (!allowed) {
            model->setStatus(QString());
            model->m_routineUndos.remove(undoing.id);
            co_return;
        }
        model->setStatus(QStringLiteral("Undoing: ") + description + QStringLiteral("…"));
        const CommandExecutor::CommandResult result =
            co_await model->commandExecutor->execute(*undoing.undo, kRoutineUndoTimeoutSeconds);
        if (!model)
            co_return;
        model->m_routineUndos.remove(undoing.id);
        if (result.exitCode == 0) {
            RoutineStore::shared().markUndone(undoing.id, routine);
            model->setStatus(QStringLiteral("Undone — ") + description);
            RoutineNotifier::post(RoutineNotifier::undoneNotification(undoing));
        } else {
            const QString error = result.error.trimmed();
            model->setStatus(QStringLiteral("Undo failed: ")
                             + (error.isEmpty() ? QStringLiteral("The files may have changed since.") : error));
            RoutineNotifier::post(RoutineNotifier::undoFailedNotification(error));
        }
    }(QPointer<TarnboltModel>(this), run, routineId);
}

} // namespace tarnbolt
