#pragma once

// The one HTTP/1.1 server of the repository, used by the agent service
// (tarnbolt-server) and by the stand-in of the client's tests.
//
// RequestReader takes a connection's bytes and hands back whole requests:
// a head of at most kMaxHeadBytes (32 KiB) and kMaxHeaderCount (100) header
// lines (past either: 431), bodies framed by Content-Length and no longer
// than the reader's body cap (a longer one is refused with 413 before it is
// read), "Expect: 100-continue" answered, chunked request bodies refused (501).
// The head is read strictly: lines end in CRLF; a bare CR or LF, a NUL, a
// folded header line, a space before a header's colon, a Content-Length that
// is not all digits or two that differ are refused with 400 (a bare LF as
// soon as it arrives), and the connection is closed. A head check, when
// given, sees each head before any of its body is read: it may refuse the
// request (a missing token) or lower the body cap for it.
//
// The wire helpers (responseHead, chunkFrame) write answers: a whole body
// with Content-Length, or a chunked body for streams of events.
//
// Server and Responder are the service side: the server reads requests on
// each connection, in order, and hands each to the handler with a Responder
// that writes its answer, at once or later, whole or as a stream. Writing to a
// connection the client has hung up on does nothing: Responder::isGone() tells
// a stream to stop. One request is answered at a time on a connection, and
// nothing more is read from it until that answer has gone out to the system
// (keep-alive; a client that sends ahead is held back by TCP, not by memory).
// A stream the client does not read is cut once kMostUnsentBytes wait.
//
// A refused request (4xx or 5xx before the handler saw it, a time-out) is
// answered and the connection closed without reading another byte of it: the
// answer goes out, the sending side is shut, and the connection is dropped
// kLingerTime later at the latest. A run of failures alike on a connection is
// logged as one line and one more with its count (RequestLog).
//
// Memory: a plain connection is its descriptor, its place in the server's
// lists of deadlines and what it has read (no socket object of Qt's, whose
// read buffer alone is 16 KiB once a byte arrived): about 2 KiB while
// waiting, so thousands of slow or idle clients cost megabytes, not hundreds.
// Time: the plain connections are watched through one epoll descriptor and
// their deadlines kept in lists by length, so the event loop watches a few
// descriptors and timers however many connections there are, and what a
// connection costs to take, read and close does not grow with their number.
// Time limits that fall together are acted on 64 at a time, 10 ms apart,
// with the other clients' bytes read between (3,000 slow heads that time out
// together are answered within half a second, and come back as spread). It reads at most
// kReadChunk at a time and no further than the part of the request it waits
// for (a head: up to its cap). A connection holds at most a head and one body
// (the cap) plus kReadChunk; all connections together hold at most the memory budget
// (setMemoryBudget; by default twice the body cap, at least 64 MiB) of
// requests not yet whole: a request that arrives past it is answered 503 and
// its connection closed.
//
// Time limits: a connection waiting for its next request is closed after the
// idle time (60 s); once the first byte of a request arrives, its head must be
// whole within kHeadTime (10 s, however slowly the bytes come), and a body
// that stops arriving for kBodyStallTime is given up (both answered 408).
// Connection caps: at most connectionsPerAddress() from one address (loopback
// peers, such as a reverse proxy, are not counted) and maxConnections() in
// all, by default half the descriptors left under the process's limit when it
// started listening (descriptors a parent left open count against it; at most
// kMostConnections). Newcomers are taken only while a reserve of descriptors
// stays free for the rest of the process; where it would not, a few of the
// oldest idle connections close and the cap comes down to what stays open.
// A new connection past an address's cap closes that address's oldest idle
// one (no request being answered: waiting, or still sending its head or
// body); when none is idle, the new one is closed. At the
// cap of all, a new connection closes the oldest one that lingers after a
// refusal or waits between requests (a kept-alive client opens another when
// it needs one), else the oldest idle one; when every connection has its
// request answered, the newcomer waits unread and the server stops accepting
// until a connection closes: newcomers wait in the listen backlog
// (kListenBacklog, 511) rather than being accepted and closed again at once.
// Connections are taken from the system by a thread of the server's own,
// which does nothing else: it takes every one waiting each time the listening
// socket is readable, and hands them to the server's thread in one go. The
// system's queue stays empty however busy that thread is (3,000 slow heads
// timing out together, their clients coming back at once), so no newcomer's
// handshake is dropped and retried a second later.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QBasicTimer>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tarnbolt::http {

