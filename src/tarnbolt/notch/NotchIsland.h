#pragma once

#include "tarnbolt/notch/NotchGeometry.h"
#include "tarnbolt/notch/NotchTools.h"

#include <QColor>
#include <QPainterPath>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <optional>

namespace tarnbolt {

// The island's phase: nothing shown, the prompt bar after a dwell, the same
// bar with its field focused, or the central model's request (or a card).
enum class NotchPhase { closed, peek, expanded, live };

// What the live island shows.
enum class NotchLiveContent { working, confirm, question, result, card };

// What the island reads of the central model's request.
struct NotchRequestView {
    bool pendingConfirmation = false; // a step waits for the user's OK
    // The waiting step names the command it will run (the island shows it
    // under the description, on a line of its own).
    bool confirmationHasCommand = false;
    // The lines of what a contained command will change that the island
    // shows under the command (at most two: the card lists the rest).
    int confirmationEffectLines = 0;
    bool pendingQuestion = false;     // the agent asked and waits for the answer
    bool isWorking = false;
    // The finished answer's card, by its height; none without a card.
    std::optional<qreal> resultCardHeight;
    // How many files the finished answer found.
    int foundFiles = 0;
    // The answer's summary, or its status line when it has none.
    QString summaryText;
};

namespace NotchIsland {

// The lines of a contained command's effects the confirmation shows.
inline constexpr int kConfirmEffectLines = 2;

// A confirmation first, then a question, then a running request; otherwise
// the finished result.
NotchLiveContent liveContent(const NotchRequestView &request);
// `card` while a card is shown, otherwise what the request shows.
NotchLiveContent liveContent(const std::optional<NotchCard> &card, const NotchRequestView &request);

// The height of the summary in the result: the text laid out 480 wide in the
// views' font at 13 pixels, at most two lines.
qreal summaryHeight(const QString &text);

// The width the tool-chip row needs: per chip 18 + symbol + 6 + title in
// the views' medium font at 11 pixels, plus 84. Measured once per process.
qreal chipRowWidth();

// The island's size in `phase` on `geometry` with `card` and the request.
QSizeF size(NotchPhase phase, const NotchGeometry &geometry, const std::optional<NotchCard> &card,
            const NotchRequestView &request);

// Whether the live island's content is final, so that it may close by
// itself after its hold time: a result, or a card with its figures, its
// error, a colour, a joke that landed or failed.
bool isFinished(const std::optional<NotchCard> &card, const NotchRequestView &request);

// How long finished content stays after the pointer left it: 6 s, or 12 s
// for the slow card, 5 s for the colour card, 12 s for the battery card and
// 8 s for the joke card.
std::chrono::milliseconds holdTime(const std::optional<NotchCard> &card);

// Whether clicks pass through the panel: always while closed, while a
// request runs, and while a card is still loading.
bool ignoresMouse(NotchPhase phase, const std::optional<NotchCard> &card, const NotchRequestView &request);

// The timings of the island.
constexpr std::chrono::milliseconds kDwell{180};
constexpr std::chrono::milliseconds kHoverTick{80};
constexpr std::chrono::milliseconds kPeekAway{350};
constexpr std::chrono::milliseconds kShrinkDelay{500};
constexpr std::chrono::milliseconds kIntroDuration{3000};
constexpr std::chrono::milliseconds kModelDebounce{30};

// Whether the prompt can be sent: something is left once white space and
// newlines are trimmed from both ends (the send arrow shows only then).
bool canSend(const QString &prompt);

} // namespace NotchIsland

// How the island reads a finished request.
namespace NotchResult {

// The model's undo status after an undo that failed.
inline const QString kUndoFailed = QStringLiteral("failed");
inline const QString kUndoSucceeded = QStringLiteral("success");

// A result failed when its status line begins with "Failed" (case-sensitive),
// or when the undo of it failed.
bool failed(const QString &status, const std::optional<QString> &undoStatus);
// The summary row: after a failed undo the status line that tells why;
// otherwise the answer's summary, or the status line without one. The row
// shows two lines: only the head of a long answer is given (a streamed
// answer may run to megabytes, and the island measures and lays out what it
// is given).
QString summary(const std::optional<QString> &resultSummary, const QString &status,
                const std::optional<QString> &undoStatus);

} // namespace NotchResult

// The island's outline: a plate hanging from the top edge that widens into
// it with a concave flare at each top corner and has rounded bottom corners.
namespace NotchShape {

struct Radii {
    qreal top = 0;    // the flare at each top corner
    qreal bottom = 0; // the bottom corners
};

// Small while closed (6 and 10), else 14 and 28.
Radii radii(NotchPhase phase);

// The closed outline in `rect`: from the top-left corner a quadratic flare
// to (left + t, top + t), down to the bottom-left corner rounded by b, along
// the bottom, up the right side and out along the mirrored flare; the top
// edge runs the whole width. The radii are not clamped.
QPainterPath path(const QRectF &rect, Radii radii);

} // namespace NotchShape

// The counting numbers of the cards: 36 steps from the number on display to
// the target along an ease-out cubic curve, one every duration / 36.
namespace CountUp {

constexpr int kSteps = 36;

// The number after step `i` (1…36) of a count from `start` to `target`:
// start + (target − start) × (1 − (1 − i/36)³); exactly `target` at step 36.
double step(double start, double target, int i);

// The text of `shown` with `decimals` digits after the point, then `suffix`.
QString text(double shown, int decimals, const QString &suffix);

} // namespace CountUp

// The hex code and decimal text of a picked colour, in sRGB.
namespace ColorPick {
// "#RRGGBB": each component times 255, rounded half away from zero; alpha ignored.
QString hex(const QColor &color);
// "RGB r · g · b": each component times 255, truncated.
QString rgbText(const QColor &color);
} // namespace ColorPick

} // namespace tarnbolt
