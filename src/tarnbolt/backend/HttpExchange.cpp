#include "tarnbolt/backend/HttpExchange.h"

#include "tarnbolt/backend/SocketReply.h"

#include "util/paths/AppPaths.h"
#include "platform/settings/SettingsStore.h"
#include "util/time/Clock.h"
#include "util/coro/KeptTask.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QIODevice>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

#include <qcoro/coroutine.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

namespace tarnbolt {

using namespace std::chrono_literals;
using platform::CancellationToken;
using platform::Clock;

namespace {

thread_local QPointer<QNetworkAccessManager> t_override;

// The request body, readable once. Qt cannot rewind it, so it never sends the
// request again by itself; it fails with ContentReSendError instead.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        QIODevice::open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return (m_bytes.size() - m_at) + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, m_bytes.size() - m_at);
        if (count <= 0)
            return maxSize > 0 ? -1 : 0; // the end of a sequential device
        std::memcpy(data, m_bytes.constData() + m_at, static_cast<size_t>(count));
        m_at += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
};

// Aborts from the event loop, never from inside the caller (a clock advance,
// a cancel), so the reply's readers resume in a clean stack.
void abortSoon(QNetworkReply *reply)
{
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

// Suspends until the reply has its head, bytes, its end, or is destroyed.
// Kept in a named local and awaited through `next()`, so that the awaited
// temporary holds nothing to destroy.
class ReplyNews {
public:
    explicit ReplyNews(QNetworkReply *reply)
        : m_reply(reply)
    {
    }
    ReplyNews(const ReplyNews &) = delete;
    ReplyNews &operator=(const ReplyNews &) = delete;
    ~ReplyNews() { disconnectAll(); }

    struct Awaiter {
        ReplyNews &news;
        bool await_ready() const noexcept { return news.ready(); }
        void await_suspend(std::coroutine_handle<> awaiting) { news.suspend(awaiting); }
        void await_resume() const noexcept {}
    };
    Awaiter next() { return Awaiter{*this}; }

private:
    bool ready() const noexcept { return !m_reply || m_reply->isFinished(); }

    void suspend(std::coroutine_handle<> awaiting)
    {
        QNetworkReply *reply = m_reply.data();
        const auto wake = [this, awaiting] {
            disconnectAll();
            awaiting.resume();
        };
        m_connections[0] = QObject::connect(reply, &QNetworkReply::metaDataChanged, wake);
        m_connections[1] = QObject::connect(reply, &QIODevice::readyRead, wake);
        m_connections[2] = QObject::connect(reply, &QNetworkReply::finished, wake);
        m_connections[3] = QObject::connect(reply, &QObject::destroyed, wake);
    }

    void disconnectAll()
    {
        for (QMetaObject::Connection &connection : m_connections) {
            if (connection)
                QObject::disconnect(connection);
        }
    }

    QPointer<QNetworkReply> m_reply;
    std::array<QMetaObject::Connection, 4> m_connections;
};

std::optional<int> statusOf(const QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

} // namespace

// What the exchange, its time-out watch and its signal handlers share.
struct HttpExchange::State {
    QDateTime started;
    QDateTime lastProgress;
    bool timedOut = false;
    bool cancelled = false;
};

namespace {

// Ends the exchange once it went `idle` without progress or `deadline` since
// it started (either zero: no such limit). Ends by itself when `stop` is cancelled.
QCoro::Task<> watch(std::shared_ptr<HttpExchange::State> state, QPointer<QNetworkReply> reply,
                    std::chrono::milliseconds idle, std::chrono::milliseconds deadline, CancellationToken stop);

} // namespace

// ---------------------------------------------------------------------------
// The endpoint

QUrl HttpExchange::backendUrl(const QString &path)
{
    const QUrl base = platform::AppPaths::baseUrl(
        platform::SettingsStore::shared().stringValue(QString::fromLatin1(kBackendUrlKey)).value_or(QString()));
    if (!base.isValid())
        throw TarnboltError::invalidURL();
    QString text = base.toString(QUrl::FullyEncoded);
    while (text.endsWith(u'/'))
        text.chop(1);
    const QUrl url(text + path, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        // A URL of another scheme (file:///tmp) has no host either; it is
        // still a URL, only not one that answers with HTTP.
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && !url.isRelative() && scheme != u"https" && scheme != u"http")
            throw TarnboltError::badResponse();
        throw TarnboltError::invalidURL();
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http")
        throw TarnboltError::badResponse();
    return url;
}

namespace {

// The request through the program's own HTTP/1.1 client (SocketReply), on a
// connection of its own: it reads the answer only as fast as it is taken.
QNetworkReply *sendOverSocket(const HttpExchange::Request &request)
{
    QList<SocketReply::Header> headers;
    if (request.json)
        headers.append({QByteArrayLiteral("Content-Type"), request.contentType});
    if (request.token)
        headers.append({QByteArrayLiteral("Authorization"), "Bearer " + request.token->toUtf8()});
    if (request.eventStream)
        headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("text/event-stream")});
    return new SocketReply(request.url, headers, request.json, !request.oneShotBody, request.method);
}

// The request through a network manager put in place for a test.
QNetworkReply *sendThroughManager(const HttpExchange::Request &request, QNetworkAccessManager &shared)
{
    QNetworkRequest outgoing(request.url);
    if (request.json)
        outgoing.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
    if (request.token)
        outgoing.setRawHeader("Authorization", "Bearer " + request.token->toUtf8());
    if (request.eventStream)
        outgoing.setRawHeader("Accept", "text/event-stream");
    // No redirect is followed, to the same server or another: the backend
    // never redirects, and the token must not travel on.
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The time-outs are this class's own (see watch), taken through the clock.
    outgoing.setTransferTimeout(0);

    QNetworkAccessManager *manager = &shared;
    QNetworkReply *reply = nullptr;
    if (request.json && request.oneShotBody) {
        // With the length known, Qt sends the body from the device as it
        // stands instead of buffering it first, which keeps it from resending.
        outgoing.setHeader(QNetworkRequest::ContentLengthHeader, request.json->size());
        outgoing.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto *upload = new OneShotBody(*request.json);
        reply = manager->sendCustomRequest(outgoing, request.method, upload);
        upload->setParent(reply);
    } else if (request.json) {
        reply = manager->sendCustomRequest(outgoing, request.method, *request.json);
    } else {
        reply = manager->sendCustomRequest(outgoing, request.method);
    }
    reply->setReadBufferSize(HttpExchange::readBufferBytes);
    return reply;
}

} // namespace

