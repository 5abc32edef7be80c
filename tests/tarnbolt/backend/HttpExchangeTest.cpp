// What every backend call does through its HTTP exchange, against the
// stand-in backend over loopback: no redirect is followed (the token stays
// with the backend), an answer that never ends cannot hold a request or fill
// memory, and streamed text reaches a view at most once a frame.

#include "tarnbolt/backend/AgentTransport.h"
#include "tarnbolt/backend/BackendAPI.h"
#include "tarnbolt/backend/ErrorReports.h"
#include "tarnbolt/backend/HttpExchange.h"
#include "tarnbolt/backend/SocketReply.h"
#include "tarnbolt/backend/TextBatcher.h"
#include "tarnbolt/backend/URLError.h"

#include "util/Shared.h"
#include "platform/settings/SettingsStore.h"
#include "util/time/Clock.h"
#include "support/StandinFixture.h"
#include "support/TestSupport.h"
#include "tools/backend-standin/StandinServer.h"
#include "util/coro/KeptTask.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

namespace tarnbolt {
namespace {

using namespace std::chrono_literals;
using AgentAPI::Response;
using standin::Event;
using standin::Reply;
using standin::Step;

const QString kInvalidResponse = QStringLiteral("The AI service returned an invalid response.");
const QString kUnreachable = QStringLiteral("Tarnbolt couldn't reach its server. Check your connection and try again.");

// The text the user would see for how a call ended.
QString shown(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DescribedError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QStringLiteral("unexpected: ") + QString::fromUtf8(e.what());
    }
}

Json finalAnswer()
{
    return Json{{"sessionId", "s1"}, {"step", {{"type", "final"}, {"name", "finish"}, {"args", {{"summary", "Done."}}}}}};
}

Event textEvent(const std::string &delta)
{
    return Event{QStringLiteral("text"), Json{{"delta", delta}}};
}

// A server on another loopback address that only counts who comes: the
// place a hostile backend would send the client, with its token.
class ForeignServer {
public:
    ForeignServer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress(QStringLiteral("127.0.0.2")))) << m_server.errorString().toStdString();
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { received += socket->readAll(); });
            }
        });
    }
    QByteArray url(const char *path) const
    {
        return "http://127.0.0.2:" + QByteArray::number(m_server.serverPort()) + path;
    }

    int connections = 0;
    QByteArray received;

private:
    QTcpServer m_server;
};

class HttpExchangeTest : public ::testing::Test {
protected:
    // Runs `task` to its end; the text the user sees, or "ok".
    template <class T>
    static QString outcome(QCoro::Task<T> &&task)
    {
        try {
            test::run(std::move(task));
        } catch (...) {
            return shown(std::current_exception());
        }
        return QStringLiteral("ok");
    }

    test::StandinServices services;
    standin::StandinServer &server = services.server;
    platform::FakeClock &clock = services.fakeClock();
};

// ---------------------------------------------------------------------------
// Redirects

TEST_F(HttpExchangeTest, NoBackendCallFollowsARedirectAndTheTokenNeverLeaves)
{
    ForeignServer foreign;
    const auto redirect = [](int status, const QByteArray &location) {
        return Reply::raw(status, "Moved.", "text/plain").withHeader("Location", location);
    };
    const QByteArray sameOrigin = server.baseUrl().toUtf8() + "/v1/elsewhere";
    const struct {
        const char *name;
        Reply answer;
    } redirects[] = {
        {"302 to another host", redirect(302, foreign.url("/v1/agent"))},
        {"307 to another host, which keeps the method and body", redirect(307, foreign.url("/steal"))},
        {"301 to another host", redirect(301, foreign.url("/"))},
        {"302 to the same server", redirect(302, sameOrigin)},
    };
    const QString reportsFile = test::scratchDir() + QStringLiteral("/redirected-reports.json");
    const struct {
        const char *name;
        const char *path;
        std::function<QString()> call;
    } calls[] = {
        {"agent start", "/v1/agent",
         [] {
             return outcome(AgentAPI::start(QStringLiteral("tok"), QStringLiteral("Hi"), std::nullopt, false));
         }},
        {"streamed agent reply", "/v1/agent",
         [] {
             return outcome(AgentAPI::reply(QStringLiteral("tok"), QStringLiteral("s1"), QStringLiteral("Yes"),
                                            [](const QString &) {}));
         }},
        {"registration", "/v1/register", [] { return outcome(BackendAPI::registerDevice()); }},
        {"generation", "/v1/generate",
         [] { return outcome(AIRequest{QStringLiteral("tok")}.generate(QStringLiteral("Fill it"), std::nullopt, 90s)); }},
        {"activity ping", "/v1/active", [] { return outcome(BackendAPI::reportActive(QStringLiteral("tok"))); }},
        {"error reports", "/v1/reports",
         [&reportsFile] {
             QFile::remove(reportsFile);
             ErrorReporter reporter(reportsFile);
             reporter.record(ErrorReporter::Kind::agentError, std::nullopt, QStringLiteral("It broke."));
             test::run(reporter.flush(QStringLiteral("tok")));
             return reporter.queue().size() == 1 ? kInvalidResponse : QStringLiteral("the report was dropped");
         }},
    };
    for (const auto &r : redirects) {
        for (const auto &c : calls) {
            SCOPED_TRACE(std::string(r.name) + ", " + c.name);
            server.setScenario({});
            server.addStep(Step::on(c.path).answer(r.answer));
            const int before = server.requestCount();

            EXPECT_EQ(c.call(), kInvalidResponse);

            // Neither the other host nor another path of the same one hears of it.
            EXPECT_FALSE(test::waitUntil([&] { return foreign.connections > 0 || server.requestCount() > before + 1; },
                                         100ms));
            EXPECT_EQ(server.requestCount(), before + 1);
        }
    }
    EXPECT_EQ(foreign.connections, 0);
    EXPECT_FALSE(foreign.received.contains("tok"));
}

