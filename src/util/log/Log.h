#pragma once

#include <QString>

namespace tarnbolt::platform {

// Writes one diagnostic line to the system log (standard error, which the
// desktop session's journal collects). Every line begins "Tarnbolt: ".
void logLine(const QString &message);

} // namespace tarnbolt::platform
