#pragma once

// The stand-in's Telegram relay, with a fake bot and a fake chat behind it.
//
// The program's endpoints (a valid bearer token needed, as for the backend):
//   GET    /v1/telegram                 {"linked", "name", "ownerId", "botUsername", "linkedElsewhere"?}
//   POST   /v1/telegram/link            {"url": "https://t.me/<bot>?start=<code>", "botUsername", "expiresInMinutes": 15}
//   DELETE /v1/telegram/link            {"ok": true}; the account is unlinked
//   GET    /v1/telegram/updates?after=N&wait=S
//                                       {"updates": [{"id", "update"}], "more"?} newer than N, a page
//                                       at most when pages are set; held up to S seconds (at most
//                                       `maximumHold`) while there are none
//   POST   /v1/telegram/send            {"method", "params"} -> {"result": ...} for sendMessage,
//                                       editMessageText, editMessageReplyMarkup, answerCallbackQuery,
//                                       sendChatAction; 400 {"error"} for anything else
//   POST   /v1/telegram/photo           JPEG bytes -> {"ok": true}
// While the relay is off, every /v1/telegram path answers 404. While no
// account is linked, updates, send and photo answer 409 {"error"}.
//
// The fake bot, for tests (the methods below) and for local runs (no token):
//   POST /standin/telegram/link         the user taps Start: the link completes
//   POST /standin/telegram/message      {"text", "from"?, "ageSeconds"?}: the user writes
//   POST /standin/telegram/press        {"data", "messageId"?, "from"?}: the user taps a button
//   GET  /standin/telegram/chat         {"linked", "messages": [...], "calls": [...], "photos": N}
//
// Thread-safe: the server's connections and a test use it at once.

#include "tools/backend-standin/RecordedRequest.h"
#include "tools/backend-standin/Scenario.h"

#include "util/json/Json.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <chrono>
#include <optional>

namespace tarnbolt::standin {

class FakeTelegram {
public:
    static inline const QString kBotUsername = QStringLiteral("TarnboltStandinBot");
    static constexpr qint64 kOwnerId = 4242;
    static inline const QString kOwnerName = QStringLiteral("Ana Lima");
    // The longest a poll for updates is held (tests want prompt answers).
    static constexpr std::chrono::milliseconds maximumHold{2000};

    // One bot call as the relay received it.
    struct BotCall {
        QString method;
        Json params;
    };
    // One message of the bot in the chat, as it reads now.
    struct Message {
        qint64 id = 0;
        QString text;
        Json buttons; // the inline keyboard's rows, or null
    };

    void setEnabled(bool on);
    bool enabled() const;
    // Whether the status answer names the owner's user id.
    void setSendsOwnerId(bool on);
    // The time the messages are dated from (seconds since 1970); the system
    // time when never set.
    void setNow(qint64 secondsSinceEpoch);

    // Answers a request of the relay or of the fake bot's controls; nothing
    // for any other path.
    std::optional<Reply> answer(const RecordedRequest &request);
    static bool isControlPath(const QString &path);

    // The fake bot.
    void completeLink(const QString &name = kOwnerName, qint64 ownerId = kOwnerId);
    // Another computer linked the account: the status says so, and the
    // updates, send and photo answer 409 with the reason.
    void linkElsewhere();
    // A poll answers at most `most` updates (0: all), with "more" when it left some.
    void setPollPage(int most);
    bool linked() const;
    // The user (or `from`) writes `text`, sent `age` ago; answers the update's id.
    qint64 sendText(const QString &text, std::optional<qint64> from = std::nullopt,
                    std::chrono::seconds age = std::chrono::seconds(0));
    // The user taps the button with `data` under the bot's message `messageId`.
    qint64 pressButton(const QString &data, qint64 messageId, std::optional<qint64> from = std::nullopt);

    QList<BotCall> calls() const;
    QList<Message> messages() const;
    QList<QByteArray> photos() const;
    // The highest "after" asked for by a poll; -1 before any.
    qint64 lastPollAfter() const;
    int linkRequests() const;
    int unlinkRequests() const;

private:
    Reply relayAnswer(const RecordedRequest &request);
    Reply controlAnswer(const RecordedRequest &request);
    Reply botCall(const Json &body);
    Reply pollAnswer(qint64 after, std::chrono::milliseconds hold);
    Json updatesAfter(qint64 after) const;
    qint64 addUpdate(Json update);
    Json chatJson() const;

    mutable QMutex m_mutex;
    bool m_enabled = false;
    bool m_sendsOwnerId = true;
    std::optional<qint64> m_now;
    bool m_linked = false;
    bool m_linkedElsewhere = false;
    int m_pollPage = 0;
    QString m_ownerName;
    qint64 m_ownerId = 0;
    int m_linkRequests = 0;
    int m_unlinkRequests = 0;
    qint64 m_nextUpdateId = 100;
    qint64 m_nextMessageId = 1;
    int m_nextQueryId = 1;
    qint64 m_lastPollAfter = -1;
    QList<QPair<qint64, Json>> m_updates;
    QList<BotCall> m_calls;
    QList<Message> m_messages;
    QList<QByteArray> m_photos;
};

} // namespace tarnbolt::standin
