/*
 * Registers `StrokeShape` and `AppIcon` as QML types in version 1.0 of the module. The static
 * initialiser runs on the first call only, so repeated calls are harmless.
 */
#include "tarnbolt/gestureswindow/GestureViews.h"

#include "tarnbolt/gestureswindow/AppIcon.h"
#include "tarnbolt/gestureswindow/StrokeShape.h"

#include <QQmlEngine>

namespace tarnbolt::GestureViews {

void registerTypes()
{
    static const bool registered = [] {
        constexpr const char *module = "Tarnbolt.GestureViews";
        qmlRegisterType<StrokeShape>(module, 1, 0, "StrokeShape");
        qmlRegisterType<AppIcon>(module, 1, 0, "AppIcon");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace tarnbolt::GestureViews
