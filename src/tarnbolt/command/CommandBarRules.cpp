/*
 * Turns plain values (a status string, a prompt, flags, counts and file names) into the texts,
 * colour names, symbols and block choices the command bar shows. The functions hold no state
 * beyond constant tables, so callers pass the current values on each call. Labels, colours and
 * error hints start from requestOutcome, which sorts a status into an outcome; some titles and
 * summaries also test the "Done" and "Failed" prefixes themselves. Command output goes through
 * outputLines, then either to detailLines for the capped list or through conciseOutputSummary to
 * statusSummary and summaryRows.
 */
#include "tarnbolt/command/CommandBarRules.h"

#include "tarnbolt/backend/AgentTransport.h"
#include "tarnbolt/voice/VoiceKeys.h"
#include "gesturekit/StrokeCapture.h"
#include "tarnbolt/results/RequestOutcome.h"

#include <QRegularExpression>

#include <algorithm>

namespace tarnbolt {

bool VoiceState::isActive() const
{
    // A problem counts as inactive, like idle and done, although placeholderText still gives its
    // message the field.
    return phase == Phase::preparing || phase == Phase::listening || phase == Phase::finishing;
}

namespace PromptRules {

const QStringList &placeholderPrompts()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid. The
    // list must not become empty: nextPlaceholderIndex divides by its size and placeholderText
    // clamps to its size minus one.
    static const QStringList prompts{
        QStringLiteral("What would you like to do?"),
        QStringLiteral("Clean up my desktop into smart folders"),
        QStringLiteral("Set up a Jitsi meeting with my manager at 2pm tomorrow, titled \u201CTarnbolt Said We Should "
                       "Talk\u201D"),
        QStringLiteral("Find the 20 largest files eating my storage"),
        QStringLiteral("Rename all my screenshots by date taken"),
        QStringLiteral("Organize my Downloads \u2014 PDFs, images, and zips into folders"),
        QStringLiteral("Show my battery health and system specs"),
    };
    return prompts;
}

const QStringList &samplePrompts()
{
    // Separate from the rotating placeholders, so entries added or removed here do not affect
    // nextPlaceholderIndex.
    static const QStringList prompts{
        QStringLiteral("Organize my Downloads folder by type \u2014 PDFs to Documents, Images to Pictures, ZIPs to "
                       "Archives"),
        QStringLiteral("Clean up my Desktop \u2014 Group screenshots, sort files by type, archive anything older than "
                       "30 days"),
        QStringLiteral("Manage my screenshots \u2014 Move to ~/Pictures/Screenshots, rename by date, group into "
                       "monthly folders"),
        QStringLiteral("Show my system info \u2014 RAM, CPU, GPU, SSD capacity, battery health, system version"),
    };
    return prompts;
}

int nextPlaceholderIndex(int index)
{
    const int count = static_cast<int>(placeholderPrompts().size());
    // The remainder keeps the sign of the dividend, hence the correction on the next line. With
    // seven prompts, index 6 gives 7 % 7 = 0, while index -5 gives -4 and then -4 + 7 = 3.
    const int next = (index + 1) % count;
    return next < 0 ? next + count : next;
}

QString voiceKeyPhrase(VoiceState::Key key)
{
    // There is no default label, so a compiler that checks enum switches can point out a key added
    // later without a phrase.
    switch (key) {
    case VoiceState::Key::doubleOption:
        return VoiceKey(VoiceKey::doubleOption).shortLabel();
    case VoiceState::Key::rightCommand:
        return VoiceKey(VoiceKey::rightCommand).shortLabel();
    case VoiceState::Key::rightOption:
        return VoiceKey(VoiceKey::rightOption).shortLabel();
    case VoiceState::Key::control:
        return VoiceKey(VoiceKey::control).shortLabel();
    case VoiceState::Key::function:
        return VoiceKey(VoiceKey::function).shortLabel();
    }
    // Reached only for a value outside the enum. KeyTips::pills checks for this empty phrase
    // before it changes the first letter.
    return QString();
}

QString placeholderText(const PlaceholderInputs &inputs)
{
    // The voice phase outranks everything else: while it prepares, listens, finishes or reports a
    // problem, pending questions and selected files do not change the text. Idle and done fall
    // through to the request's own state.
    switch (inputs.voice.phase) {
    case VoiceState::Phase::preparing:
        return QStringLiteral("Getting ready\u2026");
    case VoiceState::Phase::listening:
        return QStringLiteral("Listening\u2026 say what you need");
    case VoiceState::Phase::finishing:
        return QStringLiteral("One moment\u2026");
    case VoiceState::Phase::problem:
        return inputs.voice.problem;
    case VoiceState::Phase::idle:
    case VoiceState::Phase::done:
        break;
    }
    // The hint is a sentence tail with its own leading comma, as in "Type your answer, or
    // double-tap ⌥ to say it". Only the answer and follow-up texts use it; the rotating examples
    // and file questions stay without it.
    const QString hint = inputs.voice.isEnabled
        ? QStringLiteral(", or ") + voiceKeyPhrase(inputs.voice.key) + QStringLiteral(" to say it")
        : QString();
    if (inputs.questionPending || inputs.formNeedsYou)
        return QStringLiteral("Type your answer") + hint;
    // The ellipsis closes the text only when no voice hint follows, so the two endings never
    // appear together.
    if (inputs.canFollowUp)
        return QStringLiteral("Ask a follow-up") + (hint.isEmpty() ? QStringLiteral("\u2026") : hint);
    // The rotating examples appear only without a selection. Selected files ask about themselves
    // instead.
    if (inputs.selectedFileCount <= 0) {
        const QStringList &prompts = placeholderPrompts();
        // The index comes from the caller and may be out of range, so it is pinned to the list:
        // with seven prompts, 9 reads entry 6 and -1 reads entry 0.
        const int index = std::clamp(inputs.placeholderIndex, 0, static_cast<int>(prompts.size()) - 1);
        return prompts[index];
    }
    if (inputs.selectedFileCount == 1)
        return QStringLiteral("What should I do with this?");
    // The count is at least 2 here, so the plural is right.
    return QStringLiteral("What should I do with these %1 items?").arg(inputs.selectedFileCount);
}

bool isBlank(const QString &text)
{
    // The single test for an empty request, shared by Return, the run button and the example
    // button, so a prompt of spaces counts as empty in all three.
    return text.trimmed().isEmpty();
}

ReturnKey returnKey(int key, Qt::KeyboardModifiers modifiers, bool isAutoRepeat)
{
    // Key_Enter is the keypad's key and counts like Return. The repeats of a held key are reported
    // as notHandled, so one long press does not give a series of runs.
    if ((key != Qt::Key_Return && key != Qt::Key_Enter) || isAutoRepeat)
        return ReturnKey::notHandled;
    // One of the two modifier bits is enough, whatever else is held: Control with Shift still
    // breaks the line, while Control alone falls through to run.
    if (modifiers & (Qt::ShiftModifier | Qt::AltModifier))
        return ReturnKey::breaksLine;
    return ReturnKey::runs;
}

ComposerReturn composerReturn(bool isWorking, const QString &prompt)
{
    // The same condition as runDisabled. Keep the two in step, or Return would submit while the
    // button is disabled, or the reverse.
    if (isWorking || isBlank(prompt))
        return ComposerReturn::nothing;
    return ComposerReturn::submit;
}

bool showTryIt(bool voiceActive, const QString &status, qsizetype selectedFileCount, const QString &prompt,
               bool isWorking)
{
    // These conditions hide the examples whatever the status says, so the outcome is worked out
    // only when they all pass.
    if (voiceActive || selectedFileCount > 0 || !isBlank(prompt) || isWorking)
        return false;
    switch (requestOutcome(status, isWorking)) {
    case RequestOutcome::done:
    case RequestOutcome::failed:
    case RequestOutcome::stopped:
    case RequestOutcome::cancelled:
        return true;
    case RequestOutcome::none:
        // No outcome is not enough by itself, since a status that requestOutcome does not
        // recognise also lands here. The comparison is exact, including the capital R.
        return status == QLatin1String("Ready");
    case RequestOutcome::working:
    case RequestOutcome::undoing:
    case RequestOutcome::waiting:
        break;
    }
    return false;
}

QString runTitle(bool scheduleDetected)
{
    return scheduleDetected ? QStringLiteral("Set up") : QStringLiteral("Run");
}

bool runDisabled(bool isWorking, const QString &prompt)
{
    // Must match composerReturn, which decides the same thing for the Return key.
    return isWorking || isBlank(prompt);
}

QString attachTooltip(bool documentAttached)
{
    return documentAttached ? QStringLiteral("Replace the attached document")
                            : QStringLiteral("Attach a document, like your CV (or drop a file here)");
}

QString statusText(bool isWorking, const QString &status)
{
    // Checked before the outcome, so a status left over from an earlier request cannot show
    // through while a new one runs.
    if (isWorking)
        return QStringLiteral("Working\u2026");
    // An outcome without a badge reads "Ready" here, while ResultRules::statusLabel calls the same
    // case "Status".
    const QString badge = outcomeBadge(requestOutcome(status, isWorking));
    return badge.isEmpty() ? QStringLiteral("Ready") : badge;
}

QString statusDotColor(bool isWorking, const QString &status)
{
    const RequestOutcome outcome = requestOutcome(status, isWorking);
    // Working is tested along with the outcomes, so the dot is orange during a run whatever the
    // status text says.
    if (isWorking || outcome == RequestOutcome::stopped || outcome == RequestOutcome::undoing
        || outcome == RequestOutcome::waiting)
        return QStringLiteral("orange");
    if (outcome == RequestOutcome::failed)
        return QStringLiteral("red");
    if (outcome == RequestOutcome::cancelled)
        return QStringLiteral("gray");
    // Covers both a finished request and no outcome at all: ready and done look the same on the
    // dot.
    return QStringLiteral("green");
}

QString routineTagNote()
{
    return QStringLiteral("\u00B7 saves as a routine");
}

} // namespace PromptRules