// ---------------------------------------------------------------------------
// Answers without end

// One streamed agent start whose text only counts: a stream without end
// must not be kept text by text here either.
struct EndlessCall {
    int texts = 0;
    qsizetype longest = 0;
    bool done = false;
    QString outcome;
    QCoro::Task<> running;

    void launch()
    {
        running = [](EndlessCall *self) -> QCoro::Task<> {
            const AgentAPI::TextHandler onText = [self](const QString &text) {
                ++self->texts;
                self->longest = std::max(self->longest, text.size());
            };
            try {
                QCoro::Task<Response> starting =
                    AgentAPI::start(QStringLiteral("tok"), QStringLiteral("Hi"), std::nullopt, false, onText);
                co_await kept(starting);
                self->outcome = QStringLiteral("answered");
            } catch (...) {
                self->outcome = shown(std::current_exception());
            }
            self->done = true;
        }(this);
    }
};

TEST_F(HttpExchangeTest, AStreamThatKeepsTricklingEndsFiveMinutesAfterItWentOutWithTheTimeOutsError)
{
    server.addStep(Step::on("/v1/agent").answer(Reply::events({textEvent("tick ")}).endlessly(5ms)));
    server.addStep(Step::on("/v1/agent").answer(Reply::json(finalAnswer())).repeat());

    EndlessCall call;
    call.launch();
    // Every half minute brings new text, so the no-progress time-out (two
    // minutes) never comes. A text seen after an advance may come from bytes
    // read before it on a busy machine, so the steps stay well inside it.
    for (int step = 1; step <= 9; ++step) {
        const int seen = call.texts;
        ASSERT_TRUE(test::waitUntil([&] { return call.texts > seen; }))
            << "step " << step << ", ended: " << call.done << " " << call.outcome.toStdString();
        clock.advance(30s);
    }
    const int seen = call.texts;
    ASSERT_TRUE(test::waitUntil([&] { return call.texts > seen; })) << call.outcome.toStdString();
    clock.advance(29s);
    EXPECT_FALSE(test::waitUntil([&] { return call.done; }, 100ms));
    clock.advance(1s);

    ASSERT_TRUE(test::waitUntil([&] { return call.done; }));
    EXPECT_EQ(call.outcome, kUnreachable);
    EXPECT_GT(call.texts, 5);
    // A stream that broke off after its head is not sent again.
    EXPECT_FALSE(test::waitUntil([&] { return server.requestCount() > 1; }, 100ms));
}

TEST_F(HttpExchangeTest, AStreamFasterThanItIsReadEndsAtItsCapWithTheUnreachableError)
{
    server.addStep(Step::on("/v1/agent").answer(Reply::events({textEvent(std::string(4096, 'x'))}).endlessly()));
    server.addStep(Step::on("/v1/agent").answer(Reply::json(finalAnswer())).repeat());

    EndlessCall call;
    call.launch();
    // The clock stands still, so no time-out can end it: only the cap.
    ASSERT_TRUE(test::waitUntil([&] { return call.done; }, 60s));
    EXPECT_EQ(call.outcome, kUnreachable);
    EXPECT_GT(call.texts, 0);
    EXPECT_FALSE(test::waitUntil([&] { return server.requestCount() > 1; }, 100ms));
}

// ---------------------------------------------------------------------------
// The HTTP/1.1 client

// A server that answers every connection with fixed bytes, a few at a time,
// then closes; it keeps what the client sent.
class CannedServer {
public:
    CannedServer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost)) << m_server.errorString().toStdString();
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                    received += socket->readAll();
                    if (!m_answering && received.contains("\r\n\r\n")) {
                        m_answering = true;
                        writeFrom(socket, 0);
                    }
                });
            }
        });
    }
    QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort()) + "/v1/x"; }

    QByteArray answer;
    qsizetype piece = 5;
    QByteArray received;

