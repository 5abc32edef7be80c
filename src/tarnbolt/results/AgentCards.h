#pragma once

#include <QString>

namespace tarnbolt {

// A chart or checklist card that comes with a final answer.
struct AgentCard {
    QString title;
};

} // namespace tarnbolt
