#pragma once

// Certificates for 127.0.0.1 and their keys, made by openssl when a test
// runs: a self-signed one, or one signed by an authority of the test's own.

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

// Writes an authority of the test's own (ca.pem, ca-key.pem) and a
// certificate for 127.0.0.1 that it signed (cert.pem, key.pem) into
// `folder`: a server whose certificate is trusted only where ca.pem is.
// False when openssl failed.
inline bool makeAuthorityAndCertificate(const QString &folder)
{
    const auto run = [](const QStringList &arguments) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), arguments);
        return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
    };
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const QString path = folder + u'/';
    return run(QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-days"), QStringLiteral("2"),
                           QStringLiteral("-subj"), QStringLiteral("/CN=Test Authority"), QStringLiteral("-keyout"),
                           path + QStringLiteral("ca-key.pem"), QStringLiteral("-out"), path + QStringLiteral("ca.pem")}
               + ec)
        && run(QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                           QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                           path + QStringLiteral("key.pem"), QStringLiteral("-out"), path + QStringLiteral("cert.csr")}
               + ec)
        && run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path + QStringLiteral("cert.csr"),
                QStringLiteral("-CA"), path + QStringLiteral("ca.pem"), QStringLiteral("-CAkey"),
                path + QStringLiteral("ca-key.pem"), QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-copy_extensions"), QStringLiteral("copy"), QStringLiteral("-out"),
                path + QStringLiteral("cert.pem")})
        && QFile::setPermissions(path + QStringLiteral("key.pem"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace tarnbolt::test
