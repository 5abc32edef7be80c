/*
 * Connects, exports the object, then claims the name, so whoever sees the name finds the object
 * already there; the destructor undoes this in reverse.
 */
#include "platform/BusService.h"

#include <QDBusConnectionInterface>
#include <QUuid>

namespace tarnbolt::platform {

// Qt shares connections by name within a process, so the random suffix gives each instance its
// own.
BusService::BusService(QObject *object, const QString &service, const QString &path)
    : m_connectionName(QStringLiteral("tarnbolt-service-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_service(service)
    , m_path(path)
    , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName))
{
    if (!m_connection.isConnected())
        return;
    if (!m_connection.registerObject(path, object, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals))
        return;
    m_registered = m_connection.registerService(service);
}

BusService::~BusService()
{
    if (m_connection.isConnected()) {
        if (m_registered)
            m_connection.unregisterService(m_service);
        m_connection.unregisterObject(m_path);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
}

} // namespace tarnbolt::platform
