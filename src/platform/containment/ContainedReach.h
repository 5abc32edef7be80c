#pragma once

#include "platform/containment/Containment.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What a contained run tried to reach outside, as the helper noted it (one
// line each in the run's report, refused before anything was sent), and
// the card's lines for it: which bus (and which service on the session bus),
// the display, an agent, the sound server, a network address, a pipe
// another program reads, a terminal, a device, the message queues or shared
// memory of other programs, the keys in the user's keyring.
namespace tarnbolt::platform::ContainedReach {

struct Attempt {
    enum class Kind {
        inet,     // an IPv4 address and port
        inet6,    // an IPv6 address and port
        path,     // a local socket's path
        abstract, // a local socket's abstract name
        service,  // a service called on the session bus (its name)
        systemService, // a service called on the system bus (its name)
        pipeWrite, // a FIFO another program holds, opened to write (its path)
        pipeRead,  // the same, opened to read
        terminal,  // a terminal not the run's own (its path)
        device,    // a device (its path)
        ipcRemoved, // removed System V objects or POSIX message queues of other programs
        ipcUsed,    // sent to, took from, attached or changed them
        keyring,    // named a key of the user's keyrings
    };
    Kind kind = Kind::inet;
    QString address;
    int port = 0;

    bool operator==(const Attempt &) const = default;
};

// The report's lines: "inet ADDRESS PORT", "inet6 ADDRESS PORT", "unix PATH",
// "abstract NAME", "service NAME", "system NAME", "fifo-write PATH",
// "fifo-read PATH", "terminal PATH", "device PATH", "ipc removed",
// "ipc used", "keyring" (a newline in a name as \n, a backslash as \\, a
// zero byte as \0). Lines it does not know are skipped.
QList<Attempt> parse(const QByteArray &report);
// The run's report; none when it reached for nothing.
QList<Attempt> read(const ContainedRun &run);

// Where the desktop's sockets are, from the environment the commands get.
struct Desktop {
    QString home;
    QString runtimeFolder;   // XDG_RUNTIME_DIR
    QString sessionBus;      // DBUS_SESSION_BUS_ADDRESS
    QString systemBus;       // DBUS_SYSTEM_BUS_ADDRESS
    QString waylandDisplay;  // WAYLAND_DISPLAY
    QString sshAgent;        // SSH_AUTH_SOCK
    QString soundServer;     // PULSE_SERVER

    static Desktop fromEnvironment();
};

// The cap a run was stopped at ("capped BYTES" in the report), if it was.
std::optional<qint64> cappedAt(const QByteArray &report);
std::optional<qint64> cappedAt(const ContainedRun &run);
// The card's line for a run stopped at `cap`: "Writes more than 2 GiB; its
// effects could not be shown".
QString capLine(qint64 cap);

// One line per thing reached, in the order first tried: "Connects to
// 127.0.0.1:41001 over the network", "Talks to the session bus", "Uses the
// display: it could type into or close other windows", "Writes to a pipe
// another program reads: ~/fifo", "Writes to another terminal", "Removes
// message queues or shared memory of other programs", …; the services
// called on a bus stand in for its line: "Shows a desktop notification",
// "Talks to org.freedesktop.systemd1 on the session bus", "Talks to
// org.freedesktop.login1 on the system bus".
QStringList describe(const QList<Attempt> &attempts, const Desktop &desktop);

// The pipes of other programs the run opened (refused), by path: the run
// the user allowed reaches them (`ContainedRun::passed`).
QStringList pipes(const QList<Attempt> &attempts);

} // namespace tarnbolt::platform::ContainedReach
