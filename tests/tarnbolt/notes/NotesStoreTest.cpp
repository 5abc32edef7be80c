// Edge notes: the records with their title, emptiness, palette and JSON form,
// and the store with its delayed and immediate saves.

#include "tarnbolt/notes/Notes.h"
#include "tarnbolt/notes/views/NotesEdgeController.h"
#include "support/TestSupport.h"

#include "util/Shared.h"
#include "util/datafiles/DataFile.h"
#include "platform/lifecycle/QuitOnSignals.h"
#include "util/paths/AppPaths.h"
#include "platform/settings/JsonSettingsStore.h"
#include "platform/settings/SettingsStore.h"
#include "util/time/Clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>

#include <unistd.h>

#include <gtest/gtest.h>

namespace tarnbolt {
namespace {

using namespace std::chrono_literals;
using platform::FakeClock;
using platform::MemorySettingsStore;
using platform::SettingsStore;
using platform::SharedOverride;

// Checks note records first, then the store that holds them. Most store tests swap in a memory
// settings store and a hand-driven clock, make edits through the store, turn the event loop so
// that due saves run, and compare the JSON left in the settings with what was edited. Saves are
// asynchronous, so a check of the stored value needs a turn or a flush before it. Later tests
// replace single pieces with real ones: a settings file on disk, a SIGTERM sent to this process,
// and the strip presenter listening to the store.
EdgeNote textNote(const QString &text)
{
    EdgeNote note;
    note.text = text;
    return note;
}

// Leaves the note's own text empty, so whatever a test reads from the result comes from the items.
// Items get fresh ids and start as not done.
EdgeNote checklist(const QStringList &texts)
{
    EdgeNote note;
    note.isChecklist = true;
    for (const QString &text : texts)
        note.items.append(EdgeNote::Item{QUuid::createUuid(), text, false});
    return note;
}

// ---------------------------------------------------------------------------
// Records

TEST(EdgeNoteRecord, TitleIsTheFirstNonEmptyLineUntrimmed)
{
    struct Case {
        EdgeNote note;
        const char *title;
    };
    // A line with only a space counts as non-empty, so " \nx" gives " ". For a checklist only the
    // first item matters: {"", "word"} falls back to "New note" although the second item has text,
    // and "Milk\nEggs" gives its first line.
    const Case cases[] = {
        {textNote("\n\nword\nsecond"), "word"},
        {textNote("\n\n\n"), "New note"},
        {EdgeNote(), "New note"},
        {textNote(" \nx"), " "},
        {checklist({"", "word"}), "New note"},
        {checklist({"Milk\nEggs", "Bread"}), "Milk"},
        {checklist({}), "New note"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.note.title(), QString::fromUtf8(c.title));
    }
    // With isChecklist set the title comes from the items alone; the text is still in the note but
    // does not show.
    EdgeNote hidden = textNote("kept words");
    hidden.isChecklist = true;
    EXPECT_EQ(hidden.title(), QStringLiteral("New note"));
}

TEST(EdgeNoteRecord, EmptinessLooksAtTextAndEveryItem)
{
    EXPECT_TRUE(textNote(" \n\t ").isEmpty());
    EXPECT_TRUE(checklist({" "}).isEmpty());
    // Items are judged more narrowly than the text: newlines and tabs alone leave a text empty,
    // while an item holding a newline counts as content.
    EXPECT_FALSE(checklist({"\n"}).isEmpty());
    // Text hidden behind a checklist still counts. Closing an empty note deletes it, so without
    // this rule a note with hidden words would be lost on close.
    EdgeNote hidden = checklist({""});
    hidden.text = QStringLiteral("words");
    EXPECT_FALSE(hidden.isEmpty());
    EXPECT_TRUE(EdgeNote().isEmpty());
}

TEST(NotePaletteColors, SixNamedEntriesAndLookupByName)
{
    const QList<NotePalette::Entry> &colors = NotePalette::colors();
    ASSERT_EQ(colors.size(), 6);
    const QStringList names{"Yellow", "Pink", "Blue", "Green", "Purple", "Orange"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(colors[i].name, names[i]);
    EXPECT_EQ(colors[2].tab, QColor::fromRgbF(0.3f, 0.6f, 0.95f));
    EXPECT_EQ(colors[0].card, QColor::fromRgbF(1.0f, 0.95f, 0.7f));

    // The lookup ignores case but needs the whole name: a leading space or a missing last letter
    // finds nothing.
    for (const char *name : {"PURPLE", "purple", "Purple"})
        EXPECT_EQ(NotePalette::index(QString::fromUtf8(name)), 4) << name;
    for (const char *name : {"Teal", " Blue", "", "Blu"})
        EXPECT_EQ(NotePalette::index(QString::fromUtf8(name)), std::nullopt) << name;
    // With six colours 7 wraps to 1. The built-in remainder of -1 is -1 in C++, so negative
    // indexes need the extra step that brings them to 5.
    EXPECT_EQ(NotePalette::wrapped(7), 1);
    EXPECT_EQ(NotePalette::wrapped(-1), 5);
}

TEST(EdgeNoteRecord, JsonFormRoundTripsAndIsStrict)
{
    EdgeNote note = checklist({"a", "b"});
    note.text = QStringLiteral("hidden text");
    note.colorIndex = 3;
    note.items[1].done = true;
    // A quarter second is exact both as a double and as 250 ms, so the date can come back equal
    // after the round trip.
    note.updatedAt = platform::DataFile::fromReferenceSeconds(789000000.25);

    const Json encoded = note.encode();
    // Collected in iteration order and compared as a vector, so the order of the keys is part of
    // the check. It is not alphabetical, so the JSON type has to keep insertion order.
    std::vector<std::string> keys;
    for (auto it = encoded.begin(); it != encoded.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "text", "colorIndex", "isChecklist", "items", "updatedAt"}));
    EXPECT_EQ(encoded["id"].get<std::string>(), note.id.toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_DOUBLE_EQ(encoded["updatedAt"].get<double>(), 789000000.25);
    EXPECT_EQ(encoded["items"][0].begin().key(), "id");
    EXPECT_EQ(EdgeNote::decode(encoded), note);

    // Each pass removes one key from a fresh copy; a missing field makes the whole decode fail
    // instead of getting a default.
    for (const char *broken : {"updatedAt", "items", "id"}) {
        Json missing = encoded;
        missing.erase(broken);
        EXPECT_EQ(EdgeNote::decode(missing), std::nullopt) << broken;
    }
    // A number written as text is refused, not converted.
    Json wrongType = encoded;
    wrongType["colorIndex"] = "3";
    EXPECT_EQ(EdgeNote::decode(wrongType), std::nullopt);
    Json nullText = encoded;
    nullText["text"] = nullptr;
    EXPECT_EQ(EdgeNote::decode(nullText), std::nullopt);
    // One item without its done flag is enough to refuse the whole note.
    Json badItem = encoded;
    badItem["items"][0].erase("done");
    EXPECT_EQ(EdgeNote::decode(badItem), std::nullopt);
    // Unknown keys are the one tolerated difference: they are skipped, and the decoded note equals
    // the original.
    Json extra = encoded;
    extra["future"] = 1;
    EXPECT_EQ(EdgeNote::decode(extra), note);
}

// ---------------------------------------------------------------------------
// Store

class NotesStoreTest : public ::testing::Test {
protected:
    // Counts writes of the notes key only, so saving the visibility does not disturb the count.
    // The member initialisers have run by now, so the settings override is already in place.
    NotesStoreTest()
    {
        QObject::connect(&*settings, &SettingsStore::changed, [this](const QString &key) {
            if (key == NotesStore::key)
                ++noteWrites;
        });
    }

