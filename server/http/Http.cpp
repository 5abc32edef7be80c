#include "server/http/Http.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QTimerEvent>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <dirent.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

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

// Whether `list` (a comma-separated header value) holds `token`, in any case.
bool hasToken(QByteArrayView list, QByteArrayView token)
{
    for (const QByteArray &item : list.toByteArray().split(',')) {
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A control character in a request target, as a byte or percent-escaped.
bool hasControlCharacter(const QByteArray &target)
{
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
    const QByteArray decoded = QByteArray::fromPercentEncoding(target);
    return std::any_of(target.begin(), target.end(), control) || std::any_of(decoded.begin(), decoded.end(), control);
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

qsizetype RequestReader::wanted() const
{
    if (m_head)
        return std::max<qsizetype>(1, m_length - m_buffer.size());
    return std::max<qsizetype>(1, kMaxHeadBytes + 4 - m_buffer.size());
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
    // A control character in the target, as it is or escaped (%00, %0A,
    // %7F ...), names nothing here and would reach the log or a path.
    if (hasControlCharacter(requestLine[1]))
        return Refusal{400, "a control character in the request target"};

    Request request;
    request.method = requestLine[0];
    request.peer = m_peer;
    std::optional<QByteArray> length;
    int hosts = 0;
    bool closes = false;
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
        if (name.compare("Host", Qt::CaseInsensitive) == 0 && ++hosts > 1)
            return Refusal{400, "more than one Host header"};
        if (name.compare("Connection", Qt::CaseInsensitive) == 0 && hasToken(value, "close"))
            closes = true;
        request.headers.append({name, value});
    }
    // HTTP/1.1 names its host in exactly one Host header (RFC 9112, 3.2).
    if (hosts == 0 && requestLine[2] == "HTTP/1.1")
        return Refusal{400, "no Host header"};
    if (request.hasHeader("Transfer-Encoding"))
        return Refusal{501, "chunked request bodies are not supported"};
    m_length = length ? QByteArrayView(*length).toLongLong() : 0;

    const QByteArray target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    request.path = QString::fromUtf8(question < 0 ? target : target.left(question));
    if (question >= 0)
        request.query = QString::fromUtf8(target.mid(question + 1));
    // Connection is a list of options, in one header or several: any "close" closes.
    request.keepAlive = requestLine[2] == "HTTP/1.1" && !closes;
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
                verdict.refusal->keepOpen = m_length == 0 && !verdict.close;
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
    // The registered phrases; a status of no registered meaning takes its class's.
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 511: return "Network Authentication Required";
    default: break;
    }
    switch (status / 100) {
    case 1: return "Informational";
    case 2: return "Success";
    case 3: return "Redirection";
    case 4: return "Client Error";
    default: return "Server Error";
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

void Responder::abandon()
{
    if (m_finished)
        return;
    m_finished = true;
    end(0);
    if (!isGone())
        m_connection->drop();
}

// ---- Links ------------------------------------------------------------------

// What a connection reads from and writes to: a plain descriptor of its own,
// or Qt's TLS socket. The connection hears of it through three callbacks.
class Link {
public:
    struct Events {
        std::function<void()> readable; // bytes (or the end) may be read
        std::function<void()> written;  // all that was written went to the system
        std::function<void()> closed;   // the link is closed or broken
    };

    virtual ~Link() = default;
    // Starts telling `events`, on `context`'s thread; the link's objects are its children.
    virtual void attach(QObject *context, Events events) = 0;
    virtual QHostAddress peer() const = 0;
    // Appends at most `most` bytes to `into`: how many; 0 when none are
    // there now; -1 when the client closed its side or the link broke.
    virtual qsizetype read(QByteArray &into, qsizetype most) = 0;
    // Whether the client closed its side, without taking what it sent.
    virtual bool peerClosed() = 0;
    // Whether `readable` is wanted (it is told while bytes wait unread).
    virtual void setReading(bool on) = 0;
    // After a refusal: what arrived is let go, and no more is taken.
    virtual void stopReading() = 0;
    virtual void write(const QByteArray &bytes) = 0;
    virtual qint64 unsent() const = 0;
    virtual bool isOpen() const = 0;
    // Shuts the sending side (the answer is out); the client reads the end.
    virtual void shutdownWrite() = 0;
    // Closes once what was written is out.
    virtual void closeWhenWritten() = 0;
    virtual void abort() = 0;

};

// The plain connections' descriptors, watched through one epoll descriptor
// that one notifier of the event loop watches. A descriptor is in the set only
// while its link wants to read or write (epoll tells of a hang-up even to a
// descriptor that asked for nothing). Links are known by a number, not an
// address, so a link closed while a batch of events is told is not reached.
class Poller : public QObject {
public:
    class Watcher {
    public:
        virtual ~Watcher() = default;
        virtual void ready(quint32 events) = 0;
    };

    explicit Poller(QObject *parent) : QObject(parent), m_epoll(::epoll_create1(EPOLL_CLOEXEC))
    {
        if (m_epoll < 0)
            return;
        m_notifier = new QSocketNotifier(qintptr(m_epoll), QSocketNotifier::Read, this);
        QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { dispatch(); });
    }
    ~Poller() override
    {
        delete m_notifier;
        if (m_epoll >= 0)
            ::close(m_epoll);
    }

    bool isValid() const { return m_epoll >= 0; }
    quint64 add(Watcher *watcher)
    {
        const quint64 id = ++m_lastId;
        m_watchers.emplace(id, watcher);
        return id;
    }
    // What `fd` of watcher `id` is watched for (EPOLLIN, EPOLLOUT, or none:
    // `was` is what it was watched for until now).
    void watch(quint64 id, int fd, quint32 was, quint32 events)
    {
        if (was == events)
            return;
        epoll_event event{};
        event.events = events;
        event.data.u64 = id;
        ::epoll_ctl(m_epoll, events == 0 ? EPOLL_CTL_DEL : was == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event);
    }
    // Forgets `id`, whose descriptor is about to close (and leaves the set with it).
    void remove(quint64 id) { m_watchers.erase(id); }

private:
    // One batch at a time; a larger one is told on the loop's next turn, so
    // timers and the listening socket get their turn between batches.
    void dispatch()
    {
        epoll_event events[256];
        const int count = ::epoll_wait(m_epoll, events, 256, 0);
        for (int i = 0; i < count; ++i) {
            const auto found = m_watchers.find(events[i].data.u64);
            if (found != m_watchers.end())
                found->second->ready(events[i].events);
        }
    }

    int m_epoll;
    QSocketNotifier *m_notifier = nullptr;
    std::unordered_map<quint64, Watcher *> m_watchers;
    quint64 m_lastId = 0;
};

namespace {

// A plain connection: its descriptor in the server's epoll set, for reading
// and, only while an answer waits for the system, for writing.
class PlainLink final : public Link, private Poller::Watcher {
public:
    // `descriptor`: non-blocking, as the acceptor took it.
    PlainLink(int descriptor, QHostAddress peer, Poller *poller)
        : m_fd(descriptor), m_poller(poller), m_id(poller->add(this)), m_peer(std::move(peer))
    {
    }

    void attach(QObject *, Events events) override
    {
        m_events = std::move(events);
        m_reading = true;
        updateWatch();
    }
    ~PlainLink() override
    {
        release();
        m_poller->remove(m_id);
    }

    QHostAddress peer() const override { return m_peer; }

    qsizetype read(QByteArray &into, qsizetype most) override
    {
        if (m_fd < 0)
            return -1;
        char chunk[Connection::kReadChunk];
        const ssize_t got = ::recv(m_fd, chunk, size_t(std::min<qsizetype>(most, sizeof chunk)), 0);
        if (got > 0) {
            into.append(chunk, qsizetype(got));
            return qsizetype(got);
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return 0;
        return -1;
    }

    bool peerClosed() override
    {
        if (m_fd < 0)
            return true;
        char byte;
        const ssize_t got = ::recv(m_fd, &byte, 1, MSG_PEEK);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }

    void setReading(bool on) override
    {
        m_reading = on;
        updateWatch();
    }
    // Nothing is taken but by read(), and the connection reads again only
    // to see the client's end: the watch stays as it is.
    void stopReading() override {}

    void write(const QByteArray &bytes) override
    {
        if (m_fd < 0 || bytes.isEmpty())
            return;
        qsizetype from = 0;
        if (m_out.isEmpty()) {
            from = send(bytes.constData(), bytes.size());
            if (from < 0)
                return broken();
            if (from == bytes.size())
                return;
        }
        m_out.append(QByteArrayView(bytes).sliced(from));
        watchWriting();
    }

    qint64 unsent() const override { return m_out.size() - m_outFrom; }
    bool isOpen() const override { return m_fd >= 0; }

    void shutdownWrite() override
    {
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_WR);
    }

    void closeWhenWritten() override
    {
        m_closeWhenWritten = true;
        if (unsent() == 0)
            finish();
    }

    void abort() override { release(); }

private:
    // Sends what the system takes now: how much, or -1 when the link broke.
    qsizetype send(const char *data, qsizetype size)
    {
        const ssize_t sent = ::send(m_fd, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0)
            return qsizetype(sent);
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    }

    void watchWriting()
    {
        m_writing = true;
        updateWatch();
    }

    void updateWatch()
    {
        if (m_fd < 0)
            return;
        const quint32 events = (m_reading ? quint32(EPOLLIN) : 0u) | (m_writing ? quint32(EPOLLOUT) : 0u);
        m_poller->watch(m_id, m_fd, m_watched, events);
        m_watched = events;
    }

    void ready(quint32 events) override
    {
        if (m_writing && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)))
            flush();
        if (m_fd >= 0 && m_reading && (events & (EPOLLIN | EPOLLERR | EPOLLHUP)))
            m_events.readable();
    }

    void flush()
    {
        if (m_fd < 0)
            return;
        const qsizetype sent = send(m_out.constData() + m_outFrom, unsent());
        if (sent < 0)
            return broken();
        m_outFrom += sent;
        if (unsent() > 0) {
            if (m_outFrom > m_out.size() / 2) {
                m_out.remove(0, m_outFrom);
                m_outFrom = 0;
            }
            return;
        }
        m_out = QByteArray();
        m_outFrom = 0;
        m_writing = false;
        updateWatch();
        if (m_closeWhenWritten)
            return finish();
        m_events.written();
    }

    void broken() { finish(); }

    void finish()
    {
        if (m_fd < 0)
            return;
        release();
        m_events.closed();
    }

    // Closes the descriptor; it leaves the epoll set first, so the set
    // never holds a descriptor number that may be reused.
    void release()
    {
        m_reading = false;
        m_writing = false;
        updateWatch();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_out = QByteArray();
        m_outFrom = 0;
    }

    int m_fd;
    Poller *m_poller;
    quint64 m_id;
    Events m_events;
    QHostAddress m_peer;
    bool m_reading = false;
    bool m_writing = false;
    quint32 m_watched = 0; // what the epoll set watches the descriptor for
    QByteArray m_out; // written and not yet taken by the system, from m_outFrom
    qsizetype m_outFrom = 0;
    bool m_closeWhenWritten = false;
};

// A TLS connection through Qt's socket, which reads no further ahead than
// kReadChunk.
class TlsLink final : public Link {
public:
    explicit TlsLink(QSslSocket *socket) : m_socket(socket) {}

    void attach(QObject *context, Events events) override
    {
        m_events = std::move(events);
        m_socket->setParent(context);
        m_socket->setReadBufferSize(Connection::kReadChunk);
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(m_socket, &QTcpSocket::readyRead, context, [this] {
            if (m_reading)
                m_events.readable();
        });
        QObject::connect(m_socket, &QTcpSocket::bytesWritten, context, [this] {
            if (unsent() == 0)
                m_events.written();
        });
        QObject::connect(m_socket, &QTcpSocket::disconnected, context, [this] { m_events.closed(); });
    }

    QHostAddress peer() const override { return m_socket->peerAddress(); }

    qsizetype read(QByteArray &into, qsizetype most) override
    {
        const QByteArray bytes = m_socket->read(most);
        if (!bytes.isEmpty()) {
            into.append(bytes);
            return bytes.size();
        }
        return m_socket->state() == QAbstractSocket::ConnectedState ? 0 : -1;
    }

    bool peerClosed() override { return m_socket->state() != QAbstractSocket::ConnectedState; }

    void setReading(bool on) override
    {
        m_reading = on;
        if (on && m_socket->bytesAvailable() > 0) {
            QMetaObject::invokeMethod(m_socket, [this] {
                if (m_reading && m_socket->bytesAvailable() > 0)
                    m_events.readable();
            }, Qt::QueuedConnection);
        }
    }

    void stopReading() override
    {
        m_reading = false;
        m_socket->setReadBufferSize(1);
        m_socket->skip(m_socket->bytesAvailable());
    }

    void write(const QByteArray &bytes) override { m_socket->write(bytes); }
    qint64 unsent() const override { return m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite(); }
    bool isOpen() const override { return m_socket->state() == QAbstractSocket::ConnectedState; }
    void shutdownWrite() override { m_socket->disconnectFromHost(); }
    void closeWhenWritten() override { m_socket->disconnectFromHost(); }
    void abort() override { m_socket->abort(); }

private:
    QSslSocket *m_socket; // the connection's child once attached
    Events m_events;
    bool m_reading = true;
};

} // namespace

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

