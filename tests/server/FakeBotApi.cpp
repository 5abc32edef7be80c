/*
 * Answers a bot's HTTP calls on a local port from a script that the test writes. Each request goes
 * through handle, which tries the scripted failures first, then serves getMe and getUpdates, and
 * records whatever is left with an invented result. Injected updates get rising ids and stay in a
 * list; a poll that finds nothing new is held until an update arrives or a timer ends it. chat
 * replays the recorded calls to rebuild the visible messages. The test's threads and the server
 * share this state under one non-recursive mutex, which is released before an answer is sent or
 * another locking method is called.
 */
#include "server/FakeBotApi.h"

#include <QDateTime>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace tarnbolt::test {

namespace {

// How long an empty getUpdates is held: long enough to keep the relay's
// loop from spinning, short enough that a test never waits on it.
constexpr std::chrono::milliseconds kHold{200};

// A multipart body's part named `name`: its content.
QByteArray formPart(const QByteArray &body, const QByteArray &name)
{
    // Finds the content between the blank line after the part's headers and the next delimiter.
    // For name="chat_id", CRLF CRLF, 42, CRLF and two dashes, counted from the match, start is 14
    // and end is 20, so 20 - 14 - 4 = 2 bytes are taken from position 18: 42.
    const qsizetype at = body.indexOf("name=\"" + name + "\"");
    if (at < 0)
        return {};
    const qsizetype start = body.indexOf("\r\n\r\n", at);
    if (start < 0)
        return {};
    const qsizetype end = body.indexOf("\r\n--", start + 4);
    // Without a closing delimiter, -1 takes everything up to the end of the body.
    return body.mid(start + 4, end < 0 ? -1 : end - start - 4);
}

} // namespace

FakeBotApi::FakeBotApi(QString token)
    : m_token(std::move(token))
{
    m_server = std::make_unique<http::Server>(
        [this](const http::Request &request, std::shared_ptr<http::Responder> responder) {
            handle(request, std::move(responder));
        },
        1 << 26);
    // Port 0 lets the system choose a free port, so tests can run side by side. It is known only
    // after listen, and is kept so that back can open the same one.
    m_server->listen(QHostAddress::LocalHost, 0);
    m_port = m_server->serverPort();
}

// Each entry loses one message: handle takes the first whose text is a prefix of the message and
// removes it.
void FakeBotApi::loseText(const QString &text, Outage outage)
{
    QMutexLocker lock(&m_mutex);
    m_outages.emplace_back(text, outage);
}

void FakeBotApi::back()
{
    // The server belongs to another thread than the test's, so listen is run there. The blocking
    // call returns only once it has run, and the unchanged port keeps the address the relay was
    // given valid.
    QMetaObject::invokeMethod(
        m_server.get(), [this] { m_server->listen(QHostAddress::LocalHost, m_port); }, Qt::BlockingQueuedConnection);
}

FakeBotApi::~FakeBotApi() = default;

QUrl FakeBotApi::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server->serverPort()));
}

// Applies to messages injected from now on; those already made keep their date.
void FakeBotApi::setNow(qint64 seconds)
{
    QMutexLocker lock(&m_mutex);
    m_now = seconds;
}

// The message id comes from the same counter as the bot's own messages, so the two never share
// one. In a new fake the first injected message is 10 and the bot's reply 11.
qint64 FakeBotApi::injectMessage(qint64 from, const QString &text, const QString &firstName)
{
    QMutexLocker lock(&m_mutex);
    const qint64 date = m_now.value_or(QDateTime::currentSecsSinceEpoch());
    Json update{{"message", {{"message_id", m_nextMessage++},
                             {"from", {{"id", from}, {"is_bot", false}, {"first_name", json::from(firstName)},
                                       {"last_name", "L"}}},
                             {"chat", {{"id", from}, {"type", "private"}}},
                             {"date", date},
                             {"text", json::from(text)}}}};
    // addUpdate locks the mutex itself, so holding it here would deadlock.
    lock.unlock();
    return addUpdate(std::move(update));
}

