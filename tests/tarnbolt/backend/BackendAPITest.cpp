// Device registration, the bearer token wrapper, the daily activity ping and
// the one-shot generation call, against the stand-in backend over loopback.

#include "tarnbolt/model/TarnboltModel.h"
#include "support/BackendErrorNames.h"
#include "tarnbolt/backend/BackendAPI.h"
#include "tarnbolt/backend/URLError.h"
#include "tarnbolt/model/WalletToken.h"

#include "util/Shared.h"
#include "platform/machine/MachineIdentity.h"
#include "platform/settings/SettingsStore.h"
#include "util/time/Clock.h"
#include "util/paths/AppPaths.h"
#include "support/TestSupport.h"
#include "tools/backend-standin/StandinServer.h"
#include "util/coro/KeptTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace tarnbolt;
using namespace tarnbolt::standin;
using namespace std::chrono_literals;
using platform::Clock;
using platform::FakeClock;
using platform::MachineIdentity;
using platform::MemorySettingsStore;
using platform::SettingsStore;
using platform::SharedOverride;

namespace tarnbolt {

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads have to sit in the
// namespace of the types they print. Without them a failed comparison would have no readable form
// of the two values.
void PrintTo(const FormFieldAssignment &field, std::ostream *out)
{
    *out << "{" << field.id << " " << field.value.toStdString();
    // Three states are kept apart: an absent flag prints nothing, true prints "drafted" and false
    // prints "copied". A mismatch between absent and false therefore shows up in the failure
    // message.
    if (field.drafted)
        *out << (*field.drafted ? " drafted" : " copied");
    *out << "}";
}

void PrintTo(const TarnboltResponse &response, std::ostream *out)
{
    *out << "action " << response.action.toStdString();
    // Prints a member only when it holds a value. Absent text leaves no trace, while present but
    // empty text still prints its name, so the two can be told apart.
    const auto member = [&](const char *name, const std::optional<QString> &value) {
        if (value)
            *out << ", " << name << " " << value->toStdString();
    };
    member("text", response.text);
    member("command", response.command);
    member("description", response.description);
    member("path", response.path);
    member("undo", response.undo);
    if (response.organize)
        *out << ", organize " << *response.organize;
    if (response.fields) {
        *out << ", fields [";
        for (const FormFieldAssignment &field : *response.fields)
            PrintTo(field, out);
        *out << "]";
    }
}

} // namespace tarnbolt

