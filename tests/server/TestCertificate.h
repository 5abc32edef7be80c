#pragma once

// A self-signed certificate for 127.0.0.1 and its key, made by openssl when a
// test runs, for the service's TLS.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tarnbolt::test {

// Writes cert.pem and key.pem into `folder`: an EC key when `ec`, else RSA.
// The key is readable by its owner alone. False when openssl failed.
inline bool makeCertificate(const QString &folder, bool ec = true)
{
    QStringList arguments{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-nodes"),
                          QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                          QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                          QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                          folder + QStringLiteral("/key.pem"), QStringLiteral("-out"),
                          folder + QStringLiteral("/cert.pem"), QStringLiteral("-newkey")};
    arguments << (ec ? QStringLiteral("ec") : QStringLiteral("rsa:2048"));
    if (ec)
        arguments << QStringLiteral("-pkeyopt") << QStringLiteral("ec_paramgen_curve:prime256v1");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return false;
    return QFile::setPermissions(folder + QStringLiteral("/key.pem"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace tarnbolt::test
