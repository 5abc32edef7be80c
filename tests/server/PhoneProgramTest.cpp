// The program itself (its own process, on the test desktop) with a linked
// phone, against the real service's relay, a fake Bot API and the fake
// model: a phone job cut by kill -9 is told on the phone when the program
// starts again, once, although the start-up's registrations replace the
// token under the notice's first tries.

#include "server/ServiceOnThread.h"
#include "server/TestDevice.h"
#include "server/service/Storage.h"

#include "tarnbolt/backend/BackendAPI.h"

#include "support/ProgramEnvironment.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

namespace tarnbolt::test {
namespace {

using namespace std::chrono_literals;

const QString kBotToken = QStringLiteral("987654:PROGRAM-bot-token");
constexpr qint64 kLinkedOwner = 4242;

class PhoneProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs the test desktop (tests/harness/with-desktop.sh)";
        // Linked before: the program's secret and settings, and the service's
        // device with the owner's chat bound to it.
        const QDir folder(home.path());
        ASSERT_TRUE(folder.mkpath(QStringLiteral("data")) && folder.mkpath(QStringLiteral("config")));
        const QString secret = sha256Hex(QStringLiteral("phone program test"));
        writeFile(folder.filePath(QStringLiteral("data/device-secret")), secret.toLatin1());
        writeFile(folder.filePath(QStringLiteral("config/settings.json")),
                  json::dump(Json{{"tarnbolt.onboardingComplete.v1", true},
                                  {"tarnbolt.telegram.enabled", true},
                                  {"tarnbolt.telegram.linked", true},
                                  {"tarnbolt.telegram.name", "Ada L"},
                                  {"tarnbolt.telegram.bot", FakeBotApi::kUsername},
                                  {"tarnbolt.telegram.owner", kLinkedOwner}}));
        const QString key = server::Service::deviceKey(BackendAPI::deviceHash(), secret);
        backend.onThread([&] {
            server::Storage &storage = backend.service->storage();
            server::Device device;
            device.deviceHash = key;
            device.tokenHash = server::hashToken(QStringLiteral("from an earlier run"));
            device.approved = true;
            device.created = device.lastActive = QDateTime::currentDateTimeUtc();
            storage.saveDevice(device);
            storage.bindTelegram(key, server::TelegramBinding{kLinkedOwner, kLinkedOwner, QStringLiteral("Ada L")});
        });
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    void start()
    {
        output.clear();
        program.setProcessEnvironment(programEnvironment(home.path(), backend.url()));
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(TARNBOLT_EXECUTABLE), {});
        ASSERT_TRUE(waitUntil([&] { return read().contains("Tarnbolt: started"); }, 30s)) << output.constData();
    }
    QByteArray read()
    {
        output += program.readAll();
        return output;
    }
    // The owner's phone: how many of the bot's messages read `text`.
    int shown(const QString &text) const
    {
        int count = 0;
        for (const FakeBotApi::Message &message : backend.bot->chat(kLinkedOwner))
            count += message.text == text ? 1 : 0;
        return count;
    }

    ServiceOnThread backend{{}, kBotToken};
    QTemporaryDir home;
    QProcess program;
    QByteArray output;
};

TEST_F(PhoneProgramTest, AJobCutByAKillIsToldOnThePhoneOnceAtTheNextStart)
{
    const QString request = QStringLiteral("how many files are in my road folder?");
    const QString notice = QStringLiteral("Tarnbolt stopped before it finished: ") + request;
    // The job waits on the model until the program is killed.
    backend.model->toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Never sent.","success":true})"));
    backend.model->delayNext(120s);
    ASSERT_NO_FATAL_FAILURE(start());
    backend.bot->injectMessage(kLinkedOwner, request);
    ASSERT_TRUE(waitUntil([&] { return backend.model->requests().size() == 1; }, 60s)) << read().constData();
    program.kill();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(shown(notice), 0);

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(waitUntil([&] { return shown(notice) > 0; }, 60s)) << read().constData();

    // Told once: the program goes on answering, and keeps nothing more to
    // tell at its next start.
    backend.bot->injectMessage(kLinkedOwner, QStringLiteral("/stop"));
    const QString idle = QStringLiteral("I’m not doing anything right now.");
    ASSERT_TRUE(waitUntil([&] { return shown(idle) == 1; }, 60s)) << read().constData();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(shown(notice), 1);
    EXPECT_EQ(backend.model->requests().size(), 1);
    QFile settings(QDir(home.path()).filePath(QStringLiteral("config/settings.json")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const Json stored = json::parse(settings.readAll()).value_or(Json());
    ASSERT_TRUE(stored.is_object());
    EXPECT_FALSE(stored.contains("tarnbolt.telegram.runningJob")) << stored.dump();
    EXPECT_FALSE(stored.contains("tarnbolt.telegram.cutJobs")) << stored.dump();
}

} // namespace
} // namespace tarnbolt::test
