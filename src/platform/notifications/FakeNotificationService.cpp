/*
 * Plays the desktop's side of the notification service in memory. Notify appends a record to
 * `shown` and returns its id; press and CloseNotification look a record up through find, mark it
 * closed and emit the signals a client waits for. Closed records stay in `shown`, so a test can
 * still inspect them, but find no longer returns them.
 */
#include "platform/notifications/FakeNotificationService.h"

#include "platform/notifications/DBusNotifications.h"

namespace tarnbolt::platform {

namespace {
// NotificationClosed reasons.
constexpr uint kDismissed = 2;
constexpr uint kClosedByCall = 3;
} // namespace

FakeNotificationService::FakeNotificationService(QStringList capabilities)
    : capabilities(std::move(capabilities))
    , m_service(this, QString::fromLatin1(DBusNotifications::kService), QString::fromLatin1(DBusNotifications::kPath))
{
}

// The pointer refers into `shown`, so it is good only until that list next changes.
FakeNotificationService::Shown *FakeNotificationService::find(uint id)
{
    for (Shown &one : shown) {
        if (one.id == id && !one.closed)
            return &one;
    }
    return nullptr;
}

bool FakeNotificationService::press(uint id, const QString &key)
{
    Shown *one = find(id);
    if (!one)
        return false;
    bool offered = false;
    // Keys sit at even indexes, each followed by its label. With {"default", "Open", "undo",
    // "Undo"} the loop compares "default" and "undo", so pressing "Undo", a label, returns false.
    for (qsizetype i = 0; i + 1 < one->actions.size(); i += 2)
        offered = offered || one->actions.at(i) == key;
    if (!offered)
        return false;
    // Marked before the signals go out: a slot that calls back with this id finds nothing showing,
    // so no second NotificationClosed follows.
    one->closed = true;
    Q_EMIT ActionInvoked(id, key);
    Q_EMIT NotificationClosed(id, kDismissed);
    return true;
}

QStringList FakeNotificationService::GetCapabilities()
{
    return capabilities;
}

uint FakeNotificationService::Notify(const QString &appName, uint replacesId, const QString &, const QString &summary,
                                     const QString &body, const QStringList &actions, const QVariantMap &hints,
                                     int expireTimeout)
{
    Shown one;
    // An id is reused only while it is showing. Otherwise the counter supplies one: from a fresh
    // service, `replacesId` 0 gives 1, and then an unknown 7 gives 2.
    one.id = replacesId != 0 && find(replacesId) ? replacesId : m_nextId++;
    one.appName = appName;
    one.summary = summary;
    one.body = body;
    // A service without the "actions" capability shows no buttons; it still
    // reports the click on the notification as its default action.
    if (capabilities.contains(QLatin1String("actions"))) {
        one.actions = actions;
    } else {
        for (qsizetype i = 0; i + 1 < actions.size(); i += 2) {
            if (actions.at(i) == QLatin1String("default"))
                one.actions << actions.at(i) << actions.at(i + 1);
        }
    }
    one.hints = hints;
    one.expireTimeout = expireTimeout;
    shown.append(one);
    return one.id;
}

void FakeNotificationService::CloseNotification(uint id)
{
    if (Shown *one = find(id)) {
        one->closed = true;
        Q_EMIT NotificationClosed(id, kClosedByCall);
    }
}

QString FakeNotificationService::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("Tarnbolt tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}

} // namespace tarnbolt::platform
