// The notch island: from the pointer arriving at the top centre of the screen
// to the island's first frame, and what the program costs while the pointer
// moves elsewhere. The whole hub runs with the program's own renderer and
// the island switched on; the pointer is moved through XTest from a
// connection of its own, as a mouse would move it. Needs the test desktop:
//
//   tests/harness/with-desktop.sh build/bench/notch_bench [--quick]
//
//   the process's first opening  a new process each time that makes the hub,
//                                idles a second and moves the pointer into
//                                the hot zone once
//   later openings               the same process: the pointer leaves, the
//                                island closes, the pointer comes back
//   pointer moving elsewhere     the pointer runs across the lower half of
//                                the screen at 125 moves a second; the
//                                process's CPU time in percent of one core,
//                                beside the same stretch without moves
//
// The island opens only after the pointer has rested in the zone for the
// dwell (a wait by design, not work), so the figure for the opening is the
// CPU time of all the program's threads from the move to the first frame:
// the program's own work, whatever the machine's load does to the wall time.
// The wall time from the island's show to its first frame is printed too,
// and the wall time from the pointer's arrival to the first frame less the
// dwell: how long after the dwell ends the island is on screen.
//
// Prints "FIGURE notch_first_opening_cpu_ms", "FIGURE notch_opening_cpu_ms"
// (goal: under 16 ms), "FIGURE notch_first_frame_after_dwell_ms" and
// "FIGURE notch_frame_after_dwell_ms" (goal: under 30 ms) and "FIGURE notch_pointer_elsewhere_cpu_percent"
// (goal: under 1 %).

#include "BenchSupport.h"

#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/Renderer.h"
#include "tarnbolt/notch/NotchGeometry.h"
#include "tarnbolt/notch/NotchIsland.h"
#include "tarnbolt/notch/views/NotchController.h"
#include "tarnbolt/notch/views/NotchPanel.h"

#include "platform/settings/SettingsStore.h"
#include "util/Shared.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

using namespace tarnbolt;

namespace {

std::int64_t clockNs(clockid_t clock)
{
    timespec spec{};
    clock_gettime(clock, &spec);
    return std::int64_t(spec.tv_sec) * 1'000'000'000 + spec.tv_nsec;
}

std::int64_t wallNs()
{
    return clockNs(CLOCK_MONOTONIC);
}

std::int64_t processCpuNs()
{
    return clockNs(CLOCK_PROCESS_CPUTIME_ID);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A mouse on a connection of its own.
class XTestMouse {
public:
    XTestMouse()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(m_connection))
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~XTestMouse() { xcb_disconnect(m_connection); }
    XTestMouse(const XTestMouse &) = delete;
    XTestMouse &operator=(const XTestMouse &) = delete;

    bool usable() const { return !xcb_connection_has_error(m_connection); }

    // Moves the pointer and answers when the request left for the server.
    std::int64_t moveTo(QPoint point)
    {
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, std::int16_t(point.x()),
                            std::int16_t(point.y()), 0);
        const std::int64_t sent = wallNs();
        xcb_flush(m_connection);
        return sent;
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

// The points of one opening; 0 until seen.
struct Opening {
    std::int64_t sent = 0;
    std::int64_t cpuAtSent = 0;
    std::int64_t shown = 0;   // the island's window is shown (its show event)
    std::int64_t exposed = 0; // its expose event
    std::atomic<std::int64_t> frame{0};
    std::atomic<std::int64_t> cpuAtFrame{0};
};

// Watches the island's window for the points of an opening.
class Probe final : public QObject {
public:
    explicit Probe(NotchPanel &panel)
        : m_panel(panel)
    {
        panel.installEventFilter(this);
        QThread *main = thread();
        connect(
            &panel, &QQuickWindow::frameSwapped, this,
            [this, main] {
                Opening *opening = m_opening;
                if (!opening || !opening->exposed || opening->frame.load())
                    return;
                opening->cpuAtFrame.store(processCpuNs());
                opening->frame.store(wallNs());
                if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(main))
                    dispatcher->wakeUp();
            },
            Qt::DirectConnection);
    }

    void arm(Opening *opening) { m_opening = opening; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        Opening *opening = m_opening;
        if (!opening || watched != &m_panel)
            return false;
        if (event->type() == QEvent::Show && !opening->shown)
            opening->shown = wallNs();
        else if (event->type() == QEvent::Expose && m_panel.isExposed() && !opening->exposed)
            opening->exposed = wallNs();
        return false;
    }

private:
    NotchPanel &m_panel;
    std::atomic<Opening *> m_opening{nullptr};
};

struct Bench {
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    std::unique_ptr<BubbleController> hub;
    std::unique_ptr<Probe> probe;
    XTestMouse mouse;

