// The agent service driven over HTTP, with a scripted fake model behind it.

#include "server/FakeModel.h"
#include "server/TestCertificate.h"
#include "server/TestDevice.h"
#include "server/service/Service.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace tarnbolt::test {
namespace {

using server::Config;
using server::Service;

struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray retryAfter;
    QByteArray contentType;
    Json json() const { return json::parse(body).value_or(Json()); }
    QString errorMessage() const
    {
        const Json value = json();
        return value.is_object() && value.contains("error") && value["error"].is_object()
            ? json::string(value["error"], "message").value_or(QString())
            : QString();
    }
};

// The messages logged while it lives (the previous handler is put back
// after). One at a time.
class LogLines {
public:
    LogLines()
        : m_previous(qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            QMutexLocker locked(&lock());
            taken().append(text);
        }))
    {
        QMutexLocker locked(&lock());
        taken().clear();
    }
    ~LogLines() { qInstallMessageHandler(m_previous); }
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;

    QStringList lines() const
    {
        QMutexLocker locked(&lock());
        return taken();
    }

private:
    static QMutex &lock()
    {
        static QMutex mutex;
        return mutex;
    }
    static QStringList &taken()
    {
        static QStringList list;
        return list;
    }
    QtMessageHandler m_previous;
};

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    void start(std::function<void(Config &)> adjust = {})
    {
        Config config;
        config.listen = QHostAddress::LocalHost;
        config.port = 0;
        config.modelUrl = QUrl(model.url());
        config.models[QString()] = QStringLiteral("fake-default");
        config.models[QStringLiteral("best")] = QStringLiteral("fake-best");
        config.modelKey = QStringLiteral("sk-secret-key");
        config.storage.database =
            QDir(scratchDir()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".db"));
        if (adjust)
            adjust(config);
        QString error;
        auto storage = server::openSqlStorage(config.storage, &error);
        ASSERT_TRUE(storage) << error.toStdString();
        service = std::make_unique<Service>(config, std::move(storage));
        service->setClock([this] { return clock; });
        ASSERT_TRUE(service->listen(&error)) << error.toStdString();
    }

    Answer post(const QString &path, const QByteArray &body, const QString &token = {}, bool stream = false)
    {
        QNetworkRequest request(
            QUrl(QStringLiteral("%1://%2:%3%4").arg(clientTls ? "https" : "http", host).arg(service->port()).arg(path)));
        if (clientTls)
            request.setSslConfiguration(*clientTls);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        if (stream)
            request.setRawHeader("Accept", "text/event-stream");
        QNetworkReply *reply = network.post(request, body);
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(30)));
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        answer.retryAfter = reply->rawHeader("Retry-After");
        answer.contentType = reply->rawHeader("Content-Type");
        reply->deleteLater();
        return answer;
    }

    Answer post(const QString &path, const Json &body, const QString &token = {}, bool stream = false)
    {
        return post(path, json::dump(body), token, stream);
    }

    QString registerDevice(const QString &hash = QStringLiteral("device-1"))
    {
        const Answer answer = post(QStringLiteral("/v1/register"), registration(hash));
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return json::string(answer.json(), "token").value_or(QString());
    }

    static Json start(const QString &instruction, bool screenControl = false)
    {
        return Json{{"instruction", json::from(instruction)},
                    {"env", "Home folder: /home/ada\nUser: Ada\nDebian GNU/Linux 12\nShell: bash"},
                    {"screenControl", screenControl},
                    {"answerButtons", true},
                    {"followUps", true},
                    {"modelChoice", "best"}};
    }

    static Json send(const QString &session, const Json &results)
    {
        return Json{{"sessionId", json::from(session)}, {"toolResults", results}};
    }

    FakeModel model;
    QNetworkAccessManager network;
    std::optional<QSslConfiguration> clientTls; // set: requests go over https with it
    QString host = QStringLiteral("127.0.0.1"); // where requests go
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    std::unique_ptr<Service> service;
};

// The road of one request: a tool step whose call arrived in pieces, the
// client's result, then the model's finish; the model saw the environment,
// the tool result, the chosen model and the key, and the client never the key.
TEST_F(ServiceTest, ToolStepThenFinishCarriesTheConversation)
{
    const QString token = registerDevice();
    model.toolCall(QStringLiteral("list_directory"), QStringLiteral(R"({"path":"~"})"));
    model.toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Your home folder has 2 entries.","success":true,"details":"Documents\nnotes.txt"})"));

    const Answer first = post(QStringLiteral("/v1/agent"), start(QStringLiteral("list my home folder")), token);
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    const Json step = first.json()["step"];
    EXPECT_EQ(step["type"], "tools");
    ASSERT_EQ(step["calls"].size(), 1u);
    EXPECT_EQ(step["calls"][0]["name"], "list_directory");
    EXPECT_EQ(step["calls"][0]["args"], Json({{"path", "~"}}));
    EXPECT_FALSE(step["calls"][0].contains("toolset"));
    const QString session = *json::string(first.json(), "sessionId");
    const Json callId = step["calls"][0]["id"];

    const Answer second = post(QStringLiteral("/v1/agent"),
                               send(session, Json::array({Json{{"id", callId}, {"output", "Documents\nnotes.txt"}}})),
                               token);
    ASSERT_EQ(second.status, 200) << second.body.toStdString();
    const Json final = second.json();
    EXPECT_EQ(final["sessionId"], json::from(session));
    EXPECT_EQ(final["step"]["type"], "final");
    EXPECT_EQ(final["step"]["name"], "finish");
    EXPECT_EQ(final["step"]["args"]["summary"], "Your home folder has 2 entries.");
    EXPECT_EQ(final["followUp"], true);

    ASSERT_EQ(model.requests().size(), 2);
    const Json asked = model.requests()[1];
    EXPECT_EQ(asked["model"], "fake-best");
    EXPECT_EQ(asked["stream"], true);
    const QString system = *json::string(asked["messages"][0], "content");
    EXPECT_TRUE(system.contains(QStringLiteral("Home folder: /home/ada")));
    EXPECT_TRUE(system.contains(QStringLiteral("for bash")));
    EXPECT_TRUE(system.contains(QStringLiteral("Never use sudo")));
    const Json &last = asked["messages"].back();
    EXPECT_EQ(last["role"], "tool");
    EXPECT_EQ(last["tool_call_id"], callId);
    EXPECT_EQ(last["content"], "Documents\nnotes.txt");
    EXPECT_EQ(model.authorizations()[0], "Bearer sk-secret-key");
    EXPECT_FALSE(first.body.contains("sk-secret-key"));
    EXPECT_FALSE(second.body.contains("sk-secret-key"));
}

