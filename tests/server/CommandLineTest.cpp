// The command lines of both programs, run as the user runs them: --help and
// --version, a wrong option, value or command (exit status 2, named), config
// mistakes named by key or line, and `tarnbolt-server check` against a
// scripted fake model.

#include "server/FakeModel.h"
#include "server/TestCertificate.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace tarnbolt::test {
namespace {

// A status of -1 marks a run that did not end by itself: the program could not start, ran past the
// time limit or crashed. No test here expects -1, so such a run fails the status check.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// Runs the program to its end while this thread's event loop turns (the
// fake model answers on it).
Outcome run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = {})
{
    QProcess process;
    // The child starts from this machine's environment, changed in a fixed order: the model
    // variables go first, so that a setting of the machine cannot decide a test, then the caller's
    // values go in, and the data folder comes last, so that no caller can replace it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"TARNBOLT_LLM_URL", "TARNBOLT_LLM_MODEL", "TARNBOLT_LLM_KEY"})
        env.remove(QString::fromLatin1(name));
    for (const QString &name : environment.keys())
        env.insert(name, environment.value(name));
    env.insert(QStringLiteral("TARNBOLT_SERVER_DATA_DIR"), QDir(scratchDir()).filePath(QStringLiteral("server-data")));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return {};
    // Waiting with waitForFinished here would block this thread's event loop, and a program asking
    // the fake model would then wait for an answer that could not come. The result of the wait is
    // not needed, as the state is read again below.
    waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        // Waits for the killed child to be gone before the QProcess object is destroyed at the
        // return.
        process.waitForFinished();
        return {};
    }
    // An exit code means something only after a normal exit, so a crash is turned into -1. Both
    // streams are read once, at the end; QProcess has been collecting them while the event loop
    // turned.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// Every call writes the same path, so a new config replaces the one before it. A program must have
// finished reading its config before the next call. Failure to open is an EXPECT because ASSERT
// cannot be used in a function that returns a value.
QString writeConfig(const QByteArray &text)
{
    const QString path = QDir(scratchDir()).filePath(QStringLiteral("command-line-config.json"));
    QFile::remove(path);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    // Leaves reading and writing to the owner alone, whatever permissions the umask gave the new
    // file.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

const QString kProgram = QStringLiteral(TARNBOLT_EXECUTABLE);
const QString kServer = QStringLiteral(TARNBOLT_SERVER_EXECUTABLE);

} // namespace

