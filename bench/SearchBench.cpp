// The file search's own evaluator against the command-line tools it is
// measured by, side by side on one tree of 200,000 files that the run
// generates once in a temporary folder:
//   - name search: our evaluator with the query the "find_files" tool sends,
//     against `find <root> -iname ...` asking the same of the names;
//   - content search: our evaluator with a plain query (every word in the
//     name or the text of a file, letter case ignored), against `grep -rl`
//     (case-sensitive) and `grep -rli` (letter case ignored, as ours).
// Each figure is one whole search on one core (ours runs on the calling
// thread; find and grep are single-threaded), wall-clock time, with the
// number of paths found as a counter. The goal: names at least as fast as
// find, contents within 1.5 times grep.
// Run on one core, with the repetitions interleaved so that a change of the
// machine's load falls on both sides alike:
//   taskset -c 2 build/bench/search_bench --benchmark_repetitions=5 \
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include "tarnbolt/tools/AgentTools.h"

#include "platform/spotlight/Spotlight.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

using namespace tarnbolt;
using platform::LinuxSpotlight;
using platform::SpotlightRequest;

constexpr int kTopFolders = 40;
constexpr int kSubFolders = 50;
constexpr int kFilesPerFolder = 100; // 40 × 50 × 100 = 200,000 files

QString g_root;

// Words for names and text. "invoice" names one file in 50; "zanzibar"
// appears in the text of one file in 1,000.
const char *const kWords[] = {"report", "notes", "photo", "budget", "draft", "summary", "meeting", "plan",
                              "letter", "scan", "export", "backup", "data", "final", "todo", "list"};
const char *const kExtensions[] = {"txt", "md", "csv", "log", "pdf", "jpg"};

void generateTree(const QString &root)
{
    std::mt19937 random(42);
    std::string text;
    int fileNumber = 0;
    for (int top = 0; top < kTopFolders; ++top) {
        for (int sub = 0; sub < kSubFolders; ++sub) {
            const QByteArray folder =
                QFile::encodeName(root + QStringLiteral("/area %1/box_%2").arg(top).arg(sub));
            QDir().mkpath(QFile::decodeName(folder));
            for (int i = 0; i < kFilesPerFolder; ++i, ++fileNumber) {
                std::string name = kWords[random() % 16];
                name += fileNumber % 50 == 0 ? "-Invoice-" : "-";
                name += kWords[random() % 16];
                name += ' ' + std::to_string(fileNumber) + '.' + kExtensions[random() % 6];
                text.clear();
                const int words = 20 + static_cast<int>(random() % 60);
                for (int w = 0; w < words; ++w) {
                    text += kWords[random() % 16];
                    text += (w % 12 == 11) ? '\n' : ' ';
                }
                if (fileNumber % 1000 == 7)
                    text += "\nShipped to Zanzibar on time.\n";
                const std::string path = folder.toStdString() + '/' + name;
                const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0)
                    continue;
                [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
                ::close(fd);
            }
        }
    }
}

// Runs a command line and reads all it prints; answers the number of lines.
long countLinesOf(const std::string &command)
{
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    long lines = 0;
    char buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        for (size_t i = 0; i < count; ++i)
            lines += buffer[i] == '\n';
    ::pclose(pipe);
    return lines;
}

std::string quoted(const QString &text)
{
    std::string result = "'";
    for (char c : QFile::encodeName(text).toStdString())
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

long ourSearch(const QString &query)
{
    SpotlightRequest request;
    request.folder = g_root;
    request.query = query;
    long found = 0;
    LinuxSpotlight::search(
        request, QDateTime::currentDateTime(), [] { return false; }, [&](QByteArrayView) { ++found; });
    return found;
}

void report(benchmark::State &state, long found, const char *label)
{
    state.counters["paths"] = static_cast<double>(found);
    state.SetLabel(label);
}

// --- Names ---------------------------------------------------------------

// The tool's query for "invoices": the contains clause of invoice or a word
// of the name that begins with inv.
void BM_Names_Ours_ToolQuery(benchmark::State &state)
{
    const QString query = AgentTools::nameQuery(AgentTools::searchTerms(QStringLiteral("invoices")), {});
    long found = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = ourSearch(query));
    report(state, found, "ours: (name contains invoice || a word begins with inv), case and accents ignored");
}

void BM_Names_Find_ToolQuery(benchmark::State &state)
{
    // Word beginnings have no find equivalent; `-iname` on both patterns
    // asks at least as much of find.
    const std::string command = "find " + quoted(g_root) + " -iname '*invoice*' -o -iname 'inv*'";
    long found = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = countLinesOf(command));
    report(state, found, "find -iname '*invoice*' -o -iname 'inv*'");
}

void BM_Names_Ours_Contains(benchmark::State &state)
{
    const QString query = QStringLiteral(R"(kMDItemFSName == "*invoice*"cd)");
    long found = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = ourSearch(query));
    report(state, found, "ours: kMDItemFSName == \"*invoice*\"cd");
}

void BM_Names_Find_Contains(benchmark::State &state)
{
    const std::string command = "find " + quoted(g_root) + " -iname '*invoice*'";
    long found = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = countLinesOf(command));
    report(state, found, "find -iname '*invoice*'");
}

// --- Contents ------------------------------------------------------------

void BM_Contents_Ours(benchmark::State &state)
{
    const QString query = QStringLiteral("zanzibar");
    long found = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = ourSearch(query));
    report(state, found, "ours: plain query zanzibar (name or text, case ignored)");
}

void BM_Contents_GrepRl(benchmark::State &state)
{
    const std::string command = "grep -rl Zanzibar " + quoted(g_root);
    long found = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = countLinesOf(command));
    report(state, found, "grep -rl Zanzibar (case-sensitive)");
}

void BM_Contents_GrepRli(benchmark::State &state)
{
    const std::string command = "grep -rli zanzibar " + quoted(g_root);
    long found = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = countLinesOf(command));
    report(state, found, "grep -rli zanzibar (case ignored, as ours)");
}

BENCHMARK(BM_Names_Ours_ToolQuery)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Names_Find_ToolQuery)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Names_Ours_Contains)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Names_Find_Contains)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Contents_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Contents_GrepRl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Contents_GrepRli)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    g_root = dir.path();
    std::fprintf(stderr, "Generating %d files below %s ...\n", kTopFolders * kSubFolders * kFilesPerFolder,
                 qPrintable(g_root));
    generateTree(g_root);
    // Both sides then read a warm cache.
    countLinesOf("find " + quoted(g_root) + " -type f");

    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
