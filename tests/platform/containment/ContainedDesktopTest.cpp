// The contained run against the test desktop: the X display and the session
// bus are out of its reach, the clipboard keeps what it held, and the run's
// report names both for the card: the bus by the service called (the bus of
// the run's own answers; its own calls name nothing).

#include "platform/containment/ContainedLayer.h"
#include "platform/containment/ContainedReach.h"
#include "platform/containment/Containment.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarnbolt::platform {
namespace {

QByteArray clipboard()
{
    QProcess reading;
    reading.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    reading.waitForFinished(5000);
    return reading.readAllStandardOutput();
}

TEST(ContainedDesktop, TheDisplayAndTheSessionBusAreOutOfReachAndNamed)
{
    ASSERT_FALSE(qEnvironmentVariable("DISPLAY").isEmpty());
    ASSERT_FALSE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty());
    QTemporaryDir folder;
    const QString home = folder.path() + QStringLiteral("/home");
    QDir().mkpath(home + QStringLiteral("/.local/share/tarnbolt"));
    test::EnvironmentOverride homeVariable("HOME", home.toUtf8());
    test::EnvironmentOverride dataVariable("TARNBOLT_DATA_DIR", (home + QStringLiteral("/.local/share/tarnbolt")).toUtf8());

    // The clipboard's owner, outside.
    QProcess owner;
    owner.start(QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                          QStringLiteral("clipboard")});
    ASSERT_TRUE(owner.waitForStarted());
    owner.write("keep");
    owner.closeWriteChannel();
    ASSERT_TRUE(test::waitUntil([] { return clipboard() == "keep"; }));

    LinuxContainment containment;
    std::optional<ContainedRun> run = containment.prepare();
    ASSERT_TRUE(run);
    QStringList arguments = containment.launcher(*run);
    arguments << QStringLiteral("/bin/sh") << QStringLiteral("-c")
              << QStringLiteral("printf wiped | xclip -i -selection clipboard; xdotool getactivewindow windowkill; "
                                "dbus-send --session --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames; "
                                "notify-send escaped; true");
    QProcess contained;
    contained.start(arguments.takeFirst(), arguments);
    ASSERT_TRUE(contained.waitForFinished(30000));
    const QString error = QString::fromUtf8(contained.readAllStandardError());
    EXPECT_FALSE(Containment::setUpFailure(contained.exitCode(), error)) << error.toStdString();

    EXPECT_EQ(clipboard(), "keep");
    const QStringList lines =
        ContainedReach::describe(ContainedReach::read(*run), ContainedReach::Desktop::fromEnvironment());
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Uses the display: it could type into or close other windows"),
                                  QStringLiteral("Shows a desktop notification")}))
        << lines.join(u'|').toStdString() << error.toStdString();
    ContainedLayer::discard(*run);
    owner.kill();
    owner.waitForFinished();
}

} // namespace
} // namespace tarnbolt::platform
