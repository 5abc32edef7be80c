#pragma once

// SIGTERM and SIGINT end the service's event loop instead of the process,
// so that it shuts down in order: the held requests are closed and the
// Telegram relay lets its getUpdates lease go for the next process.

class QCoreApplication;

namespace tarnbolt::server {

// Once, before the event loop runs.
void quitOnTermination(QCoreApplication &application);

} // namespace tarnbolt::server
