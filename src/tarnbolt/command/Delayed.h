#pragma once

#include "util/time/Cancellation.h"

#include <QObject>

#include <chrono>
#include <functional>

namespace tarnbolt {

// Runs `then` on the main thread once `delay` has passed on the shared clock,
// unless `guard` is gone or `token` was cancelled by then.
void runAfter(std::chrono::milliseconds delay, QObject *guard, std::function<void()> then,
              platform::CancellationToken token = {});

// Runs `tick` every `interval` on the shared clock until `token` is
// cancelled or `guard` is gone.
void repeatEvery(std::chrono::milliseconds interval, QObject *guard, std::function<void()> tick,
                 platform::CancellationToken token);

} // namespace tarnbolt
