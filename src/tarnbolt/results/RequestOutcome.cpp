/*
 * Turns a status line and the working flag into one outcome, then gives that outcome its name,
 * badge word and title. The text matching sits in requestOutcome and its two helpers; outcomeTitle
 * calls it first and then takes the words from the status or the request. Matching is
 * case-sensitive and tied to the exact wording, so a reworded status can change its outcome.
 */
#include "tarnbolt/results/RequestOutcome.h"

#include <QRegularExpression>

namespace tarnbolt {

namespace {

// A list: "Found 5 images" (not a step that is still finding: "Found …").
bool isList(const QString &status)
{
    return status.startsWith(QLatin1String("Found ")) && !status.endsWith(QChar(0x2026));
}

// A missing file or folder, or a path that is no readable folder.
bool isMissing(const QString &status)
{
    // Compiled once, on the first call. At least one character must stand between "No " and "
    // found in ", as in "No images found in Desktop".
    static const QRegularExpression noneFound(QStringLiteral("^No .+ found in "));
    return status.startsWith(QLatin1String("Directory not found")) || status.startsWith(QLatin1String("Not a folder: "))
        || status.startsWith(QLatin1String("Couldn't read the folder ")) || noneFound.match(status).hasMatch();
}

} // namespace

// The first matching test wins, so the order is the rule: "Done" with isWorking still true gives
// done, because the flag is read after the statuses that name an end.
RequestOutcome requestOutcome(const QString &status, bool isWorking)
{
    // (A step's own running status, "Stopped the service…", tells no end.)
    if (status.startsWith(kStoppedStatus) && !status.endsWith(QChar(0x2026)))
        return RequestOutcome::stopped;
    if (status.startsWith(QLatin1String("Done")) || isList(status) || status.startsWith(kUndoneStatusPrefix))
        return RequestOutcome::done;
    if (status.startsWith(QLatin1String("Failed")) || status.startsWith(kUndoFailedStatusPrefix) || isMissing(status))
        return RequestOutcome::failed;
    // The ellipsis guard keeps a running step apart from an end: "Cancelled — nothing was moved"
    // matches, "Cancelled the timer…" falls through.
    if (status.startsWith(kCancelledStatusPrefix) && !status.endsWith(QChar(0x2026)))
        return RequestOutcome::cancelled;
    // An undo runs beside no request: the request's own steps say "working".
    if (!isWorking && status.startsWith(kUndoingStatusPrefix))
        return RequestOutcome::undoing;
    // The whole text must match here, not just a prefix.
    if (!isWorking && status == kWaitingStatus)
        return RequestOutcome::waiting;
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
    case RequestOutcome::cancelled:
        return QStringLiteral("cancelled");
    case RequestOutcome::undoing:
        return QStringLiteral("undoing");
    case RequestOutcome::waiting:
        return QStringLiteral("waiting");
    case RequestOutcome::none:
        break;
    }
    return QStringLiteral("none");
}

QString outcomeBadge(RequestOutcome outcome)
{
    switch (outcome) {
    case RequestOutcome::working:
        return QStringLiteral("Running");
    case RequestOutcome::done:
        return QStringLiteral("Done");
    case RequestOutcome::failed:
        return QStringLiteral("Failed");
    case RequestOutcome::stopped:
        return kStoppedStatus;
    case RequestOutcome::cancelled:
        return QStringLiteral("Cancelled");
    case RequestOutcome::undoing:
        return QStringLiteral("Undoing");
    case RequestOutcome::waiting:
        return QStringLiteral("Waiting");
    case RequestOutcome::none:
        break;
    }
    return QString();
}

QString outcomeTitle(const QString &status, bool isWorking, const QString &request)
{
    if (requestOutcome(status, isWorking) == RequestOutcome::none)
        return QString();
    // An undo is titled by what it took back, not by the request: "Undone — moved 3 files" becomes
    // "Undone: moved 3 files".
    if (status.startsWith(kUndoneStatusPrefix))
        return undoneTitle(status.mid(kUndoneStatusPrefix.size()));
    // Line breaks and runs of blanks become single blanks; a blank request gives an empty title.
    return request.simplified();
}

QString undoneTitle(const QString &what)
{
    return kUndoneTitlePrefix + what;
}

} // namespace tarnbolt
