#pragma once

// `tarnbolt-server check`: asks the configured model one small question
// with one tool, as an agent step does, and says whether it can serve: the
// model server is reachable, takes the key, and answers with a tool call.

#include "server/service/Config.h"

#include <QString>

#include <chrono>

namespace tarnbolt::server {

struct ModelCheck {
    bool canServe = false;
    QString message; // one line or two for the person who asked
};

// Runs its own event loop until the answer is in or `timeout` has passed.
ModelCheck checkModel(const Config &config, std::chrono::milliseconds timeout = std::chrono::seconds(60));

} // namespace tarnbolt::server
