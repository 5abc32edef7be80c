#include "tarnbolt/command/KeyboardShortcutOption.h"

namespace tarnbolt {

namespace {

constexpr std::uint32_t kSpaceKey = 49;
constexpr std::uint32_t kCommandKey = 0x100;
constexpr std::uint32_t kShiftKey = 0x200;
constexpr std::uint32_t kOptionKey = 0x800;
constexpr std::uint32_t kControlKey = 0x1000;

} // namespace

const QList<KeyboardShortcutOption> &KeyboardShortcutOption::all()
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
    for (const KeyboardShortcutOption &candidate : all()) {
        if (candidate.id == id)
            return candidate;
    }
    return all().front();
}

} // namespace tarnbolt
