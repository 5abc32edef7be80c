// The front application's context and typing into it, for real: a GTK
// window on the test desktop (Xvfb, openbox, the accessibility bus) is read
// and typed into over AT-SPI, while the window manager's activation decides
// which application is the user's.

#include "platform/accessibility/AtSpiAccessibility.h"
#include "platform/applications/XdgApplicationCatalogue.h"
#include "platform/workspace/X11Workspace.h"
#include "support/TestSupport.h"
#include "tarnbolt/tools/AccessibilityManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>

namespace tarnbolt {
namespace {

using namespace std::chrono_literals;
using platform::AtSpiAccessibility;

// The fixture window (tests/tarnbolt/tools/fixtures/atspi_fixture_app.py).
class FixtureApp {
public:
    explicit FixtureApp(const QStringList &arguments, bool exposeTree = true)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!exposeTree)
            environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(TARNBOLT_ATSPI_FIXTURE)} + arguments);
        m_ready = m_process.waitForStarted() && readLine() == "ready";
    }
    ~FixtureApp()
    {
        ::kill(pid_t(pid()), SIGCONT);
        m_process.write("quit\n");
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool ready() const { return m_ready; }
    qint64 pid() const { return m_process.processId(); }

    // What the window's fields hold, as the window itself tells it.
    QJsonObject dump()
    {
        m_process.write("dump\n");
        return QJsonDocument::fromJson(readLine()).object();
    }

private:
    QByteArray readLine()
    {
        if (!test::waitUntil([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }))
            return {};
        return m_process.readLine().trimmed();
    }

    QProcess m_process;
    bool m_ready = false;
};

class AccessibilityDesktopTest : public ::testing::Test {
protected:
    static std::unique_ptr<platform::ApplicationCatalogue> fixtureEntries(const QTemporaryDir &folder)
    {
        QFile entry(folder.filePath(QStringLiteral("fixture-notes.desktop")));
        if (entry.open(QIODevice::WriteOnly))
            entry.write("[Desktop Entry]\nType=Application\nName=Fixture Notes\nExec=true\nStartupWMClass=fixture-notes\n");
        return std::make_unique<platform::XdgApplicationCatalogue>(QStringList{folder.path()});
    }

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !workspace.isConnected())
            GTEST_SKIP() << "needs the test desktop (tests/harness/with-desktop.sh)";
        ASSERT_TRUE(test::waitUntil([this] { return accessibility.isConnected(); }))
            << "the accessibility bus did not answer";
    }

    // Starts the fixture and waits until its window is the active one.
    std::unique_ptr<FixtureApp> launch(const QStringList &arguments, bool exposeTree = true)
    {
        auto app = std::make_unique<FixtureApp>(arguments, exposeTree);
        EXPECT_TRUE(app->ready());
        EXPECT_TRUE(frontmostIs(app->pid()));
        return app;
    }

    // The session once the focused field is known: the focus event may reach
    // the accessibility bus a moment after the window came to the front.
    std::optional<AccessibilitySession> focusedSession()
    {
        std::optional<AccessibilitySession> session;
        test::waitUntil([&] {
            session = manager.captureFrontmostSession();
            return session && session->focusedElement;
        });
        return session;
    }

    bool frontmostIs(qint64 pid)
    {
        return test::waitUntil([&] {
            const auto front = workspace.frontmostApplication();
            return front && front->pid == pid;
        });
    }

    // A window of our own takes the activation, as the prompt panel does.
    void bringOwnWindowForward()
    {
        ownWindow.setWindowTitle(QStringLiteral("Tarnbolt prompt"));
        ownWindow.resize(300, 100);
        ownWindow.show(); // the window manager gives a new window the focus
        ASSERT_TRUE(frontmostIs(QCoreApplication::applicationPid()));
        // Let whatever Qt still has to say about the window reach the window
        // manager now, not after the activation the test waits for.
        test::waitUntil([] { return false; }, 300ms);
    }

    QTemporaryDir entriesFolder;
    platform::X11Workspace workspace{QString(), fixtureEntries(entriesFolder)};
    AtSpiAccessibility accessibility{AtSpiAccessibility::Timing{300ms, 3000ms}};
    LastActiveApp tracker{workspace};
    AccessibilityManager manager{accessibility, tracker};
    QWidget ownWindow;
};

