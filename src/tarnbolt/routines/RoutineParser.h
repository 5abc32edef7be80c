#pragma once

// Finds a repeating schedule named in plain English inside a typed request
// ("clean my downloads every friday at 5pm") and cuts it out, leaving the
// request itself. Pure; no state.

#include "tarnbolt/routines/Routines.h"

#include <QDate>
#include <QString>

#include <optional>

namespace tarnbolt::RoutineParser {

struct Match {
    RoutineSchedule schedule;
    QString prompt; // the request with the schedule and time phrases removed, capitalised
};

// Nothing when the text names no schedule or too little request is left.
// "every week" is due on `today`'s weekday.
std::optional<Match> parse(const QString &text, const QDate &today);
std::optional<Match> parse(const QString &text); // today in the system's time zone

} // namespace tarnbolt::RoutineParser
