#include "platform/lifecycle/QuitOnSignals.h"

#include "util/log/Log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace tarnbolt::platform {

namespace {

constexpr std::array<int, 2> kQuitSignals = {SIGTERM, SIGINT};

// The pipe's two ends; the handler only ever writes to the second.
int s_pipe[2] = {-1, -1};
// The watch's pipe: the handler writes the signal's number, the destructor
// a zero (stop watching).
int s_watch[2] = {-1, -1};
struct sigaction s_previous[kQuitSignals.size()];
// Set by the handler: a quit signal has arrived.
volatile sig_atomic_t s_received = 0;

void onQuitSignal(int signal)
{
    const int savedErrno = errno;
    // The next one of its kind takes its default course (ends the process).
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    s_received = 1;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
    [[maybe_unused]] const ssize_t watched = ::write(s_watch[1], &byte, 1);
    errno = savedErrno;
}

// Waits for a byte on the watch's pipe for at most `timeoutMs` (-1: without
// end); answers it, or -1 when none came.
int waitForByte(int timeoutMs)
{
    struct pollfd watched = {s_watch[0], POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&watched, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue; // (the deadline starts again: a signal handled on this thread is rare)
        if (ready <= 0)
            return -1;
        unsigned char byte = 0;
        if (::read(s_watch[0], &byte, 1) == 1)
            return byte;
        if (errno != EAGAIN && errno != EINTR)
            return -1;
    }
}

void watch()
{
    // A signal, then the deadline: a zero before it means the program ended
    // its quit (or is done with signals); anything else is a later signal.
    for (;;) {
        int byte = waitForByte(-1);
        if (byte <= 0)
            return;
        const QDeadlineTimer deadline(QuitOnSignals::kQuitDeadlineMs);
        while (byte != 0 && !deadline.hasExpired())
            byte = waitForByte(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        if (byte == 0)
            return;
        static const char message[] = "Tarnbolt: the quit on a signal took too long; ending now\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(0);
    }
}

} // namespace

QuitOnSignals::QuitOnSignals(QObject *parent)
    : QObject(parent)
{
    if (s_pipe[0] >= 0) {
        logLine(QStringLiteral("quit signals are already handled"));
        return;
    }
    s_received = 0;
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        logLine(QStringLiteral("could not handle the quit signals: no pipe"));
        s_pipe[0] = s_pipe[1] = -1;
        return;
    }
    if (::pipe2(s_watch, O_CLOEXEC | O_NONBLOCK) != 0) {
        logLine(QStringLiteral("could not watch the quit on a signal: no pipe"));
        s_watch[0] = s_watch[1] = -1;
    } else {
        m_watch = std::thread(watch);
    }
    m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &QuitOnSignals::readPipe);

    for (size_t i = 0; i < kQuitSignals.size(); ++i) {
        struct sigaction action = {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(kQuitSignals[i], &action, &s_previous[i]);
    }
}

QuitOnSignals::~QuitOnSignals()
{
    if (!m_notifier)
        return;
    if (m_watchToTheEnd && m_watch.joinable()) {
        // The watch keeps its deadline, its pipe and the handlers until the
        // process ends; only the main loop's side goes.
        m_notifier.reset();
        m_watch.detach();
        return;
    }
    for (size_t i = 0; i < kQuitSignals.size(); ++i)
        sigaction(kQuitSignals[i], &s_previous[i], nullptr);
    m_notifier.reset();
    if (m_watch.joinable()) {
        const unsigned char stop = 0;
        [[maybe_unused]] const ssize_t written = ::write(s_watch[1], &stop, 1);
        m_watch.join();
    }
    for (int *pipe : {s_pipe, s_watch}) {
        if (pipe[0] >= 0) {
            ::close(pipe[0]);
            ::close(pipe[1]);
        }
        pipe[0] = pipe[1] = -1;
    }
}

bool QuitOnSignals::received() const
{
    return s_received != 0;
}

void QuitOnSignals::watchToTheEnd()
{
    m_watchToTheEnd = received();
}

void QuitOnSignals::readPipe()
{
    unsigned char byte = 0;
    bool any = false;
    int last = 0;
    while (::read(s_pipe[0], &byte, 1) == 1) {
        any = true;
        last = byte;
    }
    if (!any)
        return;
    logLine(QStringLiteral("quitting on signal %1").arg(last));
    Q_EMIT received(last);
    // exit rather than quit: a window that refuses to close must not keep
    // the program running after it was told to end.
    QCoreApplication::exit(0);
}

} // namespace tarnbolt::platform
