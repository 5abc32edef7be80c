/*
 * Keeps devices, sessions, reports and the Telegram relay's state in SQLite or PostgreSQL.
 * openSqlStorage opens a connection, brings the schema up to date and hands out the storage.
 * Statements come from prepare and go through run, which turns a failure into an SqlError; changes
 * that belong together go through transaction, which rolls back when its body throws. Processes
 * sharing one database settle who gets a session or the poller by conditional UPDATEs and the
 * number of rows they changed. Times are whole seconds since the epoch, except the session leases,
 * which are in milliseconds.
 */
#include "server/service/Storage.h"

#include "server/service/LeaseHolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <stdexcept>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnbolt::server {

namespace {

// The channel a stored Telegram update is announced on (its payload: the device).
constexpr char kTelegramChannel[] = "tarnbolt_telegram";

// The schema, one step per version. A new version appends a step; a step
// once released never changes.
const char *const kMigrations[] = {
    // 1: devices, sessions and their messages, reports, activity.
    "CREATE TABLE devices (device_hash TEXT PRIMARY KEY, token_hash TEXT NOT NULL UNIQUE,"
    " approved INTEGER NOT NULL, created BIGINT NOT NULL, last_active BIGINT NOT NULL);"
    "CREATE TABLE sessions (id TEXT PRIMARY KEY, device_hash TEXT NOT NULL, state TEXT NOT NULL,"
    " expires_at BIGINT NOT NULL);"
    "CREATE INDEX sessions_expiry ON sessions (expires_at);"
    "CREATE TABLE messages (session_id TEXT NOT NULL, seq INTEGER NOT NULL, body TEXT NOT NULL,"
    " PRIMARY KEY (session_id, seq));"
    "CREATE TABLE reports (id BIGINT NOT NULL, device_hash TEXT NOT NULL, body TEXT NOT NULL,"
    " received BIGINT NOT NULL);"
    "CREATE TABLE activity (device_hash TEXT NOT NULL, at BIGINT NOT NULL);",
    // 2: the Telegram relay: link codes, bindings, per-device update queues,
    // the getUpdates consumer lease and offset.
    "CREATE TABLE telegram_codes (code TEXT PRIMARY KEY, device_hash TEXT NOT NULL, expires_at BIGINT NOT NULL);"
    "CREATE TABLE telegram_bindings (device_hash TEXT PRIMARY KEY, chat_id BIGINT NOT NULL UNIQUE,"
    " account_id BIGINT NOT NULL, name TEXT NOT NULL);"
    "CREATE TABLE telegram_updates (device_hash TEXT NOT NULL, id BIGINT NOT NULL, body TEXT NOT NULL,"
    " PRIMARY KEY (device_hash, id));"
    "CREATE TABLE telegram_poller (id INTEGER PRIMARY KEY, holder TEXT NOT NULL, lease_until BIGINT NOT NULL,"
    " next_offset BIGINT NOT NULL);"
    "INSERT INTO telegram_poller (id, holder, lease_until, next_offset) VALUES (1, '', 0, 0);",
    // 3: the lease of the process working on a session (milliseconds since
    // the epoch) and the request it works on.
    "ALTER TABLE sessions ADD COLUMN busy_by TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE sessions ADD COLUMN busy_until BIGINT NOT NULL DEFAULT 0;"
    "ALTER TABLE sessions ADD COLUMN busy_request TEXT NOT NULL DEFAULT '';",
    // 4: the relay's bounds: when each update was queued (seconds; 0 before
    // this version), the mark of a queue that lost updates, the button taps
    // handed to each device, and the devices whose chat another one took.
    "ALTER TABLE telegram_updates ADD COLUMN queued_at BIGINT NOT NULL DEFAULT 0;"
    "ALTER TABLE telegram_bindings ADD COLUMN trimmed INTEGER NOT NULL DEFAULT 0;"
    "CREATE TABLE telegram_callbacks (device_hash TEXT NOT NULL, id TEXT NOT NULL, at BIGINT NOT NULL,"
    " PRIMARY KEY (device_hash, id));"
    "CREATE TABLE telegram_taken (device_hash TEXT PRIMARY KEY, at BIGINT NOT NULL);",
    // 5: the newest update handed to each device (a trim that drops only
    // those does not count as lost).
    "ALTER TABLE telegram_bindings ADD COLUMN handed BIGINT NOT NULL DEFAULT 0;",
};

// Carries the driver's message when a statement or a transaction fails. openSqlStorage turns it
// into its error text; the storage's methods let it through to their caller.
class SqlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An invalid time is stored as 0, which fromSeconds reads back as the start of 1970, a valid time,
// so an unset time does not survive the round trip. Fractions of a second are dropped:
// 12:00:00.900 is kept as 12:00:00.
qint64 seconds(const QDateTime &at)
{
    return at.isValid() ? at.toSecsSinceEpoch() : 0;
}

QDateTime fromSeconds(qint64 value)
{
    return QDateTime::fromSecsSinceEpoch(value, Qt::UTC);
}

// A statement handed out by SqlStorage::prepare. When it goes it lets go of
// its result, so that a statement kept for the next use holds no read
// snapshot of the database in between (which would hide other processes'
// commits from this connection), and goes back to the kept ones (`home`).
class Statement : public QSqlQuery {
public:
    // `home` is null where statements are not kept; otherwise it points into the storage, so a
    // Statement must be gone before its SqlStorage is.
    Statement(QSqlQuery &&query, QHash<QString, QSqlQuery> *home, const QString &text)
        : QSqlQuery(std::move(query)), m_home(home), m_text(text)
    {
    }
    // Neither copied nor moved, as two objects would both hand the same query back. prepare can
    // still return one by value, because it is built directly in the caller's variable.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement()
    {
        finish();
        // When two statements of one text were in use at once, the first to go is kept and the
        // other is dropped.
        if (m_home && !m_home->contains(m_text))
            m_home->insert(m_text, std::move(static_cast<QSqlQuery &>(*this)));
    }

private:
    QHash<QString, QSqlQuery> *m_home;
    QString m_text;
};

// Owns one named connection, which its destructor removes. A Statement made inside a loop goes at
// the end of each turn, so on SQLite the next turn takes it back from the kept ones and the text
// is compiled once for the whole loop.
class SqlStorage final : public Storage {
public:
    explicit SqlStorage(QSqlDatabase db) : m_db(std::move(db)) {}
    ~SqlStorage() override
    {
        // The order matters: Qt wants no query and no QSqlDatabase copy left when removeDatabase
        // is called. So the listener and the kept statements go first, the name is read while m_db
        // still has it, and m_db is emptied before the name is given up.
        m_watching.reset();
        m_statements.clear();
        const QString name = m_db.connectionName();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }

