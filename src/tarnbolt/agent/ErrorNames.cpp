/*
 * Turns a caught exception into a type name and a readable text for reports, both found by testing
 * its dynamic type.
 */
#include "tarnbolt/agent/ErrorNames.h"

#include "tarnbolt/agent/AgentRun.h"
#include "tarnbolt/backend/Agent.h"
#include "tarnbolt/backend/AgentTransport.h"
#include "tarnbolt/backend/BackendAPI.h"
#include "tarnbolt/backend/URLError.h"

namespace tarnbolt {

// The first matching cast wins, and a derived class matches its base. Pass the error by the
// reference it was caught by: a copy made as std::exception loses its type and yields "Error".
QString errorTypeName(const std::exception &error)
{
    if (dynamic_cast<const AgentError *>(&error))
        return QStringLiteral("AgentError");
    if (dynamic_cast<const TarnboltError *>(&error))
        return QStringLiteral("TarnboltError");
    if (dynamic_cast<const DecodingError *>(&error))
        return QStringLiteral("DecodingError");
    if (dynamic_cast<const URLError *>(&error))
        return QStringLiteral("URLError");
    if (dynamic_cast<const CancellationError *>(&error))
        return QStringLiteral("CancellationError");
    if (dynamic_cast<const TurnCapReached *>(&error))
        return QStringLiteral("TurnCapReached");
    return QStringLiteral("Error");
}

QString describeError(const std::exception &error)
{
    if (const auto *described = dynamic_cast<const DescribedError *>(&error))
        return described->description();
    return QString::fromUtf8(error.what());
}

} // namespace tarnbolt
