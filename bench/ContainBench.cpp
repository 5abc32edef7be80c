// The cost of a contained first run (platform/containment/Containment.h)
// over a plain run of the same command through CommandExecutor, in turns:
// plain `true` against `true` contained (the helper's namespaces and
// overlays, the upper layers read, the scratch discarded), and a command
// that writes a new file in the home folder, contained, read and applied.
// Median and 90th percentile wall time of each; the contained run's cost
// over the plain one is the FIGURE (goal: under 30 ms on a quiet machine),
// printed with the load average at the start and the end of the turns: on a
// loaded machine the figure is the load's as much as the containment's.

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
#include <cstdio>
#include <optional>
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
    const double loadAtStart = loadAverage();
    std::vector<double> plain, contained, writing;
    for (int round = 0; round < rounds + 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        runThrough(executor, {}, QStringLiteral("true"));
        const double plainMs = timer.nsecsElapsed() / 1e6;

        timer.restart();
        std::optional<platform::ContainedRun> run = containment.prepare();
        if (!run) {
            std::fprintf(stderr, "no contained run: %s\n", qPrintable(containment.unavailableReason().value_or(QString())));
            return 1;
        }
        const CommandExecutor::CommandResult result = runThrough(executor, containment.launcher(*run), QStringLiteral("true"));
        if (platform::Containment::setUpFailure(result.exitCode, result.error)) {
            std::fprintf(stderr, "the containment failed: %s\n", qPrintable(result.error));
            return 1;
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
        if (round < 3)
            continue; // the first rounds warm the caches
        plain.push_back(plainMs);
        contained.push_back(containedMs);
        writing.push_back(writingMs);
    }
    std::printf("What the figures are: wall time of one command through CommandExecutor, %d rounds in turns\n"
                "  plain      `true` run plain\n"
                "  contained  `true` run contained: namespaces, overlays on %s, upper layers read, scratch discarded\n"
                "  writing    `echo > ~/new` contained, read and applied to the home folder\n\n",
                rounds, qPrintable(platform::Containment::writablePlaces().join(QStringLiteral(", "))));
    std::printf("plain      median %6.1f ms  p90 %6.1f ms\n", percentile(plain, 0.5), percentile(plain, 0.9));
    std::printf("contained  median %6.1f ms  p90 %6.1f ms\n", percentile(contained, 0.5), percentile(contained, 0.9));
    std::printf("writing    median %6.1f ms  p90 %6.1f ms\n", percentile(writing, 0.5), percentile(writing, 0.9));
    const double loadAtEnd = loadAverage();
    std::printf("load average %.2f at the start, %.2f at the end (%ld processors online)\n", loadAtStart, loadAtEnd,
                ::sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("FIGURE contained_run_cost_ms %.1f goal: under 30 on a quiet machine (load %.1f-%.1f)\n",
                percentile(contained, 0.5) - percentile(plain, 0.5), loadAtStart, loadAtEnd);
    std::printf("FIGURE contained_write_cost_ms %.1f (load %.1f-%.1f)\n", percentile(writing, 0.5) - percentile(plain, 0.5),
                loadAtStart, loadAtEnd);
    return 0;
}
