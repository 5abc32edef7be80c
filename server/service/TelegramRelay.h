#pragma once

// The relay between the devices and the service's one Telegram bot. The
// routes (all with the device's token):
//
//   GET    /v1/telegram                  -> {"linked","botUsername","name"?,"ownerId"?}
//   POST   /v1/telegram/link             -> {"url","botUsername","expiresInMinutes"}
//   DELETE /v1/telegram/link             unlinks (the body is not read) -> {"ok":true}
//   GET    /v1/telegram/updates?after=N&wait=S
//                                        -> {"updates":[{"id","update"}]}, held up to S
//                                           seconds (at most 30) while there are none
//   POST   /v1/telegram/send {"method","params"} -> {"result"}
//   POST   /v1/telegram/photo            raw JPEG -> {"result"} (sendPhoto)
//   POST   /v1/telegram/webhook          webhook mode only: an update from Telegram,
//                                        with its secret token and no device token
//
// A device reaches only its own chat: send takes sendMessage,
// editMessageText, editMessageReplyMarkup, answerCallbackQuery and
// sendChatAction alone, and chat_id is always the device's binding (any the
// device sent is dropped).
//
// Linking: a one-time code (15 minutes) in https://t.me/<bot>?start=<code>;
// the first "/start <code>" binds that chat and account to the device.
// The service reads the bot's updates with getUpdates (one process at a
// time, a lease in the database), or, with a webhook configured, has Telegram
// post them to /v1/telegram/webhook (setWebhook with a secret token that each
// post must carry; getUpdates is then never called). It queues each for the
// device its chat is bound to; a message from any other chat gets one line
// on how to link.
// A held poll wakes at once for an update this process stored, and for one
// another process stored when the database announces it (PostgreSQL's
// LISTEN/NOTIFY); it re-reads the database every second where nothing is
// announced (SQLite), every 10 s as a safety net where it is.
//
// Statuses: a service without a bot has none of these routes (404, which the
// client takes as "the relay is off"). Errors are {"error":"..."}: 409 when
// the device has no binding, 400 for a refused call, and a Bot API failure
// is never a 404 or 401 (429 keeps its Retry-After; 401/404/5xx and no
// answer become 502).

#include "server/http/Http.h"
#include "server/service/Storage.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <list>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace tarnbolt::server {

class Service;

// The outcome of one Bot API call: its result, or a status for the device.
struct BotAnswer {
    int status = 200;
    Json result;
    QString error;
    std::optional<int> retryAfter;
};

class TelegramRelay : public QObject {
    Q_OBJECT
public:
    // Adds the routes to the service and starts reading the bot's updates.
    TelegramRelay(Service &service, QString token, QUrl apiUrl, QString username, QObject *parent = nullptr);
    ~TelegramRelay() override;

    // How long one getUpdates call is held by Telegram (seconds).
    int pollSeconds = 25;

private:
    using Done = std::function<void(const BotAnswer &)>;
    void callBot(const QString &method, const Json &params, Done done);
    void callBotPhoto(qint64 chatId, const QByteArray &jpeg, Done done);
    void withBotName(std::function<void(std::optional<BotAnswer>)> next);
    void pollOnce();
    void setWebhook();
    void webhook(const http::Request &request, std::shared_ptr<http::Responder> responder);
    void handleUpdate(const Json &update);
    void wake(const QString &deviceHash);
    QString scrub(QString text) const;
    QUrl botUrl(const QString &method) const;
    // A Bot API answer ({"ok","result"} or {"ok":false,"error_code","description"}).
    BotAnswer readBotAnswer(QNetworkReply &reply) const;

    void status(const Device &device, std::shared_ptr<http::Responder> responder);
    void link(const http::Request &request, const Device &device, std::shared_ptr<http::Responder> responder);
    void updates(const http::Request &request, const Device &device, std::shared_ptr<http::Responder> responder);
    void send(const http::Request &request, const Device &device, std::shared_ptr<http::Responder> responder);
    void photo(const http::Request &request, const Device &device, std::shared_ptr<http::Responder> responder);

    struct Waiter {
        QString deviceHash;
        qint64 after = 0;
        std::shared_ptr<http::Responder> responder;
        QDateTime deadline;
    };
    // Answers the waiter when it has updates (or `force`); true when answered.
    bool answerWaiter(Waiter &waiter, bool force);

    Service &m_service;
    QString m_token;
    QUrl m_apiUrl;
    QString m_username;
    QString m_holder; // this process's name for the getUpdates lease
    QUrl m_webhookUrl;        // webhook mode when set
    QByteArray m_webhookSecret;
    QNetworkAccessManager *m_network;
    QTimer *m_requery;
    std::list<Waiter> m_waiters;
    int m_requerySeconds = 1;
    int m_ticks = 0;
    bool m_polling = false;
};

void sendRelayError(http::Responder &responder, int status, const QString &message, std::optional<int> retryAfter = {});

} // namespace tarnbolt::server
