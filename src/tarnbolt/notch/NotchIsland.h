#pragma once

#include "tarnbolt/notch/NotchGeometry.h"
#include "tarnbolt/notch/NotchTools.h"

#include <QColor>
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

// A confirmation first, then a question, then a running request; otherwise
// the finished result.
NotchLiveContent liveContent(const NotchRequestView &request);
// `card` while a card is shown, otherwise what the request shows.
NotchLiveContent liveContent(const std::optional<NotchCard> &card, const NotchRequestView &request);

// The height of the summary in the result: the text laid out 480 wide in the
// 13-point system font, at most two lines.
qreal summaryHeight(const QString &text);

// The width the tool-chip row needs: per chip 18 + symbol + 6 + title in
// the 11-point medium system font, plus 84. Measured once per process.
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

} // namespace NotchIsland

// The hex code and decimal text of a picked colour, in sRGB.
namespace ColorPick {
// "#RRGGBB": each component times 255, rounded half away from zero; alpha ignored.
QString hex(const QColor &color);
// "RGB r · g · b": each component times 255, truncated.
QString rgbText(const QColor &color);
} // namespace ColorPick

} // namespace tarnbolt