Connection::Connection(std::unique_ptr<Link> link, Handler handler, HeadCheck check, RequestLog log,
                       qsizetype maxBodyBytes, Timing timing, MemoryBudget *budget, Deadlines *deadlines,
                       QObject *parent)
    : QObject(parent), m_link(std::move(link)), m_deadlines(deadlines), m_timing(timing), m_handler(std::move(handler)),
      m_log(std::move(log)), m_reader(maxBodyBytes, std::move(check)), m_peer(m_link->peer()),
      m_idleSince(steadyMs()), m_budget(budget)
{
    m_deadline.owner = this;
    m_reader.setPeer(m_peer);
    m_link->attach(this, {[this] { pull(); }, [this] { written(); }, [this] { linkClosed(); }});
    rearm();
}

Connection::~Connection()
{
    stopTimer();
    m_budget->held -= m_held;
}

// ---- Deadlines --------------------------------------------------------------

void Deadlines::start(Entry &entry, std::chrono::milliseconds wait)
{
    stop(entry);
    const qint64 length = std::max<qint64>(1, wait.count());
    auto lane = std::find_if(m_lanes.begin(), m_lanes.end(), [length](const Lane &l) { return l.wait == length; });
    if (lane == m_lanes.end()) {
        m_lanes.push_back(Lane{length});
        lane = m_lanes.end() - 1;
    }
    // Every entry of a lane waits as long, so a new one falls last.
    entry.due = steadyMs() + length;
    entry.lane = int(lane - m_lanes.begin());
    entry.previous = lane->last;
    entry.next = nullptr;
    (lane->last ? lane->last->next : lane->first) = &entry;
    lane->last = &entry;
    if (!m_timer.isActive() || entry.due < m_armedFor)
        arm();
}

