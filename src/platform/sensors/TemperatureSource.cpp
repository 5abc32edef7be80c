/*
 * Reads the machine's temperatures from a sysfs tree and sorts them into groups by driver or zone
 * name. readAll() lists numbered folders, reads each attribute as a line of text and turns
 * millidegrees into degrees; thermal zones are a second source, used when the monitoring chips
 * give nothing. A value that cannot be read is skipped, not reported as zero. Apart from the root
 * path set at construction nothing is kept, so each call reads the values afresh.
 */
#include "platform/sensors/TemperatureSource.h"

#include "util/Shared.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace tarnbolt::platform {

namespace {

// The first line of a sysfs attribute, or nothing when it cannot be read.
std::optional<QString> readAttribute(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readLine(4096);
    // An attribute may open and still fail on reading. An empty line without an error is a valid,
    // empty attribute.
    if (bytes.isEmpty() && file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromUtf8(bytes).trimmed();
}

// A temperature attribute in millidegrees, as degrees.
std::optional<double> readMillidegrees(const QString &path)
{
    const std::optional<QString> text = readAttribute(path);
    if (!text)
        return std::nullopt;
    bool ok = false;
    // The whole text must be a number: "45500" gives 45.5 degrees and "-5000" gives -5, while
    // empty text gives nothing.
    const qlonglong value = text->toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<double>(value) / 1000.0;
}

// The entries of `folder` whose whole name matches `pattern` (which captures
// one number), in the number's order (hwmon2 before hwmon10).
QList<std::pair<int, QString>> numberedEntries(const QString &folder, const QString &pattern)
{
    const QRegularExpression matcher(QRegularExpression::anchoredPattern(pattern));
    QList<std::pair<int, QString>> entries;
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = matcher.match(name);
        if (match.hasMatch())
            entries.append({match.captured(1).toInt(), name});
    }
    // The list arrives sorted by name, with hwmon10 ahead of hwmon2; equal numbers keep that
    // order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    return entries;
}

} // namespace

TemperatureSource &TemperatureSource::shared()
{
    return Shared<TemperatureSource>::get();
}

std::unique_ptr<TemperatureSource> TemperatureSource::makeDefault()
{
    return std::make_unique<SysfsTemperatureSource>();
}

SysfsTemperatureSource::SysfsTemperatureSource(QString root)
    : m_root(std::move(root))
{
}

SensorGroup SysfsTemperatureSource::groupOf(const QString &chipName)
{
    // Built once on first use; C++ makes other threads wait meanwhile, as readAll() may run on
    // several.
    static const QStringList cpuDrivers = {QStringLiteral("coretemp"), QStringLiteral("k10temp"),
                                           QStringLiteral("k8temp"), QStringLiteral("zenpower"),
                                           QStringLiteral("via_cputemp"), QStringLiteral("x86_pkg_temp")};
    static const QStringList gpuDrivers = {QStringLiteral("amdgpu"), QStringLiteral("radeon"),
                                           QStringLiteral("nouveau"), QStringLiteral("i915"), QStringLiteral("xe")};
    static const QStringList ssdDrivers = {QStringLiteral("nvme"), QStringLiteral("drivetemp")};

    // The tests run in order and the first match wins: "cpu_battery" is CPU, although it contains
    // "battery".
    if (cpuDrivers.contains(chipName) || chipName.startsWith(QLatin1String("cpu")))
        return SensorGroup::CPU;
    if (gpuDrivers.contains(chipName) || chipName.startsWith(QLatin1String("gpu")))
        return SensorGroup::GPU;
    if (ssdDrivers.contains(chipName))
        return SensorGroup::SSD;
    if (chipName.startsWith(QLatin1String("BAT")) || chipName.contains(QLatin1String("battery"), Qt::CaseInsensitive))
        return SensorGroup::Battery;
    return SensorGroup::Chip;
}

QList<TemperatureReading> SysfsTemperatureSource::readAll() const
{
    QList<TemperatureReading> readings;

    const QString hwmonFolder = m_root + QStringLiteral("/class/hwmon");
    for (const auto &chipEntry : numberedEntries(hwmonFolder, QStringLiteral("hwmon(\\d+)"))) {
        const QString chipFolder = hwmonFolder + QLatin1Char('/') + chipEntry.second;
        // A chip without a readable name goes on as a nameless one: its group is Chip and its
        // readings carry the sensor part alone.
        const QString chip = readAttribute(chipFolder + QStringLiteral("/name")).value_or(QString());
        const SensorGroup group = groupOf(chip);
        for (const auto &[index, inputName] : numberedEntries(chipFolder, QStringLiteral("temp(\\d+)_input"))) {
            const std::optional<double> celsius = readMillidegrees(chipFolder + QLatin1Char('/') + inputName);
            if (!celsius)
                continue;
            // The label belongs to the input of the same number: temp3_input goes with
            // temp3_label.
            const QString label = readAttribute(chipFolder + QStringLiteral("/temp%1_label").arg(index))
                                      .value_or(QString());
            // Without a label the number names the sensor, so temp2_input of nvme becomes "nvme
            // temp2".
            const QString sensor = label.isEmpty() ? QStringLiteral("temp%1").arg(index) : label;
            readings.append({chip.isEmpty() ? sensor : chip + QLatin1Char(' ') + sensor, group, *celsius});
        }
    }
    // One chip reading is enough to leave the zones out.
    if (!readings.isEmpty())
        return readings;

    const QString thermalFolder = m_root + QStringLiteral("/class/thermal");
    for (const auto &zoneEntry : numberedEntries(thermalFolder, QStringLiteral("thermal_zone(\\d+)"))) {
        const QString zoneFolder = thermalFolder + QLatin1Char('/') + zoneEntry.second;
        const std::optional<double> celsius = readMillidegrees(zoneFolder + QStringLiteral("/temp"));
        if (!celsius)
            continue;
        // Without a readable type the folder name, such as thermal_zone3, serves as the name and
        // falls into the Chip group.
        const QString type = readAttribute(zoneFolder + QStringLiteral("/type")).value_or(zoneEntry.second);
        readings.append({type, groupOf(type), *celsius});
    }
    return readings;
}

} // namespace tarnbolt::platform
