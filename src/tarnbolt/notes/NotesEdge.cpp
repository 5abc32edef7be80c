/*
 * Works out where the notes strip, its tabs and the open card lie, and carries out the edits
 * behind the card and the plus tab. The layout half is plain arithmetic: stateOf reduces the store
 * to a few facts, size and stripWidth turn them into a panel, and hoveredRow maps a pointer back
 * to a row. It has to use the same rowPitch and top margin as drawn, or the tab that reacts is not
 * the one under the pointer. The editing half works on the values it is given, and addFromTab
 * alone changes the store.
 */
#include "tarnbolt/notes/NotesEdge.h"

#include "util/time/Clock.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tarnbolt {

namespace NotesLayout {

namespace {

constexpr qreal kStripWidth = 26;
constexpr qreal kHoveredStripWidth = 150;
constexpr qreal kOpenTabWidth = 14;
constexpr qreal kRestingTabWidth = 9;
constexpr qreal kAddTabWidth = 16;
constexpr qreal kAddTabHoveredWidth = 26;

} // namespace

bool compact(qsizetype noteCount)
{
    return noteCount > 8;
}

qreal tabHeight(qsizetype noteCount)
{
    return compact(noteCount) ? 22 : 34;
}

qreal gap(qsizetype noteCount)
{
    return compact(noteCount) ? 3 : 6;
}

qreal rowPitch(qsizetype noteCount)
{
    return tabHeight(noteCount) + gap(noteCount);
}

StripState stateOf(const NotesStore &store)
{
    StripState state;
    state.noteCount = store.notes().size();
    state.open = store.openNoteID().has_value();
    // With no note open, a hovered tab counts as another one, because its id differs from the
    // empty optional. Hovering the open note's own tab leaves the strip narrow.
    state.hoveringOther = store.hoveredNoteID().has_value() && store.hoveredNoteID() != store.openNoteID();
    return state;
}

qreal stripWidth(const StripState &state)
{
    return state.hoveringOther ? kHoveredStripWidth : kStripWidth;
}

QSizeF size(const StripState &state)
{
    const qreal strip = stripWidth(state);
    // Each row includes its gap, so the last gap separates the last tab from the plus tab. Eight
    // notes take 8 * 40 + 22 = 342, nine only 9 * 25 + 22 = 247, because the ninth makes the strip
    // compact.
    const qreal list = static_cast<qreal>(state.noteCount) * rowPitch(state.noteCount) + kAddTabHeight;
    if (!state.open)
        return {strip + 2, list + 2 * kMargin};
    // The card sets a minimum height of 260 + 36 = 296; a longer list takes over, as ten notes do
    // with 272 + 36 = 308. The width is 26 + 270 + 20 = 316 while the strip is narrow.
    return {strip + kCardWidth + 2 * kCardGap, std::max(list, kCardHeight) + 36};
}

qreal panelTop(const QRectF &anchor, const QRectF &visible, qreal height)
{
    qreal top = anchor.bottom() + 10;
    if (top + height > visible.bottom() - kMargin)
        top = visible.bottom() - kMargin - height;
    // This check has to follow the lift above, which can push the top off the screen: a panel 400
    // high in a frame from 0 to 300 is lifted to -108, then set to 8.
    if (top < visible.top() + kMargin)
        top = visible.top() + kMargin;
    return top;
}

QRectF panelFrame(const QRectF &visible, qreal top, const QSizeF &size)
{
    return {visible.right() - size.width(), top, size.width(), size.height()};
}

std::optional<qsizetype> hoveredRow(const QPointF &pointer, const QRectF &frame, qsizetype noteCount,
                                    bool stripWidened)
{
    // Half-open on the right and bottom: the frame's last pixel row and column belong to it.
    if (pointer.x() < frame.left() || pointer.x() >= frame.right() || pointer.y() < frame.top()
        || pointer.y() >= frame.bottom())
        return std::nullopt;
    const qreal y = pointer.y() - frame.top() - kMargin;
    const qreal hitWidth = stripWidened ? 152 : 26;
    if (y < 0 || pointer.x() < frame.right() - hitWidth)
        return std::nullopt;
    // The gap below a tab belongs to its row, so the hover does not drop out between two tabs.
    // With three notes, y = 85 gives floor(85 / 40) = 2, the third tab, while y = 125 gives 3,
    // which is the plus tab and no row.
    const auto row = static_cast<qsizetype>(std::floor(y / rowPitch(noteCount)));
    if (row < 0 || row >= noteCount)
        return std::nullopt;
    return row;
}

Drawn drawn(const NotesStore &store, const QSizeF &panelSize, bool addTabHovered)
{
    const QList<EdgeNote> &notes = store.notes();
    const qsizetype n = notes.size();
    const qreal right = panelSize.width();
    Drawn result;
    for (qsizetype i = 0; i < n; ++i) {
        const bool open = store.openNoteID() == notes.at(i).id;
        const bool hovered = store.hoveredNoteID() == notes.at(i).id;
        // Open is tested before hovered, so the open note's tab keeps its 14 under the pointer and
        // does not slide out beneath the card.
        const qreal width = open ? kOpenTabWidth : hovered ? kHoveredStripWidth : kRestingTabWidth;
        result.tabs.append(QRectF(right - width, kMargin + i * rowPitch(n), width, tabHeight(n)));
    }
    const qreal addWidth = addTabHovered ? kAddTabHoveredWidth : kAddTabWidth;
    result.addTab = QRectF(right - addWidth, kMargin + n * rowPitch(n), addWidth, kAddTabHeight);
    // Looks the note up instead of testing the id, so an open id without a note in the store draws
    // no card. In a panel 316 wide the card starts at 316 - 26 - 10 - 270 = 10, which leaves the
    // gap on its left.
    if (store.note(store.openNoteID()))
        result.card = QRectF(right - stripWidth(stateOf(store)) - kCardGap - kCardWidth, kMargin, kCardWidth,
                             kCardHeight);
    return result;
}

} // namespace NotesLayout

