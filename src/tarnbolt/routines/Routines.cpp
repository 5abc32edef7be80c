/*
 * Computes when repeating schedules fall due, converts routines to and from their stored JSON, and
 * builds drafts and built-in suggestions. A due-time question walks day by day from the moment's
 * local date, tests whether the day fits the schedule, and turns the wall-clock time into an
 * instant with the zone's offsets. Decoding is strict: a missing or mistyped field fails its
 * record, and the failure passes up from run or schedule to routine to the whole list. A draft
 * takes its name and symbol from the words of the request. The state that changes between calls is
 * two per-thread caches whose answers can be recomputed, so no lock is needed.
 */
#include "tarnbolt/routines/Routines.h"

#include "tarnbolt/designkit/DesignSystem.h"

#include "util/datafiles/DataFile.h"

#include <QLocale>

#include <algorithm>
#include <unordered_map>

namespace tarnbolt {

namespace {

// How far the scans look, today included.
constexpr int kScanDays = 63;

// The due time on `day` at `time` in `zone`. A time the clock skips that day
// (the hour a daylight-saving change leaves out) is read with the offset in
// force before the change, so it lands as far after the gap's start as it was
// meant to be; a time the clock shows twice is its first showing.
// The zone's offsets a day before and a day after noon of `day`, kept per
// thread for the days asked about lately: a check computes the due times of
// every routine over the same few days, and asking the zone is slow.
std::pair<int, int> offsetsAround(const QDate &day, const QTimeZone &zone)
{
    struct Key {
        QByteArray zone;
        qint64 day;
        bool operator==(const Key &) const = default;
    };
    // std::unordered_map has no hash for Key. Both parts are mixed in, and a collision costs only
    // time, since the lookup still compares zone and day.
    struct KeyHash {
        std::size_t operator()(const Key &key) const { return qHash(key.zone) ^ std::hash<qint64>()(key.day); }
    };
    thread_local std::unordered_map<Key, std::pair<int, int>, KeyHash> cache;
    Key key{zone.id(), day.toJulianDay()};
    if (const auto found = cache.find(key); found != cache.end())
        return found->second;
    // Bounds the memory a long-lived thread can hold. Dropping everything loses no information,
    // because an entry is rebuilt from the zone when its day is asked for again.
    if (cache.size() > 4096)
        cache.clear();
    // The two samples lie 48 hours apart. They differ when the clock changes in between, which can
    // also be on a neighbouring day: in Berlin both 30 and 31 March 2024 give 3600 and 7200,
    // though the change is on the 31st. That is why resolve tests each offset before using it.
    const QDateTime noon(day, QTime(12, 0), QTimeZone::utc());
    const std::pair<int, int> offsets{zone.offsetFromUtc(noon.addDays(-1)), zone.offsetFromUtc(noon.addDays(1))};
    cache.emplace(std::move(key), offsets);
    return offsets;
}

// The date in `zone` at a moment; the last answer is kept per thread, since a
// check asks it for every routine at the same moment.
QDate localDate(qint64 msecsSinceEpoch, const QTimeZone &zone)
{
    thread_local qint64 lastMoment = 0;
    thread_local QByteArray lastZone;
    thread_local QDate lastDate;
    const QByteArray id = zone.id();
    // The validity test covers a thread's first call, when the remembered date is still the empty
    // default and must not be taken for an answer.
    if (lastDate.isValid() && lastMoment == msecsSinceEpoch && lastZone == id)
        return lastDate;
    lastMoment = msecsSinceEpoch;
    lastZone = id;
    lastDate = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, zone).date();
    return lastDate;
}

// Seconds since the epoch of the due time, see above.
std::optional<qint64> resolve(const QDate &day, const QTime &time, const QTimeZone &zone)
{
    // The wall time is read as if it were UTC, so that no zone rule shifts it. Subtracting a zone
    // offset from its seconds then gives the real instant.
    const QDateTime wall(day, time, QTimeZone::utc());
    if (!wall.isValid())
        return std::nullopt;
    const qint64 wallSeconds = wall.toSecsSinceEpoch();
    const auto [before, after] = offsetsAround(day, zone);
    // No change of offset around the day: the one reading.
    if (before == after)
        return wallSeconds - before;
    std::optional<qint64> best;
    for (const int offset : {before, after}) {
        const qint64 instant = wallSeconds - offset;
        // An offset counts only if the zone really uses it at the instant it leads to. This
        // rejects the offset of a change that falls on a neighbouring day, and both offsets when
        // the wall time is skipped.
        if (zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(instant, QTimeZone::utc())) != offset)
            continue;
        // When the clock is set back, both offsets pass and the earlier instant is the first
        // showing. Berlin, 27 October 2024, 02:30: offset 7200 gives 00:30 UTC and 3600 gives
        // 01:30 UTC, so 00:30 UTC is kept.
        if (!best || instant < *best)
            best = instant;
    }
    // Neither offset passed, so the wall time does not exist that day. Berlin, 31 March 2024,
    // 02:30: the earlier offset 3600 gives 01:30 UTC, which the clock there shows as 03:30, half
    // an hour after the jump from 02:00 to 03:00.
    return best.value_or(wallSeconds - before);
}

