/*
 * Finds the application entry behind a window by reading folders of .desktop files into a list and
 * searching that list. A lookup fills the list on first use, then searches it; a miss rereads the
 * folders if the list is at least ten seconds old and searches once more. Loading walks the
 * folders in order of importance, and the parser decides for each file whether it becomes an
 * entry.
 */
#include "platform/workspace/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>

namespace tarnbolt::platform {

namespace {

// How long a reading of the folders is trusted before a miss reads them again.
constexpr qint64 kReloadAfterSeconds = 10;

// Works in one pass, taking the character after a backslash together with it, so an escaped
// backslash followed by n stays a backslash and an n, not a newline. An unknown escape keeps just
// its character; a lone backslash at the end is kept.
QString unescaped(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': out.append(QLatin1Char(' ')); break;
        case 'n': out.append(QLatin1Char('\n')); break;
        case 't': out.append(QLatin1Char('\t')); break;
        case 'r': out.append(QLatin1Char('\r')); break;
        default: out.append(next); break;
        }
    }
    return out;
}

// An empty `a` matches nothing, so an entry without StartupWMClass is not picked for a window
// whose class part is empty too.
bool sameName(const QString &a, const QString &b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

DesktopEntries::DesktopEntries(QStringList folders, QString locale)
    : m_folders(std::move(folders))
    , m_locale(locale.isEmpty() ? QLocale::system().name() : std::move(locale))
{
    if (m_folders.isEmpty())
        m_folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

std::optional<DesktopEntry> DesktopEntries::parse(const QString &path, const QString &id, const QString &locale)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    // "de_DE.UTF-8" gives the language "de" and the full locale "de_DE", to be looked up as
    // Name[de] and Name[de_DE].
    const QString language = locale.section(QLatin1Char('_'), 0, 0);
    const QString fullLocale = locale.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);

    bool inMain = false;
    QString type, name, nameLanguage, nameLocale, wmClass;
    bool hidden = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Other groups, such as an action's, can have a Name of their own, which must not
            // replace the application's.
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = unescaped(line.mid(equals + 1).trimmed());
        if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Name"))
            name = value;
        else if (!fullLocale.isEmpty() && key == QStringLiteral("Name[%1]").arg(fullLocale))
            nameLocale = value;
        else if (!language.isEmpty() && key == QStringLiteral("Name[%1]").arg(language))
            nameLanguage = value;
        else if (key == QLatin1String("StartupWMClass"))
            wmClass = value;
        else if (key == QLatin1String("Hidden"))
            hidden = value == QLatin1String("true");
    }
    // Checked after the whole file is read, since keys may come in any order.
    if (hidden || type != QLatin1String("Application"))
        return std::nullopt;
    DesktopEntry entry;
    entry.id = id;
    entry.name = !nameLocale.isEmpty() ? nameLocale : !nameLanguage.isEmpty() ? nameLanguage : name;
    entry.startupWMClass = wmClass;
    return entry;
}

void DesktopEntries::load()
{
    m_entries.clear();
    QSet<QString> seen; // an id found in a more important folder hides the others
    for (const QString &folder : m_folders) {
        const QDir root(folder);
        QDirIterator files(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // A file at tools/paint.desktop below the folder gets the id "tools-paint.desktop".
            const QString id = root.relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            // Marked before parsing, so a file the parser rejects, say one with Hidden=true, still
            // masks the same id in later folders.
            seen.insert(id);
            if (auto entry = parse(path, id, m_locale))
                m_entries.append(*entry);
        }
    }
    m_loaded = QDateTime::currentDateTimeUtc();
}

// Three separate passes let a stronger kind of match on a late entry beat a weaker one on an early
// entry; within a pass the first entry wins.
std::optional<DesktopEntry> DesktopEntries::match(const QString &instance, const QString &wmClass) const
{
    for (const DesktopEntry &entry : m_entries) {
        if (sameName(entry.startupWMClass, wmClass) || sameName(entry.startupWMClass, instance))
            return entry;
    }
    for (const DesktopEntry &entry : m_entries) {
        const QString bare = entry.id.chopped(int(qstrlen(".desktop")));
        if (sameName(bare, instance) || sameName(bare, wmClass))
            return entry;
    }
    for (const DesktopEntry &entry : m_entries) {
        const QString bare = entry.id.chopped(int(qstrlen(".desktop")));
        const QString last = bare.section(QLatin1Char('.'), -1);
        // Undotted ids were already tried whole in the pass above; "org.gnome.gedit" is tried here
        // as "gedit".
        if (last != bare && (sameName(last, instance) || sameName(last, wmClass)))
            return entry;
    }
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntries::find(const QString &instance, const QString &wmClass)
{
    if (instance.isEmpty() && wmClass.isEmpty())
        return std::nullopt;
    if (!m_loaded.isValid())
        load();
    if (auto found = match(instance, wmClass))
        return found;
    // Keeps repeated lookups of a window without an entry from walking the folders each time.
    if (m_loaded.secsTo(QDateTime::currentDateTimeUtc()) < kReloadAfterSeconds)
        return std::nullopt;
    load();
    return match(instance, wmClass);
}

} // namespace tarnbolt::platform
