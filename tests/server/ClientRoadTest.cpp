// The real program's requests through the real agent service, with the
// scripted fake model behind it: what the user sees, and what the model was
// told. The service and the fake model run on a thread of their own, as a
// separate server would.

#include "server/ServiceOnThread.h"
#include "server/TestCertificate.h"

#include "tarnbolt/backend/AgentTransport.h"
#include "tarnbolt/backend/BackendAPI.h"
#include "tarnbolt/forms/ChromiumFormFill.h"
#include "tarnbolt/forms/FormAnswerRequest.h"
#include "tarnbolt/model/TarnboltModel.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarnbolt::test {
namespace {

class ClientRoadTest : public ::testing::Test, protected RealServiceServices {
protected:
    explicit ClientRoadTest(const std::function<void(server::Config &)> &adjust = {}) : RealServiceServices(adjust) {}

    void submit(const QString &text)
    {
        model.setPrompt(text);
        model.submitComposer();
        ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, std::chrono::seconds(30)))
            << "the request did not end";
    }

    // The last message the model was sent.
    Json lastMessage() const
    {
        const QList<Json> requests = backend.model->requests();
        return requests.isEmpty() ? Json() : requests.back()["messages"].back();
    }

    TarnboltModel model;
};

TEST_F(ClientRoadTest, AListingRunsOnThisMachineAndTheSummaryIsShown)
{
    QTemporaryDir home;
    QFile(home.filePath(QStringLiteral("holiday-plan.txt"))).open(QIODevice::WriteOnly);
    fake().toolCall(QStringLiteral("list_directory"),
                    QString::fromUtf8(json::dump(Json{{"path", json::from(home.path())}})));
    fake().answer(QStringLiteral("Here is what I found."),
                  {{QStringLiteral("finish"),
                    QStringLiteral(R"({"summary":"Your home folder holds one file.","success":true,"details":"holiday-plan.txt"})")}});

    submit(QStringLiteral("list my home folder"));

    EXPECT_EQ(model.status(), QStringLiteral("Done — Your home folder holds one file."));
    EXPECT_EQ(model.resultSummary(), QStringLiteral("Your home folder holds one file."));
    EXPECT_EQ(model.commandOutput(), QStringLiteral("holiday-plan.txt"));
    // The model was told the user's request and environment, then the listing the program made.
    const QList<Json> requests = fake().requests();
    ASSERT_EQ(requests.size(), 2);
    const QString system = *json::string(requests[0]["messages"][0], "content");
    EXPECT_TRUE(system.contains(QStringLiteral("Home folder: ") + QDir::homePath()));
    EXPECT_TRUE(system.contains(QStringLiteral("Shell: ")));
    EXPECT_EQ(requests[0]["messages"][1]["content"], "list my home folder");
    const Json result = requests[1]["messages"].back();
    EXPECT_EQ(result["role"], "tool");
    EXPECT_TRUE(json::string(result, "content")->contains(QStringLiteral("holiday-plan.txt")))
        << result.dump();
}

TEST_F(ClientRoadTest, ADestructiveCommandWaitsForAllow)
{
    QTemporaryDir folder;
    const QString old = folder.filePath(QStringLiteral("old-logs"));
    ASSERT_TRUE(QDir().mkpath(old));
    fake().toolCall(QStringLiteral("run_command"),
                    QString::fromUtf8(json::dump(Json{{"command", json::from(QStringLiteral("rm -r '%1'").arg(old))},
                                                      {"description", "Removing the old logs"},
                                                      {"destructive", true}})));
    fake().toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Removed the old logs.","success":true})"));

    model.setPrompt(QStringLiteral("remove the old logs"));
    model.submitComposer();
    ASSERT_TRUE(waitUntil([&] { return model.pendingConfirmation().has_value(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(QFileInfo(old).isDir()); // nothing ran before the user's OK
    EXPECT_EQ(fake().requests().size(), 1);
    model.resolveConfirmation(true);
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(model.status(), QStringLiteral("Done — Removed the old logs."));
    EXPECT_EQ(lastMessage()["role"], "tool");
}

TEST_F(ClientRoadTest, AQuestionAndAFollowUpStayInOneSession)
{
    fake().toolCall(QStringLiteral("ask_user"),
                    QStringLiteral(R"({"question":"Which folder?","options":["Documents","Downloads"]})"));
    fake().toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Sorted Downloads.","success":true})"));
    submit(QStringLiteral("sort my files"));
    EXPECT_EQ(model.status(), QStringLiteral("Needs your answer"));
    EXPECT_EQ(model.resultSummary(), QStringLiteral("Which folder?"));
    EXPECT_EQ(model.answerOptions(), (QStringList{QStringLiteral("Documents"), QStringLiteral("Downloads")}));

    submit(QStringLiteral("Downloads"));
    EXPECT_EQ(model.status(), QStringLiteral("Done — Sorted Downloads."));
    EXPECT_EQ(lastMessage()["content"], "The user answered: Downloads");
    ASSERT_TRUE(model.followUpSession().has_value());

    // The follow-up continues the conversation the model already had.
    fake().toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Sorted Documents too.","success":true})"));
    submit(QStringLiteral("now Documents too"));
    EXPECT_EQ(model.status(), QStringLiteral("Done — Sorted Documents too."));
    const Json messages = fake().requests().back()["messages"];
    EXPECT_EQ(messages.back(), Json({{"role", "user"}, {"content", "now Documents too"}}));
    EXPECT_EQ(messages[1]["content"], "sort my files");
}

