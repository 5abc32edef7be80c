#pragma once

#include <QList>
#include <QString>

namespace tarnbolt {

// The machine's temperature sensors, grouped.
namespace TemperatureSensors {

struct Group {
    QString name;         // "CPU", "GPU", "Chip", "SSD" or "Battery"
    double average = 0;   // mean of its readings, °C
    double hottest = 0;   // highest reading, °C
    int count = 0;        // number of readings
};

// Every readable sensor, readings from 5 to 130 °C kept, one group per group
// that has a reading, in the order CPU, GPU, Chip, SSD, Battery; empty when
// no sensor can be read. Never fails.
QList<Group> groups();

} // namespace TemperatureSensors
} // namespace tarnbolt
