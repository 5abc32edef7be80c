// The hot key's command window: from a press of the global hot key to the
// window on screen, split so that the program's own share shows apart from
// the X server's and the window manager's. The whole hub runs (its bubble,
// its QML engine, the real hot-key connection); the press is sent through
// XTest from a second connection, as a keyboard would. Needs the test
// desktop:
//
//   tests/harness/with-desktop.sh build/bench/command_window_bench
//
//   the process's first opening    before the benchmarks, the bench starts
//                                  itself a few times as a new process that
//                                  makes the hub as the program does, idles a
//                                  second and presses the hot key once: the
//                                  opening a user gets first after start-up
//                                  (every cache cold, the window made ahead)
//   BM_CommandWindow_FirstOpening  a fresh hub each time in one process: the
//                                  first opening of each new hub
//   BM_CommandWindow_Reopening/offline:0  the window made before, shown
//                                  again: the common case (the day's
//                                  activity ping already accepted)
//   BM_CommandWindow_Reopening/offline:1  the same while the backend cannot
//                                  be reached: every opening starts the
//                                  day's activity ping anew
//
// Nothing in the program is changed for the measurement: the points are
// taken by event filters on the hot-key connection's socket notifier (the
// key event arrives), on the hot-key manager (its queued call, which is the
// hub's toggle), on the command window (its expose event), and by the
// window's frameSwapped signal (its first frame is handed to the server).
//
// Press to pixels: a thread of the bench with an X connection of its own
// reads the screen's pixels (the root window's image: what a user sees,
// after the window manager and any compositing manager) in rows across the
// window's area, from the toggle's end until the opening has settled. The
// window's pixels are on the screen at the first reading in which the
// points that changed show what they show once the opening has settled: the
// window's current content, not a blank window or an older frame. The time
// of a reading is when its answer came back, so the figure never comes out
// early; readings follow each other about every 0.3 ms, until the area has
// stayed the same for 150 ms.

#include "BenchSupport.h"

#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/command/GlobalHotKeyManager.h"
#include "tarnbolt/command/KeyablePanel.h"

#include "util/Shared.h"
#include "platform/input/XcbGlobalHotKeys.h"
#include "platform/settings/SettingsStore.h"
#include "util/time/Clock.h"

#include <QAbstractEventDispatcher>
#include <QApplication>

#include "tarnbolt/app/Renderer.h"
#include <QEvent>
#include <QPointer>
#include <QProcess>
#include <QSGRendererInterface>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tarnbolt;

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// CPU time of every thread of this process (the main thread, the scene
// graph's render thread, Qt's helpers).
std::int64_t cpuNs(clockid_t clock)
{
    timespec spec{};
    clock_gettime(clock, &spec);
    return std::int64_t(spec.tv_sec) * 1'000'000'000 + spec.tv_nsec;
}

std::int64_t processCpuNs()
{
    return cpuNs(CLOCK_PROCESS_CPUTIME_ID);
}

// CPU time of the calling thread.
std::int64_t threadCpuNs()
{
    return cpuNs(CLOCK_THREAD_CPUTIME_ID);
}

double ms(std::int64_t ns)
{
    return double(ns) / 1e6;
}

// Runs the event loop, blocked between events, until `done` or `timeoutMs`.
using tarnbolt::bench::settle;

// How long a step may take before the bench gives up.
constexpr int kWaitMs = 3000;

bool waitUntil(const std::function<bool()> &done, int timeoutMs = kWaitMs)
{
    return tarnbolt::bench::waitUntil(done, timeoutMs);
}

// The points of one opening, in steady-clock nanoseconds; 0 until seen.
struct Points {
    std::int64_t pressSent = 0;   // the XTest request flushed to the server
    std::int64_t arrived = 0;     // the hot-key connection's socket became readable
    std::int64_t toggleStart = 0; // the hub's toggle begins (the manager's queued call)
    std::int64_t toggleEnd = 0;   // and returns
    std::int64_t exposed = 0;     // the command window's expose event, exposed
    std::atomic<std::int64_t> frame{0}; // its first frame swapped (maybe on the render thread)
    std::int64_t pixels = 0;      // the window's pixels on the screen (PixelWatch)
    std::int64_t toggleCpu = 0;   // the main thread's CPU time during the toggle
    std::int64_t cpuAtPress = 0;
    std::int64_t cpuAtFrame = 0;
};