// ---------------------------------------------------------------------------
// The exchange

HttpExchange::HttpExchange(const Request &request, CancellationToken cancel)
    : m_state(std::make_shared<State>())
{
    QNetworkReply *reply = t_override ? sendThroughManager(request, *t_override) : sendOverSocket(request);
    m_reply = reply;

    const std::shared_ptr<State> state = m_state;
    state->started = Clock::shared().now();
    state->lastProgress = state->started;
    const auto progress = [state] { state->lastProgress = Clock::shared().now(); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, progress);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, progress);
    QObject::connect(reply, &QIODevice::readyRead, reply, progress);
    if (platform::CancellationState *cancellation = cancel.state()) {
        m_onCancel = QObject::connect(cancellation, &platform::CancellationState::cancelled, reply, [state, reply] {
            state->cancelled = true;
            abortSoon(reply);
        });
        if (cancel.isCancelled()) {
            state->cancelled = true;
            abortSoon(reply);
        }
    }
    m_watching = watch(state, m_reply, request.idleTimeout, request.deadline, m_stopWatching.token());
}

QCoro::Task<HttpExchange::WholeAnswer> HttpExchange::fetch(Request request, CancellationToken cancel, qint64 maximum)
{
    HttpExchange exchange(request, std::move(cancel));
    WholeAnswer answer;
    std::exception_ptr failure;
    try {
        QCoro::Task<> heading = exchange.head();
        co_await kept(heading);
        const std::optional<int> status = exchange.status();
        if (!status) {
            if (const std::optional<URLError> error = exchange.failure())
                throw *error;
            throw TarnboltError::badResponse();
        }
        if (exchange.isRedirect())
            throw TarnboltError::badResponse();
        answer.status = *status;
        QCoro::Task<std::optional<QByteArray>> reading = exchange.readWhole(maximum);
        std::optional<QByteArray> body = co_await kept(reading);
        answer.cut = !body;
        answer.body = std::move(body).value_or(QByteArray());
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<> closing = exchange.close();
    co_await kept(closing);
    if (failure)
        std::rethrow_exception(failure);
    co_return answer;
}

HttpExchange::~HttpExchange()
{
    // A watch still asleep ends from the event loop on its own; it holds
    // only what it shares with this exchange.
    m_stopWatching.cancel();
    release();
}

void HttpExchange::release()
{
    if (m_released)
        return;
    m_released = true;
    QObject::disconnect(m_onCancel);
    if (m_reply) {
        // After "done" the rest of a stream is left unread.
        if (!m_reply->isFinished())
            m_reply->abort();
        // Deleted from the event loop, never from inside the reply's own signal.
        m_reply->deleteLater();
    }
}

QCoro::Task<> HttpExchange::close()
{
    m_stopWatching.cancel();
    // The watch ends before the exchange does: no sleep of it outlives the call.
    co_await kept(m_watching);
    release();
}

QCoro::Task<> HttpExchange::head()
{
    const QPointer<QNetworkReply> reply = m_reply;
    while (reply && !statusOf(*reply) && !reply->isFinished()) {
        ReplyNews news(reply.data());
        co_await news.next();
    }
}

std::optional<int> HttpExchange::status() const
{
    return m_reply ? statusOf(*m_reply) : std::nullopt;
}

bool HttpExchange::isRedirect() const
{
    const std::optional<int> code = status();
    return code && *code / 100 == 3;
}

bool HttpExchange::hasHeader(const QByteArray &name) const
{
    return m_reply && m_reply->hasRawHeader(name);
}

QByteArray HttpExchange::header(const QByteArray &name) const
{
    return m_reply ? m_reply->rawHeader(name) : QByteArray();
}

QString HttpExchange::mimeType() const
{
    return QString::fromLatin1(header("Content-Type")).section(u';', 0, 0).trimmed().toLower();
}

std::optional<URLError> HttpExchange::failure() const
{
    if (m_state->timedOut)
        return URLError(URLError::Code::timedOut);
    if (!m_reply)
        return URLError(URLError::Code::cancelled);
    return URLError::of(*m_reply);
}

bool HttpExchange::timedOut() const
{
    return m_state->timedOut;
}

bool HttpExchange::cancelled() const
{
    return m_state->cancelled;
}

bool HttpExchange::isGone() const
{
    return !m_reply;
}

QCoro::Task<std::optional<QByteArray>> HttpExchange::readWhole(qint64 maximum)
{
    const QPointer<QNetworkReply> reply = m_reply;
    if (!reply)
        throw URLError(URLError::Code::cancelled);
    std::optional<QByteArray> body;
    try {
        QCoro::Task<std::optional<QByteArray>> collecting = AgentAPI::collect(reply.data(), maximum);
        body = co_await kept(collecting);
    } catch (const URLError &error) {
        if (m_state->timedOut)
            throw URLError(URLError::Code::timedOut);
        throw;
    }
    // Qt at times ends a body cut off by a closed connection as if it were
    // whole; what the server declared tells. The declared length counts the
    // encoded bytes of a body Qt decompressed, so those are not compared.
    if (body && reply && !reply->hasRawHeader("Content-Encoding")) {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && body->size() < declared.toLongLong())
            throw URLError(URLError::Code::networkConnectionLost);
    }
    co_return body;
}

