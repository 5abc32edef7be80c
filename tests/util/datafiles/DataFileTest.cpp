#include "util/datafiles/DataFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarnbolt::platform;

TEST(DataFile, WritesWholeAndReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/list.json"));
    EXPECT_EQ(DataFile::readJson(path).status, DataFile::ReadStatus::Missing);

    ASSERT_TRUE(DataFile::writeJson(path, tarnbolt::Json::array({1, 2, 3})));
    const DataFile::ReadResult read = DataFile::readJson(path);
    ASSERT_EQ(read.status, DataFile::ReadStatus::Ok);
    EXPECT_EQ(read.document, tarnbolt::Json::array({1, 2, 3}));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    ASSERT_TRUE(DataFile::writeJson(path, tarnbolt::Json::array(), DataFile::Access::Shared));
    EXPECT_TRUE(QFileInfo(path).permissions() & QFileDevice::ReadOther);
}

TEST(DataFile, BrokenJsonIsUnreadableAndCanBeSetAside)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[1, 2");
    file.close();

    const DataFile::ReadResult read = DataFile::readJson(path);
    EXPECT_EQ(read.status, DataFile::ReadStatus::Unreadable);
    EXPECT_FALSE(read.error.isEmpty());

    const QString aside = DataFile::setAsideUnreadable(path);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(aside));
}

TEST(DataFile, AWriteIntoAnUnwritableFolderFailsAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.json"));
    ASSERT_TRUE(DataFile::writeJson(path, tarnbolt::Json::array({1})));
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (QFileInfo(dir.path()).isWritable()) // running as root: permissions do not bind
        GTEST_SKIP() << "folder permissions do not apply to this user";
    EXPECT_FALSE(DataFile::writeJson(path, tarnbolt::Json::array({2})));
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(DataFile::readJson(path).document, tarnbolt::Json::array({1}));
}

TEST(DataFile, ReferenceDatesCountFrom2001)
{
    const QDateTime date(QDate(2001, 1, 2), QTime(0, 0, 1), QTimeZone::utc());
    EXPECT_DOUBLE_EQ(DataFile::toReferenceSeconds(date), 86401.0);
    EXPECT_EQ(DataFile::fromReferenceSeconds(86401.0), date);
    EXPECT_EQ(DataFile::fromReferenceSeconds(-1.5).toMSecsSinceEpoch(), 978307200000LL - 1500);
}

namespace {

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QByteArray nested(int depth, const char *open, const char *close)
{
    return QByteArray(open).repeated(depth) + QByteArray(close).repeated(depth);
}

} // namespace

TEST(DataFile, UnreadableBytesAreKeptNumberedWholeAndNeverWrittenOver)
{
    QTemporaryDir dir;
    const QString notes = dir.filePath(QStringLiteral("data/notes.json"));
    const char raw[] = "{\"$data\": \"\xff\x00 not base64\"";
    const QByteArray first(raw, sizeof raw - 1); // a NUL and a byte that is no UTF-8 included
    const QByteArray second = "[1, 2";

    EXPECT_EQ(DataFile::keepUnreadable(notes, first), dir.filePath(QStringLiteral("data/notes.unreadable.json")));
    EXPECT_EQ(DataFile::keepUnreadable(notes, second), dir.filePath(QStringLiteral("data/notes.unreadable-2.json")));
    // The same bytes again are kept already: no third copy.
    EXPECT_EQ(DataFile::keepUnreadable(notes, first), dir.filePath(QStringLiteral("data/notes.unreadable.json")));
    EXPECT_EQ(contentOf(dir.filePath(QStringLiteral("data/notes.unreadable.json"))), first);
    EXPECT_EQ(contentOf(dir.filePath(QStringLiteral("data/notes.unreadable-2.json"))), second);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("data/notes.unreadable-3.json"))));
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("data"))).entryList(QDir::Files | QDir::Hidden).size(), 2); // nothing staged is left

    // A file without the extension, moved aside twice with different bytes.
    const QString queue = dir.filePath(QStringLiteral("queue"));
    for (const QByteArray &bytes : {QByteArray("one"), QByteArray("two")}) {
        QFile file(queue);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        DataFile::setAsideUnreadable(queue);
        EXPECT_FALSE(QFile::exists(queue));
    }
    EXPECT_EQ(contentOf(dir.filePath(QStringLiteral("queue.unreadable"))), "one");
    EXPECT_EQ(contentOf(dir.filePath(QStringLiteral("queue.unreadable-2"))), "two");
}

