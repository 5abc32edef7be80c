// The opener and the notifications against stand-in desktop services on the
// test desktop's private session bus: a file manager and a notification
// service, each on a bus connection of its own.

#include "platform/applications/XdgApplicationCatalogue.h"
#include "platform/notifications/DBusNotifications.h"
#include "platform/notifications/FakeNotificationService.h"
#include "platform/opener/FakeFileManager.h"
#include "platform/opener/XdgOpener.h"
#include "support/FileTreeFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::platform;
using tarnbolt::test::writeFile;

namespace {

// A fixture desktop: handlers that record what they were started with (one
// line per argument, a handler's name first), and a mimeapps.list.
class OpenerFixture : public ::testing::Test {
protected:
    // Runs before each test and builds the fixture desktop in the order it is needed: recorder,
    // entries, defaults, then the catalogue that reads them and the opener that asks the
    // catalogue.
    void SetUp() override
    {
        // A skip in SetUp also skips the test body, which matters because catalogue and opener are
        // still null at this point.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs the test desktop's session bus (tests/harness/with-desktop.sh)";
        const QString recorder = path(QStringLiteral("bin/record"));
        // The log path is the first argument and is recorded with the others. For a mail link the
        // log reads: log path, link, "---". The last line marks a complete record, and >> adds a
        // second start to the log instead of hiding the first.
        writeFile(recorder, "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo ---; } >> \"$1\"\n", true);
        for (const char *name : {"mail", "editor", "folders", "browser"}) {
            // Exec gets this path and the recorder's without quotes, so the temporary folder's
            // path must hold no blank or reserved character. The launcher puts the links in place
            // of %U.
            const QByteArray log = path(QString::fromLatin1(name) + QStringLiteral(".log")).toUtf8();
            writeFile(path(QStringLiteral("data/applications/%1.desktop").arg(QLatin1String(name))),
                  "[Desktop Entry]\nType=Application\nName=" + QByteArray(name) + "\nExec=" + recorder.toUtf8() + " "
                      + log + " %U\n");
        }
        // The mail line names an entry that does not exist first, so the lookup has to go on to
        // the next one in the list. No line covers pictures or gopher links, which the failure
        // cases rely on.
        writeFile(path(QStringLiteral("config/mimeapps.list")),
              "[Default Applications]\n"
              "x-scheme-handler/mailto=absent-mail.desktop;mail.desktop;\n"
              "x-scheme-handler/https=browser.desktop\n"
              "text/plain=editor.desktop\n"
              "inode/directory=folders.desktop\n");
        // Both folder lists point into the temporary folder, so the handlers found are the
        // fixture's and not those installed on the machine.
        XdgFolders folders;
        folders.dataFolders = {path(QStringLiteral("data"))};
        folders.configFolders = {path(QStringLiteral("config"))};
        folders.locale = QStringLiteral("C");
        catalogue = std::make_unique<XdgApplicationCatalogue>(folders);
        opener = std::make_unique<XdgOpener>(catalogue.get());
    }

    QString path(const QString &relative) const { return root.filePath(relative); }

    // What the handler `name` was started with, once it wrote it.
    QStringList recorded(const char *name)
    {
        // The handler is a process of its own and may write after open() has reported success, so
        // the log is polled until the closing "---" is there. If that does not come in time, the
        // lines read so far are returned and the caller's comparison fails.
        const QString log = path(QString::fromLatin1(name) + QStringLiteral(".log"));
        QStringList lines;
        test::waitUntil([&] {
            QFile file(log);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            return lines.contains(QStringLiteral("---"));
        });
        // removeFirst() needs a list that is not empty; it is empty when the handler never wrote.
        if (!lines.isEmpty())
            lines.removeFirst(); // the log's own path
        // The "---" stays in the result, so a comparison with one record also proves that the
        // handler was started just once.
        return lines;
    }
    // The shell creates the log when the recorder starts. This looks once and does not wait; the
    // tests use it for handlers that must not have been started.
    bool started(const char *name) const { return QFileInfo::exists(path(QString::fromLatin1(name) + QStringLiteral(".log"))); }

