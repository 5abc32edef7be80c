#include "tools/backend-standin/Connection.h"

#include <QTimer>

#include <algorithm>

namespace tarnbolt::standin::detail {

namespace {

constexpr qsizetype kMaxHeadBytes = 64 * 1024;
// An endless stream is written only while the client keeps up: no more than
// this waits in the socket at any time.
constexpr qint64 kEndlessBacklog = 256 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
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

bool isFramingHeader(const QByteArray &name)
{
    return name.compare("Content-Length", Qt::CaseInsensitive) == 0
        || name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0
        || name.compare("Connection", Qt::CaseInsensitive) == 0;
}

// The body cut into the reply's pieces; what the sizes leave over goes last.
QList<QByteArray> pieces(const QByteArray &body, const std::vector<qsizetype> &sizes)
{
    QList<QByteArray> list;
    qsizetype at = 0;
    for (const qsizetype size : sizes) {
        if (at >= body.size())
            break;
        list.append(body.mid(at, size));
        at += size;
    }
    if (at < body.size())
        list.append(body.mid(at));
    return list;
}

QByteArray chunkFrame(const QByteArray &piece)
{
    return QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
}

} // namespace

std::vector<WireAction> planAnswer(const Reply &reply, bool keepAlive)
{
    if (reply.closeBeforeAnswer)
        return {WireAction{reply.delay, {}, true}};

    const bool cut = reply.closeAfterBytes.has_value();
    const bool chunked = reply.isEventStream();
    keepAlive = keepAlive && !cut;
    if (reply.endless && chunked) // the head alone; the rounds follow without end
        return {WireAction{reply.delay,
                           "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n"
                           "Connection: close\r\n\r\n",
                           false}};

    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers) {
        if (!isFramingHeader(name))
            head += name + ": " + value + "\r\n";
    }
    head += chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                    : "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";

    std::vector<WireAction> plan{WireAction{reply.delay, head, false}};
    const QByteArray sent = cut ? reply.body.left(*reply.closeAfterBytes) : reply.body;
    const QList<QByteArray> parts = pieces(sent, reply.chunks);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray bytes = chunked ? chunkFrame(parts[i]) : parts[i];
        if (i == 0)
            plan.back().bytes += bytes; // the first piece goes with the head
        else
            plan.push_back(WireAction{reply.chunkDelay, bytes, false});
    }
    if (chunked && !cut)
        plan.back().bytes += "0\r\n\r\n";
    plan.back().close = !keepAlive;
    return plan;
}

// ---- Connection -------------------------------------------------------------

Connection::Connection(QTcpSocket *socket, std::shared_ptr<ServerState> state, QObject *parent)
    : QObject(parent), m_socket(socket), m_state(std::move(state))
{
    m_socket->setParent(this);
    // Pieces of a stream go out when written, not when the last one was acknowledged.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_state->noteActivity(this, false);
    m_state->noteOpen(this, true);
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        m_buffer += m_socket->readAll();
        m_state->noteActivity(this, true);
        readRequests();
        noteWhetherBusy();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_state->noteActivity(this, false);
        m_state->noteOpen(this, false);
        deleteLater();
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (!m_endlessRound.isEmpty() && m_endlessDelay == std::chrono::milliseconds::zero())
            pumpEndless();
    });
}

void Connection::noteWhetherBusy()
{
    // An answer held back on purpose leaves the connection waiting, not busy;
    // a connection that is closing has nothing more to do.
    const bool open = !m_closing && m_socket->state() == QAbstractSocket::ConnectedState;
    m_state->noteActivity(this, open && (!m_buffer.isEmpty() || (m_answering && !m_held)));
}

void Connection::release()
{
    if (!m_held)
        return;
    m_held = false;
    runPlan();
}

void Connection::readRequests()
{
    while (!m_answering && !m_closing) {
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (m_buffer.size() > kMaxHeadBytes)
                fail(431, "request head too large");
            return;
        }

        const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
            return fail(400, "malformed request line");

        RecordedRequest request;
        request.method = requestLine[0];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon <= 0)
                return fail(400, "malformed header line");
            request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        if (request.hasHeader("Transfer-Encoding"))
            return fail(501, "chunked request bodies are not supported");

        qsizetype length = 0;
        if (request.hasHeader("Content-Length")) {
            bool ok = false;
            length = request.header("Content-Length").toLongLong(&ok);
            if (!ok || length < 0)
                return fail(400, "bad Content-Length");
        }
        const qsizetype bodyStart = headEnd + 4;
        if (m_buffer.size() < bodyStart + length) {
            // The rest of the body is still on its way; curl waits for this before sending it.
            if (!m_sentContinue && request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0) {
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                m_sentContinue = true;
            }
            return;
        }
        request.body = m_buffer.mid(bodyStart, length);
        m_buffer.remove(0, bodyStart + length);
        m_sentContinue = false;

        const QByteArray target = requestLine[1];
        const qsizetype question = target.indexOf('?');
        request.path = QString::fromUtf8(question < 0 ? target : target.left(question));
        if (question >= 0)
            request.query = QString::fromUtf8(target.mid(question + 1));

        const bool keepAlive = requestLine[2] == "HTTP/1.1"
            && request.header("Connection").compare("close", Qt::CaseInsensitive) != 0;
        answer(std::move(request), keepAlive);
    }
}

