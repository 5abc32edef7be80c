// The schedule phrases a typed request may name, as a table.

#include "tarnbolt/routines/RoutineParser.h"

#include <gtest/gtest.h>

using namespace tarnbolt;
using Kind = RoutineSchedule::Kind;

// Each row is parsed against the same day. The phrase that gives the schedule is removed from
// wherever it stands, and the words around it are joined into the request.
TEST(RoutineParserTest, PhrasesBecomeSchedulesAndTheRestIsTheRequest)
{
    struct Case {
        const char *text;
        Kind kind;
        QList<int> weekdays;
        int hour;
        int minute;
        const char *prompt;
    };
    // Weekdays count from 1 for Sunday to 7 for Saturday, so Monday and Wednesday are {2, 4}; {6}
    // on daily or monthly rows is just the default. A stated hour beats the part of the day:
    // "every evening at 7" is 7, not 18. Minutes stop at 59, so 7:75 becomes 7:59, while 25 is no
    // hour and stays in the request.
    const std::vector<Case> cases = {
        {"Clean my downloads every friday at 5pm", Kind::weekly, {6}, 17, 0, "Clean my downloads"},
        {"every weekday morning summarize my inbox", Kind::weekdays, {6}, 9, 0, "Summarize my inbox"},
        {"every morning water the plants", Kind::daily, {6}, 9, 0, "Water the plants"},
        {"check the news nightly", Kind::daily, {6}, 21, 0, "Check the news"},
        {"every evening back up my documents", Kind::daily, {6}, 18, 0, "Back up my documents"},
        {"on weekdays at 8:15 am read my calendar", Kind::weekdays, {6}, 8, 15, "Read my calendar"},
        {"every monday and wednesday at 9:30 tidy the desktop", Kind::weekly, {2, 4}, 9, 30, "Tidy the desktop"},
        {"every sat & sun clean up", Kind::weekly, {1, 7}, 9, 0, "Clean up"},
        {"back up photos every thursdays", Kind::weekly, {5}, 9, 0, "Back up photos"},
        {"on mondays, file the receipts", Kind::weekly, {2}, 9, 0, "File the receipts"},
        {"check email daily", Kind::daily, {6}, 9, 0, "Check email"},
        {"daily standup notes", Kind::daily, {6}, 9, 0, "Standup notes"},
        {"remind me every week to water plants", Kind::weekly, {5}, 9, 0, "Remind me to water plants"},
        {"empty the trash every month", Kind::monthly, {6}, 9, 0, "Empty the trash"},
        {"every day at 12am back up photos", Kind::daily, {6}, 0, 0, "Back up photos"},
        {"every day at 12 pm back up photos", Kind::daily, {6}, 12, 0, "Back up photos"},
        {"every day at 7:75 run it", Kind::daily, {6}, 7, 59, "Run it"},
        {"every day at 25 do things", Kind::daily, {6}, 9, 0, "At 25 do things"},
        {"every evening at 7 read the news", Kind::daily, {6}, 7, 0, "Read the news"},
        {"Every Friday, file screenshots.", Kind::weekly, {6}, 9, 0, "File screenshots"},
        {"EVERY FRIDAY   Back   up — now", Kind::weekly, {6}, 9, 0, "Back up — now"},
    };
    // "every week" names no day and takes this one, hence the {5} in its row.
    const QDate thursday(2026, 3, 12);
    for (const Case &c : cases) {
        const std::optional<RoutineParser::Match> match = RoutineParser::parse(QString::fromUtf8(c.text), thursday);
        ASSERT_TRUE(match.has_value()) << c.text;
        EXPECT_EQ(match->schedule.kind, c.kind) << c.text;
        EXPECT_EQ(match->schedule.weekdays, c.weekdays) << c.text;
        EXPECT_EQ(match->schedule.hour, c.hour) << c.text;
        EXPECT_EQ(match->schedule.minute, c.minute) << c.text;
        // Stays 1 for "every month" too; the 12th passed in is not used.
        EXPECT_EQ(match->schedule.dayOfMonth, 1) << c.text;
        EXPECT_EQ(match->prompt, QString::fromUtf8(c.prompt)) << c.text;
    }
}

// "on monday" fails where "on mondays" is accepted above, and "daily" counts at the start or end
// of a text but not in the middle. The other rows hold no phrase, or nothing besides one.
TEST(RoutineParserTest, TextsWithoutASchedulePhraseOrWithoutARequestGiveNothing)
{
    for (const char *text : {"tidy the desktop on monday", "summarize my daily standup", "every day", "every morning",
                             "weekly", "what is the weather", "", "every day at 9"}) {
        EXPECT_FALSE(RoutineParser::parse(QString::fromUtf8(text), QDate(2026, 3, 12)).has_value()) << text;
    }
}
