// The service's Telegram relay, driven over HTTP like a device, with a fake
// Bot API of the test's own behind it.

#include "server/service/Service.h"
#include "server/service/TelegramRelay.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

namespace tarnbolt::test {
namespace {

using server::Config;
using server::Service;

const QString kToken = QStringLiteral("123456:SECRET-bot-token");
constexpr qint64 kOwner = 4242;
constexpr qint64 kStranger = 7777;

// The Bot API as the relay uses it: getMe, getUpdates (answers what was
// injected past the offset, or nothing after a short hold), the send methods
// (each recorded), sendPhoto (multipart, recorded raw), and scripted failures.
class FakeBotApi {
public:
    struct Call {
        QString method;
        Json params;
        QByteArray raw;
    };

    FakeBotApi()
    {
        m_server = std::make_unique<http::Server>(
            [this](const http::Request &request, std::shared_ptr<http::Responder> responder) {
                handle(request, std::move(responder));
            },
            1 << 26);
        m_server->listen(QHostAddress::LocalHost, 0);
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server->serverPort())); }

    // An update from Telegram: a message in a private chat with `from`.
    void injectMessage(qint64 from, const QString &text)
    {
        Json update{{"update_id", m_nextUpdate++},
                    {"message", {{"message_id", m_nextMessage++},
                                 {"from", {{"id", from}, {"is_bot", false}, {"first_name", "Ada"}, {"last_name", "L"}}},
                                 {"chat", {{"id", from}, {"type", "private"}}},
                                 {"date", 1},
                                 {"text", json::from(text)}}}};
        m_updates.push_back(update);
        for (auto &[responder, offset] : std::exchange(m_held, {}))
            answerUpdates(*responder, offset);
    }

    // The next call of `method` fails with this Bot API error.
    void failNext(const QString &method, int code, const QString &description, std::optional<int> retryAfter = {})
    {
        Json body{{"ok", false}, {"error_code", code}, {"description", json::from(description)}};
        if (retryAfter)
            body["parameters"] = Json{{"retry_after", *retryAfter}};
        m_failures[method] = {code, json::dump(body)};
    }

    // Calls other than getMe/getUpdates, in order.
    QList<Call> calls;
    QList<Call> callsTo(qint64 chat) const
    {
        QList<Call> list;
        for (const Call &call : calls)
            if (call.params.value("chat_id", Json()) == Json(chat))
                list.append(call);
        return list;
    }
    int getUpdatesCalls = 0;

private:
    void handle(const http::Request &request, std::shared_ptr<http::Responder> responder)
    {
        const QString prefix = QStringLiteral("/bot") + kToken + u'/';
        if (!request.path.startsWith(prefix))
            return responder->send(401, R"({"ok":false,"error_code":401,"description":"Unauthorized"})");
        const QString method = request.path.mid(prefix.size());
        if (auto failure = m_failures.find(method); failure != m_failures.end()) {
            const auto [code, body] = failure->second;
            m_failures.erase(failure);
            return responder->send(code, body);
        }
        const Json params = json::parse(request.body).value_or(Json::object());
        if (method == u"getMe")
            return ok(*responder, Json{{"id", 1}, {"is_bot", true}, {"username", "tarnbolt_test_bot"}});
        if (method == u"getUpdates") {
            ++getUpdatesCalls;
            const qint64 offset = params.value("offset", qint64(0));
            if (hasUpdates(offset))
                return answerUpdates(*responder, offset);
            m_held.emplace_back(responder, offset);
            // A short hold keeps the relay's loop from spinning.
            QTimer::singleShot(std::chrono::milliseconds(200), m_server.get(), [this, responder, offset] {
                for (auto it = m_held.begin(); it != m_held.end(); ++it) {
                    if (it->first == responder) {
                        m_held.erase(it);
                        answerUpdates(*responder, offset);
                        return;
                    }
                }
            });
            return;
        }
        Call call{method, params, request.body};
        if (method == u"sendPhoto") {
            const qsizetype at = request.body.indexOf("name=\"chat_id\"");
            if (at >= 0) {
                const qsizetype start = request.body.indexOf("\r\n\r\n", at) + 4;
                call.params["chat_id"] = request.body.mid(start, request.body.indexOf("\r\n", start) - start).toLongLong();
            }
        }
        calls.append(call);
        if (method == u"answerCallbackQuery" || method == u"sendChatAction")
            return ok(*responder, true);
        ok(*responder, Json{{"message_id", m_nextMessage++}, {"chat", {{"id", call.params.value("chat_id", Json())}}}});
    }

