#include "tarnbolt/routines/Routines.h"

#include "util/log/Log.h"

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

std::optional<RoutineParser::Match> RoutineParser::parse(const QString &)
{
    // Schedule phrases are recognised by the routines subsystem's parser.
    return std::nullopt;
}

RoutineStore &RoutineStore::shared()
{
    static RoutineStore store;
    return store;
}

std::optional<Routine> RoutineStore::routine(const QUuid &) const
{
    return std::nullopt;
}

bool RoutineStore::noteSuccessfulRun(const QString &)
{
    return false;
}

} // namespace tarnbolt
