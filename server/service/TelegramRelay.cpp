#include "server/service/TelegramRelay.h"

#include "server/service/LeaseHolder.h"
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

using namespace std::chrono_literals;

constexpr int kLinkMinutes = 15;
constexpr int kLongestHoldSeconds = 30;
constexpr int kLeaseSeconds = 90;
constexpr int kRetrySeconds = 5;
// How soon a process looks again at a lease another one holds: the lease is
// let go at shutdown, so a restarted service takes over within this.
constexpr int kLeaseLookSeconds = 2;
// The re-read of held polls where the database announces queued updates: a
// safety net for announcements lost with a dropped connection.
constexpr int kAnnouncedRequerySeconds = 10;
// A poll's answer, and the queue behind it.
constexpr int kMostUpdatesPerAnswer = 100;
constexpr qsizetype kMostAnswerBytes = 1024 * 1024;
constexpr int kQueueHours = 24;
constexpr int kMostQueued = 500;
// Telegram's page of getUpdates, and how many full pages in a row are read
// before the polls of the devices they queued for are woken.
constexpr int kTelegramPage = 100;
constexpr int kMostPagesRead = 10;
// How long a woken poll waits for the rest of a burst: 250 ms after the
// last update came, 3 s after the first at most.
constexpr std::chrono::milliseconds kBurstHold = 250ms;
constexpr std::chrono::milliseconds kLongestBurstHold = 3s;
// How long a device's send or photo may wait out Telegram's 429, within
// the program's 20 s and 60 s time-outs.
constexpr int kSendBudgetSeconds = 15;
constexpr int kPhotoBudgetSeconds = 50;
// The how-to-link lines: one per chat an hour, at most this many waiting.
constexpr int kHowToLinkSeconds = 3600;
constexpr std::size_t kMostStrangersWaiting = 1000;
constexpr std::size_t kMostStrangersRemembered = 100000;

const QString kHowToLink = QStringLiteral(
    "This bot answers only the Tarnbolt it is linked to. To link it, open Tarnbolt's Telegram settings on your "
    "computer and follow the link shown there.");
const QString kDropped = QStringLiteral("Your computer was offline; older messages were dropped.");
const QString kNotLinked = QStringLiteral("No Telegram account is linked.");
const QString kLinkedElsewhere = QStringLiteral("This Telegram account is now linked to another computer.");

// The methods a device may have sent, each with the parameters it may give
// (the chat is always the device's own, set by the relay).
const std::map<QString, std::set<std::string>> &allowedMethods()
{
    static const std::map<QString, std::set<std::string>> methods{
        {QStringLiteral("sendMessage"),
         {"text", "parse_mode", "entities", "link_preview_options", "disable_web_page_preview",
          "disable_notification", "protect_content", "reply_parameters", "reply_markup"}},
        {QStringLiteral("editMessageText"),
         {"message_id", "text", "parse_mode", "entities", "link_preview_options", "disable_web_page_preview",
          "reply_markup"}},
        {QStringLiteral("editMessageReplyMarkup"), {"message_id", "reply_markup"}},
        {QStringLiteral("answerCallbackQuery"), {"callback_query_id", "text", "show_alert", "cache_time"}},
        {QStringLiteral("sendChatAction"), {"action"}},
    };
    return methods;
}

// What a reply may quote: a message of the device's own chat.
const std::set<std::string> &allowedReplyParameters()
{
    static const std::set<std::string> keys{"message_id",       "chat_id",    "allow_sending_without_reply",
                                            "quote",            "quote_parse_mode", "quote_entities",
                                            "quote_position"};
    return keys;
}

void keepOnly(Json &object, const std::set<std::string> &allowed)
{
    for (auto it = object.begin(); it != object.end();) {
        if (allowed.count(it.key()))
            ++it;
        else
            it = object.erase(it);
    }
}

// Every chat_id anywhere in the value becomes `chat`.
void forceChat(Json &value, qint64 chat)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() == "chat_id")
                it.value() = chat;
            else
                forceChat(it.value(), chat);
        }
    } else if (value.is_array()) {
        for (Json &element : value)
            forceChat(element, chat);
    }
}