namespace {

// The fixture writes this identifier to the machine id file followed by a line break. The hash
// below covers the identifier alone, as the rows with and without the line break expect the same
// value.
const QString kMachineId = QStringLiteral("0123456789abcdef0123456789abcdef");
// SHA-256 of the two identifiers, worked out with sha256sum.
const QString kMachineHash = QStringLiteral("3eb1bd439947eb762998e566ccc2e099c791118b2f40579cc4f7da2b5061b7f9");
// Expected whenever the machine id file yields no identifier: when it is missing, empty or has a
// blank first line.
const QString kUnknownDeviceHash =
    QStringLiteral("e6fae08cefcec70139f951709607e490c5f3c7efd2aa0a8587e4d3b996810d9d");

// The error a call ended with, in a form a table can hold.
QString describe(const std::exception_ptr &error)
{
    try {
        // Rethrowing is the way to get at the type behind an exception_ptr. The pointer must not
        // be null, and the std::exception handler has to stay last so that it cannot take an error
        // that a more specific handler should name.
        std::rethrow_exception(error);
    } catch (const TarnboltError &e) {
        // There is no default label, so a compiler that checks enum switches can point out a kind
        // added later. Until it is listed here, such a kind leaves the switch and ends up as
        // "unknown".
        switch (e.kind()) {
        case TarnboltError::Kind::api:
            return "api: " + e.message();
        case TarnboltError::Kind::invalidURL:
            return QStringLiteral("invalidURL");
        case TarnboltError::Kind::badResponse:
            return QStringLiteral("badResponse");
        case TarnboltError::Kind::emptyResponse:
            return QStringLiteral("emptyResponse");
        case TarnboltError::Kind::unauthorized:
            return QStringLiteral("unauthorized");
        }
    } catch (const DecodingError &e) {
        return QStringLiteral("decoding: ") + test::kindName(e.kind());
    } catch (const URLError &e) {
        return QStringLiteral("url: ") + test::codeName(e.code());
    } catch (const AgentError &e) {
        return "agent: " + e.description();
    } catch (const std::exception &e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    // Reached only when a TarnboltError carries a kind the switch does not list; the other
    // handlers have all returned by then.
    return QStringLiteral("unknown");
}

// Runs the task to its end and turns the way it ended into text. A result value is thrown away, so
// a call that succeeds gives "no failure" and can share a table column with the error texts.
template <typename T>
QString failureOf(QCoro::Task<T> &&task)
{
    try {
        test::run(std::move(task));
    } catch (...) {
        return describe(std::current_exception());
    }
    return QStringLiteral("no failure");
}

// A call left running while the test moves the clock.
struct Flight {
    bool done = false;
    // Stays empty when the call succeeds; otherwise it holds the text from describe.
    QString error;
};

// Starts the call and returns without waiting for it, unlike failureOf. The shared Flight is the
// only link back: the test polls it while it drives the event loop and the fake clock.
template <typename T>
std::shared_ptr<Flight> launch(QCoro::Task<T> task)
{
    auto flight = std::make_shared<Flight>();
    // Task and Flight go in as parameters, not captures. Parameters are moved into the coroutine
    // frame and live as long as it does, while captures would sit in the temporary closure, which
    // is gone once this statement ends and the call is still suspended.
    [](QCoro::Task<T> call, std::shared_ptr<Flight> into) -> QCoro::Task<> {
        try {
            (void)(co_await kept(call));
        } catch (...) {
            into->error = describe(std::current_exception());
        }
        // Set last, on success and on failure alike, so that whoever sees done can already read
        // the final error.
        into->done = true;
    }(std::move(task), flight);
    return flight;
}

// Keeps the order in which the server recorded the requests. Tests compare the whole list, so an
// unexpected extra request fails them just as a missing one does.
QStringList pathsOf(const QList<RecordedRequest> &requests)
{
    QStringList paths;
    for (const RecordedRequest &request : requests)
        paths.append(request.path);
    return paths;
}

// A ready-made body for withWalletToken, which supplies the token. It adds no handling of its own,
// so a 401 reaches the wrapper as reportActive raised it.
QCoro::Task<> ping(QString token)
{
    return BackendAPI::reportActive(std::move(token));
}

// GoogleTest builds a new fixture for each test, so server, clock, settings and recorded requests
// start afresh. Tests that loop over a table share them between rows and have to clear or offset
// what the row before left behind.
class BackendAPITest : public ::testing::Test {
protected:
    BackendAPITest()
    {
        QDir().mkpath(test::scratchDir());
        // The members are built before this body runs, so MachineIdentity has been given its path
        // before the file is written. Leaving the constructor closes the file and so flushes it
        // before any test reads it.
        QFile file(machineIdFile);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(kMachineId.toUtf8() + "\n");
    }

    void SetUp() override
    {
        // With the check on, a bearer token the server did not issue is answered with 401. Steps
        // that use a made-up token such as "t-1" have to opt out with withoutTokenCheck.
        server.setCheckToken(true);
        ASSERT_TRUE(server.listenInBackground()) << server.errorString().toStdString();
        // The environment belongs to the whole process, so the old value is kept here and put back
        // in TearDown for the tests that follow.
        savedBaseUrl = qgetenv("TARNBOLT_BASE_URL");
        qputenv("TARNBOLT_BASE_URL", server.baseUrl().toUtf8());
    }

    void TearDown() override
    {
        // A test that stops at a failed ASSERT may leave an answer held, so held answers are let
        // go here whatever the test did.
        server.releaseHeld();
        qputenv("TARNBOLT_BASE_URL", savedBaseUrl);
    }

    // The cast holds because the override below is built with a FakeClock. Putting another Clock
    // there would make it undefined behaviour.
    FakeClock &fakeClock() { return static_cast<FakeClock &>(*clock); }
    // Empty until a ping has been accepted, which is how tests tell a dropped ping from one that
    // counted.
    std::optional<QString> storedDay() const { return settings->stringValue(ActiveDay::kSettingsKey); }

    // Runs events until the model's ping has ended.
    static void waitForPing(const TarnboltModel &model)
    {
        // ASSERT_TRUE can only be used in a function returning void, and a failure leaves this
        // helper, not the test that called it.
        ASSERT_TRUE(test::waitUntil([&] { return !model.reportingActiveDay; }));
    }

    // Has to be declared before machine, whose initializer reads it: members are initialized in
    // the order of their declaration.
    const QString machineIdFile = test::scratchDir() + QStringLiteral("/machine-id");
    // Held in memory, so a day stored by one test cannot silence the ping of the next.
    SharedOverride<SettingsStore> settings{std::make_unique<MemorySettingsStore>()};
    SharedOverride<Clock> clock{std::make_unique<FakeClock>()};
    SharedOverride<MachineIdentity> machine{std::make_unique<MachineIdentity>(machineIdFile)};
    StandinServer server;
    QByteArray savedBaseUrl;
};

// ---------------------------------------------------------------------------
// Device hash and registration

TEST_F(BackendAPITest, DeviceHashIsSHA256OfTheMachineIdOrOfUnknownDevice)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> file; // nothing: no file at all
        QString hash;
    };
    const Case cases[] = {
        {"the machine id", kMachineId.toUtf8() + "\n", kMachineHash},
        {"no line break", kMachineId.toUtf8(), kMachineHash},
        {"no file", std::nullopt, kUnknownDeviceHash},
        {"empty file", QByteArray(), kUnknownDeviceHash},
        {"blank first line", QByteArray("  \n") + kMachineId.toUtf8(), kUnknownDeviceHash},
    };
    // The last row has a valid identifier on its second line and still expects the unknown-device
    // hash: only the first line counts.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = test::scratchDir() + QStringLiteral("/machine-id-case");
        // Clears what the previous row wrote; otherwise the "no file" row would find the
        // identifier of the row before it.
        QFile::remove(path);
        // An empty QByteArray is still a value, so that row creates a file of zero length, while
        // nullopt creates none. The file object closes at the end of this block, before the hash
        // is read.
        if (c.file) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.file);
        }
        // Lives for one iteration only and stands in front of the fixture's own identity during
        // the deviceHash call.
        SharedOverride<MachineIdentity> identity(std::make_unique<MachineIdentity>(path));
        EXPECT_EQ(BackendAPI::deviceHash(), c.hash);
    }
}

