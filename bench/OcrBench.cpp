// Text recognition of one 1280 × 800 screen picture (a window of 24 lines of
// 18-pixel text that the run draws once and saves as PNG), ours against
// Tesseract's own command on the same file:
//   - TesseractCommand: `tesseract <png> stdout -l eng`, a process per
//     recognition: it reads the file, loads the English model, recognises
//     and prints. The yardstick.
//   - RecognizerCold: the same whole job done by our layer: a new recognizer,
//     the PNG read from disk, the model loaded, the text recognised. The goal:
//     within 10 % of TesseractCommand.
//   - RecognizerWarm: what every later read costs in the program, whose
//     recognizer keeps its loaded engines: the picture in memory, recognition only.
//   - ExtractorPngFile: DocumentTextExtractor::text on the PNG file with the
//     warm recognizer (file read, decoding, recognition, trimming).
// Each figure is wall-clock time for one recognition; "chars" counts the
// characters recognised, so that both sides visibly did the same work.
// Tesseract runs its own worker threads on both sides alike.
// Interleave the repetitions so that a change of the machine's load falls on
// both sides alike:
//   build/bench/ocr_bench --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (one command line).

#include "BenchSupport.h"

#include "platform/ocr/TesseractTextRecognizer.h"
#include "tarnbolt/tools/DocumentTextExtractor.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace tarnbolt;

QString g_picture;

// The picture's lines of text; quick (CI's brief run): a quarter of them.
int lineCount()
{
    return tarnbolt::bench::quickRun() ? 6 : 24;
}

QImage screenPicture()
{
    QImage image(1280, 800, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 250));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 1280, 36), QColor(225, 225, 230));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    painter.drawText(20, 25, QStringLiteral("Quarterly planning notes - Editor"));
    const QStringList sentences = {
        QStringLiteral("The shipping team moves to the new warehouse on the third of March."),
        QStringLiteral("Invoices above 4,500 euros need a second signature before payment."),
        QStringLiteral("Customer support answers within one working day, weekends excluded."),
        QStringLiteral("Draft the hiring plan for two engineers and one product designer."),
    };
    const int lines = lineCount();
    for (int line = 0; line < lines; ++line)
        painter.drawText(40, 80 + line * 29, QStringLiteral("%1. ").arg(line + 1) + sentences[line % sentences.size()]);
    painter.end();
    return image;
}

void TesseractCommand(benchmark::State &state)
{
    qint64 characters = 0;
    for (auto _ : state) {
        QProcess tesseract;
        tesseract.start(QStringLiteral("tesseract"), {g_picture, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng")});
        if (!tesseract.waitForFinished(120'000) || tesseract.exitCode() != 0) {
            state.SkipWithError("the tesseract command failed (is tesseract-ocr installed?)");
            return;
        }
        characters = QString::fromUtf8(tesseract.readAllStandardOutput()).simplified().size();
    }
    state.counters["chars"] = double(characters);
}

void RecognizerCold(benchmark::State &state)
{
    qint64 characters = 0;
    for (auto _ : state) {
        const platform::TesseractTextRecognizer recognizer;
        const QString text = recognizer.recognize(QImage(g_picture));
        characters = text.simplified().size();
    }
    state.counters["chars"] = double(characters);
}

void RecognizerWarm(benchmark::State &state)
{
    const platform::TesseractTextRecognizer recognizer;
    const QImage picture(g_picture);
    recognizer.recognize(picture); // loads the model once
    qint64 characters = 0;
    for (auto _ : state)
        characters = recognizer.recognize(picture).simplified().size();
    state.counters["chars"] = double(characters);
}

void ExtractorPngFile(benchmark::State &state)
{
    DocumentTextExtractor::text(g_picture); // loads the shared recognizer's model once
    qint64 characters = 0;
    for (auto _ : state)
        characters = DocumentTextExtractor::text(g_picture).simplified().size();
    state.counters["chars"] = double(characters);
}

BENCHMARK(TesseractCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(tarnbolt::bench::minTime(3.0));
BENCHMARK(RecognizerCold)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(tarnbolt::bench::minTime(3.0));
BENCHMARK(RecognizerWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(tarnbolt::bench::minTime(3.0));
BENCHMARK(ExtractorPngFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(tarnbolt::bench::minTime(3.0));

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    g_picture = dir.filePath(QStringLiteral("window.png"));
    if (!screenPicture().save(g_picture)) {
        std::fprintf(stderr, "could not write the test picture\n");
        return 1;
    }
    // TARNBOLT_OCR_BENCH_KEEP=<file.png> keeps the picture and prints our
    // text of it, to set beside `tesseract <file.png> stdout`.
    const QString keep = qEnvironmentVariable("TARNBOLT_OCR_BENCH_KEEP");
    if (!keep.isEmpty()) {
        screenPicture().save(keep);
        std::printf("%s\n\n", qPrintable(platform::TesseractTextRecognizer().recognize(QImage(keep))));
    }
    std::printf("One 1280x800 PNG of %d text lines, wall-clock per recognition:\n"
                "  TesseractCommand  the tesseract command (process, model load, recognition)\n"
                "  RecognizerCold    our layer doing the same whole job (goal: within 10%% of the command)\n"
                "  RecognizerWarm    our layer with its engine already loaded (every later read)\n"
                "  ExtractorPngFile  DocumentTextExtractor::text on the PNG, engine loaded\n\n",
                lineCount());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    tarnbolt::bench::FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n");
    reporter.printRatio("ocr_cold_ratio", "cold: our whole job vs the tesseract command", "RecognizerCold", "TesseractCommand");
    reporter.printRatio("ocr_warm_ratio", "warm: a later read in the program vs the tesseract command", "RecognizerWarm",
                        "TesseractCommand");
    reporter.printFigure("ocr_command_ms", "TesseractCommand");
    reporter.printFigure("ocr_cold_ms", "RecognizerCold");
    reporter.printFigure("ocr_warm_ms", "RecognizerWarm");
    return 0;
}
