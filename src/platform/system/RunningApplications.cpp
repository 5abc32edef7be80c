#include "platform/system/RunningApplications.h"

#include "platform/Shared.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace tarnbolt::platform {

namespace {

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
XcbReply<T> adopt(T *reply)
{
    return XcbReply<T>(reply, &std::free);
}

struct Connection {
    xcb_connection_t *connection = nullptr;
    ~Connection()
    {
        if (connection)
            xcb_disconnect(connection);
    }
};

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

constexpr std::array<const char *, atomCount> kAtomNames = {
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

// The property request of one window's property; its reply is read later,
// so that the requests of all windows travel in one round trip.
xcb_get_property_cookie_t ask(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    return xcb_get_property(c, 0, window, property, type, 0, 4096);
}

// The value of a property as bytes; empty when missing or of another type
// or format.
QByteArray bytesOf(xcb_connection_t *c, xcb_get_property_cookie_t cookie, uint8_t format)
{
    const auto reply = adopt(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->format != format || reply->type == XCB_NONE)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

template <typename T>
std::vector<T> valuesOf(xcb_connection_t *c, xcb_get_property_cookie_t cookie)
{
    const QByteArray bytes = bytesOf(c, cookie, 32);
    std::vector<T> values(std::size_t(bytes.size()) / sizeof(T));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(T));
    return values;
}

bool holds(const std::vector<xcb_atom_t> &atoms, xcb_atom_t atom)
{
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

} // namespace

bool isFileManager(const QString &instance, const QString &wmClass)
{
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
    int screenNumber = 0;
    const QByteArray display = m_display.toLocal8Bit();
    Connection holder{xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber)};
    xcb_connection_t *c = holder.connection;
    if (xcb_connection_has_error(c))
        return {};

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return {};
    const xcb_window_t root = screens.data->root;

    std::array<xcb_intern_atom_cookie_t, atomCount> atomCookies{};
    for (std::size_t i = 0; i < atomCount; ++i)
        atomCookies[i] = xcb_intern_atom(c, 0, uint16_t(std::strlen(kAtomNames[i])), kAtomNames[i]);
    std::array<xcb_atom_t, atomCount> atoms{};
    for (std::size_t i = 0; i < atomCount; ++i) {
        const auto reply = adopt(xcb_intern_atom_reply(c, atomCookies[i], nullptr));
        if (!reply)
            return {};
        atoms[i] = reply->atom;
    }

    const auto clients = valuesOf<xcb_window_t>(
        c, xcb_get_property(c, 0, root, atoms[clientList], XCB_ATOM_WINDOW, 0, 1u << 16));

    struct Asked {
        xcb_get_property_cookie_t pid, wmClass, netName, name, type, state;
    };
    std::vector<Asked> asked;
    asked.reserve(clients.size());
    for (const xcb_window_t window : clients)
        asked.push_back(Asked{
            ask(c, window, atoms[wmPid], XCB_ATOM_CARDINAL),
            ask(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING),
            ask(c, window, atoms[netWmName], atoms[utf8String]),
            ask(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING),
            ask(c, window, atoms[windowType], XCB_ATOM_ATOM),
            ask(c, window, atoms[wmState], XCB_ATOM_ATOM),
        });

    QList<DesktopApplication> applications;
    std::set<qint64> seen;
    for (const Asked &window : asked) {
        // Every reply is read, also of windows left out, so none stays queued.
        const auto pid = valuesOf<uint32_t>(c, window.pid);
        const QList<QByteArray> wmClass = bytesOf(c, window.wmClass, 8).split('\0');
        const QByteArray netName = bytesOf(c, window.netName, 8);
        const QByteArray name = bytesOf(c, window.name, 8);
        const auto types = valuesOf<xcb_atom_t>(c, window.type);
        const auto states = valuesOf<xcb_atom_t>(c, window.state);

        if (pid.empty() || pid.front() == 0)
            continue;
        if (holds(types, atoms[typeDesktop]) || holds(types, atoms[typeDock]) || holds(states, atoms[skipTaskbar]))
            continue;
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
