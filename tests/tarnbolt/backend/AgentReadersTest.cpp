// The readers of an agent answer: the server-sent-events reader, fed in any
// pieces, and the two drivers over a network reply.

#include "tarnbolt/backend/AgentReaders.h"
#include "tarnbolt/backend/URLError.h"

#include "WirePrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QNetworkReply>
#include <QThread>

#include <atomic>
#include <thread>

namespace tarnbolt {
namespace {

using AgentAPI::EventReader;
using AgentAPI::Response;

// The expected failures as describe() writes them, with the exception type in front, so a right
// text thrown as the wrong type still fails.
const QString kExpired = QStringLiteral("AgentError: That conversation expired. Please ask again.");
const QString kOffline = QStringLiteral("AgentError: You're offline. Connect to the internet and try again.");
const QString kUnreachable =
    QStringLiteral("AgentError: Tarnbolt couldn't reach its server. Check your connection and try again.");
const QString kUnauthorized = QStringLiteral("TarnboltError: Tarnbolt needs to reconnect. Please try again.");
const QString kCouldNotFinish = QStringLiteral("TarnboltError: Tarnbolt couldn't finish that. Please try again.");
const QString kMalformed =
    QStringLiteral("DecodingError: The data couldn't be read because it isn't in the correct format.");
const QString kMissing = QStringLiteral("DecodingError: The data couldn't be read because it is missing.");

// Turns a failure into its type and text for comparison. The pointer must not be null, because
// rethrowing a null one is undefined. Details are appended in brackets only when there are any, so
// rows without them also show that none were made up.
QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AgentError &e) {
        return "AgentError: " + e.description();
    } catch (const TarnboltError &e) {
        return "TarnboltError: " + e.description()
            + (e.details().isEmpty() ? QString() : QStringLiteral(" [details: %1]").arg(e.details()));
    } catch (const DecodingError &e) {
        return "DecodingError: " + e.description();
    } catch (const URLError &e) {
        return "URLError: " + e.description();
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// What one reading showed and how it ended.
struct Outcome {
    // One entry for each handler call. Each call passes the whole text so far, not the new piece,
    // so "Hel" is followed by "Hello".
    QStringList texts;
    std::optional<Response> response;
    QString error;

    friend bool operator==(const Outcome &, const Outcome &) = default;
};

// GoogleTest finds this by argument lookup and uses it to print an outcome when a comparison
// fails.
void PrintTo(const Outcome &outcome, std::ostream *out)
{
    *out << "texts ";
    ::PrintTo(outcome.texts, out);
    *out << ", ";
    if (outcome.response)
        AgentAPI::PrintTo(*outcome.response, out);
    else
        *out << outcome.error.toStdString();
}

// Feeds `stream` cut at `cuts` (ascending offsets), then ends it cleanly.
Outcome read(const QByteArray &stream, const std::vector<qsizetype> &cuts = {},
             EventReader::Limits limits = EventReader::Limits{})
{
    Outcome outcome;
    EventReader reader([&](const QString &text) { outcome.texts.append(text); }, limits);
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        // The cuts must ascend and stay within the stream, as sliced() requires. Equal cuts feed
        // an empty piece: 10 bytes cut at {3, 3} give bytes 0 to 3, nothing, then 3 to 10.
        reader.feed(QByteArrayView(stream).sliced(from, cut - from));
        from = cut;
    }
    reader.feed(QByteArrayView(stream).sliced(from));
    // Ends the stream cleanly, which also handles a last line that has no line break.
    reader.finish();
    EXPECT_TRUE(reader.isFinished());
    outcome.response = reader.response();
    if (reader.error())
        outcome.error = describe(reader.error());
    return outcome;
}

// The end of a task: its value or its failure. (Waiting on a task that
// throws never returns with this QCoro, so tests wait on this instead.)
template <typename T>
struct Settled {
    // Exactly one of the two is set once the task has ended. Where T is itself optional, as with
    // collect(), the outer optional says that the task returned and the inner one says what it
    // returned.
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<Settled<T>> settle(QCoro::Task<T> task)
{
    // (No co_await inside a braced initializer: GCC 12 destroys its temporaries twice.)
    Settled<T> settled;
    try {
        // The exception is caught inside the coroutine, so the task the tests wait on always ends
        // with a value.
        settled.value = co_await task;
    } catch (...) {
        settled.error = std::current_exception();
    }
    co_return settled;
}

template <typename T>
Settled<T> wait(QCoro::Task<T> &&task)
{
    return test::run(settle(std::move(task)));
}

// Gives the smallest answer that decodes, as a data line with its line break. It has no event
// line: it counts as the end only where "event: done" is already in force, and the id goes in
// unescaped.
QByteArray doneLine(const char *sessionId)
{
    return QByteArray("data: {\"sessionId\":\"") + sessionId + "\",\"step\":{\"type\":\"final\"}}\n";
}

// ---------------------------------------------------------------------------
// The event reader

TEST(EventReaderTest, StreamsEndInTheirResponseOrError)
{
    struct Case {
        const char *name;
        QByteArray stream;
        QStringList texts;
        QString outcome; // the response's session id, or the error
    };
    // Rows that put this after their own ending show that nothing after that ending is read.
    const QByteArray done = "event: done\n" + doneLine("s1");
    // Some rows turn on fine points. A space before "data:" spoils the prefix, but the space after
    // it may be missing, so only "w" is read. The byte FF, and C3 followed by z, each become one
    // replacement character. An error event must decode before its status counts: 401 without a
    // text, or the status "404" in quotes, gives the general failure, while 404.0 counts as 404
    // and a null status as none.
    const Case cases[] = {
        {"deltas grow into the whole text",
         "event: text\ndata: {\"delta\":\"Hel\"}\ndata: {\"delta\":\"lo\"}\n" + done, {"Hel", "Hello"}, "s1"},
        {"event name trimmed of spaces and tabs", "event: \t text \t\ndata: {\"delta\":\"a\"}\n" + done, {"a"}, "s1"},
        {"data before any event line", "data: {\"delta\":\"x\"}\n" + done, {}, "s1"},
        {"text that does not decode is skipped",
         "event: text\ndata: nope\ndata: {\"delta\":\"a\"}\ndata: {\"delta\":3}\ndata: {\"x\":1}\n"
         "data: [\"b\"]\ndata:\ndata: {\"delta\":\"b\"}\n" + done,
         {"a", "ab"}, "s1"},
        {"an event name holds across blank, comment, id and retry lines",
         "event: text\n\ndata: {\"delta\":\"a\"}\n\n: keep-alive\nid: 3\nretry: 10\nevent\ndata: {\"delta\":\"b\"}\n" + done,
         {"a", "ab"}, "s1"},
        {"unknown and empty event names", "event: ping\ndata: {\"delta\":\"x\"}\nevent:\ndata: {\"delta\":\"y\"}\n" + done,
         {}, "s1"},
        {"prefixes match with exact case",
         "Event: done\n" + doneLine("no") + "event: text\nData: {\"delta\":\"x\"}\n DATA: {\"delta\":\"y\"}\n"
         " data: {\"delta\":\"z\"}\ndata:{\"delta\":\"w\"}\n" + done,
         {"w"}, "s1"},
        {"lines after done are never read", done + "event: text\ndata: {\"delta\":\"late\"}\nevent: error\n", {}, "s1"},
        {"a last line without a break", "event: done\n" + doneLine("s2").chopped(1), {}, "s2"},
        {"bytes that are not UTF-8 read as replacement characters",
         "event: text\ndata: {\"delta\":\"a\xFF\xC3z\"}\nevent: done\ndata: {\"sessionId\":\"s\xE2\x82\",\"step\":{\"type\":\"final\"}}\n",
         {QString::fromUtf8("a\xEF\xBF\xBD\xEF\xBF\xBDz")}, QString::fromUtf8("s\xEF\xBF\xBD")},
        {"done that does not decode", "event: text\ndata: {\"delta\":\"a\"}\nevent: done\ndata: {\"sessionId\":\"s\"}\n",
         {"a"}, kMissing},
        {"done that is not JSON", "event: done\ndata: {\"sessionId\"\n" + done, {}, kMalformed},
        {"error 404 with an empty text", "event: error\ndata: {\"error\":\"\",\"status\":404}\n", {}, kExpired},
        {"error 404 written as a whole float", "event: error\ndata: {\"error\":\"x\",\"status\":404.0}\n", {}, kExpired},
        {"error 401", "event: error\ndata: {\"error\":\"token\",\"status\":401}\n", {}, kUnauthorized},
        {"error without its text, even with 401", "event: error\ndata: {\"status\":401}\n", {}, kCouldNotFinish},
        {"error with a status that is no integer", "event: error\ndata: {\"error\":\"x\",\"status\":\"404\"}\n", {},
         kCouldNotFinish},
        {"error that is not JSON", "event: error\ndata: oops\n", {}, kCouldNotFinish},
        {"error with a status beyond any number", "event: error\ndata: {\"error\":\"x\",\"status\":4e400}\n", {},
         kCouldNotFinish},
        {"error with another status", "event: error\ndata: {\"error\":\"Model overloaded\",\"status\":529}\n", {},
         "TarnboltError: Model overloaded"},
        {"error with the model server's raw text as details",
         "event: error\ndata: {\"error\":\"The model server answered with an error (502).\",\"status\":502,"
         "\"details\":\"<html>Bad gateway</html>\"}\n",
         {}, "TarnboltError: The model server answered with an error (502). [details: <html>Bad gateway</html>]"},
        {"error with details that are no text", "event: error\ndata: {\"error\":\"No\",\"details\":[1]}\n", {},
         "TarnboltError: No"},
        {"error without a status",
         "event: text\ndata: {\"delta\":\"a\"}\nevent: error\ndata: {\"error\":\"Bad tool\",\"status\":null}\n" + done,
         {"a"}, "TarnboltError: Bad tool"},
        {"a stream that ends before done", "event: text\ndata: {\"delta\":\"Hel\"}\ndata: {\"delta\":\"lo\"}\n",
         {"Hel", "Hello"}, kUnreachable},
        {"a stream cut inside a line", "event: text\ndata: {\"delta\":\"a\"}\nevent: done\ndata: {\"sessionId\":\"s\",",
         {"a"}, kMalformed},
        {"an empty stream", "", {}, kUnreachable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = read(c.stream);
        EXPECT_EQ(outcome.texts, c.texts);
        // One expected column serves both endings: the session id if there is a response,
        // otherwise the error text, which starts with its type name.
        EXPECT_EQ(outcome.response ? outcome.response->sessionId : outcome.error, c.outcome);
    }
}

// The same stream, cut anywhere, reads the same: the same calls in the same
// order and the same end. Cuts fall inside CRLF pairs, inside prefixes, inside
// multi-byte characters and inside JSON.
TEST(EventReaderTest, AnyCuttingOfTheStreamReadsTheSame)
{
    // The first stream mixes CRLF, LF and lone CR, with one CRLF and a lone CR on neighbouring
    // literals, and goes on after done. The others end in an error event, in a done line without a
    // break, and in the middle of a line.
    const QByteArray streams[] = {
        ": comment\r\n"
        "event: text\r\n"
        "data: {\"delta\":\"Hel\"}\r\n"
        "data:{\"delta\":\"lo \xE2\x9C\x93\"}\n"
        "\r\n"
        "id: 7\rretry: 100\r"
        "event: ping\n"
        "data: {\"delta\":\"ignored\"}\n"
        "event:\ttext \n"
        "data: not json\n"
        "data: {\"delta\":\" w\xFFrld\"}\r"
        "\n\r"
        "event: done\r\n"
        "data: {\"sessionId\":\"s1\",\"step\":{\"type\":\"final\",\"name\":\"summary\",\"args\":{\"summary\":\"Hi\"}},"
        "\"followUp\":true}\r\n"
        "event: text\n"
        "data: {\"delta\":\"after\"}\n",

        "event: text\rdata: {\"delta\":\"a\"}\r\r\nevent: error\r\ndata: {\"error\":\"Model overloaded\",\"status\":529}\r",
        "event: text\ndata: {\"delta\":\"x\"}\r\nevent: done\r\ndata: {\"sessionId\":\"s\",\"step\":{\"type\":\"tools\"}}",
        "event: text\r\ndata: {\"delta\":\"x\"}\r\ndata: {\"del",
    };
    for (const QByteArray &stream : streams) {
        SCOPED_TRACE(stream.toStdString());
        const Outcome whole = read(stream);
        // Guards against a stream that shows nothing, for which equal outcomes would prove little.
        ASSERT_FALSE(whole.texts.isEmpty());

        // Cuts after every byte but the last, so each piece is a single byte and every state the
        // reader can stop in is entered.
        std::vector<qsizetype> everyByte;
        for (qsizetype i = 1; i < stream.size(); ++i)
            everyByte.push_back(i);
        ASSERT_EQ(read(stream, everyByte), whole);

        // Tries every pair of cuts with i <= j, both ends included, so empty first, middle and
        // last pieces occur too. A stream of 3 bytes gives 10 pairs, and the number grows with the
        // square of the length.
        for (qsizetype i = 0; i <= stream.size(); ++i) {
            for (qsizetype j = i; j <= stream.size(); ++j) {
                const Outcome cut = read(stream, {i, j});
                if (cut != whole) {
                    // Reports the first bad pair and stops, since one mistake in the reader could
                    // otherwise fail thousands of pairs.
                    ADD_FAILURE() << "cut at " << i << " and " << j << ": " << testing::PrintToString(cut);
                    return;
                }
            }
        }
    }

    // The loop only shows that all cuttings agree with each other. This pins down what they agree
    // on: the ping delta and the line that is not JSON add nothing, and the FF byte becomes one
    // replacement character.
    const Outcome first = read(streams[0]);
    EXPECT_EQ(first.texts, (QStringList{"Hel", QString::fromUtf8("Hello \xE2\x9C\x93"),
                                        QString::fromUtf8("Hello \xE2\x9C\x93 w\xEF\xBF\xBDrld")}));
    ASSERT_TRUE(first.response);
    EXPECT_EQ(first.response->step.args, JSONValue(JSONValue::Object{{"summary", JSONValue("Hi")}}));
    EXPECT_EQ(first.response->followUp, true);
}

TEST(EventReaderTest, HandlesEachLineAsSoonAsItIsComplete)
{
    QStringList texts;
    EventReader reader([&](const QString &text) { texts.append(text); });

    // feed() returns true while the reader wants more and false once the answer has ended.
    EXPECT_TRUE(reader.feed("event: text\ndata: {\"delta\":\"a\"}"));
    EXPECT_TRUE(texts.isEmpty()); // the line may still go on
    EXPECT_TRUE(reader.feed("\r"));
    EXPECT_EQ(texts, QStringList{"a"}); // a CR ends it without waiting for an LF

    // The leading LF completes the CR fed before it. The same piece carries done and a later
    // delta, and that "b" must never reach the handler.
    EXPECT_FALSE(reader.feed("\nevent: done\n" + doneLine("s") + "event: text\ndata: {\"delta\":\"b\"}\n"));
    EXPECT_TRUE(reader.isFinished()); // before the stream has ended
    ASSERT_TRUE(reader.response());
    EXPECT_EQ(reader.response()->sessionId, QStringLiteral("s"));

    // Feeding or finishing after done is allowed and changes neither the texts nor the response.
    EXPECT_FALSE(reader.feed("event: text\ndata: {\"delta\":\"c\"}\n"));
    reader.finish();
    EXPECT_EQ(texts, QStringList{"a"});
    EXPECT_EQ(reader.result().sessionId, QStringLiteral("s"));
}

TEST(EventReaderTest, OverlongLinesAndTextAreDroppedNotKept)
{
    // At most 64 bytes in a line and 5 characters of text. The done line for "s" is 47 bytes long,
    // so it still fits.
    const EventReader::Limits small{64, 5};
    // JSON allows spaces after a value, so the rows that add this padding fail by their length
    // alone.
    const QByteArray padding(100, ' ');
    struct Case {
        const char *name;
        QByteArray stream;
        QStringList texts;
        QString outcome;
    };
    // An overlong event name still replaces the one before it, so the "x" after it is not taken as
    // text. In the last row "abc" is 3 characters, "def" would make 6 and is skipped, and "de"
    // makes exactly 5 and is kept: a skipped delta does not end the text.
    const Case cases[] = {
        {"a long text line is skipped",
         "event: text\ndata: {\"delta\":\"" + QByteArray(100, 'x') + "\"}\ndata: {\"delta\":\"ok\"}\nevent: done\n"
             + doneLine("s"),
         {"ok"}, "s"},
        {"a long done line does not decode", "event: done\ndata: {\"sessionId\":\"s\",\"step\":{\"type\":\"final\"}}" + padding,
         {}, kMalformed},
        {"a long error line does not decode", "event: error\ndata: {\"error\":\"x\",\"status\":404}" + padding, {},
         kCouldNotFinish},
        {"a long event name is no known name",
         "event: text\nevent: " + QByteArray(100, 'n') + "\ndata: {\"delta\":\"x\"}\nevent: done\n" + doneLine("s"), {},
         "s"},
        {"text beyond the limit is skipped",
         "event: text\ndata: {\"delta\":\"abc\"}\ndata: {\"delta\":\"def\"}\ndata: {\"delta\":\"de\"}\n", {"abc", "abcde"},
         kUnreachable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = read(c.stream, {}, small);
        EXPECT_EQ(outcome.texts, c.texts);
        EXPECT_EQ(outcome.response ? outcome.response->sessionId : outcome.error, c.outcome);
    }

    // With the default limits: a body of 20 MB with no line break at all, fed
    // in network-sized pieces, leaves the reader reading.
    EventReader reader([](const QString &) {});
    // 320 pieces of 65,536 bytes are 20,971,520 bytes, all part of one data line.
    const QByteArray piece(64 * 1024, 'x');
    reader.feed("event: text\ndata: ");
    for (int i = 0; i < 320; ++i)
        ASSERT_TRUE(reader.feed(piece));
    // The break ends the overlong line, which is dropped. The event name is still "text", so the
    // next delta is read as usual.
    EXPECT_TRUE(reader.feed("\ndata: {\"delta\":\"small\"}\n"));
    EXPECT_EQ(reader.text(), QStringLiteral("small"));
}

TEST(EventReaderTest, OffTheMainThreadTheHandlerStillRunsOnItOneCallAtATime)
{
    QThread *const mainThread = QThread::currentThread();
    QStringList texts;
    bool offMain = false;
    // Needs no lock for texts or offMain: the handler runs on the main thread while the worker
    // waits inside feed() for it to return.
    EventReader reader([&](const QString &text) {
        offMain = offMain || QThread::currentThread() != mainThread;
        texts.append(text);
    });

    std::atomic<bool> fed = false;
    // Stays at -1 unless the worker gets past feed(), so it cannot be mistaken for a real count.
    qsizetype callsWhenFed = -1;
    std::thread worker([&] {
        reader.feed("event: text\ndata: {\"delta\":\"a\"}\ndata: {\"delta\":\"b\"}\ndata: {\"delta\":\"c\"}\n");
        callsWhenFed = texts.size();
        fed = true;
    });
    // The main thread has to keep handling events here. Joining at once would block it, the
    // handler could never run, and the worker would wait for ever.
    const bool finished = test::waitUntil([&] { return fed.load(); });
    // Joined before the assertion, because a failed ASSERT returns from the function, and
    // destroying a thread that is still joinable terminates the program.
    worker.join();
    ASSERT_TRUE(finished);

    EXPECT_FALSE(offMain);
    EXPECT_EQ(texts, (QStringList{"a", "ab", "abc"}));
    EXPECT_EQ(callsWhenFed, 3); // each call was done before the reader went on
}

TEST(EventReaderTest, ReadFailuresMapToAgentErrorsAndOthersPassUnchanged)
{
    struct Case {
        std::exception_ptr failure;
        QString outcome;
    };
    // Of the URL errors only notConnectedToInternet reads as offline, and the others, a cancelled
    // one included, as an unreachable server. Errors of other types pass through: the
    // runtime_error shows as "unknown error" because describe() does not know it, which proves it
    // was not turned into an AgentError.
    const Case cases[] = {
        {std::make_exception_ptr(URLError(URLError::Code::notConnectedToInternet, "offline")), kOffline},
        {std::make_exception_ptr(URLError(URLError::Code::dataNotAllowed, "not allowed")), kUnreachable},
        {std::make_exception_ptr(URLError(URLError::Code::networkConnectionLost, "lost")), kUnreachable},
        {std::make_exception_ptr(URLError(URLError::Code::cancelled, "cancelled")), kUnreachable},
        {std::make_exception_ptr(TarnboltError::api("kept")), "TarnboltError: kept"},
        {std::make_exception_ptr(std::runtime_error("other")), "unknown error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.outcome.toStdString());
        QStringList texts;
        EventReader reader([&](const QString &text) { texts.append(text); });
        // The unfinished last line is dropped, not handled.
        reader.feed("event: text\ndata: {\"delta\":\"a\"}\ndata: {\"delta\":\"b\"}");
        // Unlike finish(), which handles a last line without a break, fail() treats that line as
        // cut short. The "b" would be complete JSON here and is dropped all the same.
        reader.fail(c.failure);
        EXPECT_EQ(texts, QStringList{"a"});
        EXPECT_EQ(describe(reader.error()), c.outcome);
    }
}

// ---------------------------------------------------------------------------
// The drivers over a network reply

// A reply whose body and end the test hands over piece by piece.
class FakeReply final : public QNetworkReply {
public:
    // A device must be open before it can be read. Unbuffered keeps QIODevice from reading ahead
    // into a buffer of its own, so m_body holds exactly what nobody has read yet.
    FakeReply() { QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    // readyRead is emitted inside the call, so a directly connected reader has acted on the bytes
    // by the time push() returns. The cap checks depend on that.
    void push(const QByteArray &bytes)
    {
        m_body.append(bytes);
        Q_EMIT readyRead();
    }

    // Status and error are set before the signals go out, so a slot that looks at the reply sees
    // its final state. setError() only stores the error, so errorOccurred is emitted by hand. A
    // status of nullopt stands for a transfer that never got an HTTP answer.
    void end(NetworkError error = NoError, std::optional<int> status = 200)
    {
        if (status)
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, *status);
        if (error != NoError) {
            setError(error, QStringLiteral("Network failure %1").arg(int(error)));
            Q_EMIT errorOccurred(error);
        }
        setFinished(true);
        Q_EMIT finished();
    }

    // Ends at once as cancelled, so a reader that aborts gets finished() while still inside its
    // own call.
    void abort() override { end(OperationCanceledError, std::nullopt); }
    void declareLength(qint64 length) { setHeader(QNetworkRequest::ContentLengthHeader, length); }
    qint64 bytesAvailable() const override { return m_body.size() + QNetworkReply::bytesAvailable(); }
    qint64 unread() const { return m_body.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Hands over at most what is there. With an empty body that is 0, which for a QIODevice
        // means nothing for now, and not the end.
        const qint64 count = std::min<qint64>(maxSize, m_body.size());
        std::memcpy(data, m_body.constData(), static_cast<size_t>(count));
        m_body.remove(0, count);
        return count;
    }

private:
    QByteArray m_body;
};

TEST(ReadEventsTest, ReadsTheReplyAsItArrivesAndStopsAtDone)
{
    FakeReply reply;
    QStringList texts;
    // A QCoro task starts running when it is made, so the reader is listening before the first
    // push. The handler holds texts by reference, so texts must outlive the task.
    QCoro::Task<Response> task = AgentAPI::readEvents(&reply, [&](const QString &text) { texts.append(text); });

    reply.push("event: text\ndata: {\"delta\":\"Hel\"}\n");
    EXPECT_TRUE(test::waitUntil([&] { return texts == QStringList{"Hel"}; })) << texts.join(u'|').toStdString();
    // This piece ends between the CR and the LF of one line break, and the next one ends inside
    // the word "done".
    reply.push("data: {\"delta\":\"lo\"}\r");
    reply.push("\nevent: do");
    reply.push("ne\n" + doneLine("s1"));
    // The reply is still open: the response does not wait for its end.
    EXPECT_TRUE(test::waitUntil([&] { return task.isReady(); }));
    reply.push("event: text\ndata: {\"delta\":\"late\"}\n");
    EXPECT_EQ(reply.unread(), reply.bytesAvailable()); // left for the owner

    const Settled<Response> settled = wait(std::move(task));
    ASSERT_TRUE(settled.value);
    EXPECT_EQ(settled.value->sessionId, QStringLiteral("s1"));
    EXPECT_EQ(texts, (QStringList{"Hel", "Hello"}));
}

// The reply's thread only moves bytes: the decoding runs on a thread of its
// own and hands back every short text, in order, and long texts (at most
// once a frame) growing, the newest always before the outcome. Many events in one piece
// read the same as one at a time.
TEST(ReadEventsTest, DecodedTextsComeBackInOrderAndTheLastBeforeTheOutcome)
{
    // The deltas are "0,", "1," and so on, so every text in between is different and a missing or
    // swapped one shows. The full text has 1,890 characters and stays short enough for every step
    // to be handed back.
    QByteArray shortStream = "event: text\n";
    QStringList shortTexts;
    QString soFar;
    for (int i = 0; i < 500; ++i) {
        shortStream += "data: {\"delta\":\"" + QByteArray::number(i) + ",\"}\n";
        soFar += QString::number(i) + u',';
        shortTexts.append(soFar);
    }
    shortStream += "event: done\n" + doneLine("s1");

    // 40 pieces of 8,192 characters make 327,680, long enough for texts in between to be left out.
    const QByteArray piece(8 * 1024, 'y');
    QByteArray longStream = "event: text\n";
    for (int i = 0; i < 40; ++i) // grows to 320 Ki characters, past the every-event size
        longStream += "data: {\"delta\":\"" + piece + "\"}\n";
    longStream += "event: done\n" + doneLine("s2");

    struct Case {
        const char *name;
        QByteArray stream;
        int pieces;
    };
    const Case cases[] = {
        {"short texts in one piece", shortStream, 1},
        {"short texts in many pieces", shortStream, 97},
        {"long texts in one piece", longStream, 1},
        {"long texts in many pieces", longStream, 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeReply reply;
        QStringList texts;
        bool onMain = true;
        QCoro::Task<Response> task = AgentAPI::readEvents(&reply, [&](const QString &text) {
            onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
            texts.append(text);
        });
        // Rounds up so that no tail is lost: 10 bytes in 4 pieces gives a size of 3 and pushes of
        // 3, 3, 3 and 1. The pushes follow one another without a wait, so bytes can arrive faster
        // than they are decoded.
        const qsizetype size = (c.stream.size() + c.pieces - 1) / c.pieces;
        for (qsizetype at = 0; at < c.stream.size(); at += size)
            reply.push(c.stream.mid(at, size));
        const Settled<Response> settled = wait(std::move(task));
        ASSERT_TRUE(settled.value) << describe(settled.error).toStdString();
        EXPECT_TRUE(onMain);
        if (c.stream == shortStream) {
            EXPECT_EQ(texts, shortTexts);
        } else {
            ASSERT_FALSE(texts.isEmpty());
            // Texts in between may be skipped, but the last one must be complete, and it has to
            // come before the task ends.
            EXPECT_EQ(texts.back(), QString(40 * piece.size(), u'y'));
            // How many long texts arrive depends on timing, so only their growth is checked.
            // Strictly greater also rules out the same text being shown twice.
            for (qsizetype i = 1; i < texts.size(); ++i)
                EXPECT_GT(texts[i].size(), texts[i - 1].size());
        }
    }
}

TEST(ReadEventsTest, AReplyThatEndsBeforeDoneFailsByHowItEnded)
{
    struct Case {
        QNetworkReply::NetworkError error;
        QString outcome;
    };
    // A clean end without done is a failure too. The two network errors that mean there is no
    // connection read as offline, and the rest as an unreachable server.
    const Case cases[] = {
        {QNetworkReply::NoError, kUnreachable},
        {QNetworkReply::TemporaryNetworkFailureError, kOffline},
        {QNetworkReply::NetworkSessionFailedError, kOffline},
        {QNetworkReply::RemoteHostClosedError, kUnreachable},
        {QNetworkReply::TimeoutError, kUnreachable},
        {QNetworkReply::OperationCanceledError, kUnreachable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.error));
        FakeReply reply;
        QStringList texts;
        QCoro::Task<Response> task = AgentAPI::readEvents(&reply, [&](const QString &text) { texts.append(text); });
        reply.push("event: text\ndata: {\"delta\":\"a\"}\n");
        // Ends the reply right after the push, with no wait, so the text still being decoded must
        // be delivered before the failure is.
        reply.end(c.error);
        const Settled<Response> settled = wait(std::move(task));
        EXPECT_FALSE(settled.value);
        EXPECT_EQ(describe(settled.error), c.outcome);
        EXPECT_EQ(texts, QStringList{"a"}); // what was shown stays shown
    }

    // A reply destroyed under the reader ends it too.
    auto *reply = new FakeReply;
    QCoro::Task<Response> task = AgentAPI::readEvents(reply, [](const QString &) {});
    reply->push("event: text\n");
    // The task is still waiting on this reply. It must notice the deletion and fail as if the
    // connection had dropped, neither hanging nor touching the reply again.
    delete reply;
    EXPECT_EQ(describe(wait(std::move(task)).error), kUnreachable);
}

TEST(CollectTest, GathersTheWholeBodyOrThrowsTheTransferFailure)
{
    struct Case {
        const char *name;
        QList<QByteArray> pieces;
        QNetworkReply::NetworkError error;
        std::optional<int> status;
        QByteArray body;
        std::optional<URLError::Code> failure;
    };
    // Qt reports 404 and 503 as errors, but the server did answer, so the body is returned for the
    // caller to read. A connection lost after a 200 is a failure, and the part that had arrived is
    // not handed out.
    const Case cases[] = {
        {"empty body", {}, QNetworkReply::NoError, 200, "", {}},
        {"pieces in order", {"{\"a\"", "", ":1}"}, QNetworkReply::NoError, 200, "{\"a\":1}", {}},
        {"an error status is an answer",
         {"{\"error\":{\"message\":\"no\"}}"},
         QNetworkReply::ContentNotFoundError,
         404,
         "{\"error\":{\"message\":\"no\"}}",
         {}},
        {"a server error status is an answer", {"busy"}, QNetworkReply::ServiceUnavailableError, 503, "busy", {}},
        {"lost connection", {"{\"a\""}, QNetworkReply::RemoteHostClosedError, 200, "", URLError::Code::networkConnectionLost},
        {"no network", {}, QNetworkReply::TemporaryNetworkFailureError, std::nullopt, "",
         URLError::Code::notConnectedToInternet},
        {"cancelled", {}, QNetworkReply::OperationCanceledError, std::nullopt, "", URLError::Code::cancelled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeReply reply;
        QCoro::Task<std::optional<QByteArray>> task = AgentAPI::collect(&reply);
        for (const QByteArray &piece : c.pieces)
            reply.push(piece);
        reply.end(c.error, c.status);
        const Settled<std::optional<QByteArray>> settled = wait(std::move(task));
        // Rows without a failure end here, and the rest must have thrown.
        if (!c.failure) {
            ASSERT_TRUE(settled.value);
            EXPECT_EQ(*settled.value, c.body);
            continue;
        }
        try {
            std::rethrow_exception(settled.error);
        } catch (const URLError &error) {
            EXPECT_EQ(error.code(), *c.failure);
            // The program's own text for the failure; Qt's never reaches the user.
            EXPECT_EQ(error.description(), URLError::textFor(*c.failure));
            // FakeReply::end() set the reply's own text to "Network failure" and a number, so a
            // driver that passed that text on would be caught here.
            EXPECT_NE(error.description(), reply.errorString());
        } catch (...) {
            ADD_FAILURE() << "no URL error";
        }
    }
}

// A body past its cap is not read on: the reply is aborted inside the very
// push that carried the bytes past it, before any more could pile up.
TEST(ReaderCapsTest, ABodyPastItsCapIsAbortedAsTheBytesArrive)
{
    {
        SCOPED_TRACE("whole body");
        FakeReply reply;
        // With a cap of 32 the first 20 bytes are accepted, and the second 20 make 40 and go past
        // it.
        QCoro::Task<std::optional<QByteArray>> task = AgentAPI::collect(&reply, 32);
        reply.push(QByteArray(20, 'x'));
        EXPECT_FALSE(reply.isFinished());
        reply.push(QByteArray(20, 'x'));
        // Checked with no turn of the event loop in between, so the abort must have happened
        // within push() itself.
        EXPECT_TRUE(reply.isFinished());
        EXPECT_EQ(reply.error(), QNetworkReply::OperationCanceledError);
        const Settled<std::optional<QByteArray>> settled = wait(std::move(task));
        ASSERT_TRUE(settled.value);
        // Passing the cap is not thrown as a failure: the task returns normally with an empty
        // optional, which differs from an empty body.
        EXPECT_FALSE(*settled.value);
    }
    {
        SCOPED_TRACE("a declared length past the cap is not read at all");
        FakeReply reply;
        // One byte over the cap, and declared before collect() starts. The reply is finished
        // before any push, so the header alone decides.
        reply.declareLength(33);
        QCoro::Task<std::optional<QByteArray>> task = AgentAPI::collect(&reply, 32);
        EXPECT_TRUE(reply.isFinished());
        const Settled<std::optional<QByteArray>> settled = wait(std::move(task));
        ASSERT_TRUE(settled.value);
        EXPECT_FALSE(*settled.value);
    }
    {
        SCOPED_TRACE("stream");
        FakeReply reply;
        QStringList texts;
        const QByteArray event = "event: text\ndata: {\"delta\":\"a\"}\n"; // 32 bytes
        // With a cap of 40 the first event of 32 bytes fits. The second would end at byte 64 and
        // the done line at 113, both past the cap.
        QCoro::Task<Response> task =
            AgentAPI::readEvents(&reply, [&](const QString &text) { texts.append(text); }, 40);
        reply.push(event);
        EXPECT_FALSE(reply.isFinished());
        reply.push(event + doneLine("s1"));
        // At once, or at the event loop's next turn where the reader had used
        // its turn's few milliseconds (a loaded machine, the sanitizers): the
        // body itself never ends.
        EXPECT_TRUE(test::waitUntil([&] { return reply.isFinished(); }));
        // Done did arrive, but beyond the cap, so it does not count: the reading ends like a
        // dropped connection, and the second delta is never shown.
        EXPECT_EQ(describe(wait(std::move(task)).error), kUnreachable);
        EXPECT_EQ(texts, QStringList{"a"});
    }
}

} // namespace
} // namespace tarnbolt
