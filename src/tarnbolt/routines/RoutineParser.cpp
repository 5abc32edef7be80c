/*
 * Tries an ordered list of schedule patterns on the lowercased text, lets the first accepted one
 * fill in the schedule, then looks for a time of day that overrides the rule's default hour. The
 * phrases found are cut from the original text, and what remains, tidied, becomes the prompt.
 * Matching and cutting work on different copies: patterns see lowercase only, while the prompt
 * keeps the user's capitals. "Every Friday at 5pm, clean my downloads" gives weekly on day 6 at
 * 17:00 with "Clean my downloads".
 */
#include "tarnbolt/routines/RoutineParser.h"

#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>

#include <functional>

namespace tarnbolt::RoutineParser {

namespace {

using Kind = RoutineSchedule::Kind;

// Covers short and full names, with an optional plural: "tue", "tues", "tuesday" and "tuesdays"
// all match. It has no word boundaries of its own; the rule that embeds it adds them.
const QString kDayPattern = QStringLiteral("(sun|mon|tues?|wed(nes)?|thu(rs)?|fri|sat(ur)?)(day)?s?");

// The first match of `pattern` in `text`, or an empty text. Each pattern is
// compiled once per thread (the prompt's bindings parse on every change).
QString firstMatch(const QString &pattern, const QString &text)
{
    // One cache per thread needs no lock. The key is the pattern text itself, so two rules with
    // the same pattern would share an entry.
    thread_local QHash<QString, QRegularExpression> compiled;
    auto found = compiled.find(pattern);
    if (found == compiled.end())
        found = compiled.insert(pattern, QRegularExpression(pattern));
    const QRegularExpression &expression = found.value();
    const QRegularExpressionMatch match = expression.match(text);
    return match.hasMatch() ? match.captured(0) : QString();
}

bool isEdgeTrimmed(QChar c)
{
    return c.isSpace() || c == QLatin1Char('.') || c == QLatin1Char('!');
}

// The phrase begins or ends the text, apart from spaces, periods and exclamation marks.
bool isEdge(const QString &phrase, const QString &text)
{
    // Only the ends of the text are trimmed, so "tidy up daily!" counts as ending with "daily".
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isEdgeTrimmed(text[start]))
        ++start;
    while (end > start && isEdgeTrimmed(text[end - 1]))
        --end;
    const QString trimmed = text.mid(start, end - start);
    return trimmed.startsWith(phrase) || trimmed.endsWith(phrase);
}

bool isPromptTrimmed(QChar c)
{
    return c.isSpace() || c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char(';')
        || c == QLatin1Char(':') || c == QLatin1Char('-') || c == QChar(0x2014);
}

// One way of naming a schedule. A rejected phrase is not final: parse goes on to the next rule, so
// accept must leave the schedule untouched when it returns false.
struct Rule {
    QString pattern;
    // Accepts the phrase (setting the schedule) or rejects it.
    std::function<bool(const QString &phrase, const QString &lower, RoutineSchedule &schedule)> accept;
};

// Words such as "daily" also occur as plain adjectives. "open the daily report" is refused because
// the word stands in the middle, while "daily open the report" passes; a phrase with "every"
// passes anywhere.
bool everyOrEdge(const QString &phrase, const QString &lower)
{
    return phrase.contains(QLatin1String("every")) || isEdge(phrase, lower);
}

// The order matters, since the first accepted rule wins. "every weekday morning" also matches the
// plain weekday rule, which would leave "morning" behind in the prompt, so the longer forms come
// first.
QList<Rule> rules(const QDate &today)
{
    return {
        {QStringLiteral("\\bevery\\s+(week)?day\\s+morning\\b|\\bevery\\s+morning\\b"),
         [](const QString &phrase, const QString &, RoutineSchedule &schedule) {
             schedule.kind = phrase.contains(QLatin1String("weekday")) ? Kind::weekdays : Kind::daily;
             schedule.hour = 9;
             return true;
         }},
        {QStringLiteral("\\bevery\\s+(evening|night)\\b|\\bnightly\\b"),
         [](const QString &phrase, const QString &, RoutineSchedule &schedule) {
             schedule.kind = Kind::daily;
             schedule.hour = phrase.contains(QLatin1String("evening")) ? 18 : 21;
             return true;
         }},
        {QStringLiteral("\\b(every\\s+weekday|on\\s+weekdays|weekdays)\\b"),
         [](const QString &, const QString &, RoutineSchedule &schedule) {
             schedule.kind = Kind::weekdays;
             schedule.hour = 9;
             return true;
         }},
        {QStringLiteral("\\b(every|on)\\s+(") + kDayPattern + QStringLiteral(")(\\s*(,|and|&)\\s*") + kDayPattern
             + QStringLiteral(")*\\b"),
         [](const QString &phrase, const QString &, RoutineSchedule &schedule) {
             // "on friday" names a single day and is refused, while "on fridays" and "every
             // friday" repeat.
             if (!phrase.startsWith(QLatin1String("every")) && !phrase.endsWith(QLatin1Char('s')))
                 return false;
             static const QStringList names = {QStringLiteral("sunday"),    QStringLiteral("monday"),
                                               QStringLiteral("tuesday"),   QStringLiteral("wednesday"),
                                               QStringLiteral("thursday"),  QStringLiteral("friday"),
                                               QStringLiteral("saturday")};
             QList<int> days;
             for (int i = 0; i < names.size(); ++i) {
                 // Three letters identify each day in its short and long forms. Days are numbered
                 // from Sunday as 1 and come out in week order, however they were typed: "every
                 // friday and mon" gives 2 and 6.
                 if (phrase.contains(names[i].left(3)))
                     days.append(i + 1);
             }
             if (days.isEmpty())
                 return false;
             schedule.kind = Kind::weekly;
             schedule.weekdays = days;
             schedule.hour = 9;
             return true;
         }},
        {QStringLiteral("\\b(every\\s+day|everyday|daily)\\b"),
         [](const QString &phrase, const QString &lower, RoutineSchedule &schedule) {
             if (!everyOrEdge(phrase, lower))
                 return false;
             schedule.kind = Kind::daily;
             schedule.hour = 9;
             return true;
         }},
        {QStringLiteral("\\b(every\\s+week|weekly)\\b"),
         [today](const QString &phrase, const QString &lower, RoutineSchedule &schedule) {
             if (!everyOrEdge(phrase, lower))
                 return false;
             schedule.kind = Kind::weekly;
             schedule.weekdays = {weekdayNumber(today)};
             schedule.hour = 9;
             return true;
         }},
        {QStringLiteral("\\b(every\\s+month|monthly)\\b"),
         [](const QString &phrase, const QString &lower, RoutineSchedule &schedule) {
             if (!everyOrEdge(phrase, lower))
                 return false;
             // The day of the month is not set here; it stays at the 1 that parse put in
             // beforehand.
             schedule.kind = Kind::monthly;
             schedule.hour = 9;
             return true;
         }},
    };
}

// Reads "at 5", "at 5:30 pm", "at 12am" into the schedule; false when the hour does not read.
bool readTime(const QString &timePhrase, RoutineSchedule &schedule)
{
    // Strips the words until only digits and a colon are left: "at 5:30 pm" becomes "5:30", with
    // pm remembered, and ends as 17:30.
    QString rest = timePhrase;
    rest.remove(QStringLiteral("at"));
    rest = rest.trimmed();
    const bool pm = rest.contains(QLatin1String("pm"));
    const bool am = rest.contains(QLatin1String("am"));
    rest.remove(QStringLiteral("am"));
    rest.remove(QStringLiteral("pm"));
    const QStringList pieces = rest.trimmed().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return false;
    bool ok = false;
    const int h = pieces[0].toInt(&ok);
    // An hour such as 24 is refused before the schedule is touched. The rule's default hour then
    // stands, and parse leaves the time phrase in the prompt.
    if (!ok || h > 23)
        return false;
    int m = 0;
    if (pieces.size() > 1) {
        bool minuteOk = false;
        const int read = pieces[1].toInt(&minuteOk);
        if (minuteOk)
            m = read;
    }
    // Two digits can exceed an hour's minutes, so "5:75" is held at 59.
    m = std::min(m, 59);
    // Noon and midnight are the special cases: 12pm stays 12 and 12am becomes 0. An hour already
    // past 12, as in "17pm", is not shifted again.
    int hour = pm && h < 12 ? h + 12 : h;
    if (am && hour == 12)
        hour = 0;
    schedule.hour = hour;
    schedule.minute = m;
    return true;
}

} // namespace

