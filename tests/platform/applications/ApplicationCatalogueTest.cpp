// The application catalogue over a fixture tree of XDG folders: look-ups,
// the bundle identifier table, hidden entries, default applications, Exec
// lines, launching without a shell, and the application of a running
// process.

#include "platform/applications/DesktopEntryFile.h"
#include "platform/applications/XdgApplicationCatalogue.h"
#include "platform/system/ProcFs.h"
#include "support/RunningAppFixture.h"
#include "support/FileTreeFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::platform;
using tarnbolt::test::writeFile;

namespace {

// Builds a minimal application entry. `extra` is appended as it stands, so it has to bring its own
// newlines, and its keys belong to the main group as long as it opens no other.
QByteArray entry(const QByteArray &name, const QByteArray &extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extra;
}

// An entry whose Exec line is `command` (entry() names the program `true`).
QByteArray exec(const QByteArray &name, const QByteArray &command, const QByteArray &extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + command + "\n" + extra;
}

// Keeps the order of the list, so a comparison with the result checks the order as well as the
// content.
QStringList ids(const QList<Application> &applications)
{
    QStringList out;
    for (const Application &one : applications)
        out.append(one.id);
    return out;
}

// A fixture XDG tree: a user data folder, two system data folders, a user
// configuration folder, on an XFCE desktop.
class FixtureTree {
public:
    FixtureTree()
    {
        // The order is the precedence: an entry under home hides one with the same id under local
        // or usr.
        folders.dataFolders = {path("home"), path("local"), path("usr")};
        folders.configFolders = {path("config")};
        // Decides the OnlyShowIn and NotShowIn cases, and makes xfce-mimeapps.list the list that
        // belongs to the desktop.
        folders.currentDesktops = {QStringLiteral("XFCE")};
        // A locale with a country, so that Name[de_DE] and Name[de] can be told apart.
        folders.locale = QStringLiteral("de_DE.UTF-8");
    }
    QString path(const QString &relative) const { return root.filePath(relative); }
    // A slash in `file` puts the entry into a subfolder, and the slash turns into a dash in its
    // id: kde/viewer.desktop is looked up as kde-viewer.desktop.
    void application(const QString &folder, const QString &file, const QByteArray &content)
    {
        writeFile(path(folder + QStringLiteral("/applications/") + file), content);
    }

    // Owns the files on disk and removes them when the fixture is destroyed, so a catalogue over
    // `folders` should not be used after its tree.
    QTemporaryDir root;
    XdgFolders folders;
};

} // namespace