TEST_F(BackendAPITest, RegistrationSendsTheHashWithoutATokenAndReadsTheToken)
{
    // Registers twice from the same machine, so that the checks below can show an unchanged body
    // and an isNew that turns from true to false.
    const BackendAPI::RegisterResponse first = test::run(BackendAPI::registerDevice());
    const BackendAPI::RegisterResponse second = test::run(BackendAPI::registerDevice());

    ASSERT_EQ(server.requestCount(), 2);
    const RecordedRequest request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/register");
    // The secret is the program's own: random, kept in the data folder for
    // the user alone, the same at every registration.
    const QString secret = BackendAPI::deviceSecret();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(secret).hasMatch()) << secret.toStdString();
    // Compared byte for byte, which fixes the order of the two members and the absence of white
    // space as well as their values.
    EXPECT_EQ(request.body,
              "{\"deviceHash\":\"" + kMachineHash.toUtf8() + "\",\"deviceSecret\":\"" + secret.toUtf8() + "\"}");
    EXPECT_EQ(server.requests()[1].body, request.body);
    QFile file(platform::AppPaths::dataFile(QString::fromLatin1(BackendAPI::deviceSecretFile)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), secret.toLatin1());
    // The mask keeps only the group and other bits, and none of them may remain. Mode 0600 passes,
    // while 0644 would leave ReadGroup and ReadOther and fail.
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    // Both values are 64 hex digits, so sending the hash in place of the secret would pass the
    // pattern check above.
    EXPECT_NE(secret, BackendAPI::deviceHash());
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_EQ(server.issuedTokens(), (QStringList{first.token, second.token}));
    EXPECT_TRUE(first.isNew);
    EXPECT_FALSE(second.isNew);
}

