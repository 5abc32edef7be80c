// The agent transport against the stand-in backend over loopback sockets:
// the requests it makes, when it resends and how long it waits first, and how
// every failure ends. All waits run on a fake clock.

#include "support/BackendErrorNames.h"
#include "tarnbolt/backend/AgentTransport.h"
#include "tarnbolt/backend/HttpExchange.h"
#include "tarnbolt/backend/URLError.h"

#include "util/Shared.h"
#include "platform/settings/SettingsStore.h"
#include "util/time/Clock.h"
#include "util/paths/AppPaths.h"
#include "tools/backend-standin/StandinServer.h"

#include "WirePrinters.h"
#include "support/TestSupport.h"
#include "util/coro/KeptTask.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <sys/utsname.h>

namespace tarnbolt {
namespace {

using namespace std::chrono_literals;
using AgentAPI::Response;
using AgentAPI::TextHandler;
using AgentAPI::ToolResult;
using platform::FakeClock;
using standin::Event;
using standin::Reply;
using standin::Step;
using ms = std::chrono::milliseconds;

// The expected outcomes are written exactly as describe() prints them: the kind of exception, a
// colon, then its text or code name. A reworded user message therefore fails each table row that
// expects it.
const QString kExpired = QStringLiteral("AgentError: That conversation expired. Please ask again.");
const QString kOffline = QStringLiteral("AgentError: You're offline. Connect to the internet and try again.");
const QString kUnreachable =
    QStringLiteral("AgentError: Tarnbolt couldn't reach its server. Check your connection and try again.");
const QString kUnauthorized = QStringLiteral("TarnboltError: Tarnbolt needs to reconnect. Please try again.");
const QString kCouldNotFinish = QStringLiteral("TarnboltError: Tarnbolt couldn't finish that. Please try again.");
const QString kInvalidURL = QStringLiteral("TarnboltError: The AI endpoint is invalid.");
const QString kBadResponse = QStringLiteral("TarnboltError: The AI service returned an invalid response.");
// For a DecodingError only its kind is compared, so the parser's own wording may change without
// touching the tables.
const QString kMalformed = QStringLiteral("DecodingError: dataCorrupted");
const QString kMissing = QStringLiteral("DecodingError: keyNotFound");
const QString kLost = QStringLiteral("URLError: networkConnectionLost");
const QString kCancelled = QStringLiteral("CancellationError");
// Call::outcome() writes "session " before the session id of a response, and finalAnswer() uses
// "s1" unless told otherwise, which together give this text.
const QString kAnswered = QStringLiteral("session s1");

// Turns a caught exception into one comparable line. It rethrows the pointer and lets the catch
// clauses choose by type, so the pointer must hold an exception. A new error type of the client
// needs its own clause above the one for std::exception, or its outcome reads "unexpected".
QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AgentError &e) {
        return "AgentError: " + e.description();
    } catch (const TarnboltError &e) {
        return "TarnboltError: " + e.description();
    } catch (const DecodingError &e) {
        return QStringLiteral("DecodingError: ") + test::kindName(e.kind());
    } catch (const URLError &e) {
        return QStringLiteral("URLError: ") + test::codeName(e.code());
    } catch (const CancellationError &) {
        return kCancelled;
    } catch (const std::exception &e) {
        // The prefix occurs in none of the expected texts, so an exception of a foreign type fails
        // the comparison and still shows what it said.
        return QStringLiteral("unexpected: ") + QString::fromUtf8(e.what());
    }
}

// The smallest answer these tests count as a success. The same object serves as the body of a
// plain JSON answer and as the payload of the done event, so both ways of answering end in the
// same outcome.
Json finalAnswer(const char *sessionId = "s1")
{
    return Json{{"sessionId", sessionId}, {"step", {{"type", "final"}, {"name", "finish"}, {"args", {{"summary", "Done."}}}}}};
}

Reply answered()
{
    return Reply::json(finalAnswer());
}

// A 429 with an optional Retry-After. std::nullopt leaves the header out altogether, which is
// another case than a header with an unreadable value, though both lead to the 3 s wait.
Reply tooMany(std::optional<QByteArray> retryAfter, const QString &message = QStringLiteral("Slow down."))
{
    Reply reply = Reply::error(429, message);
    if (retryAfter)
        reply.withHeader("Retry-After", *retryAfter);
    return reply;
}

// Carries one piece of text only. The client joins the pieces before it calls the handler, so the
// events "Hel" and "lo" are expected as the texts "Hel" and "Hello".
Event textEvent(const char *delta)
{
    return Event{QStringLiteral("text"), Json{{"delta", delta}}};
}

Event doneEvent()
{
    return Event{QStringLiteral("done"), finalAnswer()};
}

// One call on its way: its text callbacks and how it ended. The coroutine
// writes into state it shares with the Call, and a Call that goes while its
// call still runs (a test that stopped at a failed assertion) cancels it and
// lets it end, so that nothing of one test runs on into the next.
class Call {
public:
    Call() = default;
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;
    // A finished call needs nothing more. Otherwise the cancellation goes out through the token,
    // so it reaches only a call that was started with token(), and the wait is limited to 5 s so
    // that a call that ignores it cannot block the whole run.
    ~Call()
    {
        if (m_state->done)
            return;
        m_cancel.cancel();
        test::waitUntil([state = m_state] { return state->done; }, 5s);
    }

    // The handler holds the shared state and not the Call, so a text that arrives late still has a
    // list to go to after the Call is gone.
    TextHandler handler() const
    {
        return [state = m_state](const QString &text) { state->texts.append(text); };
    }
    platform::CancellationToken token() const { return m_cancel.token(); }

    // Takes over the task and records how it ends. Call it once per Call: a second launch would
    // write into the same state and replace the task held in m_running.
    void launch(QCoro::Task<Response> task)
    {
        // The task and the state are passed as parameters on purpose. Parameters are moved into
        // the coroutine's frame, while captures would stay in the lambda object, a temporary that
        // is gone at the end of this statement although the coroutine may still be suspended.
        m_running = [](QCoro::Task<Response> inner, std::shared_ptr<State> state) -> QCoro::Task<> {
            try {
                state->response = co_await kept(inner);
            } catch (...) {
                // Every exception ends here and becomes data, so a failing call shows up as an
                // outcome to compare and not as an exception that leaves the coroutine.
                state->error = std::current_exception();
            }
            // Set last, after the response or the error is in place, so whoever sees done as true
            // can ask for outcome() at once.
            state->done = true;
        }(std::move(task), m_state);
    }

