#include "tarnbolt/tools/CommandExecutor.h"

#include "util/coro/KeptTask.h"
#include "util/log/Log.h"
#include "util/paths/AppPaths.h"
#include "util/time/Cancellation.h"
#include "util/time/Clock.h"

#include <QByteArray>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <locale.h>
#include <unistd.h>

namespace tarnbolt {

namespace {

// The first of `candidates` that this system can load as a locale. The names
// the program was first written for ("en_US.UTF-8", the bare "UTF-8") are not
// always present on Linux, and a locale variable that names a missing locale
// makes every child fall back to ASCII; "C.UTF-8" is always there.
QString loadableLocale(std::initializer_list<const char *> candidates)
{
    for (const char *name : candidates) {
        if (locale_t loaded = newlocale(LC_ALL_MASK, name, locale_t(nullptr))) {
            freelocale(loaded);
            return QString::fromLatin1(name);
        }
    }
    return QStringLiteral("C.UTF-8");
}

// The environment of one command, computed anew for every call: the
// program's own, with the Homebrew folders put in front of the search path
// and a UTF-8 locale where none is set.
QProcessEnvironment resolvedEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString inheritedPath = environment.contains(QStringLiteral("PATH"))
        ? environment.value(QStringLiteral("PATH"))
        : QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin");
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/opt/homebrew/bin:/usr/local/bin:") + inheritedPath);
    if (environment.value(QStringLiteral("LANG")).isEmpty())
        environment.insert(QStringLiteral("LANG"), loadableLocale({"en_US.UTF-8", "C.UTF-8"}));
    if (environment.value(QStringLiteral("LC_CTYPE")).isEmpty())
        environment.insert(QStringLiteral("LC_CTYPE"), loadableLocale({"UTF-8", "C.UTF-8"}));
    return environment;
}

// The bytes as text when they are valid UTF-8 as a whole; empty otherwise.
QString strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// Drops a multi-byte UTF-8 sequence that a cut at the size limit left
// unfinished, so that a kept prefix of valid text stays valid.
void trimPartialCharacter(QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= std::min<qsizetype>(4, size); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        const int length = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : 4;
        if (length > back)
            bytes.truncate(size - back);
        return;
    }
}

QString truncationNote(const char *stream)
{
    return QStringLiteral("[Tarnbolt kept only the first %1 MB of this command's %2.]")
        .arg(CommandExecutor::kMaxStreamBytes / (1024 * 1024))
        .arg(QLatin1String(stream));
}

// Reads one output pipe of a running command until its end, keeping up to
// the stream limit. Reads are non-blocking and driven by the event loop.
class StreamReader final : public QObject {
    Q_OBJECT
public:
    StreamReader(int fd, QObject *parent)
        : QObject(parent)
        , m_fd(fd)
        , m_notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
    {
        connect(m_notifier, &QSocketNotifier::activated, this, &StreamReader::readAvailable);
    }
    ~StreamReader() override { close(); }

    bool atEnd() const { return m_fd < 0; }
    bool truncated() const { return m_truncated; }
    QByteArray takeData()
    {
        QByteArray data = std::exchange(m_data, {});
        if (m_truncated)
            trimPartialCharacter(data);
        return data;
    }
    // From now on everything read is dropped; the pipe stays drained.
    void dropFromNowOn()
    {
        m_dropping = true;
        m_data.clear();
        m_data.squeeze();
    }

Q_SIGNALS:
    void reachedEnd();

private:
    void readAvailable()
    {
        // A bounded number of reads per wake-up, so that a command that
        // writes fast never starves the event loop.
        for (int round = 0; round < 16 && m_fd >= 0; ++round) {
            char buffer[64 * 1024];
            const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
            if (count > 0) {
                keep(buffer, count);
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            close(); // the end of the stream, or a read error that ends it
            Q_EMIT reachedEnd();
        }
    }

    void keep(const char *bytes, qsizetype count)
    {
        if (m_dropping)
            return;
        const qsizetype room = CommandExecutor::kMaxStreamBytes - m_data.size();
        if (count > room)
            m_truncated = true;
        if (room > 0)
            m_data.append(bytes, std::min(count, room));
    }

    void close()
    {
        if (m_fd < 0)
            return;
        m_notifier->setEnabled(false);
        ::close(m_fd);
        m_fd = -1;
    }

    int m_fd;
    QSocketNotifier *m_notifier;
    QByteArray m_data;
    bool m_truncated = false;
    bool m_dropping = false;
};

// One call of `execute`: the shell process, its two pipes and its time-out.
// It announces its result once through `finished` (always from the event
// loop) and deletes itself when the process has ended and both pipes have
// closed, also when nobody awaits the result any more.
class ShellRun final : public QObject {
    Q_OBJECT
public:
    ShellRun(std::optional<double> timeoutSeconds, platform::CancellationToken stop)
        : m_timeout(timeoutSeconds)
        , m_stop(std::move(stop))
    {
    }

