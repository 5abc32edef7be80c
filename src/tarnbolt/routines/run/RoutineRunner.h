#pragma once

// Runs one routine's request through the agent service while nobody is at
// the computer: a new session whose instruction is the request behind a
// preface saying so, the service's tool steps carried out with the routines'
// restricted tools (risky steps held, never asked about), until a final step,
// a failure, the agent run's turn cap or the 10-minute deadline. Shows
// nothing and asks nothing; the outcome, with the undo line of what ran and
// the held steps, comes back as a RoutineRun. Never throws.

#include "tarnbolt/routines/Routines.h"
#include "tarnbolt/routines/run/RoutineHost.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace tarnbolt::RoutineRunner {

// Goes ahead of the request in the instruction, with one line feed.
inline const QString kPreface = QStringLiteral(
    "[Scheduled routine. The user is not at the computer, so don't ask questions: make sensible choices. Steps that "
    "delete, overwrite or send will be held for the user's review instead of running. Keep the summary to one short "
    "line.]\n");

// How long one unattended run may take in all.
inline constexpr std::chrono::minutes kDeadline{10};
inline const QString kDeadlineSummary = QStringLiteral("Stopped: the routine took longer than 10 minutes.");

QCoro::Task<RoutineRun> run(Routine routine, std::shared_ptr<RoutineHost> host);

// The run made of a final step of the service, the undo commands of what ran
// (in run order) and the held steps.
RoutineRun finalRun(const AgentAPI::Step &step, const QStringList &undoStepsInRunOrder, const QStringList &held);

} // namespace tarnbolt::RoutineRunner
