#include "tarnbolt/backend/AgentTransport.h"

#include "tarnbolt/backend/URLError.h"
#include "tarnbolt/menubar/ModelChoice.h"

#include "platform/json/Json.h"
#include "platform/paths/AppPaths.h"
#include "platform/time/Clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QIODevice>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

#include <qcoro/coroutine.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include <locale.h>
#include <pwd.h>
#include <unistd.h>

namespace tarnbolt {

CancellationError::CancellationError()
    : DescribedError(QStringLiteral("The operation was cancelled."))
{
}

namespace AgentAPI {

using namespace std::chrono_literals;
using platform::CancellationToken;
using platform::Clock;

namespace {

constexpr auto kShortestRetryAfter = 1s;
constexpr auto kLongestRetryAfter = 20s;
constexpr auto kDefaultRetryAfter = 3s;

// The most of a whole answer that is read. The answers read whole are single
// JSON objects far below this; a longer body is not read to its end and
// counts as one that does not decode (for an error status: as no envelope).
constexpr qint64 kMaximumBodyBytes = 32 * 1024 * 1024;

// ---------------------------------------------------------------------------
// The network manager of each thread

thread_local QPointer<QNetworkAccessManager> t_override;

// ---------------------------------------------------------------------------
// The environment text

// The user's full name from the password database (its GECOS field up to the
// first comma), else the login name.
QString fullUserName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16 * 1024;
    std::vector<char> buffer(static_cast<size_t>(size));
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return qEnvironmentVariable("USER");
    const QString name = QString::fromLocal8Bit(found->pw_gecos ? found->pw_gecos : "").section(u',', 0, 0).trimmed();
    return name.isEmpty() ? QString::fromLocal8Bit(found->pw_name) : name;
}

// ---------------------------------------------------------------------------
// The request

// The request body, readable once. Qt cannot rewind it, so it never resends
// the request by itself (it would when a connection closes before any
// answer, see ContentReSendError below): the only resends are this file's own.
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

// The URL of the agent: the base URL followed by the path, as text.
QUrl agentUrl()
{
    const QUrl base = platform::AppPaths::baseUrl();
    const QUrl url(base.toString(QUrl::FullyEncoded) + QLatin1String(agentPath), QUrl::StrictMode);
    if (!base.isValid() || !url.isValid() || url.isRelative())
        throw TarnboltError::invalidURL();
    // No other scheme answers with HTTP; there is nothing to send it to.
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http")
        throw TarnboltError::badResponse();
    return url;
}

QNetworkRequest makeRequest(const QUrl &url, const QString &token, bool streaming, qsizetype bodyLength)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (streaming)
        request.setRawHeader("Accept", "text/event-stream");
    // With the length known, Qt sends the body from the device as it stands
    // instead of buffering it first, which keeps it from resending.
    request.setHeader(QNetworkRequest::ContentLengthHeader, bodyLength);
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    // The time-out is this file's own (see watch), taken through the clock.
    request.setTransferTimeout(0);
    return request;
}

// ---------------------------------------------------------------------------
// One request in flight

// What the request's coroutine, its time-out watch and its signal handlers share.
struct Flight {
    QDateTime lastProgress;
    bool timedOut = false;
    bool cancelled = false;
    bool tooLong = false; // the body went past kMaximumBodyBytes
};

// Aborts from the event loop, never from inside the caller (a clock advance,
// a cancel), so the reply's readers resume in a clean stack.
void abortSoon(QNetworkReply *reply)
{
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

// Ends the request once it went `requestTimeout` without progress. Ends by
// itself when `stop` is cancelled.
QCoro::Task<> watch(std::shared_ptr<Flight> flight, QPointer<QNetworkReply> reply, CancellationToken stop)
{
    Clock &clock = Clock::shared();
    std::chrono::milliseconds wait = requestTimeout;
    for (;;) {
        QCoro::Task<bool> sleeping = clock.sleep(wait, stop);
        const bool slept = co_await std::move(sleeping);
        if (!slept)
            co_return;
        const std::chrono::milliseconds idle{flight->lastProgress.msecsTo(clock.now())};
        if (idle >= requestTimeout) {
            flight->timedOut = true;
            if (reply)
                abortSoon(reply);
            co_return;
        }
        wait = requestTimeout - idle;
    }
}

// Suspends until the reply has news: its head, bytes, its end, or its
// destruction. Kept in a named local and awaited through `next()`, so that
// the awaited temporary holds nothing to destroy.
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

// Whether the answer's head is here. The head of a redirect that Qt is
// following is not the answer.
bool hasHead(const QNetworkReply &reply)
{
    const std::optional<int> status = statusOf(reply);
    return status && (*status / 100 != 3 || reply.isFinished());
}

// The media type of the answer's Content-Type, without parameters.
QString mimeType(const QNetworkReply &reply)
{
    const QString contentType = QString::fromLatin1(reply.rawHeader("Content-Type"));
    return contentType.section(u';', 0, 0).trimmed().toLower();
}

// How a request that got no answer failed.
std::optional<URLError> transportFailure(const QNetworkReply &reply, const Flight &flight)
{
    if (flight.timedOut)
        return URLError(URLError::Code::timedOut, QStringLiteral("The request timed out."));
    // Qt wanted to resend after the connection closed before any answer, and
    // could not (OneShotBody): the connection was lost.
    if (reply.error() == QNetworkReply::ContentReSendError)
        return URLError(URLError::Code::networkConnectionLost, reply.errorString());
    return URLError::of(reply);
}

// A body that ended before its Content-Length. Qt sometimes ends such a
// reply without an error; the transfer broke all the same.
bool cutShort(const QNetworkReply &reply, const QByteArray &body)
{
    if (reply.hasRawHeader("Content-Encoding")) // the length counts the encoded bytes
        return false;
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && body.size() < length.toLongLong();
}

// What one sending of the request came to.
struct Sent {
    enum class Resend {
        never,
        transport,   // lost, timed out or refused before any answer
        tooMany,     // 429
        serverError, // 5xx but 503
    };

    std::optional<Response> response;
    Resend resend = Resend::never;
    std::chrono::milliseconds wait{0}; // before a resend
    std::exception_ptr failure;        // the outcome when there is no resend
};

Sent failed(std::exception_ptr failure, Sent::Resend resend = Sent::Resend::never,
            std::chrono::milliseconds wait = {})
{
    Sent sent;
    sent.failure = std::move(failure);
    sent.resend = resend;
    sent.wait = wait;
    return sent;
}

template <class Error>
Sent failed(Error error, Sent::Resend resend = Sent::Resend::never, std::chrono::milliseconds wait = {})
{
    return failed(std::make_exception_ptr(std::move(error)), resend, wait);
}

// The body read whole: nothing once it went past kMaximumBodyBytes.
QCoro::Task<std::optional<QByteArray>> gather(QNetworkReply *reply, std::shared_ptr<Flight> flight)
{
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > kMaximumBodyBytes)
        co_return std::nullopt;
    QByteArray body;
    try {
        QCoro::Task<QByteArray> collecting = collect(reply);
        body = co_await std::move(collecting);
    } catch (const URLError &) {
        // The reply was aborted because the body grew too long (see sendOnce).
        if (flight->tooLong && !flight->cancelled && !flight->timedOut)
            co_return std::nullopt;
        throw;
    }
    if (flight->tooLong || body.size() > kMaximumBodyBytes)
        co_return std::nullopt;
    co_return body;
}

// Reads the answer of `reply` once its request is out.
QCoro::Task<Sent> readAnswer(QNetworkReply *reply, std::shared_ptr<Flight> flight, TextHandler onText)
{
    const QPointer<QNetworkReply> guard(reply);
    while (guard && !hasHead(*reply) && !reply->isFinished()) {
        ReplyNews news(reply);
        co_await news.next();
    }
    if (!guard) // its manager went away (the thread or the program ends)
        co_return failed(flight->cancelled ? std::make_exception_ptr(CancellationError())
                                           : std::make_exception_ptr(AgentError::unreachable()));

    if (!hasHead(*reply)) {
        if (flight->cancelled)
            co_return failed(CancellationError());
        const std::optional<URLError> failure = transportFailure(*reply, *flight);
        if (!failure)
            co_return failed(TarnboltError::badResponse()); // an answer, but not HTTP
        switch (failure->code()) {
        case URLError::Code::notConnectedToInternet:
        case URLError::Code::dataNotAllowed:
            co_return failed(AgentError::offline());
        case URLError::Code::networkConnectionLost:
        case URLError::Code::timedOut:
        case URLError::Code::cannotConnectToHost:
            co_return failed(AgentError::unreachable(), Sent::Resend::transport, resendDelay);
        default:
            co_return failed(AgentError::unreachable());
        }
    }

    const int status = *statusOf(*reply);
    const bool success = status >= 200 && status <= 299;

    if (success && onText && mimeType(*reply) == u"text/event-stream") {
        Sent sent;
        try {
            QCoro::Task<Response> reading = readEvents(reply, std::move(onText));
            sent.response = co_await std::move(reading);
        } catch (...) {
            sent.failure = flight->cancelled ? std::make_exception_ptr(CancellationError()) : std::current_exception();
        }
        co_return sent;
    }

    std::optional<QByteArray> body;
    try {
        QCoro::Task<std::optional<QByteArray>> gathering = gather(reply, flight);
        body = co_await std::move(gathering);
    } catch (const URLError &error) {
        if (flight->cancelled)
            co_return failed(CancellationError());
        if (!guard)
            co_return failed(error);
        co_return failed(transportFailure(*reply, *flight).value_or(error));
    }
    // A body that ended before its Content-Length broke off, even when Qt
    // reports no error: it must not pass for a whole answer.
    if (body && cutShort(*reply, *body))
        co_return failed(URLError(URLError::Code::networkConnectionLost, QStringLiteral("The network connection was lost.")));

    if (success) {
        Sent sent;
        if (!body) {
            sent.failure = std::make_exception_ptr(
                DecodingError(DecodingError::Kind::dataCorrupted, {}, QStringLiteral("the answer is too long to read")));
            co_return sent;
        }
        try {
            sent.response = Response::decode(QByteArrayView(*body));
        } catch (...) {
            sent.failure = std::current_exception();
        }
        co_return sent;
    }
    if (status == 401)
        co_return failed(TarnboltError::unauthorized());
    if (status == 404)
        co_return failed(AgentError::sessionExpired());

    const std::optional<APIErrorEnvelope> envelope =
        body ? APIErrorEnvelope::decode(QByteArrayView(*body)) : std::nullopt;
    TarnboltError error =
        TarnboltError::api(envelope ? envelope->error.message : QString::fromLatin1(fallbackErrorMessage));
    if (status == 429) {
        const std::optional<QByteArray> retryAfter =
            reply->hasRawHeader("Retry-After") ? std::optional(reply->rawHeader("Retry-After")) : std::nullopt;
        co_return failed(std::move(error), Sent::Resend::tooMany, retryAfterWait(retryAfter));
    }
    if (status >= 500 && status <= 599 && status != 503)
        co_return failed(std::move(error), Sent::Resend::serverError, resendDelay);
    co_return failed(std::move(error));
}

// Sends the request once and reads its answer, within the time-out.
QCoro::Task<Sent> sendOnce(QNetworkRequest request, QByteArray payload, TextHandler onText, CancellationToken cancel)
{
    auto *upload = new OneShotBody(std::move(payload));
    QNetworkReply *reply = networkManager().post(request, upload);
    upload->setParent(reply);

    auto flight = std::make_shared<Flight>();
    flight->lastProgress = Clock::shared().now();
    const auto progress = [flight] { flight->lastProgress = Clock::shared().now(); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, progress);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, progress);
    QObject::connect(reply, &QIODevice::readyRead, reply, progress);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [flight, reply](qint64 received, qint64) {
        if (received > kMaximumBodyBytes && !flight->tooLong) {
            flight->tooLong = true;
            abortSoon(reply);
        }
    });
    QMetaObject::Connection onCancel;
    if (platform::CancellationState *state = cancel.state()) {
        onCancel = QObject::connect(state, &platform::CancellationState::cancelled, reply, [flight, reply] {
            flight->cancelled = true;
            abortSoon(reply);
        });
    }

    const QPointer<QNetworkReply> guard(reply);
    platform::CancellationSource stopWatching;
    QCoro::Task<> watching = watch(flight, guard, stopWatching.token());

    Sent sent;
    try {
        QCoro::Task<Sent> reading = readAnswer(reply, flight, std::move(onText));
        sent = co_await std::move(reading);
    } catch (...) {
        sent = failed(std::current_exception());
    }

    // The watch ends before this call does: no sleep of it outlives the call.
    stopWatching.cancel();
    co_await std::move(watching);
    QObject::disconnect(onCancel);
    if (guard) {
        // After "done" the rest of a stream is left unread.
        if (!guard->isFinished())
            guard->abort();
        guard->deleteLater();
    }
    co_return sent;
}

