// The phone remote end to end: the real program's remote (linking through the
// desktop's own opener, the poll, phone jobs on the real agent run, the
// screen's real capture) through the real service's relay to a fake Bot API,
// with the scripted fake model behind the agent. The test plays the phones:
// the owner's and a stranger's. The service, the fake model and the fake Bot
// API run on a thread of their own, as a separate server would.

#include "server/ServiceOnThread.h"
#include "server/service/TelegramRelay.h"

#include "tarnbolt/backend/ErrorReports.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/model/TelegramHost.h"
#include "tarnbolt/telegram/TelegramRemote.h"

#include "platform/applications/XdgApplicationCatalogue.h"
#include "platform/notifications/Notifications.h"
#include "platform/opener/Opener.h"
#include "platform/settings/SettingsStore.h"
#include "support/FileTreeFixtures.h"
#include "support/TelegramSectionDriver.h"
#include "support/TestSupport.h"
#include "util/Shared.h"
#include "util/time/Clock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace tarnbolt::test {
namespace {

using namespace std::chrono_literals;

const QString kToken = QStringLiteral("987654:ROAD-bot-token");
constexpr qint64 kOwner = 4242;
constexpr qint64 kStranger = 7777;
const QString kLinked = QStringLiteral("This chat is now linked to your Tarnbolt.");

// The updates the service holds for its one device past `after`.
QList<qint64> queuedFor(ServiceOnThread &backend, qint64 after)
{
    QList<qint64> ids;
    backend.onThread([&] {
        const QList<server::Device> devices = backend.service->storage().devices();
        if (devices.size() != 1)
            return;
        for (const auto &[id, update] : backend.service->storage().telegramUpdates(devices[0].deviceHash, after, 1000))
            ids.append(id);
    });
    return ids;
}

// A desktop of the test's own for the opener: a browser and a Telegram
// application that each write down the link they were started with, named
// the defaults for https and tg: links in a mimeapps.list.
class FixtureDesktop {
public:
    FixtureDesktop()
    {
        const QString recorder = m_root.filePath(QStringLiteral("bin/record"));
        writeFile(recorder, "#!/bin/sh\nlog=\"$1\"; shift\nprintf '%s\\n' \"$@\" >> \"$log\"\n", true);
        for (const char *name : {"browser", "telegram"}) {
            writeFile(m_root.filePath(QStringLiteral("data/applications/%1.desktop").arg(QLatin1String(name))),
                  "[Desktop Entry]\nType=Application\nName=" + QByteArray(name) + "\nExec=" + recorder.toUtf8() + " "
                      + log(name).toUtf8() + " %u\n");
        }
        writeFile(m_root.filePath(QStringLiteral("config/mimeapps.list")),
              "[Default Applications]\nx-scheme-handler/https=browser.desktop\nx-scheme-handler/tg=telegram.desktop\n");
    }

    QString folder(const char *name) const { return m_root.filePath(QString::fromLatin1(name)); }
    QString log(const char *application) const
    {
        return m_root.filePath(QString::fromLatin1(application) + QStringLiteral(".log"));
    }
    // The links an application was started with so far.
    QStringList opened(const char *application) const
    {
        QFile file(log(application));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_root;
};

class TelegramRoadTest : public ::testing::Test, protected TelegramSectionDriver {
protected:
    TelegramRoadTest()
    {
        backend.bot->setNow(fakeClock().now().toSecsSinceEpoch());
        const QString folder = scratchDir() + QStringLiteral("/telegram-road");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        oldFile = folder + QStringLiteral("/old.txt");
        writeFile(oldFile, "kept\n");
    }
    ~TelegramRoadTest() override
    {
        // The section on screen goes before the remote it shows.
        view.reset();
        section.reset();
        remote.reset();
    }

    platform::FakeClock &fakeClock() { return static_cast<platform::FakeClock &>(*clock); }
    FakeModel &model() { return *backend.model; }
    FakeBotApi &bot() { return *backend.bot; }

    // The owner's phone: the bot's messages as it shows them.
    QStringList ownerChat() const
    {
        QStringList texts;
        for (const FakeBotApi::Message &message : backend.bot->chat(kOwner))
            texts.append(message.text);
        return texts;
    }
    std::optional<FakeBotApi::Message> ownerMessage(const QString &prefix) const
    {
        const QList<FakeBotApi::Message> messages = backend.bot->chat(kOwner);
        for (auto it = messages.crbegin(); it != messages.crend(); ++it)
            if (it->text.startsWith(prefix))
                return *it;
        return std::nullopt;
    }
    bool waitForMessage(const QString &prefix, std::chrono::milliseconds timeout = 30s)
    {
        return waitUntil([&] { return ownerMessage(prefix).has_value(); }, timeout);
    }

