/*
 * Pins down the table of built-in letter shapes: how many forms each letter has, how many points
 * some of them take, and where chosen points lie in the 0 to 100 square. The other tests go from
 * shapes to templates, which pair a form's points with a letter and a fixed id, and then to the
 * JSON a template is stored as. A form's position in its letter's list is part of its id, so the
 * order checked here matters to any saved data that names a shape.
 */
#include "gesturekit/BuiltinLetters.h"

#include <QHash>

#include <gtest/gtest.h>

#include <utility>

using namespace tarnbolt;
using namespace tarnbolt::gestures;

TEST(BuiltinLettersTest, AHundredAndOneAlternativesWithTheirCounts)
{
    // Letters with more than one form; one that is absent falls back to 1 through value(letter, 1)
    // below. The 18 listed add up to 93 and the other eight, I, M, N, Q, R, V, X and Z, bring it
    // to 101.
    const QHash<QString, int> several{{"A", 2}, {"B", 3}, {"C", 4}, {"D", 5}, {"E", 2}, {"F", 2}, {"G", 2}, {"H", 2}, {"J", 4},
                                      {"K", 2}, {"L", 2}, {"P", 2}, {"S", 2}, {"U", 2}, {"W", 2}, {"Y", 2}, {"T", 5}, {"O", 48}};
    int total = 0;
    ASSERT_EQ(BuiltinLetters::alphabet().size(), 26);
    EXPECT_EQ(BuiltinLetters::alphabet().first(), "A");
    EXPECT_EQ(BuiltinLetters::alphabet().last(), "Z");
    for (const QString &letter : BuiltinLetters::alphabet()) {
        const int count = int(BuiltinLetters::shapes(letter).size());
        EXPECT_EQ(count, several.value(letter, 1)) << letter.toStdString();
        total += count;
    }
    EXPECT_EQ(total, 101);
    EXPECT_EQ(BuiltinLetters::allTemplates().size(), 101);
}

TEST(BuiltinLettersTest, PointCountsAndWorkedValues)
{
    // Alternatives count from 0, so {"A", 1, 9} is A's second form. A change to how finely curves
    // or corners are sampled shows up here first.
    const struct {
        const char *letter;
        int alternative;
        int points;
    } counts[] = {{"A", 1, 9}, {"B", 0, 53}, {"D", 0, 28}, {"E", 1, 34}, {"G", 0, 26}, {"H", 1, 17}, {"J", 0, 19},
                  {"O", 5, 37}, {"P", 0, 28}, {"Q", 0, 39}, {"R", 0, 29}, {"S", 1, 42}, {"U", 0, 22}};
    for (const auto &c : counts)
        EXPECT_EQ(BuiltinLetters::shapes(c.letter).at(c.alternative).size(), c.points) << c.letter;

    // A with its bar turns round short of its foot's corner, from 20 before
    // it on the leg down to 20 after it on the way back up.
    const Stroke a1 = BuiltinLetters::shapes("A").at(1);
    // The leg runs from (50, 0) to (100, 100), so 20 back from the corner is (100 - 8.94, 100 -
    // 17.89). The middle of the turn weighs the corner by a half and each end by a quarter: 91.06
    // / 4 + 100 / 2 + 90.29 / 4 = 95.34.
    EXPECT_NEAR(a1[2].x(), 91.06, 0.005);
    EXPECT_NEAR(a1[2].y(), 82.11, 0.005);
    EXPECT_NEAR(a1[4].x(), 95.34, 0.005);
    EXPECT_NEAR(a1[4].y(), 91.16, 0.005);
    EXPECT_NEAR(a1[6].x(), 90.29, 0.005);
    EXPECT_NEAR(a1[6].y(), 82.52, 0.005);
    EXPECT_EQ(a1.last(), QPointF(25, 55));
    const Stroke c0 = BuiltinLetters::shapes("C").at(0);
    // The values fit an ellipse centred on (55, 50) with radii 45 and 50, entered 50 degrees above
    // its right side: 55 + 45 cos 50° = 83.93 and 50 - 50 sin 50° = 11.70.
    EXPECT_NEAR(c0[0].x(), 83.93, 0.005);
    EXPECT_NEAR(c0[0].y(), 11.70, 0.005);
    EXPECT_NEAR(c0[1].x(), 76.93, 0.005);
    EXPECT_NEAR(c0[1].y(), 6.34, 0.005);
    const Stroke b = BuiltinLetters::shapes("B").at(0);
    EXPECT_NEAR(b[b.size() - 2].x(), 20, 1e-9);
    EXPECT_NEAR(b[b.size() - 2].y(), 100, 1e-9);
    EXPECT_EQ(b.last(), QPointF(0, 100));
    const Stroke o = BuiltinLetters::shapes("O").at(0);
    EXPECT_NEAR(o[0].x(), 50, 1e-9);
    EXPECT_NEAR(o[0].y(), 0, 1e-9);
    // One step is 10 degrees, leftwards from the top: 50 - 45 sin 10° = 42.19 and 50 - 50 cos 10°
    // = 0.76. A full turn at that step takes 37 points, the count expected of O's form 5 above.
    EXPECT_NEAR(o[1].x(), 42.19, 0.005);
    EXPECT_NEAR(o[1].y(), 0.76, 0.005);

    for (const GestureTemplate &t : BuiltinLetters::allTemplates()) {
        for (const QPointF &p : t.points) {
            // The slack of 1e-9 lets a computed curve point miss the edge of the square by
            // rounding alone.
            EXPECT_GE(p.x(), -1e-9) << t.letter.toStdString();
            EXPECT_LE(p.x(), 100 + 1e-9) << t.letter.toStdString();
            EXPECT_GE(p.y(), -1e-9) << t.letter.toStdString();
            EXPECT_LE(p.y(), 100 + 1e-9) << t.letter.toStdString();
        }
    }
}

