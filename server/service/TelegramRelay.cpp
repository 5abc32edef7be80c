#include "server/service/TelegramRelay.h"

#include "server/service/Service.h"

#include <QCryptographicHash>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <set>

namespace tarnbolt::server {

namespace {

constexpr int kLinkMinutes = 15;
constexpr int kLongestHoldSeconds = 30;
constexpr int kLeaseSeconds = 90;
constexpr int kRetrySeconds = 5;
// The re-read of held polls where the database announces queued updates: a
// safety net for announcements lost with a dropped connection.
constexpr int kAnnouncedRequerySeconds = 10;

const QString kHowToLink = QStringLiteral(
    "This bot answers only the Tarnbolt it is linked to. To link it, open Tarnbolt's Telegram settings on your "
    "computer and follow the link shown there.");

const std::set<QString> &allowedMethods()
{
    static const std::set<QString> methods{QStringLiteral("sendMessage"), QStringLiteral("editMessageText"),
                                           QStringLiteral("editMessageReplyMarkup"),
                                           QStringLiteral("answerCallbackQuery"), QStringLiteral("sendChatAction")};
    return methods;
}

QString newCode()
{
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<qint64> integerAt(const Json &object, std::initializer_list<const char *> path)
{
    const Json *at = &object;
    for (const char *key : path) {
        if (!at->is_object() || !at->contains(key))
            return std::nullopt;
        at = &(*at)[key];
    }
    if (!at->is_number_integer())
        return std::nullopt;
    return at->get<qint64>();
}

// The chat an update comes from, whatever kind it is.
std::optional<qint64> chatOf(const Json &update)
{
    for (const char *kind : {"message", "edited_message", "channel_post"}) {
        if (auto id = integerAt(update, {kind, "chat", "id"}))
            return id;
    }
    return integerAt(update, {"callback_query", "message", "chat", "id"});
}

} // namespace

void sendRelayError(http::Responder &responder, int status, const QString &message, std::optional<int> retryAfter)
{
    http::Headers headers;
    if (retryAfter)
        headers.append({"Retry-After", QByteArray::number(*retryAfter)});
    responder.send(status, json::dump(Json{{"error", json::from(message)}}), "application/json", headers);
}

TelegramRelay::TelegramRelay(Service &service, QString token, QUrl apiUrl, QString username, QObject *parent)
    : QObject(parent), m_service(service), m_token(std::move(token)), m_apiUrl(std::move(apiUrl)),
      m_username(std::move(username)), m_holder(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_network(new QNetworkAccessManager(this)), m_requery(new QTimer(this))
{
    const auto route = [this](void (TelegramRelay::*handler)(const http::Request &, const Device &,
                                                             std::shared_ptr<http::Responder>)) {
        return [this, handler](const http::Request &request, const Device &device, auto responder) {
            (this->*handler)(request, device, std::move(responder));
        };
    };
    m_service.addRoute(QStringLiteral("/v1/telegram"), true,
                       [this](const http::Request &request, const Device &device, auto responder) {
                           if (request.method != "GET")
                               return sendRelayError(*responder, 405, QStringLiteral("Use GET."));
                           status(device, std::move(responder));
                       });
    m_service.addRoute(QStringLiteral("/v1/telegram/link"), true, route(&TelegramRelay::link));
    m_service.addRoute(QStringLiteral("/v1/telegram/updates"), true, route(&TelegramRelay::updates));
    m_service.addRoute(QStringLiteral("/v1/telegram/send"), true, route(&TelegramRelay::send));
    m_service.addRoute(QStringLiteral("/v1/telegram/photo"), true, route(&TelegramRelay::photo));

    // A held poll wakes when any process queues an update for its device:
    // at once in this process, by the database's announcement from another
    // one; and as the fallback (or where the database announces nothing) it
    // re-reads the database every few seconds.
    bool announced = false;
    try {
        announced = m_service.storage().watchTelegramQueue([this](const QString &deviceHash) { wake(deviceHash); });
    } catch (const std::exception &e) {
        qWarning("tarnbolt-server: Telegram updates will not be announced: %s", e.what());
    }
    m_requerySeconds = m_service.config().telegramRequerySeconds.value_or(announced ? kAnnouncedRequerySeconds : 1);

    // Every second: the held polls past their deadline answer empty, and
    // every m_requerySeconds they look in the database.
    m_requery->setInterval(std::chrono::seconds(1));
    connect(m_requery, &QTimer::timeout, this, [this] {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const bool reread = m_requerySeconds > 0 && ++m_ticks % m_requerySeconds == 0;
        for (auto it = m_waiters.begin(); it != m_waiters.end();) {
            const bool due = now >= it->deadline;
            if (it->responder->isGone() || ((due || reread) && answerWaiter(*it, due)))
                it = m_waiters.erase(it);
            else
                ++it;
        }
        if (m_waiters.empty())
            m_requery->stop();
    });
    // The updates come one way only: to the webhook when one is configured,
    // else by getUpdates.
    if (const QUrl hook = m_service.config().telegramWebhookUrl; !hook.isEmpty()) {
        m_webhookUrl = hook;
        m_webhookSecret = m_service.config().telegramWebhookSecret.toUtf8();
        if (m_webhookSecret.isEmpty())
            m_webhookSecret =
                QCryptographicHash::hash("tarnbolt-webhook:" + m_token.toUtf8(), QCryptographicHash::Sha256).toHex();
        m_service.addRoute(QStringLiteral("/v1/telegram/webhook"), false,
                           [this](const http::Request &request, const Device &, auto responder) {
                               webhook(request, std::move(responder));
                           });
        QTimer::singleShot(0, this, &TelegramRelay::setWebhook);
    } else {
        QTimer::singleShot(0, this, &TelegramRelay::pollOnce);
    }
}

void TelegramRelay::setWebhook()
{
    const Json params{{"url", json::from(m_webhookUrl.toString())},
                      {"secret_token", json::from(QString::fromUtf8(m_webhookSecret))},
                      {"allowed_updates", Json::array({"message", "edited_message", "callback_query"})}};
    callBot(QStringLiteral("setWebhook"), params, [this](const BotAnswer &answer) {
        if (answer.status == 200) {
            qInfo("tarnbolt-server: Telegram sends the bot's updates to %s", qPrintable(m_webhookUrl.toString()));
            return;
        }
        qWarning("tarnbolt-server: setWebhook failed: %s", qPrintable(answer.error));
        QTimer::singleShot(std::chrono::seconds(answer.retryAfter.value_or(kRetrySeconds)), this,
                           &TelegramRelay::setWebhook);
    });
}

void TelegramRelay::webhook(const http::Request &request, std::shared_ptr<http::Responder> responder)
{
    if (request.method != "POST")
        return sendRelayError(*responder, 405, QStringLiteral("Use POST."));
    // Only Telegram knows the secret it was given with setWebhook.
    const QByteArray given = request.header("X-Telegram-Bot-Api-Secret-Token");
    unsigned char difference = given.size() == m_webhookSecret.size() ? 0 : 1;
    for (qsizetype i = 0; i < std::min(given.size(), m_webhookSecret.size()); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ m_webhookSecret[i]);
    if (difference != 0)
        return sendRelayError(*responder, 403, QStringLiteral("Not from Telegram."));
    const std::optional<Json> update = json::parse(request.body);
    if (!update || !update->is_object() || !integerAt(*update, {"update_id"}))
        return sendRelayError(*responder, 400, QStringLiteral("The body is not an update."));
    // A failure answers 500, and Telegram sends the update again.
    handleUpdate(*update);
    Service::sendJson(*responder, Json{{"ok", true}});
}

TelegramRelay::~TelegramRelay() = default;

QUrl TelegramRelay::botUrl(const QString &method) const
{
    QUrl url = m_apiUrl;
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/bot%1/%2").arg(m_token, method));
    return url;
}

QString TelegramRelay::scrub(QString text) const
{
    return text.replace(m_token, QStringLiteral("<token>"));
}

void TelegramRelay::callBot(const QString &method, const Json &params, Done done)
{
    QNetworkRequest request(botUrl(method));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(int((pollSeconds + 15) * 1000));
    QNetworkReply *reply = m_network->post(request, json::dump(params));
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
        reply->deleteLater();
        done(readBotAnswer(*reply));
    });
}

BotAnswer TelegramRelay::readBotAnswer(QNetworkReply &reply) const
{
    const int http = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const std::optional<Json> body = json::parse(reply.readAll());
    BotAnswer answer;
    if (body && body->is_object() && body->value("ok", false)) {
        answer.result = body->contains("result") ? (*body)["result"] : Json(nullptr);
        return answer;
    }
    const int code = body ? int(integerAt(*body, {"error_code"}).value_or(http)) : http;
    const QString description =
        body && body->is_object() ? json::string(*body, "description").value_or(QString()) : QString();
    answer.error = scrub(description.isEmpty()
                             ? (http == 0 ? QStringLiteral("Telegram could not be reached: %1").arg(reply.errorString())
                                          : QStringLiteral("Telegram answered %1.").arg(http))
                             : QStringLiteral("Telegram: %1").arg(description));
    if (code == 429) {
        answer.status = 429;
        answer.retryAfter = int(integerAt(*body, {"parameters", "retry_after"}).value_or(kRetrySeconds));
    } else if (code == 400 || code == 403) {
        answer.status = code;
    } else {
        // The bot's own faults (401: a wrong token, 404, 5xx) must not look
        // like "register again" or "the relay is off" to the device.
        answer.status = 502;
    }
    return answer;
}

void TelegramRelay::callBotPhoto(qint64 chatId, const QByteArray &jpeg, Done done)
{
    const QUrl url = botUrl(QStringLiteral("sendPhoto"));
    auto *parts = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart chat;
    chat.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"chat_id\""));
    chat.setBody(QByteArray::number(chatId));
    parts->append(chat);
    QHttpPart image;
    image.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/jpeg"));
    image.setHeader(QNetworkRequest::ContentDispositionHeader,
                    QStringLiteral("form-data; name=\"photo\"; filename=\"screenshot.jpg\""));
    image.setBody(jpeg);
    parts->append(image);
    QNetworkReply *reply = m_network->post(QNetworkRequest(url), parts);
    parts->setParent(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
        reply->deleteLater();
        done(readBotAnswer(*reply));
    });
}

