#include "tools/backend-standin/Connection.h"

#include <QTimer>

#include <algorithm>

namespace tarnbolt::standin::detail {

namespace {

// An endless stream is written only while the client keeps up: no more than
// this waits in the socket at any time.
constexpr qint64 kEndlessBacklog = 256 * 1024;
// The stand-in takes any body a test sends.
constexpr qsizetype kMaxBodyBytes = qsizetype(1) << 30;

using http::chunkFrame;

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

    const QByteArray head = http::responseHead(reply.status, reply.headers,
                                               chunked ? std::nullopt : std::optional(reply.body.size()), keepAlive);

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
    : QObject(parent), m_socket(socket), m_state(std::move(state)), m_reader(kMaxBodyBytes)
{
    m_socket->setParent(this);
    // Pieces of a stream go out when written, not when the last one was acknowledged.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_state->noteActivity(this, false);
    m_state->noteOpen(this, true);
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        m_reader.append(m_socket->readAll());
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
    m_state->noteActivity(this, open && (m_reader.hasPendingBytes() || (m_answering && !m_held)));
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
        auto next = m_reader.next();
        if (auto *more = std::get_if<http::RequestReader::NeedMore>(&next)) {
            if (!more->interim.isEmpty())
                m_socket->write(more->interim);
            return;
        }
        if (auto *refusal = std::get_if<http::Refusal>(&next))
            return fail(refusal->status, refusal->message);

        http::Request read = std::get<http::Request>(std::move(next));
        RecordedRequest request;
        request.method = read.method;
        request.path = read.path;
        request.query = read.query;
        request.headers = read.headers;
        // The body read shares the room of the socket's read (tens of KiB
        // for a body of one); the stand-in keeps every request, so it keeps
        // a copy of the body's own size.
        request.body = QByteArray(read.body.constData(), read.body.size());
        answer(std::move(request), read.keepAlive);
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
