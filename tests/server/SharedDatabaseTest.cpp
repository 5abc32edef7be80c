// Two tarnbolt-server processes sharing one PostgreSQL: a session started on
// one is continued on the other; one bot's updates are read by one of them
// and reach a poll held on the other.

#include "server/FakeBotApi.h"
#include "server/FakeModel.h"
#include "server/ScratchPostgres.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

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

Json post(QNetworkAccessManager &network, const QString &url, const Json &body, const QString &token = {})
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = network.post(request, json::dump(body));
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
        *json::string(post(network, one + QStringLiteral("/v1/register"), Json{{"deviceHash", "shared"}}), "token");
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
        *json::string(post(network, two + QStringLiteral("/v1/register"), Json{{"deviceHash", "phone-owner"}}), "token");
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

} // namespace
} // namespace tarnbolt::test
