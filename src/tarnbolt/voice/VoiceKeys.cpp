/*
 * Describes the selectable voice keys and recognises their taps in the stream of desktop input
 * events. A `VoiceKey` supplies the keysyms that say which physical key changed and the modifier
 * flag that tells a press from a release. `VoiceKeyWatcher::handle()` combines the two with two
 * remembered times, the current press and the previous tap, and calls `onTap` when a tap or double
 * tap is complete. Any event that breaks the pattern clears both times.
 */
#include "tarnbolt/voice/VoiceKeys.h"

#include "platform/input/KeyNames.h"
#include "util/time/Clock.h"

#include <memory>

namespace tarnbolt {

namespace Keysym = platform::Keysym;

namespace {
// Modifier bits outside this mask are ignored and neither make nor spoil a tap.
constexpr quint32 kWatchedModifiers = platform::shiftModifier | platform::controlModifier | platform::altModifier
                                      | platform::superModifier | platform::functionModifier;
}

// Searches `allCases()`, not `choices()`, so a stored id that is no longer offered still reads
// back. The match is exact, including case.
std::optional<VoiceKey> VoiceKey::fromId(const QString &id)
{
    for (const VoiceKey key : allCases()) {
        if (key.id() == id)
            return key;
    }
    return std::nullopt;
}

QList<VoiceKey> VoiceKey::allCases()
{
    return {doubleOption, rightCommand, rightOption, control, function};
}

QList<VoiceKey> VoiceKey::choices()
{
    return {doubleOption, rightCommand, rightOption, control};
}

// These texts are saved in the settings; after renaming one, a stored choice would no longer be
// found by `fromId()`.
QString VoiceKey::id() const
{
    switch (m_value) {
    case doubleOption:
        return QStringLiteral("doubleOption");
    case rightCommand:
        return QStringLiteral("rightCommand");
    case rightOption:
        return QStringLiteral("rightOption");
    case control:
        return QStringLiteral("control");
    case function:
        return QStringLiteral("function");
    }
    return {};
}

// For `doubleOption` any Alt counts, so a tap of the left one followed by the right one is a
// double tap. The empty list for `function` matches no event.
QList<quint32> VoiceKey::keysyms() const
{
    switch (m_value) {
    case doubleOption:
        return {Keysym::altLeft, Keysym::altRight, Keysym::altGr};
    case rightCommand:
        return {Keysym::superRight};
    case rightOption:
        // The right Alt of many layouts is AltGr.
        return {Keysym::altRight, Keysym::altGr};
    case control:
        return {Keysym::controlLeft, Keysym::controlRight};
    case function:
        return {};
    }
    return {};
}

// The flag does not tell left from right; `keysyms()` does that.
quint32 VoiceKey::modifierFlag() const
{
    switch (m_value) {
    case doubleOption:
    case rightOption:
        return platform::altModifier;
    case rightCommand:
        return platform::superModifier;
    case control:
        return platform::controlModifier;
    case function:
        return platform::functionModifier;
    }
    return 0;
}

QString VoiceKey::label() const
{
    QString phrase = shortLabel();
    if (!phrase.isEmpty())
        phrase[0] = phrase[0].toUpper();
    return phrase;
}

QString VoiceKey::shortLabel() const
{
    using platform::KeyNames::modifier;
    switch (m_value) {
    case doubleOption:
        return QStringLiteral("double-tap ") + modifier(platform::HotKeyAlt);
    case rightCommand:
        return QStringLiteral("tap right ") + modifier(platform::HotKeySuper);
    case rightOption:
        return QStringLiteral("tap right ") + modifier(platform::HotKeyAlt);
    case control:
        return QStringLiteral("tap ") + modifier(platform::HotKeyControl);
    case function:
        return QStringLiteral("tap ") + platform::KeyNames::fn();
    }
    return {};
}

void VoiceKeyWatcher::start()
{
    if (m_monitor)
        return;
    // The watcher lives as long as its owner, who stops it before going.
    m_monitor = platform::InputMonitor::shared().watch(
        [this](const platform::InputEvent &event) { handle(event, platform::Clock::shared().monotonic()); });
}

void VoiceKeyWatcher::stop()
{
    m_monitor.reset();
    // Without this, a press seen before stopping could pair with a release seen after a restart.
    reset();
}

void VoiceKeyWatcher::reset()
{
    m_pressedAt.reset();
    m_lastTapAt.reset();
}

void VoiceKeyWatcher::handle(const platform::InputEvent &event, std::chrono::milliseconds now)
{
    using Type = platform::InputEvent::Type;
    switch (event.type) {
    case Type::keyDown:
    case Type::buttonDown:
    case Type::scrolled:
        // Keeps shortcuts from counting as taps: in Alt+Tab the Tab clears the press, so the
        // release of Alt finds none.
        reset();
        return;
    case Type::pointerMoved:
    case Type::dragged:
        return;
    case Type::modifiersChanged:
        break;
    }
    if (!key.keysyms().contains(event.keysym)) {
        reset();
        return;
    }
    const quint32 flags = event.modifiers & kWatchedModifiers;
    // Exactly the key's own modifier is down, which marks a press; no modifiers at all, further
    // down, marks the release.
    if (flags == key.modifierFlag()) {
        // The gap runs from the first release to this press: 400 ms still counts, while at 401 ms
        // the old tap is forgotten and this press begins a new first tap.
        if (m_lastTapAt && now - *m_lastTapAt > maximumGap)
            m_lastTapAt.reset();
        m_pressedAt = now;
        return;
    }
    if (flags != 0) {
        reset();
        return;
    }
    // A hold of 349 ms is a tap, one of 350 ms is not. A release without a remembered press ends
    // here too.
    if (!m_pressedAt || now - *m_pressedAt >= maximumHold) {
        reset();
        return;
    }
    m_pressedAt.reset();
    if (key.value() != VoiceKey::doubleOption) {
        m_lastTapAt.reset();
        if (onTap)
            onTap();
        return;
    }
    if (!m_lastTapAt) {
        m_lastTapAt = now;
        return;
    }
    // Forgotten before the call, so a third quick tap starts a new pair instead of firing again.
    m_lastTapAt.reset();
    if (onTap)
        onTap();
}

} // namespace tarnbolt
