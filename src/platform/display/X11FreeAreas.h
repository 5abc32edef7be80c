#pragma once

#include "platform/display/FreeAreas.h"
#include "platform/workspace/XcbEvents.h"

#include <QPointer>
#include <QSet>

#include <array>

struct xcb_connection_t;

namespace tarnbolt::platform {

// The reserved edges of an X11 desktop, read on a connection of its own:
// the root window's size, _NET_CURRENT_DESKTOP, _NET_WORKAREA and
// _GTK_WORKAREAS_D<n>, and the struts of every window the window manager
// lists (_NET_CLIENT_LIST) and of every mapped child of the root window (a
// panel no window manager took in). Kept until something changes: it
// watches those properties on the root window and the struts on each of
// those windows, the root window's size and its children coming and going.
// On the thread it was made on.
class X11FreeAreas final : public FreeAreas {
    Q_OBJECT
public:
    // `display` as for XOpenDisplay, empty for $DISPLAY.
    explicit X11FreeAreas(const QString &display = {});
    ~X11FreeAreas() override;

    // Nothing when the display cannot be reached.
    std::optional<ReservedEdges> reservedEdges() override;

private:
    enum Atom { clientList, currentDesktop, workArea, strutPartial, strut, atomCount };

    ReservedEdges read();
    // The _GTK_WORKAREAS_D<n> atom; none when the server did not answer.
    quint32 monitorWorkAreasAtom(quint32 desktop);
    void readEvents(const xcb::EventReader::Batch &events);
    // Drops what was read and says so once, after the events at hand.
    void invalidate();

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    std::array<quint32, atomCount> m_atoms{};
    // The _GTK_WORKAREAS_D<n> atom and its n.
    std::optional<std::pair<quint32, quint32>> m_monitorWorkAreas;
    QPointer<xcb::EventReader> m_events;
    QSet<quint32> m_watched;
    // What was read (none once something changed), and what callers were
    // last told of.
    std::optional<ReservedEdges> m_edges;
    std::optional<ReservedEdges> m_announced;
    bool m_changePending = false;
};

} // namespace tarnbolt::platform
