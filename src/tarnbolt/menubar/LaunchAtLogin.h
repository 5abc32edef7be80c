#pragma once

namespace tarnbolt::LaunchAtLogin {

// True only when the user opted in and the login item is enabled.
bool isEnabled();
// Stores the user's choice first, then registers or unregisters the login
// item; a refusal of the desktop is not reported (read `isEnabled` after).
void set(bool enabled);
// Removes a login item the user never opted into.
void enforceOptIn();

} // namespace tarnbolt::LaunchAtLogin
