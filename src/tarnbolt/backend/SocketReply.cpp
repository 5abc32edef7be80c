/*
 * Carries one HTTP request over a socket of its own and presents the answer as a QNetworkReply.
 * The constructor builds the request bytes and connects; once the connection is ready they are
 * written, and socket signals then drive pump(), which moves input to parse(), a state machine
 * over m_phase that fills m_body. Readers drain m_body through readData(), which queues another
 * pump. The exchange ends once, in complete() or fail(), and isFinished() keeps later events from
 * ending it again.
 */
#include "tarnbolt/backend/SocketReply.h"

#include "util/tls/Trust.h"

#include <QMetaObject>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QVariant>

#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#include <QSslSocket>
#endif

#include <algorithm>
#include <cstring>

namespace tarnbolt {

namespace {

// The longest line with a chunk's size (the size and any extensions).
constexpr qsizetype kMaximumChunkLine = 4 * 1024;
// More hex digits than this is no chunk size a body can have.
constexpr qsizetype kMaximumChunkDigits = 15;

// `value` without CR, LF and NUL, which would end the header line early.
QByteArray headerSafe(QByteArray value)
{
    value.removeIf([](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    return value;
}

QByteArray withoutCR(QByteArrayView line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    return line.toByteArray();
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A Content-Length: decimal digits, the same value when a server repeated it.
std::optional<qint64> contentLength(const QByteArray &value)
{
    // "5, 5" gives 5, while "5, 6", "+5" and an empty part give nothing. At most 18 digits are
    // taken, which always fit a qint64, so the conversion cannot overflow.
    std::optional<qint64> length;
    for (const QByteArray &part : value.split(',')) {
        const QByteArray digits = part.trimmed();
        if (digits.isEmpty() || digits.size() > 18
            || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const qint64 number = digits.toLongLong();
        if (length && *length != number)
            return std::nullopt;
        length = number;
    }
    return length;
}

QNetworkReply::NetworkError replyErrorFor(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::NetworkError:
        return QNetworkReply::UnknownNetworkError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

} // namespace

SocketReply::SocketReply(const QUrl &url, const QList<Header> &headers, std::optional<QByteArray> body,
                         bool resendable, const QByteArray &method, QObject *parent)
    : QNetworkReply(parent)
{
    setUrl(url);
    setRequest(QNetworkRequest(url));
    setOperation(method == "POST" ? QNetworkAccessManager::PostOperation : QNetworkAccessManager::CustomOperation);
    // The base class does not open the device itself, and reads from a closed one fail.
    QIODevice::open(QIODevice::ReadOnly);

    // The request line wants only path and query: a path /v1/x with the query a=1 and a fragment
    // gives "/v1/x?a=1".
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    m_request = headerSafe(method) + ' ' + target + " HTTP/1.1\r\nHost: "
        + headerSafe(url.authority(QUrl::FullyEncoded | QUrl::RemoveUserInfo).toLatin1()) + "\r\n";
    for (const Header &header : headers)
        m_request += headerSafe(header.name) + ": " + headerSafe(header.value) + "\r\n";
    // A request without a body still declares a length of 0, so the server does not wait for one.
    // "Connection: close" asks it to hang up after the answer.
    m_uploadTotal = body ? body->size() : 0;
    m_request += "Content-Length: " + QByteArray::number(m_uploadTotal) + "\r\nConnection: close\r\n\r\n";
    // Taken before the body is appended: this is the size of the head alone, which the upload
    // progress subtracts.
    m_requestBytes = m_request.size();
    if (body)
        m_request += *body;

    // At most one resend. The count also tells sendRequest() whether the request bytes must be
    // kept.
    m_resendsLeft = resendable ? 1 : 0;
    connectSocket();
}

void SocketReply::connectSocket()
{
    const QUrl target = url();
    const bool secure = target.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    const quint16 port = quint16(target.port(secure ? 443 : 80));
    QAbstractSocket *socket = nullptr;
#if QT_CONFIG(ssl)
    QSslSocket *tls = secure ? new QSslSocket(this) : nullptr;
    socket = tls ? static_cast<QAbstractSocket *>(tls) : new QTcpSocket(this);
#else
    socket = new QTcpSocket(this);
#endif
    m_socket = socket;
    // The back-pressure: the socket stops taking from the kernel once this
    // much waits in it, and this reply takes from the socket only while less
    // than readBufferBytes of the body waits to be read.
    socket->setReadBufferSize(socketBufferBytes);

    connect(socket, &QAbstractSocket::readyRead, this, &SocketReply::pump);
    connect(socket, &QAbstractSocket::bytesWritten, this, [this](qint64 written) {
        // The head goes out first; the progress counts the body only.
        m_uploaded += written;
        // With a head of 200 bytes and a body of 1000, 700 bytes written report 500 of 1000; while
        // the head is still going out the clamp reports 0.
        if (m_uploadTotal > 0 && written > 0)
            Q_EMIT uploadProgress(std::clamp<qint64>(m_uploaded - m_requestBytes, 0, m_uploadTotal), m_uploadTotal);
    });
    // Bytes may still wait in the socket when it disconnects, so this only marks the end and lets
    // pump() read them first.
    connect(socket, &QAbstractSocket::disconnected, this, [this] {
        m_inputEnded = true;
        pump();
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (isFinished())
            return;
        // A connection reset while connected may come after a whole answer has arrived, so it
        // counts as the end of input and parsing decides whether the answer is complete. The same
        // error before the connection stands is a plain failure.
        const bool requestOut = m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
        if (error == QAbstractSocket::RemoteHostClosedError || (requestOut && error == QAbstractSocket::NetworkError)) {
            // The end of the input: what is still buffered is read first.
            m_inputEnded = true;
            pumpSoon();
            return;
        }
        fail(replyErrorFor(error));
    });

#if QT_CONFIG(ssl)
    if (tls) {
        // The request waits for the end of the handshake, not just for the TCP connection.
        connect(tls, &QSslSocket::encrypted, this, &SocketReply::sendRequest);
        // The authorities SSL_CERT_FILE / SSL_CERT_DIR name are read at the
        // first TLS connection; the socket takes the configuration that
        // trusts them.
        tls::whenTrusted(tls, [this, tls, host = target.host(), port] {
            // If the reply has finished or moved on to another socket by now, connecting this one
            // would start a transfer nobody follows.
            if (isFinished() || m_socket.data() != tls)
                return;
            tls->setSslConfiguration(QSslConfiguration::defaultConfiguration());
            tls->connectToHostEncrypted(host, port);
        });
        return;
    }
#else
    if (secure) {
        // Queued because the constructor leads here: a failure signalled at once would come before
        // the caller could connect to the reply.
        QMetaObject::invokeMethod(
            this, [this] { fail(SslHandshakeFailedError); }, Qt::QueuedConnection);
        return;
    }
#endif
    connect(socket, &QAbstractSocket::connected, this, &SocketReply::sendRequest);
    socket->connectToHost(target.host(), port);
}

SocketReply::~SocketReply()
{
    closeSocket();
}

void SocketReply::closeSocket()
{
    if (!m_socket)
        return;
    // Its last signals (disconnected) no longer reach this reply.
    m_socket->disconnect(this);
    m_socket->abort();
}

void SocketReply::sendRequest()
{
    if (!m_socket || isFinished())
        return;
    // A resend writes the whole request again, so its progress starts over.
    m_uploaded = 0;
    m_socket->write(m_request);
    // With no resend left the bytes are not needed again, and a large body gives its memory back
    // while the answer is awaited.
    if (m_resendsLeft == 0) {
        m_request.clear();
        m_request.squeeze();
    }
}

void SocketReply::abort()
{
    // Unread body bytes go too, so nothing more of the answer can be read after an abort, even
    // when it had already arrived in full.
    m_body.clear();
    m_bodyAt = 0;
    m_in.clear();
    if (isFinished()) {
        closeSocket();
        return;
    }
    fail(OperationCanceledError);
}

qint64 SocketReply::bytesAvailable() const
{
    // The base class counts what QIODevice has already pulled into its own buffer through
    // readData(); without it those bytes would seem lost.
    return waiting() + QNetworkReply::bytesAvailable();
}

qint64 SocketReply::readData(char *data, qint64 maxSize)
{
    const qint64 count = std::min<qint64>(maxSize, waiting());
    // -1 tells the reader that the body is over, 0 that more may still come.
    if (count <= 0)
        return isFinished() ? -1 : 0;
    std::memcpy(data, m_body.constData() + m_bodyAt, size_t(count));
    m_bodyAt += count;
    // Read bytes are not cut off at each read, as that would shift the rest every time. They go
    // when everything is read, or when they are a sizeable part and at least half of the buffer,
    // so a shift never moves more bytes than were read since the last one.
    if (m_bodyAt == m_body.size()) {
        m_body.clear();
        m_bodyAt = 0;
    } else if (m_bodyAt >= socketBufferBytes && m_bodyAt * 2 >= m_body.size()) {
        m_body.remove(0, m_bodyAt);
        m_bodyAt = 0;
    }
    // Room again: what waits in the socket is taken next, never from inside a read.
    if (!isFinished())
        pumpSoon();
    return count;
}

void SocketReply::pumpSoon()
{
    // Many small reads before the event loop turns share one queued pump. The reply is the context
    // of the call, so the call is dropped if the reply is destroyed first.
    if (m_pumpQueued)
        return;
    m_pumpQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pumpQueued = false;
            pump();
        },
        Qt::QueuedConnection);
}

// Moves bytes from the socket through parse() until the answer ends, enough body waits or the
// socket is empty. The data signals wait until the loop is over, so a slot that reads or aborts
// never meets a half-parsed state.
void SocketReply::pump()
{
    if (m_pumping || isFinished())
        return;
    m_pumping = true;
    // A slot may delete the reply; after each signal this pointer tells whether the members may
    // still be touched.
    const QPointer<SocketReply> self(this);
    const bool hadHead = m_phase != Phase::head;
    const qint64 waitingBefore = waiting();
    bool ended = false;
    for (;;) {
        if (!parse()) {
            m_pumping = false;
            return; // failed; finished and signalled
        }
        // Stopping here leaves the rest in the socket, whose limited buffer then fills and slows
        // the server down. The body can pass the limit by about one socket read.
        if (m_phase == Phase::done || waiting() >= readBufferBytes)
            break;
        if (!m_socket || m_socket->bytesAvailable() <= 0) {
            // The end counts only once the socket is empty. After a stop on a full body
            // m_inputEnded stays set, and a later pump, queued by a read, comes back to it.
            ended = m_inputEnded;
            break;
        }
        m_in += m_socket->read(socketBufferBytes);
        // A single byte received rules out a resend.
        m_answered = true;
    }
    m_pumping = false;

    // The head is announced before the body, so a reader can check the status first. An interim
    // answer leaves the phase at head and is not announced.
    if (!hadHead && m_phase != Phase::head) {
        Q_EMIT metaDataChanged();
        if (!self || isFinished())
            return;
    }
    if (waiting() > waitingBefore) {
        Q_EMIT readyRead();
        if (!self || isFinished())
            return;
    }
    if (m_phase == Phase::done)
        complete();
    else if (ended)
        inputEnded();
}

// Takes as much of m_in as the current phase allows. True means that more input is needed or the
// answer is complete, false that fail() has already ended the reply. A phase that completes goes
// round the loop again, since one read can hold the head and several chunks.
bool SocketReply::parse()
{
    for (;;) {
        switch (m_phase) {
        case Phase::head: {
            // Looks for the empty line that ends the head, accepting CRLF and a bare LF. Nothing
            // is removed until it is found, so a head that comes in pieces is searched again from
            // its start.
            qsizetype at = 0;
            qsizetype end = -1;
            for (;;) {
                const qsizetype lineEnd = m_in.indexOf('\n', at);
                if (lineEnd < 0)
                    break;
                const bool empty = lineEnd == at || (lineEnd == at + 1 && m_in[at] == '\r');
                at = lineEnd + 1;
                if (empty) {
                    end = at;
                    break;
                }
            }
            if (end < 0) {
                if (m_in.size() > maximumHeadBytes) {
                    fail(ProtocolFailure);
                    return false;
                }
                return true;
            }
            // A complete head can also be too long, when its last part came in the same read that
            // passed the limit.
            if (end > maximumHeadBytes || !parseHead(end)) {
                fail(ProtocolFailure);
                return false;
            }
            break;
        }
        case Phase::body: {
            // With 10 bytes left and 4 at hand, 4 are taken and 6 stay due. Bytes past the
            // declared length never reach the body.
            const qsizetype count = qsizetype(std::min<qint64>(m_left, m_in.size()));
            takeBody(count);
            m_left -= count;
            if (m_left > 0)
                return true;
            m_phase = Phase::done;
            break;
        }
        case Phase::untilClose:
            // Without a declared length the parser cannot see the end; inputEnded() completes the
            // answer when the connection closes.
            takeBody(m_in.size());
            return true;
        case Phase::chunkSize: {
            const qsizetype lineEnd = m_in.indexOf('\n');
            if (lineEnd < 0) {
                if (m_in.size() > kMaximumChunkLine) {
                    fail(ProtocolFailure);
                    return false;
                }
                return true;
            }
            // "1a;name=x" loses its extension and reads as hexadecimal 1a, a chunk of 26 bytes.
            QByteArray line = withoutCR(QByteArrayView(m_in).first(lineEnd));
            m_in.remove(0, lineEnd + 1);
            const qsizetype extension = line.indexOf(';');
            if (extension >= 0)
                line.truncate(extension);
            line = line.trimmed();
            bool ok = false;
            // 15 hex digits stay below 2^60, so the size cannot overflow. Signs are refused
            // separately because the conversion would accept them.
            const qint64 size = line.size() <= kMaximumChunkDigits ? line.toLongLong(&ok, 16) : -1;
            if (!ok || size < 0 || line.startsWith('+') || line.startsWith('-')) {
                fail(ProtocolFailure);
                return false;
            }
            m_left = size;
            m_phase = size == 0 ? Phase::trailer : Phase::chunkData;
            break;
        }
        case Phase::chunkData: {
            const qsizetype count = qsizetype(std::min<qint64>(m_left, m_in.size()));
            takeBody(count);
            m_left -= count;
            if (m_left > 0)
                return true;
            m_phase = Phase::chunkEnd;
            break;
        }
        case Phase::chunkEnd:
            // A lone CR may be the first half of a CRLF split between two reads, so it waits for
            // the next byte.
            if (m_in.isEmpty() || m_in == "\r")
                return true;
            if (m_in.startsWith("\r\n")) {
                m_in.remove(0, 2);
            } else if (m_in.startsWith('\n')) {
                m_in.remove(0, 1);
            } else {
                fail(ProtocolFailure);
                return false;
            }
            m_phase = Phase::chunkSize;
            break;
        case Phase::trailer: {
            const qsizetype lineEnd = m_in.indexOf('\n');
            if (lineEnd < 0) {
                if (m_in.size() > maximumHeadBytes) {
                    fail(ProtocolFailure);
                    return false;
                }
                return true;
            }
            const bool empty = lineEnd == 0 || (lineEnd == 1 && m_in[0] == '\r');
            // Trailer fields are dropped unread; only the empty line after them matters, as it
            // ends the answer.
            m_in.remove(0, lineEnd + 1);
            if (empty)
                m_phase = Phase::done;
            break;
        }
        case Phase::done:
            m_in.clear(); // whatever follows the answer is not read
            return true;
        }
    }
}

bool SocketReply::parseHead(qsizetype end)
{
    const QList<QByteArray> lines = m_in.first(end).split('\n');
    // From here m_in starts at the body, or at the next head after an interim answer.
    m_in.remove(0, end);
    if (lines.isEmpty())
        return false;
    // The checks go by position: in "HTTP/1.1 200 OK" the space is at index 8, the status at 9 to
    // 11, and another space at 12 if a reason follows.
    const QByteArray statusLine = withoutCR(lines.first());
    // "HTTP/1.1 200 OK"
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' ')
        return false;
    const QByteArray digits = statusLine.mid(9, 3);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })
        || (statusLine.size() > 12 && statusLine[12] != ' '))
        return false;
    const int status = digits.toInt();
    if (status < 100)
        return false;

