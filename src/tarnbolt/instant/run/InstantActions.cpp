// Two quick actions answered on this computer without the agent service:
// the battery health report and what slows the machine down.

#include "tarnbolt/instant/run/InstantActions.h"

#include "util/format/ByteCount.h"
#include "platform/system/DiskSpace.h"

#include <QPointer>
#include <QStringList>

namespace tarnbolt {

// A reading without a battery becomes a failed report with the reason as its summary and no
// details. Past that check the variant has to hold a BatteryInfo, or std::get throws.
InstantReport batteryReport(const BatteryProbe::Result &reading)
{
    if (const auto *missing = std::get_if<BatteryProbe::NoBattery>(&reading))
        return {missing->description(), QString(), false};
    const BatteryInfo &battery = std::get<BatteryInfo>(reading);

    QStringList lines;
    // A missing condition is shown as "Normal", while a missing capacity or cycle count leaves its
    // line out.
    lines << QStringLiteral("Condition: ") + battery.condition.value_or(QStringLiteral("Normal"));
    if (battery.maximumCapacity)
        lines << QStringLiteral("Maximum capacity: %1%").arg(*battery.maximumCapacity);
    if (battery.cycles)
        lines << QStringLiteral("Cycle count: %1").arg(*battery.cycles);
    lines << QStringLiteral("Current charge: %1%").arg(battery.charge);
    lines << QStringLiteral("Power: ") + battery.status();

    const QString summary = battery.verdict() + QStringLiteral(" It's at %1% now.").arg(battery.charge);
    return {summary, lines.join(QLatin1Char('\n')), true};
}

InstantReport slownessReport(const MacLoad &load, std::optional<qint64> freeDiskBytes)
{
    QStringList lines;
    // A figure that could not be read is named as such in the details, whereas unknown disk space
    // is simply left out.
    lines << (load.cpuMeasured ? QString::asprintf("Processor: %.0f%% busy", load.cpuPercent)
                               : QStringLiteral("Processor: couldn't be read"));
    lines << (load.memoryMeasured ? QString::asprintf("Memory: %.0f%% in use", load.memoryPercent)
                                  : QStringLiteral("Memory: couldn't be read"));
    if (freeDiskBytes)
        lines << QStringLiteral("Free disk space: ")
                + platform::formatByteCount(*freeDiskBytes, platform::ByteCountStyle::file);
    for (const MacLoad::App &app : load.topApps) {
        // Megabytes are counted as 1024 × 1024 bytes, so 512 becomes 536870912.
        const auto memoryBytes = static_cast<qint64>(app.memoryMB * 1048576.0);
        lines << QStringLiteral("%1: %2% CPU, %3 memory")
                     .arg(app.name, QString::asprintf("%.0f", app.cpu),
                          platform::formatByteCount(memoryBytes, platform::ByteCountStyle::memory));
    }

    QString summary = load.verdict();
    // Added whatever the verdict says, since the verdict comes from the load alone and knows
    // nothing of the disk.
    if (freeDiskBytes && *freeDiskBytes < kNearlyFullDisk)
        summary += QStringLiteral(" Your disk is nearly full too, which slows everything down.");
    // Either figure is enough, but only if it was measured, and the limits themselves do not
    // count: 40% processor with 85% memory adds nothing, 41% with 10% does. The app named is the
    // first in the list, so the advice rests on the order in which the load delivers its apps.
    if (((load.cpuMeasured && load.cpuPercent > 40) || (load.memoryMeasured && load.memoryPercent > 85))
        && !load.topApps.isEmpty())
        summary += QStringLiteral(" Quitting ") + load.topApps.first().name + QStringLiteral(" would help most.");
    // Nothing read at all is a failed measurement, not a quiet machine.
    const bool measured = load.cpuMeasured || load.memoryMeasured;
    // One of the two readings makes the report a success; known disk space alone does not.
    return {summary, lines.join(QLatin1Char('\n')), measured};
}

InstantActions::InstantActions(InstantSink &sink, QObject *parent)
    : QObject(parent)
    , m_sink(sink)
{
}

// Shows one action in the sink from its opening step line to its final status. The parameters are
// taken by value because the coroutine keeps its own copies while suspended; references could
// dangle once the caller has returned.
QCoro::Task<> InstantActions::run(QString step, QString symbol, std::function<QCoro::Task<InstantReport>()> ready,
                                  platform::CancellationToken stop)
{
    // Taken before the wait, since this object may be deleted while `ready` runs.
    QPointer<InstantActions> self(this);
    const int line = m_sink.beginStep(step, symbol);
    InstantReport report;
    try {
        // The captures of a coroutine lambda live in the closure, not in the coroutine's own
        // frame. Holding `ready` here as a parameter keeps them alive until the task has finished.
        report = co_await ready();
    } catch (const std::exception &error) {
        // An exception becomes an ordinary failed report, so the step line is still closed and its
        // text reaches the user.
        report = {QString::fromUtf8(error.what()), QString(), false};
    }
    // Checked before `m_sink` is used again, because that member is reached through this object.
    // After a deletion or a cancel the report is dropped, and this coroutine neither closes the
    // step line nor clears the working state.
    if (!self || stop.isCancelled())
        co_return;
    m_sink.endStep(line, report.success ? AgentStepLine::State::done : AgentStepLine::State::failed);
    m_sink.setIsWorking(false);
    m_sink.setResultSummary(report.summary);
    m_sink.setCommandOutput(report.details);
    m_sink.setLastCommandDescription(step);
    m_sink.setStatus((report.success ? QStringLiteral("Done — ") : QStringLiteral("Failed: ")) + report.summary);
}

InstantAction InstantActions::batteryHealth()
{
    // Only describes the action: the probe starts when the lambda is called. It captures `this`,
    // so this object must still exist at that moment.
    return {QStringLiteral("Show my battery health info"), QStringLiteral("Reading your battery health"),
            QStringLiteral("battery.100.bolt"), [this]() -> QCoro::Task<InstantReport> {
                const BatteryProbe::Result reading = co_await BatteryProbe::read(m_sink.instantExecutor());
                co_return batteryReport(reading);
            }};
}

InstantAction InstantActions::slowness()
{
    return {QStringLiteral("Why is my computer slow right now?"), QStringLiteral("Checking what's slowing your computer"),
            QStringLiteral("gauge.with.dots.needle.67percent"), [this]() -> QCoro::Task<InstantReport> {
                const MacLoad load = co_await MacLoadProbe::measure(m_sink.instantExecutor());
                // The disk is asked only after the load measurement has finished, so its figure is
                // as fresh as the report.
                co_return slownessReport(load, platform::DiskSpace::shared().available());
            }};
}

} // namespace tarnbolt
