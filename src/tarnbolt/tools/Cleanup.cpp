#include "tarnbolt/tools/Cleanup.h"

#include "tarnbolt/tools/CommandExecutor.h"

#include "tarnbolt/designkit/DesignSystem.h"

#include "platform/trash/Trash.h"
#include "util/coro/KeptTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace tarnbolt {

// The descriptive members are const and fixed here; size, selection and scanning state change
// later through the setters, which emit changed only for a new value.
CleanupCategory::CleanupCategory(QString name, QString icon, QColor iconColor, QStringList paths,
                                 QList<CleanStep> cleanSteps, bool isDangerous, QObject *parent)
    : QObject(parent)
    , id(QUuid::createUuid())
    , name(std::move(name))
    , icon(std::move(icon))
    , iconColor(iconColor)
    , paths(std::move(paths))
    , cleanSteps(std::move(cleanSteps))
    , isDangerous(isDangerous)
{
}

void CleanupCategory::setSizeBytes(qint64 bytes)
{
    if (m_sizeBytes == bytes)
        return;
    m_sizeBytes = bytes;
    Q_EMIT changed();
}

void CleanupCategory::setIsSelected(bool selected)
{
    if (m_isSelected == selected)
        return;
    m_isSelected = selected;
    Q_EMIT changed();
}

void CleanupCategory::setIsScanning(bool scanning)
{
    if (m_isScanning == scanning)
        return;
    m_isScanning = scanning;
    Q_EMIT changed();
}

CleanupPlaces CleanupPlaces::ofHome(const QString &home)
{
    // Cleaning the path drops a trailing slash, so "/tmp/h/" gives "/tmp/h/Downloads" without a
    // double slash, and the prefix tests on these paths keep working.
    const QString clean = QDir::cleanPath(home);
    return {clean, clean + QStringLiteral("/.local/share/Trash"), clean + QStringLiteral("/Downloads")};
}

CleanupPlaces CleanupPlaces::current()
{
    // The override decides all three places together, so a run with it set does not mix in the
    // desktop's own Trash or downloads folder.
    const QString override = qEnvironmentVariable(kHomeEnv);
    if (!override.isEmpty())
        return ofHome(override);
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        downloads = QDir::homePath() + QStringLiteral("/Downloads");
    return {QDir::cleanPath(QDir::homePath()), platform::Trash::homeTrashPath(), QDir::cleanPath(downloads)};
}

