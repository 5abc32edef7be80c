// The clipboard history at its limits (30 clips of 20000 characters each):
//   - RecordCopy: one poll that finds a new copy with the history full: the
//     de-duplication, the oldest falling off and the file written whole.
//     The goal: under 5 ms.
//   - LoadHistory: the store made at start-up, reading and decoding the full
//     file (on its loading thread) and dropping expired clips, until the
//     clips are published. The goal: under 5 ms.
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

void RecordCopy(benchmark::State &state)
{
    platform::FakeClipboard clipboard;
    platform::FakeWorkspace workspace;
    ClipboardHistory history(services(clipboard, workspace));
    history.waitForWrites();
    for (int i = 0; i < ClipboardHistory::kLimit; ++i)
        history.add(longText(i));
    int n = ClipboardHistory::kLimit;
    for (auto _ : state) {
        state.PauseTiming();
        clipboard.setText(longText(n++));
        state.ResumeTiming();
        history.poll();
    }
}

void LoadHistory(benchmark::State &state)
{
    platform::FakeClipboard clipboard;
    platform::FakeWorkspace workspace;
    {
        ClipboardHistory history(services(clipboard, workspace));
        for (int i = 0; i < ClipboardHistory::kLimit; ++i)
            history.add(longText(i));
    }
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

BENCHMARK(LoadHistory)->Unit(benchmark::kMillisecond)->MinTime(tarnbolt::bench::minTime(1.0));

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
