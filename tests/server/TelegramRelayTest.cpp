// The service's Telegram relay, driven over HTTP like a device, with a fake
// Bot API of the test's own behind it.

#include "server/FakeBotApi.h"
#include "server/TestDevice.h"
#include "server/service/Service.h"
#include "server/service/TelegramRelay.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnbolt::test {
namespace {

using server::Config;
using server::Service;

const QString kToken = QStringLiteral("123456:SECRET-bot-token");
constexpr qint64 kOwner = 4242;
constexpr qint64 kStranger = 7777;

struct Reply {
    int status = 0;
    QByteArray body;
    QByteArray retryAfter;
    Json json() const { return json::parse(body).value_or(Json()); }
};

class TelegramRelayTest : public ::testing::Test {
protected:
    void start(bool withBot = true, const QUrl &webhook = {})
    {
        Config config;
        config.telegramWebhookUrl = webhook;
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

    // Telegram posting an update to the webhook, with this secret (none: no header).
    Reply postUpdate(const Json &update, const QByteArray &secret)
    {
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1/v1/telegram/webhook").arg(service->port())));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (!secret.isEmpty())
            request.setRawHeader("X-Telegram-Bot-Api-Secret-Token", secret);
        return finish(network.post(request, json::dump(update)));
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
        const Reply answer = finish(network.post(request, json::dump(registration(hash))));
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

    Reply poll(qint64 after, int wait = 0, const QString &token = {})
    {
        return call("GET", QStringLiteral("/v1/telegram/updates?after=%1&wait=%2").arg(after).arg(wait), {}, token);
    }

    // The bot's calls to chats other than the owner's.
    int strangerCalls(const QList<FakeBotApi::Call> &calls) const
    {
        return int(std::count_if(calls.begin(), calls.end(),
                                 [](const FakeBotApi::Call &c) { return c.params.value("chat_id", Json()) != Json(kOwner); }));
    }

    FakeBotApi bot{kToken};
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
    const int before = int(bot.calls().size());
    for (const char *method : {"getUpdates", "setWebhook", "sendPhoto", "deleteMessage", "getMe", ""}) {
        const Reply refused = sendMethod(Json{{"method", method}, {"params", {{"chat_id", kOwner}}}});
        EXPECT_EQ(refused.status, 400) << method;
        EXPECT_TRUE(json::string(refused.json(), "error")) << refused.body.toStdString();
    }
    EXPECT_EQ(bot.calls().size(), before);

    const Reply sent =
        sendMethod(Json{{"method", "sendMessage"}, {"params", {{"chat_id", kStranger}, {"text", "Working on it…"}}}});
    ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
    EXPECT_TRUE(sent.json()["result"]["message_id"].is_number_integer());
    ASSERT_EQ(bot.calls().size(), before + 1);
    EXPECT_EQ(bot.calls().last().params["chat_id"], kOwner);
    EXPECT_EQ(bot.calls().last().params["text"], "Working on it…");

    for (const char *method : {"editMessageText", "editMessageReplyMarkup", "sendChatAction"}) {
        ASSERT_EQ(sendMethod(Json{{"method", method}, {"params", {{"message_id", 3}}}}).status, 200) << method;
        EXPECT_EQ(bot.calls().last().params["chat_id"], kOwner) << method;
    }
    // A tap this device was never handed is not its to answer.
    const int made = int(bot.calls().size());
    EXPECT_EQ(sendMethod(Json{{"method", "answerCallbackQuery"}, {"params", {{"callback_query_id", "q1"}}}}).status, 400);
    EXPECT_EQ(bot.calls().size(), made);
}

TEST_F(TelegramRelayTest, PhotoGoesToTheBoundChat)
{
    start();
    link();
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(2000, 'x') + QByteArray("\xFF\xD9", 2);
    const Reply sent = finish(begin("POST", QStringLiteral("/v1/telegram/photo"), jpeg, {}, "image/jpeg"));
    ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
    EXPECT_TRUE(sent.json()["result"]["message_id"].is_number_integer());
    ASSERT_EQ(bot.calls().last().method, "sendPhoto");
    EXPECT_EQ(bot.calls().last().params["chat_id"], kOwner);
    EXPECT_TRUE(bot.calls().last().raw.contains(jpeg));
    // The picture is the part named "photo", whole.
    ASSERT_FALSE(bot.chat(kOwner).isEmpty());
    EXPECT_EQ(bot.chat(kOwner).last().photo, jpeg);
}

// The Bot API's failures come back with {"error"} and never as 404 ("the
// relay is off") or 401 ("register again"); a 429 longer than the device
// would wait keeps its wait; the token is in no answer.
TEST_F(TelegramRelayTest, BotFailuresKeepTheirMeaningForTheDevice)
{
    start();
    link();
    struct Case {
        int botStatus;
        std::optional<int> retryAfter;
        int expected;
    };
    // (A 429 whose wait outlasts the device's time-out comes last: every
    // send waits it out after it.)
    for (const Case &c : {Case{400, {}, 400}, Case{403, {}, 403}, Case{404, {}, 502}, Case{401, {}, 502},
                          Case{500, {}, 502}, Case{429, 30, 429}}) {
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

// With a webhook configured the service sets it (with a secret token) and
// never calls getUpdates; an update posted without that secret changes
// nothing, one with it links and reaches the device's held poll.
TEST_F(TelegramRelayTest, AWebhookTakesTheUpdatesOnlyWithItsSecret)
{
    const QUrl hook(QStringLiteral("https://relay.example.org/v1/telegram/webhook"));
    start(true, hook);
    ASSERT_TRUE(waitUntil([&] { return !bot.calls().isEmpty(); }));
    const FakeBotApi::Call set = bot.calls().first();
    ASSERT_EQ(set.method, "setWebhook");
    EXPECT_EQ(set.params["url"], hook.toString().toStdString());
    const QByteArray secret = json::string(set.params, "secret_token").value_or(QString()).toUtf8();
    EXPECT_GE(secret.size(), 32);
    EXPECT_FALSE(secret.contains(kToken.toUtf8()));
    EXPECT_TRUE(QByteArray::fromStdString(set.params["allowed_updates"].dump()).contains("callback_query"));

    const QString url = *json::string(call("POST", QStringLiteral("/v1/telegram/link")).json(), "url");
    const QString code = QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("start"));
    const auto message = [](qint64 id, qint64 from, const QString &text) {
        return Json{{"update_id", id},
                    {"message", {{"message_id", id}, {"from", {{"id", from}, {"first_name", "Ada"}}},
                                 {"chat", {{"id", from}, {"type", "private"}}}, {"date", 1}, {"text", json::from(text)}}}};
    };
    struct Refused {
        const char *name;
        QByteArray secret;
    };
    for (const Refused &refused : {Refused{"no secret", {}}, Refused{"another secret", "not-the-secret"},
                                   Refused{"the secret's start", secret.left(secret.size() - 1)},
                                   Refused{"the bot's token", kToken.toUtf8()}}) {
        const Reply answer = postUpdate(message(900, kStranger, QStringLiteral("/start ") + code), refused.secret);
        EXPECT_EQ(answer.status, 403) << refused.name;
    }
    EXPECT_EQ(call("GET", QStringLiteral("/v1/telegram")).json()["linked"], false);
    EXPECT_EQ(postUpdate(Json{{"message", "no id"}}, secret).status, 400);

    ASSERT_EQ(postUpdate(message(901, kOwner, QStringLiteral("/start ") + code), secret).status, 200);
    const Json status = call("GET", QStringLiteral("/v1/telegram")).json();
    EXPECT_EQ(status["linked"], true);
    EXPECT_EQ(status["ownerId"], kOwner);

    QNetworkReply *held = begin("GET", QStringLiteral("/v1/telegram/updates?after=0&wait=25"));
    ASSERT_EQ(postUpdate(message(902, kOwner, QStringLiteral("free space?")), secret).status, 200);
    const Reply woken = finish(held);
    ASSERT_EQ(woken.json()["updates"].size(), 1u) << woken.body.toStdString();
    EXPECT_EQ(woken.json()["updates"][0]["id"], 902);
    // Telegram sending the same update again queues it once.
    ASSERT_EQ(postUpdate(message(902, kOwner, QStringLiteral("free space?")), secret).status, 200);
    EXPECT_EQ(call("GET", QStringLiteral("/v1/telegram/updates?after=0&wait=0")).json()["updates"].size(), 1u);

    EXPECT_EQ(bot.getUpdatesCalls(), 0);
}

// Without a webhook configured the webhook path is not there, and a webhook
// left on the bot (Telegram then refuses getUpdates) is deleted.
TEST_F(TelegramRelayTest, ReadingTheUpdatesLeavesNoWebhook)
{
    bot.failNext(QStringLiteral("getUpdates"), 409,
                 QStringLiteral("Conflict: can't use getUpdates method while webhook is active; use deleteWebhook to "
                                "delete the webhook first"));
    start();
    ASSERT_TRUE(waitUntil([&] { return !bot.calls().isEmpty(); }));
    EXPECT_EQ(bot.calls().first().method, "deleteWebhook");
    EXPECT_EQ(postUpdate(Json{{"update_id", 1}}, "anything").status, 404);
}

// A queue filled while the computer was off (1,100 texts of 12 kB): a poll
// answers at most 100 updates and 1 MiB and says there is more; the queue
// kept the newest 500, in order, and the phone hears once that the older
// ones were dropped.
TEST_F(TelegramRelayTest, APollAnswersAPageAndTheQueueKeepsTheNewest500)
{
    start();
    link();
    const QString text = QString(4000, QChar(0x20AC)); // 12,000 bytes as UTF-8
    qint64 last = 0;
    for (int i = 0; i < 1100; ++i)
        last = bot.injectMessage(kOwner, QString::number(i) + u' ' + text);
    ASSERT_TRUE(waitUntil([&] { return service->storage().telegramOffset() > last; }, std::chrono::seconds(120)));

    QList<qint64> ids;
    qint64 after = 0;
    for (bool more = true; more;) {
        const Reply page = poll(after);
        ASSERT_EQ(page.status, 200) << page.body.left(200).toStdString();
        EXPECT_LE(page.body.size(), 1024 * 1024);
        const Json updates = page.json()["updates"];
        ASSERT_FALSE(updates.empty());
        EXPECT_LE(updates.size(), 100u);
        for (const Json &element : updates)
            ids.append(element["id"].get<qint64>());
        after = ids.last();
        more = page.json().value("more", false);
        EXPECT_TRUE(!more || page.body.size() > 900 * 1024 || updates.size() == 100u);
        ASSERT_LT(ids.size(), 1100);
    }
    ASSERT_EQ(ids.size(), 500);
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], last - 499 + i);
    const auto dropped = [&] {
        const QList<FakeBotApi::Call> calls = bot.callsTo(kOwner);
        return std::count_if(calls.begin(), calls.end(), [](const FakeBotApi::Call &c) {
            return c.params.value("text", Json()) == Json("Your computer was offline; older messages were dropped.");
        });
    };
    ASSERT_TRUE(waitUntil([&] { return dropped() == 1; }));
    EXPECT_TRUE(poll(after).json()["updates"].empty());
    EXPECT_EQ(dropped(), 1);
}

// 2,000 messages from 500 strangers and then the owner's: the owner's reply
// goes out without waiting behind the how-to-link lines, each stranger hears
// that line once, and not again within the hour.
TEST_F(TelegramRelayTest, StrangersHearOnceAnHourAndNeverDelayTheOwner)
{
    start();
    link();
    constexpr qint64 kFirstStranger = 100000;
    QNetworkReply *held = begin("GET", QStringLiteral("/v1/telegram/updates?after=0&wait=25"));
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 500; ++i)
            bot.injectMessage(kFirstStranger + i, QStringLiteral("hello %1").arg(round));
    }
    bot.injectMessage(kOwner, QStringLiteral("free space?"));
    const Reply woken = finish(held);
    ASSERT_EQ(woken.json()["updates"].size(), 1u) << woken.body.left(300).toStdString();
    EXPECT_EQ(woken.json()["updates"][0]["update"]["message"]["text"], "free space?");
    ASSERT_EQ(sendMethod(Json{{"method", "sendMessage"}, {"params", {{"text", "Plenty."}}}}).status, 200);
    const QList<FakeBotApi::Call> calls = bot.calls();
    const auto reply = std::find_if(calls.begin(), calls.end(), [](const FakeBotApi::Call &c) {
        return c.params.value("text", Json()) == Json("Plenty.");
    });
    ASSERT_NE(reply, calls.end());
    EXPECT_LT(strangerCalls(calls.mid(0, int(reply - calls.begin()))), 250);