void Deadlines::stop(Entry &entry)
{
    if (entry.lane < 0)
        return;
    Lane &lane = m_lanes[size_t(entry.lane)];
    (entry.previous ? entry.previous->next : lane.first) = entry.next;
    (entry.next ? entry.next->previous : lane.last) = entry.previous;
    entry.previous = entry.next = nullptr;
    entry.lane = -1;
    // The timer may fire for nothing; it then waits for the next one.
}

void Deadlines::arm(qint64 notBefore)
{
    const Lane *earliest = nullptr;
    for (const Lane &lane : m_lanes) {
        if (lane.first && (!earliest || lane.first->due < earliest->first->due))
            earliest = &lane;
    }
    if (!earliest) {
        m_timer.stop();
        return;
    }
    m_armedFor = std::max(earliest->first->due, notBefore);
    m_timer.start(int(std::max<qint64>(0, m_armedFor - steadyMs())), Qt::PreciseTimer, this);
}

void Deadlines::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_timer.stop();
    // What falls due now, earliest first; one started again meanwhile falls
    // at least a millisecond later. At most kBatch at a time, kPace apart:
    // thousands of slow heads timing out together are answered over a
    // moment, with the other clients' requests served between, and their
    // clients, who come back as soon as they are answered, come back spread
    // over it too rather than all at once past the listen backlog.
    constexpr int kBatch = 64;
    constexpr qint64 kPace = 10; // ms
    const qint64 now = steadyMs();
    int told = 0;
    for (; told < kBatch; ++told) {
        Entry *earliest = nullptr;
        for (const Lane &lane : m_lanes) {
            if (lane.first && lane.first->due <= now && (!earliest || lane.first->due < earliest->due))
                earliest = lane.first;
        }
        if (!earliest)
            break;
        stop(*earliest);
        earliest->owner->timedOut();
    }
    arm(told == kBatch ? now + kPace : 0);
}

