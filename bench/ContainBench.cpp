// The cost of a contained first run (platform/containment/Containment.h)
// over a plain run of the same command through CommandExecutor, in turns:
// plain `true` against `true` contained (the helper's namespaces and
// overlays, the upper layers read, the scratch discarded), and a command
// that writes a new file in the home folder, contained, read and applied;
// then `true` contained with a tmpfs mounted below /tmp (as an AppImage
// mounts itself), through fuse-overlayfs where it runs and shaped without
// it (in a mount namespace of the benchmark's own).
// Median and 90th percentile wall time of each; the contained run's cost
// over the plain one is the FIGURE (goal: under 30 ms on a quiet machine,
// with the mount too), printed with the load average at the start and the
// end of the turns: on a loaded machine the figure is the load's as much as
// the containment's. `--busy N` runs N busy loops beside the turns, for the
// figure at load.

#include "BenchSupport.h"

#include "tarnbolt/tools/CommandExecutor.h"
#include "tarnbolt/shell/ContainedCommand.h"

#include "platform/containment/ContainedLayer.h"
#include "platform/containment/Containment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <optional>
#include <vector>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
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

// A mount namespace of the benchmark's own, where it may mount a tmpfs below
// /tmp (root; others in a user namespace mapped to root): false where none
// can be had. Before any thread starts.
bool ownMountNamespace()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (uid != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
        const auto put = [](const char *path, const std::string &text) {
            QFile file(QString::fromLatin1(path));
            return file.open(QIODevice::WriteOnly) && file.write(text.data(), qint64(text.size())) == qint64(text.size());
        };
        put("/proc/self/setgroups", "deny");
        if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n")
            || !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
            return false;
    } else if (uid != 0 || ::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Busy loops beside the rounds, for the figure at load: one process each.
std::vector<pid_t> busyLoops(int count)
{
    std::vector<pid_t> loops;
    for (int n = 0; n < count; ++n) {
        const pid_t loop = ::fork();
        if (loop == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outliving the benchmark
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        if (loop > 0)
            loops.push_back(loop);
    }
    return loops;
}

} // namespace

int main(int argc, char **argv)
{
    // --busy N: N busy loops run beside the rounds (the figure at load).
    int busy = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--busy") == 0)
            busy = std::atoi(argv[i + 1]);
    }
    const bool mountable = ownMountNamespace();
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    const QString home = scratch.path() + QStringLiteral("/home");
    QDir().mkpath(home + QStringLiteral("/.local/share/tarnbolt"));
    qputenv("HOME", home.toUtf8());
    qputenv("TARNBOLT_DATA_DIR", (home + QStringLiteral("/.local/share/tarnbolt")).toUtf8());
    // An AppImage's mount below /tmp, made for the rounds that want it.
    const QByteArray below = QStringLiteral("/tmp/.mount_tarnbolt-bench-%1").arg(::getpid()).toUtf8();
    if (mountable)
        QDir().mkpath(QString::fromUtf8(below));

    platform::LinuxContainment containment;
    CommandExecutor executor;
    const int rounds = bench::iterations(200);
    const std::vector<pid_t> loops = busyLoops(busy);
    const double loadAtStart = loadAverage();
    // `true` contained; whether fuse-overlayfs served a place; its wall time (< 0: it failed).
    const auto containedTrue = [&](bool &fuse) {
        QElapsedTimer timer;
        timer.start();
        std::optional<platform::ContainedRun> run = containment.prepare();
        if (!run) {
            std::fprintf(stderr, "no contained run: %s\n", qPrintable(containment.unavailableReason().value_or(QString())));
            return -1.0;
        }
        const CommandExecutor::CommandResult result = runThrough(executor, containment.launcher(*run), QStringLiteral("true"));
        if (platform::Containment::setUpFailure(result.exitCode, result.error)) {
            std::fprintf(stderr, "the containment failed: %s\n", qPrintable(result.error));
            return -1.0;
        }
        const platform::ContainedLayer::Reading reading = platform::ContainedLayer::read(*run);
        if (!reading.empty())
            std::fprintf(stderr, "`true` wrote %lld entries\n", static_cast<long long>(reading.entries.size()));
        fuse = std::any_of(run->places.begin(), run->places.end(), [](const platform::ContainedPlace &place) {
            return QFile::exists(QFileInfo(place.upper).path() + QStringLiteral("/fuse"));
        });
        platform::ContainedLayer::discard(*run);
        return timer.nsecsElapsed() / 1e6;
    };
    std::vector<double> plain, contained, writing, mountFuse, mountShaped;
    bool fuseServed = false;
    for (int round = 0; round < rounds + 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        runThrough(executor, {}, QStringLiteral("true"));
        const double plainMs = timer.nsecsElapsed() / 1e6;

        bool fuse = false;
        const double containedMs = containedTrue(fuse);
        if (containedMs < 0)
            return 1;

        timer.restart();
        std::optional<platform::ContainedRun> run = containment.prepare();
        runThrough(executor, containment.launcher(*run), QStringLiteral("echo %1 > ~/written-%1").arg(round));
        const platform::ContainedLayer::Reading written = platform::ContainedLayer::read(*run);
        platform::ContainedLayer::apply(*run, written);
        const double writingMs = timer.nsecsElapsed() / 1e6;

        // With the mount below /tmp: fuse-overlayfs where it runs, and the
        // place shaped without it.
        double fuseMs = -1;
        double shapedMs = -1;
        if (mountable && ::mount("below", below.constData(), "tmpfs", 0, "size=1m") == 0) {
            fuseMs = containedTrue(fuse);
            fuseServed = fuseServed || fuse;
            qputenv("TARNBOLT_FUSE_OVERLAYFS", "false");
            shapedMs = containedTrue(fuse);
            qunsetenv("TARNBOLT_FUSE_OVERLAYFS");
            ::umount2(below.constData(), MNT_DETACH);
        }
        if (round < 3)
            continue; // the first rounds warm the caches
        plain.push_back(plainMs);
        contained.push_back(containedMs);
        writing.push_back(writingMs);
        if (fuseMs >= 0)
            mountFuse.push_back(fuseMs);
        if (shapedMs >= 0)
            mountShaped.push_back(shapedMs);
    }
    const double loadAtEnd = loadAverage();
    for (const pid_t loop : loops) {
        ::kill(loop, SIGKILL);
        ::waitpid(loop, nullptr, 0);
    }
    if (mountable)
        QDir().rmdir(QString::fromUtf8(below));
    std::printf("What the figures are: wall time of one command through CommandExecutor, %d rounds in turns%s\n"
                "  plain      `true` run plain\n"
                "  contained  `true` run contained: namespaces, overlays on %s, upper layers read, scratch discarded\n"
                "  writing    `echo > ~/new` contained, read and applied to the home folder\n"
                "  mount      `true` contained with a tmpfs mounted below /tmp (an AppImage's): /tmp through\n"
                "             fuse-overlayfs%s, or shaped (each folder an overlay of its own) without it\n\n",
                rounds, busy > 0 ? qPrintable(QStringLiteral(", %1 busy loops beside them").arg(busy)) : "",
                qPrintable(platform::Containment::writablePlaces().join(QStringLiteral(", "))),
                fuseServed ? "" : " (it could not run here: shaped)");
    const auto row = [](const char *name, const std::vector<double> &values) {
        if (!values.empty())
            std::printf("%-11s median %6.1f ms  p90 %6.1f ms\n", name, percentile(values, 0.5), percentile(values, 0.9));
    };
    row("plain", plain);
    row("contained", contained);
    row("writing", writing);
    row("mount-fuse", fuseServed ? mountFuse : std::vector<double>{});
    row("mount-shape", mountShaped);
    if (!mountable)
        std::printf("(no mount namespace of its own here: the rounds with a mount below /tmp were left out)\n");
    std::printf("load average %.2f at the start, %.2f at the end (%ld processors online)\n", loadAtStart, loadAtEnd,
                ::sysconf(_SC_NPROCESSORS_ONLN));
    const double plainMedian = percentile(plain, 0.5);
    std::printf("FIGURE contained_run_cost_ms %.1f goal: under 30 on a quiet machine (load %.1f-%.1f)\n",
                percentile(contained, 0.5) - plainMedian, loadAtStart, loadAtEnd);
    std::printf("FIGURE contained_write_cost_ms %.1f (load %.1f-%.1f)\n", percentile(writing, 0.5) - plainMedian,
                loadAtStart, loadAtEnd);
    if (fuseServed && !mountFuse.empty())
        std::printf("FIGURE contained_run_cost_mount_fuse_ms %.1f goal: under 30 on a quiet machine (load %.1f-%.1f)\n",
                    percentile(mountFuse, 0.5) - plainMedian, loadAtStart, loadAtEnd);
    if (!mountShaped.empty())
        std::printf("FIGURE contained_run_cost_mount_shaped_ms %.1f goal: under 30 on a quiet machine (load %.1f-%.1f)\n",
                    percentile(mountShaped, 0.5) - plainMedian, loadAtStart, loadAtEnd);
    return 0;
}
