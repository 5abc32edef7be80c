#pragma once

// What an unattended routine run needs of the central model: whether the
// user's own request is running, the bearer token of the backend and the
// shell runner. The model provides it; tests bring their own.

#include "tarnbolt/backend/Agent.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace tarnbolt {

class CommandExecutor;

class RoutineHost {
public:
    using TokenBody = std::function<QCoro::Task<AgentAPI::Response>(QString token)>;

    virtual ~RoutineHost() = default;

    // The model is still there; a scheduler without it checks nothing.
    virtual bool isAlive() const = 0;
    // A request of the user's own (or of the phone) is running.
    virtual bool isBusy() const = 0;
    // Runs one backend call with the bearer token: registers first when none
    // is held, and once more (calling `body` again) when it is refused.
    virtual QCoro::Task<AgentAPI::Response> withToken(TokenBody body) = 0;
    // Runs the routines' shell commands; lives as long as the host.
    virtual CommandExecutor &commandExecutor() = 0;
};

} // namespace tarnbolt
