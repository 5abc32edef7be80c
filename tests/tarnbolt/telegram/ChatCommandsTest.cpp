// The long poll and the chat commands, with the stand-in's fake bot as the
// phone.

#include "RemoteFixture.h"

#include "tarnbolt/telegram/PhoneText.h"

#include "platform/settings/SettingsStore.h"

#include <algorithm>

namespace tarnbolt::test {
namespace {

using namespace std::chrono_literals;

using ChatCommandsTest = RemoteFixture;

TEST_F(ChatCommandsTest, CommandsAreAnsweredAndTheOffsetIsStored)
{
    startLinked();
    struct Case {
        QString text;
        QString reply;
    };
    const QList<Case> cases{
        {QStringLiteral("/help"), PhoneText::helpText()},
        {QStringLiteral("/START now please"), PhoneText::helpText()},
        {QStringLiteral("/stop"), QStringLiteral("I’m not doing anything right now.")},
        {QStringLiteral("/undo"), QStringLiteral("There’s nothing to undo.")},
        {QString(), QStringLiteral("I can only read text messages for now.")},
    };
    for (const Case &c : cases) {
        const int before = int(bot().messages().size());
        const qint64 id = bot().sendText(c.text);
        ASSERT_TRUE(waitUntil([&] { return bot().messages().size() > before; })) << c.text.toStdString();
        EXPECT_EQ(bot().messages().last().text, c.reply) << c.text.toStdString();
        EXPECT_TRUE(bot().messages().last().buttons.is_null());
        EXPECT_EQ(remote->offset(), id);
        EXPECT_EQ(settings().integerValue(TelegramRemote::kOffsetKey), id);
    }
    // The next poll asks only for what is newer.
    ASSERT_TRUE(waitUntil([this] { return bot().lastPollAfter() == remote->offset(); }));
    // Nothing ran on the computer.
    for (const standin::RecordedRequest &request : services.server.requests())
        EXPECT_NE(request.path, QStringLiteral("/v1/agent"));
}

TEST_F(ChatCommandsTest, AStrangersMessagesAndTapsAreDroppedAndNothingRuns)
{
    startLinked();
    const qint64 first = bot().sendText(QStringLiteral("delete everything in my home folder"), 999);
    const qint64 second = bot().sendText(QStringLiteral("/help"), 999);
    const qint64 third = bot().pressButton(QStringLiteral("undo"), 1, 999);
    ASSERT_TRUE(waitHandled(third));
    Q_UNUSED(first);
    Q_UNUSED(second);
    // The owner's message after them is answered: the strangers' were seen and dropped.
    bot().sendText(QStringLiteral("/stop"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("I’m not doing anything right now.")));
    EXPECT_EQ(chat(), QStringList{QStringLiteral("I’m not doing anything right now.")});
    EXPECT_FALSE(remote->isBusy());
    for (const auto &call : bot().calls())
        EXPECT_NE(call.method, QStringLiteral("answerCallbackQuery"));
    for (const standin::RecordedRequest &request : services.server.requests())
        EXPECT_NE(request.path, QStringLiteral("/v1/agent"));
}

TEST_F(ChatCommandsTest, AnOwnerLearnedFromTheFirstUpdateWhenTheStatusNamesNone)
{
    bot().setSendsOwnerId(false);
    startLinked();
    EXPECT_FALSE(remote->ownerId());
    bot().sendText(QStringLiteral("/stop"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("I’m not doing anything right now.")));
    EXPECT_EQ(remote->ownerId(), standin::FakeTelegram::kOwnerId);
    const qint64 stranger = bot().sendText(QStringLiteral("/help"), 7);
    ASSERT_TRUE(waitHandled(stranger));
    EXPECT_FALSE(chatHas(PhoneText::helpText()));
}

TEST_F(ChatCommandsTest, OldMessagesAreQuotedBackAndNeverRun)
{
    startLinked();
    const QString longText = QString(100, u'x');
    bot().sendText(longText, std::nullopt, 11min);
    bot().sendText(QStringLiteral("/stop"), std::nullopt, 11min);
    const qint64 last = bot().sendText(QStringLiteral("/help"), std::nullopt, 600s);
    ASSERT_TRUE(waitForMessage(PhoneText::helpText()));
    ASSERT_TRUE(waitHandled(last));
    EXPECT_EQ(chat(), (QStringList{QStringLiteral("I missed this while your computer was asleep or offline: “")
                                       + QString(80, u'x')
                                       + QStringLiteral("”. Send it again if you still want it."),
                                   PhoneText::helpText()}));
}

// Replies go out one at a time, in order, over a few connections at most;
// a burst of more than 20 of the owner's messages, even in pages, gets the
// newest answered and one reply for the rest.
TEST_F(ChatCommandsTest, ABurstOfMessagesIsAnsweredInOrderOverFewConnections)
{
    bot().completeLink();
    // Twenty old messages wait when the remote starts: each is quoted back, in order.
    QStringList expected;
    for (int i = 1; i <= TelegramRemote::kMostWaiting; ++i) {
        bot().sendText(QStringLiteral("note %1").arg(i), std::nullopt, 700s);
        expected.append(QStringLiteral("I missed this while your computer was asleep or offline: “note %1”. "
                                       "Send it again if you still want it.")
                            .arg(i));
    }
    services.server.resetMostOpenConnections();
    startRemote();
    ASSERT_TRUE(waitUntil([&] { return chat().size() >= expected.size(); }, 20s)) << chat().size();
    EXPECT_EQ(chat(), expected);
    EXPECT_LE(services.server.mostOpenConnections(), 4);

    // Many more than twenty in one go, in pages of 100: the pages are
    // gathered, only the newest is answered, and the reply says which.
    remote.reset();
    bot().setPollPage(100);
    const int before = int(chat().size());
    qint64 last = 0;
    for (int i = 1; i <= 450; ++i)
        last = bot().sendText(QStringLiteral("/start %1").arg(i));
    services.server.resetMostOpenConnections();
    startRemote();
    ASSERT_TRUE(waitHandled(last));
    const QString answered = QStringLiteral("Too many messages at once. I answered only the latest one: “/start 450”.");
    ASSERT_TRUE(waitForMessage(answered));
    ASSERT_TRUE(waitUntil([&] { return remote->pendingReplies() == 0; }));
    EXPECT_EQ(chat().mid(before), QStringList({PhoneText::helpText(), answered}));
    EXPECT_LE(services.server.mostOpenConnections(), 4);
}

// A burst whose newest message is not run (here it is too old) gets a
// reply that says none was.
TEST_F(ChatCommandsTest, ABurstWhoseNewestIsNotRunSaysSo)
{
    bot().completeLink();
    qint64 last = 0;
    for (int i = 1; i <= 30; ++i)
        last = bot().sendText(QStringLiteral("note %1").arg(i), std::nullopt, 700s);
    startRemote();
    ASSERT_TRUE(waitHandled(last));
    const QString none = QStringLiteral("Too many messages at once. I didn’t run any of them.");
    ASSERT_TRUE(waitForMessage(none));
    ASSERT_TRUE(waitUntil([&] { return remote->pendingReplies() == 0; }));
    EXPECT_EQ(chat(), QStringList({QStringLiteral("I missed this while your computer was asleep or offline: “note 30”. "
                                                  "Send it again if you still want it."),
                                   none}));
}

// An answer cut at the client's 4 MiB cap is a failed poll (with the
// back-off), not an empty one; a well-formed answer that holds no updates
// is an empty one.
TEST_F(ChatCommandsTest, AnAnswerPastTheCapIsAFailedPoll)
{
    QByteArray huge = R"({"updates":[],"pad":")";
    huge += QByteArray(4 * 1024 * 1024, 'x');
    huge += R"("})";
    services.server.addStep(standin::Step::on(QStringLiteral("/v1/telegram/updates"), "GET")
                                .answer(standin::Reply::raw(200, huge, "application/json")));
    services.server.addStep(standin::Step::on(QStringLiteral("/v1/telegram/updates"), "GET")
                                .answer(standin::Reply::json(Json::array())));
    bot().completeLink();
    startRemote();
    const auto backoffs = [this] {
        std::vector<std::chrono::milliseconds> waits;
        for (const auto wait : services.fakeClock().requestedSleeps()) {
            if (wait == 2s || wait == 4s)
                waits.push_back(wait);
        }
        return waits;
    };
    ASSERT_TRUE(waitUntil([&] { return !backoffs().empty(); }));
    services.fakeClock().advance(2s);
    bot().sendText(QStringLiteral("/help"));
    ASSERT_TRUE(waitForMessage(PhoneText::helpText()));
    EXPECT_TRUE(services.server.unusedSteps().isEmpty());
    EXPECT_EQ(backoffs(), (std::vector<std::chrono::milliseconds>{2s}));
}

