/*
 * Turns the text report of a contained run into a deduplicated list of attempts, and that list
 * into English lines for the user. Report bytes go through `parse`, which undoes the escaping of
 * names; `describe` then takes the attempts with a `Desktop` and picks one wording for each,
 * trying network addresses and bus services first, then channels that are not sockets, then local
 * sockets. The cap is read from the same report by a separate scan, since `parse` skips its line.
 * No state is kept between calls: a `ContainedRun` overload opens the report anew each time, and
 * the `QByteArray` ones work on text alone.
 */
#include "platform/containment/ContainedReach.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

#include <optional>
#include <utility>

namespace tarnbolt::platform::ContainedReach {

namespace {

// Undoes the report's escaping in one pass from left to right, so that an escaped backslash never
// joins the letter after it: the three characters \\n become a backslash and an n, not a newline.
// A backslash that ends the text has nothing to escape and is kept.
QString unescaped(const QByteArray &text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != '\\' || i + 1 == text.size()) {
            bytes += text.at(i);
            continue;
        }
        const char next = text.at(++i);
        bytes += next == 'n' ? '\n' : next == '0' ? '\0' : next;
    }
    return QString::fromUtf8(bytes);
}

// The paths and abstract names of a D-Bus address ("unix:path=/run/user/1000/bus",
// "unix:abstract=/tmp/dbus-x,guid=…", several separated by ';').
QStringList busSockets(const QString &address, const QString &key)
{
    QStringList sockets;
    for (const QString &one : address.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!one.startsWith(QLatin1String("unix:")))
            continue;
        // The 5 is the length of "unix:". Percent decoding comes after the split, so an encoded
        // comma stays part of its value: "path=/tmp/a%2cb" gives /tmp/a,b.
        for (const QString &pair : one.mid(5).split(QLatin1Char(','))) {
            if (pair.startsWith(key + QLatin1Char('=')))
                sockets.append(QUrl::fromPercentEncoding(pair.mid(key.size() + 1).toUtf8()));
        }
    }
    return sockets;
}