// How registration and generation read what the backend answers. The
// generation rows that concern the content itself are in GenerationParsesTheContent.
TEST_F(BackendAPITest, AnswersMapToResultsAndErrors)
{
    // Chooses both the path that gets the scripted answer and the client call that is made, so the
    // two cannot drift apart within a row.
    enum class Call { registration, generation };
    struct Case {
        const char *name;
        Call call;
        Reply reply;
        QString outcome;
    };
    const Json shortToken = {{"token", "t-1"}, {"isNew", false}};
    // The 4000 filler characters make the body far longer than the cut at 100 used below, so the
    // connection ends in the middle of it.
    const Json longContent = {{"content", QStringLiteral("{\"action\":\"fillForm\",\"text\":\"%1\"}")
                                              .arg(QString(4000, QLatin1Char('x')))
                                              .toStdString()}};
    // A 401 differs by call: registration has no token to renew and reports the server's message,
    // while generation raises unauthorized, the error on which the token wrapper registers again.
    // A failure without a JSON envelope falls back to the status number, and a cut body counts as
    // a lost connection even when the status was 500. The first row also carries a member the
    // client does not know, which must not disturb decoding.
    const Case cases[] = {
        {"registered", Call::registration, Reply::json({{"token", "t-1"}, {"isNew", true}, {"plan", "free"}}),
         "ok t-1"},
        {"401 is a plain failure for registration", Call::registration, Reply::error(401, "Who are you?"),
         "api: Who are you?"},
        {"envelope whatever the status", Call::registration, Reply::error(409, "Device blocked."),
         "api: Device blocked."},
        {"HTML failure page", Call::registration, Reply::raw(502, "<html><h1>Bad gateway</h1></html>", "text/html"),
         "api: Request failed with status 502."},
        {"no isNew", Call::registration, Reply::json({{"token", "t-1"}}), "decoding: keyNotFound"},
        {"token not text", Call::registration, Reply::json({{"token", 7}, {"isNew", true}}),
         "decoding: typeMismatch"},
        {"2xx that is not JSON", Call::registration, Reply::raw(200, "registered", "text/plain"),
         "decoding: dataCorrupted"},
        {"registration body cut off", Call::registration, Reply::json(shortToken).cutAfter(12),
         "url: networkConnectionLost"},

        {"401 asks for a new token", Call::generation, Reply::error(401, "Token expired."), "unauthorized"},
        {"envelope", Call::generation, Reply::error(429, "Slow down."), "api: Slow down."},
        {"HTML failure page", Call::generation, Reply::raw(503, "<html>Down</html>", "text/html"),
         "api: Request failed with status 503."},
        {"no content", Call::generation, Reply::json({{"answer", "hi"}}), "decoding: keyNotFound"},
        {"content not text", Call::generation, Reply::json({{"content", 5}}), "decoding: typeMismatch"},
        {"2xx that is not JSON", Call::generation, Reply::raw(200, "Here you go", "text/plain"),
         "decoding: dataCorrupted"},
        {"generation body cut off", Call::generation, Reply::json(longContent).cutAfter(100),
         "url: networkConnectionLost"},
        {"failure body cut off", Call::generation, Reply::error(500, "Something long went wrong.").cutAfter(5),
         "url: networkConnectionLost"},
        {"no answer at all", Call::generation, Reply::closeConnection(), "url: networkConnectionLost"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool registration = c.call == Call::registration;
        // Qt resends once by itself when the connection closes before any answer.
        server.addStep(Step::on(registration ? "/v1/register" : "/v1/generate")
                           .answer(c.reply)
                           .repeat(c.reply.closeBeforeAnswer ? 2 : 1)
                           .withoutTokenCheck());
        QString outcome;
        try {
            // Success is written as "ok" plus a value, so that results and errors fit one column.
            // The rows for generation all expect an error.
            if (registration)
                outcome = "ok " + test::run(BackendAPI::registerDevice()).token;
            else
                outcome = "ok " + test::run(AIRequest{"t-1"}.generate("Fill it", std::nullopt, 90s)).action;
        } catch (...) {
            outcome = describe(std::current_exception());
        }
        EXPECT_EQ(outcome, c.outcome);
        // A step left over would mean that the call sent fewer requests than planned, and its
        // answer would be served to a later row on the same path.
        EXPECT_TRUE(server.unusedSteps().isEmpty());
    }
}

TEST_F(BackendAPITest, EachCallGivesUpAfterItsOwnTimeOutAndNotBefore)
{
    struct Case {
        const char *path;
        // A function and not a running call, because a call begins as soon as it is made and the
        // scripted answer has to be in place first.
        std::function<std::shared_ptr<Flight>()> start;
        std::chrono::milliseconds timeout;
    };
    // Registration and the ping bring their own limits of 45 and 20 seconds. Generation takes its
    // limit from the caller, hence two rows with different values for the same path.
    const Case cases[] = {
        {"/v1/register", [] { return launch(BackendAPI::registerDevice()); }, 45s},
        {"/v1/active", [] { return launch(BackendAPI::reportActive("t-1")); }, 20s},
        {"/v1/generate", [] { return launch(AIRequest{"t-1"}.generate("Fill it", std::nullopt, 90s)); }, 90s},
        {"/v1/generate", [] { return launch(AIRequest{"t-1"}.generate("Fill it", std::nullopt, 5s)); }, 5s},
    };
    int requests = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // The answer is held back, so nothing but the time-out can end the call.
        server.addStep(Step::on(c.path).answer(Reply::json({{"ok", true}}).held()).withoutTokenCheck());
        const std::shared_ptr<Flight> flight = c.start();
        // The count runs on over all rows because the server keeps its record. Waiting for the
        // request makes sure the call is under way before the clock moves.
        ASSERT_TRUE(server.waitForRequests(++requests));

        // Stops one millisecond short of the limit, at 44,999 ms for registration. The single
        // millisecond added further down then reaches exactly 45,000.
        fakeClock().advance(c.timeout - 1ms);
        // Gives a timer that fired too early the chance to be handled; without it the check that
        // follows could pass merely because no event had run.
        QCoreApplication::processEvents();
        EXPECT_FALSE(flight->done);
        fakeClock().advance(1ms);
        ASSERT_TRUE(test::waitUntil([&] { return flight->done; }));
        EXPECT_EQ(flight->error, "url: timedOut");
        // Lets go of the unanswered request before the next row, which may use the same path.
        server.releaseHeld();
    }
}

TEST_F(BackendAPITest, ABaseURLThatMakesNoURLSendsNothing)
{
    // The bracket that opens the IPv6 address is never closed, so the text cannot be parsed as a
    // URL. TearDown puts the old value back.
    qputenv("TARNBOLT_BASE_URL", "http://[::1");
    EXPECT_EQ(failureOf(BackendAPI::registerDevice()), "invalidURL");
    EXPECT_EQ(failureOf(BackendAPI::reportActive("t-1")), "invalidURL");
    EXPECT_EQ(failureOf(AIRequest{"t-1"}.generate("Fill it", std::nullopt, 90s)), "invalidURL");
    EXPECT_EQ(server.requestCount(), 0);
}

// ---------------------------------------------------------------------------
// The token wrapper