void Connection::linkClosed()
{
    m_link->setReading(false);
    m_closing = true;
    stopTimer();
    announceGone();
    deleteLater();
}

void Connection::written()
{
    if (m_refused) {
        // The refusal is out: the client reads it, then the end.
        m_link->shutdownWrite();
        return;
    }
    // A client that sent ahead while it read nothing is read again once its answers went out.
    resume();
}

void Connection::resume()
{
    if (m_answering || m_closing || m_refused)
        return;
    m_link->setReading(true);
    if (unsentBytes() <= kReadChunk && m_reader.hasPendingBytes())
        readRequests();
    noteHeld();
    rearm();
}

void Connection::noteHeld()
{
    const qsizetype held = m_reader.heldBytes();
    m_budget->held += held - m_held;
    m_held = held;
}

qint64 Connection::unsentBytes() const
{
    return m_link->unsent();
}

bool Connection::isWaiting() const
{
    return m_refused || (!m_answering && !m_closing && m_reader.phase() == RequestReader::Phase::idle);
}

void Connection::pull()
{
    if (m_refused) {
        // Nothing more is read after a refusal; the client's end is seen
        // without taking what it still sends.
        if (m_link->peerClosed())
            linkClosed();
        else
            m_link->setReading(false);
        return;
    }
    if (m_closing) {
        m_link->setReading(false);
        return;
    }
    // While a request is answered, or its answers wait to go out, only a
    // little is read ahead (to see the client hang up); the rest waits in
    // the system, which holds the client back.
    const bool holding = m_answering || unsentBytes() > kReadChunk;
    const qsizetype room = holding ? kReadChunk - m_reader.heldBytes()
                                   : std::min(kReadChunk, m_reader.wanted());
    if (room <= 0) {
        if (m_link->peerClosed())
            linkClosed();
        else
            m_link->setReading(false); // until the answer is out (resume)
        return;
    }
    QByteArray bytes;
    const qsizetype got = m_link->read(bytes, room);
    if (got < 0) {
        if (!m_closing)
            linkClosed();
        return;
    }
    if (got > 0) {
        m_reader.append(bytes);
        noteHeld();
        if (m_budget->limit > 0 && m_budget->held > m_budget->limit) {
            refuse(Refusal{503, "the server is busy; try again shortly"});
            return;
        }
        // A body that is still arriving is given more time; a head is not.
        if (m_timedPhase == RequestReader::Phase::body && !holding)
            startTimer(m_timing.bodyStall);
    }
    if (holding)
        return;
    readRequests();
    noteHeld();
    rearm();
}