// Writes a path in the home folder with a leading ~. The slash in the test keeps a sibling out:
// with home /home/u, /home/u/fifo becomes ~/fifo, while /home/u2/fifo stays as it is. An empty
// home changes nothing.
QString shortened(const QString &path, const QString &home)
{
    if (!home.isEmpty() && (path == home || path.startsWith(home + QLatin1Char('/'))))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

// Words an attempt on a local socket; the first test that fits wins, and the last return names
// whatever no test knew. `describe` sends it the kinds `path` and `abstract`, and any kind but
// `path` is treated as an abstract name.
QString localLine(const Attempt &attempt, const Desktop &desktop)
{
    const QString &name = attempt.address;
    const bool isPath = attempt.kind == Attempt::Kind::path;
    const QString key = isPath ? QStringLiteral("path") : QStringLiteral("abstract");
    // Stays empty without a runtime folder. The tests below check for that first, because every
    // name starts with an empty prefix.
    const QString runtime = desktop.runtimeFolder.isEmpty() ? QString() : desktop.runtimeFolder + QLatin1Char('/');
    static const QRegularExpression x11(QStringLiteral(R"(^/tmp/\.X11-unix/X\d+$)"));
    static const QRegularExpression wayland(QStringLiteral(R"(/wayland-\d+$)"));
    // WAYLAND_DISPLAY may hold a full path or a name within the runtime folder. Unset, with
    // /run/user/1000 as the runtime folder, it gives /run/user/1000/wayland-0.
    const QString waylandSocket = desktop.waylandDisplay.startsWith(QLatin1Char('/'))
        ? desktop.waylandDisplay
        : runtime + (desktop.waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : desktop.waylandDisplay);
    // The X pattern is tried on abstract names too, as X servers may listen under the same name
    // both ways. Any numbered Wayland socket in the runtime folder counts, not just the one the
    // environment names.
    if (x11.match(name).hasMatch() || (isPath && (name == waylandSocket || (!runtime.isEmpty() && name.startsWith(runtime) && wayland.match(name).hasMatch()))))
        return QStringLiteral("Uses the display: it could type into or close other windows");
    if (busSockets(desktop.sessionBus, key).contains(name) || (isPath && !runtime.isEmpty() && name == runtime + QStringLiteral("bus")))
        return QStringLiteral("Talks to the session bus");
    if (busSockets(desktop.systemBus, key).contains(name) || name == QLatin1String("/run/dbus/system_bus_socket")
        || name == QLatin1String("/var/run/dbus/system_bus_socket"))
        return QStringLiteral("Talks to the system bus");
    if (isPath && !desktop.sshAgent.isEmpty() && name == desktop.sshAgent)
        return QStringLiteral("Uses ssh-agent: it could log in elsewhere with your keys");
    if (name.contains(QLatin1String("/S.gpg-agent")))
        return QStringLiteral("Uses gpg-agent: it could sign or decrypt with your keys");
    // PULSE_SERVER can carry a prefix, as in unix:/run/user/1000/pulse/native, so its end is
    // compared with the name.
    if ((isPath && !runtime.isEmpty() && (name == runtime + QStringLiteral("pulse/native") || name.startsWith(runtime + QStringLiteral("pipewire-"))))
        || (!desktop.soundServer.isEmpty() && desktop.soundServer.endsWith(name)))
        return QStringLiteral("Uses the sound server: it could play or record sound");
    if (name.startsWith(QLatin1String("/run/systemd/journal/")) || name == QLatin1String("/dev/log"))
        return QStringLiteral("Writes to the system log");
    // An abstract name is written as the kernel's tables write it, after an '@'.
    return QStringLiteral("Talks to the program listening at ") + (isPath ? shortened(name, desktop.home) : QLatin1Char('@') + name);
}

// The line for a channel that is not a socket, if the attempt is one.
std::optional<QString> channelLine(const Attempt &attempt, const Desktop &desktop)
{
    const QString &path = attempt.address;
    switch (attempt.kind) {
    case Attempt::Kind::pipeWrite:
        return QStringLiteral("Writes to a pipe another program reads: ") + shortened(path, desktop.home);
    case Attempt::Kind::pipeRead:
        return QStringLiteral("Reads a pipe another program writes to: ") + shortened(path, desktop.home);
    case Attempt::Kind::terminal:
        return QStringLiteral("Writes to another terminal");
    case Attempt::Kind::device:
        if (path.startsWith(QLatin1String("/dev/snd/")))
            return QStringLiteral("Uses the sound card: it could play or record sound");
        if (path.startsWith(QLatin1String("/dev/video")))
            return QStringLiteral("Uses the camera: it could take pictures or film");
        if (path.startsWith(QLatin1String("/dev/input/")) || path == QLatin1String("/dev/uinput"))
            return QStringLiteral("Uses the keyboard and mouse devices: it could read or type keys");
        return QStringLiteral("Uses the device ") + shortened(path, desktop.home);
    case Attempt::Kind::ipcRemoved:
        return QStringLiteral("Removes message queues or shared memory of other programs");
    case Attempt::Kind::ipcUsed:
        return QStringLiteral("Uses message queues or shared memory of other programs");
    case Attempt::Kind::keyring:
        return QStringLiteral("Uses the keys other programs keep in your keyring");
    // Tells `describe` to go on to `localLine`. A kind newly added to the enum would land here as
    // well and be worded as an abstract socket, so give it a case above.
    default:
        return std::nullopt;
    }
}

// The kinds whose line names a path or a name.
std::optional<Attempt::Kind> namedKind(const QByteArray &kind)
{
    // `parse` handles inet, ipc and keyring itself, since what follows those words is not an
    // escaped name.
    static const std::pair<const char *, Attempt::Kind> kinds[] = {
        {"unix", Attempt::Kind::path},            {"abstract", Attempt::Kind::abstract},
        {"service", Attempt::Kind::service},      {"system", Attempt::Kind::systemService},
        {"fifo-write", Attempt::Kind::pipeWrite}, {"fifo-read", Attempt::Kind::pipeRead},
        {"terminal", Attempt::Kind::terminal},    {"device", Attempt::Kind::device},
    };
    for (const auto &[word, named] : kinds) {
        if (kind == word)
            return named;
    }
    return std::nullopt;
}

} // namespace

QList<Attempt> parse(const QByteArray &report)
{
    QList<Attempt> attempts;
    for (const QByteArray &line : report.split('\n')) {
        // Has to come before the search for a space, which would drop this one-word line.
        if (line == "keyring") {
            const Attempt keys{Attempt::Kind::keyring, {}, 0};
            if (!attempts.contains(keys))
                attempts.append(keys);
            continue;
        }
        // Splitting at the first space leaves later ones in the name: "unix /tmp/a b" gives the
        // path "/tmp/a b".
        const qsizetype space = line.indexOf(' ');
        if (space < 0)
            continue;
        const QByteArray kind = line.left(space);
        const QByteArray rest = line.mid(space + 1);
        Attempt attempt;
        if (kind == "inet" || kind == "inet6") {
            const qsizetype portAt = rest.lastIndexOf(' ');
            bool number = false;
            // `number` stays false when the port is missing or is no integer, and the line is then
            // dropped.
            attempt.port = portAt < 0 ? 0 : rest.mid(portAt + 1).toInt(&number);
            if (!number)
                continue;
            attempt.kind = kind == "inet" ? Attempt::Kind::inet : Attempt::Kind::inet6;
            attempt.address = QString::fromLatin1(rest.left(portAt));
        } else if (const std::optional<Attempt::Kind> named = namedKind(kind)) {
            attempt.kind = *named;
            attempt.address = unescaped(rest);
        } else if (kind == "ipc" && (rest == "removed" || rest == "used")) {
            attempt.kind = rest == "removed" ? Attempt::Kind::ipcRemoved : Attempt::Kind::ipcUsed;
        } else {
            continue;
        }
        // Equality covers kind, address and port, so a repeat is dropped and the order of first
        // tries is kept.
        if (!attempts.contains(attempt))
            attempts.append(attempt);
    }
    return attempts;
}