    bool hasUpdates(qint64 offset) const
    {
        return std::any_of(m_updates.begin(), m_updates.end(),
                           [offset](const Json &update) { return update["update_id"].get<qint64>() >= offset; });
    }

    void answerUpdates(http::Responder &responder, qint64 offset)
    {
        Json list = Json::array();
        for (const Json &update : m_updates)
            if (update["update_id"].get<qint64>() >= offset)
                list.push_back(update);
        ok(responder, list);
    }

    static void ok(http::Responder &responder, const Json &result)
    {
        responder.send(200, json::dump(Json{{"ok", true}, {"result", result}}));
    }

    std::unique_ptr<http::Server> m_server;
    std::vector<Json> m_updates;
    std::vector<std::pair<std::shared_ptr<http::Responder>, qint64>> m_held;
    std::map<QString, std::pair<int, QByteArray>> m_failures;
    qint64 m_nextUpdate = 500;
    qint64 m_nextMessage = 10;
};

struct Reply {
    int status = 0;
    QByteArray body;
    QByteArray retryAfter;
    Json json() const { return json::parse(body).value_or(Json()); }
};

class TelegramRelayTest : public ::testing::Test {
protected:
    void start(bool withBot = true)
    {
        Config config;
        config.listen = QHostAddress::LocalHost;
        config.port = 0;
        if (withBot) {
            config.telegramToken = kToken;
            config.telegramApiUrl = bot.url();
        }
        config.storage.database =
            QDir(scratchDir()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".db"));
        QString error;
        auto storage = server::openSqlStorage(config.storage, &error);
        ASSERT_TRUE(storage) << error.toStdString();
        service = std::make_unique<Service>(config, std::move(storage));
        ASSERT_TRUE(service->listen(&error)) << error.toStdString();
        device = registerDevice(QStringLiteral("device-1"));
    }

    QNetworkReply *begin(const QByteArray &verb, const QString &path, const QByteArray &body = {},
                         const QString &token = {}, const QByteArray &type = "application/json")
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(service->port()).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, type);
        request.setRawHeader("Authorization", "Bearer " + (token.isEmpty() ? device : token).toUtf8());
        return network.sendCustomRequest(request, verb, body);
    }

    static Reply finish(QNetworkReply *reply)
    {
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(40)));
        Reply answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        answer.retryAfter = reply->rawHeader("Retry-After");
        reply->deleteLater();
        return answer;
    }

    Reply call(const QByteArray &verb, const QString &path, const QByteArray &body = {}, const QString &token = {})
    {
        return finish(begin(verb, path, body, token));
    }

    Reply sendMethod(const Json &body) { return call("POST", QStringLiteral("/v1/telegram/send"), json::dump(body)); }

    QString registerDevice(const QString &hash)
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/register").arg(service->port())));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        const Reply answer = finish(network.post(request, json::dump(Json{{"deviceHash", json::from(hash)}})));
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return json::string(answer.json(), "token").value_or(QString());
    }

    // Links the device to the owner's chat through the deep link's code.
    QString link()
    {
        const Reply linked = call("POST", QStringLiteral("/v1/telegram/link"));
        EXPECT_EQ(linked.status, 200) << linked.body.toStdString();
        const QUrl url(json::string(linked.json(), "url").value_or(QString()));
        const QString code = QUrlQuery(url).queryItemValue(QStringLiteral("start"));
        bot.injectMessage(kOwner, QStringLiteral("/start ") + code);
        EXPECT_TRUE(waitUntil([&] { return call("GET", QStringLiteral("/v1/telegram")).json().value("linked", false); },
                              std::chrono::seconds(10)));
        // The chat is told it is linked.
        EXPECT_TRUE(waitUntil([&] { return !bot.callsTo(kOwner).isEmpty(); }, std::chrono::seconds(10)));
        return code;
    }

    FakeBotApi bot;
    QNetworkAccessManager network;
    std::unique_ptr<Service> service;
    QString device;
};

