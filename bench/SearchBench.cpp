// The file search against the command-line tools it is measured by, side by
// side, as whole processes on the same generated trees, timed in turns in
// one run (so a change of the machine's load falls on every side alike):
//   - names: ours with the name query of the "find_files" tool for a word,
//     against `find -iname` and `fdfind -HI -i -F`;
//   - contents: ours with the tool's content search (one pass, every word in
//     the name or the text, letter case ignored, binary files skipped),
//     against `grep -rliI` and `rg -l -u -i`.
// Two trees: 200,000 small files in 2,000 folders, and 20 files of 50 MB.
// Each figure is the median wall-clock time of the rounds; the ratio is the
// peer's time over ours (above 1: ours is faster). Goals: names faster than
// find and fdfind; contents within 1.2 times rg and never slower than grep.
//
// On the small tree the contents are also searched the whole road a request
// takes: the agent's start against the stand-in backend (a process of its
// own, on loopback), its answer with a "find_files" call, the call through
// the request road's tool table (the search by name, then inside the
// files, and the answer's text), up to the moment its result is handed to
// the transport to be sent. Goal: within 1.2 times rg too (its figures
// "FIGURE search_road_ms" and "FIGURE search_road_rg_ratio", rg's time over
// the road's).
//
//   build/bench/search_bench            5 rounds on the full trees (~1 GB on disk)
//   build/bench/search_bench --quick    1 round on small trees (CI: it runs, figures not judged)
//   build/bench/search_bench --road     the road, the tool's content search and rg alone, on the
//                                       200,000 small files (no large files, names or grep)
//   options: --rounds N, --dir PATH (where the trees are made; default a temporary folder),
//            --files N (the small tree's files, in folders of 100; scripts/bench.sh --judge
//            judges the road's ratio to rg on 50,000 with --road)
//
// Ours runs in this process, as it runs inside the program (which is up
// already when the agent asks); the peers are whole processes, their start
// included (a few milliseconds on a quiet machine).

#include "BenchSupport.h"

#include "platform/settings/SettingsStore.h"
#include "platform/spotlight/Spotlight.h"
#include "tarnbolt/agent/AgentRun.h"
#include "tarnbolt/agent/ToolDispatcher.h"
#include "tarnbolt/backend/AgentTransport.h"
#include "tarnbolt/tools/AgentTools.h"
#include "tools/backend-standin/Scenario.h"
#include "util/Shared.h"
#include "util/coro/KeptTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tarnbolt;

struct Sizes {
    int topFolders;
    int subFolders;
    int filesPerFolder;
    int largeFiles;
    qint64 largeFileBytes;
};

constexpr Sizes kFull{40, 50, 100, 20, 50'000'000};  // 200,000 small files; 20 × 50 MB
constexpr Sizes kQuick{4, 10, 100, 4, 2'000'000};    // 4,000 small files; 4 × 2 MB

// Words for names and text. "invoice" names one file in 50; "zanzibar" is
// in the text of one small file in 1,000 and of the last two large files.
const char *const kWords[] = {"report", "notes", "photo", "budget", "draft", "summary", "meeting", "plan",
                              "letter", "scan", "export", "backup", "data", "final", "todo", "list"};
const char *const kExtensions[] = {"txt", "md", "csv", "log", "pdf", "jpg"};

void writeFile(const std::string &path, const std::string &text)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count <= 0)
            break;
        written += static_cast<std::size_t>(count);
    }
    ::close(fd);
}

std::string wordsText(std::mt19937 &random, std::size_t bytes)
{
    std::string text;
    text.reserve(bytes + 16);
    for (int w = 0; text.size() < bytes; ++w) {
        text += kWords[random() % 16];
        text += (w % 12 == 11) ? '\n' : ' ';
    }
    return text;
}