TEST(CommandLine, HelpVersionAndWrongOptionsOfBothPrograms)
{
    // One row is one run of a program. The rows that repeat --help look for one text each, so a
    // failure names the text that is missing. Status 2 stands for a command line that is wrong in
    // itself, while "devices revoke" with an unmatched hash is well formed and fails with 1.
    struct Case {
        QString program;
        QStringList arguments;
        int status;
        QString says; // in the standard output (status 0) or error
    };
    const QList<Case> cases = {
        {kProgram, {"--help"}, 0, "Usage:"},
        {kProgram, {"--version"}, 0, "Tarnbolt 0.1.0"},
        {kProgram, {"--frobnicate"}, 2, "Unknown option 'frobnicate'"},
        {kProgram, {"stray"}, 2, "'stray'"},
        {kServer, {"--help"}, 0, "devices approve <hash>"},
        {kServer, {"--help"}, 0, "devices revoke <hash>"},
        {kServer, {"--help"}, 0, "TARNBOLT_LLM_URL"},
        {kServer, {"--help"}, 0, "TARNBOLT_LLM_MODEL"},
        {kServer, {"--help"}, 0, "TARNBOLT_LLM_KEY"},
        {kServer, {"--help"}, 0, "tarnbolt-server.json when it exists"},
        {kServer, {"devices", "revoke", "00no00such00"}, 1, "no single device matches 00no00such00"},
        {kServer, {"--version"}, 0, "tarnbolt-server 0.1.0"},
        {kServer, {"--frobnicate"}, 2, "Unknown option 'frobnicate'"},
        {kServer, {"--port", "abc"}, 2, "--port takes a number from 0 to 65535, not \"abc\""},
        {kServer, {"--port", "99999"}, 2, "not \"99999\""},
        {kServer, {"--listen", "over-there"}, 2, "not \"over-there\""},
        {kServer, {"--port"}, 2, "Missing value after '--port'"},
        {kServer, {"frob"}, 2, "unknown command \"frob\""},
        {kServer, {"devices", "forget"}, 2, "\"devices\" takes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((QFileInfo(c.program).fileName() + u' ' + c.arguments.join(u' ')).toStdString());
        const Outcome outcome = run(c.program, c.arguments);
        EXPECT_EQ(outcome.status, c.status) << outcome.err.toStdString();
        // Only one stream is searched, so a help text printed to the error output, or an error
        // printed to the standard output, fails the row.
        EXPECT_TRUE((c.status == 0 ? outcome.out : outcome.err).contains(c.says))
            << outcome.out.toStdString() << outcome.err.toStdString();
    }
}

TEST(CommandLine, ConfigMistakesAreNamedByKeyOrLine)
{
    struct Case {
        QByteArray config;
        QString says;
    };
    // `check` reads the config and stops before the database: a config it
    // takes ends in "No model is configured".
    const QList<Case> cases = {
        {R"({"port": "41713", "listen": "localhost"})", "No model is configured"},
        {R"({"listen": "[::1]", "port": 0})", "No model is configured"},
        {"{\"port\": 8787,\n \"listen\": \"127.0.0.1\",\n}", "is not valid JSON: the error is at line 3, column 1"},
        {R"({"port": true})", "\"port\" must be a whole number from 0 to 65535"},
        {R"({"port": "80a"})", "\"port\" must be a whole number"},
        {R"({"port": 70000})", "\"port\" must be a whole number from 0 to 65535"},
        {R"({"listen": "over-there"})", "\"listen\" is not an address"},
        {R"({"model": {"url": 5}})", "\"model.url\" must be a text in quotes"},
        {R"({"model": {"models": {"best": 1}}})", "\"model.models.best\" must be a text"},
        {R"({"database": {"driver": "oracle"}})", "\"database.driver\" is \"sqlite\" or \"postgresql\""},
        {R"({"model": {"caFile": "/nonexistent/ca.pem"}})", "\"model.caFile\" names no file that can be read"},
        {R"(["not", "an", "object"])", "is not a JSON object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.config.toStdString());
        // An accepted config reaches "No model is configured" only because run() takes the model
        // variables out of the environment.
        const Outcome outcome = run(kServer, {QStringLiteral("--config"), writeConfig(c.config), QStringLiteral("check")});
        // Accepted and refused configs both end in status 1 here, so the text in each row is what
        // tells them apart.
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE((outcome.out + outcome.err).contains(c.says)) << outcome.out.toStdString() << outcome.err.toStdString();
    }
}

TEST(CommandLine, ADatabaseThatCannotBeOpenedIsNamed)
{
    // Folders cannot be created under /proc, not even by root, so opening the database fails
    // whichever user runs the test.
    const QString config = writeConfig(R"({"port": 0, "database": {"path": "/proc/no-such-folder/tarnbolt.db"}})");
    // Without "check" the service really starts, which is what takes it as far as the database.
    const Outcome outcome = run(kServer, {QStringLiteral("--config"), config});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("cannot open the database /proc/no-such-folder/tarnbolt.db")))
        << outcome.err.toStdString();
}