QString newCode()
{
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

const Json *valueAt(const Json &object, std::initializer_list<const char *> path)
{
    const Json *at = &object;
    for (const char *key : path) {
        if (!at->is_object() || !at->contains(key))
            return nullptr;
        at = &(*at)[key];
    }
    return at;
}

std::optional<qint64> integerAt(const Json &object, std::initializer_list<const char *> path)
{
    const Json *at = valueAt(object, path);
    if (!at || !at->is_number_integer())
        return std::nullopt;
    return at->get<qint64>();
}

// The chat an update comes from, whatever kind it is, when it is a person's
// private chat with the bot (groups, supergroups and channels never count).
std::optional<qint64> privateChatOf(const Json &update)
{
    const auto privateChat = [&update](std::initializer_list<const char *> chat) -> std::optional<qint64> {
        const Json *at = valueAt(update, chat);
        if (!at || !at->is_object() || at->value("type", Json()) != Json("private"))
            return std::nullopt;
        return integerAt(*at, {"id"});
    };
    for (const char *kind : {"message", "edited_message"}) {
        if (update.contains(kind))
            return privateChat({kind, "chat"});
    }
    return privateChat({"callback_query", "message", "chat"});
}

// A relayed call's outcome, told to the device.
std::function<void(const BotAnswer &)> answerTo(std::shared_ptr<http::Responder> responder)
{
    return [responder = std::move(responder)](const BotAnswer &answer) {
        if (answer.status != 200)
            return sendRelayError(*responder, answer.status, answer.error, answer.retryAfter);
        Service::sendJson(*responder, Json{{"result", answer.result}});
    };
}

} // namespace

void sendRelayError(http::Responder &responder, int status, const QString &message, std::optional<int> retryAfter)
{
    http::Headers headers;
    Json body{{"error", json::from(message)}};
    if (retryAfter) {
        headers.append({"Retry-After", QByteArray::number(*retryAfter)});
        body["retryAfter"] = *retryAfter;
    }
    responder.send(status, json::dump(body), "application/json", headers);
}

