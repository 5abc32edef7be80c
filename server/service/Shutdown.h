#pragma once

// SIGTERM and SIGINT end the service's event loop instead of the process,
// so that it shuts down in order: `begin` runs on the event loop (the relay
// lets its getUpdates lease go, answers in flight finish) and quits it when
// done; a second signal quits at once.

#include <functional>

class QCoreApplication;

namespace tarnbolt::server {

// Once, before the event loop runs. Without `begin`, a signal quits at once.
void quitOnTermination(QCoreApplication &application, std::function<void()> begin = {});

} // namespace tarnbolt::server
