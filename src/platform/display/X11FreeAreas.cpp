/*
 * Reads the desktop's reserved edges over an X11 connection of its own and keeps them until an
 * event says they may have changed. reservedEdges() fills the cache through read(), which also
 * selects property events on the windows it looked at. Events arrive in readEvents(), where
 * relevant ones drop the cache through invalidate(); a queued check then reads again and emits
 * changed() only if the result differs from the one last announced.
 */
#include "platform/display/X11FreeAreas.h"

#include "platform/workspace/XcbProperties.h"

#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnbolt::platform {

namespace {

using xcb::adopt;
using xcb::askProperty;
using xcb::propertyValues;

// m_atoms is filled from this list and indexed by constants such as clientList and strut, so the
// order must match theirs. The static_assert in the constructor checks the count only.
constexpr std::array kFreeAreaAtomNames = {
    "_NET_CLIENT_LIST", "_NET_CURRENT_DESKTOP", "_NET_WORKAREA", "_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT",
};

// Rectangles from a list of x, y, width, height values.
QList<QRect> rectangles(const std::vector<quint32> &values)
{
    QList<QRect> rects;
    // A trailing group of fewer than four values is dropped: ten values give two rectangles.
    for (std::size_t i = 0; i + 3 < values.size(); i += 4)
        rects.append(QRect(int(values[i]), int(values[i + 1]), int(values[i + 2]), int(values[i + 3])));
    return rects;
}

} // namespace

X11FreeAreas::X11FreeAreas(const QString &display)
{
    xcb_window_t root = 0;
    m_connection = xcb::connect(display, root);
    // Without a connection the object stays usable: reservedEdges() answers nothing and freeArea()
    // uses Qt's geometry.
    if (!m_connection)
        return;
    m_root = root;
    static_assert(kFreeAreaAtomNames.size() == atomCount);
    if (const auto atoms = xcb::internAtoms(m_connection, kFreeAreaAtomNames.data(), kFreeAreaAtomNames.size()))
        std::copy(atoms->begin(), atoms->end(), m_atoms.begin());
    // The root window's properties and size, and its children coming and going.
    const uint32_t mask =
        XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Selected before the first read, so a change that comes after that read is not missed. The
    // flush sends the request now, since the next one may be a long time off.
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
    m_events = new xcb::EventReader(m_connection, [this](const xcb::EventReader::Batch &events) { readEvents(events); },
                                    this);
}

X11FreeAreas::~X11FreeAreas()
{
    // The reader works on the connection, so it has to go before the disconnect; left to QObject's
    // cleanup of children it would go after.
    delete m_events;
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::optional<ReservedEdges> X11FreeAreas::reservedEdges()
{
    // Checked before the cache, so edges from a connection that has since broken are not handed
    // out.
    if (!m_connection || xcb_connection_has_error(m_connection))
        return std::nullopt;
    // While a change is pending, m_announced keeps its old value even if a caller reads the new
    // edges first. The queued check then still sees a difference and tells the other listeners.
    if (!m_edges) {
        m_edges = read();
        // What this caller now knows is no change to tell of later.
        if (!m_changePending)
            m_announced = m_edges;
    }
    return m_edges;
}

quint32 X11FreeAreas::monitorWorkAreasAtom(quint32 desktop)
{
    // Only the atom of the last desktop asked for is kept; after a workspace switch the next read
    // replaces it, and readEvents() compares with the new one.
    if (m_monitorWorkAreas && m_monitorWorkAreas->first == desktop)
        return m_monitorWorkAreas->second;
    // Named here if no client did yet, so that a window manager that starts
    // publishing it later is heard.
    const std::string name = "_GTK_WORKAREAS_D" + std::to_string(desktop);
    const auto reply = adopt(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.c_str()), nullptr));
    // A failure is not remembered, so the next read asks again.
    if (!reply)
        return XCB_ATOM_NONE;
    m_monitorWorkAreas = std::pair<quint32, quint32>(desktop, reply->atom);
    return reply->atom;
}

