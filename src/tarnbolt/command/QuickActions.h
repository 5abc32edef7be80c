#pragma once

// One-tap requests: the 23 built-in quick actions, the user's own shortcuts
// turned into quick actions, the tint every chip uses and the pinned lists.

#include "tarnbolt/shortcuts/CustomShortcut.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>

namespace tarnbolt {

class TarnboltModel;

struct QuickAction {
    QUuid id;
    QString emoji;      // belongs to the action; the chips show the symbol
    QString symbolName; // the icon, which also picks the tint
    QString label;      // the key of the pinned list and of the hidden set
    QString shortLabel; // for narrow chips
    QString prompt;     // what a tap puts into the composer
    // When set, a tap runs this on the model instead of using the prompt.
    std::function<void(TarnboltModel &)> directAction;

    // The name of a Brand colour: "blue", "violet", "green", "orange", "red",
    // "pink", "teal" or "yellow".
    QString tint() const;

    // Runs the action the way every view does: the direct action when there
    // is one, else the prompt goes into the composer.
    void run(TarnboltModel &model) const;
};

namespace TarnboltQuickActions {

// The built-in actions, made once per run (their ids stay the same until quit).
const QList<QuickAction> &all();

// The pinned labels, in order.
const QStringList &commandPaletteLabels();

// The pinned actions of the quick-actions section: the first five labels,
// without hidden ones and without any that name no action.
QList<QuickAction> pinnedForSection(const QSet<QString> &hiddenLabels);

// The pinned actions of the command window: all six labels, hidden or not.
QList<QuickAction> pinnedForCommandWindow();

// A custom shortcut as a quick action: a fresh id every time, "🎬" for an
// empty emoji, the "sparkles" symbol and no direct action.
QuickAction fromShortcut(const CustomShortcut &shortcut);

// The colour name for a symbol.
QString tint(const QString &symbolName);

} // namespace TarnboltQuickActions

} // namespace tarnbolt