TelegramRelay::TelegramRelay(Service &service, QString token, QUrl apiUrl, QString username, QObject *parent)
    : QObject(parent), m_service(service), m_token(std::move(token)), m_apiUrl(std::move(apiUrl)),
      m_username(std::move(username)), m_holder(newLeaseHolder()),
      m_network(new QNetworkAccessManager(this)), m_requery(new QTimer(this)), m_resume(new QTimer(this))
{
    m_resume->setSingleShot(true);
    connect(m_resume, &QTimer::timeout, this, &TelegramRelay::resumeSends);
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
        // (Not in the midst of a burst: its polls are woken when it is read.)
        const bool reread = m_requerySeconds > 0 && ++m_ticks % m_requerySeconds == 0;
        for (auto it = m_waiters.begin(); it != m_waiters.end();) {
            const bool due = now >= it->deadline;
            const bool look = due || (reread && !m_holding.count(it->deviceHash) && !m_queued.count(it->deviceHash));
            if (it->responder->isGone() || (look && answerWaiter(*it, due)))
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

TelegramRelay::~TelegramRelay()
{
    stopPolling();
}

void TelegramRelay::stopPolling()
{
    // The getUpdates lease goes with this process, so that the next one
    // (a restart) reads the updates at once.
    if (std::exchange(m_stopped, true))
        return;
    // The held getUpdates goes first: Telegram serves one reader at a time,
    // and a call still open when the next process reads would refuse that
    // one, or hand this one updates it no longer handles.
    if (m_poll)
        m_poll->abort();
    if (m_webhookUrl.isEmpty()) {
        try {
            m_service.storage().releaseTelegramPoller(m_holder);
        } catch (const std::exception &e) {
            qWarning("tarnbolt-server: the Telegram lease was not let go: %s", e.what());
        }
    }
}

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

QNetworkReply *TelegramRelay::callBot(const QString &method, const Json &params, Done done)
{
    QNetworkRequest request(botUrl(method));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(int((pollSeconds + 15) * 1000));
    QNetworkReply *reply = m_network->post(request, json::dump(params));
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
        reply->deleteLater();
        done(readBotAnswer(*reply));
    });
    return reply;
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

void TelegramRelay::sendForDevice(std::function<void(Done)> attempt, Done done, int budgetSeconds)
{
    dispatch(std::make_shared<Outgoing>(
        Outgoing{std::move(attempt), std::move(done), now().addSecs(budgetSeconds)}));
}

void TelegramRelay::dispatch(std::shared_ptr<Outgoing> outgoing)
{
    const QDateTime at = now();
    if (m_pausedUntil.isValid() && at < m_pausedUntil) {
        if (m_pausedUntil > outgoing->deadline) {
            // Telegram's wait outlasts the device's: the device hears of it.
            BotAnswer answer;
            answer.status = 429;
            answer.error = QStringLiteral("Telegram asks to wait before sending more.");
            answer.retryAfter = int((at.msecsTo(m_pausedUntil) + 999) / 1000);
            outgoing->done(answer);
            return;
        }
        m_waitingSends.push_back(std::move(outgoing));
        return;
    }
    ++m_sendsInFlight;
    outgoing->attempt([this, outgoing](const BotAnswer &answer) {
        --m_sendsInFlight;
        if (answer.status == 429) {
            const int wait = std::max(1, answer.retryAfter.value_or(kRetrySeconds));
            pauseSends(wait, true);
            if (now().addSecs(wait) <= outgoing->deadline) {
                m_waitingSends.push_back(outgoing); // sent again once the wait is over
                return;
            }
        }
        outgoing->done(answer);
        pumpStrangers();
    });
}

void TelegramRelay::pauseSends(int seconds, bool everything)
{
    const QDateTime until = now().addSecs(seconds);
    if (!m_strangersPausedUntil.isValid() || until > m_strangersPausedUntil)
        m_strangersPausedUntil = until;
    if (!everything)
        return;
    if (!m_pausedUntil.isValid() || until > m_pausedUntil)
        m_pausedUntil = until;
    m_resume->start(std::chrono::milliseconds(std::max<qint64>(0, now().msecsTo(m_pausedUntil))));
}

void TelegramRelay::resumeSends()
{
    const QDateTime at = now();
    if (m_pausedUntil.isValid() && at < m_pausedUntil) {
        m_resume->start(std::chrono::milliseconds(at.msecsTo(m_pausedUntil)));
        return;
    }
    m_pausedUntil = QDateTime();
    for (std::shared_ptr<Outgoing> &outgoing : std::exchange(m_waitingSends, {}))
        dispatch(std::move(outgoing));
    pumpStrangers();
}

void TelegramRelay::sendToStranger(const QString &method, const Json &params)
{
    if (m_strangers.size() >= kMostStrangersWaiting)
        return; // a how-to-link line is no loss
    m_strangers.push_back(StrangerCall{method, params});
    pumpStrangers();
}

void TelegramRelay::pumpStrangers()
{
    // The devices' calls go first: a stranger's waits while any is going or waiting.
    if (m_strangerGoing || m_strangers.empty() || m_sendsInFlight > 0 || !m_waitingSends.empty())
        return;
    m_strangerGoing = true;
    const auto next = [this] {
        m_strangerGoing = false;
        pumpStrangers();
    };
    const QDateTime at = now();
    if (m_strangersPausedUntil.isValid() && at < m_strangersPausedUntil) {
        QTimer::singleShot(std::chrono::milliseconds(at.msecsTo(m_strangersPausedUntil)), this, next);
        return;
    }
    const StrangerCall call = std::move(m_strangers.front());
    m_strangers.pop_front();
    callBot(call.method, call.params, [this, next](const BotAnswer &answer) {
        if (answer.status == 429)
            pauseSends(std::max(1, answer.retryAfter.value_or(kRetrySeconds)), false);
        QTimer::singleShot(strangerSpacing, this, next);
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
    if (m_polling || m_stopped)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    bool mine = false;
    try {
        mine = m_service.storage().takeTelegramPoller(m_holder, now, now.addSecs(kLeaseSeconds));
    } catch (const std::exception &e) {
        qWarning("tarnbolt-server: the Telegram lease could not be read: %s", e.what());
    }
    if (!mine) {
        // Another process reads the bot's updates; look again soon.
        QTimer::singleShot(std::chrono::seconds(kLeaseLookSeconds), this, &TelegramRelay::pollOnce);
        return;
    }
    m_polling = true;
    // After a full page Telegram may hold more at once: the next call asks
    // without waiting, so a burst is read whole before its polls are woken.
    const Json params{{"offset", m_service.storage().telegramOffset()},
                      {"timeout", m_fullPages > 0 ? 0 : pollSeconds},
                      {"allowed_updates", Json::array({"message", "edited_message", "callback_query"})}};
    m_poll = callBot(QStringLiteral("getUpdates"), params, [this](const BotAnswer &answer) {
        m_polling = false;
        if (m_stopped)
            return; // cut at shutdown: what it held is read by the next process
        if (answer.status != 200 || !answer.result.is_array()) {
            qWarning("tarnbolt-server: getUpdates failed: %s", qPrintable(answer.error));
            // A webhook left from webhook mode keeps getUpdates refused: the
            // updates come one way only, so it goes.
            if (answer.error.contains(u"webhook", Qt::CaseInsensitive))
                callBot(QStringLiteral("deleteWebhook"), Json::object(), [](const BotAnswer &) {});
            // The reader before this one (a process just stopped) is ending.
            const int wait = answer.error.contains(u"other getUpdates", Qt::CaseInsensitive) ? kLeaseLookSeconds
                                                                                              : kRetrySeconds;
            QTimer::singleShot(std::chrono::seconds(answer.retryAfter.value_or(wait)), this, &TelegramRelay::pollOnce);
            m_fullPages = 0;
            queuedAll();
            return;
        }
        m_reading = true;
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
        m_reading = false;
        if (answer.result.size() >= std::size_t(kTelegramPage) && m_fullPages < kMostPagesRead) {
            ++m_fullPages;
        } else {
            m_fullPages = 0;
            queuedAll();
        }
        QTimer::singleShot(0, this, &TelegramRelay::pollOnce);
    });
}

void TelegramRelay::handleUpdate(const Json &update)
{
    Storage &storage = m_service.storage();
    const qint64 id = *integerAt(update, {"update_id"});
    // A group or a channel is no place for the bot: it links nothing there
    // and says nothing.
    const std::optional<qint64> chat = privateChatOf(update);
    if (!chat)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString text = update.contains("message") ? json::string(update["message"], "text").value_or(QString())
                                                    : QString();
    if (text.startsWith(u"/start ")) {
        const QString code = text.mid(7).trimmed();
        if (const std::optional<QString> device = storage.takeTelegramCode(code, now)) {
            const Json &from = update["message"].value("from", Json::object());
            QString name = json::string(from, "first_name").value_or(QString());
            if (const auto last = json::string(from, "last_name"); last && !last->isEmpty())
                name += u' ' + *last;
            if (name.isEmpty())
                name = json::string(from, "username").value_or(QString());
            const std::optional<QString> previous = storage.deviceForTelegramChat(*chat);
            storage.bindTelegram(*device, TelegramBinding{*chat, integerAt(from, {"id"}).value_or(*chat), name});
            // The device that had the chat hears so at once, not when its held poll ends.
            if (previous && *previous != *device)
                wake(*previous);
            const Json linked{{"chat_id", *chat}, {"text", "This chat is now linked to your Tarnbolt."}};
            sendForDevice([this, linked](Done done) { callBot(QStringLiteral("sendMessage"), linked, std::move(done)); },
                          [](const BotAnswer &) {}, kSendBudgetSeconds);
            return;
        }
    }
    if (const std::optional<QString> device = storage.deviceForTelegramChat(*chat)) {
        storage.queueTelegramUpdate(*device, id, update, now);
        m_queued.insert(*device);
        if (!m_reading)
            queuedAll();
        return;
    }
    // A stranger (or an old code): one line on how to link, at most once an
    // hour, and nothing to any device.
    if (update.contains("message")) {
        // The chats told more than an hour ago are forgotten, at most once a minute.
        if (m_toldHowToLink.size() >= kMostStrangersRemembered
            && (!m_forgotStrangers.isValid() || m_forgotStrangers.secsTo(now) >= 60)) {
            m_forgotStrangers = now;
            for (auto it = m_toldHowToLink.begin(); it != m_toldHowToLink.end();)
                it = it->second.secsTo(now) >= kHowToLinkSeconds ? m_toldHowToLink.erase(it) : std::next(it);
        }
        const auto told = m_toldHowToLink.find(*chat);
        if (told != m_toldHowToLink.end() && told->second.secsTo(now) < kHowToLinkSeconds)
            return;
        if (told == m_toldHowToLink.end() && m_toldHowToLink.size() >= kMostStrangersRemembered)
            return;
        m_toldHowToLink[*chat] = now;
        sendToStranger(QStringLiteral("sendMessage"), Json{{"chat_id", *chat}, {"text", json::from(kHowToLink)}});
    } else if (auto callback = json::string(update.value("callback_query", Json::object()), "id")) {
        sendToStranger(QStringLiteral("answerCallbackQuery"), Json{{"callback_query_id", json::from(*callback)}});
    }
}

void TelegramRelay::queuedAll()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QString &device : std::exchange(m_queued, {})) {
        try {
            m_service.storage().trimTelegramQueue(device, now.addSecs(-kQueueHours * 3600), kMostQueued);
        } catch (const std::exception &e) {
            qWarning("tarnbolt-server: a Telegram queue was not trimmed: %s", e.what());
        }
        wake(device);
    }
}

void TelegramRelay::wake(const QString &deviceHash)
{
    // The rest of a burst comes in the moment after its first update; while
    // more keep coming the poll waits on (a burst spread over a second or
    // two arrives whole), and a single update waits kBurstHold alone.
    const auto [hold, started] = m_holding.try_emplace(deviceHash, Hold{QDateTime::currentDateTimeUtc(), false});
    if (!started) {
        hold->second.more = true;
        return;
    }
    holdOn(deviceHash);
}

void TelegramRelay::holdOn(const QString &deviceHash)
{
    QTimer::singleShot(kBurstHold, this, [this, deviceHash] {
        const auto hold = m_holding.find(deviceHash);
        if (hold == m_holding.end())
            return;
        if (std::exchange(hold->second.more, false)
            && hold->second.since.msecsTo(QDateTime::currentDateTimeUtc()) < kLongestBurstHold.count()) {
            holdOn(deviceHash);
            return;
        }
        m_holding.erase(hold);
        answerWoken(deviceHash);
    });
}

void TelegramRelay::answerWoken(const QString &deviceHash)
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
    Storage &storage = m_service.storage();
    const QList<QPair<qint64, Json>> queued =
        storage.telegramUpdates(waiter.deviceHash, waiter.after, kMostUpdatesPerAnswer + 1);
    // A chat another device took (in any process) ends the wait with the reason.
    if (queued.isEmpty() && !storage.telegramBinding(waiter.deviceHash)) {
        sendUnlinked(waiter.deviceHash, *waiter.responder);
        return true;
    }
    if (queued.isEmpty() && !force)
        return false;
    Json list = Json::array();
    QStringList callbacks;
    qsizetype bytes = 0;
    bool more = false;
    for (const auto &[id, update] : queued) {
        Json element{{"id", id}, {"update", update}};
        const qsizetype size = json::dump(element).size() + 1;
        // The first always goes, so a device gets past any update.
        if (list.size() == std::size_t(kMostUpdatesPerAnswer) || (!list.empty() && bytes + size > kMostAnswerBytes - 64)) {
            more = true;
            break;
        }
        bytes += size;
        if (const Json *callback = valueAt(update, {"callback_query", "id"}); callback && callback->is_string())
            callbacks.append(QString::fromStdString(callback->get<std::string>()));
        list.push_back(std::move(element));
    }
    if (!callbacks.isEmpty()) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        storage.noteTelegramCallbacks(waiter.deviceHash, callbacks, now, now.addSecs(-kQueueHours * 3600));
    }
    if (!list.empty())
        storage.noteTelegramHanded(waiter.deviceHash, list.back()["id"].get<qint64>());
    Json body{{"updates", std::move(list)}};
    if (more)
        body["more"] = true;
    Service::sendJson(*waiter.responder, body);
    return true;
}

