// The temperature sensors, read from a sysfs tree the test builds.

#include "tarnbolt/tools/Temperatures.h"

#include "util/Shared.h"
#include "platform/sensors/TemperatureSource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarnbolt {
namespace {

using platform::SensorGroup;
using platform::SysfsTemperatureSource;
using platform::TemperatureSource;

// A fixture sysfs tree, put in place of the real one for the test's scope.
class FakeSysfs : public ::testing::Test {
protected:
    // Writes one sysfs file below the temporary root, with the trailing newline that sysfs files
    // end in. The ASSERT returns from this helper alone, so after a failed open the test records
    // the failure and still runs on.
    void write(const QString &path, const QByteArray &content)
    {
        const QString full = root.filePath(path);
        // Opening a file for writing does not create its folders, so they have to exist first.
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content + '\n');
    }

    // One hwmon chip: its driver name and its sensors as (label, millidegrees);
    // an empty label writes no label file.
    void chip(int number, const QByteArray &name, const QList<std::pair<QByteArray, QByteArray>> &sensors)
    {
        const QString folder = QStringLiteral("class/hwmon/hwmon%1/").arg(number);
        write(folder + QStringLiteral("name"), name);
        // Incremented before use, so the first sensor becomes temp1_input, not temp0_input.
        int index = 0;
        for (const auto &[label, value] : sensors) {
            ++index;
            write(folder + QStringLiteral("temp%1_input").arg(index), value);
            if (!label.isEmpty())
                write(folder + QStringLiteral("temp%1_label").arg(index), label);
        }
    }

    // One thermal zone: its type, which decides the group, and its value in millidegrees.
    void zone(int number, const QByteArray &type, const QByteArray &value)
    {
        write(QStringLiteral("class/thermal/thermal_zone%1/type").arg(number), type);
        write(QStringLiteral("class/thermal/thermal_zone%1/temp").arg(number), value);
    }

    // Must stay declared before `source`, whose initialiser reads root.path(). Members are
    // destroyed in reverse order, so the source is gone before the folder is removed.
    QTemporaryDir root;
    platform::SharedOverride<TemperatureSource> source{std::make_unique<SysfsTemperatureSource>(root.path())};
};

// What a group should hold: average and hottest in degrees, where the files hold millidegrees, and
// the number of readings that went into them.
struct Expected {
    QString name;
    double average;
    double hottest;
    int count;
};

// Compares by position, so the order of the groups is tested along with their values. The size
// check comes first and is fatal because the loop indexes `groups` by the length of `expected`.
void expectGroups(const QList<TemperatureSensors::Group> &groups, const std::vector<Expected> &expected)
{
    ASSERT_EQ(groups.size(), qsizetype(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name.toStdString());
        EXPECT_EQ(groups[i].name, expected[i].name);
        EXPECT_DOUBLE_EQ(groups[i].average, expected[i].average);
        EXPECT_DOUBLE_EQ(groups[i].hottest, expected[i].hottest);
        EXPECT_EQ(groups[i].count, expected[i].count);
    }
}

TEST_F(FakeSysfs, ChipsAreGroupedByDriverInTheFixedOrder)
{
    // The chip numbers are deliberately out of step with the group order, so the result can't come
    // from the order of the folders.
    chip(0, "BAT0", {{"", "31000"}});
    chip(1, "nvme", {{"Composite", "38000"}, {"Sensor 1", "42000"}});
    chip(2, "acpitz", {{"", "27800"}});
    chip(3, "amdgpu", {{"edge", "55000"}});
    chip(4, "coretemp", {{"Package id 0", "40000"}, {"Core 0", "50000"}, {"Core 1", "60000"}});
    chip(5, "iwlwifi_1", {{"", "45000"}});
    chip(6, "k10temp", {{"Tctl", "70000"}});
    chip(7, "drivetemp", {{"", "33000"}});
    chip(8, "pch_cannonlake", {{"", "51000"}});
    chip(9, "nouveau", {{"", "65000"}});
    // A thermal zone that mirrors a chip: not read while chips give values.
    zone(0, "x86_pkg_temp", "99000");

    // The CPU group joins two drivers: (40 + 50 + 60 + 70) / 4 = 55, hottest 70. Had the thermal
    // zone been read too, it would show five readings and a hottest of 99.
    expectGroups(TemperatureSensors::groups(), {
                                                   {"CPU", 55.0, 70.0, 4},
                                                   {"GPU", 60.0, 65.0, 2},
                                                   {"Chip", (27.8 + 45.0 + 51.0) / 3, 51.0, 3},
                                                   {"SSD", (38.0 + 42.0 + 33.0) / 3, 42.0, 3},
                                                   {"Battery", 31.0, 31.0, 1},
                                               });
}