    // Brings the schema up to date. Several processes may start at once on
    // one PostgreSQL: they take turns (an advisory lock), and each reads the
    // version again inside its transaction.
    void migrate()
    {
        const bool postgres = m_db.driverName() == u"QPSQL";
        if (postgres) {
            // Silences PostgreSQL's notice that schema_version already exists, which CREATE TABLE
            // IF NOT EXISTS would bring at later starts.
            exec("SET client_min_messages TO WARNING");
            // This lock belongs to the connection, not to a transaction: it lasts across the
            // several transactions of migrateLocked until it is unlocked explicitly, so both the
            // normal and the failing way out do that.
            exec("SELECT pg_advisory_lock(7715001)");
        }
        try {
            migrateLocked();
        } catch (...) {
            if (postgres)
                exec("SELECT pg_advisory_unlock(7715001)");
            throw;
        }
        if (postgres)
            exec("SELECT pg_advisory_unlock(7715001)");
    }

    // Applies the outstanding steps one per transaction, so a failure keeps the steps already done
    // and the next start goes on from there. The stored version is the number of steps applied and
    // so also the index of the next: at version 3 the loop runs kMigrations[3] and writes 4, then
    // runs kMigrations[4], writes 5 and stops.
    void migrateLocked()
    {
        exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        const int newest = int(std::size(kMigrations));
        for (;;) {
            if (!m_db.transaction())
                throw SqlError(m_db.lastError().text().toStdString());
            const int version = currentVersion();
            // A database whose version is above this program's newest is left as it is too.
            if (version >= newest) {
                m_db.commit();
                return;
            }
            try {
                // Each statement is sent by itself. The split knows nothing of SQL quoting, so a
                // step may not hold a semicolon inside a literal.
                for (const QString &statement :
                     QString::fromLatin1(kMigrations[version]).split(u';', Qt::SkipEmptyParts))
                    exec(statement);
                // The table keeps a single row. It is replaced in the same transaction as the
                // step, so the number and the tables change together or not at all.
                exec("DELETE FROM schema_version");
                Statement insert = prepare("INSERT INTO schema_version (version) VALUES (?)");
                insert.addBindValue(version + 1);
                run(insert);
            } catch (...) {
                m_db.rollback();
                throw;
            }
            if (!m_db.commit())
                throw SqlError(m_db.lastError().text().toStdString());
        }
    }

    int schemaVersion() override { return currentVersion(); }

    void releaseMemory() override
    {
        // The kept statements go too: each holds its last bound values, its
        // last row and SQLite's working memory, made anew at every use, so
        // after a busy spell they lie scattered over the pages the spell took
        // and keep those pages from being given back. The next use compiles
        // them again.
        m_statements.clear();
        // The statements went first, so what they held is free by the time SQLite shrinks its
        // caches. One in use right now is not in the hash, and is kept again when it goes.
        if (!isPostgres()) {
            QSqlQuery shrink(m_db);
            shrink.exec(QStringLiteral("PRAGMA shrink_memory"));
        }
    }

    std::optional<Device> deviceByHash(const QString &deviceHash) override
    {
        Statement query = prepare("SELECT device_hash, token_hash, approved, created, last_active FROM devices"
                                  " WHERE device_hash = ?");
        query.addBindValue(deviceHash);
        return firstDevice(query);
    }

    // token_hash is UNIQUE, so at most one device matches. The argument is the hash made by
    // hashToken, not the token itself.
    std::optional<Device> deviceByToken(const QByteArray &tokenHash) override
    {
        Statement query = prepare("SELECT device_hash, token_hash, approved, created, last_active FROM devices"
                                  " WHERE token_hash = ?");
        query.addBindValue(QString::fromLatin1(tokenHash));
        return firstDevice(query);
    }

    // Replaces the whole row, so approval, creation time and token become whatever `device` holds.
    // A token hash that another device already has breaks the UNIQUE constraint, and the rollback
    // brings the deleted row back.
    void saveDevice(const Device &device) override
    {
        transaction([&] {
            Statement remove = prepare("DELETE FROM devices WHERE device_hash = ?");
            remove.addBindValue(device.deviceHash);
            run(remove);
            Statement insert = prepare("INSERT INTO devices (device_hash, token_hash, approved, created, last_active)"
                                       " VALUES (?, ?, ?, ?, ?)");
            insert.addBindValue(device.deviceHash);
            insert.addBindValue(QString::fromLatin1(device.tokenHash));
            insert.addBindValue(device.approved ? 1 : 0);
            insert.addBindValue(seconds(device.created));
            insert.addBindValue(seconds(device.lastActive));
            run(insert);
        });
    }

    // Oldest first. `created` has whole seconds only, so device_hash settles the order of devices
    // made within the same second.
    QList<Device> devices() override
    {
        Statement query = prepare("SELECT device_hash, token_hash, approved, created, last_active FROM devices"
                                  " ORDER BY created, device_hash");
        run(query);
        QList<Device> list;
        while (query.next())
            list.append(readDevice(query));
        return list;
    }

    // The one device whose hash is this or begins with it.
    std::optional<QString> matchDevice(const QString &hashOrPrefix)
    {
        // Every hash begins with the empty string, so without this an empty argument would pick
        // the device of a database that has just one.
        if (hashOrPrefix.isEmpty())
            return std::nullopt;
        QList<Device> matches;
        for (const Device &device : devices()) {
            // A full match ends the search and wins over longer hashes that begin with the same
            // text. Otherwise the prefix must fit one device: with ab12 and ab34 stored, ab1 finds
            // the first, while ab fits both and so finds none.
            if (device.deviceHash == hashOrPrefix) {
                matches = {device};
                break;
            }
            if (device.deviceHash.startsWith(hashOrPrefix))
                matches.append(device);
        }
        if (matches.size() != 1)
            return std::nullopt;
        return matches.first().deviceHash;
    }