// Takes the points by watching the objects the opening passes through.
class Probe final : public QObject {
public:
    Probe(platform::XcbGlobalHotKeys &keys)
    {
        if (auto *notifier = keys.findChild<QSocketNotifier *>())
            notifier->installEventFilter(this);
    }

    void watchHub(BubbleController &hub)
    {
        hub.hotKeyManager()->installEventFilter(this);
        m_window = nullptr;
        hookWindow(hub);
        m_hub = &hub;
    }

    void arm(Points &points) { m_points = &points; }
    // Called as the toggle returns.
    void onToggled(std::function<void()> toggled) { m_toggled = std::move(toggled); }
    void disarm() { m_points = nullptr; }
    KeyablePanel *window() const { return m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        Points *points = m_points;
        if (!points)
            return false;
        switch (event->type()) {
        case QEvent::SockAct:
            if (!points->arrived)
                points->arrived = nowNs();
            return false;
        case QEvent::MetaCall: {
            if (m_delivering || !qobject_cast<GlobalHotKeyManager *>(watched))
                return false;
            // The toggle runs inside the call: deliver it here to see it end.
            const std::int64_t cpuBefore = threadCpuNs();
            points->toggleStart = nowNs();
            m_delivering = true;
            QCoreApplication::sendEvent(watched, event);
            m_delivering = false;
            points->toggleEnd = nowNs();
            points->toggleCpu = threadCpuNs() - cpuBefore;
            if (m_hub)
                hookWindow(*m_hub); // made by the first opening
            if (m_toggled)
                m_toggled();
            return true;
        }
        case QEvent::Expose:
            if (watched == m_window && !points->exposed && m_window->isExposed())
                points->exposed = nowNs();
            return false;
        default:
            return false;
        }
    }

private:
    void hookWindow(BubbleController &hub)
    {
        KeyablePanel *window = hub.commandPanel();
        if (!window || window == m_window)
            return;
        m_window = window;
        window->installEventFilter(this);
        QThread *main = thread();
        connect(
            window, &QQuickWindow::frameSwapped, this,
            [this, main] {
                Points *points = m_points;
                if (!points || !points->exposed || points->frame.load())
                    return;
                points->cpuAtFrame = processCpuNs();
                points->frame.store(nowNs());
                // The main thread may sleep in the event loop: wake it.
                if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(main))
                    dispatcher->wakeUp();
            },
            Qt::DirectConnection);
    }

    std::atomic<Points *> m_points{nullptr};
    QPointer<KeyablePanel> m_window;
    QPointer<BubbleController> m_hub;
    bool m_delivering = false;
    std::function<void()> m_toggled;
};

// A keyboard on a connection of its own: presses the hub's hot key through XTest.
class XTestKeyboard {
public:
    XTestKeyboard(platform::XcbGlobalHotKeys &keys, const platform::HotKeyCombination &combination)
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const std::pair<platform::HotKeyModifier, std::uint32_t> modifiers[] = {
            {platform::HotKeySuper, 0xffeb}, // Super_L
            {platform::HotKeyControl, 0xffe3},
            {platform::HotKeyAlt, 0xffe9},
            {platform::HotKeyShift, 0xffe1},
        };
        for (const auto &[bit, keysym] : modifiers) {
            if (combination.modifiers & bit)
                m_modifiers.push_back(keys.keycodeFor(keysym));
        }
        m_key = keys.keycodeFor(combination.keysym);
    }
    ~XTestKeyboard() { xcb_disconnect(m_connection); }

    bool usable() const
    {
        return !xcb_connection_has_error(m_connection) && m_key != 0
            && std::find(m_modifiers.begin(), m_modifiers.end(), 0) == m_modifiers.end();
    }

    // Puts the pointer at (x, y) of the screen.
    void movePointer(int x, int y)
    {
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XCB_NONE, std::int16_t(x),
                            std::int16_t(y), 0);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    // Queues the modifiers down, the key pressed and released, the modifiers
    // up, and sends it all at once; answers the moment it was sent.
    std::int64_t press()
    {
        for (std::uint8_t code : m_modifiers)
            fake(XCB_KEY_PRESS, code);
        fake(XCB_KEY_PRESS, m_key);
        fake(XCB_KEY_RELEASE, m_key);
        for (auto it = m_modifiers.rbegin(); it != m_modifiers.rend(); ++it)
            fake(XCB_KEY_RELEASE, *it);
        const std::int64_t sent = nowNs();
        xcb_flush(m_connection);
        return sent;
    }

