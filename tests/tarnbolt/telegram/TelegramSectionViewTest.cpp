// The settings section "Control from Telegram" drawn on the test desktop in
// each of its states, against the stand-in's relay; the screenshots go to the
// build folder (screenshots/telegram-*.png) for people to look at.

#include "RemoteFixture.h"

#include "support/TelegramSectionDriver.h"

namespace tarnbolt::test {
namespace {

using namespace std::chrono_literals;

class TelegramSectionViewTest : public RemoteFixture, protected TelegramSectionDriver {
protected:
    void show() { TelegramSectionDriver::show(*remote); }
};

TEST_F(TelegramSectionViewTest, ConnectsShowsTheLinkAndDisconnectsInTwoTaps)
{
    MessageCollector warnings;
    startRemote();
    show();
    ASSERT_TRUE(waitUntil([&] { return remote->isAvailable(); }));
    EXPECT_TRUE(shows("telegramConnect"));
    EXPECT_FALSE(shows("telegramSwitch"));
    EXPECT_EQ(text("telegramSubtitle"), QStringLiteral("Text your computer from your phone"));
    snapshot(QStringLiteral("telegram-not-connected"));

    tap("telegramConnect");
    ASSERT_TRUE(waitUntil([&] { return shows("telegramCancel"); }));
    EXPECT_EQ(opener().opened.size(), 1);
    snapshot(QStringLiteral("telegram-linking"));
    tap("telegramCancel");
    EXPECT_FALSE(remote->isLinking());
    EXPECT_TRUE(shows("telegramConnect"));

    // Linked on the relay: the next status shows it.
    bot().completeLink();
    section->appeared();
    ASSERT_TRUE(waitUntil([&] { return shows("telegramConnected"); }));
    EXPECT_EQ(text("telegramConnected"),
              QStringLiteral("Connected to Ana Lima. Works while this computer is awake and Tarnbolt is open."));
    EXPECT_TRUE(shows("telegramSwitch"));
    EXPECT_EQ(text("telegramSubtitle"), QStringLiteral("On"));
    remote->setEnabled(false);
    EXPECT_EQ(text("telegramSubtitle"), QStringLiteral("Paused"));
    remote->setEnabled(true);
    snapshot(QStringLiteral("telegram-connected"));

    tap("telegramDisconnect");
    EXPECT_EQ(text("telegramDisconnect"), QStringLiteral("Disconnect?"));
    EXPECT_TRUE(remote->isLinked());
    tap("telegramDisconnect");
    EXPECT_FALSE(remote->isLinked());
    EXPECT_TRUE(shows("telegramConnect"));
    EXPECT_EQ(text("telegramDisconnect"), QStringLiteral("Disconnect"));

    // A connect that cannot reach the backend shows why, under the block.
    services.server.addStep(standin::Step::on(QStringLiteral("/v1/telegram/link"))
                                .answer(standin::Reply::error(500, QStringLiteral("Down."))));
    tap("telegramConnect");
    ASSERT_TRUE(waitUntil([&] { return shows("telegramError"); }));
    EXPECT_EQ(text("telegramError"), QStringLiteral("Couldn’t reach Tarnbolt. Check your connection and try again."));
    EXPECT_TRUE(shows("telegramConnect"));
    snapshot(QStringLiteral("telegram-error"));
    warnings.stop();
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text();
}

// Another computer takes the link while the section is on show: it turns to
// "Connect Telegram" and says why, without being opened again.
TEST_F(TelegramSectionViewTest, ALinkTakenByAnotherComputerShowsWhileOnShow)
{
    startLinked();
    show();
    ASSERT_TRUE(waitUntil([&] { return shows("telegramConnected"); }));
    bot().linkElsewhere();
    ASSERT_TRUE(waitUntil([&] { return shows("telegramError"); }, 20s));
    EXPECT_EQ(text("telegramError"), QStringLiteral("This Telegram account is now linked to another computer"));
    EXPECT_TRUE(shows("telegramConnect"));
    snapshot(QStringLiteral("telegram-linked-elsewhere"));
}

} // namespace
} // namespace tarnbolt::test
