/*
 * Answers questions about installed desktop entries from tables held in memory and starts programs
 * from them. reload() fills the entries, the id index and the MIME groups in order of precedence,
 * so a look-up can take its first hit. Look-ups by id or window read the folders again when they
 * miss and the last reading is at least ten seconds old; the sorted list and the MIME defaults go
 * by age alone. launch() gets its entry through application(), has it turned into command lines
 * and starts each one detached. The const helpers never load anything, so a public method has to
 * do that before calling them.
 */
#include "platform/applications/XdgApplicationCatalogue.h"

#include "platform/applications/DesktopEntryFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace tarnbolt::platform {

namespace {

// How long a reading of the folders is trusted before a miss reads them again.
constexpr qint64 kReloadAfterSeconds = 10;

// The terminal emulator that runs entries with Terminal=true (Debian's
// alternative; it takes "-e program arguments...").
constexpr char kTerminalEmulator[] = "x-terminal-emulator";

// An unset and an empty variable both take the fallback, but a value of nothing but relative paths
// gives an empty list. "/opt/share/:data" gives just "/opt/share": the relative part is dropped
// and the trailing slash cleaned away.
QStringList environmentFolders(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    QStringList folders;
    for (const QString &folder : (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder))
            folders.append(QDir::cleanPath(folder));
    }
    return folders;
}

// A relative value counts as unset, and so does an empty one.
QString environmentFolder(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : fallback;
}

// An empty `a` must not match: most look-ups pass an entry's StartupWMClass here, and an entry
// without one would otherwise claim a window that reports an empty name.
bool sameName(const QString &a, const QString &b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// None means the file could not be opened; a readable file without any known group still gives a
// value with three empty tables.
std::optional<XdgApplicationCatalogue::MimeAppsFile> XdgApplicationCatalogue::readMimeApps(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    MimeAppsFile groups;
    // Points at the table of the group being read. It is null before the first header and under an
    // unknown one, and lines met then are skipped.
    QHash<QString, QStringList> *group = nullptr;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            group = line == QLatin1String("[Default Applications]")   ? &groups.defaults
                    : line == QLatin1String("[Added Associations]")   ? &groups.added
                    : line == QLatin1String("[Removed Associations]") ? &groups.removed
                                                                       : nullptr;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!group || equals <= 0)
            continue;
        // The list is created at the first use of a type, so a second line for the same type adds
        // to it instead of replacing it. "text/plain=a.desktop;b.desktop;a.desktop;" gives
        // a.desktop, b.desktop: the order is the preference, and a repeated id keeps its first
        // place.
        QStringList &ids = (*group)[line.left(equals).trimmed()];
        for (const QString &id : line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (!ids.contains(id.trimmed()))
                ids.append(id.trimmed());
        }
    }
    return groups;
}

