#pragma once

// What the service keeps: devices (a hash of each one's token, never the
// token), agent sessions and their messages, error reports and activity.
//
// Storage is the interface the service uses; SqlStorage is its one
// implementation, over Qt Sql with SQLite (one file, the default) or
// PostgreSQL (several server processes share one database, so any of them
// can continue a session). The schema is versioned: opening a database runs
// every migration it has not seen yet, in order, each in a transaction.
//
// A Storage belongs to the thread that opened it.

#include "util/json/Json.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tarnbolt::server {

struct Device {
    QString deviceHash;   // what the client sent to /v1/register
    QByteArray tokenHash; // hex SHA-256 of its current bearer token
    bool approved = false;
    QDateTime created;
    QDateTime lastActive;
};

// One agent session: its state (a JSON object the session engine owns) and
// its chat messages, in order.
struct SessionRecord {
    QString id;
    QString deviceHash;
    Json state = Json::object();
    QList<Json> messages;
    int storedMessages = 0; // how many of `messages` the database holds
    QDateTime expiresAt;
};

class Storage {
public:
    virtual ~Storage() = default;

    // The newest schema version this build knows, and the database's.
    virtual int schemaVersion() = 0;

    virtual std::optional<Device> deviceByHash(const QString &deviceHash) = 0;
    virtual std::optional<Device> deviceByToken(const QByteArray &tokenHash) = 0;
    // Inserts or replaces the device with this deviceHash.
    virtual void saveDevice(const Device &device) = 0;
    virtual QList<Device> devices() = 0;
    // Answers whether a device with this hash (or unique hash prefix) was approved.
    virtual bool approveDevice(const QString &deviceHashOrPrefix) = 0;

    virtual void noteActive(const QString &deviceHash, const QDateTime &at) = 0;
    virtual int activityCount(const QString &deviceHash) = 0;
    virtual void addReports(const QString &deviceHash, const QList<Json> &reports, const QDateTime &at) = 0;
    virtual QList<Json> reports(const QString &deviceHash) = 0;

    // Writes the session's state, expiry and the messages past storedMessages
    // (then counts them stored).
    virtual void saveSession(SessionRecord &session) = 0;
    // The session when it exists and has not expired at `now`.
    virtual std::optional<SessionRecord> loadSession(const QString &id, const QDateTime &now) = 0;
    // Removes sessions expired at `now`; answers how many.
    virtual int removeExpiredSessions(const QDateTime &now) = 0;
};

struct StorageOptions {
    QString driver = QStringLiteral("QSQLITE"); // or "QPSQL"
    QString database;                           // SQLite: the file; PostgreSQL: the database name
    QString host;
    int port = 0;
    QString user;
    QString password;
};

// Opens the database and brings its schema up to date; nothing (and `error`
// set) when it cannot.
std::unique_ptr<Storage> openSqlStorage(const StorageOptions &options, QString *error);

// Hex SHA-256 of a token.
QByteArray hashToken(const QString &token);

} // namespace tarnbolt::server