    // False when the text fits no device or several. Approving a device that is already approved
    // still answers true.
    bool approveDevice(const QString &hashOrPrefix) override
    {
        const std::optional<QString> hash = matchDevice(hashOrPrefix);
        if (!hash)
            return false;
        Statement update = prepare("UPDATE devices SET approved = 1 WHERE device_hash = ?");
        update.addBindValue(*hash);
        run(update);
        return true;
    }

    // Gives back the full hash, as the caller may have passed only a prefix. The Telegram rows go
    // first, in a transaction of their own; if that throws, the device's row is still there and
    // the call can be repeated.
    std::optional<QString> revokeDevice(const QString &hashOrPrefix) override
    {
        const std::optional<QString> hash = matchDevice(hashOrPrefix);
        if (!hash)
            return std::nullopt;
        unbindTelegram(*hash);
        Statement remove = prepare("DELETE FROM devices WHERE device_hash = ?");
        remove.addBindValue(*hash);
        run(remove);
        return hash;
    }

    // The comparison is strict, so a device made in the very second of `before` stays. Approved
    // devices are not touched, however old they are.
    int forgetWaitingDevices(const QDateTime &before) override
    {
        Statement remove = prepare("DELETE FROM devices WHERE approved = 0 AND created < ?");
        remove.addBindValue(seconds(before));
        run(remove);
        return remove.numRowsAffected();
    }

    // The activity row and last_active change in one transaction, so neither is stored without the
    // other.
    void noteActive(const QString &deviceHash, const QDateTime &at) override
    {
        transaction([&] {
            Statement insert = prepare("INSERT INTO activity (device_hash, at) VALUES (?, ?)");
            insert.addBindValue(deviceHash);
            insert.addBindValue(seconds(at));
            run(insert);
            Statement update = prepare("UPDATE devices SET last_active = ? WHERE device_hash = ?");
            update.addBindValue(seconds(at));
            update.addBindValue(deviceHash);
            run(update);
        });
    }

    int activityCount(const QString &deviceHash) override
    {
        Statement query = prepare("SELECT COUNT(*) FROM activity WHERE device_hash = ?");
        query.addBindValue(deviceHash);
        run(query);
        return query.next() ? query.value(0).toInt() : 0;
    }

    // Stores the whole batch or none of it. m_nextReport is not turned back on a rollback, so a
    // failed batch leaves a gap in the ids; they serve to order reports received within the same
    // second.
    void addReports(const QString &deviceHash, const QList<Json> &list, const QDateTime &at) override
    {
        transaction([&] {
            for (const Json &report : list) {
                Statement insert = prepare("INSERT INTO reports (id, device_hash, body, received) VALUES (?, ?, ?, ?)");
                insert.addBindValue(m_nextReport++);
                insert.addBindValue(deviceHash);
                insert.addBindValue(QString::fromUtf8(json::dump(report)));
                insert.addBindValue(seconds(at));
                run(insert);
            }
        });
    }

    QList<Json> reports(const QString &deviceHash) override
    {
        Statement query = prepare("SELECT body FROM reports WHERE device_hash = ? ORDER BY received, id");
        query.addBindValue(deviceHash);
        run(query);
        QList<Json> list;
        while (query.next()) {
            // A body that does not parse is left out, unlike in loadSession, where each row must
            // keep its place.
            if (std::optional<Json> value = json::parse(query.value(0).toString().toUtf8()))
                list.append(std::move(*value));
        }
        return list;
    }

    // Messages are only added: rows already stored are not written again, so a change made to an
    // earlier message in memory does not reach the database. With 5 stored and 7 in memory, the
    // loop writes seq 5 and 6.
    void saveSession(SessionRecord &session) override
    {
        transaction([&] {
            // One row per session, written over in place; saving a step lets
            // its lease go.
            Statement upsert = prepare(
                "INSERT INTO sessions (id, device_hash, state, expires_at) VALUES (?, ?, ?, ?)"
                " ON CONFLICT (id) DO UPDATE SET device_hash = excluded.device_hash, state = excluded.state,"
                " expires_at = excluded.expires_at, busy_by = '', busy_until = 0, busy_request = ''");
            upsert.addBindValue(session.id);
            upsert.addBindValue(session.deviceHash);
            upsert.addBindValue(QString::fromUtf8(json::dump(session.state)));
            upsert.addBindValue(seconds(session.expiresAt));
            run(upsert);
            for (int i = session.storedMessages; i < session.messages.size(); ++i) {
                Statement message = prepare("INSERT INTO messages (session_id, seq, body) VALUES (?, ?, ?)");
                message.addBindValue(session.id);
                message.addBindValue(i);
                message.addBindValue(QString::fromUtf8(json::dump(session.messages[i])));
                run(message);
            }
        });
        // Moved on only after the commit. When the transaction throws, the count still names the
        // rows really stored, and a second call writes the same messages without clashing on
        // (session_id, seq).
        session.storedMessages = int(session.messages.size());
    }

    // An expired session answers like one that does not exist, even before removeExpiredSessions
    // has deleted it: with expires_at 1000 it is found at second 999 and no longer at 1000.
    std::optional<SessionRecord> loadSession(const QString &id, const QDateTime &now) override
    {
        Statement query = prepare("SELECT device_hash, state, expires_at FROM sessions WHERE id = ? AND expires_at > ?");
        query.addBindValue(id);
        query.addBindValue(seconds(now));
        run(query);
        if (!query.next())
            return std::nullopt;
        SessionRecord session;
        session.id = id;
        session.deviceHash = query.value(0).toString();
        session.state = json::parse(query.value(1).toString().toUtf8()).value_or(Json::object());
        session.expiresAt = fromSeconds(query.value(2).toLongLong());
        Statement messages = prepare("SELECT body FROM messages WHERE session_id = ? ORDER BY seq");
        messages.addBindValue(id);
        run(messages);
        // An unreadable body becomes an empty object instead of being skipped, because the size of
        // this list is the next seq to write. With rows 0 to 4 and one skipped it would be 4, and
        // the next save would clash with the row that has that seq.
        while (messages.next())
            session.messages.append(json::parse(messages.value(0).toString().toUtf8()).value_or(Json::object()));
        session.storedMessages = int(session.messages.size());
        return session;
    }

