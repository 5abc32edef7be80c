#include "server/http/Http.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <utility>

#include <sys/resource.h>
#include <sys/socket.h>

namespace tarnbolt::http {

// ---- Request ----------------------------------------------------------------

std::optional<QByteArray> findHeader(const Headers &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QByteArray Request::header(const QByteArray &name) const
{
    return findHeader(headers, name).value_or(QByteArray());
}

bool Request::hasHeader(const QByteArray &name) const
{
    return findHeader(headers, name).has_value();
}

QString Request::bearerToken() const
{
    const QByteArray value = header("Authorization").trimmed();
    if (value.size() < 7 || value.left(7).compare("Bearer ", Qt::CaseInsensitive) != 0)
        return {};
    return QString::fromUtf8(value.mid(7).trimmed());
}

bool Request::acceptsEventStream() const
{
    return header("Accept").contains("text/event-stream");
}

// ---- RequestReader ----------------------------------------------------------

namespace {

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

QByteArray trimmedValue(QByteArray value)
{
    while (!value.isEmpty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove(0, 1);
    while (!value.isEmpty() && (value.back() == ' ' || value.back() == '\t'))
        value.chop(1);
    return value;
}

} // namespace

RequestReader::Phase RequestReader::phase() const
{
    if (m_head)
        return Phase::body;
    return m_buffer.isEmpty() ? Phase::idle : Phase::head;
}

// The head up to `headEnd` (where its blank line begins), read strictly.
std::variant<Request, Refusal> RequestReader::readHead(qsizetype headEnd)
{
    const QByteArray head = m_buffer.left(headEnd);
    // Lines end in CRLF and nowhere else: a bare CR or LF, or a NUL, is a
    // smuggling attempt or a broken client.
    if (head.contains('\0'))
        return Refusal{400, "a NUL in the request head"};
    const QList<QByteArray> lines = head.split('\n');
    if (lines.size() - 1 > kMaxHeaderCount)
        return Refusal{431, "too many header fields"};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const bool last = i == lines.size() - 1;
        // Every line but the last ends in the CR of its CRLF (the last one's is
        // the blank line's); no other CR.
        if ((!last && !line.endsWith('\r')) || line.count('\r') != (last ? 0 : 1))
            return Refusal{400, "a bare CR or LF in the request head"};
    }
    const auto lineAt = [&lines](qsizetype i) {
        const QByteArray &line = lines[i];
        return line.endsWith('\r') ? line.chopped(1) : line;
    };

    const QList<QByteArray> requestLine = lineAt(0).split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || requestLine[1].isEmpty()
        || (requestLine[2] != "HTTP/1.1" && requestLine[2] != "HTTP/1.0"))
        return Refusal{400, "malformed request line"};

    Request request;
    request.method = requestLine[0];
    request.peer = m_peer;
    std::optional<QByteArray> length;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lineAt(i);
        if (line.startsWith(' ') || line.startsWith('\t'))
            return Refusal{400, "folded header lines are not accepted"};
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
            return Refusal{400, "malformed header line"};
        const QByteArray name = line.left(colon);
        const QByteArray value = trimmedValue(line.mid(colon + 1));
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            if (value.isEmpty() || value.size() > 15 || !std::all_of(value.begin(), value.end(), [](char c) {
                    return c >= '0' && c <= '9';
                }))
                return Refusal{400, "bad Content-Length"};
            if (length && QByteArrayView(*length).toLongLong() != QByteArrayView(value).toLongLong())
                return Refusal{400, "conflicting Content-Length headers"};
            length = value;
        }
        request.headers.append({name, value});
    }
    if (request.hasHeader("Transfer-Encoding"))
        return Refusal{501, "chunked request bodies are not supported"};
    m_length = length ? QByteArrayView(*length).toLongLong() : 0;

    const QByteArray target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    request.path = QString::fromUtf8(question < 0 ? target : target.left(question));
    if (question >= 0)
        request.query = QString::fromUtf8(target.mid(question + 1));
    request.keepAlive = requestLine[2] == "HTTP/1.1"
        && request.header("Connection").compare("close", Qt::CaseInsensitive) != 0;
    return request;
}

