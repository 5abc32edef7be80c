#include "tarnbolt/app/StartupNotices.h"

#include "tarnbolt/backend/Agent.h"
#include "tarnbolt/backend/HttpExchange.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "util/coro/KeptTask.h"

#include "platform/settings/SettingsStore.h"

#include <QPointer>

#include <unistd.h>

namespace tarnbolt::StartupNotices {

QString settingsSetAside(const QString &keptAs)
{
    return QStringLiteral("Your settings file could not be read, so Tarnbolt started with its defaults; the file "
                          "was kept as %1.")
        .arg(keptAs);
}

QCoro::Task<bool> serverAnswers()
{
    try {
        HttpExchange::Request request;
        request.url = HttpExchange::backendUrl(QStringLiteral("/v1/status"));
        request.deadline = std::chrono::seconds(10);
        QCoro::Task<HttpExchange::WholeAnswer> fetching = HttpExchange::fetch(std::move(request));
        co_await kept(fetching);
        co_return true;
    } catch (const TarnboltError &error) {
        // A redirect or an answer that is not HTTP still came from something
        // that listens; a URL that makes no address did not.
        co_return error.kind() != TarnboltError::Kind::invalidURL;
    } catch (const std::exception &) {
        co_return false;
    }
}

void gather(TarnboltModel &model)
{
    if (::geteuid() == 0)
        model.addStartupNotice(kRunningAsRoot);
    if (const QString keptAs = platform::SettingsStore::shared().setAsideFile(); !keptAs.isEmpty())
        model.addStartupNotice(settingsSetAside(keptAs));
    [](QPointer<TarnboltModel> target) -> QCoro::Task<> {
        QCoro::Task<bool> asking = serverAnswers();
        const bool answers = co_await kept(asking);
        if (target && !answers)
            target->addStartupNotice(kNoServer);
    }(QPointer<TarnboltModel>(&model));
}

} // namespace tarnbolt::StartupNotices
