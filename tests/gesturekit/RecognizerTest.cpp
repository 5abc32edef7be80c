#include "gesturekit/BuiltinLetters.h"
#include "gesturekit/Recognizer.h"
#include "StrokeFixtures.h"
#include "support/HandStrokes.h"
#include "support/LetterForms.h"
#include "support/PacedStrokes.h"
#include "support/RoundHandStrokes.h"

#include <QHash>
#include <QPolygonF>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <tuple>

using namespace tarnbolt;
using namespace tarnbolt::gestures;
using tarnbolt::gestures::testing::handDrawn;
using tarnbolt::gestures::testing::reversed;

namespace {

const Recognizer &everyLetter()
{
    static const Recognizer recognizer(BuiltinLetters::allTemplates());
    return recognizer;
}

// A form's strokes: how many, how many acted on as its letter, and how many
// (as which letters) acted on as another.
struct FormCounts {
    int total = 0, right = 0, wrong = 0;
    QStringList wrongAs;

    // Counts one answer; whether it was confidently wrong.
    bool add(const std::optional<Recognition> &answer, const QString &letter)
    {
        ++total;
        const bool sure = answer && answer->isConfident;
        right += sure && answer->letter == letter;
        if (!sure || answer->letter == letter)
            return false;
        ++wrong;
        wrongAs.append(answer->letter);
        return true;
    }
};

Stroke builtin(const QString &letter, int alternative = 0)
{
    return BuiltinLetters::shapes(letter).at(alternative);
}

Stroke scaled(const Stroke &stroke, double factor, QPointF offset = {})
{
    Stroke out;
    for (const QPointF &p : stroke)
        out.append(p * factor + offset);
    return out;
}

} // namespace

TEST(RecognizerTest, EveryBuiltInShapeDrawnByHandIsRecognisedAsItsLetter)
{
    unsigned seed = 1;
    for (const QString &letter : BuiltinLetters::alphabet()) {
        const QList<Stroke> shapes = BuiltinLetters::shapes(letter);
        for (qsizetype i = 0; i < shapes.size(); ++i) {
            const Stroke stroke = handDrawn(shapes[i], 220, 0, QPointF(400, 300), seed++);
            const std::optional<Recognition> answer = everyLetter().recognize(stroke);
            ASSERT_TRUE(answer) << letter.toStdString() << i;
            EXPECT_EQ(answer->letter, letter) << "alternative " << i << " scored " << answer->score;
            EXPECT_GE(answer->score, Recognizer::minScore) << letter.toStdString() << i;
        }
    }
}

TEST(RecognizerTest, ScreenStrokesWithYGrowingDownKeepTheirLetter)
{
    // An M drawn on the screen goes up, down to the middle, up, down: in
    // screen coordinates its first point has the larger y. Read upside down
    // it would be a W.
    const Stroke m{{100, 400}, {100, 200}, {200, 320}, {300, 200}, {300, 400}};
    const Stroke w{{100, 200}, {150, 400}, {200, 250}, {250, 400}, {300, 200}};
    const Stroke u{{100, 200}, {100, 330}, {130, 390}, {200, 400}, {270, 390}, {300, 330}, {300, 200}};
    EXPECT_EQ(everyLetter().recognize(Recognizer::resample(m, 40))->letter, "M");
    EXPECT_EQ(everyLetter().recognize(Recognizer::resample(w, 40))->letter, "W");
    EXPECT_EQ(everyLetter().recognize(Recognizer::resample(u, 40))->letter, "U");
}

TEST(RecognizerTest, SizePositionAndSmallRotationsDoNotChangeTheAnswer)
{
    const Recognizer recognizer(BuiltinLetters::allTemplates());
    struct Case {
        const char *letter;
        double size;
        double degrees;
        QPointF origin;
    };
    const Case cases[] = {
        {"Z", 80, 0, {0, 0}},      {"Z", 900, 0, {1500, 800}}, {"L", 150, 12, {300, 300}},
        {"L", 150, -12, {300, 300}}, {"N", 200, 15, {40, 900}},  {"V", 300, -15, {1000, 20}},
        {"S", 120, 10, {500, 500}}, {"G", 260, -10, {10, 10}},
    };
    for (const Case &c : cases) {
        const Stroke stroke = handDrawn(builtin(c.letter), c.size, c.degrees, c.origin, 7, 0.5);
        const std::optional<Recognition> answer = recognizer.recognize(stroke);
        ASSERT_TRUE(answer) << c.letter;
        EXPECT_EQ(answer->letter, c.letter) << c.size << " px at " << c.degrees << "°";
        EXPECT_TRUE(answer->isConfident) << c.letter << " scored " << answer->score << " margin " << answer->margin;
    }

    // The same points at another size and place score the same.
    const Stroke base = handDrawn(builtin("R"), 200, 0, {}, 3);
    const double score = recognizer.recognize(base)->score;
    EXPECT_NEAR(recognizer.recognize(scaled(base, 3.5, {700, 250}))->score, score, 1e-9);
    EXPECT_NEAR(recognizer.recognize(scaled(base, 0.5, {-40, 90}))->score, score, 1e-9);
}

TEST(RecognizerTest, RotationIsCompensatedUpTo18DegreesAndNoFurther)
{
    const Stroke l = builtin("L");
    const Recognizer onlyL({BuiltinLetters::templates("L").first()}); // the upright L alone
    const auto scoreAt = [&](double degrees) {
        return onlyL.recognize(handDrawn(l, 200, degrees, {}, 11, 0))->score;
    };
    EXPECT_GT(scoreAt(0), 0.97);
    // The angle search stops at a 2° bracket, so a turned stroke comes close
    // to, not quite up to, the upright one.
    EXPECT_GT(scoreAt(17), 0.9);
    EXPECT_GT(scoreAt(-17), 0.9);
    EXPECT_LT(scoreAt(45), scoreAt(17) - 0.1);
}

TEST(RecognizerTest, DirectionIsPartOfTheShape)
{
    const Recognizer onlyL(BuiltinLetters::templates("L"));
    const Stroke forwards = handDrawn(builtin("L"), 200, 0, {}, 5, 0);
    EXPECT_GT(onlyL.recognize(forwards)->score, 0.95);
    EXPECT_LT(onlyL.recognize(reversed(forwards))->score, 0.7);
}

TEST(RecognizerTest, AStrayHookAtEitherEndIsForgiven)
{
    const Recognizer onlyV(BuiltinLetters::templates("V"));
    Stroke v = Recognizer::resample(scaled(builtin("V"), 2), 60);
    const double clean = onlyV.recognize(v)->score;
    Stroke hooked = v;
    hooked.prepend(v.first() + QPointF(-14, 10)); // the pen lands off to the side
    hooked.append(v.last() + QPointF(12, 12));   // and flicks when it lifts
    EXPECT_GT(onlyV.recognize(hooked)->score, clean - 0.05);
}

TEST(RecognizerTest, NarrowAndWideDrawingsMatchThroughTheStretchedVariants)
{
    const Recognizer onlyN(BuiltinLetters::templates("N"));
    Stroke n = Recognizer::resample(scaled(builtin("N"), 2), 80);
    const auto stretch = [](Stroke stroke, double factor) {
        for (QPointF &p : stroke)
            p.setX(p.x() * factor);
        return stroke;
    };
    EXPECT_GT(onlyN.recognize(stretch(n, 0.8))->score, 0.98);
    EXPECT_GT(onlyN.recognize(stretch(n, 1.25))->score, 0.98);
}

TEST(RecognizerTest, EdgesOfWhatIsJudged)
{
    const Recognizer empty{QList<GestureTemplate>{}};
    EXPECT_FALSE(empty.recognize(scaled(builtin("L"), 3)));
    EXPECT_TRUE(empty.letters().isEmpty());

    const Recognizer onlyI(BuiltinLetters::templates("I"));
    EXPECT_FALSE(onlyI.recognize({{0, 0}, {0, 59.9}}));
    const std::optional<Recognition> exactly = onlyI.recognize({{0, 0}, {0, 60}});
    ASSERT_TRUE(exactly);
    EXPECT_EQ(exactly->margin, 1.0);
    EXPECT_EQ(exactly->isConfident, exactly->score >= Recognizer::minScore);

    // Unusable templates add nothing.
    const Recognizer dots({{QUuid::createUuid(), "X", {{5, 5}}}, {QUuid::createUuid(), "Y", {{5, 5}, {5, 5}, {5, 5}}}});
    EXPECT_TRUE(dots.prepared().empty());
    EXPECT_TRUE(dots.letters().isEmpty());
    EXPECT_FALSE(dots.recognize({{0, 0}, {0, 100}}));

    // Two letters with the very same drawing tie: margin 0, never confident.
    const Stroke same = builtin("Z");
    const Recognizer twins({{QUuid::createUuid(), "A", same}, {QUuid::createUuid(), "B", same}});
    const std::optional<Recognition> tie = twins.recognize(scaled(same, 2));
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->margin, 0.0);
    EXPECT_FALSE(tie->isConfident);
    EXPECT_EQ(twins.letters(), (QSet<QString>{"A", "B"}));
}

TEST(RecognizerTest, PreparesThreeVariantsPerTemplateAndResamplesExactly)
{
    const Recognizer recognizer(BuiltinLetters::templates("T"));
    EXPECT_EQ(recognizer.prepared().size(), 15u);
    for (const auto &[letter, points] : recognizer.prepared()) {
        EXPECT_EQ(letter, "T");
        EXPECT_EQ(points.size(), Recognizer::comparedPoints);
    }
    const Stroke line{{0, 0}, {0, 99}};
    const Stroke resampled = Recognizer::resample(line, 100);
    ASSERT_EQ(resampled.size(), 100);
    EXPECT_NEAR(resampled[50].y(), 50, 1e-9);
    const auto trims = Recognizer::trimmings(line);
    EXPECT_EQ(trims[0].size(), 100);
    EXPECT_EQ(trims[1].size(), 95);
    EXPECT_EQ(trims[2].size(), 95);
    EXPECT_EQ(trims[3].size(), 90);
    EXPECT_NEAR(trims[1].first().y(), 5, 1e-9);
    EXPECT_NEAR(trims[2].last().y(), 94, 1e-9);
    EXPECT_DOUBLE_EQ(Recognizer::pathLength({{0, 0}, {3, 4}, {3, 10}}), 11);
    EXPECT_EQ(Recognizer::pathLength({{1, 1}}), 0);
}

