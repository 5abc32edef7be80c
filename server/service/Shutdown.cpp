/*
 * Carries a signal into Qt's event loop as a byte over a socket pair: the handler writes to one
 * end, and a notifier on the other runs the shutdown on the application's thread. The pair must
 * exist before the handlers are installed, since the handler writes without checking.
 */
#include "server/service/Shutdown.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnbolt::server {

namespace {

// The signal handler's end of the pair: a write is all it may do.
int g_signalled[2] = {-1, -1};

extern "C" void noteTermination(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalled[0], &byte, 1);
}

} // namespace

void quitOnTermination(QCoreApplication &application, std::function<void()> begin)
{
    if (g_signalled[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalled) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalled[1], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [notifier, begin = std::move(begin)] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(g_signalled[1], &byte, 1);
        static bool begun = false;
        // The first byte starts `begin`; `begun` then sends the next one on to quit(), as an empty
        // `begin` does at once.
        if (begin && !std::exchange(begun, true)) {
            begin();
            return;
        }
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = noteTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace tarnbolt::server
