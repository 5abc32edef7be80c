#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnbolt {

// One built-in tile of the popover's library; identified by its title.
struct MenuBarItem {
    QString symbol;
    QString tint; // a Brand colour's name
    QString title;
    QString detail; // the routine card's second line; empty for shortcuts
    QString prompt;
};

// The popover's library tab, stored by its raw value.
enum class MenuBarTab { gestures, routines, shortcuts };

namespace MenuBarLibrary {

inline const QString kTabKey = QStringLiteral("tarnbolt.menuBarTab");

// The ten ready-made routines and the eleven shortcuts, in their order.
const QList<MenuBarItem> &routines();
const QList<MenuBarItem> &shortcuts();
// The prompt bar's examples: shortcut and routine prompts in pairs until the
// routines run out, then "What would you like to do?".
const QStringList &placeholderPrompts();
// The built-in quick actions that lead the Shortcuts tab.
const QStringList &pinnedLabels();

QString rawValue(MenuBarTab tab);
// Exact match of "gestures", "routines" or "shortcuts".
std::optional<MenuBarTab> tabFromRawValue(const QString &raw);

} // namespace MenuBarLibrary
} // namespace tarnbolt