    service->telegram()->strangerSpacing = std::chrono::milliseconds(1);
    ASSERT_TRUE(waitUntil([&] { return strangerCalls(bot.calls()) >= 500; }, std::chrono::seconds(60)));
    bot.injectMessage(kFirstStranger, QStringLiteral("again"));
    bot.injectMessage(kFirstStranger + 1000, QStringLiteral("first time"));
    ASSERT_TRUE(waitUntil([&] { return bot.callsTo(kFirstStranger + 1000).size() == 1; }));
    EXPECT_EQ(strangerCalls(bot.calls()), 501);
    for (const qint64 chat : {kFirstStranger, kFirstStranger + 499}) {
        ASSERT_EQ(bot.callsTo(chat).size(), 1) << chat;
        EXPECT_TRUE(json::string(bot.callsTo(chat)[0].params, "text")->contains(u"link"));
    }
}

// Telegram's 429 on a device's send is waited out and the call sent again,
// within the device's time-out.
TEST_F(TelegramRelayTest, ATooManyRequestsIsWaitedOutForTheDevice)
{
    start();
    link();
    bot.failNext(QStringLiteral("sendMessage"), 429, QStringLiteral("Too Many Requests: retry after 1"), 1);
    const Reply sent = sendMethod(Json{{"method", "sendMessage"}, {"params", {{"text", "Done."}}}});
    ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
    EXPECT_TRUE(sent.json()["result"]["message_id"].is_number_integer());
    EXPECT_EQ(bot.callsTo(kOwner).last().params["text"], "Done.");
}

