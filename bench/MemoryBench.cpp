// Resident memory over a stretch of use: the whole hub with the program's
// own renderer, its requests answered by the stand-in backend (in this
// process, on a thread of its own). Each request is one a user makes from
// the command window: open it, type, run; the agent lists a folder and
// answers; the window closes. Needs the test desktop:
//
//   tests/harness/with-desktop.sh build/bench/memory_bench [--quick]
//
// Prints the resident memory (VmRSS) once idle with the command window made
// and shown once, after every 50 requests (every 5 with --quick, which runs
// 10), and a moment after the last closing, as "FIGURE idle_rss_mib <x>",
// "FIGURE after_200_rss_mib <x>" (after_10 with --quick) and "FIGURE
// memory_growth_percent <x>" (closed against idle). The goal: back within
// 10 % of the idle figure once the panels are closed. The stand-in
// keeps every request it received; their size is printed so that it can be
// told apart.

#include "BenchSupport.h"

#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/Renderer.h"
#include "tarnbolt/command/CommandWindowPresenter.h"
#include "tarnbolt/command/KeyablePanel.h"

#include "util/Shared.h"
#include "platform/settings/SettingsStore.h"
#include "tools/backend-standin/StandinServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

using namespace tarnbolt;
using namespace tarnbolt::standin;

namespace {

// Runs the event loop, blocked between events, until `done` or `timeoutMs`.
// Objects whose deletion was deferred go as they would in the program's
// event loop (this bench never enters QCoreApplication::exec, where they
// would otherwise wait).
using tarnbolt::bench::settle;

// How long a step may take before the bench gives up.
constexpr int kWaitMs = 10000;

bool waitUntil(const std::function<bool()> &done, int timeoutMs = kWaitMs)
{
    return tarnbolt::bench::waitUntil(done, timeoutMs);
}

// A figure of /proc/self/status ("VmRSS", "RssAnon", "Threads", ...); kB
// figures in MiB.
double statusFigure(const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':')) {
            const QList<QByteArray> parts = line.mid(name.size() + 1).simplified().split(' ');
            const double value = parts.value(0).toDouble();
            return parts.value(1) == "kB" ? value / 1024.0 : value;
        }
    }
    return -1;
}

// This process's resident memory in MiB (VmRSS).
double residentMiB()
{
    return statusFigure("VmRSS");
}

// Resident memory as it stands, then after the allocator gave its free
// pages back and the QML engine collected its garbage (what remains is held).
void report(const char *label, double &resident, QQmlEngine *engine)
{
    resident = residentMiB();
    malloc_trim(0);
    const double trimmed = residentMiB();
    if (engine)
        engine->collectGarbage();
    malloc_trim(0);
    std::printf("  %-22s %6.1f MiB (trimmed %6.1f, and after a JS collection %6.1f; anonymous %.1f, files %.1f, "
                "shared %.1f; %d threads)\n",
                label, resident, trimmed, residentMiB(), statusFigure("RssAnon"), statusFigure("RssFile"),
                statusFigure("RssShmem"), int(statusFigure("Threads")));
    std::fflush(stdout);
}

Json toolStep(Json calls)
{
    return Json{{"sessionId", "bench"}, {"step", {{"type", "tools"}, {"calls", std::move(calls)}}}};
}

Json finalStep(const char *summary)
{
    return Json{{"sessionId", "bench"},
                {"step", {{"type", "final"}, {"name", "finish"}, {"args", {{"summary", summary}}}}}};
}

class Bench {
public:
    explicit Bench(const QString &folder)
    {
        server.addStep(Step::on("/v1/agent").kind("start").repeat().answer(Reply::json(toolStep(Json::array(
            {Json{{"id", "c1"}, {"name", "list_directory"}, {"args", {{"path", folder.toStdString()}}}}})))));
        server.addStep(Step::on("/v1/agent").kind("send").repeat().answer(Reply::json(finalStep("Listed the folder"))));
    }

