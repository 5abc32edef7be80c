#pragma once

// The agent service and the scripted fake model behind it (and, given a bot
// token, its Telegram relay against a fake Bot API), made, used and ended on
// a thread of their own, as a separate server would be: the tests of the real
// program reach it over HTTP.

#include "server/FakeBotApi.h"
#include "server/FakeModel.h"
#include "server/service/Service.h"

#include "tarnbolt/backend/ErrorReports.h"

#include "platform/settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "util/Shared.h"
#include "util/time/Clock.h"

#include <QDir>
#include <QThread>
#include <QUuid>

#include <functional>
#include <memory>

namespace tarnbolt::test {

class ServiceOnThread {
public:
    // `adjust` changes the service's configuration before it starts; a bot
    // token gives the service its relay, against a fake Bot API of its own.
    explicit ServiceOnThread(const std::function<void(server::Config &)> &adjust = {}, const QString &botToken = {})
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        onThread([this, &adjust, &botToken] {
            model = std::make_unique<FakeModel>();
            server::Config config;
            config.port = 0;
            config.modelUrl = QUrl(model->url());
            config.models[QString()] = QStringLiteral("fake");
            if (!botToken.isEmpty()) {
                bot = std::make_unique<FakeBotApi>(botToken);
                config.telegramToken = botToken;
                config.telegramApiUrl = bot->url();
            }
            config.storage.database = QDir(scratchDir()).filePath(
                QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".db"));
            if (adjust)
                adjust(config);
            m_tls = !config.tlsCertificate.isEmpty();
            if (!config.listen.isLoopback() && config.listen != QHostAddress::AnyIPv4
                && config.listen != QHostAddress::Any)
                m_host = config.listen.toString();
            QString error;
            auto storage = server::openSqlStorage(config.storage, &error);
            service = std::make_unique<server::Service>(config, std::move(storage));
            service->listen(&error);
            port = service->port();
        });
    }

    ~ServiceOnThread()
    {
        onThread([this] {
            service.reset();
            bot.reset();
            model.reset();
        });
        m_thread.quit();
        m_thread.wait();
    }

    ServiceOnThread(const ServiceOnThread &) = delete;
    ServiceOnThread &operator=(const ServiceOnThread &) = delete;

    QString url() const { return QStringLiteral("%1://%2:%3").arg(m_tls ? "https" : "http", m_host).arg(port); }

    // Runs `work` on the service's thread and waits for it.
    void onThread(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }

    std::unique_ptr<FakeModel> model;
    std::unique_ptr<FakeBotApi> bot; // none without a bot token
    std::unique_ptr<server::Service> service;
    quint16 port = 0;

private:
    QThread m_thread;
    QObject m_context;
    bool m_tls = false;
    QString m_host = QStringLiteral("127.0.0.1");
};

// The program's shared services replaced for a test whose requests go to the
// real service (memory settings, a fake clock, an error reporter of the
// test's own), and the service that TARNBOLT_BASE_URL points at while this
// lives. Make the model under test after it.
class RealServiceServices {
public:
    explicit RealServiceServices(const std::function<void(server::Config &)> &adjust = {}) : backend(adjust)
    {
        qputenv("TARNBOLT_BASE_URL", backend.url().toUtf8());
    }
    ~RealServiceServices() { qunsetenv("TARNBOLT_BASE_URL"); }
    RealServiceServices(const RealServiceServices &) = delete;
    RealServiceServices &operator=(const RealServiceServices &) = delete;

    FakeModel &fake() { return *backend.model; }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
    platform::SharedOverride<ErrorReporter> reporter{std::make_unique<ErrorReporter>()};
    ServiceOnThread backend;
};

} // namespace tarnbolt::test