namespace ResultRules {

namespace {
// The trailing space is part of the prefix, because its length is what gets cut off: "Done — Moved
// 3 files" loses 7 characters and leaves "Moved 3 files".
const QString kDoneDash = QStringLiteral("Done \u2014 ");
const QString kFailedColon = QStringLiteral("Failed: ");
} // namespace

QString statusLabel(const QString &status, bool isWorking)
{
    const QString badge = outcomeBadge(requestOutcome(status, isWorking));
    return badge.isEmpty() ? QStringLiteral("Status") : badge;
}

QString statusColor(const QString &status, bool isWorking)
{
    // Unlike statusDotColor, this keeps a running request apart from a stopped one and gives no
    // outcome a neutral colour instead of green.
    switch (requestOutcome(status, isWorking)) {
    case RequestOutcome::stopped:
        return QStringLiteral("orange");
    case RequestOutcome::done:
        return QStringLiteral("green");
    case RequestOutcome::failed:
        return QStringLiteral("red");
    case RequestOutcome::working:
    case RequestOutcome::undoing:
        return QStringLiteral("running");
    case RequestOutcome::waiting:
        return QStringLiteral("orange");
    case RequestOutcome::cancelled:
    case RequestOutcome::none:
        break;
    }
    return QStringLiteral("secondary");
}

QString resultTitle(const QString &status, bool isWorking, const QString &request)
{
    // The one table's title (the request, or "Undone: …") where there is one.
    if (const QString title = outcomeTitle(status, isWorking, request); !title.isEmpty())
        return title;
    // From here on the table had no title to give, so the status itself decides. The order
    // matters: a stop is named before the text prefixes are looked at.
    if (requestOutcome(status, isWorking) == RequestOutcome::stopped)
        return kStoppedStatus;
    // The detail after the dash becomes the title. A bare "Done" does not match and goes on to
    // "Result" once nothing is running.
    if (status.startsWith(kDoneDash))
        return status.mid(kDoneDash.size());
    // Matches any status that begins with the word, with or without a colon. The reason itself is
    // left to statusSummary and summaryRows.
    if (status.startsWith(QLatin1String("Failed")))
        return QStringLiteral("Tarnbolt could not finish the task");
    // During a run the status serves as the progress text, so it is shown as it stands.
    if (isWorking)
        return status;
    return QStringLiteral("Result");
}

QStringList outputLines(const QString &commandOutput)
{
    // Every character of the newline set ends a line.
    static const QRegularExpression newline(QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    QStringList lines;
    // Each newline character splits separately, so "a\r\nb" gives "a", an empty piece and "b". The
    // blank check below drops the middle one, which is why the pair needs no pattern of its own.
    for (const QString &piece : commandOutput.split(newline)) {
        const QString line = piece.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

QString copyText(bool isWorking, const std::optional<QString> &resultSummary, const QString &commandOutput)
{
    // An empty result means there is nothing to copy yet. The presenter hides its Copy button on
    // that same value.
    if (isWorking)
        return QString();
    QStringList parts;
    // Summary first, then output, each trimmed. Empty parts are skipped so that the blank line
    // between them appears only when both have text.
    for (const QString &part : {resultSummary.value_or(QString()).trimmed(), commandOutput.trimmed()}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral("\n\n"));
}

QStringList detailLines(const QStringList &outputLines)
{
    // A shorter list comes back whole, since mid stops at the end.
    return outputLines.mid(0, kMostDetailLines);
}

int hiddenLineCount(const QStringList &outputLines)
{
    // Counts against the same limit as detailLines: 53 lines hide 3, while 50 or fewer would give
    // zero or a negative number, which max turns into 0.
    return std::max(0, static_cast<int>(outputLines.size()) - kMostDetailLines);
}

QString hiddenLinesText(const QStringList &outputLines)
{
    const int hidden = hiddenLineCount(outputLines);
    return hidden > 0 ? QStringLiteral("%1 more lines hidden").arg(hidden) : QString();
}

const QStringList &summaryKeywords()
{
    static const QStringList keywords{
        QStringLiteral("Cycle count"), QStringLiteral("Maximum capacity"), QStringLiteral("Condition"),
        QStringLiteral("Battery"),     QStringLiteral("Model"),            QStringLiteral("Chip"),
        QStringLiteral("Memory"),      QStringLiteral("Storage"),
    };
    return keywords;
}

std::optional<QString> conciseOutputSummary(const QStringList &outputLines)
{
    // No lines means no summary at all. Callers tell this apart from an empty text: statusSummary
    // and summaryRows then fall back on the status.
    if (outputLines.isEmpty())
        return std::nullopt;
    QStringList kept;
    for (const QString &line : outputLines) {
        // A keyword may stand anywhere in the line and in any case, so "battery level: 80%"
        // matches "Battery". A line is kept once however many keywords it holds.
        const bool telling = std::any_of(summaryKeywords().begin(), summaryKeywords().end(), [&](const QString &word) {
            return line.contains(word, Qt::CaseInsensitive);
        });
        if (telling)
            kept.append(line);
    }
    // Output without any keyword is still summed up, by its own first lines.
    if (kept.isEmpty())
        kept = outputLines;
    // At most three lines, in output order. summaryRows splits on this same separator, so a change
    // here has to be made there too.
    return kept.mid(0, 3).join(QStringLiteral(" \u00B7 "));
}

QString statusSummary(const QString &status, const std::optional<QString> &concise)
{
    // A summary of the output says more than the status's own ending, so it wins for every status
    // that begins with "Done", with or without the dash.
    if (status.startsWith(QLatin1String("Done")) && concise)
        return *concise;
    if (status.startsWith(kDoneDash))
        return status.mid(kDoneDash.size());
    // Drops the prefix and keeps the reason: "Failed: Disk is full" becomes "Disk is full".
    // Failures phrased without the colon come back unchanged from the last line.
    if (status.startsWith(kFailedColon))
        return status.mid(kFailedColon.size());
    return status;
}

QStringList summaryRows(const QString &status, const std::optional<QString> &concise)
{
    const QString summary = statusSummary(status, concise);
    // A failure shows its reason as the one row, even when the command had produced output before
    // it failed.
    if (status.startsWith(QLatin1String("Failed")))
        return {summary};
    // Without output the status stands in as a single row, and an empty status gives no row, not a
    // blank one.
    if (!concise)
        return summary.isEmpty() ? QStringList() : QStringList{summary};
    QStringList rows;
    // Takes apart what conciseOutputSummary joined, giving one row for each kept line.
    for (const QString &part : concise->split(QStringLiteral(" \u00B7 "))) {
        if (!part.isEmpty())
            rows.append(part);
    }
    return rows;
}

std::optional<QString> errorSuggestion(const QString &status)
{
    // Passing false judges the status as that of a request that has ended. Everything but a
    // failure gets no hint.
    if (requestOutcome(status, false) != RequestOutcome::failed)
        return std::nullopt;
    // The search words below must be lower case, since they are compared with this lowered copy.
    // Trimming lets the ending checks match when white space follows the last word.
    const QString lower = status.trimmed().toLower();
    const auto has = [&](const char *word) { return lower.contains(QLatin1String(word)); };
    // A status that already ends with what to do gets no second hint.
    for (const char *ending : {"try again.", "try again", "try again shortly.", "try again in a moment.", "retry.",
                               "ask again.", "register again."}) {
        if (lower.endsWith(QLatin1String(ending)))
            return std::nullopt;
    }
    // A device waiting for approval was told the one thing to do: approve it on the server.
    if (has("owner's approval"))
        return std::nullopt;
    // Rephrasing cannot help when the server is out of reach.
    if (has("couldn't reach its server") || has("specified hostname could not be found")
        || has("model server could not be reached") || has("could not connect to the server")
        || has("secure connection to the server"))
        return QStringLiteral("Check the server in Settings \u203A Server.");
    // The first match wins, so the order of these tests decides. "Failed: permission denied, file
    // not found" gets the permissions hint, not the one about a missing target.
    if (has("permission") || has("denied"))
        return QStringLiteral("Check the file's permissions, then try again.");
    if (has("not found") || has("no such file"))
        return QStringLiteral("Check that the target file or folder still exists.");
    if (has("network") || has("timed out"))
        return QStringLiteral("Check your connection, then retry.");
    // The word "Details" matters beyond this text: CommandWindowPresenter::rawOutput looks for it
    // in the hint and then offers the status itself as details.
    return QStringLiteral("Try rephrasing the request or open Details for the raw output.");
}

QString questionHint(bool hasOptions)
{
    return hasOptions ? QStringLiteral("Or type your own answer above.")
                      : QStringLiteral("Type your answer above and press Return.");
}

MainBlock mainBlock(const MainBlockInputs &in)
{
    // The checks run from most to least urgent and the first hit wins. A confirmation waits for
    // the user's decision, so it covers even a running request.
    if (in.confirmationPending)
        return MainBlock::confirmation;
    // The question's text is the result summary, so a pending question without one is passed over:
    // with isWorking set, the choice is then running.
    if (in.questionPending && in.hasResultSummary)
        return MainBlock::question;
    if (in.isWorking)
        return MainBlock::running;
    if (in.hasFormReport)
        return MainBlock::formReport;
    // Comes before the files and facts, which would otherwise replace the written answer.
    // answerList puts them under it instead.
    if (in.hasResultSummary)
        return MainBlock::answer;
    if (in.hasFoundFiles)
        return MainBlock::foundFiles;
    if (in.hasAnswerFacts)
        return MainBlock::answerFacts;
    // The fallback when no input is set, so the result area always has a block to show.
    return MainBlock::summaryRows;
}

std::optional<MainBlock> answerList(const MainBlockInputs &in)
{
    // Asks mainBlock first, so the list cannot appear under a question, a running request or a
    // form report, even when files were found.
    if (mainBlock(in) != MainBlock::answer)
        return std::nullopt;
    // With both files and facts present, only the files are listed, in the same order that
    // mainBlock uses.
    if (in.hasFoundFiles)
        return MainBlock::foundFiles;
    if (in.hasAnswerFacts)
        return MainBlock::answerFacts;
    return std::nullopt;
}

QString mainBlockName(MainBlock block)
{
    switch (block) {
    case MainBlock::confirmation:
        return QStringLiteral("confirmation");
    case MainBlock::question:
        return QStringLiteral("question");
    case MainBlock::running:
        return QStringLiteral("running");
    case MainBlock::formReport:
        return QStringLiteral("formReport");
    case MainBlock::answer:
        return QStringLiteral("answer");
    case MainBlock::foundFiles:
        return QStringLiteral("foundFiles");
    case MainBlock::answerFacts:
        return QStringLiteral("answerFacts");
    case MainBlock::summaryRows:
        return QStringLiteral("summaryRows");
    }
    return QString();
}

} // namespace ResultRules

namespace RunningWidgets {

double progressSegmentWidth(double barWidth)
{
    // The two sides meet at a bar of 150: below that the segment stays at 48, above it grows, so a
    // bar of 300 gives 96.
    return std::max(48.0, 0.32 * barWidth);
}

QString runningMessage(const QString &status)
{
    return status.isEmpty() ? QStringLiteral("Working...") : status;
}

QString runningSubtitle()
{
    return QStringLiteral("Tarnbolt is reading context and preparing the result.");
}

QString pillText(const QString &label)
{
    return label.toUpper();
}

} // namespace RunningWidgets

namespace AttachmentChipTexts {

QString extension(const QString &name)
{
    // Cutting to the last path component first keeps a dot in a folder name from counting:
    // "v1.2/readme" has no extension.
    const QString last = name.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // Only the part after the last dot counts, so "backup.tar.GZ" gives "gz". A name that ends in
    // a dot gives an empty text, just like one without a dot.
    return dot < 0 ? QString() : last.mid(dot + 1).toLower();
}

QString symbol(const QString &name)
{
    const QString ext = extension(name);
    if (ext == QLatin1String("pdf"))
        return QStringLiteral("doc.richtext.fill");
    if (ext == QLatin1String("doc") || ext == QLatin1String("docx") || ext == QLatin1String("rtf")
        || ext == QLatin1String("pages"))
        return QStringLiteral("doc.text.fill");
    // The one list of image types; tint relies on it through symbol.
    static const QStringList images{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                    QStringLiteral("heic"), QStringLiteral("tiff")};
    if (images.contains(ext))
        return QStringLiteral("photo.fill");
    return QStringLiteral("doc.fill");
}

QString tint(const QString &name)
{
    const QString ext = extension(name);
    if (ext == QLatin1String("pdf"))
        return QStringLiteral("red");
    if (ext == QLatin1String("doc") || ext == QLatin1String("docx"))
        return QStringLiteral("blue");
    // Asks symbol instead of repeating the image list, so a type added there gets the teal tint as
    // well. This ties the check to the exact symbol name.
    if (symbol(name) == QLatin1String("photo.fill"))
        return QStringLiteral("teal");
    // Also the colour of "rtf" and "pages", which share the text symbol with Word documents but
    // not their blue.
    return QStringLiteral("violet");
}

QString note(const QString &name)
{
    const QString ext = extension(name);
    return ext.isEmpty() ? QStringLiteral("Attached") : ext.toUpper() + QStringLiteral(" \u00B7 used in your requests");
}

QString tooltip(const QString &name, qsizetype characterCount, const QLocale &locale)
{
    // Zero or a negative count means there is no text to report, so the size is left out.
    if (characterCount < 1)
        return name;
    // The locale sets the digit grouping, so 12345 may read "12,345" or "12.345". The cast picks
    // one integer overload whatever type qsizetype is on the platform.
    return name + QStringLiteral(" \u2014 ") + locale.toString(static_cast<qlonglong>(characterCount))
        + QStringLiteral(" characters of text");
}

QString removeTooltip(const QString &name)
{
    return QStringLiteral("Remove %1").arg(name);
}

} // namespace AttachmentChipTexts

namespace KeyTips {

QString triggerSign(GestureTrigger trigger)
{
    switch (trigger) {
    case GestureTrigger::option:
        return gestures::GestureTriggerKey(gestures::GestureTriggerKey::option).symbol();
    case GestureTrigger::control:
        return gestures::GestureTriggerKey(gestures::GestureTriggerKey::control).symbol();
    case GestureTrigger::function:
        return gestures::GestureTriggerKey(gestures::GestureTriggerKey::function).symbol();
    }
    return QString();
}

QList<Pill> pills(const Inputs &in)
{
    QList<Pill> result;
    // The pills come in a fixed order: voice, gestures, Telegram. The voice pill is a reminder
    // only and keeps clickable at its default of false.
    if (in.voiceEnabled) {
        QString phrase = PromptRules::voiceKeyPhrase(in.voiceKey);
        // Writing to the first character of an empty string is out of range, hence the check. "tap
        // fn" becomes "Tap fn to talk".
        if (!phrase.isEmpty())
            phrase[0] = phrase[0].toUpper();
        Pill voice;
        voice.id = QStringLiteral("voice");
        voice.symbol = QStringLiteral("mic.fill");
        voice.tint = QStringLiteral("red");
        voice.text = phrase + QStringLiteral(" to talk");
        result.append(voice);
    }
    const QString sign = triggerSign(in.trigger);
    Pill gestures;
    gestures.id = QStringLiteral("gestures");
    gestures.symbol = QStringLiteral("scribble");
    gestures.tint = QStringLiteral("violet");
    // This pill is there in both states. Only its text changes to an invitation when gestures are
    // off; the tooltip names the trigger key either way.
    gestures.text = in.gesturesEnabled ? QStringLiteral("Draw with ") + sign : QStringLiteral("Turn on Gestures");
    gestures.tooltip = QStringLiteral("Hold %1 and draw a letter to open an app").arg(sign);
    gestures.clickable = true;
    result.append(gestures);
    if (in.telegramAvailable) {
        Pill telegram;
        telegram.id = QStringLiteral("telegram");
        telegram.symbol = QStringLiteral("paperplane.fill");
        telegram.tint = QStringLiteral("blue");
        telegram.text = QStringLiteral("Control via Telegram");
        telegram.tooltip = in.telegramLinked ? QStringLiteral("Open your Tarnbolt chat in Telegram")
                                             : QStringLiteral("Message Tarnbolt from your phone to use this computer");
        // The badge marks a chat that is not linked yet, and the end padding follows the same
        // flag: 5 beside the badge, 9 without it.
        telegram.showsNewBadge = !in.telegramLinked;
        telegram.clickable = true;
        telegram.trailingPadding = in.telegramLinked ? 9 : 5;
        result.append(telegram);
    }
    return result;
}

} // namespace KeyTips

namespace HideBubbleHint {

QString title()
{
    return QStringLiteral("Tarnbolt is still running");
}

QString message()
{
    return QStringLiteral("Click Tarnbolt in the tray any time. Bring the bubble back from its \u2022\u2022\u2022 menu.");
}

} // namespace HideBubbleHint

namespace GearMenu {

QList<Item> items(bool notesVisible, bool routinesOpen, bool settingsOpen, bool telegramAvailable)
{
    // The ids stay the same while the texts switch with what is open, so a handler should go by
    // id, not by text.
    QList<Item> result{
        {QStringLiteral("notes"), notesVisible ? QStringLiteral("Hide Notes") : QStringLiteral("Show Notes")},
        {QStringLiteral("routines"), routinesOpen ? QStringLiteral("Hide Routines") : QStringLiteral("Routines")},
        {QStringLiteral("settings"), settingsOpen ? QStringLiteral("Hide Settings") : QStringLiteral("Settings")},
    };
    if (telegramAvailable)
        result.append({QStringLiteral("telegram"), QStringLiteral("Control from Telegram\u2026")});
    // The divider is an ordinary item with an empty text, recognised by its id. It comes after the
    // optional Telegram entry, so it separates the bubble item in both cases.
    result.append({QStringLiteral("divider"), QString()});
    result.append({QStringLiteral("bubble"), QStringLiteral("Hide Bubble")});
    return result;
}

QString tooltip()
{
    return QStringLiteral("Notes, routines and settings");
}

QString accessibilityLabel()
{
    return QStringLiteral("Settings menu");
}

} // namespace GearMenu

} // namespace tarnbolt