    void startRemote()
    {
        remote = std::make_unique<TelegramRemote>();
        remote->start(makeTelegramHost(app));
        ASSERT_TRUE(waitUntil([this] { return remote->isAvailable(); }, 30s));
        ASSERT_FALSE(remote->isLinked());
    }

    // After Connect on the computer: the deep link opened in the browser, the
    // user taps Start there, and the phone sends "/start <code>".
    void startFromThePhone()
    {
        ASSERT_TRUE(waitUntil([this] { return !desktop.opened("browser").isEmpty(); }, 30s));
        const QUrl link(desktop.opened("browser").first());
        ASSERT_EQ(link.host(), QStringLiteral("t.me"));
        ASSERT_EQ(link.path(), QStringLiteral("/") + FakeBotApi::kUsername);
        code = QUrlQuery(link).queryItemValue(QStringLiteral("start"));
        ASSERT_FALSE(code.isEmpty());
        bot().injectMessage(kOwner, QStringLiteral("/start ") + code);
        // The service binds the chat and tells the phone; the computer,
        // looking again every two seconds, then sees the link.
        ASSERT_TRUE(waitForMessage(kLinked));
        ASSERT_TRUE(waitUntil(
            [this] {
                if (fakeClock().pendingSleeps() > 0)
                    fakeClock().advance(2s);
                return remote->isLinked();
            },
            30s));
        ASSERT_TRUE(waitUntil([this] { return remote->isPolling(); }));
        // The phone's clock is the computer's.
        bot().setNow(fakeClock().now().toSecsSinceEpoch());
    }

    void linkThroughTheDeepLink()
    {
        ASSERT_NO_FATAL_FAILURE(startRemote());
        run(remote->connectAccount());
        ASSERT_FALSE(remote->error()) << remote->errorText().toStdString();
        ASSERT_NO_FATAL_FAILURE(startFromThePhone());
    }

    // The chat the service has bound to the one device, if any.
    std::optional<qint64> boundChat()
    {
        std::optional<qint64> chat;
        backend.onThread([&] {
            server::Storage &storage = backend.service->storage();
            const QList<server::Device> devices = storage.devices();
            if (devices.size() != 1)
                return;
            if (const auto binding = storage.telegramBinding(devices[0].deviceHash))
                chat = binding->chatId;
        });
        return chat;
    }

    Json runCommand(const QString &line, const QString &description, const QString &undo = {}) const
    {
        Json args{{"command", json::from(line)}, {"description", json::from(description)}, {"destructive", true}};
        if (!undo.isEmpty())
            args["undo"] = json::from(undo);
        return args;
    }

