// The cost of a contained first run (platform/containment/Containment.h)
// over a plain run of the same command through CommandExecutor, in turns:
// plain `true` against `true` contained (the helper's namespaces and
// overlays, the upper layers read, the scratch discarded), and a command
// that writes a new file in the home folder, contained, read and applied;
// then `true` contained with a tmpfs mounted below /tmp (as an AppImage
// mounts itself, in a mount namespace of the benchmark's own): as the helper
// takes it where it may mount (the kernel's overlays), and with the helper in
// one more user namespace, where it may not (as for a user: /tmp's own
// folder through the helper's FUSE server, or shaped where /dev/fuse does
// not open); and a command that opens
// a file 2,000 times, for what the helper's look at every open costs (each
// open of a contained command goes past its listener, which looks for a
// pipe, a terminal or a device of another program's).
// Median and 90th percentile wall time of each; the contained run's cost
// over the plain one is the FIGURE (goal: under 30 ms on a quiet machine,
// with the mount too), printed with the load average at the start and the
// end of the turns: on a loaded machine the figure is the load's as much as
// the containment's. `--busy N` runs the turns a second time with N busy
// loops beside them, for the figure at load; `--rounds N` takes N rounds.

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

// Wall times of one pass of turns, in milliseconds.
struct Turns {
    std::vector<double> plain, contained, writing, mountOwn, mountShaped, nested, opens, opensPlain;
    double loadAtStart = 0, loadAtEnd = 0;
};

// The command that opens files: the shell itself opens one 2,000 times.
constexpr int kOpens = 2000;
const QString kOpening = QStringLiteral("repeat %1 { : < /etc/hostname }").arg(kOpens);

} // namespace

