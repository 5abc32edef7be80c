// The service's storage on SQLite and on a PostgreSQL of the test's own:
// the schema, devices, sessions, reports.

#include "server/ScratchPostgres.h"
#include "server/service/LeaseHolder.h"
#include "server/service/Storage.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <gtest/gtest.h>

namespace tarnbolt::test {
namespace {

using namespace server;

class StorageTest : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        if (QByteArray(GetParam()) == "postgresql") {
            QString whyNot;
            ScratchPostgres *cluster = ScratchPostgres::shared(&whyNot);
            if (!cluster)
                GTEST_SKIP() << whyNot.toStdString();
            options = cluster->database();
        }
    }

    std::unique_ptr<Storage> open()
    {
        QString error;
        auto storage = openSqlStorage(options, &error);
        EXPECT_TRUE(storage) << error.toStdString();
        return storage;
    }

    StorageOptions options = sqliteFile();

    static StorageOptions sqliteFile()
    {
        StorageOptions sqlite;
        sqlite.database = QDir(scratchDir()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + ".db");
        return sqlite;
    }
    QDateTime at = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
};

// Opening runs the migrations once; a second open finds the schema current
// and the data kept.
TEST_P(StorageTest, SchemaIsMigratedOnceAndDataSurvives)
{
    {
        auto storage = open();
        EXPECT_EQ(storage->schemaVersion(), 5);
        storage->saveDevice(Device{QStringLiteral("dev"), hashToken(QStringLiteral("t")), true, at, at});
    }
    auto storage = open();
    EXPECT_EQ(storage->schemaVersion(), 5);
    ASSERT_TRUE(storage->deviceByToken(hashToken(QStringLiteral("t"))));
    EXPECT_EQ(storage->deviceByToken(hashToken(QStringLiteral("t")))->deviceHash, QStringLiteral("dev"));
}

// Devices: the token is found by its hash only, a new token replaces the
// old, approval by the whole hash or a unique prefix.
TEST_P(StorageTest, DevicesByTokenHashAndApproval)
{
    auto storage = open();
    storage->saveDevice(Device{QStringLiteral("aaa111"), hashToken(QStringLiteral("one")), false, at, at});
    storage->saveDevice(Device{QStringLiteral("aaa222"), hashToken(QStringLiteral("two")), false, at, at});
    EXPECT_FALSE(storage->deviceByToken("one"));
    storage->saveDevice(Device{QStringLiteral("aaa111"), hashToken(QStringLiteral("three")), false, at, at});
    EXPECT_FALSE(storage->deviceByToken(hashToken(QStringLiteral("one"))));
    EXPECT_TRUE(storage->deviceByToken(hashToken(QStringLiteral("three"))));
    EXPECT_EQ(storage->devices().size(), 2);

    EXPECT_FALSE(storage->approveDevice(QStringLiteral("aaa"))); // two match
    EXPECT_FALSE(storage->approveDevice(QStringLiteral("bbb")));
    EXPECT_FALSE(storage->approveDevice(QString()));
    EXPECT_TRUE(storage->approveDevice(QStringLiteral("aaa2")));
    EXPECT_TRUE(storage->deviceByHash(QStringLiteral("aaa222"))->approved);
    EXPECT_FALSE(storage->deviceByHash(QStringLiteral("aaa111"))->approved);
}