TEST(CommandLine, CheckAsksTheModelOneQuestionWithATool)
{
    FakeModel model;
    QProcessEnvironment env;
    env.insert(QStringLiteral("TARNBOLT_LLM_URL"), model.url());
    env.insert(QStringLiteral("TARNBOLT_LLM_MODEL"), QStringLiteral("fake-7b"));
    env.insert(QStringLiteral("TARNBOLT_LLM_KEY"), QStringLiteral("sk-test"));

    // Each answer is scripted before the run that uses it, and each run takes one. The three
    // answers give the three outcomes in turn: a tool call, plain text and an HTTP error.
    model.toolCall(QStringLiteral("report_ready"), QStringLiteral(R"({"ready":true})"));
    Outcome outcome = run(kServer, {QStringLiteral("check")}, env);
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("The model can serve: fake-7b at %1").arg(model.url())))
        << outcome.out.toStdString();
    // An ASSERT, because first() below must not be called on an empty list. The count is exact as
    // well: the check costs one request.
    ASSERT_EQ(model.requests().size(), 1);
    EXPECT_EQ(model.requests().first()["tools"].size(), 1u);
    EXPECT_EQ(model.requests().first()["model"], "fake-7b");
    EXPECT_EQ(model.authorizations().first(), QByteArray("Bearer sk-test"));

    // The model is reachable and answers, yet the check fails, since an answer in plain text does
    // not show that it can call tools.
    model.text(QStringLiteral("Sure, ready!"));
    outcome = run(kServer, {QStringLiteral("check")}, env);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("answered without a tool call"))) << outcome.out.toStdString();

    model.error(401, QStringLiteral("Incorrect API key"));
    outcome = run(kServer, {QStringLiteral("check")}, env);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("refused the key (HTTP 401)"))) << outcome.out.toStdString();

    // Only the address changes; the name and key stay set. Port 1 on the loopback address is
    // expected to have no listener, so the connection is refused at once instead of running into a
    // timeout.
    env.insert(QStringLiteral("TARNBOLT_LLM_URL"), QStringLiteral("http://127.0.0.1:1/v1"));
    outcome = run(kServer, {QStringLiteral("check")}, env);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("Cannot reach the model server at http://127.0.0.1:1/v1")))
        << outcome.out.toStdString();
}

