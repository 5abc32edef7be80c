// The shared HTTP server: reading requests and writing answers.

#include "server/http/Http.h"

#include "server/TestDevice.h"

#include "support/TestSupport.h"

#include "util/json/Json.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <tuple>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tarnbolt::test {
namespace {

using namespace http;

struct ReadCase {
    const char *name;
    QByteArray bytes;
    int refusal;            // 0: none
    int requests;           // whole requests read before waiting or refusing
    QByteArray interim;     // what goes out while waiting
    bool closes = false;    // the requests read ask for the connection to close
};

TEST(HttpReaderTest, ReadsFramesAndRefuses)
{
    const std::vector<ReadCase> cases = {
        {"one request", "POST /v1/a?x=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi", 0, 1, {}},
        {"two pipelined", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nxGET /b HTTP/1.1\r\nHost: x\r\n\r\n", 0, 2, {}},
        {"body still coming", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc", 0, 0, {}},
        {"continue", "POST /a HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n", 0, 0,
         "HTTP/1.1 100 Continue\r\n\r\n"},
        {"body past the cap", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 101\r\n\r\n", 413, 0, {}},
        {"chunked body", "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 501, 0, {}},
        {"bad length", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n", 400, 0, {}},
        {"bad request line", "HELLO\r\n\r\n", 400, 0, {}},
        {"head too large", "GET / HTTP/1.1\r\nHost: x\r\nX: " + QByteArray(70 * 1024, 'a'), 431, 0, {}},
        {"a head just past its cap", "GET / HTTP/1.1\r\nHost: x\r\nX: " + QByteArray(33 * 1024, 'a') + "\r\n\r\n", 431, 0, {}},
        {"too many header fields", "GET / HTTP/1.1\r\nHost: x\r\n" + QByteArray("X: y\r\n").repeated(101) + "\r\n", 431, 0, {}},
        {"as many header fields as allowed",
         "POST /v1/a?x=1 HTTP/1.1\r\nHost: x\r\n" + QByteArray("X: y\r\n").repeated(98) + "Content-Length: 2\r\n\r\nhi", 0, 1, {}},
        // Refused as it comes: a head of bare LFs never ends in CRLFCRLF.
        {"a bare LF in an unfinished head", "GET /a HTTP/1.1\nHost: x\n", 400, 0, {}},
        {"a bare LF ending the request line", "GET /a HTTP/1.1\n", 400, 0, {}},
        {"bare LFs in a body are the body's", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n\n\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n", 0, 2,
         {}},
        // Framing a proxy in front could read otherwise: refused, never guessed.
        {"conflicting lengths", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nhi", 400, 0, {}},
        {"the same length twice", "POST /v1/a?x=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nhi", 0, 1,
         {}},
        {"a length with a sign", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: +2\r\n\r\nhi", 400, 0, {}},
        {"a list of lengths", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 2, 2\r\n\r\nhi", 400, 0, {}},
        {"a folded header line", "GET /a HTTP/1.1\r\nHost: x\r\nX-One: a\r\n Content-Length: 5\r\n\r\n", 400, 0, {}},
        {"a folded line with a tab", "GET /a HTTP/1.1\r\nHost: x\r\nX-One: a\r\n\tX-Two: b\r\n\r\n", 400, 0, {}},
        {"a bare CR in a header", "GET /a HTTP/1.1\r\nHost: x\r\nX-One: a\rContent-Length: 5\r\n\r\n", 400, 0, {}},
        {"a bare LF between headers", "GET /a HTTP/1.1\r\nHost: x\r\nX-One: a\nX-Two: b\r\n\r\n", 400, 0, {}},
        {"a NUL in a header", QByteArray("GET /a HTTP/1.1\r\nHost: x\r\nX-One: a\0b\r\n\r\n", sizeof "GET /a HTTP/1.1\r\nHost: x\r\nX-One: a\0b\r\n\r\n" - 1), 400, 0, {}},
        {"a space before the colon", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length : 2\r\n\r\nhi", 400, 0, {}},
        {"another protocol", "GET /a HTTP/2.0\r\n\r\n", 400, 0, {}},
        // Connection is a list of options, in one header or several.
        {"close among the options", "POST /v1/a?x=1 HTTP/1.1\r\nHost: x\r\nConnection: keep-alive, close\r\n"
                                    "Content-Length: 2\r\n\r\nhi", 0, 1, {}, true},
        {"close in a second header", "GET /a HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\nconnection: CLOSE\r\n\r\n",
         0, 1, {}, true},
        {"an option that only holds the word", "GET /a HTTP/1.1\r\nHost: x\r\nConnection: closed, x-close\r\n\r\n", 0, 1, {}},
        {"HTTP/1.0 closes", "GET /a HTTP/1.0\r\n\r\n", 0, 1, {}, true},
        // HTTP/1.1 names its host once.
        {"no Host", "GET /a HTTP/1.1\r\n\r\n", 400, 0, {}},
        {"two Hosts", "GET /a HTTP/1.1\r\nHost: x\r\nhost: y\r\n\r\n", 400, 0, {}},
        {"two Hosts in HTTP/1.0", "GET /a HTTP/1.0\r\nHost: x\r\nHost: x\r\n\r\n", 400, 0, {}},
        {"an empty Host", "GET /a HTTP/1.1\r\nHost:\r\n\r\n", 0, 1, {}},
        // No control character in the target, as it is or escaped.
        {"an escaped NUL", "GET /v1/a%00 HTTP/1.1\r\nHost: x\r\n\r\n", 400, 0, {}},
        {"an escaped line break in the query", "GET /a?x=%0d%0Aevil HTTP/1.1\r\nHost: x\r\n\r\n", 400, 0, {}},
        {"an escaped DEL", "GET /a%7F HTTP/1.1\r\nHost: x\r\n\r\n", 400, 0, {}},
        {"a raw DEL", "GET /a\x7f HTTP/1.1\r\nHost: x\r\n\r\n", 400, 0, {}},
        {"a raw tab", "GET /a\tb HTTP/1.1\r\nHost: x\r\n\r\n", 400, 0, {}},
        {"escapes of printable characters", "GET /a%41%20b%7e%2 HTTP/1.1\r\nHost: x\r\n\r\n", 0, 1, {}},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        RequestReader reader(100);
        reader.append(c.bytes);
        int requests = 0;
        int refusal = 0;
        QByteArray interim;
        for (;;) {
            auto next = reader.next();
            if (auto *request = std::get_if<Request>(&next)) {
                ++requests;
                if (requests == 1 && c.requests == 1 && request->path.startsWith(u"/v1/")) {
                    EXPECT_EQ(request->path, QStringLiteral("/v1/a"));
                    EXPECT_EQ(request->query, QStringLiteral("x=1"));
                    EXPECT_EQ(request->body, "hi");
                }
                EXPECT_EQ(request->keepAlive, !c.closes);
                continue;
            }
            if (auto *refused = std::get_if<Refusal>(&next))
                refusal = refused->status;
            else
                interim = std::get<RequestReader::NeedMore>(next).interim;
            break;
        }
        EXPECT_EQ(requests, c.requests);
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(interim, c.interim);
    }
}

// The head check sees the head before the body: its refusal comes without
// reading the body (no "100 Continue" either), and a lowered cap refuses a
// longer body with 413. A refused request without a body leaves the
// connection usable.
TEST(HttpReaderTest, TheHeadCheckComesBeforeTheBody)
{
    const HeadCheck check = [](Request &head) {
        HeadVerdict verdict;
        if (head.path == u"/small")
            verdict.maxBody = 4;
        else if (head.header("Authorization") != "Bearer good")
            verdict.refusal = Refusal{401, "register again"};
        return verdict;
    };
    RequestReader reader(1000, check);
    reader.append("POST /a HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 900\r\n\r\n");
    auto next = reader.next();
    ASSERT_TRUE(std::holds_alternative<Refusal>(next));
    EXPECT_EQ(std::get<Refusal>(next).status, 401);
    EXPECT_FALSE(std::get<Refusal>(next).keepOpen);

    RequestReader small(1000, check);
    small.append("POST /small HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\n");
    next = small.next();
    ASSERT_TRUE(std::holds_alternative<Refusal>(next));
    EXPECT_EQ(std::get<Refusal>(next).status, 413);

    RequestReader bodiless(1000, check);
    bodiless.append("GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer good\r\n\r\n");
    next = bodiless.next();
    ASSERT_TRUE(std::holds_alternative<Refusal>(next));
    EXPECT_TRUE(std::get<Refusal>(next).keepOpen);
    next = bodiless.next();
    ASSERT_TRUE(std::holds_alternative<Request>(next));
    EXPECT_EQ(std::get<Request>(next).path, QStringLiteral("/b"));
}

// Reads what arrives on `client` until the server closes it.
QByteArray readUntilClosed(QTcpSocket &client, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    QByteArray received;
    waitUntil(
        [&] {
            client.waitForReadyRead(10);
            received += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState;
        },
        limit);
    return received + client.readAll();
}

// A head that trickles in, a byte at a time, still has to be whole within the
// head time: bytes do not restart the clock. The answer is 408, then the
// connection closes; the time-out is logged once, with the client's address.
TEST(HttpServerTest, AHeadHasADeadlineThatBytesDoNotMove)
{
    Server server([](const Request &, std::shared_ptr<Responder> responder) { responder->send(200, "ok", "text/plain"); },
                  1024);
    server.setHeadTime(std::chrono::milliseconds(400));
    std::vector<std::pair<int, QHostAddress>> logged;
    server.setRequestLog([&](const Request &request, int status, std::chrono::milliseconds, int) {
        logged.emplace_back(status, request.peer);
    });
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(5000));
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [&] { client.write("X"); });
    client.write("GET /a HTTP/1.1\r\nHost: x\r\nX-Slow: ");
    trickle.start(50);
    const QByteArray received = readUntilClosed(client);
    EXPECT_EQ(client.state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(received.startsWith("HTTP/1.1 408 Request Timeout\r\n")) << received.toStdString();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, 408);
    EXPECT_EQ(logged[0].second, QHostAddress(QHostAddress::LocalHost));
}

// Every status line carries a phrase, a status of no registered meaning its class's.
TEST(HttpWireTest, EveryStatusHasAReasonPhrase)
{
    for (int status = 100; status < 600; ++status) {
        const QByteArray phrase = reasonPhrase(status);
        EXPECT_FALSE(phrase.isEmpty()) << status;
        EXPECT_NE(phrase, "Status") << status;
    }
    EXPECT_EQ(reasonPhrase(599), "Server Error");
}

// On one connection a run of failures alike (status, method, path) is
// logged as its first answer and one line with the count, once another
// answer comes or the connection goes; refusals from the head check alike.
TEST(HttpServerTest, FailuresAlikeOnAConnectionAreLoggedOnceWithTheirCount)
{
    Server server([](const Request &request, std::shared_ptr<Responder> responder) {
        responder->send(request.path == u"/bad" ? 400 : 200, "{}");
    }, 1024);
    server.setHeadCheck([](Request &head) {
        HeadVerdict verdict;
        if (head.path == u"/locked")
            verdict.refusal = Refusal{401, "register again"};
        return verdict;
    });
    std::vector<std::tuple<QString, int, int>> logged;
    server.setRequestLog([&](const Request &request, int status, std::chrono::milliseconds, int repeats) {
        logged.emplace_back(request.path, status, repeats);
    });
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(5000));
    const QByteArray bad = "POST /bad HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}";
    const QByteArray good = "GET /good HTTP/1.1\r\nHost: x\r\n\r\n";
    const QByteArray locked = "GET /locked HTTP/1.1\r\nHost: x\r\n\r\n";
    client.write(bad.repeated(5) + good + bad.repeated(3) + locked.repeated(4));
    QByteArray received;
    ASSERT_TRUE(waitUntil([&] {
        client.waitForReadyRead(10);
        received += client.readAll();
        return received.count("HTTP/1.1 ") == 13;
    })) << received.toStdString();
    // The last run is told when the client goes.
    using Line = std::tuple<QString, int, int>;
    EXPECT_EQ(logged.size(), 6u);
    client.disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 0; }));
    EXPECT_EQ(logged, (std::vector<Line>{{"/bad", 400, 0}, {"/bad", 400, 4}, {"/good", 200, 0}, {"/bad", 400, 0},
                                         {"/bad", 400, 2}, {"/locked", 401, 0}, {"/locked", 401, 3}}));
}

// A refused request's body is never read: the answer comes at once, then
// the end of the connection, while most of a large body is still unsent; the
// refusal is logged once, with the client's address, and the connection is
// let go.
TEST(HttpServerTest, ARefusedBodyIsNotRead)
{
    Server server([](const Request &, std::shared_ptr<Responder> responder) { responder->send(200, "ok", "text/plain"); },
                  qsizetype(1) << 30);
    server.setHeadCheck([](Request &) {
        HeadVerdict verdict;
        verdict.refusal = Refusal{401, "register again"};
        return verdict;
    });
    std::vector<std::pair<int, QHostAddress>> logged;
    server.setRequestLog([&](const Request &request, int status, std::chrono::milliseconds, int) {
        logged.emplace_back(status, request.peer);
    });
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(5000));
    constexpr qsizetype kBody = 100 * 1024 * 1024;
    qint64 sent = 0;
    QObject::connect(&client, &QTcpSocket::bytesWritten, [&sent](qint64 bytes) { sent += bytes; });
    client.write("POST /v1/agent HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(kBody) + "\r\n\r\n");
    client.write(QByteArray(kBody, 'x'));
    const QByteArray received = readUntilClosed(client);
    EXPECT_TRUE(received.startsWith("HTTP/1.1 401 ")) << received.left(200).toStdString();
    // What the system's buffers took is all the server let through.
    EXPECT_LT(sent, kBody / 2);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, 401);
    EXPECT_EQ(logged[0].second, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(server.heldBytes(), 0);
    // The client's end hides behind the body it sent: the connection still
    // goes once the linger time is over, and with it its descriptor.
    EXPECT_TRUE(waitUntil([&] { return server.connectionCount() == 0; }));
}

// While a request is answered nothing more is read from its connection,
// however much the client sends ahead; then the next request is read.
TEST(HttpServerTest, NothingIsReadWhileAnswering)
{
    std::vector<std::shared_ptr<Responder>> held;
    Server server([&](const Request &, std::shared_ptr<Responder> responder) { held.push_back(responder); },
                  qsizetype(1) << 30);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(5000));
    constexpr qsizetype kAhead = 64 * 1024 * 1024;
    client.write("GET /first HTTP/1.1\r\nHost: x\r\n\r\nPOST /second HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(kAhead)
                 + "\r\n\r\n");
    client.write(QByteArray(kAhead, 'x'));
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    QElapsedTimer sending;
    sending.start();
    waitUntil([&] { return sending.elapsed() > 500; });
    EXPECT_LT(server.heldBytes(), 2 * Connection::kReadChunk);
    EXPECT_GT(client.bytesToWrite(), kAhead / 2);
    held.front()->send(200, "one", "text/plain");
    EXPECT_TRUE(waitUntil([&] { return held.size() == 2; }, std::chrono::seconds(30)));
}

// Past the memory budget of all connections, a request still arriving is
// answered 503 and its connection closed; the others go on.
TEST(HttpServerTest, PastTheMemoryBudgetANewRequestIsRefused)
{
    Server server([](const Request &request, std::shared_ptr<Responder> responder) {
        responder->send(200, QByteArray::number(request.body.size()), "text/plain");
    }, 1024 * 1024);
    server.setMemoryBudget(256 * 1024);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(first.waitForConnected(5000));
    first.write("POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 200000\r\n\r\n" + QByteArray(150000, 'x'));
    ASSERT_TRUE(waitUntil([&] { return server.heldBytes() >= 150000; }));
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(second.waitForConnected(5000));
    second.write("POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 150000\r\n\r\n" + QByteArray(150000, 'y'));
    const QByteArray refused = readUntilClosed(second);
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 503 ")) << refused.left(200).toStdString();
    first.write(QByteArray(50000, 'x'));
    QByteArray answer;
    EXPECT_TRUE(waitUntil([&] {
        first.waitForReadyRead(10);
        answer += first.readAll();
        return answer.endsWith("200000");
    })) << answer.toStdString();
}

// One address may hold only so many connections: past the cap its oldest
// idle one goes, and a busy one is never closed for a newcomer.
TEST(HttpServerTest, OneAddressHoldsOnlySoManyConnections)
{
    const QHostAddress address = networkAddress();
    if (address.isNull())
        GTEST_SKIP() << "no network address to connect from";
    std::vector<std::shared_ptr<Responder>> held;
    Server server([&](const Request &, std::shared_ptr<Responder> responder) { held.push_back(responder); }, 1024);
    server.setConnectionLimits(4, 0);
    ASSERT_TRUE(server.listen(address, 0));
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    const auto open = [&] {
        auto client = std::make_unique<QTcpSocket>();
        client->connectToHost(address, server.serverPort());
        EXPECT_TRUE(client->waitForConnected(5000));
        clients.push_back(std::move(client));
        return clients.back().get();
    };
    // One busy connection, then slow heads.
    open()->write("GET /busy HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    for (int i = 0; i < 12; ++i) {
        open()->write("GET /slow HTTP/1.1\r\nHost: x\r\n");
        ASSERT_TRUE(waitUntil([&] { return server.connectionCount() <= 4; }));
    }
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return std::count_if(clients.begin(), clients.end(), [](const auto &c) {
                   return c->state() == QAbstractSocket::ConnectedState;
               }) == 4;
    }));
    // The busy one and the three newest are still there.
    EXPECT_EQ(clients[0]->state(), QAbstractSocket::ConnectedState);
    for (size_t i = 10; i < clients.size(); ++i)
        EXPECT_EQ(clients[i]->state(), QAbstractSocket::ConnectedState) << i;
    held.front()->send(200, "done", "text/plain");
    EXPECT_TRUE(waitUntil([&] {
        clients[0]->waitForReadyRead(10);
        return clients[0]->readAll().startsWith("HTTP/1.1 200");
    }));
}

