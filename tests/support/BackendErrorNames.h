#pragma once

// The names the backend tests give the kinds of the errors a call can end
// with, so that a table of cases can hold them as text.

#include "tarnbolt/backend/Agent.h"
#include "tarnbolt/backend/URLError.h"

#include <QLatin1String>

namespace tarnbolt::test {

inline QLatin1String kindName(DecodingError::Kind kind)
{
    static const char *const kinds[] = {"dataCorrupted", "keyNotFound", "valueNotFound", "typeMismatch"};
    return QLatin1String(kinds[static_cast<int>(kind)]);
}

inline QLatin1String codeName(URLError::Code code)
{
    static const char *const codes[] = {"notConnectedToInternet", "dataNotAllowed", "networkConnectionLost",
                                        "timedOut",  "cannotConnectToHost", "cannotFindHost",
                                        "secureConnectionFailed", "cancelled", "unknown"};
    return QLatin1String(codes[static_cast<int>(code)]);
}

} // namespace tarnbolt::test
