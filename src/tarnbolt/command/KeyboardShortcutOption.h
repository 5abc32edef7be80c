#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace tarnbolt {

// One choice of the global hot key that opens the command window.
struct KeyboardShortcutOption {
    QString id;
    QString displayName;
    // The key and modifiers as the hot key is registered: the virtual key code
    // and modifier mask of the original desktop, translated to X11 when the
    // key is grabbed.
    std::uint32_t keyCode = 0;
    std::uint32_t carbonModifiers = 0;

    static const QList<KeyboardShortcutOption> &all();
    // The option with this id; an unknown id gives the default option.
    static const KeyboardShortcutOption &option(const QString &id);
    static inline const QString defaultID = QStringLiteral("commandShiftSpace");
};

} // namespace tarnbolt
