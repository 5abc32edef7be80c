/*
 * Exercises JSON files on disk through DataFile, with every file kept in a temporary folder of its
 * test. The read status tells apart a path with no file, a file that does not parse and one that
 * was read whole. The last test stands apart: it checks dates against seconds counted from the
 * start of 2001 in UTC.
 */
#include "platform/datafiles/DataFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tarnbolt::platform;

TEST(DataFile, WritesWholeAndReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/list.json"));
    // The folder sub does not exist yet, so a missing parent also reads as Missing, and the write
    // below has to create it.
    EXPECT_EQ(DataFile::readJson(path).status, DataFile::ReadStatus::Missing);

    ASSERT_TRUE(DataFile::writeJson(path, tarnbolt::Json::array({1, 2, 3})));
    const DataFile::ReadResult read = DataFile::readJson(path);
    ASSERT_EQ(read.status, DataFile::ReadStatus::Ok);
    EXPECT_EQ(read.document, tarnbolt::Json::array({1, 2, 3}));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // Writing to the same path with Shared must also open up a file that already exists as
    // private.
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
    // Write permission has to come back before `dir` is destroyed, or the file inside could not be
    // deleted.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(DataFile::readJson(path).document, tarnbolt::Json::array({1}));
}

TEST(DataFile, ReferenceDatesCountFrom2001)
{
    const QDateTime date(QDate(2001, 1, 2), QTime(0, 0, 1), QTimeZone::utc());
    EXPECT_DOUBLE_EQ(DataFile::toReferenceSeconds(date), 86401.0);
    EXPECT_EQ(DataFile::fromReferenceSeconds(86401.0), date);
    // 978307200 is the start of 2001 in Unix seconds; the half second survives as milliseconds.
    EXPECT_EQ(DataFile::fromReferenceSeconds(-1.5).toMSecsSinceEpoch(), 978307200000LL - 1500);
}
