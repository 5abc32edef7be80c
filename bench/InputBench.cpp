// What the whole program costs while the pointer moves: the real program is
// started as a user starts it, idles, and then the pointer runs across the
// screen through XTest (from this process, as a mouse would move it) with no
// key held. Its CPU time (all threads, user and system) is read from each
// thread's /proc/<pid>/task/<tid>/schedstat (nanoseconds; /proc/<pid>/stat's
// 10 ms ticks where that is missing) before and after each stretch. The
// program runs twice: with the island on (its pointer watch awake) and off.
// Needs the test desktop:
//
//   tests/harness/with-desktop.sh build/bench/input_bench [--quick] [--still-only]
//
//   pointer still   the program idles (goal: under 0.1 % of one core)
//   pointer moving  about 90 moves a second for 30 s, 5 s with --quick or
//                   TARNBOLT_BENCH_QUICK (goal: under 0.3 % of one core)
//
// Prints "FIGURE input_idle_cpu_percent" and "FIGURE input_moving_cpu_percent"
// (island on), "FIGURE input_idle_island_off_cpu_percent" and
// "FIGURE input_moving_island_off_cpu_percent", beside the load average.
// --still-only measures the idle program alone (island on, 20 s), for the
// judged run of scripts/bench.sh.

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

// The process's CPU time so far in 10 ms ticks, in seconds; negative when it
// cannot be read.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name is in parentheses and may hold spaces: count after it.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // After the name: state is field 3, utime 14 and stime 15 (1-based).
    if (fields.size() < 13)
        return -1;
    const double ticks = double(fields[11].toLongLong() + fields[12].toLongLong());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Each thread's time on a CPU so far, in nanoseconds, by thread id; empty
