/*
 * Checks how settings survive a trip through a JSON file on disk: what loads, what is refused, and
 * where text that cannot be used ends up. Most tests put chosen bytes in a temporary directory,
 * construct a store on that path, then look at the typed readers, at the directory listing for
 * settings.unreadable*.json, or at the raw bytes. Loading happens in the constructor, and a change
 * is on disk once its call returns, so a second store on the same path shows what was really
 * written. The typed readers are also tried on a store in memory, and one test needs the man
 * program.
 */
#include "platform/settings/JsonSettingsStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt::platform;

namespace {

// Returns the path of settings.json inside the directory, replacing any earlier content, since
// WriteOnly truncates. The local QFile closes when the function returns, which flushes the bytes
// before a caller opens a store on the path. EXPECT is used because the ASSERT macros cannot
// return from a function that has a result.
QString writeFile(const QTemporaryDir &dir, const QByteArray &content)
{
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

// The manual page as `man` shows it in a UTF-8 terminal.
QString renderedManualPage()
{
    QProcess man;
    // The surroundings are pinned so the text does not depend on who runs the test: a UTF-8 locale
    // keeps characters outside ASCII, a fixed width keeps line breaks the same, and without
    // MAN_KEEP_FORMATTING the piped output carries no bold or underline sequences that would break
    // up the searched text.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    environment.remove(QStringLiteral("MAN_KEEP_FORMATTING"));
    man.setProcessEnvironment(environment);
    man.start(QStringLiteral("man"), {QStringLiteral("-l"), QStringLiteral(TARNBOLT_MANUAL_PAGE)});
    EXPECT_TRUE(man.waitForFinished(30000)) << "man -l did not finish";
    EXPECT_EQ(man.exitCode(), 0) << man.readAllStandardError().constData();
    return QString::fromUtf8(man.readAllStandardOutput());
}

} // namespace

// The manual page's settings example, copied from the page as shown into the
// settings file, is a setting the program keeps (not a file set aside).
TEST(JsonSettingsStore, TheManualPagesExampleIsKept)
{
    const QString page = renderedManualPage();
    // The arrow is outside ASCII, so this also shows that the page was rendered and decoded as
    // UTF-8.
    EXPECT_TRUE(page.contains(QStringLiteral("Settings \u203A Server"))) << qPrintable(page);
    QString example;
    // If several lines mention the key, the last one wins. The example has to be a whole JSON
    // object on a single line at 80 columns; wrapped over two, the copied part would not load.
    // Trimming takes off the page's indentation.
    for (const QString &line : page.split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("tarnbolt.backendURL")))
            example = line.trimmed();
    ASSERT_FALSE(example.isEmpty()) << qPrintable(page);

    QTemporaryDir dir;
    const QString path = writeFile(dir, example.toUtf8());
    JsonSettingsStore store(path);
    EXPECT_TRUE(store.setAsideFile().isEmpty()) << qPrintable(example);
    EXPECT_EQ(store.stringValue(QStringLiteral("tarnbolt.backendURL")), QStringLiteral("http://127.0.0.1:8787"));
}

