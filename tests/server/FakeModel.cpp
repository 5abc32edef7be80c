/*
 * Answers HTTP requests with canned model replies, so that a test decides what its client hears.
 * The scripting methods build FakeAnswer values and push them on a queue; the server's handler
 * takes the first that fits a request and passes it to play, at once or after a delay, which
 * streams it or sends it whole. The handler and the callers may be on different threads, so the
 * queue, the fallback, the recorded requests and the hang-up count are reached under m_mutex.
 */
#include "server/FakeModel.h"

#include <QTimer>

#include <algorithm>

namespace tarnbolt::test {

FakeModel::FakeModel()
{
    // Neither the method nor the path is looked at, so a request to another path uses up an answer
    // too.
    m_server = std::make_unique<http::Server>(
        [this](const http::Request &request, std::shared_ptr<http::Responder> responder) {
            QMutexLocker lock(&m_mutex);
            if (m_keepRequests) {
                // A body that does not parse is kept as a default Json, so that entry i here and
                // in m_authorizations belong to the same request.
                m_requests.append(json::parse(request.body).value_or(Json()));
                m_authorizations.append(request.header("Authorization"));
            }
            // Script order decides among the answers that fit. With A (when "x") before B (no
            // when), a request without "x" takes B, and A stays for a later one.
            const auto next = std::find_if(m_script.begin(), m_script.end(), [&request](const FakeAnswer &answer) {
                return answer.when.isEmpty() || request.body.contains(answer.when);
            });
            if (next == m_script.end() && !m_fallback) {
                responder->send(500, R"({"error":{"message":"the fake model has no answer left"}})");
                return;
            }
            FakeAnswer answer;
            if (next == m_script.end()) {
                answer = *m_fallback;
            } else {
                answer = *next;
                m_script.erase(next);
            }
            // The callback below takes this mutex again and QMutex is not recursive, so the lock
            // must be gone before it can run. The answer was copied out for the same reason.
            lock.unlock();
            // An endless answer never finishes, so its client's leaving counts as a hang-up as
            // well.
            responder->whenGone(m_server.get(), [this, responder] {
                if (!responder->isFinished()) {
                    QMutexLocker counting(&m_mutex);
                    ++m_hungUp;
                }
            });
            if (answer.delay.count() > 0)
                QTimer::singleShot(answer.delay, m_server.get(), [this, answer, responder] {
                    play(answer, responder, m_server.get());
                });
            else
                play(answer, responder, m_server.get());
        },
        1 << 26);
    m_server->listen(QHostAddress::LocalHost, 0);
}

int FakeModel::hungUp() const
{
    QMutexLocker lock(&m_mutex);
    return m_hungUp;
}

void FakeModel::keepRequests(bool keep)
{
    QMutexLocker lock(&m_mutex);
    m_keepRequests = keep;
}

void FakeModel::play(const FakeAnswer &answer, const std::shared_ptr<http::Responder> &kept, QObject *context)
{
    http::Responder &responder = *kept;
    if (!answer.endless.isEmpty()) {
        responder.startStream(answer.status, "text/event-stream", answer.headers);
        for (const QByteArray &payload : answer.events)
            responder.write("data: " + payload + "\n\n");
        // The responder is kept by the timer, which goes with the server.
        // Paced unless flooding: a fake that spins starves the service it
        // shares a thread with, which then reads far past its caps at once.
        auto *pour = new QTimer(context);
        // Whole copies only, so the pattern is never cut: 1000 endless bytes, not flooding, give
        // 17 copies, 17000 bytes, the first size to reach 16384.
        QByteArray batch;
        while (batch.size() < (answer.flood ? 64 : 16) * 1024)
            batch += answer.endless;
        QObject::connect(pour, &QTimer::timeout, [pour, batch, kept] {
            if (kept->isGone()) {
                pour->deleteLater();
                return;
            }
            // A slow client makes ticks pass without a write, which keeps the unsent data below 1
            // MiB plus one batch.
            if (kept->unsentBytes() < 1024 * 1024)
                kept->write(batch);
        });
        pour->start(answer.flood ? 0 : 1);
        return;
    }
    // No events means a whole JSON body, the path that error and wholeToolCall rely on.
    if (answer.events.isEmpty()) {
        responder.send(answer.status, answer.body, "application/json", answer.headers);
        return;
    }
    responder.startStream(answer.status, "text/event-stream", answer.headers);
    for (const QByteArray &payload : answer.events)
        responder.write("data: " + payload + "\n\n");
    responder.write("data: [DONE]\n\n");
    responder.endStream();
}

FakeModel::~FakeModel() = default;

QString FakeModel::url() const
{
    // The port is the one the system chose when the constructor listened on 0. Ask after serveTls,
    // or the scheme is still http.
    return QStringLiteral("%1://127.0.0.1:%2/v1").arg(m_tls ? "https" : "http").arg(m_server->serverPort());
}

bool FakeModel::serveTls(const QString &certificate, const QString &key)
{
    const std::optional<QSslConfiguration> tls = http::Server::tlsFromFiles(certificate, key, nullptr);
    if (!tls)
        return false;
    m_server->setTls(*tls);
    m_tls = true;
    return true;
}

namespace {

QByteArray chunk(const Json &delta)
{
    return json::dump(Json{{"id", "chatcmpl-1"},
                           {"object", "chat.completion.chunk"},
                           {"choices", Json::array({Json{{"index", 0}, {"delta", delta}}})}});
}

} // namespace

void FakeModel::answer(const QString &text, const QList<QPair<QString, QString>> &calls)
{
    FakeAnswer answer;
    answer.events.append(chunk(Json{{"role", "assistant"}}));
    if (!text.isEmpty()) {
        // "hello" goes out as "he" and "llo"; a single character makes the first delta empty.
        const qsizetype half = text.size() / 2;
        answer.events.append(chunk(Json{{"content", json::from(text.left(half))}}));
        answer.events.append(chunk(Json{{"content", json::from(text.mid(half))}}));
    }
    for (qsizetype i = 0; i < calls.size(); ++i) {
        // The counter runs on across answers, so a later answer does not reuse an earlier call's
        // id.
        const QString id = QStringLiteral("call_%1").arg(++m_callCounter);
        answer.events.append(chunk(Json{
            {"tool_calls",
             Json::array({Json{{"index", i},
                               {"id", json::from(id)},
                               {"type", "function"},
                               {"function", Json{{"name", json::from(calls[i].first)}, {"arguments", ""}}}}})}}));
        const QString &arguments = calls[i].second;
        // The last piece takes the remainder: 10 characters split 3, 3, 4, and 2 characters give
        // two empty pieces and then both. These deltas carry no id; the index ties them to their
        // call.
        const qsizetype third = arguments.size() / 3;
        for (const QString &piece : {arguments.left(third), arguments.mid(third, third), arguments.mid(2 * third)}) {
            answer.events.append(chunk(Json{
                {"tool_calls",
                 Json::array({Json{{"index", i}, {"function", Json{{"arguments", json::from(piece)}}}}})}}));
        }
    }
    answer.events.append(json::dump(Json{
        {"choices", Json::array({Json{{"index", 0}, {"delta", Json::object()},
                                      {"finish_reason", calls.isEmpty() ? "stop" : "tool_calls"}}})}}));
    push(std::move(answer));
}

void FakeModel::wholeToolCall(const QString &name, const QString &arguments)
{
    FakeAnswer answer;
    const QString id = QStringLiteral("call_%1").arg(++m_callCounter);
    answer.body = json::dump(Json{
        {"choices",
         Json::array({Json{{"index", 0},
                           {"message", Json{{"role", "assistant"},
                                            {"content", nullptr},
                                            {"tool_calls", Json::array({Json{
                                                               {"id", json::from(id)},
                                                               {"type", "function"},
                                                               {"function", Json{{"name", json::from(name)},
                                                                                 {"arguments", json::from(arguments)}}}}})}}},
                           {"finish_reason", "tool_calls"}}})}});
    push(std::move(answer));
}

void FakeModel::error(int status, const QString &message, const http::Headers &headers)
{
    FakeAnswer answer;
    answer.status = status;
    answer.headers = headers;
    answer.body = json::dump(Json{{"error", Json{{"message", json::from(message)}, {"type", "error"}}}});
    push(std::move(answer));
}

void FakeModel::push(FakeAnswer answer)
{
    QMutexLocker lock(&m_mutex);
    m_script.push_back(std::move(answer));
}

void FakeModel::delayNext(std::chrono::milliseconds delay)
{
    // The script must not be empty here, as back() needs an element; push the answer first.
    QMutexLocker lock(&m_mutex);
    m_script.back().delay = delay;
}

void FakeModel::keepLastAsFallback()
{
    QMutexLocker lock(&m_mutex);
    // The handler does not check the fallback's `when`. A second call replaces the earlier
    // fallback.
    m_fallback = m_script.back();
    m_script.pop_back();
}

QList<Json> FakeModel::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QList<QByteArray> FakeModel::authorizations() const
{
    QMutexLocker lock(&m_mutex);
    return m_authorizations;
}

int FakeModel::remaining() const
{
    QMutexLocker lock(&m_mutex);
    // The fallback is not counted, having left the script.
    return int(m_script.size());
}

} // namespace tarnbolt::test
