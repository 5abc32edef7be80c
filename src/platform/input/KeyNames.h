#pragma once

#include "platform/input/GlobalHotKeys.h"

#include <QString>
#include <QStringList>

namespace tarnbolt::platform::KeyNames {

// Keys are named as Linux desktops name them: Super, Ctrl, Alt, Shift,
// Return, Space, Esc. Every key the program shows (keycaps, shortcut texts,
// tips, menus, the tour, Help) comes from here; nothing else spells a key.

// One modifier: "Super", "Ctrl", "Alt", "Shift".
QString modifier(HotKeyModifier modifier);

// The laptop's Fn key, which no X client ever sees: "Fn".
QString fn();

// The keys of a combination, one keycap each, modifiers first in the order
// Super, Ctrl, Alt, Shift: {"Super", "Shift", "Space"}. A letter or sign
// key is its character ("K"); any other key without a name here is its
// keysym in hex ("0xffbe").
QStringList keycaps(const HotKeyCombination &combination);

// The same in running text, "+" between keys: "Super+Shift+Space".
QString text(const HotKeyCombination &combination);

// A running text split back into keycaps: "Super+Shift+Space" gives Super,
// Shift and Space; a "+" key stays a key ("Ctrl++" gives Ctrl and +).
QStringList keycapsOf(const QString &text);

// The keys with a name of their own.
inline constexpr quint32 kSpace = 0x0020, kReturn = 0xff0d, kEscape = 0xff1b;

} // namespace tarnbolt::platform::KeyNames
