/*
 * Links bundle identifiers, desktop ids and running processes to installed applications, and finds
 * their icons. The base class's lookups are built on its virtual functions, so the XDG catalogue
 * from `makeDefault` and the in-memory fake at the end share them. A static table joins
 * identifiers to desktop ids in both directions, and the order of the ids within a row decides
 * which installed counterpart wins. Process lookup goes from the window's class to the program
 * file to the bare program name and stops at the first answer.
 */
#include "platform/applications/ApplicationCatalogue.h"

#include "util/Shared.h"
#include "platform/applications/DesktopEntryFile.h"
#include "platform/applications/XdgApplicationCatalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace tarnbolt::platform {

namespace {

QStringList ids(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *name : names)
        out.append(QString::fromLatin1(name));
    return out;
}

} // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference and
// walk the rows without a copy. Within a row the order of the ids matters:
// `applicationForIdentifier` takes the first one installed.
const QList<BundleIdentifierRow> &bundleIdentifierTable()
{
    // Desktop ids as Debian's packages (and the vendors' own .deb packages
    // and Flatpaks) install them. A desktop id appears in one row only, so
    // that a running application has one identifier.
    static const QList<BundleIdentifierRow> table = {
        // Browsers.
        {"com.apple.Safari", {}},
        {"com.apple.SafariTechnologyPreview", {}},
        {"com.google.Chrome", ids({"google-chrome.desktop", "com.google.Chrome.desktop"})},
        {"com.google.Chrome.canary", ids({"google-chrome-canary.desktop"})},
        {"com.microsoft.edgemac", ids({"microsoft-edge.desktop", "com.microsoft.Edge.desktop"})},
        {"com.brave.Browser", ids({"brave-browser.desktop", "com.brave.Browser.desktop"})},
        {"com.vivaldi.Vivaldi", ids({"vivaldi-stable.desktop", "com.vivaldi.Vivaldi.desktop"})},
        {"company.thebrowser.Browser", {}},
        {"company.thebrowser.dia", {}},
        {"org.chromium.Chromium", ids({"chromium.desktop", "chromium-browser.desktop", "org.chromium.Chromium.desktop"})},
        // Password managers.
        {"com.1password.1password", ids({"1password.desktop"})},
        {"com.agilebits.onepassword7", {}},
        {"com.bitwarden.desktop", ids({"bitwarden.desktop", "com.bitwarden.desktop.desktop"})},
        {"com.lastpass.LastPass", {}},
        {"com.dashlane.dashlanephonefinal", {}},
        {"com.apple.keychainaccess", ids({"org.gnome.seahorse.Application.desktop", "org.kde.kwalletmanager5.desktop"})},
        {"com.apple.Passwords", ids({"org.keepassxc.KeePassXC.desktop", "org.gnome.World.Secrets.desktop"})},
        // Applications of the gesture suggestions, the starters and the onboarding.
        {"net.whatsapp.WhatsApp", {}},
        {"com.tinyspeck.slackmacgap", ids({"slack.desktop", "com.slack.Slack.desktop"})},
        {"com.microsoft.Outlook", {}},
        {"com.apple.mail",
         ids({"thunderbird.desktop", "org.mozilla.Thunderbird.desktop", "org.gnome.Evolution.desktop",
              "org.gnome.Geary.desktop", "org.kde.kmail2.desktop"})},
        {"com.apple.iCal", ids({"org.gnome.Calendar.desktop", "org.kde.korganizer.desktop"})},
        {"com.microsoft.teams2", {}},
        {"com.microsoft.teams", ids({"teams.desktop"})},
        {"us.zoom.xos", ids({"Zoom.desktop", "us.zoom.Zoom.desktop"})},
        {"com.apple.Notes", ids({"org.gnome.Gnote.desktop"})},
        {"com.microsoft.VSCode", ids({"code.desktop", "com.visualstudio.code.desktop"})},
        {"com.apple.Photos", ids({"org.gnome.Shotwell.desktop", "org.gnome.Photos.desktop", "org.kde.digikam.desktop"})},
        {"com.apple.reminders", ids({"org.gnome.Todo.desktop"})},
        // The file manager.
        {"com.apple.finder",
         ids({"org.gnome.Nautilus.desktop", "nemo.desktop", "caja-browser.desktop", "caja.desktop", "thunar.desktop",
              "pcmanfm.desktop", "pcmanfm-qt.desktop", "org.kde.dolphin.desktop", "spacefm.desktop"})},
    };
    return table;
}

// An empty list has two meanings here: the identifier has a row without Linux counterparts, or it
// has no row. A caller that must tell them apart has to walk the table itself, as
// `applicationForIdentifier` does.
QStringList desktopIdsForIdentifier(const QString &identifier)
{
    for (const BundleIdentifierRow &row : bundleIdentifierTable()) {
        if (identifier == QLatin1String(row.identifier))
            return row.desktopIds;
    }
    return {};
}

