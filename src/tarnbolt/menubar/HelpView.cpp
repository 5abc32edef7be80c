#include "tarnbolt/menubar/HelpView.h"

#include "util/log/Log.h"

namespace tarnbolt::HelpWindow {

// The help window and the support mail come with the menu-bar subsystem's views.

void show()
{
    platform::logLine(QStringLiteral("the help window is not available in this build"));
}

void contactSupport()
{
    platform::logLine(QStringLiteral("contacting support is not available in this build"));
}

} // namespace tarnbolt::HelpWindow