void TelegramRelay::withBotName(std::function<void(std::optional<BotAnswer>)> next)
{
    if (!m_username.isEmpty())
        return next(std::nullopt);
    callBot(QStringLiteral("getMe"), Json::object(), [this, next = std::move(next)](const BotAnswer &answer) {
        if (answer.status != 200)
            return next(answer);
        m_username = json::string(answer.result, "username").value_or(QString());
        if (m_username.isEmpty()) {
            BotAnswer failed;
            failed.status = 502;
            failed.error = QStringLiteral("Telegram did not say the bot's name.");
            return next(failed);
        }
        next(std::nullopt);
    });
}

void TelegramRelay::pollOnce()
{
    if (m_polling)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    bool mine = false;
    try {
        mine = m_service.storage().takeTelegramPoller(m_holder, now, now.addSecs(kLeaseSeconds));
    } catch (const std::exception &e) {
        qWarning("tarnbolt-server: the Telegram lease could not be read: %s", e.what());
    }
    if (!mine) {
        // Another process reads the bot's updates; look again later.
        QTimer::singleShot(std::chrono::seconds(kRetrySeconds), this, &TelegramRelay::pollOnce);
        return;
    }
    m_polling = true;
    const Json params{{"offset", m_service.storage().telegramOffset()},
                      {"timeout", pollSeconds},
                      {"allowed_updates", Json::array({"message", "edited_message", "callback_query"})}};
    callBot(QStringLiteral("getUpdates"), params, [this](const BotAnswer &answer) {
        m_polling = false;
        if (answer.status != 200 || !answer.result.is_array()) {
            qWarning("tarnbolt-server: getUpdates failed: %s", qPrintable(answer.error));
            // A webhook left from webhook mode keeps getUpdates refused: the
            // updates come one way only, so it goes.
            if (answer.error.contains(u"webhook", Qt::CaseInsensitive))
                callBot(QStringLiteral("deleteWebhook"), Json::object(), [](const BotAnswer &) {});
            QTimer::singleShot(std::chrono::seconds(answer.retryAfter.value_or(kRetrySeconds)), this,
                               &TelegramRelay::pollOnce);
            return;
        }
        for (const Json &update : answer.result) {
            const std::optional<qint64> id = integerAt(update, {"update_id"});
            if (!id)
                continue;
            try {
                handleUpdate(update);
                m_service.storage().setTelegramOffset(*id + 1);
            } catch (const std::exception &e) {
                qWarning("tarnbolt-server: a Telegram update was not stored: %s", e.what());
            }
        }
        QTimer::singleShot(0, this, &TelegramRelay::pollOnce);
    });
}

