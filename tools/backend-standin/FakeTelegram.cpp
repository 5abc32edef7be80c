/*
 * Imitates a Telegram relay in memory: a program links an account, sends bot calls and photos and
 * polls for updates, while control requests or direct method calls play the user on the other
 * side. answer() sorts a request by its path into the control half or the relay half. What the
 * user does becomes an entry in m_updates, which polls read without removing anything; what the
 * bot does is kept in m_calls, m_messages and m_photos. One non-recursive mutex guards all of it:
 * the public methods that touch state lock it themselves, while botCall(), addUpdate(),
 * updatesAfter() and chatJson() need the caller to hold it.
 */
#include "tools/backend-standin/FakeTelegram.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <algorithm>

namespace tarnbolt::standin {

namespace {

const QString kRelayPath = QStringLiteral("/v1/telegram");
const QString kControlPath = QStringLiteral("/standin/telegram");

// Puts the text directly under "error", unlike Reply::error(), which nests it as error.message.
Reply relayError(int status, const QString &text)
{
    return Reply::json(Json{{"error", text.toStdString()}}, status);
}

// Gives nothing for a missing key, a value that is no object, or a number written with a fraction:
// 5 is taken, while 5.0 and "5" count as absent and leave the caller to its default.
std::optional<qint64> integer(const Json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer())
        return std::nullopt;
    return found->get<qint64>();
}

} // namespace

void FakeTelegram::setEnabled(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_enabled = on;
}

bool FakeTelegram::enabled() const
{
    QMutexLocker lock(&m_mutex);
    return m_enabled;
}

void FakeTelegram::setSendsOwnerId(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_sendsOwnerId = on;
}

void FakeTelegram::setNow(qint64 secondsSinceEpoch)
{
    QMutexLocker lock(&m_mutex);
    m_now = secondsSinceEpoch;
}

bool FakeTelegram::isControlPath(const QString &path)
{
    // The slash belongs to the test, so neither "/standin/telegram" alone nor "/standin/telegramx"
    // is a control path.
    return path.startsWith(kControlPath + QLatin1Char('/'));
}

std::optional<Reply> FakeTelegram::answer(const RecordedRequest &request)
{
    // Controls come before the enabled() test, so the fake user can act while the relay is off.
    if (isControlPath(request.path))
        return controlAnswer(request);
    if (request.path != kRelayPath && !request.path.startsWith(kRelayPath + QLatin1Char('/')))
        return std::nullopt;
    // enabled() locks and unlocks on its own. Holding the mutex here across the two calls would
    // deadlock, as relayAnswer() locks it again.
    if (!enabled())
        return Reply::error(404, QStringLiteral("Not found."));
    return relayAnswer(request);
}