// At the cap of all connections, with every one of them being answered, a
// newcomer is neither taken nor closed: it waits in the listen backlog and is
// served once a connection closes.
TEST(HttpServerTest, PastTheCapOfAllANewcomerWaitsUntilAConnectionCloses)
{
    std::vector<std::shared_ptr<Responder>> held;
    Server server([&](const Request &, std::shared_ptr<Responder> responder) { held.push_back(responder); }, 1024);
    server.setConnectionLimits(Server::kConnectionsPerAddress, 2);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 3; ++i) {
        auto client = std::make_unique<QTcpSocket>();
        client->connectToHost(QHostAddress::LocalHost, server.serverPort());
        ASSERT_TRUE(client->waitForConnected(5000)); // the system's backlog takes it
        client->write("GET /busy HTTP/1.1\r\nHost: x\r\n\r\n");
        clients.push_back(std::move(client));
        if (i < 2) {
            ASSERT_TRUE(waitUntil([&] { return held.size() == size_t(i) + 1; }));
        }
    }
    QElapsedTimer waited;
    waited.start();
    waitUntil([&] { return waited.elapsed() > 300; });
    EXPECT_EQ(held.size(), 2u);
    EXPECT_EQ(server.connectionCount(), 2);
    EXPECT_EQ(clients[2]->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(clients[2]->bytesAvailable(), 0);

    clients[0]->abort();
    ASSERT_TRUE(waitUntil([&] { return held.size() == 3; }));
    held.back()->send(200, "third", "text/plain");
    QByteArray answer;
    EXPECT_TRUE(waitUntil([&] {
        clients[2]->waitForReadyRead(10);
        answer += clients[2]->readAll();
        return answer.endsWith("third");
    })) << answer.toStdString();
}