bool Connection::isOpen() const
{
    return !m_closing && m_link->isOpen();
}

void Connection::writeBytes(const QByteArray &bytes)
{
    if (isOpen())
        m_link->write(bytes);
}

void Connection::announceGone()
{
    if (!m_goneSent) {
        m_goneSent = true;
        emit gone();
    }
    // An answer still being worked on is told when it goes (to nobody:
    // status 0), after the run before it.
    endLogRun();
}

void Connection::close()
{
    m_closing = true;
    stopTimer();
    announceGone();
    m_link->setReading(false);
    m_link->closeWhenWritten();
}

void Connection::drop()
{
    m_closing = true;
    stopTimer();
    announceGone();
    m_link->abort();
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
    QMetaObject::invokeMethod(this, [this] { resume(); }, Qt::QueuedConnection);
}

// Starts the timer of the phase the connection is in, when it changed: the
// idle time between requests, the head's deadline from its first byte, the
// body's stall time; none while an answer is worked on or after a refusal.
void Connection::rearm()
{
    // After a refusal the linger time runs on: a client that never closes,
    // or whose end the unread body hides, is dropped when it is over.
    if (m_refused)
        return;
    if (m_answering || m_closing) {
        stopTimer();
        m_timedPhase.reset();
        return;
    }
    const RequestReader::Phase phase = m_reader.phase();
    if (m_timedPhase == phase)
        return;
    m_timedPhase = phase;
    switch (phase) {
    case RequestReader::Phase::idle: startTimer(m_timing.idle); break;
    case RequestReader::Phase::head: startTimer(m_timing.head); break;
    case RequestReader::Phase::body: startTimer(m_timing.bodyStall); break;
    }
}


void Connection::timedOut()
{
    if (m_refused) {
        // The linger time is over: whatever the client still sends is left unread.
        drop();
        return;
    }
    if (m_answering || m_closing)
        return;
    if (m_timedPhase == RequestReader::Phase::idle) {
        close();
        return;
    }
    Refusal refusal{408, "the request did not arrive in time"};
    refuse(refusal);
}

void Connection::logAnswer(const Request &head, int status, std::chrono::milliseconds took)
{
    if (!m_log)
        return;
    // A client that floods one connection with failing requests costs the
    // log two lines, not one a request.
    if (m_logRun && status >= 400 && status == m_logRun->status && head.method == m_logRun->head.method
        && head.path == m_logRun->head.path) {
        ++m_logRun->repeats;
        return;
    }
    endLogRun();
    m_log(head, status, took, 0);
    if (status >= 400)
        m_logRun = LogRun{head, status, 0};
}

void Connection::endLogRun()
{
    if (const std::optional<LogRun> run = std::exchange(m_logRun, std::nullopt); run && run->repeats > 0 && m_log)
        m_log(run->head, run->status, std::chrono::milliseconds(0), run->repeats);
}

void Connection::refuse(const Refusal &refusal)
{
    Request request = refusal.head.value_or(Request());
    request.peer = m_peer;
    request.body.clear();
    logAnswer(request, refusal.status, std::chrono::milliseconds(0));
    Headers headers = refusal.headers;
    headers.prepend({"Content-Type", "application/json"});
    const bool keepAlive = refusal.keepOpen && refusal.keepAlive;
    if (keepAlive) {
        const QByteArray body = errorBody(refusal.message);
        m_link->write(responseHead(refusal.status, headers, body.size(), true) + body);
        return;
    }
    refuseAndClose(refusal.status, refusal.message, false, headers);
}

void Connection::refuseAndClose(int status, const QByteArray &message, bool keepAlive, const Headers &headers)
{
    const QByteArray body = errorBody(message);
    // Nothing more is read. Once the answer is out the sending side is shut,
    // so the client reads the answer and then the end; the connection is
    // dropped when the client closes its side or after the linger time,
    // whatever it still sends left unread.
    m_refused = true;
    m_closing = true;
    m_reader.discard();
    noteHeld();
    announceGone();
    m_link->stopReading();
    m_link->write(responseHead(status, headers.isEmpty() ? Headers{{"Content-Type", "application/json"}} : headers,
                               body.size(), keepAlive)
                  + body);
    if (m_link->unsent() == 0)
        m_link->shutdownWrite();
    // Readable again only for the client's end (see pull).
    m_link->setReading(true);
    m_timedPhase.reset();
    startTimer(kLingerTime);
}

