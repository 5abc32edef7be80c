#include "tarnbolt/gestureswindow/GestureController.h"

namespace tarnbolt {

GestureController &GestureController::shared()
{
    static GestureController controller;
    return controller;
}

void GestureController::apply()
{
    // Stroke capture comes with the gesture module.
}

} // namespace tarnbolt
