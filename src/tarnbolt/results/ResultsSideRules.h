#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tarnbolt {

// The status badge's kinds, in this order.
enum class BadgeKind { working, success, failed, question, confirm, stopped, cancelled };
QString badgeKindName(BadgeKind kind);

// What the results side view reads of the request's state, as plain values.
struct ResultsSideState {
    QString status;
    bool isWorking = false;
    bool hasPendingConfirmation = false;
    bool hasPendingAgentSession = false;
    std::optional<QString> resultSummary;
    int agentStepCount = 0;
    bool hasScreenTextOffer = false;
    QString commandOutput;
    QString lastRequest;
    std::optional<QString> lastCommandDescription;
    QString prompt;
    bool isUndoAvailable = false;
    std::optional<QString> undoStatus;
    std::optional<QString> routineNudge;
    bool lastRequestIsRoutine = false; // a stored routine already has lastRequest
};

// The derived values of the results side view: its header, body and footer.
// The command window has rules of its own; these are the side panel's.
namespace ResultsSideRules {

BadgeKind headerKind(const ResultsSideState &s);
QString resultTitle(const ResultsSideState &s);
std::optional<QString> semanticTitle(const ResultsSideState &s);
// A short title for a request or a summary ("Battery Health", "Clean Mac",
// or the text's first three words capitalised; "Result" for nothing).
QString compactHeadline(const QString &text);
QString statusLabel(const ResultsSideState &s);
QStringList outputLines(const QString &commandOutput);
QStringList summaryRows(const ResultsSideState &s);
bool showsAgentActivity(const ResultsSideState &s);
// The request's text on one line: line breaks become blanks.
QString subtitle(const QString &lastRequest);
// The status section's symbol.
QString statusIcon(const ResultsSideState &s);

// Footer.
bool showsNudge(const ResultsSideState &s);
bool canRepeat(const ResultsSideState &s);
QString copyText(const ResultsSideState &s);
bool showsFooter(const ResultsSideState &s);
// The green Done: once nothing runs, unless the request (or its undo)
// failed, which a check mark and "Done" would call a success.
bool showsDone(const ResultsSideState &s);
bool showsUndo(const ResultsSideState &s);

struct UndoFace {
    QString label;
    QString icon;
    QString color; // "green", "red" or "secondary"
    QString tooltip;
    bool enabled = false;
};
UndoFace undoFace(const ResultsSideState &s);

} // namespace ResultsSideRules

} // namespace tarnbolt