std::variant<RequestReader::NeedMore, Request, Refusal> RequestReader::next()
{
    if (!m_head) {
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        // A bare LF is refused when it comes, not when a head that may never
        // end is whole: the line ends that end this head and no further.
        const qsizetype scanEnd = headEnd < 0 ? m_buffer.size() : headEnd + 2;
        for (qsizetype at = m_buffer.indexOf('\n', m_scanned); at >= 0 && at < scanEnd;
             at = m_buffer.indexOf('\n', at + 1)) {
            if (at == 0 || m_buffer.at(at - 1) != '\r')
                return Refusal{400, "a bare CR or LF in the request head"};
        }
        m_scanned = scanEnd;
        if (headEnd < 0) {
            if (m_buffer.size() > kMaxHeadBytes)
                return Refusal{431, "request head too large"};
            return NeedMore{};
        }
        if (headEnd > kMaxHeadBytes)
            return Refusal{431, "request head too large"};
        std::variant<Request, Refusal> head = readHead(headEnd);
        if (auto *refusal = std::get_if<Refusal>(&head))
            return *refusal;
        Request &request = std::get<Request>(head);
        m_buffer.remove(0, headEnd + 4);
        m_scanned = 0;
        qsizetype cap = m_maxBody;
        if (m_check) {
            HeadVerdict verdict = m_check(request);
            if (verdict.refusal) {
                // Nothing of this request is left unread only when it has no body.
                verdict.refusal->keepOpen = m_length == 0;
                verdict.refusal->keepAlive = request.keepAlive;
                verdict.refusal->head = request;
                return *verdict.refusal;
            }
            if (verdict.maxBody)
                cap = std::min(cap, *verdict.maxBody);
        }
        // Refused before it is read: a client cannot make the server hold more than this.
        if (m_length > cap) {
            Refusal refusal{413, "request body too large"};
            refusal.head = request;
            return refusal;
        }
        m_head = std::move(request);
        m_sentContinue = false;
    }

    if (m_buffer.size() < m_length) {
        // The rest of the body is still on its way; curl waits for this before sending it.
        if (!m_sentContinue && m_head->header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0) {
            m_sentContinue = true;
            return NeedMore{"HTTP/1.1 100 Continue\r\n\r\n"};
        }
        return NeedMore{};
    }
    Request request = std::move(*m_head);
    m_head.reset();
    request.body = m_buffer.left(m_length);
    m_buffer.remove(0, m_length);
    if (m_buffer.isEmpty())
        m_buffer = QByteArray(); // a kept connection does not keep its largest body's room
    m_length = 0;
    return request;
}

// ---- Wire helpers -----------------------------------------------------------

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

namespace {

bool isFramingHeader(const QByteArray &name)
{
    return name.compare("Content-Length", Qt::CaseInsensitive) == 0
        || name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0
        || name.compare("Connection", Qt::CaseInsensitive) == 0;
}

} // namespace

QByteArray responseHead(int status, const Headers &headers, std::optional<qsizetype> contentLength, bool keepAlive)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers) {
        if (!isFramingHeader(name))
            head += name + ": " + value + "\r\n";
    }
    head += contentLength ? "Content-Length: " + QByteArray::number(*contentLength) + "\r\n"
                          : QByteArray("Transfer-Encoding: chunked\r\n");
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return head;
}

QByteArray chunkFrame(const QByteArray &piece)
{
    return QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
}

// ---- Responder --------------------------------------------------------------

bool Responder::isGone() const
{
    return !m_connection || !m_connection->isOpen();
}

qint64 Responder::unsentBytes() const
{
    return isGone() ? 0 : m_connection->unsentBytes();
}

void Responder::whenGone(QObject *context, std::function<void()> callback)
{
    if (isGone()) {
        callback();
        return;
    }
    QObject::connect(m_connection.data(), &Connection::gone, context, std::move(callback));
}

Responder::~Responder()
{
    if (!m_finished)
        end(m_status == 0 || isGone() ? 0 : m_status);
}

void Responder::end(int status)
{
    if (auto ended = std::exchange(m_ended, {}))
        ended(status);
}

void Responder::send(int status, const QByteArray &body, const QByteArray &contentType, const Headers &extra)
{
    if (m_finished || m_streaming)
        return;
    m_finished = true;
    end(isGone() ? 0 : status);
    if (isGone())
        return;
    Headers headers = extra;
    headers.prepend({"Content-Type", contentType});
    const bool keepAlive = m_connection->keepAlive();
    m_connection->writeBytes(responseHead(status, headers, body.size(), keepAlive) + body);
    m_connection->answered(!keepAlive);
}