int main(int argc, char **argv)
{
    // --busy N: the turns again with N busy loops beside them (the figure at
    // load); --rounds N: N rounds in place of 200.
    int busy = 0;
    int roundsGiven = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--busy") == 0)
            busy = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            roundsGiven = std::atoi(argv[i + 1]);
    }
    const bool mountable = ownMountNamespace();
    QCoreApplication app(argc, argv);
    // The home folder lies outside /tmp, as on a desktop: with it below
    // /tmp, every file the shell reads at its start would go through the
    // place the mount makes special.
    QTemporaryDir scratch(QStringLiteral("/var/tmp/tarnbolt-contain-bench-XXXXXX"));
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
    const int rounds = roundsGiven > 0 ? roundsGiven : bench::iterations(200);
    // `command` contained (the helper started through `around`, if given);
    // its wall time (< 0: it failed).
    const auto containedRun = [&](const QString &command, const QStringList &around = {}) {
        QElapsedTimer timer;
        timer.start();
        std::optional<platform::ContainedRun> run = containment.prepare();
        if (!run) {
            std::fprintf(stderr, "no contained run: %s\n", qPrintable(containment.unavailableReason().value_or(QString())));
            return -1.0;
        }
        const CommandExecutor::CommandResult result = runThrough(executor, around + containment.launcher(*run), command);
        if (platform::Containment::setUpFailure(result.exitCode, result.error)) {
            std::fprintf(stderr, "the containment failed: %s\n", qPrintable(result.error));
            return -1.0;
        }
        const platform::ContainedLayer::Reading reading = platform::ContainedLayer::read(*run);
        if (!reading.empty())
            std::fprintf(stderr, "`%s` wrote %lld entries\n", qPrintable(command), static_cast<long long>(reading.entries.size()));
        platform::ContainedLayer::discard(*run);
        return timer.nsecsElapsed() / 1e6;
    };
    int writes = 0; // each writing round a new file
    const auto measure = [&](Turns &turns) {
        turns.loadAtStart = loadAverage();
        for (int round = 0; round < rounds + 3; ++round) {
            QElapsedTimer timer;
            timer.start();
            runThrough(executor, {}, QStringLiteral("true"));
            const double plainMs = timer.nsecsElapsed() / 1e6;

            const double containedMs = containedRun(QStringLiteral("true"));
            if (containedMs < 0)
                return false;

            timer.restart();
            std::optional<platform::ContainedRun> run = containment.prepare();
            runThrough(executor, containment.launcher(*run), QStringLiteral("echo %1 > ~/written-%1").arg(++writes));
            const platform::ContainedLayer::Reading written = platform::ContainedLayer::read(*run);
            platform::ContainedLayer::apply(*run, written);
            const double writingMs = timer.nsecsElapsed() / 1e6;

            // Every open goes past the helper's listener: their cost.
            timer.restart();
            runThrough(executor, {}, kOpening);
            const double opensPlainMs = timer.nsecsElapsed() / 1e6;
            const double opensMs = containedRun(kOpening);

            // With the mount below /tmp: as the helper takes it here, and
            // where it may not mount (one more user namespace, whose own cost
            // the nested row gives): as a user's.
            double ownMs = -1;
            double shapedMs = -1;
            double nestedMs = -1;
            const QStringList mayNotMount = {QStringLiteral("unshare"), QStringLiteral("--user"), QStringLiteral("--map-root-user")};
            // The same nesting without the mount: what the nesting itself
            // costs, which a user's own helper does not pay.
            if (mountable)
                nestedMs = containedRun(QStringLiteral("true"), mayNotMount);
            if (mountable && ::mount("below", below.constData(), "tmpfs", 0, "size=1m") == 0) {
                ownMs = containedRun(QStringLiteral("true"));
                shapedMs = containedRun(QStringLiteral("true"), mayNotMount);
                ::umount2(below.constData(), MNT_DETACH);
            }
            if (round < 3)
                continue; // the first rounds warm the caches
            turns.plain.push_back(plainMs);
            turns.contained.push_back(containedMs);
            turns.writing.push_back(writingMs);
            turns.opensPlain.push_back(opensPlainMs);
            if (opensMs >= 0)
                turns.opens.push_back(opensMs);
            if (ownMs >= 0)
                turns.mountOwn.push_back(ownMs);
            if (shapedMs >= 0)
                turns.mountShaped.push_back(shapedMs);
            if (nestedMs >= 0)
                turns.nested.push_back(nestedMs);
        }
        turns.loadAtEnd = loadAverage();
        return true;
    };

    std::printf("What the figures are: wall time of one command through CommandExecutor, %d rounds in turns%s\n"
                "  plain      `true` run plain\n"
                "  contained  `true` run contained: namespaces, overlays on %s, upper layers read, scratch discarded\n"
                "  writing    `echo > ~/new` contained, read and applied to the home folder\n"
                "  opens      the shell opening a file %d times, contained (each open seen by the helper)\n"
                "  mount      `true` contained with a tmpfs mounted below /tmp (an AppImage's), as the helper\n"
                "             takes it here (the kernel's overlays of /tmp's own folder and of the mount where\n"
                "             it may mount); mount-user with the helper where it may not (one more user\n"
                "             namespace), as for a user: /tmp's own folder through the helper's FUSE server,\n"
                "             or shaped where /dev/fuse does not open (a copy of its own small entries, each\n"
                "             other folder an overlay of its own)\n"
                "  nested     `true` contained with the helper where it may not mount, no mount below /tmp: the\n"
                "             nesting's own cost, which the *_user figures leave out (a user's helper is not\n"
                "             nested so)\n\n",
                rounds, busy > 0 ? qPrintable(QStringLiteral(", as the machine is, then with %1 busy loops beside them").arg(busy)) : "",
                qPrintable(platform::Containment::writablePlaces().join(QStringLiteral(", "))), kOpens);
    if (!mountable)
        std::printf("(no mount namespace of its own here: the rounds with a mount below /tmp are left out)\n");
    for (const bool atLoad : {false, true}) {
        if (atLoad && busy <= 0)
            break;
        const std::vector<pid_t> loops = atLoad ? busyLoops(busy) : std::vector<pid_t>{};
        Turns turns;
        const bool measured = measure(turns);
        for (const pid_t loop : loops) {
            ::kill(loop, SIGKILL);
            ::waitpid(loop, nullptr, 0);
        }
        if (!measured)
            return 1;
        const char *suffix = atLoad ? "_at_load" : "";
        std::printf("%s (load average %.2f at the start, %.2f at the end, %ld processors online)\n",
                    atLoad ? qPrintable(QStringLiteral("with %1 busy loops").arg(busy)) : "as the machine is", turns.loadAtStart,
                    turns.loadAtEnd, ::sysconf(_SC_NPROCESSORS_ONLN));
        const auto row = [](const char *name, const std::vector<double> &values) {
            if (!values.empty())
                std::printf("  %-11s median %6.1f ms  p90 %6.1f ms\n", name, percentile(values, 0.5), percentile(values, 0.9));
        };
        row("plain", turns.plain);
        row("contained", turns.contained);
        row("writing", turns.writing);
        row("opens", turns.opens);
        row("opens-plain", turns.opensPlain);
        row("mount", turns.mountOwn);
        row("mount-user", turns.mountShaped);
        row("nested", turns.nested);
        const double plainMedian = percentile(turns.plain, 0.5);
        const double containedMedian = percentile(turns.contained, 0.5);
        const auto figure = [&](const char *name, double value, const char *goal) {
            std::printf("FIGURE %s%s %.1f%s (load %.1f-%.1f)\n", name, suffix, value, goal, turns.loadAtStart, turns.loadAtEnd);
        };
        const char *goal = " goal: under 30 on a quiet machine";
        figure("contained_run_cost_ms", containedMedian - plainMedian, goal);
        figure("contained_write_cost_ms", percentile(turns.writing, 0.5) - plainMedian, "");
        // What an open costs contained beyond a plain one, the start of the run left out.
        if (!turns.opens.empty())
            figure("contained_open_cost_us",
                   ((percentile(turns.opens, 0.5) - containedMedian) - (percentile(turns.opensPlain, 0.5) - plainMedian)) * 1000.0
                       / kOpens,
                   "");
        if (!turns.mountOwn.empty())
            figure("contained_run_cost_mount_ms", percentile(turns.mountOwn, 0.5) - plainMedian, goal);
        if (!turns.mountShaped.empty())
            figure("contained_run_cost_mount_nested_ms", percentile(turns.mountShaped, 0.5) - plainMedian, goal);
        // As a user meets it: the contained run's cost and what the mount
        // adds over the same nesting without it.
        if (!turns.nested.empty()) {
            const double nestedMedian = percentile(turns.nested, 0.5);
            if (!turns.mountShaped.empty())
                figure("contained_run_cost_mount_user_ms",
                       containedMedian - plainMedian + percentile(turns.mountShaped, 0.5) - nestedMedian, goal);
        }
        std::printf("\n");
    }
    if (mountable)
        QDir().rmdir(QString::fromUtf8(below));
    return 0;
}