// Unlike in a private chat, the chat's id differs from the sender's, so a reply to the wrong one
// of the two shows in callsTo.
qint64 FakeBotApi::injectGroupMessage(qint64 from, qint64 group, const QString &text)
{
    QMutexLocker lock(&m_mutex);
    const qint64 date = m_now.value_or(QDateTime::currentSecsSinceEpoch());
    Json update{{"message", {{"message_id", m_nextMessage++},
                             {"from", {{"id", from}, {"is_bot", false}, {"first_name", "Ada"}}},
                             {"chat", {{"id", group}, {"type", "group"}, {"title", "Friends"}}},
                             {"date", date},
                             {"text", json::from(text)}}}};
    lock.unlock();
    return addUpdate(std::move(update));
}

// The chat is built from the sender's id, so this is a press in a private chat. The message id is
// passed on unchecked: take it from chat.
qint64 FakeBotApi::pressButton(qint64 from, qint64 messageId, const QString &data)
{
    QMutexLocker lock(&m_mutex);
    Json update{{"callback_query", {{"id", QStringLiteral("cb%1").arg(m_nextCallback++).toStdString()},
                                    {"from", {{"id", from}, {"is_bot", false}, {"first_name", "Ada"}}},
                                    {"message", {{"message_id", messageId}, {"chat", {{"id", from}, {"type", "private"}}}}},
                                    {"chat_instance", "1"},
                                    {"data", json::from(data)}}}};
    lock.unlock();
    return addUpdate(std::move(update));
}

qint64 FakeBotApi::addUpdate(Json update)
{
    QMutexLocker lock(&m_mutex);
    // The number is taken and the update appended under one lock, so the list stays sorted by id
    // even when several threads inject.
    const qint64 id = m_nextUpdate++;
    Json numbered{{"update_id", id}};
    // Merges the message or callback_query member in beside update_id.
    numbered.update(update);
    m_updates.push_back(std::move(numbered));
    lock.unlock();
    // Held polls are answered on the server's own thread.
    QMetaObject::invokeMethod(m_server.get(), [this] { releaseHeld(); }, Qt::QueuedConnection);
    return id;
}

void FakeBotApi::releaseHeld()
{
    // Emptying m_held under the lock gives each held poll a single owner: its timer no longer
    // finds it and does not answer a second time.
    QMutexLocker lock(&m_mutex);
    auto held = std::exchange(m_held, {});
    std::vector<Json> answers;
    for (const auto &[responder, offset] : held)
        answers.push_back(updatesFrom(offset));
    // The answers are complete by now, so sending needs no lock. Answer i belongs to held poll i.
    lock.unlock();
    for (std::size_t i = 0; i < held.size(); ++i)
        ok(*held[i].first, answers[i]);
}

// One failure is kept per method: a second one set before the first was used replaces it.
void FakeBotApi::failNext(const QString &method, int code, const QString &description, std::optional<int> retryAfter)
{
    Json body{{"ok", false}, {"error_code", code}, {"description", json::from(description)}};
    // The parameters member is present only when a delay was given.
    if (retryAfter)
        body["parameters"] = Json{{"retry_after", *retryAfter}};
    QMutexLocker lock(&m_mutex);
    m_failures[method] = {code, json::dump(body)};
}

// Entries stay in the list with times counting down to 0. With times 2, the first two matching
// messages fail and the third goes through. If several entries match, the earliest with attempts
// left is used, so they run one after the other.
void FakeBotApi::failText(const QString &text, int times, int code, std::optional<int> retryAfter)
{
    Json body{{"ok", false}, {"error_code", code},
              {"description", code == 429 ? "Too Many Requests: retry later" : "Bad Gateway"}};
    if (retryAfter)
        body["parameters"] = Json{{"retry_after", *retryAfter}};
    QMutexLocker lock(&m_mutex);
    m_textFailures.push_back(TextFailure{text, times, code, json::dump(body)});
}

int FakeBotApi::refusedTexts() const
{
    QMutexLocker lock(&m_mutex);
    return m_refusedTexts;
}

// Returns a copy, so the caller can go through it while the server records more calls.
QList<FakeBotApi::Call> FakeBotApi::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

