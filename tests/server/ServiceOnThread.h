#pragma once

// The agent service and the scripted fake model behind it, made, used and
// ended on a thread of their own, as a separate server would be: the tests
// of the real program reach it over HTTP.

#include "server/FakeModel.h"
#include "server/service/Service.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QThread>
#include <QUuid>

#include <functional>
#include <memory>

namespace tarnbolt::test {

class ServiceOnThread {
public:
    // `adjust` changes the service's configuration before it starts.
    explicit ServiceOnThread(const std::function<void(server::Config &)> &adjust = {})
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        onThread([this, &adjust] {
            model = std::make_unique<FakeModel>();
            server::Config config;
            config.port = 0;
            config.modelUrl = QUrl(model->url());
            config.models[QString()] = QStringLiteral("fake");
            config.storage.database = QDir(scratchDir()).filePath(
                QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".db"));
            if (adjust)
                adjust(config);
            m_tls = !config.tlsCertificate.isEmpty();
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
            model.reset();
        });
        m_thread.quit();
        m_thread.wait();
    }

    ServiceOnThread(const ServiceOnThread &) = delete;
    ServiceOnThread &operator=(const ServiceOnThread &) = delete;

    QString url() const { return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? "https" : "http").arg(port); }

    std::unique_ptr<FakeModel> model;
    std::unique_ptr<server::Service> service;
    quint16 port = 0;

private:
    void onThread(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject m_context;
    bool m_tls = false;
};

} // namespace tarnbolt::test
