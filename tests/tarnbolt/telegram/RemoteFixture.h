#pragma once

// A remote against the stand-in: its relay on, its fake bot as the phone,
// the real central model as the host, fake settings, clock and opener.

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/model/TelegramHost.h"
#include "tarnbolt/telegram/TelegramRemote.h"

#include "platform/opener/Opener.h"
#include "support/StandinFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarnbolt::test {

class RemoteFixture : public ::testing::Test {
protected:
    RemoteFixture()
    {
        bot().setEnabled(true);
        bot().setNow(services.fakeClock().now().toSecsSinceEpoch());
    }
    ~RemoteFixture() override { remote.reset(); }

    standin::FakeTelegram &bot() { return services.server.telegram(); }
    platform::FakeOpener &opener() { return static_cast<platform::FakeOpener &>(*openerOverride); }
    platform::SettingsStore &settings() { return *services.settings; }

    // Makes the remote and starts it with the model, as the hub does.
    void startRemote()
    {
        remote = std::make_unique<TelegramRemote>();
        remote->start(makeTelegramHost(model));
    }
    // An account already linked on the relay; the remote starts and polls.
    void startLinked()
    {
        bot().completeLink();
        startRemote();
        ASSERT_TRUE(waitUntil([this] { return remote->isLinked() && remote->isPolling(); }));
        // The first poll is in.
        ASSERT_TRUE(waitUntil([this] { return bot().lastPollAfter() >= 0; }));
    }

    // The bot's messages so far, as text.
    QStringList chat() const
    {
        QStringList texts;
        for (const auto &message : const_cast<RemoteFixture *>(this)->bot().messages())
            texts.append(message.text);
        return texts;
    }
    bool chatHas(const QString &text) const { return chat().contains(text); }
    bool waitForMessage(const QString &text) { return waitUntil([&] { return chatHas(text); }); }
    // The newest message whose text starts with `prefix`.
    std::optional<standin::FakeTelegram::Message> messageStarting(const QString &prefix)
    {
        const auto messages = bot().messages();
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            if (it->text.startsWith(prefix))
                return *it;
        }
        return std::nullopt;
    }
    // The phone's updates up to `id` are handled.
    bool waitHandled(qint64 id)
    {
        return waitUntil([&] { return remote->offset() >= id; });
    }

    StandinServices services;
    platform::SharedOverride<platform::Opener> openerOverride{std::make_unique<platform::FakeOpener>()};
    TarnboltModel model;
    std::unique_ptr<TelegramRemote> remote;
};

} // namespace tarnbolt::test