    // The UPDATE checks and takes the lease in one statement, so when several processes ask at
    // once the database lets one win, and the number of changed rows tells which. Only when it
    // changed nothing is the row read to find out why. The same holder asking again renews its
    // lease and replaces the request noted with it.
    SessionLease leaseSession(const QString &id, const QString &deviceHash, const QString &holder,
                              const QByteArray &request, const QDateTime &now, const QDateTime &until) override
    {
        // A lease let go between the update and the look at who holds it is
        // free: tried again (a few times, as it may be taken and let go again
        // meanwhile), never answered as held for another request.
        for (int attempt = 0;; ++attempt) {
            // expires_at is in seconds and busy_until in milliseconds, hence the two forms of
            // `now`. With busy_until 5000 another holder is refused at 5000 and gets the lease at
            // 5001; a released lease has 0 and is free at once.
            Statement update = prepare("UPDATE sessions SET busy_by = ?, busy_until = ?, busy_request = ?"
                                       " WHERE id = ? AND device_hash = ? AND expires_at > ?"
                                       " AND (busy_until < ? OR busy_by = ?)");
            update.addBindValue(holder);
            update.addBindValue(until.toMSecsSinceEpoch());
            update.addBindValue(QString::fromLatin1(request));
            update.addBindValue(id);
            update.addBindValue(deviceHash);
            update.addBindValue(seconds(now));
            update.addBindValue(now.toMSecsSinceEpoch());
            update.addBindValue(holder);
            run(update);
            if (update.numRowsAffected() == 1)
                return SessionLease::taken;
            Statement query = prepare("SELECT busy_request, busy_by, busy_until FROM sessions"
                                      " WHERE id = ? AND device_hash = ? AND expires_at > ?");
            query.addBindValue(id);
            query.addBindValue(deviceHash);
            query.addBindValue(seconds(now));
            run(query);
            // A session that is missing, has expired or belongs to another device ends here, and
            // the answer does not tell which.
            if (!query.next())
                return SessionLease::noSession;
            const QString heldBy = query.value(1).toString();
            // The lease reads as free by now, so the UPDATE is worth another go. Attempts 0 to 2
            // loop back and attempt 3 goes on below, which bounds the loop at four tries.
            if (query.value(2).toLongLong() < now.toMSecsSinceEpoch() && attempt < 3)
                continue;
            // A holder gone from this host (it crashed) leaves the lease free at
            // once: taken from exactly that holder, so two takers cannot both win.
            if (leaseHolderIsGone(heldBy)) {
                Statement takeOver = prepare("UPDATE sessions SET busy_by = ?, busy_until = ?, busy_request = ?"
                                             " WHERE id = ? AND device_hash = ? AND busy_by = ?");
                takeOver.addBindValue(holder);
                takeOver.addBindValue(until.toMSecsSinceEpoch());
                takeOver.addBindValue(QString::fromLatin1(request));
                takeOver.addBindValue(id);
                takeOver.addBindValue(deviceHash);
                takeOver.addBindValue(heldBy);
                run(takeOver);
                if (takeOver.numRowsAffected() == 1)
                    return SessionLease::taken;
            }
            // Tells a repeat of the request being worked on from a different one, by comparing the
            // Latin-1 bytes it was stored as.
            return query.value(0).toString().toLatin1() == request ? SessionLease::heldForThisRequest
                                                                   : SessionLease::heldForAnother;
        }
    }

    // Changes nothing once the lease has passed to another holder, so a late release cannot free
    // someone else's. saveSession clears the lease too, so this is for work that ends without a
    // save.
    void releaseSession(const QString &id, const QString &holder) override
    {
        Statement update = prepare("UPDATE sessions SET busy_by = '', busy_until = 0, busy_request = ''"
                                   " WHERE id = ? AND busy_by = ?");
        update.addBindValue(id);
        update.addBindValue(holder);
        run(update);
    }

    // Messages have no expiry of their own and are found through their session's row, so they must
    // go before the sessions do; the other way round they would stay behind. The count returned is
    // of sessions, not of messages.
    int removeExpiredSessions(const QDateTime &now) override
    {
        int removed = 0;
        transaction([&] {
            Statement messages = prepare("DELETE FROM messages WHERE session_id IN"
                                         " (SELECT id FROM sessions WHERE expires_at <= ?)");
            messages.addBindValue(seconds(now));
            run(messages);
            Statement sessions = prepare("DELETE FROM sessions WHERE expires_at <= ?");
            sessions.addBindValue(seconds(now));
            run(sessions);
            removed = sessions.numRowsAffected();
        });
        return removed;
    }

    // The code is the primary key, so adding one that is already there throws SqlError and leaves
    // the first in place.
    void addTelegramCode(const QString &code, const QString &deviceHash, const QDateTime &expiresAt) override
    {
        Statement insert = prepare("INSERT INTO telegram_codes (code, device_hash, expires_at) VALUES (?, ?, ?)");
        insert.addBindValue(code);
        insert.addBindValue(deviceHash);
        insert.addBindValue(seconds(expiresAt));
        run(insert);
    }

    // Asking for a code uses it up, expired or not, but only one still running names its device:
    // with expires_at 1000 it is good at second 999 and no longer at 1000.
    std::optional<QString> takeTelegramCode(const QString &code, const QDateTime &now) override
    {
        std::optional<QString> device;
        transaction([&] {
            Statement query = prepare("SELECT device_hash, expires_at FROM telegram_codes WHERE code = ?");
            query.addBindValue(code);
            run(query);
            // This leaves only the lambda: the transaction still commits, with nothing changed,
            // and the method answers nothing.
            if (!query.next())
                return;
            if (query.value(1).toLongLong() > seconds(now))
                device = query.value(0).toString();
            Statement remove = prepare("DELETE FROM telegram_codes WHERE code = ? OR expires_at <= ?");
            remove.addBindValue(code);
            remove.addBindValue(seconds(now));
            run(remove);
            // Two processes reading one code: only the one that removed it binds.
            if (remove.numRowsAffected() < 1)
                device.reset();
        });
        return device;
    }