    Bench()
    {
        settings->setValue(NotchController::kShowNotchKey, true);
        settings->setValue(NotchController::kOnboardingCompleteKey, true);
        settings->setValue(NotchController::kIntroShownKey, true);
    }

    QString start()
    {
        if (!mouse.usable())
            return QStringLiteral("no XTest connection");
        hub = std::make_unique<BubbleController>();
        hub->showBubbleIfWanted();
        probe = std::make_unique<Probe>(hub->notchController().panel());
        return {};
    }

    QRect screen() const { return QGuiApplication::primaryScreen()->geometry(); }
    QPoint hotSpot() const
    {
        const QRectF zone = NotchLayout::hotZone(island().state().geometry());
        return QPointF(zone.center().x(), zone.top() + 1).toPoint();
    }
    QPoint farAway() const { return QPoint(screen().left() + 100, screen().bottom() - 100); }

    NotchController &island() const { return hub->notchController(); }

    // The pointer away, the island closed and its window gone.
    bool away()
    {
        mouse.moveTo(farAway());
        NotchPanel &panel = island().panel();
        return bench::waitUntil([&] { return island().phase() == NotchPhase::closed && !panel.isVisible(); }, 5000);
    }

    // One opening by the pointer; an error text when the island did not open.
    QString open(Opening &opening)
    {
        probe->arm(&opening);
        opening.cpuAtSent = processCpuNs();
        opening.sent = mouse.moveTo(hotSpot());
        const bool drawn = bench::waitUntil([&] { return opening.frame.load() != 0; }, 5000);
        probe->arm(nullptr);
        if (!drawn) {
            if (island().phase() == NotchPhase::closed)
                return QStringLiteral("the island did not open");
            return QStringLiteral("the island drew no frame (shown: %1, exposed: %2)")
                .arg(opening.shown ? "yes" : "no", opening.exposed ? "yes" : "no");
        }
        return {};
    }
};

double cpuMs(const Opening &opening)
{
    return double(opening.cpuAtFrame.load() - opening.cpuAtSent) / 1e6;
}

double showToFrameMs(const Opening &opening)
{
    return double(opening.frame.load() - opening.shown) / 1e6;
}

// Wall time from the pointer's arrival in the hot zone to the first frame,
// less the dwell: how long after the dwell ends the island is on screen.
double afterDwellMs(const Opening &opening)
{
    return double(opening.frame.load() - opening.sent) / 1e6 - double(NotchIsland::kDwell.count());
}

// The same to the island's show event: the program's work before it asks
// for the window.
double showAfterDwellMs(const Opening &opening)
{
    return double(opening.shown - opening.sent) / 1e6 - double(NotchIsland::kDwell.count());
}

// One opening in a process of its own, the first of that process.
int coldChild()
{
    Bench bench;
    if (const QString error = bench.start(); !error.isEmpty()) {
        std::fprintf(stderr, "notch_bench: %s\n", qPrintable(error));
        return 1;
    }
    bench.mouse.moveTo(bench.farAway());
    bench::settle(1000); // the program idles before the pointer comes
    Opening opening;
    if (const QString error = bench.open(opening); !error.isEmpty()) {
        std::fprintf(stderr, "notch_bench: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("COLD %.3f %.3f %.3f %.3f\n", cpuMs(opening), showToFrameMs(opening), afterDwellMs(opening),
                showAfterDwellMs(opening));
    return 0;
}

struct ColdFigures {
    std::vector<double> cpu, showToFrame, afterDwell, showAfterDwell;
};

bool coldOpenings(const char *self, int count, ColdFigures &figures)
{
    for (int i = 0; i < count; ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString::fromLocal8Bit(self), {QStringLiteral("--cold-child")});
        if (!child.waitForFinished(30000) || child.exitCode() != 0)
            return false;
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 5 && parts[0] == "COLD") {
                figures.cpu.push_back(parts[1].toDouble());
                figures.showToFrame.push_back(parts[2].toDouble());
                figures.afterDwell.push_back(parts[3].toDouble());
                figures.showAfterDwell.push_back(parts[4].toDouble());
            }
        }
    }
    return !figures.cpu.empty();
}