namespace {

// A report that cannot be opened reads as empty, which callers see as no attempts and no cap.
QByteArray reportOf(const ContainedRun &run)
{
    QFile report(run.outsideReport());
    return report.open(QIODevice::ReadOnly) ? report.readAll() : QByteArray();
}

} // namespace

QList<Attempt> read(const ContainedRun &run)
{
    return parse(reportOf(run));
}

std::optional<qint64> cappedAt(const QByteArray &report)
{
    for (const QByteArray &line : report.split('\n')) {
        bool number = false;
        // The 7 is the length of "capped ". Other lines leave `number` false, so their 0 is not
        // taken for a cap; a malformed number lets the search go on.
        const qint64 cap = line.startsWith("capped ") ? line.mid(7).toLongLong(&number) : 0;
        if (number)
            return cap;
    }
    return std::nullopt;
}

std::optional<qint64> cappedAt(const ContainedRun &run)
{
    return cappedAt(reportOf(run));
}

// The C locale keeps the number in the same style as the English text, and no decimals are shown:
// 2147483648 gives "2 GiB".
QString capLine(qint64 cap)
{
    return QStringLiteral("Writes more than %1; its effects could not be shown")
        .arg(QLocale::c().formattedDataSize(cap, 0, QLocale::DataSizeIecFormat));
}

// An unset variable gives an empty string, which `localLine` allows for.
Desktop Desktop::fromEnvironment()
{
    Desktop desktop;
    desktop.home = QDir::homePath();
    desktop.runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    desktop.sessionBus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    desktop.systemBus = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    desktop.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    desktop.sshAgent = qEnvironmentVariable("SSH_AUTH_SOCK");
    desktop.soundServer = qEnvironmentVariable("PULSE_SERVER");
    return desktop;
}

QStringList describe(const QList<Attempt> &attempts, const Desktop &desktop)
{
    // Both texts must stay identical to those `localLine` returns, because they are compared below
    // to drop the general bus line.
    const QString sessionBus = QStringLiteral("Talks to the session bus");
    const QString systemBus = QStringLiteral("Talks to the system bus");
    const auto called = [&attempts](Attempt::Kind kind) {
        return std::any_of(attempts.begin(), attempts.end(), [kind](const Attempt &attempt) { return attempt.kind == kind; });
    };
    // Looked up over the whole list beforehand, so a service noted after the bus socket still
    // replaces its line.
    const bool servicesCalled = called(Attempt::Kind::service);
    const bool systemServicesCalled = called(Attempt::Kind::systemService);
    QStringList lines;
    for (const Attempt &attempt : attempts) {
        QString line;
        const bool loopback = attempt.address.startsWith(QLatin1String("127.")) || attempt.address == QLatin1String("::1");
        // Display N listens on port 6000 + N, so this takes displays 0 to 63: port 6010 is display
        // 10, and 6064 is worded as a plain connection. Attempts without a port hold 0 and fail
        // the test.
        if (loopback && attempt.port >= 6000 && attempt.port < 6064) {
            // The X display over TCP.
            line = QStringLiteral("Uses the display: it could type into or close other windows");
        } else if (attempt.kind == Attempt::Kind::inet || attempt.kind == Attempt::Kind::inet6) {
            // Brackets keep the address apart from the port, as in [::1]:8080.
            const QString host = attempt.kind == Attempt::Kind::inet6 ? QLatin1Char('[') + attempt.address + QLatin1Char(']')
                                                                       : attempt.address;
            line = QStringLiteral("Connects to %1:%2 over the network").arg(host).arg(attempt.port);
        } else if (attempt.kind == Attempt::Kind::service) {
            line = attempt.address == QLatin1String("org.freedesktop.Notifications")
                ? QStringLiteral("Shows a desktop notification")
                : QStringLiteral("Talks to %1 on the session bus").arg(attempt.address);
        } else if (attempt.kind == Attempt::Kind::systemService) {
            line = QStringLiteral("Talks to %1 on the system bus").arg(attempt.address);
        } else if (const std::optional<QString> channel = channelLine(attempt, desktop)) {
            line = *channel;
        } else {
            line = localLine(attempt, desktop);
            if ((servicesCalled && line == sessionBus) || (systemServicesCalled && line == systemBus))
                continue; // the services it called say more
        }
        // Different attempts can share a line, such as the X socket reached by path and by
        // abstract name.
        if (!lines.contains(line))
            lines.append(line);
    }
    return lines;
}

// Gives the paths as reported, without the ~ of the shown lines. A pipe opened both to read and to
// write is two attempts but is listed once.
QStringList pipes(const QList<Attempt> &attempts)
{
    QStringList paths;
    for (const Attempt &attempt : attempts) {
        if ((attempt.kind == Attempt::Kind::pipeWrite || attempt.kind == Attempt::Kind::pipeRead)
            && !paths.contains(attempt.address))
            paths.append(attempt.address);
    }
    return paths;
}

} // namespace tarnbolt::platform::ContainedReach
