#include "util/log/LogFile.h"
#include "util/log/Log.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt::platform;

namespace {

QStringList g_before; // what reached the handler installed before the log file

void handlerBefore(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_before.append(message);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Our lines and Qt's warnings go to the file, each with its time, and on to
// the handler before (standard error); once the log file is gone, nothing
// more is written to it.
TEST(LogFile, KeepsEveryMessageWithItsTimeAndStillPassesItOn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data/tarnbolt.log"));
    g_before.clear();
    const QtMessageHandler original = qInstallMessageHandler(handlerBefore);
    {
        const LogFile log(path);
        logLine(QStringLiteral("started"));
        qWarning() << "a warning of Qt's";
    }
    logLine(QStringLiteral("after the end"));
    qInstallMessageHandler(original);

    const QList<QByteArray> lines = contents(path).split('\n');
    ASSERT_EQ(lines.size(), 3) << contents(path).constData(); // two lines and the empty rest
    EXPECT_TRUE(lines[0].endsWith(" Tarnbolt: started")) << lines[0].constData();
    EXPECT_TRUE(lines[1].endsWith(" a warning of Qt's")) << lines[1].constData();
    // The local time, to the millisecond, before each line.
    EXPECT_TRUE(QDateTime::fromString(QString::fromLatin1(lines[0].left(lines[0].indexOf(' '))), Qt::ISODateWithMs).isValid());
    EXPECT_EQ(g_before, (QStringList{QStringLiteral("Tarnbolt: started"), QStringLiteral("a warning of Qt's"),
                                     QStringLiteral("Tarnbolt: after the end")}));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

// A file that reached its size is moved aside, replacing the one before, and
// begun anew: at the start (a file others could read is made private too)
// and while lines are written. The two files never hold much more than twice
// the size.
TEST(LogFile, AFullFileIsMovedAsideAndBegunAnew)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tarnbolt.log"));
    const QString old = path + QStringLiteral(".old");
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write(QByteArray(300, 'x') + '\n');
        earlier.setPermissions(earlier.permissions() | QFileDevice::ReadOther);
    }
    const QtMessageHandler original = qInstallMessageHandler(handlerBefore);
    {
        const LogFile log(path, 200);
        EXPECT_EQ(contents(old), QByteArray(300, 'x') + '\n');
        EXPECT_EQ(QFileInfo(path).size(), 0);
        for (int i = 0; i < 30; ++i)
            logLine(QStringLiteral("line %1").arg(i, 2, 10, QLatin1Char('0')));
    }
    qInstallMessageHandler(original);
    // Each line is 24 + 18 bytes: a file is moved aside after its fifth.
    EXPECT_TRUE(contents(path).contains("Tarnbolt: line 29"));
    EXPECT_FALSE(contents(path).contains("Tarnbolt: line 24"));
    EXPECT_TRUE(contents(old).contains("Tarnbolt: line 24"));
    EXPECT_LT(QFileInfo(path).size() + QFileInfo(old).size(), 2 * 200 + 100);
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}