TEST(JsonText, NestingBeyondTheLimitIsUnreadableAndDoesNotRecurse)
{
    const int limit = tarnbolt::json::maximumDepth;
    const struct {
        QByteArray text;
        bool readable;
    } cases[] = {
        {nested(limit, "[", "]"), true},
        {nested(limit + 1, "[", "]"), false},
        {nested(limit, "{\"a\":", "}").replace(QByteArray("{\"a\":}"), "{}"), true},
        {nested(50'000, "[", "]"), false},
        {nested(50'000, "{\"a\":", "}"), false},
        {nested(1'000'000, "[", ""), false}, // never closed
    };
    for (const auto &c : cases)
        EXPECT_EQ(tarnbolt::json::parse(c.text).has_value(), c.readable) << c.text.left(40).constData();

    // A file that deep reads as unreadable.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("deep.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(nested(50'000, "[", "]"));
    file.close();
    EXPECT_EQ(DataFile::readJson(path).status, DataFile::ReadStatus::Unreadable);
}

namespace {

unsigned modeOf(const QString &path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 01000000;
}

void writeWithMode(const QString &path, const QByteArray &bytes, unsigned mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

} // namespace

// Data files others could read or write (a gesture file anyone may write
// can start a request) become the user's alone as they are read, readable
// or not; the copies set aside are the user's alone too.
TEST(DataFile, FilesReadAndCopiesSetAsideArePrivate)
{
    QTemporaryDir dir;
    const struct {
        const char *name;
        QByteArray bytes;
        unsigned mode;
        DataFile::ReadStatus status;
    } cases[] = {
        {"gestures.json", "[]", 0666, DataFile::ReadStatus::Ok},
        {"gesture-samples.json", "{}", 0644, DataFile::ReadStatus::Ok},
        {"error-reports.json", "[1,", 0606, DataFile::ReadStatus::Unreadable},
        {"private.json", "[]", 0600, DataFile::ReadStatus::Ok},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        writeWithMode(path, c.bytes, c.mode);
        EXPECT_EQ(DataFile::readJson(path).status, c.status);
        EXPECT_EQ(modeOf(path), 0600u);
    }

    // Set aside: the file itself under the copy's name; kept: a new file.
    const QString shared = dir.filePath(QStringLiteral("shared.json"));
    writeWithMode(shared, "not json", 0666);
    const QString aside = DataFile::setAsideUnreadable(shared);
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_EQ(modeOf(aside), 0600u);
    const QString kept = DataFile::keepUnreadable(dir.filePath(QStringLiteral("notes.json")), "kept bytes");
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(modeOf(kept), 0600u);
    // A copy kept earlier with other rights is found again and made private.
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0644), 0);
    EXPECT_EQ(DataFile::keepUnreadable(dir.filePath(QStringLiteral("notes.json")), "kept bytes"), kept);
    EXPECT_EQ(modeOf(kept), 0600u);
}

// At start the data folder loses what a kill during a save left behind, and
// every file in it becomes the user's alone (also one no store reads in
// this session, such as error-reports.json made 0666 by another program).
TEST(DataFile, TidyingTheFolderRemovesLeftoversOfInterruptedSavesAndMakesFilesPrivate)
{
    QTemporaryDir dir, elsewhere;
    const QDir top(dir.path());
    ASSERT_TRUE(top.mkpath(QStringLiteral("gestures")));
    const QString outside = elsewhere.filePath(QStringLiteral("outside.json.Ab3dE9"));
    const struct {
        const char *name;
        unsigned mode;
        bool removed;
    } cases[] = {
        {"clipboard-history.json.Xy12Zq", 0600, true},
        {"notes.json.a1B2c3", 0644, true},
        {"gestures/gestures.json.QwErTy", 0600, true},
        {".unreadable-k9LmN0", 0600, true},
        {"error-reports.json", 0666, false},
        {"clipboard-history.json", 0644, false},
        {"gestures/gestures.json", 0606, false},
        {"settings.unreadable.json", 0600, false},
        {"notes.json.backup", 0600, false},
        {"notes.json.Xy12Zq7", 0600, false},
        {"instance.lock", 0600, false},
    };
    for (const auto &c : cases)
        writeWithMode(top.filePath(QString::fromLatin1(c.name)), "{}", c.mode);
    writeWithMode(outside, "{}", 0644);
    ASSERT_TRUE(QFile::link(outside, top.filePath(QStringLiteral("linked.json.Zz9Zz9"))));

    const QStringList removed = DataFile::tidyFolder(dir.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = top.filePath(QString::fromLatin1(c.name));
        EXPECT_EQ(!QFileInfo::exists(path), c.removed);
        EXPECT_EQ(removed.contains(QString::fromLatin1(c.name)), c.removed);
        if (!c.removed) {
            EXPECT_EQ(modeOf(path), 0600u);
        }
    }
    // A link is no file of the folder's own: neither removed nor followed.
    EXPECT_TRUE(QFileInfo(top.filePath(QStringLiteral("linked.json.Zz9Zz9"))).isSymLink());
    EXPECT_EQ(modeOf(outside), 0644u);
}

// A parser stops at a NUL: the bytes after it would be dropped by the next
// write. Such a file is unreadable, so its reader sets it aside whole.
TEST(DataFile, BytesAfterANulMakeTheFileUnreadableAndItIsSetAsideWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("form-answers.json"));
    const char raw[] = "[{\"q\":\"a\"}]\0[{\"q\":\"the rest\"}]";
    const QByteArray bytes(raw, sizeof raw - 1);
    writeWithMode(path, bytes, 0600);
    const DataFile::ReadResult read = DataFile::readJson(path);
    EXPECT_EQ(read.status, DataFile::ReadStatus::Unreadable);
    EXPECT_EQ(read.error, QStringLiteral("holds a NUL byte"));
    const QString aside = DataFile::setAsideUnreadable(path);
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_EQ(contentOf(aside), bytes);
}
