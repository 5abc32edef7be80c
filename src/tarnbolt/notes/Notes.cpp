/*
 * Keeps the edge notes in memory and stores them as one JSON array in the settings. The store
 * reads that array once, when it is made, and takes it whole or not at all. Edits, moves and
 * deletions change the list, signal it and ask for a save, which runs on the next event loop turn
 * or after a delay; a newer request replaces an older one, and quitting writes what is still
 * pending. Stored data that could not be read is put aside before the first write replaces it.
 */
#include "tarnbolt/notes/Notes.h"

#include "util/Shared.h"
#include "util/datafiles/DataFile.h"
#include "util/log/Log.h"
#include "platform/settings/SettingsStore.h"
#include "util/time/Clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>

namespace tarnbolt {

namespace {

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFrom(const Json &value)
{
    const std::optional<QString> text = json::string(value);
    // QUuid also reads other spellings, such as one in braces; the length of 36 admits just the
    // plain form that uuidText writes.
    if (!text || text->size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    // A null id is also what fromString gives for text it cannot read, so null counts only when
    // the text spells it out.
    if (id.isNull() && *text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

// Accepts a whole number however JSON spelled it: 3 and 3.0 both give 3, while 3.5 gives nothing.
std::optional<qint64> integerFrom(const Json &value)
{
    // Must come before the integer test, which is true for unsigned numbers as well; a value above
    // the signed maximum would wrap to a negative one.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bound lies just under 2^63 (about 9.22e18), since casting a double outside the range
        // of qint64 is undefined.
        if (!std::isfinite(number) || std::trunc(number) != number || std::abs(number) >= 9.2e18)
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    return std::nullopt;
}

// Spaces and tabs, the characters trimmed from an item's text.
bool isBlankWithoutLineBreaks(const QString &text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; });
}

Json encodeItem(const EdgeNote::Item &item)
{
    Json object = Json::object();
    object["id"] = json::from(uuidText(item.id));
    object["text"] = json::from(item.text);
    object["done"] = item.done;
    return object;
}

std::optional<EdgeNote::Item> decodeItem(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto id = value.find("id");
    const auto text = value.find("text");
    const auto done = value.find("done");
    if (id == value.end() || text == value.end() || done == value.end() || !text->is_string() || !done->is_boolean())
        return std::nullopt;
    const std::optional<QUuid> uuid = uuidFrom(*id);
    if (!uuid)
        return std::nullopt;
    return EdgeNote::Item{*uuid, *json::string(*text), done->get<bool>()};
}

// The arguments are taken by value because the coroutine outlives the call that started it. The
// store may be destroyed during the sleep, hence the guarded pointer.
QCoro::Task<> saveAfterDelay(QPointer<NotesStore> store, std::function<void()> save)
{
    const bool expired = co_await platform::Clock::shared().sleep(std::chrono::milliseconds(NotesStore::saveDelayMs));
    if (expired && store)
        save();
}

} // namespace

// ---------------------------------------------------------------------------
// Records

EdgeNote::EdgeNote()
    : id(QUuid::createUuid())
    , updatedAt(platform::Clock::shared().now())
{
}

// For a checklist just the first item counts, even when it is blank and later ones are not. Only
// empty lines are skipped: "\n\nMilk\nEggs" gives "Milk", but a line of spaces would be the title.
QString EdgeNote::title() const
{
    const QString source = isChecklist ? (items.isEmpty() ? QString() : items.first().text) : text;
    for (const QString &line : source.split(u'\n', Qt::SkipEmptyParts))
        return line;
    return QStringLiteral("New note");
}

// Looks at both the text and the items, whichever kind the note is, so text hidden behind a
// checklist still keeps the note from being discarded. No items at all counts as blank.
bool EdgeNote::isEmpty() const
{
    if (!text.trimmed().isEmpty())
        return false;
    return std::all_of(items.begin(), items.end(), [](const Item &item) { return isBlankWithoutLineBreaks(item.text); });
}

Json EdgeNote::encode() const
{
    Json object = Json::object();
    object["id"] = json::from(uuidText(id));
    object["text"] = json::from(text);
    object["colorIndex"] = colorIndex;
    object["isChecklist"] = isChecklist;
    Json list = Json::array();
    for (const Item &item : items)
        list.push_back(encodeItem(item));
    object["items"] = std::move(list);
    object["updatedAt"] = platform::DataFile::toReferenceSeconds(updatedAt);
    return object;
}

// Gives a note only if every field is present and well typed. One bad item fails the whole note,
// and the constructor then refuses the whole list, so nothing is dropped silently and then saved
// over.
std::optional<EdgeNote> EdgeNote::decode(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto field = [&](const char *name) -> const Json * {
        const auto found = value.find(name);
        return found == value.end() ? nullptr : &*found;
    };
    const Json *id = field("id");
    const Json *text = field("text");
    const Json *colorIndex = field("colorIndex");
    const Json *isChecklist = field("isChecklist");
    const Json *items = field("items");
    const Json *updatedAt = field("updatedAt");
    if (!id || !text || !colorIndex || !isChecklist || !items || !updatedAt)
        return std::nullopt;
    if (!text->is_string() || !isChecklist->is_boolean() || !items->is_array() || !updatedAt->is_number())
        return std::nullopt;
    const std::optional<QUuid> uuid = uuidFrom(*id);
    const std::optional<qint64> index = integerFrom(*colorIndex);
    if (!uuid || !index)
        return std::nullopt;
    EdgeNote note;
    note.id = *uuid;
    note.text = *json::string(*text);
    note.colorIndex = *index;
    note.isChecklist = isChecklist->get<bool>();
    for (const Json &element : *items) {
        std::optional<Item> item = decodeItem(element);
        if (!item)
            return std::nullopt;
        note.items.append(*item);
    }
    const double seconds = updatedAt->get<double>();
    if (!std::isfinite(seconds))
        return std::nullopt;
    note.updatedAt = platform::DataFile::fromReferenceSeconds(seconds);
    // A finite number can still lie beyond the dates that can be represented.
    if (!note.updatedAt.isValid())
        return std::nullopt;
    return note;
}

// ---------------------------------------------------------------------------
// Palette

namespace NotePalette {

const QList<Entry> &colors()
{
    // A note stores its colour as a position in this list, so reordering or inserting entries
    // would recolour saved notes.
    static const QList<Entry> entries{
        {QColor::fromRgbF(1.0f, 0.95f, 0.7f), QColor::fromRgbF(0.98f, 0.8f, 0.2f), QStringLiteral("Yellow")},
        {QColor::fromRgbF(1.0f, 0.86f, 0.88f), QColor::fromRgbF(0.95f, 0.45f, 0.55f), QStringLiteral("Pink")},
        {QColor::fromRgbF(0.84f, 0.92f, 1.0f), QColor::fromRgbF(0.3f, 0.6f, 0.95f), QStringLiteral("Blue")},
        {QColor::fromRgbF(0.86f, 0.96f, 0.86f), QColor::fromRgbF(0.35f, 0.75f, 0.4f), QStringLiteral("Green")},
        {QColor::fromRgbF(0.91f, 0.88f, 1.0f), QColor::fromRgbF(0.55f, 0.45f, 0.95f), QStringLiteral("Purple")},
        {QColor::fromRgbF(1.0f, 0.9f, 0.8f), QColor::fromRgbF(0.96f, 0.58f, 0.25f), QStringLiteral("Orange")},
    };
    return entries;
}

std::optional<int> index(const QString &name)
{
    const QString wanted = name.toLower();
    const QList<Entry> &entries = colors();
    for (int i = 0; i < entries.size(); ++i)
        if (entries.at(i).name.toLower() == wanted)
            return i;
    return std::nullopt;
}

int wrapped(qint64 colorIndex)
{
    const auto count = static_cast<qint64>(colors().size());
    // The remainder of a negative number is negative in C++, hence the second step. With 6
    // colours, -1 becomes 5 and 7 becomes 1.
    return static_cast<int>(((colorIndex % count) + count) % count);
}

} // namespace NotePalette

// ---------------------------------------------------------------------------
// Store

NotesStore::NotesStore(QObject *parent)
    : QObject(parent)
{
    platform::SettingsStore &settings = platform::SettingsStore::shared();
    m_isVisible = settings.boolValue(visibleKey).value_or(false);
    // A missing key is a plain first start. A key that is there but cannot be read is different:
    // its content must outlive the next save.
    if (settings.contains(key)) {
        bool readable = false;
        const std::optional<QByteArray> stored = settings.dataValue(key);
        const std::optional<Json> parsed = stored ? json::parse(*stored) : std::nullopt;
        if (parsed && parsed->is_array()) {
            QList<EdgeNote> notes;
            readable = true;
            // An empty array passes as readable, with no notes.
            for (const Json &element : *parsed) {
                std::optional<EdgeNote> note = EdgeNote::decode(element);
                if (!note) {
                    readable = false;
                    break;
                }
                notes.append(*note);
            }
            if (readable)
                m_notes = notes;
        }
        m_keepStoredFirst = !readable;
    }
    // Without this, an edit made shortly before quitting would be lost with its delay.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &NotesStore::flush);
}

// Writes nothing itself; a save still waiting finds its pointer null and does nothing. Call
// flush() first to keep pending changes.
NotesStore::~NotesStore() = default;

NotesStore &NotesStore::shared()
{
    return platform::Shared<NotesStore>::get();
}

std::unique_ptr<NotesStore> NotesStore::makeDefault()
{
    return std::make_unique<NotesStore>();
}

// Asks for no save and stamps no date, and neither does append(): the caller has to request the
// save.
void NotesStore::setNotes(const QList<EdgeNote> &notes)
{
    if (m_notes == notes)
        return;
    m_notes = notes;
    Q_EMIT notesChanged();
}

bool NotesStore::append(const EdgeNote &note)
{
    if (isFull())
        return false;
    m_notes.append(note);
    Q_EMIT notesChanged();
    return true;
}

void NotesStore::setIsVisible(bool visible)
{
    const bool changed = m_isVisible != visible;
    m_isVisible = visible;
    if (changed)
        Q_EMIT isVisibleChanged();
    // Written even when the value is unchanged, so a setting that was missing so far is stored
    // too.
    platform::SettingsStore::shared().setValue(visibleKey, visible);
}

void NotesStore::setOpenNoteID(const std::optional<QUuid> &id)
{
    if (m_openNoteID == id)
        return;
    m_openNoteID = id;
    Q_EMIT openNoteIDChanged();
}

void NotesStore::setHoveredNoteID(const std::optional<QUuid> &id)
{
    if (m_hoveredNoteID == id)
        return;
    m_hoveredNoteID = id;
    Q_EMIT hoveredNoteIDChanged();
}

void NotesStore::setFocusNoteID(const std::optional<QUuid> &id)
{
    if (m_focusNoteID == id)
        return;
    m_focusNoteID = id;
    Q_EMIT focusNoteIDChanged();
}

// Hands out a copy; changes to it reach the store through update().
std::optional<EdgeNote> NotesStore::note(const std::optional<QUuid> &id) const
{
    if (!id)
        return std::nullopt;
    for (const EdgeNote &candidate : m_notes)
        if (candidate.id == *id)
            return candidate;
    return std::nullopt;
}

void NotesStore::update(const EdgeNote &note)
{
    const auto found = std::find_if(m_notes.begin(), m_notes.end(), [&](const EdgeNote &n) { return n.id == note.id; });
    // A late edit of a note already deleted ends here and does not bring it back.
    if (found == m_notes.end())
        return;
    EdgeNote stamped = note;
    stamped.updatedAt = platform::Clock::shared().now();
    *found = stamped;
    Q_EMIT notesChanged();
    // Delayed, so that a run of keystrokes ends in one write.
    saveSoon(false);
}

void NotesStore::deleteNote(const QUuid &id)
{
    const qsizetype removed = m_notes.removeIf([&](const EdgeNote &note) { return note.id == id; });
    if (removed > 0)
        Q_EMIT notesChanged();
    if (m_openNoteID == id)
        setOpenNoteID(std::nullopt);
    saveSoon(true);
}

void NotesStore::move(const QUuid &id, qint64 by)
{
    const auto found = std::find_if(m_notes.begin(), m_notes.end(), [&](const EdgeNote &n) { return n.id == id; });
    if (found == m_notes.end())
        return;
    const qint64 from = found - m_notes.begin();
    const qint64 last = m_notes.size() - 1;
    // Clamp without overflowing for any delta.
    const qint64 to = by > 0 ? (by >= last - from ? last : from + by) : (-by >= from ? 0 : from + by);
    if (to == from)
        return;
    m_notes.move(from, to);
    Q_EMIT notesChanged();
    saveSoon(true);
}

void NotesStore::close()
{
    // `open` is a copy, so its id stays valid while deleteNote removes the entry from the list.
    if (const std::optional<EdgeNote> open = note(m_openNoteID); open && open->isEmpty())
        deleteNote(open->id);
    setOpenNoteID(std::nullopt);
}

void NotesStore::toggle(const QUuid &id)
{
    if (m_openNoteID == id) {
        close();
        return;
    }
    // Leaving a blank note for another discards it as close() does. Listeners then see the open
    // note change twice, to none and to the new one.
    if (const std::optional<EdgeNote> open = note(m_openNoteID); open && open->isEmpty())
        deleteNote(open->id);
    setOpenNoteID(id);
}

void NotesStore::saveSoon(bool immediately)
{
    // Each request outdates the earlier ones: after edits numbered 1 and 2, the callback of 1
    // finds 2 and leaves the write to it. After a flush nothing is pending, so a late callback
    // does nothing either.
    const quint64 generation = ++m_saveGeneration;
    m_savePending = true;
    QPointer<NotesStore> self(this);
    auto save = [self, generation] {
        if (self && self->m_saveGeneration == generation && self->m_savePending)
            self->runSave();
    };
    if (immediately)
        QTimer::singleShot(0, this, save);
    else
        saveAfterDelay(self, save);
}

void NotesStore::flush()
{
    if (m_savePending)
        runSave();
}

void NotesStore::runSave()
{
    m_savePending = false;
    save();
}

void NotesStore::save()
{
    platform::SettingsStore &settings = platform::SettingsStore::shared();
    if (m_keepStoredFirst) {
        // Has to happen before setValue, which replaces what is stored under the same key. On
        // failure the flag stays set, so the stored notes remain and the next save tries again.
        if (!settings.keepUnreadable(key, unreadableName)) {
            platform::logLine(QStringLiteral("Stored notes could not be read nor kept; they are not replaced."));
            return;
        }
        m_keepStoredFirst = false;
    }
    Json list = Json::array();
    for (const EdgeNote &note : m_notes)
        list.push_back(note.encode());
    settings.setValue(key, json::dump(list));
}

} // namespace tarnbolt
