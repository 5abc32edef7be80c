// Two quick actions answered on this computer without the agent service:
// the battery health report and what slows the machine down. Each looks like
// any other request to the views: one step line, a summary, details and the
// final status.

#include "tarnbolt/model/InstantReports.h"
#include "tarnbolt/model/TarnboltModel.h"

#include "util/format/ByteCount.h"
#include "platform/system/DiskSpace.h"

#include <QPointer>
#include <QStringList>

namespace tarnbolt {

// Turns a probe result into summary, details and success flag. A missing battery gives a failed
// report with the reason as its summary and no details.
InstantReport batteryReport(const BatteryProbe::Result &reading)
{
    if (const auto *missing = std::get_if<BatteryProbe::NoBattery>(&reading))
        return {missing->description(), QString(), false};
    // NoBattery has been ruled out above; std::get would throw if the variant held anything but a
    // BatteryInfo.
    const BatteryInfo &battery = std::get<BatteryInfo>(reading);

    QStringList lines;
    lines << QStringLiteral("Condition: ") + battery.condition.value_or(QStringLiteral("Normal"));
    // Capacity and cycle count are optional, and their lines are left out when absent. The last %
    // in the pattern has no digit after it, so arg() leaves it as a percent sign.
    if (battery.maximumCapacity)
        lines << QStringLiteral("Maximum capacity: %1%").arg(*battery.maximumCapacity);
    if (battery.cycles)
        lines << QStringLiteral("Cycle count: %1").arg(*battery.cycles);
    lines << QStringLiteral("Current charge: %1%").arg(battery.charge);
    lines << QStringLiteral("Power: ") + battery.status();

    const QString summary = battery.verdict() + QStringLiteral(" It's at %1% now.").arg(battery.charge);
    return {summary, lines.join(QLatin1Char('\n')), true};
}

// Builds the details line by line and the summary from the verdict plus advice. A reading that
// failed still gets its line, so the user sees what is unknown.
InstantReport slownessReport(const MacLoad &load, std::optional<qint64> freeDiskBytes)
{
    QStringList lines;
    lines << (load.cpuMeasured ? QString::asprintf("Processor: %.0f%% busy", load.cpuPercent)
                               : QStringLiteral("Processor: couldn't be read"));
    lines << (load.memoryMeasured ? QString::asprintf("Memory: %.0f%% in use", load.memoryPercent)
                                  : QStringLiteral("Memory: couldn't be read"));
    if (freeDiskBytes)
        lines << QStringLiteral("Free disk space: ")
                + platform::formatByteCount(*freeDiskBytes, platform::ByteCountStyle::file);
    for (const MacLoad::App &app : load.topApps) {
        // Converts units of 1048576 bytes to a byte count: 512 becomes 536870912.
        const auto memoryBytes = static_cast<qint64>(app.memoryMB * 1048576.0);
        // The three-argument arg() replaces all markers in one pass, so an app name that contains
        // "%2" is not itself filled in.
        lines << QStringLiteral("%1: %2% CPU, %3 memory")
                     .arg(app.name, QString::asprintf("%.0f", app.cpu),
                          platform::formatByteCount(memoryBytes, platform::ByteCountStyle::memory));
    }

    QString summary = load.verdict();
    if (freeDiskBytes && *freeDiskBytes < kNearlyFullDisk)
        summary += QStringLiteral(" Your disk is nearly full too, which slows everything down.");
    // Each limit counts only if its value was measured, and first() needs a list that is not
    // empty. The unrounded value is compared: 40.4 is shown as 40% busy yet is over the limit.
    if (((load.cpuMeasured && load.cpuPercent > 40) || (load.memoryMeasured && load.memoryPercent > 85))
        && !load.topApps.isEmpty())
        summary += QStringLiteral(" Quitting ") + load.topApps.first().name + QStringLiteral(" would help most.");
    // Nothing read at all is a failed measurement, not a quiet machine.
    const bool measured = load.cpuMeasured || load.memoryMeasured;
    return {summary, lines.join(QLatin1Char('\n')), measured};
}

void TarnboltModel::runInstant(const QString &request, const QString &step, const QString &symbol,
                               std::function<QCoro::Task<InstantReport>()> ready)
{
    // Only one request runs at a time; a call during another one is dropped, not queued.
    if (m_isWorking)
        return;

    setIsWorking(true);
    setPendingAgentSession(std::nullopt);
    setAnswerOptions({});
    setFollowUpSession(std::nullopt);
    setLastRequest(request);
    setPrompt(QString());
    setLastUndoCommand(std::nullopt); // an instant action leaves nothing to undo
    clearPreviousResult();

    // Comes last: a QCoro task starts at once, so finishInstant adds its step line during this
    // call, and clearing the old result afterwards would wipe it. The returned task is not
    // awaited; the coroutine goes on by itself.
    finishInstant(step, symbol, std::move(ready), beginRequest());
}

// Parameters are taken by value because the caller returns at the first wait. Holding ready in
// this frame also keeps the lambda's captures alive while the coroutine it started is suspended.
QCoro::Task<> TarnboltModel::finishInstant(QString step, QString symbol,
                                           std::function<QCoro::Task<InstantReport>()> ready,
                                           platform::CancellationToken stop)
{
    QPointer<TarnboltModel> self(this);
    const int line = beginStep(step, symbol);
    InstantReport report;
    // A std::exception from the probe becomes a failed report with its message as the summary, so
    // the request still ends and the working flag is cleared.
    try {
        report = co_await ready();
    } catch (const std::exception &error) {
        report = {QString::fromUtf8(error.what()), QString(), false};
    }
    // After a stop, or once the model is gone, the report is dropped and no state is written.
    if (!self || stop.isCancelled())
        co_return;
    endStep(line, report.success ? AgentStepLine::State::done : AgentStepLine::State::failed);
    setIsWorking(false);
    setResultSummary(report.summary);
    setCommandOutput(report.details);
    setLastCommandDescription(step);
    setStatus((report.success ? QStringLiteral("Done — ") : QStringLiteral("Failed: ")) + report.summary);
}

void TarnboltModel::showBatteryHealth()
{
    runInstant(QStringLiteral("Show my battery health info"), QStringLiteral("Reading your battery health"),
               QStringLiteral("battery.100.bolt"), [this]() -> QCoro::Task<InstantReport> {
                   // The model is used only to start the probe; the code after the wait works on
                   // the reading alone, so it does not need the model to be still there.
                   const BatteryProbe::Result reading = co_await BatteryProbe::read(*commandExecutor);
                   co_return batteryReport(reading);
               });
}

void TarnboltModel::explainSlowness()
{
    runInstant(QStringLiteral("Why is my computer slow right now?"), QStringLiteral("Checking what's slowing your computer"),
               QStringLiteral("gauge.with.dots.needle.67percent"), [this]() -> QCoro::Task<InstantReport> {
                   const MacLoad load = co_await MacLoadProbe::measure(*commandExecutor);
                   // Free space is asked for after the load was measured; when it has no value,
                   // the report leaves out the disk line and the disk advice.
                   co_return slownessReport(load, platform::DiskSpace::shared().available());
               });
}

} // namespace tarnbolt