TEST(BuiltinLettersTest, LookUpAndFixedIds)
{
    EXPECT_EQ(BuiltinLetters::shapes("a"), BuiltinLetters::shapes("A"));
    // Digits, empty text, two letters at once and an accented letter all give an empty list, not
    // an error.
    for (const char *nothing : {"1", "", "AB", "é"}) {
        EXPECT_TRUE(BuiltinLetters::shapes(nothing).isEmpty()) << nothing;
        EXPECT_TRUE(BuiltinLetters::templates(nothing).isEmpty()) << nothing;
    }
    const QList<GestureTemplate> o = BuiltinLetters::templates("o");
    ASSERT_EQ(o.size(), 48);
    for (qsizetype i = 0; i < o.size(); ++i) {
        EXPECT_EQ(o[i].letter, "O");
        // The fourth group is the letter's character code in hex, 004F for O, and the last is the
        // form's index in twelve hex digits, so index 11 ends in B and index 47 in 2F.
        EXPECT_EQ(uuidText(o[i].id), QStringLiteral("00000000-0000-0000-004F-%1").arg(i, 12, 16, QLatin1Char('0')).toUpper());
    }
    EXPECT_EQ(uuidText(BuiltinLetters::templates("A").first().id), "00000000-0000-0000-0041-000000000000");
    EXPECT_EQ(uuidText(o[11].id), "00000000-0000-0000-004F-00000000000B");
    EXPECT_EQ(BuiltinLetters::templates("Q"), BuiltinLetters::templates("q"));

    // The forms added later come after the first ones, so stored gestures
    // that name a built-in shape keep theirs: P's first form is still
    // alternative 0, its stem drawn down and back up alternative 1.
    const QList<GestureTemplate> p = BuiltinLetters::templates("P");
    ASSERT_EQ(p.size(), 2);
    EXPECT_EQ(uuidText(p[0].id), "00000000-0000-0000-0050-000000000000");
    EXPECT_EQ(p[0].points.first(), QPointF(0, 100));
    EXPECT_EQ(uuidText(p[1].id), "00000000-0000-0000-0050-000000000001");
    EXPECT_EQ(p[1].points.first(), QPointF(0, 0));
    // B's third form, D's fifth and U's second came later still.
    for (const auto &[letter, id] : {std::pair{"B", "00000000-0000-0000-0042-000000000002"},
                                     std::pair{"D", "00000000-0000-0000-0044-000000000004"},
                                     std::pair{"U", "00000000-0000-0000-0055-000000000001"}})
        EXPECT_EQ(uuidText(BuiltinLetters::templates(letter).last().id), id) << letter;
    EXPECT_EQ(uuidText(BuiltinLetters::templates("J").at(1).id), "00000000-0000-0000-004A-000000000001");
    EXPECT_EQ(BuiltinLetters::templates("J").at(0).points.first(), QPointF(80, 0));
    EXPECT_EQ(uuidText(BuiltinLetters::templates("L").at(1).id), "00000000-0000-0000-004C-000000000001");
    EXPECT_EQ(BuiltinLetters::templates("L").at(0).points, Stroke({{0, 0}, {0, 100}, {80, 100}}));
}

TEST(BuiltinLettersTest, TemplatesKeepTheirStoredForm)
{
    const GestureTemplate k = BuiltinLetters::templates("K").at(1);
    const Json stored = toJson(k);
    EXPECT_EQ(QByteArray::fromStdString(stored.dump()),
              R"({"id":"00000000-0000-0000-004B-000000000001","letter":"K","points":[[90.0,0.0],[0.0,50.0],[90.0,100.0]]})");
    EXPECT_EQ(templateFromJson(stored), k);
    // Reading takes an id in lower case and skips unknown keys, while writing gives the id back in
    // upper case.
    Json lower = stored;
    lower["id"] = "0000000a-0000-0000-004b-000000000001";
    lower["extra"] = true;
    ASSERT_TRUE(templateFromJson(lower));
    EXPECT_EQ(uuidText(templateFromJson(lower)->id), "0000000A-0000-0000-004B-000000000001");
    for (const char *key : {"id", "letter", "points"}) {
        Json missing = stored;
        missing.erase(key);
        EXPECT_FALSE(templateFromJson(missing)) << key;
    }
    Json badPoint = stored;
    // A point with one number instead of two makes the whole template unreadable.
    badPoint["points"][0] = Json::array({1});
    EXPECT_FALSE(templateFromJson(badPoint));
}
