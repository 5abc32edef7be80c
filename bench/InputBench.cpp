// What the whole program costs while the pointer moves: the real program is
// started as a user starts it, idles, and then the pointer runs across the
// screen through XTest (from this process, as a mouse would move it) with no
// key held. Its CPU time (all threads, user and system) is read from
// /proc/<pid>/stat before and after each stretch. Needs the test desktop:
//
//   tests/harness/with-desktop.sh build/bench/input_bench [--quick]
//
//   pointer still   the program idles (goal: under 0.1 % of one core)
//   pointer moving  about 90 moves a second for 30 s, 5 s with --quick or
//                   TARNBOLT_BENCH_QUICK (goal: under 0.3 % of one core)
//
// Prints "FIGURE input_idle_cpu_percent" and "FIGURE input_moving_cpu_percent"
// beside the load average of the machine.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

// The process's CPU time so far, in seconds; negative when it cannot be read.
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
    if (moves)
        *moves = step;
    if (cpu0 < 0 || cpu1 < 0)
        return -1;
    return 100.0 * (cpu1 - cpu0) / (wall1 - wall0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool quick = !qEnvironmentVariableIsEmpty("TARNBOLT_BENCH_QUICK");
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick"))
            quick = true;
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

    // Data and settings in a scratch folder; nothing leaves the machine.
    QTemporaryDir home;
    // A user who has been through the welcome tour, with the island on (its
    // pointer watch is the one left awake while the pointer moves).
    QDir().mkpath(home.filePath(QStringLiteral("config")));
    QFile settings(home.filePath(QStringLiteral("config/settings.json")));
    if (settings.open(QIODevice::WriteOnly))
        settings.write("{\"tarnbolt.onboardingComplete.v1\": true, \"tarnbolt.showNotch\": true}\n");
    settings.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARNBOLT_CONFIG_DIR"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("TARNBOLT_DATA_DIR"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("TARNBOLT_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.start(QStringLiteral(TARNBOLT_EXECUTABLE), {});
    if (!program.waitForStarted(10000)) {
        std::fprintf(stderr, "input_bench: the program did not start\n");
        return 1;
    }
    const qint64 pid = program.processId();
    // Start-up is done well within this; its work is not what is measured.
    QThread::sleep(quick ? 4 : 8);
    if (program.state() != QProcess::Running) {
        std::fprintf(stderr, "input_bench: the program ended during start-up\n");
        return 1;
    }

    const double stretch = quick ? 5 : 30;
    const double still = cpuPercentOver(pid, quick ? 3 : 10, false, connection, nullptr);
    int moves = 0;
    const double moving = cpuPercentOver(pid, stretch, true, connection, &moves);
    const bool alive = program.state() == QProcess::Running;
    program.terminate();
    if (!program.waitForFinished(5000))
        program.kill();
    xcb_disconnect(connection);
    if (!alive || still < 0 || moving < 0) {
        std::fprintf(stderr, "input_bench: the program's CPU could not be read\n");
        return 1;
    }
    const QByteArray load = loadAverage();
    std::printf("The whole program's CPU in percent of one core (load average %s):\n", load.constData());
    std::printf("  pointer still: %.3f %%: %s the 0.1 %% goal\n", still, still < 0.1 ? "within" : "OVER");
    std::printf("  pointer moving, no key held (%d moves in %.0f s, %.0f a second): %.3f %%: %s the 0.3 %% goal\n",
                moves, stretch, moves / stretch, moving, moving < 0.3 ? "within" : "OVER");
    std::printf("FIGURE input_idle_cpu_percent %.3f\n", still);
    std::printf("FIGURE input_moving_cpu_percent %.3f\n", moving);
    std::printf("FIGURE input_load_average %s\n", load.constData());
    return 0;
}