TEST_F(BackendAPITest, OneRegistrationServesEveryLaterCall)
{
    // The token check stays on for this step, so the generation call gets its answer only with the
    // token that the registration issued.
    server.addStep(Step::on("/v1/generate").answer(Reply::json({{"content", R"({"action":"fillForm"})"}})));
    TarnboltModel model;

    // The model holds no token yet, so this first call registers before it pings. The second ping
    // and the generation reuse that token.
    test::run(model.withWalletToken(ping));
    test::run(model.withWalletToken(ping));
    const TarnboltResponse answer = test::run(model.withWalletToken(
        [](QString token) { return AIRequest{token}.generate("Fill it", std::nullopt, 90s); }));

    EXPECT_EQ(answer.action, "fillForm");
    const QList<RecordedRequest> requests = server.requests();
    EXPECT_EQ(pathsOf(requests), (QStringList{"/v1/register", "/v1/active", "/v1/active", "/v1/generate"}));
    ASSERT_EQ(server.issuedTokens().size(), 1);
    const QString token = server.issuedTokens()[0];
    EXPECT_EQ(model.walletToken(), token);
    // Starts at 1 because request 0 is the registration, which carries no token.
    for (qsizetype i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].bearerToken(), token) << i;
}

TEST_F(BackendAPITest, ARefusedTokenIsReplacedOnceAndTheCallRepeated)
{
    TarnboltModel model;
    model.setWalletToken(QStringLiteral("from-before")); // unknown to the backend: 401

    test::run(model.withWalletToken(ping));

    const QList<RecordedRequest> requests = server.requests();
    // The held token is tried first and refused, one registration follows, and the same body runs
    // again with the new token. The caller sees only the success.
    EXPECT_EQ(pathsOf(requests), (QStringList{"/v1/active", "/v1/register", "/v1/active"}));
    EXPECT_EQ(requests[0].status, 401);
    EXPECT_EQ(requests[0].bearerToken(), "from-before");
    ASSERT_EQ(server.issuedTokens().size(), 1);
    EXPECT_EQ(requests[2].bearerToken(), server.issuedTokens()[0]);
    EXPECT_EQ(model.walletToken(), server.issuedTokens()[0]);
}

TEST_F(BackendAPITest, ASecondRefusalFailsThrough)
{
    // The step itself answers 401 each time. The server's own check would not do here, since it
    // accepts the token issued by the registration in between.
    server.addStep(Step::on("/v1/active").answer(Reply::error(401, "Not you.")).repeat().withoutTokenCheck());
    TarnboltModel model;

    EXPECT_EQ(failureOf(model.withWalletToken(ping)), "unauthorized");

    // The first registration is there because the model starts without a token, the second because
    // the first ping was refused. The second refusal brings no third registration, which is what
    // keeps the wrapper from looping.
    EXPECT_EQ(pathsOf(server.requests()), (QStringList{"/v1/register", "/v1/active", "/v1/register", "/v1/active"}));
    ASSERT_EQ(server.issuedTokens().size(), 2);
    // The replacement stays held although it was refused too; the wrapper does not clear it.
    EXPECT_EQ(model.walletToken(), server.issuedTokens()[1]);
}

TEST_F(BackendAPITest, OtherFailuresAndResultsPassThroughWithoutARepeat)
{
    // One error of each family that describe names, but no unauthorized, since that is the one the
    // wrapper acts on.
    const std::exception_ptr failures[] = {
        std::make_exception_ptr(TarnboltError::api("Busy.")),
        std::make_exception_ptr(TarnboltError::badResponse()),
        std::make_exception_ptr(AgentError::offline()),
        std::make_exception_ptr(URLError(URLError::Code::timedOut, "The request timed out.")),
        std::make_exception_ptr(DecodingError(DecodingError::Kind::keyNotFound, "content", "no value")),
    };
    TarnboltModel model;
    // With a token already held, the wrapper has no reason to register, so the request count at
    // the end can be zero.
    model.setWalletToken(QStringLiteral("held"));
    for (const std::exception_ptr &failure : failures) {
        SCOPED_TRACE(describe(failure).toStdString());
        int calls = 0;
        // The co_return is never reached, but it makes the lambda a coroutine. The exception
        // therefore ends the returned task, as in a real call, and does not escape from the call
        // that creates it.
        const QString outcome = failureOf(model.withWalletToken([&calls, failure](QString token) -> QCoro::Task<int> {
            ++calls;
            EXPECT_EQ(token, "held");
            std::rethrow_exception(failure);
            co_return 0;
        }));
        EXPECT_EQ(outcome, describe(failure));
        EXPECT_EQ(calls, 1);
    }
    const int answer = test::run(model.withWalletToken([](QString) -> QCoro::Task<int> { co_return 42; }));
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(model.walletToken(), "held");
}

TEST_F(BackendAPITest, AFailedRegistrationEndsTheCallAndKeepsWhatWasHeld)
{
    // Two answers, one for each of the two wrapped calls below, as each of them tries to register
    // once.
    server.addStep(Step::on("/v1/register").answer(Reply::error(503, "Registration is down.")).repeat(2));
    TarnboltModel model;
    int calls = 0;
    // Counts when the wrapper invokes it, before any request goes out, so the count shows whether
    // the body was started at all.
    const auto body = [&calls](QString token) {
        ++calls;
        return BackendAPI::reportActive(std::move(token));
    };

    // No token yet: the body never runs.
    EXPECT_EQ(failureOf(model.withWalletToken(body)), "api: Registration is down.");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(model.walletToken(), std::nullopt);

    // A refused token whose replacement fails stays held.
    model.setWalletToken(QStringLiteral("from-before"));
    // The ping with the unknown token gets 401 and the registration after it gets 503. The caller
    // sees the registration's error and not unauthorized, and the body is not run a second time.
    EXPECT_EQ(failureOf(model.withWalletToken(body)), "api: Registration is down.");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(model.walletToken(), "from-before");
}