    bool start()
    {
        if (!server.listenInBackground())
            return false;
        qputenv("TARNBOLT_BASE_URL", server.baseUrl().toUtf8());
        hub = std::make_unique<BubbleController>();
        return true;
    }

    bool open()
    {
        hub->openCommandWindow();
        KeyablePanel *window = hub->commandPanel();
        return window && waitUntil([&] { return window->isExposed(); });
    }

    bool close()
    {
        hub->closeCommandWindow();
        KeyablePanel *window = hub->commandPanel();
        return waitUntil([&] { return !window->isExposed(); });
    }

    // One request from the command window; an error text when it failed.
    QString request(int index)
    {
        if (!open())
            return QStringLiteral("the command window did not open");
        TarnboltModel &model = hub->model();
        model.setPrompt(QStringLiteral("list the bench folder, please (%1)").arg(index));
        hub->commandWindowPresenter().submitCurrent();
        if (!waitUntil([&] { return !model.isWorking() && model.status().startsWith(QStringLiteral("Done")); }))
            return QStringLiteral("the request did not end: ") + model.status();
        settle(20); // the result drawn
        if (!close())
            return QStringLiteral("the command window did not close");
        return {};
    }

    QQmlEngine *engine() const { return hub->commandPanel() ? hub->commandPanel()->engine() : nullptr; }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    StandinServer server;
    std::unique_ptr<BubbleController> hub;
};

int run(bool quick)
{
    const int total = quick ? 10 : 200;
    const int every = quick ? 5 : 50;

    QTemporaryDir folder;
    for (int i = 0; i < 40; ++i) {
        QFile file(folder.filePath(QStringLiteral("file-%1.txt").arg(i)));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("some text\n");
    }

    Bench bench(folder.path());
    if (!bench.start()) {
        std::fprintf(stderr, "memory_bench: the stand-in could not listen\n");
        return 1;
    }
    settle(1000); // the command window is made ahead meanwhile
    // Panels made: the command window shown and closed once.
    if (!bench.open() || !bench.close()) {
        std::fprintf(stderr, "memory_bench: the command window did not open and close\n");
        return 1;
    }
    settle(1000);

    std::printf("Resident memory, %d requests from the command window against the stand-in:\n", total);
    double idle = 0, last = 0, closed = 0;
    report("idle, panels made", idle, bench.engine());
    for (int i = 1; i <= total; ++i) {
        if (const QString error = bench.request(i); !error.isEmpty()) {
            std::fprintf(stderr, "memory_bench: request %d: %s\n", i, qPrintable(error));
            return 1;
        }
        if (i % every == 0) {
            const QByteArray label = QByteArray("after ") + QByteArray::number(i) + " requests";
            report(label.constData(), last, bench.engine());
        }
    }
    settle(2000);
    report("closed, 2 s later", closed, bench.engine());

    qint64 recorded = 0;
    for (const RecordedRequest &request : bench.server.requests())
        recorded += request.body.size();
    std::printf("  (the stand-in in this process keeps %d requests, %.1f KiB of bodies)\n",
                bench.server.requestCount(), double(recorded) / 1024.0);
    const double growth = 100.0 * (closed - idle) / idle;
    std::printf("  closed vs idle: %+.1f %%: %s the 10 %% goal\n", growth, growth <= 10.0 ? "within" : "OVER");
    std::printf("FIGURE idle_rss_mib %.1f\n", idle);
    std::printf("FIGURE after_%d_rss_mib %.1f\n", total, last);
    std::printf("FIGURE closed_rss_mib %.1f\n", closed);
    std::printf("FIGURE memory_growth_percent %.1f goal: within 10\n", growth);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Data and settings in a scratch folder; nothing leaves the machine.
    QTemporaryDir scratch;
    qputenv("TARNBOLT_DATA_DIR", (scratch.path() + QStringLiteral("/data")).toUtf8());
    qputenv("TARNBOLT_CONFIG_DIR", (scratch.path() + QStringLiteral("/config")).toUtf8());
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "memory_bench: no X display: run inside tests/harness/with-desktop.sh\n");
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
