/*
 * Checks three parts of the platform layer against real system state: a local socket that admits
 * one instance, an autostart entry on disk, and the variables that name the display. Sockets and
 * entries live in temporary folders, while the display test works on the environment of the whole
 * process.
 */
#include "platform/display/DisplayCheck.h"
#include "platform/instance/SingleInstance.h"
#include "platform/loginitem/LoginItem.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt::platform;

TEST(LocalSocketSingleInstance, ASecondClaimAsksTheFirstToReopen)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("instance.socket"));
    LocalSocketSingleInstance first(name);
    ASSERT_TRUE(first.claim());
    // The spy must be attached before the second claim, since that claim makes the first instance
    // emit.
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);

    LocalSocketSingleInstance second(name);
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(tarnbolt::test::waitUntil([&] { return reopened.count() == 1; }));
}

TEST(LocalSocketSingleInstance, AStaleSocketOfACrashedInstanceIsTakenOver)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("instance.socket"));
    QFile stale(name);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // a leftover file nobody listens on
    stale.close();
    LocalSocketSingleInstance instance(name);
    EXPECT_TRUE(instance.claim());
    // The refusal shows that the takeover left a claimed socket behind, not just a removed file.
    EXPECT_FALSE(LocalSocketSingleInstance(name).claim());
}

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
    // The folder name holds a space, so without the quotes the path would fall apart into two
    // arguments.
    EXPECT_TRUE(content.contains("\nExec=\"/opt/my apps/tarnbolt\"\n"));
    entry.close();

    ASSERT_TRUE(item.unregisterItem());
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    EXPECT_TRUE(item.unregisterItem()); // nothing left to remove is fine
}

TEST(DisplayCheck, NamesTheMissingDisplay)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("DISPLAY");

    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform needs no X11 server, so there is nothing to report whatever DISPLAY
    // holds here.
    EXPECT_EQ(displayProblem(), std::nullopt);

    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("DISPLAY");
    EXPECT_EQ(displayProblem(),
              QStringLiteral("Tarnbolt needs an X11 desktop, but no display is set (DISPLAY is empty)."));
    // Set, but with no server behind it: the message must name the display instead of calling it
    // empty.
    qputenv("DISPLAY", ":4242");
    EXPECT_EQ(displayProblem(), QStringLiteral("Tarnbolt cannot open the X11 display \":4242\"."));

    qputenv("QT_QPA_PLATFORM", platform);
    qputenv("DISPLAY", display);
}