void Responder::startStream(int status, const QByteArray &contentType, const Headers &extra)
{
    if (m_finished || m_streaming)
        return;
    m_streaming = true;
    m_status = status;
    if (isGone())
        return;
    Headers headers = extra;
    headers.prepend({"Cache-Control", "no-cache"});
    headers.prepend({"Content-Type", contentType});
    m_connection->writeBytes(responseHead(status, headers, std::nullopt, m_connection->keepAlive()));
}

void Responder::write(const QByteArray &piece)
{
    if (!m_streaming || m_finished || piece.isEmpty() || isGone())
        return;
    // A client that reads none of a stream is not given memory without end.
    if (m_connection->unsentBytes() > Connection::kMostUnsentBytes) {
        m_connection->drop();
        return;
    }
    m_connection->writeBytes(chunkFrame(piece));
}

void Responder::endStream()
{
    if (!m_streaming || m_finished)
        return;
    m_finished = true;
    end(isGone() ? 0 : m_status);
    if (isGone())
        return;
    m_connection->writeBytes(kLastChunk);
    m_connection->answered(!m_connection->keepAlive());
}

// ---- Connection -------------------------------------------------------------

namespace {

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray errorBody(const QByteArray &message)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("error"),
                                      QJsonObject{{QStringLiteral("message"), QString::fromUtf8(message)}}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

Connection::Connection(QTcpSocket *socket, Handler handler, HeadCheck check, RequestLog log, qsizetype maxBodyBytes,
                       Timing timing, MemoryBudget *budget, QObject *parent)
    : QObject(parent), m_socket(socket), m_timer(new QTimer(this)), m_timing(timing),
      m_handler(std::move(handler)), m_log(std::move(log)), m_reader(maxBodyBytes, std::move(check)),
      m_peer(socket->peerAddress()),
      m_idleSince(steadyMs()), m_budget(budget)
{
    m_socket->setParent(this);
    // Qt reads no further ahead of the reader than this: what a client sends
    // while its request is answered waits in the system, which holds it back.
    m_socket->setReadBufferSize(kReadChunk);
    m_reader.setPeer(m_peer);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &Connection::timedOut);
    rearm();
    // Pieces of a stream go out when written, not when the last one was acknowledged.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QTcpSocket::readyRead, this, &Connection::pull);
    // A client that sent ahead while it read nothing is read again once its answers went out.
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (!m_answering && m_socket->bytesAvailable() > 0)
            pull();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_closing = true;
        announceGone();
        deleteLater();
    });
}

Connection::~Connection()
{
    m_budget->held -= m_held;
}

void Connection::noteHeld()
{
    const qsizetype held = m_reader.heldBytes();
    m_budget->held += held - m_held;
    m_held = held;
}

