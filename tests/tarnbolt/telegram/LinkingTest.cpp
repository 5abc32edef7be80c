// Linking through the relay: the status answer, the link opened and watched,
// the unlink, and a relay that is off.

#include "RemoteFixture.h"

#include "platform/settings/SettingsStore.h"
#include "util/coro/KeptTask.h"

#include <algorithm>

namespace tarnbolt::test {
namespace {

using namespace std::chrono_literals;

using LinkingTest = RemoteFixture;

// The fake clock moves only when the test advances it, so each question the watcher asks can be
// checked by itself.
TEST_F(LinkingTest, ConnectOpensTheLinkAndTheWatcherSeesItComplete)
{
    startRemote();
    ASSERT_TRUE(waitUntil([this] { return remote->isAvailable(); }));
    EXPECT_FALSE(remote->isLinked());
    EXPECT_FALSE(remote->isPolling());
    EXPECT_EQ(remote->botUsername(), standin::FakeTelegram::kBotUsername);

    run(remote->connectAccount());
    ASSERT_EQ(opener().opened.size(), 1);
    EXPECT_EQ(opener().opened[0].scheme(), QStringLiteral("https"));
    EXPECT_EQ(opener().opened[0].path(), QLatin1Char('/') + standin::FakeTelegram::kBotUsername);
    EXPECT_TRUE(remote->isLinking());

    // Nothing yet: the watcher asks again every 2 s.
    const auto watcherSleeps = [this] {
        // No poll runs while the remote is unlinked, so a sleep of exactly 2 s is the watcher's
        // here. Once polling starts, the first back-off after a failed poll has the same length.
        const auto &sleeps = services.fakeClock().requestedSleeps();
        return std::count(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(2s));
    };
    // The sleep has to be requested before the clock moves, or the advance could come too early to
    // end it.
    ASSERT_TRUE(waitUntil([&] { return watcherSleeps() == 1; }));
    services.fakeClock().advance(2s);
    // A second sleep shows that the watcher has asked again and found no link, so the check below
    // does not run ahead of the answer.
    ASSERT_TRUE(waitUntil([&] { return watcherSleeps() == 2; }));
    EXPECT_FALSE(remote->isLinked());

    // The user taps Start in Telegram.
    bot().completeLink();
    services.fakeClock().advance(2s);
    ASSERT_TRUE(waitUntil([this] { return remote->isLinked(); }));
    EXPECT_FALSE(remote->isLinking());
    EXPECT_EQ(remote->ownerName(), standin::FakeTelegram::kOwnerName);
    EXPECT_EQ(remote->ownerId(), standin::FakeTelegram::kOwnerId);
    EXPECT_TRUE(remote->isPolling());
    // The link is stored as well as held in memory, which lets a later start poll before the relay
    // has answered.
    EXPECT_EQ(settings().boolValue(TelegramRemote::kLinkedKey), true);
    EXPECT_EQ(settings().stringValue(TelegramRemote::kNameKey), standin::FakeTelegram::kOwnerName);
    EXPECT_EQ(settings().integerValue(TelegramRemote::kOwnerKey), standin::FakeTelegram::kOwnerId);
}

TEST_F(LinkingTest, UnlinkForgetsAtOnceAndAFailedUnlinkIsRetriedBeforeAnyRelink)
{
    startLinked();
    // The backend cannot be reached for the unlink, nor for its first retry.
    services.server.addStep(standin::Step::on(QStringLiteral("/v1/telegram/link"), "DELETE")
                                .answer(standin::Reply::error(503, QStringLiteral("Down.")))
                                .repeat(2));
    // The call is not waited for: the checks below must hold as soon as it returns, whatever
    // becomes of the request to the relay.
    remote->unlink();
    EXPECT_FALSE(remote->isLinked());
    EXPECT_FALSE(remote->isPolling());
    EXPECT_FALSE(remote->ownerName());
    EXPECT_FALSE(settings().contains(TelegramRemote::kOwnerKey));
    // This mark outlives the forgotten link and makes later status refreshes send the unlink
    // again. A missing key would read as false here.
    EXPECT_TRUE(settings().boolValue(TelegramRemote::kUnlinkPendingKey).value_or(false));

    // The relay still says "linked", and the retry fails again: this
    // computer stays unlinked all the same.
    run(remote->refreshStatus());
    EXPECT_TRUE(bot().linked());
    EXPECT_FALSE(remote->isLinked());
    EXPECT_FALSE(remote->isPolling());

    // The next retry is heard.
    run(remote->refreshStatus());
    // The two scripted 503 answers never got as far as the bot, so it has heard one request.
    EXPECT_EQ(bot().unlinkRequests(), 1);
    EXPECT_FALSE(bot().linked());
    EXPECT_FALSE(remote->isLinked());
    EXPECT_FALSE(settings().contains(TelegramRemote::kUnlinkPendingKey));
}

TEST_F(LinkingTest, ARelayThatIsOffMakesTheRemoteUnavailableAndUnlinked)
{
    // These stand for a link made in an earlier run and must be in the settings before the remote
    // starts from them.
    settings().setValue(TelegramRemote::kLinkedKey, true);
    settings().setValue(TelegramRemote::kNameKey, QStringLiteral("Old Name"));
    bot().setEnabled(false);
    startRemote();
    // Polling starts from the stored link before the status call answers.
    EXPECT_TRUE(remote->isAvailable());
    EXPECT_TRUE(remote->isPolling());
    ASSERT_TRUE(waitUntil([this] { return !remote->isAvailable(); }));
    EXPECT_FALSE(remote->isLinked());
    EXPECT_FALSE(remote->isPolling());
    EXPECT_FALSE(settings().contains(TelegramRemote::kNameKey));
}

TEST_F(LinkingTest, AStatusCallWithARefusedTokenRegistersAgainOnce)
{
    services.server.setCheckToken(true);
    bot().completeLink();
    startRemote();
    ASSERT_TRUE(waitUntil([this] { return remote->isLinked(); }));
    const int registered = int(services.server.issuedTokens().size());
    services.server.revokeTokens();
    // A poll would meet the revoked token too and could register by itself, which would upset the
    // count below.
    remote->setEnabled(false); // no poll in between
    run(remote->refreshStatus());
    // One token more means that the refused call registered once and did not go round again.
    EXPECT_EQ(int(services.server.issuedTokens().size()), registered + 1);
    EXPECT_TRUE(remote->isLinked());
}

TEST_F(LinkingTest, AConnectWithoutAUsableLinkShowsTheErrorAndStartsNoWatcher)
{
    struct Case {
        const char *name;
        standin::Reply reply;
    };
    // Every case must end in the same fixed message, even where the relay sends words of its own
    // ("Nope."). The first also names another bot, which must not replace the name already known,
    // and the second holds a URL that must not reach the opener.
    const QList<Case> cases{
        {"no url", standin::Reply::json(Json{{"botUsername", "OtherBot"}})},
        {"not https", standin::Reply::json(Json{{"url", "file:///etc/passwd"}})},
        {"server error", standin::Reply::error(500, QStringLiteral("Nope."))},
        {"garbage", standin::Reply::raw(200, "<html>", "text/html")},
    };
    startRemote();
    ASSERT_TRUE(waitUntil([this] { return remote->isAvailable(); }));
    for (const Case &c : cases) {
        services.server.addStep(standin::Step::on(QStringLiteral("/v1/telegram/link")).answer(c.reply));
        run(remote->connectAccount());
        EXPECT_EQ(remote->error(), QStringLiteral("Couldn’t reach Tarnbolt. Check your connection and try again."))
            << c.name;
        EXPECT_FALSE(remote->isLinking()) << c.name;
        EXPECT_TRUE(opener().opened.isEmpty()) << c.name;
        EXPECT_EQ(remote->botUsername(), standin::FakeTelegram::kBotUsername) << c.name;
    }
}

TEST_F(LinkingTest, ARelayThatHangsEndsInTheConnectErrorAndThePollBacksOff)
{
    startRemote();
    ASSERT_TRUE(waitUntil([this] { return remote->isAvailable(); }));
    services.server.addStep(standin::Step::on(QStringLiteral("/v1/telegram/link")).answer(standin::Reply::json(Json::object()).held()));
    bool connected = false;
    // run() would wait here for the call to end, but the clock has to be advanced while it hangs,
    // so a small coroutine waits instead. The remote and the flag come in as parameters, not
    // captures: the lambda object is gone after this statement, and captures would go with it,
    // while the parameters live in the coroutine's frame.
    [](TelegramRemote &linking, bool &done) -> QCoro::Task<> {
        QCoro::Task<> connecting = linking.connectAccount();
        co_await kept(connecting);
        done = true;
    }(*remote, connected);
    // The step counts as used once the request has reached the server, so the clock is not
    // advanced before the call is under way.
    ASSERT_TRUE(waitUntil([this] { return services.server.unusedSteps().isEmpty(); }));
    services.fakeClock().advance(TelegramRelay::callTimeout);
    ASSERT_TRUE(waitUntil([&] { return connected; }));
    EXPECT_EQ(remote->error(), QStringLiteral("Couldn’t reach Tarnbolt. Check your connection and try again."));

    // A long poll that never answers ends at its time-out and is tried again.
    services.server.addStep(standin::Step::on(QStringLiteral("/v1/telegram/updates"), "GET")
                                .answer(standin::Reply::json(Json::object()).held()));
    bot().completeLink();
    // The refresh learns of the completed link and starts the poll, which takes the held answer.
    run(remote->refreshStatus());
    ASSERT_TRUE(remote->isPolling());
    ASSERT_TRUE(waitUntil([this] { return services.server.unusedSteps().isEmpty(); }));
    services.fakeClock().advance(TelegramRelay::pollTimeout);
    const auto &sleeps = services.fakeClock().requestedSleeps();
    // The count runs from the start of the test. The failed connect started no watcher, so the one
    // sleep of 2 s is the poll's back-off.
    ASSERT_TRUE(waitUntil([&] { return std::count(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(2s)) == 1; }));
    services.fakeClock().advance(2s);
    const qint64 id = bot().sendText(QStringLiteral("/stop"));
    // The offset can reach this id only if a poll after the back-off fetched the message.
    ASSERT_TRUE(waitUntil([&] { return remote->offset() == id; }));
    // The connect error from the first half is gone by now, and the poll that timed out has left
    // none of its own.
    EXPECT_FALSE(remote->error());
    services.server.releaseHeld();
}

// Another computer links the account: the next poll is refused, the status
// says why, and this computer shows it without the settings being opened.
TEST_F(LinkingTest, ALinkTakenByAnotherComputerIsShown)
{
    startLinked();
    bot().linkElsewhere();
    ASSERT_TRUE(waitUntil([this] { return !remote->isLinked(); }, 20s));
    EXPECT_EQ(remote->error(), QStringLiteral("This Telegram account is now linked to another computer"));
    EXPECT_FALSE(remote->isPolling());
    // The key must be present and false: a missing one gives an empty optional, which does not
    // equal false.
    EXPECT_EQ(settings().boolValue(TelegramRemote::kLinkedKey), false);
    // Connecting again starts afresh.
    run(remote->connectAccount());
    EXPECT_FALSE(remote->error());
    EXPECT_TRUE(remote->isLinking());
}

} // namespace
} // namespace tarnbolt::test
