#pragma once

// The central model as the phone remote's host: its bearer token, its busy
// flag, its activity note and its shell runner. Held weakly: once the model
// is gone the host answers that it is.

#include "tarnbolt/telegram/TelegramRemote.h"

#include <memory>

namespace tarnbolt {

class TarnboltModel;

std::shared_ptr<RemoteHost> makeTelegramHost(TarnboltModel &model);

} // namespace tarnbolt