    QList<Header> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = withoutCR(lines[i]);
        if (line.isEmpty())
            continue;
        if (isBlank(line.front())) {
            // A folded line goes on with the header before it.
            if (headers.isEmpty())
                return false;
            headers.last().value += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon or with an empty name, and a blank before the colon, as
        // in "Name : x".
        if (colon <= 0 || isBlank(line[colon - 1]))
            return false;
        const QByteArray name = line.first(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Repeated headers are joined into one value: two Content-Length lines of 5 become "5, 5",
        // which contentLength() accepts as 5.
        const auto same = std::find_if(headers.begin(), headers.end(), [&](const Header &header) {
            return header.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (same != headers.end())
            same->value += ", " + value;
        else
            headers.append(Header{name, value});
    }

    // Interim answers return before any attribute is set, so their status never shows on the
    // reply, and the phase stays at head for the next one.
    if (status < 200) {
        if (status == 101)
            return false; // no upgrade was asked for
        return true;      // an interim answer: the real one follows
    }

    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, statusLine.mid(13));
    for (const Header &header : headers)
        setRawHeader(header.name, header.value);
    const auto find = [&](const char *name) -> std::optional<QByteArray> {
        for (const Header &header : headers) {
            if (header.name.compare(name, Qt::CaseInsensitive) == 0)
                return header.value;
        }
        return std::nullopt;
    };

    // The framing of the body.
    if (status == 204 || status == 304) {
        // These statuses have no body even if a length is declared; waiting for one would stall
        // the exchange.
        m_phase = Phase::done;
    } else if (const std::optional<QByteArray> coding = find("Transfer-Encoding"); coding && !coding->isEmpty()) {
        // Transfer-Encoding is looked at before Content-Length and wins over it. The last coding
        // decides the framing: "gzip, chunked" is read as chunks.
        const QByteArray last = coding->split(',').last().trimmed().toLower();
        m_phase = last == "chunked" ? Phase::chunkSize : Phase::untilClose;
    } else if (const std::optional<QByteArray> length = find("Content-Length")) {
        const std::optional<qint64> declared = contentLength(*length);
        if (!declared)
            return false;
        m_left = *declared;
        m_phase = m_left == 0 ? Phase::done : Phase::body;
    } else {
        m_phase = Phase::untilClose;
    }
    return true;
}

void SocketReply::takeBody(qsizetype count)
{
    if (count <= 0)
        return;
    m_body.append(m_in.constData(), count);
    m_in.remove(0, count);
}

void SocketReply::inputEnded()
{
    if (isFinished())
        return;
    // Closing is the normal end for a body without a length. In other phases it cuts the answer
    // short: with 10 bytes declared and 7 received, the phase is still body and the reply fails.
    if (m_phase == Phase::untilClose || m_phase == Phase::done)
        complete();
    else if (m_phase == Phase::head && m_in.isEmpty() && !m_answered && m_resendsLeft > 0)
        resend();
    else
        fail(RemoteHostClosedError); // before the head, or a body cut short
}

void SocketReply::resend()
{
    // The connection closed before any answer: the request goes out once more
    // on a new one, as a browser does.
    --m_resendsLeft;
    // Cleared before the new socket exists, or its first empty pump would take the fresh
    // connection for a closed one.
    m_inputEnded = false;
    closeSocket();
    // Deleted later because the old socket may still be in the middle of emitting the signal that
    // led here.
    m_socket->deleteLater();
    connectSocket();
}

void SocketReply::complete()
{
    if (isFinished())
        return;
    m_phase = Phase::done;
    m_in.clear();
    // Set before the signals, so slots already see a finished reply. m_body is kept, and what
    // waits in it can still be read afterwards.
    setFinished(true);
    closeSocket();
    Q_EMIT readChannelFinished();
    Q_EMIT finished();
}

void SocketReply::fail(NetworkError error)
{
    // The first outcome stands: a socket error after completion or after an earlier failure
    // changes nothing.
    if (isFinished())
        return;
    m_phase = Phase::done;
    m_in.clear();
    // A fixed text stands in for the socket's own message; callers tell failures apart by the
    // error code.
    setError(error, QStringLiteral("The request could not be completed."));
    setFinished(true);
    closeSocket();
    Q_EMIT errorOccurred(error);
    Q_EMIT finished();
}

} // namespace tarnbolt