Reply FakeTelegram::relayAnswer(const RecordedRequest &request)
{
    // The rest of the path picks the call: empty for the status, otherwise "/link", "/updates" and
    // so on.
    const QString where = request.path.mid(kRelayPath.size());
    QMutexLocker lock(&m_mutex);
    if (where.isEmpty() && request.method == "GET") {
        Json status{{"linked", m_linked}, {"botUsername", kBotUsername.toStdString()}};
        if (m_linked) {
            status["name"] = m_ownerName.toStdString();
            if (m_sendsOwnerId)
                status["ownerId"] = m_ownerId;
        } else if (m_linkedElsewhere) {
            status["linkedElsewhere"] = true;
        }
        return Reply::json(status);
    }
    if (where == u"/link" && request.method == "POST") {
        ++m_linkRequests;
        // The code is a random 32-bit number in hex and is not stored. The account becomes linked
        // only when completeLink() runs.
        const QString code = QString::number(QRandomGenerator::global()->generate(), 16);
        return Reply::json(Json{{"url", QStringLiteral("https://t.me/%1?start=%2").arg(kBotUsername, code).toStdString()},
                                {"botUsername", kBotUsername.toStdString()},
                                {"expiresInMinutes", 15}});
    }
    if (where == u"/link" && request.method == "DELETE") {
        ++m_unlinkRequests;
        // m_ownerId, the updates and the recorded calls outlive an unlink; only the two flags and
        // the name are reset.
        m_linked = false;
        m_linkedElsewhere = false;
        m_ownerName.clear();
        return Reply::json(Json{{"ok", true}});
    }
    // Status and link calls are handled above and so work without an account. Everything below
    // needs one, and an unknown path also gets 409 instead of 400 while none is linked.
    if (!m_linked)
        return relayError(409, m_linkedElsewhere
                                   ? QStringLiteral("This Telegram account is now linked to another computer.")
                                   : QStringLiteral("No Telegram account is linked."));
    if (where == u"/updates" && request.method == "GET") {
        const QUrlQuery query(request.query);
        // A missing or unreadable number becomes 0. That is below the first update id, 100, so
        // such a poll starts at the oldest update.
        const qint64 after = query.queryItemValue(QStringLiteral("after")).toLongLong();
        const qint64 wait = query.queryItemValue(QStringLiteral("wait")).toLongLong();
        m_lastPollAfter = std::max(m_lastPollAfter, after);
        // A negative wait counts as 0 and a long one is cut to maximumHold: wait=1 holds 1000 ms,
        // wait=30 holds 2000 ms.
        const std::chrono::milliseconds hold =
            std::min<std::chrono::milliseconds>(std::chrono::seconds(std::max<qint64>(0, wait)), maximumHold);
        // Nothing below touches shared state, and the callback that pollAnswer() puts into the
        // reply takes the mutex itself.
        lock.unlock();
        return pollAnswer(after, hold);
    }
    if (where == u"/send" && request.method == "POST") {
        const std::optional<Json> body = request.json();
        if (!body || !body->is_object())
            return relayError(400, QStringLiteral("The body is no JSON object."));
        // The lock is still held here; botCall() relies on that when it changes the calls and
        // messages.
        return botCall(*body);
    }
    if (where == u"/photo" && request.method == "POST") {
        // Both the declared type and the first two bytes, with which a JPEG starts, have to fit.
        if (request.header("Content-Type") != "image/jpeg" || !request.body.startsWith("\xFF\xD8"))
            return relayError(400, QStringLiteral("The photo is no JPEG."));
        m_photos.append(request.body);
        // Logged among the bot calls with its size alone, so calls() shows where the photo came
        // between the texts.
        m_calls.append({QStringLiteral("sendPhoto"), Json{{"bytes", request.body.size()}}});
        return Reply::json(Json{{"ok", true}});
    }
    return relayError(400, QStringLiteral("Unknown relay call."));
}

// Plays the bot's side of /send. The caller holds m_mutex and has checked that the body is an
// object; params that are missing or no object count as empty.
Reply FakeTelegram::botCall(const Json &body)
{
    const QString method = json::string(body, "method").value_or(QString());
    const auto paramsAt = body.find("params");
    const Json params = paramsAt != body.end() && paramsAt->is_object() ? *paramsAt : Json::object();
    // The relay addresses the linked chat itself; a call naming a chat is a mistake.
    if (params.contains("chat_id"))
        return relayError(400, QStringLiteral("Relayed calls carry no chat."));
    // Recorded before the method is looked at, so calls refused below still show up in calls(). A
    // call that names a chat has already been turned away and does not.
    m_calls.append({method, params});
    if (method == u"sendMessage") {
        const std::optional<QString> text = json::string(params, "text");
        // size() counts UTF-16 units, so an emoji outside the basic plane uses up two of the 4096.
        if (!text || text->isEmpty() || text->size() > 4096)
            return relayError(400, QStringLiteral("Bad Request: message text is empty or too long"));
        // sendText() draws from the same counter, so the bot's and the user's messages do not
        // share an id.
        Message message{m_nextMessageId++, *text, Json(nullptr)};
        // Without a keyboard the buttons stay JSON null, the mark by which /press passes a message
        // over.
        if (const auto markup = params.find("reply_markup"); markup != params.end() && markup->is_object())
            message.buttons = markup->value("inline_keyboard", Json(nullptr));
        m_messages.append(message);
        return Reply::json(Json{{"result", {{"message_id", message.id}, {"text", text->toStdString()}}}});
    }
    if (method == u"editMessageText" || method == u"editMessageReplyMarkup") {
        const std::optional<qint64> id = integer(params, "message_id");
        // Without a "message_id" nothing matches, so a missing id and an unknown one end in the
        // same error.
        auto found = std::find_if(m_messages.begin(), m_messages.end(),
                                  [&id](const Message &message) { return id && message.id == *id; });
        if (found == m_messages.end())
            return relayError(400, QStringLiteral("Bad Request: message to edit not found"));
        // A text edit leaves the buttons alone. A markup edit is taken as removing the keyboard,
        // after which /press no longer picks this message by itself.
        if (method == u"editMessageText")
            found->text = json::string(params, "text").value_or(found->text);
        else
            found->buttons = Json(nullptr);
        return Reply::json(Json{{"result", {{"message_id", found->id}}}});
    }
    if (method == u"answerCallbackQuery" || method == u"sendChatAction")
        return Reply::json(Json{{"result", true}});
    return relayError(400, QStringLiteral("Bad Request: unknown method ") + method);
}