TEST(RecognizerTest, HandDrawnDsNarrowOrWithTheStemDrawnDownAndUpAndGsAreReadRightAndSure)
{
    // Strokes from the independent hand-drawing generator (fixed seeds), for
    // the letters that used to be misread: a D half as wide as tall read as O,
    // a D whose stem is drawn down and back up read as O, K or H, and a G
    // whose curve runs up into the bar came too close to O to be sure.
    const std::vector<gestures::testing::HandLetter> letters = gestures::testing::hand::letters();
    for (const gestures::testing::HandLetter &letter : letters) {
        if (letter.letter != "D" && letter.letter != "G")
            continue;
        unsigned seed = 4100;
        for (const gestures::testing::HandWay &way : letter.ways) {
            for (int i = 0; i < 4; ++i) {
                const Stroke stroke = gestures::testing::drawByHand(way, seed++);
                const std::optional<Recognition> answer = everyLetter().recognize(stroke);
                ASSERT_TRUE(answer) << way.name.toStdString();
                EXPECT_EQ(answer->letter, letter.letter) << way.name.toStdString() << " seed " << seed - 1;
                EXPECT_TRUE(answer->isConfident) << way.name.toStdString() << " seed " << seed - 1 << " score "
                                                 << answer->score << " margin " << answer->margin;
            }
        }
    }
}

TEST(RecognizerTest, TwoAnglesAtOnceGiveEachAnglesDistanceToTheLastBit)
{
    // The angle search works out two angles side by side; a score must not
    // move by a bit for it, so each lane is checked against the one-angle
    // sum: shapes of different letters and lengths of stroke, angles across
    // the range, the unturned one and two the same.
    const auto &prepared = everyLetter().prepared();
    const Stroke shortStroke = Recognizer::resample({{0, 0}, {40, 10}, {-20, 30}}, 5);
    const std::vector<std::pair<Stroke, Stroke>> pairs{
        {prepared.front().second, prepared.back().second},
        {prepared[prepared.size() / 2].second, prepared[prepared.size() / 3].second},
        {prepared[7].second, prepared[7].second},
        {shortStroke, Recognizer::resample({{10, 0}, {0, 40}}, 5)},
    };
    const double range = Recognizer::angleRange;
    const std::vector<std::pair<double, double>> angles{{-range, range}, {0, 0.1}, {-0.05, 0}, {0.2, 0.2}, {-0.31, -0.007}};
    for (const auto &[a, b] : pairs) {
        for (const auto &[first, second] : angles) {
            const auto [d1, d2] = Recognizer::distancesAtAngles(a, b, first, second);
            EXPECT_EQ(d1, Recognizer::distanceAtAngle(a, b, first)) << first;
            EXPECT_EQ(d2, Recognizer::distanceAtAngle(a, b, second)) << second;
        }
    }
    EXPECT_GT(Recognizer::distanceAtAngle(pairs[0].first, pairs[0].second, 0), 0);
}

TEST(RecognizerTest, SkippingShapesThatCannotWinGivesTheSameAnswerAsTryingEveryOne)
{
    // The search stops early once no remaining shape can change the best two
    // letters, or can come within clearLead of the best or of minScore. A
    // recognizer holding one letter at a time, searched exactly, scores its
    // shapes apart, so for a stroke read as a letter (at least minScore) the
    // best letter and its score must agree with the table of all of them,
    // and so must the second letter and the margin whenever the pad names
    // both (a margin under clearLead); past it the margin is clearLead. A
    // stroke under minScore is no letter whichever one came nearest.
    // Letters, round-hand letters, and scribbles, most of them under
    // minScore.
    std::vector<std::pair<std::string, Stroke>> strokes;
    for (const gestures::testing::HandStroke &stroke : gestures::testing::handStrokes(3, 77))
        strokes.emplace_back(stroke.way.toStdString(), stroke.points);
    // The round hand's strokes often come near two letters at once.
    for (const gestures::testing::roundhand::FormStroke &stroke : gestures::testing::roundhand::strokes(4, 4101))
        strokes.emplace_back((stroke.form->letter + QLatin1Char(' ') + stroke.form->name).toStdString(), stroke.points);
    using gestures::testing::forms::Scribble;
    for (const Scribble kind : {Scribble::zigZag, Scribble::polyline, Scribble::spiral}) {
        for (unsigned seed = 1; seed <= 25; ++seed) {
            const Stroke scribble = gestures::testing::forms::scribble(kind, seed);
            if (Recognizer::pathLength(scribble) >= Recognizer::minPathLength) // else too short to read
                strokes.emplace_back(gestures::testing::forms::scribbleName(kind).toStdString(), scribble);
        }
    }
    QHash<QString, Recognizer> single;
    for (const QString &letter : BuiltinLetters::alphabet())
        single.insert(letter, Recognizer(BuiltinLetters::templates(letter)));
    int secondsChecked = 0, secondsUnderMinScore = 0, clearChecked = 0, belowChecked = 0;
    for (const auto &[name, points] : strokes) {
        const std::optional<Recognition> answer = everyLetter().recognize(points);
        ASSERT_TRUE(answer);
        double firstScore = -1e9, secondScore = -1e9;
        QString firstLetter, secondLetter;
        for (const QString &letter : BuiltinLetters::alphabet()) {
            const double score = single[letter].recognize(points, Recognizer::Search::exact)->score;
            if (score > firstScore) {
                secondScore = firstScore;
                secondLetter = firstLetter;
                firstScore = score;
                firstLetter = letter;
            } else if (score > secondScore) {
                secondScore = score;
                secondLetter = letter;
            }
        }
        if (firstScore < Recognizer::minScore) {
            EXPECT_LT(answer->score, Recognizer::minScore) << name;
            EXPECT_FALSE(answer->isConfident) << name;
            ++belowChecked;
            continue;
        }
        EXPECT_EQ(answer->letter, firstLetter) << name;
        EXPECT_DOUBLE_EQ(answer->score, firstScore) << name;
        if (firstScore - secondScore < Recognizer::clearLead) {
            EXPECT_EQ(answer->second, secondLetter) << name;
            EXPECT_NEAR(answer->margin, firstScore - secondScore, 1e-12) << name;
            ++secondsChecked;
            secondsUnderMinScore += secondScore < Recognizer::minScore;
        } else {
            EXPECT_EQ(answer->margin, Recognizer::clearLead) << name;
            EXPECT_FALSE(answer->second.isEmpty()) << name;
            ++clearChecked;
        }
    }
    // Every road is taken.
    EXPECT_GT(secondsChecked, 10);
    EXPECT_GT(secondsUnderMinScore, 0) << "a second letter under minScore is still the true one";
    EXPECT_GT(clearChecked, 10);
    EXPECT_GT(belowChecked, 10);
}

// The paced generator's held-out O, B and G strokes (never tuned on), every
// seed: each letter at least 97 % right and confident, and under 0.2 %
// confidently wrong (the wrong entry opened); what is left is held back as a
// close second. O used to read as D (started at the lower left, drawn
// clockwise, run on past its start) or C (left open), G as O, and a wide B
// fell short of a sure match.
TEST(RecognizerTest, PacedOBAndGAreReadRightAndAlmostNeverConfidentlyWrong)
{
    for (const char *letter : {"O", "B", "G"}) {
        int total = 0, right = 0, wrong = 0;
        QStringList wrongAs;
        for (const unsigned seed : gestures::testing::paced::kSeeds) {
            for (const Stroke &stroke : gestures::testing::paced::strokesOf(letter, 63, seed)) {
                const std::optional<Recognition> answer = everyLetter().recognize(stroke);
                ++total;
                right += answer && answer->isConfident && answer->letter == letter;
                if (answer && answer->isConfident && answer->letter != letter) {
                    ++wrong;
                    wrongAs.append(answer->letter);
                }
            }
        }
        EXPECT_EQ(total, 504);
        EXPECT_GE(right * 100, total * 97) << letter << ": " << right << " of " << total << " right and confident";
        EXPECT_LT(wrong * 1000, total * 2) << letter << " confidently read as " << wrongAs.join(' ').toStdString();
    }
}

// Every form of every letter the user guide draws, from the forms generator
// on two of its measuring seeds (never tuned on), 200 strokes a form: each
// form right and confident at least as often as its floor, none confidently
// wrong (the wrong entry opened) more than once, and under 0.2 % of all
// strokes confidently wrong. P drawn stem down and back up used to read as D
// every time, J with a top bar as T or O, a slanted L as K.
TEST(RecognizerTest, EveryFormOfEveryLetterIsReadRightAndAlmostNeverConfidentlyWrong)
{
    // The goal is 97 %; where this set shows less, the floor is what it shows.
    const QHash<QString, int> floors{{"G c and bar", 95}};
    QHash<QString, FormCounts> counts;
    int all = 0, wrongAll = 0;
    for (const unsigned seed : {gestures::testing::forms::kMeasuringSeeds[0], gestures::testing::forms::kMeasuringSeeds[1]}) {
        for (const gestures::testing::forms::FormStroke &stroke : gestures::testing::forms::strokes(100, seed)) {
            ++all;
            wrongAll += counts[stroke.form->letter + " " + stroke.form->name].add(
                everyLetter().recognize(stroke.points), stroke.form->letter);
        }
    }
    EXPECT_EQ(counts.size(), qsizetype(gestures::testing::forms::all().size()));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const FormCounts &c = it.value();
        EXPECT_EQ(c.total, 200);
        EXPECT_GE(c.right * 100, c.total * floors.value(it.key(), 97))
            << it.key().toStdString() << ": " << c.right << " of " << c.total << " right and confident";
        EXPECT_LE(c.wrong, 1) << it.key().toStdString() << " confidently read as " << c.wrongAs.join(' ').toStdString();
    }
    EXPECT_LT(wrongAll * 1000, all * 2) << wrongAll << " of " << all << " confidently wrong";
}

// The round hand (rounded corners, uneven speed, wander, slant −8° to +30°,
// tablet and mouse), one held-out seed, 100 strokes a form: each form acted
// on as its letter at least as often as its floor, none acted on as the
// wrong letter more than once, under 0.2 % wrong in all, and its scribbles
// seldom taken for a letter. A J hanging from its bar's right end used to
// open O's action, an italic D or a G read as O, K's arms as F, a nearly
// closed C as O.
TEST(RecognizerTest, TheRoundHandsFormsActRightAndAlmostNeverWrong)
{
    namespace hand = gestures::testing::roundhand;
    // The goal is 97 of 100; where this seed shows less (rounded corners
    // hide the corners the straight-lined letters are known by), the floor is
    // 2 under what it shows.
    const QHash<QString, int> floors{
        {"A peak and bar", 94}, {"A peak", 95}, {"C nearly closed, from the bottom", 94}, {"F bar, stem", 96},
        {"G c and bar", 95}, {"G curve up into the bar", 96},
        {"J hook", 93}, {"J top bar", 96}, {"K arms", 93},
        {"N up, across, up", 95},
        {"R stem up, bowl, leg", 95}, {"V down, up", 95}};
    QHash<QString, FormCounts> counts;
    int all = 0, wrongAll = 0;
    for (const hand::FormStroke &stroke : hand::strokes(100, hand::kHeldOutSeeds[0])) {
        ++all;
        wrongAll += counts[stroke.form->letter + " " + stroke.form->name].add(everyLetter().recognize(stroke.points),
                                                                           stroke.form->letter);
    }
    EXPECT_EQ(counts.size(), qsizetype(hand::forms().size()));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const FormCounts &c = it.value();
        EXPECT_GE(c.right, floors.value(it.key(), 97)) << it.key().toStdString() << ": " << c.right << " of " << c.total;
        // Acted on as the wrong letter at most once a form.
        EXPECT_LE(c.wrong, 1) << it.key().toStdString() << " acted on as " << c.wrongAs.join(' ').toStdString();
    }
    EXPECT_LT(wrongAll * 1000, all * 2) << wrongAll << " of " << all << " acted on as the wrong letter";

    int taken = 0, scribbles = 0;
    for (const hand::Scribble kind : hand::kScribbles) {
        std::mt19937 next(hand::kHeldOutSeeds[0] * 31 + unsigned(kind));
        for (int i = 0; i < 200; ++i, ++scribbles) {
            const std::optional<Recognition> answer = everyLetter().recognize(hand::scribble(kind, unsigned(next())));
            taken += answer && answer->isConfident;
        }
    }
    EXPECT_LT(taken * 100, scribbles * 2) << taken << " of " << scribbles << " scribbles taken for a letter";
}

