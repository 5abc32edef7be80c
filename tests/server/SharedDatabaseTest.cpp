// Two tarnbolt-server processes sharing one PostgreSQL: a session started on
// one is continued on the other; two requests for one session arriving at
// both at once run one step; a process killed mid-step leaves a lease that
// runs out; one bot's updates are read by one of them and reach a poll held
// on the other; a process that is stopped hands the reading over at once.

#include "server/FakeBotApi.h"
#include "server/FakeModel.h"
#include "server/ScratchPostgres.h"
#include "server/TestDevice.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <optional>

namespace tarnbolt::test {
namespace {

class ServerProcess {
public:
    explicit ServerProcess(const QString &config)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(TARNBOLT_SERVER_EXECUTABLE),
                        {QStringLiteral("--config"), config, QStringLiteral("--port"), QStringLiteral("0")});
    }
    ~ServerProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Asked to end (SIGTERM), as systemd stops it; true when it ended by itself.
    bool terminate()
    {
        m_process.terminate();
        return waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, std::chrono::seconds(10))
            && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    // Gone at once, as a crashed process is: nothing is let go.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    // The service's base URL once it listens; empty when it did not start.
    QString url()
    {
        static const QRegularExpression listening(QStringLiteral("listening on (http://\\S+)"));
        QByteArray out;
        waitUntil([&] {
            out += m_process.readAllStandardOutput();
            return out.contains('\n') || m_process.state() == QProcess::NotRunning;
        });
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(out));
        if (!match.hasMatch())
            ADD_FAILURE() << "the service did not start: " << m_process.readAllStandardError().toStdString();
        return match.captured(1);
    }

private:
    QProcess m_process;
};

QNetworkReply *postAsync(QNetworkAccessManager &network, const QString &url, const Json &body, const QString &token = {})
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return network.post(request, json::dump(body));
}

struct DatabaseAnswer {
    int status = 0;
    Json body;
};

DatabaseAnswer answerOf(QNetworkReply *reply)
{
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(60)));
    DatabaseAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                  json::parse(reply->readAll()).value_or(Json())};
    reply->deleteLater();
    return answer;
}

Json post(QNetworkAccessManager &network, const QString &url, const Json &body, const QString &token = {})
{
    QNetworkReply *reply = postAsync(network, url, body, token);
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(30)));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200) << url.toStdString();
    const Json answer = json::parse(reply->readAll()).value_or(Json());
    reply->deleteLater();
    return answer;
}

// The config file's "database" for one on the test's PostgreSQL.
Json databaseConfig(const server::StorageOptions &database)
{
    return Json{{"driver", "postgresql"},
                {"host", "127.0.0.1"},
                {"port", database.port},
                {"name", json::from(database.database)},
                {"user", json::from(database.user)}};
}

TEST(SharedDatabaseTest, ASecondProcessContinuesTheSession)
{
    QString whyNot;
    ScratchPostgres *cluster = ScratchPostgres::shared(&whyNot);
    if (!cluster)
        GTEST_SKIP() << whyNot.toStdString();
    const server::StorageOptions database = cluster->database();
    FakeModel model;
    const QString config = QDir(scratchDir()).filePath(QStringLiteral("shared-server.json"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json::dump(Json{
        {"model", Json{{"url", json::from(model.url())}, {"name", "fake"}}},
        {"database", databaseConfig(database)}}));
    file.close();

    ServerProcess first(config);
    ServerProcess second(config);
    const QString one = first.url();
    const QString two = second.url();
    ASSERT_FALSE(one.isEmpty());
    ASSERT_FALSE(two.isEmpty());
    QNetworkAccessManager network;

    model.toolCall(QStringLiteral("list_directory"), QStringLiteral(R"({"path":"~"})"));
    model.toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Listed on the second.","success":true})"));
    const QString token =
        *json::string(post(network, one + QStringLiteral("/v1/register"), registration(QStringLiteral("shared"))), "token");
    const Json started = post(network, one + QStringLiteral("/v1/agent"),
                              Json{{"instruction", "list"}, {"env", "Home folder: /home/x"}}, token);
    ASSERT_EQ(started["step"]["type"], "tools");
    const Json finished =
        post(network, two + QStringLiteral("/v1/agent"),
             Json{{"sessionId", started["sessionId"]},
                  {"toolResults", Json::array({Json{{"id", started["step"]["calls"][0]["id"]}, {"output", "a"}}})}},
             token);
    EXPECT_EQ(finished["step"]["args"]["summary"], "Listed on the second.");
    // The second process told the model the whole conversation the first one began.
    const Json messages = model.requests().back()["messages"];
    EXPECT_EQ(messages[1]["content"], "list");
    EXPECT_EQ(messages.back()["content"], "a");
}

