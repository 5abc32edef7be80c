#pragma once

#include <QString>

#include <optional>

namespace tarnbolt::platform {

// Tells, before any window is made, why the program cannot reach an X11
// display; nothing when it can (or when Qt was told to draw offscreen).
std::optional<QString> displayProblem();

} // namespace tarnbolt::platform