    // Moves the computer's clock, and the service's clock of Telegram's waits with it.
    void advance(std::chrono::seconds by)
    {
        *serviceSkew += by.count();
        fakeClock().advance(by);
    }
    // Waits until the computer asks to sleep `wait` (after the first `asked` sleeps).
    // The wait comes after the request's round trips and the step's
    // contained run: on two cores with three other desktop tests beside it,
    // over ten seconds.
    bool waitForSleep(std::size_t asked, std::chrono::seconds wait, std::chrono::milliseconds timeout = 30s)
    {
        return waitUntil([&] {
            const auto &sleeps = fakeClock().requestedSleeps();
            return std::find(sleeps.begin() + std::ptrdiff_t(asked), sleeps.end(), wait) != sleeps.end();
        }, timeout);
    }
    platform::FakeNotifications &notifications()
    {
        return static_cast<platform::FakeNotifications &>(*notificationsOverride);
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
    platform::SharedOverride<platform::Notifications> notificationsOverride{
        std::make_unique<platform::FakeNotifications>()};
    platform::SharedOverride<ErrorReporter> reporter{std::make_unique<ErrorReporter>()};
    FixtureDesktop desktop;
    EnvironmentOverride dataHome{"XDG_DATA_HOME", desktop.folder("data").toUtf8()};
    EnvironmentOverride dataDirs{"XDG_DATA_DIRS", desktop.folder("none").toUtf8()};
    EnvironmentOverride configHome{"XDG_CONFIG_HOME", desktop.folder("config").toUtf8()};
    EnvironmentOverride configDirs{"XDG_CONFIG_DIRS", desktop.folder("none").toUtf8()};
    // The program's own opener over that desktop.
    platform::SharedOverride<platform::ApplicationCatalogue> catalogue{
        std::make_unique<platform::XdgApplicationCatalogue>()};
    platform::SharedOverride<platform::Opener> opener{platform::Opener::makeDefault()};
    ServiceOnThread backend{{}, kToken};
    std::shared_ptr<std::atomic<qint64>> serviceSkew = [this] {
        auto skew = std::make_shared<std::atomic<qint64>>(0);
        backend.onThread([&] {
            backend.service->telegram()->now = [skew] { return QDateTime::currentDateTimeUtc().addSecs(*skew); };
        });
        return skew;
    }();
    EnvironmentOverride baseUrl{"TARNBOLT_BASE_URL", backend.url().toUtf8()};
    TarnboltModel app;
    std::unique_ptr<TelegramRemote> remote;
    QString code;
    QString oldFile;
};

// Connect on the computer, Start on the phone: the computer is linked to
// that account, and the code is spent.
TEST_F(TelegramRoadTest, TheDeepLinkOpensInTheBrowserAndItsCodeLinksTheOwner)
{
    ASSERT_NO_FATAL_FAILURE(linkThroughTheDeepLink());
    EXPECT_EQ(remote->ownerId(), kOwner);
    EXPECT_EQ(remote->ownerName(), QStringLiteral("Ada L"));
    EXPECT_EQ(remote->botUsername(), QString::fromLatin1(FakeBotApi::kUsername));
    EXPECT_FALSE(remote->isLinking());
    EXPECT_TRUE(desktop.opened("telegram").isEmpty());

    // The same code from someone else links nothing: they are told how to
    // link, and the computer's owner stays.
    bot().injectMessage(kStranger, QStringLiteral("/start ") + code, QStringLiteral("Mallory"));
    ASSERT_TRUE(waitUntil([this] { return !bot().chat(kStranger).isEmpty(); }));
    EXPECT_TRUE(bot().chat(kStranger)[0].text.contains(u"link")) << bot().chat(kStranger)[0].text.toStdString();
    run(remote->refreshStatus());
    EXPECT_TRUE(remote->isLinked());
    EXPECT_EQ(remote->ownerId(), kOwner);
    EXPECT_EQ(remote->ownerName(), QStringLiteral("Ada L"));
}

// The user's own road: Connect in the settings section, Start on the phone,
// and the section says whose Telegram it is; Disconnect (tapped twice)
// unlinks on the service too, after which the phone is told how to link.
TEST_F(TelegramRoadTest, TheSettingsSectionConnectsAndDisconnectsThroughTheService)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs the test desktop (tests/harness/with-desktop.sh)";
    MessageCollector warnings;
    ASSERT_NO_FATAL_FAILURE(startRemote());
    ASSERT_NO_FATAL_FAILURE(show(*remote));
    ASSERT_TRUE(waitUntil([&] { return shows("telegramConnect"); }));
    tap("telegramConnect");
    ASSERT_TRUE(waitUntil([&] { return shows("telegramCancel"); }, 30s));
    ASSERT_NO_FATAL_FAILURE(startFromThePhone());
    ASSERT_TRUE(waitUntil([&] { return shows("telegramConnected"); }));
    EXPECT_EQ(text("telegramConnected"),
              QStringLiteral("Connected to Ada L. Works while this computer is awake and Tarnbolt is open."));
    EXPECT_EQ(boundChat(), kOwner);
    snapshot(QStringLiteral("telegram-road-connected"));

