#include "platform/workspace/X11Workspace.h"

#include "platform/Shared.h"

#include <QFile>
#include <QTimer>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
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

constexpr std::array<const char *, 6> kAtomNames = {
    "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING",
};

QByteArray propertyBytes(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                         uint8_t format)
{
    const auto reply = adopt(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1u << 16), nullptr));
    if (!reply || reply->format != format || reply->type == XCB_NONE)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

std::vector<uint32_t> propertyValues(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    const QByteArray bytes = propertyBytes(c, window, property, type, 32);
    std::vector<uint32_t> values(std::size_t(bytes.size()) / sizeof(uint32_t));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(uint32_t));
    return values;
}

} // namespace

X11Workspace::X11Workspace(QString display, std::unique_ptr<DesktopEntries> entries)
    : m_entries(entries ? std::move(entries) : std::make_unique<DesktopEntries>())
{
    qRegisterMetaType<WorkspaceApplication>();
    const QByteArray name = display.toLocal8Bit();
    int screenNumber = 0;
    m_connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    m_root = screens.data->root;

    std::array<xcb_intern_atom_cookie_t, atomCount> cookies{};
    for (std::size_t i = 0; i < atomCount; ++i)
        cookies[i] = xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(kAtomNames[i])), kAtomNames[i]);
    for (std::size_t i = 0; i < atomCount; ++i) {
        const auto reply = adopt(xcb_intern_atom_reply(m_connection, cookies[i], nullptr));
        m_atoms[i] = reply ? reply->atom : quint32(XCB_ATOM_NONE);
    }

    // Property changes of the root window tell when another window becomes active.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11Workspace::readEvents);
    if (const auto window = currentActiveWindow())
        m_lastActive = *window;
}

X11Workspace::~X11Workspace()
{
    delete m_notifier;
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11Workspace::isConnected() const
{
    return m_connection != nullptr;
}

void X11Workspace::scheduleEventRead()
{
    // A reply read in between may have pulled events into the connection's
    // queue, where the socket notifier does not see them.
    if (m_readScheduled)
        return;
    m_readScheduled = true;
    QTimer::singleShot(0, this, &X11Workspace::readEvents);
}

void X11Workspace::readEvents()
{
    m_readScheduled = false;
    if (!m_connection)
        return;
    if (xcb_connection_has_error(m_connection)) {
        if (m_notifier)
            m_notifier->setEnabled(false);
        return;
    }
    bool activeChanged = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto *change = reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (change->window == m_root && change->atom == m_atoms[activeWindow])
                activeChanged = true;
        }
        std::free(event);
    }
    if (!activeChanged)
        return;
    const std::optional<quint32> window = currentActiveWindow();
    if (!window || *window == m_lastActive)
        return;
    m_lastActive = *window;
    if (const auto application = applicationOf(*window))
        emit applicationActivated(*application);
}

std::optional<quint32> X11Workspace::currentActiveWindow()
{
    if (!m_connection)
        return std::nullopt;
    const auto values = propertyValues(m_connection, m_root, m_atoms[activeWindow], XCB_ATOM_WINDOW);
    scheduleEventRead();
    if (values.empty() || values.front() == XCB_WINDOW_NONE)
        return std::nullopt;
    return values.front();
}

std::optional<WorkspaceApplication> X11Workspace::applicationOf(quint32 window)
{
    xcb_connection_t *c = m_connection;
    const auto pid = propertyValues(c, window, m_atoms[wmPid], XCB_ATOM_CARDINAL);
    scheduleEventRead();
    if (pid.empty() || pid.front() == 0)
        return std::nullopt;
    const QList<QByteArray> wmClass = propertyBytes(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8).split('\0');
    const QString instance = QString::fromLocal8Bit(wmClass.value(0));
    const QString className = QString::fromLocal8Bit(wmClass.value(1));

    WorkspaceApplication application;
    application.pid = pid.front();
    if (const auto entry = m_entries->find(instance, className)) {
        application.desktopId = entry->id;
        application.localizedName = entry->name;
    }
    if (application.localizedName.isEmpty())
        application.localizedName = className;
    if (application.localizedName.isEmpty())
        application.localizedName = QString::fromUtf8(propertyBytes(c, window, m_atoms[netWmName], m_atoms[utf8String], 8));
    if (application.localizedName.isEmpty())
        application.localizedName = QString::fromLocal8Bit(propertyBytes(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8));
    return application;
}

std::optional<WorkspaceApplication> X11Workspace::frontmostApplication()
{
    const std::optional<quint32> window = currentActiveWindow();
    if (!window)
        return std::nullopt;
    return applicationOf(*window);
}

bool X11Workspace::isTerminated(qint64 pid) const
{
    if (pid <= 0)
        return true;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    // A process that ended but was not yet reaped by its parent.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close >= 0 && close + 2 < line.size() && line.at(close + 2) == 'Z')
            return true;
    }
    return false;
}

bool X11Workspace::activate(qint64 pid)
{
    if (!m_connection || pid <= 0)
        return false;
    xcb_connection_t *c = m_connection;
    auto windows = propertyValues(c, m_root, m_atoms[clientListStacking], XCB_ATOM_WINDOW);
    if (windows.empty())
        windows = propertyValues(c, m_root, m_atoms[clientList], XCB_ATOM_WINDOW);
    scheduleEventRead();
    // The stacking list runs from the bottom up: the most recent window is last.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const auto owner = propertyValues(c, *it, m_atoms[wmPid], XCB_ATOM_CARDINAL);
        if (owner.empty() || owner.front() != quint32(pid))
            continue;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = *it;
        message.type = m_atoms[activeWindow];
        message.data.data32[0] = 2; // the request comes from a pager-like tool: the WM honours it
        message.data.data32[1] = XCB_CURRENT_TIME;
        message.data.data32[2] = 0;
        xcb_send_event(c, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(c);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------

bool FakeWorkspace::activate(qint64 pid)
{
    activations.append(pid);
    for (const WorkspaceApplication &application : std::as_const(known)) {
        if (application.pid == pid) {
            activateApplication(application);
            return true;
        }
    }
    return false;
}

void FakeWorkspace::activateApplication(const WorkspaceApplication &application)
{
    frontmost = application;
    emit applicationActivated(application);
}

Workspace &Workspace::shared()
{
    return Shared<Workspace>::get();
}

std::unique_ptr<Workspace> Workspace::makeDefault()
{
    return std::make_unique<X11Workspace>();
}

} // namespace tarnbolt::platform
