// The clipboard history at its limits (30 clips of 20000 characters each):
//   - RecordCopy: one poll that finds a new copy with the history full: the
//     de-duplication, the oldest falling off and the file written whole.
//     The goal: under 5 ms.
//   - LoadHistory: what start-up waits for: the store made on the main
//     thread, the full file handed to its loading thread. The goal: under 5 ms.
//   - LoadHistoryUntilShown: from the store made until the file's clips are
//     published (read and decoded on the loading thread, expired clips
//     dropped), what the clipboard section waits for.
// The history's memory at its limits is printed as a FIGURE line (the texts
// in UTF-16 plus the file's size on disk).

#include "BenchSupport.h"

#include "platform/clipboard/Clipboard.h"
#include "platform/workspace/Workspace.h"
#include "tarnbolt/notes/ClipboardHistory.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using namespace tarnbolt;

QString g_file;

QString longText(int n)
{
    QString text = QStringLiteral("clip %1 ").arg(n);
    while (text.size() < ClipboardHistory::kMaxLength)
        text += QStringLiteral("lorem ipsum dolor sit amet ");
    return text.left(ClipboardHistory::kMaxLength);
}

ClipboardHistory::Services services(platform::Clipboard &clipboard, platform::Workspace &workspace)
{
    return ClipboardHistory::Services{&clipboard, &workspace, g_file};
}

// Fills `history` to its limit, once its file has been read.
void fill(ClipboardHistory &history)
{
    history.waitForWrites();
    for (int i = 0; i < ClipboardHistory::kLimit; ++i)
        history.add(longText(i));
}

void RecordCopy(benchmark::State &state)
{
    platform::FakeClipboard clipboard;
    platform::FakeWorkspace workspace;
    ClipboardHistory history(services(clipboard, workspace));
    fill(history);
    int n = ClipboardHistory::kLimit;
    for (auto _ : state) {
        state.PauseTiming();
        clipboard.setText(longText(n++));
        state.ResumeTiming();
        history.poll();
    }
}

// A full history file.
void writeFullFile()
{
    platform::FakeClipboard clipboard;
    platform::FakeWorkspace workspace;
    ClipboardHistory history(services(clipboard, workspace));
    fill(history);
}

void LoadHistory(benchmark::State &state)
{
    platform::FakeClipboard clipboard;
    platform::FakeWorkspace workspace;
    writeFullFile();
    for (auto _ : state) {
        auto history = std::make_unique<ClipboardHistory>(services(clipboard, workspace));
        benchmark::DoNotOptimize(history.get());
        state.PauseTiming();
        history.reset();
        state.ResumeTiming();
    }
}

void LoadHistoryUntilShown(benchmark::State &state)
{
    platform::FakeClipboard clipboard;
    platform::FakeWorkspace workspace;
    writeFullFile();
    for (auto _ : state) {
        ClipboardHistory history(services(clipboard, workspace));
        history.waitForWrites();
        benchmark::DoNotOptimize(history.clips().size());
    }
    ClipboardHistory history(services(clipboard, workspace));
    history.waitForWrites();
    qint64 bytes = 0;
    for (const ClipboardHistory::Clip &clip : history.clips())
        bytes += clip.text.size() * 2 + 64;
    std::printf("FIGURE clipboard_history_memory_kib %lld\n", static_cast<long long>(bytes / 1024));
    std::printf("FIGURE clipboard_history_file_kib %lld\n", static_cast<long long>(QFileInfo(g_file).size() / 1024));
}

BENCHMARK(LoadHistory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(tarnbolt::bench::minTime(1.0));
BENCHMARK(LoadHistoryUntilShown)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(tarnbolt::bench::minTime(1.0));

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    g_file = dir.filePath(QStringLiteral("clipboard-history.json"));
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("RecordCopy", [](benchmark::State &state) { RecordCopy(state); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(tarnbolt::bench::minTime(1.0));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