TEST_F(FakeSysfs, OnlyReadingsFromFiveTo130DegreesCount)
{
    // Both limits are inclusive: 4.9 and 130.5 degrees are dropped, 5.0 and 130.0 stay, so the
    // average is (5 + 130) / 2 = 67.5.
    chip(0, "coretemp", {{"a", "4900"}, {"b", "5000"}, {"c", "130000"}, {"d", "130500"}, {"e", "-273000"}});
    // The GPU's single reading is out of range, so its group is left out and not listed with a
    // count of 0.
    chip(1, "amdgpu", {{"edge", "0"}});
    expectGroups(TemperatureSensors::groups(), {{"CPU", 67.5, 130.0, 2}});

    const QList<TemperatureSensors::Reading> readings = TemperatureSensors::readAll();
    ASSERT_EQ(readings.size(), 2);
    // A reading is named after its driver and its label, joined by a space.
    EXPECT_EQ(readings[0].name, QStringLiteral("coretemp b"));
    EXPECT_EQ(readings[1].name, QStringLiteral("coretemp c"));
}

TEST_F(FakeSysfs, UnreadableSensorsAreSkippedAndNumbersSortAsNumbers)
{
    // Sorted as text, hwmon10 would come before hwmon2; the expected list has it last.
    chip(10, "k10temp", {{"Tccd1", "61000"}});
    // A value that doesn't parse drops that sensor alone; the next one on the same chip is still
    // read.
    chip(2, "coretemp", {{"Core 0", "not a number"}, {"Core 1", "41000"}});
    write(QStringLiteral("class/hwmon/hwmon2/temp3_label"), "label without input");
    write(QStringLiteral("class/hwmon/hwmon3/temp1_input"), "44000"); // a chip without a name

    const QList<TemperatureSensors::Reading> readings = TemperatureSensors::readAll();
    QStringList names;
    for (const auto &reading : readings)
        names.append(reading.name);
    // The reading from the chip with neither name nor label falls back to "temp1", the stem of its
    // input file.
    EXPECT_EQ(names, (QStringList{"coretemp Core 1", "temp1", "k10temp Tccd1"}));
}

TEST_F(FakeSysfs, ThermalZonesStandInWhenNoChipGivesATemperature)
{
    // The chip is present but has no temp files: the zones step in for missing readings, not for
    // missing chips.
    chip(0, "BAT1", {}); // a chip without temperatures
    zone(0, "acpitz", "40000");
    zone(1, "x86_pkg_temp", "52000");
    zone(2, "battery", "30000");
    zone(3, "gpu-thermal", "48000");
    expectGroups(TemperatureSensors::groups(), {
                                                   {"CPU", 52.0, 52.0, 1},
                                                   {"GPU", 48.0, 48.0, 1},
                                                   {"Chip", 40.0, 40.0, 1},
                                                   {"Battery", 30.0, 30.0, 1},
                                               });
}

TEST_F(FakeSysfs, NoSensorsGiveNoGroups)
{
    // At this point the root is empty, without even a class folder.
    EXPECT_TRUE(TemperatureSensors::groups().isEmpty());
    // A chip whose one value is out of range leaves no group either.
    chip(0, "coretemp", {{"Core 0", "200000"}});
    EXPECT_TRUE(TemperatureSensors::groups().isEmpty());
}

TEST(SysfsTemperatureSource, MissingRootReadsNothing)
{
    EXPECT_TRUE(SysfsTemperatureSource(QStringLiteral("/nonexistent/tarnbolt-sysfs")).readAll().isEmpty());
}

// Unknown driver names end up in Chip, which is why nct6775 is there. Case matters for the battery
// prefix: "BAT0" is a Battery, while "bat" is a Chip.
TEST(SysfsTemperatureSource, DriverNamesMapToGroups)
{
    const std::vector<std::pair<QString, SensorGroup>> cases = {
        {"coretemp", SensorGroup::CPU},     {"k10temp", SensorGroup::CPU},     {"zenpower", SensorGroup::CPU},
        {"cpu_thermal", SensorGroup::CPU},  {"amdgpu", SensorGroup::GPU},      {"radeon", SensorGroup::GPU},
        {"nouveau", SensorGroup::GPU},      {"nvme", SensorGroup::SSD},        {"drivetemp", SensorGroup::SSD},
        {"BAT0", SensorGroup::Battery},     {"sbs-battery", SensorGroup::Battery}, {"acpitz", SensorGroup::Chip},
        {"pch_skylake", SensorGroup::Chip}, {"nct6775", SensorGroup::Chip},    {"bat", SensorGroup::Chip},
    };
    for (const auto &[name, group] : cases)
        EXPECT_EQ(SysfsTemperatureSource::groupOf(name), group) << name.toStdString();
}

} // namespace
} // namespace tarnbolt