QList<FakeBotApi::Call> FakeBotApi::callsTo(qint64 chat) const
{
    QList<Call> list;
    // calls takes the lock, so this must not be called with it held. A call without a chat_id
    // compares as null and is left out, and an id sent as a string does not equal the number.
    for (const Call &call : calls())
        if (call.params.value("chat_id", Json()) == Json(chat))
            list.append(call);
    return list;
}

int FakeBotApi::getUpdatesCalls() const
{
    QMutexLocker lock(&m_mutex);
    return m_getUpdatesCalls;
}

int FakeBotApi::conflicts() const
{
    QMutexLocker lock(&m_mutex);
    return m_conflicts;
}

QList<FakeBotApi::Message> FakeBotApi::chat(qint64 chatId) const
{
    QList<Message> messages;
    // The pointer leads into the list, so it is used at once, before the next append can move the
    // messages.
    const auto find = [&messages](const Json &params) -> Message * {
        const qint64 id = params.value("message_id", qint64(0));
        for (Message &message : messages)
            if (message.id == id)
                return &message;
        return nullptr;
    };
    // Gives null both for a missing markup and for one without inline_keyboard, so either kind of
    // edit clears the buttons.
    const auto keyboard = [](const Json &params) {
        const Json markup = params.value("reply_markup", Json());
        return markup.is_object() && markup.contains("inline_keyboard") ? markup["inline_keyboard"] : Json();
    };
    for (const Call &call : callsTo(chatId)) {
        if (call.method == u"sendMessage" || call.method == u"sendPhoto") {
            Message message;
            // The request has no message id; it is taken from the recorded answer, the same id the
            // relay uses in its later edits.
            message.id = call.result.value("message_id", qint64(0));
            message.text = json::string(call.params, "text").value_or(QString());
            message.buttons = keyboard(call.params);
            if (call.method == u"sendPhoto")
                message.photo = formPart(call.raw, "photo");
            messages.append(message);
        } else if (call.method == u"editMessageText") {
            // Telegram drops the keyboard of a text edited without one.
            if (Message *message = find(call.params)) {
                message->text = json::string(call.params, "text").value_or(QString());
                message->buttons = keyboard(call.params);
            }
        } else if (call.method == u"editMessageReplyMarkup") {
            // An edit of a message that is not in this list changes nothing.
            if (Message *message = find(call.params))
                message->buttons = keyboard(call.params);
        }
    }
    return messages;
}

// Callers hold the mutex; locking here would deadlock. The offset itself is included: with updates
// 500 to 503, offset 502 gives 502 and 503. Nothing is removed, so an old offset gives the same
// updates again.
Json FakeBotApi::updatesFrom(qint64 offset) const
{
    // Telegram answers at most 100 updates a call.
    Json list = Json::array();
    for (const Json &update : m_updates)
        if (update["update_id"].get<qint64>() >= offset && list.size() < 100)
            list.push_back(update);
    return list;
}

void FakeBotApi::ok(http::Responder &responder, const Json &result)
{
    responder.send(200, json::dump(Json{{"ok", true}, {"result", result}}));
}

