// Letter gestures: recognition time per stroke against every built-in
// template and accuracy on generated hand-drawn strokes. (Speech has a
// benchmark of its own: speech_bench.)

#include "BenchSupport.h"
#include "gesturekit/BuiltinLetters.h"
#include "gesturekit/GestureEngine.h"
#include "gesturekit/Recognizer.h"
#include "gesturekit/StrokeFixtures.h"
#include "support/HandStrokes.h"
#include "support/LetterForms.h"
#include "support/PacedStrokes.h"
#include "support/RoundHandStrokes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <span>

#include <time.h>

using namespace tarnbolt;
using namespace tarnbolt::gestures;

namespace {

// One recognizer over the whole built-in table, built on the first call and kept until the process
// ends, so the figures here share the same prepared shapes and the preparation is paid once.
// Whoever calls first pays for it: main reaches timePerStroke only after other sets have been
// recognised, so its samples leave the building out.
const Recognizer &everyLetter()
{
    static const Recognizer recognizer(BuiltinLetters::allTemplates());
    return recognizer;
}

// The stroke is made before the loop, so only recognition is timed: the first built-in R at size
// 240, turned by 5 degrees, placed at (300, 200), with seed 9. DoNotOptimize keeps the compiler
// from dropping a call whose answer nobody reads.
void RecognizeOneStroke(benchmark::State &state)
{
    const Stroke stroke = testing::handDrawn(BuiltinLetters::shapes("R").first(), 240, 5, {300, 200}, 9);
    for (auto _ : state)
        benchmark::DoNotOptimize(everyLetter().recognize(stroke));
}
// Registered under the function's own name, and main asks the reporter for "RecognizeOneStroke" to
// print gesture_recognize_ms: rename the function and that string together.
BENCHMARK(RecognizeOneStroke)->Unit(benchmark::kMillisecond)->MinTime(bench::minTime(1.0));

// 1,000 strokes from the built-in shapes, each scaled, turned within ±15°,
// placed anywhere, paced unevenly and shaken by 1.5 px.
double accuracy(int count)
{
    // Counts top-1 only: a stroke is right when the best letter matches, even if the recognizer
    // would hold it back as not confident. The acted-on share is measured by the hand, paced and
    // form sets instead. `count` must be above 0, as it is the divisor.
    const QList<GestureTemplate> all = BuiltinLetters::allTemplates();
    // A fixed seed, so a build draws the same strokes on each run and two runs can be compared.
    // The stroke's index seeds its own shaking below, and a quick run's 50 strokes are the first
    // 50 of the full 1,000.
    std::mt19937 random(42);
    // Both ends of uniform_int_distribution are included, hence size() - 1; with size() the draw
    // could index one past the last template.
    std::uniform_int_distribution<qsizetype> pick(0, all.size() - 1);
    std::uniform_real_distribution<double> size(80, 400), turn(-15, 15), place(0, 1200);
    int right = 0;
    for (int i = 0; i < count; ++i) {
        const GestureTemplate &shape = all[pick(random)];
        const Stroke stroke = testing::handDrawn(shape.points, size(random), turn(random),
                                                 {place(random), place(random)}, unsigned(i));
        const std::optional<Recognition> answer = everyLetter().recognize(stroke);
        // No answer counts as wrong: the && chain stops at the empty optional before the letter is
        // read.
        right += answer && answer->letter == shape.letter ? 1 : 0;
    }
    return 100.0 * right / count;
}

// Strokes drawn by hand from the generator's own letters (not the built-in
// shapes): top-1 and "right and confident" per letter and overall.
struct HandFigures {
    double right = 0;
    double confident = 0;
    // Starts at the best possible value and only falls; an empty worstLetter means that no letter
    // has been taken yet.
    double worstConfident = 100;
    QString worstLetter;
};

// Recognises perLetter strokes of each letter and keeps two counts, right and the narrower right
// and confident, per letter and overall. With the full run's 63 strokes one miss leaves a letter
// at 62/63 = 98.4 %, two at 96.8 %, already under the 97 % goal; with the quick run's 10 a single
// miss gives 90 %, so quick figures say little about the goal.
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
        // Confident counts only on top of right, so this share can't exceed top-1. A missing
        // answer has made isRight false already, which keeps the dereference from being reached.
        const bool isConfident = isRight && answer->isConfident;
        right += isRight;
        confident += isConfident;
        perLetterCounts[stroke.letter].first += isRight;
        perLetterCounts[stroke.letter].second += isConfident;
        ++totals[stroke.letter];
        // Listed here is whatever was not both right and confident, so a letter can appear among
        // its own misreads. For an R: "D" is a confident D, "D?" an unsure D, "R?" the right
        // letter held back, and "-" no answer at all.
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
        // The empty test lets the first letter in even at 100 %, where the comparison alone would
        // fail and leave the weakest letter without a name. On a tie the letter that sorts first
        // stays.
        if (sure < figures.worstConfident || figures.worstLetter.isEmpty()) {
            figures.worstConfident = sure;
            figures.worstLetter = letter;
        }
        QString missed;
        // operator[] adds an empty entry for a letter without misreads, so the loop then runs zero
        // times and the line ends after its percentages.
        for (const auto &[as, count] : misreads[letter])
            missed += QStringLiteral(" %1×%2").arg(as).arg(count);
        std::printf("  %s  %5.1f %%  %5.1f %%%s%s\n", qPrintable(letter), top1, sure, missed.isEmpty() ? "" : "   missed as", qPrintable(missed));
    }
    std::printf("%s set overall: top-1 %.1f %%, right and confident %.1f %% (goal: at least 99 %%), weakest letter %s %.1f %% (goal: at least 97 %%)\n",
                setName, figures.right, figures.confident, qPrintable(figures.worstLetter), figures.worstConfident);
    return figures;
}

// One set's counts for a letter or a form: right and confident (acted on),
// confidently wrong (the wrong thing acted on) and held back as a close
// second ("O or D?", no action).
struct Tally {
    // Each stroke raises total and at most one of the other three. What total has beyond right +
    // wrong + close are strokes with no answer, or with an unsure one that is not a close second.
    // The counts in wrongAs add up to wrong.
    int total = 0, right = 0, wrong = 0, close = 0;
    std::map<QString, int> wrongAs;

