/*
 * Gives each model choice its fixed texts and finds the choice in force from the settings. The raw
 * value is the form that is stored; label, description and symbol are separate texts, so they can
 * change without touching saved settings. Reading goes from the stored string through
 * fromRawValue(), which compares against rawValue() itself, so the two directions cannot drift
 * apart.
 */
#include "tarnbolt/backend/ModelChoice.h"

#include "platform/settings/SettingsStore.h"

namespace tarnbolt::ModelChoices {

QString rawValue(ModelChoice choice)
{
    switch (choice) {
    case ModelChoice::autoChoice:
        return QStringLiteral("auto");
    case ModelChoice::efficient:
        return QStringLiteral("efficient");
    // Leaves the switch for the return below it, so each path through the function returns a text.
    case ModelChoice::best:
        break;
    }
    return QStringLiteral("best");
}

std::optional<ModelChoice> fromRawValue(const QString &raw)
{
    for (ModelChoice choice : all) {
        if (rawValue(choice) == raw)
            return choice;
    }
    return std::nullopt;
}

QString label(ModelChoice choice)
{
    switch (choice) {
    case ModelChoice::autoChoice:
        return QStringLiteral("Balanced");
    case ModelChoice::efficient:
        return QStringLiteral("Fast");
    case ModelChoice::best:
        break;
    }
    return QStringLiteral("Smart");
}

QString description(ModelChoice choice)
{
    switch (choice) {
    case ModelChoice::autoChoice:
        return QStringLiteral("Picks a model for each task");
    case ModelChoice::efficient:
        return QStringLiteral("Quickest");
    case ModelChoice::best:
        break;
    }
    return QStringLiteral("Most capable");
}

QString symbol(ModelChoice choice)
{
    switch (choice) {
    case ModelChoice::autoChoice:
        return QStringLiteral("wand.and.stars");
    case ModelChoice::efficient:
        return QStringLiteral("bolt.fill");
    case ModelChoice::best:
        break;
    }
    return QStringLiteral("sparkles");
}

ModelChoice current()
{
    const QString stored = platform::SettingsStore::shared().stringValue(settingsKey).value_or(QString());
    // The comparison is exact: "Auto" with a capital matches nothing and gives best, as a missing
    // key does.
    return fromRawValue(stored).value_or(ModelChoice::best);
}

} // namespace tarnbolt::ModelChoices
