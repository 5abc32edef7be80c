/*
 * Ties the desktop's login item to a stored opt-in: set() writes both, isEnabled() needs both to
 * agree, and enforceOptIn() removes an item that has no opt-in.
 */
#include "tarnbolt/menubar/LaunchAtLogin.h"

#include "platform/loginitem/LoginItem.h"
#include "platform/settings/SettingsStore.h"

namespace tarnbolt::LaunchAtLogin {

namespace {

using platform::LoginItem;

const QString kOptInKey = QStringLiteral("tarnbolt.launchAtLoginOptIn.v1");

// A choice never stored counts as no.
bool optedIn()
{
    return platform::SettingsStore::shared().boolValue(kOptInKey).value_or(false);
}

} // namespace

bool isEnabled()
{
    return optedIn() && LoginItem::shared().status() == LoginItem::Status::enabled;
}

void set(bool enabled)
{
    platform::SettingsStore::shared().setValue(kOptInKey, enabled);
    if (enabled)
        LoginItem::shared().registerItem();
    else
        LoginItem::shared().unregisterItem();
}

void enforceOptIn()
{
    if (optedIn())
        return;
    const LoginItem::Status status = LoginItem::shared().status();
    // An item awaiting approval goes too, since approving it later would enable it without an
    // opt-in.
    if (status == LoginItem::Status::enabled || status == LoginItem::Status::requiresApproval)
        LoginItem::shared().unregisterItem();
}

} // namespace tarnbolt::LaunchAtLogin
