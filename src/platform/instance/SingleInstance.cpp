/*
 * Decides through file locks which launch runs, and lets a later launch call up the running one
 * over a local socket. claim checks the socket's folder, takes the lock beside the socket, then
 * the data folder's lock, and only then listens; a launch that finds the first lock held tries
 * askToReopen instead. Both ends of a connection check the other's user id with peerUser before
 * going on. The lock descriptors are kept in members, because closing one gives its lock up.
 */
#include "platform/instance/SingleInstance.h"

#include "util/log/Log.h"
#include "util/paths/AppPaths.h"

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

// The newline is part of the request: the receiver waits for a full line and compares it whole.
const QByteArray kReopen = "reopen\n";
// Applies to connecting and to writing separately, so one call of askToReopen can wait about twice
// this long.
constexpr int kConnectTimeoutMs = 500;
constexpr int kRetryMs = 50;
constexpr char kSocketName[] = "tarnbolt.socket";
constexpr char kLockName[] = "tarnbolt.lock";

// The user id of the program at the other end of a connected local socket.
std::optional<uid_t> peerUser(qintptr descriptor)
{
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    // An empty result equals no user id, so callers treat a peer they cannot identify as a
    // stranger.
    if (descriptor < 0
        || ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

} // namespace

LocalSocketSingleInstance::LocalSocketSingleInstance(QString name, uid_t owner, std::chrono::milliseconds patience,
                                                     QString dataLock)
    : m_name(std::move(name))
    , m_owner(owner)
    , m_patience(patience)
    , m_dataLockPath(std::move(dataLock))
{
}

LocalSocketSingleInstance::~LocalSocketSingleInstance()
{
    // The server goes before the locks. Closing it removes the socket file, and once the lock is
    // free that path may already belong to the next instance.
    m_server.reset();
    if (m_dataLock >= 0)
        ::close(m_dataLock);
    if (m_lock >= 0)
        ::close(m_lock); // lets the lock go
}

QString LocalSocketSingleInstance::defaultDataLock()
{
    return AppPaths::dataFile(QStringLiteral("instance.lock"));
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
    // lstat looks at the link itself, so a symbolic link to a fitting folder still fails the
    // S_ISDIR test.
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0)
        return false;
    // Mode 0700 leaves no group or other bits and passes; 0750 leaves 0050 and fails.
    return S_ISDIR(status.st_mode) && status.st_uid == owner && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool LocalSocketSingleInstance::trustsSocketFile() const
{
    struct stat status = {};
    // A missing file also gives false. That is the usual case while the holder of the lock is
    // still starting, and claim then tries again.
    if (::lstat(QFile::encodeName(m_name).constData(), &status) != 0)
        return false;
    return S_ISSOCK(status.st_mode) && status.st_uid == m_owner;
}

namespace {

// Takes the lock on the file at `path` (made 0600 when missing) unless
// another process holds it; `lock` keeps the descriptor between calls.
// Untrusted when the file is no regular file of `owner`'s.
template<typename Lock>
Lock takeLockOn(int &lock, const QString &path, uid_t owner)
{
    // The file is opened and checked once; later tries reuse the descriptor and only repeat the
    // flock.
    if (lock < 0) {
        // O_NOFOLLOW refuses a symbolic link at the path, and O_CLOEXEC keeps started programs
        // from holding the lock on. The checks use fstat on the open descriptor, so they judge the
        // very file that gets locked, even if the path is changed meanwhile.
        lock = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        struct stat status = {};
        if (lock < 0 || ::fstat(lock, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != owner) {
            logLine(QStringLiteral("the instance lock %1 is not a file of this user's").arg(path));
            if (lock >= 0)
                ::close(lock);
            lock = -1;
            return Lock::untrusted;
        }
    }
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0)
        return Lock::taken;
    // Other errors are logged but still count as held, so a launch does not go on as if it had the
    // lock.
    if (errno != EWOULDBLOCK)
        logLine(QStringLiteral("could not take the instance lock %1 (error %2)").arg(path).arg(errno));
    return Lock::held;
}

} // namespace

LocalSocketSingleInstance::Lock LocalSocketSingleInstance::takeLock()
{
    return takeLockOn<Lock>(m_lock, QFileInfo(m_name).absoluteDir().filePath(QLatin1String(kLockName)), m_owner);
}

LocalSocketSingleInstance::Lock LocalSocketSingleInstance::takeDataLock()
{
    // Here untrusted means there is no lock to wait for; claim lets the launch go on in that case.
    if (m_dataLockPath.isEmpty())
        return Lock::untrusted;
    const QString folder = QFileInfo(m_dataLockPath).absolutePath();
    if (m_dataLock < 0 && !QDir().mkpath(folder)) {
        logLine(QStringLiteral("could not make the data folder %1 for its instance lock").arg(folder));
        return Lock::untrusted;
    }
    return takeLockOn<Lock>(m_dataLock, m_dataLockPath, m_owner);
}

bool LocalSocketSingleInstance::askToReopen()
{
    if (!trustsSocketFile())
        return false;
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (!probe.waitForConnected(kConnectTimeoutMs))
        return false;
    // Owning the socket file does not prove who serves it, so the process behind it is checked
    // before anything is written.
    if (peerUser(probe.socketDescriptor()) != m_owner) {
        logLine(QStringLiteral("the instance socket is served by another user"));
        probe.abort();
        return false;
    }
    probe.write(kReopen);
    // The launch is about to step aside and may have no event loop running, so the bytes are
    // pushed out here. True means the owner's program was reached, not that it has read the
    // request.
    probe.waitForBytesWritten(kConnectTimeoutMs);
    probe.disconnectFromServer();
    return true;
}

bool LocalSocketSingleInstance::claim()
{
    if (m_server)
        return true;
    // One deadline covers both locks: with 8 seconds of patience, 3 spent on the first leave 5 for
    // the second.
    const QDeadlineTimer deadline(m_patience);
    // The data folder's lock, held by a program this launch cannot ask to reopen.
    const auto dataFolderFree = [&] {
        for (;;) {
            // Both taken and untrusted let the launch run; only held makes it wait. The deadline
            // is looked at after the try, so even zero patience gets one attempt.
            if (takeDataLock() != Lock::held)
                return true;
            if (deadline.hasExpired()) {
                logLine(QStringLiteral("already running on the data folder %1 (its instance lock is held by a "
                                       "program started with another runtime folder)")
                            .arg(QFileInfo(m_dataLockPath).absolutePath()));
                return false;
            }
            QThread::msleep(kRetryMs);
        }
    };

    // The folder: made private when it is not there, trusted only when it is.
    const QString folder = QFileInfo(m_name).absolutePath();
    // Creates only the last level of the path. A folder that already exists is fine here, since
    // the check below judges it like a new one.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        logLine(QStringLiteral("could not make the folder %1 for the instance socket").arg(folder));
    if (!isPrivateFolder(folder, m_owner)) {
        logLine(QStringLiteral("the folder %1 is not private to this user; running without the instance socket")
                    .arg(folder));
        return dataFolderFree();
    }

    for (;;) {
        switch (takeLock()) {
        case Lock::untrusted:
            return dataFolderFree(); // as with a folder that is not ours
        case Lock::taken:
            // The data lock is asked for only once the first is held. If it is refused, the first
            // is given up too, so that it does not block a launch that could run.
            if (dataFolderFree())
                return listen();
            ::close(m_lock); // steps aside
            // Makes a later claim open the file anew instead of using a closed descriptor.
            m_lock = -1;
            return false;
        case Lock::held:
            break;
        }
        // Fails while the holder is not listening yet or no longer. The next round tries the lock
        // first, so a launch can still take over from a holder that quits.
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
    // Limits access to the socket to the user who runs the program.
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
                // abort may already have scheduled the deletion through the disconnected signal; a
                // second deleteLater does no harm.
                socket->deleteLater();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // A partial line such as "reop" stays buffered until the rest arrives. A full line
                // that differs is read and dropped.
                if (socket->canReadLine() && socket->readLine() == kReopen)
                    Q_EMIT reopenRequested();
            });
        }
    });
    // The handler above reads m_server, which is set only here. That is in time, because
    // newConnection comes from the event loop, after this method has returned.
    m_server = std::move(server);
    // A quitting instance stops answering at once, so that a launch made
    // meanwhile waits for the lock instead of asking it to reopen.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            // Only the socket goes now. The locks stay until the destructor, so a new launch
            // cannot start beside an instance that is still shutting down.
            if (m_server)
                m_server->close();
        });
    return true;
}

} // namespace tarnbolt::platform