    void start(const QString &shell, const QStringList &arguments, const QProcessEnvironment &environment)
    {
        int outPipe[2];
        int errPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0) {
            failLaunch(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        if (::pipe2(errPipe, O_CLOEXEC) != 0) {
            failLaunch(QString::fromLocal8Bit(std::strerror(errno)));
            ::close(outPipe[0]);
            ::close(outPipe[1]);
            return;
        }
        ::fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
        ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
        m_out = new StreamReader(outPipe[0], this);
        m_err = new StreamReader(errPipe[0], this);
        connect(m_out, &StreamReader::reachedEnd, this, &ShellRun::streamEnded);
        connect(m_err, &StreamReader::reachedEnd, this, &ShellRun::streamEnded);

        m_process = new QProcess(this);
        m_process->setProgram(shell);
        m_process->setArguments(arguments);
        m_process->setProcessEnvironment(environment);
        // A command that reads its input gets an immediate end of file
        // instead of waiting forever on a pipe nobody writes to.
        m_process->setStandardInputFile(QProcess::nullDevice());
        // The output streams are our own pipes, put in place in the child
        // (Qt would close its pipes when the shell ends, killing any process
        // the shell left behind at its next write).
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(QProcess::nullDevice());
        const int outWrite = outPipe[1];
        const int errWrite = errPipe[1];
        // A session of its own makes the shell the leader of a new process
        // group, which everything it starts joins (a shell without job
        // control starts no groups of its own): ending the command ends the
        // group.
        m_process->setChildProcessModifier([outWrite, errWrite] {
            ::dup2(outWrite, STDOUT_FILENO);
            ::dup2(errWrite, STDERR_FILENO);
            ::setsid();
        });
        connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                failLaunch(m_process->errorString());
        });
        connect(m_process, &QProcess::finished, this, &ShellRun::processEnded);

        m_process->start();
        ::close(outWrite);
        ::close(errWrite);

        if (m_timeout && !m_processEnded) {
            const double ms = std::ceil(*m_timeout * 1000.0);
            const auto wait = std::chrono::milliseconds(static_cast<qint64>(std::min<double>(ms, INT_MAX)));
            QCoro::connect(platform::Clock::shared().sleep(wait, m_stopWaiting.token()), this,
                           [this](bool expired) {
                               if (expired && !m_stopWaiting.isCancelled())
                                   endGroup(Ending::timedOut);
                           });
        }
        if (m_stop.isCancelled())
            endGroup(Ending::stopped);
        else if (m_stop.canBeCancelled())
            connect(m_stop.state(), &platform::CancellationState::cancelled, this,
                    [this] { endGroup(Ending::stopped); });
    }

Q_SIGNALS:
    void finished(const tarnbolt::CommandExecutor::CommandResult &result);

private:
    void failLaunch(const QString &description)
    {
        if (m_processEnded)
            return;
        m_processEnded = true;
        m_stopWaiting.cancel();
        platform::logLine(QStringLiteral("the shell could not start: ") + description);
        deliver({-1, QString(), description});
    }

    void processEnded(int exitCode, QProcess::ExitStatus)
    {
        if (m_processEnded)
            return;
        m_processEnded = true;
        m_exitCode = exitCode; // a signal's number when a signal ended it
        m_stopWaiting.cancel();
        if (streamsClosed()) {
            deliverCollected();
            return;
        }
        // Something the shell started still holds a stream open.
        QCoro::connect(platform::Clock::shared().sleep(CommandExecutor::kStreamCloseGrace, m_stopGrace.token()),
                       this, [this](bool expired) {
                           if (expired && !m_delivered)
                               deliverCollected();
                       });
    }

    void streamEnded()
    {
        if (!streamsClosed())
            return;
        if (m_processEnded && !m_delivered) {
            m_stopGrace.cancel();
            deliverCollected();
        }
        deleteWhenDone();
    }

    enum class Ending { timedOut, stopped };

    // Ends the running command's process group: SIGTERM to every member,
    // SIGCONT so that a stopped one takes it, SIGKILL to what is left after
    // the grace. A shell that already ended has no group of ours to end.
    void endGroup(Ending why)
    {
        if (m_processEnded || m_ending || !m_process || m_process->state() == QProcess::NotRunning)
            return;
        // The mark comes first: a command ended here always carries the note.
        m_ending = why;
        m_group = static_cast<pid_t>(m_process->processId());
        // The shell gets its SIGTERM in the same call as its children, before
        // any of them can have died: it ends by that signal, and never with a
        // status of its own (0 after a bare `wait`), which would make an ended
        // command look like a success.
        ::killpg(m_group, SIGTERM);
        ::killpg(m_group, SIGCONT);
        m_groupEnding = true;
        QCoro::connect(platform::Clock::shared().sleep(CommandExecutor::kEndGrace, m_stopKilling.token()), this,
                       [this](bool expired) {
                           if (expired && m_groupEnding && groupExists())
                               ::killpg(m_group, SIGKILL);
                           m_groupEnding = false;
                           deleteWhenDone();
                       });
    }

