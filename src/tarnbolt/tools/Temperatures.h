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

// One sensor's value.
struct Reading {
    QString name;   // the sensor, e.g. "coretemp Core 0"
    QString group;  // the name of the group it belongs to
    double celsius = 0;
};

// The lowest and highest readings that count as real (others are a sensor's
// idea of "absent" or "broken").
inline constexpr double kMinimumCelsius = 5.0;
inline constexpr double kMaximumCelsius = 130.0;

// Every readable sensor whose value lies from 5 to 130 °C, in the order the
// system lists them; empty when nothing can be read. Never fails.
QList<Reading> readAll();

// Every readable sensor, readings from 5 to 130 °C kept, one group per group
// that has a reading, in the order CPU, GPU, Chip, SSD, Battery; empty when
// no sensor can be read. Never fails.
QList<Group> groups();

} // namespace TemperatureSensors
} // namespace tarnbolt
