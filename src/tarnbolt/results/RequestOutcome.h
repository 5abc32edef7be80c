#pragma once

#include <QString>

namespace tarnbolt {

// How the request a view shows stands, read from the model's status line and
// its working flag. Every view that shows a result (the side panel's badge,
// title and status, the command window's pill and title, the prompt panel's
// footer, the popover's task card and the island) asks this one rule, so a
// request the user stopped is shown as stopped everywhere and never as a
// success.
enum class RequestOutcome {
    none,    // nothing ran yet, or a status that tells no end ("Ready")
    working, // the request runs
    done,    // "Done" or "Done — …"
    failed,  // "Failed" or "Failed: …"
    stopped, // the user's Stop ended it
};

// The status line of a request the user stopped.
inline const QString kStoppedStatus = QStringLiteral("Stopped");

// A status that names its end wins over the working flag (a result can be
// set a moment before the flag drops); without one, working or none.
RequestOutcome requestOutcome(const QString &status, bool isWorking);

// The outcome's name for the views: "none", "working", "done", "failed", "stopped".
QString requestOutcomeName(RequestOutcome outcome);

} // namespace tarnbolt