TEST(JsonSettingsStore, ValuesKeepTheirTypesAcrossAReload)
{
    QTemporaryDir dir;
    // The directory "nested" does not exist yet, so the first write has to create it.
    const QString path = dir.filePath(QStringLiteral("nested/settings.json"));
    {
        JsonSettingsStore store(path);
        store.setValue(QStringLiteral("tarnbolt.flag"), true);
        store.setValue(QStringLiteral("tarnbolt.text"), QStringLiteral("glow"));
        store.setValue(QStringLiteral("tarnbolt.count"), 42);
        store.setValue(QStringLiteral("tarnbolt.ratio"), 0.25);
        store.setValue(QStringLiteral("tarnbolt.list"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
        // Ten characters of JSON text plus the bytes 00 and ff make 12. The length is given
        // because a QByteArray built from a bare literal stops at the first NUL, and ff is not
        // valid UTF-8, so these bytes would not survive being stored as plain text.
        store.setValue(QStringLiteral("tarnbolt.data"), QByteArray("[{\"id\":1}]\x00\xff", 12));
    }
    JsonSettingsStore reloaded(path);
    EXPECT_EQ(reloaded.boolValue(QStringLiteral("tarnbolt.flag")), true);
    EXPECT_EQ(reloaded.stringValue(QStringLiteral("tarnbolt.text")), QStringLiteral("glow"));
    EXPECT_EQ(reloaded.integerValue(QStringLiteral("tarnbolt.count")), 42);
    EXPECT_EQ(reloaded.numberValue(QStringLiteral("tarnbolt.ratio")), 0.25);
    EXPECT_EQ(reloaded.stringListValue(QStringLiteral("tarnbolt.list")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(reloaded.dataValue(QStringLiteral("tarnbolt.data")), QByteArray("[{\"id\":1}]\x00\xff", 12));
    // The file can hold the user's own text: only its owner may read it.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

// Typed readers do not convert: the text "true" is no bool, 1.5 is not rounded to an integer, and
// one number among strings disqualifies the whole list instead of being dropped from it.
TEST(JsonSettingsStore, AReaderOfAnotherTypeSeesNothing)
{
    MemorySettingsStore store;
    store.setValue(QStringLiteral("k.text"), QStringLiteral("true"));
    store.setValue(QStringLiteral("k.bool"), true);
    store.setValue(QStringLiteral("k.mixed"), QVariantList{QStringLiteral("a"), 1});
    store.setValue(QStringLiteral("k.half"), 1.5);

    EXPECT_FALSE(store.boolValue(QStringLiteral("k.text")));
    EXPECT_FALSE(store.stringValue(QStringLiteral("k.bool")));
    EXPECT_FALSE(store.stringListValue(QStringLiteral("k.mixed")));
    EXPECT_FALSE(store.stringListValue(QStringLiteral("k.text")));
    EXPECT_FALSE(store.integerValue(QStringLiteral("k.half")));
    EXPECT_FALSE(store.dataValue(QStringLiteral("k.text")));
    EXPECT_FALSE(store.boolValue(QStringLiteral("k.absent")));
    // Presence does not depend on type: the key is there although the bool, list and data readers
    // above all refuse it.
    EXPECT_TRUE(store.contains(QStringLiteral("k.text")));
    EXPECT_FALSE(store.contains(QStringLiteral("k.absent")));
}

TEST(JsonSettingsStore, AnUnreadableFileGivesDefaultsAndIsKeptAside)
{
    QTemporaryDir dir;
    // The first pair is complete, but the object never closes, so not even that pair is taken
    // over.
    const QByteArray garbage = "{\"tarnbolt.bubbleStyle\": \"glow\", oops";
    const QString path = writeFile(dir, garbage);

    JsonSettingsStore store(path);
    EXPECT_FALSE(store.contains(QStringLiteral("tarnbolt.bubbleStyle")));
    // Where it went, for the program to tell the user (a readable file goes nowhere).
    EXPECT_EQ(store.setAsideFile(), dir.filePath(QStringLiteral("settings.unreadable.json")));

    store.setValue(QStringLiteral("tarnbolt.appearance"), QStringLiteral("dark"));
    // The first store is still alive here, so the new value must have been written by setValue
    // itself and not by a destructor.
    EXPECT_TRUE(JsonSettingsStore(path).setAsideFile().isEmpty());

    // The new file holds the new value; the old content survives beside it.
    EXPECT_EQ(JsonSettingsStore(path).stringValue(QStringLiteral("tarnbolt.appearance")), QStringLiteral("dark"));
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("settings.unreadable*.json")});
    // Has to stop the test on failure, because first() on an empty list is not allowed.
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), garbage);
}

// A complete settings object followed by a tail (NUL bytes left by a crash,
// a second object cut short) loads; only the tail is kept aside, and the
// file is rewritten without it. Text that is no complete object stays
// unreadable as a whole.
TEST(JsonSettingsStore, ACompleteObjectBeforeATailLoadsAndOnlyTheTailIsKeptAside)
{
    // The note holds a brace and an escaped quote inside a string, so a search for the object's
    // end that ignores strings or escapes would stop too early. The newline after the last brace
    // must not turn up in the kept tail, which is compared byte for byte below.
    const QByteArray settings = "{\"tarnbolt.tourDone\": true, \"tarnbolt.note\": \"a } in \\\" text\", "
                                "\"tarnbolt.list\": [{\"a\": 1}]}\n";
    const struct {
        QByteArray tail;
    } cases[] = {
        {QByteArray(4096, '\0')},
        {QByteArray("\0\0\0{\"x\"", 8)},
        {"{\"tarnbolt.tourDone\": fa"},
        {"garbage"},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString path = writeFile(dir, settings + c.tail);
        {
            // Nothing is set in this block, so the kept tail and the rewritten file both come from
            // opening the store.
            JsonSettingsStore store(path);
            EXPECT_EQ(store.boolValue(QStringLiteral("tarnbolt.tourDone")), true);
            EXPECT_EQ(store.stringValue(QStringLiteral("tarnbolt.note")), QStringLiteral("a } in \" text"));
        }
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("settings.unreadable*.json")});
        ASSERT_EQ(aside.size(), 1) << c.tail.toStdString();
        QFile kept(dir.filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.tail);
        QFile rewritten(path);
        ASSERT_TRUE(rewritten.open(QIODevice::ReadOnly));
        EXPECT_FALSE(rewritten.readAll().contains('\0'));
        JsonSettingsStore again(path); // reads whole, keeps nothing more
        EXPECT_EQ(again.boolValue(QStringLiteral("tarnbolt.tourDone")), true);
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("settings.unreadable*.json")}).size(), 1);
    }

    // In the last entry the braces match but the colon is missing: finding a closing brace is not
    // enough, the text up to it must also parse.
    const QByteArray unreadable[] = {QByteArray("{\"a\": 1\0}", 10), "{\"a\": 1", "\0{\"a\": 1}", "{\"a\" 1} tail"};
    for (const QByteArray &bytes : unreadable) {
        QTemporaryDir dir;
        const QString path = writeFile(dir, bytes);
        JsonSettingsStore store(path);
        EXPECT_FALSE(store.contains(QStringLiteral("a"))) << bytes.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("settings.unreadable*.json")}).size(), 1);
    }
    // The length counts from the start of the text, leading space included: one space, the opening
    // brace, three characters for the key, colon, space, three for the quoted brace, and the
    // closing brace make 11. The space and x after it are not counted.
    EXPECT_EQ(JsonSettingsStore::leadingObjectLength(" {\"a\": \"}\"} x"), 11);
    // An object inside an array does not count; the first thing in the text must be the object
    // itself.
    EXPECT_EQ(JsonSettingsStore::leadingObjectLength("[{}]"), 0);
}

