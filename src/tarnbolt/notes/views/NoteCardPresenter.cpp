/*
 * Backs the card of one open note with a working copy of it and a list model of its checklist
 * items. An edit changes m_note first, then the item model where its rows are affected, and ends
 * in push, which hands the whole note to the store. The model holds its own copy of the items, so
 * code that edits m_note.items has to update it as well, or the card shows old rows. Only the
 * footer reads the note back from the store.
 */
#include "tarnbolt/notes/views/NoteCardPresenter.h"

#include "tarnbolt/notes/NotesEdge.h"

#include "util/time/Clock.h"

#include <QPointer>

namespace tarnbolt {

int NoteItemsModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: Qt asks for the children of a valid index too, and a row has none.
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant NoteItemsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const EdgeNote::Item &item = m_items.at(index.row());
    switch (role) {
    case IdRole:
        return item.id.toString(QUuid::WithoutBraces);
    case TextRole:
        return item.text;
    case DoneRole:
        return item.done;
    default:
        return {};
    }
}

QHash<int, QByteArray> NoteItemsModel::roleNames() const
{
    // Views read the roles by these names, so renaming one here means renaming it in them.
    return {{IdRole, "itemId"}, {TextRole, "itemText"}, {DoneRole, "done"}};
}

void NoteItemsModel::reset(const QList<EdgeNote::Item> &items)
{
    // Replaces all rows, which makes views rebuild them. Needed when the number of rows changes;
    // `changed` below keeps the rows in place, and with them the field being typed in.
    beginResetModel();
    m_items = items;
    endResetModel();
}

void NoteItemsModel::changed(int row, const EdgeNote::Item &item)
{
    if (row < 0 || row >= m_items.size())
        return;
    m_items[row] = item;
    emit dataChanged(index(row), index(row));
}

// ---------------------------------------------------------------------------

NoteCardPresenter::NoteCardPresenter(NotesStore &store, const EdgeNote &note, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_note(note)
{
    // The card is open for the presenter's life.
    m_footerTime.setShown(true);
    m_items.reset(m_note.items);
    // The first click on delete arms the button; this timer disarms it after kDisarmMs, so that a
    // much later click asks again.
    m_disarm.setSingleShot(true);
    m_disarm.setInterval(kDisarmMs);
    connect(&m_disarm, &QTimer::timeout, this, [this] {
        m_confirmDelete = false;
        emit confirmDeleteChanged();
    });
    // A note opened for typing takes the keyboard focus a moment after its
    // card shows. The card is made as the note opens, before its opener asks
    // for the focus: it looks on the next turn of the event loop, when it shows.
    QPointer<NoteCardPresenter> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || self->m_store.focusNoteID() != self->m_note.id)
            return;
        // The request stays in the store during this delay, so a card destroyed meanwhile does not
        // use it up. A checklist gives the focus to its last item.
        QTimer::singleShot(kFocusDelayMs, self, [self] {
            if (!self)
                return;
            if (self->m_note.isChecklist) {
                if (!self->m_note.items.isEmpty())
                    emit self->focusItemRequested(static_cast<int>(self->m_note.items.size() - 1));
            } else {
                emit self->focusTextRequested();
            }
            // Cleared once served, so that a card made later for the same note does not take the
            // focus unasked.
            self->m_store.setFocusNoteID(std::nullopt);
        });
    });
}

QString NoteCardPresenter::noteId() const
{
    return m_note.id.toString(QUuid::WithoutBraces);
}

QColor NoteCardPresenter::cardColor() const
{
    return NotePalette::colors().at(NotePalette::wrapped(m_note.colorIndex)).card;
}

QColor NoteCardPresenter::tabColor() const
{
    return NotePalette::colors().at(NotePalette::wrapped(m_note.colorIndex)).tab;
}

QString NoteCardPresenter::footer() const
{
    // The store stamps the edit time: its copy says when the note was edited.
    const std::optional<EdgeNote> stored = m_store.note(m_note.id);
    return NoteEditing::footer(stored ? *stored : m_note, platform::Clock::shared().now());
}

QVariantList NoteCardPresenter::palette() const
{
    QVariantList entries;
    for (const NotePalette::Entry &entry : NotePalette::colors())
        entries.append(QVariantMap{{QStringLiteral("tab"), entry.tab}, {QStringLiteral("name"), entry.name}});
    return entries;
}

void NoteCardPresenter::push()
{
    // The store comes before the signals because footer() reads the edit time from it; the other
    // way round, the footer would still show the previous edit.
    m_store.update(m_note);
    emit noteChanged();
    emit footerChanged();
}

void NoteCardPresenter::setColor(int index)
{
    // Kept as given; cardColor and tabColor wrap it into the palette when they read it.
    m_note.colorIndex = index;
    push();
}

void NoteCardPresenter::toggleChecklist()
{
    // Each direction rebuilds only the form about to be shown, from the one just edited. Ticks,
    // ids and empty items do not survive the round trip: a ticked "milk", an empty item and "eggs"
    // become two lines of text, and switching back gives two new unticked items.
    if (m_note.isChecklist) {
        m_note.text = NoteEditing::checklistToText(m_note.items);
        m_note.isChecklist = false;
        emit textChanged();
    } else {
        m_note.items = NoteEditing::textToChecklist(m_note.text);
        m_note.isChecklist = true;
        m_items.reset(m_note.items);
    }
    push();
}

void NoteCardPresenter::deleteClicked()
{
    // An empty note skips the question, and a second click while armed falls through to the
    // deletion.
    if (!m_confirmDelete && !m_note.isEmpty()) {
        m_confirmDelete = true;
        emit confirmDeleteChanged();
        m_disarm.start();
        return;
    }
    m_store.deleteNote(m_note.id);
}

void NoteCardPresenter::tuckAway()
{
    m_store.close();
}

void NoteCardPresenter::setText(const QString &text)
{
    // A field that writes back the text it was just given stops here; otherwise it would stamp the
    // note as edited and schedule a save.
    if (text == m_note.text)
        return;
    m_note.text = text;
    emit textChanged();
    push();
}

void NoteCardPresenter::setItemText(int row, const QString &text)
{
    if (row < 0 || row >= m_note.items.size() || m_note.items.at(row).text == text)
        return;
    m_note.items[row].text = text;
    // Updates the one row in place, so that the field being typed in is not rebuilt with each
    // letter.
    m_items.changed(row, m_note.items.at(row));
    push();
}

void NoteCardPresenter::toggleItemDone(int row)
{
    if (row < 0 || row >= m_note.items.size())
        return;
    m_note.items[row].done = !m_note.items.at(row).done;
    m_items.changed(row, m_note.items.at(row));
    push();
}

void NoteCardPresenter::addItemAfter(int row)
{
    // Stays empty for a row outside the list, which makes insertItem add at the end.
    std::optional<QUuid> after;
    if (row >= 0 && row < m_note.items.size())
        after = m_note.items.at(row).id;
    const QUuid added = NoteEditing::insertItem(m_note.items, after);
    m_items.reset(m_note.items);
    push();
    // The new line's field takes the focus on the next pass of the event loop,
    // once its row exists.
    QPointer<NoteCardPresenter> self(this);
    QTimer::singleShot(0, this, [self, added] {
        if (!self)
            return;
        // Looks for the item by id, because its row may have moved or gone by the time this runs;
        // when it is gone, no focus is requested.
        for (qsizetype i = 0; i < self->m_note.items.size(); ++i) {
            if (self->m_note.items.at(i).id == added) {
                emit self->focusItemRequested(static_cast<int>(i));
                return;
            }
        }
    });
}

} // namespace tarnbolt