    // Links a device and a chat so that each has at most the other. If device A has chat 10 and B
    // has chat 20, binding B to 10 makes A a loser, deletes both old rows and inserts B with 10.
    // It all commits together, so no other connection sees the loser without its mark.
    void bindTelegram(const QString &deviceHash, const TelegramBinding &binding) override
    {
        transaction([&] {
            // The device that had this chat loses it, and its queue with it.
            Statement previous = prepare("SELECT device_hash FROM telegram_bindings WHERE chat_id = ? AND device_hash <> ?");
            previous.addBindValue(binding.chatId);
            previous.addBindValue(deviceHash);
            run(previous);
            QStringList losers;
            while (previous.next())
                losers.append(previous.value(0).toString());
            // chat_id is UNIQUE, so there is one loser at most. Its old mark is deleted before the
            // new one is written, because device_hash is the primary key of telegram_taken and a
            // second row would be refused.
            for (const QString &loser : losers) {
                for (const char *statement : {"DELETE FROM telegram_updates WHERE device_hash = ?",
                                              "DELETE FROM telegram_taken WHERE device_hash = ?"}) {
                    Statement remove = prepare(QString::fromLatin1(statement));
                    remove.addBindValue(loser);
                    run(remove);
                }
                Statement taken = prepare("INSERT INTO telegram_taken (device_hash, at) VALUES (?, ?)");
                taken.addBindValue(loser);
                taken.addBindValue(QDateTime::currentSecsSinceEpoch());
                run(taken);
                // A poll the loser holds on another process ends at once.
                if (isPostgres()) {
                    // PostgreSQL sends a notification only when its transaction commits, so a
                    // listener that looks at once finds the binding already changed.
                    Statement notify = prepare("SELECT pg_notify('" + QString::fromLatin1(kTelegramChannel) + "', ?)");
                    notify.addBindValue(loser);
                    run(notify);
                }
            }
            // A device that gets a chat again no longer counts as one whose chat was taken.
            Statement untaken = prepare("DELETE FROM telegram_taken WHERE device_hash = ?");
            untaken.addBindValue(deviceHash);
            run(untaken);
            // Both columns are unique, so the device's old chat and the chat's old device must go
            // before the insert. The new row starts with `trimmed` and `handed` at 0, even when
            // the same pair is linked again.
            Statement remove = prepare("DELETE FROM telegram_bindings WHERE device_hash = ? OR chat_id = ?");
            remove.addBindValue(deviceHash);
            remove.addBindValue(binding.chatId);
            run(remove);
            Statement insert = prepare("INSERT INTO telegram_bindings (device_hash, chat_id, account_id, name)"
                                       " VALUES (?, ?, ?, ?)");
            insert.addBindValue(deviceHash);
            insert.addBindValue(binding.chatId);
            insert.addBindValue(binding.accountId);
            insert.addBindValue(binding.name);
            run(insert);
        });
    }

    // The mark in telegram_taken goes too, so telegramLinkTaken answers false afterwards. A device
    // without any of these rows is no error.
    void unbindTelegram(const QString &deviceHash) override
    {
        transaction([&] {
            for (const char *statement : {"DELETE FROM telegram_bindings WHERE device_hash = ?",
                                          "DELETE FROM telegram_updates WHERE device_hash = ?",
                                          "DELETE FROM telegram_codes WHERE device_hash = ?",
                                          "DELETE FROM telegram_callbacks WHERE device_hash = ?",
                                          "DELETE FROM telegram_taken WHERE device_hash = ?"}) {
                Statement remove = prepare(QString::fromLatin1(statement));
                remove.addBindValue(deviceHash);
                run(remove);
            }
        });
    }

    std::optional<TelegramBinding> telegramBinding(const QString &deviceHash) override
    {
        Statement query = prepare("SELECT chat_id, account_id, name FROM telegram_bindings WHERE device_hash = ?");
        query.addBindValue(deviceHash);
        run(query);
        if (!query.next())
            return std::nullopt;
        return TelegramBinding{query.value(0).toLongLong(), query.value(1).toLongLong(), query.value(2).toString()};
    }

    std::optional<QString> deviceForTelegramChat(qint64 chatId) override
    {
        Statement query = prepare("SELECT device_hash FROM telegram_bindings WHERE chat_id = ?");
        query.addBindValue(chatId);
        run(query);
        if (!query.next())
            return std::nullopt;
        return query.value(0).toString();
    }

    // An update whose id is already queued for the device is replaced and gets a new queued_at, so
    // a repeat neither fails on the primary key nor appears twice.
    void queueTelegramUpdate(const QString &deviceHash, qint64 id, const Json &update, const QDateTime &now) override
    {
        transaction([&] {
            Statement remove = prepare("DELETE FROM telegram_updates WHERE device_hash = ? AND id = ?");
            remove.addBindValue(deviceHash);
            remove.addBindValue(id);
            run(remove);
            Statement insert =
                prepare("INSERT INTO telegram_updates (device_hash, id, body, queued_at) VALUES (?, ?, ?, ?)");
            insert.addBindValue(deviceHash);
            insert.addBindValue(id);
            insert.addBindValue(QString::fromUtf8(json::dump(update)));
            insert.addBindValue(seconds(now));
            run(insert);
            // Every process listening hears of it once the update is committed.
            if (isPostgres()) {
                Statement notify = prepare("SELECT pg_notify('" + QString::fromLatin1(kTelegramChannel) + "', ?)");
                notify.addBindValue(deviceHash);
                run(notify);
            }
        });
    }

