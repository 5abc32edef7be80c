#pragma once

// The rules of the notes strip on the right screen edge: the panel's size
// and place, which tab the pointer is over, and the note card's editing
// (checklist conversion, new items, the footer, a new note from the plus tab).
// Geometry is in desktop coordinates: origin at the top left, y down.

#include "tarnbolt/notes/Notes.h"

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarnbolt {

namespace NotesLayout {

// More than 8 notes make the strip compact: lower tabs, smaller gaps.
bool compact(qsizetype noteCount);
qreal tabHeight(qsizetype noteCount);  // 34, compact 22
qreal gap(qsizetype noteCount);        // 6, compact 3
qreal rowPitch(qsizetype noteCount);   // tab height plus gap: 40 or 25
constexpr qreal kAddTabHeight = 22;
constexpr qreal kMargin = 8;           // above and below the strip
constexpr qreal kCardWidth = 270;
constexpr qreal kCardHeight = 260;
constexpr qreal kCardGap = 10;         // between card and strip, and left of the card

// What the size depends on.
struct StripState {
    qsizetype noteCount = 0;
    bool open = false;           // a note is open
    bool hoveringOther = false;  // a tab other than the open note's is hovered
};
StripState stateOf(const NotesStore &store);

// The panel's size: the strip alone, or the strip with the open note's card.
QSizeF size(const StripState &state);
inline QSizeF size(const NotesStore &store) { return size(stateOf(store)); }

// The panel's top edge: 10 below the anchor (the bubble), lifted so that its
// bottom stays 8 above the visible frame's bottom, and lowered to 8 below the
// visible frame's top, which wins when the panel is too tall for both.
qreal panelTop(const QRectF &anchor, const QRectF &visible, qreal height);
// The panel's frame: flush with the visible frame's right edge.
QRectF panelFrame(const QRectF &visible, qreal top, const QSizeF &size);

// The position in `notes` of the tab under `pointer`, for a panel at `frame`
// holding `noteCount` notes; none over the top margin, the plus tab, below it
// or left of the hit width: 152 while the strip is widened (a tab other than
// the open note's is hovered), else 26. While a card is open and its own tab
// is hovered the hit width stays 26, so the pointer moving onto the card (to
// its trash button, say) never hovers another tab and the card and its tab
// keep their place under it.
std::optional<qsizetype> hoveredRow(const QPointF &pointer, const QRectF &frame, qsizetype noteCount,
                                    bool stripWidened);

// The width of the tab column: 150 while a tab other than the open note's is
// hovered, else 26.
qreal stripWidth(const StripState &state);

// Where the strip draws (panel coordinates), the rest of the panel being
// see-through: each tab, the plus tab and the open note's card.
struct Drawn {
    QList<QRectF> tabs;
    QRectF addTab;
    std::optional<QRectF> card;
};
Drawn drawn(const NotesStore &store, const QSizeF &panelSize, bool addTabHovered);

} // namespace NotesLayout

namespace NoteEditing {

// The items' texts in order, empty ones left out, one per line.
QString checklistToText(const QList<EdgeNote::Item> &items);
// One item per line that is not empty once trimmed and rid of one leading
// marker (- * • ☐ ☑ or a box "[ ]", "[x]", "[]"); none ticked. A text
// without such a line gives one empty item.
QList<EdgeNote::Item> textToChecklist(const QString &text);
// Inserts a new empty item after the item `after` (at the end without one,
// or when no item has it); answers the new item's id.
QUuid insertItem(QList<EdgeNote::Item> &items, const std::optional<QUuid> &after);

// The colour of the next new note: the last note's plus one, modulo six; 0
// for the first.
qint64 nextColorIndex(const QList<EdgeNote> &notes);
// The plus tab: appends an empty text note in the next colour, saves at
// once, opens it and asks for the keyboard focus in it. Answers its id; a
// null id (and nothing added) when the store is full.
QUuid addFromTab(NotesStore &store);

// "2 of 5 done" for a checklist, "Edited " and the relative date otherwise.
QString footer(const EdgeNote &note, const QDateTime &now);
// A date relative to now in words: "now", "5 minutes ago", "yesterday",
// "in 2 hours", "last week" ...
QString relativeDate(const QDateTime &date, const QDateTime &now);

} // namespace NoteEditing

} // namespace tarnbolt
