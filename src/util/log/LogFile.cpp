/*
 * Copies Qt's messages into a size-limited file, then hands each to the handler installed before.
 * The constructor opens the file first and installs `toLogFile` after; a message is then written
 * under the state's lock and passed on once the lock is released. The destructor puts the earlier
 * handler back and closes the file, while the state itself stays allocated.
 */
#include "util/log/LogFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnbolt::platform {

namespace {

// The log file of the process. Never destroyed: a thread may log while the
// process ends.
struct LogFileState {
    std::mutex lock; // everything below
    QByteArray path;
    QByteArray oldPath;
    qint64 maxBytes = 0;
    int fd = -1; // -1: no file (none open, or it could not be opened)
    qint64 size = 0;
    QtMessageHandler previous = nullptr;

    // Moves a full file aside and opens the file to append to.
    void open()
    {
        // A file of exactly `maxBytes` already counts as full: at a limit of 1048576, one of
        // 1048575 bytes is still appended to.
        struct stat status = {};
        if (::stat(path.constData(), &status) == 0 && status.st_size >= maxBytes)
            ::rename(path.constData(), oldPath.constData());
        fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        size = 0;
        // The mode given to `open` counts only for a file it creates; an existing one that group
        // or others may use loses those bits here.
        if (fd >= 0 && ::fstat(fd, &status) == 0) {
            size = status.st_size;
            if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
                ::fchmod(fd, status.st_mode & S_IRWXU);
        }
    }

    void write(const QByteArray &line)
    {
        if (fd < 0)
            return;
        if (size >= maxBytes) {
            ::close(fd);
            open();
            if (fd < 0)
                return;
        }
        qsizetype written = 0;
        while (written < line.size()) {
            const ssize_t count = ::write(fd, line.constData() + written, static_cast<size_t>(line.size() - written));
            if (count <= 0)
                break;
            written += count;
        }
        size += written;
    }
};

LogFileState &logFile()
{
    static auto *state = new LogFileState;
    return *state;
}

void toLogFile(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogFileState &state = logFile();
    QtMessageHandler previous = nullptr;
    {
        const std::lock_guard guard(state.lock);
        state.write((QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + u' ' + message + u'\n').toUtf8());
        previous = state.previous;
    }
    // Called after the lock is released, so that a slow earlier handler does not hold up other
    // threads' writing.
    if (previous)
        previous(type, context, message);
}

} // namespace

LogFile::LogFile(const QString &path, qint64 maxBytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    LogFileState &state = logFile();
    {
        const std::lock_guard guard(state.lock);
        state.path = QFile::encodeName(path);
        state.oldPath = state.path + ".old";
        state.maxBytes = maxBytes;
        state.open();
    }
    QtMessageHandler previous = qInstallMessageHandler(toLogFile);
    const std::lock_guard guard(state.lock);
    state.previous = previous;
}

LogFile::~LogFile()
{
    LogFileState &state = logFile();
    const std::lock_guard guard(state.lock);
    qInstallMessageHandler(state.previous);
    if (state.fd >= 0)
        ::close(state.fd);
    // A thread already inside `toLogFile` may get the lock only after this; -1 makes its `write`
    // return at once.
    state.fd = -1;
}

} // namespace tarnbolt::platform