// ---------------------------------------------------------------------------
// The daily activity ping

TEST_F(BackendAPITest, ThePingGoesOutOncePerUTCDay)
{
    TarnboltModel model;
    model.noteUserInteraction();
    // The flag is up as soon as noteUserInteraction returns, while the requests are still to be
    // answered by way of the event loop.
    EXPECT_TRUE(model.reportingActiveDay);
    model.noteUserInteraction(); // while the first is under way
    waitForPing(model);

    // A single pair of requests also proves that the second interaction, made during the first
    // ping, added nothing.
    ASSERT_EQ(pathsOf(server.requests()), (QStringList{"/v1/register", "/v1/active"}));
    const RecordedRequest request = server.requests()[1];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.bearerToken(), server.issuedTokens()[0]);
    EXPECT_FALSE(request.hasHeader("Content-Type"));
    EXPECT_TRUE(request.body.isEmpty());
    // The fake clock starts this day at noon UTC: 11 h 59 min later it is 23:59 and still the same
    // day, and one more minute brings 00:00 of the next.
    EXPECT_EQ(storedDay(), "2026-01-01");

    // Later the same UTC day: nothing.
    fakeClock().advance(11h + 59min);
    model.noteUserInteraction();
    EXPECT_FALSE(model.reportingActiveDay);

    // The next UTC day: one more ping with the token held.
    fakeClock().advance(1min);
    model.noteUserInteraction();
    waitForPing(model);
    EXPECT_EQ(pathsOf(server.requests()), (QStringList{"/v1/register", "/v1/active", "/v1/active"}));
    EXPECT_EQ(storedDay(), "2026-01-02");
}

