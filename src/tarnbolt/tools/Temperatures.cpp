/*
 * Reads the sensor values, drops those outside the accepted range and summarises the rest by
 * group. groups() builds on readAll(), so both apply the same limits. The group's text from
 * nameOf() joins them: readAll() stores it in each reading and groups() compares against it.
 */
#include "tarnbolt/tools/Temperatures.h"

#include "platform/sensors/TemperatureSource.h"

#include <algorithm>
#include <array>

namespace tarnbolt::TemperatureSensors {

namespace {

using platform::SensorGroup;

// The groups in the order they are reported.
constexpr std::array kGroupOrder = {SensorGroup::CPU, SensorGroup::GPU, SensorGroup::Chip, SensorGroup::SSD,
                                    SensorGroup::Battery};

QString nameOf(SensorGroup group)
{
    switch (group) {
    case SensorGroup::CPU:
        return QStringLiteral("CPU");
    case SensorGroup::GPU:
        return QStringLiteral("GPU");
    case SensorGroup::Chip:
        return QStringLiteral("Chip");
    case SensorGroup::SSD:
        return QStringLiteral("SSD");
    case SensorGroup::Battery:
        return QStringLiteral("Battery");
    }
    // Reached only by a value outside the cases above; the empty name matches no group in
    // kGroupOrder, so groups() leaves such a reading out.
    return QString();
}

} // namespace

QList<Reading> readAll()
{
    QList<Reading> kept;
    for (const platform::TemperatureReading &reading : platform::TemperatureSource::shared().readAll()) {
        // A value that is not a number fails both tests and is dropped too.
        if (reading.celsius >= kMinimumCelsius && reading.celsius <= kMaximumCelsius)
            kept.append({reading.name, nameOf(reading.group), reading.celsius});
    }
    return kept;
}

QList<Group> groups()
{
    const QList<Reading> readings = readAll();
    QList<Group> result;
    for (const SensorGroup group : kGroupOrder) {
        const QString name = nameOf(group);
        Group summary{name, 0, 0, 0};
        double sum = 0;
        for (const Reading &reading : readings) {
            if (reading.group != name)
                continue;
            sum += reading.celsius;
            // The count still excludes this reading, so it must be raised afterwards. Readings of
            // 40, 60 and 50 give hottest 40, 60, 60 and an average of 150 / 3 = 50.
            summary.hottest = summary.count == 0 ? reading.celsius : std::max(summary.hottest, reading.celsius);
            ++summary.count;
        }
        // Skipping an empty group also keeps the division below from dividing by zero.
        if (summary.count == 0)
            continue;
        summary.average = sum / summary.count;
        result.append(summary);
    }
    return result;
}

} // namespace tarnbolt::TemperatureSensors