void makeSmallTree(const QString &root, const Sizes &sizes)
{
    std::mt19937 random(42);
    int fileNumber = 0;
    for (int top = 0; top < sizes.topFolders; ++top) {
        for (int sub = 0; sub < sizes.subFolders; ++sub) {
            const QString folder = root + QStringLiteral("/area %1/box_%2").arg(top).arg(sub);
            QDir().mkpath(folder);
            const std::string prefix = QFile::encodeName(folder).toStdString() + '/';
            for (int i = 0; i < sizes.filesPerFolder; ++i, ++fileNumber) {
                std::string name = kWords[random() % 16];
                name += fileNumber % 50 == 0 ? "-Invoice-" : "-";
                name += kWords[random() % 16];
                name += ' ' + std::to_string(fileNumber) + '.' + kExtensions[random() % 6];
                std::string text = wordsText(random, 120 + random() % 360);
                if (fileNumber % 1000 == 7)
                    text += "\nShipped to Zanzibar on time.\n";
                writeFile(prefix + name, text);
            }
        }
    }
}

void makeLargeTree(const QString &root, const Sizes &sizes)
{
    std::mt19937 random(7);
    QDir().mkpath(root);
    const std::string prefix = QFile::encodeName(root).toStdString() + '/';
    const std::string block = wordsText(random, 1 << 20);
    for (int i = 0; i < sizes.largeFiles; ++i) {
        std::string text;
        text.reserve(static_cast<std::size_t>(sizes.largeFileBytes) + 64);
        while (text.size() + block.size() <= static_cast<std::size_t>(sizes.largeFileBytes))
            text += block;
        text += block.substr(0, static_cast<std::size_t>(sizes.largeFileBytes) - text.size());
        if (i >= sizes.largeFiles - 2)
            text += "\nShipped to ZANZIBAR at the very end.\n";
        writeFile(prefix + "log-" + std::to_string(i) + ".txt", text);
    }
}

// One side of a comparison: a command line, run as a process.
struct Contender {
    Contender(QString label, QString program, QStringList arguments)
        : label(std::move(label))
        , program(std::move(program))
        , arguments(std::move(arguments))
    {
    }
    Contender(QString label, std::function<long()> search)
        : label(std::move(label))
        , inProcess(std::move(search))
    {
    }

    QString label;
    QString program;
    QStringList arguments;
    std::function<long()> inProcess; // ours: answers the number of paths found
    // Ours where the time is a part of the call: answers the milliseconds
    // and the number of paths found, or nothing when it failed.
    std::function<std::optional<std::pair<double, long>>()> timed;
    std::vector<double> milliseconds;
    long found = -1;
};

