/*
 * Carries each stroke from the capture's callbacks through recognition to the pad. begin builds a
 * recognizer from the application's current templates, update shows throttled guesses while the
 * stroke grows, and finish settles the answer and, in live mode, calls perform. The recognizer
 * made in begin serves the whole stroke, so begin has to come before the other two. The mode is
 * read afresh at each stage, and recording hands over the raw points without recognising them. Two
 * static functions turn a stroke into a log line and back.
 */
#include "gesturekit/GestureEngine.h"

#include "gesturekit/BuiltinLetters.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>

#include <cmath>

namespace tarnbolt::gestures {

namespace {

// The category starts at warnings, so stroke lines appear only once debug output is switched on
// for it.
Q_LOGGING_CATEGORY(strokeLog, "tarnbolt.gestures.strokes", QtWarningMsg)

GestureBadge plain(std::optional<QString> letter, const QString &title, GestureBadge::Style style)
{
    return GestureBadge{std::move(letter), title, QImage(), style};
}

} // namespace

const Recognizer &GestureEngine::everyLetter()
{
    // Built on the first call and kept, so later strokes do not pay for making the templates
    // again.
    static const Recognizer recognizer(BuiltinLetters::allTemplates());
    return recognizer;
}

QString GestureEngine::strokeLogLine(const Stroke &points, const std::optional<Recognition> &recognition)
{
    QString line = QStringLiteral("stroke ");
    if (recognition) {
        line += QStringLiteral("%1 %2 %3 %4")
                    .arg(recognition->letter)
                    .arg(recognition->score, 0, 'f', 3)
                    .arg(recognition->margin, 0, 'f', 3)
                    .arg(recognition->second.isEmpty() ? QStringLiteral("-") : recognition->second);
    } else {
        line += QStringLiteral("-");
    }
    line += QStringLiteral(" |");
    // The shortest form that still reads back as the same double, so strokeFromLogLine restores
    // the exact points.
    for (const QPointF &point : points)
        line += QLatin1Char(' ') + QString::number(point.x(), 'g', QLocale::FloatingPointShortest) + QLatin1Char(',')
                + QString::number(point.y(), 'g', QLocale::FloatingPointShortest);
    return line;
}

std::optional<Stroke> GestureEngine::strokeFromLogLine(const QString &line)
{
    const qsizetype start = line.indexOf(QLatin1String("stroke "));
    // The bar is looked for only after "stroke ", so one in a log prefix is not taken for the
    // separator.
    const qsizetype bar = start < 0 ? -1 : line.indexOf(QLatin1Char('|'), start);
    if (bar < 0)
        return std::nullopt;
    Stroke points;
    for (const QString &pair : line.mid(bar + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList xy = pair.split(QLatin1Char(','));
        bool xRead = false;
        bool yRead = false;
        const double x = xy.value(0).toDouble(&xRead);
        const double y = xy.value(1).toDouble(&yRead);
        // One bad pair rejects the whole line: "10" leaves an empty second value that does not
        // parse, and "1,2,3" parses but has three parts.
        if (xy.size() != 2 || !xRead || !yRead)
            return std::nullopt;
        points.append(QPointF(x, y));
    }
    if (points.isEmpty())
        return std::nullopt;
    return points;
}

GestureEngine::GestureEngine(QObject *parent)
    : QObject(parent)
{
    // The callbacks hold a guarded pointer, which turns null when the engine is destroyed, so a
    // late call does nothing.
    QPointer<GestureEngine> self(this);
    m_capture.onBegin = [self] {
        if (self)
            self->begin();
    };
    m_capture.onUpdate = [self](const Stroke &points) {
        if (self)
            self->update(points);
    };
    m_capture.onFinish = [self](const Stroke &points) {
        if (self)
            self->finish(points);
    };
    m_capture.onCancel = [self] {
        if (self)
            self->m_overlay.hide();
    };
}

bool GestureEngine::start()
{
    return m_capture.start();
}

void GestureEngine::stop()
{
    m_capture.stop();
    m_overlay.hide();
}

GestureBadge GestureEngine::guessBadge(const QString &letter) const
{
    // A described letter keeps its title and icon, and only the style is replaced; without a
    // description the letter is its own title.
    std::optional<GestureBadge> badge = describe(letter);
    if (!badge)
        return plain(letter, letter, GestureBadge::Style::guess);
    badge->style = GestureBadge::Style::guess;
    return *badge;
}

void GestureEngine::begin()
{
    // Templates are fetched for each stroke, so a changed set takes effect at the next begin.
    m_recognizer = Recognizer(templates());
    m_overlay.begin();
    if (std::holds_alternative<Record>(mode))
        m_overlay.setBadge(plain(std::nullopt, QStringLiteral("Drawing…"), GestureBadge::Style::guess));
}

void GestureEngine::update(const Stroke &points)
{
    // Screen coordinates already grow downwards, like the letter shapes: the
    // points go to the pad and to recognition unchanged.
    m_overlay.state().setPoints(points);
    if (std::holds_alternative<Record>(mode))
        return;
    // The trail above follows each update, but recognition is limited: after a guess at 0 ms, an
    // update at 80 ms is skipped and one at 81 ms is recognised.
    const auto now = std::chrono::steady_clock::now();
    if (m_lastGuessAt && now - *m_lastGuessAt <= guessInterval)
        return;
    m_lastGuessAt = now;
    const std::optional<Recognition> guess = m_recognizer.recognize(points);
    // An unsure guess clears the badge, so an earlier letter does not stay up once the stroke has
    // moved on.
    if (guess && guess->isConfident)
        m_overlay.setBadge(guessBadge(guess->letter));
    else
        m_overlay.setBadge(std::nullopt);
}

void GestureEngine::finish(const Stroke &points)
{
    if (const auto *record = std::get_if<Record>(&mode)) {
        // A stroke shorter than the recognizer's minimum is turned down here and does not reach
        // the receiver.
        if (Recognizer::pathLength(points) >= Recognizer::minPathLength) {
            // Calling an empty std::function would throw.
            if (record->receiver)
                record->receiver(points);
            m_overlay.finish(plain(std::nullopt, QStringLiteral("Got it"), GestureBadge::Style::success), 0.5);
        } else {
            m_overlay.finish(plain(std::nullopt, QStringLiteral("Too small — draw it bigger"), GestureBadge::Style::miss), 1.0);
        }
        return;
    }

    const std::optional<Recognition> recognition = m_recognizer.recognize(points);
    // The line is built only when the category's debug output is enabled; noquote keeps it free of
    // added quotes and escapes.
    qCDebug(strokeLog).noquote() << strokeLogLine(points, recognition);
    if (recognition && recognition->isConfident) {
        const QString &letter = recognition->letter;
        if (std::holds_alternative<Practice>(mode)) {
            const std::optional<GestureBadge> described = describe(letter);
            GestureBadge badge = described ? *described : plain(letter, letter, GestureBadge::Style::success);
            // A score of 0.912 becomes 91.2 and is rounded to "91% sure".
            badge.title = QStringLiteral("%1  ·  %2% sure").arg(badge.title).arg(std::lround(recognition->score * 100));
            badge.style = GestureBadge::Style::success;
            m_overlay.finish(badge, 1.4);
            return;
        }
        const Outcome outcome = perform(letter);
        if (const auto *done = std::get_if<Done>(&outcome)) {
            GestureBadge badge = done->badge;
            badge.style = GestureBadge::Style::success;
            m_overlay.finish(badge, 0.55);
        } else {
            // An Outcome that is not Done holds a Notice, so this get matches.
            m_overlay.finish(plain(letter, std::get<Notice>(outcome).text, GestureBadge::Style::notice), 2.2);
        }
        return;
    }

    // The stroke fits no assigned letter well enough. If the full alphabet reads it confidently as
    // a letter without a template, the pad says so; a letter that has templates falls through to
    // the hints below.
    const std::optional<Recognition> anyLetter = everyLetter().recognize(points);
    if (anyLetter && anyLetter->isConfident && !m_recognizer.letters().contains(anyLetter->letter)) {
        m_overlay.finish(plain(anyLetter->letter, unassigned(anyLetter->letter), GestureBadge::Style::notice), 2.2);
        return;
    }
    // A close second: nothing is done, and the pad says which two it could be.
    // A letter that leads every other by clearLead and still falls short is
    // no pair to choose from.
    if (recognition && Recognizer::isCloseSecond(*recognition)) {
        m_overlay.finish(plain(std::nullopt, QStringLiteral("%1 or %2?").arg(recognition->letter, recognition->second),
                               GestureBadge::Style::miss),
                         1.6);
        return;
    }
    m_overlay.finish(plain(std::nullopt, QStringLiteral("Didn’t catch that"), GestureBadge::Style::miss), 0.9);
}

} // namespace tarnbolt::gestures
