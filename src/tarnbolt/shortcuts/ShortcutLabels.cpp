/*
 * Looks a stored label up in a short table of renamed ones and gives the new wording, or the label
 * itself when no row matches; the match is exact, case included, so "clean my mac" stays as it is.
 */
#include "tarnbolt/shortcuts/ShortcutLabels.h"

#include <array>
#include <utility>

namespace tarnbolt::ShortcutLabels {

QString current(const QString &stored)
{
    static constexpr std::array kRenamed = std::to_array<std::pair<const char *, const char *>>({
        {"Clean My Mac", "Clean My Computer"},
        {"Why Is My Mac Slow?", "Why Is My Computer Slow?"},
        {"Keep Mac Awake", "Keep Computer Awake"},
        {"Restart Finder & Dock", "Restart File Manager"},
        {"Set Up Teams Meeting", "Set Up Jitsi Meeting"},
    });
    for (const auto &[before, now] : kRenamed) {
        if (stored == QLatin1String(before))
            return QString::fromUtf8(now);
    }
    return stored;
}

} // namespace tarnbolt::ShortcutLabels