void Connection::readRequests()
{
    while (!m_answering && isOpen()) {
        auto next = m_reader.next();
        if (auto *more = std::get_if<RequestReader::NeedMore>(&next)) {
            if (!more->interim.isEmpty())
                m_link->write(more->interim);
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
        stopTimer();
        m_timedPhase.reset();
        std::function<void(int)> ended;
        if (m_log) {
            Request head = request;
            head.body.clear();
            ended = [connection = QPointer<Connection>(this), log = m_log, head = std::move(head),
                     started = steadyMs()](int status) {
                const std::chrono::milliseconds took(steadyMs() - started);
                if (connection)
                    connection->logAnswer(head, status, took);
                else
                    log(head, status, took, 0);
            };
        }
        m_handler(request, std::make_shared<Responder>(QPointer<Connection>(this), std::move(ended)));
    }
}

// ---- Acceptor ---------------------------------------------------------------

// How many descriptors the process has open (those a parent left open to it
// included); -1 when that cannot be told (as when none is left to list them).
static int openDescriptorCount()
{
    DIR *listing = ::opendir("/proc/self/fd");
    if (!listing)
        return -1;
    int count = 0;
    while (const dirent *entry = ::readdir(listing))
        count += entry->d_name[0] != '.';
    ::closedir(listing);
    return std::max(0, count - 1); // the listing's own
}

// The process's descriptor limit; -1 without one.
static int descriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return int(std::min<rlim_t>(limit.rlim_cur, 1 << 30));
}

// How many more descriptors the process may open; INT_MAX without a limit.
static int freeDescriptors()
{
    const int limit = descriptorLimit();
    if (limit < 0)
        return INT_MAX;
    const int open = openDescriptorCount();
    return open < 0 ? 0 : limit - open;
}

// The thread that takes connections off the listening socket: it waits for
// the socket (or a word from the server) in poll(), takes every connection
// waiting with accept4, and queues them with their peers for the server's
// thread, which it tells once for however many came meanwhile. It holds at
// most a bound of them not yet taken by that thread (setBound), so that the
// descriptors left under the limit are never all spent on newcomers the
// server is about to close: the rest of the process (the database, the
// model's connections, a thread's event loop) always has some; and it leaves
// a reserve of descriptors free (setReserve): where taking more would eat
// into it, it takes none, tells the server it is short (which closes its
// oldest idle connections, see Server::shed) and tries again 200 ms later.
// Out of descriptors (or another failure to accept), it tries again 200 ms later.
class Acceptor {
public:
    struct Taken {
        int descriptor;
        QHostAddress peer;
    };