// The order of the checks matters: token, failNext, lost texts, failText, then the normal answers.
// A call that ends in one of the first four is not recorded, so calls and chat show only what got
// through.
void FakeBotApi::handle(const http::Request &request, std::shared_ptr<http::Responder> responder)
{
    const QString prefix = QStringLiteral("/bot") + m_token + u'/';
    if (!request.path.startsWith(prefix))
        return responder->send(401, R"({"ok":false,"error_code":401,"description":"Unauthorized"})");
    const QString method = request.path.mid(prefix.size());
    QMutexLocker lock(&m_mutex);
    // Checked before getUpdates is counted, so a poll failed this way does not add to
    // getUpdatesCalls.
    if (auto failure = m_failures.find(method); failure != m_failures.end()) {
        // Copies the pair, since the erase on the next line destroys the entry.
        const auto [code, body] = failure->second;
        m_failures.erase(failure);
        lock.unlock();
        return responder->send(code, body);
    }
    // A multipart body is not JSON and becomes an empty object, so the lookups below find
    // defaults; sendPhoto's fields are read from the raw body instead.
    const Json params = json::parse(request.body).value_or(Json::object());
    if (method == u"sendMessage") {
        const QString text = json::string(params, "text").value_or(QString());
        const auto outage = std::find_if(m_outages.begin(), m_outages.end(),
                                         [&text](const auto &lost) { return text.startsWith(lost.first); });
        if (outage != m_outages.end()) {
            const Outage how = outage->second;
            m_outages.erase(outage);
            if (how == Outage::unanswered) {
                // Keeps the responder without ever answering it, so the caller is left to its own
                // timeout.
                m_unanswered.push_back(responder);
                return;
            }
            // Must come before releaseHeld, which takes the mutex again.
            lock.unlock();
            responder->abandon();
            // Down: no more connections; the held polls are answered and their connections closed.
            m_server->drain();
            releaseHeld();
            return;
        }
        for (TextFailure &failure : m_textFailures) {
            if (failure.times > 0 && text.startsWith(failure.text)) {
                --failure.times;
                ++m_refusedTexts;
                // Copied while locked: once it is released, another failText may grow the vector
                // and move the entry.
                const auto [code, body] = std::pair(failure.code, failure.body);
                lock.unlock();
                return responder->send(code, body);
            }
        }
    }
    if (method == u"getMe") {
        lock.unlock();
        return ok(*responder, Json{{"id", 1}, {"is_bot", true}, {"username", kUsername}});
    }
    if (method == u"getUpdates") {
        // Counts refused polls too, so this number includes the conflicts.
        ++m_getUpdatesCalls;
        // Telegram serves one reader of a bot's updates at a time (a reader
        // whose connection closed has ended).
        if (std::any_of(m_held.begin(), m_held.end(), [](const auto &held) { return !held.first->isGone(); })) {
            ++m_conflicts;
            lock.unlock();
            return responder->send(409, R"({"ok":false,"error_code":409,"description":"Conflict: terminated by )"
                                        R"(other getUpdates request; make sure that only one bot instance is running"})");
        }
        // A poll without an offset starts at 0 and so sees every update.
        const qint64 offset = params.value("offset", qint64(0));
        Json answer = updatesFrom(offset);
        if (!answer.empty()) {
            lock.unlock();
            return ok(*responder, answer);
        }
        // Only an empty result is held. The offset is kept with the responder, so releaseHeld can
        // work out the answer later.
        m_held.emplace_back(responder, offset);
        lock.unlock();
        // With the server as its context, the timer fires on the server's thread and is dropped if
        // the server is destroyed first.
        QTimer::singleShot(kHold, m_server.get(), [this, responder, offset] {
            QMutexLocker relock(&m_mutex);
            const auto it = std::find_if(m_held.begin(), m_held.end(),
                                         [&responder](const auto &held) { return held.first == responder; });
            // releaseHeld has already answered this poll.
            if (it == m_held.end())
                return;
            m_held.erase(it);
            // Looked up anew, because an update may have been added just before its queued
            // releaseHeld ran. As the poll has left m_held, that later release skips it.
            const Json late = updatesFrom(offset);
            relock.unlock();
            ok(*responder, late);
        });
        return;
    }
    Call call{method, params, request.body, Json()};
    // Turned into a number so that callsTo, which compares with a numeric id, finds photos as
    // well.
    if (method == u"sendPhoto")
        call.params["chat_id"] = formPart(request.body, "chat_id").toLongLong();
    // These methods create no message and take no id from the counter. Two are answered with true,
    // the two edits with the id of the message they changed.
    if (method == u"answerCallbackQuery" || method == u"sendChatAction" || method == u"editMessageReplyMarkup"
        || method == u"editMessageText") {
        call.result = true;
        if (method.startsWith(u"edit"))
            call.result = Json{{"message_id", params.value("message_id", Json())},
                               {"chat", {{"id", call.params.value("chat_id", Json())}}}};
    } else {
        // Any other method counts as sending a message and gets the next id, which chat reads back
        // from the result.
        call.result = Json{{"message_id", m_nextMessage++}, {"chat", {{"id", call.params.value("chat_id", Json())}}}};
    }
    // Recorded before the answer goes out, so once the relay has its reply, the test can find the
    // call.
    m_calls.append(call);
    const Json result = call.result;
    lock.unlock();
    ok(*responder, result);
}

} // namespace tarnbolt::test