void TelegramRelay::handleUpdate(const Json &update)
{
    Storage &storage = m_service.storage();
    const qint64 id = *integerAt(update, {"update_id"});
    const std::optional<qint64> chat = chatOf(update);
    if (!chat)
        return;
    const QString text = update.contains("message") ? json::string(update["message"], "text").value_or(QString())
                                                    : QString();
    if (text.startsWith(u"/start ")) {
        const QString code = text.mid(7).trimmed();
        if (const std::optional<QString> device = storage.takeTelegramCode(code, QDateTime::currentDateTimeUtc())) {
            const Json &from = update["message"].value("from", Json::object());
            QString name = json::string(from, "first_name").value_or(QString());
            if (const auto last = json::string(from, "last_name"); last && !last->isEmpty())
                name += u' ' + *last;
            if (name.isEmpty())
                name = json::string(from, "username").value_or(QString());
            storage.bindTelegram(*device, TelegramBinding{*chat, integerAt(from, {"id"}).value_or(*chat), name});
            callBot(QStringLiteral("sendMessage"),
                    Json{{"chat_id", *chat}, {"text", "This chat is now linked to your Tarnbolt."}},
                    [](const BotAnswer &) {});
            return;
        }
    }
    if (const std::optional<QString> device = storage.deviceForTelegramChat(*chat)) {
        storage.queueTelegramUpdate(*device, id, update);
        wake(*device);
        return;
    }
    // A stranger (or an old code): one line on how to link, nothing to any device.
    if (update.contains("message"))
        callBot(QStringLiteral("sendMessage"), Json{{"chat_id", *chat}, {"text", json::from(kHowToLink)}},
                [](const BotAnswer &) {});
    else if (auto callback = json::string(update.value("callback_query", Json::object()), "id"))
        callBot(QStringLiteral("answerCallbackQuery"), Json{{"callback_query_id", json::from(*callback)}},
                [](const BotAnswer &) {});
}