// The service serving TLS itself: the program, given its https URL and
// trusting its certificate, registers and carries out a request as over http.
class ClientRoadTlsTest : public ClientRoadTest {
protected:
    static void SetUpTestSuite()
    {
        certificates = std::make_unique<QTemporaryDir>();
        made = makeAuthorityAndCertificate(certificates->path());
    }
    static void TearDownTestSuite() { certificates.reset(); }

    ClientRoadTlsTest()
        : ClientRoadTest([](server::Config &config) {
              config.tlsCertificate = certificates->filePath(QStringLiteral("cert.pem"));
              config.tlsKey = certificates->filePath(QStringLiteral("key.pem"));
          }),
          trusted(QSslConfiguration::defaultConfiguration())
    {
    }
    ~ClientRoadTlsTest() override
    {
        QSslConfiguration::setDefaultConfiguration(trusted);
        for (const auto &[name, value] : environment) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

    static inline std::unique_ptr<QTemporaryDir> certificates;
    static inline bool made = false;
    QSslConfiguration trusted;
    // The variables as the test found them.
    const std::vector<std::pair<const char *, std::optional<QByteArray>>> environment = {
        {"SSL_CERT_FILE", qEnvironmentVariableIsSet("SSL_CERT_FILE") ? std::optional(qgetenv("SSL_CERT_FILE")) : std::nullopt},
        {"SSL_CERT_DIR", qEnvironmentVariableIsSet("SSL_CERT_DIR") ? std::optional(qgetenv("SSL_CERT_DIR")) : std::nullopt},
    };
};

// SSL_CERT_DIR: every certificate in the folders it names, read when the
// first TLS connection is made.
TEST_F(ClientRoadTlsTest, CertificatesOfAFolderAreTrusted)
{
    ASSERT_TRUE(made) << "openssl could not make a certificate";
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::copy(certificates->filePath(QStringLiteral("ca.pem")), folder.filePath(QStringLiteral("ours.pem"))));
    qunsetenv("SSL_CERT_FILE");
    qputenv("SSL_CERT_DIR", (QStringLiteral("/nonexistent:") + folder.path()).toUtf8());
    fake().toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Trusted.","success":true})"));
    submit(QStringLiteral("say hello"));
    EXPECT_EQ(model.status(), QStringLiteral("Done — Trusted."));
    const QSslCertificate ours = QSslCertificate::fromPath(certificates->filePath(QStringLiteral("ca.pem"))).value(0);
    EXPECT_TRUE(QSslConfiguration::defaultConfiguration().caCertificates().contains(ours));
}

// SSL_CERT_FILE names the user's own authority, which signed the service's certificate.
TEST_F(ClientRoadTlsTest, ARequestGoesOverHttps)
{
    ASSERT_TRUE(made) << "openssl could not make a certificate";
    ASSERT_TRUE(backend.url().startsWith(QStringLiteral("https://")));
    qunsetenv("SSL_CERT_DIR");
    qputenv("SSL_CERT_FILE", certificates->filePath(QStringLiteral("ca.pem")).toUtf8());
    QTemporaryDir home;
    fake().toolCall(QStringLiteral("list_directory"),
                    QString::fromUtf8(json::dump(Json{{"path", json::from(home.path())}})));
    fake().toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Nothing in there.","success":true})"));

    submit(QStringLiteral("list my home folder"));

    EXPECT_EQ(model.status(), QStringLiteral("Done — Nothing in there."));
    EXPECT_EQ(fake().requests().size(), 2);
}