// A model server that answers whole instead of streaming is read too.
TEST_F(ServiceTest, WholeModelAnswersAreReadToo)
{
    const QString token = registerDevice();
    model.wholeToolCall(QStringLiteral("add_note"), QStringLiteral(R"({"text":"Buy milk"})"));
    const Answer answer = post(QStringLiteral("/v1/agent"), start(QStringLiteral("note: buy milk")), token);
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json()["step"]["calls"][0]["name"], "add_note");
    EXPECT_EQ(answer.json()["step"]["calls"][0]["args"], Json({{"text", "Buy milk"}}));
}

// The stream: the model's text as text events, the answer as the done event.
TEST_F(ServiceTest, StreamCarriesTextThenDone)
{
    const QString token = registerDevice();
    model.answer(QStringLiteral("Looking at your files."),
                 {{QStringLiteral("finish"), QStringLiteral(R"({"summary":"Done.","success":true})")}});
    const Answer answer = post(QStringLiteral("/v1/agent"), start(QStringLiteral("hello")), token, true);
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.contentType.startsWith("text/event-stream"));
    const QString body = QString::fromUtf8(answer.body);
    EXPECT_TRUE(body.contains(QStringLiteral("event: text\ndata: {\"delta\":\"Looking at \"}")));
    EXPECT_TRUE(body.contains(QStringLiteral("event: text\ndata: {\"delta\":\"your files.\"}")));
    const qsizetype done = body.indexOf(QStringLiteral("event: done\ndata: "));
    ASSERT_GE(done, 0);
    const QString payload = body.mid(done + 18).section(u'\n', 0, 0);
    const Json response = json::parse(payload.toUtf8()).value_or(Json());
    EXPECT_EQ(response["step"]["name"], "finish");
}

// A model answer that is no valid step is asked again once; a second one ends
// the request with finish(success: false) and a plain reason.
TEST_F(ServiceTest, InvalidAnswersAreAskedAgainOnceThenFail)
{
    const QString token = registerDevice();
    struct Case {
        const char *name;
        std::function<void()> firstBad;
    };
    const std::vector<Case> cases = {
        {"plain text", [&] { model.text(QStringLiteral("Sure, here it is.")); }},
        {"malformed arguments", [&] { model.toolCall(QStringLiteral("list_directory"), QStringLiteral("{\"path\": ")); }},
        {"unknown tool", [&] { model.toolCall(QStringLiteral("delete_everything"), QStringLiteral("{}")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Once bad, then good: the good answer is the step.
        c.firstBad();
        model.toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Done.","success":true})"));
        const int before = int(model.requests().size());
        Answer answer = post(QStringLiteral("/v1/agent"), start(QStringLiteral("do it")), token);
        ASSERT_EQ(answer.status, 200);
        EXPECT_EQ(answer.json()["step"]["name"], "finish");
        EXPECT_EQ(answer.json()["step"]["args"]["success"], true);
        ASSERT_EQ(model.requests().size(), before + 2);
        const Json again = model.requests().back()["messages"].back();
        EXPECT_EQ(again["role"], "user");
        EXPECT_TRUE(json::string(again, "content")->startsWith(QStringLiteral("Your last answer could not be used")));

        // Twice bad: the request ends.
        c.firstBad();
        c.firstBad();
        answer = post(QStringLiteral("/v1/agent"), start(QStringLiteral("do it")), token);
        ASSERT_EQ(answer.status, 200);
        EXPECT_EQ(answer.json()["step"]["name"], "finish");
        EXPECT_EQ(answer.json()["step"]["args"]["success"], false);
        EXPECT_TRUE(json::string(answer.json()["step"]["args"], "summary")->startsWith(
            QStringLiteral("The model did not give a usable answer")));
        EXPECT_EQ(model.remaining(), 0);
    }
}

// The model's errors become statuses the client's resend rules fit.
TEST_F(ServiceTest, ModelErrorsMapToClientStatuses)
{
    const QString token = registerDevice();
    struct Case {
        int modelStatus;
        int status;
    };
    for (const Case c : {Case{500, 502}, Case{401, 503}, Case{400, 503}}) {
        SCOPED_TRACE(c.modelStatus);
        model.error(c.modelStatus, QStringLiteral("bad things with sk-secret-key"));
        const Answer answer = post(QStringLiteral("/v1/agent"), start(QStringLiteral("x")), token);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_FALSE(answer.errorMessage().isEmpty());
        EXPECT_FALSE(answer.body.contains("sk-secret-key"));
    }
    // A 429 is waited out once; the second is handed on with its Retry-After.
    model.error(429, QStringLiteral("slow down"), {{"Retry-After", "0"}});
    model.toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Done.","success":true})"));
    Answer answer = post(QStringLiteral("/v1/agent"), start(QStringLiteral("x")), token);
    EXPECT_EQ(answer.status, 200);
    model.error(429, QStringLiteral("slow down"), {{"Retry-After", "0"}});
    model.error(429, QStringLiteral("slow down"), {{"Retry-After", "7"}});
    answer = post(QStringLiteral("/v1/agent"), start(QStringLiteral("x")), token);
    EXPECT_EQ(answer.status, 429);
    EXPECT_EQ(answer.retryAfter, "7");
    // In a stream, the error event.
    model.error(500, QStringLiteral("down"));
    answer = post(QStringLiteral("/v1/agent"), start(QStringLiteral("x")), token, true);
    EXPECT_TRUE(answer.body.contains("event: error\ndata: {\"error\":"));
    EXPECT_TRUE(answer.body.contains("\"status\":502"));
}

// A send repeated with the same tool-call ids gets the same answer and asks
// the model nothing; an unknown or expired session is a 404.
TEST_F(ServiceTest, RepeatedSendIsHarmlessAndSessionsExpire)
{
    const QString token = registerDevice();
    model.toolCall(QStringLiteral("run_command"),
                   QStringLiteral(R"({"command":"ls","description":"List","destructive":false})"));
    model.toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Listed.","success":true})"));
    const Answer first = post(QStringLiteral("/v1/agent"), start(QStringLiteral("ls")), token);
    const QString session = *json::string(first.json(), "sessionId");
    const Json results = Json::array({Json{{"id", first.json()["step"]["calls"][0]["id"]}, {"output", "a b"}}});
    const Answer second = post(QStringLiteral("/v1/agent"), send(session, results), token);
    ASSERT_EQ(second.status, 200);
    const Answer repeated = post(QStringLiteral("/v1/agent"), send(session, results), token);
    EXPECT_EQ(repeated.status, 200);
    EXPECT_EQ(repeated.json(), second.json());
    EXPECT_EQ(model.requests().size(), 2);

    // Another device never reaches it.
    const QString other = registerDevice(QStringLiteral("device-2"));
    EXPECT_EQ(post(QStringLiteral("/v1/agent"), Json{{"sessionId", json::from(session)}, {"reply", "hi"}}, other).status,
              404);
    EXPECT_EQ(post(QStringLiteral("/v1/agent"), Json{{"sessionId", "nope"}, {"reply", "hi"}}, token).status, 404);

    // A follow-up within 3,300 s of the last answer continues; after, it has expired.
    clock = clock.addSecs(3299);
    model.toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Again.","success":true})"));
    Answer followUp = post(QStringLiteral("/v1/agent"), Json{{"sessionId", json::from(session)}, {"reply", "and again"}}, token);
    EXPECT_EQ(followUp.status, 200);
    const Json messages = model.requests().back()["messages"];
    EXPECT_EQ(messages[messages.size() - 2]["role"], "tool"); // the finish call answered
    EXPECT_EQ(messages.back(), Json({{"role", "user"}, {"content", "and again"}}));
    clock = clock.addSecs(3301);
    followUp = post(QStringLiteral("/v1/agent"), Json{{"sessionId", json::from(session)}, {"reply", "late"}}, token);
    EXPECT_EQ(followUp.status, 404);
}

