#pragma once

// The one HTTP/1.1 server of the repository, used by the agent service
// (tarnbolt-server) and by the stand-in of the client's tests.
//
// RequestReader takes a connection's bytes and hands back whole requests:
// a head of at most 64 KiB, bodies framed by Content-Length and no longer
// than the reader's body cap (a longer one is refused with 413 before it is
// read), "Expect: 100-continue" answered, chunked request bodies refused (501).
//
// The wire helpers (responseHead, chunkFrame) write answers: a whole body
// with Content-Length, or a chunked body for streams of events.
//
// Server and Responder are the service side: the server reads requests on
// each connection, in order, and hands each to the handler with a Responder
// that writes its answer, at once or later, whole or as a stream. Writing to a
// connection the client has hung up on does nothing: Responder::isGone() tells
// a stream to stop. One request is answered at a time on a connection; the
// next one waits in the buffer until the answer is out (keep-alive).

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <QHostAddress>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QTcpSocket;

namespace tarnbolt::http {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// The value of the first header with this name (names compare without case),
// and whether there is one.
std::optional<QByteArray> findHeader(const Headers &headers, const QByteArray &name);

struct Request {
    QByteArray method; // "POST"
    QString path;      // "/v1/agent", without the query
    QString query;     // the text after "?", when there was one
    Headers headers;   // in the order sent, names as sent
    QByteArray body;
    bool keepAlive = true; // what the request allows
    QHostAddress peer;     // the client's address

    // The value of the first header with this name (names compare without case); empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // The token of an "Authorization: Bearer <token>" header; empty when there is none.
    QString bearerToken() const;
    // Whether the client asked for a stream of events ("Accept: text/event-stream").
    bool acceptsEventStream() const;
};

// A request the reader refuses: the answer to give before closing.
struct Refusal {
    int status;
    QByteArray message;
};

class RequestReader {
public:
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;

    explicit RequestReader(qsizetype maxBodyBytes) : m_maxBody(maxBodyBytes) {}

    void append(const QByteArray &bytes) { m_buffer += bytes; }
    bool hasPendingBytes() const { return !m_buffer.isEmpty(); }

    struct NeedMore {
        QByteArray interim; // "100 Continue" to write now, or empty
    };
    // The next whole request, a refusal (the connection is to be closed after
    // it), or a wait for more bytes.
    std::variant<NeedMore, Request, Refusal> next();

private:
    QByteArray m_buffer;
    qsizetype m_maxBody;
    bool m_sentContinue = false;
};

QByteArray reasonPhrase(int status);
// The head of an answer. `contentLength` nothing: chunked. Framing headers in
// `headers` are dropped.
QByteArray responseHead(int status, const Headers &headers, std::optional<qsizetype> contentLength,
                        bool keepAlive);
QByteArray chunkFrame(const QByteArray &piece);
inline constexpr const char *kLastChunk = "0\r\n\r\n";

class Connection;

// Writes one answer. Safe to keep after the connection is gone: it then
// writes nothing. Lives on the server's thread.
class Responder {
public:
    explicit Responder(QPointer<Connection> connection) : m_connection(std::move(connection)) {}

    bool isGone() const;
    bool isFinished() const { return m_finished; }

    // A whole answer.
    void send(int status, const QByteArray &body, const QByteArray &contentType = "application/json",
              const Headers &extra = {});
    // A stream: the head, then pieces, then the end.
    void startStream(int status, const QByteArray &contentType, const Headers &extra = {});
    void write(const QByteArray &piece);
    void endStream();

private:
    QPointer<Connection> m_connection;
    bool m_streaming = false;
    bool m_finished = false;
};

using Handler = std::function<void(const Request &, std::shared_ptr<Responder>)>;

class Connection : public QObject {
    Q_OBJECT
public:
    // A connection that has no request under way for `idleTime` is closed.
    Connection(QTcpSocket *socket, Handler handler, qsizetype maxBodyBytes, std::chrono::milliseconds idleTime,
               QObject *parent);

    bool isOpen() const;
    bool keepAlive() const { return m_keepAlive; }
    void writeBytes(const QByteArray &bytes);
    // The answer is out: close, or read the next request.
    void answered(bool close);

private:
    void readRequests();

    QTcpSocket *m_socket;
    QTimer *m_idle;
    Handler m_handler;
    RequestReader m_reader;
    bool m_answering = false;
    bool m_keepAlive = true;
    bool m_closing = false;
    bool m_draining = false; // a refused request's body is read and dropped
};

class Server : public QTcpServer {
    Q_OBJECT
public:
    Server(Handler handler, qsizetype maxBodyBytes, QObject *parent = nullptr);

    // Serves TLS: every connection accepted from now on is encrypted with
    // this certificate and key, or closed when its handshake fails or has not
    // ended after kHandshakeTime.
    void setTls(const QSslConfiguration &configuration);
    static constexpr std::chrono::seconds kHandshakeTime{10};

    // How long a connection may wait for its next request before it is
    // closed (keep-alive clients open a new one when they need it).
    void setIdleTime(std::chrono::milliseconds idleTime) { m_idleTime = idleTime; }
    static constexpr std::chrono::seconds kIdleTime{60};

    // A server configuration from a PEM certificate file (the server's
    // certificate first, then any intermediates) and a PEM key file (RSA or
    // EC, not encrypted) that only its owner may read. Nothing, with `error`
    // set, when they cannot be used.
    static std::optional<QSslConfiguration> tlsFromFiles(const QString &certificate, const QString &key,
                                                         QString *error);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    Handler m_handler;
    qsizetype m_maxBody;
    std::chrono::milliseconds m_idleTime = kIdleTime;
    std::optional<QSslConfiguration> m_tls;
};

} // namespace tarnbolt::http