// Windows reach their entries by StartupWMClass, by id, or by the last part of a dotted id, and
// case does not matter: files finds org.gnome.Files.desktop.
TEST(DesktopEntriesTest, WindowClassesFindTheirEntries)
{
    QTemporaryDir first;
    QTemporaryDir second;
    // The action group has a Name of its own, which must not replace the Name of the main group.
    writeFile(first.filePath(QStringLiteral("org.example.Notes.desktop")),
          "[Desktop Entry]\nType=Application\nName=Notes\nName[de]=Notizen\nStartupWMClass=notes-app\n"
          "[Desktop Action new]\nName=New\n");
    writeFile(first.filePath(QStringLiteral("vendor/tool.desktop")), "[Desktop Entry]\nType=Application\nName=Tool\n");
    // Hidden=true counts as deleted, so a window called gone finds nothing although the file is
    // there.
    writeFile(first.filePath(QStringLiteral("gone.desktop")), "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
    writeFile(first.filePath(QStringLiteral("org.gnome.Files.desktop")), "[Desktop Entry]\nType=Application\nName=Files\n");
    // The first folder already has this id, so this entry is ignored as a whole: its class, other,
    // must not find anything either.
    writeFile(second.filePath(QStringLiteral("org.example.Notes.desktop")),
          "[Desktop Entry]\nType=Application\nName=Shadowed\nStartupWMClass=other\n");
    // The escape \s in a value stands for a space, so the name is read as Text Editor.
    writeFile(second.filePath(QStringLiteral("editor.desktop")), "[Desktop Entry]\nType=Application\nName=Text\\sEditor\n");

    // Folders passed as a list hold the entries directly, while XdgFolders names data folders
    // whose applications subfolder is searched.
    XdgApplicationCatalogue entries({first.path(), second.path()}, QStringLiteral("de_DE.UTF-8"));
    struct Case {
        QString instance;
        QString wmClass;
        // Left empty, together with the name, when no entry may be found.
        QString id;
        QString name;
    };
    const QList<Case> cases = {
        {QStringLiteral("notes"), QStringLiteral("Notes-App"), QStringLiteral("org.example.Notes.desktop"), QStringLiteral("Notizen")},
        {QStringLiteral("editor"), QStringLiteral("Editor"), QStringLiteral("editor.desktop"), QStringLiteral("Text Editor")},
        {QStringLiteral("vendor-tool"), {}, QStringLiteral("vendor-tool.desktop"), QStringLiteral("Tool")},
        {QStringLiteral("files"), QStringLiteral("Files"), QStringLiteral("org.gnome.Files.desktop"), QStringLiteral("Files")},
        {QStringLiteral("gone"), QStringLiteral("Gone"), {}, {}},
        {QStringLiteral("other"), QStringLiteral("Other"), {}, {}},
    };
    for (const Case &c : cases) {
        const auto found = entries.applicationForWindow(c.instance, c.wmClass);
        EXPECT_EQ(found ? found->id : QString(), c.id) << c.instance.toStdString();
        EXPECT_EQ(found ? found->name : QString(), c.name) << c.instance.toStdString();
    }
}

// Sorts entries into three groups: listed in a menu, kept out of menus but found by id, and not
// installed at all. Each rule has an entry of its own in the tree, so a wrong id in the result
// points to the rule that broke.
TEST(ApplicationCatalogue, ListsWhatAMenuWouldShowAndFindsTheRestById)
{
    FixtureTree tree;
    // One entry with names at three levels. The fixture's locale must pick the most specific,
    // Bearbeiter; the table at the end of the test goes through the others.
    tree.application(QStringLiteral("home"), QStringLiteral("editor.desktop"),
                     entry("Editor", "Name[de_DE]=Bearbeiter\nName[de]=Editor DE\nIcon=accessories-text-editor\n"));
    tree.application(QStringLiteral("usr"), QStringLiteral("editor.desktop"), entry("Shadowed editor"));
    // A user's Hidden entry deletes the system one of the same id.
    tree.application(QStringLiteral("home"), QStringLiteral("mail.desktop"), entry("Mail", "Hidden=true\n"));
    tree.application(QStringLiteral("usr"), QStringLiteral("mail.desktop"), entry("Mail"));
    // NoDisplay only keeps the entry out of menus. Unlike Hidden, it leaves the entry to be found
    // by id.
    tree.application(QStringLiteral("usr"), QStringLiteral("helper.desktop"), entry("Helper", "NoDisplay=true\n"));
    tree.application(QStringLiteral("usr"), QStringLiteral("gnome-only.desktop"), entry("Gnome only", "OnlyShowIn=GNOME;Unity;\n"));
    // One match anywhere in the list is enough: XFCE comes second here and the entry is still
    // listed.
    tree.application(QStringLiteral("usr"), QStringLiteral("xfce-only.desktop"), entry("Xfce only", "OnlyShowIn=GNOME;XFCE;\n"));
    tree.application(QStringLiteral("usr"), QStringLiteral("not-xfce.desktop"), entry("Not on Xfce", "NotShowIn=XFCE;\n"));
    // The Exec line of this entry names a program that exists, so it is TryExec alone that makes
    // it count as not installed.
    tree.application(QStringLiteral("usr"), QStringLiteral("missing-program.desktop"),
                     entry("Missing", "TryExec=/nonexistent/program\n"));
    // Only entries of Type=Application count, so a link is not even found by its id.
    tree.application(QStringLiteral("usr"), QStringLiteral("link.desktop"), "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.com\n");
    tree.application(QStringLiteral("local"), QStringLiteral("kde/viewer.desktop"),
                     entry("Viewer", "Name[sr@latin]=Pregledač\n"));

    XdgApplicationCatalogue catalogue(tree.folders);
    EXPECT_EQ(ids(catalogue.installedApplications()),
              (QStringList{QStringLiteral("editor.desktop"), QStringLiteral("kde-viewer.desktop"),
                           QStringLiteral("xfce-only.desktop")}));

    const auto editor = catalogue.application(QStringLiteral("editor.desktop"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->name, QStringLiteral("Bearbeiter"));
    EXPECT_EQ(editor->icon, QStringLiteral("accessories-text-editor"));
    // The path shows which of the two files with this id was read: the one under home.
    EXPECT_EQ(editor->file, tree.path(QStringLiteral("home/applications/editor.desktop")));
    EXPECT_FALSE(applicationIcon(*editor).isNull());

    // Not listed, still found by id: entries that exist but stay out of menus.
    for (const char *id : {"helper.desktop", "gnome-only.desktop", "not-xfce.desktop", "kde-viewer.desktop"})
        EXPECT_TRUE(catalogue.application(QString::fromLatin1(id))) << id;
    // Not installed at all.
    for (const char *id : {"mail.desktop", "missing-program.desktop", "link.desktop", "absent.desktop"})
        EXPECT_FALSE(catalogue.application(QString::fromLatin1(id))) << id;

    // Localised names: lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang, then Name.
    struct Case {
        const char *locale;
        const char *id;
        const char *name;
    };
    // The encoding after the dot plays no part in the choice. de_AT finds no name for its country
    // and falls back to Name[de]. sr_RS.UTF-8@latin gets down to Name[sr@latin], while sr_RS
    // without the modifier must not take that name and ends at the plain Name.
    const Case cases[] = {
        {"de_AT.UTF-8", "editor.desktop", "Editor DE"}, {"de_DE", "editor.desktop", "Bearbeiter"},
        {"fr_FR.UTF-8", "editor.desktop", "Editor"},    {"sr_RS.UTF-8@latin", "kde-viewer.desktop", "Pregledač"},
        {"sr_RS.UTF-8", "kde-viewer.desktop", "Viewer"}, {"C", "editor.desktop", "Editor"},
    };
    for (const Case &c : cases) {
        XdgFolders folders = tree.folders;
        folders.locale = QString::fromLatin1(c.locale);
        // The locale comes in with the folders, so each case builds a catalogue of its own.
        XdgApplicationCatalogue localized(folders);
        const auto found = localized.application(QString::fromLatin1(c.id));
        // The expected names are UTF-8: the last letter of Pregledač does not exist in Latin-1,
        // which is enough for the ids.
        EXPECT_EQ(found ? found->name : QString(), QString::fromUtf8(c.name)) << c.locale;
    }
}

TEST(ApplicationCatalogue, ReadsItsFoldersFromTheXdgEnvironment)
{
    FixtureTree tree;
    tree.application(QStringLiteral("usr"), QStringLiteral("only-here.desktop"), entry("Only here"));
    const QByteArray saved = qgetenv("XDG_DATA_DIRS");
    const QByteArray savedDesktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_DATA_DIRS", (tree.path(QStringLiteral("local")) + QLatin1Char(':') + tree.path(QStringLiteral("usr"))).toUtf8());
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    // The folders are captured here, so the variables can change again before the catalogue is
    // built from them.
    const XdgFolders folders = XdgFolders::fromEnvironment();
    qputenv("XDG_DATA_DIRS", saved);
    qputenv("XDG_CURRENT_DESKTOP", savedDesktop);

    // The first data folder is the user's own and depends on who runs the test, so the comparison
    // starts at the second.
    EXPECT_EQ(folders.dataFolders.mid(1), (QStringList{tree.path(QStringLiteral("local")), tree.path(QStringLiteral("usr"))}));
    // The variable is a list separated by colons, and its order is kept.
    EXPECT_EQ(folders.currentDesktops, (QStringList{QStringLiteral("ubuntu"), QStringLiteral("GNOME")}));
    XdgApplicationCatalogue catalogue(folders);
    EXPECT_TRUE(catalogue.application(QStringLiteral("only-here.desktop")));
}

// An identifier is looked up in a fixed table of desktop ids, and an installed one of its row is
// the answer. An identifier without a row finds something only when it is itself the id of an
// installed entry. The names of the entries play no part, which is why the Safari entries here
// stay unfound.
TEST(ApplicationCatalogue, BundleIdentifiersFindTheirDebianPackagesOrNothing)
{
    FixtureTree tree;
    tree.application(QStringLiteral("usr"), QStringLiteral("chromium.desktop"), entry("Chromium"));
    tree.application(QStringLiteral("usr"), QStringLiteral("google-chrome.desktop"), entry("Google Chrome"));
    tree.application(QStringLiteral("usr"), QStringLiteral("org.gnome.Evolution.desktop"), entry("Evolution"));
    tree.application(QStringLiteral("usr"), QStringLiteral("slack.desktop"), entry("Slack", "TryExec=/nonexistent/slack\n"));
    // Entries named like Mac-only applications are still never found for them.
    tree.application(QStringLiteral("usr"), QStringLiteral("safari.desktop"), entry("Safari"));
    tree.application(QStringLiteral("usr"), QStringLiteral("com.apple.Safari.desktop"), entry("Safari"));
    tree.application(QStringLiteral("usr"), QStringLiteral("firefox-esr.desktop"), entry("Firefox ESR"));
    XdgApplicationCatalogue catalogue(tree.folders);

    struct Case {
        const char *identifier;
        const char *desktopId; // "" when it must not be found
    };
    const Case cases[] = {
        {"com.google.Chrome", "google-chrome.desktop"},
        {"org.chromium.Chromium", "chromium.desktop"},
        {"com.apple.mail", "org.gnome.Evolution.desktop"}, // the first installed of the mail applications
        {"com.tinyspeck.slackmacgap", ""},                 // its program is missing
        {"com.apple.Safari", ""},
        {"net.whatsapp.WhatsApp", ""},
        {"com.google.chrome", ""}, // identifiers compare exactly, case included
        {"firefox-esr.desktop", "firefox-esr.desktop"}, // a desktop id stands for itself
        {"../usr/applications/chromium.desktop", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        const auto found = catalogue.applicationForIdentifier(QString::fromLatin1(c.identifier));
        EXPECT_EQ(found ? found->id : QString(), QString::fromLatin1(c.desktopId)) << c.identifier;
    }

    // The way back does not need an installed entry: thunderbird.desktop is not in this tree and
    // still has its identifier. An id without a row comes back unchanged.
    EXPECT_EQ(identifierForDesktopId(QStringLiteral("chromium.desktop")), QStringLiteral("org.chromium.Chromium"));
    EXPECT_EQ(identifierForDesktopId(QStringLiteral("thunderbird.desktop")), QStringLiteral("com.apple.mail"));
    EXPECT_EQ(identifierForDesktopId(QStringLiteral("firefox-esr.desktop")), QStringLiteral("firefox-esr.desktop"));

    // Every identifier the program knows applications by has its row, and a
    // desktop id belongs to one identifier only.
    const char *known[] = {
        "com.apple.Safari", "com.apple.SafariTechnologyPreview", "com.google.Chrome", "com.google.Chrome.canary",
        "com.microsoft.edgemac", "com.brave.Browser", "com.vivaldi.Vivaldi", "company.thebrowser.Browser",
        "company.thebrowser.dia", "org.chromium.Chromium", "com.1password.1password", "com.agilebits.onepassword7",
        "com.bitwarden.desktop", "com.lastpass.LastPass", "com.dashlane.dashlanephonefinal", "com.apple.keychainaccess",
        "com.apple.Passwords", "net.whatsapp.WhatsApp", "com.tinyspeck.slackmacgap", "com.microsoft.Outlook",
        "com.apple.mail", "com.apple.iCal", "com.microsoft.teams2", "com.microsoft.teams", "us.zoom.xos",
        "com.apple.Notes", "com.microsoft.VSCode", "com.apple.Photos", "com.apple.reminders", "com.apple.finder",
    };
    QSet<QString> identifiers;
    // Collected across all rows, not per row: an id in two rows would leave
    // identifierForDesktopId() with two possible answers.
    QSet<QString> desktopIds;
    for (const BundleIdentifierRow &row : bundleIdentifierTable()) {
        EXPECT_FALSE(identifiers.contains(QLatin1String(row.identifier))) << row.identifier;
        identifiers.insert(QLatin1String(row.identifier));
        for (const QString &id : row.desktopIds) {
            // The launch test below shows that ids failing this check are neither found nor
            // started, so a row holding one could never lead to an application.
            EXPECT_TRUE(isPlainDesktopId(id)) << id.toStdString();
            EXPECT_FALSE(desktopIds.contains(id)) << id.toStdString();
            desktopIds.insert(id);
        }
    }
    for (const char *identifier : known)
        EXPECT_TRUE(identifiers.contains(QLatin1String(identifier))) << identifier;
}

// Checks the order in which the sources are asked: the default lists first, then the added
// associations less the removed ones, then the MimeType lines of the entries. The second half
// takes the sources away one after the other, so that the next one has to answer.
TEST(ApplicationCatalogue, DefaultApplicationsFollowTheMimeAppsLists)
{
    FixtureTree tree;
    // All of them declare the same three types, so for these only the lists can prefer one entry
    // to another. None declares text/html, so its handler can come only from a list.
    for (const char *id : {"thunderbird", "evolution", "geary", "viewer", "editor", "gedit", "nodisplay"})
        tree.application(QStringLiteral("usr"), QString::fromLatin1(id) + QStringLiteral(".desktop"),
                         entry(id, "MimeType=text/plain;image/png;x-scheme-handler/mailto;\n"
                                   + QByteArray(qstrcmp(id, "nodisplay") == 0 ? "NoDisplay=true\n" : "")));
    // missing.desktop has no file in the tree, so the mail scheme must move on to geary. For
    // image/png, evolution is both added and removed, to show later that the removal wins.
    writeFile(tree.path(QStringLiteral("config/mimeapps.list")),
          "[Default Applications]\n"
          "x-scheme-handler/mailto=missing.desktop;geary.desktop;\n"
          "text/plain=editor.desktop\n"
          "[Removed Associations]\n"
          "image/png=thunderbird.desktop;evolution.desktop;\n"
          "[Added Associations]\n"
          "image/png=evolution.desktop;viewer.desktop;\n");
    // The desktop's own list comes first.
    writeFile(tree.path(QStringLiteral("config/xfce-mimeapps.list")), "[Default Applications]\ntext/plain=gedit.desktop;\n");
    // The user's lists have no default for image/png, so the one in this system list applies, even
    // though the user's list removes thunderbird for that type.
    writeFile(tree.path(QStringLiteral("usr/applications/mimeapps.list")),
          "[Default Applications]\nimage/png=thunderbird.desktop\ntext/html=nodisplay.desktop\n");
    XdgApplicationCatalogue catalogue(tree.folders);

    struct Case {
        const char *type;
        const char *desktopId;
    };
    const Case cases[] = {
        {"x-scheme-handler/mailto", "geary.desktop"}, // the first installed default
        {"text/plain", "gedit.desktop"},
        {"image/png", "thunderbird.desktop"},         // a default is the user's choice, removed or not
        {"text/html", "nodisplay.desktop"},           // a handler that stays out of menus
        {"x-scheme-handler/gopher", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(catalogue.defaultApplicationFor(QString::fromLatin1(c.type)).value_or(QString()),
                  QString::fromLatin1(c.desktopId))
            << c.type;

    // Without defaults: the added associations less the removed ones, then
    // the entries that name the type.
    QFile::remove(tree.path(QStringLiteral("usr/applications/mimeapps.list")));
    // The lists changed on disk after the catalogue was built; reload() makes it take in the
    // change.
    catalogue.reload();
    // evolution comes first among the added associations but is also removed, which leaves viewer.
    EXPECT_EQ(catalogue.defaultApplicationFor(QStringLiteral("image/png")).value_or(QString()), QStringLiteral("viewer.desktop"));
    // This replaces the whole list, so the added associations are gone too and only the entries'
    // own MimeType lines are left to answer.
    writeFile(tree.path(QStringLiteral("config/mimeapps.list")), "[Removed Associations]\nimage/png=thunderbird.desktop;evolution.desktop;\n");
    catalogue.reload();
    const auto fallback = catalogue.defaultApplicationFor(QStringLiteral("image/png"));
    ASSERT_TRUE(fallback);
    // Several remaining entries name image/png, and which of them is chosen is left open. Only the
    // two removed ones are ruled out.
    EXPECT_NE(*fallback, QStringLiteral("thunderbird.desktop"));
    EXPECT_NE(*fallback, QStringLiteral("evolution.desktop"));
}

// Runs Exec lines through commandLines() without starting anything, so the exact arguments can be
// compared.
TEST(DesktopEntryExec, QuotingAndFieldCodesFollowTheDesktopEntryRules)
{
    Application application;
    application.name = QStringLiteral("My App");
    application.icon = QStringLiteral("my-icon");
    application.file = QStringLiteral("/usr/share/applications/my.desktop");
    // The lists differ in their second item: a web address, which has no local path to give to %F,
    // and a file whose name looks like a shell substitution and must come through as plain text.
    const QList<QUrl> two = {QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")), QUrl(QStringLiteral("https://example.com/x?y=1"))};
    const QList<QUrl> files = {QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")), QUrl::fromLocalFile(QStringLiteral("/tmp/$(c)"))};
    struct Case {
        QString exec;
        QList<QUrl> targets;
        // One inner list per process to start, with the program as its first item.
        QList<QStringList> lines; // empty: unusable
    };
    // %U gives encoded URLs (a%20b.txt), %F and %f give plain paths (a b.txt), and a space in a
    // value never splits an argument. %i turns into two arguments, while --title=%c stays one.
    // Single quotes do not quote, so '' arrives as two characters. The codes %d to %m expand to
    // nothing but leave an empty argument each. An unclosed quote, an unknown code or a blank line
    // gives no command line at all.
    const QList<Case> cases = {
        {QStringLiteral("app --new %U"), two,
         {{"app", "--new", "file:///tmp/a%20b.txt", "https://example.com/x?y=1"}}},
        // %F drops what is no local file.
        {QStringLiteral("app %F"), two, {{"app", "/tmp/a b.txt"}}},
        // One file at a time: one line per file.
        {QStringLiteral("app %f"), files, {{"app", "/tmp/a b.txt"}, {"app", "/tmp/$(c)"}}},
        {QStringLiteral("app %f"), {}, {{"app"}}},
        {QStringLiteral("app --file=%f"), {files.front()}, {{"app", "--file=/tmp/a b.txt"}}},
        {QStringLiteral("\"/opt/My App/run\" %i --title=%c %k 100%%"), {},
         {{"/opt/My App/run", "--icon", "my-icon", "--title=My App", "/usr/share/applications/my.desktop", "100%"}}},
        // Inside quotes a backslash takes " ` $ \ literally; no shell ever sees them.
        {QStringLiteral("app \"say \\\"hi\\\" \\$HOME \\\\ `x`\" ''"), {}, {{"app", "say \"hi\" $HOME \\ `x`", "''"}}},
        {QStringLiteral("app %d %D %n %N %v %m"), {}, {{"app", "", "", "", "", "", ""}}},
        {QStringLiteral("app \"unclosed"), {}, {}},
        {QStringLiteral("app %z"), {}, {}},
        {QStringLiteral("   "), {}, {}},
    };
    for (const Case &c : cases) {
        application.exec = c.exec;
        EXPECT_EQ(desktopentry::commandLines(application, c.targets), c.lines) << c.exec.toStdString();
    }
    // These are the escapes of values in the file, a layer apart from the quoting inside Exec: \s
    // gives a space, a doubled backslash a single one, and \; a semicolon.
    EXPECT_EQ(desktopentry::unescaped(QStringLiteral("a\\sb\\\\c\\;")), QStringLiteral("a b\\c;"));
}

// Starts real processes. Their program writes down the arguments it was given, so the log shows
// what reached it and, for the refused ids, that nothing did.
TEST(ApplicationCatalogue, LaunchesWithoutAShellAndRefusesHostileIds)
{
    FixtureTree tree;
    const QString recorder = tree.path(QStringLiteral("bin/my recorder"));
    const QString log = tree.path(QStringLiteral("launches.txt"));
    // Appends one line per argument, then a separator.
    writeFile(recorder, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$LAUNCH_LOG\"; done\necho --- >> \"$LAUNCH_LOG\"\n", true);
    // The recorder learns the path of its log from the environment, which the launched processes
    // inherit, so this has to be set before the first launch.
    qputenv("LAUNCH_LOG", log.toUtf8());
    // The file name of the recorder holds a space, so Exec needs it in quotes to find the program.
    const QByteArray quoted = "\"" + recorder.toUtf8() + "\"";
    tree.application(QStringLiteral("usr"), QStringLiteral("recorder.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + quoted + " --name %c %F\n");
    // %u takes a single URL, so two targets mean two processes, whereas %F in the entry above
    // takes all files in one.
    tree.application(QStringLiteral("usr"), QStringLiteral("single.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Single\nExec=" + quoted + " %u\n");
    // An entry one folder up, where a hostile id would lead.
    writeFile(tree.path(QStringLiteral("usr/evil.desktop")),
          "[Desktop Entry]\nType=Application\nName=Evil\nExec=" + quoted + " evil\n");
    // There is no TryExec line here: the missing program has to come to light through Exec, and
    // launch() must answer with an error text.
    tree.application(QStringLiteral("usr"), QStringLiteral("broken.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Broken\nExec=/nonexistent/program\n");
    XdgApplicationCatalogue catalogue(tree.folders);

    // The name holds a command separator, a tilde and both forms of command substitution. It comes
    // back from the log unchanged only if no shell has split or expanded it.
    const QString awkward = tree.path(QStringLiteral("a file; rm -rf ~ $(touch pwned) `id`.txt"));
    writeFile(awkward, "x");
    const LaunchResult launched = catalogue.launch(QStringLiteral("recorder.desktop"), {QUrl::fromLocalFile(awkward)});
    EXPECT_TRUE(launched.started) << launched.error.toStdString();
    EXPECT_EQ(launched.pids.size(), 1);
    QFile recorded(log);
    // The process runs on its own after launch() returns, so its log has to be awaited. The
    // separator is written last: once it is there, the arguments before it are complete.
    ASSERT_TRUE(test::waitUntil([&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("---");
    }));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(recorded.readAll()),
              QStringLiteral("--name\nRecorder\n") + awkward + QStringLiteral("\n---\n"));
    recorded.close();
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("pwned"))));

    // One URL at a time: two processes.
    QFile::remove(log);
    const LaunchResult twice = catalogue.launch(
        QStringLiteral("single.desktop"), {QUrl(QStringLiteral("https://example.com/a")), QUrl(QStringLiteral("mailto:a@example.com"))});
    EXPECT_TRUE(twice.started);
    EXPECT_EQ(twice.pids.size(), 2);
    // The two processes append to the same log in no fixed order, so the test waits for two
    // separators and then looks for each address by itself instead of comparing the whole text.
    ASSERT_TRUE(test::waitUntil([&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) && file.readAll().count("---") == 2;
    }));
    QFile both(log);
    ASSERT_TRUE(both.open(QIODevice::ReadOnly));
    const QByteArray lines = both.readAll();
    EXPECT_TRUE(lines.contains("https://example.com/a\n---\n")) << lines.constData();
    EXPECT_TRUE(lines.contains("mailto:a@example.com\n---\n")) << lines.constData();

    const LaunchResult broken = catalogue.launch(QStringLiteral("broken.desktop"));
    EXPECT_FALSE(broken.started);
    EXPECT_FALSE(broken.error.isEmpty());

    // The log starts afresh, so the last comparison covers only the refused ids and the probe.
    QFile::remove(log);
    // The first two climb out of the folder and would arrive at entries that exist, so they must
    // be refused for their form and not because nothing is there. The others hold a folder or an
    // absolute path, lack a name or the suffix, are empty, or end in a newline.
    for (const char *hostile : {"../evil.desktop", "../applications/recorder.desktop", "sub/recorder.desktop",
                                "..desktop", "recorder", "", "/usr/share/applications/recorder.desktop",
                                "recorder.desktop\n"}) {
        const LaunchResult refused = catalogue.launch(QString::fromLatin1(hostile));
        EXPECT_FALSE(refused.started) << hostile;
        EXPECT_FALSE(catalogue.application(QString::fromLatin1(hostile))) << hostile;
        EXPECT_FALSE(isPlainDesktopId(QString::fromLatin1(hostile))) << hostile;
    }
    // Nothing ran: a launch would have written the log at once, and the
    // recorder entry was started the same way above.
    const LaunchResult probe = catalogue.launch(QStringLiteral("recorder.desktop"));
    ASSERT_TRUE(probe.started);
    ASSERT_TRUE(test::waitUntil([&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("---");
    }));
    QFile after(log);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // Without targets %F adds no argument, not even an empty one, so the probe leaves exactly
    // these lines. Anything a refused id had started would show up beside them.
    EXPECT_EQ(after.readAll(), QByteArray("--name\nRecorder\n---\n"));
    qunsetenv("LAUNCH_LOG");
}

// Goes from a live process to its desktop entry in two steps: ProcFs gives the executable and the
// arguments, and the catalogue compares them, together with the window's class, with its entries.
TEST(ApplicationCatalogue, RunningProcessesFindTheirApplications)
{
    QTemporaryDir share;
    // Declared after `share`, so it is destroyed before the folder it was given.
    const test::RunningAppFixture app(share.path());
    ASSERT_GT(app.pid(), 0);
    const std::optional<ProcessProgram> program = ProcFs::shared().program(qint32(app.pid()));
    ASSERT_TRUE(program);
    // The executable is reported with links resolved, so the expected path is made canonical too.
    // The arguments keep the program as it was called.
    EXPECT_EQ(program->executable, QFileInfo(app.program()).canonicalFilePath());
    EXPECT_EQ(program->arguments, (QStringList{app.program(), QStringLiteral("300")}));

    FixtureTree tree;
    const QByteArray absolute = app.program().toUtf8();
    // The first five cases match in one way each. entry() leaves Exec=true, so the TryExec and
    // StartupWMClass cases cannot succeed through Exec, and behind env the assignments are skipped
    // to reach the program. The last three must fail: a longer name in the same folder, a name
    // that is only the beginning of the right one, and an entry kept out of menus.
    const struct {
        const char *what;
        QByteArray entry;
        QString windowClass;
        bool found;
    } cases[] = {
        {"Exec names the program file", exec("A", absolute + " %U"), {}, true},
        {"Exec runs it through env", exec("A", "env GDK_BACKEND=x11 LANG=C " + absolute), {}, true},
        {"TryExec names it", entry("A", "TryExec=" + absolute + "\n"), {}, true},
        {"Exec names the program by its name", exec("A", "tarnbolt-fixture-app --new-window"), {}, true},
        {"the window's class is the StartupWMClass", entry("A", "StartupWMClass=Sketchy\n"), QStringLiteral("sketchy"), true},
        {"another program of the same folder", exec("A", absolute + "-helper"), {}, false},
        {"a program named like it in part", exec("A", "tarnbolt-fixture"), {}, false},
        {"an entry a menu does not list", exec("A", absolute, "NoDisplay=true\n"), {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the same file, so the tree holds one entry at a time, and the new
        // catalogue below reads that one.
        tree.application(QStringLiteral("usr"), QStringLiteral("sketch.desktop"), c.entry);
        XdgApplicationCatalogue catalogue(tree.folders);
        const auto found = catalogue.applicationForProcess(program->executable, program->arguments, c.windowClass);
        EXPECT_EQ(found.has_value(), c.found);
        if (found) {
            EXPECT_EQ(found->id, QStringLiteral("sketch.desktop"));
        }
    }

    // The fixture's own folder as the catalogue and the icon theme read it.
    XdgApplicationCatalogue own(QStringList{share.filePath(QStringLiteral("applications"))});
    const auto mine = own.applicationForProcess(program->executable, program->arguments, QStringLiteral("Unknown"));
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->name, test::RunningAppFixture::kName);

    // An ended process has no program.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted());
    // Must be read before waitForFinished(): QProcess reports 0 once its process has ended, and
    // the check would then be the same as the one for 0 below.
    const qint64 gone = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    EXPECT_FALSE(ProcFs::shared().program(qint32(gone)));
    EXPECT_FALSE(ProcFs::shared().program(0));
}
