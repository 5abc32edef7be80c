// Quitting an application by its process on the test desktop: the window
// manager is asked to close its windows, and only while the process is
// still that application.

#include "platform/system/ApplicationQuitter.h"
#include "platform/system/RunningApplications.h"
#include "platform/workspace/Workspace.h"
#include "support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace std::chrono_literals;

TEST(ApplicationQuitterDesktopTest, AnApplicationIsClosedByItsProcessOnlyWhileItIsStillThatApplication)
{
    QProcess app;
    app.start(QStringLiteral(NOTCH_WINDOW_CHILD));
    ASSERT_TRUE(app.waitForStarted());
    // Its window is on screen.
    ASSERT_TRUE(test::waitUntil([&] { return app.readAllStandardOutput().contains("shown"); }));
    const qint64 pid = app.processId();
    QString name;
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto &running : platform::RunningApplications::shared().list()) {
            if (running.pid == pid)
                name = running.name;
        }
        return !name.isEmpty();
    }));
    // Its window is up and has the keyboard, as a newly started application's has.
    EXPECT_TRUE(test::waitUntil([&] {
        const auto front = platform::Workspace::shared().frontmostApplication();
        return front && front->pid == pid;
    }));

    platform::X11ApplicationQuitter quitter;
    // The number now names another program: left alone.
    EXPECT_FALSE(quitter.quit(pid, name + QStringLiteral("Other")));
    EXPECT_FALSE(test::waitUntil([&] { return app.state() == QProcess::NotRunning; }, 700ms));
    EXPECT_FALSE(quitter.quit(pid + 100000, name));

    // One request closes it, however busy the desktop.
    EXPECT_TRUE(quitter.quit(pid, name));
    EXPECT_TRUE(test::waitUntil([&] { return app.state() == QProcess::NotRunning; }, 15s));
    if (app.state() != QProcess::NotRunning) {
        app.kill();
        app.waitForFinished();
    }
}