// The process's CPU time over `ms`, in percent of one core, without the
// time of the thread that moves the pointer (when there is one).
double cpuPercentOver(int ms, bool movePointer, const Bench &bench)
{
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> moverCpu{0};
    std::atomic<int> moves{0};
    std::thread mover;
    const QRect screen = bench.screen();
    if (movePointer) {
        mover = std::thread([&] {
            XTestMouse mouse;
            const std::int64_t cpu0 = clockNs(CLOCK_THREAD_CPUTIME_ID);
            const QPoint centre(screen.center().x(), screen.top() + screen.height() * 3 / 4);
            const double radius = screen.height() / 6.0;
            for (int step = 0; !stop.load(); ++step) {
                const double angle = step * 0.05;
                mouse.moveTo(centre + QPoint(int(radius * std::cos(angle) * 2), int(radius * std::sin(angle))));
                moves.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(8));
            }
            moverCpu.store(clockNs(CLOCK_THREAD_CPUTIME_ID) - cpu0);
        });
    }
    const std::int64_t cpu0 = processCpuNs(), wall0 = wallNs();
    bench::settle(ms);
    stop.store(true);
    if (mover.joinable())
        mover.join();
    const std::int64_t cpu = processCpuNs() - cpu0 - moverCpu.load(), wall = wallNs() - wall0;
    if (movePointer)
        std::printf("  (%d pointer moves, %.0f a second)\n", moves.load(), moves.load() * 1e9 / double(wall));
    return 100.0 * double(cpu) / double(wall);
}

