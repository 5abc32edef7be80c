// The stand-in backend over real loopback sockets: Qt's own HTTP client (the
// one the program uses) and, where the bytes on the wire matter, a raw socket.

#include "tools/backend-standin/StandinServer.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <optional>

using namespace tarnbolt;
using namespace tarnbolt::standin;
using namespace std::chrono_literals;

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct HttpResult {
    // Stays 0 when the connection ended before any HTTP answer came.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    Headers headers;
    QByteArray body;

    // Returns the first header of that name, in any case. An absent header and an empty one both
    // give an empty array.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    // A body that does not parse becomes a null Json, so a comparison fails instead of the test
    // breaking off.
    Json json() const { return json::parse(body).value_or(Json()); }
};

// One POST through QNetworkAccessManager, run to its end on this thread's event loop.
HttpResult post(const QString &url, const Json &body, const Headers &headers = {})
{
    QNetworkAccessManager manager;
    // Keeps a proxy set up on the machine from taking the loopback requests.
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = manager.post(request, json::dump(body));

    HttpResult result;
    // Collects the body as it comes in. The lambda refers to locals of this function, so the reply
    // must not outlive it; it is deleted below before the return.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { result.body += reply->readAll(); });
    // Turning the event loop here is also what lets a server started with listen() on this thread
    // answer. A timeout is recorded as a failure, and the function still returns what has arrived.
    EXPECT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
    // Picks up bytes that no readyRead handler has taken yet; after a normal end this is often
    // nothing.
    result.body += reply->readAll();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->error();
    result.headers = reply->rawHeaderPairs();
    delete reply;
    return result;
}

Headers bearer(const QString &token)
{
    return {{"Authorization", "Bearer " + token.toUtf8()}};
}

// One request over a raw socket, read with blocking calls until the server
// closes the connection (or five quiet seconds pass): only a server on a
// thread of its own can answer.
QByteArray rawExchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(socket.waitForConnected(5000));
    socket.write(request);
    QByteArray received;
    // The wait returns false when the server closes or nothing comes for five seconds, and either
    // one ends the loop.
    while (socket.waitForReadyRead(5000))
        received += socket.readAll();
    return received + socket.readAll();
}

// Connection: close asks the server to hang up after its answer, so rawExchange() need not sit out
// its five quiet seconds. The length is counted in bytes, from the body as sent.
QByteArray rawPost(const QByteArray &path, const QByteArray &body)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n"
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// An HTTP answer taken apart by decodeChunked(). `sizes` holds what each chunk announced, so for a
// chunk cut short it can add up to more than `body` holds.
struct ChunkedBody {
    QByteArray head;
    std::vector<qsizetype> sizes; // of the chunks, in order
    QByteArray body;
    bool terminated = false;      // the closing zero-size chunk arrived
};

