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
#include <QStringList>

#include <functional>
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

// A device's Telegram binding: the chat the relay sends to and the account
// that linked it.
// What taking a session's lease found.
enum class SessionLease {
    taken,              // the caller holds it now (taken, or its own renewed)
    heldForThisRequest, // another holder works on the same request
    heldForAnother,     // another holder works on a different request
    noSession,          // no such session of this device, or it expired
};

struct TelegramBinding {
    qint64 chatId = 0;
    qint64 accountId = 0;
    QString name;
};

class Storage {
public:
    virtual ~Storage() = default;

    // The newest schema version this build knows, and the database's.
    virtual int schemaVersion() = 0;
    // Gives back what the database's cache and its kept statements hold (when
    // the service is quiet).
    virtual void releaseMemory() {}

    virtual std::optional<Device> deviceByHash(const QString &deviceHash) = 0;
    virtual std::optional<Device> deviceByToken(const QByteArray &tokenHash) = 0;
    // Inserts or replaces the device with this deviceHash.
    virtual void saveDevice(const Device &device) = 0;
    virtual QList<Device> devices() = 0;
    // Answers whether a device with this hash (or unique hash prefix) was approved.
    virtual bool approveDevice(const QString &deviceHashOrPrefix) = 0;
    // Forgets the one device whose hash is this or begins with it, with its
    // token and Telegram link; its hash, or nothing when none or several match.
    virtual std::optional<QString> revokeDevice(const QString &deviceHashOrPrefix) = 0;
    // Forgets the devices still waiting for approval that registered before `before`.
    virtual int forgetWaitingDevices(const QDateTime &before) = 0;

    virtual void noteActive(const QString &deviceHash, const QDateTime &at) = 0;
    virtual int activityCount(const QString &deviceHash) = 0;
    virtual void addReports(const QString &deviceHash, const QList<Json> &reports, const QDateTime &at) = 0;
    virtual QList<Json> reports(const QString &deviceHash) = 0;

    // Writes the session's state, expiry and the messages past storedMessages
    // (then counts them stored), and lets any lease on it go.
    virtual void saveSession(SessionRecord &session) = 0;
    // The session when it exists and has not expired at `now`.
    virtual std::optional<SessionRecord> loadSession(const QString &id, const QDateTime &now) = 0;
    // The lease that keeps one process at a time working on a session, in a
    // column of the session's row, taken with one conditional update: by
    // `holder` (or renewed by it) until `until` when nobody else holds it or
    // the other holder's lease ran out before `now` (its process died).
    // `request` names the request the holder works on, so that another
    // process can tell a repeat of it from a different request. Saving the
    // session lets the lease go; so does releaseSession (by its holder only).
    virtual SessionLease leaseSession(const QString &id, const QString &deviceHash, const QString &holder,
                                      const QByteArray &request, const QDateTime &now, const QDateTime &until) = 0;
    virtual void releaseSession(const QString &id, const QString &holder) = 0;
    // Removes sessions expired at `now`; answers how many.
    virtual int removeExpiredSessions(const QDateTime &now) = 0;

    // Telegram relay. Link codes are single-use: takeTelegramCode answers the
    // device of a code not yet expired at `now` and removes the code.
    virtual void addTelegramCode(const QString &code, const QString &deviceHash, const QDateTime &expiresAt) = 0;
    virtual std::optional<QString> takeTelegramCode(const QString &code, const QDateTime &now) = 0;
    // A chat belongs to one device: binding it takes it (and drops the
    // queue) from any other, which is then marked (telegramLinkTaken).
    virtual void bindTelegram(const QString &deviceHash, const TelegramBinding &binding) = 0;
    // Removes the binding, the device's queued updates and its mark of a
    // link taken.
    virtual void unbindTelegram(const QString &deviceHash) = 0;
    virtual std::optional<TelegramBinding> telegramBinding(const QString &deviceHash) = 0;
    virtual std::optional<QString> deviceForTelegramChat(qint64 chatId) = 0;
    // The device's update queue, by Telegram's update id, each with the time
    // it was queued. Reading with `after` drops the updates up to it (the
    // device has them) and answers at most `limit` of the rest, oldest first.
    virtual void queueTelegramUpdate(const QString &deviceHash, qint64 id, const Json &update,
                                     const QDateTime &now) = 0;
    virtual QList<QPair<qint64, Json>> telegramUpdates(const QString &deviceHash, qint64 after, int limit) = 0;
    // Drops the updates queued before `before` and, past the newest `keep`,
    // the oldest; a device whose queue lost any it was never handed is
    // marked until takeTelegramQueueTrimmed answers (and clears) the mark.
    // Answers how many went.
    virtual int trimTelegramQueue(const QString &deviceHash, const QDateTime &before, int keep) = 0;
    // The updates up to `id` were handed to the device (it may not have
    // acknowledged them yet).
    virtual void noteTelegramHanded(const QString &deviceHash, qint64 id) = 0;
    virtual bool takeTelegramQueueTrimmed(const QString &deviceHash) = 0;
    // The callback queries (button taps) handed to a device, so that it may
    // answer those and no others. Noting them forgets those noted before `forgetBefore`.
    virtual void noteTelegramCallbacks(const QString &deviceHash, const QStringList &ids, const QDateTime &now,
                                       const QDateTime &forgetBefore) = 0;
    virtual bool telegramCallbackDelivered(const QString &deviceHash, const QString &id) = 0;
    // A device whose chat another device took by linking it (bindTelegram),
    // until the device links again or unlinks.
    virtual bool telegramLinkTaken(const QString &deviceHash) = 0;
    // Calls `queued` with the device whenever another process sharing the
    // database queues an update for it. False when the
    // database cannot tell (SQLite): then only a re-read finds what another
    // process queued.
    virtual bool watchTelegramQueue(std::function<void(const QString &deviceHash)> queued) = 0;
    // The getUpdates consumer lock, a lease in the database: true when
    // `holder` has it (taken or renewed) until `until`.
    virtual bool takeTelegramPoller(const QString &holder, const QDateTime &now, const QDateTime &until) = 0;
    // Lets the lease go at once (by its holder only).
    virtual void releaseTelegramPoller(const QString &holder) = 0;
    // The next getUpdates offset, kept with the lock.
    virtual qint64 telegramOffset() = 0;
    virtual void setTelegramOffset(qint64 offset) = 0;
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
