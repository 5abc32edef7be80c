#pragma once

// The free area of each monitor: the part of it the desktop's panels and
// docks leave to other windows, where every window of the program goes.
//
// Qt's available geometry of a screen is not that: on X11 it is the window
// manager's one work area (_NET_WORKAREA) for the whole desktop, which Qt
// ignores altogether once there are two monitors, and which a window manager
// such as openbox makes by reserving every panel's edge across all
// monitors. The desktop tells each monitor's free area otherwise:
// - the window manager's work area of each monitor, _GTK_WORKAREAS_D<n> of
//   the current workspace n, where it publishes one (GNOME's does);
// - else every top-level window's _NET_WM_STRUT_PARTIAL (or the older
//   _NET_WM_STRUT): the bands along the desktop's edges it keeps for
//   itself, each taken off the monitors it lies on;
// - where one monitor is the whole desktop, _NET_WORKAREA too (it holds
//   margins a window manager keeps of its own).
// The X11 implementation watches all of these and says when they change.

#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>

#include <memory>
#include <optional>
#include <vector>

class QScreen;

namespace tarnbolt::platform {

// What one window reserves along the desktop's edges, in desktop pixels: a
// band `left` wide along the left edge from y = `leftStart` to `leftEnd`
// (both included), and so on for the other edges (the ranges of the top and
// bottom bands run along x).
struct Strut {
    quint32 left = 0, right = 0, top = 0, bottom = 0;
    quint32 leftStart = 0, leftEnd = 0, rightStart = 0, rightEnd = 0;
    quint32 topStart = 0, topEnd = 0, bottomStart = 0, bottomEnd = 0;

    // From _NET_WM_STRUT_PARTIAL's twelve values, or _NET_WM_STRUT's four
    // (each band along the whole edge of a desktop of `desktop`'s size);
    // nothing from any other count.
    static std::optional<Strut> fromValues(const std::vector<quint32> &values, QSize desktop);

    bool operator==(const Strut &) const = default;
};

// What the desktop tells of its reserved edges, in desktop pixels.
struct ReservedEdges {
    QSize desktop;                 // the root window's size
    QList<Strut> struts;           // of every top-level window
    QList<QRect> monitorWorkAreas; // _GTK_WORKAREAS_D<n>; empty where not published
    std::optional<QRect> workArea; // _NET_WORKAREA of the current workspace

    bool operator==(const ReservedEdges &) const = default;
};

// The free area of `monitor` (in desktop pixels): the work area published
// for it, else the monitor less every band a strut reserves on it (a band
// at the bottom edge that lies on the monitor lowers its bottom to the
// band's top, and so on), also within `workArea` where the monitor is the
// whole desktop. The whole monitor when that leaves nothing.
QRect freeAreaOf(const QRect &monitor, const ReservedEdges &edges);

// A screen's monitor in desktop pixels, from its geometry in Qt's
// coordinates and its scale (its device pixel ratio): Qt keeps a screen's
// origin in desktop pixels and divides the distances from it by the scale.
QRect monitorPixels(const QRect &geometry, qreal scale);
// An area of that monitor (desktop pixels) in Qt's coordinates, rounded
// inwards.
QRect inScreenCoordinates(const QRect &area, const QRect &geometry, qreal scale);

class FreeAreas : public QObject {
    Q_OBJECT
public:
    ~FreeAreas() override = default;

    // The free area of the monitor `screen` shows, in Qt's coordinates (those
    // of QScreen::geometry and of the windows on it): where every window of
    // the program goes. Qt's available geometry where the desktop's edges
    // cannot be read.
    QRect freeArea(const QScreen &screen);

    // The desktop's reserved edges now; nothing where they cannot be read.
    virtual std::optional<ReservedEdges> reservedEdges() = 0;

    static FreeAreas &shared();
    static std::unique_ptr<FreeAreas> makeDefault();

signals:
    // A panel or dock came, went or changed the edge it keeps, or the
    // desktop's size or workspace changed: free areas may differ now.
    void changed();
};

// For tests: the reserved edges set by hand (none: Qt's available geometry).
class FakeFreeAreas final : public FreeAreas {
    Q_OBJECT
public:
    std::optional<ReservedEdges> reservedEdges() override { return edges; }
    void setEdges(std::optional<ReservedEdges> now)
    {
        edges = std::move(now);
        emit changed();
    }

    std::optional<ReservedEdges> edges;
};

} // namespace tarnbolt::platform