qint64 Connection::unsentBytes() const
{
    const auto *tls = qobject_cast<const QSslSocket *>(m_socket);
    return m_socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

void Connection::pull()
{
    // Nothing more is read while a request is answered, its answers wait to
    // go out, or after a refusal.
    if (m_answering || m_refused || m_closing || unsentBytes() > kReadChunk)
        return;
    const QByteArray bytes = m_socket->readAll();
    if (!bytes.isEmpty()) {
        m_reader.append(bytes);
        noteHeld();
        if (m_budget->limit > 0 && m_budget->held > m_budget->limit) {
            refuse(Refusal{503, "the server is busy; try again shortly"});
            return;
        }
        // A body that is still arriving is given more time; a head is not.
        if (m_timedPhase == RequestReader::Phase::body)
            m_timer->start(m_timing.bodyStall);
    }
    readRequests();
    noteHeld();
    rearm();
}

bool Connection::isOpen() const
{
    return !m_closing && m_socket->state() == QAbstractSocket::ConnectedState;
}

void Connection::writeBytes(const QByteArray &bytes)
{
    if (isOpen())
        m_socket->write(bytes);
}

void Connection::announceGone()
{
    if (!m_goneSent) {
        m_goneSent = true;
        emit gone();
    }
}

void Connection::close()
{
    m_closing = true;
    m_timer->stop();
    announceGone();
    m_socket->disconnectFromHost();
}

void Connection::drop()
{
    m_closing = true;
    m_timer->stop();
    announceGone();
    m_socket->abort();
    deleteLater();
}

void Connection::closeAfterAnswer()
{
    m_keepAlive = false;
    if (!m_answering)
        drop();
}

void Connection::answered(bool close)
{
    m_answering = false;
    m_idleSince = steadyMs();
    if (close) {
        this->close();
        return;
    }
    rearm();
    // A request that came in behind this one waits in the buffer, or in the system.
    QMetaObject::invokeMethod(this, [this] { pull(); }, Qt::QueuedConnection);
}

// Starts the timer of the phase the connection is in, when it changed: the
// idle time between requests, the head's deadline from its first byte, the
// body's stall time; none while an answer is worked on or after a refusal.
void Connection::rearm()
{
    if (m_answering || m_refused || m_closing) {
        m_timer->stop();
        m_timedPhase.reset();
        return;
    }
    const RequestReader::Phase phase = m_reader.phase();
    if (m_timedPhase == phase)
        return;
    m_timedPhase = phase;
    switch (phase) {
    case RequestReader::Phase::idle: m_timer->start(m_timing.idle); break;
    case RequestReader::Phase::head: m_timer->start(m_timing.head); break;
    case RequestReader::Phase::body: m_timer->start(m_timing.bodyStall); break;
    }
}

void Connection::timedOut()
{
    if (m_answering || m_refused || m_closing)
        return;
    if (m_timedPhase == RequestReader::Phase::idle) {
        close();
        return;
    }
    Refusal refusal{408, "the request did not arrive in time"};
    refuse(refusal);
}

void Connection::refuse(const Refusal &refusal)
{
    // One line per connection at most: a client that floods with refused
    // requests does not flood the log.
    if (m_log && !std::exchange(m_loggedRefusal, true)) {
        Request request = refusal.head.value_or(Request());
        request.peer = m_peer;
        m_log(request, refusal.status, std::chrono::milliseconds(0));
    }
    const bool keepAlive = refusal.keepOpen && refusal.keepAlive;
    if (keepAlive) {
        const QByteArray body = errorBody(refusal.message);
        m_socket->write(responseHead(refusal.status, {{"Content-Type", "application/json"}}, body.size(), true)
                        + body);
        return;
    }
    refuseAndClose(refusal.status, refusal.message);
}

void Connection::refuseAndClose(int status, const QByteArray &message, bool keepAlive)
{
    const QByteArray body = errorBody(message);
    m_socket->write(responseHead(status, {{"Content-Type", "application/json"}}, body.size(), keepAlive) + body);
    // Nothing more is read. Once the answer is out the sending side is shut,
    // so the client reads the answer and then the end; the connection is
    // dropped when the client closes its side or after the linger time,
    // whatever it still sends left unread.
    m_refused = true;
    m_closing = true;
    m_reader.discard();
    noteHeld();
    m_timer->stop();
    announceGone();
    // What Qt took from the system already is let go; no more is taken.
    m_socket->setReadBufferSize(1);
    m_socket->skip(m_socket->bytesAvailable());
    const auto shutWhenSent = [this] {
        if (unsentBytes() > 0)
            return;
        if (qobject_cast<QSslSocket *>(m_socket))
            m_socket->disconnectFromHost();
        else if (m_socket->socketDescriptor() >= 0)
            ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    };
    connect(m_socket, &QTcpSocket::bytesWritten, this, shutWhenSent);
    QMetaObject::invokeMethod(this, shutWhenSent, Qt::QueuedConnection);
    QTimer::singleShot(kLingerTime, this, [this] {
        m_socket->abort();
        deleteLater();
    });
}

void Connection::readRequests()
{
    while (!m_answering && isOpen()) {
        auto next = m_reader.next();
        if (auto *more = std::get_if<RequestReader::NeedMore>(&next)) {
            if (!more->interim.isEmpty())
                m_socket->write(more->interim);
            return;
        }
        if (auto *refusal = std::get_if<Refusal>(&next)) {
            refuse(*refusal);
            if (refusal->keepOpen && refusal->keepAlive) {
                // Its answer goes out before the next request is read.
                if (unsentBytes() > kReadChunk)
                    return;
                continue;
            }
            return;
        }
        Request request = std::get<Request>(std::move(next));
        m_keepAlive = request.keepAlive;
        m_answering = true;
        m_timer->stop();
        m_timedPhase.reset();
        std::function<void(int)> ended;
        if (m_log) {
            Request head = request;
            head.body.clear();
            ended = [log = m_log, head = std::move(head), started = steadyMs()](int status) {
                log(head, status, std::chrono::milliseconds(steadyMs() - started));
            };
        }
        m_handler(request, std::make_shared<Responder>(QPointer<Connection>(this), std::move(ended)));
    }
}

// ---- Server -----------------------------------------------------------------

Server::Server(Handler handler, qsizetype maxBodyBytes, QObject *parent)
    : QTcpServer(parent), m_handler(std::move(handler)), m_maxBody(maxBodyBytes)
{
    m_budget.limit = std::max<qsizetype>(qsizetype(64) * 1024 * 1024, 2 * maxBodyBytes);
    setListenBacklogSize(kListenBacklog);
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (hasPendingConnections())
            accept(nextPendingConnection());
    });
    // Out of descriptors (or another failure to accept): Qt stops accepting;
    // begin again shortly, once connections have closed.
    connect(this, &QTcpServer::acceptError, this, [this] {
        QTimer::singleShot(std::chrono::milliseconds(200), this, [this] {
            if (isListening())
                resumeAccepting();
        });
    });
}

