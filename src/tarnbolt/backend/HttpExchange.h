#pragma once

// One HTTP exchange with the backend: a request to an endpoint (a POST unless
// told otherwise), with the bearer
// token, under a time-out, and the reading of its answer (whole, or as a
// stream of server-sent events). The agent transport, the other backend calls
// and the error reports all talk to the backend through it.
//
//   HttpExchange::Request request;
//   request.url = HttpExchange::backendUrl(QStringLiteral("/v1/generate"));
//   request.token = token;
//   request.json = payload;
//   request.deadline = 90s;
//   HttpExchange exchange(request);
//   QCoro::Task<> heading = exchange.head();
//   co_await kept(heading);
//   ... exchange.status(), exchange.readWhole(), exchange.readEvents(onText) ...
//   QCoro::Task<> closing = exchange.close();
//   co_await kept(closing);
//
// What every exchange does, whoever makes it:
// - It follows no redirect. A 3xx answer is the answer; the callers treat it
//   as an invalid one, so a backend that points elsewhere never gets the
//   token sent on to another server.
// - It goes out through the program's own HTTP/1.1 client (SocketReply), on
//   a connection of its own, which reads the answer from the socket only
//   while less than `readBufferBytes` of it waits unread: a server streaming
//   faster than the program reads is held back by TCP, not gathered in
//   memory. (Qt 6.4's network manager reads a chunked answer as fast as it
//   comes, whatever its read buffer size, in a thread of its own.) The
//   readers stop a body past its cap as soon as the bytes that pass it arrive.
// - Its time-outs run on platform::Clock::shared(): `idleTimeout` ends it
//   after that long without progress (the body going out, the head, body
//   bytes), `deadline` that long after it went out whatever the progress.
//   Either ends it as timed out: `failure()` is URLError::Code::timedOut.
// - Its failures carry the program's own texts (URLError), never Qt's.
//
// Lives on one thread with a running event loop; never blocks it.

#include "tarnbolt/backend/Agent.h"
#include "tarnbolt/backend/AgentReaders.h"
#include "tarnbolt/backend/URLError.h"

#include "util/time/Cancellation.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace tarnbolt {

class HttpExchange {
public:
    // The most of an answer kept that has not been read yet.
    static constexpr qint64 readBufferBytes = 256 * 1024;

    struct Request {
        QUrl url;
        std::optional<QString> token;   // sent as "Authorization: Bearer <token>"
        QByteArray method = QByteArrayLiteral("POST");
        std::optional<QByteArray> json; // the body, as `contentType`; nothing: a request without a body
        QByteArray contentType = QByteArrayLiteral("application/json");
        bool eventStream = false;       // asks for text/event-stream
        // The body can go out only once: Qt never sends the request again by
        // itself (it would when a connection closes before any answer); the
        // only resends are the caller's own.
        bool oneShotBody = false;
        // A connection of its own, never a kept-alive one that the server may
        // have closed meanwhile (for a one-shot body that is never resent).
        // (The program's own client opens one for every exchange.)
        bool ownConnection = false;
        std::chrono::milliseconds idleTimeout{0}; // zero: none
        std::chrono::milliseconds deadline{0};    // zero: none
    };

    // The backend's base URL (AppPaths::baseUrl, without trailing slashes)
    // followed by `path`. Throws TarnboltError::invalidURL when that makes no
    // URL with a host, TarnboltError::badResponse when it is no http(s) URL
    // (nothing else answers with HTTP).
    //
    // The base URL is TARNBOLT_BASE_URL, else the setting below (one line in
    // the settings file, for a program started from the tray or at login,
    // which sees no shell variables), else the built-in address.
    static constexpr const char *kBackendUrlKey = "tarnbolt.backendURL";
    static QUrl backendUrl(const QString &path);

    // A whole answer: its status and body.
    struct WholeAnswer {
        int status = 0;
        QByteArray body;
        bool cut = false; // the body went past the maximum (and reads as empty)
    };
    // Makes the request and reads its whole answer within the request's
    // time-outs, then closes the exchange. Throws the transfer's URLError,
    // and TarnboltError::badResponse for an answer that is not HTTP or is a
    // redirect. A body past `maximum` reads as empty, with `cut` set.
    static QCoro::Task<WholeAnswer> fetch(Request request, platform::CancellationToken cancel = {},
                                          qint64 maximum = AgentAPI::maximumBodyBytes);

    // Sends the request at once.
    explicit HttpExchange(const Request &request, platform::CancellationToken cancel = {});
    // Stops what is still running (as close() does, without waiting).
    ~HttpExchange();
    HttpExchange(const HttpExchange &) = delete;
    HttpExchange &operator=(const HttpExchange &) = delete;

    // Suspends until the answer's head is here, or the exchange has ended
    // without one. Never throws.
    QCoro::Task<> head();

    // The HTTP status of the head; nothing without a head.
    std::optional<int> status() const;
    bool isRedirect() const;
    bool hasHeader(const QByteArray &name) const;
    QByteArray header(const QByteArray &name) const;
    // The media type of the answer's Content-Type, without parameters, in lower case.
    QString mimeType() const;

    // The whole body, read as it arrives; nothing when it goes past
    // `maximum` bytes (the transfer is aborted at once). Throws the
    // transfer's URLError (`timedOut` after a time-out,
    // `networkConnectionLost` for a body shorter than its Content-Length).
    QCoro::Task<std::optional<QByteArray>> readWhole(qint64 maximum = AgentAPI::maximumBodyBytes);

    // Reads the body as server-sent events (AgentAPI::readEvents), at most
    // AgentAPI::maximumStreamBytes of it.
    QCoro::Task<AgentAPI::Response> readEvents(AgentAPI::TextHandler onText);

    // How the transfer failed; nothing while it goes well, and for an
    // answer whose status Qt counts as an error.
    std::optional<URLError> failure() const;
    bool timedOut() const;
    bool cancelled() const;
    // The reply went away under the exchange (its network manager ended with
    // its thread or the program).
    bool isGone() const;

    // Ends the exchange: its time-out watch ends before this returns, and
    // what is left of the answer is dropped.
    QCoro::Task<> close();

    struct State; // what the exchange shares with its watch and its signal handlers

private:
    void release();

    std::shared_ptr<State> m_state;
    QPointer<QNetworkReply> m_reply;
    platform::CancellationSource m_stopWatching;
    QCoro::Task<> m_watching;
    QMetaObject::Connection m_onCancel;
    bool m_released = false;
};

// The calling thread's own network manager, made on first use and kept for
// the thread's life. Backend exchanges go out through it only while a
// NetworkManagerOverride puts another one in its place.
QNetworkAccessManager &networkManager();

// Sends the calling thread's exchanges through `manager` instead of the
// program's own HTTP client for the life of the guard (for tests that need
// failures no real socket gives).
class NetworkManagerOverride {
public:
    explicit NetworkManagerOverride(QNetworkAccessManager &manager);
    ~NetworkManagerOverride();
    NetworkManagerOverride(const NetworkManagerOverride &) = delete;
    NetworkManagerOverride &operator=(const NetworkManagerOverride &) = delete;

private:
    QPointer<QNetworkAccessManager> m_previous;
};

} // namespace tarnbolt
