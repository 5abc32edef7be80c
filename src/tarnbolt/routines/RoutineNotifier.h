#pragma once

// The routines' notifications: the offer to run an ask-first routine, the
// report of an unattended run with its button (Undo, Review), the outcome of
// an undo, and how a click on one of them reads.

#include "tarnbolt/routines/Routines.h"

#include "platform/notifications/Notifications.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarnbolt::RoutineNotifier {

inline const QString kDoneCategory = QStringLiteral("ROUTINE_DONE");
inline const QString kReviewCategory = QStringLiteral("ROUTINE_REVIEW");
inline const QString kAskCategory = QStringLiteral("ROUTINE_ASK");
inline const QString kUndoAction = QStringLiteral("ROUTINE_UNDO");
inline const QString kReviewAction = QStringLiteral("ROUTINE_REVIEW_ACTION");
inline const QString kRunAction = QStringLiteral("ROUTINE_RUN");
inline const QString kRoutineIDKey = QStringLiteral("routineID");
inline const QString kRunIDKey = QStringLiteral("runID");

// The three categories with their one button each.
QList<platform::NotificationCategory> categories();
// Declares them as the notification service's complete set.
void registerCategories();

// "Ready to run <name>" with the schedule's summary and a Run now button.
platform::Notification askToRunNotification(const Routine &routine);
// The report of a finished unattended run.
platform::Notification reportNotification(const RoutineRun &run, const Routine &routine);
// The outcome of undoing a run: "Undone" or "Couldn't undo".
platform::Notification undoneNotification(const RoutineRun &run);
platform::Notification undoFailedNotification(const QString &errorOutput);

// Post at once through the shared notification service; a refused post goes unnoticed.
void askToRun(const Routine &routine);
void report(const RoutineRun &run, const Routine &routine);
void post(platform::Notification notification);

// What a click on a routine notification asks for.
struct Response {
    enum class Action { none, undo, runNow, openDrawer };
    Action action = Action::none;
    std::optional<QUuid> routineId;
    std::optional<QUuid> runId;
};
// A notification without a routine (an undo's outcome) asks for nothing;
// Review and Run now both run the routine in front of the user.
Response read(const platform::NotificationResponse &response);

} // namespace tarnbolt::RoutineNotifier