    // Answers whether the stroke was right and confident.
    bool add(const std::optional<Recognition> &answer, const QString &letter)
    {
        // The order of the tests matters: right first, so the second test may take any confident
        // answer left as wrong. The close-second test sees unsure answers only and doesn't ask
        // whether the top letter was the true one, so a held-back right letter counts as close
        // too.
        ++total;
        if (answer && answer->isConfident && answer->letter == letter) {
            ++right;
            return true;
        }
        if (answer && answer->isConfident) {
            ++wrong;
            ++wrongAs[answer->letter];
        } else if (answer && Recognizer::isCloseSecond(*answer)) {
            ++close;
        }
        return false;
    }
    // The letters wrongly acted on with their counts, as in " D×2 O×1", in the map's order and
    // with a leading space so that it can follow "wrong as" directly. Empty when nothing was
    // confidently wrong, which the callers use to leave out that label.
    QString wrongLetters() const
    {
        QString as;
        for (const auto &[other, n] : wrongAs)
            as += QStringLiteral(" %1×%2").arg(other).arg(n);
        return as;
    }
};

// The paced generator's strokes, per letter. The held-out seeds were never
// used for tuning; the tuning seeds were.
struct PacedFigures {
    // The two extremes run opposite ways: worstRight starts at 100 and falls, worstWrong starts at
    // 0 and rises. The empty letter names mark that neither has been set yet.
    double worstRight = 100;
    QString worstRightLetter;
    double worstWrong = 0;
    QString worstWrongLetter;
    double closeSecond = 0;
    double right = 0;
};

