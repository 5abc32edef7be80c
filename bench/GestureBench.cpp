// Letter gestures and speech: recognition time per stroke against every
// built-in template, accuracy on generated hand-drawn strokes, and the
// speech recogniser's real-time factor and word error rate on espeak-ng
// sentences.

#include "BenchSupport.h"
#include "gesturekit/BuiltinLetters.h"
#include "gesturekit/Recognizer.h"
#include "gesturekit/StrokeFixtures.h"
#include "platform/speech/Speech.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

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
    std::printf("Letter gestures: one stroke against the 50 built-in shapes (goal: under 1 ms).\n\n");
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

    const int sentences = tarnbolt::bench::quickRun() ? 2 : 20;
    std::printf("\nSpeech, %d espeak-ng sentences through PocketSphinx:\n", sentences);
    const auto [rtf, wer] = speech(sentences);
    std::printf("Real-time factor (goal: under 0.5): %.2f\nWord error rate: %.0f %%\n", rtf, wer);
    std::printf("FIGURE speech_real_time_factor %.2f\nFIGURE speech_word_error_percent %.0f\n", rtf, wer);
    return 0;
}