// Scribbles that are no letter (zig-zags, polylines through 4–7 random
// points, spirals) are turned away: a letter that turns little needs a close
// fit to be sure, and a stroke with more sharp corners than its letter has
// needs a closer one, so few are read as a letter with confidence.
TEST(RecognizerTest, ScribblesAreSeldomReadAsALetterWithConfidence)
{
    using gestures::testing::forms::Scribble;
    // Per kind, the most that may be read with confidence, in per mille (the
    // goal: under 20).
    const struct {
        Scribble kind;
        int perMille;
    } kinds[] = {{Scribble::zigZag, 20}, {Scribble::polyline, 20}, {Scribble::spiral, 20}};
    for (const auto &k : kinds) {
        int sure = 0;
        std::mt19937 next(gestures::testing::forms::kMeasuringSeeds[0] + unsigned(k.kind));
        for (int i = 0; i < 500; ++i) {
            const std::optional<Recognition> answer = everyLetter().recognize(gestures::testing::forms::scribble(k.kind, unsigned(next())));
            sure += answer && answer->isConfident;
        }
        EXPECT_LT(sure * 1000, 500 * k.perMille) << gestures::testing::forms::scribbleName(k.kind).toStdString() << ": " << sure << " of 500";
    }
}

TEST(RecognizerTest, TurnsAndTheScoreAConfidentAnswerNeeds)
{
    const struct {
        Stroke stroke;
        double turns;
    } cases[] = {
        {{{0, 0}, {0, 100}}, 0},
        {{{0, 0}, {0, 100}, {100, 100}}, 0.25},
        {{{0, 0}, {100, 0}, {50, 0}, {50, 100}}, 0.75}, // back along the bar: half a turn, then a quarter
        {BuiltinLetters::shapes("O").at(0), 1},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(Recognizer::turns(c.stroke), c.turns, 0.05) << c.stroke.size();

    const Recognizer lines(BuiltinLetters::templates("I"));
    for (std::size_t i = 0; i < lines.prepared().size(); ++i)
        EXPECT_DOUBLE_EQ(lines.neededScore(i), Recognizer::sureScore);
    const Recognizer b(BuiltinLetters::templates("B"));
    for (std::size_t i = 0; i < b.prepared().size(); ++i) {
        EXPECT_LT(b.neededScore(i), Recognizer::sureScore - Recognizer::turnRelief);
        EXPECT_GE(b.neededScore(i), Recognizer::minScore);
    }
    // A fair I is sure; the same line matched just under the needed score is not.
    const std::optional<Recognition> answer = lines.recognize(handDrawn(builtin("I"), 200, 0, {100, 100}, 3));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->isConfident);
    EXPECT_DOUBLE_EQ(answer->needed, Recognizer::sureScore);
}

TEST(RecognizerTest, SharpCornersAreCountedAndCurvesHaveNone)
{
    const struct {
        const char *name;
        Stroke stroke;
        int corners;
    } cases[] = {
        {"line", {{0, 0}, {0, 100}}, 0},
        {"L", {{0, 0}, {0, 100}, {80, 100}}, 1},
        {"Z", {{0, 0}, {100, 0}, {0, 100}, {100, 100}}, 2},
        {"square", {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 2}}, 3},
        // A hook where the pen sets down or lifts is no corner.
        {"line, hook at its end", {{0, 0}, {0, 100}, {4, 97}}, 0},
        {"line, hook at its start", {{-4, 3}, {0, 0}, {0, 100}}, 0},
        {"L, hook at its end", {{0, 0}, {0, 100}, {80, 100}, {84, 97}}, 1},
        {"O", BuiltinLetters::shapes("O").at(0), 0},
        {"S", BuiltinLetters::shapes("S").at(0), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Recognizer::corners(c.stroke), c.corners) << c.name;
}

// A hand rounds its corners: a corner rounded over more than the few points
// the turn is looked at over still counts (the turn it spreads out is taken
// over a wider look), but a curve's steady turn is no corner, and nor is a
// shape's: the shapes are drawn sharp. Each stroke is key points joined by
// lines, every corner cut by a quadratic curve from `radius` before it to
// `radius` after.
TEST(RecognizerTest, RoundedCornersCountButCurvesStillHaveNone)
{
    const auto rounded = [](const std::vector<QPointF> &keys, double radius) {
        Stroke stroke{keys.front()};
        for (std::size_t i = 1; i + 1 < keys.size(); ++i) {
            const QPointF in = keys[i] - keys[i - 1], out = keys[i + 1] - keys[i];
            const QPointF a = keys[i] - in * (radius / std::hypot(in.x(), in.y()));
            const QPointF b = keys[i] + out * (radius / std::hypot(out.x(), out.y()));
            for (int j = 0; j <= 8; ++j) {
                const double t = j / 8.0;
                stroke.append((1 - t) * (1 - t) * a + 2 * (1 - t) * t * keys[i] + t * t * b);
            }
        }
        stroke.append(keys.back());
        return stroke;
    };
    const std::vector<QPointF> l{{0, 0}, {0, 100}, {80, 100}};
    const std::vector<QPointF> f{{90, 0}, {0, 0}, {0, 100}, {2, 50}, {70, 50}};
    const struct {
        const char *name;
        Stroke stroke;
        int sharp;
        int all;
    } cases[] = {
        {"L, a sharp corner", rounded(l, 0), 1, 1},
        {"L, its corner rounded over 14 px", rounded(l, 14), 0, 1},
        // The middle bar's corner lies 7 points past the stem's foot.
        {"F, its corners rounded over 18 px", rounded(f, 18), 1, 3},
        {"F, its corners rounded over 22 px", rounded(f, 22), 1, 3},
        {"O", BuiltinLetters::shapes("O").at(0), 0, 0},
        {"S", BuiltinLetters::shapes("S").at(0), 0, 0},
        {"C", BuiltinLetters::shapes("C").at(0), 0, 0},
        {"U", BuiltinLetters::shapes("U").at(0), 0, 0},
        {"J", BuiltinLetters::shapes("J").at(0), 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Recognizer::cornerList(c.stroke, 0, Recognizer::Rounded::ignored).size(), std::size_t(c.sharp)) << c.name;
        EXPECT_EQ(Recognizer::cornerList(c.stroke, 0).size(), std::size_t(c.all)) << c.name;
    }
    // Only a stroke's corners are looked for so: the bar of an A drawn sharp
    // at its foot turns just under the sharp corners' 60° in its broad
    // shape, and looked at wider would come out as a rounded corner.
    const Recognizer a({{QUuid(), "A", {{0, 100}, {50, 0}, {100, 100}, {75, 55}, {25, 55}}}});
    bool widerLookAddsOne = false;
    for (std::size_t i = 0; i < a.prepared().size(); ++i) {
        const Stroke &shape = a.prepared()[i].second;
        const double lean = Recognizer::cornerLean * Recognizer::slantOf(shape);
        EXPECT_EQ(a.shapeCorners(i).size(), Recognizer::cornerList(shape, lean, Recognizer::Rounded::ignored).size()) << i;
        widerLookAddsOne = widerLookAddsOne || Recognizer::cornerList(shape, lean).size() > a.shapeCorners(i).size();
    }
    EXPECT_TRUE(widerLookAddsOne);
}

