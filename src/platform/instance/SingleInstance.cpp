#include "platform/instance/SingleInstance.h"

#include "platform/log/Log.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace tarnbolt::platform {

namespace {

const QByteArray kReopen = "reopen\n";
constexpr int kConnectTimeoutMs = 500;

} // namespace

LocalSocketSingleInstance::LocalSocketSingleInstance(QString name)
    : m_name(std::move(name))
{
}

LocalSocketSingleInstance::~LocalSocketSingleInstance() = default;

QString LocalSocketSingleInstance::defaultName()
{
    // The runtime folder is private to the user; without one, the name carries the user id.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("tarnbolt.socket"));
    return QStringLiteral("tarnbolt-%1").arg(getuid());
}

bool LocalSocketSingleInstance::claim()
{
    if (m_server)
        return true;

    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(kConnectTimeoutMs)) {
        probe.write(kReopen);
        probe.waitForBytesWritten(kConnectTimeoutMs);
        probe.disconnectFromServer();
        logLine(QStringLiteral("already running; asked the running instance to reopen"));
        return false;
    }

    // Nobody answers: a socket left behind by a crashed instance is stale.
    QLocalServer::removeServer(m_name);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_name)) {
        // Without the socket we still run; later launches just cannot find us.
        logLine(QStringLiteral("could not listen for other launches: %1").arg(server->errorString()));
        return true;
    }
    connect(server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->canReadLine() && socket->readLine() == kReopen)
                    Q_EMIT reopenRequested();
            });
        }
    });
    m_server = std::move(server);
    return true;
}

} // namespace tarnbolt::platform
