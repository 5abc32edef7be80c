#pragma once

// Stored routines for tests of what acts on their runs.

#include "tarnbolt/routines/RoutineStore.h"

#include <QDateTime>

#include <utility>

namespace tarnbolt::test {

// Stores a routine "Tidy my Desktop" with one successful unattended run,
// "Moved 3 files", whose undo line is `undo`.
inline std::pair<Routine, RoutineRun> storedRoutineRun(const QString &undo)
{
    Routine routine = Routine::draft(QStringLiteral("Tidy my Desktop"), std::nullopt);
    RoutineRun run;
    run.summary = QStringLiteral("Moved 3 files");
    run.success = true;
    run.undo = undo;
    run.date = QDateTime::currentDateTime();
    routine.history = {run};
    RoutineStore::shared().upsert(routine);
    return {routine, run};
}

} // namespace tarnbolt::test