int run(const char *self, bool quick)
{
    const int coldCount = quick ? 1 : 5;
    const int warmCount = quick ? 2 : 15;
    const int stretchMs = quick ? 1000 : 5000;

    ColdFigures cold;
    if (!coldOpenings(self, coldCount, cold)) {
        std::fprintf(stderr, "notch_bench: a first opening failed\n");
        return 1;
    }

    Bench bench;
    if (const QString error = bench.start(); !error.isEmpty()) {
        std::fprintf(stderr, "notch_bench: %s\n", qPrintable(error));
        return 1;
    }
    bench.mouse.moveTo(bench.farAway());
    bench::settle(1000);
    std::vector<double> warmCpu, warmShow, warmAfterDwell, warmShowAfterDwell;
    for (int i = 0; i < warmCount + 1; ++i) {
        if (!bench.away()) {
            std::fprintf(stderr, "notch_bench: the island did not close\n");
            return 1;
        }
        bench::settle(300);
        Opening opening;
        if (const QString error = bench.open(opening); !error.isEmpty()) {
            std::fprintf(stderr, "notch_bench: %s\n", qPrintable(error));
            return 1;
        }
        if (i == 0)
            continue; // the process's first: measured above in new processes
        warmCpu.push_back(cpuMs(opening));
        warmShow.push_back(showToFrameMs(opening));
        warmAfterDwell.push_back(afterDwellMs(opening));
        warmShowAfterDwell.push_back(showAfterDwellMs(opening));
    }
    if (!bench.away()) {
        std::fprintf(stderr, "notch_bench: the island did not close\n");
        return 1;
    }
    bench::settle(1000);
    std::printf("Pointer elsewhere, %.1f s each:\n", stretchMs / 1000.0);
    const double still = cpuPercentOver(stretchMs, false, bench);
    const double moving = cpuPercentOver(stretchMs, true, bench);
    if (bench.island().phase() != NotchPhase::closed) {
        std::fprintf(stderr, "notch_bench: the island opened while the pointer was elsewhere\n");
        return 1;
    }

    const std::vector<double> &coldCpu = cold.cpu;
    const double dwell = double(NotchIsland::kDwell.count());
    std::printf("Pointer into the hot zone to the island's first frame (the dwell of %.0f ms is a wait, not work):\n",
                dwell);
    std::printf("  process's first opening (%zu new processes): CPU %.2f ms (min %.2f, max %.2f); show to frame %.2f ms\n",
                coldCpu.size(), median(coldCpu), *std::min_element(coldCpu.begin(), coldCpu.end()),
                *std::max_element(coldCpu.begin(), coldCpu.end()), median(cold.showToFrame));
    std::printf("  later openings (%zu): CPU %.2f ms (min %.2f, max %.2f); show to frame %.2f ms\n", warmCpu.size(),
                median(warmCpu), *std::min_element(warmCpu.begin(), warmCpu.end()),
                *std::max_element(warmCpu.begin(), warmCpu.end()), median(warmShow));
    std::printf("  wall time after the dwell ends (arrival + %.0f ms): shown %.2f / %.2f ms, first frame %.2f ms (max "
                "%.2f) / %.2f ms (max %.2f), first / later openings: %s the 30 ms goal\n",
                dwell, median(cold.showAfterDwell), median(warmShowAfterDwell), median(cold.afterDwell),
                *std::max_element(cold.afterDwell.begin(), cold.afterDwell.end()), median(warmAfterDwell),
                *std::max_element(warmAfterDwell.begin(), warmAfterDwell.end()),
                std::max(median(cold.afterDwell), median(warmAfterDwell)) < 30 ? "within" : "OVER");
    std::printf("  first opening: %s the 16 ms goal\n", median(coldCpu) < 16 ? "within" : "OVER");
    std::printf("  pointer still %.2f %%, moving elsewhere %.2f %% of one core: %s the 1 %% goal\n", still, moving,
                moving < 1.0 ? "within" : "OVER");
    std::printf("FIGURE notch_first_opening_cpu_ms %.2f\n", median(coldCpu));
    std::printf("FIGURE notch_opening_cpu_ms %.2f\n", median(warmCpu));
    std::printf("FIGURE notch_first_frame_after_dwell_ms %.2f\n", median(cold.afterDwell));
    std::printf("FIGURE notch_frame_after_dwell_ms %.2f\n", median(warmAfterDwell));
    std::printf("FIGURE notch_idle_cpu_percent %.2f\n", still);
    std::printf("FIGURE notch_pointer_elsewhere_cpu_percent %.2f\n", moving);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Data and settings in a scratch folder; nothing leaves the machine.
    QTemporaryDir scratch;
    qputenv("TARNBOLT_DATA_DIR", (scratch.path() + QStringLiteral("/data")).toUtf8());
    qputenv("TARNBOLT_CONFIG_DIR", (scratch.path() + QStringLiteral("/config")).toUtf8());
    qputenv("TARNBOLT_BASE_URL", "http://127.0.0.1:9");
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "notch_bench: no X display: run inside tests/harness/with-desktop.sh\n");
        return 1;
    }
    bool quick = tarnbolt::bench::quickRun();
    bool child = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick"))
            quick = true;
        else if (!std::strcmp(argv[i], "--cold-child"))
            child = true;
    }
    tarnbolt::chooseRenderer(); // the program's own renderer
    QApplication app(argc, argv);
    return child ? coldChild() : run(argv[0], quick);
}
