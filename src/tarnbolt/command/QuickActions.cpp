/*
 * Builds one-tap actions from two sources, a fixed table and the user's shortcuts, and puts both
 * into the same struct so that one run path serves them. The table is built on first use and kept
 * in a function-local static, and the pinned lists are made afresh on each call by looking up
 * labels in it. The label is therefore the link between the table, the pinned order and the hidden
 * set, while the symbol name is the link to the colour. No action stores the model: it is handed
 * in when the action runs.
 */
#include "tarnbolt/command/QuickActions.h"

#include "tarnbolt/model/TarnboltModel.h"

#include <QHash>

namespace tarnbolt {

namespace {

const QString kClapper = QStringLiteral("\U0001F3AC");

// Takes the emoji as a single code point, so a sequence with a joiner or a variation selector
// can't be passed. The four texts all have the same type, so two of them swapped still compile and
// only show up as a wrong chip or prompt. Leaving out the last argument gives an empty function,
// which makes run use the prompt.
QuickAction make(const char32_t emoji, const char *symbol, const char *label, const char *shortLabel,
                 const char *prompt, std::function<void(TarnboltModel &)> direct = {})
{
    // The values follow the declaration order of QuickAction's fields, so reordering the struct
    // means reordering them here and in fromShortcut. The length 1 matters because the emoji has
    // no terminator: 0x1F5A5 becomes a surrogate pair of two QChars, 0x2615 just one. The texts
    // are decoded as UTF-8 because the prompts contain dashes and arrows outside ASCII.
    return QuickAction{QUuid::createUuid(),
                       QString::fromUcs4(&emoji, 1),
                       QString::fromUtf8(symbol),
                       QString::fromUtf8(label),
                       QString::fromUtf8(shortLabel),
                       QString::fromUtf8(prompt),
                       std::move(direct)};
}

// Each call draws new random ids, so this is called just once, from the static in all(). A second
// call would give the same actions under other ids.
QList<QuickAction> builtIns()
{
    // Labels must stay distinct, since resolve stops at the first match. Three entries carry a
    // direct action, and for those run never reads the prompt: that is why "Clean My Computer" can
    // leave it empty, and why editing the "Battery Health" text doesn't change what its tap does.
    // The lambdas capture nothing, so they can live in the static list without tying it to one
    // model.
    return {
        make(0x1F5A5, "desktopcomputer", "Organize Messy Desktop", "Organize Messy Desktop",
             "Move all the screenshots on my Desktop into a Screenshots folder\n— Create the Screenshots folder on "
             "the Desktop if it isn't there\n— Include screen recordings too\n— Leave every other file where it is"),
        make(0x1F9F9, "sparkles", "Clean My Computer", "Clean My Computer", "",
             [](TarnboltModel &model) { model.scanForCleanup(); }),
        make(0x1F50B, "battery.100.bolt", "Battery Health", "Battery Health",
             "Show my battery health info\n— Cycle count\n— Maximum capacity percentage\n— Battery condition "
             "status\n— Current charge level",
             [](TarnboltModel &model) { model.showBatteryHealth(); }),
        make(0x1F4DD, "list.bullet.rectangle.portrait", "Fill Job Form", "Fill Job Form",
             "Fill in the job application form on this page using my attached CV and details. Ask me for anything "
             "you can't find."),
        make(0x1F4C5, "calendar.badge.plus", "Set Up Jitsi Meeting", "Set Up Jitsi Meeting",
             "Set up a Jitsi Meet meeting\n— Open meet.jit.si in the browser and create a meeting room named after "
             "the meeting\n— Add it to my Thunderbird calendar with the date, time and attendees I described and "
             "the room's link\n— If Thunderbird isn't set up, give me the link and an invitation to send"),
        make(0x1F9F9, "tray.and.arrow.down.fill", "Clean Downloads", "Clean Downloads",
             "Clean my Downloads folder\n— Delete junk and broken files\n— Remove duplicates\n— Move installers "
             "(.deb, .AppImage, .flatpakref, .iso) to Trash if already installed"),
        make(0x1F5BC, "photo.on.rectangle", "Convert Images", "Convert Images",
             "Convert images on my Desktop\n— Convert all .heic files to .jpg\n— Convert all .png screenshots to "
             ".jpg\n— Keep originals in a backup folder"),
        make(0x1F3AC, "film", "Convert Videos", "Convert Videos",
             "Convert video files in my Downloads\n— Convert .mov files to .mp4\n— Compress any videos larger "
             "than 500 MB\n— Keep originals in a backup folder"),
        make(0x1F3B5, "waveform", "Convert Audio", "Convert Audio",
             "Convert audio files\n— Convert files I describe to m4a, wav, aiff, or flac\n— Keep originals in a "
             "backup folder\n— Save converted files next to the originals"),
        make(0x1F4C1, "folder", "Organise Files", "Organise Files",
             "Organise my Downloads folder by type\n— PDFs → Documents\n— Images → Pictures\n— ZIPs → Archives\n— "
             "Installers (.deb, .AppImage, .flatpakref, .iso) → Installers"),
        make(0x1F50D, "magnifyingglass", "Find Large Files", "Find Large Files",
             "Find the largest files on my computer\n— Show the top 20 files by size\n— Include the full path and size "
             "of each\n— Skip system and library folders"),
        make(0x1F5D1, "trash", "Delete Duplicates", "Delete Duplicates",
             "Find and remove duplicate files\n— Scan Desktop and Downloads\n— Show duplicates before deleting\n— "
             "Keep the most recent copy"),
        make(0x1F310, "network", "Fix My Internet", "Fix My Internet",
             "My internet isn't working right. Find out why and fix it\n— Check Wi-Fi signal, the router and "
             "DNS\n— Test the connection with a ping\n— Turn Wi-Fi off and on again only if that would help"),
        make(0x1F422, "gauge.with.dots.needle.67percent", "Why Is My Computer Slow?", "Why So Slow?",
             "Why is my computer slow right now?\n— Find apps using the most CPU and memory\n— Check memory pressure "
             "and free disk space\n— Suggest a fix, and ask before quitting anything",
             [](TarnboltModel &model) { model.explainSlowness(); }),
        make(0x2615, "cup.and.saucer.fill", "Keep Computer Awake", "Keep Computer Awake",
             "Keep my computer awake for 2 hours, then let it sleep normally again"),
        make(0x1F441, "eye", "Show Hidden Files", "Show Hidden Files",
             "Show hidden files in the file manager. If they're already showing, hide them again"),
        make(0x1F4F8, "camera.viewfinder", "Screenshot Settings", "Screenshot Settings",
             "Change my screenshot settings\n— Save new screenshots to Desktop/Screenshots\n— Save them as JPG "
             "instead of PNG\n— Turn off the window shadow"),
        make(0x1F4D1, "doc.on.doc", "Combine PDFs", "Combine PDFs",
             "Combine the PDFs I've selected in the file manager into one PDF\n— If none are selected, ask me which ones\n— "
             "Keep them in order\n— Save it next to the first one"),
        make(0x1F504, "arrow.clockwise", "Restart File Manager", "Restart File Manager",
             "Restart the file manager and the desktop's panel"),
        make(0x1F50C, "powerplug.fill", "Free Up a Port", "Free Up a Port",
             "Free up port 3000: find the app using it and stop it"),
        make(0x1F528, "hammer.fill", "Clean Developer Junk", "Clean Developer Junk",
             "Clean up developer junk\n— Build caches of go, cargo, gradle and ccache\n— npm, yarn and pip "
             "caches\n— Tell me the total, then delete it once I allow "
             "it"),
        make(0x1F504, "textformat.abc", "Batch Rename", "Batch Rename",
             "Batch rename files on my Desktop\n— Add today's date as a prefix\n— Replace spaces with hyphens\n— "
             "Convert filenames to lowercase"),
        make(0x1F4CA, "chart.bar", "What's Taking Space?", "What's Taking Space?",
             "Show me what's taking up space on my computer\n— Break down usage by folder (Applications, Documents, "
             "Downloads, etc.)\n— Show total used vs. available\n— List the 5 largest folders"),
    };
}

// Finds a built-in by its full label, with an exact, case-sensitive comparison: "Why Is My
// Computer Slow?" matches, its short form "Why So Slow?" doesn't. The result is a copy that keeps
// the built-in's id, and an unknown label gives nullopt, which the pinned lists skip.
std::optional<QuickAction> resolve(const QString &label)
{
    for (const QuickAction &action : TarnboltQuickActions::all()) {
        if (action.label == label)
            return action;
    }
    return std::nullopt;
}

} // namespace

QString QuickAction::tint() const
{
    // The qualifier is needed: inside the struct a bare tint would find this member, which takes
    // no argument, and hide the namespace function.
    return TarnboltQuickActions::tint(symbolName);
}

void QuickAction::run(TarnboltModel &model) const
{
    // The test must come first, because calling an empty std::function throws. An action with both
    // a function and a prompt runs the function and leaves the composer's text to it.
    if (directAction)
        directAction(model);
    else
        model.setPrompt(prompt);
}

namespace TarnboltQuickActions {

const QList<QuickAction> &all()
{
    // Initialised on the first call, once even if several threads arrive together. Callers get a
    // reference to this one list, so ids compare equal across calls.
    static const QList<QuickAction> actions = builtIns();
    return actions;
}

const QStringList &commandPaletteLabels()
{
    // Each text must equal a built-in's label exactly. After a rename on one side only, the action
    // drops out of both pinned lists without an error. The order matters too: the section takes
    // the first five, so "Clean My Computer", being last, appears in the command window alone.
    static const QStringList labels{QStringLiteral("Organize Messy Desktop"), QStringLiteral("Set Up Jitsi Meeting"),
                                    QStringLiteral("Why Is My Computer Slow?"), QStringLiteral("Fill Job Form"),
                                    QStringLiteral("Battery Health"),         QStringLiteral("Clean My Computer")};
    return labels;
}

QList<QuickAction> pinnedForSection(const QSet<QString> &hiddenLabels)
{
    QList<QuickAction> pinned;
    // The cut to five comes before the hidden check, so a hidden label leaves a gap that isn't
    // refilled: with "Battery Health" hidden the result has four actions, and the sixth label
    // doesn't move up.
    for (const QString &label : commandPaletteLabels().mid(0, 5)) {
        if (hiddenLabels.contains(label))
            continue;
        if (const std::optional<QuickAction> action = resolve(label))
            pinned.append(*action);
    }
    return pinned;
}

// The order comes from the label list and not from the table: "Set Up Jitsi Meeting" is fifth in
// the table but second here.
QList<QuickAction> pinnedForCommandWindow()
{
    QList<QuickAction> pinned;
    for (const QString &label : commandPaletteLabels()) {
        if (const std::optional<QuickAction> action = resolve(label))
            pinned.append(*action);
    }
    return pinned;
}

QuickAction fromShortcut(const CustomShortcut &shortcut)
{
    // Because the id changes with each call, two conversions of the same shortcut don't compare
    // equal by id. The label fills both the long and the short form, and the empty function at the
    // end sends run to the shortcut's prompt.
    return QuickAction{QUuid::createUuid(),
                       shortcut.emoji.isEmpty() ? kClapper : shortcut.emoji,
                       QStringLiteral("sparkles"),
                       shortcut.label,
                       shortcut.label,
                       shortcut.prompt,
                       {}};
}

QString tint(const QString &symbolName)
{
    static const QHash<QString, QString> tints{
        {QStringLiteral("desktopcomputer"), QStringLiteral("blue")},
        {QStringLiteral("folder"), QStringLiteral("blue")},
        {QStringLiteral("tray.and.arrow.down.fill"), QStringLiteral("blue")},
        {QStringLiteral("sparkles"), QStringLiteral("violet")},
        {QStringLiteral("battery.100.bolt"), QStringLiteral("green")},
        {QStringLiteral("list.bullet.rectangle.portrait"), QStringLiteral("orange")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("red")},
        {QStringLiteral("calendar.badge.plus"), QStringLiteral("violet")},
        {QStringLiteral("photo.on.rectangle"), QStringLiteral("pink")},
        {QStringLiteral("film"), QStringLiteral("orange")},
        {QStringLiteral("waveform"), QStringLiteral("orange")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("teal")},
        {QStringLiteral("chart.bar"), QStringLiteral("teal")},
        {QStringLiteral("trash"), QStringLiteral("red")},
        {QStringLiteral("network"), QStringLiteral("teal")},
        {QStringLiteral("textformat.abc"), QStringLiteral("yellow")},
        {QStringLiteral("gauge.with.dots.needle.67percent"), QStringLiteral("orange")},
        {QStringLiteral("cup.and.saucer.fill"), QStringLiteral("yellow")},
        {QStringLiteral("eye"), QStringLiteral("blue")},
        {QStringLiteral("camera.viewfinder"), QStringLiteral("teal")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("red")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("green")},
        {QStringLiteral("powerplug.fill"), QStringLiteral("pink")},
        {QStringLiteral("hammer.fill"), QStringLiteral("violet")},
    };
    // A symbol without an entry gets violet silently, so a new built-in with a new symbol needs
    // its own row above to get another colour.
    return tints.value(symbolName, QStringLiteral("violet"));
}

} // namespace TarnboltQuickActions

} // namespace tarnbolt