TEST_F(AccessibilityDesktopTest, ReadsTheUsersApplicationAndTypesIntoItsFieldFromBehindOurWindow)
{
    const auto app = launch({QStringLiteral("--focus"), QStringLiteral("entry")});
    // A running program has seen the field take the focus long before the
    // user calls it up; on a desktop that has just started the focus event may
    // come before the accessibility bus passes events on, so see it first.
    ASSERT_TRUE(test::waitUntil([&] {
        const std::optional<AccessibilitySession> early = manager.captureFrontmostSession();
        return early && early->focusedElement;
    }));
    bringOwnWindowForward();

    // Our own window is in front; the user's application is still the fixture,
    // and its field keeps the focus it had.
    std::optional<AccessibilitySession> session;
    ASSERT_TRUE(test::waitUntil([&] {
        session = manager.captureFrontmostSession();
        return session && session->focusedElement;
    }));
    EXPECT_EQ(session->app.pid, app->pid());
    EXPECT_EQ(session->app.localizedName, QStringLiteral("Fixture Notes"));
    EXPECT_EQ(session->app.bundleIdentifier, QStringLiteral("fixture-notes.desktop"));
    EXPECT_EQ(AccessibilityManager::describeFocus(*session), QStringLiteral("AXTextField"));

    const QString context = manager.readContext(*session);
    const QStringList lines = context.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QStringLiteral("Active application: Fixture Notes"));
    for (const QString &expected : {
             QStringLiteral("AXStaticText: Hello from the fixture"),
             QStringLiteral("AXStaticText: two words"),
             QStringLiteral("AXStaticText: ") + QString(280, QLatin1Char('x')) + QStringLiteral("…"),
             QStringLiteral("AXTextField: Draft"),
             QStringLiteral("AXTextArea: Line one Line two"),
         })
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString() << "\n" << context.toStdString();
    EXPECT_FALSE(context.contains(QStringLiteral("hunter2")));
    EXPECT_FALSE(context.contains(QStringLiteral("AXSecureTextField")));
    EXPECT_FALSE(context.contains(QChar(0x25CF))); // nor the password's bullets

    EXPECT_FALSE(manager.insert(QStringLiteral(" and more ✓"), *session));
    EXPECT_EQ(app->dump().value(QStringLiteral("entry")).toString(), QStringLiteral("Draft and more ✓"));
    // The application comes back to the front after typing.
    EXPECT_TRUE(frontmostIs(app->pid()));
    ASSERT_TRUE(tracker.current());
    EXPECT_EQ(tracker.current()->pid, app->pid());
}

TEST_F(AccessibilityDesktopTest, RunningApplicationsAreFoundByTheirDesktopId)
{
    const auto app = launch({QStringLiteral("--focus"), QStringLiteral("entry")});
    const QList<platform::WorkspaceApplication> running =
        workspace.runningApplicationsWithId(QStringLiteral("fixture-notes.desktop"));
    ASSERT_EQ(running.size(), 1);
    EXPECT_EQ(running.front().pid, app->pid());
    EXPECT_EQ(running.front().localizedName, QStringLiteral("Fixture Notes"));
    EXPECT_TRUE(workspace.runningApplicationsWithId(QStringLiteral("absent.desktop")).isEmpty());
}

TEST_F(AccessibilityDesktopTest, TypedTextReplacesTheSelection)
{
    const auto app = launch({QStringLiteral("--focus"), QStringLiteral("entry-selected")});
    const auto session = focusedSession();
    ASSERT_TRUE(session && session->focusedElement);
    EXPECT_FALSE(manager.insert(QStringLiteral("Replaced"), *session));
    EXPECT_EQ(app->dump().value(QStringLiteral("entry")).toString(), QStringLiteral("Replaced"));
}