TEST_F(BackendAPITest, AnAcceptedPingFromAnEarlierLaunchCounts)
{
    // Stored before the model exists, as an earlier run of the program would have left it.
    settings->setValue(ActiveDay::kSettingsKey, QStringLiteral("2026-01-01"));
    TarnboltModel model;
    model.noteUserInteraction();
    EXPECT_FALSE(model.reportingActiveDay);
    // Not even a registration goes out, so the stored day is looked at before a token is asked
    // for.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(BackendAPITest, APingThatEndsAfterMidnightStoresTheDayItStarted)
{
    // One second before midnight UTC, so that the advance of two seconds below lands at 00:00:01
    // on 8 March while the ping is still waiting.
    fakeClock().setNow(QDateTime(QDate(2026, 3, 7), QTime(23, 59, 59), QTimeZone::utc()));
    server.addStep(Step::on("/v1/active").answer(Reply::json({{"ok", true}}).held()));
    TarnboltModel model;

    model.noteUserInteraction();
    // The first request is the registration and the second the held ping. The clock may move only
    // once the ping has started on the old day.
    ASSERT_TRUE(server.waitForRequests(2));
    fakeClock().advance(2s);
    server.releaseHeld();
    waitForPing(model);
    // Storing the day of the answer instead would mark 8 March as reported, and the interaction
    // that follows would send nothing.
    EXPECT_EQ(storedDay(), "2026-03-07");

    model.noteUserInteraction();
    EXPECT_TRUE(model.reportingActiveDay);
    waitForPing(model);
    EXPECT_EQ(storedDay(), "2026-03-08");
}

TEST_F(BackendAPITest, AFailedPingIsDroppedAndTriedAgainAtTheNextInteraction)
{
    struct Case {
        const char *name;
        Reply reply;
    };
    const Case cases[] = {
        {"server error", Reply::error(500, "Oops.")},
        {"not found", Reply::error(404, "No such path.")},
        {"no answer", Reply::closeConnection()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The row before ended with an accepted ping, and its stored day would keep this row from
        // sending anything.
        settings->remove(ActiveDay::kSettingsKey);
        // A connection closed before any answer takes two steps because of Qt's own resend; the
        // error answers take one.
        server.addStep(Step::on("/v1/active").answer(c.reply).repeat(c.reply.closeBeforeAnswer ? 2 : 1));
        TarnboltModel model;
        // The server's record covers all rows, so the requests of this row are those from this
        // position on.
        const int before = server.requestCount();

        model.noteUserInteraction();
        waitForPing(model);
        EXPECT_EQ(storedDay(), std::nullopt);
        EXPECT_TRUE(server.unusedSteps().isEmpty());

        // The scripted failure is used up, so this ping gets the server's ordinary answer. The
        // clock has not moved: the failed attempt did not use up the day.
        model.noteUserInteraction();
        waitForPing(model);
        EXPECT_EQ(storedDay(), "2026-01-01");
        // One registration; no re-registration after a failure other than 401.
        const QStringList paths = pathsOf(server.requests().mid(before));
        EXPECT_EQ(paths.count("/v1/register"), 1);
        EXPECT_EQ(paths.last(), "/v1/active");
    }
}

TEST_F(BackendAPITest, ThePingReadsOnlyTheStatus)
{
    struct Case {
        const char *name;
        Reply reply;
        QString outcome;
    };
    // A 2xx status is enough even when the body holds an error envelope, and 204 needs no body,
    // but a body that was begun must arrive whole. Among the failures 401 stays apart as
    // unauthorized, so that the token wrapper can react, and the others become badResponse without
    // the server's message.
    const Case cases[] = {
        {"200", Reply::error(200, "Envelope not read."), "no failure"},
        {"204", Reply::raw(204, {}, "text/plain"), "no failure"},
        {"200 cut short", Reply::json({{"ok", true}}).cutAfter(3), "url: networkConnectionLost"},
        {"401", Reply::error(401, "Envelope not read."), "unauthorized"},
        {"403", Reply::error(403, "Envelope not read."), "badResponse"},
        {"500", Reply::error(500, "Envelope not read."), "badResponse"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.addStep(Step::on("/v1/active").answer(c.reply).withoutTokenCheck());
        // Calls reportActive directly and not through the wrapper, which would answer the 401 row
        // with a registration and a repeat.
        EXPECT_EQ(failureOf(BackendAPI::reportActive("t-1")), c.outcome);
    }
}

TEST_F(BackendAPITest, TheUTCDayIsGregorianWithASCIIDigitsInAnyLocale)
{
    // A default-constructed QLocale takes the current default, kept here because the default
    // belongs to the whole process and is put back at the end.
    const QLocale previous;
    // This locale writes numbers with digits other than ASCII ones, so a day formatted through the
    // default locale would not match the expected text.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::SaudiArabia));
    // New York is five hours behind UTC on this date, so 21:30 on the 7th is 02:30 on the 8th.
    const QDateTime lateInNewYork(QDate(2025, 3, 7), QTime(21, 30), QTimeZone("America/New_York"));
    // Kolkata is five and a half hours ahead, so 05:00 on the 8th is 23:30 on the 7th. The two
    // rows shift the day in opposite directions.
    const QDateTime earlyInKolkata(QDate(2025, 3, 8), QTime(5, 0), QTimeZone("Asia/Kolkata"));
    EXPECT_EQ(ActiveDay::utcDay(lateInNewYork), "2025-03-08");
    EXPECT_EQ(ActiveDay::utcDay(earlyInKolkata), "2025-03-07");
    // Midnight itself already belongs to the new day.
    EXPECT_EQ(ActiveDay::utcDay(QDateTime(QDate(2025, 3, 7), QTime(0, 0), QTimeZone::utc())), "2025-03-07");
    QLocale::setDefault(previous);
}

// ---------------------------------------------------------------------------
// One-shot generation

TEST_F(BackendAPITest, GenerationSendsTheInstructionAndContextWhenThereIsOne)
{
    struct Case {
        std::optional<QString> context;
        // The exact bytes expected. Without a context the screenContext member is left out
        // altogether and not sent as null.
        QByteArray body;
    };
    const Case cases[] = {
        {std::nullopt, R"({"instruction":"Fill the form: \"Name\""})"},
        {QStringLiteral("Firefox — Sign up"), R"({"instruction":"Fill the form: \"Name\"","screenContext":"Firefox — Sign up"})"},
    };
    // One repeating step serves both rows. Its content has to be a valid answer, since a parse
    // failure would throw out of the run below.
    server.addStep(Step::on("/v1/generate")
                       .answer(Reply::json({{"content", R"({"action":"fillForm"})"}}))
                       .repeat()
                       .withoutTokenCheck());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const int before = server.requestCount();
        test::run(AIRequest{"t-1"}.generate(QStringLiteral("Fill the form: \"Name\""), c.context, 90s));
        // The count taken before the call is also the index of the first request the call makes.
        const RecordedRequest request = server.requests()[before];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/v1/generate");
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Authorization"), "Bearer t-1");
    }
}