void Server::setConnectionLimits(int perAddress, int total)
{
    m_perAddress = std::max(1, perAddress);
    m_total = std::max(0, total);
}

int Server::maxConnections() const
{
    if (m_total > 0)
        return m_total;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kMostConnections;
    // The other half is for the database, the model's connections and the rest.
    return int(std::clamp<rlim_t>(limit.rlim_cur / 2, 8, kMostConnections));
}

int Server::answeringCount() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(),
                             [](Connection *connection) { return !connection->isIdle(); }));
}

void Server::drain()
{
    close();
    const std::vector<Connection *> connections = m_connections;
    for (Connection *connection : connections)
        connection->closeAfterAnswer();
}

bool Server::dropOldestIdle(const std::optional<QHostAddress> &peer)
{
    // A refused connection that lingers for its answer to be read goes first.
    Connection *oldest = nullptr;
    for (Connection *connection : m_connections) {
        if (!connection->isIdle() || (peer && connection->peer() != *peer))
            continue;
        if (!oldest || std::pair(!connection->isRefused(), connection->idleSince())
                           < std::pair(!oldest->isRefused(), oldest->idleSince()))
            oldest = connection;
    }
    if (!oldest)
        return false;
    std::erase(m_connections, oldest);
    oldest->drop();
    return true;
}

void Server::accept(QTcpSocket *socket)
{
    const QHostAddress peer = socket->peerAddress();
    bool room = true;
    if (!peer.isLoopback()) {
        const auto fromPeer = std::count_if(m_connections.begin(), m_connections.end(),
                                            [&peer](Connection *connection) { return connection->peer() == peer; });
        if (fromPeer >= m_perAddress)
            room = dropOldestIdle(peer);
    }
    if (room && int(m_connections.size()) >= maxConnections())
        room = dropOldestIdle(std::nullopt);
    if (!room) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto *connection = new Connection(socket, m_handler, m_check, m_log, m_maxBody, m_timing, &m_budget, this);
    m_connections.push_back(connection);
    connect(connection, &QObject::destroyed, this, [this, connection] { std::erase(m_connections, connection); });
}

void Server::setTls(const QSslConfiguration &configuration)
{
    m_tls = configuration;
}

void Server::incomingConnection(qintptr descriptor)
{
    if (!m_tls) {
        QTcpServer::incomingConnection(descriptor);
        return;
    }
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(*m_tls);
    // A handshake that fails closes the connection; one that never ends is cut.
    connect(socket, &QSslSocket::sslErrors, socket, [socket] { socket->abort(); });
    QTimer::singleShot(kHandshakeTime, socket, [socket] {
        if (!socket->isEncrypted())
            socket->abort();
    });
    addPendingConnection(socket);
    socket->startServerEncryption();
}

std::optional<QSslConfiguration> Server::tlsFromFiles(const QString &certificate, const QString &key, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return std::nullopt;
    };
    if (!QSslSocket::supportsSsl())
        return fail(QStringLiteral("TLS is not available: no TLS library was found."));
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificate, QSsl::Pem);
    if (chain.isEmpty() || chain.front().isNull())
        return fail(QStringLiteral("%1 holds no PEM certificate.").arg(certificate));
    QFile keyFile(key);
    if (!keyFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot read the TLS key %1: %2").arg(key, keyFile.errorString()));
    if (keyFile.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        return fail(QStringLiteral("Others may read the TLS key %1; make it readable by its owner alone (chmod 600).")
                        .arg(key));
    const QByteArray pem = keyFile.readAll();
    QSslKey privateKey(pem, QSsl::Rsa, QSsl::Pem);
    if (privateKey.isNull())
        privateKey = QSslKey(pem, QSsl::Ec, QSsl::Pem);
    if (privateKey.isNull())
        return fail(QStringLiteral("%1 holds no unencrypted RSA or EC key in PEM.").arg(key));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(privateKey);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

} // namespace tarnbolt::http
