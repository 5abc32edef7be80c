/*
 * Holds the menu's fixed texts and derives the placeholder prompts from them. routines() and
 * shortcuts() are the sources; placeholderPrompts() interleaves their prompts, so a change to
 * either list or its order shows there too. The lists are built on first use and returned by
 * reference. The tab functions convert between a tab and its text.
 */
#include "tarnbolt/menubar/MenuBarLibrary.h"

#include <algorithm>

namespace tarnbolt::MenuBarLibrary {

// The order matters beyond this list, as placeholderPrompts() pairs each routine with the shortcut
// at the same position.
const QList<MenuBarItem> &routines()
{
    static const QList<MenuBarItem> items = {
        {"sun.horizon.fill", "yellow", "Start my day", "Open Thunderbird, Element… and the rest.",
         "Start my day: open Thunderbird, Calendar and Element, and set volume to 30%."},
        {"video.fill", "blue", "Meeting mode", "Mute alerts, stop music, set the mic",
         "Meeting mode: mute notifications, close music, set mic to the built-in or Bluetooth headset mic."},
        {"timer", "pink", "Focus for 25 minutes", "Do Not Disturb, quit chat, ping me",
         "Focus for 25 minutes: turn on Do Not Disturb and quit Slack and Mail, then tell me out loud when the 25 "
         "minutes are up."},
        {"play.rectangle.fill", "violet", "Presenting", "Hide icons, Do Not Disturb, quit chat",
         "Presenting: hide desktop icons, turn on Do Not Disturb, quit Slack and Mail."},
        {"eye.fill", "green", "Rest my eyes", "A spoken reminder every hour",
         "Remind me to rest my eyes every hour, out loud."},
        {"eye.slash.fill", "teal", "Screen share safe", "Hide icons, private windows, clipboard",
         "Screen share safe: hide desktop icons, close private windows, clear the clipboard."},
        {"popcorn.fill", "red", "Movie mode", "Do Not Disturb, brightness up, full screen",
         "Movie mode: Do Not Disturb, brightness up, full screen."},
        {"figure.walk.departure", "orange", "Leaving the house", "Eject drives, Bluetooth off, lock",
         "Leaving the house: eject drives, turn off Bluetooth, lock."},
        {"moon.stars.fill", "blue", "End of day", "Quit everything, eject, lock",
         "End of day: quit everything, eject drives, lock."},
        {"beach.umbrella.fill", "green", "Weekend mode", "Quit Element & Slack till Monday",
         "Weekend mode: quit Element and Slack, and mute work notifications until Monday."},
    };
    return items;
}

// The fourth value is left empty in each entry, where the routines have a short description.
const QList<MenuBarItem> &shortcuts()
{
    static const QList<MenuBarItem> items = {
        {"briefcase.fill", "blue", "Thunderbird, Element, Calendar", {}, "Open Thunderbird, Element and Calendar."},
        {"airpods", "blue", "Connect my headphones", {}, "Connect my Bluetooth headphones."},
        {"circle.lefthalf.filled", "violet", "Toggle dark mode", {}, "Toggle dark mode."},
        {"macwindow", "teal", "Hide other windows", {}, "Hide all windows except this one."},
        {"eject.fill", "orange", "Eject all drives", {}, "Eject all drives."},
        {"network", "teal", "What’s my IP?", {}, "What’s my IP, local and public?"},
        {"wifi", "blue", "Wi-Fi password", {}, "Show the password for this Wi-Fi network."},
        {"fork.knife", "orange", "Lunch in 20 minutes", {}, "Tell me “lunch” out loud in 20 minutes."},
        {"cup.and.saucer.fill", "yellow", "Awake for Claude Code", {}, "Stay awake while Claude Code runs, then sleep."},
        {"trash.fill", "red", "Delete old installers", {},
         "Delete installers (.deb, .AppImage, .flatpakref, .iso) from Downloads older than a week."},
        {"doc.on.doc.fill", "pink", "Find duplicates", {}, "Find duplicate files in Downloads."},
    };
    return items;
}

// Shortcut and routine prompts alternate, shortcut first, and the general question closes the
// list. With 11 shortcuts and 10 routines that is 10 pairs and 21 prompts; the last shortcut has
// no partner and is left out.
const QStringList &placeholderPrompts()
{
    static const QStringList prompts = [] {
        QStringList list;
        // The shorter list sets the limit, so at() stays in range for both when entries are added
        // to only one.
        const qsizetype pairs = std::min(shortcuts().size(), routines().size());
        for (qsizetype i = 0; i < pairs; ++i) {
            list << shortcuts().at(i).prompt << routines().at(i).prompt;
        }
        list << QStringLiteral("What would you like to do?");
        return list;
    }();
    return prompts;
}

const QStringList &pinnedLabels()
{
    static const QStringList labels = {QStringLiteral("Organize Messy Desktop"), QStringLiteral("Set Up Jitsi Meeting"),
                                       QStringLiteral("Fill Job Form"), QStringLiteral("Battery Health")};
    return labels;
}

// The inverse of tabFromRawValue(), which compares against these texts, so each tab needs a text
// of its own.
QString rawValue(MenuBarTab tab)
{
    switch (tab) {
    case MenuBarTab::gestures:
        return QStringLiteral("gestures");
    case MenuBarTab::routines:
        return QStringLiteral("routines");
    case MenuBarTab::shortcuts:
        break;
    }
    return QStringLiteral("shortcuts");
}

// Searches with rawValue() instead of a second table, so the two directions cannot drift apart.
// The match is exact: "Gestures" or an empty text gives nullopt.
std::optional<MenuBarTab> tabFromRawValue(const QString &raw)
{
    // A new tab has to be added to this list as well, or its text would not be recognised.
    for (const MenuBarTab tab : {MenuBarTab::gestures, MenuBarTab::routines, MenuBarTab::shortcuts}) {
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

} // namespace tarnbolt::MenuBarLibrary