// Sends `body` to the agent and resends by the rules at the top of the header.
QCoro::Task<Response> post(QString token, Json body, TextHandler onText, CancellationToken cancel)
{
    const QUrl url = agentUrl();
    const QByteArray payload = json::dump(body);
    const QNetworkRequest request = makeRequest(url, token, bool(onText), payload.size());

    // One counter for every kind of resend: the request goes out at most three times.
    int resends = 0;
    for (;;) {
        if (cancel.isCancelled())
            throw CancellationError();
        QCoro::Task<Sent> sending = sendOnce(request, payload, onText, cancel);
        Sent sent = co_await std::move(sending);
        if (sent.response)
            co_return std::move(*sent.response);

        bool resend = false;
        switch (sent.resend) {
        case Sent::Resend::never:
            break;
        case Sent::Resend::tooMany:
            resend = resends <= 1;
            break;
        case Sent::Resend::transport:
        case Sent::Resend::serverError:
            resend = resends == 0;
            break;
        }
        if (!resend)
            std::rethrow_exception(sent.failure);
        QCoro::Task<bool> waiting = Clock::shared().sleep(sent.wait, cancel);
        const bool waited = co_await std::move(waiting);
        if (!waited)
            throw CancellationError();
        ++resends;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The three calls

QCoro::Task<Response> start(QString token, QString instruction, std::optional<QString> screenContext,
                            bool screenControl, TextHandler onText, CancellationToken cancel)
{
    Json body = Json::object();
    body["instruction"] = json::from(instruction);
    if (screenContext)
        body["screenContext"] = json::from(*screenContext);
    body["env"] = json::from(environment());
    body["screenControl"] = screenControl;
    body["answerButtons"] = true;
    body["followUps"] = true;
    body["modelChoice"] = json::from(ModelChoices::rawValue(ModelChoices::current()));
    QCoro::Task<Response> posting = post(std::move(token), std::move(body), std::move(onText), std::move(cancel));
    co_return co_await std::move(posting);
}

QCoro::Task<Response> send(QString token, QString sessionId, QList<ToolResult> results, TextHandler onText,
                           CancellationToken cancel)
{
    Json encoded = Json::array();
    for (const ToolResult &result : results)
        encoded.push_back(result.encode());
    Json body = Json::object();
    body["sessionId"] = json::from(sessionId);
    body["toolResults"] = std::move(encoded);
    QCoro::Task<Response> posting = post(std::move(token), std::move(body), std::move(onText), std::move(cancel));
    co_return co_await std::move(posting);
}

QCoro::Task<Response> reply(QString token, QString sessionId, QString text, TextHandler onText,
                            CancellationToken cancel)
{
    Json body = Json::object();
    body["sessionId"] = json::from(sessionId);
    body["reply"] = json::from(text);
    QCoro::Task<Response> posting = post(std::move(token), std::move(body), std::move(onText), std::move(cancel));
    co_return co_await std::move(posting);
}

// ---------------------------------------------------------------------------
// The environment text

QString environment()
{
    return environment(Clock::shared().now(), QTimeZone::systemTimeZone(), QLocale::system());
}

QString environment(const QDateTime &now, const QTimeZone &zone, const QLocale &locale)
{
    const QStringList lines = {
        QStringLiteral("Home folder: ") + QDir::homePath(),
        QStringLiteral("User: ") + fullUserName(),
        operatingSystem(),
        QStringLiteral("Now: ") + locale.toString(now.toTimeZone(zone), u"dddd d MMMM yyyy, HH:mm"),
        QStringLiteral("Time zone: ") + QString::fromUtf8(zone.id()) + QStringLiteral(" (UTC") + utcOffset(zone, now)
            + u')',
    };
    return lines.join(u'\n');
}

QString operatingSystem()
{
    const QString kernelType = QSysInfo::kernelType();
    const QString kernel = kernelType == u"linux" ? QStringLiteral("Linux") : kernelType;
    return QSysInfo::prettyProductName() + QStringLiteral(", ") + kernel + u' ' + QSysInfo::kernelVersion() + u' '
        + QSysInfo::currentCpuArchitecture();
}

QString utcOffset(const QTimeZone &zone, const QDateTime &at)
{
    const int offset = zone.offsetFromUtc(at);
    const int magnitude = std::abs(offset);
    return QStringLiteral("%1%2:%3")
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(magnitude / 3600, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 3600 / 60, 2, 10, QLatin1Char('0'));
}

QString utcOffset()
{
    return utcOffset(QTimeZone::systemTimeZone(), Clock::shared().now());
}

std::chrono::milliseconds retryAfterWait(const std::optional<QByteArray> &header)
{
    if (!header || header->isEmpty() || header->contains('\0'))
        return kDefaultRetryAfter;
    const QByteArray &text = *header;
    // strtod would skip white space before the number; nothing may come before it.
    if (std::strchr(" \t\n\v\f\r", text.front()))
        return kDefaultRetryAfter;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char *end = nullptr;
    const double seconds = strtod_l(text.constData(), &end, cLocale);
    if (end != text.constData() + text.size() || std::isnan(seconds))
        return kDefaultRetryAfter;
    if (seconds > 20)
        return kLongestRetryAfter;
    if (seconds <= 1)
        return kShortestRetryAfter;
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// ---------------------------------------------------------------------------
// The network manager

QNetworkAccessManager &networkManager()
{
    if (t_override)
        return *t_override;
    thread_local QPointer<QNetworkAccessManager> own;
    if (!own) {
        own = new QNetworkAccessManager;
        QThread *thread = QThread::currentThread();
        QCoreApplication *app = QCoreApplication::instance();
        if (app && app->thread() == thread)
            own->setParent(app);
        else
            QObject::connect(thread, &QThread::finished, own.data(), &QObject::deleteLater);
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

} // namespace AgentAPI
} // namespace tarnbolt