// Sessions: messages are appended across saves, in order; expired sessions
// are not found and are removed with their messages. Giving back memory when
// quiet (the kept statements and the cache go) between uses changes nothing.
TEST_P(StorageTest, SessionsKeepTheirMessagesUntilTheyExpire)
{
    auto storage = open();
    SessionRecord session;
    session.id = QStringLiteral("s1");
    session.deviceHash = QStringLiteral("dev");
    session.state["modelCalls"] = 1;
    session.messages = {Json{{"role", "system"}, {"content", "a"}}, Json{{"role", "user"}, {"content", "b"}}};
    session.expiresAt = at.addSecs(3300);
    storage->saveSession(session);
    EXPECT_EQ(session.storedMessages, 2);
    storage->releaseMemory();

    std::optional<SessionRecord> loaded = storage->loadSession(QStringLiteral("s1"), at);
    ASSERT_TRUE(loaded);
    loaded->messages.append(Json{{"role", "assistant"}, {"content", "c"}});
    loaded->state["modelCalls"] = 2;
    loaded->expiresAt = at.addSecs(6000);
    storage->saveSession(*loaded);
    storage->releaseMemory();

    loaded = storage->loadSession(QStringLiteral("s1"), at.addSecs(5000));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->messages.size(), 3);
    EXPECT_EQ(loaded->messages[2]["content"], "c");
    EXPECT_EQ(loaded->state["modelCalls"], 2);
    EXPECT_EQ(loaded->deviceHash, QStringLiteral("dev"));

    EXPECT_FALSE(storage->loadSession(QStringLiteral("s1"), at.addSecs(6000)));
    EXPECT_EQ(storage->removeExpiredSessions(at.addSecs(6000)), 1);
    EXPECT_EQ(storage->removeExpiredSessions(at.addSecs(6000)), 0);
}

// A session's lease: one holder at a time, renewed by its holder, taken over
// once it ran out, let go by its holder or by saving the session; the others
// learn whether the holder works on their request or another one.
TEST_P(StorageTest, ASessionLeaseHasOneHolderUntilItIsLetGoOrRunsOut)
{
    auto storage = open();
    SessionRecord session;
    session.id = QStringLiteral("s1");
    session.deviceHash = QStringLiteral("dev");
    session.messages = {Json{{"role", "user"}, {"content", "a"}}};
    session.expiresAt = at.addSecs(3300);
    storage->saveSession(session);
    const QString dev = QStringLiteral("dev");
    const QString a = QStringLiteral("process-a");
    const QString b = QStringLiteral("process-b");
    const auto lease = [&](const QString &id, const QString &device, const QString &holder, const char *request,
                           int atSecond, int untilSecond) {
        return storage->leaseSession(id, device, holder, request, at.addSecs(atSecond), at.addSecs(untilSecond));
    };

    struct Step {
        const char *what;
        QString id, device, holder;
        const char *request;
        int atSecond, untilSecond;
        SessionLease expected;
    };
    const QString s1 = QStringLiteral("s1");
    const Step steps[] = {
        {"a takes it", s1, dev, a, "send-1", 0, 60, SessionLease::taken},
        {"b repeats a's request", s1, dev, b, "send-1", 10, 70, SessionLease::heldForThisRequest},
        {"b asks something else", s1, dev, b, "reply-1", 10, 70, SessionLease::heldForAnother},
        {"another device", s1, QStringLiteral("other"), b, "send-1", 10, 70, SessionLease::noSession},
        {"no such session", QStringLiteral("s2"), dev, b, "send-1", 10, 70, SessionLease::noSession},
        {"a renews it", s1, dev, a, "send-1", 50, 110, SessionLease::taken},
        {"b before the renewed end", s1, dev, b, "send-1", 100, 160, SessionLease::heldForThisRequest},
        {"b after a's lease ran out", s1, dev, b, "send-1", 111, 171, SessionLease::taken},
        {"a comes back too late", s1, dev, a, "send-1", 120, 180, SessionLease::heldForThisRequest},
        {"an expired session", s1, dev, a, "send-1", 3300, 3360, SessionLease::noSession},
    };
    for (const Step &step : steps)
        EXPECT_EQ(lease(step.id, step.device, step.holder, step.request, step.atSecond, step.untilSecond),
                  step.expected)
            << step.what;

    // Only the holder lets it go.
    storage->releaseSession(s1, a);
    EXPECT_EQ(lease(s1, dev, a, "reply-1", 130, 190), SessionLease::heldForAnother);
    storage->releaseSession(s1, b);
    EXPECT_EQ(lease(s1, dev, a, "reply-1", 130, 190), SessionLease::taken);
    // Saving the session lets it go too, and keeps what was saved.
    std::optional<SessionRecord> loaded = storage->loadSession(s1, at.addSecs(130));
    ASSERT_TRUE(loaded);
    loaded->messages.append(Json{{"role", "assistant"}, {"content", "b"}});
    storage->saveSession(*loaded);
    EXPECT_EQ(lease(s1, dev, b, "send-2", 131, 191), SessionLease::taken);
    EXPECT_EQ(storage->loadSession(s1, at.addSecs(131))->messages.size(), 2);

    // A holder gone from this host (its process crashed, or its pid now
    // belongs to a later process) leaves the lease free at once; a live one,
    // or one of another host, keeps it until it runs out.
    const QString live = newLeaseHolder();
    QStringList parts = live.split(u'/');
    ASSERT_EQ(parts.size(), 5) << live.toStdString();
    parts[3] = QStringLiteral("1"); // this pid, but started at another time
    const QString gone = parts.join(u'/');
    const QString elsewhere = QStringLiteral("another-boot/4026531836/1/1/x");
    const Step holders[] = {
        {"a holder that is gone", s1, dev, gone, "send-3", 200, 260, SessionLease::taken},
        {"b at once after it", s1, dev, b, "send-3", 201, 261, SessionLease::taken},
        {"b's own lease stays", s1, dev, live, "send-4", 202, 262, SessionLease::heldForAnother},
        {"a live holder", s1, dev, live, "send-4", 262, 322, SessionLease::taken},
        {"a live holder keeps it", s1, dev, b, "send-4", 263, 323, SessionLease::heldForThisRequest},
        {"another host's holder", s1, dev, elsewhere, "send-5", 323, 383, SessionLease::taken},
        {"another host's holder keeps it", s1, dev, b, "send-5", 324, 384, SessionLease::heldForThisRequest},
    };
    for (const Step &step : holders)
        EXPECT_EQ(lease(step.id, step.device, step.holder, step.request, step.atSecond, step.untilSecond),
                  step.expected)
            << step.what;
}

