#include "platform/display/DisplayCheck.h"
#include "platform/instance/SingleInstance.h"
#include "platform/loginitem/LoginItem.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnbolt::platform;

TEST(XdgAutostartLoginItem, RegistersAndUnregistersAnAutostartEntry)
{
    QTemporaryDir dir;
    XdgAutostartLoginItem item(dir.filePath(QStringLiteral("autostart")), QStringLiteral("/opt/my apps/tarnbolt"));
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    ASSERT_TRUE(item.registerItem());
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);

    QFile entry(item.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray content = entry.readAll();
    EXPECT_TRUE(content.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(content.contains("\nExec=\"/opt/my apps/tarnbolt\"\n"));
    entry.close();

    ASSERT_TRUE(item.unregisterItem());
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    EXPECT_TRUE(item.unregisterItem()); // nothing left to remove is fine
}
