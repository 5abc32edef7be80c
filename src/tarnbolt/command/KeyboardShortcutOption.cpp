#include "tarnbolt/command/KeyboardShortcutOption.h"

#include <QStringList>

#include <array>

namespace tarnbolt {

namespace {

constexpr std::uint32_t kSpaceKey = 49;
constexpr std::uint32_t kCommandKey = 0x100;
constexpr std::uint32_t kShiftKey = 0x200;
constexpr std::uint32_t kOptionKey = 0x800;
constexpr std::uint32_t kControlKey = 0x1000;

struct KeyName {
    std::uint32_t keyCode; // the original desktop's virtual key code
    std::uint32_t keysym;  // the X11 keysym of the same key
    const char *name;      // as written in a shortcut
};

// The keys a hot key can be made of.
constexpr std::array kKeys = std::to_array<KeyName>({
    {kSpaceKey, 0x0020, "Space"},
    {36, 0xff0d, "Return"},
    {53, 0xff1b, "Esc"},
});

} // namespace

const QList<KeyboardShortcutOption> &KeyboardShortcutOption::allCases()
{
    static const QList<KeyboardShortcutOption> options = {
        {QStringLiteral("commandShiftSpace"), QStringLiteral("⌘ ⇧ Space"), kSpaceKey, kCommandKey | kShiftKey},
        {QStringLiteral("commandOptionSpace"), QStringLiteral("⌘ ⌥ Space"), kSpaceKey, kCommandKey | kOptionKey},
        {QStringLiteral("controlSpace"), QStringLiteral("⌃ Space"), kSpaceKey, kControlKey},
    };
    return options;
}

const KeyboardShortcutOption &KeyboardShortcutOption::option(const QString &id)
{
    for (const KeyboardShortcutOption &candidate : allCases()) {
        if (candidate.id == id)
            return candidate;
    }
    return allCases().front();
}

std::optional<platform::HotKeyCombination> KeyboardShortcutOption::combination(std::uint32_t keyCode,
                                                                                std::uint32_t carbonModifiers)
{
    for (const KeyName &key : kKeys) {
        if (key.keyCode != keyCode)
            continue;
        std::uint8_t modifiers = 0;
        if (carbonModifiers & kCommandKey)
            modifiers |= platform::HotKeySuper;
        if (carbonModifiers & kShiftKey)
            modifiers |= platform::HotKeyShift;
        if (carbonModifiers & kOptionKey)
            modifiers |= platform::HotKeyAlt;
        if (carbonModifiers & kControlKey)
            modifiers |= platform::HotKeyControl;
        return platform::HotKeyCombination{key.keysym, modifiers};
    }
    return std::nullopt;
}

QString KeyboardShortcutOption::nameOf(const platform::HotKeyCombination &combination)
{
    for (const KeyboardShortcutOption &candidate : allCases()) {
        if (candidate.hotKey() == combination)
            return candidate.displayName;
    }
    QStringList keys;
    if (combination.modifiers & platform::HotKeySuper)
        keys << QStringLiteral("⌘");
    if (combination.modifiers & platform::HotKeyAlt)
        keys << QStringLiteral("⌥");
    if (combination.modifiers & platform::HotKeyControl)
        keys << QStringLiteral("⌃");
    if (combination.modifiers & platform::HotKeyShift)
        keys << QStringLiteral("⇧");
    QString name;
    for (const KeyName &key : kKeys) {
        if (key.keysym == combination.keysym)
            name = QString::fromLatin1(key.name);
    }
    keys << (name.isEmpty() ? QStringLiteral("0x%1").arg(combination.keysym, 0, 16) : name);
    return keys.join(QLatin1Char(' '));
}

} // namespace tarnbolt