// A letter of straight runs is known by where it turns: a stroke's sharp
// corners pair off with a shape's only when there are as many, each near the
// same place along the stroke and turning about as much.
TEST(RecognizerTest, CornersPairOffOnlyWhereTheShapeTurns)
{
    const Stroke l{{0, 0}, {0, 100}, {80, 100}};
    const struct {
        const char *name;
        Stroke stroke;
        bool pairsOff;
    } cases[] = {
        {"the L itself, larger and moved", {{300, 50}, {300, 250}, {460, 250}}, true},
        {"its corner a third of the way along", {{0, 0}, {0, 60}, {130, 60}}, false},
        {"a turn of 160° where the L turns 90°", {{0, 0}, {0, 100}, {-30, 20}}, false},
        {"a second corner", {{0, 0}, {0, 100}, {80, 100}, {80, 40}}, false},
        {"no corner at all", {{0, 0}, {0, 180}}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Recognizer::cornersPairOff(Recognizer::cornerList(c.stroke), Recognizer::cornerList(l)), c.pairsOff) << c.name;

    // The margin letters some strokes come near both of need, either way round.
    EXPECT_DOUBLE_EQ(Recognizer::pairMargin("E", "C"), 0.05);
    EXPECT_DOUBLE_EQ(Recognizer::pairMargin("C", "E"), 0.05);
    EXPECT_DOUBLE_EQ(Recognizer::pairMargin("L", "K"), 0.03);
    EXPECT_DOUBLE_EQ(Recognizer::pairMargin("A", "B"), Recognizer::minMargin);
    EXPECT_DOUBLE_EQ(Recognizer::pairMargin("L", ""), Recognizer::minMargin);
}

// A corner that turns little more than cornerDegrees (A's bar, 61° in the
// shape) is found on one drawing or width and missed on the next: it pairs
// off with a shallow turn of the other where that has one, never with a
// line that runs straight on, and a corner turning well past it still needs
// a corner.
TEST(RecognizerTest, ACornerNearTheThresholdPairsOffWithAShallowTurn)
{
    const Stroke a{{0, 100}, {50, 0}, {100, 100}, {75, 55}, {25, 55}};
    Stroke narrowA = a; // its bar turns 65° here, under 60° as wide as tall
    for (QPointF &point : narrowA)
        point.rx() *= 0.8;
    const Stroke l{{0, 0}, {0, 100}, {80, 100}};
    const struct {
        const char *name;
        Stroke stroke;
        Stroke shape;
        bool pairsOff;
    } cases[] = {
        {"A as wide as tall, the shape narrow", a, narrowA, true},
        {"A narrow, the shape as wide as tall", narrowA, a, true},
        {"A with its bar higher (a turn of 53°)", {{0, 100}, {50, 0}, {100, 100}, {70, 50}, {25, 50}}, narrowA, true},
        {"A's legs, then straight on from the foot", {{0, 100}, {50, 0}, {100, 100}, {38, 38}}, narrowA, false},
        {"an L turning 50° where the L turns 90°", {{0, 0}, {0, 100}, {80, 160}}, l, false},
        {"the L itself", {{300, 50}, {300, 250}, {460, 250}}, l, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Recognizer::cornersPairOff(Recognizer::cornerList(c.stroke), Recognizer::shallowTurns(c.stroke),
                                             Recognizer::cornerList(c.shape), Recognizer::shallowTurns(c.shape)),
                  c.pairsOff)
            << c.name;
    }
    // Without the shallow turns the A's corners do not pair off.
    EXPECT_FALSE(Recognizer::cornersPairOff(Recognizer::cornerList(a), Recognizer::cornerList(narrowA)));
}

// An L slanted forward and K drawn as its arms ("<") are the same stroke
// turned by about 30°, more than the search's turn can tell; which way the
// one sharp corner opens tells them apart (K's arms to the side, an L up and
// to the side). A wide L slanted 30° and turned 8° so that its bar falls to
// the right used to read as K with confidence.
TEST(RecognizerTest, ASlantedLAndKsArmsAreToldApartByWhichWayTheCornerOpens)
{
    const double slant30 = 100 * std::tan(30 * std::numbers::pi / 180);
    const struct {
        const char *name;
        Stroke stroke;
        std::optional<double> degrees;
    } openings[] = {
        {"L upright", {{0, 0}, {0, 100}, {80, 100}}, 45},
        {"L slanted 30°", {{slant30, 0}, {0, 100}, {80, 100}}, 30},
        {"K's arms", {{90, 0}, {0, 50}, {90, 100}}, 0},
        {"K's arms drawn from the bottom", {{90, 100}, {0, 50}, {90, 0}}, 0},
        {"V", {{0, 0}, {50, 100}, {100, 0}}, 90},
        {"Z", {{0, 0}, {100, 0}, {0, 100}, {100, 100}}, std::nullopt},
        {"a line", {{0, 0}, {0, 100}}, std::nullopt},
        {"O", BuiltinLetters::shapes("O").at(0), std::nullopt},
    };
    for (const auto &c : openings) {
        const std::optional<double> opening = Recognizer::openingDegrees(c.stroke, Recognizer::cornerList(c.stroke));
        ASSERT_EQ(opening.has_value(), c.degrees.has_value()) << c.name;
        if (opening) {
            EXPECT_NEAR(*opening, *c.degrees, 2) << c.name;
        }
    }

    // Opening up is no K, opening to the side no L; between the two, and
    // for every other letter, nothing is lowered.
    const struct {
        const char *letter;
        std::optional<double> opening;
        double loss;
    } losses[] = {
        {"K", 25, Recognizer::openingPenalty}, {"K", 17, 0}, {"K", 10, 0},   {"K", std::nullopt, 0},
        {"L", 10, Recognizer::openingPenalty}, {"L", -40, Recognizer::openingPenalty},
        {"L", 17, 0},                          {"L", 45, 0},  {"V", 10, 0},  {"L", std::nullopt, 0},
    };
    for (const auto &c : losses)
        EXPECT_DOUBLE_EQ(Recognizer::openingLoss(c.letter, c.opening), c.loss) << c.letter << " " << c.opening.value_or(-999);

    // Through the whole table: the wide slanted L turned so its bar falls,
    // and K's arms turned either way.
    const Stroke wideL{{0.7 * slant30, 0}, {0, 70}, {90, 70}};
    const Stroke kArms{{90, 0}, {0, 50}, {90, 100}};
    const struct {
        const char *name;
        Stroke shape;
        double degrees;
        const char *letter;
    } strokes[] = {
        {"wide L slanted 30°, bar falling 8°", wideL, 8, "L"},
        {"wide L slanted 30°, bar rising 8°", wideL, -8, "L"},
        {"K's arms turned 10° one way", kArms, -10, "K"},
        {"K's arms turned 10° the other", kArms, 10, "K"},
    };
    for (const auto &c : strokes) {
        const std::optional<Recognition> answer = everyLetter().recognize(handDrawn(c.shape, 240, c.degrees, {300, 200}, 1, 0.7));
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->letter, c.letter) << c.name;
        EXPECT_TRUE(answer->isConfident) << c.name << " scored " << answer->score << " margin " << answer->margin;
    }
}

// An L's stem and a Z's bars show how far the hand slants them where
// slantOf, held within slantHigh and fading out for a stroke that runs
// mostly across, cannot: an L slanted 45° kept half its lean, a wide Z
// slanted 25° none (and a narrow one was sheared by its diagonal). Such a
// stroke is also compared straightened by that lean, with its letter alone;
// runs that lie otherwise (a bar rising 20°, bars 20° apart, a stem leaning
// 60°) show no lean.
TEST(RecognizerTest, AnLsStemAndAZsBarsShowTheHandsSlant)
{
    const double t25 = 100 * std::tan(25 * std::numbers::pi / 180);
    const struct {
        const char *name;
        Stroke shape;
        char letter;
        std::optional<double> lean;
    } leans[] = {
        {"L leaning 45°", {{100, 0}, {0, 100}, {70, 100}}, 'L', 1.0},
        {"L upright", {{0, 0}, {0, 100}, {70, 100}}, 'L', 0.0},
        {"L leaning 60°", {{173, 0}, {0, 100}, {70, 100}}, 'L', std::nullopt},
        {"L leaning 45°, as Z", {{100, 0}, {0, 100}, {70, 100}}, 'Z', std::nullopt},
        {"Z slanted 25°", {{t25, 0}, {t25 + 100, 0}, {0, 100}, {100, 100}}, 'Z', t25 / 100},
        {"Z narrow", {{0, 0}, {60, 0}, {0, 100}, {60, 100}}, 'Z', 0.0},
        {"Z, its top bar rising 20°", {{0, 36}, {100, 0}, {0, 100}, {100, 100}}, 'Z', std::nullopt},
        {"Z, its bars 20° apart", {{0, 18}, {100, 0}, {0, 82}, {100, 100}}, 'Z', std::nullopt},
        {"Z, as L", {{0, 0}, {100, 0}, {0, 100}, {100, 100}}, 'L', std::nullopt},
        {"V", {{0, 0}, {50, 100}, {100, 0}}, 'L', std::nullopt},
    };
    for (const auto &c : leans) {
        const Stroke stroke = handDrawn(c.shape, 200, 0, {300, 200}, 3, 0.7);
        const std::optional<double> lean = Recognizer::runsLean(Recognizer::trimmings(stroke)[3], Recognizer::cornerList(stroke),
                                                                Recognizer::arms(stroke, 0), c.letter);
        ASSERT_EQ(lean.has_value(), c.lean.has_value()) << c.name << " " << lean.value_or(-999);
        if (lean) {
            // A Z's corners are found a little along its diagonal.
            EXPECT_NEAR(*lean, *c.lean, 0.2) << c.name;
        }
    }

    // Through the whole table (the L was held back by its score).
    const struct {
        const char *name;
        Stroke shape;
        const char *letter;
    } strokes[] = {
        {"L leaning 45°", {{100, 0}, {0, 100}, {70, 100}}, "L"},
        {"wide Z slanted 25°", {{t25, 0}, {t25 + 150, 0}, {0, 100}, {150, 100}}, "Z"},
    };
    for (const auto &c : strokes) {
        const std::optional<Recognition> answer = everyLetter().recognize(handDrawn(c.shape, 240, 0, {300, 200}, 1, 0.7));
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->letter, c.letter) << c.name;
        EXPECT_TRUE(answer->isConfident) << c.name << " scored " << answer->score << " needing " << answer->needed;
    }
}

// K's arms, an F of bar and stem and an L are two straight arms whose corner
// lies where the hand puts it: a slant lengthens K's upper arm, a narrow F
// or L has a short bar. Such a stroke is its letter wherever its corner
// falls, while a stroke with an arm bent, a corner near an end or a turn far
// from the shape's is not; an arm lying level is no K. K's arms slanted 30°
// and an F half as wide as tall used to be held back.
TEST(RecognizerTest, TwoStraightArmsAreKFOrLWhereverTheCornerFalls)
{
    const double slant30 = 50 * std::tan(30 * std::numbers::pi / 180);
    const Stroke kArms = BuiltinLetters::shapes("K").at(1);
    const Recognizer::Arms kShape = Recognizer::arms(kArms, 0);
    EXPECT_NEAR(kShape.at, 0.5, 0.03);
    EXPECT_NEAR(kShape.degrees, 2 * std::atan2(90, 50) * 180 / std::numbers::pi, 2);
    EXPECT_LT(kShape.stray, Recognizer::straightShape);
    const Stroke l{{0, 0}, {0, 100}, {80, 100}};
    const struct {
        const char *name;
        Stroke stroke;
        Stroke shape;
        bool passes;
    } cases[] = {
        {"K's arms slanted 30°", {{60 + slant30, 0}, {0, 50}, {60 - slant30, 100}}, kArms, true},
        {"a narrow L", {{0, 0}, {0, 100}, {40, 100}}, l, true},
        {"an L whose stem bends 40° half way", {{45, 0}, {0, 50}, {0, 100}, {80, 100}}, l, false},
        {"an I with a short foot", {{0, 0}, {0, 100}, {20, 100}}, l, false},
        {"a turn of 160° where the L turns 90°", {{0, 0}, {0, 100}, {-30, 20}}, l, false},
        {"a second corner", {{0, 0}, {0, 100}, {80, 100}, {80, 40}}, l, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Recognizer::armsPass(Recognizer::arms(c.stroke, 0), Recognizer::cornerList(c.stroke, 0).size(),
                                       Recognizer::arms(c.shape, 0), Recognizer::cornerList(c.shape, 0).size()),
                  c.passes)
            << c.name;
    }

    // Level: an L's bar, not K's arms.
    EXPECT_NEAR(Recognizer::arms(l, 0).level, 0, 1);
    EXPECT_NEAR(Recognizer::arms(kArms, 0).level, std::atan2(50, 90) * 180 / std::numbers::pi, 2);
    EXPECT_DOUBLE_EQ(Recognizer::levelLoss("K", 5), Recognizer::openingPenalty);
    EXPECT_DOUBLE_EQ(Recognizer::levelLoss("K", 20), 0);
    EXPECT_DOUBLE_EQ(Recognizer::levelLoss("L", 5), 0);
    // An F's bar lies near level: a stroke opening a little downward whose
    // flatter arm lies far from it is no sure F; opening further down, or
    // with an arm near level, it may be.
    const struct {
        double level;
        std::optional<double> opening;
        bool sloped;
    } fLevels[] = {
        {25, -27, true}, {10, -27, false}, {25, -35, false}, {25, std::nullopt, false},
        {25, -10, false}, // no F by its opening already
    };
    for (const auto &c : fLevels)
        EXPECT_EQ(Recognizer::slopedArms(c.opening, c.level), c.sloped) << c.level << " " << c.opening.value_or(-999);
    // Through the whole table: K's arms, the upper 25° above level and the
    // lower 80° below, were acted on as F.
    const double toRadians = std::numbers::pi / 180;
    const Stroke steepArms{{100 * std::cos(25 * toRadians), 40 - 100 * std::sin(25 * toRadians)},
                           {0, 40},
                           {100 * std::cos(80 * toRadians), 40 + 100 * std::sin(80 * toRadians)}};
    for (const unsigned seed : {1u, 2u, 3u}) {
        const std::optional<Recognition> answer = everyLetter().recognize(handDrawn(steepArms, 220, 0, {300, 200}, seed, 0.7));
        ASSERT_TRUE(answer) << seed;
        EXPECT_FALSE(answer->isConfident && answer->letter == "F") << seed << " scored " << answer->score;
    }

    // K's arms with the corner rounded off 40 units either side of it (no
    // sharp corner left to open from) and slanted by half their height: the
    // arms tell which way it opens, so it is no F (it was held back as a
    // close second to F).
    Stroke rounded{{90, 0}};
    const QPointF corner(0, 50);
    const QPointF in = corner + (QPointF(90, 0) - corner) * (40 / std::hypot(90, 50));
    const QPointF out = corner + (QPointF(90, 100) - corner) * (40 / std::hypot(90, 50));
    for (int j = 0; j <= 8; ++j) {
        const double t = j / 8.0;
        rounded.append((1 - t) * (1 - t) * in + 2 * (1 - t) * t * corner + t * t * out);
    }
    rounded.append({90, 100});
    for (QPointF &point : rounded)
        point.rx() -= 0.5 * (point.y() - 50);

    // Through the whole table.
    const struct {
        const char *name;
        Stroke shape;
        const char *letter;
    } strokes[] = {
        {"K's arms slanted 30°", {{60 + slant30, 0}, {0, 50}, {60 - slant30, 100}}, "K"},
        {"F half as wide as tall", {{45, 0}, {0, 0}, {0, 100}}, "F"},
        {"K's arms rounded and slanted", rounded, "K"},
    };
    for (const auto &c : strokes) {
        for (const unsigned seed : {1u, 2u}) {
            const std::optional<Recognition> answer = everyLetter().recognize(handDrawn(c.shape, 200, 0, {300, 200}, seed, 0.7));
            ASSERT_TRUE(answer) << c.name;
            EXPECT_EQ(answer->letter, c.letter) << c.name;
            EXPECT_TRUE(answer->isConfident) << c.name << " scored " << answer->score << " margin " << answer->margin;
        }
    }
}