private:
    void fake(std::uint8_t type, std::uint8_t code)
    {
        xcb_test_fake_input(m_connection, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }

    xcb_connection_t *m_connection;
    std::vector<std::uint8_t> m_modifiers;
    std::uint8_t m_key = 0;
};

// Reads the screen's pixels in rows across an area from a connection and a
// thread of its own, and tells afterwards when the area first showed what it
// shows at the end.
class PixelWatch {
public:
    PixelWatch()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(m_connection))
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~PixelWatch()
    {
        finish();
        xcb_disconnect(m_connection);
    }

    bool usable() const { return m_root != XCB_NONE; }

    // Starts reading `kRows` rows of the area, inset from its edges.
    void start(QRect area)
    {
        finish();
        m_readings.clear();
        m_area = area.marginsRemoved(QMargins(8, 8, 8, 8));
        if (!usable() || m_area.isEmpty())
            return;
        m_running = true;
        m_thread = std::thread([this] { run(); });
    }

    bool running() const { return m_thread.joinable(); }

    // Whether the area changed since reading began and then stayed as it is
    // for `quiet`.
    bool settledFor(std::chrono::milliseconds quiet)
    {
        const std::lock_guard lock(m_mutex);
        return m_readings.size() >= 2
            && nowNs() - m_readings.back().at >= std::chrono::duration_cast<std::chrono::nanoseconds>(quiet).count();
    }

    // Whether the area has stayed as it is for `quiet`, changed or not.
    bool stableFor(std::chrono::milliseconds quiet)
    {
        const std::lock_guard lock(m_mutex);
        return !m_readings.empty()
            && nowNs() - m_readings.back().at >= std::chrono::duration_cast<std::chrono::nanoseconds>(quiet).count();
    }

    // Stops reading, reads once more, and answers when the pixels that
    // changed first all showed their last colours (steady-clock ns), or 0
    // when nothing changed.
    std::int64_t finish()
    {
        if (!m_thread.joinable())
            return 0;
        m_running = false;
        m_thread.join();
        m_readings.push_back(read());
        return settledAt();
    }