void Connection::answer(RecordedRequest request, bool keepAlive)
{
    Reply reply = m_state->answer(std::move(request));
    if (reply.later) {
        m_answering = true;
        waitForLater(std::move(reply), keepAlive, std::chrono::steady_clock::now() + reply.waitFor);
        return;
    }
    play(reply, keepAlive);
}

void Connection::waitForLater(Reply reply, bool keepAlive, std::chrono::steady_clock::time_point until)
{
    const bool lastChance = std::chrono::steady_clock::now() >= until;
    if (std::optional<Reply> ready = reply.later(lastChance)) {
        play(*ready, keepAlive);
        return;
    }
    if (lastChance) {
        reply.later = nullptr;
        play(reply, keepAlive);
        return;
    }
    QTimer::singleShot(std::chrono::milliseconds(50), this, [this, reply = std::move(reply), keepAlive, until] {
        if (!m_closing && m_socket->state() == QAbstractSocket::ConnectedState)
            waitForLater(reply, keepAlive, until);
    });
}

void Connection::play(const Reply &reply, bool keepAlive)
{
    const std::vector<WireAction> plan = planAnswer(reply, keepAlive);
    m_plan.assign(plan.begin(), plan.end());
    if (reply.endless && reply.isEventStream() && !reply.body.isEmpty()) {
        m_endlessRound = chunkFrame(reply.body);
        m_endlessDelay = reply.chunkDelay;
    }
    m_answering = true;
    m_held = reply.hold;
    if (!m_held)
        runPlan();
}

void Connection::runPlan()
{
    if (m_plan.empty() && !m_endlessRound.isEmpty()) {
        pumpEndless();
        return;
    }
    if (m_plan.empty()) {
        m_answering = false;
        noteWhetherBusy();
        // A request that came in behind this one waits in the buffer.
        QMetaObject::invokeMethod(this, [this] { readRequests(); }, Qt::QueuedConnection);
        return;
    }
    const WireAction action = m_plan.front();
    m_plan.pop_front();
    const auto perform = [this, action] {
        if (!action.bytes.isEmpty())
            m_socket->write(action.bytes);
        if (action.close) {
            m_closing = true;
            m_socket->disconnectFromHost();
            return;
        }
        runPlan();
    };
    if (action.wait > std::chrono::milliseconds::zero())
        QTimer::singleShot(action.wait, this, perform);
    else
        perform();
}

void Connection::pumpEndless()
{
    if (m_closing || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (m_endlessDelay > std::chrono::milliseconds::zero()) {
        if (m_socket->bytesToWrite() < kEndlessBacklog)
            m_state->noteEndlessBytes(m_socket->write(m_endlessRound));
        QTimer::singleShot(m_endlessDelay, this, [this] { pumpEndless(); });
        return;
    }
    // As fast as the client reads: the next rounds go out as the last ones leave.
    while (m_socket->bytesToWrite() < kEndlessBacklog)
        m_state->noteEndlessBytes(m_socket->write(m_endlessRound));
}

void Connection::fail(int status, const QByteArray &message)
{
    log(QStringLiteral("refused a request: ") + QString::fromLatin1(message));
    Reply reply = Reply::raw(status, message + '\n', "text/plain; charset=utf-8");
    for (const WireAction &action : planAnswer(reply, false))
        m_socket->write(action.bytes);
    m_closing = true;
    m_socket->disconnectFromHost();
}

// ---- Listener ---------------------------------------------------------------

Listener::Listener(std::shared_ptr<ServerState> state) : m_state(std::move(state))
{
    connect(this, &QTcpServer::newConnection, this, [this] {
        std::erase_if(m_connections, [](const QPointer<Connection> &connection) { return connection.isNull(); });
        while (hasPendingConnections())
            m_connections.emplace_back(new Connection(nextPendingConnection(), m_state, this));
    });
}

void Listener::releaseHeld()
{
    for (const QPointer<Connection> &connection : m_connections) {
        if (connection)
            connection->release();
    }
}

} // namespace tarnbolt::standin::detail