// A slowloris under a small descriptor limit: a few hundred connections that
// never finish a head neither run the service out of descriptors nor keep a
// real client out. The real service, started with 128 descriptors, some of
// them already taken by descriptors its parent left open to it.
TEST(HttpServerTest, SlowHeadsUnderALowDescriptorLimitLeaveRoomForARealClient)
{
    // What this test's own runner leaves open to its children is added to
    // the limit, so that 128 are the service's and the test's.
    int leftOpen = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        const int fd = entry.toInt();
        const int flags = ::fcntl(fd, F_GETFD);
        leftOpen += fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC);
    }
    for (const int inherited : {0, 60}) {
        SCOPED_TRACE(inherited);
        QTemporaryDir data;
        QProcess service;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TARNBOLT_SERVER_DATA_DIR"), data.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), data.filePath(QStringLiteral("config")));
        service.setProcessEnvironment(environment);
        service.setChildProcessModifier([inherited, leftOpen] {
            const rlimit limit{rlim_t(128 + leftOpen), rlim_t(128 + leftOpen)};
            setrlimit(RLIMIT_NOFILE, &limit);
            for (int i = 0; i < inherited; ++i)
                ::open("/dev/null", O_RDONLY); // left open across exec, as a careless parent would
        });
        service.start(QStringLiteral(TARNBOLT_SERVER_EXECUTABLE), {QStringLiteral("--port"), QStringLiteral("0")});
        ASSERT_TRUE(service.waitForStarted(10000));
        QByteArray banner;
        ASSERT_TRUE(waitUntil([&] {
            service.waitForReadyRead(10);
            banner += service.readAllStandardOutput();
            return banner.contains('\n');
        }, std::chrono::seconds(20))) << banner.toStdString();
        const quint16 port = quint16(banner.mid(banner.lastIndexOf(':') + 1).trimmed().toUInt());
        ASSERT_NE(port, 0) << banner.toStdString();

        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 0; i < 300; ++i) {
            auto client = std::make_unique<QTcpSocket>();
            client->connectToHost(QHostAddress::LocalHost, port);
            client->write("POST /v1/register HTTP/1.1\r\nHost: x\r\n");
            slow.push_back(std::move(client));
        }
        QCoreApplication::processEvents();
        // What the service said, and whether it still runs, where the client got no answer.
        const auto said = [&] {
            return (service.state() == QProcess::Running ? std::string("running; ")
                                                         : "ended with " + std::to_string(service.exitCode()) + "; ")
                + service.readAllStandardError().right(2000).toStdString();
        };
        QTcpSocket real;
        real.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(real.waitForConnected(5000)) << real.errorString().toStdString() << "\n" << said();
        const QByteArray body = json::dump(Json{{"deviceHash", std::string(64, 'a')}, {"deviceSecret", std::string(64, 'b')}});
        real.write("POST /v1/register HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
                   + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray answer;
        EXPECT_TRUE(waitUntil([&] {
            real.waitForReadyRead(10);
            answer += real.readAll();
            return answer.contains("\r\n\r\n{");
        }, std::chrono::seconds(20))) << answer.toStdString() << "\n" << said();
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
        service.terminate();
        service.waitForFinished(10000);
    }
}