// Another authority in SSL_CERT_FILE: the service's certificate is not
// trusted, and nothing reaches the model.
TEST_F(ClientRoadTlsTest, AnotherAuthorityIsNotTrusted)
{
    ASSERT_TRUE(made) << "openssl could not make a certificate";
    QTemporaryDir other;
    ASSERT_TRUE(makeCertificate(other.path()));
    qunsetenv("SSL_CERT_DIR");
    qputenv("SSL_CERT_FILE", other.filePath(QStringLiteral("cert.pem")).toUtf8());
    fake().toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Trusted.","success":true})"));

    submit(QStringLiteral("say hello"));

    EXPECT_TRUE(model.status().contains(QStringLiteral("A secure connection to the server could not be made.")))
        << model.status().toStdString();
    EXPECT_TRUE(fake().requests().isEmpty());
}

// The service on a network address (not loopback), where a new device waits
// for the owner: the program shows the service's exact approve command; once
// approved, the program started again (registering again with the secret it
// keeps) goes straight on; another program on the machine that sends the same
// machine hash is a device of its own, which waits and takes nothing.
TEST(ClientRoadApprovalTest, ApprovalLastsAcrossStartsAndIsTheProgramsOwn)
{
    QHostAddress address;
    for (const QHostAddress &candidate : QNetworkInterface::allAddresses()) {
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol && !candidate.isLoopback()
            && !candidate.isLinkLocal()) {
            address = candidate;
            break;
        }
    }
    if (address.isNull())
        GTEST_SKIP() << "no network address to serve on";
    RealServiceServices services([address](server::Config &config) { config.listen = address; });
    const auto submit = [](TarnboltModel &model, const QString &text) {
        model.setPrompt(text);
        model.submitComposer();
        EXPECT_TRUE(waitUntil([&] { return !model.isWorking(); }, std::chrono::seconds(60)));
    };
    QString prefix;
    {
        TarnboltModel first;
        submit(first, QStringLiteral("say hello"));
        const QRegularExpression command(QStringLiteral("run tarnbolt-server devices approve ([0-9a-f]{12})"));
        const QRegularExpressionMatch match = command.match(first.status());
        ASSERT_TRUE(match.hasMatch()) << first.status().toStdString();
        prefix = match.captured(1);
    }
    bool approved = false;
    services.backend.onThread([&] { approved = services.backend.service->storage().approveDevice(prefix); });
    ASSERT_TRUE(approved);

    TarnboltModel again; // the program started anew: no token yet, the same secret
    services.fake().toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Approved.","success":true})"));
    submit(again, QStringLiteral("say hello"));
    EXPECT_EQ(again.status(), QStringLiteral("Done — Approved."));

    QNetworkAccessManager network;
    const auto post = [&](const QString &path, const Json &body, const QString &token) {
        QNetworkRequest request(QUrl(services.backend.url() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply *reply = network.post(request, json::dump(body));
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(30)));
        reply->deleteLater();
        return std::make_pair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
    };
    const auto [status, body] = post(QStringLiteral("/v1/register"),
                                     Json{{"deviceHash", json::from(BackendAPI::deviceHash())},
                                          {"deviceSecret", std::string(64, 'e')}},
                                     {});
    ASSERT_EQ(status, 200) << body.toStdString();
    const QString intruder = json::string(json::parse(body).value_or(Json()), "token").value_or(QString());
    EXPECT_EQ(post(QStringLiteral("/v1/active"), Json::object(), intruder).first, 403);

    services.fake().toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Still mine.","success":true})"));
    submit(again, QStringLiteral("say hello again"));
    EXPECT_EQ(again.status(), QStringLiteral("Done — Still mine."));
}

// A model that never finishes: the client's cap of 60 turns ends the request
// before the service's own cap of model calls does.
TEST_F(ClientRoadTest, TheClientsTurnCapEndsAModelThatNeverFinishes)
{
    QTemporaryDir folder;
    const QString listing = QString::fromUtf8(json::dump(Json{{"path", json::from(folder.path())}}));
    for (int i = 0; i < 70; ++i)
        fake().toolCall(QStringLiteral("list_directory"), listing);
    submit(QStringLiteral("never ends"));
    EXPECT_EQ(model.status(), QStringLiteral("Failed: Stopped after 60 steps without an answer."));
    EXPECT_EQ(fake().requests().size(), 60);
}

