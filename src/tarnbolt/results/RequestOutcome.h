#pragma once

#include <QString>

namespace tarnbolt {

// How the request a view shows stands, read from the model's status line and
// its working flag. Every view that shows a result (the side panel's badge,
// title and status, the command window's pill and title, the prompt panel's
// footer, the popover's task card and the island) asks this one table, so a
// request the user stopped is shown as stopped everywhere and never as a
// success, and a failure is never shown as a mere status:
//
//   status                                                outcome  badge
//   "Stopped…"                                            stopped  STOPPED
//   "Cancelled…" (the user's Cancel on the card)          cancelled CANCELLED
//   "Undoing: …" while no request runs                    undoing  UNDOING
//   "Waiting for your OK…" while no request runs (an
//   undo waiting on its card)                             waiting  WAITING
//   "Done…", a list ("Found N …"), "Undone — …"           done     DONE
//   "Failed…", "Undo failed: …", a missing file or
//   folder ("No … found in …", "Directory not found:
//   …"), a path that is no readable folder                failed   FAILED
//   anything else while the request runs                  working  RUNNING
//   anything else                                         none     (the view's own)
//
// The title of every outcome but none is the request itself; for an undo,
// "Undone: <what>". A cancelled step shows its status under the badge
// ("Cancelled — nothing was moved").
enum class RequestOutcome {
    none,    // nothing ran yet, or a status that tells no end ("Ready")
    working, // the request runs
    done,    // "Done…", "Found N …", "Undone — …"
    failed,  // "Failed…", "Undo failed: …", a missing file or folder
    stopped, // the user's Stop ended it
    cancelled, // the user's Cancel on the card: nothing was done
    undoing,   // an undo runs
    waiting,   // an undo waits on its card for the user's OK
};

// The status line of a request the user stopped.
inline const QString kStoppedStatus = QStringLiteral("Stopped");
// The status line of a finished undo: this, then what was undone.
inline const QString kUndoneStatusPrefix = QStringLiteral("Undone — ");
// The status line of a running undo: this, then what it takes back, then "…".
inline const QString kUndoingStatusPrefix = QStringLiteral("Undoing: ");
// The status line of a step waiting on its card.
inline const QString kWaitingStatus = QStringLiteral("Waiting for your OK…");
// The status line of an undo that stopped short: this, then why.
inline const QString kUndoFailedStatusPrefix = QStringLiteral("Undo failed: ");
// The status lines of a step the user cancelled on its card.
inline const QString kCancelledStatusPrefix = QStringLiteral("Cancelled");
// The title of a finished undo: this, then what was undone.
inline const QString kUndoneTitlePrefix = QStringLiteral("Undone: ");

// A status that names its end wins over the working flag (a result can be
// set a moment before the flag drops); without one, working or none.
RequestOutcome requestOutcome(const QString &status, bool isWorking);

// The outcome's name for the views: "none", "working", "done", "failed",
// "stopped", "cancelled", "undoing", "waiting".
QString requestOutcomeName(RequestOutcome outcome);

// The badge's word: "Running", "Done", "Failed", "Stopped", "Cancelled",
// "Undoing", "Waiting"; empty for none.
QString outcomeBadge(RequestOutcome outcome);

// The title a view shows for the request: `request` itself, or for an undo
// "Undone: <what>"; empty when the outcome is none or there is no request
// text (the view keeps its own title then).
QString outcomeTitle(const QString &status, bool isWorking, const QString &request);

// What an undo that took back `what` leaves as the result's summary in every
// view: "Undone: <what>".
QString undoneTitle(const QString &what);

} // namespace tarnbolt