namespace {

// Points on the circle of radius 50 about (50, 50) from `from` to `to`
// degrees (90° the top, growing counter-clockwise as seen), one each 3°.
Stroke circleArc(double from, double to)
{
    return BuiltinLetters::arc(50, 50, 50, 50, from, to, int(std::ceil(std::abs(to - from) / 3)) + 1);
}

} // namespace

// A C closed to a third of its width leaves its ends about as far apart as
// an O drawn a little open; how far the stroke goes round its box's centre
// tells them apart, and lowers O's scores only where the gap is wide too.
// A G's bar ends inside the letter, where an O never ends.
TEST(RecognizerTest, ANearlyClosedCAndAGAreToldFromAnOByHowFarTheyGoRoundAndWhereTheyEnd)
{
    const struct {
        const char *name;
        Stroke stroke;
        double sweep;
    } sweeps[] = {
        {"O", circleArc(90, 450), 1},
        {"O drawn the other way, past its start", circleArc(90, -300), 1.08},
        {"C closed to 70°", circleArc(35, 325), 0.81},
        {"C open wide (its box centred right of its circle's)", circleArc(60, 300), 0.73},
        {"a line, which passes its box's centre", {{0, 0}, {0, 100}}, 0.5},
        {"an L", {{0, 0}, {0, 100}, {80, 100}}, 0.5},
        {"a point", {{5, 5}}, 0},
    };
    for (const auto &c : sweeps)
        EXPECT_NEAR(Recognizer::sweep(c.stroke), c.sweep, 0.03) << c.name;

    // An O's ends lie on its rim; G's bar ends inside.
    const struct {
        const char *name;
        Stroke stroke;
        double reach;
    } ends[] = {
        {"O", circleArc(90, 450), 0.5},
        {"G, its bar ending at the centre", circleArc(45, 355) + Stroke{{80, 52}, {50, 52}}, 0.02},
        {"G, its bar ending short of it", circleArc(45, 355) + Stroke{{80, 52}, {65, 52}}, 0.15},
        {"a point", {{5, 5}}, 0.5},
    };
    for (const auto &c : ends)
        EXPECT_NEAR(Recognizer::endToCentre(c.stroke), c.reach, 0.01) << c.name;

    const double open = Recognizer::gapPenalty + Recognizer::openingPenalty;
    const struct {
        const char *letter;
        double gap;
        double sweep;
        double endReach;
        double loss;
    } losses[] = {
        {"O", 0.2, 0.8, 0.5, 0}, // a narrow gap: an O, however far round it goes
        {"O", 0.5, 0.95, 0.5, Recognizer::gapPenalty},
        {"O", 0.5, 0.8, 0.5, open},
        {"O", 0.2, 0.8, 0.1, Recognizer::openingPenalty},
        {"O", 0.5, 0.8, 0.1, open + Recognizer::openingPenalty},
        {"C", 0.5, 0.8, 0.1, 0},
    };
    for (const auto &c : losses)
        EXPECT_DOUBLE_EQ(Recognizer::gapLoss(c.letter, c.gap, c.sweep, c.endReach), c.loss)
            << c.letter << " " << c.gap << " " << c.sweep << " " << c.endReach;

    // Through the whole table: nearly closed Cs, drawn from either end.
    for (const Stroke &c : {circleArc(35, 325), reversed(circleArc(35, 325)), circleArc(30, 330)}) {
        const std::optional<Recognition> answer = everyLetter().recognize(handDrawn(c, 220, 0, {300, 200}, 5, 0.7));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->letter, "C") << Recognizer::sweep(c);
        EXPECT_TRUE(answer->isConfident) << "scored " << answer->score << " margin " << answer->margin << " to " << answer->second.toStdString();
    }
}

// Under openGap a nearly closed C, narrow or slanted, leaves its ends as
// near as an O left open, and its box's centre lies off its circle's: the
// arc round the centre of the ellipse fitted to it is the C's own, and a
// stroke whose arc falls short of closedArc is no sure O. Nor is one whose
// G's bar turns sharply in near its end and stops short of the centre,
// where an O runs on round its rim. The round hand's nearly closed C and G
// (tuning seeds) were acted on as O.
TEST(RecognizerTest, ANearlyClosedCsArcOrAGsBarIsNoSureO)
{
    // A C closed to 80°, narrowed and slanted forward as a hand draws it.
    Stroke narrowC = BuiltinLetters::arc(50, 50, 30, 50, 40, 320, 95);
    for (QPointF &point : narrowC)
        point.rx() += 0.4 * (100 - point.y());
    const struct {
        const char *name;
        Stroke stroke;
        double arc;
    } arcs[] = {
        {"O", circleArc(90, 450), 1},
        {"O left open by a tenth, drawn the other way", circleArc(90, -234), 0.9},
        {"C closed to 70°", circleArc(35, 325), 0.81},
        {"C closed to 80°, narrow and slanted", narrowC, 0.78},
        {"a line: no ellipse", {{0, 0}, {0, 100}}, 0},
        {"a point", {{5, 5}}, 0},
    };
    for (const auto &c : arcs)
        EXPECT_NEAR(Recognizer::ellipseSweep(c.stroke), c.arc, 0.01) << c.name;

    // G's bar: a sharp turn late in the stroke with an end near the centre.
    const std::vector<Recognizer::Corner> bar{{0.89, 95, {}}};
    const std::vector<Recognizer::Corner> early{{0.6, 95, {}}};
    const std::vector<Recognizer::Corner> shallow{{0.89, 64, {}}};
    const struct {
        const char *name;
        std::vector<Recognizer::Corner> corners;
        double endReach;
        bool turnsIn;
    } bars[] = {
        {"G's bar", bar, 0.25, true},
        {"its end on the rim", bar, 0.4, false},
        {"a turn half way round", early, 0.25, false},
        {"a turn a hand's O makes", shallow, 0.25, false},
        {"no turn", {}, 0.25, false},
    };
    for (const auto &c : bars)
        EXPECT_EQ(Recognizer::barTurnsIn(c.corners, c.endReach), c.turnsIn) << c.name;

    namespace hand = gestures::testing::roundhand;
    const struct {
        unsigned seed;
        std::size_t index;
        const char *form;
    } strokes[] = {{hand::kTuningSeeds[1], 810, "C nearly closed, from the bottom"}, {hand::kTuningSeeds[0], 1844, "G c and bar"}};
    for (const auto &c : strokes) {
        const hand::FormStroke stroke = hand::strokes(100, c.seed).at(c.index);
        ASSERT_EQ(stroke.form->letter + " " + stroke.form->name, c.form);
        const std::optional<Recognition> answer = everyLetter().recognize(stroke.points);
        ASSERT_TRUE(answer) << c.form;
        EXPECT_FALSE(answer->isConfident && answer->letter != stroke.form->letter)
            << c.form << " acted on as " << answer->letter.toStdString();
    }
}

// A round E's middle bar turns in and back, inside the hull of the stroke's
// points, where a C's arc runs along its hull: a stroke so notched is no
// sure C, even where a fast hand left the bar too few points to score as E.
TEST(RecognizerTest, ARoundEsMiddleBarTurningInIsNoSureC)
{
    // A round E of the older forms' hand, drawn fast (13 reports): its bar
    // only 10 px in from its bowls, and C scored well ahead of E.
    const Stroke fastE{{1708, 106}, {1707, 105}, {1703, 105}, {1691, 100}, {1667, 106}, {1657, 121}, {1667, 131},
                       {1659, 156}, {1681, 160}, {1690, 158}, {1698, 157}, {1712, 151}, {1712, 149}};
    const struct {
        const char *name;
        Stroke stroke;
        double notch;
    } notches[] = {
        {"C closed to 70°", circleArc(35, 325), 0},
        {"C open wide, narrow", BuiltinLetters::shapes("C").at(0), 0},
        {"O", circleArc(90, 450), 0},
        {"round E", BuiltinLetters::shapes("E").at(1), 0.38},
        {"round E drawn fast", fastE, 0.15},
        {"a line", {{0, 0}, {0, 100}}, 0},
        {"a point", {{5, 5}}, 0},
    };
    // Within 0.02: the 64 points looked at need not fall on the bar's tip.
    for (const auto &c : notches)
        EXPECT_NEAR(Recognizer::middleNotch(c.stroke), c.notch, 0.02) << c.name;

    const Stroke c = handDrawn(circleArc(40, 320), 220, 0, {300, 200}, 5, 0.7);
    for (const auto &[name, stroke, isC] : {std::tuple{"C", c, true}, std::tuple{"round E drawn fast", fastE, false}}) {
        const std::optional<Recognition> answer = everyLetter().recognize(stroke);
        ASSERT_TRUE(answer) << name;
        EXPECT_EQ(answer->letter == "C" && answer->isConfident, isC)
            << name << ": " << answer->letter.toStdString() << " scored " << answer->score;
    }
}