// Sends its requests in groups and collects the replies afterwards, so the waiting does not grow
// with the number of windows. Each group needs answers from the one before: the current desktop
// names the work area property, and the window list decides whose struts to ask for.
ReservedEdges X11FreeAreas::read()
{
    ReservedEdges edges;
    xcb_connection_t *c = m_connection;
    // Everything about the root window in one round trip.
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(c, m_root);
    const xcb_get_property_cookie_t desktopCookie = askProperty(c, m_root, m_atoms[currentDesktop], XCB_ATOM_CARDINAL);
    const xcb_get_property_cookie_t workAreaCookie = askProperty(c, m_root, m_atoms[workArea], XCB_ATOM_CARDINAL);
    const xcb_get_property_cookie_t clientsCookie = askProperty(c, m_root, m_atoms[clientList], XCB_ATOM_WINDOW);
    const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(c, m_root);
    if (const auto geometry = adopt(xcb_get_geometry_reply(c, geometryCookie, nullptr)))
        edges.desktop = QSize(geometry->width, geometry->height);
    const std::vector<quint32> desktops = propertyValues(c, desktopCookie);
    const quint32 desktop = desktops.empty() ? 0 : desktops.front();
    const QList<QRect> workAreas = rectangles(propertyValues(c, workAreaCookie));
    // One rectangle per workspace is expected; if the list is too short for the current one
    // (workspace 2 with a single entry), the first is used.
    if (!workAreas.isEmpty())
        edges.workArea = workAreas.value(qsizetype(desktop), workAreas.front());
    // Both lists are needed: a window manager may put clients inside frames of its own, where they
    // are not children of the root, while a panel it does not manage is missing from the client
    // list.
    std::vector<quint32> windows = propertyValues(c, clientsCookie);
    std::vector<xcb_window_t> children;
    if (const auto tree = adopt(xcb_query_tree_reply(c, treeCookie, nullptr))) {
        const xcb_window_t *first = xcb_query_tree_children(tree.get());
        children.assign(first, first + xcb_query_tree_children_length(tree.get()));
    }

    // The work area of each monitor, the mapped children of the root window.
    std::optional<xcb_get_property_cookie_t> monitorsCookie;
    if (const quint32 atom = monitorWorkAreasAtom(desktop); atom != XCB_ATOM_NONE)
        monitorsCookie = askProperty(c, m_root, atom, XCB_ATOM_CARDINAL);
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    attributeCookies.reserve(children.size());
    for (const xcb_window_t child : children)
        attributeCookies.push_back(xcb_get_window_attributes(c, child));
    if (monitorsCookie)
        edges.monitorWorkAreas = rectangles(propertyValues(c, *monitorsCookie));
    for (std::size_t i = 0; i < children.size(); ++i) {
        const auto attributes = adopt(xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr));
        // A child destroyed since the tree was read gives no attributes and is skipped. The search
        // keeps a window that is in both lists from being asked twice.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE
            && std::find(windows.begin(), windows.end(), children[i]) == windows.end())
            windows.push_back(children[i]);
    }

    // The struts of them all, also in one round trip; each is watched.
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> strutCookies;
    strutCookies.reserve(windows.size());
    QSet<quint32> watched;
    const uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
    for (const quint32 window : windows) {
        strutCookies.emplace_back(askProperty(c, window, m_atoms[strutPartial], XCB_ATOM_CARDINAL),
                                  askProperty(c, window, m_atoms[strut], XCB_ATOM_CARDINAL));
        // The event mask stays on a window once selected, so windows known from the last read need
        // no new request.
        if (!m_watched.contains(window))
            xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &propertyChanges);
        watched.insert(window);
    }
    for (auto &[partialCookie, wholeCookie] : strutCookies) {
        // Both replies are fetched even when the first suffices, since xcb would otherwise hold on
        // to the unread one.
        const std::vector<quint32> partial = propertyValues(c, partialCookie);
        const std::vector<quint32> whole = propertyValues(c, wholeCookie);
        // A partial strut of fewer than twelve values counts as absent. A window with neither
        // property gives an empty list, from which fromValues() makes nothing.
        if (const std::optional<Strut> strut = Strut::fromValues(partial.size() >= 12 ? partial : whole, edges.desktop))
            edges.struts.append(*strut);
    }
    // Replaced, not merged: a closed window drops out, so if its id is used again the new window
    // gets its own event mask.
    m_watched = watched;
    xcb_flush(c);
    // Replies read here may have pulled events into the connection's queue.
    if (m_events)
        m_events->schedule();
    return edges;
}

void X11FreeAreas::readEvents(const xcb::EventReader::Batch &events)
{
    bool changed = false;
    for (const auto &event : events) {
        // The top bit only marks events sent by another client with SendEvent; without the mask
        // those would match no case.
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event.get());
            if (change->window == m_root) {
                changed = changed || change->atom == m_atoms[clientList] || change->atom == m_atoms[currentDesktop]
                    || change->atom == m_atoms[workArea]
                    || (m_monitorWorkAreas && change->atom == m_monitorWorkAreas->second);
            } else {
                changed = changed || change->atom == m_atoms[strutPartial] || change->atom == m_atoms[strut];
            }
            break;
        }
        case XCB_CONFIGURE_NOTIFY:
            // The root window's own size; not the moves of the windows on it.
            changed = changed || reinterpret_cast<const xcb_configure_notify_event_t *>(event.get())->window == m_root;
            break;
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_DESTROY_NOTIFY:
            // Map, unmap and destroy events share the layout up to this field, so one cast serves
            // all three. `event` is the window the event was selected on, not the one that
            // changed, so this accepts what happens to the root's children.
            changed = changed || reinterpret_cast<const xcb_map_notify_event_t *>(event.get())->event == m_root;
            break;
        default:
            break;
        }
    }
    if (changed)
        invalidate();
}

void X11FreeAreas::invalidate()
{
    // Dropped even when a check is already queued, because a caller may have filled the cache
    // again since the last event.
    m_edges.reset();
    if (m_changePending)
        return;
    m_changePending = true;
    // Runs once control is back in the event loop, so a burst of events, such as a panel starting
    // up, costs one check. With `this` as context the call is dropped if the object is gone by
    // then.
    QTimer::singleShot(0, this, [this] {
        m_changePending = false;
        if (!m_edges)
            m_edges = read();
        // Edges that changed and changed back, or an opened window that reserves nothing, end here
        // without a signal.
        if (m_edges == m_announced)
            return;
        m_announced = m_edges;
        emit changed();
    });
}

} // namespace tarnbolt::platform
