// The agent transport's own costs:
//   (a) how fast the event reader gets through a long stream of text events;
//   (b) how long one agent step takes the client against the stand-in backend
//       on loopback. The stand-in runs as a process of its own, so the CPU
//       time of this process is the client's own time (its thread and Qt's
//       network thread); the wall time adds the stand-in and the sockets.
//       Goal: under 1 ms of client time per step.
//   (c) how long the safety check of one shell command takes, in a home with
//       files (every write target looked up on the disk). Goal: under 1 ms.
// Run: build/bench/agent_bench

#include "BenchSupport.h"

#include "tarnbolt/backend/AgentReaders.h"
#include "tarnbolt/backend/AgentTransport.h"
#include "tarnbolt/shell/CommandSafety.h"

#include "util/Shared.h"
#include "platform/settings/SettingsStore.h"
#include "tools/backend-standin/Scenario.h"
#include "util/coro/KeptTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>

namespace {

using namespace tarnbolt;
using AgentAPI::EventReader;
using AgentAPI::Response;
using standin::Event;

Json finalAnswer()
{
    return Json{{"sessionId", "s1"}, {"step", {{"type", "final"}, {"name", "finish"}, {"args", {{"summary", "Done."}}}}}};
}

Json toolsAnswer()
{
    return Json{{"sessionId", "s1"},
                {"step",
                 {{"type", "tools"},
                  {"calls", Json::array({{{"id", "c1"}, {"name", "list_directory"}, {"args", {{"path", "~"}}}}})}}}};
}

// `count` text events of `deltaBytes` bytes of text each, then "done".
QByteArray textStream(int count, int deltaBytes)
{
    std::vector<Event> events;
    const std::string delta(static_cast<size_t>(deltaBytes), 'x');
    for (int i = 0; i < count; ++i)
        events.push_back(Event{QStringLiteral("text"), Json{{"delta", delta}}});
    events.push_back(Event{QStringLiteral("done"), finalAnswer()});
    return standin::eventStreamText(events);
}

// (a) The event reader alone: 20,000 text events of 24 bytes (about 1 MB of
// stream, 480 KB of text), fed in pieces of the argument's size. The handler
// takes the whole text so far each time, as a view would.
void BM_EventReaderTextStream(benchmark::State &state)
{
    const QByteArray stream = textStream(20'000, 24);
    const qsizetype piece = state.range(0);
    qsizetype shownLength = 0;
    for (auto _ : state) {
        EventReader reader([&](const QString &text) { shownLength = text.size(); });
        for (qsizetype at = 0; at < stream.size() && !reader.isFinished(); at += piece)
            reader.feed(QByteArrayView(stream).sliced(at, std::min(piece, stream.size() - at)));
        reader.finish();
        benchmark::DoNotOptimize(reader.result());
    }
    benchmark::DoNotOptimize(shownLength);
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.SetItemsProcessed(state.iterations() * 20'000);
    state.counters["events"] = 20'000;
    state.SetLabel("(a) event reader: time per 1 MB stream of 20,000 text events, fed in pieces of N bytes");
}
BENCHMARK(BM_EventReaderTextStream)->Arg(64)->Arg(1024)->Arg(16 * 1024)->Unit(benchmark::kMillisecond);

// Runs a call to its end on this thread's event loop.
template <typename T>
std::optional<T> await(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto running = [](QCoro::Task<T> inner, std::optional<T> *out, std::exception_ptr *failure,
                      bool *finished) -> QCoro::Task<> {
        try {
            out->emplace(co_await kept(inner));
        } catch (...) {
            *failure = std::current_exception();
        }
        *finished = true;
    }(std::move(task), &result, &error, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (error)
        std::rethrow_exception(error);
    return result;
}

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The stand-in for (b), as a process of its own: a start answers with a tool
// call as one JSON object, a send with a streamed final answer of
// `textEvents` text events.
class Backend {
public:
    explicit Backend(int textEvents)
    {
        std::vector<Event> events;
        for (int i = 0; i < textEvents; ++i)
            events.push_back(Event{QStringLiteral("text"), Json{{"delta", "Your home folder holds 12 items. "}}});
        events.push_back(Event{QStringLiteral("done"), finalAnswer()});
        Json streamed = Json::array();
        for (const Event &event : events)
            streamed.push_back(Json{{"event", event.name.toStdString()}, {"data", *event.data}});
        const Json scenario = {
            {"builtIns", false},
            {"steps",
             Json::array({
                 {{"repeat", true}, {"match", {{"path", "/v1/agent"}, {"kind", "start"}}}, {"reply", {{"json", toolsAnswer()}}}},
                 {{"repeat", true}, {"match", {{"path", "/v1/agent"}, {"kind", "send"}}}, {"reply", {{"events", streamed}}}},
             })},
        };
        ok = bench::startStandinWithScenario(process, QStringLiteral(TARNBOLT_STANDIN), dir.path(), json::dump(scenario));
    }
    ~Backend()
    {
        bench::stopStandin(process);
    }

    QTemporaryDir dir;
    QProcess process;
    bool ok = false;
};

const QList<AgentAPI::ToolResult> kResults = {{QStringLiteral("c1"), QStringLiteral("Desktop\nDocuments\nDownloads"),
                                               std::nullopt, std::nullopt}};

// Runs `steps` agent steps per iteration and reports, per step, the wall time
// and the client's own CPU time.
template <typename Body>
void measureSteps(benchmark::State &state, int textEvents, int steps, const char *label, Body body)
{
    Backend backend(textEvents);
    if (!backend.ok) {
        state.SkipWithError("the stand-in did not start");
        return;
    }
    body(); // the first connection is not what a step costs
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallBefore;
    const double cpu = processCpuSeconds() - cpuBefore;
    const double stepCount = double(state.iterations()) * steps;
    state.counters["client_cpu_us_per_step"] = cpu / stepCount * 1e6;
    state.counters["wall_us_per_step"] = wall.count() / stepCount * 1e6;
    state.SetLabel(label);
}

// (b) One agent step: a start answered with one JSON object.
void BM_AgentStepStart(benchmark::State &state)
{
    measureSteps(state, 0, 1, "(b) start, whole JSON answer", [] {
        auto response = await(AgentAPI::start(QStringLiteral("tok"), QStringLiteral("List my home folder"),
                                              QStringLiteral("Finder: Home"), false));
        benchmark::DoNotOptimize(response);
    });
}
BENCHMARK(BM_AgentStepStart)->Unit(benchmark::kMicrosecond)->UseRealTime();

// (b) One agent step: a send answered with a stream of 8 text events and
// "done", shown through a text callback.
void BM_AgentStepSendStreamed(benchmark::State &state)
{
    qsizetype shown = 0;
    measureSteps(state, 8, 1, "(b) send, streamed answer of 8 text events", [&] {
        auto response = await(AgentAPI::send(QStringLiteral("tok"), QStringLiteral("s1"), kResults,
                                             [&](const QString &text) { shown = text.size(); }));
        benchmark::DoNotOptimize(response);
    });
    benchmark::DoNotOptimize(shown);
}
BENCHMARK(BM_AgentStepSendStreamed)->Unit(benchmark::kMicrosecond)->UseRealTime();

// (b) A whole turn of two steps: start, then send with the streamed final answer.
void BM_AgentTurnStartAndSend(benchmark::State &state)
{
    measureSteps(state, 8, 2, "(b) turn of two steps: start, then streamed send", [] {
        auto first = await(AgentAPI::start(QStringLiteral("tok"), QStringLiteral("List my home folder"), std::nullopt,
                                           false, [](const QString &) {}));
        auto second = await(AgentAPI::send(QStringLiteral("tok"), first->sessionId, kResults, [](const QString &) {}));
        benchmark::DoNotOptimize(second);
    });
}
BENCHMARK(BM_AgentTurnStartAndSend)->Unit(benchmark::kMicrosecond)->UseRealTime();

// (c) The safety check of the shell tool over a mix of everyday and risky
// commands, in a home holding the files they name.
void BM_CommandSafetyCheck(benchmark::State &state)
{
    QTemporaryDir home;
    for (const char *name : {"a", "b", "notes.txt", ".bashrc"}) {
        QFile file(QDir(home.path()).filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("could not make the home's files");
            return;
        }
    }
    const AgentTools::CommandPlace place{home.path(), home.path()};
    const QStringList commands{
        QStringLiteral("ls -la ~/Downloads | head -20"),
        QStringLiteral("grep -rn 'rm -rf' ~/notes | wc -l"),
        QStringLiteral("ls ~ > ~/listing.txt 2>/dev/null"),
        QStringLiteral("cp b a"),
        QStringLiteral("sed -i 's/a/b/' notes.txt"),
        QStringLiteral("find . -name '*.txt' -exec grep -l x {} + | xargs -I{} cp {} ~/backup/"),
        QStringLiteral("python3 -c \"print(open('notes.txt').read())\""),
        QStringLiteral("echo 'alias ls=rm' >> ~/.bashrc"),
    };
    qsizetype asked = 0;
    for (auto _ : state)
        for (const QString &command : commands)
            asked += AgentTools::looksDestructive(command, place) ? 1 : 0;
    benchmark::DoNotOptimize(asked);
    state.SetItemsProcessed(state.iterations() * commands.size());
    state.SetLabel("(c) the safety check: time per 8 commands");
}
BENCHMARK(BM_CommandSafetyCheck)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Settings stay in memory: the start reads the model choice.
    platform::Shared<platform::SettingsStore>::replace(std::make_unique<platform::MemorySettingsStore>());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("What the figures are:\n"
                "  BM_EventReaderTextStream/N  (a) the event reader alone on a 1 MB stream of 20,000 text events\n"
                "                              fed in pieces of N bytes: Time per stream, bytes and events per second.\n"
                "  BM_Agent*                   (b) agent steps against the stand-in (a process of its own) on loopback.\n"
                "                              client_cpu_us_per_step: the client's own time per step, the CPU time\n"
                "                              of this process (goal: under 1000 us); wall_us_per_step: the whole\n"
                "                              round trip per step, stand-in and sockets included. Time and CPU are\n"
                "                              per iteration (a turn is two steps).\n"
                "  BM_CommandSafetyCheck       (c) the shell tool's safety check over 8 commands in a home with\n"
                "                              files: Time per 8 checks (goal: under 1 ms per check).\n\n");
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
