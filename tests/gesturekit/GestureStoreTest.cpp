/*
 * Checks how letter gestures and the user's own drawings are kept on disk, each test working in a
 * temporary folder of its own. A store reads its folder when it is built, falls back to two
 * starter gestures when there is no usable list, and writes changes back as they are made. Many
 * tests therefore put a file in place before they build the store, and build a second store on the
 * same folder to see what was really saved. Saving returns an optional error, so a false result
 * means success.
 */
#include "gesturekit/BuiltinLetters.h"
#include "gesturekit/GestureStore.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::gestures;

namespace {

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same to
// the caller.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // An ASSERT in a helper leaves only the helper; the calling test goes on. The file is closed
    // when `file` goes out of scope, so the bytes are there for a store built next.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QStringList letters(const GestureStore &store)
{
    QStringList list;
    for (const LetterGesture &g : store.gestures())
        list.append(g.letter);
    return list;
}

// Every call makes a new id, so the store sees a different gesture each time, even for the same
// letter.
LetterGesture command(const QString &letter, const QString &text)
{
    return LetterGesture::make(QUuid::createUuid(), letter, RunCommand{text}, true);
}

} // namespace

TEST(GestureStoreTest, AFirstStartWritesTheStartersAndTheNextReadsThemBack)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Tarnbolt");
    QList<LetterGesture> first;
    {
        // The inner scope ends this store before the file is read, so what follows rests on the
        // disk alone.
        GestureStore store(folder);
        first = store.gestures();
        ASSERT_EQ(letters(store), (QStringList{"S", "W"}));
        EXPECT_EQ(first[0].action, GestureAction(OpenApp{"com.tinyspeck.slackmacgap", "Slack"}));
        EXPECT_EQ(first[1].action, GestureAction(OpenApp{"net.whatsapp.WhatsApp", "WhatsApp"}));
        EXPECT_TRUE(first[0].isEnabled && first[1].isEnabled);
    }
    const std::optional<Json> stored = json::parse(readAll(QDir(folder).filePath("gestures.json")));
    ASSERT_TRUE(stored);
    const Json &s = (*stored)[0];
    EXPECT_EQ(s["action"]["openApp"]["bundleID"], "com.tinyspeck.slackmacgap");
    EXPECT_EQ(s["letter"], "S");
    EXPECT_EQ(s["isEnabled"], true);
    std::vector<std::string> keys;
    for (auto it = s.begin(); it != s.end(); ++it)
        keys.push_back(it.key());
    // Pins the exact set of keys: an added or renamed one changes the stored format and fails
    // here.
    EXPECT_EQ(keys, (std::vector<std::string>{"action", "id", "isEnabled", "letter"}));

    GestureStore again(folder);
    // Equality covers the ids too, so the starters are read back and not created afresh.
    EXPECT_EQ(again.gestures(), first);
}

TEST(GestureStoreTest, WhatTheGesturesFileHoldsDecidesTheList)
{
    struct Case {
        const char *name;
        QByteArray file;
        QStringList expected; // empty with starters = true means the starters
        bool starters;
    };
    // Unknown keys, "extra" in the entry and "note" inside the action, do not make it unreadable,
    // while two known actions together do, as a case below shows. 'W' is 87 and 'a' is 97, so by
    // character code the capital comes first.
    const QByteArray mixed = R"([
      {"letter":"W","id":"11111111-1111-1111-1111-111111111111","isEnabled":true,"action":{"runCommand":{"text":"weather"}}},
      {"letter":"a","id":"22222222-2222-2222-2222-222222222222","isEnabled":false,"extra":1,
       "action":{"openApps":{"bundleIDs":["x.desktop","y.desktop"],"name":"Work"},"note":"kept"}}])";
    // An empty array is a valid list that the user has emptied, so it must not bring the starters
    // back.
    const Case cases[] = {
        {"empty array", "[]", {}, false},
        {"two entries, sorted on load", mixed, {"W", "a"}, false},
        {"an entry without isEnabled",
         R"([{"letter":"Q","id":"11111111-1111-1111-1111-111111111111","action":{"runCommand":{"text":"q"}}}])", {}, true},
        {"an action with two keys",
         R"([{"letter":"Q","id":"11111111-1111-1111-1111-111111111111","isEnabled":true,"action":{"runCommand":{"text":"q"},"openApp":{"bundleID":"b","name":"n"}}}])",
         {}, true},
        {"an action with no key", R"([{"letter":"Q","id":"11111111-1111-1111-1111-111111111111","isEnabled":true,"action":{}}])", {}, true},
        {"not JSON", "[{", {}, true},
        {"an object", "{}", {}, true},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("gestures.json");
        writeAll(path, c.file);
        GestureStore store(dir.path());
        if (c.starters) {
            EXPECT_EQ(letters(store), (QStringList{"S", "W"})) << c.name;
            // What could not be read is kept beside, byte for byte.
            EXPECT_EQ(readAll(dir.filePath("gestures.unreadable.json")), c.file) << c.name;
            // The starters have taken the place of the unreadable file, so the next start finds
            // valid JSON.
            EXPECT_TRUE(json::parse(readAll(path))) << c.name;
        } else {
            EXPECT_EQ(letters(store), c.expected) << c.name;
            EXPECT_EQ(readAll(path), c.file) << c.name << ": a readable file is not rewritten";
            EXPECT_FALSE(QFile::exists(dir.filePath("gestures.unreadable.json"))) << c.name;
        }
    }
}