    // Members are destroyed in reverse order: the opener goes before the catalogue it points to,
    // and the folder with the files goes last.
    QTemporaryDir root;
    std::unique_ptr<XdgApplicationCatalogue> catalogue;
    std::unique_ptr<XdgOpener> opener;
};

} // namespace

TEST_F(OpenerFixture, OpensLinksAndFilesWithTheDefaultHandlersAndFailsWithoutOne)
{
    const QUrl mail(QStringLiteral("mailto:support@example.com?subject=Tarnbolt%20support&body=Hi"));
    EXPECT_EQ(opener->handlerFor(mail).value_or(QString()), QStringLiteral("mail.desktop"));
    EXPECT_TRUE(test::run(opener->open(mail)));
    // The link arrives as one argument and still encoded: %20 is not turned into a blank, and &
    // does not split it.
    EXPECT_EQ(recorded("mail"), (QStringList{mail.toString(QUrl::FullyEncoded), QStringLiteral("---")}));

    // A C source file is a kind of text/plain: the text editor opens it.
    const QString source = path(QStringLiteral("docs/main.c"));
    writeFile(source, "int main(void) { return 0; }\n");
    EXPECT_TRUE(test::run(opener->open(QUrl::fromLocalFile(source))));
    EXPECT_EQ(recorded("editor"), (QStringList{QUrl::fromLocalFile(source).toString(QUrl::FullyEncoded), QStringLiteral("---")}));

    // No handler, no file: a failure, and nothing started.
    const QString picture = path(QStringLiteral("docs/picture.png"));
    writeFile(picture, QByteArray::fromHex("89504e470d0a1a0a"));
    EXPECT_FALSE(opener->handlerFor(QUrl::fromLocalFile(picture)));
    EXPECT_FALSE(test::run(opener->open(QUrl::fromLocalFile(picture))));
    EXPECT_FALSE(test::run(opener->open(QUrl(QStringLiteral("gopher://example.com/")))));
    // A .txt file would have the editor as its handler, so this fails because the file is missing
    // and not for want of a handler.
    EXPECT_FALSE(test::run(opener->open(QUrl::fromLocalFile(path(QStringLiteral("docs/absent.txt"))))));
    EXPECT_FALSE(test::run(opener->open(QUrl())));
    // The browser is the default for https only and must not serve as a fallback for links without
    // a handler.
    EXPECT_FALSE(started("browser"));
}

TEST_F(OpenerFixture, RevealsThroughTheFileManagerElseOpensTheFolder)
{
    const QString report = path(QStringLiteral("docs/report.txt"));
    writeFile(report, "text\n");
    {
        FakeFileManager fileManager;
        ASSERT_TRUE(fileManager.isRegistered());
        EXPECT_TRUE(test::run(opener->reveal(report)));
        // One call with one item: the file itself as an encoded URL, not its folder.
        EXPECT_EQ(fileManager.shownItems, QList<QStringList>{{QUrl::fromLocalFile(report).toString(QUrl::FullyEncoded)}});
    }
    // No file manager on the bus: the folder that holds the file.
    EXPECT_TRUE(test::run(opener->reveal(report)));
    EXPECT_EQ(recorded("folders"),
              (QStringList{QUrl::fromLocalFile(path(QStringLiteral("docs"))).toString(QUrl::FullyEncoded), QStringLiteral("---")}));
    // The editor is the handler for text files, so a log here would mean the report was opened and
    // not just its folder.
    EXPECT_FALSE(started("editor"));
    // The folder exists but the file does not; that is a failure, with no fallback to the folder.
    EXPECT_FALSE(test::run(opener->reveal(path(QStringLiteral("docs/absent.txt")))));
}

