/*
 * Gathers the start-up notices and hands them to the model. The root and settings-file checks run
 * at once, while the server check is a coroutine that goes on after gather() has returned and adds
 * its line later, provided the model still exists. The address for that line is looked up once the
 * check has failed.
 */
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

QString noServer(const QString &setAddress)
{
    const QString address = setAddress.trimmed();
    // Spaces alone count as no address, so "  " gives kNoServer.
    if (address.isEmpty())
        return kNoServer;
    return QStringLiteral("The server at %1 does not answer — open Settings › Server").arg(address);
}

QString setAddress()
{
    const QString environment = qEnvironmentVariable("TARNBOLT_BASE_URL").trimmed();
    if (!environment.isEmpty())
        return environment;
    return platform::SettingsStore::shared()
        .stringValue(QString::fromLatin1(HttpExchange::kBackendUrlKey))
        .value_or(QString())
        .trimmed();
}

QCoro::Task<bool> serverAnswers()
{
    try {
        HttpExchange::Request request;
        request.url = HttpExchange::backendUrl(QStringLiteral("/v1/status"));
        request.deadline = std::chrono::seconds(10);
        QCoro::Task<HttpExchange::WholeAnswer> fetching = HttpExchange::fetch(std::move(request));
        co_await kept(fetching);
        // Getting here is enough: what the server answered is not looked at.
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
    // The model comes in as a parameter because a coroutine keeps its parameters in its own frame;
    // a captured pointer would go with the temporary lambda at the first suspension.
    [](QPointer<TarnboltModel> target) -> QCoro::Task<> {
        QCoro::Task<bool> asking = serverAnswers();
        const bool answers = co_await kept(asking);
        if (target && !answers)
            target->addStartupNotice(noServer(setAddress()));
    }(QPointer<TarnboltModel>(&model));
}

} // namespace tarnbolt::StartupNotices
