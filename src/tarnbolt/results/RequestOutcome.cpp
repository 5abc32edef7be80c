#include "tarnbolt/results/RequestOutcome.h"

namespace tarnbolt {

RequestOutcome requestOutcome(const QString &status, bool isWorking)
{
    if (status.startsWith(QLatin1String("Done")))
        return RequestOutcome::done;
    if (status.startsWith(QLatin1String("Failed")))
        return RequestOutcome::failed;
    if (status == kStoppedStatus)
        return RequestOutcome::stopped;
    return isWorking ? RequestOutcome::working : RequestOutcome::none;
}

QString requestOutcomeName(RequestOutcome outcome)
{
    switch (outcome) {
    case RequestOutcome::working:
        return QStringLiteral("working");
    case RequestOutcome::done:
        return QStringLiteral("done");
    case RequestOutcome::failed:
        return QStringLiteral("failed");
    case RequestOutcome::stopped:
        return QStringLiteral("stopped");
    case RequestOutcome::none:
        break;
    }
    return QStringLiteral("none");
}

} // namespace tarnbolt
