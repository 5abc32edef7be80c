#pragma once

// A fake of Telegram's Bot API for the relay's tests, as the relay uses it:
// getMe, getUpdates (what was injected past the offset, at most 100 as
// Telegram answers, or an empty answer after a short hold), the send methods (each recorded and answered like
// Telegram does), sendPhoto (multipart, recorded raw) and scripted failures.
// The test plays the phones: injectMessage and pressButton are what a person
// does in a chat with the bot, and chat() is what that person's phone shows.
//
//   FakeBotApi bot(QStringLiteral("123:token"));
//   ... point the relay at bot.url() ...
//   bot.injectMessage(owner, QStringLiteral("/start ") + code);
//
// The server lives on the thread that made the fake; every public member may
// be used from any thread.

#include "server/http/Http.h"
#include "util/json/Json.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tarnbolt::test {

class FakeBotApi {
public:
    static constexpr char kUsername[] = "tarnbolt_test_bot";

    explicit FakeBotApi(QString token);
    ~FakeBotApi();

    QUrl url() const;

    // The date the next updates carry (seconds since the epoch); the wall
    // clock when never set.
    void setNow(qint64 seconds);

    // A person writes to the bot in their private chat (chat id = their id).
    // Answers the update's id.
    qint64 injectMessage(qint64 from, const QString &text, const QString &firstName = QStringLiteral("Ada"));
    // A person writes in a group the bot is in (`group`, a negative id).
    qint64 injectGroupMessage(qint64 from, qint64 group, const QString &text);
    // A person taps an inline button under the bot's message `messageId`.
    qint64 pressButton(qint64 from, qint64 messageId, const QString &data);

    // The next call of `method` fails with this Bot API error.
    void failNext(const QString &method, int code, const QString &description, std::optional<int> retryAfter = {});
    // The next `times` sendMessage calls whose text starts with `text` fail
    // with this Bot API error (then it goes through).
    void failText(const QString &text, int times, int code, std::optional<int> retryAfter = {});
    // The sendMessage calls failText refused so far.
    int refusedTexts() const;
    // How the next sendMessage whose text starts with a given text is lost:
    // never answered (the caller's wait runs out), or Telegram goes down
    // with it (the call's connection is dropped, every other one closed, and
    // new ones refused until back()).
    enum class Outage { unanswered, down };
    void loseText(const QString &text, Outage outage);
    // Listens again on its port after an Outage::down.
    void back();

    struct Call {
        QString method;
        Json params;
        QByteArray raw;
        Json result; // what the fake answered
    };
    // Calls other than getMe and getUpdates, in order.
    QList<Call> calls() const;
    QList<Call> callsTo(qint64 chat) const;
    int getUpdatesCalls() const;
    // getUpdates calls that came while another was held (refused with 409,
    // as Telegram refuses a second reader).
    int conflicts() const;

    // What a phone shows of its chat with the bot: the bot's messages in
    // order, with every edit applied (text, buttons); a photo has no text.
    struct Message {
        qint64 id = 0;
        QString text;
        Json buttons; // the inline keyboard's rows, null without one
        QByteArray photo;
    };
    QList<Message> chat(qint64 chatId) const;

private:
    void handle(const http::Request &request, std::shared_ptr<http::Responder> responder);
    qint64 addUpdate(Json update);
    // Answers the held getUpdates calls (on the server's thread).
    void releaseHeld();
    Json updatesFrom(qint64 offset) const;
    static void ok(http::Responder &responder, const Json &result);

    const QString m_token;
    std::unique_ptr<http::Server> m_server;
    mutable QMutex m_mutex;
    std::vector<Json> m_updates;
    std::vector<std::pair<std::shared_ptr<http::Responder>, qint64>> m_held;
    std::map<QString, std::pair<int, QByteArray>> m_failures;
    struct TextFailure {
        QString text;
        int times = 0;
        int code = 0;
        QByteArray body;
    };
    std::vector<TextFailure> m_textFailures;
    std::vector<std::pair<QString, Outage>> m_outages;
    std::vector<std::shared_ptr<http::Responder>> m_unanswered;
    quint16 m_port = 0;
    int m_refusedTexts = 0;
    QList<Call> m_calls;
    int m_getUpdatesCalls = 0;
    int m_conflicts = 0;
    std::optional<qint64> m_now;
    qint64 m_nextUpdate = 500;
    qint64 m_nextMessage = 10;
    int m_nextCallback = 1;
};

} // namespace tarnbolt::test