class Link;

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
    QString who;           // who sent it, for the log; the head check may set it

    // The value of the first header with this name (names compare without case); empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // The token of an "Authorization: Bearer <token>" header; empty when there is none.
    QString bearerToken() const;
    // Whether the client asked for a stream of events ("Accept: text/event-stream").
    bool acceptsEventStream() const;
};

// A request the reader refuses: the answer to give. The connection is closed
// after it unless `keepOpen` (a refusal from the head check of a request
// without a body, which leaves nothing unread).
struct Refusal {
    Refusal(int status_, QByteArray message_) : status(status_), message(std::move(message_)) {}

    int status;
    QByteArray message;
    Headers headers; // sent with the answer (a Retry-After)
    bool keepOpen = false;
    bool keepAlive = false; // what the refused request allowed
    std::optional<Request> head; // the refused request's head, when it was read
};

// What the server's owner makes of a request's head before its body is read.
struct HeadVerdict {
    std::optional<Refusal> refusal; // answer this; the body is never read
    std::optional<qsizetype> maxBody; // a lower body cap for this request
    // The refusal closes the connection even when the request has no body
    // (a client to be slowed down gets no kept connection).
    bool close = false;
};
using HeadCheck = std::function<HeadVerdict(Request &head)>;
// Told of every answer once it is out: the request (its body empty; method
// and path empty when its head could not be read), the status (0: the client
// went before it was answered) and how long the answer took. On one
// connection, failures alike in a row (the same status of 400 or more, method
// and path) are told once: the first as it goes out, the others counted and
// told together in one more call, `repeats` > 0 (their count), once the run
// ends (another answer, or the connection goes).
using RequestLog =
    std::function<void(const Request &request, int status, std::chrono::milliseconds took, int repeats)>;

class RequestReader {
public:
    static constexpr qsizetype kMaxHeadBytes = 32 * 1024;
    static constexpr int kMaxHeaderCount = 100;

    explicit RequestReader(qsizetype maxBodyBytes, HeadCheck check = {})
        : m_maxBody(maxBodyBytes), m_check(std::move(check))
    {
    }

    void append(QByteArrayView bytes) { m_buffer.append(bytes); }
    // How many bytes the reader can use next: the rest of a head up to its
    // cap, or the rest of the awaited body (at least 1).
    qsizetype wanted() const;
    bool hasPendingBytes() const { return !m_buffer.isEmpty() || m_head.has_value(); }
    // The bytes held: the unread part of the buffer.
    qsizetype heldBytes() const { return m_buffer.size(); }
    // Lets go of what is held (the connection is closing).
    void discard()
    {
        m_buffer = QByteArray();
        m_head.reset();
    }
    // Where the reader is: between requests, inside a head, or inside a body.
    enum class Phase { idle, head, body };
    Phase phase() const;
    // Heads read from now on carry this peer.
    void setPeer(const QHostAddress &peer) { m_peer = peer; }

    struct NeedMore {
        QByteArray interim; // "100 Continue" to write now, or empty
    };
    // The next whole request, a refusal (the connection is to be closed after
    // it), or a wait for more bytes.
    std::variant<NeedMore, Request, Refusal> next();

private:
    std::variant<Request, Refusal> readHead(qsizetype headEnd);

    QByteArray m_buffer;
    qsizetype m_maxBody;
    HeadCheck m_check;
    QHostAddress m_peer;
    std::optional<Request> m_head; // read and accepted; its body is awaited
    qsizetype m_length = 0;        // the awaited body's length
    bool m_sentContinue = false;
    qsizetype m_scanned = 0; // how much of a head is known to hold no bare LF
};

QByteArray reasonPhrase(int status);
// The head of an answer. `contentLength` nothing: chunked. Framing headers in
// `headers` are dropped.
QByteArray responseHead(int status, const Headers &headers, std::optional<qsizetype> contentLength,
                        bool keepAlive);