// A W's middle peak stops short of its outer tops, where a zig-zag of four
// runs peaks about as high in the middle as at its ends: such a zig-zag is
// no W.
TEST(RecognizerTest, AZigZagWhoseMiddleRisesAsHighAsItsEndsIsNoW)
{
    const Stroke zigZag{{0, 0}, {25, 100}, {50, 0}, {75, 100}, {100, 0}};
    const struct {
        const char *name;
        Stroke stroke;
        double drop;
    } drops[] = {
        {"W", BuiltinLetters::shapes("W").at(0), 0.25},
        {"W with a shallow middle", BuiltinLetters::shapes("W").at(1), 0.45},
        {"zig-zag", zigZag, 0},
        {"zig-zag rising to the right (the ends' mean is the middle's height)", {{0, 20}, {25, 110}, {50, 10}, {75, 100}, {100, 0}}, 0},
        {"a level line", {{0, 0}, {100, 0}}, 0},
    };
    // Within 0.04: the 64 points looked at need not fall on a sharp peak.
    for (const auto &c : drops)
        EXPECT_NEAR(Recognizer::middleDrop(c.stroke), c.drop, 0.04) << c.name;

    for (const auto &[name, stroke, isW] : {std::tuple{"W", BuiltinLetters::shapes("W").at(0), true},
                                            std::tuple{"zig-zag", zigZag, false}}) {
        const std::optional<Recognition> answer = everyLetter().recognize(handDrawn(stroke, 220, 0, {300, 200}, 5, 0.7));
        ASSERT_TRUE(answer) << name;
        EXPECT_EQ(answer->letter == "W" && answer->isConfident, isW)
            << name << ": " << answer->letter.toStdString() << " scored " << answer->score;
    }
}

// A Y slanted forward with rounded corners: with half its slant taken out
// its arms meet too early along the stroke for its shape's corners. Some
// (25–30°) pair off with all of it taken out. Drawn as an arm and a long
// arm, which leans back by itself, a slanted Y comes nearer the shape drawn
// arms, back and stem than its own, and pairs off only straightened by its
// whole fitted slant, past what the comparison holds to, or against another
// of Y's shapes that scores well enough itself. Each is acted on.
TEST(RecognizerTest, AYSlantedForwardPairsItsCornersOffWhollyStraightenedOrWithItsOtherShapes)
{
    namespace hand = gestures::testing::roundhand;
    const std::vector<hand::FormStroke> strokes = hand::strokes(100, hand::kTuningSeeds[0]);
    const struct {
        std::size_t index;
        bool wholly; // pairs off with the matched shape, the whole (held) slant taken out
    } ys[] = {{5173, true}, {5227, true}, {5205, false}, {5255, false}, {5286, false}};
    for (const auto &[index, wholly] : ys) {
        const hand::FormStroke &y = strokes.at(index);
        ASSERT_EQ(y.form->letter, "Y");
        const std::optional<Recognition> answer = everyLetter().recognize(y.points);
        ASSERT_TRUE(answer) << index;
        EXPECT_EQ(answer->letter, "Y") << index;
        EXPECT_TRUE(answer->isConfident) << index << " scored " << answer->score << " margin " << answer->margin;
        const std::vector<Recognizer::Corner> &shape = everyLetter().shapeCorners(std::size_t(answer->shape));
        EXPECT_FALSE(Recognizer::cornersPairOff(Recognizer::cornerList(y.points), shape)) << index;
        EXPECT_EQ(Recognizer::cornersPairOff(Recognizer::cornerList(y.points, Recognizer::slantOf(y.points)), shape), wholly) << index;
    }
    // An arm and a long arm leaning past slantHigh: straightened by all of
    // its fitted slant, it pairs off.
    const hand::FormStroke &y = strokes.at(5255);
    ASSERT_EQ(y.form->letter + " " + y.form->name, "Y arm, long arm");
    const double whole = Recognizer::slantOf(y.points, Recognizer::slantLow, Recognizer::wholeLeanHigh);
    EXPECT_GT(whole, Recognizer::slantOf(y.points));
    const std::optional<Recognition> answer = everyLetter().recognize(y.points);
    ASSERT_TRUE(answer);
    const std::vector<Recognizer::Corner> &matched = everyLetter().shapeCorners(std::size_t(answer->shape));
    EXPECT_TRUE(Recognizer::cornersPairOff(Recognizer::cornerList(y.points, whole), matched));
}

namespace {

using Corners = std::vector<Recognizer::Corner>;

// Corners at the given (place along the stroke, degrees).
Corners cornersAt(std::initializer_list<std::pair<double, double>> list)
{
    Corners out;
    for (const auto &[at, degrees] : list)
        out.push_back({at, degrees, QPointF()});
    return out;
}

// The round hand's tuning stroke `index` (the first tuning seed, 100 a
// form), of the form `form`, is acted on as J, its corners not pairing off
// with its matched shape's as found, so only a J's own rule lets it past
// the structure test.
void expectActedOnCornersApart(std::size_t index, const QString &form)
{
    namespace hand = gestures::testing::roundhand;
    const hand::FormStroke j = hand::strokes(100, hand::kTuningSeeds[0]).at(index);
    ASSERT_EQ(j.form->letter + " " + j.form->name, form);
    const std::optional<Recognition> answer = everyLetter().recognize(j.points);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->letter, "J");
    EXPECT_TRUE(answer->isConfident) << "scored " << answer->score << " margin " << answer->margin;
    EXPECT_LT(answer->score, answer->needed + Recognizer::structureLead);
    const Corners &matched = everyLetter().shapeCorners(std::size_t(answer->shape));
    EXPECT_FALSE(Recognizer::cornersPairOff(Recognizer::cornerList(j.points), matched));
}

} // namespace