// ask_user is a final step; the reply goes back as the call's result.
TEST_F(ServiceTest, AskUserRoundTrip)
{
    const QString token = registerDevice();
    model.toolCall(QStringLiteral("ask_user"),
                   QStringLiteral(R"({"question":"Which folder?","options":["Documents","Downloads"]})"));
    model.toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Cleaned Downloads.","success":true})"));
    const Answer asked = post(QStringLiteral("/v1/agent"), start(QStringLiteral("clean up")), token);
    EXPECT_EQ(asked.json()["step"]["name"], "ask_user");
    EXPECT_FALSE(asked.json().contains("followUp"));
    const Answer done = post(QStringLiteral("/v1/agent"),
                             Json{{"sessionId", asked.json()["sessionId"]}, {"reply", "Downloads"}}, token);
    EXPECT_EQ(done.json()["step"]["args"]["summary"], "Cleaned Downloads.");
    const Json last = model.requests().back()["messages"].back();
    EXPECT_EQ(last["role"], "tool");
    EXPECT_EQ(last["content"], "The user answered: Downloads");
}

// Screen control: the computer tool's action becomes the call's name; a
// screenshot goes to the model as a picture only when the config says it takes them.
TEST_F(ServiceTest, ComputerCallsAndScreenshots)
{
    for (const bool images : {false, true}) {
        SCOPED_TRACE(images);
        start([images](Config &config) { config.modelTakesImages = images; });
        const QString token = registerDevice();
        model.toolCall(QStringLiteral("computer"), QStringLiteral(R"({"action":"left_click","coordinate":[10,20]})"));
        model.toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Clicked.","success":true})"));
        const Answer first = post(QStringLiteral("/v1/agent"), start(QStringLiteral("click"), true), token);
        const Json call = first.json()["step"]["calls"][0];
        EXPECT_EQ(call["name"], "left_click");
        EXPECT_EQ(call["toolset"], "computer");
        EXPECT_EQ(call["args"], Json({{"coordinate", {10, 20}}}));
        post(QStringLiteral("/v1/agent"),
             send(*json::string(first.json(), "sessionId"),
                  Json::array({Json{{"id", call["id"]}, {"output", "Clicked."}, {"image", "/9j/AAAA"}}})),
             token);
        const Json messages = model.requests().back()["messages"];
        const Json offered = model.requests().back()["tools"];
        const bool tools = std::any_of(offered.begin(), offered.end(),
                                       [](const Json &t) { return t["function"]["name"] == "computer"; });
        EXPECT_TRUE(tools);
        if (images) {
            EXPECT_EQ(messages.back()["role"], "user");
            EXPECT_EQ(messages.back()["content"][1]["image_url"]["url"], "data:image/jpeg;base64,/9j/AAAA");
        } else {
            EXPECT_EQ(messages.back()["role"], "tool");
            EXPECT_TRUE(json::string(messages.back(), "content")->contains(QStringLiteral("cannot be shown")));
        }
    }
}

// The service's own cap of model calls a session ends it with a plain reason.
TEST_F(ServiceTest, SessionStopsAfterItsModelCallCap)
{
    const QString token = registerDevice();
    model.toolCall(QStringLiteral("read_temperatures"), QStringLiteral("{}"));
    Answer answer = post(QStringLiteral("/v1/agent"), start(QStringLiteral("watch it")), token);
    const QString session = *json::string(answer.json(), "sessionId");
    int calls = 1;
    while (answer.json()["step"]["type"] == "tools" && calls < 200) {
        model.toolCall(QStringLiteral("read_temperatures"), QStringLiteral("{}"));
        answer = post(QStringLiteral("/v1/agent"),
                      send(session, Json::array({Json{{"id", answer.json()["step"]["calls"][0]["id"]},
                                                      {"output", "40 °C"}}})),
                      token);
        ++calls;
    }
    EXPECT_EQ(model.requests().size(), server::AgentEngine::kMostModelCalls);
    EXPECT_EQ(answer.json()["step"]["name"], "finish");
    EXPECT_EQ(answer.json()["step"]["args"]["success"], false);

    // The cap is the request's: a follow-up in the same session is a new
    // request with a budget of its own, and keeps the conversation.
    answer = post(QStringLiteral("/v1/agent"), Json{{"sessionId", json::from(session)}, {"reply", "and now?"}}, token);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(answer.json()["step"]["type"], "tools"); // the model's next answer in the script
    EXPECT_EQ(model.requests().size(), server::AgentEngine::kMostModelCalls + 1);
    EXPECT_EQ(model.requests().back()["messages"][1]["content"], "watch it");
}