    tap("telegramDisconnect");
    tap("telegramDisconnect");
    EXPECT_FALSE(remote->isLinked());
    ASSERT_TRUE(waitUntil([&] { return !boundChat().has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return shows("telegramConnect"); }));
    snapshot(QStringLiteral("telegram-road-disconnected"));
    const int before = int(bot().chat(kOwner).size());
    bot().injectMessage(kOwner, QStringLiteral("are you there?"));
    ASSERT_TRUE(waitUntil([&] { return bot().chat(kOwner).size() > before; }));
    EXPECT_TRUE(bot().chat(kOwner).last().text.contains(u"link")) << bot().chat(kOwner).last().text.toStdString();
    EXPECT_TRUE(model().requests().isEmpty());
    warnings.stop();
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text();
}

// A stranger's message to the same bot is answered by the service and never
// queued for the computer; the owner's request, queued meanwhile, runs here
// once the remote is on again, with one progress message, then the answer.
TEST_F(TelegramRoadTest, TheOwnersRequestRunsHereAndAStrangersNeverReachesTheComputer)
{
    ASSERT_NO_FATAL_FAILURE(linkThroughTheDeepLink());
    remote->setEnabled(false);
    ASSERT_FALSE(remote->isPolling());

    const qint64 strangers = bot().injectMessage(kStranger, QStringLiteral("list my home folder"),
                                                 QStringLiteral("Mallory"));
    ASSERT_TRUE(waitUntil([this] { return !bot().chat(kStranger).isEmpty(); }));
    EXPECT_EQ(bot().chat(kStranger).size(), 1);
    const qint64 owners = bot().injectMessage(kOwner, QStringLiteral("what is in the road folder?"));
    ASSERT_TRUE(waitUntil([&] { return !queuedFor(backend, remote->offset()).isEmpty(); }));
    EXPECT_EQ(queuedFor(backend, remote->offset()), QList<qint64>{owners});
    EXPECT_LT(strangers, owners);

    const QString folder = QFileInfo(oldFile).path();
    model().toolCall(QStringLiteral("list_directory"), QString::fromUtf8(json::dump(Json{{"path", json::from(folder)}})));
    model().toolCall(QStringLiteral("finish"),
                     QStringLiteral(R"({"summary":"The folder holds old.txt.","success":true})"));
    remote->setEnabled(true);
    ASSERT_TRUE(waitForMessage(QStringLiteral("The folder holds old.txt.")));
    ASSERT_TRUE(waitUntil([this] { return !remote->isBusy(); }));

    // The phone shows the link, one progress message (its steps) and the answer.
    const QStringList chat = ownerChat();
    ASSERT_EQ(chat.size(), 3) << chat.join(u'|').toStdString();
    EXPECT_EQ(chat[0], kLinked);
    EXPECT_TRUE(chat[1].startsWith(QStringLiteral("Steps\n• "))) << chat[1].toStdString();
    EXPECT_EQ(chat[2], QStringLiteral("The folder holds old.txt."));
    const QList<FakeBotApi::Call> calls = bot().callsTo(kOwner);
    const auto progress = std::count_if(calls.begin(), calls.end(), [](const FakeBotApi::Call &call) {
        return call.method == u"sendMessage" && json::string(call.params, "text")->startsWith(u"Working on it…");
    });
    EXPECT_EQ(progress, 1);

    // The listing ran on this computer, and the model heard of the owner's
    // request alone.
    const QList<Json> requests = model().requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(json::string(requests[0]["messages"][1], "content")->endsWith(u"\nwhat is in the road folder?"));
    EXPECT_TRUE(json::string(requests[1]["messages"].back(), "content")->contains(u"old.txt"));
    for (const Json &request : requests)
        EXPECT_FALSE(QString::fromUtf8(json::dump(request)).contains(u"list my home folder"));
    EXPECT_GE(remote->offset(), owners);
}

// A risky command waits for Yes on the phone; /undo puts back what it did.
TEST_F(TelegramRoadTest, ARiskyCommandWaitsForYesOnThePhoneAndUndoPutsItBack)
{
    ASSERT_NO_FATAL_FAILURE(linkThroughTheDeepLink());
    const QString remove = QStringLiteral("rm -f '%1'").arg(oldFile);
    model().toolCall(QStringLiteral("run_command"),
                     QString::fromUtf8(json::dump(runCommand(remove, QStringLiteral("Deleting old.txt"),
                                                             QStringLiteral("touch '%1'").arg(oldFile)))));
    model().toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Deleted old.txt.","success":true})"));
    bot().injectMessage(kOwner, QStringLiteral("delete old.txt"));

    ASSERT_TRUE(waitForMessage(QStringLiteral("Okay to do this?")));
    ASSERT_TRUE(waitUntil([this] { return remote->pendingConfirmId().has_value(); }));
    const FakeBotApi::Message question = *ownerMessage(QStringLiteral("Okay to do this?"));
    // The step is tried contained first: the question shows what it would do.
    EXPECT_TRUE(question.text.startsWith(QStringLiteral("Okay to do this?\n\nDeleting old.txt\n\n") + remove
                                         + QStringLiteral("\n\nDeletes ") + oldFile))
        << question.text.toStdString();
    ASSERT_TRUE(question.buttons.is_array() && question.buttons.size() == 1) << question.buttons.dump();
    const QString yes = *json::string(question.buttons[0][0], "callback_data");
    EXPECT_TRUE(yes.startsWith(u"y:"));
    // Nothing ran, and the model waits, until the owner says yes.
    EXPECT_TRUE(QFile::exists(oldFile));
    EXPECT_EQ(model().requests().size(), 1);