// The model server fails with its own HTML page: the user reads the
// service's one short line, and the page itself only under Details.
TEST_F(ClientRoadTest, AModelServersRawErrorIsOnlyUnderDetails)
{
    const QString page = QStringLiteral("<html>\n<body><h1>502 Bad Gateway</h1>\n<hr>nginx</body>\n</html>");
    for (int i = 0; i < 4; ++i) { // the service and the client may each try again
        FakeAnswer failing;
        failing.status = 502;
        failing.body = page.toUtf8();
        failing.headers = {{"Content-Type", "text/html"}};
        fake().push(failing);
    }
    submit(QStringLiteral("what is on my desktop"));

    const QString line = QStringLiteral("The model server answered with an error (502).");
    EXPECT_EQ(model.status(), QStringLiteral("Failed: ") + line);
    EXPECT_EQ(model.resultSummary(), line);
    EXPECT_EQ(model.failureDetails(), page);
    EXPECT_TRUE(model.commandOutput().isEmpty()); // never shown as the result itself
}

// A form in a real (headless) Chromium page, filled from the model's answer
// to the form call: the client reads the fields, the service asks the model
// for one JSON object, and the client fills the page with it.
class ClientRoadFormTest : public ChromiumSuite<ClientRoadTest> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(browser->isRunning()) << browser->startError().toStdString();
        fillFormsInBrowser(model);
        AccessibilitySession session;
        session.app = RunningApplication{browser->pid(), QStringLiteral("Chromium"), QStringLiteral("org.chromium.Chromium")};
        model.capturedSession = session;
        tab = browser->openTab(QStringLiteral("http://127.0.0.1:%1/multipage.html").arg(pages->port()));
    }
    void TearDown() override { browser->closeTab(tab); }

    QString value(const char *id)
    {
        return browser->evaluate(QStringLiteral("document.getElementById('%1').value").arg(id));
    }

    QString tab;
};

TEST_F(ClientRoadFormTest, TheFormIsFilledFromTheModelsAnswer)
{
    // Models wrap JSON in code fences however they are told; the client
    // refuses fences, so the service takes them off.
    fake().text(QStringLiteral("```json\n"
                               R"({"action":"fillForm","fields":[{"id":0,"value":"Jane"},{"id":1,"value":"Doe"},)"
                               R"({"id":2,"value":"jane@example.com"}]})"
                               "\n```"));
    model.profileDocumentText = QStringLiteral("Jane Doe, engineer");

    submit(QStringLiteral("Fill this form"));

    ASSERT_TRUE(model.formFillReport().has_value()) << model.status().toStdString();
    EXPECT_EQ(value("first"), "Jane");
    EXPECT_EQ(value("last"), "Doe");
    EXPECT_EQ(value("email"), "jane@example.com");
    EXPECT_EQ(model.status(), "Done - filled 3 fields");
    EXPECT_EQ(model.commandOutput(), "First name\nJane\n\nLast name\nDoe\n\nEmail\njane@example.com");
    EXPECT_EQ(model.formFillReport()->nextStep, QStringLiteral("Next"));

    // One model call, offered no tools: the request with its rules, then the
    // fields and the profile the client read from the page.
    const QList<Json> requests = fake().requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(!requests[0].contains("tools") || requests[0]["tools"].empty()) << requests[0].dump();
    const QString asked = json::string(requests[0]["messages"].back(), "content").value_or(QString());
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Fill this form\n\n") + FormAnswerRequest::rulesText()))
        << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("FORM FIELDS (Chromium):\n"
                                              "#0 [text] First name (required)\n"
                                              "#1 [text] Last name (required)\n"
                                              "#2 [email] Email (required)\n\n"
                                              "USER PROFILE / CV:\nJane Doe, engineer\n\n")))
        << asked.toStdString();
    EXPECT_TRUE(asked.contains(AgentAPI::fullUserName())) << asked.toStdString();
}

// A model that answers in prose: the service hands the text on as it is, the
// client cannot read it as an answer, says so, and the page keeps what the
// user had.
TEST_F(ClientRoadFormTest, AnUnusableAnswerLeavesThePageAlone)
{
    fake().text(QStringLiteral("I would be glad to help with your form!"));
    submit(QStringLiteral("Fill this form"));
    EXPECT_EQ(value("first"), "");
    EXPECT_EQ(model.status(), QStringLiteral("The data couldn't be read because it isn't in the correct format."));
    EXPECT_FALSE(model.formFillReport().has_value());
    EXPECT_EQ(fake().requests().size(), 1);
}

} // namespace
} // namespace tarnbolt::test
