/*
 * Adds the PEM certificates that two environment variables name to Qt's default TLS configuration.
 * `whenTrusted` asks `trustEnvironment`, which compares the variables with those of the last
 * request and either answers the future it already has or starts `trustNamed` on a pool thread.
 * The shared `Reading`, guarded by its lock, holds that future and the number that tells a current
 * reading from an overtaken one.
 */
#include "util/tls/Trust.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace tarnbolt::tls {

namespace {

struct Reading {
    QMutex lock;
    bool started = false;
    QByteArray file;
    QByteArray folders;
    QFuture<int> future;
    int generation = 0; // of the latest reading: an older one that ends late changes nothing
    // The default configuration before the variables first named anything:
    // what a later reading builds on, and what trusting nothing returns to.
    std::optional<QSslConfiguration> before;
};

Reading &reading()
{
    static Reading shared;
    return shared;
}

// The certificates in their order, without repeats.
QList<QSslCertificate> distinct(const QList<QSslCertificate> &certificates)
{
    QList<QSslCertificate> all;
    QSet<QSslCertificate> seen;
    for (const QSslCertificate &certificate : certificates) {
        if (!seen.contains(certificate)) {
            seen.insert(certificate);
            all.append(certificate);
        }
    }
    return all;
}

// Lets the default configuration trust what the variables name now, and no
// longer what they named before (a variable unset or changed).
int trustNamed(const QString &file, const QStringList &folders, int generation)
{
    // The slow reading is done before the lock is taken, so that callers of `trustEnvironment` do
    // not wait for the disk.
    QList<QSslCertificate> found;
    if (!file.isEmpty())
        found += readAuthorities(file);
    for (const QString &folder : folders)
        found += readAuthorities(folder);
    Reading &shared = reading();
    QSslConfiguration configuration;
    {
        const QMutexLocker locked(&shared.lock);
        if (!shared.before)
            shared.before = QSslConfiguration::defaultConfiguration();
        configuration = *shared.before;
    }
    if (!found.isEmpty())
        configuration.setCaCertificates(
            distinct(configuration.caCertificates() + QSslConfiguration::systemCaCertificates() + found));
    const QMutexLocker locked(&shared.lock);
    if (shared.generation == generation)
        QSslConfiguration::setDefaultConfiguration(configuration);
    // Counts what was read, repeats included: a certificate that the system's store also holds
    // still adds one.
    return int(found.size());
}

} // namespace

QList<QSslCertificate> readAuthorities(const QString &path)
{
    QList<QSslCertificate> found;
    // A single file's path is matched as written, so a `*` or `[` in its name is not taken as a
    // pattern.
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
    return distinct(QSslConfiguration::defaultConfiguration().caCertificates() + QSslConfiguration::systemCaCertificates()
                    + extra);
}

QFuture<int> trustEnvironment()
{
    const QByteArray file = qgetenv("SSL_CERT_FILE");
    const QByteArray folders = qgetenv("SSL_CERT_DIR");
    Reading &shared = reading();
    const QMutexLocker locked(&shared.lock);
    // Without `started`, a first call with both variables unset would match the empty fields and
    // answer a future that was never set.
    if (shared.started && shared.file == file && shared.folders == folders)
        return shared.future;
    shared.started = true;
    shared.file = file;
    shared.folders = folders;
    // Raised even when nothing is named now: if reading 1 still runs when the variables are unset,
    // the number becomes 2 and reading 1 cannot put its certificates back.
    const int generation = ++shared.generation;
    if (file.isEmpty() && folders.isEmpty()) {
        // Nothing to read; what an earlier setting named is trusted no more.
        if (shared.before)
            QSslConfiguration::setDefaultConfiguration(*shared.before);
        shared.future = QtFuture::makeReadyFuture(0);
    } else {
        shared.future = QtConcurrent::run(trustNamed, QString::fromLocal8Bit(file),
                                          QString::fromLocal8Bit(folders).split(u':', Qt::SkipEmptyParts), generation);
    }
    return shared.future;
}

void whenTrusted(QObject *context, std::function<void()> then)
{
    const QFuture<int> future = trustEnvironment();
    // Here `then` runs before this function returns, in the other case after it, so callers have
    // to allow for both orders.
    if (future.isFinished()) {
        then();
        return;
    }
    auto *watcher = new QFutureWatcher<int>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, then = std::move(then)] {
        watcher->deleteLater();
        then();
    });
    // Set only after the connection is made, so that a reading that ends in between is not missed.
    watcher->setFuture(future);
}

} // namespace tarnbolt::tls