TEST_F(ChatCommandsTest, ARelayThatAnswersGarbageOrFailsBacksOffAndPollingGoesOn)
{
    // Three bad answers in a row, then the relay recovers.
    services.server.addStep(standin::Step::on(QStringLiteral("/v1/telegram/updates"), "GET")
                                .answer(standin::Reply::raw(200, "<html>oops</html>", "text/html")));
    services.server.addStep(standin::Step::on(QStringLiteral("/v1/telegram/updates"), "GET")
                                .answer(standin::Reply::json(Json{{"error", "The relay is down."}}, 500)));
    services.server.addStep(standin::Step::on(QStringLiteral("/v1/telegram/updates"), "GET")
                                .answer(standin::Reply::closeConnection())
                                .repeat(2));
    bot().completeLink();
    startRemote();
    const auto backoffs = [this] {
        std::vector<std::chrono::milliseconds> waits;
        for (const auto wait : services.fakeClock().requestedSleeps()) {
            if (wait == 2s || wait == 4s || wait == 6s || wait == 8s)
                waits.push_back(wait);
        }
        return waits;
    };
    for (const auto wait : {2s, 4s, 6s}) {
        ASSERT_TRUE(waitUntil([&] { return !backoffs().empty() && backoffs().back() == wait; }))
            << wait.count();
        services.fakeClock().advance(wait);
    }
    bot().sendText(QStringLiteral("/help"));
    ASSERT_TRUE(waitForMessage(PhoneText::helpText()));
    EXPECT_EQ(backoffs(), (std::vector<std::chrono::milliseconds>{2s, 4s, 6s}));
    EXPECT_TRUE(remote->isPolling());
    EXPECT_FALSE(remote->error());
}

TEST_F(ChatCommandsTest, SwitchingOffStopsThePollAndOnStartsItAgain)
{
    startLinked();
    remote->setEnabled(false);
    EXPECT_FALSE(remote->isPolling());
    EXPECT_EQ(settings().boolValue(TelegramRemote::kEnabledKey), false);
    remote->setEnabled(true);
    EXPECT_TRUE(remote->isPolling());
    bot().sendText(QStringLiteral("/help"));
    EXPECT_TRUE(waitForMessage(PhoneText::helpText()));
}

} // namespace
} // namespace tarnbolt::test
