/*
 * Turns the arguments of the agent's local tools into text answers: path expansion, result lines,
 * a folder listing, temperatures and new notes. A folder argument goes through expand() before it
 * reaches the file tree, and describe() then formats one line per entry, for the listing here as
 * well as for the file search. Failures come back as ordinary sentences, so a caller tells them
 * apart by their wording; a note that was refused starts with "Error". Adding a note changes the
 * shared NotesStore in a fixed order: the full check comes before any change, and the new note is
 * appended and saved before it is opened.
 */
#include "tarnbolt/tools/AgentTools.h"

#include "tarnbolt/notes/Notes.h"

#include "util/format/ByteCount.h"
#include "platform/spotlight/FileTree.h"
#include "platform/spotlight/TextFolding.h"
#include "util/time/Clock.h"

#include <QCollator>
#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnbolt::AgentTools {

namespace FileTree = platform::FileTree;

namespace {

// Caps the lines of one listing; the heading still gives the full count of visible entries.
constexpr int kListingLines = 200;

// Characters that look like a plain space in file names (screenshots use one before AM/PM).
bool hasSpecialSpace(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c == QChar(0x202F) || c == QChar(0x00A0) || c == QChar(0x2009) || c == QChar(0x2007);
    });
}

// Looks the user up in the system's account database. An unknown user gives a zero return with
// `found` still null, so both are tested, and any failure becomes nullopt, which makes expand()
// leave the path as it was typed.
std::optional<QString> homeOfUser(const QString &user)
{
    const QByteArray name = user.toLocal8Bit();
    // sysconf() may answer -1 when the system sets no limit, hence the fallback of 16384 bytes.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    struct passwd entry {};
    struct passwd *found = nullptr;
    if (::getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return std::nullopt;
    // pw_dir points into `buffer`, so it has to be copied into a QString before this function
    // returns.
    return QFile::decodeName(found->pw_dir);
}

// The Finder's order: letter case ignored, runs of digits by their value.
QCollator finderCollator()
{
    // The C locale has no natural-language order, so US English replaces it; any other user locale
    // keeps its own sorting rules.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    // With numeric mode "file 9" comes before "file 10", where a comparison by characters would
    // reverse them.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

// The size test keeps one slash, so "//" and "/" both give "/". "/a/b//" is trimmed to "/a/b" and
// gives "b"; a path without a slash comes back whole.
QString lastComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return slash < 0 || trimmed.size() == 1 ? trimmed : trimmed.mid(slash + 1);
}

// ---------------------------------------------------------------------------
// Paths and result lines

QString expand(const QString &folder)
{
    QString path = folder.trimmed();
    if (path.isEmpty())
        path = QStringLiteral("~");
    if (!path.startsWith(u'~'))
        return path;
    // For "~ann/docs" the slash is at 4, so the user is the 3 characters "ann" and "/docs" is put
    // behind that home. "~" and "~/docs" give an empty user, which means the current one.
    const qsizetype slash = path.indexOf(u'/');
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const std::optional<QString> home = user.isEmpty() ? std::optional(QDir::homePath()) : homeOfUser(user);
    if (!home)
        return path;
    return *home + (slash < 0 ? QString() : path.mid(slash));
}

QString describe(const QString &path, bool shortForm)
{
    // An item whose attributes can't be read still gets a line, with "?" for its date and size, so
    // a file that vanished after the search doesn't break the answer.
    const auto attributes = FileTree::attributes(path);
    QString name = shortForm ? lastComponent(path) : path;
    // The hint tests the part that is shown: with `shortForm`, a special space in a parent
    // folder's name doesn't trigger it.
    if (hasSpecialSpace(name))
        name += QStringLiteral("  [name contains a special invisible space — don't retype it; use a wildcard like "
                               "Screenshot*.png]");
    const QString date = attributes && attributes->modified
        ? attributes->modified->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
        : QStringLiteral("?");
    if (attributes && attributes->kind == FileTree::Kind::directory)
        return name + QStringLiteral("/  (folder, modified ") + date + u')';
    const QString size = attributes && attributes->size ? platform::formatByteCount(*attributes->size, platform::ByteCountStyle::file) : QStringLiteral("?");
    return name + QStringLiteral("  (") + size + QStringLiteral(", modified ") + date + u')';
}

// ---------------------------------------------------------------------------
// Folder listing

QString listDirectory(const QString &argument)
{
    const QString path = expand(argument);
    const FileTree::Listing listing = FileTree::list(path);
    if (listing.error)
        return QStringLiteral("Error listing ") + path + QStringLiteral(": ") + *listing.error;

    // Dot names are dropped before counting, so the heading, the 200-line cap and the "is empty"
    // answer all refer to visible entries.
    QStringList names;
    for (const QString &name : listing.names)
        if (!name.startsWith(u'.'))
            names.append(name);
    const QCollator collator = finderCollator();
    // Names that the collator finds equal, such as two that differ in letter case alone, keep the
    // order in which the file tree gave them.
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });

    const qsizetype count = names.size();
    if (count == 0)
        return path + QStringLiteral(" is empty.");
    QStringList lines;
    const QDir folder(path);
    for (qsizetype i = 0; i < count && i < kListingLines; ++i)
        lines.append(describe(folder.filePath(names.at(i)), true));
    // arg() applies to the literal alone, before the path is joined on, so a "%1" inside a folder
    // name stays as it is. With 250 entries the text lists 200 and ends with "(50 more items not
    // shown)".
    QString text = path + QStringLiteral(" — %1 items:\n").arg(count) + lines.join(u'\n');
    if (count > kListingLines)
        text += QStringLiteral("\n(%1 more items not shown)").arg(count - kListingLines);
    return text;
}