private:
    void writeFrom(QTcpSocket *socket, qsizetype at)
    {
        if (at >= answer.size()) {
            socket->disconnectFromHost();
            return;
        }
        socket->write(answer.mid(at, piece));
        socket->flush();
        QTimer::singleShot(1, socket, [this, socket, at] { writeFrom(socket, at + piece); });
    }

    QTcpServer m_server;
    bool m_answering = false;
};

TEST_F(HttpExchangeTest, TheClientReadsEveryFramingOfABodyAndTellsBrokenOnesApart)
{
    const QString lost = URLError::textFor(URLError::Code::networkConnectionLost);
    const QString unreadable = URLError::textFor(URLError::Code::unknown);
    struct Case {
        const char *name;
        QByteArray answer;
        QString outcome;
        qsizetype piece = 5;
    };
    const Case cases[] = {
        {"chunked, with an extension and a trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n6\r\n world\r\n0\r\nX-T: 1\r\n\r\n",
         "200 hello world"},
        {"an interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi",
         "200 hi"},
        {"bare line feeds and a folded header", "HTTP/1.1 404 Not Found\nContent-Length: 3\nX-A: a\n b\n\nnah",
         "404 nah"},
        {"until the server closes", "HTTP/1.1 200 OK\r\n\r\nall of it", "200 all of it"},
        {"no body for 204", "HTTP/1.1 204 No Content\r\n\r\n", "204 "},
        {"shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", lost},
        {"a chunk cut off", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", lost},
        {"no answer at all", "", lost},
        {"a head cut off", "HTTP/1.1 200 OK\r\nContent-Le", lost},
        {"a chunk size that is none", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", unreadable},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2, 3\r\n\r\nabc", unreadable},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", unreadable},
        {"a head without end", "HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(SocketReply::maximumHeadBytes + 10, 'a'),
         unreadable, 16 * 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CannedServer canned;
        canned.answer = c.answer;
        canned.piece = c.piece;
        HttpExchange::Request request;
        request.url = QUrl(QString::fromLatin1(canned.url()));
        request.token = QStringLiteral("tok");
        request.json = QByteArrayLiteral("{\"a\":1}");
        request.oneShotBody = true;
        HttpExchange exchange(request);
        QString outcome;
        try {
            test::run(exchange.head());
            const std::optional<QByteArray> body = test::run(exchange.readWhole());
            outcome = QString::number(exchange.status().value_or(0)) + u' ' + QString::fromLatin1(body.value_or("-"));
        } catch (const DescribedError &error) {
            outcome = error.description();
        }
        test::run(exchange.close());
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_TRUE(canned.received.startsWith("POST /v1/x HTTP/1.1\r\nHost: 127.0.0.1:")) << canned.received.constData();
        EXPECT_TRUE(canned.received.contains("\r\nAuthorization: Bearer tok\r\n"));
        EXPECT_TRUE(canned.received.endsWith("Content-Length: 7\r\nConnection: close\r\n\r\n{\"a\":1}"));
    }
}

// ---------------------------------------------------------------------------
// Streamed text to a view

TEST(TextBatcherTest, TheFirstTextGoesOnAtOnceAndTheNewestOfEachFrameAfterIt)
{
    QStringList shownTexts;
    TextBatcher batcher([&](const QString &text) { shownTexts.append(text); });
    const AgentAPI::TextHandler handler = batcher.handler();

    QString text;
    for (int i = 0; i < 1000; ++i) {
        text += u'x';
        handler(text);
    }
    // A thousand events in one frame: the first shows now, the last when the frame is over.
    EXPECT_EQ(shownTexts, QStringList{QStringLiteral("x")});
    ASSERT_TRUE(test::waitUntil([&] { return shownTexts.size() == 2; }));
    EXPECT_EQ(shownTexts.last(), text);
    EXPECT_FALSE(batcher.hasPending());

    // A flush hands on what waits at once, so a final answer shown next is not overwritten.
    handler(text + u'a');
    handler(text + u'b');
    batcher.flush();
    EXPECT_EQ(shownTexts.last(), text + u'b');
    EXPECT_FALSE(batcher.hasPending());
    const qsizetype afterFlush = shownTexts.size();
    EXPECT_FALSE(test::waitUntil([&] { return shownTexts.size() > afterFlush; }, 100ms));
}

TEST(TextBatcherTest, TextStillWaitingWhenTheBatcherGoesIsDropped)
{
    QStringList shownTexts;
    AgentAPI::TextHandler handler;
    {
        TextBatcher batcher([&](const QString &text) { shownTexts.append(text); });
        handler = batcher.handler();
        handler(QStringLiteral("a"));
        handler(QStringLiteral("ab"));
    }
    handler(QStringLiteral("abc")); // the handler outlives its batcher harmlessly
    EXPECT_FALSE(test::waitUntil([&] { return shownTexts.size() > 1; }, 100ms));
    EXPECT_EQ(shownTexts, QStringList{QStringLiteral("a")});
}

} // namespace
} // namespace tarnbolt
