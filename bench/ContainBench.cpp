// The cost of a contained first run (platform/containment/Containment.h)
// over a plain run of the same command through CommandExecutor, in turns:
// plain `true` against `true` contained (the helper's namespaces and
// overlays, the upper layers read, the scratch discarded), and a command
// that writes a new file in the home folder, contained, read and applied.
// A command that opens a file 2,000 times gives what the filter costs an
// open (every open of a contained command goes past its listener, which
// looks for a pipe, a terminal or a device of another program's). Median
// and 90th percentile wall time of each; the contained run's cost over the
// plain one is the FIGURE (goal: under 30 ms on a quiet machine), printed
// with the load average at the start and the end of the turns: on a loaded
// machine the figure is the load's as much as the containment's. With
// --at-load the turns run again with every processor kept busy (on a machine
// of one's own: it takes every processor from everything else meanwhile).

#include "BenchSupport.h"

#include "tarnbolt/tools/CommandExecutor.h"
#include "tarnbolt/shell/ContainedCommand.h"

#include "platform/containment/ContainedLayer.h"
#include "platform/containment/Containment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace tarnbolt;

namespace {

CommandExecutor::CommandResult runThrough(CommandExecutor &executor, const QStringList &launcher, const QString &command)
{
    return QCoro::waitFor(executor.executeThrough(launcher, command, 30.0, {}));
}

// The load average over the last minute, as /proc/loadavg gives it.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// Wall times of one pass of turns, in milliseconds.
struct Turns {
    std::vector<double> plain, contained, writing, opens, opensPlain;
};

// Keeps every processor busy while it lives: the machine at load.
class BusyProcessors {
public:
    BusyProcessors()
    {
        for (long n = ::sysconf(_SC_NPROCESSORS_ONLN); n > 0; --n)
            m_threads.emplace_back([this] {
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyProcessors()
    {
        m_stop = true;
        for (std::thread &thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// The command that opens files: the shell itself opens one 2,000 times.
constexpr int kOpens = 2000;
const QString kOpening = QStringLiteral("repeat %1 { : < /etc/hostname }").arg(kOpens);

bool measure(int rounds, platform::LinuxContainment &containment, CommandExecutor &executor, Turns &turns)
{
    for (int round = 0; round < rounds + 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        runThrough(executor, {}, QStringLiteral("true"));
        const double plainMs = timer.nsecsElapsed() / 1e6;

        timer.restart();
        std::optional<platform::ContainedRun> run = containment.prepare();
        if (!run) {
            std::fprintf(stderr, "no contained run: %s\n", qPrintable(containment.unavailableReason().value_or(QString())));
            return false;
        }
        const CommandExecutor::CommandResult result = runThrough(executor, containment.launcher(*run), QStringLiteral("true"));
        if (platform::Containment::setUpFailure(result.exitCode, result.error)) {
            std::fprintf(stderr, "the containment failed: %s\n", qPrintable(result.error));
            return false;
        }
        const platform::ContainedLayer::Reading reading = platform::ContainedLayer::read(*run);
        if (!reading.empty())
            std::fprintf(stderr, "`true` wrote %lld entries\n", static_cast<long long>(reading.entries.size()));
        platform::ContainedLayer::discard(*run);
        const double containedMs = timer.nsecsElapsed() / 1e6;

        timer.restart();
        run = containment.prepare();
        runThrough(executor, containment.launcher(*run), QStringLiteral("echo %1 > ~/written-%1").arg(round));
        const platform::ContainedLayer::Reading written = platform::ContainedLayer::read(*run);
        platform::ContainedLayer::apply(*run, written);
        const double writingMs = timer.nsecsElapsed() / 1e6;

        // Every open goes past the filter's listener: their cost.
        timer.restart();
        runThrough(executor, {}, kOpening);
        const double opensPlainMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        run = containment.prepare();
        runThrough(executor, containment.launcher(*run), kOpening);
        platform::ContainedLayer::discard(*run);
        const double opensMs = timer.nsecsElapsed() / 1e6;
        if (round < 3)
            continue; // the first rounds warm the caches
        turns.plain.push_back(plainMs);
        turns.contained.push_back(containedMs);
        turns.writing.push_back(writingMs);
        turns.opens.push_back(opensMs);
        turns.opensPlain.push_back(opensPlainMs);
    }
    return true;
}

void print(const char *condition, const Turns &turns, double loadAtStart, double loadAtEnd)
{
    const double plain = percentile(turns.plain, 0.5);
    const double contained = percentile(turns.contained, 0.5);
    std::printf("%s (load average %.2f at the start, %.2f at the end, %ld processors online)\n", condition, loadAtStart,
                loadAtEnd, ::sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("  plain      median %6.1f ms  p90 %6.1f ms\n", plain, percentile(turns.plain, 0.9));
    std::printf("  contained  median %6.1f ms  p90 %6.1f ms\n", contained, percentile(turns.contained, 0.9));
    std::printf("  writing    median %6.1f ms  p90 %6.1f ms\n", percentile(turns.writing, 0.5), percentile(turns.writing, 0.9));
    std::printf("  opens      median %6.1f ms  p90 %6.1f ms (plain %.1f ms)\n", percentile(turns.opens, 0.5),
                percentile(turns.opens, 0.9), percentile(turns.opensPlain, 0.5));
    // What an open costs contained beyond a plain one, the start of the run left out.
    const double perOpenUs = ((percentile(turns.opens, 0.5) - contained) - (percentile(turns.opensPlain, 0.5) - plain))
        * 1000.0 / kOpens;
    std::printf("FIGURE contained_run_cost_ms%s %.1f goal: under 30 on a quiet machine (load %.1f-%.1f)\n",
                std::strcmp(condition, "at load") == 0 ? "_at_load" : "", contained - plain, loadAtStart, loadAtEnd);
    std::printf("FIGURE contained_write_cost_ms%s %.1f (load %.1f-%.1f)\n", std::strcmp(condition, "at load") == 0 ? "_at_load" : "",
                percentile(turns.writing, 0.5) - plain, loadAtStart, loadAtEnd);
    std::printf("FIGURE contained_open_cost_us%s %.1f (load %.1f-%.1f)\n\n", std::strcmp(condition, "at load") == 0 ? "_at_load" : "",
                perOpenUs, loadAtStart, loadAtEnd);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    const QString home = scratch.path() + QStringLiteral("/home");
    QDir().mkpath(home + QStringLiteral("/.local/share/tarnbolt"));
    qputenv("HOME", home.toUtf8());
    qputenv("TARNBOLT_DATA_DIR", (home + QStringLiteral("/.local/share/tarnbolt")).toUtf8());

    platform::LinuxContainment containment;
    CommandExecutor executor;
    const int rounds = bench::iterations(200);
    const bool atLoad = app.arguments().contains(QStringLiteral("--at-load"));
    std::printf("What the figures are: wall time of one command through CommandExecutor, %d rounds in turns,\n"
                "as the machine is%s\n"
                "  plain      `true` run plain\n"
                "  contained  `true` run contained: namespaces, overlays on %s, upper layers read, scratch discarded\n"
                "  writing    `echo > ~/new` contained, read and applied to the home folder\n"
                "  opens      the shell opening a file %d times, contained (each open seen by the filter)\n\n",
                rounds, atLoad ? ", then with every processor kept busy (at load)" : "",
                qPrintable(platform::Containment::writablePlaces().join(QStringLiteral(", "))), kOpens);
    for (const char *condition : {"as the machine is", "at load"}) {
        std::optional<BusyProcessors> busy;
        if (std::strcmp(condition, "at load") == 0) {
            if (!atLoad)
                break;
            busy.emplace();
        }
        const double loadAtStart = loadAverage();
        Turns turns;
        if (!measure(rounds, containment, executor, turns))
            return 1;
        print(condition, turns, loadAtStart, loadAverage());
    }
    return 0;
}