    bool done() const { return m_state->done; }
    const QStringList &texts() const { return m_state->texts; }
    // For use after done() is true. Before that neither a response nor an error is there, and
    // describe() needs an error to rethrow.
    QString outcome() const
    {
        return m_state->response ? "session " + m_state->response->sessionId : describe(m_state->error);
    }

private:
    // Held by the Call, by its coroutine and by each handler given out. It lives as long as the
    // last of them.
    struct State {
        QStringList texts;
        std::optional<Response> response;
        std::exception_ptr error;
        bool done = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    platform::CancellationSource m_cancel;
    QCoro::Task<> m_running;
};

void launch(Call &call, QCoro::Task<Response> task)
{
    call.launch(std::move(task));
}

// The network manager of the agent calls, watched: counts the requests whose
// body went out whole. Its count rises in the same signal that tells the
// client of that progress, so a test that waits for it knows the client has
// taken note before the test moves the clock.
class UploadWatchingManager final : public QNetworkAccessManager {
public:
    // Counts requests, not signals: a request and its resend make 2.
    int uploaded = 0;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *body) override
    {
        QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, body);
        // One flag for each reply, so that a repeated signal with everything sent does not count
        // the same request twice. It sits behind a shared pointer because the lambda is not
        // mutable and could not change a flag captured by value.
        auto counted = std::make_shared<bool>(false);
        // Connected before the caller gets the reply, so the count is already watching when the
        // client makes its own connections.
        connect(reply, &QNetworkReply::uploadProgress, this, [this, counted](qint64 sent, qint64 total) {
            // A signal that reports 0 of 0 bytes would also satisfy sent == total, so the total
            // has to be above zero for the body to count as sent.
            if (!*counted && total > 0 && sent == total) {
                *counted = true;
                ++uploaded;
            }
        });
        return reply;
    }
};

class AgentTransportTest : public ::testing::Test {
protected:
    // Starts the loopback server and points the client at it through the environment, which wins
    // over the setting and the built-in URL. If the server cannot listen, the assertion ends the
    // test before a call could go anywhere else.
    void SetUp() override
    {
        ASSERT_TRUE(server.listenInBackground()) << server.errorString().toStdString();
        qputenv("TARNBOLT_BASE_URL", server.baseUrl().toUtf8());
    }
    void TearDown() override { qunsetenv("TARNBOLT_BASE_URL"); }

    // A start whose text, when `streaming`, goes to `call`.
    QCoro::Task<Response> start(const Call &call, bool streaming = false)
    {
        // The arguments that do not matter here are fixed. An empty TextHandler means that no
        // stream is asked for, so `streaming` decides between the two ways of answering. The token
        // belongs to `call`, which lets its destructor stop the request.
        return AgentAPI::start(QStringLiteral("tok"), QStringLiteral("List my home folder"), std::nullopt, false,
                               streaming ? call.handler() : TextHandler{}, call.token());
    }

    // Whether the client is waiting to resend. The time-out watch, the only
    // other sleep, runs only while a request is out.
    bool waitingToResend() const
    {
        // The count is checked first, so back() is read only when a sleep has been asked for.
        // Telling the two sleeps apart by length works because the waits before a resend end at 20
        // s, far below the time-out.
        return clock->pendingSleeps() == 1 && clock->requestedSleeps().back() != AgentAPI::requestTimeout;
    }

    // Runs the call to its end, skipping each wait before a resend at once.
    void finish(Call &call)
    {
        // Each round ends in one of two states, finished or waiting to resend, and the second is
        // left by moving the clock by exactly the wait asked for. After a 429 with Retry-After 7
        // the clock jumps 7 s, and the loop then waits for the second request to end.
        while (!call.done()) {
            if (!test::waitUntil([&] { return call.done() || waitingToResend(); })) {
                // Recorded as a failure with a return, so the loop cannot run for ever on a call
                // that neither ends nor sleeps.
                ADD_FAILURE() << "the call hangs";
                return;
            }
            // The wait above may have ended because the call is done. In that case the last sleep
            // may be the time-out watch, and moving the clock by it would shift the time for
            // nothing.
            if (!call.done())
                clock->advance(clock->requestedSleeps().back());
        }
    }

    // The waits the client asked the clock for since `from`, without the time-out watch.
    std::vector<ms> resendWaits(size_t from = 0) const
    {
        // The clock's list grows through the whole test, so a table test notes its size before
        // each row and passes it as `from`. A row with one resend may leave 120 s, 2 s, 120 s in
        // the list, of which only the 2 s is returned.
        std::vector<ms> waits;
        const auto &all = clock->requestedSleeps();
        for (size_t i = from; i < all.size(); ++i) {
            if (all[i] != AgentAPI::requestTimeout)
                waits.push_back(all[i]);
        }
        return waits;
    }

    // The override owns the clock through the unique_ptr made in the next line. This raw pointer
    // only lets the tests move it, and it has to be declared first because the override is
    // initialised from it.
    FakeClock *clock = new FakeClock;
    platform::SharedOverride<platform::Clock> clockOverride{std::unique_ptr<platform::Clock>(clock)};
    // Settings in memory, owned by the override below like the clock, so the stored settings of
    // the user neither influence a test nor get changed by one.
    platform::SettingsStore *settings = new platform::MemorySettingsStore;
    platform::SharedOverride<platform::SettingsStore> settingsOverride{std::unique_ptr<platform::SettingsStore>(settings)};
    standin::StandinServer server;
};

// ---------------------------------------------------------------------------
// The answers of the service, one table

