// The model's routine members: the drawer, the routine being edited, a
// routine run now in front of the user, the undo of an unattended run (its
// flow: routines/run/RoutineUndo), and what the scheduler's unattended runs
// use of the model.

#include "tarnbolt/model/TarnboltModel.h"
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
    m_routineUndo.undo(run, routineId);
}

} // namespace tarnbolt