namespace Cleanup {

namespace {

const QColor kIndigo = QColor::fromRgbF(0.35f, 0.34f, 0.84f);

// A place written from the home ("~/...") when it lies inside it.
QString fromHome(const QString &path, const QString &home)
{
    // The slash is part of the prefix, so "/home/user2/x" is not taken to lie in "/home/user". A
    // path outside the home stays absolute, which expand accepts too.
    if (path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

QString singleQuoted(const QString &text)
{
    QString quoted = text;
    // A single-quoted shell string cannot hold a quote, so each one closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool isGlobCharacter(QChar c)
{
    return c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') || c == QLatin1Char(']');
}

// A du --exclude pattern that matches exactly this absolute path.
QString patternMatching(const QString &path)
{
    QString pattern;
    for (const QChar c : path) {
        // du reads the exclusion as a glob, so a folder named "a[1]" must be passed as "a\[1\]" to
        // match itself and not "a1".
        if (isGlobCharacter(c) || c == QLatin1Char('\\'))
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    return pattern;
}

bool isInside(const QString &path, const QString &folder)
{
    // A pure text test that does not touch the disk. The added slash keeps "/a/bc" out of "/a/b",
    // and a path does not count as inside itself.
    return path.startsWith(folder + QLatin1Char('/'));
}

// The disk usage walk: allocated blocks, links never followed, each
// multiply linked file once.
struct UsageWalk {
    QSet<QPair<quint64, quint64>> seen;
    qint64 bytes = 0;

    void add(const QByteArray &path)
    {
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0)
            return;
        // Folders skip this check, since their link count can exceed one merely through their
        // subfolders. The key needs the device as well, because inode numbers repeat between file
        // systems.
        if (!S_ISDIR(info.st_mode) && info.st_nlink > 1) {
            const QPair<quint64, quint64> key(quint64(info.st_dev), quint64(info.st_ino));
            if (seen.contains(key))
                return;
            seen.insert(key);
        }
        // st_blocks counts units of 512 bytes whatever the file system's block size is, so 8
        // blocks add 4096 bytes. A folder adds its own blocks here before its entries are walked.
        bytes += qint64(info.st_blocks) * 512;
        if (!S_ISDIR(info.st_mode))
            return;
        DIR *dir = ::opendir(path.constData());
        if (!dir)
            return;
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            add(path + '/' + name);
        }
        ::closedir(dir);
    }
};

// Shell-escapes what is not a glob character nor already escaped.
QString escapedKeepingGlobs(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            out += c;
            out += text[++i];
        } else if (isGlobCharacter(c) || c.isLetterOrNumber() || QStringLiteral("/._-+,@%:=~").contains(c)) {
            out += c;
        } else {
            out += QLatin1Char('\\');
            out += c;
        }
    }
    return out;
}

struct Component {
    QString text;
    bool glob = false;
};

QList<Component> componentsOf(const QString &relative)
{
    QList<Component> components;
    Component current;
    // Empty pieces are dropped, so leading and doubled slashes add no component: "/.cache//x*"
    // gives ".cache" and "x*", the second one marked as a glob.
    const auto flush = [&] {
        if (!current.text.isEmpty())
            components.append(current);
        current = Component();
    };
    for (qsizetype i = 0; i < relative.size(); ++i) {
        const QChar c = relative[i];
        if (c == QLatin1Char('\\') && i + 1 < relative.size()) {
            // An escaped character joins the text without its backslash and without marking a
            // glob, so "a\*b" names the one file "a*b".
            current.text += relative[++i];
        } else if (c == QLatin1Char('/')) {
            flush();
        } else {
            current.glob = current.glob || isGlobCharacter(c);
            current.text += c;
        }
    }
    flush();
    return components;
}

bool entryExists(const QFileInfo &info)
{
    // exists() follows links and is false for a dangling one, so the link itself is asked for as
    // well.
    return info.exists() || info.isSymLink();
}

bool isRealFolder(const QFileInfo &info)
{
    // isDir() is also true for a link to a folder, which has to be ruled out to keep walks inside
    // the tree they started in.
    return info.isDir() && !info.isSymLink();
}

CleanStep trashOf(QStringList patterns)
{
    return {CleanStep::Kind::moveToTrash, std::move(patterns)};
}

QStringList withContents(const QStringList &folders)
{
    QStringList patterns;
    for (const QString &folder : folders)
        patterns.append(folder + QStringLiteral("/*"));
    return patterns;
}

} // namespace

CleanupCategoryList makeDefaultCategories(const CleanupPlaces &places)
{
    const QStringList logFolders = {
        QStringLiteral("~/.local/state/*/log"),
        QStringLiteral("~/.local/state/*/logs"),
        QStringLiteral("~/.cache/*/log"),
        QStringLiteral("~/.cache/*/logs"),
    };
    const QStringList shaderCaches = {
        QStringLiteral("~/.cache/mesa_shader_cache"),
        QStringLiteral("~/.cache/nvidia/GLCache"),
        QStringLiteral("~/.nv/ComputeCache"),
    };
    const QStringList devCaches = {
        QStringLiteral("~/.cache/go-build"),        QStringLiteral("~/.cache/pip"),
        QStringLiteral("~/.npm/_cacache"),          QStringLiteral("~/.cargo/registry/cache"),
        QStringLiteral("~/.gradle/caches"),         QStringLiteral("~/.ccache"),
    };
    const QStringList browserCaches = {
        QStringLiteral("~/.cache/mozilla/firefox/*/cache2"),
        QStringLiteral("~/.cache/google-chrome/*/Cache"),
        QStringLiteral("~/.cache/chromium/*/Cache"),
    };
    const QString trash = fromHome(places.trash, places.home);
    const QString downloads = fromHome(places.downloads, places.home);

    const auto make = [](QString name, QString icon, QColor color, QStringList paths, QList<CleanStep> steps,
                         bool dangerous) {
        return std::make_shared<CleanupCategory>(std::move(name), std::move(icon), color, std::move(paths),
                                                 std::move(steps), dangerous);
    };
    // The order matters to ownedByOthers: when two categories measure the same entry, the one
    // listed first keeps it. The overlap between "~/.cache" and the narrower caches below it is
    // settled there as well, whatever the order.
    return {
        make(QStringLiteral("Application Cache"), QStringLiteral("archivebox.fill"), Brand::orange(),
             {QStringLiteral("~/.cache")}, {trashOf({QStringLiteral("~/.cache/*")})}, false),
        make(QStringLiteral("System Logs"), QStringLiteral("doc.text.fill"), Brand::blue(),
             logFolders + QStringList{QStringLiteral("~/.local/share/xorg")},
             {trashOf(withContents(logFolders) + QStringList{QStringLiteral("~/.local/share/xorg/*.log*")})}, false),
        make(QStringLiteral("Empty the Trash"), QStringLiteral("trash.fill"), Brand::red(), {trash},
             {{CleanStep::Kind::emptyTrash, {}}}, true),
        make(QStringLiteral("Downloads"), QStringLiteral("arrow.down.circle.fill"), Brand::teal(), {downloads}, {},
             true),
        make(QStringLiteral("Large Files"), QStringLiteral("doc.zipper"), Brand::pink(), shaderCaches,
             {trashOf(withContents(shaderCaches))}, false),
        make(QStringLiteral("Developer Junk"), QStringLiteral("hammer.fill"), Brand::violet(), devCaches,
             {trashOf(withContents(devCaches))}, false),
        // The browsers' page caches; the rest of their folders in ~/.cache
        // (code and GPU caches) stays with the application caches.
        make(QStringLiteral("Browser Cache"), QStringLiteral("globe"), kIndigo, browserCaches,
             {trashOf(withContents(browserCaches))}, false),
    };
}

