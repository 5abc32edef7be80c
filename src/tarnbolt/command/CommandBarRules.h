#pragma once

// The stateless rules and texts of the command bar's surfaces: the composer's
// placeholder and Return handling, the prompt panel's status, the command
// window's result area, the running widgets, the attachment chip, the key
// tips, the hide hint and the glow pill's gear menu. The presenters combine
// them with the model's state; the views only show what they give.

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <Qt>

#include <chrono>
#include <optional>

namespace tarnbolt {

// What the command bar needs to know of the voice input.
struct VoiceState {
    enum class Phase { idle, preparing, listening, finishing, done, problem };
    enum class Key { doubleOption, rightCommand, rightOption, control, function };

    Phase phase = Phase::idle;
    QString problem; // the message of the problem phase
    bool isEnabled = false;
    Key key = Key::doubleOption;
    double level = 0; // input level, 0 to 1

    // Preparing, listening or finishing.
    bool isActive() const;

    friend bool operator==(const VoiceState &, const VoiceState &) = default;
};

// The composer and the prompt panel around it.
namespace PromptRules {

// The placeholder changes every 3.2 s while the field is empty.
inline constexpr std::chrono::milliseconds kPlaceholderInterval{3200};
// The field takes the focus this long after the panel is shown.
inline constexpr std::chrono::milliseconds kFocusDelay{150};

// The seven rotating examples.
const QStringList &placeholderPrompts();
// The five requests that "Try an example" can fill in.
const QStringList &samplePrompts();
// The next index of the rotation, wrapping from the last example to the first.
int nextPlaceholderIndex(int index);

// "double-tap ⌥", "tap right ⌘", "tap right ⌥", "tap ⌃" or "tap fn".
QString voiceKeyPhrase(VoiceState::Key key);

struct PlaceholderInputs {
    VoiceState voice;
    bool questionPending = false; // the agent waits for an answer
    bool formNeedsYou = false;
    bool canFollowUp = false;
    qsizetype selectedFileCount = 0;
    int placeholderIndex = 0;
};
QString placeholderText(const PlaceholderInputs &inputs);

// The text trimmed of white space and line breaks is empty.
bool isBlank(const QString &text);

// Return in a multi-line request field: Shift or Option (or both) let the
// field break the line; any other Return (Command and Control included) runs
// the request. Only key-down counts, never a key repeat.
enum class ReturnKey { runs, breaksLine, notHandled };
// Option is the Alt key on this keyboard.
ReturnKey returnKey(int key, Qt::KeyboardModifiers modifiers, bool isAutoRepeat);

// What a Return that runs does in the composer and the glow pill.
enum class ComposerReturn { nothing, submit };
ComposerReturn composerReturn(bool isWorking, const QString &prompt);

// "Try an example" shows only when the voice input is idle, the status is
// "Ready" or the end of a request (done, failed, stopped, cancelled: a
// result keeps its outcome when a panel opens), no files are selected, the
// prompt is blank and nothing runs.
bool showTryIt(bool voiceActive, const QString &status, qsizetype selectedFileCount, const QString &prompt,
               bool isWorking);

// The run button: "Set up" for a request that names a schedule, else "Run".
QString runTitle(bool scheduleDetected);
bool runDisabled(bool isWorking, const QString &prompt);

// The attach button's tooltip.
QString attachTooltip(bool documentAttached);

// The footer's status: "Working…", "Done", "Failed", "Stopped" or "Ready".
QString statusText(bool isWorking, const QString &status);
// The dot's colour, a Brand colour name: "orange" while working, after a
// stop and while an undo runs or waits, "red" after a failure, "gray" after a
// cancel, "green" otherwise.
QString statusDotColor(bool isWorking, const QString &status);

// The schedule tag's note after the schedule's summary.
QString routineTagNote();

} // namespace PromptRules

// The command window's result area.
namespace ResultRules {

// How long "Copied" shows after Copy.
inline constexpr std::chrono::milliseconds kCopiedFor{1300};
// The details list shows at most this many output lines.
inline constexpr int kMostDetailLines = 50;

// The status pill: "Done", "Failed", "Stopped", "Running", "Cancelled",
// "Undoing", "Waiting" (the one outcome table,
// tarnbolt/results/RequestOutcome.h) or "Status".
QString statusLabel(const QString &status, bool isWorking);
// "green" (system green), "red" (system red), "orange" (stopped, an undo
// waiting on its card), "running" (the running green: a request or an undo
// runs) or "secondary" (grey: cancelled, or no outcome).
QString statusColor(const QString &status, bool isWorking);
// The title: the one outcome table's (the request itself, or for an undo
// "Undone: <what>"); without a request or an outcome, the status's own.
QString resultTitle(const QString &status, bool isWorking, const QString &request = {});
// The output's non-blank lines, trimmed, in order.
QStringList outputLines(const QString &commandOutput);
QString copyText(bool isWorking, const std::optional<QString> &resultSummary, const QString &commandOutput);
// The lines the details list shows, and how many it leaves out.
QStringList detailLines(const QStringList &outputLines);
int hiddenLineCount(const QStringList &outputLines);
// "%1 more lines hidden"; empty when nothing is hidden.
QString hiddenLinesText(const QStringList &outputLines);
// The keywords that pick the telling lines of a system report.
const QStringList &summaryKeywords();
std::optional<QString> conciseOutputSummary(const QStringList &outputLines);
QString statusSummary(const QString &status, const std::optional<QString> &concise);
QStringList summaryRows(const QString &status, const std::optional<QString> &concise);
std::optional<QString> errorSuggestion(const QString &status);
// The hint under the agent's question.
QString questionHint(bool hasOptions);

// The one main block of the result area, in the order of precedence.
enum class MainBlock { confirmation, question, running, formReport, answer, foundFiles, answerFacts, summaryRows };
struct MainBlockInputs {
    bool confirmationPending = false;
    bool questionPending = false; // pendingAgentSession set
    bool hasResultSummary = false;
    bool isWorking = false;
    bool hasFormReport = false;
    bool hasFoundFiles = false;
    bool hasAnswerFacts = false;
};
MainBlock mainBlock(const MainBlockInputs &inputs);
// The list under the answer text of the answer block: the found files when
// the output names any, else the facts when it holds any, else none. Every
// other block has none (the lists then stand alone as their own blocks).
std::optional<MainBlock> answerList(const MainBlockInputs &inputs);
// The answer is followed by at most this many found-file rows (the others
// wait behind the hand-off to the prompt panel) and this many facts.
inline constexpr qsizetype kAnswerFileRows = 3;
inline constexpr qsizetype kAnswerFacts = 6;
// "confirmation", "question", "running", "formReport", "answer", "foundFiles", "answerFacts", "summaryRows".
QString mainBlockName(MainBlock block);

} // namespace ResultRules

// The running widgets and the status pill.
namespace RunningWidgets {
// The moving segment of the progress bar: 48 pt or 0.32 of the bar, the larger.
double progressSegmentWidth(double barWidth);
// The running card's message: the status, or "Working..." when it is empty.
QString runningMessage(const QString &status);
QString runningSubtitle();
// The status pill shows its word in upper case.
QString pillText(const QString &label);
} // namespace RunningWidgets

// The chip of the attached profile document.
namespace AttachmentChipTexts {
// The lower-cased extension of the last path component; empty without a dot.
QString extension(const QString &name);
QString symbol(const QString &name);
// A Brand colour name: "red", "blue", "violet" or "teal".
QString tint(const QString &name);
// "PDF · used in your requests", or "Attached" without an extension.
QString note(const QString &name);
// "cv.pdf — 12,345 characters of text", or the name alone for no text.
QString tooltip(const QString &name, qsizetype characterCount, const QLocale &locale = QLocale());
QString removeTooltip(const QString &name);
} // namespace AttachmentChipTexts

// The pills that remind the user of the voice key, gestures and Telegram.
namespace KeyTips {
enum class GestureTrigger { option, control, function };
struct Inputs {
    bool voiceEnabled = false;
    VoiceState::Key voiceKey = VoiceState::Key::doubleOption;
    bool gesturesEnabled = false;
    GestureTrigger trigger = GestureTrigger::option;
    bool telegramAvailable = false;
    bool telegramLinked = false;

    friend bool operator==(const Inputs &, const Inputs &) = default;
};
struct Pill {
    QString id;     // "voice", "gestures" or "telegram"
    QString symbol;
    QString tint;   // a Brand colour name; the Telegram pill has its own blue gradient
    QString text;
    QString tooltip; // empty: none
    bool showsNewBadge = false;
    bool clickable = false;
    double leadingPadding = 8;
    double trailingPadding = 8;

    friend bool operator==(const Pill &, const Pill &) = default;
};
// "⌥", "⌃" or "fn".
QString triggerSign(GestureTrigger trigger);
QList<Pill> pills(const Inputs &inputs);
} // namespace KeyTips

// The card shown once after the user hides the bubble.
namespace HideBubbleHint {
QString title();
QString message();
} // namespace HideBubbleHint

// The glow pill's gear menu.
namespace GearMenu {
struct Item {
    QString id; // "notes", "routines", "settings", "telegram", "divider", "bubble"
    QString text;

    friend bool operator==(const Item &, const Item &) = default;
};
QList<Item> items(bool notesVisible, bool routinesOpen, bool settingsOpen, bool telegramAvailable);
QString tooltip();
QString accessibilityLabel();
} // namespace GearMenu

} // namespace tarnbolt