private:
    static constexpr int kRows = 9;
    static constexpr int kColumns = 24;

    struct Reading {
        std::int64_t at = 0; // the answer came back
        std::vector<std::uint32_t> pixels;
    };

    void run()
    {
        while (m_running) {
            Reading reading = read();
            {
                const std::lock_guard lock(m_mutex);
                // Only a change is kept: a run's readings stay few.
                if (m_readings.empty() || m_readings.back().pixels != reading.pixels)
                    m_readings.push_back(std::move(reading));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
    }

    // One reading: every row asked at once, the answers taken in turn.
    Reading read()
    {
        std::vector<xcb_get_image_cookie_t> cookies;
        for (int row = 0; row < kRows; ++row) {
            const int y = m_area.top() + row * (m_area.height() - 1) / (kRows - 1);
            cookies.push_back(xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, std::int16_t(m_area.left()),
                                            std::int16_t(y), std::uint16_t(m_area.width()), 1, ~0u));
        }
        Reading reading;
        for (xcb_get_image_cookie_t cookie : cookies) {
            xcb_get_image_reply_t *reply = xcb_get_image_reply(m_connection, cookie, nullptr);
            const std::uint8_t *data = reply ? xcb_get_image_data(reply) : nullptr;
            const int length = reply ? xcb_get_image_data_length(reply) : 0;
            for (int column = 0; column < kColumns; ++column) {
                const int x = column * (m_area.width() - 1) / (kColumns - 1);
                std::uint32_t pixel = 0;
                if (data && (x + 1) * 4 <= length)
                    std::memcpy(&pixel, data + x * 4, 4); // 24-bit depth: 32 bits a pixel
                reading.pixels.push_back(pixel & 0xffffff);
            }
            std::free(reply);
        }
        reading.at = nowNs();
        return reading;
    }

    static bool near(std::uint32_t a, std::uint32_t b)
    {
        for (int shift = 0; shift < 24; shift += 8) {
            const int difference = int((a >> shift) & 0xff) - int((b >> shift) & 0xff);
            if (difference > 6 || difference < -6)
                return false;
        }
        return true;
    }

    std::int64_t settledAt() const
    {
        if (m_readings.size() < 2)
            return 0;
        const std::vector<std::uint32_t> &before = m_readings.front().pixels;
        const std::vector<std::uint32_t> &after = m_readings.back().pixels;
        std::vector<std::size_t> changed;
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (!near(before[i], after[i]))
                changed.push_back(i);
        }
        if (changed.empty())
            return 0;
        // A point or two may lie on something that changes by itself (the
        // caret's blink).
        const std::size_t spared = changed.size() / 50;
        for (const Reading &reading : m_readings) {
            const auto differing = std::count_if(changed.begin(), changed.end(),
                                                 [&](std::size_t i) { return !near(reading.pixels[i], after[i]); });
            if (std::size_t(differing) <= spared)
                return reading.at;
        }
        return 0;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_NONE;
    QRect m_area;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::mutex m_mutex;
    std::vector<Reading> m_readings;
};

// The samples of one benchmark, in milliseconds, by figure.
struct Samples {
    std::map<std::string, std::vector<double>> figures;
    QString graphicsApi;

    void add(const Points &p)
    {
        const std::int64_t frame = p.frame.load();
        const double a = ms(p.toggleStart - p.arrived);
        const double toggle = ms(p.toggleEnd - p.toggleStart);
        const double render = ms(frame - p.exposed);
        figures["xtest_to_arrival"].push_back(ms(p.arrived - p.pressSent));
        figures["a_arrival_to_toggle"].push_back(a);
        figures["toggle_itself"].push_back(toggle);
        figures["toggle_cpu"].push_back(ms(p.toggleCpu));
        figures["toggle_end_to_expose"].push_back(ms(p.exposed - p.toggleEnd));
        figures["expose_to_frame"].push_back(render);
        figures["b_toggle_to_expose"].push_back(ms(p.exposed - p.toggleStart));
        figures["b_toggle_to_frame"].push_back(ms(frame - p.toggleStart));
        figures["c_xtest_to_frame"].push_back(ms(frame - p.pressSent));
        figures["own_work"].push_back(a + toggle + render);
        figures["cpu_during_c"].push_back(ms(p.cpuAtFrame - p.cpuAtPress));
        if (p.pixels)
            figures["d_press_to_pixels"].push_back(ms(p.pixels - p.pressSent));
    }

    // The value `fraction` of the way up the sorted values (the nearest rank).
    static double percentile(std::vector<double> values, double fraction)
    {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        const auto rank = std::size_t(std::ceil(fraction * double(values.size())));
        return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
    }

    static double median(std::vector<double> values)
    {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    void report(benchmark::State &state) const
    {
        for (const auto &[name, values] : figures)
            state.counters[name + "_ms"] = median(values);
    }
};

std::map<std::string, Samples> &results()
{
    static std::map<std::string, Samples> all;
    return all;
}

bool haveDisplay(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X display: run inside tests/harness/with-desktop.sh");
        return false;
    }
    return true;
}