QByteArray chunkFrame(const QByteArray &piece);
inline constexpr const char *kLastChunk = "0\r\n\r\n";

class Connection;
class Poller;
class Acceptor;

// The time limits of all of a server's connections: one list for each length
// of wait (idle, head, body stall, linger), each in the order its deadlines
// fall, and one timer for the earliest of them. Starting, moving and
// stopping a connection's deadline costs the same with ten connections or
// ten thousand (the event loop's own timers search their list to stop one).
class Deadlines : public QObject {
public:
    struct Entry {
        Connection *owner = nullptr;
        Entry *previous = nullptr;
        Entry *next = nullptr;
        qint64 due = 0; // the steady clock's milliseconds
        int lane = -1;  // -1: not running
    };

    using QObject::QObject;
    // (Re)starts `entry` to fall `wait` from now (at least 1 ms).
    void start(Entry &entry, std::chrono::milliseconds wait);
    void stop(Entry &entry);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct Lane {
        qint64 wait = 0;
        Entry *first = nullptr;
        Entry *last = nullptr;
    };
    // Sets the timer for the earliest deadline, not before `notBefore`.
    void arm(qint64 notBefore = 0);

    std::vector<Lane> m_lanes;
    QBasicTimer m_timer;
    qint64 m_armedFor = 0; // when m_timer fires, while it runs
};

// What all of a server's connections hold of requests not yet whole, and
// how much they may.
struct MemoryBudget {
    qsizetype limit = 0;
    qsizetype held = 0;
};

// How long a connection waits: for its next request (idle), for a head to be
// whole from its first byte, and for more of a body that stopped arriving.
struct Timing {
    std::chrono::milliseconds idle{std::chrono::seconds(60)};
    std::chrono::milliseconds head{std::chrono::seconds(10)};
    std::chrono::milliseconds bodyStall{std::chrono::seconds(10)};
};

// Writes one answer. Safe to keep after the connection is gone: it then
// writes nothing. Lives on the server's thread.
class Responder {
public:
    explicit Responder(QPointer<Connection> connection, std::function<void(int status)> ended = {})
        : m_connection(std::move(connection)), m_ended(std::move(ended))
    {
    }
    ~Responder();
    Responder(const Responder &) = delete;
    Responder &operator=(const Responder &) = delete;

    bool isGone() const;
    bool isFinished() const { return m_finished; }
    // Bytes written and not yet taken by the system.
    qint64 unsentBytes() const;
    // Runs `callback` (on `context`'s thread) when the client goes before the
    // answer is finished; at once when it is gone already.
    void whenGone(QObject *context, std::function<void()> callback);

    // A whole answer.
    void send(int status, const QByteArray &body, const QByteArray &contentType = "application/json",
              const Headers &extra = {});
    // A stream: the head, then pieces, then the end.
    void startStream(int status, const QByteArray &contentType, const Headers &extra = {});
    void write(const QByteArray &piece);
    void endStream();
    // Closes the connection without an answer (a server that went down
    // mid-request, as a test's fake plays it).
    void abandon();

private:
    void end(int status);

    QPointer<Connection> m_connection;
    std::function<void(int status)> m_ended;
    int m_status = 0;
    bool m_streaming = false;
    bool m_finished = false;
};

using Handler = std::function<void(const Request &, std::shared_ptr<Responder>)>;

class Connection : public QObject {
    Q_OBJECT
public:
    // A connection that has no request under way for `idleTime` is closed.
    Connection(std::unique_ptr<Link> link, Handler handler, HeadCheck check, RequestLog log, qsizetype maxBodyBytes,
               Timing timing, MemoryBudget *budget, Deadlines *deadlines, QObject *parent);
    ~Connection() override;

    // The most read from the system at a time, and read ahead while a
    // request is answered (to see the client hang up).
    static constexpr qsizetype kReadChunk = 16 * 1024;
    // An answer the client does not read may wait this long in the
    // connection; a stream past it is cut.
    static constexpr qsizetype kMostUnsentBytes = 8 * 1024 * 1024;
    // How long a refused connection stays half-open for its answer to be read.
    static constexpr std::chrono::seconds kLingerTime{1};