XdgFolders XdgFolders::fromEnvironment()
{
    const QString home = QDir::homePath();
    XdgFolders folders;
    folders.dataFolders << environmentFolder("XDG_DATA_HOME", home + QStringLiteral("/.local/share"))
                        << environmentFolders("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    folders.configFolders << environmentFolder("XDG_CONFIG_HOME", home + QStringLiteral("/.config"))
                          << environmentFolders("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    folders.currentDesktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // A variable that is set but empty is passed over like an unset one. When all three are empty,
    // the system locale's name is used below.
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        folders.locale = qEnvironmentVariable(variable);
        if (!folders.locale.isEmpty())
            break;
    }
    if (folders.locale.isEmpty())
        folders.locale = QLocale::system().name();
    return folders;
}

XdgApplicationCatalogue::XdgApplicationCatalogue(XdgFolders folders)
    : m_folders(std::move(folders))
{
    // The parameter has been moved from by now, so the folders must be read from the member.
    for (const QString &folder : std::as_const(m_folders.dataFolders))
        m_applicationFolders.append(folder + QStringLiteral("/applications"));
    // mimeapps.list: the configuration folders first, then the applications folders.
    m_mimeAppsFolders = m_folders.configFolders + m_applicationFolders;
}

XdgApplicationCatalogue::XdgApplicationCatalogue(const QStringList &applicationFolders, const QString &locale)
    : m_applicationFolders(applicationFolders)
{
    // The other folder lists stay empty: entries are read with no current desktop, and defaults
    // come from the entries' own MIME types alone.
    m_folders.locale = locale.isEmpty() ? XdgFolders::fromEnvironment().locale : locale;
}

// Rebuilds all tables from nothing. Pointers handed out by installed() end here, as m_entries is
// cleared.
void XdgApplicationCatalogue::reload()
{
    m_entries.clear();
    m_byId.clear();
    for (const QString &folder : std::as_const(m_applicationFolders)) {
        const QDir root(folder);
        QDirIterator files(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // The path below the folder makes the id: "kde/viewer.desktop" becomes
            // "kde-viewer.desktop".
            const QString id = root.relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
            // An id found in a more important folder hides the others, a
            // hidden (deleted) entry included.
            if (m_byId.contains(id))
                continue;
            // The id is claimed before the file is read. If read() refuses the entry, -1 stays,
            // which installed() takes as not found and which keeps less important folders from
            // bringing the entry back.
            m_byId.insert(id, -1);
            if (auto entry = desktopentry::read(path, id, m_folders.locale, m_folders.currentDesktops)) {
                // The size before the append is the index the new entry will get. Indexes stay
                // right while the list grows, where pointers would not.
                m_byId.insert(id, m_entries.size());
                m_entries.append(std::move(*entry));
            }
        }
    }

    m_mimeApps.clear();
    QStringList names;
    for (const QString &desktop : std::as_const(m_folders.currentDesktops))
        names << desktop.toLower() + QStringLiteral("-mimeapps.list");
    names << QStringLiteral("mimeapps.list");
    // The folder is the outer loop, so a plain mimeapps.list in an important folder comes before a
    // desktop's own list in a lesser one.
    for (const QString &folder : std::as_const(m_mimeAppsFolders)) {
        for (const QString &name : std::as_const(names)) {
            if (auto groups = readMimeApps(folder + QLatin1Char('/') + name))
                m_mimeApps.append(std::move(*groups));
        }
    }
    // Set even when nothing was found, so that empty folders are not searched again at each call.
    m_loaded = QDateTime::currentDateTimeUtc();
}

void XdgApplicationCatalogue::loadIfStale()
{
    if (!m_loaded.isValid() || m_loaded.secsTo(QDateTime::currentDateTimeUtc()) >= kReloadAfterSeconds)
        reload();
}

// Asked at each look-up and not stored by reload(), so a TryExec program that comes or goes
// between two readings counts at once.
bool XdgApplicationCatalogue::isRunnable(const Application &application) const
{
    if (application.tryExec.isEmpty())
        return true;
    if (QDir::isAbsolutePath(application.tryExec))
        return QFileInfo(application.tryExec).isExecutable();
    return !QStandardPaths::findExecutable(application.tryExec).isEmpty();
}

// Unknown ids, hidden entries and entries whose TryExec program is missing all give null. The
// pointer is good until the next reload(), so callers copy the entry before they return it.
const Application *XdgApplicationCatalogue::installed(const QString &desktopId) const
{
    const qsizetype index = m_byId.value(desktopId, -1);
    if (index < 0 || !isRunnable(m_entries.at(index)))
        return nullptr;
    return &m_entries.at(index);
}

std::optional<Application> XdgApplicationCatalogue::application(const QString &desktopId)
{
    if (!isPlainDesktopId(desktopId))
        return std::nullopt;
    if (!m_loaded.isValid())
        reload();
    if (const Application *found = installed(desktopId))
        return *found;
    // A miss right after the first loading ends here too, which spares a second search of the same
    // folders.
    if (m_loaded.secsTo(QDateTime::currentDateTimeUtc()) < kReloadAfterSeconds)
        return std::nullopt;
    reload();
    if (const Application *found = installed(desktopId))
        return *found;
    return std::nullopt;
}

// Each rule goes over all entries before the next weaker one starts, so a loose match on an
// important entry cannot beat an exact StartupWMClass further down. Hidden-from-menu and TryExec
// states are not looked at.
std::optional<Application> XdgApplicationCatalogue::matchWindow(const QString &instance, const QString &wmClass) const
{
    for (const Application &entry : m_entries) {
        if (sameName(entry.startupWMClass, wmClass) || sameName(entry.startupWMClass, instance))
            return entry;
    }
    for (const Application &entry : m_entries) {
        // The file filter in reload() lets in no name without this ending, so there is always
        // enough to chop.
        const QString bare = entry.id.chopped(int(qstrlen(".desktop")));
        if (sameName(bare, instance) || sameName(bare, wmClass))
            return entry;
    }
    for (const Application &entry : m_entries) {
        const QString bare = entry.id.chopped(int(qstrlen(".desktop")));
        // "org.example.Viewer" gives "Viewer", which matches the class "viewer". Without a dot the
        // section is the whole id, which the loop above has already tried.
        const QString last = bare.section(QLatin1Char('.'), -1);
        if (last != bare && (sameName(last, instance) || sameName(last, wmClass)))
            return entry;
    }
    return std::nullopt;
}

std::optional<Application> XdgApplicationCatalogue::applicationForWindow(const QString &instance,
                                                                         const QString &wmClass)
{
    // With both names empty no rule can match, so the folders need not be read.
    if (instance.isEmpty() && wmClass.isEmpty())
        return std::nullopt;
    if (!m_loaded.isValid())
        reload();
    if (auto found = matchWindow(instance, wmClass))
        return found;
    if (m_loaded.secsTo(QDateTime::currentDateTimeUtc()) < kReloadAfterSeconds)
        return std::nullopt;
    reload();
    return matchWindow(instance, wmClass);
}

QList<Application> XdgApplicationCatalogue::installedApplications()
{
    loadIfStale();
    QList<Application> shown;
    for (const Application &entry : std::as_const(m_entries)) {
        if (entry.shown && isRunnable(entry))
            shown.append(entry);
    }
    // Stable, so entries of the same name keep their order of precedence.
    std::stable_sort(shown.begin(), shown.end(), [](const Application &a, const Application &b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return shown;
}

std::optional<QString> XdgApplicationCatalogue::defaultApplicationFor(const QString &mimeType)
{
    if (mimeType.isEmpty())
        return std::nullopt;
    loadIfStale();
    // The user's choice: the first installed default of the most important file.
    for (const MimeAppsFile &file : std::as_const(m_mimeApps)) {
        // The removed associations are not asked here: an explicit default wins even when a file
        // removes the same id.
        for (const QString &id : file.defaults.value(mimeType)) {
            if (installed(id))
                return id;
        }
    }
    // Else the most preferred association: the files' added ones, then the
    // entries that name the type, less any a more important file removed.
    QSet<QString> removed;
    for (const MimeAppsFile &file : std::as_const(m_mimeApps)) {
        // Removals go in before the same file's additions, so an id in both groups counts as
        // removed. If the first file removes a.desktop and the second adds a.desktop and
        // b.desktop, the answer is b.desktop, provided it is installed. A removal in a later file
        // does not touch earlier additions.
        for (const QString &id : file.removed.value(mimeType))
            removed.insert(id);
        for (const QString &id : file.added.value(mimeType)) {
            if (!removed.contains(id) && installed(id))
                return id;
        }
    }
    // By now the set holds the removals of all files. An entry that is not `shown` can still be
    // chosen.
    for (const Application &entry : std::as_const(m_entries)) {
        if (entry.mimeTypes.contains(mimeType) && !removed.contains(entry.id) && isRunnable(entry))
            return entry.id;
    }
    return std::nullopt;
}

// Stops at the first line that fails, but what has started keeps running. If the second of three
// lines fails, the result has one pid, `started` true and an error, and the third is not tried.
LaunchResult XdgApplicationCatalogue::launch(const QString &desktopId, const QList<QUrl> &targets)
{
    if (!isPlainDesktopId(desktopId))
        return {false, {}, QStringLiteral("\"%1\" is not a desktop id").arg(desktopId)};
    const std::optional<Application> entry = application(desktopId);
    if (!entry)
        return {false, {}, QStringLiteral("%1 is not installed").arg(desktopId)};
    const QList<QStringList> lines = desktopentry::commandLines(*entry, targets);
    if (lines.isEmpty())
        return {false, {}, QStringLiteral("%1 has no usable Exec line").arg(desktopId)};

    // A working directory that is empty or no longer exists gives way to the home folder.
    const QString folder = QFileInfo(entry->workingDirectory).isDir() ? entry->workingDirectory : QDir::homePath();
    LaunchResult result;
    for (QStringList arguments : lines) {
        QString program = arguments.takeFirst();
        if (entry->terminal) {
            // The program goes in before "-e" so that it ends up behind it: "top" with "-d 5"
            // becomes "-e top -d 5". The check below is then made on the terminal emulator, not on
            // the entry's program.
            arguments.prepend(program);
            arguments.prepend(QStringLiteral("-e"));
            program = QString::fromLatin1(kTerminalEmulator);
        }
        const QString resolved =
            QDir::isAbsolutePath(program) ? program : QStandardPaths::findExecutable(program);
        if (resolved.isEmpty() || !QFileInfo(resolved).isExecutable()) {
            result.error = QStringLiteral("%1: cannot run %2").arg(desktopId, program);
            break;
        }
        qint64 pid = 0;
        if (!QProcess::startDetached(resolved, arguments, folder, &pid)) {
            result.error = QStringLiteral("%1: %2 did not start").arg(desktopId, program);
            break;
        }
        result.pids.append(pid);
    }
    result.started = !result.pids.isEmpty();
    return result;
}

} // namespace tarnbolt::platform
