#include "platform/lifecycle/QuitOnSignals.h"

#include "util/log/Log.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace tarnbolt::platform {

namespace {

constexpr std::array<int, 2> kQuitSignals = {SIGTERM, SIGINT};

// The pipe's two ends; the handler only ever writes to the second.
int s_pipe[2] = {-1, -1};
struct sigaction s_previous[kQuitSignals.size()];

void onQuitSignal(int signal)
{
    const int savedErrno = errno;
    // The next one of its kind takes its default course (ends the process).
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitOnSignals::QuitOnSignals(QObject *parent)
    : QObject(parent)
{
    if (s_pipe[0] >= 0) {
        logLine(QStringLiteral("quit signals are already handled"));
        return;
    }
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        logLine(QStringLiteral("could not handle the quit signals: no pipe"));
        s_pipe[0] = s_pipe[1] = -1;
        return;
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
    for (size_t i = 0; i < kQuitSignals.size(); ++i)
        sigaction(kQuitSignals[i], &s_previous[i], nullptr);
    m_notifier.reset();
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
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
