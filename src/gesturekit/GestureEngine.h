#pragma once

#include "gesturekit/GestureOverlay.h"
#include "gesturekit/Recognizer.h"
#include "gesturekit/StrokeCapture.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace tarnbolt::gestures {

// The public face of the gesture module: turns one held-key stroke into
// feedback on the drawing pad and, in live mode, into an action. What the
// letters do reaches it through the callbacks and the mode the application
// sets.
class GestureEngine : public QObject {
    Q_OBJECT
public:
    // Each finished stroke goes to `receiver`; nothing is recognised.
    struct Record {
        std::function<void(const Stroke &)> receiver;
    };
    struct Live {};     // recognise and perform
    struct Practice {}; // recognise and say how sure, perform nothing
    using Mode = std::variant<Record, Live, Practice>;

    // What performing a letter came to.
    struct Done {
        GestureBadge badge;
    };
    struct Notice {
        QString text;
    };
    using Outcome = std::variant<Done, Notice>;

    static constexpr std::chrono::milliseconds guessInterval{80};

    explicit GestureEngine(QObject *parent = nullptr);

    Mode mode = Live{};
    std::function<QList<GestureTemplate>()> templates = [] { return QList<GestureTemplate>{}; };
    std::function<std::optional<GestureBadge>(const QString &)> describe = [](const QString &) {
        return std::optional<GestureBadge>{};
    };
    std::function<Outcome(const QString &)> perform = [](const QString &) {
        return Outcome{Notice{QStringLiteral("Nothing is set up for that letter.")}};
    };
    std::function<QString(const QString &)> unassigned = [](const QString &letter) {
        return letter + QStringLiteral(" isn’t set up yet");
    };

    GestureTriggerKey trigger() const { return m_capture.trigger; }
    void setTrigger(GestureTriggerKey trigger) { m_capture.trigger = trigger; }
    QColor accent() const { return m_overlay.state().accent(); }
    void setAccent(const QColor &accent) { m_overlay.state().setAccent(accent); }

    // Starts watching for strokes (once); false when the desktop cannot be watched.
    bool start();
    // Stops watching and hides the pad.
    void stop();
    bool isRunning() const { return m_capture.isRunning(); }

    GestureOverlay &overlay() { return m_overlay; }
    StrokeCapture &capture() { return m_capture; }

    // The recognizer of all 99 built-in shapes, made once.
    static const Recognizer &everyLetter();

    // Each finished stroke is logged, with its points, to the debug logging
    // category "tarnbolt.gestures.strokes" (QT_LOGGING_RULES=
    // "tarnbolt.gestures.strokes.debug=true"), so a miss can be replayed
    // (gesture_bench --replay FILE). The line:
    //   stroke O 0.912 0.034 D | 10,20 11,22 …
    // (the answer, its score, margin and second letter, or "-" for none).
    static QString strokeLogLine(const Stroke &points, const std::optional<Recognition> &recognition);
    // The points of a logged line (anything before "stroke" is ignored);
    // nothing when it holds none.
    static std::optional<Stroke> strokeFromLogLine(const QString &line);

private:
    void begin();
    void update(const Stroke &points);
    void finish(const Stroke &points);
    GestureBadge guessBadge(const QString &letter) const;

    StrokeCapture m_capture;
    mutable GestureOverlay m_overlay;
    Recognizer m_recognizer;
    std::optional<std::chrono::steady_clock::time_point> m_lastGuessAt;
};

} // namespace tarnbolt::gestures