// An https model server whose certificate comes from the owner's own
// authority: trusted where SSL_CERT_FILE or model.caFile names it, and
// refused, in the service's own words, where nothing does or another
// authority is named.
TEST(CommandLine, CheckTrustsAnAuthorityNamedByTheEnvironmentOrTheConfig)
{
    // Both folders must live until the last run, because the fake model and the started programs
    // use files in them. They are deleted when the test ends.
    QTemporaryDir ours;
    QTemporaryDir other;
    ASSERT_TRUE(makeAuthorityAndCertificate(ours.path())) << "openssl could not make the certificates";
    ASSERT_TRUE(makeCertificate(other.path()));
    const QString authority = ours.filePath(QStringLiteral("ca.pem"));
    // A certificate unrelated to the fake model's own stands in as the wrong authority.
    const QString another = other.filePath(QStringLiteral("cert.pem"));
    FakeModel model;
    ASSERT_TRUE(model.serveTls(ours.filePath(QStringLiteral("cert.pem")), ours.filePath(QStringLiteral("key.pem"))));
    struct Case {
        QString sslCertFile;
        QString caFile;
        bool trusted;
    };
    // The third row shows that the two sources do not shut each other out: SSL_CERT_FILE names the
    // wrong authority, caFile the right one, and the server is trusted. The fourth and fifth put
    // the wrong authority in each place alone.
    const QList<Case> cases = {
        {authority, {}, true},
        {{}, authority, true},
        {another, authority, true},
        {another, {}, false},
        {{}, another, false},
        {{}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(("SSL_CERT_FILE=" + c.sslCertFile + " caFile=" + c.caFile).toStdString());
        Json settings{{"model", {{"url", json::from(model.url())}, {"name", "fake-7b"}}}};
        // The key is left out altogether when the row names no file, so that the row tests a
        // config without caFile.
        if (!c.caFile.isEmpty())
            settings["model"]["caFile"] = json::from(c.caFile);
        QProcessEnvironment env;
        // Both variables are set in every row, so that values inherited from the machine cannot
        // change which authorities are known.
        env.insert(QStringLiteral("SSL_CERT_FILE"), c.sslCertFile);
        env.insert(QStringLiteral("SSL_CERT_DIR"), QString());
        // A refused certificate ends the connection before any request is sent, so an answer
        // scripted for such a row would stay queued and go to a later one. The three trusted rows
        // take one answer each, which is why none may remain at the end.
        if (c.trusted)
            model.toolCall(QStringLiteral("report_ready"), QStringLiteral(R"({"ready":true})"));
        const Outcome outcome =
            run(kServer, {QStringLiteral("--config"), writeConfig(json::dump(settings)), QStringLiteral("check")}, env);
        if (c.trusted) {
            EXPECT_EQ(outcome.status, 0) << outcome.out.toStdString() << outcome.err.toStdString();
            EXPECT_TRUE(outcome.out.contains(QStringLiteral("The model can serve"))) << outcome.out.toStdString();
        } else {
            EXPECT_EQ(outcome.status, 1);
            EXPECT_TRUE(outcome.out.contains(QStringLiteral("The model server's certificate is not trusted (unknown issuer).")))
                << outcome.out.toStdString() << outcome.err.toStdString();
        }
    }
    EXPECT_EQ(model.remaining(), 0);
}

// The serving process runs with glibc's per-thread cache of freed blocks off
// (it pins pages a busy spell would otherwise give back), unless the
// environment already sets the cache's size; other tunables are kept.
TEST(CommandLine, TheServiceRunsWithoutThreadCachesUnlessTheEnvironmentSaysOtherwise)
{
    // glibc cuts the variable at each tunable it reads (it writes a NUL after
    // each value), so the tunables are looked for in the raw environment.
    struct Case {
        QString given; // GLIBC_TUNABLES as started; empty: unset
        QList<QByteArray> present;
        QByteArray absent;
    };
    // The first row expects the cache setting to be added where nothing was set. The second
    // expects it beside the given arena_max=2, looked for separately so that its place in the list
    // does not matter. In the third the given count of 3 must stay and no count of 0 may appear.
    const Case cases[] = {
        {QString(), {"GLIBC_TUNABLES=glibc.malloc.tcache_count=0"}, {}},
        {QStringLiteral("glibc.malloc.arena_max=2"),
         {"GLIBC_TUNABLES=glibc.malloc.arena_max=2", "glibc.malloc.tcache_count=0"}, {}},
        {QStringLiteral("glibc.malloc.tcache_count=3"), {"GLIBC_TUNABLES=glibc.malloc.tcache_count=3"},
         "tcache_count=0"},
    };
    // The database path is relative, and both the working folder and the data folder lie in the
    // scratch folder. The three starts share the file, one after another.
    const QString config = writeConfig(R"({"database": {"path": "tarnbolt-tunables.db"}})");
    for (const Case &c : cases) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without this, a value inherited from the machine would reach the first row, which is
        // meant to start with the variable unset.
        env.remove(QStringLiteral("GLIBC_TUNABLES"));
        if (!c.given.isEmpty())
            env.insert(QStringLiteral("GLIBC_TUNABLES"), c.given);
        env.insert(QStringLiteral("TARNBOLT_SERVER_DATA_DIR"), QDir(scratchDir()).filePath(QStringLiteral("server-data")));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(scratchDir());
        process.start(kServer, {QStringLiteral("--config"), config, QStringLiteral("--port"), QStringLiteral("0")});
        QByteArray out;
        // Output can arrive in pieces, so it is gathered until the words are complete. The wait
        // also stops when the process ends, so a failed start is reported without waiting out the
        // limit.
        waitUntil([&] {
            out += process.readAllStandardOutput();
            return out.contains("listening on") || process.state() == QProcess::NotRunning;
        });
        ASSERT_TRUE(out.contains("listening on")) << process.readAllStandardError().toStdString();
        // This file shows the environment a process was started with, not what it sets later by
        // setenv. The tunable must therefore have been there when the serving program was
        // executed, which is also when glibc reads it. The id is that of the started child, and
        // exec keeps it.
        QFile environ(QStringLiteral("/proc/%1/environ").arg(process.processId()));
        ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
        const QByteArray raw = environ.readAll();
        // Entries in the raw data are separated by NUL bytes; contains() goes by length and
        // searches past them.
        for (const QByteArray &tunable : c.present) {
            EXPECT_TRUE(raw.contains(tunable)) << c.given.toStdString() << " lacks " << tunable.toStdString();
        }
        if (!c.absent.isEmpty()) {
            EXPECT_FALSE(raw.contains(c.absent)) << c.given.toStdString();
        }
        process.terminate();
        // The process must be gone before the next row starts on the same database, and the exit
        // code can be read only then.
        EXPECT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 0);
    }
}

