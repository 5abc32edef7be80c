#pragma once

#include "tarnbolt/backend/Agent.h"

#include <QString>

#include <optional>

namespace tarnbolt {

// A chart or checklist card that comes with a final answer.
struct AgentCard {
    QString title;

    // The card of a final answer's "card" value; nothing when it is missing
    // or not a card.
    static std::optional<AgentCard> parse(const std::optional<JSONValue> &value);
};

} // namespace tarnbolt