void TelegramRelay::wake(const QString &deviceHash)
{
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        if (it->deviceHash == deviceHash && (it->responder->isGone() || answerWaiter(*it, false)))
            it = m_waiters.erase(it);
        else
            ++it;
    }
}

bool TelegramRelay::answerWaiter(Waiter &waiter, bool force)
{
    const QList<QPair<qint64, Json>> queued = m_service.storage().telegramUpdates(waiter.deviceHash, waiter.after);
    if (queued.isEmpty() && !force)
        return false;
    Json list = Json::array();
    for (const auto &[id, update] : queued)
        list.push_back(Json{{"id", id}, {"update", update}});
    Service::sendJson(*waiter.responder, Json{{"updates", std::move(list)}});
    return true;
}

void TelegramRelay::status(const Device &device, std::shared_ptr<http::Responder> responder)
{
    withBotName([this, device, responder](std::optional<BotAnswer> failed) {
        if (failed)
            return sendRelayError(*responder, failed->status, failed->error, failed->retryAfter);
        Json body{{"linked", false}, {"botUsername", json::from(m_username)}};
        if (const auto binding = m_service.storage().telegramBinding(device.deviceHash)) {
            body["linked"] = true;
            body["name"] = json::from(binding->name);
            body["ownerId"] = binding->accountId;
        }
        Service::sendJson(*responder, body);
    });
}