// Everything one opening needs; the hub is made by `makeHub`.
struct Bench {
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::XcbGlobalHotKeys keys;
    Probe probe{keys};
    std::unique_ptr<BubbleController> hub;
    std::unique_ptr<XTestKeyboard> keyboard;
    PixelWatch watch;

    // Whether the backend accepted today's activity ping already; when not,
    // each opening starts it (and it fails: the backend is out of reach).
    bool pingAccepted = true;

    QString makeHub()
    {
        hub.reset();
        if (pingAccepted)
            settings->setValue(ActiveDay::kSettingsKey, ActiveDay::utcDay(platform::Clock::shared().now()));
        else
            settings->remove(ActiveDay::kSettingsKey);
        hub = std::make_unique<BubbleController>(BubbleController::Services{&keys, nullptr});
        const std::optional<platform::HotKeyCombination> key = hub->hotKeyManager()->registeredHotKey();
        if (!key)
            return QStringLiteral("the hub's hot key is held by another program");
        probe.watchHub(*hub);
        keyboard = std::make_unique<XTestKeyboard>(keys, *key);
        if (!keyboard->usable())
            return QStringLiteral("no XTest keyboard for the hot key");
        // The pointer away from the window, the screen's edges and its top
        // band (a row under the pointer would take the highlight from the
        // first suggestion as the window comes up: a second frame).
        keyboard->movePointer(40, 700);
        return {};
    }

    // One opening by a hot-key press; an error text when it did not happen.
    QString open(Points &points)
    {
        probe.arm(points);
        probe.onToggled([this] {
            if (KeyablePanel *window = hub->commandPanel())
                watch.start(window->geometry());
        });
        points.cpuAtPress = processCpuNs();
        points.pressSent = keyboard->press();
        const bool shown = waitUntil([&] { return points.frame.load() != 0; });
        probe.disarm();
        probe.onToggled({});
        // Until the screen has settled (on a loaded machine that may be well
        // after the first frame).
        if (watch.running()) {
            QTimer tick;
            tick.start(10);
            waitUntil([&] { return watch.settledFor(std::chrono::milliseconds(150)); }, kWaitMs);
        }
        points.pixels = watch.finish();
        if (!shown) {
            if (!points.arrived)
                return QStringLiteral("the press did not reach the hot-key connection");
            if (!points.toggleEnd)
                return QStringLiteral("the hub's toggle did not run");
            if (!points.exposed)
                return QStringLiteral("the command window was not exposed");
            return QStringLiteral("the command window drew no frame");
        }
        return {};
    }

    // Closes the window and waits until the desktop is done with it.
    bool close()
    {
        KeyablePanel *window = hub->commandPanel();
        if (window)
            watch.start(window->geometry());
        hub->closeCommandWindow();
        const bool hidden = waitUntil([&] { return !window || !window->isExposed(); });
        settle(60);
        // On a loaded machine the window may stay on the screen a while
        // after it has gone: the next opening starts from a clear screen.
        if (watch.running()) {
            QTimer tick;
            tick.start(10);
            waitUntil([&] { return watch.stableFor(std::chrono::milliseconds(150)); }, kWaitMs);
            watch.finish();
        }
        return hidden;
    }
};

bool skip(benchmark::State &state, const QString &error)
{
    if (error.isEmpty())
        return false;
    state.SkipWithError(error.toStdString().c_str());
    return true;
}

void recordGraphicsApi(Samples &samples, KeyablePanel *window)
{
    if (!window || !window->rendererInterface())
        return;
    switch (window->rendererInterface()->graphicsApi()) {
    case QSGRendererInterface::Software: samples.graphicsApi = QStringLiteral("software"); break;
    case QSGRendererInterface::OpenGL: samples.graphicsApi = QStringLiteral("OpenGL"); break;
    case QSGRendererInterface::Vulkan: samples.graphicsApi = QStringLiteral("Vulkan"); break;
    default: samples.graphicsApi = QStringLiteral("other"); break;
    }
}