void TelegramRelay::sendUnlinked(const QString &deviceHash, http::Responder &responder)
{
    sendRelayError(responder, 409, m_service.storage().telegramLinkTaken(deviceHash) ? kLinkedElsewhere : kNotLinked);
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
        } else if (m_service.storage().telegramLinkTaken(device.deviceHash)) {
            body["linkedElsewhere"] = true;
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
    Storage &storage = m_service.storage();
    const std::optional<TelegramBinding> binding = storage.telegramBinding(device.deviceHash);
    if (!binding)
        return sendUnlinked(device.deviceHash, *responder);
    // The queue's bounds hold when the device comes back too; when they cost
    // it anything, the chat hears so once.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    storage.trimTelegramQueue(device.deviceHash, now.addSecs(-kQueueHours * 3600), kMostQueued);
    if (storage.takeTelegramQueueTrimmed(device.deviceHash)) {
        const Json dropped{{"chat_id", binding->chatId}, {"text", json::from(kDropped)}};
        sendForDevice([this, dropped](Done done) { callBot(QStringLiteral("sendMessage"), dropped, std::move(done)); },
                      [](const BotAnswer &) {}, kSendBudgetSeconds);
    }
    const QUrlQuery query(request.query);
    Waiter waiter;
    waiter.deviceHash = device.deviceHash;
    waiter.after = query.queryItemValue(QStringLiteral("after")).toLongLong();
    waiter.responder = responder;
    const int wait = std::clamp(query.queryItemValue(QStringLiteral("wait")).toInt(), 0, kLongestHoldSeconds);
    waiter.deadline = QDateTime::currentDateTimeUtc().addSecs(wait);
    // In the moment after a burst's first update the poll waits for the rest.
    const bool holding = m_holding.count(device.deviceHash) > 0 || m_queued.count(device.deviceHash) > 0;
    if ((wait == 0 || !holding) && answerWaiter(waiter, wait == 0))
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
    const auto allowed = allowedMethods().find(method);
    if (allowed == allowedMethods().end())
        return sendRelayError(*responder, 400, QStringLiteral("This method cannot be sent through the relay."));
    Json params = body->value("params", Json::object());
    if (!params.is_object())
        return sendRelayError(*responder, 400, QStringLiteral("The params are not an object."));
    Storage &storage = m_service.storage();
    const std::optional<TelegramBinding> binding = storage.telegramBinding(device.deviceHash);
    if (!binding)
        return sendUnlinked(device.deviceHash, *responder);
    // The device reaches its own chat and no other: what is not on the
    // method's list goes, and every chat named, nested ones too, is its own.
    keepOnly(params, allowed->second);
    if (params.contains("reply_parameters")) {
        Json &reply = params["reply_parameters"];
        if (!reply.is_object())
            return sendRelayError(*responder, 400, QStringLiteral("The reply_parameters are not an object."));
        keepOnly(reply, allowedReplyParameters());
    }
    forceChat(params, binding->chatId);
    if (method == u"answerCallbackQuery") {
        const std::optional<QString> callback = json::string(params, "callback_query_id");
        if (!callback || !storage.telegramCallbackDelivered(device.deviceHash, *callback))
            return sendRelayError(*responder, 400, QStringLiteral("This button was not tapped in your chat."));
    } else {
        params["chat_id"] = binding->chatId;
    }
    sendForDevice([this, method, params](Done done) { callBot(method, params, std::move(done)); },
                  answerTo(responder),
                  kSendBudgetSeconds);
}

void TelegramRelay::photo(const http::Request &request, const Device &device, std::shared_ptr<http::Responder> responder)
{
    if (request.method != "POST")
        return sendRelayError(*responder, 405, QStringLiteral("Use POST."));
    if (request.body.isEmpty())
        return sendRelayError(*responder, 400, QStringLiteral("The body needs a JPEG image."));
    const std::optional<TelegramBinding> binding = m_service.storage().telegramBinding(device.deviceHash);
    if (!binding)
        return sendUnlinked(device.deviceHash, *responder);
    const qint64 chat = binding->chatId;
    const QByteArray jpeg = request.body;
    sendForDevice([this, chat, jpeg](Done done) { callBotPhoto(chat, jpeg, std::move(done)); },
                  answerTo(responder),
                  kPhotoBudgetSeconds);
}

} // namespace tarnbolt::server
