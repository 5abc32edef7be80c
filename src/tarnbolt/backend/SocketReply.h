#pragma once

// The answer to one backend request, read by the program's own HTTP/1.1
// client over a socket of its own (TLS for https). It is a QNetworkReply, so
// the readers and the error mapping treat it as any other.
//
// Why not Qt's network manager: its HTTP thread reads a chunked answer from
// the socket as fast as the server writes it, however little of it the
// program has taken, so a fast endless stream piles up there by the
// gigabyte. This client reads from the socket only while less than
// `readBufferBytes` of the answer waits to be read; past that the socket's
// own buffer fills, the kernel's window closes and the server has to wait.
//
// What it does:
// - One request, one connection, closed after the answer ("Connection: close").
//   It follows no redirect, and sends the request again only when asked to
//   and the connection closed before any answer.
// - Reads the head (at most `maximumHeadBytes`, 1xx heads skipped), then the
//   body by its framing: chunked, a Content-Length, or until the server closes.
//   A body cut short fails as RemoteHostClosedError; a head or framing it
//   cannot read as ProtocolFailure.
// - An HTTP status of 400 or more is an answer like any other: no error is set.
// - Asks for no content coding; a body is handed on as it arrived.
// - Over TLS, trusts the system's authorities and those SSL_CERT_FILE /
//   SSL_CERT_DIR name (util/tls/Trust.h): the first connection waits while
//   they are read, once, off this thread.
//
// Lives on the thread that made it, which needs a running event loop.

#include <QByteArray>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

#include <optional>

class QAbstractSocket;

namespace tarnbolt {

class SocketReply final : public QNetworkReply {
public:
    // The most of the body that waits unread before the socket is no longer read.
    static constexpr qint64 readBufferBytes = 256 * 1024;
    // The most the socket itself holds.
    static constexpr qint64 socketBufferBytes = 64 * 1024;
    // The most of a head (the status line and the headers), and of a trailer.
    static constexpr qsizetype maximumHeadBytes = 64 * 1024;

    struct Header {
        QByteArray name;
        QByteArray value;
    };

    // Sends a POST of `body` (nothing: without a body) to `url` with `headers`
    // at once. `url` must be an http or https URL with a host. `resendable`:
    // when the connection closes before any byte of an answer, the request
    // goes out once more (else that fails as RemoteHostClosedError).
    SocketReply(const QUrl &url, const QList<Header> &headers, std::optional<QByteArray> body, bool resendable,
                const QByteArray &method = QByteArrayLiteral("POST"), QObject *parent = nullptr);
    ~SocketReply() override;

    void abort() override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    enum class Phase {
        head,        // the status line and the headers
        body,        // `m_left` more bytes of a body of known length
        untilClose,  // the body ends when the server closes
        chunkSize,   // the line with the next chunk's size
        chunkData,   // `m_left` more bytes of the chunk
        chunkEnd,    // the line break after a chunk
        trailer,     // the trailer after the last chunk
        done,
    };

    void connectSocket();
    void sendRequest();
    void resend();
    void pumpSoon();
    void pump();
    bool parse(); // false: the reply ended (failed) while parsing
    bool parseHead(qsizetype end);
    void startBody();
    qint64 waiting() const { return m_body.size() - m_bodyAt; }
    void takeBody(qsizetype count);
    void inputEnded();
    void complete();
    void fail(NetworkError error);
    void closeSocket();

    QPointer<QAbstractSocket> m_socket;
    QByteArray m_request;
    qint64 m_uploadTotal = 0;
    qint64 m_uploaded = 0;
    qint64 m_requestBytes = 0;

    Phase m_phase = Phase::head;
    QByteArray m_in;     // read from the socket, not yet parsed
    QByteArray m_body;   // the body, from m_bodyAt on not yet read
    qsizetype m_bodyAt = 0;
    qint64 m_left = 0;
    bool m_inputEnded = false;
    bool m_answered = false; // a byte of the answer arrived
    int m_resendsLeft = 0;
    bool m_pumpQueued = false;
    bool m_pumping = false;
};

} // namespace tarnbolt