// Devices: tokens, approval away from loopback, the rate limit, body caps,
// reports and activity.
TEST_F(ServiceTest, DevicesTokensAndLimits)
{
    const QString key = deviceKeyOf(QStringLiteral("abc"));
    const Answer registered = post(QStringLiteral("/v1/register"), registration(QStringLiteral("abc")));
    EXPECT_EQ(registered.json()["isNew"], true);
    const QString token = *json::string(registered.json(), "token");
    const Answer again = post(QStringLiteral("/v1/register"), registration(QStringLiteral("abc")));
    EXPECT_EQ(again.json()["isNew"], false);
    // The new token replaces the old one; the database holds only a hash of it.
    EXPECT_EQ(post(QStringLiteral("/v1/active"), QByteArray(), token).status, 401);
    const QString current = *json::string(again.json(), "token");
    EXPECT_EQ(post(QStringLiteral("/v1/active"), QByteArray(), current).status, 200);
    EXPECT_EQ(service->storage().deviceByHash(key)->tokenHash, server::hashToken(current));
    EXPECT_EQ(service->storage().activityCount(key), 1);
    EXPECT_EQ(post(QStringLiteral("/v1/active"), QByteArray()).status, 401);
    EXPECT_EQ(post(QStringLiteral("/v1/register"), Json{{"nothing", 1}}).status, 400);

    Json reports = Json::array();
    for (int i = 0; i < 21; ++i)
        reports.push_back(Json{{"kind", "crash"}, {"detail", "x"}, {"appVersion", "1"}, {"os", "Linux"}, {"at", 0}});
    EXPECT_EQ(post(QStringLiteral("/v1/reports"), Json{{"reports", reports}}, current).status, 400);
    reports.erase(reports.begin());
    EXPECT_EQ(post(QStringLiteral("/v1/reports"), Json{{"reports", reports}}, current).status, 200);
    EXPECT_EQ(service->storage().reports(key).size(), 20);

    // A body past the cap is refused before it is read: 413, then the
    // connection closes, however much of the body is still coming.
    QTcpSocket large;
    large.connectToHost(QHostAddress::LocalHost, service->port());
    ASSERT_TRUE(large.waitForConnected(5000));
    large.write("POST /v1/agent HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + current.toUtf8()
                + "\r\nContent-Length: " + QByteArray::number(40 * 1024 * 1024) + "\r\n\r\n"
                + QByteArray(8 * 1024 * 1024, 'x'));
    QByteArray refused;
    EXPECT_TRUE(waitUntil([&] {
        large.waitForReadyRead(10);
        refused += large.readAll();
        return large.state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 413 ")) << refused.left(200).toStdString();

    // The rate limit: 429 with Retry-After, and a minute later it lets the device on.
    start([](Config &config) { config.requestsPerMinute = 3; });
    const QString limited = registerDevice(QStringLiteral("busy"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(post(QStringLiteral("/v1/active"), QByteArray(), limited).status, 200);
    const Answer tooMany = post(QStringLiteral("/v1/active"), QByteArray(), limited);
    EXPECT_EQ(tooMany.status, 429);
    EXPECT_EQ(tooMany.retryAfter, "60");
    clock = clock.addSecs(61);
    EXPECT_EQ(post(QStringLiteral("/v1/active"), QByteArray(), limited).status, 200);
}

// Away from loopback a new device waits until the owner approves it.
TEST_F(ServiceTest, DevicesAwayFromLoopbackWaitForApproval)
{
    start([](Config &config) { config.listen = QHostAddress::AnyIPv4; });
    const QString token = registerDevice(QStringLiteral("far-away-device"));
    // The request came from loopback, but the service listens everywhere: it waits.
    const Answer waiting = post(QStringLiteral("/v1/active"), QByteArray(), token);
    EXPECT_EQ(waiting.status, 403);
    const QString key = deviceKeyOf(QStringLiteral("far-away-device"));
    EXPECT_TRUE(waiting.errorMessage().endsWith(QStringLiteral("run tarnbolt-server devices approve ") + key.left(12)))
        << waiting.errorMessage().toStdString();
    EXPECT_TRUE(service->storage().approveDevice(key.left(8)));
    EXPECT_EQ(post(QStringLiteral("/v1/active"), QByteArray(), token).status, 200);
}

// Waiting devices: at most ten from one address, forgotten after a day; a
// device the owner revokes loses its token at once. A client away from this
// machine is not told where the config is.
TEST_F(ServiceTest, WaitingDevicesAreFewAndForgottenAndDevicesCanBeRevoked)
{
    start([](Config &config) {
        config.listen = QHostAddress::AnyIPv4;
        config.file = QStringLiteral("/home/ada/.config/elsewhere.json");
    });
    for (int i = 0; i < Service::kMostWaitingPerAddress; ++i)
        registerDevice(QStringLiteral("waiting-%1").arg(i));
    const Answer tooMany = post(QStringLiteral("/v1/register"), registration(QStringLiteral("one-more")));
    EXPECT_EQ(tooMany.status, 429);
    EXPECT_EQ(tooMany.errorMessage(), QStringLiteral("Too many devices from this address wait for the owner's approval."));
    // A known device registering again is no new one.
    registerDevice(QStringLiteral("waiting-0"));

    clock = clock.addSecs(Service::kWaitingSeconds + 60);
    const QString token = registerDevice(QStringLiteral("one-more"));
    EXPECT_EQ(service->storage().devices().size(), 1);

    const QString key = deviceKeyOf(QStringLiteral("one-more"));
    EXPECT_TRUE(post(QStringLiteral("/v1/active"), QByteArray(), token).errorMessage().endsWith(
        QStringLiteral("run tarnbolt-server --config /home/ada/.config/elsewhere.json devices approve ") + key.left(12)));
    const QHostAddress away = networkAddress();
    if (!away.isNull()) {
        host = away.toString();
        EXPECT_EQ(post(QStringLiteral("/v1/active"), QByteArray(), token).errorMessage(),
                  QStringLiteral("This device waits for the owner's approval: on the server, run tarnbolt-server "
                                 "--config <your config> devices approve ")
                      + key.left(12));
        host = QStringLiteral("127.0.0.1");
    }
    ASSERT_TRUE(service->storage().approveDevice(key.left(12)));
    EXPECT_EQ(post(QStringLiteral("/v1/active"), QByteArray(), token).status, 200);
    EXPECT_FALSE(service->storage().revokeDevice(QStringLiteral("x")).has_value());
    EXPECT_EQ(service->storage().revokeDevice(key.left(6)), key);
    EXPECT_EQ(post(QStringLiteral("/v1/active"), QByteArray(), token).status, 401);
}

// /v1/generate answers the model's JSON as content, code fences stripped.
TEST_F(ServiceTest, GenerateStripsFences)
{
    const QString token = registerDevice();
    model.text(QStringLiteral("```json\n{\"action\":\"fillForm\",\"fields\":[{\"id\":1,\"value\":\"Ada\"}]}\n```"));
    const Answer answer = post(QStringLiteral("/v1/generate"), Json{{"instruction", "fill the form"}}, token);
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json()["content"], "{\"action\":\"fillForm\",\"fields\":[{\"id\":1,\"value\":\"Ada\"}]}");
    EXPECT_TRUE(model.requests().back()["tools"].is_null());
}

// A slow whole answer goes out with its own status once it is known: a
// success as 200, a model failure as the error status, never a 200 with an
// error inside. The user reads one short line; the model server's own text
// (an HTML page here) is only in the details.
TEST_F(ServiceTest, SlowWholeAnswersCarryTheirOwnStatus)
{
    service->keepAliveInterval = std::chrono::milliseconds(50);
    const QString token = registerDevice();
    model.toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Slow.","success":true})"));
    model.delayNext(std::chrono::milliseconds(400));
    const Answer answer = post(QStringLiteral("/v1/agent"), start(QStringLiteral("slow")), token);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json()["step"]["args"]["summary"], "Slow.");

    const QString page = QStringLiteral("<html><body><h1>502 Bad Gateway</h1>nginx</body></html>");
    FakeAnswer failing;
    failing.status = 502;
    failing.body = page.toUtf8();
    failing.headers = {{"Content-Type", "text/html"}};
    failing.delay = std::chrono::milliseconds(400);
    model.push(failing);
    const Answer failed = post(QStringLiteral("/v1/agent"), start(QStringLiteral("slow and failing")), token);
    EXPECT_EQ(failed.status, 502) << failed.body.toStdString();
    EXPECT_EQ(failed.errorMessage(), QStringLiteral("The model server answered with an error (502)."));
    EXPECT_EQ(json::string(failed.json()["error"], "details").value_or(QString()), page);
}

// A model server's 200 answer that is no answer: its own text is kept in
// the details and the line the user reads names no status it never sent; an
// answer, streamed or whole, that passes 16 MiB ends the call.
TEST_F(ServiceTest, AModelsOddAnswersEndTheCallWithItsOwnText)
{
    const QString token = registerDevice();
    const QByteArray page = "<html><body><h1>Sign in to the proxy</h1></body></html>";
    const QByteArray words = QByteArray("more and more text ").repeated(100);
    const QByteArray delta = R"({"choices":[{"index":0,"delta":{"content":")" + words + R"("}}]})";
    const QByteArray argument = R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":")"
        + words + R"("}}]}}]})";
    const QByteArray opening =
        R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"finish","arguments":""}}]}}]})";
    struct Case {
        const char *name;
        FakeAnswer answer;
        QString message;
        QString details; // empty: not checked
    };
    const auto whole = [](QByteArray body, QByteArray type) {
        FakeAnswer answer;
        answer.body = std::move(body);
        answer.headers = {{"Content-Type", std::move(type)}};
        return answer;
    };
    const auto endless = [](QList<QByteArray> events, QByteArray piece) {
        FakeAnswer answer;
        answer.events = std::move(events);
        answer.endless = std::move(piece);
        return answer;
    };
    const QString tooLong = QStringLiteral("The model server's answer was too long.");
    const std::vector<Case> cases = {
        {"an error in a whole 200 answer",
         whole(R"({"error":{"message":"context length exceeded: 9000 > 8192","code":400}})", "application/json"),
         QStringLiteral("The model server answered with an error."), QStringLiteral("context length exceeded: 9000 > 8192")},
        {"an error in a streamed 200 answer",
         endless({R"({"error":{"message":"the model crashed"}})"}, "data: [DONE]\n\n"),
         QStringLiteral("The model server answered with an error."), QStringLiteral("the model crashed")},
        {"an HTML page with 200", whole(page, "text/html"), QStringLiteral("The model's answer is not JSON."),
         QString::fromUtf8(page)},
        {"text without end", endless({}, "data: " + delta + "\n\n"), tooLong, {}},
        {"arguments without end", endless({opening}, "data: " + argument + "\n\n"), tooLong, {}},
        {"a line without end", endless({}, QByteArray(4096, 'x')), tooLong, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model.push(c.answer);
        const Answer answer = post(QStringLiteral("/v1/agent"), start(QStringLiteral("say something")), token);
        EXPECT_EQ(answer.status, 502) << answer.body.left(300).toStdString();
        EXPECT_EQ(answer.errorMessage(), c.message);
        if (!c.details.isEmpty()) {
            EXPECT_EQ(json::string(answer.json()["error"], "details").value_or(QString()), c.details);
        }
    }
}

