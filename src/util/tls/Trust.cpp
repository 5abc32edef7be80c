#include "util/tls/Trust.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>
#include <QtConcurrent/QtConcurrentRun>

namespace tarnbolt::tls {

namespace {

struct Reading {
    QMutex lock;
    bool started = false;
    QByteArray file;
    QByteArray folders;
    QFuture<int> future;
};

Reading &reading()
{
    static Reading shared;
    return shared;
}

int trustNamed(const QString &file, const QStringList &folders)
{
    QList<QSslCertificate> found;
    if (!file.isEmpty())
        found += readAuthorities(file);
    for (const QString &folder : folders)
        found += readAuthorities(folder);
    if (found.isEmpty())
        return 0;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(withSystemAuthorities(found));
    QSslConfiguration::setDefaultConfiguration(configuration);
    return int(found.size());
}

} // namespace

QList<QSslCertificate> readAuthorities(const QString &path)
{
    QList<QSslCertificate> found;
    if (QFileInfo(path).isDir())
        found = QSslCertificate::fromPath(QDir(path).filePath(QStringLiteral("*")), QSsl::Pem,
                                          QSslCertificate::PatternSyntax::Wildcard);
    else if (!path.isEmpty())
        found = QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    found.removeIf([](const QSslCertificate &certificate) { return certificate.isNull(); });
    return found;
}

QList<QSslCertificate> withSystemAuthorities(const QList<QSslCertificate> &extra)
{
    QList<QSslCertificate> all;
    QSet<QSslCertificate> seen;
    const auto add = [&](const QList<QSslCertificate> &certificates) {
        for (const QSslCertificate &certificate : certificates) {
            if (!seen.contains(certificate)) {
                seen.insert(certificate);
                all.append(certificate);
            }
        }
    };
    add(QSslConfiguration::defaultConfiguration().caCertificates());
    add(QSslConfiguration::systemCaCertificates());
    add(extra);
    return all;
}

QFuture<int> trustEnvironment()
{
    const QByteArray file = qgetenv("SSL_CERT_FILE");
    const QByteArray folders = qgetenv("SSL_CERT_DIR");
    Reading &shared = reading();
    const QMutexLocker locked(&shared.lock);
    if (shared.started && shared.file == file && shared.folders == folders)
        return shared.future;
    shared.started = true;
    shared.file = file;
    shared.folders = folders;
    if (file.isEmpty() && folders.isEmpty()) {
        shared.future = QtFuture::makeReadyFuture(0);
    } else {
        shared.future = QtConcurrent::run(trustNamed, QString::fromLocal8Bit(file),
                                          QString::fromLocal8Bit(folders).split(u':', Qt::SkipEmptyParts));
    }
    return shared.future;
}

void whenTrusted(QObject *context, std::function<void()> then)
{
    const QFuture<int> future = trustEnvironment();
    if (future.isFinished()) {
        then();
        return;
    }
    auto *watcher = new QFutureWatcher<int>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, then = std::move(then)] {
        watcher->deleteLater();
        then();
    });
    watcher->setFuture(future);
}

} // namespace tarnbolt::tls
