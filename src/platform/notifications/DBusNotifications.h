#pragma once

#include "platform/notifications/Notifications.h"

#include <QDBusConnection>
#include <QHash>

namespace tarnbolt::platform {

// The freedesktop notification service (org.freedesktop.Notifications) on
// the session bus. Buttons go out as actions when the service announces the
// "actions" capability; the click on the notification itself is always the
// action "default". Every call is asynchronous.
class DBusNotifications final : public Notifications {
    Q_OBJECT
public:
    static constexpr char kService[] = "org.freedesktop.Notifications";
    static constexpr char kPath[] = "/org/freedesktop/Notifications";
    // The application name the desktop shows with each notification.
    static constexpr char kApplicationName[] = "Tarnbolt";

    explicit DBusNotifications(QDBusConnection bus = QDBusConnection::sessionBus());

    QCoro::Task<bool> post(Notification notification) override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    QHash<uint, Notification> m_shown; // the service's id → what it shows, until it closes
};

} // namespace tarnbolt::platform