TEST_F(AgentTransportTest, EveryAnswerEndsAsTheRulesSayAfterTheRightResendsAndWaits)
{
    const QString cut = QStringLiteral("URLError or short body");
    // One row is one call. `answers` may hold one more than the call should use: in the 503 row an
    // answer stands ready, and the expected single request proves that the client did not come for
    // it.
    struct Case {
        const char *name;
        std::vector<Reply> answers; // one per request, in order
        bool streaming;
        QString outcome;
        int requests;
        std::vector<ms> waits;
        // What the handler got, call by call. Each entry is the whole text up to then, and the
        // list stays empty for an answer that is not a stream.
        QStringList texts = {};
    };
    // Read together, the rows show one resend counter for the whole call. A 429 is resent while
    // fewer than two resends were made; a 500, a 502 or a connection closed before any answer only
    // when none was made. So 500, 429, answer takes three requests, while 429, 500 stops after
    // two. Once the head of a 2xx or the start of a stream has arrived, nothing is resent, as the
    // request may already have had its effect on the session.
    const Case cases[] = {
        {"401", {Reply::error(401, "Who?")}, false, kUnauthorized, 1, {}},
        {"404", {Reply::error(404, "Gone.")}, false, kExpired, 1, {}},
        {"404 after a stream was asked for", {Reply::error(404, "Gone.")}, true, kExpired, 1, {}},
        {"400 with the error envelope", {Reply::error(400, "Bad instruction.")}, false,
         "TarnboltError: Bad instruction.", 1, {}},
        {"418 without an envelope", {Reply::raw(418, "<html>teapot</html>", "text/html")}, false, kCouldNotFinish, 1,
         {}},
        {"429 Retry-After 0.5 waits 1 s", {tooMany("0.5"), answered()}, false, kAnswered, 2, {1s}},
        {"429 Retry-After 45 waits 20 s", {tooMany("45"), answered()}, false, kAnswered, 2, {20s}},
        {"429 Retry-After 7 waits 7 s", {tooMany("7"), answered()}, false, kAnswered, 2, {7s}},
        {"429 without Retry-After waits 3 s", {tooMany(std::nullopt), answered()}, false, kAnswered, 2, {3s}},
        {"429 with an HTTP date waits 3 s", {tooMany("Wed, 21 Oct 2026 07:28:00 GMT"), answered()}, false, kAnswered,
         2, {3s}},
        {"429 with a negative wait waits 1 s", {tooMany("-30"), answered()}, false, kAnswered, 2, {1s}},
        {"429 with a huge wait waits 20 s", {tooMany("1e400"), answered()}, false, kAnswered, 2, {20s}},
        {"429 with NaN waits 3 s", {tooMany("nan"), answered()}, false, kAnswered, 2, {3s}},
        {"three 429s: two resends, then the third message",
         {tooMany("2", "first"), tooMany("2", "second"), tooMany("2", "third")}, false, "TarnboltError: third", 3,
         {2s, 2s}},
        {"503 is never resent", {Reply::error(503, "Busy."), answered()}, false, "TarnboltError: Busy.", 1, {}},
        {"502 twice: one resend", {Reply::error(502, "a"), Reply::error(502, "b")}, false, "TarnboltError: b", 2,
         {1500ms}},
        {"500, then an answer", {Reply::error(500, "a"), answered()}, false, kAnswered, 2, {1500ms}},
        {"429, then a 500 that is not resent", {tooMany("2"), Reply::error(500, "Broken.")}, false,
         "TarnboltError: Broken.", 2, {2s}},
        {"500, then 429 resent once more", {Reply::error(500, "a"), tooMany("2"), answered()}, false, kAnswered, 3,
         {1500ms, 2s}},
        {"500, then two 429s: the counter is spent",
         {Reply::error(500, "a"), tooMany("2"), tooMany("2", "last")}, false, "TarnboltError: last", 3,
         {1500ms, 2s}},
        {"closed before any answer, then an answer", {Reply::closeConnection(), answered()}, false, kAnswered, 2,
         {1500ms}},
        {"closed before any answer twice", {Reply::closeConnection(), Reply::closeConnection()}, false, kUnreachable,
         2, {1500ms}},
        {"2xx JSON that does not decode", {Reply::json(Json{{"step", {{"type", "final"}}}})}, false, kMissing, 1, {}},
        {"2xx JSON cut mid-body is not resent", {answered().cutAfter(12)}, false, kLost, 1, {}},
        {"an error body cut mid-body is not resent", {Reply::error(500, "Broken.").cutAfter(5)}, false, kLost, 1, {}},
        {"2xx event stream without a callback, read whole as JSON",
         {Reply::raw(200, json::dump(finalAnswer()), "text/event-stream")}, false, kAnswered, 1, {}},
        {"2xx event stream without a callback that is no JSON", {Reply::events({textEvent("Hi"), doneEvent()})},
         false, kMalformed, 1, {}},
        {"2xx JSON when a stream was asked for: no text", {answered()}, true, kAnswered, 1, {}, {}},
        {"a stream hands over the whole text so far", {Reply::events({textEvent("Hel"), textEvent("lo"), doneEvent()})},
         true, kAnswered, 1, {}, {"Hel", "Hello"}},
        {"a stream's media type has parameters",
         {Reply::events({textEvent("Hi"), doneEvent()}).withHeader("Content-Type", "text/event-stream; charset=utf-8")},
         true, kAnswered, 1, {}, {"Hi"}},
        {"an error event is not resent",
         {Reply::events({textEvent("a"), Event{"error", Json{{"error", "x"}, {"status", 401}}}}), answered()}, true,
         kUnauthorized, 1, {}, {"a"}},
        {"a stream that ends without done is not resent", {Reply::events({textEvent("a")}), answered()}, true,
         kUnreachable, 1, {}, {"a"}},
        {"a stream cut mid-way is not resent",
         {Reply::events({textEvent("a"), doneEvent()}).cutAfter(40), answered()}, true, kUnreachable, 1, {}, {"a"}},
        {"429 before a stream", {tooMany("4"), Reply::events({textEvent("Hi"), doneEvent()})}, true, kAnswered, 2, {4s},
         {"Hi"}},
    };

    // Measures real time beside the fake clock. The expected waits of the table add up to 81 s, so
    // a client that really slept through them would go well past the limit checked at the end.
    QElapsedTimer elapsed;
    elapsed.start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the last row left behind. An answer that was rightly not fetched would
        // otherwise be served to the next row.
        server.setScenario({});
        for (const Reply &answer : c.answers)
            server.addStep(Step::on("/v1/agent").answer(answer));
        // The server and the clock count on through all rows, so each row compares the differences
        // from here.
        const int requestsBefore = server.requestCount();
        const size_t sleepsBefore = clock->requestedSleeps().size();

        Call call;
        launch(call, start(call, c.streaming));
        finish(call);

        EXPECT_EQ(call.outcome(), c.outcome);
        EXPECT_EQ(call.texts(), c.texts);
        // Compares the order as well as the lengths: a 500 followed by a 429 must give 1500 ms and
        // then 2 s.
        EXPECT_EQ(resendWaits(sleepsBefore), c.waits);
        // A request that should not have been made has arrived by the time the server is idle.
        ASSERT_TRUE(server.waitUntilIdle());
        EXPECT_EQ(server.requestCount() - requestsBefore, c.requests);
    }
    // The 20 s waits and the rest took no real time.
    EXPECT_LT(elapsed.elapsed(), 20'000);
    // A request that finds no step left lands in this list, for example a third try after two
    // closed connections. It covers all rows at once, since a request to any other path would show
    // up here too.
    EXPECT_TRUE(server.unmatchedRequests().isEmpty());
}

// ---------------------------------------------------------------------------
// Broken and hostile answers

// A text event whose payload is written as it stands.
Event rawEvent(const char *name, const QByteArray &payload)
{
    // Building the Json from a string makes a string value and parses nothing. That is how a
    // payload such as an object cut off after its first key can be sent, which a real Json object
    // could not express.
    return Event{QString::fromLatin1(name), Json(payload.toStdString())};
}