// SIGTERM lets the answers in flight finish: a step whose model answer is
// still coming is answered whole, no new connection is taken meanwhile, and
// the service then ends with status 0.
TEST(CommandLine, TerminationLetsAnswersInFlightFinish)
{
    FakeModel model;
    model.toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Done in time.","success":true})"));
    // The delay opens the window in which the termination signal has to arrive: the model has the
    // request but has not answered.
    model.delayNext(std::chrono::milliseconds(1500));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARNBOLT_LLM_URL"), model.url());
    env.insert(QStringLiteral("TARNBOLT_LLM_MODEL"), QStringLiteral("fake-7b"));
    env.insert(QStringLiteral("TARNBOLT_SERVER_DATA_DIR"), QDir(scratchDir()).filePath(QStringLiteral("server-data")));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(scratchDir());
    const QString config = writeConfig(R"({"database": {"path": "tarnbolt-termination.db"}})");
    process.start(kServer, {QStringLiteral("--config"), config, QStringLiteral("--port"), QStringLiteral("0")});
    QByteArray banner;
    // Waits for the end of the line, not just for some output, so that the port number is not cut
    // short.
    ASSERT_TRUE(waitUntil([&] {
        banner += process.readAllStandardOutput();
        return banner.contains('\n') || process.state() == QProcess::NotRunning;
    }));
    // Port 0 lets the system choose a free port, so the real one is read from the text after the
    // last colon: a line ending in ":40123" gives 40123. Text that is no number gives 0, which the
    // next line refuses.
    const quint16 port = quint16(banner.mid(banner.lastIndexOf(':') + 1).trimmed().toUInt());
    ASSERT_NE(port, 0) << banner.toStdString() << process.readAllStandardError().toStdString();

    // One request on its own connection; the answer is what arrives until the server closes it.
    const auto ask = [port](const QByteArray &path, const QByteArray &body, const QByteArray &token) {
        // The caller owns the socket and must keep it while the answer is awaited, since
        // destroying it closes the connection. Writing before the connection stands is fine:
        // QTcpSocket keeps the bytes and sends them once connected.
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        socket->write("POST " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/json\r\n"
                      + (token.isEmpty() ? QByteArray() : "Authorization: Bearer " + token + "\r\n")
                      + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        return socket;
    };
    // "Connection: close" in the request makes the server's disconnect the end of the answer.
    // Between the short waits on the socket waitUntil turns the event loop, which the fake model
    // needs in order to answer. The last readAll takes bytes that came with the close; after 30
    // seconds whatever has arrived is returned.
    const auto answerOf = [](QTcpSocket &socket) {
        QByteArray received;
        waitUntil([&] {
            socket.waitForReadyRead(10);
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, std::chrono::seconds(30));
        return received + socket.readAll();
    };
    const QByteArray hex(64, 'a');
    auto registering = ask("/v1/register", R"({"deviceHash":")" + hex + R"(","deviceSecret":")" + hex + R"("})", {});
    const QByteArray registered = answerOf(*registering);
    // The body starts after the blank line that ends the headers, four bytes past where the
    // separator is found.
    const std::optional<Json> body = json::parse(registered.mid(registered.indexOf("\r\n\r\n") + 4));
    ASSERT_TRUE(body && body->is_object()) << registered.toStdString();
    const QByteArray token = json::string(*body, "token").value_or(QString()).toUtf8();

    auto step = ask("/v1/agent", R"({"instruction":"finish slowly","env":"User: Ada"})", token);
    // The signal may be sent only once the model has the request. Sent earlier, it could reach a
    // service that has no answer in flight, and the test would show nothing.
    ASSERT_TRUE(waitUntil([&] { return model.requests().size() == 1; }));
    process.terminate();
    // Soon no new connection is taken, while the step is still answered.
    EXPECT_TRUE(waitUntil([&] {
        // Each try uses a fresh socket, as the service needs a moment to act on the signal and the
        // first tries may still connect.
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, port);
        return !late.waitForConnected(200);
    }));
    // The step's socket has been left unread until now; its answer is collected only after new
    // connections are seen to be refused.
    const QByteArray answer = answerOf(*step);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 ")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("Done in time.")) << answer.toStdString();
    // The exit status and code below are meaningful only once the process has ended.
    EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(15)));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

} // namespace tarnbolt::test