    bool isOpen() const;
    bool keepAlive() const { return m_keepAlive; }
    void writeBytes(const QByteArray &bytes);
    // Bytes written and not yet taken by the system.
    qint64 unsentBytes() const;
    // The answer is out: close, or read the next request.
    void answered(bool close);
    // No request of this connection is being answered.
    bool isIdle() const { return !m_answering; }
    // Waits for its next request with nothing of it read yet.
    bool isWaiting() const;
    // Refused: answered and closing, nothing more is read.
    bool isRefused() const { return m_refused; }
    // When it last became idle (the steady clock's milliseconds).
    qint64 idleSince() const { return m_idleSince; }
    QHostAddress peer() const { return m_peer; }
    // Reads what the client sent before the connection was taken: a new
    // client's request is read at once, not in its turn among the others'.
    void readArrived() { pull(); }
    // Closes at once (a cap made room for a newer connection).
    void drop();
    // Closes once the request being answered has its answer, at once when
    // none is (the server is shutting down).
    void closeAfterAnswer();

signals:
    // The client went, or the connection was closed.
    void gone();

private:
    friend class Deadlines;
    void startTimer(std::chrono::milliseconds wait) { m_deadlines->start(m_deadline, wait); }
    void stopTimer() { m_deadlines->stop(m_deadline); }
    // Takes what arrived, when a request may be read now, and reads requests.
    void pull();
    void readRequests();
    void refuse(const Refusal &refusal);
    // Answers with a refusal and closes without reading further.
    void refuseAndClose(int status, const QByteArray &message, bool keepAlive = false, const Headers &headers = {});
    void noteHeld();
    void rearm();
    void timedOut();
    void close();
    void announceGone(); // once
    // Tells the log of an answer, or counts it in the run of failures alike.
    void logAnswer(const Request &head, int status, std::chrono::milliseconds took);
    // Tells the log how many the run counted, and ends it.
    void endLogRun();
    void linkClosed();
    void written();
    // Reads again, once no request is answered and its answers are out.
    void resume();

    std::unique_ptr<Link> m_link;
    Deadlines *m_deadlines;
    Deadlines::Entry m_deadline;
    Timing m_timing;
    Handler m_handler;
    RequestLog m_log;
    RequestReader m_reader;
    QHostAddress m_peer;
    std::optional<RequestReader::Phase> m_timedPhase; // what the timer runs for
    qint64 m_idleSince = 0;
    bool m_answering = false;
    bool m_keepAlive = true;
    bool m_closing = false;
    bool m_refused = false; // answered and closing; nothing more is read
    bool m_goneSent = false;
    // The last failure logged on this connection and the answers alike since.
    struct LogRun {
        Request head;
        int status = 0;
        int repeats = 0;
    };
    std::optional<LogRun> m_logRun;
    MemoryBudget *m_budget;
    qsizetype m_held = 0; // this connection's part of the budget
};

class Server : public QTcpServer {
    Q_OBJECT
public:
    Server(Handler handler, qsizetype maxBodyBytes, QObject *parent = nullptr);
    ~Server() override;

    // Listens and starts taking connections (see above); close() stops both.
    // They stand for QTcpServer's own, which must not be called.
    bool listen(const QHostAddress &address = QHostAddress::Any, quint16 port = 0);
    void close();

    // Sees every request's head before its body is read (see HeadCheck).
    void setHeadCheck(HeadCheck check) { m_check = std::move(check); }
    // Told of every answer (see RequestLog).
    void setRequestLog(RequestLog log) { m_log = std::move(log); }

    // Serves TLS: every connection accepted from now on is encrypted with
    // this certificate and key, or closed when its handshake fails or has not
    // ended after kHandshakeTime.
    void setTls(const QSslConfiguration &configuration);
    static constexpr std::chrono::seconds kHandshakeTime{10};

