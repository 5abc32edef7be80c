#include "server/http/Http.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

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

std::variant<RequestReader::NeedMore, Request, Refusal> RequestReader::next()
{
    const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (m_buffer.size() > kMaxHeadBytes)
            return Refusal{431, "request head too large"};
        return NeedMore{};
    }
    if (headEnd > kMaxHeadBytes)
        return Refusal{431, "request head too large"};

    const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return Refusal{400, "malformed request line"};

    Request request;
    request.method = requestLine[0];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0)
            return Refusal{400, "malformed header line"};
        request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    if (request.hasHeader("Transfer-Encoding"))
        return Refusal{501, "chunked request bodies are not supported"};

    qsizetype length = 0;
    if (request.hasHeader("Content-Length")) {
        bool ok = false;
        length = request.header("Content-Length").toLongLong(&ok);
        if (!ok || length < 0)
            return Refusal{400, "bad Content-Length"};
    }
    // Refused before it is read: a client cannot make the server hold more than this.
    if (length > m_maxBody)
        return Refusal{413, "request body too large"};

    const qsizetype bodyStart = headEnd + 4;
    if (m_buffer.size() < bodyStart + length) {
        // The rest of the body is still on its way; curl waits for this before sending it.
        if (!m_sentContinue && request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0) {
            m_sentContinue = true;
            return NeedMore{"HTTP/1.1 100 Continue\r\n\r\n"};
        }
        return NeedMore{};
    }
    request.body = m_buffer.mid(bodyStart, length);
    m_buffer.remove(0, bodyStart + length);
    m_sentContinue = false;

    const QByteArray target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    request.path = QString::fromUtf8(question < 0 ? target : target.left(question));
    if (question >= 0)
        request.query = QString::fromUtf8(target.mid(question + 1));
    request.keepAlive = requestLine[2] == "HTTP/1.1"
        && request.header("Connection").compare("close", Qt::CaseInsensitive) != 0;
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

void Responder::send(int status, const QByteArray &body, const QByteArray &contentType, const Headers &extra)
{
    if (m_finished || m_streaming)
        return;
    m_finished = true;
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
    m_connection->writeBytes(chunkFrame(piece));
}

void Responder::endStream()
{
    if (!m_streaming || m_finished)
        return;
    m_finished = true;
    if (isGone())
        return;
    m_connection->writeBytes(kLastChunk);
    m_connection->answered(!m_connection->keepAlive());
}

// ---- Connection -------------------------------------------------------------

namespace {

constexpr std::chrono::seconds kDrainTime{5};

} // namespace

Connection::Connection(QTcpSocket *socket, Handler handler, qsizetype maxBodyBytes,
                       std::chrono::milliseconds idleTime, QObject *parent)
    : QObject(parent), m_socket(socket), m_idle(new QTimer(this)), m_handler(std::move(handler)),
      m_reader(maxBodyBytes)
{
    m_socket->setParent(this);
    m_idle->setSingleShot(true);
    m_idle->setInterval(idleTime);
    connect(m_idle, &QTimer::timeout, this, [this] {
        if (!m_answering && !m_draining)
            m_socket->disconnectFromHost();
    });
    m_idle->start();
    // Pieces of a stream go out when written, not when the last one was acknowledged.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        if (m_draining) {
            m_socket->readAll();
            return;
        }
        m_reader.append(m_socket->readAll());
        if (!m_answering)
            m_idle->start();
        readRequests();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_closing = true;
        deleteLater();
    });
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

void Connection::answered(bool close)
{
    m_answering = false;
    if (close) {
        m_closing = true;
        m_socket->disconnectFromHost();
        return;
    }
    m_idle->start();
    // A request that came in behind this one waits in the buffer.
    QMetaObject::invokeMethod(this, [this] { readRequests(); }, Qt::QueuedConnection);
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
            const QByteArray body = "{\"error\":{\"message\":\"" + refusal->message + "\"}}";
            m_socket->write(responseHead(refusal->status, {{"Content-Type", "application/json"}}, body.size(), false)
                            + body);
            // A client still sending the refused body would see its connection
            // reset before it reads the answer: what it sends is read and
            // dropped for a while, then the connection closes.
            m_closing = true;
            m_draining = true;
            QTimer::singleShot(kDrainTime, this, [this] { m_socket->disconnectFromHost(); });
            return;
        }
        Request request = std::get<Request>(std::move(next));
        request.peer = m_socket->peerAddress();
        m_keepAlive = request.keepAlive;
        m_answering = true;
        m_idle->stop();
        m_handler(request, std::make_shared<Responder>(QPointer<Connection>(this)));
    }
}

// ---- Server -----------------------------------------------------------------

Server::Server(Handler handler, qsizetype maxBodyBytes, QObject *parent)
    : QTcpServer(parent), m_handler(std::move(handler)), m_maxBody(maxBodyBytes)
{
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (hasPendingConnections())
            new Connection(nextPendingConnection(), m_handler, m_maxBody, m_idleTime, this);
    });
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