    bot().pressButton(kOwner, question.id, yes);
    ASSERT_TRUE(waitForMessage(QStringLiteral("Deleted old.txt.")));
    EXPECT_FALSE(QFile::exists(oldFile));
    ASSERT_TRUE(remote->lastUndo());
    EXPECT_EQ(ownerMessage(QStringLiteral("Deleted old.txt."))->buttons,
              Json::parse(QStringLiteral(R"([[{"text":"Undo","callback_data":"undo:%1"}]])")
                              .arg(remote->lastUndo()->id)
                              .toStdString()));
    EXPECT_TRUE(ownerMessage(QStringLiteral("Okay to do this?"))->buttons.is_null());
    ASSERT_TRUE(waitUntil([this] { return !remote->isBusy(); }));
    EXPECT_EQ(model().requests().size(), 2);

    bot().injectMessage(kOwner, QStringLiteral("/undo"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Undone: delete old.txt")));
    EXPECT_TRUE(QFile::exists(oldFile));
}

// Telegram refuses the Yes/No question once (a 502, or a 429 whose
// retry_after outlasts the service's own wait): it is sent again after the
// wait, reaches the phone once and in its place among the replies, and its
// Yes runs the step.
TEST_F(TelegramRoadTest, AQuestionTelegramRefusedOnceIsSentAgainAfterTheWait)
{
    struct Case {
        const char *name;
        int code;
        std::optional<int> retryAfter;
        std::chrono::seconds wait; // what the computer waits before it sends again
    };
    ASSERT_NO_FATAL_FAILURE(linkThroughTheDeepLink());
    const QString remove = QStringLiteral("rm -f '%1'").arg(oldFile);
    for (const Case &c : {Case{"502", 502, {}, 2s}, Case{"429", 429, 16, 16s}}) {
        writeFile(oldFile, "kept\n");
        model().toolCall(QStringLiteral("run_command"),
                         QString::fromUtf8(json::dump(runCommand(remove, QStringLiteral("Deleting old.txt")))));
        const QString done = QStringLiteral("Deleted it after the %1.").arg(QLatin1String(c.name));
        model().toolCall(QStringLiteral("finish"),
                         QString::fromUtf8(json::dump(Json{{"summary", json::from(done)}, {"success", true}})));
        const std::size_t asked = fakeClock().requestedSleeps().size();
        const int refused = bot().refusedTexts();
        bot().failText(QStringLiteral("Okay to do this?"), 1, c.code, c.retryAfter);
        const int before = int(ownerChat().size());
        const auto questions = [this] {
            const QStringList chat = ownerChat();
            return std::count_if(chat.begin(), chat.end(), [](const QString &text) { return text.startsWith(u"Okay to do this?"); });
        };
        const auto questionsBefore = questions();
        bot().injectMessage(kOwner, QStringLiteral("delete old.txt"));
        // The computer waits (Telegram's wait when it named one), and sends nothing meanwhile.
        ASSERT_TRUE(waitForSleep(asked, c.wait)) << c.name;
        EXPECT_EQ(bot().refusedTexts(), refused + 1) << c.name;
        // Only the step's progress line went out meanwhile, not the question.
        EXPECT_EQ(questions(), questionsBefore) << c.name;
        advance(c.wait);
        ASSERT_TRUE(waitUntil(
            [&] { return ownerMessage(QStringLiteral("Okay to do this?")).has_value() && remote->pendingConfirmId(); }))
            << c.name;
        const FakeBotApi::Message question = *ownerMessage(QStringLiteral("Okay to do this?"));
        // The step is tried contained first: the question shows what it would do.
    EXPECT_TRUE(question.text.startsWith(QStringLiteral("Okay to do this?\n\nDeleting old.txt\n\n") + remove
                                         + QStringLiteral("\n\nDeletes ") + oldFile))
        << question.text.toStdString();
        bot().pressButton(kOwner, question.id, *json::string(question.buttons[0][0], "callback_data"));
        ASSERT_TRUE(waitForMessage(done)) << c.name;
        ASSERT_TRUE(waitUntil([this] { return !remote->isBusy(); }));
        EXPECT_FALSE(QFile::exists(oldFile)) << c.name;
        // The question reached the phone once, before the steps and the answer.
        const QStringList after = ownerChat().mid(before);
        // The step's line (tried before the question), the question, the answer.
        ASSERT_EQ(after.size(), 3) << c.name << ": " << after.join(u'|').toStdString();
        EXPECT_TRUE(after[0].startsWith(u"Steps")) << after[0].toStdString();
        EXPECT_TRUE(after[1].startsWith(u"Okay to do this?")) << after[1].toStdString();
        EXPECT_EQ(after[2], done);
        EXPECT_TRUE(remote->undelivered().isEmpty());
        EXPECT_TRUE(notifications().posted.isEmpty());
    }
}

// A question Telegram refuses three times is lost: the step is skipped, the
// computer says so at once, the phone once it is heard from again, and the
// owner's next message is never told to tap Yes or No on it.
TEST_F(TelegramRoadTest, AQuestionLostAfterThreeTriesIsToldAndNeverWaitedFor)
{
    ASSERT_NO_FATAL_FAILURE(linkThroughTheDeepLink());
    const QString remove = QStringLiteral("rm -f '%1'").arg(oldFile);
    model().toolCall(QStringLiteral("run_command"),
                     QString::fromUtf8(json::dump(runCommand(remove, QStringLiteral("Deleting old.txt")))));
    model().toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Left it alone.","success":true})"));
    bot().failText(QStringLiteral("Okay to do this?"), 3, 502);
    const std::size_t asked = fakeClock().requestedSleeps().size();
    bot().injectMessage(kOwner, QStringLiteral("delete old.txt"));
    // Sent again after 2 s, then after 4 s.
    ASSERT_TRUE(waitForSleep(asked, 2s));
    advance(2s);
    ASSERT_TRUE(waitForSleep(asked, 4s));
    advance(4s);
    ASSERT_TRUE(waitForMessage(QStringLiteral("Left it alone.")));
    ASSERT_TRUE(waitUntil([this] { return !remote->isBusy(); }));
    EXPECT_EQ(bot().refusedTexts(), 3);
    EXPECT_TRUE(QFile::exists(oldFile));
    EXPECT_FALSE(ownerMessage(QStringLiteral("Okay to do this?")));
    const QString lost = QStringLiteral("A reply couldn't be delivered: Okay to do this?");
    ASSERT_EQ(notifications().posted.size(), 1);
    EXPECT_EQ(notifications().posted[0].body, lost);