namespace NoteEditing {

QString checklistToText(const QList<EdgeNote::Item> &items)
{
    QStringList lines;
    for (const EdgeNote::Item &item : items) {
        if (!item.text.isEmpty())
            lines.append(item.text);
    }
    return lines.join(u'\n');
}

namespace {

QString trimSpacesAndTabs(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && (text.at(first) == u' ' || text.at(first) == u'\t'))
        ++first;
    while (last > first && (text.at(last - 1) == u' ' || text.at(last - 1) == u'\t'))
        --last;
    return text.mid(first, last - first);
}

} // namespace

QList<EdgeNote::Item> textToChecklist(const QString &text)
{
    // Anchored at the start and applied once per line, so "- [x] milk" becomes "[x] milk".
    static const QRegularExpression marker(QStringLiteral("^([-*•☐☑]|\\[ ?x?\\])\\s*"));
    QList<EdgeNote::Item> items;
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
        QString trimmed = trimSpacesAndTabs(line);
        const QRegularExpressionMatch match = marker.match(trimmed);
        if (match.hasMatch())
            trimmed.remove(0, match.capturedLength());
        if (trimmed.isEmpty())
            continue;
        items.append(EdgeNote::Item{QUuid::createUuid(), trimmed, false});
    }
    // Leaves at least one item, so that a checklist made from a blank text still has a row to type
    // in.
    if (items.isEmpty())
        items.append(EdgeNote::Item{QUuid::createUuid(), QString(), false});
    return items;
}

QUuid insertItem(QList<EdgeNote::Item> &items, const std::optional<QUuid> &after)
{
    EdgeNote::Item item{QUuid::createUuid(), QString(), false};
    const QUuid id = item.id;
    const auto found = after ? std::find_if(items.begin(), items.end(),
                                            [&](const EdgeNote::Item &candidate) { return candidate.id == *after; })
                             : items.end();
    // The end iterator stands both for no id given and for an id that no item has.
    if (found == items.end())
        items.append(item);
    else
        items.insert(found + 1, item);
    return id;
}

qint64 nextColorIndex(const QList<EdgeNote> &notes)
{
    if (notes.isEmpty())
        return 0;
    // Follows the last note in the strip, not the one made last, so moving notes changes the next
    // colour. After colour 5 comes 6, wrapped to 0.
    return NotePalette::wrapped(notes.last().colorIndex + 1);
}

QUuid addFromTab(NotesStore &store)
{
    EdgeNote note;
    note.colorIndex = nextColorIndex(store.notes());
    note.updatedAt = platform::Clock::shared().now();
    // Nothing else has been touched yet, so a refusal leaves the open note and the focus as they
    // were.
    if (!store.append(note))
        return QUuid();
    store.saveSoon(true);
    store.setOpenNoteID(note.id);
    store.setFocusNoteID(note.id);
    return note.id;
}

QString footer(const EdgeNote &note, const QDateTime &now)
{
    if (note.isChecklist) {
        const auto done = std::count_if(note.items.begin(), note.items.end(),
                                        [](const EdgeNote::Item &item) { return item.done; });
        return QString::number(done) + QStringLiteral(" of ") + QString::number(note.items.size())
            + QStringLiteral(" done");
    }
    return QStringLiteral("Edited ") + relativeDate(note.updatedAt, now);
}

QString relativeDate(const QDateTime &date, const QDateTime &now)
{
    const qint64 seconds = date.secsTo(now);
    const bool past = seconds >= 0;
    const qint64 s = std::llabs(seconds);
    struct Unit {
        qint64 length;
        const char *name;
        const char *last;
        const char *next;
    };
    // Ordered from longest to shortest, since the first unit that fits is used. Months and years
    // are fixed at 30 and 365 days, and counts are cut, not rounded: 13 days ago is "last week",
    // 90 minutes ago "1 hour ago".
    static const Unit units[] = {
        {365 * 86400, "year", "last year", "next year"},
        {30 * 86400, "month", "last month", "next month"},
        {7 * 86400, "week", "last week", "next week"},
        {86400, "day", "yesterday", "tomorrow"},
        {3600, "hour", nullptr, nullptr},
        {60, "minute", nullptr, nullptr},
        {1, "second", nullptr, nullptr},
    };
    if (s < 1)
        return QStringLiteral("now");
    for (const Unit &unit : units) {
        if (s < unit.length)
            continue;
        const qint64 count = s / unit.length;
        // Goes by elapsed time, not by the calendar: 23 hours ago reads "23 hours ago" even when
        // midnight lies between, and 36 hours ago reads "yesterday".
        if (count == 1 && unit.last)
            return QString::fromLatin1(past ? unit.last : unit.next);
        const QString amount = QString::number(count) + u' ' + QString::fromLatin1(unit.name)
            + (count == 1 ? QString() : QStringLiteral("s"));
        return past ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
    }
    return QStringLiteral("now");
}

} // namespace NoteEditing

} // namespace tarnbolt