    // How long a connection may wait for its next request before it is
    // closed (keep-alive clients open a new one when they need it).
    void setIdleTime(std::chrono::milliseconds idleTime) { m_timing.idle = idleTime; }
    // How long a head may take from its first byte, and a body may stall
    // (kHeadTime, kBodyStallTime); both are answered 408 and closed.
    void setHeadTime(std::chrono::milliseconds headTime) { m_timing.head = headTime; }
    void setBodyStallTime(std::chrono::milliseconds stallTime) { m_timing.bodyStall = stallTime; }
    static constexpr std::chrono::seconds kIdleTime{60};
    static constexpr std::chrono::seconds kHeadTime{10};
    static constexpr std::chrono::seconds kBodyStallTime{10};

    // The connection caps; 0 for the total: half the descriptors left under
    // the limit when the server started listening (at least 8, at most
    // kMostConnections).
    void setConnectionLimits(int perAddress, int total);
    static constexpr int kConnectionsPerAddress = 32;
    static constexpr int kMostConnections = 4096;
    int connectionsPerAddress() const { return m_perAddress; }
    int maxConnections() const;
    int connectionCount() const { return int(m_connections.size()); }
    // How many connections have a request being answered.
    int answeringCount() const;
    // Stops accepting, closes the connections without a request being
    // answered and the others once answered (shutting down).
    void drain();

    // What all connections may hold of requests not yet whole (see above).
    void setMemoryBudget(qsizetype bytes) { m_budget.limit = bytes; }
    qsizetype heldBytes() const { return m_budget.held; }
    static constexpr int kListenBacklog = 511;

    // A server configuration from a PEM certificate file (the server's
    // certificate first, then any intermediates) and a PEM key file (RSA or
    // EC, not encrypted) that only its owner may read. Nothing, with `error`
    // set, when they cannot be used.
    static std::optional<QSslConfiguration> tlsFromFiles(const QString &certificate, const QString &key,
                                                         QString *error);

signals:
    // A connection closed (its memory is given back).
    void connectionClosed();

private:
    // Takes what the acceptor took since it last told.
    void takeAccepted();
    void take(int descriptor, const QHostAddress &peer);
    void setAccepting(bool on);
    // Closes the oldest idle connection, of `peer` when given; false when none is idle.
    bool dropOldestIdle(const std::optional<QHostAddress> &peer);
    // Closes the oldest `candidate` of `among` (a lingering refused one first); false when there is none.
    bool dropOldest(const std::vector<Connection *> &among, const std::function<bool(const Connection &)> &candidate);
    // Takes a closing connection (from `peer`) out of the lists.
    void forget(Connection *connection, const QHostAddress &peer);
    // Closes the oldest connection waiting between requests or lingering
    // after a refusal; false when there is none.
    bool dropOldestWaiting();
    void accept(std::unique_ptr<Link> link);
    // The deadlines and the poller, made on the thread the server serves on.
    void makeLoopParts();

    Handler m_handler;
    HeadCheck m_check;
    RequestLog m_log;
    qsizetype m_maxBody;
    Timing m_timing;
    std::optional<QSslConfiguration> m_tls;
    int m_perAddress = kConnectionsPerAddress;
    int m_total = 0;
    // The descriptor limit less those open when listening started (at least
    // 1); 0 before, -1 without a limit.
    int m_descriptorRoom = 0;
    static int descriptorRoom();
    // The cap brought down by a shortage of descriptors; 0: not brought down.
    int m_shrunkCap = 0;
    // Closes a few of the oldest waiting or idle connections and brings the
    // cap down to what is left (the acceptor found too few descriptors free).
    void shed();
    MemoryBudget m_budget;
    // Made on the server's thread when the first connection comes.
    Deadlines *m_deadlines = nullptr;
    Poller *m_poller = nullptr;
    std::vector<Connection *> m_connections;
    // The connections of each address that counts against its cap (not loopback).
    QHash<QHostAddress, std::vector<Connection *>> m_byPeer;
    // At the cap of all with every connection answering: taken, not yet read.
    std::deque<std::unique_ptr<Link>> m_waiting;
    bool m_paused = false; // not accepting while some wait
    std::unique_ptr<Acceptor> m_acceptor; // while listening
};

} // namespace tarnbolt::http