// Two processes on one database, each session's lease short so that its
// renewal is needed while the model answers slowly; a device registered and
// a session started on the first, whose step waits for list_directory's
// result.
class SharedSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString whyNot;
        ScratchPostgres *cluster = ScratchPostgres::shared(&whyNot);
        if (!cluster)
            GTEST_SKIP() << whyNot.toStdString();
        database = cluster->database();
        const QString config = QDir(scratchDir()).filePath(QStringLiteral("leased-%1.json").arg(database.database));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json::dump(Json{{"model", Json{{"url", json::from(model.url())}, {"name", "fake"}}},
                                   {"database", databaseConfig(database)},
                                   {"sessionLeaseSeconds", 1}}));
        file.close();
        first = std::make_unique<ServerProcess>(config);
        second = std::make_unique<ServerProcess>(config);
        one = first->url();
        two = second->url();
        ASSERT_FALSE(one.isEmpty());
        ASSERT_FALSE(two.isEmpty());

        model.toolCall(QStringLiteral("list_directory"), QStringLiteral(R"({"path":"~"})"));
        token = *json::string(post(network, one + QStringLiteral("/v1/register"), registration(QStringLiteral("leased"))),
                              "token");
        const Json started = post(network, one + QStringLiteral("/v1/agent"),
                                  Json{{"instruction", "list"}, {"env", "Home folder: /home/x"}}, token);
        ASSERT_EQ(started["step"]["type"], "tools");
        sessionId = started["sessionId"];
        send = Json{{"sessionId", sessionId},
                    {"toolResults", Json::array({Json{{"id", started["step"]["calls"][0]["id"]}, {"output", "a"}}})}};
    }

    // Waits until the model was asked `calls` times in all.
    bool modelAsked(int calls)
    {
        return waitUntil([&] { return model.requests().size() >= calls; }, std::chrono::seconds(30));
    }

    // The session's conversation as the database holds it.
    QList<Json> storedMessages()
    {
        QString error;
        auto storage = server::openSqlStorage(database, &error);
        EXPECT_TRUE(storage) << error.toStdString();
        if (!storage)
            return {};
        std::optional<server::SessionRecord> session =
            storage->loadSession(*json::string(sessionId), QDateTime::currentDateTimeUtc());
        EXPECT_TRUE(session);
        return session ? session->messages : QList<Json>();
    }

    FakeModel model;
    server::StorageOptions database;
    std::unique_ptr<ServerProcess> first;
    std::unique_ptr<ServerProcess> second;
    QString one, two, token;
    QNetworkAccessManager network;
    Json sessionId;
    Json send;
};

