#include "tarnbolt/notch/Probes.h"

#include "platform/system/PowerSupplies.h"
#include "platform/system/ProcFs.h"
#include "platform/system/RunningApplications.h"
#include "util/time/Clock.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

namespace tarnbolt {

namespace {

// One look at the kernel's counters.
struct Sample {
    std::optional<platform::CpuTimes> cpu;
    std::vector<platform::ProcessStat> processes;
    std::optional<platform::MemoryInfo> memory;
};

Sample takeSample(const platform::ProcFs &proc, bool withMemory)
{
    Sample sample{proc.cpuTimes(), proc.processes(), std::nullopt};
    if (withMemory)
        sample.memory = proc.memory();
    return sample;
}

double clampedShare(double value)
{
    return std::clamp(value, 0.0, 100.0);
}

// Processor in use between the two samples: 100 minus the idle share; none
// when the counters could not be read or did not move.
std::optional<double> cpuPercent(const Sample &before, const Sample &after)
{
    if (!before.cpu || !after.cpu || after.cpu->total <= before.cpu->total || after.cpu->idle < before.cpu->idle)
        return std::nullopt;
    const double idle = 100.0 * double(after.cpu->idle - before.cpu->idle)
                        / double(after.cpu->total - before.cpu->total);
    return clampedShare(100.0 - idle);
}

// Memory in use: 100 minus the share that is available; none when it could
// not be read.
std::optional<double> memoryPercent(const Sample &after)
{
    if (!after.memory || after.memory->totalKB == 0)
        return std::nullopt;
    const double available = 100.0 * double(after.memory->availableKB) / double(after.memory->totalKB);
    return clampedShare(100.0 - available);
}

// A process as the charging works with it.
struct Row {
    qint32 ppid = 0;
    double cpu = 0; // percent of one processor over the interval
    double rssKB = 0;
};

// The process table of the second sample, each process with its share of
// one processor over the interval (as top and ps count it). A process not
// in the first sample, or whose counter went back (a new process under a
// reused number), started within the interval: all its time counts.
std::map<qint32, Row> processTable(const Sample &before, const Sample &after)
{
    // Clock ticks one processor had between the samples.
    double ticksPerProcessor = 0;
    if (before.cpu && after.cpu && after.cpu->total > before.cpu->total && after.cpu->processors > 0)
        ticksPerProcessor = double(after.cpu->total - before.cpu->total) / after.cpu->processors;

    std::map<qint32, quint64> earlier;
    for (const auto &process : before.processes)
        earlier[process.pid] = process.cpuTicks;

    std::map<qint32, Row> table;
    for (const auto &process : after.processes) {
        const auto found = earlier.find(process.pid);
        const quint64 start = found != earlier.end() && found->second <= process.cpuTicks ? found->second : 0;
        const double cpu = ticksPerProcessor > 0 ? 100.0 * double(process.cpuTicks - start) / ticksPerProcessor : 0;
        table[process.pid] = Row{process.ppid, cpu, double(process.rssKB)};
    }
    return table;
}

// Charges every process to the nearest listed application among itself and
// its ancestors, up to 8 generations up, stopping at process 1 or 0; the
// three applications with the most processor time, busiest first. Neither
// this program nor the desktop's file manager is listed, however busy.
QList<MacLoad::App> topApps(const std::map<qint32, Row> &table,
                            const QList<platform::DesktopApplication> &running)
{
    const qint64 ownPid = QCoreApplication::applicationPid();
    std::map<qint32, QString> applications;
    for (const auto &application : running) {
        if (application.fileManager || application.pid == ownPid || application.pid <= 0
            || application.pid > std::numeric_limits<qint32>::max())
            continue;
        applications[qint32(application.pid)] = application.name;
    }

    struct Totals {
        qint32 pid = 0;
        double cpu = 0;
        double rssKB = 0;
    };
    std::map<qint32, Totals> totals;
    for (const auto &[pid, row] : table) {
        qint32 current = pid;
        int steps = 0;
        while (!applications.count(current) && steps < 8) {
            const auto parent = table.find(current);
            if (parent == table.end() || parent->second.ppid <= 1)
                break;
            current = parent->second.ppid;
            ++steps;
        }
        if (!applications.count(current))
            continue;
        Totals &sum = totals[current];
        sum.pid = current;
        sum.cpu += row.cpu;
        sum.rssKB += row.rssKB;
    }

    std::vector<Totals> ranked;
    for (const auto &[pid, sum] : totals)
        ranked.push_back(sum);
    std::stable_sort(ranked.begin(), ranked.end(), [](const Totals &a, const Totals &b) { return a.cpu > b.cpu; });

    QList<MacLoad::App> top;
    for (std::size_t i = 0; i < ranked.size() && i < 3; ++i) {
        const QString &name = applications.at(ranked[i].pid);
        top.push_back(MacLoad::App{ranked[i].pid, name.isEmpty() ? QStringLiteral("App") : name, ranked[i].cpu,
                                   ranked[i].rssKB / 1024.0});
    }
    return top;
}

// Hours and minutes as "3:05".
QString hoursAndMinutes(int minutes)
{
    return QString::number(minutes / 60) + QLatin1Char(':')
           + QString::number(minutes % 60).rightJustified(2, QLatin1Char('0'));
}

BatteryInfo batteryInfo(const platform::BatteryState &state)
{
    using Status = platform::BatteryState::Status;
    BatteryInfo info;
    info.charge = state.percent;
    info.charging = state.status == Status::charging;
    info.onPower = state.externalPower;
    if (state.status == Status::discharging && state.minutesLeft && *state.minutesLeft > 0)
        info.timeLeft = hoursAndMinutes(*state.minutesLeft);
    info.maximumCapacity = state.maximumCapacityPercent;
    info.cycles = state.cycleCount;
    // The kernel calls a healthy battery "Good"; the cards and reports know
    // it as "Normal".
    if (state.health)
        info.condition = *state.health == QLatin1String("Good") ? QStringLiteral("Normal") : *state.health;
    return info;
}

} // namespace

QCoro::Task<MacLoad> MacLoadProbe::measure(CommandExecutor &)
{
    const platform::ProcFs &proc = platform::ProcFs::shared();
    const auto first = [&proc] { return takeSample(proc, false); };
    const auto second = [&proc] { return takeSample(proc, true); };
    const Sample before = co_await QtConcurrent::run(first);
    co_await platform::Clock::shared().sleep(std::chrono::seconds(1));
    const Sample after = co_await QtConcurrent::run(second);

    MacLoad load;
    const std::optional<double> cpu = cpuPercent(before, after);
    const std::optional<double> memory = memoryPercent(after);
    load.cpuPercent = cpu.value_or(0);
    load.cpuMeasured = cpu.has_value();
    load.memoryPercent = memory.value_or(0);
    load.memoryMeasured = memory.has_value();
    load.topApps = topApps(processTable(before, after), platform::RunningApplications::shared().list());
    co_return load;
}

BatteryProbe::NoBattery::NoBattery()
    : DescribedError(QStringLiteral("This computer doesn't have a battery."))
{
}

QCoro::Task<BatteryProbe::Result> BatteryProbe::read(CommandExecutor &)
{
    const platform::PowerSupplies &supplies = platform::PowerSupplies::shared();
    const auto readBattery = [&supplies] { return supplies.battery(); };
    const auto state = co_await QtConcurrent::run(readBattery);
    if (!state)
        co_return Result(NoBattery());
    co_return Result(batteryInfo(*state));
}

} // namespace tarnbolt
