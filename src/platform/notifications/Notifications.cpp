/*
 * Holds what notification back ends share, the category list and its lookup, and the fake that
 * tests use in place of the desktop. The fake's post fills `posted`; respond later searches that
 * list, checks the action against the notification's category and emits `responded`. Categories
 * therefore have to be set before respond can accept a button.
 */
#include "platform/notifications/Notifications.h"

#include "util/Shared.h"
#include "platform/notifications/DBusNotifications.h"

#include <algorithm>

namespace tarnbolt::platform {

void Notifications::setCategories(const QList<NotificationCategory> &categories)
{
    m_categories = categories;
}

std::optional<NotificationCategory> Notifications::category(const QString &identifier) const
{
    for (const NotificationCategory &one : m_categories) {
        // An empty identifier matches nothing, even a category declared with an empty one, so a
        // notification without a category has no buttons.
        if (!identifier.isEmpty() && one.identifier == identifier)
            return one;
    }
    return std::nullopt;
}

Notifications &Notifications::shared()
{
    return Shared<Notifications>::get();
}

std::unique_ptr<Notifications> Notifications::makeDefault()
{
    return std::make_unique<DBusNotifications>();
}

QCoro::Task<bool> FakeNotifications::post(Notification notification)
{
    // A refused notification is not recorded, so respond cannot find it.
    if (refuses)
        co_return false;
    posted.append(std::move(notification));
    co_return true;
}

bool FakeNotifications::respond(const QString &identifier, const QString &actionIdentifier)
{
    // The first notification posted under the identifier decides the result; later ones with the
    // same identifier are not looked at.
    for (const Notification &notification : std::as_const(posted)) {
        if (notification.identifier != identifier)
            continue;
        const std::optional<NotificationCategory> buttons = category(notification.category);
        // The click on the notification itself needs no category; other actions must be among its
        // buttons.
        const bool known = actionIdentifier == QLatin1String(kDefaultAction)
                           || (buttons && std::any_of(buttons->actions.begin(), buttons->actions.end(),
                                                      [&](const NotificationAction &action) {
                                                          return action.identifier == actionIdentifier;
                                                      }));
        if (!known)
            return false;
        Q_EMIT responded({notification, actionIdentifier});
        return true;
    }
    return false;
}

} // namespace tarnbolt::platform
