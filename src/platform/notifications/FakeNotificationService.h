#pragma once

#include "platform/BusService.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace tarnbolt::platform {

// For tests: a notification service (org.freedesktop.Notifications) on the
// session bus that records what it was asked to show and plays the user who
// clicks a notification or one of its buttons.
class FakeNotificationService final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        uint id = 0;
        QString appName;
        QString summary;
        QString body;
        QStringList actions; // key, label, key, label...
        QVariantMap hints;
        int expireTimeout = -1;
        bool closed = false;
    };

    explicit FakeNotificationService(QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")});

    bool isRegistered() const { return m_service.isRegistered(); }

    // Presses the action `key` of notification `id` (the "default" action is
    // the click on it): sends ActionInvoked, then closes it as dismissed, as
    // a desktop does. False when it is not showing or has no such action.
    bool press(uint id, const QString &key);

    QList<Shown> shown;
    QStringList capabilities;

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    Shown *find(uint id);

    uint m_nextId = 1;
    BusService m_service;
};

} // namespace tarnbolt::platform