    model().toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Still here.","success":true})"));
    bot().injectMessage(kOwner, QStringLiteral("are you there?"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Still here.")));
    const QStringList chat = ownerChat();
    EXPECT_EQ(chat.count(lost), 1) << chat.join(u'|').toStdString();
    EXPECT_LT(chat.indexOf(lost), chat.indexOf(QStringLiteral("Still here.")));
    EXPECT_EQ(chat.count(QStringLiteral("Tap Yes or No above first, or send /stop.")), 0);
    EXPECT_TRUE(remote->undelivered().isEmpty());
}

// Telegram fails the final answer: a 502; no answer at all (the computer's
// wait for the relay runs out); or Telegram goes down with it (the call's
// connection dropped, and the next try refused). The computer sends it again
// after its wait, and it reaches the phone once, after the steps, when
// Telegram is back; nothing is told as undelivered.
TEST_F(TelegramRoadTest, AFinalAnswerTelegramFailedArrivesOnceWhenItIsBack)
{
    enum class How { refused, unanswered, down };
    struct Case {
        const char *name;
        How how;
    };
    ASSERT_NO_FATAL_FAILURE(linkThroughTheDeepLink());
    const QString folder = QFileInfo(oldFile).path();
    // Going down is last: the relay's own polling then waits for Telegram.
    for (const Case &c : {Case{"a 502", How::refused}, Case{"no answer", How::unanswered}, Case{"Telegram down", How::down}}) {
        SCOPED_TRACE(c.name);
        const QString done = QStringLiteral("The folder holds old.txt (after %1).").arg(QLatin1String(c.name));
        model().toolCall(QStringLiteral("list_directory"), QString::fromUtf8(json::dump(Json{{"path", json::from(folder)}})));
        model().toolCall(QStringLiteral("finish"),
                         QString::fromUtf8(json::dump(Json{{"summary", json::from(done)}, {"success", true}})));
        switch (c.how) {
        case How::refused: bot().failText(done, 1, 502); break;
        case How::unanswered: bot().loseText(done, FakeBotApi::Outage::unanswered); break;
        case How::down: bot().loseText(done, FakeBotApi::Outage::down); break;
        }
        const std::size_t asked = fakeClock().requestedSleeps().size();
        const qsizetype before = ownerChat().size();
        bot().injectMessage(kOwner, QStringLiteral("what is in the road folder? (%1)").arg(QLatin1String(c.name)));
        // The computer waits before it sends again (an unanswered call first
        // runs out its own wait for the relay).
        ASSERT_TRUE(waitForSleep(asked, 2s, 60s));
        EXPECT_FALSE(ownerMessage(done));
        if (c.how == How::down) {
            // Still down at the second try: refused, and the next wait is longer.
            advance(2s);
            ASSERT_TRUE(waitForSleep(asked, 4s, 30s));
            EXPECT_FALSE(ownerMessage(done));
            bot().back();
            advance(4s);
        } else {
            advance(2s);
        }
        ASSERT_TRUE(waitForMessage(done));
        ASSERT_TRUE(waitUntil([this] { return !remote->isBusy(); }));
        const QStringList after = ownerChat().mid(before);
        ASSERT_EQ(after.size(), 2) << after.join(u'|').toStdString();
        EXPECT_TRUE(after[0].startsWith(u"Steps")) << after[0].toStdString();
        EXPECT_EQ(after[1], done);
        EXPECT_TRUE(remote->undelivered().isEmpty());
        EXPECT_TRUE(notifications().posted.isEmpty());
    }
}

// 200 messages from the owner spread over a second are one burst: one job
// (the newest message) and one reply about the others.
TEST_F(TelegramRoadTest, ABurstSpreadOverASecondRunsOneJobWithOneReply)
{
    ASSERT_NO_FATAL_FAILURE(linkThroughTheDeepLink());
    model().toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Did the last one.","success":true})"));
    QElapsedTimer spread;
    spread.start();
    qint64 last = 0;
    for (int i = 0; i < 200; ++i) {
        last = bot().injectMessage(kOwner, QStringLiteral("burst item %1").arg(i));
        waitUntil([&] { return spread.elapsed() >= (i + 1) * 5; });
    }
    ASSERT_TRUE(waitUntil([&] { return remote->offset() >= last; }));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Did the last one.")));
    ASSERT_TRUE(waitUntil([this] { return !remote->isBusy(); }));
    QStringList replies;
    for (const QString &text : ownerChat())
        if (text.startsWith(u"Too many messages") || text.startsWith(u"Still working"))
            replies.append(text);
    EXPECT_EQ(replies, QStringList{QStringLiteral("Too many messages at once. I answered only the latest one: “burst item 199”.")});
    EXPECT_EQ(model().requests().size(), 1);
    ASSERT_FALSE(model().requests().isEmpty());
    EXPECT_TRUE(json::string(model().requests()[0]["messages"][1], "content")->endsWith(u"\nburst item 199"));
}