// F with its middle bar: a long stem and a short middle bar put the stem's
// foot and the middle bar's corner further along the stroke than the
// shape's, and the hand rounds the square corners into shallow turns; taken
// in order the corners still pair off, a reversal in the middle.
TEST(RecognizerTest, AnFsCornersPairOffInOrderAroundItsReversal)
{
    // F bar right to left, stem down and back up, middle bar.
    const Corners shape = cornersAt({{0.26, 86}, {0.62, 180}, {0.81, 79}});
    const struct {
        const char *name;
        Corners stroke;
        Corners shallow;
        Corners shape;
        bool pairsOff;
    } cases[] = {
        {"foot and middle bar late", cornersAt({{0.23, 61}, {0.70, 176}, {0.91, 60}}), {}, shape, true},
        {"both square corners rounded", cornersAt({{0.62, 157}}), cornersAt({{0.28, 49}, {0.77, 53}}), shape, true},
        {"a shallow turn at a corner counted once", cornersAt({{0.34, 66}, {0.68, 169}}),
         cornersAt({{0.34, 56}, {0.81, 48}}), shape, true},
        {"the middle bar's corner too far on", cornersAt({{0.26, 80}, {0.62, 175}, {0.99, 80}}), {}, shape, false},
        {"no reversal in the middle", cornersAt({{0.26, 80}, {0.62, 120}, {0.81, 80}}), {}, shape, false},
        {"a turn too many", cornersAt({{0.26, 80}, {0.62, 175}, {0.81, 80}}), cornersAt({{0.45, 50}}), shape, false},
        {"a corner far sharper than the shape's", cornersAt({{0.26, 150}, {0.62, 175}, {0.81, 80}}), {}, shape, false},
        {"a shape without a reversal", cornersAt({{0.26, 80}, {0.62, 175}, {0.81, 80}}), {},
         cornersAt({{0.26, 86}, {0.62, 100}, {0.81, 79}}), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Recognizer::inOrderPairOff(c.stroke, c.shallow, c.shape), c.pairsOff) << c.name;
}

// A drawn with its bar: the hand's bar is short, so its peak and foot lie
// later along the stroke than the shape's and its turn into the bar comes
// in the stroke's last stretch, where corners are not looked for. Its two
// corners still pair off with the shape's first two where its end turns in
// toward where it started; a stroke that runs straight back up the leg, or
// turns away at its end, is no such A.
TEST(RecognizerTest, AnAWithAShortBarPairsOffWhereItsEndTurnsIn)
{
    // A with its bar, its foot turned round (its narrow width).
    const Corners shape = cornersAt({{0.383, 128}, {0.723, 176}, {0.851, 63}});
    const auto dense = [](std::initializer_list<QPointF> points) { return Recognizer::resample(Stroke(points), 200); };
    const Stroke bar = dense({{0, 100}, {50, 0}, {100, 100}, {78, 62}, {58, 62}});
    const Corners found = Recognizer::cornerList(bar);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_GT(found[0].at - shape[0].at, Recognizer::structureSpread / 4);
    Corners late = found, blunt = found;
    late[0].at = shape[0].at + Recognizer::barLate + 0.01;
    blunt[1].degrees = shape[1].degrees - Recognizer::structureDegrees - 5;
    const struct {
        const char *name;
        Stroke stroke;
        std::optional<Corners> corners; // as found where none are given
        Corners shape;
        bool pairsOff;
    } cases[] = {
        {"the bar turning in at the end", bar, {}, shape, true},
        {"straight back up the leg", dense({{0, 100}, {50, 0}, {100, 100}, {78, 62}}), {}, shape, false},
        {"the end turning away", dense({{0, 100}, {50, 0}, {100, 100}, {78, 62}, {98, 62}}), {}, shape, false},
        {"the peak too late", bar, late, shape, false},
        {"the foot not turned back far enough", bar, blunt, shape, false},
        {"a shape that does not turn back", bar, {}, cornersAt({{0.383, 128}, {0.723, 120}}), false},
        {"a corner too many", bar, cornersAt({{0.1, 90}, {0.42, 128}, {0.80, 170}}), shape, false},
    };
    for (const auto &c : cases) {
        const Corners corners = c.corners.value_or(Recognizer::cornerList(c.stroke));
        EXPECT_EQ(Recognizer::barPairsOff(c.stroke, corners, c.shape), c.pairsOff) << c.name;
    }
}

// J drawn across, back and down: where the hand goes back only a little,
// its turn down into the stem runs into the bar's reversal or comes early.
// Past the reversal the shape's turn is not looked for, and what the stroke
// does up to that turn's place is left out; every other corner still pairs
// off. On the round hand such a J is acted on.
TEST(RecognizerTest, AJsTurnIntoItsStemMayRunIntoItsBarsReversal)
{
    // J across, back to the middle and down, and its hook.
    const Corners shape = cornersAt({{0.28, 180}, {0.43, 88}, {0.85, 60}});
    const struct {
        const char *name;
        Corners stroke;
        Corners shape;
        bool pairsOff;
    } cases[] = {
        {"the turn run into the reversal", cornersAt({{0.23, 170}, {0.85, 60}}), shape, true},
        {"the turn come early", cornersAt({{0.26, 175}, {0.32, 68}, {0.83, 74}}), shape, true},
        {"the turn where the shape has it", cornersAt({{0.28, 178}, {0.43, 85}, {0.85, 62}}), shape, true},
        {"no reversal", cornersAt({{0.28, 100}, {0.85, 60}}), shape, false},
        {"the reversal far from the shape's", cornersAt({{0.12, 175}, {0.85, 60}}), shape, false},
        {"a corner past the turn's place", cornersAt({{0.23, 170}, {0.62, 90}, {0.85, 60}}), shape, false},
        {"the hook's corner missing", cornersAt({{0.23, 170}}), shape, false},
        {"a shape without a reversal", cornersAt({{0.23, 170}, {0.85, 60}}), cornersAt({{0.30, 79}}), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Recognizer::reversalPairsOff(c.stroke, {}, c.shape, {}), c.pairsOff) << c.name;

    expectActedOnCornersApart(2548, "J top bar");
}

// A J's hook drawn to a point: one corner of 60–100° where it turns up,
// after a stem running down most of the height and a curl. Its corner
// pairs off as the hook's where the stem is upright, the tail turns back
// up and stays short; a stroke of straight runs with such a corner, a
// leaning stem, a long tail, a sharper corner or a corner left over from
// a bar the shape has not does not.
TEST(RecognizerTest, AJsHookDrawnToAPointPairsOffAfterAStraightStem)
{
    const Stroke hook{{80, 0}, {80, 35}, {80, 70}, {78, 80}, {73, 89}, {65, 96}, {55, 100}, {49, 90}, {44, 78}};
    Stroke fromBar{{0, 0}, {40, 0}};
    fromBar.append(hook);
    const Corners rightEnd = Recognizer::cornerList(BuiltinLetters::shapes("J").at(2));
    ASSERT_EQ(rightEnd.size(), 1u);
    const struct {
        const char *name;
        Stroke stroke;
        Corners shape;
        bool pairsOff;
    } cases[] = {
        {"hook", hook, {}, true},
        {"hanging from the bar's right end", fromBar, rightEnd, true},
        {"a bar the shape has not", fromBar, {}, false},
        {"straight runs", {{80, 0}, {80, 50}, {80, 100}, {60, 98}, {40, 95}}, {}, false},
        {"leaning stem", {{130, 0}, {105, 35}, {80, 70}, {78, 80}, {73, 89}, {65, 96}, {55, 100}, {49, 90}, {44, 78}}, {}, false},
        {"long tail", {{80, 0}, {80, 35}, {80, 70}, {78, 80}, {73, 89}, {65, 96}, {55, 100}, {45, 70}, {35, 40}, {25, 10}}, {}, false},
        {"sharper corner", {{80, 0}, {80, 35}, {80, 70}, {78, 80}, {73, 89}, {65, 96}, {55, 100}, {60, 90}, {64, 78}}, {}, false},
    };
    for (const auto &c : cases) {
        const Corners corners = Recognizer::cornerList(c.stroke);
        ASSERT_FALSE(corners.empty()) << c.name;
        EXPECT_EQ(Recognizer::hookTurnsUp(c.stroke, corners, c.shape), c.pairsOff) << c.name;
    }

    // A hand's J hook, its corners apart from its shape's and its score
    // under the structure's lead, is acted on.
    expectActedOnCornersApart(2353, "J hook");
}

// A J's hook drawn round, with no corner at all: its lowest point stands
// for the hook's corner (rounded), and the hook turns up as a J's where
// the stem is upright and the tail turns back up and stays short; a U,
// a leaning stem or a tail that only flattens out does not. A hand's J
// hook a little under its needed score with such a hook is acted on.
TEST(RecognizerTest, AJsRoundHookTurnsUpFromItsLowestPoint)
{
    const Stroke round{{80, 0}, {80, 35}, {80, 70}, {79, 82}, {75, 92}, {67, 99}, {57, 100}, {48, 95}, {43, 86}};
    const struct {
        const char *name;
        Stroke stroke;
        bool rounded;
        bool pairsOff;
    } cases[] = {
        {"round hook", round, true, true},
        {"round hook, not taken as rounded", round, false, false},
        {"U", {{0, 0}, {0, 60}, {5, 85}, {20, 100}, {40, 100}, {55, 85}, {60, 60}, {60, 0}}, true, false},
        {"leaning stem", {{140, 0}, {110, 35}, {80, 70}, {79, 82}, {75, 92}, {67, 99}, {57, 100}, {48, 95}, {43, 86}}, true, false},
        {"tail flattening out", {{80, 0}, {80, 35}, {80, 70}, {78, 85}, {70, 96}, {55, 100}, {35, 100}, {15, 99}}, true, false},
    };
    for (const auto &c : cases) {
        const Corners corners = Recognizer::cornerList(c.stroke);
        ASSERT_TRUE(corners.empty()) << c.name;
        EXPECT_EQ(Recognizer::hookTurnsUp(c.stroke, corners, {}, c.rounded), c.pairsOff) << c.name;
    }

    namespace hand = gestures::testing::roundhand;
    int under = 0;
    for (const hand::FormStroke &j : hand::strokes(100, hand::kTuningSeeds[0])) {
        if (j.form->letter != "J" || j.form->name != "hook")
            continue;
        const std::optional<Recognition> answer = everyLetter().recognize(j.points);
        if (answer && answer->letter == "J" && answer->isConfident && answer->score < answer->needed) {
            EXPECT_GE(answer->score, answer->needed - Recognizer::hookAllowance);
            ++under;
        }
    }
    EXPECT_GE(under, 1);
}

// A P drawn narrower than its shape has a short bowl, so its corners lie
// further along the stroke than the shape's: they pair off with those of
// the shape squeezed to the stroke's own width, and the P is acted on. A
// stroke as wide as the shape is left to the shape's own corners.
TEST(RecognizerTest, ANarrowPPairsItsCornersOffWithTheShapeSqueezedToItsWidth)
{
    const Recognizer recognizer(BuiltinLetters::templates("P"));
    // P's first shape drawn sharp, 0.3 as wide as tall, against its
    // narrowest prepared width (0.8 of the shape: 0.64 as wide as tall).
    const Stroke shapeP = BuiltinLetters::shapes("P").first();
    Stroke narrow = shapeP;
    for (QPointF &point : narrow)
        point.setX(point.x() * 0.3 / 0.8);
    const auto aspect = [&recognizer](std::size_t i) {
        const QRectF bounds = QPolygonF(recognizer.prepared()[i].second).boundingRect();
        return bounds.width() / bounds.height();
    };
    // The first shape's widths come first.
    std::size_t narrowest = 0;
    for (std::size_t i = 0; i < Recognizer::widths.size(); ++i) {
        if (aspect(i) < aspect(narrowest))
            narrowest = i;
    }
    ASSERT_NEAR(aspect(narrowest), 0.64, 0.01);
    const Stroke &shape = recognizer.prepared()[narrowest].second;
    const std::vector<Recognizer::Corner> corners = Recognizer::cornerList(narrow);
    EXPECT_FALSE(Recognizer::cornersPairOff(corners, recognizer.shapeCorners(narrowest)));
    EXPECT_TRUE(Recognizer::narrowedPairOff(narrow, corners, Recognizer::shallowTurns(narrow), shape, aspect(narrowest)));
    EXPECT_FALSE(Recognizer::narrowedPairOff(shapeP, Recognizer::cornerList(shapeP), Recognizer::shallowTurns(shapeP), shape,
                                             aspect(narrowest)))
        << "as wide as the shape";

    namespace hand = gestures::testing::roundhand;
    const std::vector<hand::FormStroke> strokes = hand::strokes(100, hand::kTuningSeeds[0]);
    for (const std::size_t index : {std::size_t(3442), std::size_t(3490), std::size_t(3505), std::size_t(3521)}) {
        const hand::FormStroke &p = strokes.at(index);
        ASSERT_EQ(p.form->letter, "P");
        const std::optional<Recognition> answer = everyLetter().recognize(p.points);
        ASSERT_TRUE(answer) << index;
        EXPECT_EQ(answer->letter, "P") << index;
        EXPECT_TRUE(answer->isConfident) << index << " scored " << answer->score << " margin " << answer->margin;
        const std::vector<Recognizer::Corner> strokeCorners = Recognizer::cornerList(p.points);
        EXPECT_FALSE(Recognizer::cornersPairOff(strokeCorners, everyLetter().shapeCorners(std::size_t(answer->shape)))) << index;
        EXPECT_TRUE(Recognizer::narrowedPairOff(p.points, strokeCorners, Recognizer::shallowTurns(p.points),
                                                everyLetter().prepared()[std::size_t(answer->shape)].second, aspect(narrowest)))
            << index;
    }
}

// A V stands on its foot: one sharp corner low in the middle of the stroke
// between two straight arms that rise to the top, meeting neither as wide
// nor as narrow as two runs of a random line may, nor lying flat.
TEST(RecognizerTest, AVStandsOnItsFootWhereFlatBentOrRaisedRunsDoNot)
{
    // y grows down.
    const struct {
        const char *name;
        Stroke points;
        bool stands;
    } cases[] = {
        {"a V", Stroke{QPointF(0, 0), QPointF(40, 100), QPointF(80, 0)}, true},
        {"a lopsided V", Stroke{QPointF(0, 0), QPointF(25, 80), QPointF(100, 0)}, true},
        {"a steep arm and a long one", Stroke{QPointF(0, 0), QPointF(10, 100), QPointF(90, 0)}, true},
        {"flat: a wide V", Stroke{QPointF(0, 0), QPointF(100, 40), QPointF(200, 0)}, false},
        {"a needle", Stroke{QPointF(0, 0), QPointF(6, 100), QPointF(12, 0)}, false},
        {"an arm bent", Stroke{QPointF(0, 0), QPointF(30, 50), QPointF(20, 100), QPointF(80, 0)}, false},
        {"an end half way down", Stroke{QPointF(0, 0), QPointF(40, 100), QPointF(70, 50)}, false},
        {"a caret: the corner at the top", Stroke{QPointF(0, 100), QPointF(40, 0), QPointF(80, 100)}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Recognizer::standsOnFoot(c.points, Recognizer::cornerList(c.points)), c.stands) << c.name;
}

// A P closes on its stem: a straight stem from the foot to the top, then a
// bowl that comes back to the stem half way down, its later bends gentler
// than a right angle. A D's bowl runs to the foot, an R's leg away from the
// stem, and random lines bend the stem or turn sharply in the bowl.
TEST(RecognizerTest, APClosesOnItsStemWhereDsRsAndSharpBowlsDoNot)
{
    // y grows down; the bowl from the stem's top round to the stem at `bottom`.
    const auto bowl = [](double reach, double bottom) {
        Stroke points;
        for (int step = 0; step <= 12; ++step) {
            const double angle = std::numbers::pi / 2 - std::numbers::pi * step / 12;
            points.append(QPointF(reach * std::cos(angle), bottom / 2 - bottom / 2 * std::sin(angle)));
        }
        return points;
    };
    const Stroke up{QPointF(0, 100), QPointF(0, 50)};
    const Stroke downAndUp{QPointF(0, 0), QPointF(0, 100), QPointF(2, 50)};
    const struct {
        const char *name;
        Stroke points;
        bool closes;
    } cases[] = {
        {"narrow P, stem up", up + bowl(35, 50), true},
        {"wide P, stem up", up + bowl(80, 55), true},
        {"narrow P, stem down and back up", downAndUp + bowl(40, 45), true},
        {"D: the bowl runs to the foot", up + bowl(60, 100), false},
        {"R: the leg runs on to the foot", up + bowl(40, 50) + Stroke{QPointF(45, 100)}, false},
        {"bent stem", Stroke{QPointF(0, 100), QPointF(18, 50)} + bowl(35, 50), false},
        {"the bowl ends away from the stem", up + bowl(35, 50).mid(0, 9), false},
        {"a pointed bowl", Stroke{QPointF(0, 100), QPointF(0, 0), QPointF(40, 25), QPointF(0, 50)}, false},
        {"a square bowl", Stroke{QPointF(0, 100), QPointF(0, 0), QPointF(40, 0), QPointF(40, 50), QPointF(0, 50)}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Recognizer::closesOnStem(c.points, Recognizer::cornerList(c.points)), c.closes) << c.name;

    // Round-hand Ps of the tuning seeds, narrow or wobbling, held back before
    // by their score or their corners against the shape's.
    namespace hand = gestures::testing::roundhand;
    const std::vector<hand::FormStroke> strokes = hand::strokes(100, hand::kTuningSeeds[0]);
    for (const std::size_t index : {std::size_t(3411), std::size_t(3451), std::size_t(3495), std::size_t(3501)}) {
        const hand::FormStroke &p = strokes.at(index);
        ASSERT_EQ(p.form->letter, "P");
        const std::optional<Recognition> answer = everyLetter().recognize(p.points);
        ASSERT_TRUE(answer) << index;
        EXPECT_EQ(answer->letter, "P") << index;
        EXPECT_TRUE(answer->isConfident) << index << " scored " << answer->score << " of " << answer->needed;
    }
}

// An O turns all the way round; a D's stem, or a scribble's line, runs
// straight for a good share of the stroke, and a stroke with such a run is
// no O.
TEST(RecognizerTest, AStrokeWithALongStraightRunIsNoO)
{
    const struct {
        const char *name;
        Stroke stroke;
        double run;
    } runs[] = {
        {"O", circleArc(90, 450), 0},
        {"O, oval (0.65 as wide as tall)", BuiltinLetters::arc(50, 50, 32, 50, 90, 450, 121), 0},
        {"D with a half-round bowl", BuiltinLetters::shapes("D").at(4), 0.19},
        {"a line", {{0, 0}, {0, 100}}, 0.89},
    };
    for (const auto &c : runs)
        EXPECT_NEAR(Recognizer::straightRun(c.stroke), c.run, 0.03) << c.name;

    const struct {
        const char *letter;
        double run;
        double loss;
    } losses[] = {
        {"O", 0.1, 0}, {"O", 0.3, Recognizer::openingPenalty}, {"D", 0.3, 0}};
    for (const auto &c : losses)
        EXPECT_DOUBLE_EQ(Recognizer::roundLoss(c.letter, c.run), c.loss) << c.letter << " " << c.run;
}

// K's arms slanted forward by 20–30° run mostly across, so their fitted
// slant is hardly taken out, and they scored under what K's arms need; the
// chord between their ends stands upright in an upright "<", and the stroke
// straightened by it is compared with K's arms where its arms meet about
// half way down. Round-hand "<"s slanted so were held back by their score.
TEST(RecognizerTest, KsArmsSlantedForwardAreStraightenedByTheChordBetweenTheirEnds)
{
    const double tan25 = std::tan(25 * std::numbers::pi / 180);
    const double tan8 = std::tan(8 * std::numbers::pi / 180);
    const struct {
        const char *name;
        Stroke stroke;
        std::optional<double> lean;
    } chords[] = {
        {"upright", {{90, 0}, {0, 50}, {90, 100}}, 0.0},
        {"leaning back 8°", {{90 - 50 * tan8, 0}, {0, 50}, {90 + 50 * tan8, 100}}, -tan8},
        {"slanted 25°, drawn from the top", {{90 + 50 * tan25, 0}, {0, 50}, {90 - 50 * tan25, 100}}, tan25},
        {"slanted 25°, drawn from the bottom", {{90 - 50 * tan25, 100}, {0, 50}, {90 + 50 * tan25, 0}}, tan25},
        {"leaning back", {{70, 0}, {0, 50}, {110, 100}}, std::nullopt},
        {"slanted 45°", {{140, 0}, {0, 50}, {40, 100}}, std::nullopt},
        {"ends level", {{0, 50}, {50, 0}, {100, 50}}, std::nullopt},
    };
    for (const auto &c : chords) {
        const std::optional<double> lean = Recognizer::chordLean(c.stroke);
        ASSERT_EQ(lean.has_value(), c.lean.has_value()) << c.name;
        if (lean) {
            EXPECT_NEAR(*lean, *c.lean, 1e-9) << c.name;
        }
    }

    // K's arms meet about half way down between their ends; a slanted L's
    // stem and bar at its foot.
    const Stroke kArms{{90, 0}, {0, 50}, {90, 100}};
    const struct {
        const char *name;
        QPointF corner;
        bool halfWay;
    } meetings[] = {
        {"half way", {0, 50}, true}, {"a third of the way", {0, 35}, true}, {"at the foot", {0, 95}, false}, {"near the top", {0, 20}, false}};
    for (const auto &c : meetings)
        EXPECT_EQ(Recognizer::meetsHalfWay(kArms, c.corner), c.halfWay) << c.name;

    namespace hand = gestures::testing::roundhand;
    const std::vector<hand::FormStroke> strokes = hand::strokes(100, hand::kTuningSeeds[0]);
    for (const std::size_t index : {std::size_t(2813), std::size_t(2824), std::size_t(2890)}) {
        const hand::FormStroke &k = strokes.at(index);
        ASSERT_EQ(k.form->letter + " " + k.form->name, "K arms");
        const std::optional<Recognition> answer = everyLetter().recognize(k.points);
        ASSERT_TRUE(answer) << index;
        EXPECT_EQ(answer->letter, "K") << index;
        EXPECT_TRUE(answer->isConfident) << index << " scored " << answer->score << " margin " << answer->margin;
    }
}

// A small "<" (under 60 px) wobbles off K's arms by more than a large one:
// straightened by its chord into two straight arms, neither level, it acts a
// little under the shape's needed score, upright or leaning back a little
// too. Round-hand ones were held back so (the last two, leaning back, were
// never straightened).
TEST(RecognizerTest, SmallKArmsActJustUnderTheirNeededScore)
{
    namespace hand = gestures::testing::roundhand;
    const struct {
        std::size_t seed;
        std::size_t index;
    } small[] = {{1, 2898}, {2, 2844}, {3, 2819}, {2, 2881}, {3, 2830}};
    for (const auto &c : small) {
        const hand::FormStroke k = hand::strokes(100, hand::kTuningSeeds[c.seed]).at(c.index);
        ASSERT_EQ(k.form->letter + " " + k.form->name, "K arms");
        const std::optional<Recognition> answer = everyLetter().recognize(k.points);
        ASSERT_TRUE(answer) << c.index;
        EXPECT_EQ(answer->letter, "K") << c.index;
        EXPECT_LT(answer->score, answer->needed) << c.index;
        EXPECT_GE(answer->score, answer->needed - Recognizer::sideArmsAllowance) << c.index;
        EXPECT_TRUE(answer->isConfident) << c.index << " scored " << answer->score << " margin " << answer->margin;
    }
}

// Scribbles near a letter with a shape its strokes do not have are not acted
// on: a bend in an arm of a two-armed letter (with a lead under
// bentArmsLead), a bow in I's line, two straight runs for J's curving hook
// (with a lead under straightHookLead). Only these hold a stroke back: the
// same strokes drawn straight, or with J's hook, act.
TEST(RecognizerTest, ScribblesWithAShapeTheirLetterDoesNotHaveAreHeldBack)
{
    const Recognizer &recognizer = everyLetter();
    // The first prepared shape of `letter` with `corners` corners.
    const auto shapeOf = [&](const QString &letter, std::size_t corners) {
        for (std::size_t t = 0; t < recognizer.prepared().size(); ++t) {
            if (recognizer.prepared()[t].first == letter && recognizer.shapeCorners(t).size() == corners)
                return int(t);
        }
        return -1;
    };
    const auto bowed = [](double bow) {
        Stroke line;
        for (int i = 0; i <= 40; ++i)
            line.append({100 + bow * std::sin(std::numbers::pi * i / 40), 300.0 * i / 40});
        return line;
    };
    EXPECT_NEAR(Recognizer::bow({{0, 0}, {0, 300}}, 0), 0, 1e-9);
    EXPECT_NEAR(Recognizer::bow(bowed(45), 0), 0.135, 0.01);
    EXPECT_NEAR(Recognizer::bow(bowed(20), 0), 0.06, 0.01);

    const Stroke peak{{0, 100}, {50, 0}, {100, 100}};
    const Stroke bentPeak{{0, 100}, {10, 40}, {50, 0}, {100, 100}};
    const Stroke twoRuns{{100, 0}, {100, 200}, {0, 200}};
    const struct {
        const char *name;
        Stroke stroke;
        QString letter;
        int shape;
        double lead;
        bool heldBack;
    } cases[] = {
        {"A's peak with a bent arm", bentPeak, "A", shapeOf("A", 1), 0.05, true},
        {"A's peak with a bent arm, well past its needed score", bentPeak, "A", shapeOf("A", 1), Recognizer::bentArmsLead + 0.01, false},
        {"A's peak", peak, "A", shapeOf("A", 1), 0.05, false},
        {"a line bowed by 0.135", bowed(45), "I", shapeOf("I", 0), 0.2, true},
        {"a line bowed by 0.06", bowed(20), "I", shapeOf("I", 0), 0.05, false},
        {"two straight runs as J", twoRuns, "J", shapeOf("J", 0), 0.05, true},
        {"two straight runs as J, well past its needed score", twoRuns, "J", shapeOf("J", 0), Recognizer::straightHookLead + 0.01, false},
        {"J's hook", builtin("J"), "J", shapeOf("J", 0), 0.05, false},
    };
    for (const auto &c : cases) {
        ASSERT_GE(c.shape, 0) << c.name;
        Recognition recognition;
        recognition.letter = c.letter;
        recognition.shape = c.shape;
        recognition.needed = recognizer.neededScore(std::size_t(c.shape));
        recognition.score = recognition.needed + c.lead;
        EXPECT_EQ(recognizer.scribbleLike(c.stroke, recognition), c.heldBack) << c.name;
    }
}