TEST_F(AgentTransportTest, BrokenAndHostileAnswersEndInTheirErrorTextsWithoutCrashOrResend)
{
    // Past what the client reads of a whole answer, however well-formed.
    const QByteArray huge(40 * 1024 * 1024, 'x');
    const QByteArray hugeAnswer = "{\"sessionId\":\"s1\",\"step\":{\"type\":\"final\",\"args\":\"" + huge + "\"}}";
    const QByteArray hugeEnvelope = "{\"error\":{\"message\":\"" + huge + "\"}}";
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so the id cannot be decoded although
    // the JSON around it is complete.
    const QByteArray badUtf8 = "{\"sessionId\":\"s\xff\xfe\",\"step\":{\"type\":\"final\"}}";
    // The brackets are balanced, 100,000 opened and as many closed, so depth is the point of this
    // body. A parser that goes one call deeper for each bracket could run out of stack here, and
    // the test would crash instead of failing.
    const QByteArray deep = "{\"sessionId\":\"s1\",\"step\":{\"type\":\"final\",\"args\":" + QByteArray(100'000, '[')
        + QByteArray(100'000, ']') + "}}";
    Reply twoRetryAfters = tooMany("2"); // Qt joins them: "2, 5" is no number
    twoRetryAfters.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("5")));
    struct Case {
        const char *name;
        std::vector<Reply> answers;
        bool streaming;
        QString outcome;
        int requests;
        std::vector<ms> waits = {};
        QStringList texts = {};
    };
    // The same damage ends differently by place. Invalid UTF-8 spoils a whole JSON answer, but in
    // a stream's delta it turns into U+FFFD and the call goes on. A text line of 9 MB is passed
    // over and the next text still arrives, whereas a broken done event ends the call. An error
    // body that cannot be used gives the general message, and a 429 is resent by its header alone,
    // whatever its body holds.
    const Case cases[] = {
        {"2xx HTML", {Reply::raw(200, "<html>hi</html>", "text/html")}, false, kMalformed, 1},
        {"2xx empty body", {Reply::raw(200, "", "application/json")}, false, kMalformed, 1},
        {"2xx JSON with invalid UTF-8", {Reply::raw(200, badUtf8, "application/json")}, false, kMalformed, 1},
        {"2xx JSON nested past any sense", {Reply::raw(200, deep, "application/json")}, false, kMalformed, 1},
        {"2xx answer of 40 MB", {Reply::raw(200, hugeAnswer, "application/json")}, false, kMalformed, 1},
        {"2xx answer of 40 MB in pieces", {Reply::raw(200, hugeAnswer, "application/json").inChunks({1024})}, false,
         kMalformed, 1},
        {"400 envelope of 40 MB", {Reply::raw(400, hugeEnvelope, "application/json")}, false, kCouldNotFinish, 1},
        {"400 envelope with invalid UTF-8",
         {Reply::raw(400, "{\"error\":{\"message\":\"bad \xc3\"}}", "application/json")}, false, kCouldNotFinish, 1},
        {"2xx head, then the connection closes", {answered().cutAfter(0), answered()}, false, kLost, 1},
        {"a stream's head, then the connection closes", {Reply::events({doneEvent()}).cutAfter(0), answered()}, true,
         kUnreachable, 1},
        {"a stream cut inside the done line", {Reply::events({textEvent("a"), doneEvent()}).cutAfter(45), answered()},
         true, kUnreachable, 1, {}, {"a"}},
        {"a stream with invalid UTF-8 in a delta",
         {Reply::events({rawEvent("text", "{\"delta\":\"a\xff\"}"), doneEvent()})}, true, kAnswered, 1, {},
         {QStringLiteral("a\uFFFD")}},
        {"a stream whose done is no JSON", {Reply::events({rawEvent("done", "{\"sessionId\":"), doneEvent()})}, true,
         kMalformed, 1},
        {"a stream whose error is no JSON", {Reply::events({rawEvent("error", "oops"), doneEvent()})}, true,
         kCouldNotFinish, 1},
        {"a stream with a 9 MB text line",
         {Reply::events({rawEvent("text", "{\"delta\":\"" + QByteArray(9 * 1024 * 1024, 'y') + "\"}"), textEvent("b"),
                         doneEvent()})},
         true, kAnswered, 1, {}, {"b"}},
        {"429 with 4,000 digits of Retry-After", {tooMany(QByteArray(4000, '9')), answered()}, false, kAnswered, 2,
         {20s}},
        {"429 with Retry-After -inf", {tooMany("-inf"), answered()}, false, kAnswered, 2, {1s}},
        {"429 with a byte beyond ASCII", {tooMany("7\xff"), answered()}, false, kAnswered, 2, {3s}},
        {"429 with two Retry-After headers", {twoRetryAfters, answered()}, false, kAnswered, 2, {3s}},
        {"429 with a body of 40 MB", {Reply::raw(429, huge, "application/json").withHeader("Retry-After", "2"), answered()},
         false, kAnswered, 2, {2s}},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.setScenario({});
        for (const Reply &answer : c.answers)
            server.addStep(Step::on("/v1/agent").answer(answer));
        const int requestsBefore = server.requestCount();
        const size_t sleepsBefore = clock->requestedSleeps().size();

        Call call;
        launch(call, start(call, c.streaming));
        finish(call);

        // The rows with an extra answered() would end as kAnswered after a wrong resend, so the
        // outcome alone already gives that away. The waits and the request count then say where it
        // happened.
        EXPECT_EQ(call.outcome(), c.outcome);
        EXPECT_EQ(call.texts(), c.texts);
        EXPECT_EQ(resendWaits(sleepsBefore), c.waits);
        ASSERT_TRUE(server.waitUntilIdle());
        EXPECT_EQ(server.requestCount() - requestsBefore, c.requests);
    }
}

// ---------------------------------------------------------------------------
// Failures before any answer that no loopback socket gives

// A reply that ends at once with `error`, without an HTTP head.
class HeadlessReply final : public QNetworkReply {
public:
    // Sets up a reply that is already decided but not yet reported: the ending is left to the
    // event loop. No status code is ever set, which is what makes it headless.
    HeadlessReply(const QNetworkRequest &request, NetworkError error, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        // Marks the device as open for reading. A closed one would answer the client's reads with
        // a warning.
        QIODevice::open(QIODevice::ReadOnly);
        // The zero timer runs only after control is back in the event loop, when the client has
        // the reply and has connected to it. Signals sent from the constructor would reach nobody.
        // With `this` as context, the timer is dropped if the reply is deleted first.
        QTimer::singleShot(0, this, [this, error] {
            if (error != NoError) {
                // The error is stored before it is announced, so a slot that asks the reply for
                // error() gets the right one.
                setError(error, QStringLiteral("failure %1").arg(int(error)));
                Q_EMIT errorOccurred(error);
            }
            // The same order as above: isFinished() has to be true by the time finished() is
            // received.
            setFinished(true);
            Q_EMIT finished();
        });
    }
    // QNetworkReply demands an implementation. There is no transfer to stop, as the reply ends by
    // itself in the next round of the event loop.
    void abort() override {}

protected:
    // -1 tells the reader that no data will come, so the body is empty in every case.
    qint64 readData(char *, qint64) override { return -1; }
};