    // False when the database is not PostgreSQL or the subscription fails; `queued` is then not
    // called. Otherwise it gets the hash of a device with a new update, and also that of a device
    // that lost its chat, since bindTelegram announces this on the same channel.
    bool watchTelegramQueue(std::function<void(const QString &deviceHash)> queued) override
    {
        if (!isPostgres())
            return false;
        QSqlDriver *driver = m_db.driver();
        if (!driver->subscribeToNotification(QString::fromLatin1(kTelegramChannel)))
            return false;
        // The connection to the driver's signal lasts as long as this object. A second call
        // replaces it, which ends the calls to the earlier callback.
        m_watching = std::make_unique<QObject>();
        QObject::connect(driver, &QSqlDriver::notification, m_watching.get(),
                         [queued = std::move(queued)](const QString &name, QSqlDriver::NotificationSource source,
                                                      const QVariant &payload) {
                             // This process's own updates it knows of already.
                             if (name == QLatin1String(kTelegramChannel) && source != QSqlDriver::SelfSource)
                                 queued(payload.toString());
                         });
        return true;
    }

    // `after` confirms what the caller already has: those updates are deleted, then the next ones
    // come back in order of id. With 5, 6 and 7 queued, `after` 5 deletes 5 and returns 6 and 7,
    // which stay queued until a later call confirms them. A negative limit counts as 0, which
    // returns nothing but still deletes.
    QList<QPair<qint64, Json>> telegramUpdates(const QString &deviceHash, qint64 after, int limit) override
    {
        Statement remove = prepare("DELETE FROM telegram_updates WHERE device_hash = ? AND id <= ?");
        remove.addBindValue(deviceHash);
        remove.addBindValue(after);
        run(remove);
        Statement query = prepare("SELECT id, body FROM telegram_updates WHERE device_hash = ? ORDER BY id LIMIT ?");
        query.addBindValue(deviceHash);
        query.addBindValue(std::max(0, limit));
        run(query);
        QList<QPair<qint64, Json>> list;
        // An unreadable body comes back as an empty object, so its id still reaches the caller and
        // can be confirmed.
        while (query.next())
            list.append(qMakePair(query.value(0).toLongLong(),
                         json::parse(query.value(1).toString().toUtf8()).value_or(Json::object())));
        return list;
    }

    // Bounds the queue by age first and then by count, and answers how many updates were deleted.
    // When one of them had an id above `handed`, the binding is marked as trimmed, for
    // takeTelegramQueueTrimmed to report.
    int trimTelegramQueue(const QString &deviceHash, const QDateTime &before, int keep) override
    {
        int dropped = 0;
        transaction([&] {
            // Only an update never handed to the device counts as lost.
            Statement handedQuery = prepare("SELECT handed FROM telegram_bindings WHERE device_hash = ?");
            handedQuery.addBindValue(deviceHash);
            run(handedQuery);
            // Without a binding this is 0, and the mark further down then finds no row to change.
            const qint64 handed = handedQuery.next() ? handedQuery.value(0).toLongLong() : 0;
            bool lost = false;
            // Updates queued before the queue kept its times (0) are left to the count.
            Statement unseenOld = prepare("SELECT 1 FROM telegram_updates WHERE device_hash = ? AND queued_at > 0"
                                          " AND queued_at < ? AND id > ? LIMIT 1");
            unseenOld.addBindValue(deviceHash);
            unseenOld.addBindValue(seconds(before));
            unseenOld.addBindValue(handed);
            run(unseenOld);
            lost = unseenOld.next();
            Statement old = prepare("DELETE FROM telegram_updates WHERE device_hash = ? AND queued_at > 0"
                                    " AND queued_at < ?");
            old.addBindValue(deviceHash);
            old.addBindValue(seconds(before));
            run(old);
            // Qt answers -1 when the number of rows is unknown, which must not lower the sum.
            dropped += std::max(0, old.numRowsAffected());
            // Skips the `keep` newest updates and finds the next one, the newest that has to go.
            // With ids 1 to 7 and keep 5 that is 2, so 1 and 2 are deleted; with five or fewer
            // queued there is no such row and nothing more is dropped.
            Statement cutoff = prepare("SELECT id FROM telegram_updates WHERE device_hash = ?"
                                       " ORDER BY id DESC LIMIT 1 OFFSET ?");
            cutoff.addBindValue(deviceHash);
            cutoff.addBindValue(std::max(0, keep));
            run(cutoff);
            if (cutoff.next()) {
                const qint64 last = cutoff.value(0).toLongLong();
                // `last` is the highest id dropped here, so one comparison covers them all: with
                // last 2, a `handed` of 2 means nothing was lost, and a `handed` of 1 means update
                // 2 was.
                lost = lost || last > handed;
                Statement excess = prepare("DELETE FROM telegram_updates WHERE device_hash = ? AND id <= ?");
                excess.addBindValue(deviceHash);
                excess.addBindValue(last);
                run(excess);
                dropped += std::max(0, excess.numRowsAffected());
            }
            if (lost) {
                Statement mark = prepare("UPDATE telegram_bindings SET trimmed = 1 WHERE device_hash = ?");
                mark.addBindValue(deviceHash);
                run(mark);
            }
        });
        return dropped;
    }

    // `handed` only moves forward. If handing out older updates again lowered it,
    // trimTelegramQueue would count updates the device has seen as lost.
    void noteTelegramHanded(const QString &deviceHash, qint64 id) override
    {
        Statement update = prepare("UPDATE telegram_bindings SET handed = ? WHERE device_hash = ? AND handed < ?");
        update.addBindValue(id);
        update.addBindValue(deviceHash);
        update.addBindValue(id);
        run(update);
    }

    // Reads the mark and clears it in one UPDATE, so a loss is told once and the next call answers
    // false until another trim sets it. The condition on `trimmed` is needed: without it the
    // device's row would count as changed at each call.
    bool takeTelegramQueueTrimmed(const QString &deviceHash) override
    {
        Statement update = prepare("UPDATE telegram_bindings SET trimmed = 0 WHERE device_hash = ? AND trimmed <> 0");
        update.addBindValue(deviceHash);
        run(update);
        return update.numRowsAffected() > 0;
    }