// In a group the bot links nothing, queues nothing and says nothing.
TEST_F(TelegramRelayTest, GroupsNeitherLinkNorReachTheDevice)
{
    start();
    constexpr qint64 kGroup = -100555;
    const QString url = *json::string(call("POST", QStringLiteral("/v1/telegram/link")).json(), "url");
    bot.injectGroupMessage(kOwner, kGroup, QStringLiteral("/start ") + QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("start")));
    // A private message after it: once it is answered, the group's was handled.
    bot.injectMessage(kStranger, QStringLiteral("hi"));
    ASSERT_TRUE(waitUntil([&] { return bot.callsTo(kStranger).size() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(call("GET", QStringLiteral("/v1/telegram")).json()["linked"], false);

    link();
    QNetworkReply *held = begin("GET", QStringLiteral("/v1/telegram/updates?after=0&wait=25"));
    bot.injectGroupMessage(kStranger, kGroup, QStringLiteral("/screenshot"));
    bot.injectGroupMessage(kOwner, kGroup, QStringLiteral("/screenshot"));
    bot.injectMessage(kOwner, QStringLiteral("free space?"));
    const Reply woken = finish(held);
    ASSERT_EQ(woken.json()["updates"].size(), 1u) << woken.body.toStdString();
    EXPECT_EQ(woken.json()["updates"][0]["update"]["message"]["text"], "free space?");
    EXPECT_TRUE(bot.callsTo(kGroup).isEmpty());
}

// Each method keeps the parameters on its list; every chat named, nested
// ones too, is the device's own; a tap is answered only by the device it
// was handed to.
TEST_F(TelegramRelayTest, SendKeepsEachMethodsParametersAndTheDevicesChat)
{
    start();
    link();
    const Json markup{{"inline_keyboard", {{{{"text", "Undo"}, {"callback_data", "undo"}}}}}};
    ASSERT_EQ(sendMethod(Json{{"method", "sendMessage"},
                              {"params", {{"text", "Quoted"},
                                          {"chat_id", kStranger},
                                          {"business_connection_id", "b1"},
                                          {"message_thread_id", 7},
                                          {"reply_parameters", {{"message_id", 3}, {"chat_id", kStranger}, {"quote", "x"}, {"checklist_task_id", 1}}},
                                          {"reply_markup", markup}}}})
                  .status,
              200);
    const Json sent = bot.calls().last().params;
    EXPECT_EQ(sent, (Json{{"text", "Quoted"},
                          {"reply_parameters", {{"message_id", 3}, {"chat_id", kOwner}, {"quote", "x"}}},
                          {"reply_markup", markup},
                          {"chat_id", kOwner}}))
        << sent.dump();
    ASSERT_EQ(sendMethod(Json{{"method", "editMessageText"},
                              {"params", {{"message_id", 3}, {"inline_message_id", "elsewhere"}, {"text", "Edited"}}}})
                  .status,
              200);
    EXPECT_EQ(bot.calls().last().params, (Json{{"message_id", 3}, {"text", "Edited"}, {"chat_id", kOwner}}));
    EXPECT_EQ(sendMethod(Json{{"method", "sendMessage"}, {"params", {{"text", "x"}, {"reply_parameters", 5}}}}).status, 400);

    // The owner's tap, handed to the device, is its to answer.
    bot.pressButton(kOwner, 3, QStringLiteral("undo"));
    Json tapped;
    ASSERT_TRUE(waitUntil([&] {
        tapped = poll(0).json()["updates"];
        return !tapped.empty();
    }));
    const std::string id = tapped[0]["update"]["callback_query"]["id"].get<std::string>();
    const int before = int(bot.calls().size());
    EXPECT_EQ(sendMethod(Json{{"method", "answerCallbackQuery"}, {"params", {{"callback_query_id", id + "0"}}}}).status, 400);
    EXPECT_EQ(bot.calls().size(), before);
    ASSERT_EQ(sendMethod(Json{{"method", "answerCallbackQuery"}, {"params", {{"callback_query_id", id}, {"chat_id", kStranger}}}}).status, 200);
    EXPECT_EQ(bot.calls().last().params, (Json{{"callback_query_id", id}}));
}

// 200 messages at once reach a held poll whole: a page of 100 that says
// there is more, and the rest at once.
TEST_F(TelegramRelayTest, ABurstReachesAHeldPollWhole)
{
    start();
    link();
    QNetworkReply *held = begin("GET", QStringLiteral("/v1/telegram/updates?after=0&wait=25"));
    qint64 last = 0;
    for (int i = 0; i < 200; ++i)
        last = bot.injectMessage(kOwner, QStringLiteral("message %1").arg(i));
    const Reply woken = finish(held);
    const Json first = woken.json()["updates"];
    ASSERT_EQ(first.size(), 100u) << woken.body.left(300).toStdString();
    EXPECT_EQ(woken.json().value("more", false), true);
    const Reply rest = poll(first.back()["id"].get<qint64>());
    const Json second = rest.json()["updates"];
    ASSERT_EQ(second.size(), 100u);
    EXPECT_EQ(second.back()["id"], last);
    EXPECT_FALSE(rest.json().contains("more"));
}

// Linking the owner's chat from another device takes it: the first device's
// held poll ends at once with the reason (not when its 30 s are up), its
// status says so and its next poll is refused the same way.
TEST_F(TelegramRelayTest, ALinkTakenByAnotherDeviceIsToldToTheFirst)
{
    start();
    link();
    const QString second = registerDevice(QStringLiteral("device-2"));
    const QString url = *json::string(call("POST", QStringLiteral("/v1/telegram/link"), {}, second).json(), "url");
    QNetworkReply *held = begin("GET", QStringLiteral("/v1/telegram/updates?after=0&wait=30"));
    bot.injectMessage(kOwner, QStringLiteral("/start ") + QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("start")));
    ASSERT_TRUE(waitUntil([&] { return held->isFinished(); }, std::chrono::seconds(10)));
    const Reply ended = finish(held);
    EXPECT_EQ(ended.status, 409);
    EXPECT_EQ(json::string(ended.json(), "error"), QStringLiteral("This Telegram account is now linked to another computer."));
    ASSERT_TRUE(waitUntil([&] { return call("GET", QStringLiteral("/v1/telegram"), {}, second).json().value("linked", false); },
                          std::chrono::seconds(10)));
    const Json status = call("GET", QStringLiteral("/v1/telegram")).json();
    EXPECT_EQ(status["linked"], false);
    EXPECT_EQ(status["linkedElsewhere"], true);
    const Reply refused = poll(0);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(json::string(refused.json(), "error"), QStringLiteral("This Telegram account is now linked to another computer."));
    EXPECT_FALSE(call("GET", QStringLiteral("/v1/telegram"), {}, second).json().contains("linkedElsewhere"));
    // Unlinking forgets it.
    ASSERT_EQ(call("DELETE", QStringLiteral("/v1/telegram/link")).status, 200);
    EXPECT_FALSE(call("GET", QStringLiteral("/v1/telegram")).json().contains("linkedElsewhere"));
    EXPECT_EQ(json::string(poll(0).json(), "error"), QStringLiteral("No Telegram account is linked."));
}

} // namespace
} // namespace tarnbolt::test
