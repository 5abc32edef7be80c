/*
 * Keeps the surfaces in the order they were added and applies their dismissal policies. Opening
 * one closes those its policy names, shows it and, if the policy asks, stores an outside-press
 * watch in m_watches. That watch and userTurnedAway() both end in turnedAway(), which checks the
 * policy again before hiding anything. The watches hold plain pointers to the surfaces, so a watch
 * has to go before its surface does.
 */
#include "tarnbolt/app/SurfaceRegistry.h"


#include <algorithm>

namespace tarnbolt {

SurfaceRegistry::SurfaceRegistry(platform::ButtonWatch &buttons, std::function<bool()> requestRuns)
    : m_buttons(buttons)
    , m_requestRuns(std::move(requestRuns))
{
}

SurfaceRegistry::~SurfaceRegistry()
{
    clear();
}

void SurfaceRegistry::adopt(std::unique_ptr<Surface> surface)
{
    // Checked in debug builds only. With two surfaces of one name, find() would return the first
    // and the second could not be reached by name.
    Q_ASSERT(surface && !find(surface->name()));
    m_surfaces.push_back(std::move(surface));
}

Surface *SurfaceRegistry::find(const QString &name) const
{
    const auto found = std::find_if(m_surfaces.begin(), m_surfaces.end(),
                                    [&name](const std::unique_ptr<Surface> &surface) { return surface->name() == name; });
    return found == m_surfaces.end() ? nullptr : found->get();
}

void SurfaceRegistry::open(Surface &surface)
{
    const DismissalPolicy policy = surface.dismissalPolicy();
    for (const QString &name : policy.closesOnOpening) {
        // Without this test a policy that lists its own surface would close it just before showing
        // it. A name that no surface has is passed over, as close() then merely returns false.
        if (name != surface.name())
            close(name);
    }
    surface.show();
    if (policy.closesWhenUserTurnsAway)
        watchOutsidePresses(surface);
}

bool SurfaceRegistry::open(const QString &name)
{
    Surface *surface = find(name);
    if (surface)
        open(*surface);
    return surface != nullptr;
}

void SurfaceRegistry::close(Surface &surface)
{
    // Ends the watch before hiding; for a surface without one this does nothing.
    m_watches.erase(&surface);
    surface.hide();
}

bool SurfaceRegistry::close(const QString &name)
{
    Surface *surface = find(name);
    if (surface)
        close(*surface);
    return surface != nullptr;
}

bool SurfaceRegistry::isVisible(const QString &name) const
{
    const Surface *surface = find(name);
    return surface && surface->isVisible();
}

bool SurfaceRegistry::anyVisible() const
{
    return std::any_of(m_surfaces.begin(), m_surfaces.end(),
                       [](const std::unique_ptr<Surface> &surface) { return surface->isVisible(); });
}

void SurfaceRegistry::bubbleHidden()
{
    for (const std::unique_ptr<Surface> &surface : m_surfaces) {
        if (surface->dismissalPolicy().closesWithBubble)
            close(*surface);
    }
}

void SurfaceRegistry::userTurnedAway()
{
    // The keyboard left the program before a surface that has not yet had it
    // opened (the window manager has yet to hand it over): the user did not
    // turn away from that one.
    for (const std::unique_ptr<Surface> &surface : m_surfaces) {
        if (surface->hasHadKeyboard())
            turnedAway(*surface);
    }
}

void SurfaceRegistry::turnedAway(Surface &surface)
{
    const DismissalPolicy policy = surface.dismissalPolicy();
    if (!policy.closesWhenUserTurnsAway || !surface.isVisible())
        return;
    // The surface keeps its watch here, so a press outside after the request has ended can still
    // close it. With no m_requestRuns function, no request counts as running.
    if (policy.staysWhileWorking && m_requestRuns && m_requestRuns())
        return;
    m_watches.erase(&surface);
    surface.hideForUserElsewhere();
}

void SurfaceRegistry::bubbleMoved(QPoint offset)
{
    for (const std::unique_ptr<Surface> &surface : m_surfaces)
        surface->bubbleMoved(offset);
}

void SurfaceRegistry::bubbleDragEnded()
{
    for (const std::unique_ptr<Surface> &surface : m_surfaces)
        surface->bubbleDragEnded();
}

void SurfaceRegistry::watchOutsidePresses(Surface &surface)
{
    // Opening a surface again while it is open keeps its first watch.
    if (m_watches.count(&surface))
        return;
    // The watch belongs to the registry and goes before it does.
    Surface *watched = &surface;
    std::unique_ptr<platform::ButtonWatch::Monitor> monitor
        = m_buttons.watchOutsidePresses([this, watched] { turnedAway(*watched); });
    // Without a watch the surface still opens.
    if (monitor)
        m_watches.emplace(&surface, std::move(monitor));
}

void SurfaceRegistry::clear()
{
    m_watches.clear();
    // Every panel is dropped while all surfaces still exist; the surfaces themselves follow in a
    // second pass.
    for (auto surface = m_surfaces.rbegin(); surface != m_surfaces.rend(); ++surface)
        (*surface)->dropPanel();
    // Popping from the back destroys the last added first, an order that the vector's own clear()
    // does not promise.
    while (!m_surfaces.empty())
        m_surfaces.pop_back();
}

} // namespace tarnbolt