// While the question of an undo waits, Undo tapped again and 200 messages
// spread over a second get one reply between them, and Yes still undoes.
TEST_F(TelegramRoadTest, WhileAnUndoAsksABurstGetsOneReplyAndYesStillUndoes)
{
    ASSERT_NO_FATAL_FAILURE(linkThroughTheDeepLink());
    const QString newFile = QFileInfo(oldFile).path() + QStringLiteral("/new.txt");
    QFile::remove(newFile);
    model().toolCall(QStringLiteral("run_command"),
                     QString::fromUtf8(json::dump(Json{{"command", json::from(QStringLiteral("touch '%1'").arg(newFile))},
                                                       {"description", "Making new.txt"},
                                                       {"undo", json::from(QStringLiteral("rm -f '%1'").arg(newFile))}})));
    model().toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Made new.txt.","success":true})"));
    bot().injectMessage(kOwner, QStringLiteral("make new.txt"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Made new.txt.")));
    ASSERT_TRUE(waitUntil([this] { return !remote->isBusy(); }));
    ASSERT_TRUE(QFile::exists(newFile));
    const FakeBotApi::Message made = *ownerMessage(QStringLiteral("Made new.txt."));
    const QString undo = *json::string(made.buttons[0][0], "callback_data");

    // The undo deletes a file: it asks first.
    bot().pressButton(kOwner, made.id, undo);
    ASSERT_TRUE(waitUntil([this] { return ownerMessage(QStringLiteral("Okay to do this?")) && remote->pendingConfirmId(); }));
    const FakeBotApi::Message question = *ownerMessage(QStringLiteral("Okay to do this?"));
    const qsizetype before = ownerChat().size();
    bot().pressButton(kOwner, made.id, undo);
    QElapsedTimer spread;
    spread.start();
    qint64 last = 0;
    for (int i = 0; i < 200; ++i) {
        last = bot().injectMessage(kOwner, QStringLiteral("are you there? %1").arg(i));
        waitUntil([&] { return spread.elapsed() >= (i + 1) * 5; });
    }
    ASSERT_TRUE(waitUntil([&] { return remote->offset() >= last && remote->pendingReplies() == 0; }));
    EXPECT_EQ(ownerChat().mid(before), QStringList{QStringLiteral("Tap Yes or No above first, or send /stop.")});
    EXPECT_TRUE(QFile::exists(newFile));

    bot().pressButton(kOwner, question.id, *json::string(question.buttons[0][0], "callback_data"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Undone: make new.txt")));
    EXPECT_FALSE(QFile::exists(newFile));
    EXPECT_EQ(ownerChat().mid(before),
              (QStringList{QStringLiteral("Tap Yes or No above first, or send /stop."), QStringLiteral("Undone: make new.txt")}));
}

// The screen, captured for real, arrives in the owner's chat as a photo.
TEST_F(TelegramRoadTest, AScreenshotArrivesAsAPhoto)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs the test desktop (tests/harness/with-desktop.sh)";
    ASSERT_NO_FATAL_FAILURE(linkThroughTheDeepLink());
    bot().injectMessage(kOwner, QStringLiteral("/screenshot"));
    ASSERT_TRUE(waitUntil([this] {
        const QList<FakeBotApi::Message> chat = bot().chat(kOwner);
        return !chat.isEmpty() && !chat.last().photo.isEmpty();
    }, 30s));
    const FakeBotApi::Message photo = bot().chat(kOwner).last();
    EXPECT_TRUE(photo.text.isEmpty());
    const QImage picture = QImage::fromData(photo.photo, "JPEG");
    ASSERT_FALSE(picture.isNull());
    // Left for a person to look at: what the phone received.
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    picture.save(QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/telegram-photo.png"));
    EXPECT_EQ(picture.size(), QGuiApplication::primaryScreen()->size() * QGuiApplication::primaryScreen()->devicePixelRatio());
}

// What the computer may send through the relay: its own chat, the client's
// methods. Another chat_id goes to its own chat all the same; another method
// is refused and reaches no bot.
TEST_F(TelegramRoadTest, TheComputersSendReachesItsOwnChatAndNoOtherMethod)
{
    ASSERT_NO_FATAL_FAILURE(linkThroughTheDeepLink());
    const auto send = [this](const char *method, const Json &params) {
        TelegramRelay::Call call;
        call.method = QByteArrayLiteral("POST");
        call.path = QStringLiteral("/v1/telegram/send");
        call.body = json::dump(Json{{"method", method}, {"params", params}});
        return run(remote->request(std::move(call)));
    };
    const Json sent = send("sendMessage", Json{{"chat_id", kStranger}, {"text", "for someone else"}});
    EXPECT_TRUE(sent["result"]["message_id"].is_number_integer()) << sent.dump();
    EXPECT_TRUE(bot().chat(kStranger).isEmpty());
    ASSERT_TRUE(ownerMessage(QStringLiteral("for someone else")));

    const int calls = int(bot().calls().size());
    for (const char *method : {"getUpdates", "setWebhook", "deleteWebhook", "sendPhoto", "forwardMessage", "close"}) {
        try {
            send(method, Json{{"chat_id", kStranger}, {"url", "https://example.invalid/hook"}});
            ADD_FAILURE() << method << " went through";
        } catch (const TelegramError &error) {
            EXPECT_EQ(error.kind(), TelegramError::Kind::failed) << method;
        }
    }
    EXPECT_EQ(bot().calls().size(), calls);
    EXPECT_TRUE(bot().chat(kStranger).isEmpty());
    // The computer is still linked and polling: a refused call unlinks nothing.
    run(remote->refreshStatus());
    EXPECT_TRUE(remote->isLinked());
    EXPECT_TRUE(remote->isPolling());
}

} // namespace
} // namespace tarnbolt::test