// An answer written after the client hung up goes nowhere and harms nothing;
// the responder tells a stream the client is gone.
TEST(HttpServerTest, WritingAfterTheClientLeftIsHarmless)
{
    std::shared_ptr<Responder> kept;
    Server server([&](const Request &, std::shared_ptr<Responder> responder) { kept = responder; }, 1024);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        ASSERT_TRUE(client.waitForConnected(5000));
        client.write("POST /x HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\nContent-Length: 0\r\n\r\n");
        ASSERT_TRUE(waitUntil([&] { return kept != nullptr; }));
        kept->startStream(200, "text/event-stream");
        kept->write(": hello\n\n");
        ASSERT_TRUE(waitUntil([&] { client.waitForReadyRead(10); return client.bytesAvailable() > 0; }));
        EXPECT_TRUE(client.readAll().startsWith("HTTP/1.1 200 OK\r\n"));
        client.abort();
    }
    ASSERT_TRUE(waitUntil([&] { return kept->isGone(); }));
    kept->write("event: text\ndata: {}\n\n");
    kept->endStream();
    EXPECT_TRUE(kept->isFinished());
}

// Keep-alive: two requests on one connection, answered in order.
TEST(HttpServerTest, KeepAliveAnswersInOrder)
{
    Server server([](const Request &request, std::shared_ptr<Responder> responder) {
        responder->send(200, request.body, "text/plain");
    }, 1024);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(5000));
    client.write("POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nonePOST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\ntwo");
    QByteArray received;
    ASSERT_TRUE(waitUntil([&] {
        client.waitForReadyRead(10);
        received += client.readAll();
        return received.count("HTTP/1.1 200") == 2;
    }));
    EXPECT_LT(received.indexOf("\r\n\r\none"), received.indexOf("\r\n\r\ntwo"));
    EXPECT_EQ(client.state(), QAbstractSocket::ConnectedState);
}

