/*
 * Checks the message displayProblem() gives for the platform and display named in the environment,
 * changing those variables for the whole process while it runs.
 */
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

TEST(DisplayCheck, NamesTheMissingDisplay)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("DISPLAY");

    qputenv("QT_QPA_PLATFORM", "offscreen");
    EXPECT_EQ(displayProblem(), std::nullopt);

    // With the platform choice gone, the answer depends on DISPLAY alone.
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("DISPLAY");
    EXPECT_EQ(displayProblem(),
              QStringLiteral("Tarnbolt needs an X11 desktop, but no display is set (DISPLAY is empty)."));
    // DISPLAY is set now, so this passes the empty case and fails on opening, provided no X server
    // runs as number 4242.
    qputenv("DISPLAY", ":4242");
    EXPECT_EQ(displayProblem(), QStringLiteral("Tarnbolt cannot open the X11 display \":4242\"."));

    qputenv("QT_QPA_PLATFORM", platform);
    qputenv("DISPLAY", display);
}