// While the first process asks the model (for longer than several leases),
// the same send resent to the second one waits and gets the same answer,
// and a different request for the session (a reply) is refused as busy
// with 409, which the client does not resend. Either way the model is asked
// once and the conversation holds the step once.
class RequestsAtOnceTest : public SharedSessionTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(RequestsAtOnceTest, RunOneStep)
{
    const bool sameSend = QByteArray(GetParam()) == "sameSend";
    const Json secondRequest = sameSend ? send : Json{{"sessionId", sessionId}, {"reply", "stop"}};
    model.toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Listed once.","success":true})"));
    model.delayNext(std::chrono::seconds(4));
    QNetworkReply *working = postAsync(network, one + QStringLiteral("/v1/agent"), send, token);
    ASSERT_TRUE(modelAsked(2));
    const DatabaseAnswer other = answerOf(postAsync(network, two + QStringLiteral("/v1/agent"), secondRequest, token));
    const DatabaseAnswer answer = answerOf(working);

    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body["step"]["args"]["summary"], "Listed once.");
    if (sameSend) {
        EXPECT_EQ(other.status, 200) << other.body.dump();
        EXPECT_EQ(other.body, answer.body);
    } else {
        EXPECT_EQ(other.status, 409) << other.body.dump();
        EXPECT_EQ(other.body["error"]["message"], "This session is busy with another request.");
    }
    EXPECT_EQ(model.requests().size(), 2);
    const QList<Json> messages = storedMessages();
    // system, user, the list_directory call, its result, the finish call
    ASSERT_EQ(messages.size(), 5);
    EXPECT_EQ(messages[3]["role"], "tool");
    EXPECT_EQ(messages[3]["content"], "a");
    EXPECT_EQ(messages[4]["tool_calls"][0]["function"]["name"], "finish");
}

INSTANTIATE_TEST_SUITE_P(SharedDatabaseTest, RequestsAtOnceTest, ::testing::Values("sameSend", "reply"),
                         [](const ::testing::TestParamInfo<const char *> &request) { return std::string(request.param); });

// The first process dies while the model answers: its lease is never let
// go, runs out, and the same send resent to the second process is carried
// out there, once.
TEST_F(SharedSessionTest, ALeaseLeftByAKilledProcessRunsOut)
{
    model.toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Never seen.","success":true})"));
    model.delayNext(std::chrono::seconds(30));
    model.toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Taken over.","success":true})"));
    QNetworkReply *lost = postAsync(network, one + QStringLiteral("/v1/agent"), send, token);
    ASSERT_TRUE(modelAsked(2));
    first->kill();
    lost->abort();
    lost->deleteLater();

    const DatabaseAnswer answer = answerOf(postAsync(network, two + QStringLiteral("/v1/agent"), send, token));
    EXPECT_EQ(answer.status, 200) << answer.body.dump();
    EXPECT_EQ(answer.body["step"]["args"]["summary"], "Taken over.");
    EXPECT_EQ(model.requests().size(), 3);
    const QList<Json> messages = storedMessages();
    ASSERT_EQ(messages.size(), 5);
    EXPECT_EQ(messages[3]["content"], "a");
    EXPECT_EQ(messages[4]["tool_calls"][0]["function"]["name"], "finish");
}

