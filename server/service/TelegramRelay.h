#pragma once

// The relay between the devices and the service's one Telegram bot. The
// routes (all with the device's token):
//
//   GET    /v1/telegram                  -> {"linked","botUsername","name"?,"ownerId"?,
//                                           "linkedElsewhere"?}
//   POST   /v1/telegram/link             -> {"url","botUsername","expiresInMinutes"}
//   DELETE /v1/telegram/link             unlinks (the body is not read) -> {"ok":true}
//   GET    /v1/telegram/updates?after=N&wait=S
//                                        -> {"updates":[{"id","update"}],"more"?:true}, held
//                                           up to S seconds (at most 30) while there are none
//   POST   /v1/telegram/send {"method","params"} -> {"result"}
//   POST   /v1/telegram/photo            raw JPEG -> {"result"} (sendPhoto)
//   POST   /v1/telegram/webhook          webhook mode only: an update from Telegram,
//                                        with its secret token and no device token
//
// A device reaches only its own chat: send takes sendMessage,
// editMessageText, editMessageReplyMarkup, answerCallbackQuery and
// sendChatAction alone, each with the parameters on its own list (the rest
// are dropped); every chat_id, nested ones included (reply_parameters), is
// the device's binding; and a callback_query_id must be one of a tap this
// device was handed.
//
// Linking: a one-time code (15 minutes) in https://t.me/<bot>?start=<code>;
// the first "/start <code>" in a person's private chat with the bot binds
// that chat and account to the device. Linking the same chat from another
// device takes it: the first device's status then says "linkedElsewhere"
// and its updates, send and photo answer 409.
// The service reads the bot's updates with getUpdates (one process at a
// time, a lease in the database, let go when the relay shuts down), or, with
// a webhook configured, has Telegram post them to /v1/telegram/webhook
// (setWebhook with a secret token that each post must carry; getUpdates is
// then never called). Only private chats count: in a group or a channel the
// bot neither links nor answers. It queues each update for the device its
// chat is bound to; a message from any other chat gets one line on how to
// link, at most once an hour per chat.
//
// Bounds: a poll answers at most 100 updates and 1 MiB ("more" says there is
// more: the device asks again from the last id); a device's queue keeps
// updates for 24 hours and at most the newest 500, and when it dropped any
// the chat is told once, at the device's next poll ("Your computer was
// offline; older messages were dropped.").
// Sends: the device's own go out at once; a 429 from Telegram is waited out
// and the call sent again while that still fits the device's time-out (15 s
// for send, 50 s for a photo), else the 429 goes back to the device. The
// how-to-link lines wait in a queue of their own (at most 1000), one at a
// time, only while no device send waits.
// A held poll wakes 250 ms after the last update this process stored for
// it came (3 s after the first at most; read whole first when Telegram hands it over in pages of 100: after a
// full page the next getUpdates does not wait), so a burst arrives whole, and for one another process stored when the
// database announces it (PostgreSQL's LISTEN/NOTIFY); it re-reads the
// database every second where nothing is announced (SQLite), every 10 s as
// a safety net where it is.
//
#include "server/http/Http.h"
#include "server/service/Storage.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <set>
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
    // Reads no more updates and lets the getUpdates lease go now, so that
    // another process takes over at once (the service is shutting down).
    void stopPolling();

    // How long one getUpdates call is held by Telegram (seconds).
    int pollSeconds = 25;
    // The room between two how-to-link lines (they go one at a time).
    std::chrono::milliseconds strangerSpacing{50};
    // For tests: the clock Telegram's waits (429) are measured by.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

private:
    using Done = std::function<void(const BotAnswer &)>;
    // One Bot API call made for a device: tried again after a 429 until `deadline`.
    struct Outgoing {
        std::function<void(Done)> attempt;
        Done done;
        QDateTime deadline;
    };
    QNetworkReply *callBot(const QString &method, const Json &params, Done done);
    void callBotPhoto(qint64 chatId, const QByteArray &jpeg, Done done);
    // A call for a device (or its chat): at once, or after Telegram's wait.
    void sendForDevice(std::function<void(Done)> attempt, Done done, int budgetSeconds);
    void dispatch(std::shared_ptr<Outgoing> outgoing);
    // A call to a chat no device has: queued behind the devices' calls.
    void sendToStranger(const QString &method, const Json &params);
    void pumpStrangers();
    void pauseSends(int seconds, bool everything);
    void resumeSends();
    void withBotName(std::function<void(std::optional<BotAnswer>)> next);
    void pollOnce();
    void setWebhook();
    void webhook(const http::Request &request, std::shared_ptr<http::Responder> responder);
    void handleUpdate(const Json &update);
    // The devices queued for since the last call: their queues are trimmed
    // and their held polls woken.
    void queuedAll();
    void wake(const QString &deviceHash);
    // Answers the device's held polls once its burst has had its moment.
    void holdOn(const QString &deviceHash);
    void answerWoken(const QString &deviceHash);
    QString scrub(QString text) const;
    QUrl botUrl(const QString &method) const;
    // A Bot API answer ({"ok","result"} or {"ok":false,"error_code","description"}).
    BotAnswer readBotAnswer(QNetworkReply &reply) const;
    // The 409 of a device without a chat: why it has none.
    void sendUnlinked(const QString &deviceHash, http::Responder &responder);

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
    // Devices whose held polls answer once a burst has had its moment: since
    // its first update, and whether more came in the last moment.
    struct Hold {
        QDateTime since;
        bool more = false;
    };
    std::map<QString, Hold> m_holding;
    // Devices queued for while a page of updates is read.
    std::set<QString> m_queued;
    bool m_reading = false;
    // Full pages of getUpdates read in a row (the burst goes on).
    int m_fullPages = 0;
    int m_requerySeconds = 1;
    int m_ticks = 0;
    bool m_polling = false;
    bool m_stopped = false; // stopPolling() was called
    QPointer<QNetworkReply> m_poll; // the getUpdates call under way

    // Sends: Telegram's last 429 holds back every call until m_pausedUntil
    // (the strangers' own 429 only theirs, until m_strangersPausedUntil).
    std::deque<std::shared_ptr<Outgoing>> m_waitingSends;
    int m_sendsInFlight = 0;
    QDateTime m_pausedUntil;
    QDateTime m_strangersPausedUntil;
    QTimer *m_resume;
    struct StrangerCall {
        QString method;
        Json params;
    };
    std::deque<StrangerCall> m_strangers;
    bool m_strangerGoing = false;
    // When each chat without a device last got the how-to-link line.
    std::map<qint64, QDateTime> m_toldHowToLink;
    QDateTime m_forgotStrangers;
};

void sendRelayError(http::Responder &responder, int status, const QString &message, std::optional<int> retryAfter = {});

} // namespace tarnbolt::server