TEST_F(OpenerFixture, NeverRunsAProgramOrADesktopEntryItIsAskedToOpen)
{
    const QString script = path(QStringLiteral("docs/install.txt")); // text by name, a program by its mode
    writeFile(script, "#!/bin/sh\ntouch \"$0.ran\"\n", true);
    const QString entry = path(QStringLiteral("docs/launcher.desktop"));
    writeFile(entry, "[Desktop Entry]\nType=Application\nName=Launcher\nExec=/bin/true\n");
    EXPECT_TRUE(mustOnlyBeRevealed(script));
    EXPECT_TRUE(mustOnlyBeRevealed(entry));
    // Folders normally carry execute permission too, where it means access, so the mode alone must
    // not class them as programs.
    EXPECT_FALSE(mustOnlyBeRevealed(path(QStringLiteral("docs"))));

    FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.isRegistered());
    // Showing the file in the file manager in place of opening it counts as success.
    EXPECT_TRUE(test::run(opener->open(QUrl::fromLocalFile(script))));
    EXPECT_TRUE(test::run(opener->open(QUrl::fromLocalFile(entry))));
    EXPECT_EQ(fileManager.shownItems,
              (QList<QStringList>{{QUrl::fromLocalFile(script).toString(QUrl::FullyEncoded)},
                                  {QUrl::fromLocalFile(entry).toString(QUrl::FullyEncoded)}}));
    // Judged by its name alone, install.txt would have gone to the editor.
    EXPECT_FALSE(started("editor"));
    // Had the script run, it would have left install.txt.ran beside itself.
    EXPECT_FALSE(QFileInfo::exists(script + QStringLiteral(".ran")));
}

namespace {

// A notification names its category, and the category supplies the buttons. A button's first
// string is the identifier that comes back in the response, the second the label the person sees.
const QList<NotificationCategory> kCategories = {
    {QStringLiteral("ROUTINE_DONE"), {{QStringLiteral("ROUTINE_UNDO"), QStringLiteral("Undo"), false}}},
    {QStringLiteral("ROUTINE_ASK"), {{QStringLiteral("ROUTINE_RUN"), QStringLiteral("Run now"), true}}},
};

// The body holds <, > and & on purpose: the tests below expect them escaped for a service that
// reads markup and untouched for one that does not.
Notification notification(const QString &identifier, const QString &category)
{
    Notification one;
    one.identifier = identifier;
    one.title = QStringLiteral("Tidy Downloads");
    one.body = QStringLiteral("Moved 3 files <into> folders & more");
    one.category = category;
    one.userInfo = {{QStringLiteral("routineID"), QStringLiteral("5E0B8C7A-3F2D-4C59-9A41-0D6B2E8F1C33")}};
    return one;
}

} // namespace

