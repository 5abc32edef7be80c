#pragma once

#include <QString>

namespace tarnbolt::ShortcutLabels {

// A shortcut label as stored (the hidden built-ins, the user's own
// shortcuts) read in today's wording: the labels that once named the
// computer, its file manager or its dock ("Clean My Mac", "Restart Finder &
// Dock") or a meeting program this desktop lacks ("Set Up Teams Meeting")
// give the labels the built-ins carry now ("Clean My Computer", "Restart File
// Manager", "Set Up Jitsi Meeting"); every other label is itself.
QString current(const QString &stored);

} // namespace tarnbolt::ShortcutLabels
