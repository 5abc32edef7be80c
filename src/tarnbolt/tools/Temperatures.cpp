#include "tarnbolt/tools/Temperatures.h"

namespace tarnbolt::TemperatureSensors {

QList<Group> groups()
{
    return {};
}

} // namespace tarnbolt::TemperatureSensors
