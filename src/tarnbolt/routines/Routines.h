#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarnbolt {

class TarnboltModel;

// One recent run of a routine.
struct RoutineRun {
    QUuid id;
    std::optional<QString> undo; // the undo command of that run
    bool undone = false;
};

// When a routine runs: daily, on weekdays, weekly or monthly, at a time of day.
struct RoutineSchedule {
    enum class Kind { daily, weekdays, weekly, monthly };
    Kind kind = Kind::daily;
    int hour = 9;
    int minute = 0;
};

// A scheduled request. The rest of the record comes with the routines
// subsystem; the model holds a draft of one.
struct Routine {
    QUuid id;
    QString prompt;
    std::optional<RoutineSchedule> schedule;
    QList<RoutineRun> history; // newest first
};

namespace RoutineParser {
struct Match {
    RoutineSchedule schedule;
    QString request; // the request with the schedule phrase removed
};
// Looks for a phrase that names a repeating schedule in a typed request.
std::optional<Match> parse(const QString &text);
} // namespace RoutineParser

// The stored routines.
class RoutineStore {
public:
    static RoutineStore &shared();
    std::optional<Routine> routine(const QUuid &id) const;
    // Counts one more successful run of a request; true exactly when the
    // count reaches 3, so that the results can offer a routine.
    bool noteSuccessfulRun(const QString &request);
};

// The routine notifications' categories and actions.
namespace RoutineNotifier {
// Declares "ROUTINE_DONE", "ROUTINE_REVIEW" and "ROUTINE_ASK" with their actions.
void registerCategories();
} // namespace RoutineNotifier

// Runs due routines. Keeps the model weakly.
class RoutineScheduler {
public:
    static RoutineScheduler &shared();
    void start(TarnboltModel *model);
    bool isStarted() const { return m_started; }

private:
    bool m_started = false;
};

} // namespace tarnbolt