// The listening socket's backlog is nginx's 511 (or the system's cap, when
// that is lower), as `ss` reads it from the kernel: a burst of newcomers
// waits there while the service is busy rather than being refused.
TEST(HttpServerTest, TheListenBacklogIsNginxs)
{
    Server server([](const Request &, std::shared_ptr<Responder> responder) { responder->send(200, "", "text/plain"); },
                  1024);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-ltnH"), QStringLiteral("sport = :%1").arg(server.serverPort())});
    ASSERT_TRUE(ss.waitForFinished(10000)) << "ss (iproute2) did not run";
    // "LISTEN 0 511 127.0.0.1:PORT 0.0.0.0:*": the third column is the backlog.
    const QList<QByteArray> columns = ss.readAllStandardOutput().simplified().split(' ');
    ASSERT_GE(columns.size(), 4) << ss.readAllStandardError().toStdString();
    QFile cap(QStringLiteral("/proc/sys/net/core/somaxconn"));
    ASSERT_TRUE(cap.open(QIODevice::ReadOnly));
    EXPECT_EQ(columns[2].toInt(), std::min(511, cap.readAll().trimmed().toInt()));
}

// A burst of newcomers larger than the listen backlog, while the server's
// thread is busy with other work: every handshake completes at once (the
// server's own thread for taking connections empties the system's queue),
// none is dropped to be retried a second later, and each is served once the
// server's thread is free.
TEST(HttpServerTest, ABurstPastTheBacklogIsTakenWhileTheServerIsBusy)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    QFile cap(QStringLiteral("/proc/sys/net/core/somaxconn"));
    ASSERT_TRUE(cap.open(QIODevice::ReadOnly));
    const int burst = std::min(Server::kListenBacklog, cap.readAll().trimmed().toInt()) + 200;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < rlim_t(2 * burst + 100))
        GTEST_SKIP() << "the descriptor limit is too low for the burst";

    QThread thread;
    thread.start();
    QObject context;
    context.moveToThread(&thread);
    std::unique_ptr<Server> server;
    quint16 port = 0;
    QMetaObject::invokeMethod(&context, [&] {
        server = std::make_unique<Server>(
            [](const Request &, std::shared_ptr<Responder> responder) { responder->send(200, "ok", "text/plain"); },
            1024);
        if (server->listen(QHostAddress::LocalHost, 0))
            port = server->serverPort();
    }, Qt::BlockingQueuedConnection);
    ASSERT_NE(port, 0);
    const auto end = qScopeGuard([&] {
        QMetaObject::invokeMethod(&context, [&] { server.reset(); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    });

    // The server's thread is kept busy until the burst has been looked at.
    std::atomic<bool> busy{true};
    QMetaObject::invokeMethod(&context, [&] {
        while (busy)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }, Qt::QueuedConnection);
    std::vector<int> clients;
    const auto closeAll = qScopeGuard([&] {
        busy = false;
        for (int fd : clients)
            ::close(fd);
    });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < burst; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        clients.push_back(fd);
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    }
    // A handshake dropped at a full queue is retried only after a second:
    // these must complete while the server's thread is still busy.
    std::vector<pollfd> watched;
    for (int fd : clients)
        watched.push_back({fd, POLLOUT, 0});
    const auto connected = [&] {
        ::poll(watched.data(), nfds_t(watched.size()), 10);
        return std::all_of(watched.begin(), watched.end(), [](const pollfd &p) { return p.revents & POLLOUT; });
    };
    EXPECT_TRUE(waitUntil(connected, std::chrono::seconds(10)));
    const auto waiting = std::count_if(watched.begin(), watched.end(), [](const pollfd &p) { return !(p.revents & POLLOUT); });
    EXPECT_EQ(waiting, 0) << "of " << burst << " handshakes";
    busy = false;

    // Each is served once the thread is free.
    const QByteArray request = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    for (int fd : clients)
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    int answered = 0;
    for (int fd : clients) {
        pollfd readable{fd, POLLIN, 0};
        char head[16] = {};
        if (::poll(&readable, 1, 20000) == 1 && ::recv(fd, head, 15, 0) > 0 && QByteArray(head).startsWith("HTTP/1.1 200"))
            ++answered;
    }
    EXPECT_EQ(answered, burst);
}

// A connection with no request under way is closed after the idle time; one
// whose answer is still being worked on is not, however long it takes.
TEST(HttpServerTest, IdleConnectionsCloseButNotWhileAnswering)
{
    std::shared_ptr<Responder> kept;
    Server server([&](const Request &, std::shared_ptr<Responder> responder) { kept = responder; }, 1024);
    server.setIdleTime(std::chrono::milliseconds(50));
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(5000));
    client.write("POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return kept != nullptr; }));
    // Many idle times pass while the answer is worked on.
    QElapsedTimer working;
    working.start();
    waitUntil([&] { return working.elapsed() > 400; });
    EXPECT_EQ(client.state(), QAbstractSocket::ConnectedState);
    EXPECT_FALSE(kept->isGone());

    kept->send(200, "done", "text/plain");
    QByteArray received;
    EXPECT_TRUE(waitUntil([&] {
        client.waitForReadyRead(10);
        received += client.readAll();
        return client.state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_TRUE(received.startsWith("HTTP/1.1 200 OK\r\n")) << received.toStdString();
    EXPECT_TRUE(received.endsWith("\r\n\r\ndone")) << received.toStdString();
}

} // namespace
} // namespace tarnbolt::test
