#include "tarnbolt/gestureswindow/GesturesWindow.h"

#include "util/log/Log.h"

namespace tarnbolt::GesturesWindow {

void show()
{
    platform::logLine(QStringLiteral("the Gestures window is not available in this build"));
}

} // namespace tarnbolt::GesturesWindow