    // Lets the main loop run the saves that are due.
    static void turn()
    {
        // The second pass picks up anything the first one left queued.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Reads what was really written, not what the store holds in memory. Nothing written yet gives
    // an empty list; otherwise the value must be a JSON array of notes that each have a text.
    QStringList storedTexts() const
    {
        QStringList texts;
        const auto data = settings->dataValue(NotesStore::key);
        if (!data)
            return texts;
        const std::optional<Json> list = json::parse(*data);
        for (const Json &element : *list)
            texts.append(*json::string(element, "text"));
        return texts;
    }

    // The returned copy has the same id as the stored note. Changing it does nothing to the store
    // until it is passed to update().
    EdgeNote add(NotesStore &store, const QString &text)
    {
        EdgeNote note = textNote(text);
        store.append(note);
        return note;
    }

    // Being fixture members, the overrides exist before a test body makes its store and outlive
    // it, so the store loads from and saves to this memory store.
    SharedOverride<SettingsStore> settings{std::make_unique<MemorySettingsStore>()};
    // Time moves only through advance(), which lets the tests check a delay to the millisecond.
    SharedOverride<platform::Clock> clock{std::make_unique<FakeClock>()};
    int noteWrites = 0;
};

TEST_F(NotesStoreTest, ABurstOfEditsIsWrittenOnceAfterTheLastOne)
{
    NotesStore store;
    EdgeNote note = add(store, QStringLiteral("a"));
    auto &fake = static_cast<FakeClock &>(*clock);
    // Each update restarts the 600 ms delay, and each pass advances only 500 ms, so no save falls
    // due. The last edit is at 4500 ms and the loop ends at 5000 ms, which puts the save at 5100
    // ms.
    for (int i = 0; i < 10; ++i) {
        note.text = QStringLiteral("text %1").arg(i);
        store.update(note);
        fake.advance(500ms);
        turn();
    }
    EXPECT_EQ(noteWrites, 0);
    // 500 + 99 = 599 ms since the last edit, one short of the delay.
    fake.advance(99ms);
    turn();
    EXPECT_EQ(noteWrites, 0);
    fake.advance(1ms);
    turn();
    EXPECT_EQ(noteWrites, 1);
    EXPECT_EQ(storedTexts(), QStringList{"text 9"});
    // The date is stamped by update(), not by the save: 500 + 99 + 1 = 600 ms have passed since
    // the last edit.
    EXPECT_EQ(store.notes().first().updatedAt, fake.now().addMSecs(-600));
}

TEST_F(NotesStoreTest, AnImmediateSaveReplacesAPendingOne)
{
    NotesStore store;
    EdgeNote kept = add(store, QStringLiteral("kept"));
    const EdgeNote gone = add(store, QStringLiteral("gone"));
    kept.text = QStringLiteral("edited");
    store.update(kept);
    // The edit above left a delayed save waiting. The deletion asks for an immediate one, which
    // takes its place and carries both changes.
    store.deleteNote(gone.id);
    EXPECT_EQ(noteWrites, 0); // never inside the call
    turn();
    EXPECT_EQ(noteWrites, 1);
    EXPECT_EQ(storedTexts(), QStringList{"edited"});
    // Well past the 600 ms delay, so a delayed save that was still waiting would show up as a
    // second write.
    static_cast<FakeClock &>(*clock).advance(1s);
    turn();
    EXPECT_EQ(noteWrites, 1);
}

TEST_F(NotesStoreTest, MoveClampsToTheEnds)
{
    NotesStore store;
    QList<EdgeNote> notes;
    for (int i = 0; i < 5; ++i)
        notes.append(add(store, QString::number(i)));
    // The first note cannot go up, the last cannot go down and the third id is unknown. None of
    // these changes the order, so none may cause a save.
    store.move(notes[0].id, -1);
    store.move(notes[4].id, 1);
    store.move(QUuid::createUuid(), 1);
    turn();
    EXPECT_EQ(noteWrites, 0);

    // From index 0 two places down to index 2. The local list keeps its original order, so
    // notes[4] below still means the note with text "4".
    store.move(notes[0].id, 2);
    turn();
    EXPECT_EQ(storedTexts(), (QStringList{"1", "2", "0", "3", "4"}));
    // 4 - 100 is clamped to index 0.
    store.move(notes[4].id, -100);
    turn();
    EXPECT_EQ(storedTexts(), (QStringList{"4", "1", "2", "0", "3"}));
}

TEST_F(NotesStoreTest, ToggleCloseAndDeleteKeepTheOpenNoteRight)
{
    NotesStore store;
    const EdgeNote empty = add(store, QString());
    const EdgeNote full = add(store, QStringLiteral("full"));

    // With no note open, close() has nothing to examine; the empty note in the list stays.
    store.close();
    EXPECT_EQ(store.openNoteID(), std::nullopt);
    EXPECT_EQ(store.notes().size(), 2);

    store.toggle(empty.id);
    EXPECT_EQ(store.openNoteID(), empty.id);
    store.toggle(full.id); // the empty note that was open goes
    EXPECT_EQ(store.openNoteID(), full.id);
    ASSERT_EQ(store.notes().size(), 1);
    store.toggle(full.id); // closing a note with text keeps it
    EXPECT_EQ(store.openNoteID(), std::nullopt);
    EXPECT_EQ(store.notes().size(), 1);

    const EdgeNote other = add(store, QString());
    store.toggle(other.id);
    store.toggle(other.id); // closing an empty note deletes it
    EXPECT_EQ(store.notes().size(), 1);
    turn();
    // The clock was not advanced, so the deletions were saved immediately and not after the delay.
    EXPECT_EQ(storedTexts(), QStringList{"full"});

    store.toggle(full.id);
    // An unknown id must leave the open note alone; deleting the open note itself clears the open
    // id, so it never names a note that is gone.
    store.deleteNote(QUuid::createUuid());
    EXPECT_EQ(store.openNoteID(), full.id);
    store.deleteNote(full.id);
    EXPECT_EQ(store.openNoteID(), std::nullopt);

    // An update of a deleted note does not bring it back.
    store.update(full);
    EXPECT_TRUE(store.notes().isEmpty());
}

TEST_F(NotesStoreTest, VisibilityIsWrittenOnEveryAssignment)
{
    NotesStore store;
    EXPECT_FALSE(store.isVisible());
    int writes = 0;
    QObject::connect(&*settings, &SettingsStore::changed, [&](const QString &key) {
        if (key == NotesStore::visibleKey)
            ++writes;
    });
    // The value is already false, yet this counts as a write. There is no turn before the check,
    // so the visibility is saved inside the call, unlike the notes.
    store.setIsVisible(false);
    store.setIsVisible(true);
    store.setIsVisible(true);
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(settings->boolValue(NotesStore::visibleKey), true);
}

TEST_F(NotesStoreTest, ARestartBringsBackTheNotesWithNoneOpen)
{
    QList<EdgeNote> saved;
    {
        NotesStore store;
        store.setIsVisible(true);
        saved.append(add(store, QStringLiteral("first")));
        EdgeNote second = checklist({"x"});
        second.colorIndex = 4;
        store.append(second);
        saved.append(second);
        // Open and hovered are set on purpose, so that finding neither after the restart shows
        // they are not saved.
        store.setOpenNoteID(second.id);
        store.setHoveredNoteID(second.id);
        // Asks for an immediate save; the turn must follow inside this scope, before the second
        // store loads.
        store.saveSoon(true);
        turn();
    }
    NotesStore again;
    EXPECT_EQ(again.notes(), saved);
    EXPECT_TRUE(again.isVisible());
    EXPECT_EQ(again.openNoteID(), std::nullopt);
    EXPECT_EQ(again.hoveredNoteID(), std::nullopt);
}

TEST_F(NotesStoreTest, OneMalformedNoteLoadsAsNoNotes)
{
    Json list = Json::array();
    list.push_back(textNote("good").encode());
    Json bad = textNote("bad").encode();
    bad.erase("updatedAt");
    list.push_back(bad);
    settings->setValue(NotesStore::key, json::dump(list));
    // Text where a boolean is expected reads as not visible.
    settings->setValue(NotesStore::visibleKey, QStringLiteral("yes"));

    NotesStore store;
    EXPECT_TRUE(store.notes().isEmpty());
    EXPECT_FALSE(store.isVisible());
    turn();
    EXPECT_EQ(noteWrites, 1); // only the write above: loading changes nothing
}

// Stored notes the store cannot read, in a real settings file: the first
// save keeps the stored bytes before it replaces them, and a second
// unreadable state later is kept beside the first, never over it.
TEST(NotesStoreKeeping, UnreadableStoredNotesAreKeptByteForByteBeforeTheFirstSave)
{
    Json malformed = Json::array({textNote("bad").encode()});
    malformed[0].erase("updatedAt");
    const QByteArray malformedText = json::dump(malformed);
    // A value that is not data is kept as its JSON text, quotes included and in compact form,
    // which is why the space after the colon disappears. Where the base64 can be decoded, the copy
    // holds the decoded bytes instead.
    const struct {
        QByteArray stored; // the value under the notes key, as JSON
        QByteArray kept;   // what the copy must hold
    } cases[] = {
        {R"("[1, 2")", R"("[1, 2")"},                                        // text, not data
        {"42", "42"},                                                        // a number
        {R"({"$data": "%%% not base64 at all"})", R"({"$data":"%%% not base64 at all"})"},
        {R"({"$data": ")" + QByteArray("not json").toBase64() + R"("})", "not json"},
        {R"({"$data": ")" + malformedText.toBase64() + R"("})", malformedText}, // a note without its date
    };
    const QString first = platform::AppPaths::dataFile(QStringLiteral("notes.unreadable.json"));
    const QString second = platform::AppPaths::dataFile(QStringLiteral("notes.unreadable-2.json"));
    const auto contentOf = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    SharedOverride<platform::Clock> clock{std::make_unique<FakeClock>()};
    for (const auto &c : cases) {
        // The copies lie in the app's data folder, not in the temporary directory. One left by the
        // previous case would push this case's copy to the second name.
        QFile::remove(first);
        QFile::remove(second);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        // Replaces the whole file, and closes it on return, so the content is on disk before a
        // settings store opens the path.
        const auto storeWith = [&](const QByteArray &value) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(R"({"tarnbolt.notes.v1": )" + value + "}");
        };
        storeWith(c.stored);
        {
            SharedOverride<SettingsStore> settings{std::make_unique<platform::JsonSettingsStore>(path)};
            NotesStore store;
            EXPECT_TRUE(store.notes().isEmpty()) << c.stored.constData();
            store.append(textNote(QStringLiteral("new")));
            store.saveSoon(true);
            // Takes the place of an event loop turn: the save is done before the store and its
            // settings go out of scope.
            store.flush();
        }
        EXPECT_EQ(contentOf(first), c.kept) << c.stored.constData();

        storeWith(R"("another unreadable state")");
        {
            SharedOverride<SettingsStore> settings{std::make_unique<platform::JsonSettingsStore>(path)};
            NotesStore store;
            store.append(textNote(QStringLiteral("newer")));
            store.saveSoon(true);
            store.flush();
            // The unreadable value adds no note; only the one appended here is present.
            EXPECT_EQ(store.notes().size(), 1);
        }
        EXPECT_EQ(contentOf(first), c.kept) << c.stored.constData();
        EXPECT_EQ(contentOf(second), R"("another unreadable state")");
    }
}

// SIGTERM while a save waits for its delay: the program quits through its
// main loop and the save lands.
TEST(NotesStoreKeeping, SigtermWritesAPendingSaveBeforeTheProgramEnds)
{
    SharedOverride<SettingsStore> settings{std::make_unique<MemorySettingsStore>()};
    SharedOverride<platform::Clock> clock{std::make_unique<FakeClock>()}; // the delay never runs out by itself
    // Has to exist before the signal is sent: the default action of SIGTERM would end the test
    // process.
    platform::QuitOnSignals quitOnSignals;
    NotesStore store;
    store.append(textNote(QStringLiteral("typed just before logout")));
    store.saveSoon(false);

    // Fires only once exec() runs the loop, so the quit request reaches a running loop.
    QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
    // Runs on real time, not on the fake clock. If the signal does not end the loop, exit code 7
    // makes the check below fail instead of letting the test hang.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    deadline.start(30'000);
    EXPECT_EQ(QCoreApplication::exec(), 0);

    const std::optional<QByteArray> saved = settings->dataValue(NotesStore::key);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->contains("typed just before logout"));
}

// A request that adds note after note: the store takes 40 and refuses the
// rest, and the strip's views hear of the whole burst once, with the card
// of the last note opened.
TEST(NotesStrip, ABurstOfNotesFillsTheStoreToItsCapAndReachesTheViewsOnce)
{
    SharedOverride<SettingsStore> settings{std::make_unique<MemorySettingsStore>()};
    NotesStore store;
    NotesStripPresenter strip(store);
    QSignalSpy tabs(&strip, &NotesStripPresenter::tabsChanged);
    QSignalSpy cards(&strip, &NotesStripPresenter::cardChanged);
    std::optional<QUuid> lastAdded;
    // Refused notes do not change lastAdded, so it ends as "note 39", the fortieth. The open id is
    // set for refused notes too, which is why it is set again after the loop.
    for (int i = 0; i < 300; ++i) {
        EdgeNote note;
        note.text = QStringLiteral("note %1").arg(i);
        if (store.append(note))
            lastAdded = note.id;
        store.setOpenNoteID(note.id);
        store.saveSoon(true);
    }
    EXPECT_EQ(store.notes().size(), NotesStore::kMaxNotes);
    EXPECT_TRUE(store.isFull());
    EXPECT_EQ(tabs.count(), 0); // nothing reached the views inside the burst
    store.setOpenNoteID(lastAdded);
    ASSERT_TRUE(test::waitUntil([&] { return tabs.count() > 0; }));
    // One more pass, so that a second notification would arrive before the counts are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(tabs.count(), 1);
    EXPECT_EQ(cards.count(), 1);
    EXPECT_EQ(strip.tabCount(), NotesStore::kMaxNotes);
    ASSERT_NE(strip.cardPresenter(), nullptr);
}

} // namespace
} // namespace tarnbolt