    // `tell` runs on this thread when the queue, empty until now, gets a connection.
    Acceptor(int listening, std::function<void()> tell)
        : m_listening(listening), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_tell(std::move(tell))
    {
        if (m_wake >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~Acceptor()
    {
        m_stop = true;
        wake();
        if (m_thread.joinable())
            m_thread.join();
        if (m_wake >= 0)
            ::close(m_wake);
        for (const Taken &taken : m_queue)
            ::close(taken.descriptor);
    }
    Acceptor(const Acceptor &) = delete;
    Acceptor &operator=(const Acceptor &) = delete;

    bool isValid() const { return m_thread.joinable(); }
    // Stops or starts taking connections (those taken stay queued).
    void setAccepting(bool on)
    {
        m_paused = !on;
        wake();
    }
    // At most `most` connections held for the server's thread at once; 0: no bound.
    void setBound(int most) { m_bound = std::max(0, most); }
    // At least `count` descriptors left free under the limit; 0: none kept.
    void setReserve(int count) { m_reserve = std::max(0, count); }
    // Whether it found too few descriptors free since the last call.
    bool takeShort() { return m_short.exchange(false); }
    // What was taken since the last call; the next connection tells again.
    std::vector<Taken> takeAll()
    {
        m_told = false;
        std::vector<Taken> all;
        bool wasFull = false;
        {
            const std::lock_guard locked(m_lock);
            all.swap(m_queue);
            wasFull = m_full.exchange(false);
        }
        // Room again for what waits in the system.
        if (wasFull)
            wake();
        return all;
    }

private:
    void wake()
    {
        const quint64 one = 1;
        if (m_wake >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
        }
    }

    void run()
    {
        int retryIn = -1; // ms; -1: waits for the socket
        while (!m_stop) {
            pollfd watched[2] = {{m_wake, POLLIN, 0}, {m_listening, POLLIN, 0}};
            const bool accepting = !m_paused && !m_full && retryIn < 0;
            ::poll(watched, accepting ? 2 : 1, m_paused || m_full ? -1 : retryIn);
            if (watched[0].revents & POLLIN) {
                quint64 count = 0;
                [[maybe_unused]] const ssize_t got = ::read(m_wake, &count, sizeof count);
            }
            if (m_stop)
                return;
            if (m_paused || m_full)
                continue;
            retryIn = acceptAll() ? -1 : 200;
        }
    }

    // Takes every connection waiting, up to the bound; false when accepting
    // failed for another reason than none waiting.
    bool acceptAll()
    {
        std::vector<Taken> taken;
        bool failed = false;
        std::size_t room = SIZE_MAX;
        if (const int bound = m_bound; bound > 0) {
            // (Under the lock: the server's thread takes the queue and clears
            // "full" in one step, so that it never misses a bound reached.)
            const std::lock_guard locked(m_lock);
            room = std::size_t(bound) > m_queue.size() ? std::size_t(bound) - m_queue.size() : 0;
            if (room == 0) {
                m_full = true;
                return true;
            }
        }
        if (const int reserve = m_reserve; reserve > 0) {
            const int spare = freeDescriptors() - reserve;
            if (spare <= 0) {
                m_short = true;
                if (!m_told.exchange(true))
                    m_tell();
                return false;
            }
            room = std::min(room, std::size_t(spare));
        }
        for (;;) {
            if (taken.size() >= room) {
                // The rest wait in the system until the server's thread took
                // these (it is told of them below).
                m_full = true;
                break;
            }
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            const int descriptor = ::accept4(m_listening, reinterpret_cast<sockaddr *>(&address), &length,
                                             SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (descriptor < 0) {
                if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                    continue;
                failed = errno != EAGAIN && errno != EWOULDBLOCK;
                break;
            }
            // Pieces of a stream go out when written, not when the last one was acknowledged.
            const int on = 1;
            ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            taken.push_back({descriptor, QHostAddress(reinterpret_cast<const sockaddr *>(&address))});
        }
        if (!taken.empty()) {
            {
                const std::lock_guard locked(m_lock);
                m_queue.insert(m_queue.end(), taken.begin(), taken.end());
            }
            if (!m_told.exchange(true))
                m_tell();
        }
        return !failed;
    }

    int m_listening;
    int m_wake;
    std::function<void()> m_tell;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_told{false};
    std::atomic<bool> m_full{false};
    std::atomic<int> m_bound{0};
    std::atomic<int> m_reserve{0};
    std::atomic<bool> m_short{false};
    std::mutex m_lock;
    std::vector<Taken> m_queue;
};

// ---- Server -----------------------------------------------------------------

Server::Server(Handler handler, qsizetype maxBodyBytes, QObject *parent)
    : QTcpServer(parent), m_handler(std::move(handler)), m_maxBody(maxBodyBytes)
{
    m_budget.limit = std::max<qsizetype>(qsizetype(64) * 1024 * 1024, 2 * maxBodyBytes);
    setListenBacklogSize(kListenBacklog);
}

Server::~Server()
{
    m_acceptor.reset();
    // The connections go before the poller and the deadlines they use.
    m_waiting.clear();
    const QList<Connection *> connections = findChildren<Connection *>(Qt::FindDirectChildrenOnly);
    for (Connection *connection : connections) {
        disconnect(connection, nullptr, this, nullptr);
        delete connection;
    }
}

bool Server::listen(const QHostAddress &address, quint16 port)
{
    if (!QTcpServer::listen(address, port))
        return false;
    // Descriptors already open (the database's, those a parent left open)
    // leave fewer for connections.
    m_descriptorRoom = descriptorRoom();
    // Qt's own accepting on this thread stays off: the acceptor takes them.
    pauseAccepting();
    m_acceptor.reset();
    m_acceptor = std::make_unique<Acceptor>(int(socketDescriptor()), [this] {
        QMetaObject::invokeMethod(this, [this] { takeAccepted(); }, Qt::QueuedConnection);
    });
    if (!m_acceptor->isValid()) {
        m_acceptor.reset();
        QTcpServer::close();
        return false;
    }
    // Newcomers held at once: half of what the connections leave of the
    // descriptors (at least 8); the other half stays for the rest.
    if (m_descriptorRoom > 0) {
        m_acceptor->setBound(std::max(8, (m_descriptorRoom - maxConnections()) / 2));
        m_acceptor->setReserve(std::clamp(m_descriptorRoom / 4, 8, 64));
    }
    if (m_paused)
        m_acceptor->setAccepting(false);
    return true;
}

void Server::close()
{
    // The acceptor ends before the socket it watches is closed.
    m_acceptor.reset();
    QTcpServer::close();
}

void Server::setAccepting(bool on)
{
    m_paused = !on;
    if (m_acceptor)
        m_acceptor->setAccepting(on);
}

void Server::takeAccepted()
{
    if (!m_acceptor)
        return;
    for (const Acceptor::Taken &taken : m_acceptor->takeAll())
        take(taken.descriptor, taken.peer);
    if (m_acceptor->takeShort())
        shed();
}

void Server::makeLoopParts()
{
    if (!m_deadlines)
        m_deadlines = new Deadlines(this);
    if (!m_poller)
        m_poller = new Poller(this);
}

void Server::setConnectionLimits(int perAddress, int total)
{
    m_perAddress = std::max(1, perAddress);
    m_total = std::max(0, total);
}

int Server::descriptorRoom()
{
    const int limit = descriptorLimit();
    if (limit < 0)
        return -1;
    // At least 1: 0 stands for "not counted yet" (a cap of 8 all the same).
    return std::max(1, limit - std::max(0, openDescriptorCount()));
}

int Server::maxConnections() const
{
    const int shrunk = m_shrunkCap > 0 ? m_shrunkCap : INT_MAX;
    if (m_total > 0)
        return std::min(m_total, shrunk);
    const int room = m_descriptorRoom != 0 ? m_descriptorRoom : descriptorRoom();
    if (room < 0)
        return std::min(kMostConnections, shrunk);
    // The other half is for the database, the model's connections and the rest.
    return std::min(std::clamp(room / 2, 8, kMostConnections), shrunk);
}

void Server::shed()
{
    // The rest of the process holds more descriptors than when listening
    // started: the cap comes down to what is open now, less a few, the oldest
    // waiting or idle connections closing for it (those being answered stay).
    constexpr int kShed = 4;
    const int target = std::max(8, connectionCount() - kShed);
    while (connectionCount() > target && (dropOldestWaiting() || dropOldestIdle(std::nullopt))) {
    }
    m_shrunkCap = std::max(8, connectionCount());
}

int Server::answeringCount() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(),
                             [](Connection *connection) { return !connection->isIdle(); }));
}