TEST(GestureStoreTest, SavingKeepsLettersUniqueAndInOrder)
{
    QTemporaryDir dir;
    // Starting from an empty list keeps the starters out; their W would clash with the one saved
    // below.
    writeAll(dir.filePath("gestures.json"), "[]");
    GestureStore store(dir.path());
    QSignalSpy changed(&store, &GestureStore::gesturesChanged);

    const LetterGesture w = LetterGesture::make(QUuid::createUuid(), "w", OpenApp{"firefox.desktop", "Firefox"}, true);
    EXPECT_EQ(w.letter, "W");
    EXPECT_FALSE(store.save(w));
    EXPECT_FALSE(store.save(command("A", "archive")));
    EXPECT_FALSE(store.save(LetterGesture::make(QUuid::createUuid(), "M", OpenApps{{"a.desktop"}, "Mail group"}, true)));
    EXPECT_EQ(letters(store), (QStringList{"A", "M", "W"}));
    // One signal for each successful save. The refused saves that follow must leave the count at
    // 3.
    EXPECT_EQ(changed.count(), 3);

    const std::optional<GestureStoreError> taken = store.save(command("W", "other"));
    ASSERT_TRUE(taken);
    // The name in quotes depends on the action: the application's name, the group's name or the
    // command's own text.
    EXPECT_EQ(taken->description(), "W is already used for “Firefox”. Pick another letter, or edit that gesture.");
    EXPECT_EQ(store.save(command("M", "x"))->description(),
              "M is already used for “Mail group”. Pick another letter, or edit that gesture.");
    EXPECT_EQ(store.save(command("A", "y"))->description(),
              "A is already used for “archive”. Pick another letter, or edit that gesture.");
    LetterGesture nameless = command("", "x");
    EXPECT_EQ(store.save(nameless)->description(), "Pick a letter for this gesture.");
    EXPECT_EQ(changed.count(), 3);

    // An edit keeps its own letter and replaces the gesture in place.
    LetterGesture edited = w;
    // The copy keeps its id, and the id is what tells an edit from a second gesture for the same
    // letter.
    edited.action = RunCommand{"what is on"};
    EXPECT_FALSE(store.save(edited));
    EXPECT_EQ(letters(store), (QStringList{"A", "M", "W"}));
    EXPECT_EQ(store.gesture("w")->action, GestureAction(RunCommand{"what is on"}));
    // Passing the gesture's own id leaves it out of the search; without an id, the same letter
    // counts as taken.
    EXPECT_FALSE(store.conflict("W", w.id));
    EXPECT_TRUE(store.conflict("W", std::nullopt));

    GestureStore reread(dir.path());
    EXPECT_EQ(reread.gestures(), store.gestures());
}

