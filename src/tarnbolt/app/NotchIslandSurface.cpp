/*
 * Passes the hub's show, hide and visibility calls on to the notch controller and keeps no state
 * itself; phases other than closed count as visible.
 */
#include "tarnbolt/app/NotchIslandSurface.h"

#include "tarnbolt/notch/views/NotchController.h"

namespace tarnbolt {

NotchIslandSurface::NotchIslandSurface(SurfaceHost &host, NotchController &controller)
    : Surface(host)
    , m_controller(controller)
{
}

void NotchIslandSurface::show()
{
    m_controller.open();
}

void NotchIslandSurface::hide()
{
    m_controller.close();
}

bool NotchIslandSurface::isVisible() const
{
    return m_controller.phase() != NotchPhase::closed;
}

} // namespace tarnbolt