// Needs m_mutex held. Updates stay in the list, so asking again with the same number gives them
// again. With a page of 2 and updates 100, 101 and 102, after=99 gives 100 and 101 with "more",
// and after=101 gives 102 without it.
Json FakeTelegram::updatesAfter(qint64 after) const
{
    Json list = Json::array();
    bool more = false;
    for (const auto &[id, update] : m_updates) {
        if (id <= after)
            continue;
        // Reached only when one more newer update exists, so "more" means that something was left
        // out, not merely that the page is full.
        if (m_pollPage > 0 && list.size() >= std::size_t(m_pollPage)) {
            more = true;
            break;
        }
        list.push_back(Json{{"id", id}, {"update", update}});
    }
    Json answer{{"updates", std::move(list)}};
    if (more)
        answer["more"] = true;
    return answer;
}

// Builds a reply that is settled later. The callback gives nothing while no newer update exists,
// and an answer once there is one or on its last chance, when the list may be empty. It captures
// `this`, so the object has to outlive any poll still being held.
Reply FakeTelegram::pollAnswer(qint64 after, std::chrono::milliseconds hold)
{
    Reply reply = Reply::json(Json{{"updates", Json::array()}});
    reply.waitFor = hold;
    reply.later = [this, after](bool lastChance) -> std::optional<Reply> {
        QMutexLocker lock(&m_mutex);
        Json answer = updatesAfter(after);
        if (answer["updates"].empty() && !lastChance)
            return std::nullopt;
        return Reply::json(answer);
    };
    return reply;
}

// Needs m_mutex held: taking the number and appending have to happen as one step, or the ids in
// m_updates would no longer be ascending.
qint64 FakeTelegram::addUpdate(Json update)
{
    const qint64 id = m_nextUpdateId++;
    m_updates.append(qMakePair(id, std::move(update)));
    return id;
}

// Needs no earlier link request. Both flags are set together, here and in linkElsewhere(), so that
// at most one of them is true.
void FakeTelegram::completeLink(const QString &name, qint64 ownerId)
{
    QMutexLocker lock(&m_mutex);
    m_linked = true;
    m_linkedElsewhere = false;
    m_ownerName = name;
    m_ownerId = ownerId;
}

void FakeTelegram::linkElsewhere()
{
    QMutexLocker lock(&m_mutex);
    m_linked = false;
    m_linkedElsewhere = true;
    m_ownerName.clear();
}

void FakeTelegram::setPollPage(int most)
{
    QMutexLocker lock(&m_mutex);
    m_pollPage = most;
}

bool FakeTelegram::linked() const
{
    QMutexLocker lock(&m_mutex);
    return m_linked;
}

// Queues the update even while no account is linked; polls can fetch it once one is. Without
// `from` the sender is m_ownerId, which is 0 until the first link. The date is the current or set
// time less the age: 1000 with an age of 60 gives 940.
qint64 FakeTelegram::sendText(const QString &text, std::optional<qint64> from, std::chrono::seconds age)
{
    QMutexLocker lock(&m_mutex);
    const qint64 sender = from.value_or(m_ownerId);
    const qint64 date = m_now.value_or(QDateTime::currentSecsSinceEpoch()) - age.count();
    Json message{{"message_id", m_nextMessageId++},
                 {"from", {{"id", sender}, {"is_bot", false}, {"first_name", "Phone"}}},
                 {"chat", {{"id", sender}, {"type", "private"}}},
                 {"date", date}};
    // A null text leaves the member out altogether, while a text that is empty but not null is
    // still written.
    if (!text.isNull())
        message["text"] = text.toStdString();
    return addUpdate(Json{{"message", std::move(message)}});
}

