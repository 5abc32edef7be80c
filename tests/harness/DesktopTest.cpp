// Runs inside the test desktop (Xvfb, a window manager, a tray, a session bus
// and the accessibility bus).

#include "platform/statusitem/StatusItem.h"
#include "support/ProgramEnvironment.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QPixmap>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <memory>
#include <vector>

#include <signal.h>

#include <gtest/gtest.h>

using namespace tarnbolt::platform;

TEST(TestDesktop, HasADisplayASessionBusAndTheAccessibilityBus)
{
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    QDBusInterface a11y(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"));
    const QDBusReply<QString> address = a11y.call(QStringLiteral("GetAddress"));
    ASSERT_TRUE(address.isValid()) << address.error().message().toStdString();
    EXPECT_FALSE(address.value().isEmpty());
}

TEST(TrayStatusItem, ShowsItsIconInTheTray)
{
    ASSERT_TRUE(tarnbolt::test::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    TrayStatusItem item;
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::red);
    item.show(QIcon(pixmap), QStringLiteral("Tarnbolt"));
    EXPECT_TRUE(tarnbolt::test::waitUntil([&] { return item.isVisible(); }));
}

TEST(Program, StartsWithItsTrayIconAndASecondLaunchReopensTheFirst)
{
    QTemporaryDir home;
    QProcessEnvironment environment = tarnbolt::test::programEnvironment(home.path());

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QStringLiteral(TARNBOLT_EXECUTABLE), {});
    QByteArray firstOutput;
    const auto readFirst = [&] {
        firstOutput += first.readAll();
        return firstOutput;
    };
    ASSERT_TRUE(tarnbolt::test::waitUntil([&] { return readFirst().contains("Tarnbolt: started"); }))
        << firstOutput.constData();

    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(TARNBOLT_EXECUTABLE), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAll().contains("already running"));
    EXPECT_TRUE(tarnbolt::test::waitUntil([&] { return readFirst().contains("Tarnbolt: reopened by another launch"); }))
        << firstOutput.constData();
    EXPECT_EQ(first.state(), QProcess::Running);
    // The same lines are kept in the data folder's log (standard error goes
    // nowhere when the menu starts the program), with the version first;
    // the second launch, which stepped aside, wrote nothing there.
    QFile log(QDir(home.path()).filePath(QStringLiteral("data/tarnbolt.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    EXPECT_TRUE(logged.contains("Tarnbolt: starting, version 0.1.0")) << logged.constData();
    EXPECT_TRUE(logged.contains("Tarnbolt: started\n")) << logged.constData();
    EXPECT_EQ(logged.count("Tarnbolt: reopened by another launch"), 1) << logged.constData();
    EXPECT_EQ(logged.count("Tarnbolt: starting"), 1) << logged.constData();

    first.terminate();
    first.waitForFinished(5000);
}

// Twenty launches at the same moment on the same folders: exactly one runs,
// every other steps aside with exit code 0, and the one asked to reopen is
// the one that runs.
TEST(Program, OfTwentySimultaneousLaunchesExactlyOneRuns)
{
    QTemporaryDir home;
    QProcessEnvironment environment = tarnbolt::test::programEnvironment(home.path());

    constexpr int kLaunches = 20;
    std::vector<std::unique_ptr<QProcess>> launches;
    for (int i = 0; i < kLaunches; ++i) {
        auto launch = std::make_unique<QProcess>();
        launch->setProcessEnvironment(environment);
        launch->setProcessChannelMode(QProcess::MergedChannels);
        launches.push_back(std::move(launch));
    }
    for (auto &launch : launches)
        launch->start(QStringLiteral(TARNBOLT_EXECUTABLE), {});

    const auto finished = [&] {
        return std::count_if(launches.begin(), launches.end(),
                             [](const auto &launch) { return launch->state() == QProcess::NotRunning; });
    };
    EXPECT_TRUE(tarnbolt::test::waitUntil([&] { return finished() >= kLaunches - 1; }, std::chrono::seconds(60)));
    // Give a second survivor, were there one, the time to show itself.
    QDeadlineTimer settle(3000);
    while (!settle.hasExpired() && finished() < kLaunches)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(finished(), kLaunches - 1);

    QProcess *survivor = nullptr;
    for (auto &launch : launches) {
        if (launch->state() != QProcess::NotRunning) {
            survivor = launch.get();
            continue;
        }
        EXPECT_EQ(launch->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(launch->exitCode(), 0);
        EXPECT_TRUE(launch->readAll().contains("already running"));
    }
    ASSERT_NE(survivor, nullptr);
    QByteArray output;
    EXPECT_TRUE(tarnbolt::test::waitUntil([&] {
        output += survivor->readAll();
        return output.count("Tarnbolt: reopened by another launch") == kLaunches - 1;
    })) << output.constData();
    for (auto &launch : launches) {
        launch->terminate();
        launch->waitForFinished(5000);
    }
}

// A settings file nested 50,000 deep: the program starts with its defaults
// and keeps the file aside whole; SIGTERM then ends it as a quit, not a kill.
TEST(Program, StartsDespiteASettingsFileNestedTooDeepAndQuitsOnSigterm)
{
    QTemporaryDir home;
    const QByteArray deep = "{\"tarnbolt.bubbleStyle\": " + QByteArray("[").repeated(50'000)
        + QByteArray("]").repeated(50'000) + "}";
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config"))));
    {
        QFile settings(home.filePath(QStringLiteral("config/settings.json")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(deep);
    }
    QProcessEnvironment environment = tarnbolt::test::programEnvironment(home.path());

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(TARNBOLT_EXECUTABLE), {});
    QByteArray output;
    const auto read = [&] {
        output += program.readAll();
        return output;
    };
    ASSERT_TRUE(tarnbolt::test::waitUntil([&] { return read().contains("Tarnbolt: started"); })) << output.constData();

    QFile kept(home.filePath(QStringLiteral("config/settings.unreadable.json")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), deep);

    program.terminate(); // SIGTERM
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(read().contains("quitting on signal 15")) << output.constData();
}

TEST(Program, WithoutADisplayExitsWithAClearMessage)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(TARNBOLT_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(program.readAll().trimmed(),
              QByteArray("Tarnbolt needs an X11 desktop, but no display is set (DISPLAY is empty)."));
}

namespace {

// The clips of a clipboard history file; -1 when it is missing or unreadable.
int clipsIn(const QString &file)
{
    QFile history(file);
    if (!history.open(QIODevice::ReadOnly))
        return -1;
    const QJsonDocument document = QJsonDocument::fromJson(history.readAll());
    return document.isArray() ? static_cast<int>(document.array().size()) : -1;
}

} // namespace

// The program killed again and again while it saves its clipboard history
// (another program copies every 30 ms, and every other copy lets go of the
// clipboard once it was read, so the clipboard is often found empty): after every kill the
// history file is there and holds no fewer clips than before.
TEST(Program, KillsDuringClipboardSavesNeverLoseTheHistory)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) << "xclip is needed";
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("data"))));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config"))));
    {
        QFile settings(home.filePath(QStringLiteral("config/settings.json")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("{\"tarnbolt.onboardingComplete.v1\": true}");
    }
    const QString file = home.filePath(QStringLiteral("data/clipboard-history.json"));
    {
        // Five clips copied a minute ago (seconds since 1 January 2001).
        const double now = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() / 1000.0 - 978307200.0 - 60;
        QJsonArray clips;
        for (int i = 0; i < 5; ++i)
            clips.append(QJsonObject{{"id", QStringLiteral("6F9619FF-8B86-D011-B42D-00CF4FC964F%1").arg(i)},
                                     {"text", QStringLiteral("kept %1").arg(i)},
                                     {"copied", now - i}});
        QFile history(file);
        ASSERT_TRUE(history.open(QIODevice::WriteOnly));
        history.write(QJsonDocument(clips).toJson());
    }
    ASSERT_EQ(clipsIn(file), 5);

    // The copier: a session of its own, ended as a whole at the end.
    QProcess copier;
    copier.start(QStringLiteral("setsid"),
                 {QStringLiteral("bash"), QStringLiteral("-c"),
                  // Every other copy lets go of the clipboard once it has been read.
                  QStringLiteral("i=0; while :; do loops=; [ $((i % 2)) = 0 ] && loops='-loops 1'; "
                                 "printf 'copy %s' $i | xclip -selection clipboard -i $loops 2>/dev/null; "
                                 "sleep 0.03; i=$((i+1)); done")});
    ASSERT_TRUE(copier.waitForStarted(5000));
    const auto stopCopier = qScopeGuard([&] {
        ::kill(-static_cast<pid_t>(copier.processId()), SIGTERM);
        copier.waitForFinished(5000);
    });

    QProcessEnvironment environment = tarnbolt::test::programEnvironment(home.path());

    constexpr int kKills = 24;
    int before = 5;
    for (int round = 0; round < kKills; ++round) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(TARNBOLT_EXECUTABLE), {});
        QByteArray output;
        ASSERT_TRUE(tarnbolt::test::waitUntil([&] {
            output += program.readAll();
            return output.contains("Tarnbolt: started");
        }, std::chrono::seconds(30))) << output.constData();
        // Killed at another moment of its saves each round (0.1 to 1.5 s in).
        QDeadlineTimer wait(100 + (round * 233) % 1400);
        while (!wait.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        program.kill();
        ASSERT_TRUE(program.waitForFinished(10000));

        const int after = clipsIn(file);
        EXPECT_GE(after, before) << "round " << round << "\n" << (output + program.readAll()).constData();
        if (after < before)
            break;
        before = after;
    }
    // The copies were seen: the history grew.
    EXPECT_GT(before, 5);
}