std::optional<Match> parse(const QString &text, const QDate &today)
{
    const QString lower = text.toLower();
    RoutineSchedule schedule;
    // Starting values for the fields that a rule may leave alone; the weekly rules replace the
    // weekdays.
    schedule.weekdays = {6};
    schedule.dayOfMonth = 1;
    schedule.minute = 0;
    QStringList phrases;
    for (const Rule &rule : rules(today)) {
        const QString phrase = firstMatch(rule.pattern, lower);
        if (phrase.isEmpty())
            continue;
        if (rule.accept(phrase, lower, schedule)) {
            phrases.append(phrase);
            break;
        }
    }
    if (phrases.isEmpty())
        return std::nullopt;

    // A time is looked for only once a schedule was found, so "call at 5" alone never becomes a
    // routine.
    const QString timePhrase = firstMatch(QStringLiteral("\\bat\\s+\\d{1,2}(:\\d{2})?\\s*(am|pm)?\\b"), lower);
    if (!timePhrase.isEmpty() && readTime(timePhrase, schedule))
        phrases.append(timePhrase);

    QString rest = text;
    for (const QString &phrase : std::as_const(phrases)) {
        // The phrases come from the lowercased copy, so they are searched without regard to case.
        // Only the first occurrence of each is cut.
        const qsizetype at = rest.indexOf(phrase, 0, Qt::CaseInsensitive);
        if (at >= 0)
            rest.remove(at, phrase.size());
    }
    // Cutting a phrase from the middle leaves the spaces of both sides next to each other; they
    // are joined into one.
    static const QRegularExpression spaces(QStringLiteral("\\s{2,}"));
    rest.replace(spaces, QStringLiteral(" "));
    qsizetype start = 0;
    qsizetype end = rest.size();
    while (start < end && isPromptTrimmed(rest[start]))
        ++start;
    while (end > start && isPromptTrimmed(rest[end - 1]))
        --end;
    rest = rest.mid(start, end - start);
    // "every day" on its own leaves nothing to run and is refused. The check also guarantees that
    // the first character exists for the line that capitalises it.
    if (rest.size() < 3)
        return std::nullopt;
    rest[0] = rest[0].toUpper();
    return Match{schedule, rest};
}

std::optional<Match> parse(const QString &text)
{
    return parse(text, QDate::currentDate());
}

} // namespace tarnbolt::RoutineParser
