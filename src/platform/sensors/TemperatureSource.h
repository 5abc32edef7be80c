#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace tarnbolt::platform {

// The named groups the temperature sensors are sorted into.
enum class SensorGroup { CPU, GPU, Chip, SSD, Battery };

// One sensor's current value, as the kernel reports it.
struct TemperatureReading {
    QString name;       // the chip (or zone) and the sensor's label, e.g. "coretemp Core 0"
    SensorGroup group;  // what the sensor measures
    double celsius = 0; // degrees Celsius, unfiltered
};

// The machine's temperature sensors. Reads every sensor once per call,
// synchronously; may run on any thread and keeps nothing between calls.
class TemperatureSource {
public:
    virtual ~TemperatureSource() = default;

    // Every readable sensor, in the order the system lists them; empty when
    // nothing can be read. Never fails otherwise.
    virtual QList<TemperatureReading> readAll() const = 0;

    static TemperatureSource &shared();
    static std::unique_ptr<TemperatureSource> makeDefault();
};

// The Linux sensors under a sysfs root ("/sys", or a fixture tree in tests).
//
// Hardware monitoring chips (class/hwmon/hwmonN: `name`, `tempK_input` in
// millidegrees, optional `tempK_label`) are read first. Thermal zones
// (class/thermal/thermal_zoneN: `type`, `temp` in millidegrees) are read only
// when no chip gives a temperature: the kernel mirrors most zones as hwmon
// chips of the same name, and reading both would count a sensor twice.
//
// A chip is grouped by its driver name (a zone by its type):
//   CPU      coretemp, k10temp, k8temp, zenpower, via_cputemp, x86_pkg_temp,
//            and names that begin with "cpu"
//   GPU      amdgpu, radeon, nouveau, i915, xe, and names that begin with "gpu"
//   SSD      nvme, drivetemp
//   Battery  names that begin with "BAT" or contain "battery" in any case
//   Chip     everything else: acpitz, pch_*, iwlwifi_*, Super I/O and
//            board chips, SoC zones
class SysfsTemperatureSource final : public TemperatureSource {
public:
    explicit SysfsTemperatureSource(QString root = QStringLiteral("/sys"));

    QList<TemperatureReading> readAll() const override;

    // The group of a chip's driver name or a zone's type (the table above).
    static SensorGroup groupOf(const QString &chipName);

private:
    QString m_root;
};

} // namespace tarnbolt::platform
