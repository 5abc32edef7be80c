/*
 * Builds a battery state from the small text files that each power supply has in its folder.
 * `battery` goes over the supplies twice, first to learn whether external power is online, then to
 * find the first usable battery and fill in its state. The helpers pass a missing or unreadable
 * file on as an empty optional, so one absent attribute leaves only its own field unset. The
 * `type` and `capacity` files are the exceptions: without them a battery is passed over.
 */
#include "platform/system/PowerSupplies.h"

#include "util/Shared.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tarnbolt::platform {

namespace {

// One attribute file of a supply, trimmed; nothing when it cannot be read.
std::optional<QString> attribute(const QDir &supply, const char *name)
{
    QFile file(supply.filePath(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A sysfs file can open and still fail when read, so the error is checked after reading as
    // well.
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromUtf8(data).trimmed();
}

// The whole trimmed text must be a decimal number; empty text or a trailing unit gives nothing.
std::optional<qint64> number(const QDir &supply, const char *name)
{
    const auto text = attribute(supply, name);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// A quotient of two attributes; nothing unless both read and the divisor is
// not 0. Rates may be signed (current_now is negative while discharging on
// many machines), so sizes are taken.
std::optional<double> ratio(const QDir &supply, const char *numerator, const char *denominator)
{
    const auto top = number(supply, numerator);
    const auto bottom = number(supply, denominator);
    if (!top || !bottom || *bottom == 0)
        return std::nullopt;
    return double(std::llabs(*top)) / double(std::llabs(*bottom));
}

// A missing attribute equals none of these texts and so ends as unknown.
BatteryState::Status statusOf(const std::optional<QString> &text)
{
    if (text == QLatin1String("Charging"))
        return BatteryState::Status::charging;
    if (text == QLatin1String("Discharging"))
        return BatteryState::Status::discharging;
    if (text == QLatin1String("Full"))
        return BatteryState::Status::full;
    if (text == QLatin1String("Not charging"))
        return BatteryState::Status::notCharging;
    return BatteryState::Status::unknown;
}

} // namespace

PowerSupplies::PowerSupplies(QString root)
    : m_root(std::move(root))
{
}

std::optional<BatteryState> PowerSupplies::battery() const
{
    const QDir root(m_root);
    // Entries of the class folder are links to the devices' folders.
    const QStringList names = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);

    // Gathered in a pass of its own, since a charger's folder may sort after the battery's, as
    // "USB0" does after "BAT0".
    bool externalPower = false;
    for (const QString &name : names) {
        const QDir supply(root.filePath(name));
        const QString type = attribute(supply, "type").value_or(QString());
        if ((type == QLatin1String("Mains") || type.startsWith(QLatin1String("USB")))
            && number(supply, "online") == 1)
            externalPower = true;
    }

    for (const QString &name : names) {
        const QDir supply(root.filePath(name));
        // An empty optional differs from every value, so a battery without a "scope" or "present"
        // file is still accepted, while a supply without a "type" is skipped.
        if (attribute(supply, "type") != QLatin1String("Battery")
            || attribute(supply, "scope") == QLatin1String("Device") || number(supply, "present") == 0)
            continue;
        const auto capacity = number(supply, "capacity");
        // The range is checked before narrowing to int; a battery that fails here gives way to the
        // next one.
        if (!capacity || *capacity < std::numeric_limits<int>::min() || *capacity > std::numeric_limits<int>::max())
            continue;

        BatteryState state;
        state.percent = int(*capacity);
        state.status = statusOf(attribute(supply, "status"));
        state.externalPower = externalPower;

        if (state.status == BatteryState::Status::discharging) {
            // Energy over power, like charge over current, gives hours: 30000000 / 12000000 is 2.5
            // hours, or 150 minutes. The second pair serves batteries that report charge instead
            // of energy.
            auto hours = ratio(supply, "energy_now", "power_now");
            if (!hours)
                hours = ratio(supply, "charge_now", "current_now");
            // Converting a double that does not fit an int is undefined, so a huge quotient from a
            // tiny rate leaves the field unset.
            if (hours && *hours * 60 < double(std::numeric_limits<int>::max()))
                state.minutesLeft = int(std::floor(*hours * 60));
        }

        auto full = ratio(supply, "energy_full", "energy_full_design");
        if (!full)
            full = ratio(supply, "charge_full", "charge_full_design");
        // For example 47600000 / 50000000 is 0.952, which rounds to 95 percent.
        if (full && *full * 100 < double(std::numeric_limits<int>::max()))
            state.maximumCapacityPercent = int(std::lround(*full * 100));

        if (const auto cycles = number(supply, "cycle_count");
            cycles && *cycles > 0 && *cycles <= std::numeric_limits<int>::max())
            state.cycleCount = int(*cycles);

        if (const auto health = attribute(supply, "health");
            health && !health->isEmpty() && *health != QLatin1String("Unknown"))
            state.health = *health;
        // The first battery that passes the checks is the answer; later ones are neither read nor
        // added up.
        return state;
    }
    return std::nullopt;
}

PowerSupplies &PowerSupplies::shared()
{
    return Shared<PowerSupplies>::get();
}

std::unique_ptr<PowerSupplies> PowerSupplies::makeDefault()
{
    return std::make_unique<PowerSupplies>();
}

} // namespace tarnbolt::platform
