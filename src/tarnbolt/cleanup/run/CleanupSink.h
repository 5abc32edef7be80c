#pragma once

#include "tarnbolt/tools/Cleanup.h"
#include "tarnbolt/tools/CommandExecutor.h"

#include "util/time/Cancellation.h"

#include <QString>
#include <QStringList>

namespace tarnbolt {

// What the clean-up may change of the state the views show: the status, the
// working flag, the results and the clean-up view's own fields. The model is
// the sink; the flow's tests bring their own.
class CleanupSink {
public:
    virtual ~CleanupSink() = default;

    virtual void setStatus(const QString &status) = 0;
    virtual void setIsWorking(bool working) = 0;
    virtual void setShowResults(bool show) = 0;
    // Drops the last request's output, form report and command line.
    virtual void clearLastOutput() = 0;

    virtual void setIsCleanupMode(bool mode) = 0;
    virtual void setCleanupComplete(bool complete) = 0;
    virtual void setCleanupFreedBytes(qint64 bytes) = 0;
    virtual void setCleanupEmptiedTrash(bool emptied) = 0;
    virtual const CleanupCategoryList &cleanupCategories() const = 0;
    virtual void setCleanupCategories(const CleanupCategoryList &categories) = 0;
    // A category of the list changed in place (size, selection, scanning) or
    // a clean began or ended.
    virtual void announceCleanupChange() = 0;
    // The paths the last clean could not move or delete (announced on every call).
    virtual void setCleanupFailures(const QStringList &paths) = 0;

    // Runs the measuring commands.
    virtual CommandExecutor &cleanupExecutor() = 0;
    // The stop of the request running now (an empty token when none runs):
    // a request started while a clean runs owns the status from then on.
    virtual platform::CancellationToken runningRequest() const = 0;
};

} // namespace tarnbolt