QCoro::Task<AgentAPI::Response> HttpExchange::readEvents(AgentAPI::TextHandler onText)
{
    QCoro::Task<AgentAPI::Response> reading = AgentAPI::readEvents(m_reply.data(), std::move(onText));
    co_return co_await kept(reading);
}

namespace {

QCoro::Task<> watch(std::shared_ptr<HttpExchange::State> state, QPointer<QNetworkReply> reply,
                    std::chrono::milliseconds idle, std::chrono::milliseconds deadline, CancellationToken stop)
{
    if (idle <= 0ms && deadline <= 0ms)
        co_return;
    Clock &clock = Clock::shared();
    for (;;) {
        const QDateTime now = clock.now();
        std::chrono::milliseconds wait = std::chrono::milliseconds::max();
        if (idle > 0ms)
            wait = std::min(wait, idle - std::chrono::milliseconds(state->lastProgress.msecsTo(now)));
        if (deadline > 0ms)
            wait = std::min(wait, deadline - std::chrono::milliseconds(state->started.msecsTo(now)));
        if (wait <= 0ms) {
            state->timedOut = true;
            if (reply)
                abortSoon(reply);
            co_return;
        }
        QCoro::Task<bool> sleeping = clock.sleep(wait, stop);
        const bool slept = co_await kept(sleeping);
        if (!slept)
            co_return;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The network manager of each thread

QNetworkAccessManager &networkManager()
{
    if (t_override)
        return *t_override;
    thread_local QPointer<QNetworkAccessManager> own;
    if (!own) {
        own = new QNetworkAccessManager;
        QThread *thread = QThread::currentThread();
        QCoreApplication *app = QCoreApplication::instance();
        if (app && app->thread() == thread) {
            own->setParent(app);
        } else {
            QNetworkAccessManager *manager = own.data();
            QObject::connect(thread, &QThread::finished, manager, [manager] { delete manager; }, Qt::DirectConnection);
        }
    }
    return *own;
}

NetworkManagerOverride::NetworkManagerOverride(QNetworkAccessManager &manager)
    : m_previous(t_override)
{
    t_override = &manager;
}

NetworkManagerOverride::~NetworkManagerOverride()
{
    t_override = m_previous;
}

} // namespace tarnbolt