    // Old rows go first, for all devices and not just this one, which bounds the table. An id
    // noted before is deleted and written anew, so it is kept from `now` on and a repeat does not
    // break the primary key.
    void noteTelegramCallbacks(const QString &deviceHash, const QStringList &ids, const QDateTime &now,
                               const QDateTime &forgetBefore) override
    {
        transaction([&] {
            Statement forget = prepare("DELETE FROM telegram_callbacks WHERE at < ?");
            forget.addBindValue(seconds(forgetBefore));
            run(forget);
            for (const QString &id : ids) {
                Statement remove = prepare("DELETE FROM telegram_callbacks WHERE device_hash = ? AND id = ?");
                remove.addBindValue(deviceHash);
                remove.addBindValue(id);
                run(remove);
                Statement insert = prepare("INSERT INTO telegram_callbacks (device_hash, id, at) VALUES (?, ?, ?)");
                insert.addBindValue(deviceHash);
                insert.addBindValue(id);
                insert.addBindValue(seconds(now));
                run(insert);
            }
        });
    }

    // True until the row is dropped, either for its age by noteTelegramCallbacks or with the whole
    // link by unbindTelegram.
    bool telegramCallbackDelivered(const QString &deviceHash, const QString &id) override
    {
        Statement query = prepare("SELECT 1 FROM telegram_callbacks WHERE device_hash = ? AND id = ?");
        query.addBindValue(deviceHash);
        query.addBindValue(id);
        run(query);
        return query.next();
    }

    // True from when bindTelegram gave this device's chat to another one until this device is
    // bound again or unbound.
    bool telegramLinkTaken(const QString &deviceHash) override
    {
        Statement query = prepare("SELECT 1 FROM telegram_taken WHERE device_hash = ?");
        query.addBindValue(deviceHash);
        run(query);
        return query.next();
    }

    // The lease is the single row with id 1 that the second migration inserts. As in leaseSession,
    // the UPDATE checks and takes in one statement, and the present holder renews by the same
    // call. Times are whole seconds here: with lease_until 1000 another holder is refused at 1000
    // and gets the lease at 1001.
    bool takeTelegramPoller(const QString &holder, const QDateTime &now, const QDateTime &until) override
    {
        Statement update = prepare("UPDATE telegram_poller SET holder = ?, lease_until = ? WHERE id = 1"
                                   " AND (holder = ? OR lease_until < ?)");
        update.addBindValue(holder);
        update.addBindValue(seconds(until));
        update.addBindValue(holder);
        update.addBindValue(seconds(now));
        run(update);
        if (update.numRowsAffected() == 1)
            return true;
        // A holder gone from this host (killed, crashed) leaves the lease
        // free at once: taken from exactly that holder, so two takers cannot
        // both win.
        Statement query = prepare("SELECT holder FROM telegram_poller WHERE id = 1");
        run(query);
        if (!query.next())
            return false;
        const QString heldBy = query.value(0).toString();
        // An empty holder means the lease was released between the UPDATE and this look. The
        // answer is still false; a later call can take it through the UPDATE above.
        if (heldBy.isEmpty() || !leaseHolderIsGone(heldBy))
            return false;
        Statement takeOver = prepare("UPDATE telegram_poller SET holder = ?, lease_until = ? WHERE id = 1 AND holder = ?");
        takeOver.addBindValue(holder);
        takeOver.addBindValue(seconds(until));
        takeOver.addBindValue(heldBy);
        run(takeOver);
        return takeOver.numRowsAffected() == 1;
    }

    // next_offset stays in the row, so the next holder goes on where this one stopped. A holder
    // whose lease has already passed to another changes nothing.
    void releaseTelegramPoller(const QString &holder) override
    {
        Statement update = prepare("UPDATE telegram_poller SET holder = '', lease_until = 0 WHERE id = 1 AND holder = ?");
        update.addBindValue(holder);
        run(update);
    }

    qint64 telegramOffset() override
    {
        Statement query = prepare("SELECT next_offset FROM telegram_poller WHERE id = 1");
        run(query);
        return query.next() ? query.value(0).toLongLong() : 0;
    }

    void setTelegramOffset(qint64 offset) override
    {
        Statement update = prepare("UPDATE telegram_poller SET next_offset = ? WHERE id = 1");
        update.addBindValue(offset);
        run(update);
    }

    // The id the next report gets. openSqlStorage sets it after migrate, since the reports table
    // must exist before its greatest id can be read.
    qint64 m_nextReport = 0;

private:
    bool isPostgres() const { return m_db.driverName() == u"QPSQL"; }

    // No row yet means version 0, with no step applied. The statement goes on return, so no read
    // is left open when migrateLocked starts changing tables.
    int currentVersion()
    {
        Statement query = prepare("SELECT version FROM schema_version");
        run(query);
        return query.next() ? query.value(0).toInt() : 0;
    }

    // SQLite's statements are compiled once and kept: compiling them anew
    // for every request took about a tenth of the service's time under many
    // sessions at once. One in use is not kept meanwhile, so a second use of
    // the same text at once compiles one of its own.
    Statement prepare(const QString &text)
    {
        // Null on other drivers, whose statements are compiled for each use and dropped after it.
        QHash<QString, QSqlQuery> *home = m_db.driverName() == u"QSQLITE" ? &m_statements : nullptr;
        if (home) {
            if (const auto kept = home->find(text); kept != home->end()) {
                QSqlQuery query = std::move(*kept);
                home->erase(kept);
                return Statement(std::move(query), home, text);
            }
        }
        QSqlQuery query(m_db);
        if (!query.prepare(text))
            throw SqlError(query.lastError().text().toStdString());
        return Statement(std::move(query), home, text);
    }

    // Throws instead of returning a result, so a failure inside a transaction's body rolls the
    // whole of it back.
    void run(QSqlQuery &query)
    {
        if (!query.exec())
            throw SqlError(query.lastError().text().toStdString());
    }

    // For statements without parameters that run rarely, so it goes past the kept ones. The text
    // is added to the message to show which statement of a migration failed.
    void exec(const QString &text)
    {
        QSqlQuery query(m_db);
        if (!query.exec(text))
            throw SqlError((query.lastError().text() + QStringLiteral(": ") + text).toStdString());
    }

