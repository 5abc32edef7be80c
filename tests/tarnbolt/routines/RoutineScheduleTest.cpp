// The routine records: due times across month ends, leap days and
// daylight-saving changes in a fixed time zone, the schedule texts, drafts,
// suggestions and the strict stored form.

#include "tarnbolt/routines/Routines.h"
#include "tarnbolt/designkit/DesignSystem.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace tarnbolt;
using Kind = RoutineSchedule::Kind;

namespace {

// Named zones keep the results independent of the machine's own zone, and their clock changes fall
// on different dates.
const QTimeZone kBerlin("Europe/Berlin");
const QTimeZone kNewYork("America/New_York");

// A wall-clock time in the given zone, so the same arguments give different moments in Berlin and
// New York.
QDateTime at(const QTimeZone &zone, int y, int mo, int d, int h, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), zone);
}

// Weekdays matter only to weekly schedules and dayOfMonth only to monthly ones. Since weekdays
// come first, the monthly rows have to pass {6} as a filler to reach the day.
RoutineSchedule schedule(Kind kind, int hour, int minute = 0, QList<int> weekdays = {6}, int dayOfMonth = 1)
{
    RoutineSchedule made;
    made.kind = kind;
    made.hour = hour;
    made.minute = minute;
    made.weekdays = std::move(weekdays);
    made.dayOfMonth = dayOfMonth;
    return made;
}

// Day names and forms such as "5 PM" follow the default locale, which is global to the process. It
// is fixed to US English for each test and set to the system's again afterwards, so that later
// tests do not inherit it.
class EnglishLocale : public ::testing::Test {
protected:
    EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~EnglishLocale() override { QLocale::setDefault(QLocale::system()); }
};

} // namespace

// The next occurrence lies strictly after the moment, while the last one may be the moment itself.
// At exactly 9:00 a daily 9:00 routine is therefore due now and next due tomorrow, and no
// occurrence is missed or counted twice.
TEST(RoutineScheduleTest, DueTimesAcrossDaysWeeksMonthEndsAndLeapDays)
{
    // An empty next or last means that the schedule is never due.
    struct Case {
        const char *what;
        RoutineSchedule schedule;
        QDateTime moment;
        std::optional<QDateTime> next;
        std::optional<QDateTime> last;
    };
    const QTimeZone z = kBerlin;
    // A day past the month's end falls on its last day, worked out for each month: from 2 April,
    // day 31 is next due on 30 April but was last due on 31 March. Day 0 is not raised to 1; it is
    // never due. The weekly list may be unsorted: with {4, 2} on Tuesday 10 March, the next is
    // Wednesday the 11th and the last Monday the 9th.
    const std::vector<Case> cases = {
        {"daily at the due moment: next is tomorrow, last is now", schedule(Kind::daily, 9),
         at(z, 2026, 3, 10, 9), at(z, 2026, 3, 11, 9), at(z, 2026, 3, 10, 9)},
        {"daily a minute early", schedule(Kind::daily, 9), at(z, 2026, 3, 10, 8, 59), at(z, 2026, 3, 10, 9),
         at(z, 2026, 3, 9, 9)},
        {"weekdays on a Saturday", schedule(Kind::weekdays, 8, 30), at(z, 2026, 3, 14, 12), at(z, 2026, 3, 16, 8, 30),
         at(z, 2026, 3, 13, 8, 30)},
        {"weekly with no days is never due", schedule(Kind::weekly, 9, 0, {}), at(z, 2026, 3, 14, 12), std::nullopt,
         std::nullopt},
        {"weekly Mon and Wed from a Tuesday", schedule(Kind::weekly, 9, 0, {4, 2}), at(z, 2026, 3, 10, 12),
         at(z, 2026, 3, 11, 9), at(z, 2026, 3, 9, 9)},
        {"monthly 31 in April falls on the 30th", schedule(Kind::monthly, 10, 0, {6}, 31), at(z, 2026, 4, 2, 12),
         at(z, 2026, 4, 30, 10), at(z, 2026, 3, 31, 10)},
        {"monthly 31 in a common February", schedule(Kind::monthly, 10, 0, {6}, 31), at(z, 2026, 2, 10, 12),
         at(z, 2026, 2, 28, 10), at(z, 2026, 1, 31, 10)},
        {"monthly 31 in a leap February", schedule(Kind::monthly, 10, 0, {6}, 31), at(z, 2028, 2, 10, 12),
         at(z, 2028, 2, 29, 10), at(z, 2028, 1, 31, 10)},
        {"monthly 29 after a leap day", schedule(Kind::monthly, 10, 0, {6}, 29), at(z, 2028, 3, 1, 12),
         at(z, 2028, 3, 29, 10), at(z, 2028, 2, 29, 10)},
        {"monthly the day after its day finds next month", schedule(Kind::monthly, 10, 0, {6}, 1),
         at(z, 2026, 5, 2, 9), at(z, 2026, 6, 1, 10), at(z, 2026, 5, 1, 10)},
        {"monthly 0 is never due", schedule(Kind::monthly, 10, 0, {6}, 0), at(z, 2026, 5, 2, 9), std::nullopt,
         std::nullopt},
        {"over the year's end", schedule(Kind::weekly, 9, 0, {5}), at(z, 2026, 12, 31, 10), at(z, 2027, 1, 7, 9),
         at(z, 2026, 12, 31, 9)},
    };
    // Both directions are checked from the same moment, so a row also shows that the two results
    // lie on either side of it.
    for (const Case &c : cases) {
        EXPECT_EQ(c.schedule.nextOccurrence(c.moment, z), c.next) << c.what;
        EXPECT_EQ(c.schedule.lastOccurrence(c.moment, z), c.last) << c.what;
    }
}

