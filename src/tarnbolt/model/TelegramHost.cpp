/*
 * Adapts the model to RemoteHost: each call checks the weak pointer, then forwards, so a host that
 * outlives its model gives false, null or nothing, and withToken throws.
 */
#include "tarnbolt/model/TelegramHost.h"

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/model/WalletToken.h"
#include "util/coro/KeptTask.h"

#include <QPointer>

namespace tarnbolt {

namespace {

class ModelHost final : public RemoteHost {
public:
    explicit ModelHost(TarnboltModel &model)
        : m_model(&model)
    {
    }

    QCoro::Task<> withToken(TokenBody body) override
    {
        // Inside a coroutine the throw is stored in the task and reaches the caller at its
        // co_await.
        if (!m_model)
            throw TarnboltError::badResponse();
        QCoro::Task<> calling = m_model->withWalletToken(std::move(body));
        co_await kept(calling);
    }
    bool isWorking() const override { return m_model && m_model->isWorking(); }
    void noteUserInteraction() override
    {
        if (m_model)
            m_model->noteUserInteraction();
    }
    // The model keeps ownership; callers must handle null.
    CommandExecutor *commandExecutor() override { return m_model ? m_model->commandExecutor.get() : nullptr; }
    bool alive() const override { return !m_model.isNull(); }

private:
    // Qt nulls this when the model is destroyed.
    QPointer<TarnboltModel> m_model;
};

} // namespace

std::shared_ptr<RemoteHost> makeTelegramHost(TarnboltModel &model)
{
    return std::make_shared<ModelHost>(model);
}

} // namespace tarnbolt