void Server::drain()
{
    close();
    for (const std::unique_ptr<Link> &link : m_waiting)
        link->abort();
    m_waiting.clear();
    const std::vector<Connection *> connections = m_connections;
    for (Connection *connection : connections)
        connection->closeAfterAnswer();
}

bool Server::dropOldest(const std::vector<Connection *> &among,
                        const std::function<bool(const Connection &)> &candidate)
{
    // A refused connection that lingers for its answer to be read goes first.
    Connection *oldest = nullptr;
    for (Connection *connection : among) {
        if (!candidate(*connection))
            continue;
        if (!oldest || std::pair(!connection->isRefused(), connection->idleSince())
                           < std::pair(!oldest->isRefused(), oldest->idleSince()))
            oldest = connection;
    }
    if (!oldest)
        return false;
    forget(oldest, oldest->peer());
    oldest->drop();
    return true;
}

void Server::forget(Connection *connection, const QHostAddress &peer)
{
    std::erase(m_connections, connection);
    if (const auto fromPeer = m_byPeer.find(peer); fromPeer != m_byPeer.end()) {
        std::erase(*fromPeer, connection);
        if (fromPeer->empty())
            m_byPeer.erase(fromPeer);
    }
}

bool Server::dropOldestWaiting()
{
    return dropOldest(m_connections, [](const Connection &connection) { return connection.isWaiting(); });
}

bool Server::dropOldestIdle(const std::optional<QHostAddress> &peer)
{
    // An address's own connections are few (its cap): only they are searched.
    static const std::vector<Connection *> none;
    const auto fromPeer = peer ? m_byPeer.constFind(*peer) : m_byPeer.constEnd();
    const std::vector<Connection *> &among = !peer ? m_connections : fromPeer == m_byPeer.constEnd() ? none : *fromPeer;
    return dropOldest(among, [](const Connection &connection) { return connection.isIdle(); });
}

void Server::accept(std::unique_ptr<Link> link)
{
    const QHostAddress peer = link->peer();
    bool room = true;
    if (!peer.isLoopback()) {
        const auto fromPeer = m_byPeer.constFind(peer);
        if (fromPeer != m_byPeer.constEnd() && qsizetype(fromPeer->size()) >= m_perAddress)
            room = dropOldestIdle(peer);
    }
    const int most = maxConnections();
    // At the cap of all: one waiting between requests goes first, then the
    // oldest still sending its request (a slowloris' head).
    if (room && int(m_connections.size()) >= most && !dropOldestWaiting() && !dropOldestIdle(std::nullopt)) {
        // Every connection has its request answered: the newcomer waits,
        // unread, and no more are taken until a connection closes (they wait
        // in the system's backlog), rather than being taken and closed again.
        m_waiting.push_back(std::move(link));
        if (!m_paused)
            setAccepting(false);
        return;
    }
    if (!room) {
        link->abort();
        return;
    }
    makeLoopParts();
    auto *connection = new Connection(std::move(link), m_handler, m_check, m_log, m_maxBody, m_timing, &m_budget,
                                      m_deadlines, this);
    m_connections.push_back(connection);
    if (!peer.isLoopback())
        m_byPeer[peer].push_back(connection);
    // Told once the connection is gone: its address is kept here.
    connect(connection, &QObject::destroyed, this, [this, connection, peer] {
        forget(connection, peer);
        if (!m_waiting.empty()) {
            std::unique_ptr<Link> next = std::move(m_waiting.front());
            m_waiting.pop_front();
            accept(std::move(next));
        } else if (m_paused) {
            setAccepting(true);
        }
        emit connectionClosed();
    });
    connection->readArrived();
}

void Server::setTls(const QSslConfiguration &configuration)
{
    m_tls = configuration;
}

void Server::take(int descriptor, const QHostAddress &peer)
{
    if (!m_tls) {
        makeLoopParts();
        if (!m_poller->isValid()) {
            ::close(descriptor);
            return;
        }
        accept(std::make_unique<PlainLink>(descriptor, peer, m_poller));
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
    socket->startServerEncryption();
    accept(std::make_unique<TlsLink>(socket));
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