// The SQLite file holds conversations and screenshots: readable by its owner
// alone (its journal too), in folders only the owner may enter when the
// service makes them; an existing file others could read is narrowed.
TEST(SqliteFileTest, TheDatabaseIsTheOwnersAlone)
{
    QTemporaryDir dir;
    StorageOptions options;
    options.database = dir.filePath(QStringLiteral("made/deeper/tarnbolt.db"));
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QString error;
    {
        auto storage = openSqlStorage(options, &error);
        ASSERT_TRUE(storage) << error.toStdString();
        const QDateTime at = QDateTime::currentDateTimeUtc();
        storage->saveDevice(Device{QStringLiteral("dev"), hashToken(QStringLiteral("t")), true, at, at});
        for (const QString &path : {options.database, options.database + QStringLiteral("-wal")}) {
            ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
            EXPECT_EQ(QFileInfo(path).permissions() & others, QFileDevice::Permissions()) << path.toStdString();
        }
        for (const QString &folder : {QStringLiteral("made"), QStringLiteral("made/deeper")})
            EXPECT_EQ(QFileInfo(dir.filePath(folder)).permissions() & others, QFileDevice::Permissions())
                << folder.toStdString();
    }
    ASSERT_TRUE(QFile::setPermissions(options.database, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                            | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    auto storage = openSqlStorage(options, &error);
    ASSERT_TRUE(storage) << error.toStdString();
    EXPECT_EQ(QFileInfo(options.database).permissions() & others, QFileDevice::Permissions());
    EXPECT_TRUE(storage->deviceByHash(QStringLiteral("dev")));
}

TEST_P(StorageTest, ReportsAndActivityAreKeptPerDevice)
{
    auto storage = open();
    storage->saveDevice(Device{QStringLiteral("dev"), hashToken(QStringLiteral("t")), true, at, at});
    storage->addReports(QStringLiteral("dev"), {Json{{"kind", "crash"}}, Json{{"kind", "insertFailed"}}}, at);
    storage->addReports(QStringLiteral("other"), {Json{{"kind", "crash"}}}, at);
    const QList<Json> reports = storage->reports(QStringLiteral("dev"));
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[1]["kind"], "insertFailed");
    storage->noteActive(QStringLiteral("dev"), at.addSecs(10));
    EXPECT_EQ(storage->activityCount(QStringLiteral("dev")), 1);
    EXPECT_EQ(storage->deviceByHash(QStringLiteral("dev"))->lastActive, at.addSecs(10));
}

// The Telegram relay's state: a code binds once and not after its expiry,
// a chat belongs to one device, the queue is read in order and `after`
// drops what the device has, one holder of the getUpdates lease at a time.
TEST_P(StorageTest, TelegramCodesBindingsQueueAndLease)
{
    auto storage = open();
    storage->addTelegramCode(QStringLiteral("c1"), QStringLiteral("dev"), at.addSecs(900));
    storage->addTelegramCode(QStringLiteral("c2"), QStringLiteral("dev"), at.addSecs(900));
    EXPECT_EQ(storage->takeTelegramCode(QStringLiteral("c1"), at), QStringLiteral("dev"));
    EXPECT_EQ(storage->takeTelegramCode(QStringLiteral("c1"), at), std::nullopt);
    EXPECT_EQ(storage->takeTelegramCode(QStringLiteral("c2"), at.addSecs(900)), std::nullopt);

    storage->bindTelegram(QStringLiteral("dev"), TelegramBinding{42, 42, QStringLiteral("Ada")});
    EXPECT_EQ(storage->deviceForTelegramChat(42), QStringLiteral("dev"));
    storage->bindTelegram(QStringLiteral("dev2"), TelegramBinding{42, 42, QStringLiteral("Ada")});
    EXPECT_EQ(storage->deviceForTelegramChat(42), QStringLiteral("dev2"));
    EXPECT_FALSE(storage->telegramBinding(QStringLiteral("dev")));

    storage->queueTelegramUpdate(QStringLiteral("dev2"), 12, Json{{"n", 2}}, at);
    storage->queueTelegramUpdate(QStringLiteral("dev2"), 11, Json{{"n", 1}}, at);
    const auto queued = storage->telegramUpdates(QStringLiteral("dev2"), 0, 100);
    ASSERT_EQ(queued.size(), 2);
    EXPECT_EQ(queued[0].first, 11);
    EXPECT_EQ(queued[1].second["n"], 2);
    EXPECT_EQ(storage->telegramUpdates(QStringLiteral("dev2"), 11, 100).size(), 1);
    storage->unbindTelegram(QStringLiteral("dev2"));
    EXPECT_TRUE(storage->telegramUpdates(QStringLiteral("dev2"), 0, 100).isEmpty());
    EXPECT_FALSE(storage->deviceForTelegramChat(42));

    EXPECT_TRUE(storage->takeTelegramPoller(QStringLiteral("a"), at, at.addSecs(90)));
    EXPECT_FALSE(storage->takeTelegramPoller(QStringLiteral("b"), at.addSecs(30), at.addSecs(120)));
    EXPECT_TRUE(storage->takeTelegramPoller(QStringLiteral("a"), at.addSecs(30), at.addSecs(120)));
    EXPECT_TRUE(storage->takeTelegramPoller(QStringLiteral("b"), at.addSecs(121), at.addSecs(211)));
    storage->setTelegramOffset(501);
    EXPECT_EQ(storage->telegramOffset(), 501);
    // Let go at shutdown, the lease is free at once; only its holder lets it go.
    storage->releaseTelegramPoller(QStringLiteral("a"));
    EXPECT_FALSE(storage->takeTelegramPoller(QStringLiteral("c"), at.addSecs(122), at.addSecs(212)));
    storage->releaseTelegramPoller(QStringLiteral("b"));
    EXPECT_TRUE(storage->takeTelegramPoller(QStringLiteral("c"), at.addSecs(122), at.addSecs(212)));
}

// A device's queue keeps a day's updates and the newest `keep`; losing any
// marks it once. A chat taken by another device marks the first and empties
// its queue. Only the taps handed to a device count as its own.
TEST_P(StorageTest, TelegramQueueBoundsTakenLinksAndTaps)
{
    auto storage = open();
    const QString dev = QStringLiteral("dev");
    storage->bindTelegram(dev, TelegramBinding{42, 42, QStringLiteral("Ada")});
    storage->queueTelegramUpdate(dev, 1, Json{{"n", 1}}, at.addSecs(-25 * 3600));
    for (qint64 id = 2; id <= 8; ++id)
        storage->queueTelegramUpdate(dev, id, Json{{"n", id}}, at.addSecs(-60));
    EXPECT_FALSE(storage->takeTelegramQueueTrimmed(dev));
    EXPECT_EQ(storage->trimTelegramQueue(dev, at.addSecs(-24 * 3600), 5), 3); // 1 for its age, 2 and 3 for the count
    const auto kept = storage->telegramUpdates(dev, 0, 3);
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept[0].first, 4);
    EXPECT_EQ(kept[2].first, 6);
    EXPECT_EQ(storage->trimTelegramQueue(dev, at.addSecs(-24 * 3600), 5), 0);
    EXPECT_TRUE(storage->takeTelegramQueueTrimmed(dev));
    EXPECT_FALSE(storage->takeTelegramQueueTrimmed(dev));
    // Updates handed to the device (not yet acknowledged) go unmarked when
    // dropped, by age or by count; one never handed marks the queue.
    storage->noteTelegramHanded(dev, 6);
    storage->queueTelegramUpdate(dev, 9, Json{{"n", 9}}, at.addSecs(-60));
    EXPECT_EQ(storage->trimTelegramQueue(dev, at.addSecs(-24 * 3600), 3), 3); // 4, 5 and 6, all handed
    EXPECT_FALSE(storage->takeTelegramQueueTrimmed(dev));
    EXPECT_EQ(storage->trimTelegramQueue(dev, at.addSecs(-30), 5), 3); // 7, 8 and 9 by age, never handed
    EXPECT_TRUE(storage->takeTelegramQueueTrimmed(dev));

    storage->noteTelegramCallbacks(dev, {QStringLiteral("cb1")}, at.addSecs(-2 * 86400), at.addSecs(-3 * 86400));
    storage->noteTelegramCallbacks(dev, {QStringLiteral("cb2"), QStringLiteral("cb3")}, at, at.addSecs(-86400));
    EXPECT_FALSE(storage->telegramCallbackDelivered(dev, QStringLiteral("cb1"))); // forgotten after a day
    EXPECT_TRUE(storage->telegramCallbackDelivered(dev, QStringLiteral("cb3")));
    EXPECT_FALSE(storage->telegramCallbackDelivered(QStringLiteral("dev2"), QStringLiteral("cb3")));

    EXPECT_FALSE(storage->telegramLinkTaken(dev));
    storage->bindTelegram(QStringLiteral("dev2"), TelegramBinding{42, 42, QStringLiteral("Ada")});
    EXPECT_TRUE(storage->telegramLinkTaken(dev));
    EXPECT_FALSE(storage->telegramLinkTaken(QStringLiteral("dev2")));
    EXPECT_TRUE(storage->telegramUpdates(dev, 0, 100).isEmpty());
    // Linking again (here another chat) clears the mark, and so does unlinking.
    storage->bindTelegram(dev, TelegramBinding{43, 43, QStringLiteral("Ada")});
    EXPECT_FALSE(storage->telegramLinkTaken(dev));
    storage->bindTelegram(dev, TelegramBinding{42, 42, QStringLiteral("Ada")});
    EXPECT_TRUE(storage->telegramLinkTaken(QStringLiteral("dev2")));
    storage->unbindTelegram(QStringLiteral("dev2"));
    EXPECT_FALSE(storage->telegramLinkTaken(QStringLiteral("dev2")));
}

INSTANTIATE_TEST_SUITE_P(Backends, StorageTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<const char *> &backend) {
                             return std::string(backend.param);
                         });

} // namespace
} // namespace tarnbolt::test