class HeadlessManager final : public QNetworkAccessManager {
public:
    // Given to each reply this manager makes, so a resend meets the same failure as the first
    // request.
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int requests = 0;

protected:
    QNetworkReply *createRequest(Operation, const QNetworkRequest &request, QIODevice *) override
    {
        ++requests;
        // The manager is the parent, so a reply that nobody deletes goes with it at the end of the
        // row.
        return new HeadlessReply(request, error, this);
    }
};

TEST_F(AgentTransportTest, FailuresBeforeAnyAnswerAreMappedAndOnlyTheTransientOnesResent)
{
    struct Case {
        QNetworkReply::NetworkError error;
        QString outcome;
        int requests;
        std::vector<ms> waits;
    };
    // Three groups. Errors that mean there is no network end at once as offline. Errors that may
    // pass are resent once after 1500 ms and, failing again, end as unreachable. An unknown host,
    // a failed TLS handshake and an unknown error give the same message but are not worth a second
    // try.
    const Case cases[] = {
        {QNetworkReply::TemporaryNetworkFailureError, kOffline, 1, {}},
        {QNetworkReply::NetworkSessionFailedError, kOffline, 1, {}},
        {QNetworkReply::BackgroundRequestNotAllowedError, kOffline, 1, {}},
        {QNetworkReply::RemoteHostClosedError, kUnreachable, 2, {1500ms}},
        {QNetworkReply::TimeoutError, kUnreachable, 2, {1500ms}},
        {QNetworkReply::ConnectionRefusedError, kUnreachable, 2, {1500ms}},
        {QNetworkReply::ContentReSendError, kUnreachable, 2, {1500ms}},
        {QNetworkReply::HostNotFoundError, kUnreachable, 1, {}},
        {QNetworkReply::SslHandshakeFailedError, kUnreachable, 1, {}},
        {QNetworkReply::UnknownNetworkError, kUnreachable, 1, {}},
        {QNetworkReply::NoError, kBadResponse, 1, {}}, // an answer, but not HTTP
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.error));
        HeadlessManager manager;
        manager.error = c.error;
        // Declared after the manager, so it is undone before the manager it points to is
        // destroyed.
        AgentAPI::NetworkManagerOverride useIt(manager);
        const size_t sleepsBefore = clock->requestedSleeps().size();

        Call call;
        launch(call, start(call));
        finish(call);

        EXPECT_EQ(call.outcome(), c.outcome);
        EXPECT_EQ(manager.requests, c.requests);
        EXPECT_EQ(resendWaits(sleepsBefore), c.waits);
    }
    // Proves that the override took every request. Had one gone through the usual manager, it
    // would have arrived at this server.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AgentTransportTest, ARefusedConnectionIsResentOnceThenUnreachable)
{
    // Listens only to have the system pick a free port, then closes it again. A connection to that
    // port is refused, without a fixed number that some other program might be using.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    // Replaces the address that SetUp put there. The client reads the variable for the call below,
    // and TearDown removes it.
    qputenv("TARNBOLT_BASE_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(port));

    Call call;
    launch(call, start(call));
    finish(call);
    EXPECT_EQ(call.outcome(), kUnreachable);
    EXPECT_EQ(resendWaits(), std::vector<ms>{1500ms});
}

TEST_F(AgentTransportTest, ABaseURLThatIsNoHTTPURLSendsNothing)
{
    struct Case {
        const char *baseUrl;
        QString outcome;
    };
    // The first three cannot be made into a usable URL: a space in the host, a bracket left open,
    // no scheme. The last one is a URL in good order but not an HTTP one, and so it ends in a
    // different error.
    const Case cases[] = {
        {"http://exa mple.com", kInvalidURL},
        {"http://[::1", kInvalidURL},
        {"no-scheme", kInvalidURL},
        {"file:///tmp", kBadResponse},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baseUrl);
        qputenv("TARNBOLT_BASE_URL", c.baseUrl);
        Call call;
        launch(call, start(call));
        finish(call);
        EXPECT_EQ(call.outcome(), c.outcome);
    }
    // The server of the fixture is running all the while, so a client that fell back to it would
    // be noticed here.
    EXPECT_EQ(server.requestCount(), 0);
}

// ---------------------------------------------------------------------------
// The time-out

