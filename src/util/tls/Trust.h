#pragma once

// The authorities that TLS connections trust: the system's, and beside them
// those that SSL_CERT_FILE (a PEM file) and SSL_CERT_DIR (folders of PEM
// files, separated by colons) name, so that a server with a certificate of
// its own, or of the user's own authority, is trusted without changing the
// machine's store.
//
// Where the variables name a whole store (on many managed machines they
// point at the system's, hundreds of files), reading them takes most of a
// second, so nothing is read at start: the first TLS connection asks for
// them, they are read once on a worker thread, and the connection goes out
// when they are in the default configuration (QSslConfiguration::
// defaultConfiguration()). Naming authorities ends Qt's loading of the
// system's on demand, so the system's are read then too.
//
//   tls::whenTrusted(socket, [socket] {
//       socket->setSslConfiguration(QSslConfiguration::defaultConfiguration());
//       socket->connectToHostEncrypted(host, port);
//   });

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <functional>

namespace tarnbolt::tls {

// Starts reading what the variables name (when they name anything not read
// yet: a change of either reads again) and answers the reading's future;
// once it has finished, the default configuration trusts what they name and
// no longer what they named before, and its result is how many certificates
// they added. Finished at once when neither is set. Any thread.
QFuture<int> trustEnvironment();

// Runs `then` once the default configuration trusts what the variables name:
// at once when it already does (or neither is set), else on `context`'s
// thread when the reading ends; never when `context` is gone first. Call it
// on `context`'s thread.
void whenTrusted(QObject *context, std::function<void()> then);

// The certificates of a PEM file, or of every file of a folder; nothing for
// what cannot be read. Reads the disk: off the main thread.
QList<QSslCertificate> readAuthorities(const QString &path);

// The default configuration's authorities, the system's and `extra` together,
// without repeats. Reads the system's store: off the main thread.
QList<QSslCertificate> withSystemAuthorities(const QList<QSslCertificate> &extra);

} // namespace tarnbolt::tls
