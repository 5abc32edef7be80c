/*
 * Shows notifications through the desktop's notification service on a D-Bus connection and reports
 * the user's clicks back. Posting is a coroutine that asks the service for its capabilities, fits
 * the buttons and the body text to them, sends the notification and waits for the id the service
 * assigns. That id keys the table of shown notifications, which turns later action signals into
 * responses until the service reports the notification closed.
 */
#include "platform/notifications/DBusNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCall>

#include <qcoro/qcorodbuspendingcall.h>

namespace tarnbolt::platform {

namespace {

// The sound of the sound naming scheme for a new message.
constexpr char kSoundName[] = "message-new-instant";
// How long the service may take to answer.
constexpr int kCallTimeoutMs = 5000;

QDBusMessage methodCall(const char *method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(DBusNotifications::kService),
                                          QString::fromLatin1(DBusNotifications::kPath),
                                          QString::fromLatin1(DBusNotifications::kService), QString::fromLatin1(method));
}

} // namespace

DBusNotifications::DBusNotifications(QDBusConnection bus)
    : m_bus(std::move(bus))
{
    // Registering the type lets a response travel through a queued connection.
    qRegisterMetaType<NotificationResponse>();
    const QString service = QString::fromLatin1(kService);
    const QString path = QString::fromLatin1(kPath);
    m_bus.connect(service, path, service, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(service, path, service, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

QCoro::Task<bool> DBusNotifications::post(Notification notification)
{
    if (!m_bus.isConnected())
        co_return false;
    const QDBusPendingCall askCapabilities = m_bus.asyncCall(methodCall("GetCapabilities"), kCallTimeoutMs);
    const QDBusMessage capabilitiesReply = co_await askCapabilities;
    // A failed query does not stop the post: the list stays empty, so the notification goes out
    // without extra buttons and with its body unescaped.
    const QStringList capabilities = capabilitiesReply.type() == QDBusMessage::ReplyMessage
                                         ? capabilitiesReply.arguments().value(0).toStringList()
                                         : QStringList{};

    // The click is the default action; the buttons only where the service shows them.
    QStringList actions{QString::fromLatin1(kDefaultAction), QString()};
    if (capabilities.contains(QLatin1String("actions"))) {
        if (const auto buttons = category(notification.category)) {
            // The list is flat and alternates key and label, so both are appended, in this order.
            for (const NotificationAction &action : buttons->actions)
                actions << action.identifier << action.title;
        }
    }
    QVariantMap hints;
    // The service expects this hint as a byte, hence the uchar; a plain int would go out as
    // another D-Bus type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tarnbolt"));
    if (notification.sound)
        hints.insert(QStringLiteral("sound-name"), QString::fromLatin1(kSoundName));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    // A service that reads markup in the body would take "<" and "&" for tags.
    const QString body =
        capabilities.contains(QLatin1String("body-markup")) ? notification.body.toHtmlEscaped() : notification.body;

    QDBusMessage notify = methodCall("Notify");
    // The explicit uint and int match the method's signature: 0 replaces no earlier notification,
    // and -1 leaves the display time to the service.
    notify.setArguments({QString::fromLatin1(kApplicationName), uint(0), QString(), notification.title, body, actions,
                         hints, int(-1)});
    const QDBusPendingCall sending = m_bus.asyncCall(notify, kCallTimeoutMs);
    const QDBusMessage reply = co_await sending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return false;
    const uint id = reply.arguments().constFirst().toUInt();
    // toUInt also gives 0 for an argument that is not a number, so such a reply counts as a
    // failure too.
    if (id == 0)
        co_return false;
    m_shown.insert(id, std::move(notification));
    co_return true;
}

void DBusNotifications::onActionInvoked(uint id, const QString &actionKey)
{
    // The signal goes to every client of the service: only ours count.
    const auto found = m_shown.constFind(id);
    if (found == m_shown.constEnd() || actionKey.isEmpty())
        return;
    // The entry stays in the table after a click; only the closed signal removes it.
    Q_EMIT responded({*found, actionKey});
}

void DBusNotifications::onNotificationClosed(uint id, uint)
{
    // Removing an id that is not in the table does nothing, so other programs' notifications need
    // no check here.
    m_shown.remove(id);
}

} // namespace tarnbolt::platform
