/*
 * Checks how two stored settings take effect: the model choice and the launch-at-login opt-in.
 * Each test puts a memory store, and for the login tests a fake login item, in place of the shared
 * ones, and then calls the static functions, which take no store or item as an argument. The
 * overrides must therefore exist before the first call.
 */
#include "tarnbolt/menubar/LaunchAtLogin.h"
#include "tarnbolt/backend/ModelChoice.h"

#include "util/Shared.h"
#include "platform/loginitem/LoginItem.h"
#include "platform/settings/SettingsStore.h"

#include <gtest/gtest.h>

using namespace tarnbolt;
using tarnbolt::platform::FakeLoginItem;
using tarnbolt::platform::LoginItem;
using tarnbolt::platform::MemorySettingsStore;
using tarnbolt::platform::SettingsStore;
using tarnbolt::platform::SharedOverride;

TEST(ModelChoice, TheStoredChoiceIsReadAnewEachTime)
{
    SharedOverride<SettingsStore> settings{std::make_unique<MemorySettingsStore>()};
    EXPECT_EQ(ModelChoices::current(), ModelChoice::best);
    // The match is exact: "Auto" with a capital, an empty string and a bool all fall back to best,
    // as an unset key does above.
    const std::pair<QVariant, ModelChoice> cases[] = {
        {"auto", ModelChoice::autoChoice}, {"efficient", ModelChoice::efficient}, {"best", ModelChoice::best},
        {"Auto", ModelChoice::best},       {"", ModelChoice::best},               {true, ModelChoice::best},
    };
    for (const auto &[stored, expected] : cases) {
        // One store is overwritten for each case, so a choice remembered from an earlier read
        // would fail here.
        settings->setValue(ModelChoices::settingsKey, stored);
        EXPECT_EQ(ModelChoices::current(), expected) << stored.toString().toStdString();
    }
    EXPECT_EQ(ModelChoices::rawValue(ModelChoice::autoChoice), QStringLiteral("auto"));
    EXPECT_EQ(ModelChoices::label(ModelChoice::efficient), QStringLiteral("Fast"));
}

TEST(LaunchAtLogin, EnforceOptInRemovesOnlyAnItemTheUserNeverAskedFor)
{
    using Status = LoginItem::Status;
    struct Case {
        // Empty means the key was never written, which is not the same as a stored false.
        std::optional<bool> optIn;
        Status status;
        bool unregisters;
    };
    // Removal takes both a missing or false opt-in and an item that is present. One waiting for
    // approval counts as present; with notFound there is nothing to remove.
    const Case cases[] = {
        {true, Status::enabled, false},          {true, Status::notRegistered, false},
        {std::nullopt, Status::notRegistered, false}, {std::nullopt, Status::enabled, true},
        {false, Status::requiresApproval, true}, {false, Status::notFound, false},
    };
    for (const Case &c : cases) {
        // A new store for each case, since a value left by an earlier one would spoil the cases
        // without an opt-in.
        SharedOverride<SettingsStore> settings{std::make_unique<MemorySettingsStore>()};
        auto item = std::make_unique<FakeLoginItem>();
        item->m_status = c.status;
        SharedOverride<LoginItem> login{std::move(item)};
        if (c.optIn)
            settings->setValue(QStringLiteral("tarnbolt.launchAtLoginOptIn.v1"), *c.optIn);

        LaunchAtLogin::enforceOptIn();
        EXPECT_EQ(static_cast<FakeLoginItem &>(*login).m_unregisterCalls, c.unregisters ? 1 : 0)
            << "opt-in " << (c.optIn ? int(*c.optIn) : -1) << ", status " << int(c.status);
    }
}

TEST(LaunchAtLogin, TheChoiceIsStoredEvenWhenTheDesktopRefuses)
{
    SharedOverride<SettingsStore> settings{std::make_unique<MemorySettingsStore>()};
    auto refusing = std::make_unique<FakeLoginItem>();
    refusing->m_failing = true;
    SharedOverride<LoginItem> login{std::move(refusing)};

    LaunchAtLogin::set(true);
    EXPECT_EQ(settings->boolValue(QStringLiteral("tarnbolt.launchAtLoginOptIn.v1")), true);
    // isEnabled() follows the login item and not the stored choice: the opt-in is true here, yet
    // the item was refused.
    EXPECT_FALSE(LaunchAtLogin::isEnabled());

    static_cast<FakeLoginItem &>(*login).m_failing = false;
    LaunchAtLogin::set(true);
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
    LaunchAtLogin::set(false);
    EXPECT_EQ(settings->boolValue(QStringLiteral("tarnbolt.launchAtLoginOptIn.v1")), false);
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
}