TEST(JsonSettingsStore, ATopLevelValueThatIsNoObjectCountsAsUnreadable)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "[1, 2, 3]");
    JsonSettingsStore store(path);
    // Writing after the load checks that the new file neither overwrites the old text nor causes a
    // second copy.
    store.setValue(QStringLiteral("tarnbolt.x"), true);
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("settings.unreadable*.json")}).size(), 1);
}

TEST(JsonSettingsStore, RemoveForgetsTheKeyOnDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    JsonSettingsStore store(path);
    store.setValue(QStringLiteral("tarnbolt.a"), true);
    store.remove(QStringLiteral("tarnbolt.a"));
    // The removing store is still open, so remove must have updated the file by itself.
    EXPECT_FALSE(JsonSettingsStore(path).contains(QStringLiteral("tarnbolt.a")));
}

TEST(JsonSettingsStore, AFileNestedTooDeepStartsWithDefaultsAndEveryUnreadableFileIsKept)
{
    QTemporaryDir dir;
    // The brackets balance and the syntax is valid; the nesting of 50,000 arrays is the sole
    // reason to refuse it.
    const QByteArray deep = "{\"tarnbolt.a\": " + QByteArray("[").repeated(50'000) + QByteArray("]").repeated(50'000) + "}";
    const QByteArray later = "{\"tarnbolt.a\": tru";
    const QString path = writeFile(dir, deep);
    {
        JsonSettingsStore store(path);
        EXPECT_FALSE(store.contains(QStringLiteral("tarnbolt.a")));
        // Moved aside as soon as it was read, before anything could write.
        EXPECT_FALSE(QFile::exists(path));
        store.setValue(QStringLiteral("tarnbolt.b"), 1);
    }
    // Replaces the good file written by the first store, so the next one meets unreadable text
    // while settings.unreadable.json is already taken.
    writeFile(dir, later);
    JsonSettingsStore again(path); // a second unreadable file does not replace the first copy
    again.setValue(QStringLiteral("tarnbolt.b"), 2);

    const auto kept = [&](const char *name) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        // The marker differs from both expected contents, so a missing copy fails the comparison
        // and is named in the message.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    EXPECT_EQ(kept("settings.unreadable.json"), deep);
    EXPECT_EQ(kept("settings.unreadable-2.json"), later);
    EXPECT_EQ(JsonSettingsStore(path).integerValue(QStringLiteral("tarnbolt.b")), 2);
}