TEST_F(BackendAPITest, GenerationParsesTheContent)
{
    struct Case {
        const char *name;
        QString content;
        // A row expects either a response or an error text; the other one stays empty.
        std::optional<TarnboltResponse> response;
        QString error;
    };
    const auto fill = [](std::optional<QList<FormFieldAssignment>> fields) {
        TarnboltResponse response;
        response.action = QStringLiteral("fillForm");
        response.fields = std::move(fields);
        return response;
    };
    const auto withPath = [](QString path) {
        TarnboltResponse response;
        response.action = QStringLiteral("note");
        response.path = std::move(path);
        return response;
    };
    // Fills each member except fields, which the rows built with fill cover.
    TarnboltResponse everything;
    everything.action = QStringLiteral("run");
    everything.text = QStringLiteral("t");
    everything.command = QStringLiteral("ls");
    everything.description = QStringLiteral("d");
    everything.path = QStringLiteral("/tmp");
    everything.organize = true;
    everything.undo = QStringLiteral("u");

    // The content is itself JSON text, so it is decoded a second time after the envelope. In
    // C:\Users\me neither \U nor \m is an escape, so both backslashes survive as characters, while
    // in C:\new\file the \n and \f are valid and become a line feed and a form feed. An id of 7.0
    // counts as 7, but 1.5 is dataCorrupted and an id given as text is a typeMismatch. White space
    // around the object is accepted; a code fence is not.
    const Case cases[] = {
        {"field answers",
         R"({"action":"fillForm","fields":[{"id":1,"value":"Ada Lovelace"},{"id":2,"value":"true","drafted":true}]})",
         fill(QList<FormFieldAssignment>{{1, "Ada Lovelace", std::nullopt}, {2, "true", true}}),
         {}},
        {"no fields, white space around", "\n  {\"action\":\"fillForm\",\"extra\":[1]}  \n", fill(std::nullopt), {}},
        {"nulls count as absent", R"({"action":"fillForm","text":null,"organize":null,"fields":null})",
         fill(std::nullopt), {}},
        {"every member",
         R"({"action":"run","text":"t","command":"ls","description":"d","path":"/tmp","organize":true,"undo":"u"})",
         everything, {}},
        {"a whole-number id written with a point", R"({"action":"fillForm","fields":[{"id":7.0,"value":"x"}]})",
         fill(QList<FormFieldAssignment>{{7, "x", std::nullopt}}), {}},
        {"single backslashes in a path", R"({"action":"note","path":"C:\Users\me"})", withPath(R"(C:\Users\me)"),
         {}},
        {"valid escapes kept", R"({"action":"note","path":"C:\new\file \"x\" \\ \u0041"})",
         withPath(QStringLiteral("C:\new\file \"x\" \\ A")), {}},
        {"blank", " \n\t\r\n ", std::nullopt, "emptyResponse"},
        {"\\u with too few digits", R"({"action":"note","path":"\u12"})", std::nullopt, "decoding: dataCorrupted"},
        {"code fence", "```json\n{\"action\":\"fillForm\"}\n```", std::nullopt, "decoding: dataCorrupted"},
        {"no action", R"({"fields":[]})", std::nullopt, "decoding: keyNotFound"},
        {"organize as text", R"({"action":"fillForm","organize":"yes"})", std::nullopt, "decoding: typeMismatch"},
        {"id as text", R"({"action":"fillForm","fields":[{"id":"1","value":"x"}]})", std::nullopt,
         "decoding: typeMismatch"},
        {"fractional id", R"({"action":"fillForm","fields":[{"id":1.5,"value":"x"}]})", std::nullopt,
         "decoding: dataCorrupted"},
        {"field without value", R"({"action":"fillForm","fields":[{"id":1}]})", std::nullopt,
         "decoding: keyNotFound"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The content goes in as an ordinary string value, so the server's JSON writer escapes it
        // and the client gets back exactly the text of the row.
        server.addStep(Step::on("/v1/generate").answer(Reply::json({{"content", c.content.toStdString()}})).withoutTokenCheck());
        std::optional<TarnboltResponse> response;
        QString error;
        try {
            response = test::run(AIRequest{"t-1"}.generate("Fill it", std::nullopt, 90s));
        } catch (...) {
            error = describe(std::current_exception());
        }
        // On failure the response was never assigned, so it compares equal to the nullopt of the
        // error rows. Checking both values also catches an error where a response was expected.
        EXPECT_EQ(response, c.response);
        EXPECT_EQ(error, c.error);
    }
}

// Works on plain text without server, clock or settings, so it does without the fixture.
TEST(RepairingInvalidJSONEscapes, DoublesEveryBackslashThatBeginsNoEscape)
{
    struct Case {
        QString text;
        QString repaired;
    };
    const Case cases[] = {
        {R"(C:\Users\me)", R"(C:\\Users\\me)"},
        {R"(\" \\ \/ \b \f \n \r \t \u0041)", R"(\" \\ \/ \b \f \n \r \t \u0041)"},
        {R"(C:\new\file)", R"(C:\new\file)"},
        {R"(ends with \)", R"(ends with \\)"},
        {R"(\\\d)", R"(\\\\d)"},
        {R"(\u12)", R"(\u12)"},
        {R"(\\)", R"(\\)"},
        {R"(\\\)", R"(\\\\)"},
        {QString(), QString()},
        {QStringLiteral("\\\U0001F600"), QStringLiteral("\\\\\U0001F600")},
        // A letter with a combining mark is one character, and no escape letter.
        {QStringLiteral("\\n\u0301"), QStringLiteral("\\\\n\u0301")},
        // A combining mark joins the backslash itself: no backslash left to repair.
        {QStringLiteral("a\\\u0301b"), QStringLiteral("a\\\u0301b")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AIRequest::repairingInvalidJSONEscapes(c.text), c.repaired) << c.text.toStdString();
}

} // namespace