TEST(GestureStoreTest, LookUpsAndSwitchingOff)
{
    QTemporaryDir dir;
    writeAll(dir.filePath("gestures.json"),
             R"([{"letter":"s","id":"11111111-1111-1111-1111-111111111111","isEnabled":true,"action":{"runCommand":{"text":"lower"}}}])");
    GestureStore store(dir.path());
    // Look-up turns the asked letter into a capital but compares it with the stored one as it
    // stands, so neither "s" nor "S" matches a stored "s".
    EXPECT_FALSE(store.gesture("s")) << "a hand-written lower-case letter is never found";
    EXPECT_FALSE(store.gesture("S"));

    const QByteArray before = readAll(store.gesturesPath());
    // An unknown id counts as success, because there is nothing to change and no write that could
    // fail.
    EXPECT_TRUE(store.setEnabled(false, QUuid::createUuid()));
    EXPECT_EQ(readAll(store.gesturesPath()), before) << "an unknown id writes nothing";
    EXPECT_TRUE(store.setEnabled(false, store.gestures().first().id));
    EXPECT_FALSE(store.gestures().first().isEnabled);
    EXPECT_TRUE(store.remove(store.gestures().first().id));
    EXPECT_TRUE(store.gestures().isEmpty());
    EXPECT_EQ(readAll(store.gesturesPath()).simplified(), "[]");
}

TEST(GestureStoreTest, DrawingsAreCappedPerLetterAndFeedTheActiveTemplates)
{
    QTemporaryDir dir;
    writeAll(dir.filePath("gestures.json"), "[]");
    GestureStore store(dir.path());
    // The x value marks each drawing, so the checks can tell which ones were kept and in what
    // order.
    const auto drawing = [](double x) { return Stroke{{x, 0}, {x, 100}, {x + 50, 100}}; };
    EXPECT_TRUE(store.setSamples({drawing(1), drawing(2)}, "b"));
    EXPECT_TRUE(store.setSamples({drawing(10), drawing(11), drawing(12), drawing(13), drawing(14)}, "a"));
    // Five were given and the first three stay, so index 2 is drawing(12).
    ASSERT_EQ(store.samples("A").size(), 3);
    EXPECT_EQ(store.samples("a")[2].points, drawing(12));
    // B comes first because it was set first: drawings follow the order of setting, not the
    // alphabet.
    EXPECT_EQ(store.samples().first().letter, "B");

    LetterGesture a = command("A", "alpha");
    LetterGesture b = command("B", "beta");
    // B has drawings and a gesture, but while it is switched off neither its own drawings nor its
    // built-in shapes may take part in matching.
    b.isEnabled = false;
    ASSERT_FALSE(store.save(a));
    ASSERT_FALSE(store.save(b));
    // This replaces the three drawings held for A and does not add to them.
    EXPECT_TRUE(store.setSamples({drawing(20), drawing(21)}, "A"));
    const QList<GestureTemplate> active = store.activeTemplates();
    const QList<GestureTemplate> builtinA = BuiltinLetters::templates("A");
    // A's two built-in forms plus two drawings make 4, with the built-in ones in front.
    ASSERT_EQ(active.size(), builtinA.size() + 2);
    EXPECT_EQ(active.mid(0, builtinA.size()), builtinA);
    EXPECT_EQ(active[builtinA.size()].points, drawing(20));
    EXPECT_EQ(active.last().points, drawing(21));

    GestureStore reread(dir.path());
    EXPECT_EQ(reread.samples(), store.samples());
    // An empty list removes the letter's drawings and leaves those of B alone.
    EXPECT_TRUE(store.setSamples({}, "a"));
    EXPECT_TRUE(store.samples("A").isEmpty());
    EXPECT_EQ(store.samples("B").size(), 2);

    // Drawings that cannot be read are left alone until drawings change.
    writeAll(store.samplesPath(), "[{\"id\":1}]");
    GestureStore broken(dir.path());
    EXPECT_TRUE(broken.samples().isEmpty());
    // Unlike the gestures file, this one is neither moved aside nor replaced on loading.
    EXPECT_EQ(readAll(store.samplesPath()), "[{\"id\":1}]");
}

TEST(GestureStoreTest, AFailedWriteIsReported)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("store");
    GestureStore store(folder);
    // The spy is attached after the store has been built, so it counts only the writes tried from
    // here on.
    QSignalSpy failed(&store, &GestureStore::writeFailed);
    // The folder turns into a file: nothing can be written inside it.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    writeAll(folder, "not a folder");
    const std::optional<GestureStoreError> error = store.save(command("Z", "zed"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, GestureStoreError::Kind::writeFailed);
    EXPECT_TRUE(store.gesture("Z")) << "the change stays in memory";
    EXPECT_FALSE(store.setSamples({{{0, 0}, {0, 90}}}, "Z"));
    // One signal for the gestures and one for the drawings: each failed write is announced once,
    // besides the value returned to the caller.
    EXPECT_EQ(failed.count(), 2);
}