TEST(RoutineScheduleTest, DaylightSavingChangesGiveOneValidMomentOnTheDay)
{
    // Berlin springs forward on 29 March 2026 (02:00 → 03:00) and falls back
    // on 25 October 2026 (03:00 → 02:00); New York on 8 March and 1 November.
    struct Case {
        const char *what;
        QTimeZone zone;
        RoutineSchedule schedule;
        QDateTime moment;
        // Given in UTC, since a local 2:30 on the day clocks fall back could mean either of two
        // moments.
        QDateTime expectedUtc;
    };
    // Berlin is one hour ahead of UTC in winter and two in summer, so 9:00 is 07:00 UTC on 29
    // March and 08:00 UTC on 25 October. The skipped 2:30 is read with the winter offset, giving
    // 01:30 UTC, which clocks show as 3:30. The repeated 2:30 takes the summer offset, so 00:30
    // UTC.
    const std::vector<Case> cases = {
        {"9:00 the day clocks spring forward is 9:00 summer time", kBerlin, schedule(Kind::daily, 9),
         at(kBerlin, 2026, 3, 29, 0, 30), QDateTime(QDate(2026, 3, 29), QTime(7, 0), QTimeZone::utc())},
        {"9:00 the day clocks fall back is 9:00 winter time", kBerlin, schedule(Kind::daily, 9),
         at(kBerlin, 2026, 10, 25, 0, 30), QDateTime(QDate(2026, 10, 25), QTime(8, 0), QTimeZone::utc())},
        {"2:30 skipped by the change lands an hour on, at 3:30 summer time", kBerlin, schedule(Kind::daily, 2, 30),
         at(kBerlin, 2026, 3, 29, 0, 30), QDateTime(QDate(2026, 3, 29), QTime(1, 30), QTimeZone::utc())},
        {"2:30 shown twice is its first showing", kBerlin, schedule(Kind::daily, 2, 30),
         at(kBerlin, 2026, 10, 25, 0, 30), QDateTime(QDate(2026, 10, 25), QTime(0, 30), QTimeZone::utc())},
        {"New York 2:15 skipped lands at 3:15 daylight time", kNewYork, schedule(Kind::weekdays, 2, 15),
         at(kNewYork, 2026, 3, 8, 0, 0), QDateTime(QDate(2026, 3, 9), QTime(6, 15), QTimeZone::utc())},
    };
    for (const Case &c : cases) {
        const std::optional<QDateTime> next = c.schedule.nextOccurrence(c.moment, c.zone);
        ASSERT_TRUE(next.has_value()) << c.what;
        EXPECT_EQ(next->toUTC(), c.expectedUtc) << c.what;
    }
    // The day after a change is a whole day later on the clock, not 24 hours.
    const RoutineSchedule daily = schedule(Kind::daily, 9);
    // 9:00 on 28 March, still winter time: 08:00 UTC.
    const QDateTime before = *daily.lastOccurrence(at(kBerlin, 2026, 3, 28, 12), kBerlin);
    // Starting from an occurrence gives the following one, here 9:00 summer time on 29 March, or
    // 07:00 UTC. That is 23 hours on, and adding 24 would have landed at 10:00.
    const QDateTime after = *daily.nextOccurrence(before, kBerlin);
    EXPECT_EQ(before.secsTo(after), 23 * 3600);
    EXPECT_EQ(after.toTimeZone(kBerlin).time(), QTime(9, 0));
}

