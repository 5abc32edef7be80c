/*
 * Builds the notifications that routines send and turns a click on one back into a request to the
 * program. Both directions meet in userInfo: the builders write the routine's and the run's ids
 * there as text and read takes them out again, so keys and id format must change on both sides
 * together. The category given to a notification selects its button from those that
 * registerCategories declares. Posting is fire and forget.
 */
#include "tarnbolt/routines/RoutineNotifier.h"

#include <qcoro/qcorotask.h>

namespace tarnbolt::RoutineNotifier {

namespace {

platform::Notification make(QString title, QString body, QString category, QVariantMap userInfo, bool sound)
{
    return platform::Notification{uuidText(QUuid::createUuid()), std::move(title), std::move(body),
                                  std::move(category), std::move(userInfo), sound};
}

std::optional<QUuid> idValue(const QVariantMap &info, const QString &key)
{
    const QVariant value = info.value(key);
    // A missing key yields an invalid variant, which fails this test like any wrong type, so the
    // caller gets no id.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return uuidFromText(value.toString());
}

} // namespace

QList<platform::NotificationCategory> categories()
{
    // Undo brings the program forward: an unattended run's undo is shown and
    // confirmed before it runs.
    return {
        {kDoneCategory, {{kUndoAction, QStringLiteral("Undo"), true}}},
        {kReviewCategory, {{kReviewAction, QStringLiteral("Review"), true}}},
        {kAskCategory, {{kRunAction, QStringLiteral("Run now"), true}}},
    };
}

void registerCategories()
{
    platform::Notifications::shared().setCategories(categories());
}

platform::Notification askToRunNotification(const Routine &routine)
{
    return make(QStringLiteral("Ready to run ") + routine.name, routine.schedule.summary(), kAskCategory,
                {{kRoutineIDKey, uuidText(routine.id)}}, true);
}

platform::Notification reportNotification(const RoutineRun &run, const Routine &routine)
{
    const QVariantMap info{{kRoutineIDKey, uuidText(routine.id)}, {kRunIDKey, uuidText(run.id)}};
    // Held entries outrank success: a run that succeeded but held something still asks for the OK.
    // Only two are quoted, so a, b and c show as "a; b".
    if (!run.held.isEmpty()) {
        return make(routine.name + QStringLiteral(" needs your OK"),
                    QStringLiteral("Waiting for you: ") + run.held.mid(0, 2).join(QStringLiteral("; ")),
                    kReviewCategory, info, true);
    }
    if (run.success) {
        // A run without an undo gets an empty category, and so no Undo button.
        return make(routine.name + (run.ranLate ? QStringLiteral(" (ran late)") : QString()), run.summary,
                    run.undo ? kDoneCategory : QString(), info, false);
    }
    return make(routine.name + QStringLiteral(" couldn't finish"), run.summary, kReviewCategory, info, false);
}

platform::Notification undoneNotification(const RoutineRun &run)
{
    return make(QStringLiteral("Undone"), run.summary, QString(), {}, false);
}

platform::Notification undoFailedNotification(const QString &errorOutput)
{
    return make(QStringLiteral("Couldn't undo"),
                errorOutput.isEmpty() ? QStringLiteral("The files may have changed since.") : errorOutput, QString(),
                {}, false);
}

void post(platform::Notification notification)
{
    // The notification is a parameter and not a capture: the coroutine keeps parameters in its own
    // frame, while captures would die with this temporary lambda at the end of the statement.
    [](platform::Notification posting) -> QCoro::Task<> {
        co_await platform::Notifications::shared().post(std::move(posting));
    }(std::move(notification));
}

void askToRun(const Routine &routine)
{
    post(askToRunNotification(routine));
}

void report(const RoutineRun &run, const Routine &routine)
{
    post(reportNotification(run, routine));
}

Response read(const platform::NotificationResponse &response)
{
    Response read;
    read.routineId = idValue(response.notification.userInfo, kRoutineIDKey);
    read.runId = idValue(response.notification.userInfo, kRunIDKey);
    if (!read.routineId)
        return read;
    // Undo needs the run's id and falls back to none without it. An identifier that is none of the
    // three buttons opens the drawer.
    if (response.actionIdentifier == kUndoAction)
        read.action = read.runId ? Response::Action::undo : Response::Action::none;
    else if (response.actionIdentifier == kReviewAction || response.actionIdentifier == kRunAction)
        read.action = Response::Action::runNow;
    else
        read.action = Response::Action::openDrawer;
    return read;
}

} // namespace tarnbolt::RoutineNotifier
