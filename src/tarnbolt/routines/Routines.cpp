#include "tarnbolt/routines/Routines.h"

#include "platform/log/Log.h"

namespace tarnbolt {

// Scheduling and notifications come with the routines subsystem; until then
// there are no routines to run and nothing to notify about.

void RoutineNotifier::registerCategories()
{
}

RoutineScheduler &RoutineScheduler::shared()
{
    static RoutineScheduler scheduler;
    return scheduler;
}

void RoutineScheduler::start(TarnboltModel *)
{
    m_started = true;
}

} // namespace tarnbolt
