/*
 * Derives what the results side panel shows from one ResultsSideState: badge, title, rows, symbols
 * and footer buttons. The functions change nothing and keep no state, so they can be called in any
 * order on the same snapshot. Badge, status label and title go through the shared outcome table in
 * RequestOutcome, and the title has further fallbacks that read the command output or shorten the
 * request's text. The footer rules build on one another, with showsFooter combining them.
 */
#include "tarnbolt/results/ResultsSideRules.h"

#include "tarnbolt/results/RequestOutcome.h"
#include "tarnbolt/results/ResultLines.h"

#include <QRegularExpression>

namespace tarnbolt {

QString badgeKindName(BadgeKind kind)
{
    switch (kind) {
    case BadgeKind::working:
        return QStringLiteral("working");
    case BadgeKind::success:
        return QStringLiteral("success");
    case BadgeKind::failed:
        return QStringLiteral("failed");
    case BadgeKind::question:
        return QStringLiteral("question");
    case BadgeKind::stopped:
        return QStringLiteral("stopped");
    case BadgeKind::cancelled:
        return QStringLiteral("cancelled");
    case BadgeKind::confirm:
        break;
    }
    return QStringLiteral("confirm");
}

namespace ResultsSideRules {

namespace {

// kDone is also a prefix of kDoneDash, and kFailed of kFailedColon, so a test for the short form
// accepts the long one too.
const QString kDone = QStringLiteral("Done");
const QString kDoneDash = QStringLiteral("Done — ");
const QString kFailed = QStringLiteral("Failed");
const QString kFailedColon = QStringLiteral("Failed: ");

// The comparison is case-sensitive: callers pass lowered text and lower-case words.
bool containsAny(const QString &t, std::initializer_list<const char *> words)
{
    return std::any_of(words.begin(), words.end(), [&](const char *w) { return t.contains(QLatin1String(w)); });
}

// The prompt is used only when the description is absent. A description that is present but empty
// is kept, and compactHeadline turns it into "Result".
QString fallbackHeadline(const ResultsSideState &s)
{
    return compactHeadline(s.lastCommandDescription.value_or(s.prompt));
}

} // namespace

// What needs the user comes first: a pending confirmation outranks a question, and both outrank
// the working flag. The status text is read only when none of the three holds.
BadgeKind headerKind(const ResultsSideState &s)
{
    if (s.hasPendingConfirmation)
        return BadgeKind::confirm;
    if (s.hasPendingAgentSession)
        return BadgeKind::question;
    if (s.isWorking)
        return BadgeKind::working;
    // The one outcome table: a stopped request shows as stopped, never as a
    // success, though its summary ("Stopped.") is set; a list or an undo is
    // done; a missing folder failed.
    switch (requestOutcome(s.status, s.isWorking)) {
    case RequestOutcome::stopped:
        return BadgeKind::stopped;
    case RequestOutcome::failed:
        return BadgeKind::failed;
    case RequestOutcome::done:
        return BadgeKind::success;
    case RequestOutcome::cancelled:
        return BadgeKind::cancelled;
    // An undo that runs, or waits on its card, has no badge kind of its own and borrows the
    // working one.
    case RequestOutcome::undoing:
    case RequestOutcome::waiting:
        return BadgeKind::working;
    case RequestOutcome::working:
    case RequestOutcome::none:
        break;
    }
    // Reached for a status that tells no end, such as "Ready": a summary then counts as success.
    return s.resultSummary ? BadgeKind::success : BadgeKind::working;
}

// Goes from the most specific title to the most general, and the first hit returns. Once
// outcomeTitle has come back empty, either the outcome is none or the request text is blank, so
// the steps after it serve those two cases.
QString resultTitle(const ResultsSideState &s)
{
    if (s.hasPendingConfirmation)
        return QStringLiteral("Okay to continue?");
    if (s.hasPendingAgentSession)
        return QStringLiteral("Quick question");
    // The one outcome table's title: the request itself, or "Undone: …".
    if (const QString title = outcomeTitle(s.status, s.isWorking, s.lastRequest); !title.isEmpty())
        return title;
    // Reached for a stopped request whose text is blank, since otherwise outcomeTitle has already
    // answered.
    if (!s.isWorking && requestOutcome(s.status, s.isWorking) == RequestOutcome::stopped)
        return kStoppedStatus;
    if (s.resultSummary && !s.isWorking)
        return s.status.startsWith(kFailed) ? QStringLiteral("Couldn't finish") : QStringLiteral("Done");
    if (s.isWorking && s.agentStepCount > 0)
        return QStringLiteral("Working on it");
    // The rest of the status is the summary: "Done — moved 3 files" gives "Moved 3 Files".
    if (s.status.startsWith(kDoneDash))
        return compactHeadline(s.status.mid(kDoneDash.size()));
    // The failure text is no title, so the command's description or the prompt names what was
    // tried.
    if (s.status.startsWith(kFailed))
        return fallbackHeadline(s);
    if (s.isWorking)
        return QStringLiteral("Running");
    if (const std::optional<QString> semantic = semanticTitle(s))
        return *semantic;
    return fallbackHeadline(s);
}

// Guesses the topic from the metric titles in the output, of which ResultMetricItem::parse returns
// at most six. Nothing is returned after a failure or when no title fits.
std::optional<QString> semanticTitle(const ResultsSideState &s)
{
    if (s.status.startsWith(kFailed))
        return std::nullopt;
    QStringList titles;
    for (const ResultMetricItem &item : ResultMetricItem::parse(outputLines(s.commandOutput)))
        titles.append(item.title.toLower());
    const auto any = [&](std::initializer_list<const char *> words) {
        return std::any_of(titles.cbegin(), titles.cend(), [&](const QString &t) { return containsAny(t, words); });
    };
    // Battery words are tested first, so output with both "Cycle Count" and "Memory" is titled
    // "Battery Health".
    if (any({"cycle", "condition", "capacity"}))
        return QStringLiteral("Battery Health");
    if (any({"chip", "memory", "storage", "model"}))
        return QStringLiteral("System Info");
    return std::nullopt;
}

QString compactHeadline(const QString &text)
{
    // The lowered copy is for the tests only; the fallback below works on the original text.
    const QString t = text.toLower();
    if (t.contains(QLatin1String("battery health")))
        return QStringLiteral("Battery Health");
    if (containsAny(t, {"system info", "system information", "system specs"}))
        return QStringLiteral("System Info");
    if (containsAny(t, {"organize", "screenshots"}) && t.contains(QLatin1String("desktop")))
        return QStringLiteral("Organize Desktop");
    if (t.contains(QLatin1String("clean")) && containsAny(t, {"computer", "mac"}))
        return QStringLiteral("Clean Computer");
    if (containsAny(t, {"latest email", "gmail"}))
        return QStringLiteral("Open Email");
    // MP3 goes before the audio and video tests, because a request can match several: "convert
    // this video to mp3" must become "Convert To MP3".
    if (t.contains(QLatin1String("convert")) && t.contains(QLatin1String("mp3")))
        return QStringLiteral("Convert To MP3");
    if (t.contains(QLatin1String("convert")) && containsAny(t, {"audio", "m4a", "wav"}))
        return QStringLiteral("Convert Audio");
    if (t.contains(QLatin1String("convert")) && containsAny(t, {"video", "mp4", "mov", "mkv"}))
        return QStringLiteral("Convert Video");
    if (t.contains(QLatin1String("compress")) && containsAny(t, {"video", "audio", "media"}))
        return QStringLiteral("Compress Media");

    QString title = text;
    title.remove(kDoneDash);
    // Longer phrases stand before the shorter ones they contain; with "Show " first, "my " would
    // be left over. "Show my disk information including free space" shrinks to "disk  free space",
    // and the loop below closes the gap.
    for (const char *phrase : {"Show my ", "Show ", "Display ", "information including", "information"})
        title.remove(QLatin1String(phrase), Qt::CaseInsensitive);
    // Repeated because one pass only halves a run: four blanks become two, then one.
    while (title.contains(QStringLiteral("  ")))
        title.replace(QStringLiteral("  "), QStringLiteral(" "));
    title = title.trimmed();
    if (title.isEmpty())
        return QStringLiteral("Result");
    QStringList words = title.split(u' ', Qt::SkipEmptyParts).mid(0, 3);
    // Lowers the rest of each word, acronyms too, unlike ResultMetricItem::normalizedTitle: "SSD"
    // becomes "Ssd".
    for (QString &word : words)
        word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(u' ');
}

// Ends get fixed words, so "Found 5 images" reads "Completed". A status without an outcome is
// shown as it stands.
QString statusLabel(const ResultsSideState &s)
{
    switch (requestOutcome(s.status, s.isWorking)) {
    case RequestOutcome::stopped:
        return kStoppedStatus;
    case RequestOutcome::done:
        return QStringLiteral("Completed");
    case RequestOutcome::failed:
        return QStringLiteral("Failed");
    case RequestOutcome::working:
        return QStringLiteral("Running...");
    case RequestOutcome::cancelled:
        return QStringLiteral("Cancelled");
    case RequestOutcome::undoing:
        return QStringLiteral("Undoing...");
    case RequestOutcome::waiting:
        return QStringLiteral("Waiting for your OK");
    case RequestOutcome::none:
        break;
    }
    return s.status;
}

QStringList outputLines(const QString &commandOutput)
{
    QStringList lines;
    // Each break character splits by itself, so "\r\n" leaves an empty piece, which the emptiness
    // test drops along with blank lines.
    for (const QString &line : commandOutput.split(QRegularExpression(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}\\x{85}\\v\\f]")))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines;
}

QStringList summaryRows(const ResultsSideState &s)
{
    // A failure shows its reason alone: "Failed: disk full" gives the one row "disk full". A bare
    // "Failed" has no reason to show and falls through to the output's first four lines.
    if (s.status.startsWith(kFailedColon))
        return {s.status.mid(kFailedColon.size())};
    return outputLines(s.commandOutput).mid(0, 4);
}

bool showsAgentActivity(const ResultsSideState &s)
{
    return s.agentStepCount > 0 || s.resultSummary || s.hasPendingConfirmation || s.hasScreenTextOffer;
}

QString subtitle(const QString &lastRequest)
{
    QString line = lastRequest;
    // "\r\n" is the first alternative so that the pair becomes one blank, not two.
    line.replace(QRegularExpression(QStringLiteral("\\r\\n|[\\n\\r\\x{2028}\\x{2029}\\x{85}\\v\\f]")), QStringLiteral(" "));
    return line;
}

QString statusIcon(const ResultsSideState &s)
{
    // The flag goes first: while it is set, the ellipsis shows even if the status already names an
    // end.
    if (s.isWorking)
        return QStringLiteral("ellipsis");
    if (requestOutcome(s.status, s.isWorking) == RequestOutcome::stopped)
        return QStringLiteral("stop.fill");
    if (requestOutcome(s.status, s.isWorking) == RequestOutcome::cancelled)
        return QStringLiteral("minus.circle");
    // Tests the label rather than the status, because statusLabel gives "Failed" for every failed
    // outcome. "No images found in Desktop" therefore gets the triangle as well.
    return statusLabel(s).startsWith(kFailed) ? QStringLiteral("exclamationmark.triangle")
                                              : QStringLiteral("checkmark.circle");
}

bool showsNudge(const ResultsSideState &s)
{
    // The nudge holds the request it was made for, so it disappears once lastRequest is a
    // different one.
    return s.routineNudge && *s.routineNudge == s.lastRequest && !s.isWorking;
}

bool canRepeat(const ResultsSideState &s)
{
    // Narrower than the done outcome: "Found 5 images" and "Undone — …" do not start with "Done"
    // and offer no repeat.
    return !s.isWorking && s.status.startsWith(kDone) && !s.hasPendingAgentSession && s.resultSummary
        && !s.lastRequest.isEmpty() && !s.lastRequestIsRoutine;
}

QString copyText(const ResultsSideState &s)
{
    if (s.isWorking)
        return {};
    QStringList parts;
    // Summary first, then output. Empty parts are left out so that the separating blank line
    // appears only between two real texts.
    for (const QString &part : {s.resultSummary.value_or(QString()).trimmed(), s.commandOutput.trimmed()})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(QStringLiteral("\n\n"));
}

bool showsUndo(const ResultsSideState &s)
{
    // A recorded undo status keeps the button visible after the undo is used up, so that undoFace
    // can show "Undone" or "Retry".
    return s.isUndoAvailable || s.undoStatus.has_value();
}

bool showsDone(const ResultsSideState &s)
{
    return !s.isWorking && requestOutcome(s.status, s.isWorking) != RequestOutcome::failed;
}

bool showsFooter(const ResultsSideState &s)
{
    // While a request runs, only showsUndo can bring up the footer, as the other three are false
    // or empty then.
    return showsDone(s) || showsUndo(s) || !copyText(s).isEmpty() || canRepeat(s);
}

// The undo status picks label, symbol and colour; isUndoAvailable separately decides whether the
// button works and what its tooltip says.
UndoFace undoFace(const ResultsSideState &s)
{
    UndoFace face;
    const QString status = s.undoStatus.value_or(QString());
    if (status == QStringLiteral("success"))
        face = {QStringLiteral("Undone"), QStringLiteral("checkmark.circle.fill"), QStringLiteral("green"), {}, false};
    else if (status == QStringLiteral("failed"))
        face = {QStringLiteral("Retry"), QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("red"), {}, false};
    else
        face = {QStringLiteral("Undo"), QStringLiteral("arrow.uturn.backward"), QStringLiteral("secondary"), {}, false};
    // Set after the branches, because each of them replaces the whole face.
    face.enabled = s.isUndoAvailable;
    // Without a description the tooltip reads "Undo: last action".
    if (s.isUndoAvailable)
        face.tooltip = QStringLiteral("Undo: ") + s.lastCommandDescription.value_or(QStringLiteral("last action"));
    else
        face.tooltip = status == QStringLiteral("success") ? QStringLiteral("Already undone")
                                                           : QStringLiteral("Undo unavailable");
    return face;
}

} // namespace ResultsSideRules

} // namespace tarnbolt
