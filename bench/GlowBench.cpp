// What the glow prompt panel costs while it is open: the whole hub runs
// with the program's own renderer, the bubble style is "glow", and the
// prompt panel is opened as the bubble's click opens it. The process's CPU
// time (every thread) is taken over a stretch with the panel on screen and
// over one with it closed. Needs the test desktop:
//
//   tests/harness/with-desktop.sh build/bench/glow_bench [--quick]
//
// Prints "FIGURE glow_cpu_percent <x>" (shown, percent of one core) and
// "FIGURE glow_hidden_cpu_percent <x>" (closed); the goal while shown is
// under 2 %.

#include "BenchSupport.h"

#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/Renderer.h"
#include "tarnbolt/command/KeyablePanel.h"

#include "util/Shared.h"
#include "platform/settings/SettingsStore.h"

#include <QApplication>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

using namespace tarnbolt;

namespace {

std::int64_t processCpuNs()
{
    timespec spec{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spec);
    return std::int64_t(spec.tv_sec) * 1'000'000'000 + spec.tv_nsec;
}

std::int64_t wallNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs the event loop, blocked between events, until `done` or `timeoutMs`.
using tarnbolt::bench::settle;

// How long a step may take before the bench gives up.
constexpr int kWaitMs = 5000;

bool waitUntil(const std::function<bool()> &done, int timeoutMs = kWaitMs)
{
    return tarnbolt::bench::waitUntil(done, timeoutMs);
}

struct Stretch {
    double cpuPercent = 0;
    double framesPerSecond = 0;
};

// The process's CPU time over `ms` of running the event loop, in percent of
// one core, and the frames `window` drew meanwhile.
Stretch measure(int ms, QQuickWindow *window)
{
    int frames = 0;
    QMetaObject::Connection counting;
    if (window)
        counting = QObject::connect(window, &QQuickWindow::afterRendering, window, [&] { ++frames; }, Qt::DirectConnection);
    const std::int64_t cpu0 = processCpuNs(), wall0 = wallNs();
    settle(ms);
    const std::int64_t cpu = processCpuNs() - cpu0, wall = wallNs() - wall0;
    QObject::disconnect(counting);
    return {100.0 * double(cpu) / double(wall), 1e9 * frames / double(wall)};
}

const char *graphicsApi(QQuickWindow *window)
{
    if (!window->rendererInterface())
        return "unknown";
    switch (window->rendererInterface()->graphicsApi()) {
    case QSGRendererInterface::Software: return "software";
    case QSGRendererInterface::OpenGL: return "OpenGL";
    default: return "other";
    }
}

int run(bool quick)
{
    const int stretchMs = quick ? 2000 : 5000;
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    BubbleController hub;
    hub.model().setBubbleStyle(QStringLiteral("glow"));
    settle(500); // the command window is made ahead meanwhile

    hub.openPrompt(false);
    KeyablePanel *panel = hub.promptPanel();
    if (!panel || !waitUntil([&] { return panel->isExposed(); })) {
        std::fprintf(stderr, "glow_bench: the prompt panel did not open\n");
        return 1;
    }
    settle(1000); // its first frames and the window manager's share done
    const Stretch shown = measure(stretchMs, panel);

    hub.dismissPromptPanel();
    if (!waitUntil([&] { return !panel->isExposed(); })) {
        std::fprintf(stderr, "glow_bench: the prompt panel did not close\n");
        return 1;
    }
    settle(500);
    const Stretch hidden = measure(stretchMs, panel);

    std::printf("Glow prompt panel (%s renderer, %d x %d), %.1f s each:\n", graphicsApi(panel), panel->width(),
                panel->height(), stretchMs / 1000.0);
    std::printf("  shown   %6.2f %% of one core, %5.1f frames/s\n", shown.cpuPercent, shown.framesPerSecond);
    std::printf("  hidden  %6.2f %% of one core, %5.1f frames/s\n", hidden.cpuPercent, hidden.framesPerSecond);
    std::printf("  shown: %s the 2 %% goal\n", shown.cpuPercent < 2.0 ? "within" : "OVER");
    std::printf("FIGURE glow_cpu_percent %.2f\n", shown.cpuPercent);
    std::printf("FIGURE glow_hidden_cpu_percent %.2f\n", hidden.cpuPercent);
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
        std::fprintf(stderr, "glow_bench: no X display: run inside tests/harness/with-desktop.sh\n");
        return 1;
    }
    bool quick = tarnbolt::bench::quickRun();
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick"))
            quick = true;
    }
    tarnbolt::chooseRenderer(); // the program's own renderer
    QApplication app(argc, argv);
    return run(quick);
}
