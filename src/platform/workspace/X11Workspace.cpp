/*
 * Finds the window the user is in, lists the windows and applications of an X display and brings a
 * chosen one forward, over one server connection. A query first gets window ids (active, focused
 * or listed), then reads their properties to tell the process and its name. Changes come the other
 * way: the event reader hands batches to `readEvents`, which emits `applicationActivated`. Waiting
 * for a reply can pull events off the socket, so queries also schedule an event read. The end
 * holds shared parts of `Workspace` and a fake that records activations instead of asking a
 * server.
 */
#include "platform/workspace/X11Workspace.h"

#include "util/Shared.h"
#include "platform/workspace/XcbProperties.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <vector>

namespace tarnbolt::platform {

namespace {

using xcb::adopt;
using xcb::propertyBytes;
using xcb::propertyValues;

// The order must match `enum Atom`, since the answers are copied into `m_atoms` by position. The
// static_assert in the constructor compares only the counts, so two swapped names would still
// compile. The window types must stay last: `isOrdinary` searches from `typeNormal` to the end of
// the array.
constexpr std::array kAtomNames = {
    "_NET_ACTIVE_WINDOW",
    "_NET_WM_PID",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",
};

} // namespace

// A display that cannot be reached leaves an object with a null connection and no event reader;
// its queries then answer nothing or an empty list, and activations answer false.
X11Workspace::X11Workspace(QString display, std::unique_ptr<ApplicationCatalogue> catalogue)
    : m_catalogue(std::move(catalogue))
{
    // Registering the type lets `applicationActivated` carry it through queued connections.
    qRegisterMetaType<WorkspaceApplication>();
    xcb_window_t root = 0;
    m_connection = xcb::connect(display, root);
    if (!m_connection)
        return;
    m_root = root;
    static_assert(kAtomNames.size() == atomCount);
    // Without the server's answer the atoms stay XCB_ATOM_NONE: the properties
    // asked by them read empty.
    const auto atoms = xcb::internAtoms(m_connection, kAtomNames.data(), kAtomNames.size());
    if (atoms)
        std::copy(atoms->begin(), atoms->end(), m_atoms.begin());

    // Property changes of the root window tell when another window becomes active.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The mask is kept by the server per client, so this leaves what other programs listen for on
    // the root window unchanged. It is set before the first read of the active window, so that a
    // change in between arrives as an event.
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
    // Must exist before `currentActiveWindow` below, whose scheduled event read does nothing
    // without a reader.
    m_events = new xcb::EventReader(m_connection, [this](const xcb::EventReader::Batch &events) { readEvents(events); },
                                    this);
    // The window active at the start is only remembered, so no signal is sent for it.
    if (const auto window = currentActiveWindow())
        m_lastActive = *window;
}

X11Workspace::~X11Workspace()
{
    // The reader watches the connection's socket, so it has to go before the disconnect. Left to
    // the QObject parent, it would be deleted only after this destructor's body, with the
    // connection already closed.
    delete m_events;
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11Workspace::isConnected() const
{
    return m_connection != nullptr;
}

// The read runs from a zero timer, after control is back in the event loop. It may therefore be
// scheduled before the last reply of a method is read and still catch the events that reply pulls
// in.
void X11Workspace::scheduleEventRead()
{
    if (m_events)
        m_events->schedule();
}

// A batch with several changes leads to one query of the current state, so windows that were
// active only briefly in between are not reported.
void X11Workspace::readEvents(const xcb::EventReader::Batch &events)
{
    bool activeChanged = false;
    for (const auto &event : events) {
        // The top bit of the type marks an event sent by another client; masking it off treats
        // both kinds alike. Errors of requests without a reply also arrive here, with type 0, and
        // match nothing.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event.get());
            if (change->window == m_root && change->atom == m_atoms[activeWindow])
                activeChanged = true;
        }
    }
    if (!activeChanged)
        return;
    // The property is read afresh because the event tells only that it changed, not its value.
    // When no window is found, the last one stays remembered, so coming back to it emits nothing.
    const std::optional<quint32> window = currentActiveWindow();
    if (!window || *window == m_lastActive)
        return;
    // Remembered before the process is known: after going from window A to a window without a pid
    // and back to A, the second step is silent and the third reports A again.
    m_lastActive = *window;
    if (const auto application = applicationOf(*window))
        emit applicationActivated(*application);
}

// When the root names a window, the answer takes three round trips: one for the property and two
// in `hasWindowManager`. The order of the tests spares the last two when there is no name to
// check.
std::optional<quint32> X11Workspace::currentActiveWindow()
{
    if (!m_connection)
        return std::nullopt;
    const auto values = propertyValues(m_connection, m_root, m_atoms[activeWindow], XCB_ATOM_WINDOW);
    scheduleEventRead();
    // A window manager that names no active window (or has ended, leaving
    // the last one named) still leaves the input focus where the user is:
    // that window is the active one, never one found by its title.
    if (values.empty() || values.front() == XCB_WINDOW_NONE || !hasWindowManager())
        return inputFocusWindow();
    return values.front();
}

// Works on the lists alone, without the server. With the ancestry {30, 20, 10}, innermost first,
// the clients {20, 50} give 20, no clients give the top-level 10, and the clients {50} give
// nothing.
std::optional<quint32> X11Workspace::focusOwner(const std::vector<quint32> &ancestry, const std::vector<quint32> &clients)
{
    if (ancestry.empty())
        return std::nullopt;
    if (clients.empty())
        return ancestry.back();
    for (const quint32 window : ancestry) {
        if (std::find(clients.begin(), clients.end(), window) != clients.end())
            return window;
    }
    return std::nullopt;
}

// Needs a live `m_connection`; the callers check it. The focus may sit on an inner window of a
// toolkit, so the walk up the tree collects candidates for `focusOwner`.
std::optional<quint32> X11Workspace::inputFocusWindow()
{
    xcb_connection_t *c = m_connection;
    const auto focus = adopt(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return std::nullopt;
    std::vector<quint32> ancestry;
    // Each step costs a round trip, and the tree may change between them; 64 steps bound the walk.
    // Focus on the root itself skips the loop, and the empty ancestry then yields nothing.
    for (xcb_window_t window = focus->focus; window != XCB_NONE && window != m_root && ancestry.size() < 64;) {
        ancestry.push_back(window);
        const auto tree = adopt(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        // The window closed during the walk, so its top-level window can no longer be told.
        if (!tree)
            return std::nullopt;
        window = tree->parent;
    }
    // The client list is read only while a window manager runs, as an old list could lack the
    // focused window and make `focusOwner` answer nothing.
    const std::vector<quint32> clients = hasWindowManager()
        ? propertyValues<quint32>(c, m_root, m_atoms[clientList], XCB_ATOM_WINDOW)
        : std::vector<quint32>{};
    scheduleEventRead();
    return focusOwner(ancestry, clients);
}

// Without a process id there is no application to report, whatever the window is called. A missing
// desktop entry is no failure: `desktopId` stays empty and the name comes from the class, then
// from the window's title.
std::optional<WorkspaceApplication> X11Workspace::applicationOf(quint32 window)
{
    xcb_connection_t *c = m_connection;
    const auto pid = propertyValues(c, window, m_atoms[wmPid], XCB_ATOM_CARDINAL);
    scheduleEventRead();
    if (pid.empty() || pid.front() == 0)
        return std::nullopt;
    // WM_CLASS holds two strings, each ended by a zero byte: "term\0Term\0" splits into "term",
    // "Term" and an empty rest. `value` gives an empty string where a part is missing, so an
    // absent property needs no check of its own.
    const QList<QByteArray> wmClass = propertyBytes(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8).split('\0');
    const QString instance = QString::fromLocal8Bit(wmClass.value(0));
    const QString className = QString::fromLocal8Bit(wmClass.value(1));

    WorkspaceApplication application;
    application.pid = pid.front();
    if (const auto entry = catalogue().applicationForWindow(instance, className)) {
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

std::optional<WorkspaceWindowClass> X11Workspace::frontmostWindowClass()
{
    const std::optional<quint32> window = currentActiveWindow();
    if (!window)
        return std::nullopt;
    return windowClassOf(*window);
}

// Differs from `frontmostWindowClass` in asking for the input focus directly, even where the
// window manager names another window as active. `inputFocusWindow` does not check the connection,
// hence the test here.
std::optional<WorkspaceWindowClass> X11Workspace::keyboardWindowClass()
{
    if (!m_connection)
        return std::nullopt;
    const std::optional<quint32> window = inputFocusWindow();
    if (!window)
        return std::nullopt;
    return windowClassOf(*window);
}

// Returns a result in any case, with the fields it could not read left empty or 0. Unlike
// `applicationOf`, it keeps a window without a process id, as the class alone still identifies it.
WorkspaceWindowClass X11Workspace::windowClassOf(quint32 window)
{
    xcb_connection_t *c = m_connection;
    const QList<QByteArray> wmClass = propertyBytes(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8).split('\0');
    const auto pid = propertyValues(c, window, m_atoms[wmPid], XCB_ATOM_CARDINAL);
    scheduleEventRead();
    WorkspaceWindowClass identity;
    identity.instance = QString::fromLocal8Bit(wmClass.value(0));
    identity.className = QString::fromLocal8Bit(wmClass.value(1));
    identity.pid = pid.empty() ? 0 : qint64(pid.front());
    if (identity.pid > 0) {
        const QString process = QStringLiteral("/proc/%1").arg(identity.pid);
        identity.executable = QFileInfo(QFile::symLinkTarget(process + QStringLiteral("/exe"))).fileName();
        // Linux appends this mark to the link once the program's file is gone, as after an
        // upgrade: "/usr/bin/foo (deleted)" gives "foo".
        identity.executable.remove(QRegularExpression(QStringLiteral(" \\(deleted\\)$")));
        // The link of another user's process is usually not readable, while its `comm` is. The
        // kernel cuts that name to 15 characters and ends it with a newline, which `trimmed`
        // removes.
        if (identity.executable.isEmpty()) {
            QFile comm(process + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly))
                identity.executable = QString::fromLocal8Bit(comm.readAll().trimmed());
        }
    }
    return identity;
}

bool X11Workspace::isTerminated(qint64 pid) const
{
    // Must come before `kill`, where 0 and negative numbers mean process groups instead of one
    // process.
    if (pid <= 0)
        return true;
    // Signal 0 only tests for the process. Failure with another error, such as EPERM for another
    // user's process, means that it exists.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    // A process that ended but was not yet reaped by its parent.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // The process name stands in parentheses and may hold some itself, so the last one counts.
        // In "42 (a) b) Z 1" it is at index 8, and the state letter two places on, at 10.
        const qsizetype close = line.lastIndexOf(')');
        if (close >= 0 && close + 2 < line.size() && line.at(close + 2) == 'Z')
            return true;
    }
    // Also the answer when the stat file cannot be opened: the process then counts as running.
    return false;
}

// True means that a window of the process was found and the request sent, not that the window
// became active.
bool X11Workspace::activate(qint64 pid)
{
    if (!m_connection || pid <= 0)
        return false;
    xcb_connection_t *c = m_connection;
    const std::vector<quint32> windows = stackedWindows();
    // The stacking list runs from the bottom up: the most recent window is last.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const auto owner = propertyValues(c, *it, m_atoms[wmPid], XCB_ATOM_CARDINAL);
        if (owner.empty() || owner.front() != quint32(pid))
            continue;
        // Only the topmost window of the process is asked for; its other windows stay where they
        // are.
        requestActivation(*it);
        return true;
    }
    return false;
}

std::optional<quint64> X11Workspace::focusedWindow()
{
    const std::optional<quint32> window = currentActiveWindow();
    return window ? std::optional<quint64>(*window) : std::nullopt;
}

bool X11Workspace::activateWindow(quint64 window)
{
    // The range is checked before the id is narrowed: 0x100000001 would otherwise turn into window
    // 1.
    if (!m_connection || window == 0 || window > std::numeric_limits<quint32>::max())
        return false;
    // A window closed meanwhile (or never managed) is no longer in the lists.
    const std::vector<quint32> windows = stackedWindows();
    if (std::find(windows.begin(), windows.end(), quint32(window)) == windows.end())
        return false;
    requestActivation(quint32(window));
    return true;
}

// The caller has made sure of the connection and taken the window from `stackedWindows`. The
// message goes to the root window with the two substructure masks, which is how a window manager
// receives requests from other clients.
void X11Workspace::requestActivation(quint32 window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = m_atoms[activeWindow];
    message.data.data32[0] = 2; // the request comes from a pager-like tool: the WM honours it
    message.data.data32[1] = XCB_CURRENT_TIME;
    // The place for the sender's own active window; 0 says that it has none.
    message.data.data32[2] = 0;
    xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    // With no window manager to ask, the window comes to the top and takes
    // the input focus itself.
    if (!hasWindowManager()) {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        // With this mode the focus falls back to the parent should the window later stop being
        // viewable.
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    }
    // Waits until the server has passed the request on: the program's later
    // requests on its other connection (a panel's showing and its own
    // activation) then reach the window manager after this one, never before.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

// `activate`, `activateWindow` and `onScreenWindows` rely on the last window being the top one.
// The fallback to the plain client list keeps the windows but gives up that meaning, as its order
// is that of their arrival.
std::vector<quint32> X11Workspace::stackedWindows()
{
    if (!m_connection)
        return {};
    // A window manager that has ended leaves its lists behind.
    if (!hasWindowManager()) {
        auto windows = topLevelWindows();
        scheduleEventRead();
        return windows;
    }
    auto windows = propertyValues(m_connection, m_root, m_atoms[clientListStacking], XCB_ATOM_WINDOW);
    if (windows.empty())
        windows = propertyValues(m_connection, m_root, m_atoms[clientList], XCB_ATOM_WINDOW);
    scheduleEventRead();
    return windows;
}

// Asked anew at each call, at up to two round trips, so a window manager that starts or ends is
// noticed. If the root names window 0x400001, that window must name 0x400001 too; once it is
// destroyed, the second read comes back empty.
bool X11Workspace::hasWindowManager()
{
    // The window it names on the root window names itself while the window
    // manager runs; one that has ended leaves the root's name behind.
    const auto check = propertyValues(m_connection, m_root, m_atoms[supportingWmCheck], XCB_ATOM_WINDOW);
    if (check.empty() || check.front() == XCB_WINDOW_NONE)
        return false;
    const auto itself = propertyValues(m_connection, check.front(), m_atoms[supportingWmCheck], XCB_ATOM_WINDOW);
    return !itself.empty() && itself.front() == check.front();
}

// The server lists children from the bottom of the stack up, and the filter keeps that order. All
// attributes are requested before the first is read, so the whole takes two round trips.
std::vector<quint32> X11Workspace::topLevelWindows()
{
    xcb_connection_t *c = m_connection;
    const auto tree = adopt(xcb_query_tree_reply(c, xcb_query_tree(c, m_root), nullptr));
    if (!tree)
        return {};
    // Points into the reply, so `tree` must live until the last loop is done.
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> asked;
    asked.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        asked.push_back(xcb_get_window_attributes(c, children[i]));
    std::vector<quint32> windows;
    for (int i = 0; i < count; ++i) {
        const auto attributes = adopt(xcb_get_window_attributes_reply(c, asked[size_t(i)], nullptr));
        // A pop-up places itself (override-redirect): no application's window.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect)
            windows.push_back(children[i]);
    }
    return windows;
}

// For the types {private, DOCK, NORMAL} the private one is passed over and DOCK decides: not
// ordinary. NORMAL behind it no longer counts.
bool X11Workspace::isOrdinary(const std::vector<quint32> &types) const
{
    // The types come in order of preference, often with a private type of
    // one desktop first and NORMAL last for window managers that know no
    // better: the first type of the EWMH decides. Without one a managed
    // window counts as a normal window (or, when it belongs to another, a
    // dialog).
    const auto first = m_atoms.begin() + typeNormal;
    for (const quint32 type : types) {
        const auto known = std::find(first, m_atoms.end(), type);
        // Atoms that were never interned are 0 in `m_atoms`; without this test a type of 0 would
        // match one of them.
        if (type != XCB_ATOM_NONE && known != m_atoms.end())
            return *known == m_atoms[typeNormal] || *known == m_atoms[typeDialog];
    }
    return true;
}

// Nothing means that the server could not be asked, while an empty list means that no window is on
// screen. The result runs from front to back, the reverse of `stackedWindows`.
std::optional<QList<WorkspaceWindow>> X11Workspace::onScreenWindows()
{
    if (!m_connection || xcb_connection_has_error(m_connection))
        return std::nullopt;
    xcb_connection_t *c = m_connection;
    const std::vector<quint32> stacked = stackedWindows();

    // All requests first, then all replies: one round trip for the lot.
    struct Asked {
        xcb_window_t window;
        xcb_get_property_cookie_t pid, type, netName, name;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
    };
    std::vector<Asked> asked;
    asked.reserve(stacked.size());
    for (auto it = stacked.rbegin(); it != stacked.rend(); ++it) // front to back
        asked.push_back(Asked{
            *it,
            xcb::askProperty(c, *it, m_atoms[wmPid], XCB_ATOM_CARDINAL),
            xcb::askProperty(c, *it, m_atoms[windowType], XCB_ATOM_ATOM),
            xcb::askProperty(c, *it, m_atoms[netWmName], m_atoms[utf8String]),
            xcb::askProperty(c, *it, XCB_ATOM_WM_NAME, XCB_ATOM_STRING),
            xcb_get_window_attributes(c, *it),
            xcb_get_geometry(c, *it),
            xcb_translate_coordinates(c, *it, m_root, 0, 0),
        });

    QList<WorkspaceWindow> windows;
    // The replies are read in the order of the requests; the first one waits for the server and
    // the rest follow close behind.
    for (const Asked &one : asked) {
        // Every reply is read, also of windows left out, so none stays queued.
        const auto pid = propertyValues(c, one.pid);
        const auto types = propertyValues<xcb_atom_t>(c, one.type);
        const QByteArray netName = propertyBytes(c, one.netName, 8);
        const QByteArray name = propertyBytes(c, one.name, 8);
        const auto attributes = adopt(xcb_get_window_attributes_reply(c, one.attributes, nullptr));
        const auto geometry = adopt(xcb_get_geometry_reply(c, one.geometry, nullptr));
        const auto origin = adopt(xcb_translate_coordinates_reply(c, one.origin, nullptr));
        // A window that went away in between, or is not mapped (minimised,
        // on another workspace), is not on screen.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !geometry || !origin)
            continue;

        WorkspaceWindow window;
        window.id = one.window;
        window.pid = pid.empty() ? 0 : qint64(pid.front());
        window.ordinary = isOrdinary(types);
        // A window's own geometry is relative to its parent, often a frame of the window manager,
        // so the position comes from translating its corner to the root. Without borders, a window
        // at (5, 28) in a frame at (100, 50) starts at (105, 78).
        window.frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        window.title = netName.isEmpty() ? QString::fromLocal8Bit(name) : QString::fromUtf8(netName);
        windows.append(window);
    }
    scheduleEventRead();
    return windows;
}

ApplicationCatalogue &X11Workspace::catalogue()
{
    return m_catalogue ? *m_catalogue : ApplicationCatalogue::shared();
}

// Lists one entry per process, named by its first ordinary window: windows of the processes 7, 9
// and 7 give 7 and 9. Windows that state no process id are left out.
std::optional<QList<WorkspaceApplication>> X11Workspace::runningApplications()
{
    if (!m_connection || xcb_connection_has_error(m_connection))
        return std::nullopt;
    xcb_connection_t *c = m_connection;
    // The plain list comes first here, as its order stays put while the stacking order changes
    // with each raise.
    auto windows = propertyValues(c, m_root, m_atoms[clientList], XCB_ATOM_WINDOW);
    if (windows.empty())
        windows = propertyValues(c, m_root, m_atoms[clientListStacking], XCB_ATOM_WINDOW);
    QList<WorkspaceApplication> applications;
    for (const quint32 window : windows) {
        if (!isOrdinary(propertyValues<xcb_atom_t>(c, window, m_atoms[windowType], XCB_ATOM_ATOM)))
            continue;
        const auto application = applicationOf(window);
        if (!application)
            continue;
        const bool seen = std::any_of(applications.cbegin(), applications.cend(),
                                      [&](const WorkspaceApplication &one) { return one.pid == application->pid; });
        if (!seen)
            applications.append(*application);
    }
    scheduleEventRead();
    return applications;
}

// ---------------------------------------------------------------------------

QList<WorkspaceApplication> Workspace::runningApplicationsWithId(const QString &desktopId)
{
    QList<WorkspaceApplication> matching;
    // Applications without a desktop entry have an empty id too, so an empty search would match
    // all of those.
    if (desktopId.isEmpty())
        return matching;
    // A workspace that cannot be asked counts as one with no applications. `value_or` returns a
    // list of its own, which the loop keeps alive.
    for (const WorkspaceApplication &application : runningApplications().value_or(QList<WorkspaceApplication>{})) {
        if (application.desktopId == desktopId)
            matching.append(application);
    }
    return matching;
}

// The pid is recorded even when it is unknown and the answer is false, so a test can see each
// attempt.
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

// Accepts any id and emits no signal, unlike `activate` for a known application.
bool FakeWorkspace::activateWindow(quint64 window)
{
    windowActivations.append(window);
    active = window;
    return true;
}

// `frontmost` is set before the signal, so a slot that looks at it finds the new application.
void FakeWorkspace::activateApplication(const WorkspaceApplication &application)
{
    frontmost = application;
    emit applicationActivated(application);
}

Workspace &Workspace::shared()
{
    return Shared<Workspace>::get();
}

// Yields an object even when no X server can be reached; `isConnected` tells the difference.
std::unique_ptr<Workspace> Workspace::makeDefault()
{
    return std::make_unique<X11Workspace>();
}

} // namespace tarnbolt::platform
