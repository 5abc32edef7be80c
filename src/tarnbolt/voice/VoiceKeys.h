#pragma once

#include "platform/input/InputMonitor.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnbolt {

// The key whose tap starts and ends a spoken request.
class VoiceKey {
public:
    enum Value { doubleOption, rightCommand, rightOption, control, function };

    constexpr VoiceKey(Value value = doubleOption)
        : m_value(value)
    {
    }
    // The stored text ("doubleOption", ...); nothing for any other text.
    static std::optional<VoiceKey> fromId(const QString &id);
    static QList<VoiceKey> allCases();
    // The keys offered here: Fn never reaches the display server, so it is
    // left out (a stored "function" still reads back, and never taps).
    static QList<VoiceKey> choices();

    Value value() const { return m_value; }
    QString id() const;
    // The keysyms of the key's own keys (left and right Alt, right Super, ...).
    QList<quint32> keysyms() const;
    // The one modifier whose exact presence marks a press.
    quint32 modifierFlag() const;
    QString label() const;      // "Double-tap Alt", shown in the key picker
    QString shortLabel() const; // "double-tap Alt", used by the key tips

    bool operator==(const VoiceKey &) const = default;

private:
    Value m_value;
};

// Recognises taps (or double taps) of the voice key anywhere on the desktop:
// a press and release of one of its keys alone, shorter than 0.35 s, with
// no key typed, no click and no scroll in between; a double tap's second
// press comes within 0.4 s of the first release. Times are monotonic.
class VoiceKeyWatcher {
public:
    static constexpr std::chrono::milliseconds maximumHold{350};
    static constexpr std::chrono::milliseconds maximumGap{400};

    VoiceKey key = VoiceKey::doubleOption;
    std::function<void()> onTap;

    // Starts watching (the desktop input layer); nothing happens when already watching.
    void start();
    // Stops watching and forgets any half-made tap.
    void stop();
    bool isWatching() const { return m_monitor != nullptr; }
    // Whether the desktop sends this watch the pointer's motion (never: the
    // keys need none).
    bool watchesMotion() const { return m_monitor && m_monitor->watchesMotion(); }

    // One event of the desktop input, at monotonic time `now`.
    void handle(const platform::InputEvent &event, std::chrono::milliseconds now);

private:
    void reset();

    std::unique_ptr<platform::InputMonitor::Monitor> m_monitor;
    std::optional<std::chrono::milliseconds> m_pressedAt;
    std::optional<std::chrono::milliseconds> m_lastTapAt;
};

} // namespace tarnbolt
