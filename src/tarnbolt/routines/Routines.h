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

// A scheduled request. The schedule and the rest of the record come with the
// routines subsystem; the model only holds a draft of one.
struct Routine {
    QUuid id;
    QString prompt;
    QList<RoutineRun> history; // newest first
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