QString shellPath(const QString &pathExpression, const QString &home)
{
    if (pathExpression == QStringLiteral("~"))
        return singleQuoted(home);
    // The home is quoted, so special characters in its name stay literal, while the rest is left
    // outside the quotes for the shell to expand its globs.
    if (pathExpression.startsWith(QStringLiteral("~/")))
        return singleQuoted(home) + escapedKeepingGlobs(pathExpression.mid(1));
    return escapedKeepingGlobs(pathExpression);
}

QString measureCommand(const QString &pathExpression, const QString &home, const QStringList &excluded)
{
    QString exclusions;
    for (const QString &path : excluded)
        exclusions += QStringLiteral("--exclude=") + singleQuoted(patternMatching(path)) + QLatin1Char(' ');
    // A glob can give du several arguments and so several lines, which awk adds up. With no match
    // du prints no total and awk still prints 0. The pipeline's exit status is awk's, so a folder
    // du cannot read does not turn the whole result into a failure.
    return QStringLiteral("du -sk ") + exclusions + shellPath(pathExpression, home)
        + QStringLiteral(" 2>/dev/null | awk '{total+=$1} END{print total+0}'");
}

qint64 kilobytesFrom(int exitCode, const QString &output)
{
    if (exitCode != 0)
        return 0;
    const QString text = output.trimmed();
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(text).hasMatch())
        return 0;
    bool ok = false;
    // Digits alone do not guarantee a fit: a number beyond 64 bits clears ok and counts as 0.
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : 0;
}

QCoro::Task<qint64> measure(CommandExecutor &executor, std::shared_ptr<CleanupCategory> category, QString home,
                            platform::CancellationToken stop, QStringList excluded)
{
    qint64 kilobytes = 0;
    for (const QString &path : category->paths) {
        // A cancel takes effect between two paths; the sum gathered so far is still returned.
        if (stop.isCancelled())
            break;
        QCoro::Task<CommandExecutor::CommandResult> running = executor.execute(measureCommand(path, home, excluded));
        const CommandExecutor::CommandResult result = co_await kept(running);
        kilobytes += kilobytesFrom(result.exitCode, result.output);
    }
    // du -k reports kilobytes and the categories hold bytes, so 12 becomes 12288.
    co_return kilobytes * 1024;
}

QStringList expand(const QString &pathExpression, const QString &home)
{
    QString base;
    QString relative;
    if (pathExpression == QStringLiteral("~") || pathExpression.startsWith(QStringLiteral("~/"))) {
        base = home;
        relative = pathExpression.mid(1);
    } else if (pathExpression.startsWith(QLatin1Char('/'))) {
        base = QStringLiteral("/");
        relative = pathExpression;
    } else {
        // A relative expression has no folder to start from, so it matches nothing.
        return {};
    }
    const QList<Component> components = componentsOf(relative);
    QStringList current = {QDir::cleanPath(base)};
    if (components.isEmpty())
        return entryExists(QFileInfo(current.first())) ? current : QStringList();

    for (qsizetype i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        const Component &component = components[i];
        QStringList next;
        for (const QString &folder : current) {
            QFileInfoList candidates;
            if (component.glob) {
                QDir dir(folder);
                dir.setNameFilters({component.text});
                // The System flag brings in what QDir otherwise leaves out, such as sockets and
                // dangling links, so that they are matched like other entries.
                dir.setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
                dir.setSorting(QDir::Name);
                candidates = dir.entryInfoList();
            } else {
                candidates = {QFileInfo(QDir(folder).filePath(component.text))};
            }
            for (const QFileInfo &candidate : candidates) {
                // Only the last component may be a file or a link; the ones before it must be real
                // folders, which keeps the search from passing through a link.
                if (last ? entryExists(candidate) : isRealFolder(candidate))
                    next.append(QDir::cleanPath(candidate.filePath()));
            }
        }
        current = next;
    }
    return current;
}

