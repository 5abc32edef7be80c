#pragma once

// The routine records: a request that runs by itself on a repeating schedule,
// its schedule with the arithmetic that finds its due times, and its runs;
// their stored JSON form; the texts that describe a schedule; the draft that
// turns a typed request into a new routine; the built-in suggestions.
//
// Weekdays are numbered 1 = Sunday, 2 = Monday … 7 = Saturday everywhere.
// Due times are found in the time zone the caller passes (the user's own);
// nothing here reads the clock except the draft.

#include "util/json/Json.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace tarnbolt {

// When a routine is due.
struct RoutineSchedule {
    enum class Kind { daily, weekdays, weekly, monthly };

    Kind kind = Kind::daily;
    QList<int> weekdays{6}; // weekly only: the days it is due on
    int dayOfMonth = 1;     // monthly only: counted from 1; a shorter month uses its last day
    int hour = 9;
    int minute = 0;

    friend bool operator==(const RoutineSchedule &, const RoutineSchedule &) = default;

    // "Sun" … "Sat" and "Sundays" … "Saturdays", indexed by weekday number - 1.
    static const QStringList &weekdaySymbols();
    static const QStringList &weekdayPlurals();

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString &raw);
    static const QList<Kind> &allKinds();

    // The first due time strictly after `moment` within 63 days, in `zone`.
    std::optional<QDateTime> nextOccurrence(const QDateTime &moment, const QTimeZone &zone) const;
    // The latest due time at or before `moment` within 63 days back, in `zone`.
    std::optional<QDateTime> lastOccurrence(const QDateTime &moment, const QTimeZone &zone) const;

    // "Fridays · 5 PM", "Every day · 9 AM", "Monthly on the 22nd · 10 AM".
    QString summary() const;
    // "5 PM", "8:30 AM", in the default locale.
    QString timeText() const;
    // "1st", "2nd", "11th", "101st".
    static QString ordinal(int n);

    Json encode() const;
    static std::optional<RoutineSchedule> decode(const Json &value);

private:
    bool isDueOn(const QDate &day) const;
    std::optional<QDateTime> scan(const QDateTime &moment, const QTimeZone &zone, int step) const;
};

// One run of a routine, made when the run ends.
struct RoutineRun {
    QUuid id = QUuid::createUuid();
    QDateTime date;
    QString summary;
    bool success = false;
    std::optional<QString> undo; // one shell line reversing the run
    QStringList held;            // steps held back for the user's review
    bool ranLate = false;        // started more than 15 minutes after its due time
    bool undone = false;

    friend bool operator==(const RoutineRun &, const RoutineRun &) = default;

    Json encode() const;
    static std::optional<RoutineRun> decode(const Json &value);
};

// One scheduled request.
struct Routine {
    static inline const QString kDefaultSymbol = QStringLiteral("clock.arrow.circlepath");

    QUuid id = QUuid::createUuid();
    QString name;
    QString prompt;
    QString symbol = kDefaultSymbol;
    RoutineSchedule schedule;
    bool isEnabled = true;
    bool askFirst = false;
    QDateTime createdAt;
    std::optional<QDateTime> lastRunAt;
    QList<RoutineRun> history; // newest first, at most 10

    friend bool operator==(const Routine &, const Routine &) = default;

    // A new routine for a request, not stored: named after its first words,
    // weekly on today's weekday at 9:00 when no schedule is given.
    static Routine draft(const QString &prompt, const std::optional<RoutineSchedule> &schedule,
                         const QDateTime &now, const QTimeZone &zone);
    static Routine draft(const QString &prompt, const std::optional<RoutineSchedule> &schedule);
    // The name a draft gets.
    static QString draftName(const QString &prompt);

    Json encode() const;
    static std::optional<Routine> decode(const Json &value);
    // A stored list: one record that does not read makes the whole list unreadable.
    static QByteArray encodeList(const QList<Routine> &routines);
    static std::optional<QList<Routine>> decodeList(QByteArrayView bytes);
};

// A UUID in its stored form: 36 characters, upper case.
QString uuidText(const QUuid &id);
// Reads a UUID in either case, with or without braces; nothing when it is none.
std::optional<QUuid> uuidFromText(const QString &text);

// A built-in routine the drawer offers.
struct RoutineSuggestion {
    QString id;
    QString name;
    QString symbol;
    QColor tint;
    QString prompt;
    RoutineSchedule schedule;
};

namespace RoutineSuggestions {
const QList<RoutineSuggestion> &all();
// The symbol a new routine gets from the words of its request.
QString symbol(const QString &request);
// The tint of the first suggestion with that symbol; violet otherwise.
QColor tint(const QString &symbol);
} // namespace RoutineSuggestions

// The weekday number (1 = Sunday … 7 = Saturday) of a date.
int weekdayNumber(const QDate &date);

} // namespace tarnbolt

#include "tarnbolt/routines/RoutineParser.h"
#include "tarnbolt/routines/RoutineStore.h"