void BM_CommandWindow_FirstOpening(benchmark::State &state)
{
    if (!haveDisplay(state))
        return;
    Bench bench;
    Samples &samples = results()["BM_CommandWindow_FirstOpening"];
    samples = {};
    for (auto _ : state) {
        if (skip(state, bench.makeHub()))
            break;
        settle(200);
        Points points;
        if (skip(state, bench.open(points)))
            break;
        state.SetIterationTime(double(points.frame.load() - points.pressSent) / 1e9);
        samples.add(points);
        recordGraphicsApi(samples, bench.hub->commandPanel());
        bench.close();
    }
    bench.hub.reset();
    samples.report(state);
}
BENCHMARK(BM_CommandWindow_FirstOpening)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(tarnbolt::bench::iterations(8));

void BM_CommandWindow_Reopening(benchmark::State &state)
{
    if (!haveDisplay(state))
        return;
    Bench bench;
    bench.pingAccepted = state.range(0) == 0;
    if (skip(state, bench.makeHub()))
        return;
    settle(300);
    // The first opening builds the window; it is not counted here.
    {
        Points warmUp;
        if (skip(state, bench.open(warmUp)) || !bench.close())
            return;
    }
    Samples &samples = results()[state.range(0) == 0 ? "BM_CommandWindow_Reopening/offline:0"
                                                      : "BM_CommandWindow_Reopening/offline:1"];
    samples = {};
    for (auto _ : state) {
        Points points;
        if (skip(state, bench.open(points)))
            break;
        state.SetIterationTime(double(points.frame.load() - points.pressSent) / 1e9);
        samples.add(points);
        if (!bench.close()) {
            skip(state, QStringLiteral("the command window did not close"));
            break;
        }
    }
    recordGraphicsApi(samples, bench.hub->commandPanel());
    samples.report(state);
}
BENCHMARK(BM_CommandWindow_Reopening)->ArgName("offline")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(tarnbolt::bench::iterations(40));

// Later openings, from the press to the window's pixels on the screen.
constexpr double kPixelsGoalMs = 50;

// Whether a compositing manager owns the screen's selection for it.
bool compositorRuns()
{
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screen);
    bool owned = false;
    if (!xcb_connection_has_error(connection)) {
        const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, std::uint16_t(name.size()), name.c_str()), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            xcb_get_selection_owner_reply_t *owner =
                xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_NONE;
            std::free(owner);
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    return owned;
}

// The figures of a run under a compositing manager are named apart.
const char *figureSuffix()
{
    static const bool composited = !qEnvironmentVariableIsEmpty("DISPLAY") && compositorRuns();
    return composited ? "_compositor" : "";
}

void printLegend()
{
    std::printf(
        "Hot key to command window on screen. Each figure is the median over the openings, in ms\n"
        "(a benchmark's counters carry the same medians; its Time column is the mean of figure c;\n"
        "the summary after the run gives median, min and max).\n"
        "  xtest_to_arrival      XTest press flushed -> the hot-key connection's socket readable\n"
        "                        (X server: fake input, passive grab, delivery)\n"
        "  a  arrival_to_toggle  socket readable -> the hub's toggle starts (read, match, one queued hop)\n"
        "     toggle_itself      the toggle's own run: note the interaction (offline:1 starts the day's\n"
        "                        activity ping), capture the front application, close the prompt\n"
        "                        panel, (first opening: build the window, load its view), place it, show it\n"
        "     toggle_cpu         the main thread's CPU time in toggle_itself (the rest: waiting on\n"
        "                        the X server's replies)\n"
        "     toggle_end_to_expose  show requested -> the window's expose event\n"
        "                        (map request, window manager, MapNotify and Expose from the server)\n"
        "     expose_to_frame    expose event -> first frame swapped (scene graph sync and render)\n"
        "  b  toggle_to_expose   toggle starts -> expose event (toggle_itself + toggle_end_to_expose)\n"
        "     toggle_to_frame    toggle starts -> first frame swapped\n"
        "  c  xtest_to_frame     XTest press flushed -> first frame swapped: the whole wall time\n"
        "     own_work           the program's own share of c: a + toggle_itself + expose_to_frame\n"
        "                        (goal: under one frame, 16 ms)\n"
        "     cpu_during_c       CPU time of all the program's threads during c\n"
        "  d  press_to_pixels    XTest press flushed -> the window's current content on the screen, read\n"
        "                        back from the screen's pixels (after the window manager and any\n"
        "                        compositing manager): what the user waits for\n"
        "                        (goal: under %.0f ms at the median for later openings, also under load)\n\n",
        kPixelsGoalMs);
}

