#pragma once

// Edge notes: the sticky notes on the right edge of the screen. The records,
// their colour palette and the one store that keeps them in the settings.

#include "util/json/Json.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace tarnbolt {

// One note. Two notes are equal when every field is, the edit time included.
struct EdgeNote {
    // One line of a checklist.
    struct Item {
        QUuid id = QUuid::createUuid();
        QString text;
        bool done = false;

        friend bool operator==(const Item &, const Item &) = default;
    };

    // A new, empty text note with a new id, colour 0, stamped now.
    EdgeNote();

    QUuid id;
    QString text;            // lines separated by line feeds
    qint64 colorIndex = 0;   // position in NotePalette::colors (taken modulo its size)
    bool isChecklist = false; // shown as `items` instead of `text`; both are kept
    QList<Item> items;
    QDateTime updatedAt;

    // The first non-empty line of the text (of the first item's text for a
    // checklist), untrimmed; "New note" when there is none.
    QString title() const;
    // Nothing worth keeping: the text is blank and so is every item.
    bool isEmpty() const;

    // {"id", "text", "colorIndex", "isChecklist", "items", "updatedAt"} in
    // this order; ids in upper-case text form, the date in seconds since
    // 1 January 2001. Decoding needs every key with its type; nothing when
    // one is missing, null or of another type.
    Json encode() const;
    static std::optional<EdgeNote> decode(const Json &value);

    friend bool operator==(const EdgeNote &, const EdgeNote &) = default;
};

namespace NotePalette {

struct Entry {
    QColor card; // the light shade: the card, a hovered tab
    QColor tab;  // the saturated shade: a tab at rest, dots, ticks
    QString name;
};

// Yellow, Pink, Blue, Green, Purple, Orange.
const QList<Entry> &colors();

// The first entry whose name equals `name` when both are lower-cased; none
// for any other text (no trimming, no partial match).
std::optional<int> index(const QString &name);

// A colour index as a position in `colors` (0 to 5), also for negative indices.
int wrapped(qint64 colorIndex);

} // namespace NotePalette

// The notes in strip order and whether the strip shows. The notes are kept
// as one JSON array under "tarnbolt.notes.v1", written on the main loop soon
// after each change (0.6 s after the last of a burst of edits); the strip's
// visibility under "tarnbolt.notesVisible.v2" at every assignment. Main thread only.
class NotesStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible WRITE setIsVisible NOTIFY isVisibleChanged)

public:
    static inline const QString key = QStringLiteral("tarnbolt.notes.v1");
    static inline const QString visibleKey = QStringLiteral("tarnbolt.notesVisible.v2");
    // Stored notes that could not be read (not data, not JSON, not a list of
    // notes) are kept byte for byte as "notes.unreadable.json" in the data
    // folder (numbered when one is there already) before the first save
    // replaces them; no save replaces them until that copy exists.
    static inline const QString unreadableName = QStringLiteral("notes");
    static constexpr int saveDelayMs = 600;
    // The most notes the store takes (more would not fit on the strip of a
    // full-height screen); `append` refuses the next one. Notes stored
    // earlier beyond it are kept.
    static constexpr qsizetype kMaxNotes = 40;
    // The most characters of a note's text, and of its items together, that
    // a note added by a request keeps.
    static constexpr qsizetype kMaxNoteCharacters = 20'000;
    static constexpr qsizetype kMaxNoteItems = 100;

    // Reads the notes and the visibility from the shared settings.
    explicit NotesStore(QObject *parent = nullptr);
    ~NotesStore() override;

    static NotesStore &shared();
    static std::unique_ptr<NotesStore> makeDefault();

    const QList<EdgeNote> &notes() const { return m_notes; }
    // Changes the list in memory; callers then ask for a save.
    void setNotes(const QList<EdgeNote> &notes);
    // Adds the note at the end; false (nothing changed) when the store is full.
    bool append(const EdgeNote &note);
    bool isFull() const { return m_notes.size() >= kMaxNotes; }

    bool isVisible() const { return m_isVisible; }
    void setIsVisible(bool visible);

    const std::optional<QUuid> &openNoteID() const { return m_openNoteID; }
    void setOpenNoteID(const std::optional<QUuid> &id);
    const std::optional<QUuid> &hoveredNoteID() const { return m_hoveredNoteID; }
    void setHoveredNoteID(const std::optional<QUuid> &id);
    const std::optional<QUuid> &focusNoteID() const { return m_focusNoteID; }
    void setFocusNoteID(const std::optional<QUuid> &id);

    // The first note with that id; none for no id or an unknown one.
    std::optional<EdgeNote> note(const std::optional<QUuid> &id) const;
    // Replaces the note with the same id, stamped now; saves after the delay.
    // Does nothing for a note that is no longer in the list.
    void update(const EdgeNote &note);
    // Removes the note (clearing the open note when it was that one); saves at once.
    void deleteNote(const QUuid &id);
    // Moves the note `by` places down the strip (up when negative), clamped
    // to the ends; saves at once when it moved.
    void move(const QUuid &id, qint64 by);
    // Closes the open note, deleting it when it is empty.
    void close();
    // Opens the note, or closes it when it is the open one; an empty note
    // that was open is deleted first.
    void toggle(const QUuid &id);
    // Schedules a save on the main loop, at once or after the delay, in place
    // of any save already scheduled. Even an immediate save runs on a later
    // turn of the loop, never inside the caller.
    void saveSoon(bool immediately);
    // Writes a scheduled save now; the application calls this as it quits so
    // that the last edits are not lost.
    void flush();

Q_SIGNALS:
    void notesChanged();
    void isVisibleChanged();
    void openNoteIDChanged();
    void hoveredNoteIDChanged();
    void focusNoteIDChanged();

private:
    void runSave();
    void save();

    QList<EdgeNote> m_notes;
    bool m_isVisible = false;
    std::optional<QUuid> m_openNoteID;
    std::optional<QUuid> m_hoveredNoteID;
    std::optional<QUuid> m_focusNoteID;
    quint64 m_saveGeneration = 0; // a scheduled save runs only while it is the latest
    bool m_savePending = false;
    bool m_keepStoredFirst = false; // the stored notes did not decode and are not kept yet
};

} // namespace tarnbolt
