// The program's peak memory while the backend streams text without end.
//
// The stand-in (a process of its own) answers an agent start with text
// events over and over, as fast as the client reads them. The client reads
// them as the program does, handing the text to a view through the frame-rate
// batcher, until its stream cap ends the request. Reported: this process's
// resident memory before the stream and at its peak (VmHWM), the bytes the
// stream carried, and how the request ended. A client without back-pressure
// and caps grew by gigabytes within seconds here; Qt's network manager with a
// bounded read buffer still peaked near 1 GB (its HTTP thread reads a chunked
// answer as fast as it comes), the program's own client below 80 MB, most of
// it the longest text an answer may have and its copy in the view.
//
// The main thread's worst stall while the stream runs is measured too: a
// timer due every millisecond notes the longest time between two of its
// turns (the main thread only moves the stream's bytes to a decoder thread
// and takes the decoded texts back; a turn longer than a frame, 16 ms, is a
// stall the user sees). The machine's load average is given beside it: on a
// machine with more runnable threads than cores, a turn also waits for a
// core.
// Run: build/bench/stream_memory_bench

#include "BenchSupport.h"

#include "tarnbolt/backend/AgentTransport.h"
#include "tarnbolt/backend/TextBatcher.h"

#include "util/Shared.h"
#include "platform/settings/SettingsStore.h"
#include "util/coro/KeptTask.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace tarnbolt;

// A line of /proc/self/status in megabytes ("VmRSS", "VmHWM").
double statusMegabytes(const char *key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key)) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// The load average of the last minute (/proc/loadavg).
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

// The stand-in playing one text event of `deltaBytes` bytes without end.
class EndlessBackend {
public:
    explicit EndlessBackend(int deltaBytes)
    {
        const Json event = {{"event", "text"}, {"data", {{"delta", std::string(size_t(deltaBytes), 'x')}}}};
        const Json scenario = {
            {"builtIns", false},
            {"steps",
             Json::array({{{"repeat", true},
                           {"match", {{"path", "/v1/agent"}}},
                           {"reply", {{"events", Json::array({event})}, {"endless", true}}}}})},
        };
        ok = bench::startStandinWithScenario(process, QStringLiteral(TARNBOLT_STANDIN), dir.path(), json::dump(scenario));
    }
    ~EndlessBackend()
    {
        bench::stopStandin(process);
    }

    QTemporaryDir dir;
    QProcess process;
    bool ok = false;
};

void BM_EndlessTextStreamPeakMemory(benchmark::State &state)
{
    EndlessBackend backend(int(state.range(0)));
    if (!backend.ok) {
        state.SkipWithError("the stand-in did not start");
        return;
    }
    const double before = statusMegabytes("VmRSS:");
    qint64 shown = 0;
    qsizetype longest = 0;
    QString ending;
    double seconds = 0;
    double worstStall = 0;
    int longTurns = 0;
    for (auto _ : state) {
        TextBatcher view([&](const QString &text) {
            ++shown;
            longest = text.size();
        });
        bool done = false;
        const auto started = std::chrono::steady_clock::now();
        auto lastTurn = started;
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const auto now = std::chrono::steady_clock::now();
            worstStall = std::max(worstStall, std::chrono::duration<double, std::milli>(now - lastTurn).count());
            if (std::chrono::duration<double, std::milli>(now - lastTurn).count() > 16)
                ++longTurns;
            lastTurn = now;
        });
        ticks.start(1);
        auto running = [](AgentAPI::TextHandler onText, QString *outcome, bool *finished) -> QCoro::Task<> {
            try {
                QCoro::Task<AgentAPI::Response> starting =
                    AgentAPI::start(QStringLiteral("tok"), QStringLiteral("Hi"), std::nullopt, false, onText);
                co_await kept(starting);
                *outcome = QStringLiteral("answered");
            } catch (const DescribedError &error) {
                *outcome = error.description();
            }
            *finished = true;
        }(view.handler(), &ending, &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    state.counters["rss_before_mb"] = before;
    state.counters["peak_rss_mb"] = statusMegabytes("VmHWM:");
    state.counters["stream_mb"] = double(AgentAPI::maximumStreamBytes) / (1024 * 1024);
    state.counters["seconds"] = seconds;
    state.counters["view_updates"] = double(shown);
    state.counters["text_chars"] = double(longest);
    state.counters["worst_stall_ms"] = worstStall;
    state.counters["turns_over_16ms"] = longTurns;
    state.counters["load_average"] = loadAverage();
    state.SetLabel(("ended: " + ending).toStdString());
}
BENCHMARK(BM_EndlessTextStreamPeakMemory)->Arg(64)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_EndlessTextStreamPeakMemory)->Arg(4096)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    platform::Shared<platform::SettingsStore>::replace(std::make_unique<platform::MemorySettingsStore>());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("What the figures are (N: bytes of text per event):\n"
                "  rss_before_mb  resident memory before the stream\n"
                "  peak_rss_mb    the process's peak resident memory so far (VmHWM)\n"
                "  stream_mb      what the client reads of a stream before it ends it\n"
                "  seconds        until the request ended; view_updates: texts the view was given\n"
                "  worst_stall_ms the longest the main thread went without a turn while the stream ran\n"
                "  turns_over_16ms how many of its turns took longer than a frame\n"
                "  load_average   the machine's load average over the last minute, at the end\n\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
