#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace tarnbolt::platform {

// For fakes of desktop services: puts an object on the session bus under a
// well-known name, over a connection of its own (so that the program under
// test talks to it as to another process), and takes it off again when it
// goes. The program under test must only ask it asynchronously: the object
// answers on the thread it lives on.
class BusService {
public:
    BusService(QObject *object, const QString &service, const QString &path);
    ~BusService();
    BusService(const BusService &) = delete;
    BusService &operator=(const BusService &) = delete;

    // Whether the name is held: false when the bus is missing or another holds it.
    bool isRegistered() const { return m_registered; }
    QDBusConnection connection() const { return m_connection; }

private:
    QString m_connectionName;
    QString m_service;
    QString m_path;
    QDBusConnection m_connection;
    bool m_registered = false;
};

} // namespace tarnbolt::platform
