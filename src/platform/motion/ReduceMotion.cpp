/*
 * Decides whether animations should be cut down, asking an environment variable first and the
 * desktop's settings portal over D-Bus second. The portal's switch tells whether animations are
 * enabled, so its answer is inverted.
 */
#include "platform/motion/ReduceMotion.h"

#include "util/Shared.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

namespace tarnbolt::platform {

namespace {

// The portal answers at once when it runs; it is not started for this.
constexpr int kPortalTimeoutMs = 400;

QVariant unwrappedReply(QVariant value)
{
    // The portal wraps the value in one variant, older ones in two.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

ReduceMotion &ReduceMotion::shared()
{
    return Shared<ReduceMotion>::get();
}

std::unique_ptr<ReduceMotion> ReduceMotion::makeDefault()
{
    return std::make_unique<DesktopReduceMotion>();
}

bool DesktopReduceMotion::isOn()
{
    // Other text, such as "true", decides nothing and falls through to the portal.
    const QByteArray forced = qgetenv("TARNBOLT_REDUCE_MOTION").trimmed();
    if (forced == "1")
        return true;
    if (forced == "0")
        return false;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    message.setArguments({QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations")});
    message.setAutoStartService(false);
    // Blocks the calling thread until the reply or the timeout; an error or a timeout comes back
    // as a message of another type.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, kPortalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariant value = unwrappedReply(reply.arguments().first());
    // The type is checked before the inversion: an empty variant converts to false, which would
    // come out as a wish for less motion.
    if (value.typeId() != QMetaType::Bool)
        return false;
    return !value.toBool();
}

} // namespace tarnbolt::platform