void TelegramRelay::link(const http::Request &request, const Device &device, std::shared_ptr<http::Responder> responder)
{
    if (request.method == "DELETE") {
        m_service.storage().unbindTelegram(device.deviceHash);
        return Service::sendJson(*responder, Json{{"ok", true}});
    }
    if (request.method != "POST")
        return sendRelayError(*responder, 405, QStringLiteral("Use POST or DELETE."));
    withBotName([this, device, responder](std::optional<BotAnswer> failed) {
        if (failed)
            return sendRelayError(*responder, failed->status, failed->error, failed->retryAfter);
        const QString code = newCode();
        m_service.storage().addTelegramCode(code, device.deviceHash,
                                            QDateTime::currentDateTimeUtc().addSecs(kLinkMinutes * 60));
        Service::sendJson(*responder,
                          Json{{"url", json::from(QStringLiteral("https://t.me/%1?start=%2").arg(m_username, code))},
                               {"botUsername", json::from(m_username)},
                               {"expiresInMinutes", kLinkMinutes}});
    });
}

void TelegramRelay::updates(const http::Request &request, const Device &device,
                            std::shared_ptr<http::Responder> responder)
{
    if (request.method != "GET")
        return sendRelayError(*responder, 405, QStringLiteral("Use GET."));
    if (!m_service.storage().telegramBinding(device.deviceHash))
        return sendRelayError(*responder, 409, QStringLiteral("No Telegram account is linked."));
    const QUrlQuery query(request.query);
    Waiter waiter;
    waiter.deviceHash = device.deviceHash;
    waiter.after = query.queryItemValue(QStringLiteral("after")).toLongLong();
    waiter.responder = responder;
    const int wait = std::clamp(query.queryItemValue(QStringLiteral("wait")).toInt(), 0, kLongestHoldSeconds);
    waiter.deadline = QDateTime::currentDateTimeUtc().addSecs(wait);
    if (answerWaiter(waiter, wait == 0))
        return;
    m_waiters.push_back(std::move(waiter));
    if (!m_requery->isActive())
        m_requery->start();
}

void TelegramRelay::send(const http::Request &request, const Device &device, std::shared_ptr<http::Responder> responder)
{
    if (request.method != "POST")
        return sendRelayError(*responder, 405, QStringLiteral("Use POST."));
    const std::optional<Json> body = json::parse(request.body);
    const QString method = body && body->is_object() ? json::string(*body, "method").value_or(QString()) : QString();
    if (!allowedMethods().count(method))
        return sendRelayError(*responder, 400, QStringLiteral("This method cannot be sent through the relay."));
    Json params = body->value("params", Json::object());
    if (!params.is_object())
        return sendRelayError(*responder, 400, QStringLiteral("The params are not an object."));
    const std::optional<TelegramBinding> binding = m_service.storage().telegramBinding(device.deviceHash);
    if (!binding)
        return sendRelayError(*responder, 409, QStringLiteral("No Telegram account is linked."));
    // The device reaches its own chat and no other.
    params.erase("chat_id");
    if (method != u"answerCallbackQuery")
        params["chat_id"] = binding->chatId;
    callBot(method, params, [responder](const BotAnswer &answer) {
        if (answer.status != 200)
            return sendRelayError(*responder, answer.status, answer.error, answer.retryAfter);
        Service::sendJson(*responder, Json{{"result", answer.result}});
    });
}

void TelegramRelay::photo(const http::Request &request, const Device &device, std::shared_ptr<http::Responder> responder)
{
    if (request.method != "POST")
        return sendRelayError(*responder, 405, QStringLiteral("Use POST."));
    if (request.body.isEmpty())
        return sendRelayError(*responder, 400, QStringLiteral("The body needs a JPEG image."));
    const std::optional<TelegramBinding> binding = m_service.storage().telegramBinding(device.deviceHash);
    if (!binding)
        return sendRelayError(*responder, 409, QStringLiteral("No Telegram account is linked."));
    callBotPhoto(binding->chatId, request.body, [responder](const BotAnswer &answer) {
        if (answer.status != 200)
            return sendRelayError(*responder, answer.status, answer.error, answer.retryAfter);
        Service::sendJson(*responder, Json{{"result", answer.result}});
    });
}

} // namespace tarnbolt::server
