#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarnbolt::platform {

// One button of a notification.
struct NotificationAction {
    QString identifier;      // what the response names ("ROUTINE_UNDO")
    QString title;           // the button's text ("Undo")
    bool foreground = false; // the program comes to the front when it is pressed

    bool operator==(const NotificationAction &) const = default;
};

// The buttons a kind of notification carries.
struct NotificationCategory {
    QString identifier; // "ROUTINE_DONE"
    QList<NotificationAction> actions;

    bool operator==(const NotificationCategory &) const = default;
};

// One notification to show.
struct Notification {
    QString identifier; // the program's own name for it; notifications never replace one another
    QString title;
    QString body;
    QString category;   // its buttons; empty: none
    QVariantMap userInfo;
    bool sound = false; // plays the desktop's notification sound

    bool operator==(const Notification &) const = default;
};

// The user clicked a notification or one of its buttons.
struct NotificationResponse {
    Notification notification;
    QString actionIdentifier; // a button's identifier, or Notifications::kDefaultAction for the click itself

    bool operator==(const NotificationResponse &) const = default;
};

// The desktop's notifications, with buttons.
class Notifications : public QObject {
    Q_OBJECT
public:
    // The action of a click on the notification itself.
    static constexpr char kDefaultAction[] = "default";

    ~Notifications() override = default;

    // Declares the complete set of categories (replacing any earlier set).
    void setCategories(const QList<NotificationCategory> &categories);
    std::optional<NotificationCategory> category(const QString &identifier) const;

    // Shows a notification at once. True when the desktop took it.
    virtual QCoro::Task<bool> post(Notification notification) = 0;

    static Notifications &shared();
    static std::unique_ptr<Notifications> makeDefault();

Q_SIGNALS:
    void responded(const tarnbolt::platform::NotificationResponse &response);

private:
    QList<NotificationCategory> m_categories;
};

// For tests: keeps what was posted; `respond` plays the user.
class FakeNotifications final : public Notifications {
    Q_OBJECT
public:
    QCoro::Task<bool> post(Notification notification) override;

    // Sends the response to the posted notification `identifier`; false when
    // none was posted under it or its category has no such button.
    bool respond(const QString &identifier, const QString &actionIdentifier = QString::fromLatin1(kDefaultAction));

    QList<Notification> posted;
    bool refuses = false;
};

} // namespace tarnbolt::platform

Q_DECLARE_METATYPE(tarnbolt::platform::NotificationResponse)