// Without a bot every relay path is a 404 ("the relay is off"), even before
// the token is looked at.
TEST_F(TelegramRelayTest, NoBotMeansNotFoundOnEveryPath)
{
    start(false);
    const std::vector<std::pair<QByteArray, QString>> cases{
        {"GET", "/v1/telegram"},          {"POST", "/v1/telegram/link"},  {"DELETE", "/v1/telegram/link"},
        {"GET", "/v1/telegram/updates"}, {"POST", "/v1/telegram/send"},  {"POST", "/v1/telegram/photo"}};
    for (const auto &[verb, path] : cases) {
        EXPECT_EQ(call(verb, path).status, 404) << path.toStdString();
        EXPECT_EQ(call(verb, path, {}, QStringLiteral("not-a-token")).status, 404) << path.toStdString();
    }
}

// The deep link's code binds the first /start from Telegram, once: the same
// code from a stranger afterwards binds nothing and gets the how-to-link
// line. DELETE unlinks.
TEST_F(TelegramRelayTest, LinkCodeBindsOnceAndUnlinkForgets)
{
    start();
    const Reply before = call("GET", QStringLiteral("/v1/telegram"));
    ASSERT_EQ(before.status, 200) << before.body.toStdString();
    EXPECT_EQ(before.json(), Json({{"linked", false}, {"botUsername", "tarnbolt_test_bot"}}));

    const Reply linked = call("POST", QStringLiteral("/v1/telegram/link"));
    ASSERT_EQ(linked.status, 200);
    const QString url = *json::string(linked.json(), "url");
    EXPECT_TRUE(url.startsWith(u"https://t.me/tarnbolt_test_bot?start=")) << url.toStdString();
    EXPECT_EQ(linked.json()["botUsername"], "tarnbolt_test_bot");
    EXPECT_EQ(linked.json()["expiresInMinutes"], 15);
    EXPECT_FALSE(linked.body.contains(kToken.toUtf8()));

    const QString code = QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("start"));
    bot.injectMessage(kOwner, QStringLiteral("/start ") + code);
    ASSERT_TRUE(waitUntil([&] { return call("GET", QStringLiteral("/v1/telegram")).json().value("linked", false); },
                          std::chrono::seconds(10)));
    const Json status = call("GET", QStringLiteral("/v1/telegram")).json();
    EXPECT_EQ(status["ownerId"], kOwner);
    EXPECT_EQ(status["name"], "Ada L");
    ASSERT_TRUE(waitUntil([&] { return !bot.callsTo(kOwner).isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(bot.callsTo(kOwner)[0].method, "sendMessage");

    bot.injectMessage(kStranger, QStringLiteral("/start ") + code);
    ASSERT_TRUE(waitUntil([&] { return !bot.callsTo(kStranger).isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(bot.callsTo(kStranger).size(), 1);
    EXPECT_TRUE(json::string(bot.callsTo(kStranger)[0].params, "text")->contains(u"link"));
    EXPECT_EQ(call("GET", QStringLiteral("/v1/telegram")).json()["ownerId"], kOwner);

    EXPECT_EQ(call("DELETE", QStringLiteral("/v1/telegram/link")).status, 200);
    EXPECT_EQ(call("GET", QStringLiteral("/v1/telegram")).json()["linked"], false);
    EXPECT_EQ(call("GET", QStringLiteral("/v1/telegram/updates?after=0&wait=0")).status, 409);
}

// A held poll wakes with the owner's message; a stranger's message to the
// same bot never reaches the device; `after` acknowledges.
TEST_F(TelegramRelayTest, UpdatesReachOnlyTheBoundDevice)
{
    start();
    link();
    const Reply drained = call("GET", QStringLiteral("/v1/telegram/updates?after=0&wait=0"));
    ASSERT_EQ(drained.status, 200);
    EXPECT_TRUE(drained.json()["updates"].empty()) << drained.body.toStdString(); // the /start went to no device

    QNetworkReply *held = begin("GET", QStringLiteral("/v1/telegram/updates?after=0&wait=25"));
    bot.injectMessage(kStranger, QStringLiteral("let me in"));
    bot.injectMessage(kOwner, QStringLiteral("free space?"));
    const Reply woken = finish(held);
    ASSERT_EQ(woken.status, 200) << woken.body.toStdString();
    const Json updates = woken.json()["updates"];
    ASSERT_EQ(updates.size(), 1u) << woken.body.toStdString();
    EXPECT_EQ(updates[0]["update"]["message"]["text"], "free space?");
    EXPECT_EQ(updates[0]["update"]["message"]["chat"]["id"], kOwner);
    EXPECT_TRUE(waitUntil([&] { return bot.callsTo(kStranger).size() == 1; }, std::chrono::seconds(10)));

    const qint64 id = updates[0]["id"].get<qint64>();
    EXPECT_TRUE(call("GET", QStringLiteral("/v1/telegram/updates?after=%1&wait=0").arg(id)).json()["updates"].empty());
    EXPECT_EQ(call("GET", QStringLiteral("/v1/telegram/updates?after=0&wait=0")).json()["updates"].size(), 0u);
}

// Only the client's five methods pass, always to the device's own chat.
TEST_F(TelegramRelayTest, SendAllowsTheClientsMethodsToItsOwnChatOnly)
{
    start();
    link();
    const int before = int(bot.calls.size());
    for (const char *method : {"getUpdates", "setWebhook", "sendPhoto", "deleteMessage", "getMe", ""}) {
        const Reply refused = sendMethod(Json{{"method", method}, {"params", {{"chat_id", kOwner}}}});
        EXPECT_EQ(refused.status, 400) << method;
        EXPECT_TRUE(json::string(refused.json(), "error")) << refused.body.toStdString();
    }
    EXPECT_EQ(bot.calls.size(), before);

    const Reply sent =
        sendMethod(Json{{"method", "sendMessage"}, {"params", {{"chat_id", kStranger}, {"text", "Working on it…"}}}});
    ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
    EXPECT_TRUE(sent.json()["result"]["message_id"].is_number_integer());
    ASSERT_EQ(bot.calls.size(), before + 1);
    EXPECT_EQ(bot.calls.last().params["chat_id"], kOwner);
    EXPECT_EQ(bot.calls.last().params["text"], "Working on it…");

    for (const char *method : {"editMessageText", "editMessageReplyMarkup", "sendChatAction"}) {
        ASSERT_EQ(sendMethod(Json{{"method", method}, {"params", {{"message_id", 3}}}}).status, 200) << method;
        EXPECT_EQ(bot.calls.last().params["chat_id"], kOwner) << method;
    }
    ASSERT_EQ(sendMethod(Json{{"method", "answerCallbackQuery"}, {"params", {{"callback_query_id", "q1"}, {"chat_id", kStranger}}}}).status, 200);
    EXPECT_FALSE(bot.calls.last().params.contains("chat_id"));
}

TEST_F(TelegramRelayTest, PhotoGoesToTheBoundChat)
{
    start();
    link();
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(2000, 'x') + QByteArray("\xFF\xD9", 2);
    const Reply sent = finish(begin("POST", QStringLiteral("/v1/telegram/photo"), jpeg, {}, "image/jpeg"));
    ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
    EXPECT_TRUE(sent.json()["result"]["message_id"].is_number_integer());
    ASSERT_EQ(bot.calls.last().method, "sendPhoto");
    EXPECT_EQ(bot.calls.last().params["chat_id"], kOwner);
    EXPECT_TRUE(bot.calls.last().raw.contains(jpeg));
}

// The Bot API's failures come back with {"error"} and never as 404 ("the
// relay is off") or 401 ("register again"); a 429 keeps its wait; the
// token is in no answer.
TEST_F(TelegramRelayTest, BotFailuresKeepTheirMeaningForTheDevice)
{
    start();
    link();
    struct Case {
        int botStatus;
        std::optional<int> retryAfter;
        int expected;
    };
    for (const Case &c : {Case{429, 7, 429}, Case{400, {}, 400}, Case{403, {}, 403}, Case{404, {}, 502},
                          Case{401, {}, 502}, Case{500, {}, 502}}) {
        bot.failNext(QStringLiteral("sendMessage"), c.botStatus, QStringLiteral("failed for ") + kToken, c.retryAfter);
        const Reply answer = sendMethod(Json{{"method", "sendMessage"}, {"params", {{"text", "hi"}}}});
        EXPECT_EQ(answer.status, c.expected) << c.botStatus;
        EXPECT_TRUE(json::string(answer.json(), "error")) << answer.body.toStdString();
        EXPECT_FALSE(answer.body.contains(kToken.toUtf8())) << answer.body.toStdString();
        if (c.retryAfter) {
            EXPECT_EQ(answer.retryAfter, QByteArray::number(*c.retryAfter));
        }
    }
}

} // namespace
} // namespace tarnbolt::test
