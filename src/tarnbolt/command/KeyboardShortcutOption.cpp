/*
 * Keeps the fixed list of hot key choices and translates their key codes and modifier bits into
 * X11 combinations. The list is built on first use, and each display name is made from the
 * translated combination, so the text shown and hotKey() come from the same numbers. Lookups by id
 * search that list and return references into it.
 */
#include "tarnbolt/command/KeyboardShortcutOption.h"

#include "platform/input/KeyNames.h"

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
};

// The keys a hot key can be made of.
constexpr std::array kKeys = std::to_array<KeyName>({
    {kSpaceKey, platform::KeyNames::kSpace},
    {36, platform::KeyNames::kReturn},
    {53, platform::KeyNames::kEscape},
});

} // namespace

const QList<KeyboardShortcutOption> &KeyboardShortcutOption::allCases()
{
    // Built once and never changed, so references handed out by option() stay valid until static
    // destruction.
    static const QList<KeyboardShortcutOption> options = [] {
        QList<KeyboardShortcutOption> list = {
            {QStringLiteral("commandShiftSpace"), {}, kSpaceKey, kCommandKey | kShiftKey},
            {QStringLiteral("commandOptionSpace"), {}, kSpaceKey, kCommandKey | kOptionKey},
            {QStringLiteral("controlSpace"), {}, kSpaceKey, kControlKey},
        };
        // hotKey() dereferences the result of combination() unchecked: every key code listed above
        // needs a row in kKeys.
        for (KeyboardShortcutOption &option : list)
            option.displayName = platform::KeyNames::text(option.hotKey());
        return list;
    }();
    return options;
}

const KeyboardShortcutOption &KeyboardShortcutOption::option(const QString &id)
{
    for (const KeyboardShortcutOption &candidate : allCases()) {
        if (candidate.id == id)
            return candidate;
    }
    // The fallback is the first entry, so the entry with defaultID must stay at the front.
    return allCases().front();
}

std::optional<platform::HotKeyCombination> KeyboardShortcutOption::combination(std::uint32_t keyCode,
                                                                                std::uint32_t carbonModifiers)
{
    for (const KeyName &key : kKeys) {
        if (key.keyCode != keyCode)
            continue;
        // Each bit is tested on its own: key code 49 with 0x300 (0x100 | 0x200) gives kSpace with
        // Super and Shift. Other bits are ignored.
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
    return platform::KeyNames::text(combination);
}

} // namespace tarnbolt
