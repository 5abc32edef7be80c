// Letter gestures and speech: recognition time per stroke against every
// built-in template, accuracy on generated hand-drawn strokes, and the
// speech recogniser's real-time factor and word error rate on espeak-ng
// sentences.

#include "BenchSupport.h"
#include "gesturekit/BuiltinLetters.h"
#include "gesturekit/Recognizer.h"
#include "gesturekit/StrokeFixtures.h"
#include "support/HandStrokes.h"
#include "platform/speech/Speech.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <qcoro/qcorotask.h>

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

const char *const kSentences[] = {
    "what is the weather today",       "open the downloads folder",      "send a message to my team",
    "summarise this page for me",      "what time is it in london",      "find the report from last week",
    "turn on do not disturb",          "show me my calendar",            "write an email to john",
    "take a screenshot",               "play some music",                "what is on my screen",
    "search the web for flights",      "remind me to call mom",          "translate this into french",
    "how long is my commute",          "close all the windows",          "fill this form",
    "read my new messages",            "what is the capital of france",
};

QByteArray spoken(const QString &text)
{
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {"-v", "en-us", "-s", "140", "--stdout", text});
    espeak.waitForFinished(30000);
    return espeak.readAllStandardOutput();
}

int editDistance(const QStringList &a, const QStringList &b)
{
    std::vector<int> row(std::size_t(b.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[std::size_t(j)];
            row[std::size_t(j)] = std::min({above + 1, row[std::size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// One sentence through a fresh transcription, fed as fast as it is taken.
QCoro::Task<QString> transcribe(platform::PocketSphinxRecognizer &recognizer, platform::Samples sound, qint64 *decodingMs)
{
    std::unique_ptr<platform::Transcription> transcription = co_await recognizer.make({});
    if (!transcription)
        co_return QString();
    auto heard = std::make_shared<QString>();
    transcription->onText = [heard](const QString &text) { *heard = text; };
    QElapsedTimer timer;
    timer.start();
    for (qsizetype at = 0; at < sound.size(); at += 1024)
        transcription->append(sound.mid(at, 1024));
    co_await transcription->finish();
    *decodingMs += timer.elapsed();
    co_return *heard;
}

// Feeds each sentence as fast as the decoder takes it; answers the real-time
// factor (decoding time over speech time) and the word error rate in percent.
std::pair<double, double> speech(int sentences)
{
    platform::PocketSphinxRecognizer recognizer;
    double audioSeconds = 0;
    qint64 decodingMs = 0;
    int errors = 0;
    int words = 0;
    for (int i = 0; i < sentences; ++i) {
        const QString sentence = QString::fromLatin1(kSentences[i]);
        const std::optional<platform::audio::Wave> wave = platform::audio::parseWave(spoken(sentence));
        if (!wave)
            return {-1, -1};
        const platform::Samples sound = platform::audio::resample(wave->samples, wave->sampleRate, platform::kSpeechSampleRate);
        audioSeconds += double(sound.size()) / platform::kSpeechSampleRate;
        const QString heard = QCoro::waitFor(transcribe(recognizer, sound, &decodingMs));
        const QStringList expected = sentence.split(' ');
        errors += editDistance(expected, heard.toLower().split(' ', Qt::SkipEmptyParts));
        words += int(expected.size());
        std::printf("  %-32s -> %s\n", qPrintable(sentence), qPrintable(heard));
    }
    return {decodingMs / 1000.0 / audioSeconds, 100.0 * errors / words};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("Letter gestures: one stroke against the 54 built-in shapes (goal: under 1 ms).\n\n");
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
    const auto [median, p95] = timePerStroke(90317, perLetter);
    std::printf("\nTime per hand-drawn stroke against the %zu prepared built-in shapes: median %.3f ms (goal: under 0.5 ms), "
                "95th percentile %.3f ms (goal: under 1 ms)\n",
                everyLetter().prepared().size(), median, p95);
    std::printf("FIGURE gesture_stroke_median_ms %.3f\nFIGURE gesture_stroke_p95_ms %.3f\n", median, p95);
    if (qEnvironmentVariableIsSet("TARNBOLT_GESTURE_BENCH_NO_SPEECH"))
        return 0;

    const int sentences = tarnbolt::bench::quickRun() ? 2 : 20;
    std::printf("\nSpeech, %d espeak-ng sentences through PocketSphinx:\n", sentences);
    const auto [rtf, wer] = speech(sentences);
    std::printf("Real-time factor (goal: under 0.5): %.2f\nWord error rate: %.0f %%\n", rtf, wer);
    std::printf("FIGURE speech_real_time_factor %.2f\nFIGURE speech_word_error_percent %.0f\n", rtf, wer);
    return 0;
}