// The message id is passed on without a look at m_messages, so a tap under a message the bot never
// sent is delivered too.
qint64 FakeTelegram::pressButton(const QString &data, qint64 messageId, std::optional<qint64> from)
{
    QMutexLocker lock(&m_mutex);
    const qint64 sender = from.value_or(m_ownerId);
    Json query{{"id", QStringLiteral("query-%1").arg(m_nextQueryId++).toStdString()},
               {"from", {{"id", sender}, {"is_bot", false}, {"first_name", "Phone"}}},
               {"message", {{"message_id", messageId}, {"chat", {{"id", sender}, {"type", "private"}}}}},
               {"data", data.toStdString()}};
    return addUpdate(Json{{"callback_query", std::move(query)}});
}

// Returns a copy made under the lock, so the caller can go through it while requests keep changing
// the original.
QList<FakeTelegram::BotCall> FakeTelegram::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

QList<FakeTelegram::Message> FakeTelegram::messages() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

QList<QByteArray> FakeTelegram::photos() const
{
    QMutexLocker lock(&m_mutex);
    return m_photos;
}

qint64 FakeTelegram::lastPollAfter() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastPollAfter;
}

int FakeTelegram::linkRequests() const
{
    QMutexLocker lock(&m_mutex);
    return m_linkRequests;
}

int FakeTelegram::unlinkRequests() const
{
    QMutexLocker lock(&m_mutex);
    return m_unlinkRequests;
}

// Takes no lock, since controlAnswer() already holds m_mutex around it and locking twice would
// deadlock.
Json FakeTelegram::chatJson() const
{
    Json messages = Json::array();
    for (const Message &message : m_messages)
        messages.push_back(Json{{"id", message.id}, {"text", message.text.toStdString()}, {"buttons", message.buttons}});
    Json calls = Json::array();
    for (const BotCall &call : m_calls)
        calls.push_back(Json{{"method", call.method.toStdString()}, {"params", call.params}});
    return Json{{"linked", m_linked}, {"messages", std::move(messages)}, {"calls", std::move(calls)},
                {"photos", m_photos.size()}};
}

// Maps the control paths onto the methods that tests call directly. Those lock m_mutex themselves,
// so it is held here only around this method's own reads, never across such a call.
Reply FakeTelegram::controlAnswer(const RecordedRequest &request)
{
    const QString what = request.path.mid(kControlPath.size());
    // A missing or unreadable body counts as {}, so /link with no body links the default owner.
    const Json body = request.json().value_or(Json::object());
    if (what == u"/link" && request.method == "POST") {
        completeLink(json::string(body, "name").value_or(kOwnerName), integer(body, "from").value_or(kOwnerId));
        return Reply::json(Json{{"ok", true}});
    }
    if (what == u"/message" && request.method == "POST") {
        const qint64 id = sendText(json::string(body, "text").value_or(QString()), integer(body, "from"),
                                   std::chrono::seconds(integer(body, "ageSeconds").value_or(0)));
        return Reply::json(Json{{"id", id}});
    }
    if (what == u"/press" && request.method == "POST") {
        qint64 messageId = integer(body, "messageId").value_or(0);
        // An id that is missing or 0 asks for a search from the end: with message 1 carrying
        // buttons and message 2 none, it finds 1. If none has buttons the id stays 0. The block
        // ends the lock before pressButton() takes it again.
        if (messageId == 0) {
            // The newest message with buttons.
            QMutexLocker lock(&m_mutex);
            for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it) {
                if (!it->buttons.is_null()) {
                    messageId = it->id;
                    break;
                }
            }
        }
        const qint64 id = pressButton(json::string(body, "data").value_or(QString()), messageId, integer(body, "from"));
        return Reply::json(Json{{"id", id}});
    }
    if (what == u"/chat" && request.method == "GET") {
        QMutexLocker lock(&m_mutex);
        return Reply::json(chatJson());
    }
    return relayError(404, QStringLiteral("Unknown control."));
}

} // namespace tarnbolt::standin
