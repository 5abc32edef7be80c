#pragma once

// The service with the scripted fake model behind it (and, given a bot
// token, its Telegram relay against a fake Bot API), made, used and ended on
// a thread of their own, as a separate server would be, while the test
// drives the real program on the main thread.

#include "server/FakeBotApi.h"
#include "server/FakeModel.h"
#include "server/service/Service.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QObject>
#include <QThread>
#include <QUuid>

#include <functional>
#include <memory>

namespace tarnbolt::test {

class ServiceOnThread {
public:
    explicit ServiceOnThread(const QString &botToken = {})
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        onThread([this, botToken] {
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

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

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
};

} // namespace tarnbolt::test