// The service serves TLS itself from the certificate and key in its config:
// a client that trusts the certificate registers and runs a request over
// https; a plain-text request on the same port gets no answer.
TEST_F(ServiceTest, ServesTlsFromTheConfiguredCertificate)
{
    QTemporaryDir folder;
    ASSERT_TRUE(makeCertificate(folder.path()));
    start([&](Config &config) {
        config.tlsCertificate = folder.filePath(QStringLiteral("cert.pem"));
        config.tlsKey = folder.filePath(QStringLiteral("key.pem"));
    });
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(folder.filePath(QStringLiteral("cert.pem"))));
    clientTls = tls;

    const QString token = registerDevice();
    ASSERT_FALSE(token.isEmpty());
    model.toolCall(QStringLiteral("list_directory"), QStringLiteral(R"({"path":"~"})"));
    const Answer step = post(QStringLiteral("/v1/agent"), start(QStringLiteral("list my home folder")), token);
    ASSERT_EQ(step.status, 200) << step.body.toStdString();
    EXPECT_EQ(step.json()["step"]["calls"][0]["name"], "list_directory");
    // The stream goes over TLS too.
    model.toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Done.","success":true})"));
    const Answer streamed = post(QStringLiteral("/v1/agent"), start(QStringLiteral("again")), token, true);
    EXPECT_EQ(streamed.status, 200);
    EXPECT_TRUE(streamed.body.contains("event: done")) << streamed.body.toStdString();

    QTcpSocket plain;
    QByteArray received;
    QObject::connect(&plain, &QTcpSocket::readyRead, [&] { received += plain.readAll(); });
    plain.connectToHost(QHostAddress::LocalHost, service->port());
    ASSERT_TRUE(plain.waitForConnected(5000));
    plain.write("POST /v1/register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_TRUE(waitUntil([&] { return plain.state() == QAbstractSocket::UnconnectedState; }, std::chrono::seconds(30)));
    EXPECT_FALSE(received.startsWith("HTTP/")) << received.toStdString();
}

