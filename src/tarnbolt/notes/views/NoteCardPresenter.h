#pragma once

#include "tarnbolt/notes/Notes.h"

#include "util/time/RelativeTimeRefresh.h"

#include <QAbstractListModel>
#include <QColor>
#include <QObject>
#include <QTimer>
#include <QVariantList>

namespace tarnbolt {

// The checklist lines of the open note, for the card's rows.
class NoteItemsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, TextRole, DoneRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces every line (a conversion, a new line).
    void reset(const QList<EdgeNote::Item> &items);
    // One line's text or tick changed.
    void changed(int row, const EdgeNote::Item &item);

private:
    QList<EdgeNote::Item> m_items;
};

// The editor card of the one open note. It edits a working copy of the note
// taken when the card was made and hands every change to the store at once;
// the store stamps the edit time and saves after its delay. The delete
// button arms on a first click (for 2.5 s) and deletes on a second; an empty
// note goes at the first click.
class NoteCardPresenter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString noteId READ noteId CONSTANT)
    Q_PROPERTY(int colorIndex READ colorIndex NOTIFY noteChanged)
    Q_PROPERTY(bool isChecklist READ isChecklist NOTIFY noteChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(QColor cardColor READ cardColor NOTIFY noteChanged)
    Q_PROPERTY(QColor tabColor READ tabColor NOTIFY noteChanged)
    // "Edited 16 seconds ago", reckoned afresh every few seconds while the
    // card is open.
    Q_PROPERTY(QString footer READ footer NOTIFY footerChanged)
    Q_PROPERTY(bool confirmDelete READ confirmDelete NOTIFY confirmDeleteChanged)
    Q_PROPERTY(QObject *items READ items CONSTANT)
    // The six colour dots: {tab, name} in palette order.
    Q_PROPERTY(QVariantList palette READ palette CONSTANT)
public:
    static constexpr int kDisarmMs = 2500;
    static constexpr int kFocusDelayMs = 150;

    NoteCardPresenter(NotesStore &store, const EdgeNote &note, QObject *parent = nullptr);

    QString noteId() const;
    int colorIndex() const { return static_cast<int>(m_note.colorIndex); }
    bool isChecklist() const { return m_note.isChecklist; }
    QString text() const { return m_note.text; }
    QColor cardColor() const;
    QColor tabColor() const;
    QString footer() const;
    bool confirmDelete() const { return m_confirmDelete; }
    QObject *items() { return &m_items; }
    QVariantList palette() const;
    const EdgeNote &note() const { return m_note; }

    Q_INVOKABLE void setColor(int index);
    Q_INVOKABLE void toggleChecklist();
    Q_INVOKABLE void deleteClicked();
    Q_INVOKABLE void tuckAway();
    Q_INVOKABLE void setText(const QString &text);
    Q_INVOKABLE void setItemText(int row, const QString &text);
    Q_INVOKABLE void toggleItemDone(int row);
    // A new line below `row` (after the last line for -1, or on an empty list).
    Q_INVOKABLE void addItemAfter(int row);

signals:
    void noteChanged();
    void footerChanged();
    void textChanged();
    void confirmDeleteChanged();
    // The card moves the keyboard focus into a line's field or the text editor.
    void focusItemRequested(int row);
    void focusTextRequested();

private:
    void push();

    NotesStore &m_store;
    EdgeNote m_note;
    NoteItemsModel m_items;
    bool m_confirmDelete = false;
    QTimer m_disarm;
    RelativeTimeRefresh m_footerTime{[this] { emit footerChanged(); }};
};

} // namespace tarnbolt