// Words a drafted name must not end on. They are lower case because draftName lowers a word before
// looking it up.
const QStringList kStopWords = {
    QStringLiteral("and"), QStringLiteral("or"),   QStringLiteral("the"),  QStringLiteral("a"),
    QStringLiteral("an"),  QStringLiteral("my"),   QStringLiteral("to"),   QStringLiteral("into"),
    QStringLiteral("in"),  QStringLiteral("on"),   QStringLiteral("of"),   QStringLiteral("for"),
    QStringLiteral("from"), QStringLiteral("with"), QStringLiteral("then"),
};

// Punctuation stripped from both ends of a drafted name. Marks inside the name stay, so "check-up"
// keeps its hyphen.
bool isNameEdge(QChar c)
{
    return c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char(':') || c == QLatin1Char(';')
        || c == QChar(0x2014) || c == QLatin1Char('-');
}

// Strict readers of the stored form: nothing when the key is absent or holds another type.
const Json *member(const Json &object, const char *key)
{
    // The result points into the object, so it can be used only while the object lives and is not
    // changed.
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<QString> readString(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

std::optional<bool> readBool(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<double> readNumber(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<int> readInt(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return static_cast<int>(value->get<qint64>());
}

// Goes through readNumber, so whole and fractional seconds both read. It is the counterpart of the
// toReferenceSeconds call in the encoders.
std::optional<QDateTime> readDate(const Json &object, const char *key)
{
    const std::optional<double> seconds = readNumber(object, key);
    if (!seconds)
        return std::nullopt;
    return platform::DataFile::fromReferenceSeconds(*seconds);
}

std::optional<QStringList> readStrings(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value || !value->is_array())
        return std::nullopt;
    QStringList list;
    // One element of another type refuses the whole list instead of shortening it. An empty array
    // reads as an empty list, which differs from the nothing returned for an absent key.
    for (const Json &element : *value) {
        if (!element.is_string())
            return std::nullopt;
        list.append(QString::fromStdString(element.get<std::string>()));
    }
    return list;
}

// An optional key: absent and null read as absent; another type makes the record unreadable.
template <typename T, typename Reader>
bool readOptional(const Json &object, const char *key, Reader reader, std::optional<T> &into)
{
    // The key is looked up before the reader runs, because the reader answers nothing both for an
    // absent key and for a wrong type, and only the second is an error. For "undo", null gives
    // true and an empty value, while the number 5 gives false.
    const Json *value = member(object, key);
    if (!value || value->is_null()) {
        into.reset();
        return true;
    }
    into = reader(object, key);
    return into.has_value();
}

} // namespace

// The remainder moves Sunday to the front: Sunday 7 becomes 0 + 1 = 1, Monday 1 becomes 2 and
// Saturday 6 becomes 7. The stored weekday lists use this numbering.
int weekdayNumber(const QDate &date)
{
    return date.dayOfWeek() % 7 + 1; // Qt: 1 = Monday … 7 = Sunday
}

// QUuid writes lower case, so the text is raised to the stored form.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QString &text)
{
    const QUuid id = QUuid::fromString(text);
    // fromString answers the null id for text it cannot read. A null result is therefore accepted
    // only when the text spells that id out.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

// --- Schedule -----------------------------------------------------------------

const QStringList &RoutineSchedule::weekdaySymbols()
{
    static const QStringList symbols = {QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"),
                                        QStringLiteral("Wed"), QStringLiteral("Thu"), QStringLiteral("Fri"),
                                        QStringLiteral("Sat")};
    return symbols;
}

const QStringList &RoutineSchedule::weekdayPlurals()
{
    static const QStringList plurals = {QStringLiteral("Sundays"),  QStringLiteral("Mondays"),
                                        QStringLiteral("Tuesdays"), QStringLiteral("Wednesdays"),
                                        QStringLiteral("Thursdays"), QStringLiteral("Fridays"),
                                        QStringLiteral("Saturdays")};
    return plurals;
}

// These words are the stored form of a kind. Changing one makes schedules already saved with it
// unreadable, and with them the whole list.
QString RoutineSchedule::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::daily:
        return QStringLiteral("daily");
    case Kind::weekdays:
        return QStringLiteral("weekdays");
    case Kind::weekly:
        return QStringLiteral("weekly");
    case Kind::monthly:
        return QStringLiteral("monthly");
    }
    // Reached only by a value outside the enum. The switch has no default case, so a compiler can
    // point out a kind that is added but not handled.
    return QStringLiteral("daily");
}

// Searches allKinds through rawValue, so both directions share one set of words. A new kind has to
// be in allKinds too, or it could be saved but not read back.
std::optional<RoutineSchedule::Kind> RoutineSchedule::kindFromRawValue(const QString &raw)
{
    for (const Kind kind : allKinds()) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

const QList<RoutineSchedule::Kind> &RoutineSchedule::allKinds()
{
    static const QList<Kind> kinds = {Kind::daily, Kind::weekdays, Kind::weekly, Kind::monthly};
    return kinds;
}

bool RoutineSchedule::isDueOn(const QDate &day) const
{
    const int weekday = weekdayNumber(day);
    switch (kind) {
    case Kind::daily:
        return true;
    case Kind::weekdays:
        // Monday is 2 and Friday is 6, so Sunday 1 and Saturday 7 fall outside.
        return weekday >= 2 && weekday <= 6;
    case Kind::weekly:
        // A weekly schedule with an empty day list is due on no day, and both occurrence methods
        // then return nothing.
        return weekdays.contains(weekday);
    case Kind::monthly: {
        const int length = day.daysInMonth() > 0 ? day.daysInMonth() : 28;
        // A day past the month's end moves to its last day: 31 matches 30 April, and 28 February
        // in a common year. So a day of 1 or more is due once in every month.
        return day.day() == std::min(dayOfMonth, length);
    }
    }
    return false;
}

std::optional<QDateTime> RoutineSchedule::scan(const QDateTime &moment, const QTimeZone &zone, int step) const
{
    const qint64 momentMs = moment.toMSecsSinceEpoch();
    const QDate today = localDate(momentMs, zone);
    const QTime time(hour, minute);
    // Days are tried from today outwards with one due time each, so the first match is the
    // nearest. Due days of a monthly schedule lie at most 31 days apart, so the scan reaches one
    // in either direction.
    for (int i = 0; i < kScanDays; ++i) {
        const QDate day = today.addDays(static_cast<qint64>(i) * step);
        // Asks the calendar question first, which avoids zone work for days that are not due.
        if (!day.isValid() || !isDueOn(day))
            continue;
        const std::optional<qint64> candidate = resolve(day, time, zone);
        if (!candidate)
            continue;
        const qint64 candidateMs = *candidate * 1000;
        // A due time equal to the moment belongs to the past and not to the future. With Fridays
        // at 17:00 and a moment of exactly Friday 17:00, stepping back returns that moment, while
        // stepping forward passes over it and returns the Friday after.
        if (step > 0 ? candidateMs > momentMs : candidateMs <= momentMs)
            return QDateTime::fromSecsSinceEpoch(*candidate, QTimeZone::utc()); // the moment; show it in any zone
    }
    return std::nullopt;
}

std::optional<QDateTime> RoutineSchedule::nextOccurrence(const QDateTime &moment, const QTimeZone &zone) const
{
    return scan(moment, zone, 1);
}

std::optional<QDateTime> RoutineSchedule::lastOccurrence(const QDateTime &moment, const QTimeZone &zone) const
{
    return scan(moment, zone, -1);
}

QString RoutineSchedule::summary() const
{
    QString lead;
    switch (kind) {
    case Kind::daily:
        lead = QStringLiteral("Every day");
        break;
    case Kind::weekdays:
        lead = QStringLiteral("Weekdays");
        break;
    case Kind::monthly:
        lead = QStringLiteral("Monthly on the ") + ordinal(dayOfMonth);
        break;
    case Kind::weekly: {
        // Sorts a copy, so the schedule keeps its own order and still compares equal to what was
        // stored. The text runs from Sunday on: {6, 2} at 17:00 reads "Mon, Fri · 5 PM".
        QList<int> days = weekdays;
        std::sort(days.begin(), days.end());
        if (days.size() == 1 && days[0] >= 1 && days[0] <= 7) {
            lead = weekdayPlurals()[days[0] - 1];
        } else if (days.size() == 7) {
            lead = QStringLiteral("Every day");
        } else {
            QStringList names;
            for (const int day : days) {
                // decode lets day numbers outside 1 to 7 through, so they are left out here
                // instead of indexing beyond the seven names.
                if (day >= 1 && day <= 7)
                    names.append(weekdaySymbols()[day - 1]);
            }
            lead = names.join(QStringLiteral(", "));
        }
        break;
    }
    }
    return lead + QStringLiteral(" \u00B7 ") + timeText();
}

QString RoutineSchedule::timeText() const
{
    // On the full hour the minutes are dropped: 17:00 gives "5 PM" and 8:30 gives "8:30 AM".
    return QLocale().toString(QTime(hour, minute), minute == 0 ? QStringLiteral("h AP") : QStringLiteral("h:mm AP"));
}

QString RoutineSchedule::ordinal(int n)
{
    const int lastDigit = std::abs(n) % 10;
    // The last two digits single out the teens: 11, 12 and 13 keep "th", as does 112, while 21
    // gets "st" and 102 gets "nd".
    const int lastTwo = std::abs(n) % 100;
    QString suffix = QStringLiteral("th");
    if (lastDigit == 1 && lastTwo != 11)
        suffix = QStringLiteral("st");
    else if (lastDigit == 2 && lastTwo != 12)
        suffix = QStringLiteral("nd");
    else if (lastDigit == 3 && lastTwo != 13)
        suffix = QStringLiteral("rd");
    return QString::number(n) + suffix;
}

Json RoutineSchedule::encode() const
{
    // Starts as an array so that an empty day list is stored as [], which decode needs; it refuses
    // any other type here.
    Json days = Json::array();
    for (const int day : weekdays)
        days.push_back(day);
    // The five fields are written whatever the kind, since decode asks for each of them even where
    // the kind does not use it.
    return Json{{"kind", rawValue(kind).toStdString()},
                {"weekdays", days},
                {"dayOfMonth", dayOfMonth},
                {"hour", hour},
                {"minute", minute}};
}

std::optional<RoutineSchedule> RoutineSchedule::decode(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const std::optional<QString> raw = readString(value, "kind");
    const std::optional<Kind> kind = raw ? kindFromRawValue(*raw) : std::nullopt;
    const Json *days = member(value, "weekdays");
    const std::optional<int> dayOfMonth = readInt(value, "dayOfMonth");
    const std::optional<int> hour = readInt(value, "hour");
    const std::optional<int> minute = readInt(value, "minute");
    if (!kind || !days || !days->is_array() || !dayOfMonth || !hour || !minute)
        return std::nullopt;
    RoutineSchedule schedule;
    schedule.kind = *kind;
    // A new schedule starts with Friday in its list. Without the clear, every decoded schedule
    // would gain that day.
    schedule.weekdays.clear();
    for (const Json &day : *days) {
        if (!day.is_number_integer())
            return std::nullopt;
        schedule.weekdays.append(static_cast<int>(day.get<qint64>()));
    }
    schedule.dayOfMonth = *dayOfMonth;
    schedule.hour = *hour;
    schedule.minute = *minute;
    return schedule;
}

// --- Run ------------------------------------------------------------------------

Json RoutineRun::encode() const
{
    Json object{{"id", uuidText(id).toStdString()},
                {"date", platform::DataFile::toReferenceSeconds(date)},
                {"summary", summary.toStdString()},
                {"success", success}};
    // The key is left out when there is nothing to undo, and decode reads its absence the same
    // way.
    if (undo)
        object["undo"] = undo->toStdString();
    Json heldList = Json::array();
    for (const QString &step : held)
        heldList.push_back(step.toStdString());
    object["held"] = heldList;
    object["ranLate"] = ranLate;
    object["undone"] = undone;
    return object;
}

std::optional<RoutineRun> RoutineRun::decode(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const std::optional<QString> idText = readString(value, "id");
    const std::optional<QUuid> id = idText ? uuidFromText(*idText) : std::nullopt;
    const std::optional<QDateTime> date = readDate(value, "date");
    const std::optional<QString> summary = readString(value, "summary");
    const std::optional<bool> success = readBool(value, "success");
    const std::optional<QStringList> held = readStrings(value, "held");
    const std::optional<bool> ranLate = readBool(value, "ranLate");
    const std::optional<bool> undone = readBool(value, "undone");
    if (!id || !date || !summary || !success || !held || !ranLate || !undone)
        return std::nullopt;
    RoutineRun run;
    // The one field that may be missing. A value of another type still refuses the run, and with
    // it the routine and the list it belongs to.
    if (!readOptional<QString>(value, "undo", readString, run.undo))
        return std::nullopt;
    // Replaces the random id a new run gives itself; otherwise the run would come back under a
    // different id at each load.
    run.id = *id;
    run.date = *date;
    run.summary = *summary;
    run.success = *success;
    run.held = *held;
    run.ranLate = *ranLate;
    run.undone = *undone;
    return run;
}

// --- Routine ----------------------------------------------------------------------

QString Routine::draftName(const QString &prompt)
{
    const QString trimmed = prompt.trimmed();
    // The text is trimmed first, so leading blank lines do not leave the name empty.
    const QString firstLine = trimmed.section(QLatin1Char('\n'), 0, 0);
    QStringList words = firstLine.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(0, 4);
    // Cutting at four words can leave a dangling end, so trailing stop words and single characters
    // are dropped. "Move screenshots into the Trash" is cut to "Move screenshots into the" and
    // ends as "Move screenshots".
    while (!words.isEmpty()) {
        const QString &last = words.last();
        if (!kStopWords.contains(last.toLower()) && last.size() > 1)
            break;
        words.removeLast();
    }
    // Covers an empty request and one whose first four words are all stop words or single
    // characters.
    if (words.isEmpty())
        return QStringLiteral("New routine");
    QString name = words.join(QLatin1Char(' '));
    // Runs after the words are chosen, since dropping a word can expose punctuation: "Check the
    // battery, then report" loses "then" and after that the comma, leaving "Check the battery".
    while (!name.isEmpty() && isNameEdge(name.front()))
        name.remove(0, 1);
    while (!name.isEmpty() && isNameEdge(name.back()))
        name.chop(1);
    name = name.trimmed(); // "-- tidy up" is "Tidy up", not " tidy up"
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

Routine Routine::draft(const QString &prompt, const std::optional<RoutineSchedule> &schedule, const QDateTime &now,
                       const QTimeZone &zone)
{
    Routine routine;
    const QString trimmed = prompt.trimmed();
    routine.name = draftName(trimmed);
    routine.prompt = trimmed;
    routine.symbol = RoutineSuggestions::symbol(trimmed);
    if (schedule) {
        routine.schedule = *schedule;
    } else {
        routine.schedule.kind = RoutineSchedule::Kind::weekly;
        // The weekday is taken in the given zone, as the date can differ from that of now:
        // Thursday 23:30 UTC is already Friday in Berlin, which gives 6.
        routine.schedule.weekdays = {weekdayNumber(now.toTimeZone(zone).date())};
        routine.schedule.hour = 9;
        routine.schedule.minute = 0;
        routine.schedule.dayOfMonth = 1;
    }
    // lastRunAt stays empty and the routine is enabled by default. Nothing is stored here; the
    // caller holds the sole copy.
    routine.createdAt = now;
    return routine;
}

Routine Routine::draft(const QString &prompt, const std::optional<RoutineSchedule> &schedule)
{
    return draft(prompt, schedule, QDateTime::currentDateTime(), QTimeZone::systemTimeZone());
}

Json Routine::encode() const
{
    Json object{{"id", uuidText(id).toStdString()},
                {"name", name.toStdString()},
                {"prompt", prompt.toStdString()},
                {"symbol", symbol.toStdString()},
                {"schedule", schedule.encode()},
                {"isEnabled", isEnabled},
                {"askFirst", askFirst},
                {"createdAt", platform::DataFile::toReferenceSeconds(createdAt)}};
    // Written only once the routine has run, so an absent key means it has not run yet.
    if (lastRunAt)
        object["lastRunAt"] = platform::DataFile::toReferenceSeconds(*lastRunAt);
    Json runs = Json::array();
    for (const RoutineRun &run : history)
        runs.push_back(run.encode());
    object["history"] = runs;
    return object;
}

std::optional<Routine> Routine::decode(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const std::optional<QString> idText = readString(value, "id");
    const std::optional<QUuid> id = idText ? uuidFromText(*idText) : std::nullopt;
    const std::optional<QString> name = readString(value, "name");
    const std::optional<QString> prompt = readString(value, "prompt");
    const std::optional<QString> symbol = readString(value, "symbol");
    const Json *scheduleValue = member(value, "schedule");
    const std::optional<RoutineSchedule> schedule =
        scheduleValue ? RoutineSchedule::decode(*scheduleValue) : std::nullopt;
    const std::optional<bool> isEnabled = readBool(value, "isEnabled");
    const std::optional<bool> askFirst = readBool(value, "askFirst");
    const std::optional<QDateTime> createdAt = readDate(value, "createdAt");
    const Json *historyValue = member(value, "history");
    // The history must be present even when empty, which encode ensures by writing [].
    if (!id || !name || !prompt || !symbol || !schedule || !isEnabled || !askFirst || !createdAt || !historyValue
        || !historyValue->is_array())
        return std::nullopt;
    Routine routine;
    if (!readOptional<QDateTime>(value, "lastRunAt", readDate, routine.lastRunAt))
        return std::nullopt;
    // Runs keep their stored order, newest first. A single unreadable run refuses the routine, so
    // no part of the history is dropped unnoticed.
    for (const Json &entry : *historyValue) {
        const std::optional<RoutineRun> run = RoutineRun::decode(entry);
        if (!run)
            return std::nullopt;
        routine.history.append(*run);
    }
    routine.id = *id;
    routine.name = *name;
    routine.prompt = *prompt;
    routine.symbol = *symbol;
    routine.schedule = *schedule;
    routine.isEnabled = *isEnabled;
    routine.askFirst = *askFirst;
    routine.createdAt = *createdAt;
    return routine;
}

QByteArray Routine::encodeList(const QList<Routine> &routines)
{
    Json list = Json::array();
    for (const Routine &routine : routines)
        list.push_back(routine.encode());
    return json::dump(list);
}

// An empty stored list gives an empty result that has a value, while unreadable bytes give
// nothing. Callers need that difference to tell a user without routines from a list that could not
// be read.
std::optional<QList<Routine>> Routine::decodeList(QByteArrayView bytes)
{
    const std::optional<Json> parsed = json::parse(bytes);
    if (!parsed || !parsed->is_array())
        return std::nullopt;
    QList<Routine> routines;
    for (const Json &entry : *parsed) {
        const std::optional<Routine> routine = decode(entry);
        if (!routine)
            return std::nullopt;
        routines.append(*routine);
    }
    return routines;
}

// --- Suggestions ------------------------------------------------------------------

namespace RoutineSuggestions {

namespace {

// Fills every field, so a suggestion does not depend on the defaults of RoutineSchedule. The fixed
// day of the month, 1, matters for the monthly kind alone.
RoutineSchedule schedule(RoutineSchedule::Kind kind, QList<int> weekdays, int hour)
{
    RoutineSchedule made;
    made.kind = kind;
    made.weekdays = std::move(weekdays);
    made.hour = hour;
    made.minute = 0;
    made.dayOfMonth = 1;
    return made;
}

} // namespace

const QList<RoutineSuggestion> &all()
{
    using Kind = RoutineSchedule::Kind;
    // Built at the first call and kept, so the returned reference stays valid. Weekdays given to
    // daily and monthly entries do not affect when they are due, but they are stored and compared
    // like the rest.
    static const QList<RoutineSuggestion> suggestions = {
        {QStringLiteral("tidy-desktop"), QStringLiteral("Tidy Desktop"), QStringLiteral("desktopcomputer"),
         Brand::blue(),
         QStringLiteral("Tidy my Desktop: move screenshots into Desktop/Screenshots and sort other loose files into "
                        "folders by type."),
         schedule(Kind::weekly, {6}, 17)},
        {QStringLiteral("file-screenshots"), QStringLiteral("File screenshots"), QStringLiteral("camera.viewfinder"),
         Brand::teal(), QStringLiteral("Move any new screenshots from my Desktop into Desktop/Screenshots."),
         schedule(Kind::daily, {6}, 18)},
        {QStringLiteral("downloads"), QStringLiteral("Sort Downloads"), QStringLiteral("tray.and.arrow.down.fill"),
         Brand::orange(),
         QStringLiteral("Sort my Downloads folder into folders by type, and move installers (.deb, .AppImage, .flatpakref, .iso) for apps "
                        "that are already installed to the Trash."),
         schedule(Kind::weekly, {1}, 10)},
        {QStringLiteral("checkup"), QStringLiteral("Computer check-up"), QStringLiteral("stethoscope"), Brand::green(),
         QStringLiteral("Give my computer a quick check-up: free disk space, battery health and cycle count, and anything "
                        "that needs attention. One line each."),
         schedule(Kind::weekly, {2}, 9)},
        {QStringLiteral("large-files"), QStringLiteral("Large files report"), QStringLiteral("doc.zipper"),
         Brand::pink(),
         QStringLiteral("List files over 1 GB in my home folder that I haven't opened in 3 months. Don't delete "
                        "anything."),
         schedule(Kind::monthly, {6}, 10)},
    };
    return suggestions;
}

QString symbol(const QString &request)
{
    struct Row {
        QStringList keywords;
        QString symbol;
    };
    static const QList<Row> rows = {
        {{QStringLiteral("screenshot")}, QStringLiteral("camera.viewfinder")},
        {{QStringLiteral("desktop")}, QStringLiteral("desktopcomputer")},
        {{QStringLiteral("download")}, QStringLiteral("tray.and.arrow.down.fill")},
        {{QStringLiteral("trash"), QStringLiteral("delete")}, QStringLiteral("trash")},
        {{QStringLiteral("battery"), QStringLiteral("health")}, QStringLiteral("stethoscope")},
        {{QStringLiteral("email"), QStringLiteral("mail")}, QStringLiteral("envelope")},
        {{QStringLiteral("convert"), QStringLiteral("photo"), QStringLiteral("image")},
         QStringLiteral("photo.on.rectangle")},
    };
    const QString lower = request.toLower();
    // The order of the rows decides when several match: "Move screenshots off my Desktop" gets the
    // camera, because "screenshot" stands before "desktop". Keywords match inside words, so
    // "download" also finds "Downloads" once the request is in lower case.
    for (const Row &row : rows) {
        for (const QString &keyword : row.keywords) {
            if (lower.contains(keyword))
                return row.symbol;
        }
    }
    return Routine::kDefaultSymbol;
}

QColor tint(const QString &symbol)
{
    // Links a symbol chosen from the request to a suggestion's colour: "stethoscope" finds the
    // check-up's green. Symbols that no suggestion carries, such as "envelope" or the default one,
    // fall through to violet.
    for (const RoutineSuggestion &suggestion : all()) {
        if (suggestion.symbol == symbol)
            return suggestion.tint;
    }
    return Brand::violet();
}

} // namespace RoutineSuggestions

} // namespace tarnbolt