// The agent's own call to an https model: with the owner's authority in
// model.caFile, or named by SSL_CERT_FILE or SSL_CERT_DIR in the service's
// environment, a step goes through; a certificate of another authority, or
// one nothing names, is refused in the service's words, and the model hears
// nothing of the request. The variables are read at the first https call
// after the service starts; a case without them after one with them shows
// that the authority they named is not trusted on.
TEST_F(ServiceTest, TheAgentReachesAnHttpsModelOnlyThroughATrustedAuthority)
{
    QTemporaryDir ours;
    QTemporaryDir other;
    ASSERT_TRUE(makeAuthorityAndCertificate(ours.path())) << "openssl could not make the certificates";
    ASSERT_TRUE(makeAuthorityAndCertificate(other.path()));
    ASSERT_TRUE(model.serveTls(ours.filePath(QStringLiteral("cert.pem")), ours.filePath(QStringLiteral("key.pem"))));
    ASSERT_TRUE(model.url().startsWith(QStringLiteral("https://")));
    // The variables as they were, back after the test.
    struct Variable {
        const char *name;
        std::optional<QByteArray> was;
    };
    std::vector<Variable> variables;
    for (const char *name : {"SSL_CERT_FILE", "SSL_CERT_DIR"})
        variables.push_back({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
    const auto restore = qScopeGuard([&] {
        for (const Variable &variable : variables) {
            if (variable.was)
                qputenv(variable.name, *variable.was);
            else
                qunsetenv(variable.name);
        }
    });
    struct Case {
        const char *name;
        QString caFile;
        QString certFile; // SSL_CERT_FILE
        QString certDir;  // SSL_CERT_DIR
        bool trusted;
    };
    const Case cases[] = {
        {"the owner's authority in the config", ours.filePath(QStringLiteral("ca.pem")), {}, {}, true},
        {"another authority", other.filePath(QStringLiteral("ca.pem")), {}, {}, false},
        {"another certificate for the same address", other.filePath(QStringLiteral("cert.pem")), {}, {}, false},
        {"the owner's authority in SSL_CERT_FILE", {}, ours.filePath(QStringLiteral("ca.pem")), {}, true},
        {"no authority named", {}, {}, {}, false},
        {"another authority in SSL_CERT_FILE", {}, other.filePath(QStringLiteral("ca.pem")), {}, false},
        {"the owner's authority's folder in SSL_CERT_DIR", {}, {}, ours.path(), true},
        {"another authority's folder in SSL_CERT_DIR", {}, {}, other.path(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &[name, value] : {std::pair("SSL_CERT_FILE", c.certFile), std::pair("SSL_CERT_DIR", c.certDir)}) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value.toLocal8Bit());
        }
        start([&](Config &config) { config.modelCaFile = c.caFile; });
        const QString token = registerDevice();
        const qsizetype heard = model.requests().size();
        if (c.trusted)
            model.toolCall(QStringLiteral("list_directory"), QStringLiteral(R"({"path":"~"})"));
        const Answer step = post(QStringLiteral("/v1/agent"), start(QStringLiteral("list my home folder")), token);
        if (c.trusted) {
            ASSERT_EQ(step.status, 200) << step.body.toStdString();
            EXPECT_EQ(step.json()["step"]["calls"][0]["name"], "list_directory");
            EXPECT_EQ(model.requests().size(), heard + 1);
        } else {
            EXPECT_EQ(step.status, 502) << step.body.toStdString();
            EXPECT_EQ(step.errorMessage().toStdString(), "The model server's certificate is not trusted (unknown issuer).");
            EXPECT_EQ(model.requests().size(), heard);
        }
    }
    EXPECT_EQ(model.remaining(), 0);
}

// Writes `bytes` on a new connection to the service and gathers what comes
// back until `enough` holds or the service closes the connection.
QByteArray exchangeRaw(quint16 port, const QByteArray &bytes, const std::function<bool(const QByteArray &)> &enough,
                       bool *closed = nullptr)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(client.waitForConnected(5000));
    client.write(bytes);
    QByteArray received;
    waitUntil(
        [&] {
            client.waitForReadyRead(10);
            received += client.readAll();
            return enough(received) || client.state() == QAbstractSocket::UnconnectedState;
        },
        std::chrono::seconds(20));
    if (closed) {
        waitUntil([&] {
            client.waitForReadyRead(10);
            received += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState;
        }, std::chrono::seconds(10));
        *closed = client.state() == QAbstractSocket::UnconnectedState;
    }
    return received;
}

// The token is checked from the head: a request without a known token is
// answered 401 before any of its body is read (a flood of bodies costs the
// service nothing), a registration may not be longer than 4 KiB, and after a
// refused body the connection is closed; a refused request without a body
// leaves the connection to the next one.
TEST_F(ServiceTest, TheTokenIsCheckedBeforeTheBody)
{
    const QString token = registerDevice();
    const auto headOf = [](const QByteArray &path, qint64 length, const QByteArray &extra = {}) {
        return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + extra
            + "Content-Length: " + QByteArray::number(length) + "\r\n\r\n";
    };
    const auto answered = [](const QByteArray &received) { return received.contains("\r\n\r\n"); };
    // 30 MB announced, none sent: the answer comes anyway.
    QByteArray received = exchangeRaw(service->port(), headOf("/v1/agent", 30'000'000), answered);
    EXPECT_TRUE(received.startsWith("HTTP/1.1 401")) << received.toStdString();
    received = exchangeRaw(service->port(), headOf("/v1/agent", 30'000'000, "Authorization: Bearer nonsense\r\n"),
                           answered);
    EXPECT_TRUE(received.startsWith("HTTP/1.1 401")) << received.toStdString();
    received = exchangeRaw(service->port(), headOf("/v1/register", 5000), answered);
    EXPECT_TRUE(received.startsWith("HTTP/1.1 413")) << received.toStdString();
    // A known token's body is read as before.
    const QByteArray body = json::dump(Json{{"reports", Json::array()}});
    received = exchangeRaw(service->port(),
                           headOf("/v1/reports", body.size(), "Authorization: Bearer " + token.toUtf8() + "\r\n") + body,
                           answered);
    EXPECT_TRUE(received.startsWith("HTTP/1.1 200")) << received.toStdString();

    // Pipelined behind a refused body: 401, and the connection closes (the
    // request behind it was never read, and the client knows).
    bool closed = false;
    received = exchangeRaw(service->port(),
                           headOf("/v1/reports", body.size()) + body
                               + headOf("/v1/reports", body.size(), "Authorization: Bearer " + token.toUtf8() + "\r\n")
                               + body,
                           [](const QByteArray &) { return false; }, &closed);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(received.startsWith("HTTP/1.1 401")) << received.toStdString();
    EXPECT_TRUE(received.contains("Connection: close")) << received.toStdString();
    EXPECT_EQ(received.count("HTTP/1.1 "), 1) << received.toStdString();
    // Pipelined behind a refused request without a body: both answered.
    received = exchangeRaw(service->port(),
                           "POST /v1/active HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"
                               + headOf("/v1/reports", body.size(), "Authorization: Bearer " + token.toUtf8() + "\r\n")
                               + body,
                           [](const QByteArray &r) { return r.count("HTTP/1.1 ") == 2 && r.endsWith("}"); });
    EXPECT_TRUE(received.startsWith("HTTP/1.1 401")) << received.toStdString();
    EXPECT_TRUE(received.contains("HTTP/1.1 200")) << received.toStdString();
}

