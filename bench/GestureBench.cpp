// Letter gestures: recognition time per stroke against every built-in
// template and accuracy on generated hand-drawn strokes. (Speech has a
// benchmark of its own: speech_bench.)

#include "BenchSupport.h"
#include "gesturekit/BuiltinLetters.h"
#include "gesturekit/GestureEngine.h"
#include "gesturekit/Recognizer.h"
#include "gesturekit/StrokeFixtures.h"
#include "support/HandStrokes.h"
#include "support/PacedStrokes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>

using namespace tarnbolt;
using namespace tarnbolt::gestures;

namespace {

const Recognizer &everyLetter()
{
    static const Recognizer recognizer(BuiltinLetters::allTemplates());
    return recognizer;
}

void RecognizeOneStroke(benchmark::State &state)
{
    const Stroke stroke = testing::handDrawn(BuiltinLetters::shapes("R").first(), 240, 5, {300, 200}, 9);
    for (auto _ : state)
        benchmark::DoNotOptimize(everyLetter().recognize(stroke));
}
BENCHMARK(RecognizeOneStroke)->Unit(benchmark::kMillisecond)->MinTime(bench::minTime(1.0));

// 1,000 strokes from the built-in shapes, each scaled, turned within ±15°,
// placed anywhere, paced unevenly and shaken by 1.5 px.
double accuracy(int count)
{
    const QList<GestureTemplate> all = BuiltinLetters::allTemplates();
    std::mt19937 random(42);
    std::uniform_int_distribution<qsizetype> pick(0, all.size() - 1);
    std::uniform_real_distribution<double> size(80, 400), turn(-15, 15), place(0, 1200);
    int right = 0;
    for (int i = 0; i < count; ++i) {
        const GestureTemplate &shape = all[pick(random)];
        const Stroke stroke = testing::handDrawn(shape.points, size(random), turn(random),
                                                 {place(random), place(random)}, unsigned(i));
        const std::optional<Recognition> answer = everyLetter().recognize(stroke);
        right += answer && answer->letter == shape.letter ? 1 : 0;
    }
    return 100.0 * right / count;
}

// Strokes drawn by hand from the generator's own letters (not the built-in
// shapes): top-1 and "right and confident" per letter and overall.
struct HandFigures {
    double right = 0;
    double confident = 0;
    double worstConfident = 100;
    QString worstLetter;
};

HandFigures handAccuracy(const char *setName, unsigned seed, int perLetter)
{
    const std::vector<testing::HandStroke> strokes = testing::handStrokes(perLetter, seed);
    std::map<QString, std::pair<int, int>> perLetterCounts; // right, right and confident
    std::map<QString, int> totals;
    std::map<QString, std::map<QString, int>> misreads;
    int right = 0;
    int confident = 0;
    for (const testing::HandStroke &stroke : strokes) {
        const std::optional<Recognition> answer = everyLetter().recognize(stroke.points);
        const bool isRight = answer && answer->letter == stroke.letter;
        const bool isConfident = isRight && answer->isConfident;
        right += isRight;
        confident += isConfident;
        perLetterCounts[stroke.letter].first += isRight;
        perLetterCounts[stroke.letter].second += isConfident;
        ++totals[stroke.letter];
        if (!isConfident)
            ++misreads[stroke.letter][answer ? answer->letter + (answer->isConfident ? "" : "?") : QStringLiteral("-")];
    }
    HandFigures figures;
    figures.right = 100.0 * right / double(strokes.size());
    figures.confident = 100.0 * confident / double(strokes.size());
    std::printf("\n%s set (seed %u, %d strokes per letter), per letter: top-1 / right and confident (goal: no letter under 97 %%)\n",
                setName, seed, perLetter);
    for (const auto &[letter, counts] : perLetterCounts) {
        const double top1 = 100.0 * counts.first / totals[letter];
        const double sure = 100.0 * counts.second / totals[letter];
        if (sure < figures.worstConfident || figures.worstLetter.isEmpty()) {
            figures.worstConfident = sure;
            figures.worstLetter = letter;
        }
        QString missed;
        for (const auto &[as, count] : misreads[letter])
            missed += QStringLiteral(" %1×%2").arg(as).arg(count);
        std::printf("  %s  %5.1f %%  %5.1f %%%s%s\n", qPrintable(letter), top1, sure, missed.isEmpty() ? "" : "   missed as", qPrintable(missed));
    }
    std::printf("%s set overall: top-1 %.1f %%, right and confident %.1f %% (goal: at least 99 %%), weakest letter %s %.1f %% (goal: at least 97 %%)\n",
                setName, figures.right, figures.confident, qPrintable(figures.worstLetter), figures.worstConfident);
    return figures;
}

// The paced generator's strokes, per letter: the share right and confident
// (acted on), confidently wrong (the wrong thing acted on) and held back as a
// close second ("O or D?", no action). The held-out seeds were never used for
// tuning; the tuning seeds were.
struct PacedFigures {
    double worstRight = 100;
    QString worstRightLetter;
    double worstWrong = 0;
    QString worstWrongLetter;
    double closeSecond = 0;
    double right = 0;
};

template <std::size_t N>
PacedFigures pacedAccuracy(const char *setName, const unsigned (&seeds)[N], int perLetter, bool figures)
{
    struct Counts {
        int total = 0, right = 0, wrong = 0, close = 0;
        std::map<QString, int> wrongAs;
    };
    std::map<QString, Counts> counts;
    int all = 0, rightAll = 0, closeAll = 0;
    for (const unsigned seed : seeds) {
        for (const testing::paced::PacedStroke &stroke : testing::paced::strokes(perLetter, seed)) {
            const std::optional<Recognition> answer = everyLetter().recognize(stroke.points);
            Counts &c = counts[stroke.letter];
            ++c.total;
            ++all;
            if (answer && answer->isConfident && answer->letter == stroke.letter) {
                ++c.right;
                ++rightAll;
            } else if (answer && answer->isConfident) {
                ++c.wrong;
                ++c.wrongAs[answer->letter];
            } else if (answer && answer->score >= Recognizer::minScore) {
                ++c.close;
                ++closeAll;
            }
        }
    }
    PacedFigures result;
    std::printf("\nPaced strokes, %s set (seeds %u–%u, %d strokes per letter and seed), per letter: right and "
                "confident (goal: at least 97 %%) / confidently wrong (goal: under 0.2 %%) / a close second, no action\n",
                setName, seeds[0], seeds[N - 1], perLetter);
    int worstWrongCount = 0, worstWrongTotal = 0;
    for (const auto &[letter, c] : counts) {
        const double right = 100.0 * c.right / c.total, wrong = 100.0 * c.wrong / c.total;
        if (right < result.worstRight || result.worstRightLetter.isEmpty()) {
            result.worstRight = right;
            result.worstRightLetter = letter;
        }
        if (wrong > result.worstWrong || result.worstWrongLetter.isEmpty()) {
            result.worstWrong = wrong;
            result.worstWrongLetter = letter;
            worstWrongCount = c.wrong;
            worstWrongTotal = c.total;
        }
        QString as;
        for (const auto &[other, n] : c.wrongAs)
            as += QStringLiteral(" %1×%2").arg(other).arg(n);
        std::printf("  %s  %5.1f %%  %5.3f %%  %4.1f %%%s%s\n", qPrintable(letter), right, wrong, 100.0 * c.close / c.total,
                    as.isEmpty() ? "" : "   wrong as", qPrintable(as));
    }
    result.right = 100.0 * rightAll / all;
    result.closeSecond = 100.0 * closeAll / all;
    std::printf("Paced strokes, %s set, overall: right and confident %.2f %%, close second %.2f %%; weakest letter %s "
                "%.1f %% (goal: at least 97 %%); most confidently wrong %s %.3f %% (goal: under 0.2 %%)\n",
                setName, result.right, result.closeSecond, qPrintable(result.worstRightLetter), result.worstRight,
                qPrintable(result.worstWrongLetter), result.worstWrong);
    if (!figures)
        return result;
    for (const auto &[letter, c] : counts) {
        std::printf("FIGURE gesture_paced_%s_right_percent %.1f (goal: at least 97)\n", qPrintable(letter),
                    100.0 * c.right / c.total);
        std::printf("FIGURE gesture_paced_%s_confidently_wrong_percent %.3f (goal: under 0.2; %d of %d)\n",
                    qPrintable(letter), 100.0 * c.wrong / c.total, c.wrong, c.total);
    }
    std::printf("FIGURE gesture_paced_confident_percent %.2f\n", result.right);
    std::printf("FIGURE gesture_paced_weakest_letter_percent %.1f %s (goal: at least 97)\n", result.worstRight,
                qPrintable(result.worstRightLetter));
    std::printf("FIGURE gesture_paced_most_confidently_wrong_percent %.3f %s (goal: under 0.2; %d of %d)\n",
                result.worstWrong, qPrintable(result.worstWrongLetter), worstWrongCount, worstWrongTotal);
    std::printf("FIGURE gesture_paced_close_second_percent %.2f\n", result.closeSecond);
    return result;
}

// Scribbles: smooth curves through 3–7 random points (a third of them
// corners), 300 px: the share read as a letter with confidence, which should
// stay low (no goal: some scribbles are letters).
double scribblesTakenForLetters(int count)
{
    std::mt19937 random(4242);
    std::uniform_real_distribution<double> unit(0, 1);
    int taken = 0;
    for (int i = 0; i < count; ++i) {
        std::vector<testing::paced::Key> keys;
        const int points = 3 + int(random() % 5);
        for (int j = 0; j < points; ++j)
            keys.push_back({QPointF(unit(random), unit(random)), random() % 3 == 0});
        Stroke stroke;
        for (const QPointF &p : testing::paced::trace(keys).first)
            stroke.append(p * 300.0);
        const std::optional<Recognition> answer = everyLetter().recognize(stroke);
        taken += answer && answer->isConfident ? 1 : 0;
    }
    return 100.0 * taken / count;
}

// Time per stroke against the whole built-in table, over every stroke of a set.
std::pair<double, double> timePerStroke(unsigned seed, int perLetter)
{
    const std::vector<testing::HandStroke> strokes = testing::handStrokes(perLetter, seed);
    std::vector<double> ms;
    for (int round = 0; round < 3; ++round) {
        for (const testing::HandStroke &stroke : strokes) {
            QElapsedTimer timer;
            timer.start();
            benchmark::DoNotOptimize(everyLetter().recognize(stroke.points));
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

} // namespace

// Strokes logged by the program (GestureEngine::strokeLogLine, one a line)
// recognised again against every built-in shape, each beside what the
// program answered.
int replay(const char *path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("cannot read %s\n", path);
        return 1;
    }
    int count = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const std::optional<Stroke> points = GestureEngine::strokeFromLogLine(line);
        if (!points)
            continue;
        ++count;
        const QString logged = line.mid(line.indexOf(QLatin1String("stroke ")) + 7).section(QLatin1Char('|'), 0, 0).trimmed();
        std::printf("%3d  program: %-24s every letter: %s\n", count, qPrintable(logged),
                    qPrintable(GestureEngine::strokeLogLine(*points, everyLetter().recognize(*points)).section(QLatin1Char('|'), 0, 0).mid(7)));
    }
    return count > 0 ? 0 : 1;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--replay") == 0)
        return replay(argv[2]);
    std::printf("Letter gestures: one stroke against the %lld built-in shapes (goal: under 1 ms).\n\n",
                static_cast<long long>(BuiltinLetters::allTemplates().size()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    tarnbolt::bench::FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printFigure("gesture_recognize_ms", "RecognizeOneStroke");

    const int strokes = tarnbolt::bench::quickRun() ? 50 : 1000;
    const double percent = accuracy(strokes);
    std::printf("\nAccuracy on %d generated strokes (goal: at least 97 %%): %.1f %%\n", strokes, percent);
    std::printf("FIGURE gesture_accuracy_percent %.1f\n", percent);

    const int perLetter = tarnbolt::bench::quickRun() ? 10 : 63;
    const HandFigures tuning = handAccuracy("Tuning", 2026, perLetter);
    const HandFigures heldOut = handAccuracy("Held-out", 90317, perLetter);
    std::printf("FIGURE gesture_hand_tuning_confident_percent %.1f\nFIGURE gesture_hand_heldout_confident_percent %.1f\n",
                tuning.confident, heldOut.confident);
    std::printf("FIGURE gesture_hand_tuning_top1_percent %.1f\nFIGURE gesture_hand_heldout_top1_percent %.1f\n", tuning.right,
                heldOut.right);
    const PacedFigures pacedTuning = pacedAccuracy("tuning", testing::paced::kTuningSeeds, perLetter, false);
    std::printf("FIGURE gesture_paced_tuning_confident_percent %.2f\n", pacedTuning.right);
    pacedAccuracy("held-out", testing::paced::kSeeds, perLetter, true);
    const int scribbles = tarnbolt::bench::quickRun() ? 200 : 2000;
    const double taken = scribblesTakenForLetters(scribbles);
    std::printf("\n%d scribbles read as a letter with confidence: %.1f %%\nFIGURE gesture_scribbles_confident_percent %.1f\n",
                scribbles, taken, taken);
    const auto [median, p95] = timePerStroke(90317, perLetter);
    std::printf("\nTime per hand-drawn stroke against the %zu prepared built-in shapes: median %.3f ms (goal: under 0.5 ms), "
                "95th percentile %.3f ms (goal: under 1 ms)\n",
                everyLetter().prepared().size(), median, p95);
    std::printf("FIGURE gesture_stroke_median_ms %.3f\nFIGURE gesture_stroke_p95_ms %.3f\n", median, p95);
    return 0;
}