// Each chunk is a hexadecimal size, CRLF, the data and another CRLF. For "5\r\nevent\r\n" at
// position 0 the line ends at 1, the data starts at 3 and the next chunk at 1 + 2 + 5 + 2 = 10. A
// 17-byte chunk is announced as 11. Meant for answers with a complete head.
ChunkedBody decodeChunked(const QByteArray &wire)
{
    ChunkedBody decoded;
    qsizetype at = wire.indexOf("\r\n\r\n") + 4;
    decoded.head = wire.left(at);
    while (at < wire.size()) {
        const qsizetype lineEnd = wire.indexOf("\r\n", at);
        const qsizetype size = wire.mid(at, lineEnd - at).toLongLong(nullptr, 16);
        if (size == 0) {
            decoded.terminated = true;
            break;
        }
        decoded.sizes.push_back(size);
        // mid() stops at the end of the wire, so a chunk cut short gives the bytes that came. `at`
        // then lands past the end and the loop stops with `terminated` still false.
        decoded.body += wire.mid(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
    return decoded;
}

// The `instruction` member is what makes this body a "start" for agentKind().
const Json kStartBody = {{"instruction", "list my files"}, {"env", "Home folder: /home/me"}, {"screenControl", false},
                         {"answerButtons", true}, {"followUps", true}, {"modelChoice", "auto"}};

// An agent answer that asks for one tool call. Json::array keeps `calls` a list even with a single
// entry.
Json toolStep(const std::string &session)
{
    return {{"sessionId", session},
            {"step", {{"type", "tools"}, {"calls", Json::array({{{"id", "c1"}, {"name", "list_directory"}, {"args", {{"path", "~"}}}}})}}}};
}

} // namespace

TEST(StandinServer, AnswersAScriptedStepAndRecordsTheRequest)
{
    StandinServer server;
    server.addStep(Step::on("/v1/agent").named("start").kind("start").answer(Reply::json(toolStep("s1"))));
    ASSERT_TRUE(server.listen());
    EXPECT_EQ(server.baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(server.port()));

    // The step is scripted for the bare path and still matches, since the query is split off and
    // recorded apart.
    const HttpResult answer = post(server.baseUrl() + "/v1/agent?trace=1", kStartBody, bearer("t1"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), "application/json");
    EXPECT_EQ(answer.json(), toolStep("s1"));

    // Must hold before first() is called, which needs a non-empty list.
    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest request = server.requests().first();
    // The order counts from 0.
    EXPECT_EQ(request.order, 0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/agent");
    EXPECT_EQ(request.query, "trace=1");
    EXPECT_EQ(request.header("authorization"), "Bearer t1");
    EXPECT_EQ(request.bearerToken(), "t1");
    EXPECT_EQ(request.json(), kStartBody);
    EXPECT_EQ(request.agentKind(), "start");
    EXPECT_EQ(request.answeredBy, AnsweredBy::Step);
    EXPECT_EQ(request.stepName, "start");
    EXPECT_EQ(request.status, 200);
    EXPECT_TRUE(server.unusedSteps().isEmpty());
}

TEST(StandinServer, UsesStepsInOrderAndAnswersWhatNoStepMatchesWith500)
{
    StandinServer server;
    // Steps for the same path are spent in the order they were added: "first" answers two
    // requests, "second" the third, and the fourth finds nothing left.
    server.addStep(Step::on("/v1/agent").named("first").repeat(2).answer(Reply::json({{"n", 1}})));
    server.addStep(Step::on("/v1/agent").named("second").answer(Reply::json({{"n", 2}})));
    server.addStep(Step::on("/v1/generate").named("never used").answer(Reply::json({})));
    ASSERT_TRUE(server.listenInBackground());

    std::vector<int> answers;
    // A failed answer has no `n` and would show up as 0 in the list.
    for (int i = 0; i < 3; ++i)
        answers.push_back(post(server.baseUrl() + "/v1/agent", kStartBody).json().value("n", 0));
    EXPECT_EQ(answers, (std::vector<int>{1, 1, 2}));

    const HttpResult unmatched = post(server.baseUrl() + "/v1/agent", kStartBody);
    EXPECT_EQ(unmatched.status, 500);
    EXPECT_EQ(unmatched.json(), (Json{{"error", {{"message", "No scripted answer for POST /v1/agent."}}}}));
    ASSERT_EQ(server.unmatchedRequests().size(), 1);
    // Three requests were answered before it, so the unmatched one has order 3.
    EXPECT_EQ(server.unmatchedRequests().first().order, 3);
    EXPECT_EQ(server.unusedSteps(), QStringList{"never used"});
}

TEST(StandinServer, EventStreamGoesOutInTheScriptedPiecesAndArrivesWhole)
{
    const std::vector<Event> events = {{"text", Json{{"delta", "Hel"}}},
                                       {"text", Json{{"delta", "lo"}}},
                                       {"done", toolStep("s1")}};
    StandinServer server;
    // repeat() without a count leaves the step open for both requests below, the raw one and the
    // one through Qt.
    server.addStep(Step::on("/v1/agent").repeat().answer(Reply::events(events).inChunks({5, 17, 1}, 5ms)));
    ASSERT_TRUE(server.listenInBackground());

    // On the wire: one HTTP chunk per scripted piece, the rest in the last.
    const ChunkedBody wire = decodeChunked(rawExchange(server.port(), rawPost("/v1/agent", json::dump(kStartBody))));
    EXPECT_TRUE(wire.head.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(wire.head.contains("Content-Type: text/event-stream\r\n"));
    EXPECT_TRUE(wire.head.contains("Transfer-Encoding: chunked\r\n"));
    const QByteArray text = eventStreamText(events);
    // The scripted pieces take 5 + 17 + 1 = 23 bytes and the last chunk carries what remains. The
    // first event alone is 35 bytes long, so all three cuts fall inside it and a reader has to
    // join pieces before it can parse them.
    EXPECT_EQ(wire.sizes, (std::vector<qsizetype>{5, 17, 1, text.size() - 23}));
    EXPECT_EQ(wire.body, text);
    EXPECT_TRUE(wire.terminated);

    // Through Qt's HTTP client, as the program reads it.
    const HttpResult answer = post(server.baseUrl() + "/v1/agent", kStartBody, {{"Accept", "text/event-stream"}});
    EXPECT_EQ(answer.error, QNetworkReply::NoError);
    EXPECT_EQ(answer.body, text);
}

TEST(StandinServer, ScriptedFaultsReachTheClient)
{
    const QByteArray whole = json::dump(toolStep("s1"));
    // One scripted fault and what the client should see of it. An empty `header` or `error` skips
    // that check.
    struct Case {
        const char *name;
        Reply reply;
        int status;
        // Qt's client now and then finishes an answer cut mid-body without an
        // error (a race in Qt 6.4); there the short body is what counts.
        std::optional<QNetworkReply::NetworkError> error;
        QByteArray header; // name: value the answer must carry
        QByteArray body;   // what the client must have received
        int attempts = 1;  // requests the client makes
    };
    // Qt has no code of its own for 429, so it reports UnknownContentError, while 503 has one. The
    // first stream event is 34 bytes long, so a cut after 30 falls inside it and the expected text
    // needs only that event.
    const std::vector<Case> cases = {
        {"rate limited", Reply::error(429, "Slow down.").withHeader("Retry-After", "20"), 429,
         QNetworkReply::UnknownContentError, "Retry-After: 20", R"({"error":{"message":"Slow down."}})"},
        {"unavailable", Reply::error(503, "Busy."), 503, QNetworkReply::ServiceUnavailableError, {},
         R"({"error":{"message":"Busy."}})"},
        {"late", Reply::json(toolStep("s1")).after(60ms), 200, QNetworkReply::NoError, {}, whole},
        // Qt's HTTP client quietly resends once when a connection closes before any answer.
        {"closed before answer", Reply::closeConnection(), 0, QNetworkReply::RemoteHostClosedError, {}, {}, 2},
        {"closed mid-body", Reply::json(toolStep("s1")).cutAfter(10), 200, std::nullopt, {}, whole.left(10)},
        {"closed mid-stream", Reply::events({{"text", Json{{"delta", "Hi"}}}, {"done", toolStep("s1")}}).cutAfter(30),
         200, std::nullopt, {}, eventStreamText({{"text", Json{{"delta", "Hi"}}}}).left(30)},
    };

    StandinServer server;
    ASSERT_TRUE(server.listenInBackground());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The step is good for exactly the requests this case makes. One use too many would be
        // left over and answer the next case; one too few would give Qt's second try after a
        // closed connection a 500 instead of another close.
        server.addStep(Step::on("/v1/agent").repeat(c.attempts).answer(c.reply));
        // The server is shared by the cases, so requests are counted from here.
        const int before = server.requestCount();
        QElapsedTimer clock;
        clock.start();
        const HttpResult answer = post(server.baseUrl() + "/v1/agent", kStartBody);
        EXPECT_EQ(server.requestCount() - before, c.attempts);
        EXPECT_EQ(answer.status, c.status);
        if (c.error) {
            EXPECT_EQ(answer.error, *c.error);
        }
        EXPECT_EQ(answer.body, c.body);
        if (!c.header.isEmpty()) {
            // Splits at each colon, so an expected value must not contain one. "Retry-After: 20"
            // gives the name and " 20", which is trimmed.
            const QList<QByteArray> header = c.header.split(':');
            EXPECT_EQ(answer.header(header[0]), header[1].trimmed());
        }
        // The clock started before the request was sent, so the time measured includes the whole
        // delay. Only the lower bound is checked, as a slow machine may take longer.
        if (c.reply.delay > 0ms) {
            EXPECT_GE(clock.elapsed(), c.reply.delay.count());
        }
    }
    EXPECT_TRUE(server.unmatchedRequests().isEmpty());
}

TEST(StandinServer, CutAnswersCloseTheConnectionMidBody)
{
    const QByteArray whole = json::dump(toolStep("s1"));
    const std::vector<Event> events = {{"text", Json{{"delta", "Hi"}}}, {"done", toolStep("s1")}};
    StandinServer server;
    server.addStep(Step::on("/v1/agent").answer(Reply::json(toolStep("s1")).cutAfter(10)));
    server.addStep(Step::on("/v1/agent").answer(Reply::events(events).cutAfter(30)));
    server.addStep(Step::on("/v1/agent").answer(Reply::closeConnection()));
    ASSERT_TRUE(server.listenInBackground());
    // Without this header the client does not ask for a close, so the close below is the scripted
    // fault.
    const QByteArray request = rawPost("/v1/agent", json::dump(kStartBody)).replace("Connection: close\r\n", "");

    // The head promises the whole body; ten bytes of it come, then the close.
    const QByteArray cutJson = rawExchange(server.port(), request);
    EXPECT_TRUE(cutJson.contains("Content-Length: " + QByteArray::number(whole.size()) + "\r\n"));
    // The wire ends ten bytes after the blank line that closes the head, although Content-Length
    // gives the full size.
    EXPECT_TRUE(cutJson.endsWith("\r\n\r\n" + whole.left(10)));

    // The same request again gets the second step, then the third, as each step is used once.
    const ChunkedBody cutStream = decodeChunked(rawExchange(server.port(), request));
    EXPECT_EQ(cutStream.body, eventStreamText(events).left(30));
    // The closing zero-size chunk is how a client tells a whole stream from one that broke off, so
    // a cut stream must lack it.
    EXPECT_FALSE(cutStream.terminated);

    // Not even a status line is sent.
    EXPECT_EQ(rawExchange(server.port(), request), QByteArray());
}

TEST(StandinServer, HeldAnswerWaitsForRelease)
{
    StandinServer server;
    server.addStep(Step::on("/v1/active").answer(Reply::json({{"ok", true}}).held()));
    ASSERT_TRUE(server.listenInBackground());

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    // Declared after the manager, so the reply is destroyed first.
    std::unique_ptr<QNetworkReply> reply(manager.post(QNetworkRequest(QUrl(server.baseUrl() + "/v1/active")), QByteArray()));
    // A held request is counted as soon as it has come in. Without this wait, an unfinished reply
    // in the next check could just mean that the request was still on its way.
    ASSERT_TRUE(server.waitForRequests(1));
    // Here the timeout is the expected outcome: the 50 ms pass and the reply is still open.
    EXPECT_FALSE(test::waitUntil([&] { return reply->isFinished(); }, 50ms));

    server.releaseHeld();
    ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
}

TEST(StandinServer, DefaultScenarioRunsTheTwoStepSession)
{
    StandinServer server(Scenario::defaultScenario());
    ASSERT_TRUE(server.listen());

    const HttpResult registered = post(server.baseUrl() + "/v1/register", {{"deviceHash", "abc"}});
    ASSERT_EQ(registered.status, 200);
    EXPECT_TRUE(registered.json().value("isNew", false));
    const QString token = QString::fromStdString(registered.json().value("token", ""));
    // The token in the answer is the one the server has noted as issued, and the requests below
    // carry it.
    EXPECT_EQ(server.issuedTokens(), QStringList{token});

    const HttpResult started = post(server.baseUrl() + "/v1/agent", kStartBody, bearer(token));
    ASSERT_EQ(started.status, 200);
    const Json step = started.json()["step"];
    EXPECT_EQ(step["type"], "tools");
    EXPECT_EQ(step["calls"][0]["name"], "list_directory");
    EXPECT_EQ(step["calls"][0]["args"], (Json{{"path", "~"}}));

    // The second step sends back the session id and the call id from the first answer, as a client
    // does after running the tool.
    const Json send = {{"sessionId", started.json()["sessionId"]},
                       {"toolResults", Json::array({{{"id", step["calls"][0]["id"]}, {"output", "Desktop\nDocuments"}}})}};
    const HttpResult finished = post(server.baseUrl() + "/v1/agent", send, bearer(token));
    ASSERT_EQ(finished.status, 200);
    EXPECT_EQ(finished.json()["step"]["name"], "finish");
    // Its answers say where they come from, in every view that shows them.
    EXPECT_EQ(finished.json()["step"]["args"].value("summary", "").rfind("Stand-in backend: ", 0), 0u);

    // A client that asks for a stream gets the same session as events.
    Headers streaming = bearer(token);
    streaming.append(qMakePair(QByteArray("Accept"), QByteArray("text/event-stream")));
    const HttpResult streamed = post(server.baseUrl() + "/v1/agent", kStartBody, streaming);
    EXPECT_EQ(streamed.header("Content-Type"), "text/event-stream");
    EXPECT_TRUE(streamed.body.startsWith("event: text\ndata: {\"delta\":"));
    // The data of the last event is compared byte for byte with the earlier plain answer, so a
    // second start has to give the same session and call ids.
    EXPECT_TRUE(streamed.body.endsWith("event: done\ndata: " + json::dump(started.json()) + "\n\n"));
    EXPECT_TRUE(server.unmatchedRequests().isEmpty());
}

TEST(StandinServer, DefaultScenarioRefusesAMissingOrUnknownToken)
{
    StandinServer server(Scenario::defaultScenario());
    ASSERT_TRUE(server.listenInBackground());
    // Missing and unknown tokens are both refused with 401; the body is checked for the missing
    // one.
    const Json envelope = {{"error", {{"message", "Unknown or missing token."}}}};

    const HttpResult missing = post(server.baseUrl() + "/v1/agent", kStartBody);
    EXPECT_EQ(missing.status, 401);
    EXPECT_EQ(missing.json(), envelope);
    EXPECT_EQ(post(server.baseUrl() + "/v1/agent", kStartBody, bearer("made-up")).status, 401);
    EXPECT_EQ(post(server.baseUrl() + "/v1/active", {}, bearer("made-up")).status, 401);

    // Registering needs no token, and the one it returns opens both paths.
    const QString token = QString::fromStdString(post(server.baseUrl() + "/v1/register", {}).json()["token"]);
    EXPECT_EQ(post(server.baseUrl() + "/v1/agent", kStartBody, bearer(token)).status, 200);
    EXPECT_EQ(post(server.baseUrl() + "/v1/active", {}, bearer(token)).status, 200);

    // After a revocation the old token is refused, as after a restart of the backend.
    server.revokeTokens();
    EXPECT_EQ(post(server.baseUrl() + "/v1/agent", kStartBody, bearer(token)).status, 401);
    const QString fresh = QString::fromStdString(post(server.baseUrl() + "/v1/register", {}).json()["token"]);
    // If the new token equalled the revoked one, the check below could not show that registering
    // again is needed.
    EXPECT_NE(fresh, token);
    EXPECT_EQ(post(server.baseUrl() + "/v1/agent", kStartBody, bearer(fresh)).status, 200);

    // A token that a scripted registration hands out is as good as a built-in one.
    server.addStep(Step::on("/v1/register").answer(Reply::json({{"token", "scripted"}, {"isNew", false}})));
    post(server.baseUrl() + "/v1/register", {});
    EXPECT_EQ(post(server.baseUrl() + "/v1/agent", kStartBody, bearer("scripted")).status, 200);

    // Refused requests are recorded too. The first one sent had no token, so its record names the
    // token check as the one that answered.
    const QList<RecordedRequest> requests = server.requests();
    EXPECT_EQ(requests.first().answeredBy, AnsweredBy::TokenCheck);
    EXPECT_EQ(requests.first().status, 401);
}

TEST(StandinServer, ExecutableServesTheDefaultScenario)
{
    QProcess process;
    // Port 0 lets the system pick a free port, so runs side by side do not collide. The real port
    // is then known only from the line the program prints.
    process.start(QStringLiteral(TARNBOLT_STANDIN_EXECUTABLE), {QStringLiteral("--port"), QStringLiteral("0")});
    ASSERT_TRUE(process.waitForStarted());
    // Waits for a complete line, since output may arrive in parts and readLine() would return half
    // of it.
    ASSERT_TRUE(test::waitUntil([&] { return process.canReadLine(); }));
    const QString line = QString::fromUtf8(process.readLine()).trimmed();
    const QString prefix = QStringLiteral("tarnbolt-backend-standin: listening on http://127.0.0.1:");
    ASSERT_TRUE(line.startsWith(prefix)) << line.toStdString();

    const QString baseUrl = line.mid(line.indexOf(QStringLiteral("http://")));
    const HttpResult registered = post(baseUrl + "/v1/register", {{"deviceHash", "abc"}});
    EXPECT_EQ(registered.status, 200);
    // The 401 without a token shows that the program checks tokens when started with no scenario
    // argument.
    EXPECT_EQ(post(baseUrl + "/v1/agent", kStartBody).status, 401);

    // The program goes on serving, so it is killed, then waited for so that the QProcess is not
    // destroyed while it still runs.
    process.kill();
    process.waitForFinished();
}