TEST(DBusNotificationsTest, ShowsButtonsAndReportsWhatThePersonPressed)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test desktop's session bus";
    // The list is what the service says it can do. Buttons and escaping in the calls below depend
    // on "actions" and "body-markup".
    FakeNotificationService service({QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")});
    ASSERT_TRUE(service.isRegistered());
    DBusNotifications notifications;
    notifications.setCategories(kCategories);
    QList<NotificationResponse> responses;
    QObject::connect(&notifications, &Notifications::responded,
                     [&](const NotificationResponse &response) { responses.append(response); });

    Notification done = notification(QStringLiteral("first"), QStringLiteral("ROUTINE_DONE"));
    done.sound = true;
    ASSERT_TRUE(test::run(notifications.post(done)));
    ASSERT_TRUE(test::run(notifications.post(notification(QStringLiteral("second"), QString()))));
    // Stops the test when a notification is missing, since at() below needs both to be there.
    ASSERT_EQ(service.shown.size(), 2);
    const FakeNotificationService::Shown first = service.shown.at(0); // a copy: the list grows below
    EXPECT_EQ(first.appName, QStringLiteral("Tarnbolt"));
    EXPECT_EQ(first.summary, QStringLiteral("Tidy Downloads"));
    EXPECT_EQ(first.body, QStringLiteral("Moved 3 files &lt;into&gt; folders &amp; more")); // the service reads markup
    // Actions travel as a flat list of identifier and label pairs. "default" stands for a click on
    // the notification itself and has no label.
    EXPECT_EQ(first.actions, (QStringList{QStringLiteral("default"), QString(), QStringLiteral("ROUTINE_UNDO"), QStringLiteral("Undo")}));
    EXPECT_EQ(first.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    EXPECT_EQ(service.shown.at(1).actions, (QStringList{QStringLiteral("default"), QString()}));
    // The second notification asks for no sound, and the service is told so, since it might
    // otherwise play one of its own.
    EXPECT_TRUE(service.shown.at(1).hints.value(QStringLiteral("suppress-sound")).toBool());

    ASSERT_TRUE(service.press(first.id, QStringLiteral("ROUTINE_UNDO")));
    ASSERT_TRUE(test::waitUntil([&] { return responses.size() == 1; }));
    // The bus signal carries only the number and the action, so the client must remember what it
    // posted to hand back the whole notification, userInfo included.
    EXPECT_EQ(responses.at(0).notification, done);
    EXPECT_EQ(responses.at(0).actionIdentifier, QStringLiteral("ROUTINE_UNDO"));

    ASSERT_TRUE(service.press(service.shown.at(1).id, QStringLiteral("default")));
    ASSERT_TRUE(test::waitUntil([&] { return responses.size() == 2; }));
    EXPECT_EQ(responses.at(1).notification.identifier, QStringLiteral("second"));
    EXPECT_EQ(responses.at(1).actionIdentifier, QString::fromLatin1(Notifications::kDefaultAction));

    // Another client's notification and a closed one are none of ours.
    const uint foreign = service.Notify(QStringLiteral("Other"), 0, {}, QStringLiteral("x"), {},
                                        {QStringLiteral("default"), {}}, {}, -1);
    ASSERT_TRUE(service.press(foreign, QStringLiteral("default")));
    EXPECT_FALSE(service.press(first.id, QStringLiteral("ROUTINE_UNDO")));
    // A round trip to the service after the signals: they have arrived.
    ASSERT_TRUE(test::run(notifications.post(notification(QStringLiteral("third"), QString()))));
    // D-Bus keeps the order of messages from one sender, so a response to the foreign press would
    // have been counted by now.
    EXPECT_EQ(responses.size(), 2);
}

TEST(DBusNotificationsTest, WithoutButtonsTheNotificationStillShowsAndTheClickCounts)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test desktop's session bus";
    // Without "actions" and "body-markup" the same notification must go out without its button and
    // with its body unescaped.
    FakeNotificationService service({QStringLiteral("body")});
    ASSERT_TRUE(service.isRegistered());
    DBusNotifications notifications;
    notifications.setCategories(kCategories);
    QList<NotificationResponse> responses;
    QObject::connect(&notifications, &Notifications::responded,
                     [&](const NotificationResponse &response) { responses.append(response); });

    ASSERT_TRUE(test::run(notifications.post(notification(QStringLiteral("ask"), QStringLiteral("ROUTINE_ASK")))));
    ASSERT_EQ(service.shown.size(), 1);
    EXPECT_EQ(service.shown.at(0).body, QStringLiteral("Moved 3 files <into> folders & more")); // plain text service
    // The category has a "Run now" button, but only the pair for the click is sent.
    EXPECT_EQ(service.shown.at(0).actions, (QStringList{QStringLiteral("default"), QString()}));
    // The service was never given this action, so it cannot be pressed.
    EXPECT_FALSE(service.press(service.shown.at(0).id, QStringLiteral("ROUTINE_RUN")));
    ASSERT_TRUE(service.press(service.shown.at(0).id, QStringLiteral("default")));
    ASSERT_TRUE(test::waitUntil([&] { return responses.size() == 1; }));
    EXPECT_EQ(responses.at(0).notification.identifier, QStringLiteral("ask"));
    EXPECT_EQ(responses.at(0).actionIdentifier, QStringLiteral("default"));
}

TEST(DBusNotificationsTest, NoServiceMeansNotPosted)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test desktop's session bus";
    DBusNotifications notifications;
    EXPECT_FALSE(test::run(notifications.post(notification(QStringLiteral("lost"), QString()))));
}