void printSummary()
{
    const char *order[] = {"xtest_to_arrival", "a_arrival_to_toggle", "toggle_itself", "toggle_cpu", "toggle_end_to_expose",
                           "expose_to_frame", "b_toggle_to_expose", "b_toggle_to_frame", "c_xtest_to_frame",
                           "own_work", "cpu_during_c", "d_press_to_pixels"};
    for (const auto &[name, samples] : results()) {
        if (samples.figures.empty())
            continue;
        const std::size_t count = samples.figures.begin()->second.size();
        std::printf("\n%s (%zu openings, graphics: %s)\n", name.c_str(), count,
                    samples.graphicsApi.isEmpty() ? "unknown" : samples.graphicsApi.toUtf8().constData());
        std::printf("  %-22s %9s %9s %9s %9s\n", "figure", "median", "p90", "min", "max");
        for (const char *figure : order) {
            const auto found = samples.figures.find(figure);
            if (found == samples.figures.end())
                continue;
            const std::vector<double> &values = found->second;
            std::printf("  %-22s %9.3f %9.3f %9.3f %9.3f\n", figure, Samples::median(values),
                        Samples::percentile(values, 0.9), *std::min_element(values.begin(), values.end()),
                        *std::max_element(values.begin(), values.end()));
        }
        if (name == "BM_CommandWindow_FirstOpening")
            std::printf("  the process's first opening (caches cold): own work %.3f, c %.3f\n",
                        samples.figures.at("own_work").front(), samples.figures.at("c_xtest_to_frame").front());
        const double own = Samples::median(samples.figures.at("own_work"));
        std::printf("  own work %.3f ms: %s the 16 ms goal\n", own, own < 16.0 ? "within" : "OVER");
        const auto pixels = samples.figures.find("d_press_to_pixels");
        const std::size_t seen = pixels == samples.figures.end() ? 0 : pixels->second.size();
        if (seen < count)
            std::printf("  press to pixels not seen in %zu of %zu openings\n", count - seen, count);
        if (!seen || name != "BM_CommandWindow_Reopening/offline:0")
            continue;
        const double median = Samples::median(pixels->second);
        std::printf("  press to pixels %.1f ms at the median (p90 %.1f): %s the %.0f ms goal\n", median,
                    Samples::percentile(pixels->second, 0.9), median < kPixelsGoalMs ? "within" : "OVER",
                    kPixelsGoalMs);
        std::printf("FIGURE later_opening_own_ms%s %.3f goal: under 16\n", figureSuffix(), own);
        std::printf("FIGURE later_opening_press_to_pixels_ms%s %.1f goal: under %.0f\n", figureSuffix(), median,
                    kPixelsGoalMs);
        std::printf("FIGURE later_opening_press_to_pixels_p90_ms%s %.1f\n", figureSuffix(),
                    Samples::percentile(pixels->second, 0.9));
    }
}

} // namespace

// The parts of the process's first opening printed beside its totals.
constexpr const char *kColdParts[] = {"a_arrival_to_toggle", "toggle_itself", "toggle_cpu", "expose_to_frame",
                                      "cpu_during_c", "d_press_to_pixels"};

