#pragma once

namespace tarnbolt::HelpWindow {

// Opens the window titled "Tarnbolt Help".
void show();
// Starts a mail to support with the program and system versions.
void contactSupport();

} // namespace tarnbolt::HelpWindow