// Several desktop ids can share one identifier, so the way back may end at another application:
// "org.kde.dolphin.desktop" gives "com.apple.finder", which leads to Nautilus first when both are
// installed. An id outside the table, such as "org.gnome.gedit.desktop", comes back unchanged.
QString identifierForDesktopId(const QString &desktopId)
{
    if (desktopId.isEmpty())
        return {};
    for (const BundleIdentifierRow &row : bundleIdentifierTable()) {
        if (row.desktopIds.contains(desktopId))
            return QString::fromLatin1(row.identifier);
    }
    return desktopId;
}

bool isPlainDesktopId(const QString &id)
{
    // The length test refuses a bare ".desktop", which has the right ending but no name before it.
    if (!id.endsWith(QLatin1String(".desktop")) || id.size() <= qsizetype(qstrlen(".desktop")))
        return false;
    // Two dots in a row are refused wherever they stand, so "a..b.desktop" fails as well as
    // "../b.desktop".
    if (id.contains(QLatin1Char('/')) || id.contains(QLatin1Char('\\')) || id.contains(QLatin1String("..")))
        return false;
    // Control characters, from 0x00 to 0x1f and 0x7f, are refused too; other characters, spaces
    // and non-ASCII letters included, pass.
    return std::none_of(id.begin(), id.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

std::optional<Application> ApplicationCatalogue::applicationForIdentifier(const QString &identifier)
{
    if (identifier.isEmpty())
        return std::nullopt;
    // Remembers that a row was found even when none of its ids is installed. Without it, a known
    // bundle identifier would go on to be tried as a desktop id.
    bool inTable = false;
    for (const BundleIdentifierRow &row : bundleIdentifierTable()) {
        if (identifier != QLatin1String(row.identifier))
            continue;
        inTable = true;
        for (const QString &id : row.desktopIds) {
            if (auto found = application(id))
                return found;
        }
    }
    if (inTable)
        return std::nullopt;
    return application(identifier);
}

namespace {

// The program an entry starts: its Exec line's first argument, past an
// `env NAME=value ...` prefix; empty when the line does not read.
QString execProgram(const Application &application)
{
    const std::optional<QStringList> arguments = desktopentry::splitExec(application.exec);
    if (!arguments)
        return {};
    qsizetype first = 0;
    // For "env LANG=C foo %U" the index moves from 1 past "LANG=C" to 2, and the program is "foo".
    if (arguments->value(0) == QLatin1String("env")) {
        first = 1;
        while (first < arguments->size() && arguments->at(first).contains(QLatin1Char('=')))
            ++first;
    }
    // `value` yields an empty string past the end, so a line such as "env A=b" names no program
    // instead of reading out of range.
    return arguments->value(first);
}

// The program file a program name stands for: itself when absolute, else
// found on $PATH; resolved through links, as the kernel names it.
QString programFile(const QString &program)
{
    if (program.isEmpty())
        return {};
    const QString path = QDir::isAbsolutePath(program) ? program : QStandardPaths::findExecutable(program);
    // `canonicalFilePath` is empty for a file that does not exist, so a missing program and an
    // unknown one look the same to the caller.
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

} // namespace

std::optional<Application> ApplicationCatalogue::applicationForProcess(const QString &executable,
                                                                       const QStringList &arguments,
                                                                       const QString &windowClass)
{
    // The caller has one class string, not the two parts of WM_CLASS, so it is passed as both.
    if (!windowClass.isEmpty()) {
        if (auto found = applicationForWindow(windowClass, windowClass))
            return found;
    }
    // Fetched once and used by both passes below, so they search the same list in the same order.
    const QList<Application> applications = installedApplications();
    // The Exec program comes before TryExec. Empty names are dropped, as they name no program to
    // compare.
    const auto programs = [](const Application &application) {
        QStringList names{execProgram(application), application.tryExec};
        names.removeAll(QString());
        return names;
    };
    // An empty `executable` must skip this pass: `programFile` gives an empty string for a program
    // it cannot find, and the two would compare equal. The comparison also needs `executable` with
    // its links resolved, since that is the form `programFile` returns.
    if (!executable.isEmpty()) {
        for (const Application &application : applications) {
            for (const QString &program : programs(application)) {
                if (programFile(program) == executable)
                    return application;
            }
        }
    }
    // Started as "/usr/bin/foo" from the file "/usr/lib/foo/foo-bin", a process gives the names
    // "foo" and "foo-bin". When both names are the same, it is kept once.
    QStringList names;
    for (const QString &path : {arguments.value(0), executable}) {
        const QString name = QFileInfo(path).fileName();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    // Names form the outer loop, so the name the process was started by is tried on the whole list
    // before the program file's name gets a turn.
    for (const QString &name : std::as_const(names)) {
        for (const Application &application : applications) {
            for (const QString &program : programs(application)) {
                if (QFileInfo(program).fileName() == name)
                    return application;
            }
        }
    }
    return std::nullopt;
}

QIcon applicationIcon(const Application &application)
{
    QString name = application.icon;
    if (!name.isEmpty() && QFileInfo(name).isAbsolute()) {
        const QIcon file(name);
        // A `QIcon` made from a file name is not null merely because the file is missing, hence
        // the separate check that it exists.
        if (!file.isNull() && QFileInfo::exists(name))
            return file;
        // The file is missing or gives no icon, so its base name is tried as an icon name:
        // "/opt/foo/foo.png" becomes "foo".
        name = QFileInfo(name).completeBaseName();
    }
    // An icon name written with its file suffix still names a theme icon.
    for (const char *suffix : {".png", ".svg", ".xpm"}) {
        // Just these three endings are cut, so the last part of a dotted name such as
        // "org.gnome.gedit" survives.
        if (name.endsWith(QLatin1String(suffix)))
            name.chop(int(qstrlen(suffix)));
    }
    if (!name.isEmpty()) {
        const QIcon themed = QIcon::fromTheme(name);
        if (!themed.isNull())
            return themed;
        // The pixmaps folder is searched by hand for icons the theme does not provide. PNG wins
        // over SVG, and SVG over XPM, when several exist.
        for (const char *suffix : {".png", ".svg", ".xpm"}) {
            const QString pixmap = QStringLiteral("/usr/share/pixmaps/") + name + QLatin1String(suffix);
            if (QFileInfo::exists(pixmap))
                return QIcon(pixmap);
        }
    }
    const QIcon generic = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (!generic.isNull())
        return generic;
    // No icon theme at all: a plain tile, so callers always have something to draw.
    QPixmap tile(64, 64);
    // A new pixmap's content is undefined until filled, and the corners outside the rounded tile
    // must be transparent.
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x8e, 0x8e, 0x93));
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
    // Painting has to end before the pixmap is handed to the icon, as it should not be copied
    // while a painter is active on it.
    painter.end();
    return QIcon(tile);
}

ApplicationCatalogue &ApplicationCatalogue::shared()
{
    return Shared<ApplicationCatalogue>::get();
}

std::unique_ptr<ApplicationCatalogue> ApplicationCatalogue::makeDefault()
{
    return std::make_unique<XdgApplicationCatalogue>();
}

// ---------------------------------------------------------------------------

std::optional<Application> FakeApplicationCatalogue::application(const QString &desktopId)
{
    // The check comes before the search, so a malformed id finds nothing even when a test has put
    // an entry with that id in the list.
    if (!isPlainDesktopId(desktopId))
        return std::nullopt;
    for (const Application &one : std::as_const(applications)) {
        if (one.id == desktopId)
            return one;
    }
    return std::nullopt;
}

// Compares StartupWMClass alone, without the fallback to the desktop id, so a test must set that
// field for a window to be found. Entries without it are skipped, or an empty `instance` or
// `wmClass` would match them.
std::optional<Application> FakeApplicationCatalogue::applicationForWindow(const QString &instance,
                                                                          const QString &wmClass)
{
    for (const Application &one : std::as_const(applications)) {
        if (!one.startupWMClass.isEmpty()
            && (one.startupWMClass.compare(instance, Qt::CaseInsensitive) == 0
                || one.startupWMClass.compare(wmClass, Qt::CaseInsensitive) == 0))
            return one;
    }
    return std::nullopt;
}

// Keeps the order in which the test listed the applications.
QList<Application> FakeApplicationCatalogue::installedApplications()
{
    QList<Application> shown;
    for (const Application &one : std::as_const(applications)) {
        if (one.shown)
            shown.append(one);
    }
    return shown;
}

std::optional<QString> FakeApplicationCatalogue::defaultApplicationFor(const QString &mimeType)
{
    const auto found = defaults.constFind(mimeType);
    if (found == defaults.constEnd())
        return std::nullopt;
    return *found;
}

// A refused launch leaves `launches` untouched. A successful one reports no process ids, because
// nothing is really started.
LaunchResult FakeApplicationCatalogue::launch(const QString &desktopId, const QList<QUrl> &targets)
{
    if (launchFails || !application(desktopId))
        return {false, {}, QStringLiteral("cannot start %1").arg(desktopId)};
    launches.append({desktopId, targets});
    return {true, {}, {}};
}

} // namespace tarnbolt::platform
