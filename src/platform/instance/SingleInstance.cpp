#include "platform/instance/SingleInstance.h"

#include "util/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <optional>

#include <sys/socket.h>
#include <sys/stat.h>

namespace tarnbolt::platform {

namespace {

const QByteArray kReopen = "reopen\n";
constexpr int kConnectTimeoutMs = 500;
constexpr char kSocketName[] = "tarnbolt.socket";

// The user id of the program at the other end of a connected local socket.
std::optional<uid_t> peerUser(qintptr descriptor)
{
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (descriptor < 0
        || ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

} // namespace

LocalSocketSingleInstance::LocalSocketSingleInstance(QString name, uid_t owner)
    : m_name(std::move(name))
    , m_owner(owner)
{
}

LocalSocketSingleInstance::~LocalSocketSingleInstance() = default;

QString LocalSocketSingleInstance::fallbackFolder()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("tarnbolt-%1").arg(::getuid()));
}

QString LocalSocketSingleInstance::defaultName()
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && isPrivateFolder(runtime, ::getuid()))
        return QDir(runtime).filePath(QLatin1String(kSocketName));
    return QDir(fallbackFolder()).filePath(QLatin1String(kSocketName));
}

bool LocalSocketSingleInstance::isPrivateFolder(const QString &folder, uid_t owner)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == owner && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool LocalSocketSingleInstance::trustsSocketFile() const
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(m_name).constData(), &status) != 0)
        return false;
    return S_ISSOCK(status.st_mode) && status.st_uid == m_owner;
}

bool LocalSocketSingleInstance::claim()
{
    if (m_server)
        return true;

    // The folder: made private when it is not there, trusted only when it is.
    const QString folder = QFileInfo(m_name).absolutePath();
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        logLine(QStringLiteral("could not make the folder %1 for the instance socket").arg(folder));
    if (!isPrivateFolder(folder, m_owner)) {
        logLine(QStringLiteral("the folder %1 is not private to this user; running without the instance socket")
                    .arg(folder));
        return true;
    }

    if (trustsSocketFile()) {
        QLocalSocket probe;
        probe.connectToServer(m_name);
        if (probe.waitForConnected(kConnectTimeoutMs)) {
            if (peerUser(probe.socketDescriptor()) == m_owner) {
                probe.write(kReopen);
                probe.waitForBytesWritten(kConnectTimeoutMs);
                probe.disconnectFromServer();
                logLine(QStringLiteral("already running; asked the running instance to reopen"));
                return false;
            }
            logLine(QStringLiteral("the instance socket is served by another user; taking it over"));
            probe.abort();
        }
    }
    return listen();
}

bool LocalSocketSingleInstance::listen()
{
    // Nobody of ours answers: a socket left behind by a crashed instance, or
    // anything else in our own folder, is replaced.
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
            if (peerUser(socket->socketDescriptor()) != m_owner) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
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
