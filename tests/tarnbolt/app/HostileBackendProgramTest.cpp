// The program itself (its own process, on the test desktop) against a
// backend that floods it: a request typed into the command window (opened
// with its hot key), answered with hundreds of tool calls or with text that
// streams without end. The program runs at most 50 calls of one answer and
// answers the rest as errors, and SIGTERM ends it (as a quit, through its
// main loop) whatever it is doing.

#include "support/ProgramEnvironment.h"
#include "support/TestSupport.h"
#include "support/StandinFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

using namespace tarnbolt;
using namespace tarnbolt::standin;
using namespace std::chrono_literals;

namespace {

void settle(std::chrono::milliseconds time)
{
    QDeadlineTimer deadline(time);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(10000);
}

Json calls(const char *tool, int count, const Json &args)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(Json{{"id", QStringLiteral("c%1").arg(i).toStdString()}, {"name", tool}, {"args", args}});
    return list;
}

class HostileProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listenInBackground());
        server.setLogRequests(qEnvironmentVariableIsSet("TARNBOLT_TEST_LOG"));
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config"))));
        QFile settings(home.filePath(QStringLiteral("config/settings.json")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("{\"tarnbolt.onboardingComplete.v1\": true}");
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    void start()
    {
        QProcessEnvironment environment = test::programEnvironment(home.path(), server.baseUrl());
        environment.insert(QStringLiteral("TARNBOLT_CLEANUP_HOME"), home.filePath(QStringLiteral("home")));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(TARNBOLT_EXECUTABLE), {});
        ASSERT_TRUE(test::waitUntil([&] { return read().contains("Tarnbolt: started"); }, 30s)) << output.constData();
    }
    QByteArray read()
    {
        output += program.readAll();
        return output;
    }
    int agentRequests() const
    {
        int count = 0;
        for (const RecordedRequest &request : server.requests())
            count += request.path == QLatin1String("/v1/agent") ? 1 : 0;
        return count;
    }
    // Opens the command window with its hot key and types the request.
    void submit(const QString &text)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            settle(1500ms);
            xdotool({QStringLiteral("key"), QStringLiteral("super+shift+space")});
            settle(1500ms);
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            if (test::waitUntil([&] { return agentRequests() > 0; }, 10s))
                return;
        }
        FAIL() << "the request never reached the backend\n" << read().constData();
    }
    // SIGTERM: the program quits through its main loop, promptly.
    void terminates()
    {
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(5000)) << "SIGTERM went unanswered";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(read().contains("quitting on signal 15")) << output.constData();
    }

    StandinServer server;
    QTemporaryDir home;
    QProcess program;
    QByteArray output;
};

} // namespace

TEST_F(HostileProgram, AFloodOfToolCallsRunsFiftyAndSigtermStillEndsTheProgram)
{
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(
        Json{{"sessionId", "f"}, {"step", {{"type", "tools"}, {"calls", calls("add_note", 300, {{"text", "x"}})}}}})));
    // Every later answer floods again, with folder listings.
    server.addStep(Step::on("/v1/agent").kind("send").repeat().answer(Reply::json(Json{
        {"sessionId", "f"},
        {"step", {{"type", "tools"}, {"calls", calls("list_directory", 10'000, {{"path", "/"}})}}}})));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(submit(QStringLiteral("flood me")));
    ASSERT_TRUE(test::waitUntil([&] { return agentRequests() >= 3; }, 60s)) << read().constData();

    QList<Json> sends;
    for (const RecordedRequest &request : server.requests()) {
        if (request.path == QLatin1String("/v1/agent") && request.json() && request.json()->contains("toolResults"))
            sends.append(*request.json());
    }
    ASSERT_GE(sends.size(), 2);
    for (const auto &[send, count] : {std::pair{sends[0], 300}, std::pair{sends[1], 10'000}}) {
        const Json &results = send["toolResults"];
        ASSERT_EQ(results.size(), static_cast<size_t>(count));
        int errors = 0;
        for (const Json &result : results)
            errors += result.value("isError", false) ? 1 : 0;
        EXPECT_EQ(errors, count - 50);
    }
    ASSERT_NO_FATAL_FAILURE(terminates());
}

TEST_F(HostileProgram, AnEndlessStreamOfTextStillEndsOnSigterm)
{
    server.addStep(Step::on("/v1/agent").kind("start").answer(test::endlessTextReply()));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(submit(QStringLiteral("tell me everything")));
    // Several megabytes of text have reached the program.
    ASSERT_TRUE(test::waitUntil([&] { return server.endlessBytes() > 12 * 1024 * 1024; }, 120s))
        << server.endlessBytes() << "\n" << read().constData();
    ASSERT_NO_FATAL_FAILURE(terminates());
}