// The process that does not read the bot's updates holds the device's poll;
// the other one queues the owner's message, and the database's announcement
// wakes the poll. Re-reading is off here, so nothing else could wake it
// before its 30 s hold ends (the test gives up well before that).
TEST(SharedDatabaseTest, APollHeldOnOneProcessWakesWhenTheOtherQueuesATelegramUpdate)
{
    QString whyNot;
    ScratchPostgres *cluster = ScratchPostgres::shared(&whyNot);
    if (!cluster)
        GTEST_SKIP() << whyNot.toStdString();
    const server::StorageOptions database = cluster->database();
    const QString token = QStringLiteral("55501:shared-bot");
    FakeBotApi bot(token);
    const QString config = QDir(scratchDir()).filePath(QStringLiteral("shared-telegram.json"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    file.write(json::dump(Json{
        {"telegram", Json{{"token", json::from(token)}, {"apiUrl", json::from(bot.url().toString())}, {"requerySeconds", 0}}},
        {"database", databaseConfig(database)}}));
    file.close();

    // The first process takes the bot's updates before the second starts.
    ServerProcess reader(config);
    ASSERT_FALSE(reader.url().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return bot.getUpdatesCalls() > 0; }, std::chrono::seconds(30)));
    ServerProcess other(config);
    const QString two = other.url();
    ASSERT_FALSE(two.isEmpty());

    QNetworkAccessManager network;
    const QString device =
        *json::string(post(network, two + QStringLiteral("/v1/register"), registration(QStringLiteral("phone-owner"))), "token");
    const QUrl link(*json::string(post(network, two + QStringLiteral("/v1/telegram/link"), Json::object(), device), "url"));
    const auto get = [&](const QString &path) {
        QNetworkRequest request{QUrl(two + path)};
        request.setRawHeader("Authorization", "Bearer " + device.toUtf8());
        return network.get(request);
    };
    const auto body = [](QNetworkReply *reply) {
        const Json answer = json::parse(reply->readAll()).value_or(Json());
        reply->deleteLater();
        return answer;
    };
    constexpr qint64 kOwner = 4242;
    bot.injectMessage(kOwner, QStringLiteral("/start ") + QUrlQuery(link).queryItemValue(QStringLiteral("start")));
    ASSERT_TRUE(waitUntil([&] {
        QNetworkReply *reply = get(QStringLiteral("/v1/telegram"));
        waitUntil([&] { return reply->isFinished(); });
        return body(reply).value("linked", false);
    }, std::chrono::seconds(30)));

    QNetworkReply *held = get(QStringLiteral("/v1/telegram/updates?after=0&wait=30"));
    bot.injectMessage(kOwner, QStringLiteral("free space?"));
    ASSERT_TRUE(waitUntil([&] { return held->isFinished(); }, std::chrono::seconds(15)));
    EXPECT_EQ(held->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    const Json woken = body(held);
    ASSERT_EQ(woken["updates"].size(), 1u) << woken.dump();
    EXPECT_EQ(woken["updates"][0]["update"]["message"]["text"], "free space?");
    // Only one process ever read the bot's updates.
    EXPECT_EQ(bot.conflicts(), 0);
}

// A stopped service lets the bot's getUpdates lease go, and a killed one
// leaves a lease whose holder is seen gone, so that the process that starts
// next (or runs beside it) reads the updates within seconds, not when the
// 90 s lease runs out. On SQLite and on PostgreSQL.
TEST(SharedDatabaseTest, AStoppedProcessHandsTheBotsUpdatesOverAtOnce)
{
    std::vector<std::pair<std::string, Json>> databases{
        {"sqlite", Json{{"driver", "sqlite"}, {"path", json::from(QDir(scratchDir()).filePath(QStringLiteral("handover.db")))}}}};
    QString whyNot;
    if (ScratchPostgres *cluster = ScratchPostgres::shared(&whyNot))
        databases.emplace_back("postgresql", databaseConfig(cluster->database()));
    for (const auto &[name, database] : databases) {
        const QString token = QStringLiteral("55502:handover-bot");
        FakeBotApi bot(token);
        const QString config = QDir(scratchDir()).filePath(QString::fromStdString("handover-" + name + ".json"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        file.write(json::dump(Json{
            {"telegram", Json{{"token", json::from(token)}, {"apiUrl", json::from(bot.url().toString())}}},
            {"database", database}}));
        file.close();

        // Stopped, with the next process beside it; killed (nothing let go),
        // with the next one started after it, as a restart does.
        for (const bool killed : {false, true}) {
            const std::string road = name + (killed ? " killed" : " stopped");
            std::optional<ServerProcess> reader(std::in_place, config);
            ASSERT_FALSE(reader->url().isEmpty()) << road;
            ASSERT_TRUE(waitUntil([&] { return bot.getUpdatesCalls() > 0; }, std::chrono::seconds(30))) << road;
            std::optional<ServerProcess> next;
            if (!killed) {
                next.emplace(config);
                ASSERT_FALSE(next->url().isEmpty()) << road;
                ASSERT_TRUE(reader->terminate()) << road;
            } else {
                reader->kill();
            }
            // The reader is gone: only the next process can call getUpdates now.
            const int before = bot.getUpdatesCalls();
            if (killed) {
                next.emplace(config);
                ASSERT_FALSE(next->url().isEmpty()) << road;
            }
            EXPECT_TRUE(waitUntil([&] { return bot.getUpdatesCalls() > before; }, std::chrono::seconds(5))) << road;
            EXPECT_EQ(bot.conflicts(), 0) << road;
        }
    }
}

} // namespace
} // namespace tarnbolt::test
