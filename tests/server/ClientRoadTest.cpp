// The real program's requests through the real agent service, with the
// scripted fake model behind it: what the user sees, and what the model was
// told. The service and the fake model run on a thread of their own, as a
// separate server would.

#include "server/ServiceOnThread.h"

#include "tarnbolt/backend/ErrorReports.h"
#include "tarnbolt/model/TarnboltModel.h"

#include "platform/settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "util/Shared.h"
#include "util/time/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarnbolt::test {
namespace {

class ClientRoadTest : public ::testing::Test {
protected:
    ClientRoadTest() { qputenv("TARNBOLT_BASE_URL", backend.url().toUtf8()); }
    ~ClientRoadTest() override { qunsetenv("TARNBOLT_BASE_URL"); }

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

    FakeModel &fake() { return *backend.model; }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
    platform::SharedOverride<ErrorReporter> reporter{std::make_unique<ErrorReporter>()};
    ServiceOnThread backend;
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

} // namespace
} // namespace tarnbolt::test
