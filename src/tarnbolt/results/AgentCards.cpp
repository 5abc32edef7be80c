#include "tarnbolt/results/AgentCards.h"

namespace tarnbolt {

std::optional<AgentCard> AgentCard::parse(const std::optional<JSONValue> &)
{
    // Charts and checklists are read by the results subsystem's card parser.
    return std::nullopt;
}

} // namespace tarnbolt