TEST_F(AgentTransportTest, ARequestWithoutAnswerTimesOutAfter120sAndIsResentOnce)
{
    struct Case {
        const char *name;
        Reply second;
        QString outcome;
    };
    // The first request is always left without an answer, so a row only needs to say what becomes
    // of the second.
    const Case cases[] = {
        {"time-out, then an answer", answered(), kAnswered},
        {"two time-outs", answered().held(), kUnreachable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.setScenario({});
        server.addStep(Step::on("/v1/agent").answer(answered().held()));
        server.addStep(Step::on("/v1/agent").answer(c.second));
        const int requestsBefore = server.requestCount();
        const size_t sleepsBefore = clock->requestedSleeps().size();
        // The upload is progress: the clock moves only once the client has seen it end.
        UploadWatchingManager manager;
        AgentAPI::NetworkManagerOverride useIt(manager);

        Call call;
        launch(call, start(call));
        // Two conditions before the clock may move: the server has the request, and the client has
        // seen its upload end. Moving it earlier would let the upload count as progress afterwards
        // and push the time-out further away.
        ASSERT_TRUE(server.waitForRequests(requestsBefore + 1));
        ASSERT_TRUE(test::waitUntil([&] { return manager.uploaded == 1; }));
        // Goes to one millisecond before the limit, and the last millisecond follows separately.
        // Together the two steps pin the time-out to its exact length.
        clock->advance(AgentAPI::requestTimeout - 1ms);
        // A short stretch of real time in which the event loop runs. A time-out that came too
        // early would need it to end the call and be noticed in the next line.
        QTest::qWait(20);
        ASSERT_FALSE(call.done());
        clock->advance(1ms);

        ASSERT_TRUE(test::waitUntil([&] { return waitingToResend(); }));
        // The time-out uses the fixed delay, as there is no Retry-After to read. finish() is not
        // used in this test because it would skip this wait unseen.
        EXPECT_EQ(clock->requestedSleeps().back(), AgentAPI::resendDelay);
        clock->advance(AgentAPI::resendDelay);
        ASSERT_TRUE(server.waitForRequests(requestsBefore + 2));
        // In the first row the answer may end the call right away. In the second the upload has to
        // be over first, for the same reason as with the first request.
        ASSERT_TRUE(test::waitUntil([&] { return call.done() || manager.uploaded == 2; }));
        // Waits 200 ms of real time for an answer. If none comes, this is the row whose second
        // request is held too, and a full time-out is needed to end it.
        if (!test::waitUntil([&] { return call.done(); }, 200ms))
            clock->advance(AgentAPI::requestTimeout);
        ASSERT_TRUE(test::waitUntil([&] { return call.done(); }));

        EXPECT_EQ(call.outcome(), c.outcome);
        EXPECT_EQ(server.requestCount() - requestsBefore, 2);
        // Two time-out watches ran as well, but resendWaits() leaves them out, so exactly one wait
        // remains.
        EXPECT_EQ(resendWaits(sleepsBefore), std::vector<ms>{AgentAPI::resendDelay});
        // Lets go of the answers still held back, so that the next row does not start with
        // requests of this one open.
        server.releaseHeld();
    }
}

TEST_F(AgentTransportTest, AStreamThatStallsTimesOutWithoutResend)
{
    Reply stalled = Reply::events({textEvent("Hi"), doneEvent()});
    // The server waits this long in real time between the pieces, so the first text arrives and
    // the done event does not come while the test runs.
    stalled.chunkDelay = std::chrono::hours(1);
    server.addStep(Step::on("/v1/agent").answer(stalled));
    // Stands ready only to expose a wrong resend, which would end as kAnswered with two requests.
    server.addStep(Step::on("/v1/agent").answer(answered()));

    Call call;
    launch(call, start(call, true));
    // The text proves that the stream has begun. From here on a failure may not be resent, since
    // part of the answer has already been shown.
    ASSERT_TRUE(test::waitUntil([&] { return !call.texts().isEmpty(); }));
    clock->advance(AgentAPI::requestTimeout);
    ASSERT_TRUE(test::waitUntil([&] { return call.done(); }));

    EXPECT_EQ(call.outcome(), kUnreachable);
    // What was handed over before the stall stays as it is. The client neither repeats it nor
    // takes it back.
    EXPECT_EQ(call.texts(), QStringList{"Hi"});
    EXPECT_TRUE(resendWaits().empty());
    ASSERT_TRUE(server.waitUntilIdle());
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(AgentTransportTest, TheTimeOutCountsFromTheLastProgressNotFromTheStart)
{
    Reply slow = Reply::events({textEvent("a"), textEvent("b"), doneEvent()});
    // A real pause between the events, long enough for the test to move the clock after one text
    // and before the next.
    slow.chunkDelay = 300ms;
    server.addStep(Step::on("/v1/agent").answer(slow));

    Call call;
    launch(call, start(call, true));
    ASSERT_TRUE(test::waitUntil([&] { return call.texts().size() == 1; }));
    clock->advance(100s);
    ASSERT_TRUE(test::waitUntil([&] { return call.texts().size() == 2; }));
    clock->advance(30s); // 130 s after the start, 30 s after the last bytes
    // Counted from the start, 130 s would be past the 120 s limit. The outcome below confirms it
    // once the stream has run on to its done event.
    EXPECT_FALSE(call.done());
    ASSERT_TRUE(test::waitUntil([&] { return call.done(); }));
    EXPECT_EQ(call.outcome(), kAnswered);
}

// ---------------------------------------------------------------------------
// Cancellation

TEST_F(AgentTransportTest, ACancelledCallEndsWithTheCancellationAndSendsNoMore)
{
    // The three points at which a cancellation can meet the client: before any request, in the
    // sleep before a resend, and with a request on its way.
    enum class Moment { beforeStart, waitingToResend, requestOut };
    struct Case {
        const char *name;
        Reply first;
        Moment moment;
    };
    const Case cases[] = {
        {"before it starts", answered(), Moment::beforeStart},
        {"during the Retry-After wait", tooMany("20"), Moment::waitingToResend},
        {"while the request is out", answered().held(), Moment::requestOut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.setScenario({});
        server.addStep(Step::on("/v1/agent").answer(c.first));
        // Would answer a request made after the cancellation. The call would then end as kAnswered
        // instead of kCancelled.
        server.addStep(Step::on("/v1/agent").answer(answered()));
        const int requestsBefore = server.requestCount();

        // A source of the test's own, because the moment of the cancellation is what is tested.
        // The one inside Call is not passed on here.
        platform::CancellationSource cancel;
        if (c.moment == Moment::beforeStart)
            cancel.cancel();
        Call call;
        launch(call, AgentAPI::reply(QStringLiteral("tok"), QStringLiteral("s1"), QStringLiteral("Yes"), {},
                                     cancel.token()));
        // Each moment is waited for and not assumed. Cancelling too soon would test the first case
        // again under another name.
        if (c.moment == Moment::waitingToResend) {
            ASSERT_TRUE(test::waitUntil([&] { return waitingToResend(); }));
        } else if (c.moment == Moment::requestOut) {
            ASSERT_TRUE(server.waitForRequests(requestsBefore + 1));
        }
        cancel.cancel();
        ASSERT_TRUE(test::waitUntil([&] { return call.done(); }));
        EXPECT_EQ(call.outcome(), kCancelled);
        // The held answer has to be released before the wait for an idle server, as its request
        // would otherwise stay open there.
        server.releaseHeld();
        ASSERT_TRUE(server.waitUntilIdle());
        // The request already made still counts, so only the call cancelled before its start comes
        // to 0.
        EXPECT_EQ(server.requestCount() - requestsBefore, c.moment == Moment::beforeStart ? 0 : 1);
    }
}

// ---------------------------------------------------------------------------
// The requests

TEST_F(AgentTransportTest, StartSendsItsBodyInOrderWithTheTokenAndAsksForAStreamOnlyWithACallback)
{
    server.addStep(Step::on("/v1/agent").answer(answered()).repeat());
    // Set between the calls and not before the fixture, which shows that the choice is read for
    // each call.
    settings->setValue(QStringLiteral("tarnbolt.modelChoice"), QStringLiteral("efficient"));

    Call streamed;
    launch(streamed,
           AgentAPI::start(QStringLiteral("tok-1"), QStringLiteral("Free some space"), QStringLiteral("Finder: Downloads"),
                           true, streamed.handler()));
    finish(streamed);
    // A value the client does not know. The second request below has to carry "best" in its place.
    settings->setValue(QStringLiteral("tarnbolt.modelChoice"), QStringLiteral("bogus"));
    Call plain;
    launch(plain, AgentAPI::start(QStringLiteral("tok-2"), QStringLiteral("Hi"), std::nullopt, false));
    finish(plain);
    // An assertion and not an expectation, because the lines below index into the recorded
    // requests.
    ASSERT_EQ(server.requestCount(), 2);

    const standin::RecordedRequest first = server.requests()[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.path, QStringLiteral("/v1/agent"));
    EXPECT_EQ(first.header("Content-Type"), "application/json");
    EXPECT_EQ(first.header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(first.header("Accept"), "text/event-stream");
    const Json expected = {
        {"instruction", "Free some space"}, {"screenContext", "Finder: Downloads"},
        {"env", AgentAPI::environment().toStdString()}, // the fake clock stands still
        {"screenControl", true}, {"answerButtons", true}, {"followUps", true}, {"modelChoice", "efficient"},
    };
    EXPECT_EQ(first.json(), expected); // ordered JSON: the key order counts

    const standin::RecordedRequest second = server.requests()[1];
    EXPECT_EQ(second.header("Authorization"), "Bearer tok-2");
    // Without a callback nobody could take the pieces of a stream, so none is asked for.
    EXPECT_FALSE(second.hasHeader("Accept"));
    // A body that is no JSON becomes a null value here.
    const Json body = second.json().value_or(Json());
    // An absent screen context leaves the key out altogether. It is not sent as null or as an
    // empty string.
    EXPECT_FALSE(body.contains("screenContext"));
    EXPECT_EQ(body.value("modelChoice", ""), "best");
    // The fallback is the opposite of the expected value, so a missing key fails as well. The
    // empty fallback for the model choice above works the same way.
    EXPECT_EQ(body.value("screenControl", true), false);
}

TEST_F(AgentTransportTest, SendAndReplyCarryTheSessionAndTheirPayloadInOrder)
{
    server.addStep(Step::on("/v1/agent").answer(answered()).repeat());
    // One result with none of the optional parts and one with both, so the list holds either form.
    const QList<ToolResult> results = {
        {QStringLiteral("c1"), QStringLiteral("3 files"), std::nullopt, std::nullopt},
        {QStringLiteral("c2"), QStringLiteral("Not executed."), QStringLiteral("iVBOR"), true},
    };
    test::run(AgentAPI::send(QStringLiteral("tok"), QStringLiteral("s7"), results));
    test::run(AgentAPI::reply(QStringLiteral("tok"), QStringLiteral("s7"), QStringLiteral("The second one")));
    ASSERT_EQ(server.requestCount(), 2);

    // The expected list is built with the same encode() that belongs to ToolResult. The test
    // therefore covers where the results stand and in what order, not how a single one is written.
    const Json send = {{"sessionId", "s7"}, {"toolResults", Json::array({results[0].encode(), results[1].encode()})}};
    EXPECT_EQ(server.requests()[0].json(), send);
    const Json reply = {{"sessionId", "s7"}, {"reply", "The second one"}};
    EXPECT_EQ(server.requests()[1].json(), reply);
    for (const standin::RecordedRequest &request : server.requests()) {
        EXPECT_EQ(request.path, QStringLiteral("/v1/agent"));
        EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    }
}

TEST_F(AgentTransportTest, TextFromACallOnAnotherThreadReachesTheMainThreadInOrder)
{
    server.addStep(Step::on("/v1/agent").answer(
        Reply::events({textEvent("a"), textEvent("b"), textEvent("c"), doneEvent()})));

    // The list and the flag are written by the text callback, which should run on the main thread.
    // The outcome is written on the worker and read here only after `done`, whose atomic store and
    // load make that write visible.
    QStringList texts;
    bool allOnMain = true;
    std::atomic<bool> done = false;
    QString outcome;
    QThread worker;
    worker.start();
    QObject anchor;
    // Ties the object to the worker, so that functions invoked through it run in the event loop of
    // that thread. This is how the call below gets started there.
    anchor.moveToThread(&worker);
    // Keeps the coroutine's task beyond the function that starts it. It is filled on the worker
    // and emptied there as well.
    std::optional<QCoro::Task<>> running;
    QMetaObject::invokeMethod(&anchor, [&] {
        // Pointers as parameters and no captures, for the reason given at Call::launch: the lambda
        // object does not outlive the statement, but the parameters live in the coroutine's frame.
        running = [](QStringList *shown, bool *onMain, QString *ended, std::atomic<bool> *finished) -> QCoro::Task<> {
            // Copies the pointers, so the handler does not depend on the frame it was made in.
            // Once one text arrives on another thread, the flag stays false.
            const TextHandler onText = [=](const QString &text) {
                *onMain = *onMain && QThread::currentThread() == qApp->thread();
                shown->append(text);
            };
            try {
                QCoro::Task<Response> starting =
                    AgentAPI::start(QStringLiteral("tok"), QStringLiteral("Hi"), std::nullopt, false, onText);
                const Response response = co_await kept(starting);
                *ended = "session " + response.sessionId;
            } catch (...) {
                *ended = describe(std::current_exception());
            }
            *finished = true;
        }(&texts, &allOnMain, &outcome, &done);
    });
    // An expectation on purpose. An assertion would leave the function here, and destroying a
    // QThread that still runs ends the whole program.
    EXPECT_TRUE(test::waitUntil([&] { return done.load(); }));
    // Destroys the task on the thread it ran on, and blocks until that is done. Only then may the
    // event loop of the worker be told to quit, since nothing would run the function afterwards.
    QMetaObject::invokeMethod(&anchor, [&] { running.reset(); }, Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();

    EXPECT_EQ(outcome, kAnswered);
    // Each text extends the one before, so both a swapped and a lost delivery would change this
    // list.
    EXPECT_EQ(texts, (QStringList{"a", "ab", "abc"}));
    EXPECT_TRUE(allOnMain);
}

// ---------------------------------------------------------------------------
// The environment text and the waits it reads

QString osReleaseName()
{
    // The usual order for this file: the one under /etc wins, and the one under /usr/lib stands in
    // when the first cannot be opened.
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The key with its equals sign is 12 characters long, so mid(12) is the value. The quotes
        // around it are removed: PRETTY_NAME="Example 1" gives Example 1.
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("PRETTY_NAME="))
                return QString::fromUtf8(line.mid(12)).remove(u'"');
        }
    }
    // No file or no such line gives an empty name, which the test below refuses with an assertion
    // instead of comparing against half a line.
    return {};
}

TEST(AgentEnvironmentTest, TellsTheAgentAboutThisMachineNotAMac)
{
    // Time, zone and language are all passed in, so the expected date line does not depend on the
    // machine that runs the test.
    const QDateTime now(QDate(2026, 12, 10), QTime(14, 16), QTimeZone::utc());
    const QStringList lines =
        AgentAPI::environment(now, QTimeZone("Asia/Kathmandu"), QLocale(QLocale::English)).split(u'\n');
    // Checked first because the lines are then read by index.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "Home folder: " + QDir::homePath());
    // "User: " has six characters, so a longer line means that a name follows. Which one depends
    // on the machine.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("User: ")) && lines[1].size() > 6);

    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    const QString distribution = osReleaseName();
    ASSERT_FALSE(distribution.isEmpty());
    EXPECT_EQ(lines[2], distribution + ", Linux " + QString::fromUtf8(system.release) + u' '
                            + QString::fromUtf8(system.machine));
    EXPECT_FALSE(AgentAPI::environment().contains(QStringLiteral("macOS")));

    // 14:16 UTC plus 5 h 45 min is 20:01 on the same day.
    EXPECT_EQ(lines[3], QStringLiteral("Now: Thursday 10 December 2026, 20:01"));
    EXPECT_EQ(lines[4], QStringLiteral("Time zone: Asia/Kathmandu (UTC+05:45)"));
    // The shell that runs the agent's commands, by name.
    EXPECT_EQ(lines[5], QStringLiteral("Shell: ") + QFileInfo(platform::AppPaths::shell()).fileName());
    // Kept to restore it afterwards. A null array means the variable was not set, which is
    // different from set but empty, so the two are put back in different ways.
    const QByteArray saved = qgetenv("TARNBOLT_SHELL");
    qputenv("TARNBOLT_SHELL", "/usr/bin/bash");
    // Only the last part of the path is expected, and at the very end of the text, so no line may
    // follow the shell.
    EXPECT_TRUE(AgentAPI::environment().endsWith(QStringLiteral("\nShell: bash")));
    if (saved.isNull())
        qunsetenv("TARNBOLT_SHELL");
    else
        qputenv("TARNBOLT_SHELL", saved);
}

TEST(AgentEnvironmentTest, WritesTheOffsetFromUTCWithSignHoursAndMinutes)
{
    // The two dates lie on either side of the change to summer time, so one zone can have two
    // offsets: St John's is at -03:30 in January and at -02:30 in July.
    const QDateTime winter(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc());
    const QDateTime summer(QDate(2026, 7, 15), QTime(12, 0), QTimeZone::utc());
    struct Case {
        const char *zone;
        QDateTime at;
        const char *offset;
    };
    // The zones with half and three-quarter hours check the minutes. The negative ones check that
    // the sign stands once in front: three and a half hours behind is -03:30, neither -04:30 nor a
    // minus at the minutes.
    const Case cases[] = {
        {"UTC", winter, "+00:00"},
        {"Africa/Abidjan", winter, "+00:00"},
        {"Asia/Kolkata", winter, "+05:30"},
        {"Asia/Kathmandu", winter, "+05:45"},
        {"America/St_Johns", winter, "-03:30"},
        {"America/St_Johns", summer, "-02:30"},
        {"America/New_York", summer, "-04:00"},
        {"Pacific/Kiritimati", winter, "+14:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        const QTimeZone zone(c.zone);
        // A zone the system has no data for fails here with its name, and not later with a
        // puzzling offset.
        ASSERT_TRUE(zone.isValid());
        EXPECT_EQ(AgentAPI::utcOffset(zone, c.at), QLatin1String(c.offset));
    }
}

TEST(RetryAfterTest, ReadsTheWholeValueAsANumberAndKeepsTheWaitBetween1And20Seconds)
{
    struct Case {
        std::optional<QByteArray> header;
        ms wait;
    };
    // A number is held between 1 s and 20 s: 0.5 becomes 1 s, 1.5 stays 1500 ms, and 1e400
    // overflows to infinity and becomes 20 s. Whatever is no number gives 3 s, NaN included. The
    // whole value has to be one, so "7s" and a space on either side are refused. The last row is
    // three bytes with a zero byte in the middle: reading it as a C string would stop there and
    // see a plain 7.
    const Case cases[] = {
        {"0.5", 1s},
        {"1", 1s},
        {"1.5", 1500ms},
        {"7", 7s},
        {"+2", 2s},
        {"1e1", 10s},
        {"0x10", 16s}, // read as strtod reads it
        {"20", 20s},
        {"20.001", 20s},
        {"45", 20s},
        {"1e400", 20s},
        {"inf", 20s},
        {"-3", 1s},
        {"-inf", 1s},
        {"nan", 3s},
        {std::nullopt, 3s},
        {"", 3s},
        {" 7", 3s},
        {"7 ", 3s},
        {"7s", 3s},
        {"1,5", 3s},
        {"soon", 3s},
        {"Wed, 21 Oct 2026 07:28:00 GMT", 3s},
        {QByteArray("7\0" "0", 3), 3s},
    };
    for (const Case &c : cases) {
        // The header may be absent, so the trace needs a word of its own for that row.
        SCOPED_TRACE(c.header ? c.header->toStdString() : "absent");
        EXPECT_EQ(AgentAPI::retryAfterWait(c.header), c.wait);
    }
}

} // namespace
} // namespace tarnbolt

namespace tarnbolt {
namespace {

// The base URL: the environment first, then the one line in the settings (a
// program started from the tray sees no shell variables), then the built-in one.
TEST(BackendUrlTest, EnvironmentThenSettingThenBuiltIn)
{
    // An empty store in memory, so that the first check really finds no setting and reaches the
    // built-in URL.
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    const QByteArray saved = qgetenv("TARNBOLT_BASE_URL");
    qunsetenv("TARNBOLT_BASE_URL");
    // With neither variable nor setting, the path is appended straight to the built-in base.
    EXPECT_EQ(HttpExchange::backendUrl(QStringLiteral("/v1/agent")).toString(),
              QString::fromLatin1(platform::AppPaths::kDefaultBaseUrl) + QStringLiteral("/v1/agent"));
    // The spaces and the slash at the end are there on purpose. Both have to go, or the result
    // would contain a space or a double slash before the path.
    platform::SettingsStore::shared().setValue(QString::fromLatin1(HttpExchange::kBackendUrlKey),
                                               QStringLiteral(" http://127.0.0.1:8787/ "));
    EXPECT_EQ(HttpExchange::backendUrl(QStringLiteral("/v1/agent")).toString(),
              QStringLiteral("http://127.0.0.1:8787/v1/agent"));
    // The setting is still stored at this point, so the new port in the result shows that the
    // environment comes first.
    qputenv("TARNBOLT_BASE_URL", "http://127.0.0.1:9999");
    EXPECT_EQ(HttpExchange::backendUrl(QStringLiteral("/v1/agent")).toString(),
              QStringLiteral("http://127.0.0.1:9999/v1/agent"));
    // Puts the variable back as it was, unset or with its old value, for the tests that run after
    // this one.
    if (saved.isNull())
        qunsetenv("TARNBOLT_BASE_URL");
    else
        qputenv("TARNBOLT_BASE_URL", saved);
}

} // namespace
} // namespace tarnbolt
