#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace tarnbolt::platform {

// The modifier keys of a system-wide hot key, named by the keys themselves.
// The program's key signs map onto them: ⌘ = Super, ⌥ = Alt, ⌃ = Control,
// ⇧ = Shift.
enum HotKeyModifier : std::uint8_t {
    HotKeyShift = 1,
    HotKeyControl = 2,
    HotKeyAlt = 4,
    HotKeySuper = 8,
};

// One key with its modifiers: an X keysym (XK_space is 0x20) and a set of
// HotKeyModifier bits.
struct HotKeyCombination {
    std::uint32_t keysym = 0;
    std::uint8_t modifiers = 0;

    friend bool operator==(const HotKeyCombination &, const HotKeyCombination &) = default;
};

// System-wide hot keys: a grabbed combination reaches the program whichever
// window has the keyboard, and no other application sees it.
class GlobalHotKeys : public QObject {
    Q_OBJECT
public:
    enum class GrabResult {
        Grabbed,
        HeldByAnotherProgram, // another client of the display grabbed it first
        UnknownKey,           // the keyboard has no key for the keysym
        NoDisplay,            // no X display to grab on
    };

    ~GlobalHotKeys() override = default;

    // Grabs `combination` in addition to those already held; grabbing one
    // that is held already succeeds and changes nothing. A refused grab
    // leaves nothing behind.
    virtual GrabResult grab(const HotKeyCombination &combination) = 0;
    // Releases `combination` when it is held.
    virtual void ungrab(const HotKeyCombination &combination) = 0;
    virtual QList<HotKeyCombination> grabbed() const = 0;

    static GlobalHotKeys &shared();
    static std::unique_ptr<GlobalHotKeys> makeDefault();

signals:
    // A grabbed combination was pressed (once per press: auto-repeat of a
    // held key does not count again).
    void pressed(tarnbolt::platform::HotKeyCombination combination);
};

// The stand-in for tests: `press` plays a press of a grabbed combination;
// combinations in `heldElsewhere` are refused as another program's.
class FakeGlobalHotKeys final : public GlobalHotKeys {
    Q_OBJECT
public:
    GrabResult grab(const HotKeyCombination &combination) override;
    void ungrab(const HotKeyCombination &combination) override;
    QList<HotKeyCombination> grabbed() const override { return m_grabbed; }

    // Answers whether the press reached the program (the combination is grabbed).
    bool press(const HotKeyCombination &combination);

    QList<HotKeyCombination> heldElsewhere;

private:
    QList<HotKeyCombination> m_grabbed;
};

} // namespace tarnbolt::platform

Q_DECLARE_METATYPE(tarnbolt::platform::HotKeyCombination)
