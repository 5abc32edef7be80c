#pragma once

#include "tarnbolt/command/Surface.h"

#include "platform/input/ButtonWatch.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tarnbolt {

// The hub's surfaces: it owns them, opens and closes them by name and
// applies their dismissal policies. An opening first closes the surfaces the
// opened one's policy names; a surface that closes when the user turns away
// is watched for presses outside the application while it is open.
class SurfaceRegistry {
public:
    // `requestRuns` tells whether a request runs (surfaces that stay while
    // working ask it).
    SurfaceRegistry(platform::ButtonWatch &buttons, std::function<bool()> requestRuns);
    ~SurfaceRegistry();

    // Takes `surface`; its name must be new.
    template <typename T>
    T &add(std::unique_ptr<T> surface)
    {
        T &added = *surface;
        adopt(std::move(surface));
        return added;
    }
    Surface *find(const QString &name) const;

    // Closes what the surface's policy names, then shows it.
    void open(Surface &surface);
    bool open(const QString &name);
    void close(Surface &surface);
    bool close(const QString &name);
    bool isVisible(const QString &name) const;
    // Whether any surface is on screen.
    bool anyVisible() const;

    // The user hid the bubble.
    void bubbleHidden();
    // The user turned to another application: closes the surfaces that
    // close then and have had the keyboard since they opened.
    void userTurnedAway();
    // The bubble was dragged by `offset`.
    void bubbleMoved(QPoint offset);
    // The bubble's drag ended.
    void bubbleDragEnded();

    // Destroys every surface's panel, the last added first, and then the
    // surfaces.
    void clear();

private:
    void adopt(std::unique_ptr<Surface> surface);
    void watchOutsidePresses(Surface &surface);
    // Closes `surface` when the user turned away from it, as its policy says.
    void turnedAway(Surface &surface);

    platform::ButtonWatch &m_buttons;
    std::function<bool()> m_requestRuns;
    std::vector<std::unique_ptr<Surface>> m_surfaces;
    // The live outside-press watches, by surface.
    std::map<Surface *, std::unique_ptr<platform::ButtonWatch::Monitor>> m_watches;
};

} // namespace tarnbolt
