// The rules of the notes strip: the panel's size and place, which tab the
// pointer is over, the card's checklist conversion, new lines, two-click
// delete and footer, and a note made by the plus tab.

#include "tarnbolt/notes/NotesEdge.h"
#include "tarnbolt/notes/views/NoteCardPresenter.h"
#include "tarnbolt/notes/views/NotesEdgeController.h"

#include "support/TestSupport.h"

#include "platform/settings/SettingsStore.h"
#include "util/Shared.h"
#include "util/time/Clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarnbolt {
namespace {

using namespace std::chrono_literals;
using NotesLayout::StripState;

EdgeNote textNote(const QString &text, qint64 color = 0)
{
    EdgeNote note;
    note.text = text;
    note.colorIndex = color;
    return note;
}

QStringList itemTexts(const QList<EdgeNote::Item> &items)
{
    QStringList list;
    for (const EdgeNote::Item &item : items)
        list.append(item.text);
    return list;
}

TEST(NotesLayoutRules, PanelSizeFollowsNotesOpenAndHover)
{
    struct Case {
        StripState state;
        QSizeF size;
    };
    const Case cases[] = {
        {{0, false, false}, {28, 38}},
        {{3, false, false}, {28, 158}},
        {{3, true, false}, {316, 296}},
        {{3, false, true}, {152, 158}},
        {{3, true, true}, {440, 296}},
        {{8, false, false}, {28, 8 * 40 + 22 + 16}},
        {{9, false, false}, {28, 263}},
        {{12, true, false}, {316, 12 * 25 + 22 + 36}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state.noteCount);
        EXPECT_EQ(NotesLayout::size(c.state), c.size);
    }
    EXPECT_EQ(NotesLayout::tabHeight(8), 34);
    EXPECT_EQ(NotesLayout::tabHeight(9), 22);
    EXPECT_EQ(NotesLayout::gap(9), 3);
}

TEST(NotesLayoutRules, PanelSitsBelowTheBubbleFlushRightAndStaysOnScreen)
{
    const QRectF visible(0, 30, 1280, 738); // a 1280 × 768 screen with a 30 high bar on top
    const QRectF bubble(600, 400, 46, 46);
    // Below the bubble, 10 under its bottom, flush with the right edge.
    EXPECT_EQ(NotesLayout::panelFrame(visible, NotesLayout::panelTop(bubble, visible, 158), {28, 158}),
              QRectF(1252, 456, 28, 158));
    // Too low: lifted so that its bottom is 8 above the visible bottom.
    const QRectF low(600, 700, 46, 46);
    EXPECT_EQ(NotesLayout::panelTop(low, visible, 158), 768 - 8 - 158);
    // Taller than the screen: the top stays 8 below the visible top.
    EXPECT_EQ(NotesLayout::panelTop(low, visible, 900), 38);
    EXPECT_EQ(NotesLayout::panelTop(QRectF(600, -100, 46, 46), visible, 158), 38);
}

TEST(NotesLayoutRules, TheTabUnderThePointer)
{
    const QRectF frame(1252, 456, 28, 158); // three notes, nothing hovered
    struct Case {
        QPointF pointer;
        qsizetype notes;
        bool hovered;
        std::optional<qsizetype> row;
    };
    const Case cases[] = {
        {{1270, 456 + 8 + 1}, 3, false, 0},
        {{1270, 456 + 4}, 3, false, std::nullopt},     // the top margin
        {{1270, 456 + 8 + 39}, 3, false, 0},           // the gap belongs to the tab above
        {{1270, 456 + 8 + 40}, 3, false, 1},
        {{1270, 456 + 8 + 120 + 5}, 3, false, std::nullopt}, // the plus tab
        {{1254, 456 + 8 + 1}, 3, false, 0},
        {{1253, 456 + 8 + 1}, 3, false, std::nullopt}, // more than 26 left of the edge
        {{1200, 456 + 8 + 1}, 3, false, std::nullopt}, // outside the frame
        {{1270, 456 + 8 + 25}, 10, false, 1},          // compact pitch
        {{1300, 456 + 8 + 1}, 3, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pointer.y());
        EXPECT_EQ(NotesLayout::hoveredRow(c.pointer, frame, c.notes, c.hovered), c.row);
    }
    // While the strip is widened the hit region is the right-most 152; with
    // only the open note's tab hovered it is not (the card to its left keeps
    // its place under the pointer).
    const QRectF wide(1128, 456, 152, 158);
    EXPECT_EQ(NotesLayout::hoveredRow({1130, 456 + 50}, wide, 3, true), 1);
    EXPECT_EQ(NotesLayout::hoveredRow({1130, 456 + 50}, wide, 3, false), std::nullopt);
}

TEST(NoteEditingRules, TextToChecklistRemovesOneMarkerPerLine)
{
    struct Case {
        const char *text;
        QStringList items;
    };
    const Case cases[] = {
        {"", {""}},
        {"  - [x] word", {"[x] word"}},
        {"[x] word", {"word"}},
        {"[X] word", {"[X] word"}},
        {"-", {""}},
        {"- milk\n\n* eggs\n• bread\n☐ jam\n☑ tea\n[ ] a\n[] b\n[x]c", {"milk", "eggs", "bread", "jam", "tea", "a", "b", "c"}},
        {"  plain  \n\t\n- ", {"plain"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QList<EdgeNote::Item> items = NoteEditing::textToChecklist(QString::fromUtf8(c.text));
        EXPECT_EQ(itemTexts(items), c.items);
        EXPECT_TRUE(std::none_of(items.begin(), items.end(), [](const EdgeNote::Item &item) { return item.done; }));
    }
    const QList<EdgeNote::Item> items{{QUuid::createUuid(), "a", true}, {QUuid::createUuid(), "", false},
                                      {QUuid::createUuid(), " ", false}};
    EXPECT_EQ(NoteEditing::checklistToText(items), QStringLiteral("a\n "));
}

TEST(NoteEditingRules, NewLinesGoBelowTheGivenLineOrAtTheEnd)
{
    QList<EdgeNote::Item> items{{QUuid::createUuid(), "a", false}, {QUuid::createUuid(), "b", false}};
    const QUuid middle = NoteEditing::insertItem(items, items[0].id);
    EXPECT_EQ(items[1].id, middle);
    const QUuid last = NoteEditing::insertItem(items, std::nullopt);
    EXPECT_EQ(items.last().id, last);
    const QUuid unknown = NoteEditing::insertItem(items, QUuid::createUuid());
    EXPECT_EQ(items.last().id, unknown);
    EXPECT_EQ(items.size(), 5);
}

class NotesStoreFixture : public ::testing::Test {
protected:
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
    NotesStore store;
};

TEST_F(NotesStoreFixture, ThePlusTabAddsAnOpenFocusedNoteInTheNextColour)
{
    EXPECT_EQ(NoteEditing::nextColorIndex(store.notes()), 0);
    const QUuid first = NoteEditing::addFromTab(store);
    EXPECT_EQ(store.notes().last().colorIndex, 0);
    EXPECT_EQ(store.openNoteID(), first);
    EXPECT_EQ(store.focusNoteID(), first);
    // Saved at once.
    EXPECT_TRUE(test::waitUntil([] { return platform::SettingsStore::shared().contains(NotesStore::key); }));

    // Two quick clicks: two notes, the first stays although it is empty.
    const QUuid second = NoteEditing::addFromTab(store);
    EXPECT_EQ(store.notes().size(), 2);
    EXPECT_EQ(store.openNoteID(), second);
    EXPECT_EQ(store.notes().last().colorIndex, 1);

    EdgeNote recoloured = store.notes().last();
    recoloured.colorIndex = 5;
    store.update(recoloured);
    NoteEditing::addFromTab(store);
    EXPECT_EQ(store.notes().last().colorIndex, 0);
    recoloured = store.notes().last();
    recoloured.colorIndex = 2;
    store.update(recoloured);
    EXPECT_EQ(NoteEditing::nextColorIndex(store.notes()), 3);
}

TEST_F(NotesStoreFixture, TheCardDeletesOnASecondClickWithinTwoAndAHalfSeconds)
{
    store.append(textNote(QStringLiteral("keep me")));
    store.append(textNote(QStringLiteral(" \n ")));
    const EdgeNote full = store.notes().at(0);
    const EdgeNote empty = store.notes().at(1);

    {
        NoteCardPresenter card(store, empty);
        card.deleteClicked(); // empty: gone at the first click
        EXPECT_FALSE(store.note(empty.id));
    }

    store.setOpenNoteID(full.id);
    NoteCardPresenter card(store, full);
    card.deleteClicked();
    EXPECT_TRUE(card.confirmDelete());
    EXPECT_TRUE(store.note(full.id));
    // Not clicked again: disarmed after 2.5 s; the next click only arms it.
    ASSERT_TRUE(test::waitUntil([&] { return !card.confirmDelete(); }, 5s));
    card.deleteClicked();
    EXPECT_TRUE(store.note(full.id));
    card.deleteClicked();
    EXPECT_FALSE(store.note(full.id));
    EXPECT_EQ(store.openNoteID(), std::nullopt);
}

TEST_F(NotesStoreFixture, TheCardConvertsPushesEditsAndCountsDoneItems)
{
    store.append(textNote(QStringLiteral("- milk\n- eggs")));
    const QUuid id = store.notes().first().id;
    const QDateTime opened = store.notes().first().updatedAt;
    NoteCardPresenter card(store, store.notes().first());
    static_cast<platform::FakeClock &>(*clock).advance(3min);

    card.toggleChecklist();
    ASSERT_TRUE(store.note(id)->isChecklist);
    EXPECT_EQ(itemTexts(store.note(id)->items), (QStringList{"milk", "eggs"}));
    EXPECT_EQ(store.note(id)->text, QStringLiteral("- milk\n- eggs")); // the text stays in the note
    EXPECT_GT(store.note(id)->updatedAt, opened);

    QSignalSpy focus(&card, &NoteCardPresenter::focusItemRequested);
    card.addItemAfter(0);
    ASSERT_TRUE(focus.wait(2000));
    EXPECT_EQ(focus.first().first().toInt(), 1);
    card.setItemText(1, QStringLiteral("bread"));
    card.toggleItemDone(0);
    card.toggleItemDone(2);
    EXPECT_EQ(itemTexts(store.note(id)->items), (QStringList{"milk", "bread", "eggs"}));
    EXPECT_EQ(card.footer(), QStringLiteral("2 of 3 done"));

    card.toggleChecklist();
    EXPECT_EQ(store.note(id)->text, QStringLiteral("milk\nbread\neggs"));
    // The footer says when the note was last edited, as the store stamped it:
    // turning the checklist back into text was an edit just now.
    EXPECT_EQ(card.footer(), QStringLiteral("Edited now"));
}

TEST_F(NotesStoreFixture, ANoteOpenedForTypingTakesTheFocusOnce)
{
    const QUuid id = NoteEditing::addFromTab(store);
    NoteCardPresenter card(store, *store.note(id));
    QSignalSpy text(&card, &NoteCardPresenter::focusTextRequested);
    ASSERT_TRUE(text.wait(2000));
    EXPECT_EQ(store.focusNoteID(), std::nullopt);

    // A note opened by its tab does not.
    card.setText(QStringLiteral("kept"));
    store.close();
    store.toggle(id);
    ASSERT_TRUE(store.note(id));
    NoteCardPresenter other(store, *store.note(id));
    QSignalSpy none(&other, &NoteCardPresenter::focusTextRequested);
    EXPECT_FALSE(none.wait(400));
}

TEST(NoteEditingRules, RelativeDates)
{
    const QDateTime now(QDate(2026, 5, 1), QTime(12, 0), QTimeZone::utc());
    const std::pair<qint64, const char *> cases[] = {
        {0, "now"}, {1, "1 second ago"}, {45, "45 seconds ago"}, {60, "1 minute ago"},
        {7200, "2 hours ago"}, {86400, "yesterday"}, {3 * 86400, "3 days ago"}, {7 * 86400, "last week"},
        {-7200, "in 2 hours"}, {-86400, "tomorrow"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(NoteEditing::relativeDate(now.addSecs(-seconds), now), QString::fromUtf8(text)) << seconds;
}

} // namespace
} // namespace tarnbolt
