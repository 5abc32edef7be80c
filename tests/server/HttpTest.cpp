// The shared HTTP server: reading requests and writing answers.

#include "server/http/Http.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTcpSocket>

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
};

TEST(HttpReaderTest, ReadsFramesAndRefuses)
{
    const std::vector<ReadCase> cases = {
        {"one request", "POST /v1/a?x=1 HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi", 0, 1, {}},
        {"two pipelined", "POST /a HTTP/1.1\r\nContent-Length: 1\r\n\r\nxGET /b HTTP/1.1\r\n\r\n", 0, 2, {}},
        {"body still coming", "POST /a HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", 0, 0, {}},
        {"continue", "POST /a HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n", 0, 0,
         "HTTP/1.1 100 Continue\r\n\r\n"},
        {"body past the cap", "POST /a HTTP/1.1\r\nContent-Length: 101\r\n\r\n", 413, 0, {}},
        {"chunked body", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501, 0, {}},
        {"bad length", "POST /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400, 0, {}},
        {"bad request line", "HELLO\r\n\r\n", 400, 0, {}},
        {"head too large", "GET / HTTP/1.1\r\nX: " + QByteArray(70 * 1024, 'a'), 431, 0, {}},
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
                if (requests == 1 && c.requests == 1) {
                    EXPECT_EQ(request->path, QStringLiteral("/v1/a"));
                    EXPECT_EQ(request->query, QStringLiteral("x=1"));
                    EXPECT_EQ(request->body, "hi");
                    EXPECT_TRUE(request->keepAlive);
                }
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
        client.write("POST /x HTTP/1.1\r\nAccept: text/event-stream\r\nContent-Length: 0\r\n\r\n");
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
    client.write("POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nonePOST /b HTTP/1.1\r\nContent-Length: 3\r\n\r\ntwo");
    QByteArray received;
    ASSERT_TRUE(waitUntil([&] {
        client.waitForReadyRead(10);
        received += client.readAll();
        return received.count("HTTP/1.1 200") == 2;
    }));
    EXPECT_LT(received.indexOf("\r\n\r\none"), received.indexOf("\r\n\r\ntwo"));
    EXPECT_EQ(client.state(), QAbstractSocket::ConnectedState);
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
    client.write("POST /slow HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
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