TEST(JsonSettingsStore, StoredValuesAreReadStrictlyAndTheirStoredTextStaysAvailable)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, R"({
        "k.data": {"$data": "aGk="},
        "k.notBase64": {"$data": "%%% not base64"},
        "k.huge": 1e300,
        "k.edge": 9223372036854775808,
        "k.text": "x",
        "k.object": {"z": 1, "a": [true, null]}
    })");
    JsonSettingsStore store(path);
    EXPECT_EQ(store.dataValue(QStringLiteral("k.data")), QByteArray("hi"));
    // Qt's default base64 decoding skips characters it does not know and would return some bytes
    // here; the reader must report no value instead.
    EXPECT_FALSE(store.dataValue(QStringLiteral("k.notBase64")));
    EXPECT_FALSE(store.integerValue(QStringLiteral("k.huge")));
    // 9223372036854775808 is 2^63, one more than the largest signed 64-bit integer. As doubles the
    // two are the same number, so a range check must exclude the bound itself.
    EXPECT_FALSE(store.integerValue(QStringLiteral("k.edge")));

    // What a copy of each value would hold: the data, or the JSON as stored.
    EXPECT_EQ(store.storedBytes(QStringLiteral("k.data")), "hi");
    // Data that cannot be decoded falls back to its JSON, written compactly: the space after the
    // colon is gone.
    EXPECT_EQ(store.storedBytes(QStringLiteral("k.notBase64")), R"({"$data":"%%% not base64"})");
    EXPECT_EQ(store.storedBytes(QStringLiteral("k.text")), R"("x")");
    // "z" stays before "a". QJsonObject sorts its keys, so a value passed through one would come
    // back in another order.
    EXPECT_EQ(store.storedBytes(QStringLiteral("k.object")), R"({"z":1,"a":[true,null]})");
    EXPECT_EQ(store.storedBytes(QStringLiteral("k.absent")), QByteArray());
}

// A value far over any setting's size (60 MB once cost 462 MB at start) is
// not loaded: the file is kept whole and private first, the other values
// load, and the next write leaves the big one out.
TEST(JsonSettingsStore, AValueOverTheLimitIsKeptAsideNotLoaded)
{
    QTemporaryDir dir;
    // One character over the limit, with the quotes on top, so the value is too big whether or not
    // the quotes are counted.
    const QByteArray big = "\"" + QByteArray(JsonSettingsStore::kMaxValueBytes + 1, 'x') + "\"";
    const QByteArray content = "{\"tarnbolt.bubbleStyle\": \"glow\", \"tarnbolt.notes.v1\": " + big
        + ", \"tarnbolt.list\": [1, {\"a\": \"}],\\\"\"}], \"tarnbolt.onboardingComplete.v1\": true}";
    const QString path = writeFile(dir, content);
    {
        JsonSettingsStore store(path);
        EXPECT_FALSE(store.contains(QStringLiteral("tarnbolt.notes.v1")));
        EXPECT_EQ(store.stringValue(QStringLiteral("tarnbolt.bubbleStyle")), QStringLiteral("glow"));
        EXPECT_EQ(store.boolValue(QStringLiteral("tarnbolt.onboardingComplete.v1")), true);
        // The list comes after the big value and contains brackets, a brace and an escaped quote
        // inside a string. Two elements show that its end was found correctly.
        EXPECT_EQ(store.value(QStringLiteral("tarnbolt.list")).toList().size(), 2);
        const QString kept = dir.filePath(QStringLiteral("settings.unreadable.json"));
        QFile copy(kept);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), content);
        EXPECT_EQ(QFileInfo(kept).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                  QFileDevice::Permissions());
        store.setValue(QStringLiteral("tarnbolt.bubbleStyle"), QStringLiteral("classic"));
    }
    EXPECT_LT(QFileInfo(path).size(), 1000);
    JsonSettingsStore again(path);
    EXPECT_EQ(again.stringValue(QStringLiteral("tarnbolt.bubbleStyle")), QStringLiteral("classic"));
    EXPECT_EQ(again.boolValue(QStringLiteral("tarnbolt.onboardingComplete.v1")), true);
    EXPECT_FALSE(again.contains(QStringLiteral("tarnbolt.notes.v1")));

    // A large file that is no object, or broken inside a value, is unreadable as before.
    for (const QByteArray &broken : {"[" + big + "]", "{\"a\": " + big + ", \"b\": [1,}"}) {
        QTemporaryDir other;
        const QString brokenPath = writeFile(other, broken);
        JsonSettingsStore store(brokenPath);
        EXPECT_FALSE(store.contains(QStringLiteral("a")));
        // With no usable object the file itself is moved away, so nothing remains at the path
        // until something is set.
        EXPECT_FALSE(QFile::exists(brokenPath));
        EXPECT_EQ(QDir(other.path()).entryList({QStringLiteral("settings.unreadable*.json")}).size(), 1);
    }
}
