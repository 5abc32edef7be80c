/*
 * Turns a key combination into display names and splits such text back into keys. keycaps builds
 * the list, text joins it with "+", and keycapsOf undoes the join by working on the text alone,
 * without checking that the names are known.
 */
#include "platform/input/KeyNames.h"

#include <array>

namespace tarnbolt::platform::KeyNames {

namespace {

struct Named {
    quint32 keysym;
    const char *name;
};

constexpr std::array kNamedKeys = std::to_array<Named>({
    {kSpace, "Space"},
    {kReturn, "Return"},
    {kEscape, "Esc"},
});

// This order sets how keycaps are shown, independent of the bit values: modifiers 9 gives Super,
// then Shift.
constexpr std::array kModifierOrder = {HotKeySuper, HotKeyControl, HotKeyAlt, HotKeyShift};

} // namespace

QString modifier(HotKeyModifier modifier)
{
    switch (modifier) {
    case HotKeySuper:
        return QStringLiteral("Super");
    case HotKeyControl:
        return QStringLiteral("Ctrl");
    case HotKeyAlt:
        return QStringLiteral("Alt");
    case HotKeyShift:
        return QStringLiteral("Shift");
    }
    return {};
}

QString fn()
{
    return QStringLiteral("Fn");
}

QStringList keycaps(const HotKeyCombination &combination)
{
    QStringList keys;
    for (const HotKeyModifier bit : kModifierOrder) {
        if (combination.modifiers & bit)
            keys << modifier(bit);
    }
    QString name;
    for (const Named &key : kNamedKeys) {
        if (key.keysym == combination.keysym)
            name = QString::fromLatin1(key.name);
    }
    // Named keys come first because Space (0x20) lies just outside the printable range below.
    // There 0x6b becomes "K", since letters are shown in upper case.
    if (name.isEmpty()) {
        // Printable Latin-1 keysyms are their own character.
        name = combination.keysym > 0x20 && combination.keysym < 0x7f
            ? QString(QChar(char16_t(combination.keysym))).toUpper()
            : QStringLiteral("0x%1").arg(combination.keysym, 0, 16);
    }
    keys << name;
    return keys;
}

QString text(const HotKeyCombination &combination)
{
    return keycaps(combination).join(QLatin1Char('+'));
}

QStringList keycapsOf(const QString &text)
{
    QStringList keys;
    QString current;
    for (const QChar c : text.trimmed()) {
        // A plus separates only when a key has been collected before it. In "Ctrl++" the first one
        // ends "Ctrl", and the second finds current empty and becomes the next key's text.
        if (c == u'+' && !current.isEmpty()) {
            keys << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    // The last key has no separator after it, so it is added here; empty text gives an empty list.
    if (!current.trimmed().isEmpty())
        keys << current.trimmed();
    return keys;
}

} // namespace tarnbolt::platform::KeyNames
