/*
 * Decides from the phase, the card and the request what the island shows, how large it is, when it
 * may close and whether clicks pass through, and supplies its outline, counting numbers and colour
 * texts. Nothing is stored except the chip row's width, which is cached after its first
 * measurement. While live, a card goes before the request, and the request is read through
 * liveContent, whose order of checks ranks its flags. A new card or content kind therefore has to
 * be considered in size, isFinished, holdTime and ignoresMouse together.
 */
#include "tarnbolt/notch/NotchIsland.h"
#include "tarnbolt/results/RequestOutcome.h"

#include "util/format/Characters.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace tarnbolt {

namespace NotchIsland {

namespace {

// The symbols of the chips are drawn in a fixed box this wide.
constexpr qreal kChipSymbolWidth = 12;
// The confirmation's line with the command, and the space above it.
constexpr qreal kConfirmCommandLine = 24;
// Counted once per effect line in size, so two lines add 40.
constexpr qreal kConfirmEffectLine = 20;

// The font the island's views draw with: the application's, at a size in
// pixels (as their `font.pixelSize`), so that a measure here is one there.
QFont viewFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    // Without an application object there is no application font to ask for, so a default one is
    // used.
    QFont font = qGuiApp ? QGuiApplication::font() : QFont();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

NotchLiveContent liveContent(const NotchRequestView &request)
{
    // The order matters because several flags can be set at once: a request that is working and
    // also waits for an OK must show the confirmation.
    if (request.pendingConfirmation)
        return NotchLiveContent::confirm;
    if (request.pendingQuestion)
        return NotchLiveContent::question;
    if (request.isWorking)
        return NotchLiveContent::working;
    return NotchLiveContent::result;
}

NotchLiveContent liveContent(const std::optional<NotchCard> &card, const NotchRequestView &request)
{
    return card ? NotchLiveContent::card : liveContent(request);
}

qreal summaryHeight(const QString &text)
{
    const QFontMetricsF metrics(viewFont(13));
    const qreal line = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
    // The box is very tall so that only its width of 480 shapes the text; the two-line limit is
    // applied to the result afterwards.
    const QRectF bounds =
        metrics.boundingRect(QRectF(0, 0, 480, 1e6), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    return std::min(std::ceil(bounds.height()), 2 * line);
}

qreal chipRowWidth()
{
    // The first call fixes the width, so the application's font has to be set before it; a later
    // change of font is not picked up.
    static const qreal width = [] {
        const QFontMetricsF metrics(viewFont(11, QFont::Medium));
        qreal sum = 0;
        // A title 40 wide, for example, makes its chip 18 + 12 + 6 + 40 = 76.
        for (NotchTool tool : NotchTools::all())
            sum += 18 + kChipSymbolWidth + 6 + std::ceil(metrics.horizontalAdvance(NotchTools::chipTitle(tool)));
        return sum + 20 + 60 + 4;
    }();
    return width;
}

QSizeF size(NotchPhase phase, const NotchGeometry &geometry, const std::optional<NotchCard> &card,
            const NotchRequestView &request)
{
    const qreal nW = geometry.notchSize.width();
    const qreal nH = geometry.notchSize.height();
    // The wider of the two holds: a notch of 190 gives exactly 420, one of 200 gives 430.
    const QSizeF base(std::max(nW + 230, 420.0), nH + 40);
    switch (phase) {
    case NotchPhase::closed:
        return geometry.notchSize;
    case NotchPhase::peek:
    case NotchPhase::expanded:
        return QSizeF(std::max(chipRowWidth(), nW + 200), nH + 104);
    case NotchPhase::live:
        break;
    }
    // A card returns in every branch, so the request has no influence on the size while one is
    // shown.
    if (card) {
        if (card->isWorking())
            return base;
        if (std::holds_alternative<NotchCard::Slow>(card->value))
            return QSizeF(540, nH + 112);
        if (std::holds_alternative<NotchCard::Color>(card->value))
            return QSizeF(420, nH + 50);
        if (const auto *battery = std::get_if<NotchCard::Battery>(&card->value)) {
            // The error wins over figures.
            if (battery->error)
                return QSizeF(420, nH + 50);
            return QSizeF(520, nH + 96);
        }
        return QSizeF(460, nH + 58); // a joke told, landed or failed
    }
    switch (liveContent(request)) {
    case NotchLiveContent::working:
        return base;
    // With a command and two effect lines the height is the notch's plus 96 + 24 + 40 = 160.
    case NotchLiveContent::confirm:
        // The command's own line under the description.
        return QSizeF(480, nH + 96 + (request.confirmationHasCommand ? kConfirmCommandLine : 0)
                               + request.confirmationEffectLines * kConfirmEffectLine);
    case NotchLiveContent::question:
        return QSizeF(520, nH + 124);
    default:
        break;
    }
    // Only a finished result gets here, since liveContent for a request alone never gives `card`.
    const qreal text = summaryHeight(request.summaryText);
    if (request.resultCardHeight)
        return QSizeF(540, nH + 68 + text + *request.resultCardHeight);
    if (request.foundFiles <= 0)
        return QSizeF(480, nH + 92);
    // At most three files get a row of 42, and more than three add a line of 20. Five files give
    // 42 * 3 - 2 + 20 + 4 = 148 on top of the notch, 68 and the summary.
    const int shown = std::min(request.foundFiles, 3);
    const qreal more = request.foundFiles > 3 ? 20 : 0;
    return QSizeF(540, nH + 68 + text + 42 * shown - 2 + more + 4);
}

bool isFinished(const std::optional<NotchCard> &card, const NotchRequestView &request)
{
    if (!card)
        return liveContent(request) == NotchLiveContent::result;
    if (card->isWorking())
        return false;
    // A joke still being told is not final, so the island must not close during the speech.
    if (const auto *joke = std::get_if<NotchCard::Joke>(&card->value))
        return joke->stage.kind != JokeStage::Kind::telling;
    return true;
}

std::chrono::milliseconds holdTime(const std::optional<NotchCard> &card)
{
    using namespace std::chrono_literals;
    if (!card)
        return 6s;
    switch (card->tool()) {
    case NotchTool::slow:
    case NotchTool::battery:
        return 12s;
    case NotchTool::color:
        return 5s;
    case NotchTool::joke:
        return 8s;
    case NotchTool::clean:
        break;
    }
    return 6s;
}

bool ignoresMouse(NotchPhase phase, const std::optional<NotchCard> &card, const NotchRequestView &request)
{
    switch (phase) {
    case NotchPhase::closed:
        return true;
    case NotchPhase::peek:
    case NotchPhase::expanded:
        return false;
    case NotchPhase::live:
        break;
    }
    // The card alone decides here: clicks reach a loaded card even while a request is running.
    if (card)
        return card->isWorking();
    return liveContent(request) == NotchLiveContent::working;
}

bool canSend(const QString &prompt)
{
    return !prompt.trimmed().isEmpty();
}

} // namespace NotchIsland

namespace NotchResult {

bool failed(const QString &status, const std::optional<QString> &undoStatus)
{
    // An undo status that is absent never equals kUndoFailed, so a request without an undo is
    // judged by its status alone.
    return requestOutcome(status, false) == RequestOutcome::failed || undoStatus == kUndoFailed;
}

QString summary(const std::optional<QString> &resultSummary, const QString &status,
                const std::optional<QString> &undoStatus)
{
    if (undoStatus == kUndoFailed)
        return status;
    // Only an absent summary falls back to the status line; an empty one counts as present.
    return resultSummary ? platform::shownHead(*resultSummary, platform::kAnswerRow) : status;
}

} // namespace NotchResult

namespace NotchShape {

Radii radii(NotchPhase phase)
{
    if (phase == NotchPhase::closed)
        return {6, 10};
    return {14, 28};
}

// The flares take their width from inside the rectangle, so the sides stand `top` in from its
// edges: 420 wide with radii 14 and 28 leaves a body of 392 and a straight bottom of 336. The
// rectangle must be at least 2 * (top + bottom) wide and top + bottom tall, here 84 and 42, or the
// segments run back over each other.
QPainterPath path(const QRectF &rect, Radii radii)
{
    const qreal t = radii.top;
    const qreal b = radii.bottom;
    const qreal minX = rect.left();
    const qreal minY = rect.top();
    const qreal maxX = rect.right();
    const qreal maxY = rect.bottom();
    QPainterPath path;
    path.moveTo(minX, minY);
    // The control point is the corner where the top edge and the side would meet, so the curve
    // leaves along the edge and arrives vertically.
    path.quadTo(minX + t, minY, minX + t, minY + t);
    path.lineTo(minX + t, maxY - b);
    path.quadTo(minX + t, maxY, minX + t + b, maxY);
    path.lineTo(maxX - t - b, maxY);
    path.quadTo(maxX - t, maxY, maxX - t, maxY - b);
    path.lineTo(maxX - t, minY + t);
    path.quadTo(maxX - t, minY, maxX, minY);
    path.closeSubpath();
    return path;
}

} // namespace NotchShape

namespace CountUp {

double step(double start, double target, int i)
{
    // Gives the target itself, free of rounding, and holds it for any later step.
    if (i >= kSteps)
        return target;
    // The share of the way still left, which is cubed: from 0 to 80, step 18 has 0.5 left, so 1 -
    // 0.125 = 0.875 of the way is done and the number is 70.
    const double left = 1.0 - double(i) / kSteps;
    return start + (target - start) * (1.0 - left * left * left);
}

QString text(double shown, int decimals, const QString &suffix)
{
    // A negative precision would make the format fall back to six digits, hence the lower bound of
    // 0.
    return QString::asprintf("%.*f", std::max(0, decimals), shown) + suffix;
}

} // namespace CountUp

namespace ColorPick {

namespace {

struct Components {
    double red = 0;
    double green = 0;
    double blue = 0;
};

Components srgb(const QColor &color)
{
    // Extended RGB is taken as it is and may hold components outside 0 to 1; rounded and truncated
    // clamp them.
    const QColor converted = color.spec() == QColor::Rgb || color.spec() == QColor::ExtendedRgb
                                 ? color
                                 : color.toRgb();
    return {converted.redF(), converted.greenF(), converted.blueF()};
}

int rounded(double component)
{
    return static_cast<int>(std::round(std::clamp(component, 0.0, 1.0) * 255.0));
}

// Differs from rounded by up to one: a component of 0.5 is 127.5, which gives 127 here but 128 in
// the hex code.
int truncated(double component)
{
    return static_cast<int>(std::trunc(std::clamp(component, 0.0, 1.0) * 255.0));
}

} // namespace

QString hex(const QColor &color)
{
    const Components c = srgb(color);
    return QString::asprintf("#%02X%02X%02X", rounded(c.red), rounded(c.green), rounded(c.blue));
}

QString rgbText(const QColor &color)
{
    const Components c = srgb(color);
    const QString dot = QStringLiteral(" \u00b7 ");
    return QStringLiteral("RGB ") + QString::number(truncated(c.red)) + dot + QString::number(truncated(c.green)) + dot
           + QString::number(truncated(c.blue));
}

} // namespace ColorPick

} // namespace tarnbolt