TEST_F(EnglishLocale, SummariesTimeTextsAndOrdinals)
{
    struct Case {
        RoutineSchedule schedule;
        const char *summary;
    };
    // Minutes are dropped on the full hour. One weekday is written out in the plural, several are
    // shortened and put in order, and all seven read "Every day". Numbers outside 1 to 7 are
    // skipped, so {0, 3} is just "Tue", and with no valid day only the time remains after the dot.
    const std::vector<Case> cases = {
        {schedule(Kind::daily, 9), "Every day \u00B7 9 AM"},
        {schedule(Kind::weekdays, 8, 30), "Weekdays \u00B7 8:30 AM"},
        {schedule(Kind::weekly, 17, 0, {6}), "Fridays \u00B7 5 PM"},
        {schedule(Kind::weekly, 9, 0, {4, 2}), "Mon, Wed \u00B7 9 AM"},
        {schedule(Kind::weekly, 9, 0, {1, 2, 3, 4, 5, 6, 7}), "Every day \u00B7 9 AM"},
        {schedule(Kind::weekly, 9, 0, {}), " \u00B7 9 AM"},
        {schedule(Kind::weekly, 9, 0, {0}), " \u00B7 9 AM"},
        {schedule(Kind::weekly, 9, 0, {0, 3}), "Tue \u00B7 9 AM"},
        {schedule(Kind::monthly, 10, 0, {6}, 22), "Monthly on the 22nd \u00B7 10 AM"},
        {schedule(Kind::daily, 0, 5), "Every day \u00B7 12:05 AM"},
        {schedule(Kind::daily, 12, 0), "Every day \u00B7 12 PM"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.schedule.summary(), QString::fromUtf8(c.summary));

    // 11, 12 and 13 take "th" despite their last digit, and the last two digits decide: 111 gives
    // "111th" but 101 gives "101st".
    const std::vector<std::pair<int, const char *>> ordinals = {
        {1, "1st"}, {2, "2nd"}, {3, "3rd"}, {4, "4th"}, {11, "11th"}, {12, "12th"}, {13, "13th"},
        {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {31, "31st"}, {101, "101st"}, {111, "111th"}};
    for (const auto &[n, text] : ordinals)
        EXPECT_EQ(RoutineSchedule::ordinal(n), QString::fromLatin1(text));

    // The summaries check the suggestions' schedules and their order in one comparison.
    QStringList suggestionSummaries;
    for (const RoutineSuggestion &suggestion : RoutineSuggestions::all())
        suggestionSummaries.append(suggestion.schedule.summary());
    EXPECT_EQ(suggestionSummaries,
              (QStringList{QStringLiteral("Fridays \u00B7 5 PM"), QStringLiteral("Every day \u00B7 6 PM"),
                           QStringLiteral("Sundays \u00B7 10 AM"), QStringLiteral("Mondays \u00B7 9 AM"),
                           QStringLiteral("Monthly on the 1st \u00B7 10 AM")}));
}

TEST_F(EnglishLocale, DraftsAreNamedAfterTheirFirstWords)
{
    // A name takes at most four words from the first line with text, and drops a trailing "to" or
    // "my" that would leave it hanging. Only the first letter is raised, so "iPhone" becomes
    // "IPhone". A single letter is too little for a name and gets the fallback, as blank text
    // does.
    const std::vector<std::pair<const char *, const char *>> names = {
        {"Sort my Downloads folder into folders by type", "Sort my Downloads folder"},
        {"check the weather", "Check the weather"},
        {"back up my", "Back up"},
        {"Go to", "Go"},
        {"a", "New routine"},
        {"x", "New routine"},
        {"", "New routine"},
        {"  \n ", "New routine"},
        {"Email the report to", "Email the report"},
        {"Tidy Desktop: then", "Tidy Desktop"},
        {"iPhone backup", "IPhone backup"},
        {"  -- tidy up\nand more lines", "Tidy up"},
    };
    for (const auto &[prompt, name] : names)
        EXPECT_EQ(Routine::draftName(QString::fromUtf8(prompt)), QString::fromUtf8(name)) << prompt;

    // A Wednesday without a schedule: weekly on Wednesdays at 9:00.
    const QDateTime wednesday = at(kBerlin, 2026, 3, 11, 15);
    // The moment and zone are passed in, so the result does not depend on the day the test runs.
    // The weekday is taken from that moment but its hour is not: 15:00 still gives 9 AM.
    const Routine draft = Routine::draft(QStringLiteral("  check the weather \n"), std::nullopt, wednesday, kBerlin);
    EXPECT_EQ(draft.prompt, QStringLiteral("check the weather"));
    EXPECT_EQ(draft.schedule.summary(), QStringLiteral("Wednesdays \u00B7 9 AM"));
    EXPECT_EQ(draft.schedule.dayOfMonth, 1);
    EXPECT_TRUE(draft.isEnabled);
    EXPECT_FALSE(draft.askFirst);
    EXPECT_EQ(draft.createdAt, wednesday);
    EXPECT_FALSE(draft.lastRunAt.has_value());
    // A schedule that is passed in is used as it is. The blank prompt is trimmed to nothing and
    // gets the symbol of a request that matches no keyword.
    const Routine blank = Routine::draft(QStringLiteral("   "), schedule(Kind::daily, 7), wednesday, kBerlin);
    EXPECT_EQ(blank.symbol, QStringLiteral("clock.arrow.circlepath"));
    EXPECT_EQ(blank.prompt, QString());
    EXPECT_EQ(blank.schedule, schedule(Kind::daily, 7));
}

TEST(RoutineSuggestionsTest, SymbolsAndTints)
{
    // Symbols are picked by words in the request, whatever their case, as "EMAIL" shows; "say hi"
    // matches none and gets the general one.
    EXPECT_EQ(RoutineSuggestions::symbol(QStringLiteral("Delete old screenshots")), QStringLiteral("camera.viewfinder"));
    EXPECT_EQ(RoutineSuggestions::symbol(QStringLiteral("Check my battery")), QStringLiteral("stethoscope"));
    EXPECT_EQ(RoutineSuggestions::symbol(QStringLiteral("EMAIL the boss")), QStringLiteral("envelope"));
    EXPECT_EQ(RoutineSuggestions::symbol(QStringLiteral("say hi")), QStringLiteral("clock.arrow.circlepath"));
    // The tint is looked up by symbol name, not by the request's text.
    EXPECT_EQ(RoutineSuggestions::tint(QStringLiteral("desktopcomputer")), Brand::blue());
    EXPECT_EQ(RoutineSuggestions::tint(QStringLiteral("doc.zipper")), Brand::pink());
    EXPECT_EQ(RoutineSuggestions::tint(QStringLiteral("trash")), Brand::violet());
}

TEST(RoutineRecordsTest, StoredFormIsStrictAndRoundTrips)
{
    Routine routine;
    // Read here in lower case but written in capitals below. Decoding accepts both, so the
    // spelling does not affect equality.
    routine.id = QUuid::fromString(QStringLiteral("5e0b8c7a-3f2d-4c59-9a41-0d6b2e8f1c33"));
    routine.name = QStringLiteral("Tidy");
    routine.prompt = QStringLiteral("Tidy my Desktop");
    routine.schedule = schedule(Kind::weekly, 17, 0, {6, 2});
    // Dates are stored as seconds since the start of 2001 in UTC, so ten seconds past it becomes
    // 10.0.
    routine.createdAt = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10), QTimeZone::utc());
    RoutineRun run;
    run.date = QDateTime(QDate(2001, 1, 1), QTime(0, 1), QTimeZone::utc());
    run.summary = QStringLiteral("Moved 3 files");
    run.success = true;
    run.held = {QStringLiteral("Delete old logs")};
    routine.history = {run};

    const Json encoded = routine.encode();
    EXPECT_EQ(encoded["id"], "5E0B8C7A-3F2D-4C59-9A41-0D6B2E8F1C33");
    EXPECT_EQ(encoded["createdAt"], 10.0);
    // An unset optional value is left out of the stored form instead of being written as null.
    EXPECT_FALSE(encoded.contains("lastRunAt"));
    EXPECT_FALSE(encoded["history"][0].contains("undo"));
    // The keys are collected in the order written, which is not alphabetical, so the test also
    // pins the layout of the stored text.
    std::vector<std::string> keys;
    for (auto it = encoded.begin(); it != encoded.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "prompt", "symbol", "schedule", "isEnabled", "askFirst",
                                              "createdAt", "history"}));
    // decode returns an optional, so this fails both on a refused record and on a changed field.
    EXPECT_EQ(Routine::decode(encoded), routine);

    // Optional keys may be null or missing; required ones may not.
    Json withNull = encoded;
    withNull["lastRunAt"] = nullptr;
    // An unknown key does not make a record unreadable, although a missing required one does.
    withNull["extra"] = "ignored";
    EXPECT_EQ(Routine::decode(withNull), routine);
    for (const char *required : {"askFirst", "history", "symbol", "createdAt"}) {
        // Each pass starts from a fresh copy, so exactly one key is missing at a time.
        Json without = encoded;
        without.erase(required);
        EXPECT_FALSE(Routine::decode(without).has_value()) << required;
    }
    // An unknown kind is refused, not replaced by a default. The same record spoils the list
    // further down.
    Json badKind = encoded;
    badKind["schedule"]["kind"] = "hourly";
    EXPECT_FALSE(Routine::decode(badKind).has_value());
    Json lowerId = encoded;
    lowerId["id"] = "5e0b8c7a-3f2d-4c59-9a41-0d6b2e8f1c33";
    EXPECT_EQ(Routine::decode(lowerId), routine);

    // One unreadable record makes the list unreadable.
    const QByteArray list = "[" + json::dump(encoded) + "," + json::dump(badKind) + "]";
    // The first record is sound, yet nothing at all comes back, so a caller cannot take a
    // shortened list for the whole one.
    EXPECT_FALSE(Routine::decodeList(list).has_value());
    // The same routine twice comes back twice: reading a list does not remove repeated ids.
    EXPECT_EQ(Routine::decodeList(Routine::encodeList({routine, routine})), (QList<Routine>{routine, routine}));
}