// One opening in a process of its own, the first of that process; prints
// its figures as "COLD <own_work> <c_xtest_to_frame> <parts...>" and answers
// the exit code.
int coldChild()
{
    Bench bench;
    if (const QString error = bench.makeHub(); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    settle(1000); // the program idles before the user's first press
    Points points;
    if (const QString error = bench.open(points); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    Samples samples;
    samples.add(points);
    std::printf("COLD %.3f %.3f", samples.figures["own_work"].front(), samples.figures["c_xtest_to_frame"].front());
    // -1: not seen.
    for (const char *figure : kColdParts)
        std::printf(" %.3f", samples.figures[figure].empty() ? -1.0 : samples.figures[figure].front());
    std::printf("\n");
    bench.close();
    return 0;
}

// Runs `count` cold children in turn and prints the medians.
bool measureColdOpenings(const char *self, int count)
{
    std::vector<double> own, total;
    std::map<std::string, std::vector<double>> parts;
    for (int i = 0; i < count; ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString::fromLocal8Bit(self), {QStringLiteral("--cold-child")});
        if (!child.waitForFinished(30000) || child.exitCode() != 0) {
            std::fprintf(stderr, "command_window_bench: a cold opening failed\n");
            return false;
        }
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() >= 3 && fields[0] == "COLD") {
                own.push_back(fields[1].toDouble());
                total.push_back(fields[2].toDouble());
                for (qsizetype part = 3; part < fields.size() && part - 3 < qsizetype(std::size(kColdParts)); ++part) {
                    if (const double value = fields[part].toDouble(); value >= 0)
                        parts[kColdParts[part - 3]].push_back(value);
                }
            }
        }
    }
    if (own.empty())
        return false;
    const double ownMedian = Samples::median(own);
    std::printf("The process's first opening (a new process each, %zu): own work %.3f ms (min %.3f, max %.3f), "
                "press to frame %.3f ms: %s the 16 ms goal\n",
                own.size(), ownMedian, *std::min_element(own.begin(), own.end()),
                *std::max_element(own.begin(), own.end()), Samples::median(total), ownMedian < 16.0 ? "within" : "OVER");
    std::printf("  of which (medians):");
    for (const char *part : kColdParts)
        std::printf(" %s %.3f", part, Samples::median(parts[part]));
    std::printf("\n");
    std::printf("FIGURE first_opening_own_ms%s %.3f goal: under 16\n", figureSuffix(), ownMedian);
    std::printf("FIGURE first_opening_cpu_ms%s %.3f\n", figureSuffix(), Samples::median(parts["cpu_during_c"]));
    const std::vector<double> &pixels = parts["d_press_to_pixels"];
    if (pixels.size() < own.size())
        std::printf("  press to pixels not seen in %zu of %zu first openings\n", own.size() - pixels.size(), own.size());
    if (!pixels.empty()) {
        std::printf("  press to pixels %.1f ms at the median (p90 %.1f, max %.1f)\n", Samples::median(pixels),
                    Samples::percentile(pixels, 0.9), *std::max_element(pixels.begin(), pixels.end()));
        std::printf("FIGURE first_opening_press_to_pixels_ms%s %.1f\n", figureSuffix(), Samples::median(pixels));
    }
    std::printf("\n");
    std::fflush(stdout);
    return true;
}

int main(int argc, char **argv)
{
    // Data and settings in a scratch folder; nothing leaves the machine.
    QTemporaryDir scratch;
    qputenv("TARNBOLT_DATA_DIR", (scratch.path() + QStringLiteral("/data")).toUtf8());
    qputenv("TARNBOLT_CONFIG_DIR", (scratch.path() + QStringLiteral("/config")).toUtf8());
    qputenv("TARNBOLT_BASE_URL", "http://127.0.0.1:9");
    // Without a display the benchmarks say so and skip.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    bool coldChildMode = false;
    int coldCount = 9;
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--cold-child"))
            coldChildMode = true;
        else if (!std::strcmp(argv[i], "--quick"))
            coldCount = 1;
        else
            rest.push_back(argv[i]);
    }
    argc = int(rest.size());
    rest.push_back(nullptr);
    argv = rest.data();

    tarnbolt::chooseRenderer(); // the program's own renderer
    QApplication app(argc, argv);
    if (coldChildMode)
        return coldChild();
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    printLegend();
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        std::printf("The screen has %s compositing manager.\n\n", *figureSuffix() ? "a" : "no");
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && !measureColdOpenings(argv[0], coldCount))
        return 1;
    std::fflush(stdout);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    printSummary();
    return 0;
}
