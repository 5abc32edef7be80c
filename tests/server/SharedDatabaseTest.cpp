// Two tarnbolt-server processes sharing one PostgreSQL: a session started on
// one is continued on the other.

#include "server/FakeModel.h"
#include "server/ScratchPostgres.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>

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
        {"database", Json{{"driver", "postgresql"},
                          {"host", "127.0.0.1"},
                          {"port", database.port},
                          {"name", json::from(database.database)},
                          {"user", json::from(database.user)}}}}));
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

} // namespace
} // namespace tarnbolt::test