// A registration is a device hash and the program's secret, 64 hexadecimal
// digits each; anything else (a hash with a line break or a NUL) is refused.
// The same hash with another secret is another device: on loopback it is
// registered apart and the first device keeps its token, its sessions and
// its approval.
TEST_F(ServiceTest, TheDeviceIsItsHashAndItsSecret)
{
    const QString owner = registerDevice(QStringLiteral("machine"));
    const Json good = registration(QStringLiteral("machine"));
    for (const Json &bad : {Json{{"deviceHash", good["deviceHash"]}},
                            Json{{"deviceHash", "abc"}, {"deviceSecret", good["deviceSecret"]}},
                            Json{{"deviceHash", std::string(63, 'a') + "\n"}, {"deviceSecret", good["deviceSecret"]}},
                            Json{{"deviceHash", std::string(63, 'a') + std::string(1, '\0')},
                                 {"deviceSecret", good["deviceSecret"]}},
                            Json{{"deviceHash", good["deviceHash"]}, {"deviceSecret", std::string(64, 'G')}}}) {
        EXPECT_EQ(post(QStringLiteral("/v1/register"), bad).status, 400) << bad.dump();
    }
    model.toolCall(QStringLiteral("read_temperatures"), QStringLiteral("{}"));
    const Answer step = post(QStringLiteral("/v1/agent"), start(QStringLiteral("watch it")), owner);
    ASSERT_EQ(step.status, 200);
    const QString session = *json::string(step.json(), "sessionId");

    const Answer other = post(QStringLiteral("/v1/register"), registration(QStringLiteral("machine"), QStringLiteral("other")));
    ASSERT_EQ(other.status, 200);
    EXPECT_EQ(other.json()["isNew"], true);
    const QString intruder = *json::string(other.json(), "token");
    EXPECT_EQ(post(QStringLiteral("/v1/active"), QByteArray(), owner).status, 200);
    // The owner's session is not the other one's.
    const Answer taken = post(QStringLiteral("/v1/agent"),
                              send(session, Json::array({Json{{"id", step.json()["step"]["calls"][0]["id"]},
                                                              {"output", "40 °C"}}})),
                              intruder);
    EXPECT_EQ(taken.status, 404);
    EXPECT_EQ(service->storage().devices().size(), 2);
}

// Away from loopback: a device approved once stays approved when it registers
// again (as the program does at every start); the same hash with another
// secret waits as a new device and takes nothing from the first.
TEST_F(ServiceTest, ApprovalLastsAndIsBoundToTheSecret)
{
    start([](Config &config) {
        config.listen = QHostAddress::AnyIPv4;
        config.file = QStringLiteral("/etc/tarnbolt server/custom.json");
    });
    const QString first = registerDevice(QStringLiteral("laptop"));
    const QString key = deviceKeyOf(QStringLiteral("laptop"));
    const Answer waiting = post(QStringLiteral("/v1/active"), QByteArray(), first);
    EXPECT_EQ(waiting.status, 403);
    // The exact command, with the service's own config file.
    EXPECT_EQ(waiting.errorMessage(),
              QStringLiteral("This device waits for the owner's approval: on the server, run tarnbolt-server --config "
                             "'/etc/tarnbolt server/custom.json' devices approve ")
                  + key.left(12));
    ASSERT_TRUE(service->storage().approveDevice(key.left(12)));
    const QString again = registerDevice(QStringLiteral("laptop"));
    EXPECT_EQ(post(QStringLiteral("/v1/active"), QByteArray(), again).status, 200);

    const Answer other = post(QStringLiteral("/v1/register"), registration(QStringLiteral("laptop"), QStringLiteral("other")));
    ASSERT_EQ(other.status, 200);
    EXPECT_EQ(post(QStringLiteral("/v1/active"), QByteArray(), *json::string(other.json(), "token")).status, 403);
    EXPECT_EQ(post(QStringLiteral("/v1/active"), QByteArray(), again).status, 200);
    EXPECT_TRUE(service->storage().deviceByHash(key)->approved);
}

// When the client goes, the model call it waited for stops; the session
// stays as it was, so the same request sent again is carried out.
TEST_F(ServiceTest, AClientThatGoesStopsItsModelCall)
{
    const QString token = registerDevice();
    model.toolCall(QStringLiteral("read_temperatures"), QStringLiteral("{}"));
    model.delayNext(std::chrono::seconds(60));
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/agent").arg(service->port())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Accept", "text/event-stream");
    QNetworkReply *reply = network.post(request, json::dump(start(QStringLiteral("slow"))));
    QByteArray streamed;
    ASSERT_TRUE(waitUntil([&] {
        streamed += reply->readAll();
        return streamed.contains(": started") && model.requests().size() == 1;
    }));
    reply->abort();
    reply->deleteLater();
    EXPECT_TRUE(waitUntil([&] { return model.hungUp() == 1; }, std::chrono::seconds(20)));

    // A whole answer's client going does the same for /v1/generate.
    model.text(QStringLiteral("{\"action\":\"none\"}"));
    model.delayNext(std::chrono::seconds(60));
    request.setUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/generate").arg(service->port())));
    request.setRawHeader("Accept", "application/json");
    QNetworkReply *generating = network.post(request, json::dump(Json{{"instruction", "fill"}}));
    ASSERT_TRUE(waitUntil([&] { return model.requests().size() == 2; }));
    generating->abort();
    generating->deleteLater();
    EXPECT_TRUE(waitUntil([&] { return model.hungUp() == 2; }, std::chrono::seconds(20)));
}

// One log line per answer: time, the client's address, device, method,
// path, status, duration; never a body or a token. A model failure gets a line of its own.
TEST_F(ServiceTest, EachAnswerAndModelFailureIsLogged)
{
    std::optional<LogLines> log(std::in_place);
    const QString token = registerDevice();
    const QString key = deviceKeyOf(QStringLiteral("device-1"));
    model.error(500, QStringLiteral("upstream exploded"));
    const Answer failed = post(QStringLiteral("/v1/agent"), start(QStringLiteral("secret plans")), token);
    EXPECT_EQ(failed.status, 502);
    EXPECT_EQ(post(QStringLiteral("/v1/agent"), QByteArray("{}"), QStringLiteral("wrong-token")).status, 401);
    const QStringList lines = log->lines();
    log.reset();
    const QString all = lines.join(u'\n');
    const QRegularExpression answerLine(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\S+Z 127\\.0\\.0\\.1 %1 POST /v1/agent 502 \\d+ ms$")
                                            .arg(key.left(12)));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return answerLine.match(l).hasMatch(); }))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral(" - POST /v1/agent 401 "))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("POST /v1/register 200"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("model call failed: status 500: upstream exploded"))) << all.toStdString();
    EXPECT_FALSE(all.contains(token));
    EXPECT_FALSE(all.contains(QStringLiteral("secret plans")));
    EXPECT_FALSE(all.contains(QStringLiteral("sk-secret-key")));
}

