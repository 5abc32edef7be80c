#pragma once

#include "platform/input/GlobalHotKeys.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace tarnbolt {

// One choice of the global hot key that opens the command window.
struct KeyboardShortcutOption {
    QString id;
    QString displayName; // "Super+Shift+Space", from the key names of the combination
    // The key and modifiers as the hot key is registered: the virtual key code
    // and modifier mask of the original desktop, translated to X11 when the
    // key is grabbed.
    std::uint32_t keyCode = 0;
    std::uint32_t carbonModifiers = 0;

    friend bool operator==(const KeyboardShortcutOption &, const KeyboardShortcutOption &) = default;

    // The three choices, in the order the pickers list them.
    static const QList<KeyboardShortcutOption> &allCases();
    static const QList<KeyboardShortcutOption> &all() { return allCases(); }
    // The option with this id; an unknown id gives the default option.
    static const KeyboardShortcutOption &option(const QString &id);
    static inline const QString defaultID = QStringLiteral("commandShiftSpace");

    // The X11 combination of this option.
    platform::HotKeyCombination hotKey() const { return *combination(keyCode, carbonModifiers); }

    // A key code and modifier mask as an X11 combination: the original
    // desktop's command key is Super, its option key Alt, control Control,
    // shift Shift. Nothing for a key code this keyboard table lacks.
    static std::optional<platform::HotKeyCombination> combination(std::uint32_t keyCode, std::uint32_t carbonModifiers);
    // How a combination is written for the user: "Super+Shift+Space".
    static QString nameOf(const platform::HotKeyCombination &combination);
};

} // namespace tarnbolt
