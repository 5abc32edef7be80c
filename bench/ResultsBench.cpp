// The results views' parsers and layouts against one frame (16 ms):
//
//   BM_CardParse          a card of the maximum size (eight bar-list items
//                         with long labels, details and paths) from its JSON
//                         text to the card and the rows its view draws
//   BM_CardLayout         that card's view made, laid out and drawn once
//                         offscreen (software renderer)
//   BM_FoundFiles500      a detail text naming 500 existing files: found and
//                         de-duplicated, and the eight rows a list shows given
//                         their size, date, kind colour and icon address
//   BM_FoundFilesLayout   the found-files list of those 500 made and drawn
//                         once (eight rows and "+492 more")

#include "BenchSupport.h"

#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/results/AgentCards.h"
#include "tarnbolt/results/FoundFiles.h"
#include "tarnbolt/results/views/ResultRows.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace tarnbolt;

namespace {

// Measures the results views in two halves: turning text into rows, and making and drawing a QML
// view from such rows. main fills the two globals here before the benchmarks run, and the
// benchmarks only read them. The parsing benchmarks do their whole job in each round, while the
// layout ones prepare the rows once and time the view alone. The files named in g_filesText live
// in a temporary folder that main holds until it returns.
QByteArray g_cardJson;
QString g_filesText;

QByteArray maximumCard()
{
    QByteArray items;
    // Twelve items, more than the 8 rows the callers ask ResultRows::card for. The values rise
    // from 1000.5 to 12006, and each path is "~/" followed by 200 letters, 202 characters in all.
    for (int i = 0; i < 12; ++i) {
        items += (i ? "," : "") + QByteArray(R"({"label":")") + QByteArray("Folder with a rather long name ")
            + QByteArray::number(i) + R"(","value":)" + QByteArray::number(1000.5 * (i + 1))
            + R"(,"status":"warn","detail":"a detail of forty characters, or so..","path":"~/)"
            + QByteArray(200, 'p') + "\"}";
    }
    return R"({"type":"bar_list","title":"The largest folders in your home","unit":"MB","items":[)" + items + "]}";
}

// Creates a view from the results QML folder with its properties already set, and puts it into the
// window at a fixed width. setParentItem makes the window only the visual parent, so the caller
// owns the item and has to delete it before the engine goes. A file that does not load, or whose
// root is no QQuickItem, ends the program with the QML errors printed, so no figure is taken from
// a missing view.
QQuickItem *make(QQmlEngine &engine, QQuickWindow &window, const char *file, const QVariantMap &properties)
{
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/tarnbolt/results/") + QString::fromLatin1(file)));
    QObject *object = component.createWithInitialProperties(properties);
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::abort();
    }
    item->setParentItem(window.contentItem());
    item->setWidth(340);
    return item;
}

void BM_CardParse(benchmark::State &state)
{
    for (auto _ : state) {
        const std::optional<AgentCard> card = AgentCard::parse(JSONValue::decode(QByteArrayView(g_cardJson)));
        // The parsed card is dereferenced directly, so maximumCard has to stay a text that
        // AgentCard::parse accepts.
        benchmark::DoNotOptimize(ResultRows::card(*card, 8));
    }
}
BENCHMARK(BM_CardParse)->Unit(benchmark::kMillisecond);

void BM_CardLayout(benchmark::State &state)
{
    // Engine and window are made once, outside the timing. Both outlive the items, which are
    // deleted at the end of each round.
    QQmlEngine engine;
    QQuickWindow window;
    window.resize(360, 400);
    window.show();
    const QVariantMap card = ResultRows::card(*AgentCard::parse(JSONValue::decode(QByteArrayView(g_cardJson))), 8);
    for (auto _ : state) {
        std::unique_ptr<QQuickItem> item(make(engine, window, "AgentCardView.qml", {{"card", card}}));
        // grabWindow renders the scene and returns the image before it comes back, so layout and
        // drawing fall inside the round. Deleting the item then takes it out of the window, and
        // the next round draws one view again.
        benchmark::DoNotOptimize(window.grabWindow());
    }
}
BENCHMARK(BM_CardLayout)->Unit(benchmark::kMillisecond);

void BM_FoundFiles500(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ResultRows::foundFiles(FoundFile::all(g_filesText), 8));
}
BENCHMARK(BM_FoundFiles500)->Unit(benchmark::kMillisecond);

void BM_FoundFilesLayout(benchmark::State &state)
{
    QQmlEngine engine;
    // Done on this engine before make loads FoundFilesList.qml with it.
    FileActions::registerTypes(engine);
    QQuickWindow window;
    window.resize(360, 600);
    window.show();
    const QList<FoundFile> files = FoundFile::all(g_filesText);
    const QVariantList rows = ResultRows::foundFiles(files, 8);
    for (auto _ : state) {
        // The list gets only the 8 rows but the full count as total, from which the rest follows:
        // 500 - 8 = 492.
        std::unique_ptr<QQuickItem> item(make(engine, window, "FoundFilesList.qml",
                                              {{"files", rows}, {"total", files.size()}, {"maxRows", 8}}));
        benchmark::DoNotOptimize(window.grabWindow());
    }
}
BENCHMARK(BM_FoundFilesLayout)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The platform has to be chosen before QGuiApplication is made, and the graphics API before
    // the first QQuickWindow.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    DesignKit::registerTypes();

    QTemporaryDir dir;
    QStringList lines;
    for (int i = 0; i < 500; ++i) {
        // Spreads the files over 20 folders of 25 each; i = 43 gives folder3/report-43.pdf. The
        // number in the name makes all 500 paths distinct.
        const QString path = dir.filePath(QStringLiteral("folder%1/report-%2.pdf").arg(i % 20).arg(i));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("%PDF-1.4\n");
        // Mixes two ways of naming a file: every third line is a sentence with the path in its
        // middle, the others are list items. i = 3 gives "Report 3: ", the path and " (9 B)", the
        // size of the line written above; i = 4 gives "- " and the path.
        lines << (i % 3 ? QStringLiteral("- ") + path : QStringLiteral("Report %1: %2 (9 B)").arg(i).arg(path));
    }
    g_filesText = lines.join(u'\n');
    g_cardJson = maximumCard();

    std::printf("Results views against one frame (16 ms):\n"
                "  CardParse         a maximum card, JSON to drawn rows\n"
                "  CardLayout        its view made and drawn once\n"
                "  FoundFiles500     500 named files found and given their rows\n"
                "  FoundFilesLayout  the list of those made and drawn once\n\n");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    tarnbolt::bench::FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printFigure("results_card_parse_ms", "CardParse");
    reporter.printFigure("results_card_layout_ms", "CardLayout");
    reporter.printFigure("results_found_files_500_ms", "FoundFiles500");
    reporter.printFigure("results_found_files_layout_ms", "FoundFilesLayout");
    return 0;
}