// ---------------------------------------------------------------------------
// Temperatures

QString describeTemperatures(const QList<TemperatureSensors::Group> &groups)
{
    if (groups.isEmpty())
        return QStringLiteral("No temperature sensors could be read on this computer.");
    QStringList lines;
    for (const TemperatureSensors::Group &group : groups) {
        // An average and a hottest value differ only when there are several sensors; a group of
        // one shows its single reading. The name is joined outside asprintf(), so a percent sign
        // in it isn't read as a format.
        if (group.count >= 2)
            lines.append(group.name
                         + QString::asprintf(": average %.0f °C, hottest sensor %.0f °C", group.average, group.hottest));
        else
            lines.append(group.name + QString::asprintf(": %.0f °C", group.average));
    }
    return lines.join(u'\n');
}

QString readTemperatures()
{
    return describeTemperatures(TemperatureSensors::groups());
}

// ---------------------------------------------------------------------------
// Notes

QString addNote(const JSONValue &args, bool open)
{
    const JSONValue *checklist = args.find(QStringLiteral("checklist"));
    const JSONValue *items = args.find(QStringLiteral("items"));
    const JSONValue *color = args.find(QStringLiteral("color"));
    const JSONValue *text = args.find(QStringLiteral("text"));
    const QStringList itemTexts = items ? items->strings() : QStringList();
    const QString colorName = color && color->string() ? *color->string() : QString();
    const std::optional<int> named = NotePalette::index(colorName);

    NotesStore &store = NotesStore::shared();
    // Tested before anything is changed, so a refused note doesn't bring up the strip either.
    if (store.isFull())
        return QStringLiteral("Error: the notes are full (%1 notes); no note was added. Ask the user to delete some "
                              "first.")
            .arg(NotesStore::kMaxNotes);
    store.setIsVisible(true);

    // Sending items is enough to make a checklist, even when the "checklist" flag is missing or
    // false.
    const bool isChecklist = (checklist && checklist->boolean().value_or(false)) || !itemTexts.isEmpty();
    qint64 colorIndex = 0;
    // A known colour name wins. Otherwise the note takes the colour after the last note's, wrapped
    // once to bring the stored index into range and again after adding 1; the first note in an
    // empty store gets 0.
    if (named)
        colorIndex = *named;
    else if (!store.notes().isEmpty())
        colorIndex = NotePalette::wrapped(NotePalette::wrapped(store.notes().last().colorIndex) + 1);

    EdgeNote note;
    note.text = text && text->string() ? text->string()->left(NotesStore::kMaxNoteCharacters) : QString();
    note.colorIndex = colorIndex;
    note.isChecklist = isChecklist;
    // The items, as many as fit in the note's share of characters.
    qsizetype characters = 0;
    // The items share one character budget, counted apart from the note's text. The item that
    // crosses the limit is cut to what remains, and the loop ends at the next one instead of
    // adding blank items.
    for (const QString &itemText : itemTexts) {
        if (note.items.size() >= NotesStore::kMaxNoteItems || characters >= NotesStore::kMaxNoteCharacters)
            break;
        const QString kept = itemText.left(NotesStore::kMaxNoteCharacters - characters);
        characters += kept.size();
        note.items.append(EdgeNote::Item{QUuid::createUuid(), kept, false});
    }
    note.updatedAt = platform::Clock::shared().now();
    // A checklist without items gets one blank, unticked row, so that there is a row to type in.
    if (note.isChecklist && note.items.isEmpty())
        note.items.append(EdgeNote::Item{QUuid::createUuid(), QString(), false});

    store.append(note);
    store.saveSoon(true);
    // The store must already hold the note when its id is set as open and focused, so this follows
    // append().
    if (open) {
        store.setOpenNoteID(note.id);
        store.setFocusNoteID(note.id);
    }
    const QString colorWord = NotePalette::colors().at(NotePalette::wrapped(note.colorIndex)).name.toLower();
    return QStringLiteral("Added a ") + colorWord + QStringLiteral(" note: ") + note.title() + u'.';
}

} // namespace tarnbolt::AgentTools