    // Whether a process of the ended group is still there (zombies count
    // until they are collected).
    bool groupExists() const { return m_group > 0 && (::killpg(m_group, 0) == 0 || errno == EPERM); }

    bool streamsClosed() const { return m_out->atEnd() && m_err->atEnd(); }

    void deliverCollected()
    {
        CommandExecutor::CommandResult result;
        result.exitCode = m_exitCode;
        result.output = strictUtf8(m_out->takeData());
        result.error = strictUtf8(m_err->takeData());
        if (m_out->truncated())
            result.error += QLatin1Char('\n') + truncationNote("standard output");
        if (m_err->truncated())
            result.error += QLatin1Char('\n') + truncationNote("standard error");
        if (m_ending == Ending::timedOut && m_timeout)
            result.error += QLatin1Char('\n') + CommandExecutor::timeoutNote(*m_timeout);
        if (m_ending == Ending::stopped)
            result.error += QLatin1Char('\n') + CommandExecutor::stoppedNote();
        // Whatever still arrives is read and dropped until the streams close.
        m_out->dropFromNowOn();
        m_err->dropFromNowOn();
        deliver(std::move(result));
    }

    void deliver(CommandExecutor::CommandResult result)
    {
        if (m_delivered)
            return;
        m_delivered = true;
        // Always from the event loop, never from inside `start` or a signal
        // of the process, so the caller resumes on a clean stack.
        QTimer::singleShot(0, this, [this, result = std::move(result)] {
            Q_EMIT finished(result);
            m_announced = true;
            deleteWhenDone();
        });
    }

    void deleteWhenDone()
    {
        // An ended group that is gone needs no SIGKILL: the grace ends early.
        if (m_groupEnding && !groupExists()) {
            m_groupEnding = false;
            m_stopKilling.cancel();
        }
        if (m_announced && m_processEnded && !m_groupEnding && (!m_out || streamsClosed()))
            deleteLater();
    }

    std::optional<double> m_timeout;
    platform::CancellationToken m_stop; // the caller's stop
    QProcess *m_process = nullptr;
    StreamReader *m_out = nullptr;
    StreamReader *m_err = nullptr;
    platform::CancellationSource m_stopWaiting; // the time-out check
    platform::CancellationSource m_stopGrace;   // the wait for the streams to close
    platform::CancellationSource m_stopKilling; // the grace before SIGKILL
    int m_exitCode = -1;
    bool m_processEnded = false;
    std::optional<Ending> m_ending; // why the command was ended, when it was
    pid_t m_group = 0;              // the ended command's process group
    bool m_groupEnding = false;     // the grace before SIGKILL runs
    bool m_delivered = false;
    bool m_announced = false;
};

} // namespace

QString CommandExecutor::timeoutNote(double timeoutSeconds)
{
    return QStringLiteral("[Tarnbolt stopped this command after ")
        + QString::number(std::trunc(timeoutSeconds), 'f', 0)
        + QStringLiteral(" seconds because it was taking too long. Use a faster approach, e.g. a narrower "
                         "folder or a quicker tool.]");
}

QString CommandExecutor::stoppedNote()
{
    return QStringLiteral("[Tarnbolt stopped this command because the user pressed Stop.]");
}

QCoro::Task<CommandExecutor::CommandResult> CommandExecutor::execute(const QString &command,
                                                                     std::optional<double> timeoutSeconds,
                                                                     platform::CancellationToken stop)
{
    return startShell({}, command, timeoutSeconds, std::move(stop));
}

QCoro::Task<CommandExecutor::CommandResult> CommandExecutor::executeThrough(QStringList launcher, QString command,
                                                                            std::optional<double> timeoutSeconds,
                                                                            platform::CancellationToken stop)
{
    if (launcher.isEmpty()) {
        QCoro::Task<CommandResult> plain = execute(command, timeoutSeconds, stop);
        co_return co_await kept(plain);
    }
    QCoro::Task<CommandResult> through = startShell(launcher, command, timeoutSeconds, stop);
    co_return co_await kept(through);
}

QCoro::Task<CommandExecutor::CommandResult> CommandExecutor::startShell(QStringList launcher, QString command,
                                                                        std::optional<double> timeoutSeconds,
                                                                        platform::CancellationToken stop)
{
    if (timeoutSeconds && !(std::isfinite(*timeoutSeconds) && *timeoutSeconds > 0)) {
        platform::logLine(QStringLiteral("ignored a command time-out that is not a positive number"));
        timeoutSeconds.reset();
    }
    auto *run = new ShellRun(timeoutSeconds, std::move(stop));
    QStringList arguments = launcher;
    arguments << platform::AppPaths::shell() << QStringLiteral("-c") << kCommandPrefix + command;
    const QString program = arguments.takeFirst();
    run->start(program, arguments, resolvedEnvironment());
    // `run` announces its result from the event loop and only then deletes
    // itself, so it is alive while this awaits.
    co_return co_await qCoro(run, &ShellRun::finished);
}

} // namespace tarnbolt

#include "CommandExecutor.moc"