TEST_F(AccessibilityDesktopTest, PasswordFieldIsNeitherReadNorTypedInto)
{
    const auto app = launch({QStringLiteral("--focus"), QStringLiteral("password")});
    const auto session = focusedSession();
    ASSERT_TRUE(session && session->focusedElement);
    EXPECT_EQ(session->focusedRole, QStringLiteral("AXSecureTextField"));

    const auto failure = manager.insert(QStringLiteral("typed"), *session);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, QStringLiteral("Tarnbolt will not type into secure fields."));
    EXPECT_EQ(app->dump().value(QStringLiteral("password")).toString(), QStringLiteral("hunter2secret"));

    const QString context = manager.readContext(*session);
    EXPECT_TRUE(context.contains(QStringLiteral("AXTextField: Draft")));
    EXPECT_FALSE(context.contains(QStringLiteral("hunter2")));
    EXPECT_FALSE(context.contains(QChar(0x25CF)));
    // The layer itself hands out nothing of it either.
    EXPECT_TRUE(accessibility.stringAttribute(*session->focusedElement, QStringLiteral("AXValue")).isEmpty());
    EXPECT_FALSE(accessibility.setStringAttribute(*session->focusedElement, QStringLiteral("AXValue"), QStringLiteral("x")));
    EXPECT_EQ(app->dump().value(QStringLiteral("password")).toString(), QStringLiteral("hunter2secret"));
}

TEST_F(AccessibilityDesktopTest, ApplicationThatExposesNothingGivesTheHeadingAndNoField)
{
    const auto app = launch({}, /*exposeTree=*/false);
    const auto session = manager.captureFrontmostSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->app.pid, app->pid());
    EXPECT_FALSE(session->focusedElement);
    EXPECT_EQ(manager.readContext(*session), QStringLiteral("Active application: Fixture Notes"));
    const auto failure = manager.insert(QStringLiteral("typed"), *session);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, QStringLiteral("No text field was focused when Tarnbolt opened."));
    EXPECT_EQ(AccessibilityManager::describeFocus(*session), QStringLiteral("no focused element"));
}

TEST_F(AccessibilityDesktopTest, ApplicationThatStopsAnsweringDoesNotHoldUpTheRead)
{
    const auto app = launch({QStringLiteral("--focus"), QStringLiteral("entry")});
    const auto session = manager.captureFrontmostSession();
    ASSERT_TRUE(session && session->focusedElement);

    ASSERT_EQ(::kill(pid_t(app->pid()), SIGSTOP), 0);
    EXPECT_EQ(manager.readContext(*session), QStringLiteral("Active application: Fixture Notes"));
    const auto failure = manager.insert(QStringLiteral("typed"), *session);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message,
              QStringLiteral("This field does not allow direct Accessibility text insertion. Try another app or field."));
    ASSERT_EQ(::kill(pid_t(app->pid()), SIGCONT), 0);

    // Answering again, it is read again from the next round on.
    EXPECT_TRUE(manager.readContext(*session).contains(QStringLiteral("AXTextField: Draft")));
    EXPECT_EQ(app->dump().value(QStringLiteral("entry")).toString(), QStringLiteral("Draft"));
}

TEST_F(AccessibilityDesktopTest, TrustIsTheAssistiveTechnologySwitch)
{
    const bool before = accessibility.isTrusted();
    EXPECT_TRUE(accessibility.requestTrust());
    EXPECT_TRUE(accessibility.isTrusted());
    // Put the desktop's switch back as it was.
    QDBusMessage reset = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    reset.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(before))});
    QDBusConnection::sessionBus().call(reset);
    EXPECT_EQ(accessibility.isTrusted(), before);
}

} // namespace
} // namespace tarnbolt