qint64 diskUsage(const QString &path)
{
    UsageWalk walk;
    walk.add(QFile::encodeName(path));
    return walk.bytes;
}

qint64 trashHeld(const CleanupPlaces &places)
{
    const platform::Trash trash(places.trash);
    return diskUsage(trash.filesPath()) + diskUsage(trash.infoPath());
}

QList<QStringList> pathsOf(const CleanupCategoryList &categories)
{
    QList<QStringList> paths;
    for (const auto &category : categories)
        paths.append(category->paths);
    return paths;
}

QList<QStringList> ownedByOthers(const QList<QStringList> &pathsOfEach, const QString &home)
{
    // All expressions are resolved once, up front, so the comparison below works on plain absolute
    // paths.
    QList<QStringList> entriesOf;
    for (const QStringList &paths : pathsOfEach) {
        QStringList entries;
        for (const QString &path : paths)
            entries += expand(path, home);
        entriesOf.append(entries);
    }
    QList<QStringList> leave;
    for (qsizetype mine = 0; mine < entriesOf.size(); ++mine) {
        QStringList others;
        for (qsizetype other = 0; other < entriesOf.size(); ++other) {
            if (other == mine)
                continue;
            for (const QString &entry : entriesOf[other]) {
                const bool taken = std::any_of(entriesOf[mine].cbegin(), entriesOf[mine].cend(), [&](const QString &own) {
                    // With "/h/.cache" measured by category 0 and "/h/.cache/pip" by category 5,
                    // category 0 must leave the pip entry and category 5 leaves nothing. For an
                    // identical entry the lower index wins, so exactly one of the two gives it up.
                    return isInside(entry, own) || (entry == own && other < mine);
                });
                if (taken && !others.contains(entry))
                    others.append(entry);
            }
        }
        leave.append(others);
    }
    return leave;
}

namespace {

// Moves an entry to the Trash unless another category owns it; a folder
// holding another's entry is cleaned around it.
void moveLeaving(const QString &entry, const QStringList &leave, const platform::Trash &trash, CleanOutcome &outcome)
{
    // This test comes first: an entry that is owned elsewhere, or lies below one that is, must not
    // be moved even if it also holds other kept entries.
    for (const QString &kept : leave) {
        if (entry == kept || isInside(entry, kept))
            return;
    }
    // Moving this folder whole would take the kept entry along, so its children are handled one by
    // one. With "/h/.cache/app/x/Cache" kept, "app" and "x" stay as folders, "Cache" is untouched
    // and everything beside it is moved.
    if (std::any_of(leave.cbegin(), leave.cend(), [&](const QString &kept) { return isInside(kept, entry); })) {
        if (!isRealFolder(QFileInfo(entry)))
            return;
        const QStringList children =
            QDir(entry).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &child : children)
            moveLeaving(entry + QLatin1Char('/') + child, leave, trash, outcome);
        return;
    }
    // Measured before the move, since afterwards nothing is left at this path to measure. The
    // bytes count only when the move succeeds.
    const qint64 bytes = diskUsage(entry);
    if (trash.moveToTrash(entry))
        outcome.movedBytes += bytes;
    else
        outcome.failed.append(entry);
}

} // namespace

CleanOutcome runCleanSteps(const QList<CleanStep> &steps, const CleanupPlaces &places, const QStringList &leave)
{
    const platform::Trash trash(places.trash);
    CleanOutcome outcome;
    for (const CleanStep &step : steps) {
        if (step.kind == CleanStep::Kind::emptyTrash) {
            // Emptying adds its failures but nothing to movedBytes, which covers moves into the
            // Trash alone. The leave list plays no part here.
            outcome.failed += trash.empty();
            continue;
        }
        for (const QString &pattern : step.patterns) {
            for (const QString &entry : expand(pattern, places.home)) {
                // The Trash never goes into itself.
                if (entry == trash.path() || isInside(entry, trash.path()) || isInside(trash.path(), entry))
                    continue;
                moveLeaving(entry, leave, trash, outcome);
            }
        }
    }
    return outcome;
}

} // namespace Cleanup

} // namespace tarnbolt