// The seeds come as a reference to an array, so N is deduced and seeds[N - 1] is the last one; a
// plain pointer would not match. Tallies are summed over all seeds before any percentage is taken,
// so each letter is judged on perLetter × N strokes. With `figures` set it also prints the FIGURE
// lines, whose names don't say which set they come from: only one set per run may pass true.
template <std::size_t N>
PacedFigures pacedAccuracy(const char *setName, const unsigned (&seeds)[N], int perLetter, bool figures)
{
    std::map<QString, Tally> counts;
    int all = 0, rightAll = 0, closeAll = 0;
    for (const unsigned seed : seeds) {
        for (const testing::paced::PacedStroke &stroke : testing::paced::strokes(perLetter, seed)) {
            Tally &c = counts[stroke.letter];
            // add answers only whether the stroke was right and confident, so a close second is
            // found by comparing the tally before and after; the difference is 0 or 1.
            const int closeBefore = c.close;
            rightAll += c.add(everyLetter().recognize(stroke.points), stroke.letter);
            closeAll += c.close - closeBefore;
            ++all;
        }
    }
    PacedFigures result;
    std::printf("\nPaced strokes, %s set (seeds %u–%u, %d strokes per letter and seed), per letter: right and "
                "confident (goal: at least 97 %%) / confidently wrong (goal: under 0.2 %%) / a close second, no action\n",
                setName, seeds[0], seeds[N - 1], perLetter);
    // The counts behind the worst share, kept because the share alone hides how few strokes it may
    // rest on: at 63 strokes per letter and seed, one wrong stroke is 1.587 % over one seed and
    // 0.198 % over eight (1 of 504). Below eight seeds a single wrong stroke misses the 0.2 %
    // goal.
    int worstWrongCount = 0, worstWrongTotal = 0;
    for (const auto &[letter, c] : counts) {
        // total can't be 0 here: a letter gets its entry in the map only when one of its strokes
        // is counted.
        const double right = 100.0 * c.right / c.total, wrong = 100.0 * c.wrong / c.total;
        if (right < result.worstRight || result.worstRightLetter.isEmpty()) {
            result.worstRight = right;
            result.worstRightLetter = letter;
        }
        // As with the weakest letter, the empty test matters when no letter has a wrong stroke: 0
        // > 0 is false, and the printed line would name no letter.
        if (wrong > result.worstWrong || result.worstWrongLetter.isEmpty()) {
            result.worstWrong = wrong;
            result.worstWrongLetter = letter;
            worstWrongCount = c.wrong;
            worstWrongTotal = c.total;
        }
        const QString as = c.wrongLetters();
        std::printf("  %s  %5.1f %%  %5.3f %%  %4.1f %%%s%s\n", qPrintable(letter), right, wrong, 100.0 * c.close / c.total,
                    as.isEmpty() ? "" : "   wrong as", qPrintable(as));
    }
    result.right = 100.0 * rightAll / all;
    result.closeSecond = 100.0 * closeAll / all;
    std::printf("Paced strokes, %s set, overall: right and confident %.2f %%, close second %.2f %%; weakest letter %s "
                "%.1f %% (goal: at least 97 %%); most confidently wrong %s %.3f %% (goal: under 0.2 %%)\n",
                setName, result.right, result.closeSecond, qPrintable(result.worstRightLetter), result.worstRight,
                qPrintable(result.worstWrongLetter), result.worstWrong);
    // The table above is printed for either kind of set. The tuning caller passes false and prints
    // one figure of its own from the result, under a name that says tuning.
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
// stay low (no goal: some scribbles are letters). The measuring seed, and the
// one the scribble hold-backs (Recognizer::scribbleLike) were chosen on.
constexpr unsigned kSmoothScribbleSeed = 4242;
// Read by the --tuning and --acted-measures modes, while the full run measures on the other seed.
// Keep the two different, or the measured share would come from the very scribbles the rule was
// chosen on.
constexpr unsigned kSmoothScribbleTuningSeed = 6310;

// Takes the generator by reference and leaves it advanced, so successive calls give different
// scribbles and the n-th depends on all the draws before it. A shorter run with the same seed
// therefore sees the first scribbles of a longer one.
Stroke smoothScribble(std::mt19937 &random)
{
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<testing::paced::Key> keys;
    // random() % 5 is 0 to 4, so 3 to 7 key points.
    const int points = 3 + int(random() % 5);
    for (int j = 0; j < points; ++j)
        keys.push_back({QPointF(unit(random), unit(random)), random() % 3 == 0});
    // The keys lie in the unit square; trace turns them into a path, and only then is it scaled to
    // 300 px.
    Stroke stroke;
    for (const QPointF &p : testing::paced::trace(keys).first)
        stroke.append(p * 300.0);
    return stroke;
}

// Counts confident answers only, since an unsure letter would lead to no action. At the full run's
// 2,000 scribbles the 2 % goal is reached at 40 taken. `count` must be above 0.
double scribblesTakenForLetters(int count, unsigned seed)
{
    std::mt19937 random(seed);
    int taken = 0;
    for (int i = 0; i < count; ++i) {
        const std::optional<Recognition> answer = everyLetter().recognize(smoothScribble(random));
        taken += answer && answer->isConfident ? 1 : 0;
    }
    return 100.0 * taken / count;
}

// Every form of every letter the user guide draws, from LetterForms.h, per
// form.
struct FormFigures {
    double worstRight = 100;
    QString worstRightForm;
    double worstWrong = 0;
    QString worstWrongForm;
    // Both belong to worstWrongForm, not to the whole set, and change together with it.
    int wrongCount = 0;
    int wrongTotal = 0;
    double right = 0;
};

// Like the paced measurement, but tallied per form, so that a badly read way of drawing a letter
// isn't hidden by the good ones. A stroke is still judged by its letter alone: being matched to
// another form's shape of the same letter counts as right.
template <std::size_t N>
FormFigures formAccuracy(const char *setName, const unsigned (&seeds)[N], int perForm, bool figures)
{
    // Keyed by the form's address, so the strokes must point at the very objects that all() lists.
    // A copy would miss its tally, and the lookup below would make an empty one with total 0 to
    // divide by.
    std::map<const testing::forms::Form *, Tally> counts;
    int all = 0, rightAll = 0;
    for (const unsigned seed : seeds) {
        for (const testing::forms::FormStroke &stroke : testing::forms::strokes(perForm, seed)) {
            rightAll += counts[stroke.form].add(everyLetter().recognize(stroke.points), stroke.form->letter);
            ++all;
        }
    }
    FormFigures result;
    std::printf("\nEvery form of every letter, %s set (seeds %u–%u, %d strokes per form and seed): right and confident "
                "(goal: at least 97 %%) / confidently wrong (goal: under 0.2 %%) / a close second, no action\n",
                setName, seeds[0], seeds[N - 1], perForm);
    // Goes through the forms in the generator's own order, because the map is sorted by address,
    // which would shuffle the table from one run to the next.
    for (const testing::forms::Form &form : testing::forms::all()) {
        const Tally &c = counts[&form];
        const double right = 100.0 * c.right / c.total, wrong = 100.0 * c.wrong / c.total;
        const QString name = form.letter + " " + form.name;
        if (right < result.worstRight || result.worstRightForm.isEmpty()) {
            result.worstRight = right;
            result.worstRightForm = name;
        }
        if (wrong > result.worstWrong || result.worstWrongForm.isEmpty()) {
            result.worstWrong = wrong;
            result.worstWrongForm = name;
            result.wrongCount = c.wrong;
            result.wrongTotal = c.total;
        }
        const QString as = c.wrongLetters();
        std::printf("  %-44s %5.1f %%  %5.3f %%  %4.1f %%%s%s\n", qPrintable(name), right, wrong, 100.0 * c.close / c.total,
                    as.isEmpty() ? "" : "   wrong as", qPrintable(as));
        if (figures) {
            // Makes a name fit for a FIGURE line: lower case, then each run of other characters
            // becomes one underscore, so a name such as "A Two-part" gives "a_two_part". Digits
            // are replaced as well, so form names must differ in their letters to keep their ids
            // apart.
            QString id = name.toLower();
            id.replace(QRegularExpression("[^a-z]+"), "_");
            std::printf("FIGURE gesture_form_%s_right_percent %.1f (goal: at least 97)\n", qPrintable(id), right);
            std::printf("FIGURE gesture_form_%s_confidently_wrong_percent %.3f (goal: under 0.2; %d of %d)\n",
                        qPrintable(id), wrong, c.wrong, c.total);
        }
    }
    result.right = 100.0 * rightAll / all;
    std::printf("Every form, %s set, overall: right and confident %.2f %%; weakest form %s %.1f %% (goal: at least 97 %%); "
                "most confidently wrong %s %.3f %% (goal: under 0.2 %%; %d of %d)\n",
                setName, result.right, qPrintable(result.worstRightForm), result.worstRight,
                qPrintable(result.worstWrongForm), result.worstWrong, result.wrongCount, result.wrongTotal);
    return result;
}

// Scribbles of each kind read as a letter with confidence (goal: under 2 %).
template <std::size_t N>
std::map<QString, double> scribbleFigures(const char *setName, const unsigned (&seeds)[N], int perKind, bool figures)
{
    using testing::forms::Scribble;
    // Filled with each kind's share under its printed name and handed back, so that a caller can
    // print figures under names of its own, as main does for the fresh set. Here too the FIGURE
    // names printed with `figures` don't tell the set.
    std::map<QString, double> taken;
    std::printf("\nScribbles, %s set (seeds %u–%u, %d of each kind and seed), read as a letter with confidence (goal: under 2 %%)\n",
                setName, seeds[0], seeds[N - 1], perKind);
    for (const Scribble kind : {Scribble::zigZag, Scribble::polyline, Scribble::spiral}) {
        int total = 0, sure = 0;
        std::map<QString, int> as;
        for (const unsigned seed : seeds) {
            // Each kind under each seed has a generator of its own, so its scribbles don't depend
            // on the order of the loops. printAnswers and printActedMeasures seed theirs in the
            // same way and so meet the same scribbles; change the three together.
            std::mt19937 next(seed + unsigned(kind));
            for (int i = 0; i < perKind; ++i) {
                const std::optional<Recognition> answer =
                    everyLetter().recognize(testing::forms::scribble(kind, unsigned(next())));
                ++total;
                if (answer && answer->isConfident) {
                    ++sure;
                    ++as[answer->letter];
                }
            }
        }
        QString letters;
        for (const auto &[letter, n] : as)
            letters += QStringLiteral(" %1×%2").arg(letter).arg(n);
        const QString name = testing::forms::scribbleName(kind);
        // Summed over all seeds. With 500 scribbles per seed, 10 taken out of each 500 is exactly
        // 2 %, which is no longer under the goal.
        taken[name] = 100.0 * sure / total;
        std::printf("  %-16s %5.2f %% (%d of %d)%s%s\n", qPrintable(name), taken[name], sure, total,
                    letters.isEmpty() ? "" : "   as", qPrintable(letters));
        if (figures) {
            // Unlike a form's name this one isn't lowered first, so a capital in it would turn
            // into an underscore. main builds the fresh set's ids by the same rule.
            QString id = name;
            id.replace(QRegularExpression("[^a-z]+"), "_");
            std::printf("FIGURE gesture_scribble_%s_confident_percent %.2f (goal: under 2)\n", qPrintable(id), taken[name]);
        }
    }
    return taken;
}

// CPU time of the calling thread alone, in milliseconds: waiting while other processes hold the
// core doesn't count, nor does work on other threads. Only differences between two readings are
// used. A reading of 1 s and 500,000 ns gives 1000.5.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Time per stroke against the whole built-in table, over every stroke of the
// forms' first measuring set: wall time and the thread's CPU time, each
// median / 95th percentile.
struct StrokeTimes {
    // Filled by position from timePerStroke's return list, so the order of these four is part of
    // the contract: swapped, the wall and CPU figures would change places without an error.
    double wallMedian, wallP95, cpuMedian, cpuP95;
};

// The strokes are generated before any clock runs. Each of the three rounds times every stroke
// once and keeps each time as a sample of its own, so 100 strokes give 300 samples and a slow
// outlier stays visible in the 95th percentile.
StrokeTimes timePerStroke(int perForm)
{
    const std::vector<testing::forms::FormStroke> strokes = testing::forms::strokes(perForm, testing::forms::kMeasuringSeeds[0]);
    std::vector<double> wall, cpu;
    for (int round = 0; round < 3; ++round) {
        for (const testing::forms::FormStroke &stroke : strokes) {
            QElapsedTimer timer;
            // The CPU clock is read first and last, around the wall timer, so the CPU sample also
            // holds the timer's own calls and the storing of the wall time: a small constant on
            // top of the recognition.
            const double cpuStart = threadCpuMs();
            timer.start();
            benchmark::DoNotOptimize(everyLetter().recognize(stroke.points));
            wall.push_back(double(timer.nsecsElapsed()) / 1e6);
            cpu.push_back(threadCpuMs() - cpuStart);
        }
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    // Integer arithmetic on a sorted list: 300 samples give index 285. Needs at least one sample,
    // as does the median below, which for an even count takes the upper of the middle two (index
    // 150 of 300).
    const auto p95 = [](const std::vector<double> &v) { return v[std::min(v.size() - 1, v.size() * 95 / 100)]; };
    return {wall[wall.size() / 2], p95(wall), cpu[cpu.size() / 2], p95(cpu)};
}

// The round hand's strokes (RoundHandStrokes.h), per form: the share acted
// on as the right letter, the confidently wrong (the wrong letter acted on,
// with the letters taken) and a close second held back ("X or Y?").
// Beside them its scribbles: the share taken as a letter and the CPU each
// costs.
struct RoundHandFigures {
    // worstRight and worstWrong describe single forms, the three counts at the end the whole set.
    // What `all` has beyond rightAll + wrongAll was held back or got no answer.
    double worstRight = 100;
    QString worstRightForm;
    double worstWrong = 0;
    QString worstWrongForm;
    int wrongAll = 0, all = 0, rightAll = 0;
};

// Takes a copy, so sorting leaves the caller's samples as they were. For an even count this is the
// upper of the two middle values, not their mean: of 1, 2, 3, 4 it gives 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Also sorts a copy. The empty test has to come first, because size() - 1 on an empty vector would
// wrap round to a huge index. 200 samples give index 190.
double percentile95(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

// Two passes over the same seeds: first the forms, tallied as in formAccuracy, then the scribbles
// with their CPU time. The returned result holds the forms' figures only; the scribbles' are just
// printed. Both the form ids and the summary names lack the set's name, so `figures` may be true
// for one set per run.
template <std::size_t N>
RoundHandFigures roundHandFigures(const char *setName, const unsigned (&seeds)[N], int perForm, bool figures)
{
    namespace hand = testing::roundhand;
    // Keyed by address, so the strokes have to point into the same list that hand::forms() gives
    // below.
    std::map<const hand::Form *, Tally> counts;
    RoundHandFigures result;
    for (const unsigned seed : seeds) {
        for (const hand::FormStroke &stroke : hand::strokes(perForm, seed)) {
            Tally &c = counts[stroke.form];
            // The same before-and-after step as for the paced close seconds, here for the
            // confidently wrong strokes, which add doesn't report.
            const int wrongBefore = c.wrong;
            result.rightAll += c.add(everyLetter().recognize(stroke.points), stroke.form->letter);
            result.wrongAll += c.wrong - wrongBefore;
            ++result.all;
        }
    }
    std::printf("\nRound hand (rounded corners, uneven speed, wander, slant -8 to +30 degrees, tablet and mouse), %s set "
                "(seeds %u-%u, %d strokes per form and seed), per form: acted on as the right letter (goal: at least 97 %%) "
                "/ confidently wrong (goal: under 0.2 %%) / held back as a close second\n",
                setName, seeds[0], seeds[N - 1], perForm);
    for (const hand::Form &form : hand::forms()) {
        const Tally &c = counts[&form];
        const double right = 100.0 * c.right / c.total, wrong = 100.0 * c.wrong / c.total;
        const QString name = form.letter + " " + form.name;
        if (right < result.worstRight || result.worstRightForm.isEmpty()) {
            result.worstRight = right;
            result.worstRightForm = name;
        }
        if (wrong > result.worstWrong || result.worstWrongForm.isEmpty()) {
            result.worstWrong = wrong;
            result.worstWrongForm = name;
        }
        const QString as = c.wrongLetters();
        std::printf("  %-44s %5.1f %%  %5.2f %%  %4.1f %%%s%s\n", qPrintable(name), right, wrong, 100.0 * c.close / c.total,
                    as.isEmpty() ? "" : "   wrong as", qPrintable(as));
        if (figures) {
            QString id = name.toLower();
            id.replace(QRegularExpression("[^a-z]+"), "_");
            std::printf("FIGURE gesture_roundhand_%s_acted_on_percent %.1f (goal: at least 97)\n", qPrintable(id), right);
            std::printf("FIGURE gesture_roundhand_%s_confidently_wrong_percent %.2f (goal: under 0.2; %d of %d)\n",
                        qPrintable(id), wrong, c.wrong, c.total);
        }
    }
    std::printf("Round hand, %s set, overall: acted on right %.2f %%, confidently wrong %.3f %% (%d of %d); weakest form %s "
                "%.1f %% (goal: at least 97 %%); most confidently wrong %s %.2f %% (goal: under 0.2 %%)\n",
                setName, 100.0 * result.rightAll / result.all, 100.0 * result.wrongAll / result.all, result.wrongAll,
                result.all, qPrintable(result.worstRightForm), result.worstRight, qPrintable(result.worstWrongForm),
                result.worstWrong);

    // Scribbles: taken as a letter, and the thread's CPU per scribble.
    std::vector<double> cpu;
    std::printf("Round hand scribbles, %s set: taken as a letter (goal: under 2 %%)\n", setName);
    // The CPU samples of all kinds and seeds go into one list, so the median and percentile
    // printed at the end are over scribbles of every kind, while the share taken is worked out per
    // kind.
    for (const hand::Scribble kind : hand::kScribbles) {
        int total = 0, taken = 0;
        std::map<QString, int> as;
        for (const unsigned seed : seeds) {
            // Multiplying by 31 spreads neighbouring seeds apart, so that adding the kind doesn't
            // land on the next seed's start: a kind of value 2 begins at 157 under seed 5 and at
            // 188 under seed 6. The two dump modes repeat this formula to get the same scribbles.
            std::mt19937 next(seed * 31 + unsigned(kind));
            // Twice the strokes per form: 200 scribbles per kind and seed at the usual 100, the
            // number the dump modes use, and 10 in a quick run.
            for (int i = 0; i < perForm * 2; ++i) {
                // Drawn before the clock is read, so the generator's work stays out of the
                // recognition's CPU time.
                const Stroke stroke = hand::scribble(kind, unsigned(next()));
                const double start = threadCpuMs();
                const std::optional<Recognition> answer = everyLetter().recognize(stroke);
                cpu.push_back(threadCpuMs() - start);
                ++total;
                if (answer && answer->isConfident) {
                    ++taken;
                    ++as[answer->letter];
                }
            }
        }
        QString letters;
        for (const auto &[letter, n] : as)
            letters += QStringLiteral(" %1×%2").arg(letter).arg(n);
        const QString name = hand::scribbleName(kind);
        std::printf("  %-16s %5.2f %% (%d of %d)%s%s\n", qPrintable(name), 100.0 * taken / total, taken, total,
                    letters.isEmpty() ? "" : "   as", qPrintable(letters));
        if (figures) {
            QString id = name;
            id.replace(QRegularExpression("[^a-z]+"), "_");
            std::printf("FIGURE gesture_roundhand_scribble_%s_taken_percent %.2f (goal: under 2)\n", qPrintable(id),
                        100.0 * taken / total);
        }
    }
    std::printf("Round hand scribbles, %s set: CPU per scribble median %.3f ms, 95th percentile %.3f ms (goal: 0.5 ms)\n",
                setName, median(cpu), percentile95(cpu));
    if (figures) {
        std::printf("FIGURE gesture_roundhand_scribble_cpu_median_ms %.3f\nFIGURE gesture_roundhand_scribble_cpu_p95_ms %.3f "
                    "(goal: under 0.5)\n", median(cpu), percentile95(cpu));
        std::printf("FIGURE gesture_roundhand_weakest_acted_on_percent %.1f %s (goal: at least 97)\n", result.worstRight,
                    qPrintable(result.worstRightForm));
        std::printf("FIGURE gesture_roundhand_most_confidently_wrong_percent %.2f %s (goal: under 0.2)\n", result.worstWrong,
                    qPrintable(result.worstWrongForm));
        std::printf("FIGURE gesture_roundhand_confidently_wrong_percent %.3f (%d of %d)\n",
                    100.0 * result.wrongAll / result.all, result.wrongAll, result.all);
    }
    return result;
}

// Every answer in full, one stroke a line, over every set above: a change
// meant to make recognition faster and keep its answers is checked by
// comparing this output before and after.
void printAnswers()
{
    // A stroke gives exactly one line, "-" standing for no answer, so line n is the same stroke in
    // both outputs. An empty second letter is written as "-" too, which keeps the number of
    // columns fixed. Seventeen significant digits tell any two doubles apart, so even a change in
    // the last bit of a score shows.
    const auto print = [](const char *set, const Stroke &points) {
        const std::optional<Recognition> a = everyLetter().recognize(points);
        if (!a) {
            std::printf("%s -\n", set);
            return;
        }
        std::printf("%s %s %.17g %.17g %s %.17g %d %d\n", set, qPrintable(a->letter), a->score, a->margin,
                    qPrintable(a->second.isEmpty() ? QStringLiteral("-") : a->second), a->needed, a->shape,
                    int(a->isConfident));
    };
    // The same two seeds and 63 strokes per letter as main's full run, so a line that differs here
    // is a stroke that counts there.
    for (const unsigned seed : {2026u, 90317u})
        for (const testing::HandStroke &stroke : testing::handStrokes(63, seed))
            print("hand", stroke.points);
    // The spans give both seed arrays one type, which a braced list in a range-for needs, whatever
    // their lengths.
    for (const std::span<const unsigned> seeds : {std::span<const unsigned>(testing::paced::kTuningSeeds), std::span<const unsigned>(testing::paced::kSeeds)})
        for (const unsigned seed : seeds)
            for (const testing::paced::PacedStroke &stroke : testing::paced::strokes(63, seed))
                print("paced", stroke.points);
    // Pointers to whole arrays share a type only when the lengths are equal, so these four seed
    // sets must have the same number of seeds; one of another length would need spans as above.
    for (const auto *seeds : {&testing::forms::kTuningSeeds, &testing::forms::kMeasuringSeeds,
                              &testing::forms::kEarlierFreshSeeds, &testing::forms::kFreshSeeds}) {
        for (const unsigned seed : *seeds) {
            for (const testing::forms::FormStroke &stroke : testing::forms::strokes(150, seed))
                print("form", stroke.points);
            for (const testing::forms::Scribble kind :
                 {testing::forms::Scribble::zigZag, testing::forms::Scribble::polyline, testing::forms::Scribble::spiral}) {
                std::mt19937 next(seed + unsigned(kind));
                for (int i = 0; i < 500; ++i)
                    print("form-scribble", testing::forms::scribble(kind, unsigned(next())));
            }
        }
    }
    namespace hand = testing::roundhand;
    // 100 strokes per form and 200 scribbles per kind, as in roundHandFigures with perForm 100.
    for (const std::span<const unsigned> seeds : {std::span<const unsigned>(hand::kTuningSeeds), std::span<const unsigned>(hand::kHeldOutSeeds)}) {
        for (const unsigned seed : seeds) {
            for (const hand::FormStroke &stroke : hand::strokes(100, seed))
                print("round", stroke.points);
            for (const hand::Scribble kind : hand::kScribbles) {
                std::mt19937 next(seed * 31 + unsigned(kind));
                for (int i = 0; i < 200; ++i)
                    print("round-scribble", hand::scribble(kind, unsigned(next())));
            }
        }
    }
}

// Why the round hand's strokes of each form are not acted on as their
// letter, on the tuning seeds: no answer, another letter acted on or on top,
// or the right letter held back by its score, its margin, a stroke with
// more corners than its letter, corners that do not pair off with its
// shape's, or a confusable pair's wider margin.
void roundHandReasons()
{
    namespace hand = testing::roundhand;
    // For each tuning stroke that was not acted on as its letter it works out the first reason
    // that applies, by asking the recognizer's public limits again from outside. The tests
    // therefore have to follow the recognizer's own rules: when a limit or a rule changes there,
    // this chain must change too, or it will name the wrong cause.
    const Recognizer &recognizer = everyLetter();
    // The most corners that any shape of the letter has. A letter may have several shapes, so a
    // stroke has too many corners only when it exceeds the richest of them.
    std::map<QString, int> letterCorners;
    for (std::size_t i = 0; i < recognizer.prepared().size(); ++i) {
        const auto &[letter, shape] = recognizer.prepared()[i];
        letterCorners[letter] = std::max(letterCorners[letter], int(recognizer.shapeCorners(i).size()));
    }
    std::map<const hand::Form *, std::map<QString, int>> reasons;
    std::map<const hand::Form *, int> totals;
    for (const unsigned seed : hand::kTuningSeeds) {
        for (const hand::FormStroke &stroke : hand::strokes(100, seed)) {
            // Counted before anything can skip the stroke, since this is the divisor for the share
            // printed at the end.
            ++totals[stroke.form];
            const std::optional<Recognition> answer = recognizer.recognize(stroke.points);
            const QString &letter = stroke.form->letter;
            QString why;
            if (!answer) {
                why = QStringLiteral("no answer");
            } else if (answer->letter != letter) {
                // "acted as" is the harmful case, where the wrong letter takes effect; "top" is a
                // wrong best letter that was held back.
                why = (answer->isConfident ? QStringLiteral("acted as ") : QStringLiteral("top ")) + answer->letter;
            } else if (answer->isConfident) {
                // Right and confident: no reason to note. Such strokes show up only as the total
                // less the missed.
                continue;
            } else {
                const std::vector<Recognizer::Corner> corners = Recognizer::cornerList(stroke.points);
                // No shape only under the needed score (no letter came within reach).
                const Stroke shape = answer->shape >= 0 ? recognizer.prepared()[std::size_t(answer->shape)].second : Stroke{};
                const std::vector<Recognizer::Corner> shapeCorners =
                    answer->shape >= 0 ? recognizer.shapeCorners(std::size_t(answer->shape)) : std::vector<Recognizer::Corner>{};
                // One reason per stroke, the first that holds: a stroke short of both score and
                // margin is listed under score alone. The corner tests apply only while the score
                // is not clearly above what is needed, by extraCornerLead or structureLead.
                // Corners are apart only if they fail to pair off both by themselves and with the
                // shallow turns included. What passes every test is put down to the pair margin,
                // by elimination.
                if (answer->score < answer->needed)
                    why = QStringLiteral("score");
                else if (answer->margin < Recognizer::minMargin)
                    why = QStringLiteral("margin to ") + answer->second;
                else if (int(corners.size()) > letterCorners[letter] && answer->score < answer->needed + Recognizer::extraCornerLead)
                    why = QStringLiteral("more corners");
                else if (answer->needed > Recognizer::structureNeeded
                         && answer->score < answer->needed + Recognizer::structureLead
                         && !Recognizer::cornersPairOff(corners, shapeCorners)
                         && !Recognizer::cornersPairOff(corners, Recognizer::shallowTurns(stroke.points), shapeCorners,
                                                        Recognizer::shallowTurns(shape)))
                    why = QStringLiteral("corners apart (%1 vs %2)").arg(corners.size()).arg(shapeCorners.size());
                else
                    why = QStringLiteral("pair margin to ") + answer->second;
            }
            ++reasons[stroke.form][why];
        }
    }
    for (const hand::Form &form : hand::forms()) {
        // Adds an empty entry for a form without misses; its sum is then 0 and it is skipped, so
        // the output holds only forms with something to explain.
        const auto &r = reasons[&form];
        int missed = 0;
        for (const auto &[why, n] : r)
            missed += n;
        if (missed == 0)
            continue;
        QString text;
        for (const auto &[why, n] : r)
            text += QStringLiteral("  %1×%2").arg(why).arg(n);
        // The share acted on as the right letter, worked back from the misses: 6 missed of 200
        // gives 97.0 %.
        std::printf("%-44s %5.1f %%%s\n", qPrintable(form.letter + " " + form.name),
                    100.0 * (totals[&form] - missed) / totals[&form], qPrintable(text));
    }
}

// Tuning material only (the forms' and the round hand's tuning seeds, their
// scribbles', the smooth scribbles' tuning seed): every stroke acted on,
// letter or scribble, one a line, tab-separated: where it comes from, its
// form or kind, its letter ("-" for a scribble), the letter acted on, score,
// needed score, margin, matched shape and its corners, then the stroke's and
// the shape's two arms' stray and bow: what the scribble hold-backs were
// chosen by.
void printActedMeasures()
{
    // Unlike printAnswers this leaves out whatever would not act. A line whose letter is "-" is
    // thus a scribble taken for a letter, and a line whose two letters differ is a confidently
    // wrong stroke.
    const Recognizer &recognizer = everyLetter();
    // The stroke's two arms' stray and its bow (Recognizer::scribbleLike).
    const auto measures = [](const Stroke &points) {
        // Both numbers are taken relative to the stroke's own slant. They share one tab-separated
        // column with a space between them, so a reader that splits on tabs gets the pair as one
        // field.
        return QStringLiteral("%1 %2").arg(Recognizer::arms(points, Recognizer::slantOf(points)).stray, 0, 'f', 4)
            .arg(Recognizer::bow(points, Recognizer::slantOf(points)), 0, 'f', 4);
    };
    const auto print = [&](const QString &source, const QString &label, const QString &truth, const Stroke &points) {
        const std::optional<Recognition> a = recognizer.recognize(points);
        if (!a || !a->isConfident)
            return;
        // Relies on a confident answer naming a matched shape, an index of 0 or more into
        // prepared(). The early return above is what keeps answers without a shape away from this
        // lookup.
        const Stroke &shape = recognizer.prepared()[std::size_t(a->shape)].second;
        std::printf("%s\t%s\t%s\t%s\t%.4f\t%.4f\t%.4f\t%d\t%zu\t%s\t%s\n", qPrintable(source), qPrintable(label),
                    qPrintable(truth), qPrintable(a->letter), a->score, a->needed, a->margin, a->shape,
                    recognizer.shapeCorners(std::size_t(a->shape)).size(),
                    qPrintable(measures(points)), qPrintable(measures(shape)));
    };
    // The seeds and counts are those of the --tuning mode (150 per form, 500, 100, 200, and 4,000
    // smooth), so the lines printed here are the very strokes that make up its shares.
    for (const unsigned seed : testing::forms::kTuningSeeds) {
        for (const testing::forms::FormStroke &stroke : testing::forms::strokes(150, seed))
            print("form", stroke.form->letter + " " + stroke.form->name, stroke.form->letter, stroke.points);
        for (const testing::forms::Scribble kind :
             {testing::forms::Scribble::zigZag, testing::forms::Scribble::polyline, testing::forms::Scribble::spiral}) {
            std::mt19937 next(seed + unsigned(kind));
            for (int i = 0; i < 500; ++i)
                print("form-scribble", testing::forms::scribbleName(kind), "-", testing::forms::scribble(kind, unsigned(next())));
        }
    }
    namespace hand = testing::roundhand;
    for (const unsigned seed : hand::kTuningSeeds) {
        for (const hand::FormStroke &stroke : hand::strokes(100, seed))
            print("round", stroke.form->letter + " " + stroke.form->name, stroke.form->letter, stroke.points);
        for (const hand::Scribble kind : hand::kScribbles) {
            std::mt19937 next(seed * 31 + unsigned(kind));
            for (int i = 0; i < 200; ++i)
                print("round-scribble", hand::scribbleName(kind), "-", hand::scribble(kind, unsigned(next())));
        }
    }
    std::mt19937 random(kSmoothScribbleTuningSeed);
    for (int i = 0; i < 4000; ++i)
        print("smooth-scribble", "smooth", "-", smoothScribble(random));
}

} // namespace

// Strokes logged by the program (GestureEngine::strokeLogLine, one a line)
// recognised again against every built-in shape, each beside what the
// program answered, and whether the letter found would act.
int replay(const char *path)
{
    // Reads the log line by line and passes over what doesn't parse as a stroke, so a whole
    // program log can be given as it is. The result is 1 if the file can't be opened or holds no
    // stroke; a different answer from the one logged is only printed and doesn't change the
    // result.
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
        // The logged answer is what stands between "stroke " (7 characters) and the first "|": a
        // line with "stroke R 0.91 | ..." gives "R 0.91". The new answer is put through
        // strokeLogLine and cut in the same way, so the two columns can be compared by eye.
        const QString logged = line.mid(line.indexOf(QLatin1String("stroke ")) + 7).section(QLatin1Char('|'), 0, 0).trimmed();
        const std::optional<Recognition> recognition = everyLetter().recognize(*points);
        std::printf("%3d  program: %-24s every letter: %s%s\n", count, qPrintable(logged),
                    qPrintable(GestureEngine::strokeLogLine(*points, recognition).section(QLatin1Char('|'), 0, 0).mid(7)),
                    recognition && recognition->isConfident ? "acts" : "no action");
    }
    return count > 0 ? 0 : 1;
}

// The modes with a name of their own are handled first and return, each only with the exact number
// of arguments. They must stay ahead of benchmark::Initialize and its argument check, which would
// refuse them as unknown. With none of them given, the full measurement runs.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--replay") == 0)
        return replay(argv[2]);
    if (argc == 2 && qstrcmp(argv[1], "--answers") == 0) {
        printAnswers();
        return 0;
    }
    // Each built-in shape as a small drawing for the user guide: S where the
    // pen starts, E where it ends, the line in between.
    if (argc == 2 && qstrcmp(argv[1], "--draw") == 0) {
        for (const GestureTemplate &t : BuiltinLetters::allTemplates()) {
            constexpr int columns = 15, rows = 9;
            std::vector<std::string> grid(rows, std::string(columns, ' '));
            // Resampled densely so that the line on the coarse grid has no gaps: the template's
            // own points may be far apart, as at the ends of a straight line.
            const Stroke dense = Recognizer::resample(t.points, 400);
            // Maps 0 to 100 onto the grid with rounding: x = 50 gives column 7 of 0 to 14, y = 100
            // gives row 8, the last. There is no clamping, so template points must lie within 0 to
            // 100.
            const auto cell = [&](const QPointF &p) -> char & {
                return grid[std::size_t(std::lround(p.y() / 100 * (rows - 1)))][std::size_t(std::lround(p.x() / 100 * (columns - 1)))];
            };
            for (const QPointF &p : dense)
                cell(p) = '*';
            cell(dense.last()) = 'E';
            // Written last, so where a letter closes on itself and both ends share a cell, the
            // start is the one shown.
            cell(dense.first()) = 'S';
            std::printf("%s  %s\n", qPrintable(t.letter), qPrintable(uuidText(t.id)));
            for (const std::string &row : grid)
                std::printf("    |%s|\n", row.c_str());
        }
        return 0;
    }
    // The tuning sets alone: what the shapes and the scribble rule were chosen on.
    if (argc == 2 && qstrcmp(argv[1], "--round-hand-tuning") == 0) {
        // Without FIGURE lines, like every tuning set printed through these functions, so that its
        // numbers can't be mistaken for the measured ones.
        roundHandFigures("tuning", testing::roundhand::kTuningSeeds, 100, false);
        return 0;
    }
    if (argc == 2 && qstrcmp(argv[1], "--acted-measures") == 0) {
        printActedMeasures();
        return 0;
    }
    if (argc == 2 && qstrcmp(argv[1], "--round-hand-reasons") == 0) {
        roundHandReasons();
        return 0;
    }
    if (argc == 2 && qstrcmp(argv[1], "--tuning") == 0) {
        formAccuracy("tuning", testing::forms::kTuningSeeds, 150, false);
        roundHandFigures("tuning", testing::roundhand::kTuningSeeds, 100, false);
        scribbleFigures("tuning", testing::forms::kTuningSeeds, 500, false);
        std::printf("\n4,000 smooth scribbles, tuning seed %u, read as a letter with confidence: %.2f %%\n",
                    kSmoothScribbleTuningSeed, scribblesTakenForLetters(4000, kSmoothScribbleTuningSeed));
        // These strokes come from the first measuring seed even in this mode, but only their times
        // are printed, not how they were read.
        const StrokeTimes times = timePerStroke(20);
        std::printf("\nCPU per stroke: median %.3f ms, 95th percentile %.3f ms\n", times.cpuMedian, times.cpuP95);
        return 0;
    }
    std::printf("Letter gestures: one stroke against the %lld built-in shapes (goal: under 1 ms).\n\n",
                static_cast<long long>(BuiltinLetters::allTemplates().size()));
    // Takes the benchmark library's own flags out of argc and argv. What is left over is reported
    // and ends the program, so a mistyped mode fails at once and doesn't start the long run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    tarnbolt::bench::FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Needs the results that the reporter collected in the run above, so it has to come after
    // RunSpecifiedBenchmarks.
    reporter.printFigure("gesture_recognize_ms", "RecognizeOneStroke");

    // In a quick run each stroke weighs 2 points, so one miss gives 98 % and two give 96 %, under
    // the goal; in the full run a miss weighs 0.1.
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
    // The one paced set with `figures` set, so the unmarked gesture_paced_ names stand for the
    // held-out seeds. Its result is not needed, as the function prints every figure itself.
    pacedAccuracy("held-out", testing::paced::kSeeds, perLetter, true);
    const int scribbles = tarnbolt::bench::quickRun() ? 200 : 2000;
    const double taken = scribblesTakenForLetters(scribbles, kSmoothScribbleSeed);
    std::printf("\n%d smooth scribbles (curves through 3–7 random points) read as a letter with confidence: %.1f %% (goal: under 2 %%)\n"
                "FIGURE gesture_scribbles_confident_percent %.1f (goal: under 2)\n",
                scribbles, taken, taken);

    const int perForm = tarnbolt::bench::quickRun() ? 5 : 150;
    // Only this form set passes true. The per-form FIGURE names don't carry the set, so doing the
    // same for the earlier fresh or fresh set would print the same names twice with different
    // values; those print their own summary names from the result.
    const FormFigures forms = formAccuracy("measuring", testing::forms::kMeasuringSeeds, perForm, true);
    std::printf("FIGURE gesture_form_weakest_right_percent %.1f %s (goal: at least 97)\n", forms.worstRight,
                qPrintable(forms.worstRightForm));
    std::printf("FIGURE gesture_form_most_confidently_wrong_percent %.3f %s (goal: under 0.2; %d of %d)\n", forms.worstWrong,
                qPrintable(forms.worstWrongForm), forms.wrongCount, forms.wrongTotal);
    std::printf("FIGURE gesture_form_confident_percent %.2f\n", forms.right);
    scribbleFigures("measuring", testing::forms::kMeasuringSeeds, tarnbolt::bench::quickRun() ? 20 : 500, true);
    // The earlier fresh set, seen once with the rules before: one more
    // measuring set.
    const FormFigures earlier = formAccuracy("earlier fresh", testing::forms::kEarlierFreshSeeds, perForm, false);
    std::printf("FIGURE gesture_form_earlier_fresh_weakest_right_percent %.1f %s (goal: at least 97)\n", earlier.worstRight,
                qPrintable(earlier.worstRightForm));
    std::printf("FIGURE gesture_form_earlier_fresh_most_confidently_wrong_percent %.3f %s (goal: under 0.2; %d of %d)\n",
                earlier.worstWrong, qPrintable(earlier.worstWrongForm), earlier.wrongCount, earlier.wrongTotal);
    scribbleFigures("earlier fresh", testing::forms::kEarlierFreshSeeds, tarnbolt::bench::quickRun() ? 20 : 500, false);
    // A fresh set, its seeds chosen once the shapes and rules were: the same
    // goals on strokes nothing was chosen by.
    const FormFigures fresh = formAccuracy("fresh", testing::forms::kFreshSeeds, perForm, false);
    std::printf("FIGURE gesture_form_fresh_weakest_right_percent %.1f %s (goal: at least 97)\n", fresh.worstRight,
                qPrintable(fresh.worstRightForm));
    std::printf("FIGURE gesture_form_fresh_most_confidently_wrong_percent %.3f %s (goal: under 0.2; %d of %d)\n",
                fresh.worstWrong, qPrintable(fresh.worstWrongForm), fresh.wrongCount, fresh.wrongTotal);
    std::printf("FIGURE gesture_form_fresh_confident_percent %.2f\n", fresh.right);
    const std::map<QString, double> freshScribbles =
        scribbleFigures("fresh", testing::forms::kFreshSeeds, tarnbolt::bench::quickRun() ? 20 : 500, false);
    // The fresh set's figures are printed here and not by scribbleFigures, so that "fresh" gets
    // into the name and they don't clash with the measuring set's.
    for (const auto &[name, share] : freshScribbles) {
        QString id = name;
        id.replace(QRegularExpression("[^a-z]+"), "_");
        std::printf("FIGURE gesture_scribble_fresh_%s_confident_percent %.2f (goal: under 2)\n", qPrintable(id), share);
    }

    roundHandFigures("held-out", testing::roundhand::kHeldOutSeeds, tarnbolt::bench::quickRun() ? 5 : 100, true);

    // Kept to few strokes per form because each is timed three times: 20 per form gives 60 samples
    // per form, and a quick run's 2 gives 6.
    const StrokeTimes times = timePerStroke(tarnbolt::bench::quickRun() ? 2 : 20);
    std::printf("\nTime per stroke against the %zu prepared built-in shapes: CPU median %.3f ms (goal: under 0.5 ms), "
                "95th percentile %.3f ms (goal: under 1 ms); wall median %.3f ms, 95th percentile %.3f ms\n",
                everyLetter().prepared().size(), times.cpuMedian, times.cpuP95, times.wallMedian, times.wallP95);
    std::printf("FIGURE gesture_stroke_cpu_median_ms %.3f (goal: under 0.5)\nFIGURE gesture_stroke_cpu_p95_ms %.3f (goal: under 1)\n"
                "FIGURE gesture_stroke_median_ms %.3f (wall; goal: under 0.5 on a free core)\n"
                "FIGURE gesture_stroke_p95_ms %.3f (wall; goal: under 1 on a free core)\n",
                times.cpuMedian, times.cpuP95, times.wallMedian, times.wallP95);
    // The goals are only printed beside the figures: a missed one doesn't change the exit status.
    return 0;
}
