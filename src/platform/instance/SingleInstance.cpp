#include "platform/instance/SingleInstance.h"

#include "util/log/Log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace tarnbolt::platform {

namespace {

const QByteArray kReopen = "reopen\n";
constexpr int kConnectTimeoutMs = 500;
constexpr int kRetryMs = 50;
constexpr char kSocketName[] = "tarnbolt.socket";
constexpr char kLockName[] = "tarnbolt.lock";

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

LocalSocketSingleInstance::LocalSocketSingleInstance(QString name, uid_t owner, std::chrono::milliseconds patience)
    : m_name(std::move(name))
    , m_owner(owner)
    , m_patience(patience)
{
}

LocalSocketSingleInstance::~LocalSocketSingleInstance()
{
    m_server.reset();
    if (m_lock >= 0)
        ::close(m_lock); // lets the lock go
}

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

LocalSocketSingleInstance::Lock LocalSocketSingleInstance::takeLock()
{
    if (m_lock < 0) {
        const QString path = QFileInfo(m_name).absoluteDir().filePath(QLatin1String(kLockName));
        m_lock = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                        0600);
        struct stat status = {};
        if (m_lock < 0 || ::fstat(m_lock, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != m_owner) {
            logLine(QStringLiteral("the instance lock %1 is not a file of this user's").arg(path));
            if (m_lock >= 0)
                ::close(m_lock);
            m_lock = -1;
            return Lock::untrusted;
        }
    }
    if (::flock(m_lock, LOCK_EX | LOCK_NB) == 0)
        return Lock::taken;
    if (errno != EWOULDBLOCK)
        logLine(QStringLiteral("could not take the instance lock (error %1)").arg(errno));
    return Lock::held;
}

bool LocalSocketSingleInstance::askToReopen()
{
    if (!trustsSocketFile())
        return false;
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (!probe.waitForConnected(kConnectTimeoutMs))
        return false;
    if (peerUser(probe.socketDescriptor()) != m_owner) {
        logLine(QStringLiteral("the instance socket is served by another user"));
        probe.abort();
        return false;
    }
    probe.write(kReopen);
    probe.waitForBytesWritten(kConnectTimeoutMs);
    probe.disconnectFromServer();
    return true;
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

    const QDeadlineTimer deadline(m_patience);
    for (;;) {
        switch (takeLock()) {
        case Lock::untrusted:
            return true; // as with a folder that is not ours
        case Lock::taken:
            return listen();
        case Lock::held:
            break;
        }
        if (askToReopen()) {
            logLine(QStringLiteral("already running; asked the running instance to reopen"));
            return false;
        }
        if (deadline.hasExpired()) {
            logLine(QStringLiteral("already running (the instance lock is held), but the running instance does not "
                                   "answer"));
            return false;
        }
        QThread::msleep(kRetryMs);
    }
}

bool LocalSocketSingleInstance::listen()
{
    // This is the instance: a socket left behind by a crashed one, or
    // anything else at its place in our own folder, is replaced.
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
    // A quitting instance stops answering at once, so that a launch made
    // meanwhile waits for the lock instead of asking it to reopen.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_server)
                m_server->close();
        });
    return true;
}

} // namespace tarnbolt::platform
