/*
 * Builds a list of desktop applications from the X server's window properties. `list` opens a
 * connection for the call, looks up the atoms it needs, reads the managed windows from the root
 * window and then works in two passes: one asks for the properties of each window, the other
 * collects the replies, filters the windows and keeps one entry per process. The enum and the name
 * table share one order, which ties each atom to its name.
 */
#include "platform/system/RunningApplications.h"

#include "util/Shared.h"
#include "platform/workspace/XcbProperties.h"

#include <xcb/xcb.h>

#include <array>
#include <set>
#include <vector>

namespace tarnbolt::platform {

namespace {

using xcb::askProperty;
using xcb::holds;
using xcb::propertyBytes;
using xcb::propertyValues;

// These values index both `kClientAtomNames` and the atoms interned from it, so a new one goes
// before `atomCount` and its name at the same place in the table.
enum Atom {
    clientList,
    wmPid,
    netWmName,
    utf8String,
    windowType,
    typeDesktop,
    typeDock,
    wmState,
    skipTaskbar,
    atomCount,
};

// A name too few still compiles and leaves a null pointer at the end; a name too many does not
// compile.
constexpr std::array<const char *, atomCount> kClientAtomNames = {
    "_NET_CLIENT_LIST",
    "_NET_WM_PID",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_STATE",
    "_NET_WM_STATE_SKIP_TASKBAR",
};

} // namespace

bool isFileManager(const QString &instance, const QString &wmClass)
{
    // Entries must be lower case, since both parts are lowered before the lookup:
    // "Org.gnome.Nautilus" matches "org.gnome.nautilus".
    static const std::set<QString> kFileManagers = {
        QStringLiteral("nautilus"), QStringLiteral("org.gnome.nautilus"), QStringLiteral("nemo"),
        QStringLiteral("caja"),     QStringLiteral("thunar"),             QStringLiteral("pcmanfm"),
        QStringLiteral("pcmanfm-qt"), QStringLiteral("dolphin"),          QStringLiteral("org.kde.dolphin"),
        QStringLiteral("spacefm"),
    };
    return kFileManagers.count(instance.toLower()) > 0 || kFileManagers.count(wmClass.toLower()) > 0;
}

X11RunningApplications::X11RunningApplications(QString display)
    : m_display(std::move(display))
{
}

QList<DesktopApplication> X11RunningApplications::list() const
{
    const xcb::Connection connection(m_display);
    xcb_connection_t *c = connection.get();
    if (!c)
        return {};
    const xcb_window_t root = connection.root();

    const auto interned = xcb::internAtoms(c, kClientAtomNames);
    if (!interned)
        return {};
    const std::array<xcb_atom_t, atomCount> &atoms = *interned;

    const auto clients = propertyValues<xcb_window_t>(c, root, atoms[clientList], XCB_ATOM_WINDOW);

    struct Asked {
        xcb_get_property_cookie_t pid, wmClass, netName, name, type, state;
    };
    std::vector<Asked> asked;
    asked.reserve(clients.size());
    // Asking for everything before reading any reply lets the requests travel together, instead of
    // waiting for the server six times per window.
    for (const xcb_window_t window : clients)
        asked.push_back(Asked{
            askProperty(c, window, atoms[wmPid], XCB_ATOM_CARDINAL),
            askProperty(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING),
            askProperty(c, window, atoms[netWmName], atoms[utf8String]),
            askProperty(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING),
            askProperty(c, window, atoms[windowType], XCB_ATOM_ATOM),
            askProperty(c, window, atoms[wmState], XCB_ATOM_ATOM),
        });

    QList<DesktopApplication> applications;
    std::set<qint64> seen;
    for (const Asked &window : asked) {
        // Every reply is read, also of windows left out, so none stays queued.
        const auto pid = propertyValues<uint32_t>(c, window.pid);
        // WM_CLASS holds two NUL-ended strings: "firefox\0Firefox\0" splits into "firefox",
        // "Firefox" and an empty rest. A missing part reads as empty through `value` below.
        const QList<QByteArray> wmClass = propertyBytes(c, window.wmClass, 8).split('\0');
        const QByteArray netName = propertyBytes(c, window.netName, 8);
        const QByteArray name = propertyBytes(c, window.name, 8);
        const auto types = propertyValues<xcb_atom_t>(c, window.type);
        const auto states = propertyValues<xcb_atom_t>(c, window.state);

        if (pid.empty() || pid.front() == 0)
            continue;
        if (holds(types, atoms[typeDesktop]) || holds(types, atoms[typeDock]) || holds(states, atoms[skipTaskbar]))
            continue;
        // Comes after the filters, so a left-out window does not claim its process: with a dock
        // and then a normal window of process 40, the normal one makes the entry.
        if (!seen.insert(pid.front()).second)
            continue;

        DesktopApplication application;
        application.pid = pid.front();
        application.instance = QString::fromLatin1(wmClass.value(0));
        const QString className = QString::fromLatin1(wmClass.value(1));
        application.name = !className.isEmpty() ? className
                            : !netName.isEmpty() ? QString::fromUtf8(netName)
                                                 : QString::fromLatin1(name);
        application.fileManager = isFileManager(application.instance, className);
        applications.push_back(application);
    }
    return applications;
}

RunningApplications &RunningApplications::shared()
{
    return Shared<RunningApplications>::get();
}

std::unique_ptr<RunningApplications> RunningApplications::makeDefault()
{
    return std::make_unique<X11RunningApplications>();
}

} // namespace tarnbolt::platform
