#pragma once

namespace tarnbolt::GesturesWindow {

// Opens the one Gestures window, or brings it to the front.
void show();

} // namespace tarnbolt::GesturesWindow