// A stranger pipelining registrations from one address (a network address,
// not loopback, where the machine has one): past the address's rate each is
// refused from its head, 429 with Retry-After, and the connection closes
// even without a body to leave unread. The failures before are logged as
// one line and one with their count; past 120 lines a minute the address's
// answers are only counted, and once the minute is over one line says how
// many went unlogged.
TEST_F(ServiceTest, ARegistrationFloodCostsTheLogAFewLines)
{
    const QHostAddress network = networkAddress();
    const QHostAddress address = network.isNull() ? QHostAddress(QHostAddress::LocalHost) : network;
    start([](Config &config) {
        config.listen = QHostAddress::AnyIPv4;
        config.requestsPerMinute = 5;
        config.connectionsPerAddress = 200;
    });
    const LogLines log;
    const auto linesOf = [&](const QString &what) {
        return int(log.lines().filter(QLatin1Char(' ') + address.toString() + QStringLiteral(" - ") + what).size());
    };
    const QByteArray empty = "POST /v1/register HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
    // `connections` at once, each sending `requests`: what each received
    // once answered or closed.
    const auto flood = [&](int connections, int requests) {
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < connections; ++i) {
            clients.push_back(std::make_unique<QTcpSocket>());
            clients.back()->connectToHost(address, service->port());
            clients.back()->write(empty.repeated(requests));
        }
        QList<QByteArray> received(connections);
        waitUntil([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            bool done = true;
            for (int i = 0; i < connections; ++i) {
                received[i] += clients[size_t(i)]->readAll();
                done = done
                    && (received[i].count("HTTP/1.1 ") == requests
                        || clients[size_t(i)]->state() == QAbstractSocket::UnconnectedState);
            }
            return done;
        });
        return received;
    };
    const QByteArray received = flood(1, 8).front();
    EXPECT_EQ(received.count("HTTP/1.1 400 Bad Request\r\n"), 5) << received.toStdString();
    EXPECT_EQ(received.count("HTTP/1.1 "), 6) << received.toStdString();
    const QByteArray refused = received.mid(received.lastIndexOf("HTTP/1.1 "));
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 429 Too Many Requests\r\n")) << refused.toStdString();
    EXPECT_TRUE(refused.contains("\r\nRetry-After: 60\r\n")) << refused.toStdString();
    EXPECT_TRUE(refused.contains("\r\nConnection: close\r\n")) << refused.toStdString();
    EXPECT_EQ(linesOf(QStringLiteral("POST /v1/register 400 ")), 2);
    EXPECT_EQ(linesOf(QStringLiteral("POST /v1/register 400 (4 more like it)")), 1);
    EXPECT_EQ(linesOf(QStringLiteral("POST /v1/register 429 ")), 1);

    // A new connection each time: one line each, up to the address's 120.
    for (const QByteArray &answer : flood(130, 1))
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 429 ")) << answer.toStdString();
    EXPECT_EQ(linesOf(QStringLiteral("POST /v1/register")), Service::kLogLinesPerAddress);
    clock = clock.addSecs(60);
    EXPECT_TRUE(flood(1, 1).front().startsWith("HTTP/1.1 400 "));
    EXPECT_EQ(linesOf(QStringLiteral("- - answers past 120 lines a minute not logged: 13")), 1);
    EXPECT_EQ(linesOf(QStringLiteral("POST /v1/register 400 ")), 3);
}

// What cannot serve TLS stops the service from starting, with the reason.
TEST(ServiceTlsTest, UnusableCertificatesAndKeysAreRefused)
{
    QTemporaryDir folder;
    ASSERT_TRUE(makeCertificate(folder.path(), false));
    const QString cert = folder.filePath(QStringLiteral("cert.pem"));
    const QString key = folder.filePath(QStringLiteral("key.pem"));
    const QString open = folder.filePath(QStringLiteral("open-key.pem"));
    ASSERT_TRUE(QFile::copy(key, open));
    ASSERT_TRUE(QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    const QString notAKey = folder.filePath(QStringLiteral("cert-as-key.pem"));
    ASSERT_TRUE(QFile::copy(cert, notAKey));
    ASSERT_TRUE(QFile::setPermissions(notAKey, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const struct {
        QString certificate, key, reason;
    } cases[] = {
        {cert, key, {}},
        {cert, open, QStringLiteral("Others may read the TLS key")},
        {folder.filePath(QStringLiteral("missing.pem")), key, QStringLiteral("holds no PEM certificate")},
        {cert, notAKey, QStringLiteral("holds no unencrypted RSA or EC key")},
        {cert, folder.filePath(QStringLiteral("missing.pem")), QStringLiteral("Cannot read the TLS key")},
    };
    for (const auto &c : cases) {
        Config config;
        config.listen = QHostAddress::LocalHost;
        config.port = 0;
        config.tlsCertificate = c.certificate;
        config.tlsKey = c.key;
        config.storage.database = folder.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
        QString error;
        Service service(config, server::openSqlStorage(config.storage, &error));
        EXPECT_EQ(service.listen(&error), c.reason.isEmpty()) << error.toStdString();
        if (!c.reason.isEmpty()) {
            EXPECT_TRUE(error.contains(c.reason)) << error.toStdString() << " / " << c.reason.toStdString();
        }
    }
}

} // namespace
} // namespace tarnbolt::test

namespace tarnbolt::test {
namespace {

// Calls at once beyond what one network manager runs together (six to a host)
// get managers of their own; the extra ones go once the calls are over, so a
// busy spell leaves no threads or connections behind.
TEST(ModelClientTest, BusySpellsBorrowManagersAndGiveThemBack)
{
    FakeModel fake;
    server::ModelClient client;
    const server::ModelEndpoint endpoint{QUrl(fake.url()), QStringLiteral("fake"), {}, {}};
    constexpr int kCalls = 13;
    for (int i = 0; i < kCalls; ++i)
        fake.toolCall(QStringLiteral("list_directory"), QStringLiteral(R"({"path":"~"})"));
    int answered = 0;
    for (int i = 0; i < kCalls; ++i) {
        client.complete(
            endpoint, Json::array({Json{{"role", "user"}, {"content", "hi"}}}), Json::array(), {},
            [&](std::optional<server::ModelTurn> turn, std::optional<server::ModelFailure> failure) {
                EXPECT_FALSE(failure.has_value()) << failure->message.toStdString();
                EXPECT_TRUE(turn && turn->calls.size() == 1);
                ++answered;
            },
            std::chrono::seconds(30));
    }
    EXPECT_EQ(client.managerCount(), 3);
    ASSERT_TRUE(waitUntil([&] { return answered == kCalls; }, std::chrono::seconds(30)));
    EXPECT_TRUE(waitUntil([&] { return client.managerCount() == 1; }, std::chrono::seconds(30)));

    // The one left carries the next call.
    fake.toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"ok","success":true})"));
    client.complete(
        endpoint, Json::array({Json{{"role", "user"}, {"content", "again"}}}), Json::array(), {},
        [&](std::optional<server::ModelTurn> turn, std::optional<server::ModelFailure>) {
            EXPECT_TRUE(turn && turn->calls.value(0).name == u"finish");
            ++answered;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(waitUntil([&] { return answered == kCalls + 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(client.managerCount(), 1);
    EXPECT_EQ(fake.requests().size(), kCalls + 1);
}

} // namespace
} // namespace tarnbolt::test