// Runs the command and answers the number of lines (or NUL-ended paths) it printed.
std::optional<std::pair<double, long>> runOnce(const Contender &contender)
{
    if (contender.timed)
        return contender.timed();
    if (contender.inProcess) {
        QElapsedTimer timer;
        timer.start();
        const long found = contender.inProcess();
        return std::pair(static_cast<double>(timer.nsecsElapsed()) / 1e6, found);
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(contender.program, contender.arguments);
    if (!process.waitForStarted(10000))
        return std::nullopt;
    process.waitForFinished(-1); // the output is read into the process's buffer meanwhile
    const long lines = static_cast<long>(process.readAllStandardOutput().count('\n'));
    const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    return std::pair(elapsed, lines);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Times every contender once per round, in turns, after one untimed run each
// that warms the file cache; prints the figures and the ratios, one column
// of ratios for each of the first `bases` contenders (the peer's time over
// that one's).
void compare(const char *title, std::vector<Contender> &contenders, int rounds, std::size_t bases = 1)
{
    std::vector<bool> available(contenders.size(), true);
    for (std::size_t i = 0; i < contenders.size(); ++i) {
        const auto warm = runOnce(contenders[i]);
        available[i] = warm.has_value();
        if (warm)
            contenders[i].found = warm->second;
    }
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            if (!available[i])
                continue;
            if (const auto run = runOnce(contenders[i]))
                contenders[i].milliseconds.push_back(run->first);
        }
    }
    std::printf("\n%s\n", title);
    std::printf("  %-52s %10s %10s %8s", "", "median ms", "min ms", "found");
    for (std::size_t base = 0; base < bases; ++base)
        std::printf(" %14s", base == 0 ? "peer / ours" : "peer / road");
    std::printf("\n");
    for (std::size_t i = 0; i < contenders.size(); ++i) {
        const Contender &contender = contenders[i];
        if (!available[i] || contender.milliseconds.empty()) {
            std::printf("  %-52s %s\n", qPrintable(contender.label), "not installed or failed: skipped");
            continue;
        }
        const double middle = median(contender.milliseconds);
        const double least = *std::min_element(contender.milliseconds.begin(), contender.milliseconds.end());
        std::printf("  %-52s %10.1f %10.1f %8ld", qPrintable(contender.label), middle, least, contender.found);
        for (std::size_t base = 0; base < bases; ++base) {
            const double against = median(contenders[base].milliseconds);
            if (base == i || against <= 0)
                std::printf(" %14s", "");
            else
                std::printf(" %13.2fx", middle / against);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

long oursByName(const QString &root, const QString &query)
{
    platform::SpotlightRequest request;
    request.folder = root;
    request.query = query;
    long found = 0;
    platform::LinuxSpotlight::search(request, QDateTime::currentDateTime(), [] { return false; },
                                     [&](QByteArrayView) { ++found; });
    return found;
}

long oursByWords(const QString &root, const QStringList &words)
{
    platform::WordsRequest request;
    request.folder = root;
    request.words = words;
    long found = 0;
    platform::LinuxSpotlight::searchWords(request, [] { return false; }, [&](const platform::WordHit &) { ++found; });
    return found;
}

// The whole road of a request whose agent asks for a content search: see
// the top of this file. The stand-in answers every start with one
// "find_files" call for the word below `root` and every send with a final
// answer; the run goes through the request road's tool table.
class Road {
public:
    Road(const QString &root, const QString &word)
    {
        const Json call = {{"id", "c1"}, {"name", "find_files"},
                           {"args", {{"query", word.toStdString()}, {"folder", root.toStdString()}}}};
        const Json tools = {{"sessionId", "s1"}, {"step", {{"type", "tools"}, {"calls", Json::array({call})}}}};
        const Json answer = {{"sessionId", "s1"},
                            {"step", {{"type", "final"}, {"name", "finish"}, {"args", {{"summary", "Found."}}}}}};
        const Json scenario = {
            {"builtIns", false},
            {"steps",
             Json::array({
                 {{"repeat", true}, {"match", {{"path", "/v1/agent"}, {"kind", "start"}}}, {"reply", {{"json", tools}}}},
                 {{"repeat", true}, {"match", {{"path", "/v1/agent"}, {"kind", "send"}}}, {"reply", {{"json", answer}}}},
             })},
        };
        m_ok = bench::startStandinWithScenario(m_standin, QStringLiteral(TARNBOLT_STANDIN), m_dir.path(),
                                               json::dump(scenario));
    }
    ~Road() { bench::stopStandin(m_standin); }

    bool ok() const { return m_ok; }

    // One request: the milliseconds from the agent's start to the result
    // handed to the transport, and the paths the result names (its lines and
    // those it says it left out).
    std::optional<std::pair<double, long>> run()
    {
        class Steps final : public StepSink {
        public:
            int beginStep(const QString &, const QString &) override { return 0; }
            void endStep(int, AgentStepLine::State, const std::optional<QString> &) override {}
            void addStep(const AgentStepLine &) override {}
            void setStatus(const QString &) override {}
            void showStreamedText(const QString &) override {}
        } steps;
        QElapsedTimer timer;
        std::optional<double> sentAt;
        QString result;
        const AgentRun::Exchange exchange = [&](AgentRun::Request request, AgentAPI::TextHandler onText,
                                                platform::CancellationToken cancel) {
            const QString token = QStringLiteral("tok");
            if (request.kind == AgentRun::Request::Kind::send) {
                sentAt = static_cast<double>(timer.nsecsElapsed()) / 1e6;
                result = request.results.isEmpty() ? QString() : request.results.constFirst().output;
                return AgentAPI::send(token, request.sessionId, request.results, onText, cancel);
            }
            return AgentAPI::start(token, request.text, request.screenContext, false, onText, cancel);
        };
        const ToolDispatcher tools = ToolDispatcher::standard();
        AgentRun agent(tools, steps, exchange, ToolContext{});
        bool done = false;
        bool answered = false;
        timer.start();
        auto running = [](AgentRun *run, bool *ended, bool *final) -> QCoro::Task<> {
            QCoro::Task<AgentRun::Outcome> task =
                run->run(QStringLiteral("Which files mention Zanzibar?"), std::nullopt, std::nullopt, false);
            const AgentRun::Outcome outcome = co_await kept(task);
            *final = outcome.kind == AgentRun::Outcome::Kind::final;
            *ended = true;
        }(&agent, &done, &answered);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!answered || !sentAt)
            return std::nullopt;
        static const QRegularExpression more(QStringLiteral("\\((\\d+) more not shown"));
        const QRegularExpressionMatch left = more.match(result);
        const long paths = result.count(QStringLiteral(", modified ")) + (left.hasMatch() ? left.captured(1).toLong() : 0);
        return std::pair(*sentAt, paths);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_standin;
    bool m_ok = false;
};

std::vector<Contender> nameContenders(const QString &root)
{
    // The tool's query for the word "invoice": the name contains it, or a
    // word of the name begins with "inv". find and fd are asked only for
    // the names that contain the word, which asks less of them.
    const QString query = AgentTools::nameQuery({QStringLiteral("invoice")}, {});
    return {
        {QStringLiteral("ours: the tool's name query"), [root, query] { return oursByName(root, query); }},
        {QStringLiteral("find -iname '*invoice*'"), QStringLiteral("find"), {root, QStringLiteral("-iname"), QStringLiteral("*invoice*")}},
        {QStringLiteral("fdfind -HI -i -F invoice"), QStringLiteral("fdfind"),
         {QStringLiteral("-HI"), QStringLiteral("-i"), QStringLiteral("-F"), QStringLiteral("invoice"), root}},
    };
}

// With a road, it is the second contender (its ratios in a column of their own).
std::vector<Contender> contentContenders(const QString &root, Road *road = nullptr, bool withGrep = true)
{
    std::vector<Contender> contenders{
        {QStringLiteral("ours: the tool's content search"),
         [root] { return oursByWords(root, {QStringLiteral("zanzibar")}); }},
        {QStringLiteral("rg -l -u -i zanzibar"), QStringLiteral("rg"),
         {QStringLiteral("-l"), QStringLiteral("-u"), QStringLiteral("-i"), QStringLiteral("zanzibar"), root}},
    };
    if (withGrep)
        contenders.insert(contenders.begin() + 1, Contender(QStringLiteral("grep -rliI zanzibar"), QStringLiteral("grep"),
                                                            {QStringLiteral("-rliI"), QStringLiteral("zanzibar"), root}));
    if (road) {
        Contender whole(QStringLiteral("road: agent start to the tool's result sent"), std::function<long()>());
        whole.timed = [road] { return road->run(); };
        contenders.insert(contenders.begin() + 1, std::move(whole));
    }
    return contenders;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Settings stay in memory: the agent's start reads the model choice.
    platform::Shared<platform::SettingsStore>::replace(std::make_unique<platform::MemorySettingsStore>());
    const QStringList arguments = app.arguments();

    bool quick = false;
    bool roadOnly = false;
    int rounds = -1;
    int files = 0;
    QString base;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--quick"))
            quick = true;
        else if (arguments.at(i) == QLatin1String("--road"))
            roadOnly = true;
        else if (arguments.at(i) == QLatin1String("--rounds") && i + 1 < arguments.size())
            rounds = arguments.at(++i).toInt();
        else if (arguments.at(i) == QLatin1String("--dir") && i + 1 < arguments.size())
            base = arguments.at(++i);
        else if (arguments.at(i) == QLatin1String("--files") && i + 1 < arguments.size())
            files = arguments.at(++i).toInt();
    }
    Sizes sizes = quick ? kQuick : kFull;
    if (files > 0) {
        const int folders = std::max(1, (files + sizes.filesPerFolder - 1) / sizes.filesPerFolder);
        sizes.subFolders = std::min(folders, 50);
        sizes.topFolders = (folders + sizes.subFolders - 1) / sizes.subFolders;
    }
    if (rounds <= 0)
        rounds = quick ? 1 : 5;

    std::optional<QTemporaryDir> temporary;
    if (base.isEmpty()) {
        temporary.emplace();
        if (!temporary->isValid())
            return 1;
        base = temporary->path();
    }
    // A tree of another size than the full one's in a folder of its own (--dir keeps trees).
    const int smallFiles = sizes.topFolders * sizes.subFolders * sizes.filesPerFolder;
    const QString smallRoot = base + (files > 0 ? QStringLiteral("/small-%1").arg(smallFiles) : QStringLiteral("/small"));
    const QString largeRoot = base + QStringLiteral("/large");
    std::fprintf(stderr, "Making %d small files%s below %s ...\n", smallFiles,
                 roadOnly ? "" : qPrintable(QStringLiteral(" and %1 files of %2 bytes").arg(sizes.largeFiles).arg(sizes.largeFileBytes)),
                 qPrintable(base));
    if (!QFileInfo::exists(smallRoot))
        makeSmallTree(smallRoot, sizes);
    if (!roadOnly && !QFileInfo::exists(largeRoot))
        makeLargeTree(largeRoot, sizes);

    std::printf("search_bench: %d rounds, %d cores, load average at the start %s\n", rounds,
                QThread::idealThreadCount(), qPrintable(loadAverage()));

    if (!roadOnly) {
        auto names = nameContenders(smallRoot);
        compare(qPrintable(QStringLiteral("Names, %1 small files").arg(smallFiles)), names, rounds);
    }
    Road road(smallRoot, QStringLiteral("zanzibar"));
    if (!road.ok())
        std::fprintf(stderr, "The stand-in backend did not start: the road is left out.\n");
    auto smallContents = contentContenders(smallRoot, road.ok() ? &road : nullptr, !roadOnly);
    compare(qPrintable(QStringLiteral("Contents, %1 small files").arg(smallFiles)), smallContents, rounds,
            road.ok() ? 2 : 1);
    // (Not on the brief trees, where the start of the processes is most of rg's time.)
    const Contender &rg = smallContents.back();
    if (!quick && road.ok() && !smallContents[1].milliseconds.empty() && !rg.milliseconds.empty()) {
        const double roadMs = median(smallContents[1].milliseconds);
        std::printf("FIGURE search_road_ms %.1f\n", roadMs);
        std::printf("FIGURE search_road_rg_ratio %.2f goal: at least 0.83 (within 1.2x of rg)\n",
                    median(rg.milliseconds) / roadMs);
    }
    if (!roadOnly) {
        auto largeContents = contentContenders(largeRoot);
        compare(qPrintable(QStringLiteral("Contents, %1 files of %2 MB").arg(sizes.largeFiles).arg(sizes.largeFileBytes / 1000000)),
                largeContents, rounds);
    }

    std::printf("\nload average at the end %s\n", qPrintable(loadAverage()));
    std::printf("goals: names below find and fdfind (ratios above 1); contents within 1.2x rg "
                "(rg ratio at least 0.83) and at most grep's time (grep ratio at least 1)\n");
    return 0;
}