// when the kernel keeps no schedstat.
using ThreadTimes = QMap<qint64, qint64>;
ThreadTimes threadTimes(qint64 pid)
{
    ThreadTimes times;
    QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        const QString task = tasks.next();
        QFile file(task + QStringLiteral("/schedstat"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = file.readAll().split(' ');
        if (!fields.isEmpty())
            times.insert(QFileInfo(task).fileName().toLongLong(), fields[0].toLongLong());
    }
    return times;
}

// The CPU time between two readings: each thread's growth, all of a thread
// started meanwhile (a thread that ended meanwhile takes its time along).
double cpuSecondsBetween(const ThreadTimes &before, const ThreadTimes &after)
{
    qint64 ns = 0;
    for (auto it = after.begin(); it != after.end(); ++it)
        ns += it.value() - before.value(it.key(), 0);
    return double(ns) / 1e9;
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    return file.readAll().split(' ').value(0);
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The program's CPU over `seconds`, in percent of one core; the pointer runs
// in a wide ellipse meanwhile when `move`.
double cpuPercentOver(qint64 pid, double seconds, bool move, xcb_connection_t *connection, int *moves)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const double cx = screen->width_in_pixels / 2.0, cy = screen->height_in_pixels * 0.6;
    const double rx = screen->width_in_pixels / 3.0, ry = screen->height_in_pixels / 4.0;
    const ThreadTimes threads0 = threadTimes(pid);
    const double cpu0 = processCpuSeconds(pid), wall0 = wallSeconds();
    int step = 0;
    while (wallSeconds() - wall0 < seconds) {
        if (move) {
            const double angle = step * 0.05;
            xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root,
                                std::int16_t(cx + rx * std::cos(angle)), std::int16_t(cy + ry * std::sin(angle)), 0);
            xcb_flush(connection);
            ++step;
            std::this_thread::sleep_for(std::chrono::microseconds(11000)); // about 90 a second
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    const double cpu1 = processCpuSeconds(pid), wall1 = wallSeconds();
    const ThreadTimes threads1 = threadTimes(pid);
    if (moves)
        *moves = step;
    if (!threads0.isEmpty() && !threads1.isEmpty())
        return 100.0 * cpuSecondsBetween(threads0, threads1) / (wall1 - wall0);
    if (cpu0 < 0 || cpu1 < 0)
        return -1;
    return 100.0 * (cpu1 - cpu0) / (wall1 - wall0);
}

} // namespace

// The program's figures with the island on or off.
struct Figures {
    double still = -1;
    double moving = -1;
    int moves = 0;
};

// Starts the program as a user who has been through the welcome tour, lets
// it settle, and measures a still and a moving stretch.
bool measure(bool island, bool quick, bool stillOnly, xcb_connection_t *connection, Figures &figures)
{
    // Data and settings in a scratch folder; nothing leaves the machine.
    QTemporaryDir home;
    QDir().mkpath(home.filePath(QStringLiteral("config")));
    QFile settings(home.filePath(QStringLiteral("config/settings.json")));
    if (settings.open(QIODevice::WriteOnly))
        // The island's one-time introduction (a three-second peek after
        // start-up) has been seen: its drawing is no idle cost.
        settings.write(island ? "{\"tarnbolt.onboardingComplete.v1\": true, \"tarnbolt.showNotch\": true, "
                                "\"tarnbolt.notchIntroShown\": true}\n"
                              : "{\"tarnbolt.onboardingComplete.v1\": true, \"tarnbolt.showNotch\": false}\n");
    settings.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARNBOLT_CONFIG_DIR"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("TARNBOLT_DATA_DIR"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("TARNBOLT_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
    // A runtime folder of its own: the one-copy socket lives there (else in
    // /tmp/tarnbolt-<uid>, shared by every desktop on the machine), so that a
    // program started by another test run neither makes this one exit at
    // once nor asks it to open its panel while it is measured.
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.start(QStringLiteral(TARNBOLT_EXECUTABLE), {});
    if (!program.waitForStarted(10000)) {
        std::fprintf(stderr, "input_bench: the program did not start\n");
        return false;
    }
    const qint64 pid = program.processId();
    // Start-up is done well within this; its work is not what is measured.
    QThread::sleep(quick ? 4 : 8);
    if (program.state() != QProcess::Running) {
        std::fprintf(stderr, "input_bench: the program ended during start-up\n");
        return false;
    }

    const double stretch = quick ? 5 : 30;
    figures.still = cpuPercentOver(pid, quick ? 3 : 20, false, connection, nullptr);
    figures.moving = stillOnly ? 0 : cpuPercentOver(pid, stretch, true, connection, &figures.moves);
    const bool alive = program.state() == QProcess::Running;
    program.terminate();
    if (!program.waitForFinished(5000))
        program.kill();
    if (!alive || figures.still < 0 || figures.moving < 0) {
        std::fprintf(stderr, "input_bench: the program's CPU could not be read\n");
        return false;
    }
    return true;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool quick = !qEnvironmentVariableIsEmpty("TARNBOLT_BENCH_QUICK");
    bool stillOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick"))
            quick = true;
        else if (!std::strcmp(argv[i], "--still-only"))
            stillOnly = true;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "input_bench: no X display: run inside tests/harness/with-desktop.sh\n");
        return 1;
    }
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "input_bench: no X connection\n");
        return 1;
    }

    Figures on, off;
    const bool measured = measure(true, quick, stillOnly, connection, on)
        && (stillOnly || measure(false, quick, false, connection, off));
    xcb_disconnect(connection);
    if (!measured)
        return 1;
    if (stillOnly) {
        const QByteArray load = loadAverage();
        std::printf("The idle program's CPU (island on, load average %s): %.3f %% of one core: %s the 0.1 %% goal\n",
                    load.constData(), on.still, on.still < 0.1 ? "within" : "OVER");
        std::printf("FIGURE input_idle_cpu_percent %.3f goal: under 0.1\n", on.still);
        std::printf("FIGURE input_load_average %s\n", load.constData());
        return 0;
    }
    const double stretch = quick ? 5 : 30;
    const QByteArray load = loadAverage();
    std::printf("The whole program's CPU in percent of one core (load average %s):\n", load.constData());
    for (const auto &[name, figures] : {std::pair<const char *, const Figures &>{"island on", on}, {"island off", off}}) {
        std::printf("  %s: pointer still: %.3f %%: %s the 0.1 %% goal\n", name, figures.still,
                    figures.still < 0.1 ? "within" : "OVER");
        std::printf("  %s: pointer moving, no key held (%d moves in %.0f s, %.0f a second): %.3f %%: %s the 0.3 %% "
                    "goal\n",
                    name, figures.moves, stretch, figures.moves / stretch, figures.moving,
                    figures.moving < 0.3 ? "within" : "OVER");
    }
    std::printf("FIGURE input_idle_cpu_percent %.3f\n", on.still);
    std::printf("FIGURE input_moving_cpu_percent %.3f\n", on.moving);
    std::printf("FIGURE input_idle_island_off_cpu_percent %.3f\n", off.still);
    std::printf("FIGURE input_moving_island_off_cpu_percent %.3f\n", off.moving);
    std::printf("FIGURE input_load_average %s\n", load.constData());
    return 0;
}
