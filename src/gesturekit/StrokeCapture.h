#pragma once

#include "gesturekit/GestureTemplate.h"
#include "platform/input/InputMonitor.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace tarnbolt::gestures {

// The modifier key held while drawing a letter.
class GestureTriggerKey {
public:
    enum Value { option, control, function };

    constexpr GestureTriggerKey(Value value = option)
        : m_value(value)
    {
    }
    // "option", "control" or "function"; nothing for any other text.
    static std::optional<GestureTriggerKey> fromId(const QString &id);
    // Every key, in order.
    static QList<GestureTriggerKey> allCases();
    // The keys a user can choose here: Fn never reaches the display server,
    // so it is left out (a stored "function" still reads back).
    static QList<GestureTriggerKey> choices();

    Value value() const { return m_value; }
    QString id() const;
    QString name() const;   // "Alt", "Ctrl", "Fn"
    QString symbol() const; // its keycap: the same name
    quint32 flags() const;  // its modifier flag (platform::ModifierFlag)

    bool operator==(const GestureTriggerKey &) const = default;

private:
    Value m_value;
};

// Collects the pointer's path while the trigger key alone is held. A stroke
// is announced once it is 24 pixels long; letting go of the key finishes it,
// another modifier, a key, a click, a drag or a scroll abandons it. Nothing
// is grabbed: the applications keep every event. The pointer's motion is
// watched only while the trigger key is held, so moving the mouse otherwise
// costs nothing.
class StrokeCapture : public QObject {
    Q_OBJECT
public:
    static constexpr double announceLength = 24;
    static constexpr double minimumMove = 0.5;
    static constexpr qsizetype maximumPoints = 4000;
    static constexpr int releasePollMs = 50;

    explicit StrokeCapture(QObject *parent = nullptr);
    ~StrokeCapture() override;

    GestureTriggerKey trigger = GestureTriggerKey::option;
    std::function<void()> onBegin;
    std::function<void(const Stroke &)> onUpdate;
    std::function<void(const Stroke &)> onFinish;
    std::function<void()> onCancel;

    // Starts watching unless already watching. False when the desktop cannot be watched.
    bool start();
    // Stops watching; a shown stroke is reported cancelled.
    void stop();
    bool isRunning() const { return m_monitor != nullptr; }
    bool isHolding() const { return m_holding; }
    // Whether the desktop sends the pointer's motion now: only while the
    // trigger key is held.
    bool watchesMotion() const { return m_monitor && m_monitor->watchesMotion(); }

private:
    void handle(const platform::InputEvent &event);
    void modifiersChanged(quint32 modifiers);
    void moved(QPointF position);
    void cancel();
    void pollRelease();
    void finish();
    void reset();

    std::unique_ptr<platform::InputMonitor::Monitor> m_monitor;
    Stroke m_points;
    double m_length = 0;
    bool m_holding = false;
    bool m_visible = false;
    QTimer m_releaseTimer;
};

} // namespace tarnbolt::gestures
