/*
 * Finds out whether an X11 display can be reached by opening a short connection of its own, apart
 * from Qt's, and turns a failure into a sentence for the user.
 */
#include "platform/display/DisplayCheck.h"

#include <xcb/xcb.h>

namespace tarnbolt::platform {

std::optional<QString> displayProblem()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb")))
        return std::nullopt; // another Qt platform was chosen on purpose (offscreen in tests)

    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("Tarnbolt needs an X11 desktop, but no display is set (DISPLAY is empty).");

    // xcb_connect() does not return null on failure but a connection in an error state, which has
    // to be disconnected as well.
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        return QStringLiteral("Tarnbolt cannot open the X11 display \"%1\".").arg(display);
    return std::nullopt;
}

} // namespace tarnbolt::platform