    // Does not nest: SQLite refuses a second BEGIN, and on PostgreSQL the inner commit would end
    // the outer transaction early. So a body must not call a method that opens its own, such as
    // unbindTelegram. Statements made in the body have let go of their results before the commit.
    template <typename F>
    void transaction(F &&body)
    {
        if (!m_db.transaction())
            throw SqlError(m_db.lastError().text().toStdString());
        try {
            body();
        } catch (...) {
            m_db.rollback();
            throw;
        }
        if (!m_db.commit())
            throw SqlError(m_db.lastError().text().toStdString());
    }

    // Takes the columns by position, so a SELECT read through this must list device_hash,
    // token_hash, approved, created and last_active in that order.
    static Device readDevice(const QSqlQuery &query)
    {
        Device device;
        device.deviceHash = query.value(0).toString();
        device.tokenHash = query.value(1).toString().toLatin1();
        device.approved = query.value(2).toInt() != 0;
        device.created = fromSeconds(query.value(3).toLongLong());
        device.lastActive = fromSeconds(query.value(4).toLongLong());
        return device;
    }

    std::optional<Device> firstDevice(QSqlQuery &query)
    {
        run(query);
        if (!query.next())
            return std::nullopt;
        return readDevice(query);
    }

    QSqlDatabase m_db;
    // The statements compiled so far and not in use, by their text (SQLite
    // only).
    QHash<QString, QSqlQuery> m_statements;
    // The connection of the notifications heard (PostgreSQL only).
    std::unique_ptr<QObject> m_watching;
};

} // namespace

// Gives 64 lower-case hexadecimal digits. The same token gives the same text each time, which is
// what lets deviceByToken find it by plain equality.
QByteArray hashToken(const QString &token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex();
}

namespace {

// The SQLite file holds conversations, command output and screenshots: it
// and its journal files are readable by the owner alone, in a folder only
// the owner may enter when the service makes it. An existing file is
// narrowed; the journal files SQLite makes take the database file's mode.
bool prepareSqliteFile(const QString &path, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // These name no plain path, so there is no file or folder to make or narrow beforehand.
    if (path.isEmpty() || path == u":memory:" || path.startsWith(u"file:"))
        return true;
    const QFileInfo info(path);
    // Missing folders are made one level at a time, each 0700.
    QStringList missing;
    // Walks up until a folder exists, putting each missing one in front, so the list runs from the
    // outermost inwards: for /srv/a/b/x.db with only /srv there, it holds /srv/a and /srv/a/b. The
    // check for / ends the walk at the root, whose parent is itself.
    for (QString folder = info.absolutePath(); !QFileInfo::exists(folder);
         folder = QFileInfo(folder).absolutePath()) {
        missing.prepend(folder);
        if (folder == u"/")
            break;
    }
    for (const QString &folder : missing) {
        // The permissions are set separately because what mkdir gives depends on the process's
        // umask. A folder that existed before keeps its own.
        if (!QDir().mkdir(folder)
            || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return fail(QStringLiteral("Cannot make the folder %1.").arg(folder));
    }
    const QByteArray native = QFile::encodeName(info.absoluteFilePath());
    // Made here before SQLite opens it, so a new file starts out with the narrow mode. The mode
    // given to open counts only for a new file; fchmod below narrows one that exists.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(QStringLiteral("Cannot open %1: %2").arg(info.absoluteFilePath(), QString::fromLocal8Bit(strerror(errno))));
    const bool narrowed = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!narrowed)
        return fail(QStringLiteral("Cannot make %1 readable by its owner alone.").arg(info.absoluteFilePath()));
    // An earlier run may have left these behind with a wider mode, which narrowing the database
    // file alone would not change.
    for (const char *suffix : {"-wal", "-shm", "-journal"}) {
        const QByteArray journal = native + suffix;
        ::chmod(journal.constData(), 0600); // absent files are fine
    }
    return true;
}

} // namespace

// Answers null, with the reason in `error` when given, if the file, the driver, the connection or
// the schema fails. Until the storage exists, this function must give up the connection's name
// itself; from then on the storage's destructor does.
std::unique_ptr<Storage> openSqlStorage(const StorageOptions &options, QString *error)
{
    if (options.driver == u"QSQLITE" && !prepareSqliteFile(options.database, error))
        return nullptr;
    // A name of its own for each storage lets one process hold several: Qt replaces a connection
    // when another is added under the same name.
    const QString name = QStringLiteral("tarnbolt-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase db = QSqlDatabase::addDatabase(options.driver, name);
    if (!db.isValid()) {
        if (error)
            *error = QStringLiteral("The database driver %1 is not installed.").arg(options.driver);
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return nullptr;
    }
    db.setDatabaseName(options.database);
    // Options left empty, or a port of 0, are not passed on, which leaves the driver its own
    // defaults.
    if (!options.host.isEmpty())
        db.setHostName(options.host);
    if (options.port > 0)
        db.setPort(options.port);
    if (!options.user.isEmpty())
        db.setUserName(options.user);
    if (!options.password.isEmpty())
        db.setPassword(options.password);
    if (!db.open()) {
        // Read before db is emptied, since the message belongs to the connection.
        if (error)
            *error = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return nullptr;
    }
    auto storage = std::make_unique<SqlStorage>(db);
    try {
        if (options.driver == u"QSQLITE") {
            // The journal mode stays with the database file, while the other two settings hold for
            // this connection only and so are needed at each opening.
            QSqlQuery pragma(db);
            pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            // With the write-ahead log this keeps the database whole after a
            // crash or power loss, losing at most the last commits, without a
            // disk flush on every one.
            pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
            // A statement that meets another connection's lock waits up to 5 seconds for it before
            // it fails.
            pragma.exec(QStringLiteral("PRAGMA busy_timeout=5000"));
        }
        storage->migrate();
        QSqlQuery last(db);
        // Over an empty table MAX gives one row holding NULL, which reads as 0, so the first
        // report gets 1; with 41 as the greatest id the next gets 42.
        if (last.exec(QStringLiteral("SELECT MAX(id) FROM reports")) && last.next())
            storage->m_nextReport = last.value(0).toLongLong() + 1;
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        db = QSqlDatabase(); // the storage's connection is the last one left when it goes
        return nullptr;
    }
    return storage;
}

} // namespace tarnbolt::server
