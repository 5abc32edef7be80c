#pragma once

// Devices as the program registers them: the hash of a made-up machine and a
// secret of the program's own, both derived from names, and the key the
// service then knows the device by; an address to be a device away from
// this machine.

#include "server/service/Service.h"

#include "util/json/Json.h"

#include <QCryptographicHash>
#include <QNetworkInterface>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

namespace tarnbolt::test {

// The first non-loopback address of this machine, to be a peer that counts;
// null when there is none, or when this machine cannot connect to itself
// there (a sandbox's network may hold an address that refuses or drops
// its own connections).
inline QHostAddress networkAddress()
{
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback() || address.isLinkLocal())
            continue;
        QTcpServer probe;
        if (!probe.listen(address, 0))
            continue;
        QTcpSocket client;
        client.connectToHost(address, probe.serverPort());
        if (client.waitForConnected(3000))
            return address;
    }
    return {};
}

inline QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The registration body of machine `machine`'s program; another `program`
// is another program on the same machine (the same hash, another secret).
inline Json registration(const QString &machine, const QString &program = QStringLiteral("tarnbolt"))
{
    return Json{{"deviceHash", json::from(sha256Hex(machine))},
                {"deviceSecret", json::from(sha256Hex(machine + u'/' + program))}};
}

inline QString deviceKeyOf(const QString &machine, const QString &program = QStringLiteral("tarnbolt"))
{
    return server::Service::deviceKey(sha256Hex(machine), sha256Hex(machine + u'/' + program));
}

} // namespace tarnbolt::test
