// What a phase change of the notch island costs per frame: the island runs
// with the program's own renderer (Qt Quick's software one) on a 1920×1080
// screen and goes through its phases (closed, peek, working, result, a card,
// closed again) while every frame's CPU time (from one frame's end to the
// next) is taken: the GUI thread's, which does all of a frame's work with
// this renderer (animations, bindings, drawing, the flush) and so decides
// whether the frame is late, and the whole process's, which also counts
// work beside the frames (the load card's measurement on its own thread).
// Needs the test desktop:
//
//   tests/harness/with-desktop.sh build/bench/island_bench [--quick]
//
// Prints "FIGURE island_frame_max_ms <x>", "FIGURE island_frame_p95_ms <x>"
// (the GUI thread's), "FIGURE island_frame_process_max_ms <x>" and
// "FIGURE island_fps <x>" (frames drawn per second while animating); the
// goal is no frame over 16 ms of the program's own work.

#include "BenchSupport.h"

#include "tarnbolt/app/Renderer.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/notch/views/NotchController.h"
#include "tarnbolt/notch/views/NotchPanel.h"

#include "platform/settings/SettingsStore.h"
#include "util/Shared.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

using namespace tarnbolt;

namespace {

std::int64_t cpuNs(clockid_t clock)
{
    timespec spec{};
    clock_gettime(clock, &spec);
    return std::int64_t(spec.tv_sec) * 1'000'000'000 + spec.tv_nsec;
}

std::int64_t wallNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The CPU time of every frame drawn while the island animates, and the
// largest per step (the first round apart: it shows each view and card for
// the first time).
struct FrameLog {
    std::vector<double> frameCpuMs;
    double processMax = 0;
    std::int64_t wall = 0;
    std::map<std::string, double> maxPerStep;
    double firstRoundMax = 0;
    std::map<std::string, double> firstRoundPerStep;
    bool firstRound = true;
    std::string step;
};

// Runs `change`, then the event loop for `ms`, and logs each frame's CPU
// time: the process's time from the end of the frame before (or the change)
// to the end of this one.
void animate(NotchPanel &panel, FrameLog &log, int ms, const std::function<void()> &change)
{
    // Read on the GUI thread, the one that draws.
    std::int64_t last = cpuNs(CLOCK_THREAD_CPUTIME_ID);
    std::int64_t lastProcess = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
    const auto connection = QObject::connect(&panel, &QQuickWindow::frameSwapped, &panel, [&] {
        const std::int64_t now = cpuNs(CLOCK_THREAD_CPUTIME_ID);
        const std::int64_t nowProcess = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
        const double frameMs = double(now - last) / 1e6;
        const double processMs = double(nowProcess - lastProcess) / 1e6;
        last = now;
        lastProcess = nowProcess;
        if (log.firstRound) {
            log.firstRoundMax = std::max(log.firstRoundMax, frameMs);
            log.firstRoundPerStep[log.step] = std::max(log.firstRoundPerStep[log.step], frameMs);
            return;
        }
        log.frameCpuMs.push_back(frameMs);
        log.processMax = std::max(log.processMax, processMs);
        log.maxPerStep[log.step] = std::max(log.maxPerStep[log.step], frameMs);
    }, Qt::DirectConnection);
    const std::int64_t wall0 = wallNs();
    change();
    last = cpuNs(CLOCK_THREAD_CPUTIME_ID);
    lastProcess = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
    bench::settle(ms);
    log.wall += wallNs() - wall0;
    QObject::disconnect(connection);
}

int run(bool quick)
{
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    settings->setValue(NotchController::kShowNotchKey, true);
    settings->setValue(NotchController::kOnboardingCompleteKey, true);
    QQmlEngine engine;
    TarnboltModel model;
    NotchController controller(model, engine, [] { return false; }, [] {});
    NotchPanel &panel = controller.panel();
    // The island makes its views in the idle time after it is created, as
    // it does while the program waits for the user's first visit.
    bench::settle(1500);

    FrameLog log;
    const int rounds = quick ? 2 : 6;
    constexpr int kStepMs = 700; // the spring and the body's fade are over by then
    for (int round = 0; round < rounds; ++round) {
        log.firstRound = round == 0;
        log.step = "peek";
        animate(panel, log, kStepMs, [&] { controller.open(); });
        log.step = "working";
        animate(panel, log, kStepMs, [&] {
            model.setStatus(QStringLiteral("Searching Documents for tax PDFs…"));
            model.setIsWorking(true);
        });
        log.step = "result";
        animate(panel, log, kStepMs, [&] {
            model.setResultSummary(QStringLiteral("Found 4 files from last spring in Documents."));
            model.setStatus(QStringLiteral("Done — found 4 files"));
            model.setIsUndoAvailable(true);
            model.setIsWorking(false);
        });
        log.step = "slow card";
        animate(panel, log, kStepMs, [&] {
            model.setResultSummary(std::nullopt);
            controller.runTool(NotchTool::slow); // the loading row, then the card's figures
        });
        animate(panel, log, 1500, [] {});
        log.step = "closed";
        animate(panel, log, kStepMs, [&] { controller.close(); });
    }
    if (log.frameCpuMs.empty()) {
        std::fprintf(stderr, "island_bench: the island drew no frame (is there a display?)\n");
        return 1;
    }
    std::vector<double> sorted = log.frameCpuMs;
    std::sort(sorted.begin(), sorted.end());
    const double max = sorted.back();
    const double p95 = sorted[std::min(sorted.size() - 1, std::size_t(double(sorted.size()) * 0.95))];
    double sum = 0;
    for (double ms : sorted)
        sum += ms;
    const double fps = 1e9 * double(sorted.size()) / double(log.wall);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    std::printf("Notch island phase changes (%s renderer, screen %d x %d), %zu frames:\n",
                panel.rendererInterface() && panel.rendererInterface()->graphicsApi() == QSGRendererInterface::Software
                    ? "software"
                    : "other",
                screen.width(), screen.height(), sorted.size());
    std::printf("  GUI thread CPU per frame: mean %.2f ms, 95th percentile %.2f ms, max %.2f ms; %.1f frames/s\n",
                sum / double(sorted.size()), p95, max, fps);
    std::printf("  the whole process's CPU in one frame's time, at most: %.2f ms\n", log.processMax);
    for (const auto &[step, worst] : log.maxPerStep)
        std::printf("  worst frame while changing to %-10s %.2f ms\n", step.c_str(), worst);
    std::printf("  worst frame of the first round (each view and card shown once): %.2f ms\n", log.firstRoundMax);
    for (const auto &[step, worst] : log.firstRoundPerStep)
        std::printf("    of it while changing to %-10s %.2f ms\n", step.c_str(), worst);
    std::printf("FIGURE island_frame_max_ms %.2f\n", max);
    std::printf("FIGURE island_first_round_frame_max_ms %.2f\n", log.firstRoundMax);
    std::printf("FIGURE island_frame_p95_ms %.2f\n", p95);
    std::printf("FIGURE island_frame_process_max_ms %.2f\n", log.processMax);
    std::printf("FIGURE island_fps %.1f\n", fps);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    chooseRenderer();
    QGuiApplication app(argc, argv);
    const bool quick = bench::quickRun() || (argc > 1 && std::strcmp(argv[1], "--quick") == 0);
    return run(quick);
}
