#pragma once

#include "tarnbolt/cleanup/run/CleanupSink.h"

#include "util/time/Cancellation.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarnbolt {

// The clean-up: measures the built-in clutter categories, cleans the chosen
// ones and reports what was freed, through its sink. One instance lives as
// long as its sink; after it is gone nothing of a scan or clean still running
// reaches the sink. Main thread only.
class CleanupFlow : public QObject {
public:
    explicit CleanupFlow(CleanupSink &sink, QObject *parent = nullptr);

    // Measures the built-in clutter categories of `places` one after another
    // and opens the clean-up view; a scan still running is cancelled. Ignored
    // while a clean runs.
    void scan(const CleanupPlaces &places);
    // Cleans the selected categories that have clean steps, the dangerous
    // ones last, then measures them again and reports what was freed.
    void clean(const CleanupPlaces &places);
    // Leaves clean-up mode and cancels a running scan. A running clean goes
    // on and reports when it ends; until then the sink stays working.
    void dismiss();
    // Stops a running scan (the user's Stop); a clean is never stopped part-way.
    void cancelScan();
    // A clean runs.
    bool isCleaning() const { return m_cleaning; }

private:
    QCoro::Task<> runScan(CleanupCategoryList categories, QString home, platform::CancellationToken stop);
    QCoro::Task<> runClean(CleanupCategoryList categories, CleanupPlaces places);

    CleanupSink &m_sink;
    bool m_cleaning = false;                            // a clean runs (it never stops part-way)
    std::optional<platform::CancellationSource> m_scan; // the running clutter scan
};

} // namespace tarnbolt
