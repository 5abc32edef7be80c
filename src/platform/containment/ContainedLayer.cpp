#include "platform/containment/ContainedLayer.h"

#include "util/datafiles/DataFile.h"
#include "util/json/Json.h"
#include "util/log/Log.h"
#include "util/paths/AppPaths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tarnbolt::platform::ContainedLayer {

namespace {

using Kind = Entry::Kind;

const QString kWhiteoutPrefix = QStringLiteral(".wh.");
const QString kOpaqueMarker = QStringLiteral(".wh..wh..opq");
// fuse-overlayfs marks a folder it made opaque with this name beside the other.
const QString kFuseOpaqueMarker = QStringLiteral(".wh..opq");
constexpr qint64 kMaxCounted = 1'000'000;   // entries a folder's count walks at most
constexpr qint64 kMaxSignature = 20'000;    // entries a folder may hold to read as a move

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

std::optional<struct stat> statOf(const QString &path)
{
    struct stat status {};
    if (::lstat(native(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The names in a folder, without . and .., in the order the folder gives them.
QStringList namesIn(const QString &folder)
{
    QStringList names;
    DIR *dir = ::opendir(native(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

QString child(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool isWhiteoutDevice(const struct stat &status)
{
    return S_ISCHR(status.st_mode) && status.st_rdev == 0;
}

bool hasYesXattr(const QByteArray &path, const char *name)
{
    char value[4] = {};
    const ssize_t size = ::lgetxattr(path.constData(), name, value, sizeof value);
    return size > 0 && (value[0] == 'y' || value[0] == 'Y');
}

bool isOpaque(const QString &folder)
{
    const QByteArray path = native(folder);
    return hasYesXattr(path, "user.overlay.opaque") || hasYesXattr(path, "trusted.overlay.opaque")
        || hasYesXattr(path, "user.fuseoverlayfs.opaque") || statOf(child(folder, kOpaqueMarker)).has_value();
}

// Whether ".wh." names are whiteouts: in the layers fuse-overlayfs wrote
// (the helper marks them), where a whiteout device could not be made. The
// kernel's overlay never writes them, so a file of that name is a file.
thread_local bool t_namedWhiteouts = false;

// A whiteout's entry of an upper folder: the real name it deletes.
std::optional<QString> whiteoutOf(const QString &name, const struct stat &status)
{
    if (t_namedWhiteouts && name.startsWith(kWhiteoutPrefix) && name != kOpaqueMarker && name != kFuseOpaqueMarker)
        return name.mid(kWhiteoutPrefix.size());
    if (isWhiteoutDevice(status))
        return name;
    return std::nullopt;
}

bool isOpaqueMarker(const QString &name)
{
    return name == kOpaqueMarker || (t_namedWhiteouts && name == kFuseOpaqueMarker);
}

bool isLayerMarker(const QString &name, const struct stat &status)
{
    return isOpaqueMarker(name) || whiteoutOf(name, status).has_value();
}

// Walks a real tree: how many files it holds (links and other non-folders
// count as files; a folder alone counts as one), and whether an entry of it
// changed after `sinceNs`.
struct TreeCount {
    qint64 files = 0;
    bool changedSince = false;
};

void countTree(const QString &path, qint64 sinceNs, TreeCount &count, qint64 &budget)
{
    const std::optional<struct stat> status = statOf(path);
    if (!status || --budget < 0)
        return;
    if (nanoseconds(status->st_ctim) > sinceNs)
        count.changedSince = true;
    if (!S_ISDIR(status->st_mode)) {
        ++count.files;
        return;
    }
    for (const QString &name : namesIn(path))
        countTree(child(path, name), sinceNs, count, budget);
}

TreeCount countOf(const QString &path, qint64 sinceNs, bool skipMarkers = false)
{
    TreeCount count;
    qint64 budget = kMaxCounted;
    if (!skipMarkers) {
        countTree(path, sinceNs, count, budget);
    } else {
        // An upper folder: its whiteouts are no files.
        std::vector<QString> stack{path};
        while (!stack.empty() && budget-- > 0) {
            const QString folder = stack.back();
            stack.pop_back();
            for (const QString &name : namesIn(folder)) {
                const QString entry = child(folder, name);
                const std::optional<struct stat> status = statOf(entry);
                if (!status || isLayerMarker(name, *status))
                    continue;
                if (S_ISDIR(status->st_mode))
                    stack.push_back(entry);
                else
                    ++count.files;
            }
        }
    }
    return count;
}

bool sameBytes(const QString &a, const QString &b, qint64 size)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    qint64 left = size;
    while (left > 0) {
        const QByteArray x = first.read(1 << 16);
        const QByteArray y = second.read(1 << 16);
        if (x.isEmpty() || x != y)
            return false;
        left -= x.size();
    }
    return true;
}

QString linkTarget(const QString &path)
{
    QByteArray buffer(4096, '\0');
    const ssize_t size = ::readlink(native(path).constData(), buffer.data(), buffer.size());
    return size < 0 ? QString() : QFile::decodeName(buffer.left(size));
}

bool isOverlayAttribute(QLatin1String name)
{
    return name.startsWith(QLatin1String("user.overlay.")) || name.startsWith(QLatin1String("trusted.overlay."))
        || name.startsWith(QLatin1String("user.fuseoverlayfs."));
}

// An entry's extended attributes (links not followed), the overlay's own left out.
std::map<QByteArray, QByteArray> attributesOf(const QString &path)
{
    std::map<QByteArray, QByteArray> attributes;
    const QByteArray name = native(path);
    const ssize_t size = ::llistxattr(name.constData(), nullptr, 0);
    if (size <= 0)
        return attributes;
    QByteArray names(size, '\0');
    const ssize_t got = ::llistxattr(name.constData(), names.data(), names.size());
    for (ssize_t at = 0; got > 0 && at < got; at += ssize_t(std::strlen(names.constData() + at)) + 1) {
        const char *attribute = names.constData() + at;
        if (isOverlayAttribute(QLatin1String(attribute)))
            continue;
        const ssize_t length = ::lgetxattr(name.constData(), attribute, nullptr, 0);
        if (length < 0)
            continue;
        QByteArray value(length, '\0');
        const ssize_t read = ::lgetxattr(name.constData(), attribute, value.data(), value.size());
        if (read >= 0)
            attributes[QByteArray(attribute)] = value.left(read);
    }
    return attributes;
}

// Gives `path` exactly the attributes `wanted` (the overlay's own untouched).
void setAttributes(const QString &path, const std::map<QByteArray, QByteArray> &wanted)
{
    const QByteArray name = native(path);
    for (const auto &[attribute, value] : attributesOf(path)) {
        if (!wanted.count(attribute))
            ::lremovexattr(name.constData(), attribute.constData());
    }
    for (const auto &[attribute, value] : wanted)
        ::lsetxattr(name.constData(), attribute.constData(), value.constData(), value.size(), 0);
}

// Whether the upper entry holds what the real one holds: the same kind,
// mode, bytes and extended attributes (a link: the same target).
bool sameEntry(const QString &upper, const struct stat &u, const QString &real, const struct stat &r)
{
    if ((u.st_mode & S_IFMT) != (r.st_mode & S_IFMT))
        return false;
    if (S_ISLNK(u.st_mode))
        return linkTarget(upper) == linkTarget(real);
    if (!S_ISREG(u.st_mode))
        return false;
    return (u.st_mode & 07777) == (r.st_mode & 07777) && u.st_size == r.st_size && sameBytes(upper, real, u.st_size)
        && attributesOf(upper) == attributesOf(real);
}

// What identifies an entry for a move: kind, mode, size, modification time
// (a link: its target); a folder: the same of everything inside, by name.
std::optional<QStringList> signature(const QString &path, bool upper)
{
    QStringList lines;
    std::vector<std::pair<QString, QString>> stack{{path, QString()}};
    while (!stack.empty()) {
        const auto [entry, relative] = stack.back();
        stack.pop_back();
        const std::optional<struct stat> status = statOf(entry);
        if (!status)
            return std::nullopt;
        if (lines.size() > kMaxSignature)
            return std::nullopt;
        QString line = relative + QLatin1Char('|') + QString::number(status->st_mode & (S_IFMT | 07777));
        if (S_ISDIR(status->st_mode)) {
            lines.append(line);
            for (const QString &name : namesIn(entry)) {
                if (upper) {
                    if (isOpaqueMarker(name))
                        continue; // a new folder is opaque anyway
                    const std::optional<struct stat> inner = statOf(child(entry, name));
                    if (inner && isLayerMarker(name, *inner))
                        return std::nullopt; // it deletes inside: no plain move
                }
                stack.emplace_back(child(entry, name), relative + QLatin1Char('/') + name);
            }
            continue;
        }
        if (S_ISLNK(status->st_mode))
            line += QLatin1Char('|') + linkTarget(entry);
        else
            line += QStringLiteral("|%1|%2").arg(status->st_size).arg(nanoseconds(status->st_mtim));
        lines.append(line);
    }
    lines.sort();
    return lines;
}

class Reader {
public:
    Reader(const ContainedRun &run)
        : m_run(run)
    {
    }

    bool isScratch(const QString &real) const
    {
        return real == m_scratch || real.startsWith(m_scratch + QLatin1Char('/'));
    }

    void walk(const ContainedPlace &place, const QString &relative)
    {
        const QString upperFolder = relative.isEmpty() ? place.upper : child(place.upper, relative);
        for (const QString &name : namesIn(upperFolder)) {
            const QString upper = child(upperFolder, name);
            const std::optional<struct stat> u = statOf(upper);
            if (!u || isOpaqueMarker(name))
                continue;
            const QString inner = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
            if (isScratch(child(place.real, inner)))
                continue; // the program's own scratch, seen through a layer that could not hide it
            if (const std::optional<QString> deleted = whiteoutOf(name, *u)) {
                const QString real = child(place.real, relative.isEmpty() ? *deleted : relative + QLatin1Char('/') + *deleted);
                const std::optional<struct stat> r = statOf(real);
                if (!r)
                    continue; // it hid a name the real files do not have
                const TreeCount count = countOf(real, m_run.startedNs);
                add({Kind::deleted, real, {}, {}, S_ISDIR(r->st_mode), count.files, count.changedSince});
                continue;
            }
            const QString real = child(place.real, inner);
            const std::optional<struct stat> r = statOf(real);
            if (!r) {
                const qint64 files = S_ISDIR(u->st_mode) ? countOf(upper, 0, true).files : 1;
                add({Kind::created, real, upper, {}, S_ISDIR(u->st_mode), files, false});
                continue;
            }
            const bool changedMeanwhile = nanoseconds(r->st_ctim) > m_run.startedNs;
            if (S_ISDIR(u->st_mode) && S_ISDIR(r->st_mode)) {
                if (isOpaque(upper)) {
                    const TreeCount count = countOf(real, m_run.startedNs);
                    add({Kind::replaced, real, upper, {}, true, count.files, count.changedSince});
                } else {
                    walk(place, inner);
                }
                continue;
            }
            if (S_ISDIR(r->st_mode)) {
                // A real folder replaced by a file or link.
                const TreeCount count = countOf(real, m_run.startedNs);
                Entry entry{Kind::changed, real, upper, {}, true, count.files, count.changedSince};
                entry.becomesFile = true;
                add(entry);
                continue;
            }
            if (sameEntry(upper, *u, real, *r)) {
                add({Kind::touched, real, upper, {}, false, 1, changedMeanwhile});
                continue;
            }
            add({Kind::changed, real, upper, {}, S_ISDIR(u->st_mode), 1, changedMeanwhile});
        }
    }

    // A deleted real entry and a created one that hold the same read as a move.
    void pairMoves()
    {
        for (qsizetype d = 0; d < m_reading.entries.size(); ++d) {
            Entry &deleted = m_reading.entries[d];
            if (deleted.kind != Kind::deleted || deleted.conflict)
                continue;
            std::optional<QStringList> before;
            for (qsizetype c = 0; c < m_reading.entries.size(); ++c) {
                Entry &created = m_reading.entries[c];
                if (created.kind != Kind::created || created.folder != deleted.folder || created.files != deleted.files)
                    continue;
                if (!before)
                    before = signature(deleted.path, false);
                if (!before)
                    break;
                // Named whiteouts and markers are read as the created entry's layer writes them.
                const ContainedPlace *place = m_run.placeOf(created.path);
                t_namedWhiteouts = place && QFileInfo::exists(QFileInfo(place->upper).dir().filePath(QStringLiteral("fuse")));
                const bool same = signature(created.upper, true) == before;
                t_namedWhiteouts = false;
                if (!same)
                    continue;
                created.kind = Kind::moved;
                created.from = deleted.path;
                created.crossesPlaces = m_run.placeOf(deleted.path) != m_run.placeOf(created.path);
                created.upper.clear();
                deleted.kind = Kind::touched; // dropped below
                deleted.upper = QStringLiteral("\n");
                break;
            }
        }
        m_reading.entries.removeIf([](const Entry &e) { return e.kind == Kind::touched && e.upper == QLatin1String("\n"); });
    }

    Reading take() { return std::move(m_reading); }

private:
    void add(Entry entry) { m_reading.entries.append(std::move(entry)); }

    const ContainedRun &m_run;
    const QString m_scratch = QFileInfo(Containment::scratchRoot()).absoluteFilePath();
    Reading m_reading;
};

QString shown(const QString &path, const QString &home)
{
    if (!home.isEmpty() && home != QLatin1String("/")) {
        if (path == home)
            return QStringLiteral("~");
        if (path.startsWith(home + QLatin1Char('/')))
            return QStringLiteral("~") + path.mid(home.size());
    }
    return path;
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The deepest folder that holds every path (a folder among them holds itself
// when `foldersHoldThemselves`).
QString commonFolder(const QList<const Entry *> &entries, bool foldersHoldThemselves)
{
    QString common;
    for (const Entry *entry : entries) {
        const QString folder = foldersHoldThemselves && entry->folder ? entry->path : parentOf(entry->path);
        if (common.isNull()) {
            common = folder;
            continue;
        }
        while (common != QLatin1String("/") && folder != common && !folder.startsWith(common + QLatin1Char('/')))
            common = parentOf(common);
    }
    return common;
}

QString filesWord(qint64 count)
{
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

QString pathLine(const Entry &entry, const QString &home);

// "Deletes 3 files in ~/victim" or, for one file, "Deletes ~/victim/a".
QString headline(const QString &verb, const QList<const Entry *> &entries, const QString &home)
{
    qint64 files = 0;
    for (const Entry *entry : entries)
        files += entry->files;
    if (entries.size() == 1 && entries.first()->becomesFile)
        return pathLine(*entries.first(), home);
    if (entries.size() == 1 && (!entries.first()->folder || files == 0))
        return verb + QLatin1Char(' ') + shown(entries.first()->path, home)
            + (entries.first()->folder ? QStringLiteral("/") : QString());
    return verb + QLatin1Char(' ') + filesWord(files) + QStringLiteral(" in ")
        + shown(commonFolder(entries, true), home);
}

QString pathLine(const Entry &entry, const QString &home)
{
    const QString path = shown(entry.path, home) + (entry.folder ? QStringLiteral("/") : QString());
    switch (entry.kind) {
    case Kind::deleted:
        return QStringLiteral("Deletes ") + path;
    case Kind::changed:
        if (entry.becomesFile)
            return QStringLiteral("Replaces the folder ") + shown(entry.path, home) + QStringLiteral(" (") + filesWord(entry.files)
                + QStringLiteral(") with a file");
        return QStringLiteral("Overwrites ") + path;
    case Kind::replaced:
        return QStringLiteral("Replaces ") + path;
    case Kind::moved:
        return QStringLiteral("Moves ") + shown(entry.from, home) + QStringLiteral(" to ") + path;
    case Kind::created:
        return QStringLiteral("Creates ") + path;
    case Kind::touched:
        break;
    }
    return QStringLiteral("Touches ") + path;
}

// ---------------------------------------------------------------------------
// Applying

std::optional<QString> osError(const QString &what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// Copies what `in` reads into `out` from where each stands.
std::optional<QString> copyBytes(int in, const QString &from, int out, const QString &to)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return osError(from);
        if (got == 0)
            return std::nullopt;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, got - done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return osError(to);
            done += put;
        }
    }
}

// Copies an entry without following links: files byte for byte, folders
// whole, with modes, times and extended attributes. Whiteouts and layer
// markers are left out.
std::optional<QString> copyEntry(const QString &from, const QString &to)
{
    const std::optional<struct stat> status = statOf(from);
    if (!status)
        return osError(from);
    const QByteArray source = native(from);
    const QByteArray target = native(to);
    const struct timespec times[2] = {status->st_atim, status->st_mtim};
    if (S_ISDIR(status->st_mode)) {
        if (::mkdir(target.constData(), 0700) != 0)
            return osError(to);
        for (const QString &name : namesIn(from)) {
            const std::optional<struct stat> inner = statOf(child(from, name));
            if (inner && isLayerMarker(name, *inner))
                continue;
            if (std::optional<QString> failed = copyEntry(child(from, name), child(to, name)))
                return failed;
        }
        setAttributes(to, attributesOf(from));
        ::chmod(target.constData(), status->st_mode & 07777);
        ::utimensat(AT_FDCWD, target.constData(), times, AT_SYMLINK_NOFOLLOW);
        return std::nullopt;
    }
    if (S_ISLNK(status->st_mode)) {
        if (::symlink(native(linkTarget(from)).constData(), target.constData()) != 0)
            return osError(to);
        ::utimensat(AT_FDCWD, target.constData(), times, AT_SYMLINK_NOFOLLOW);
        return std::nullopt;
    }
    if (!S_ISREG(status->st_mode)) {
        if (::mknod(target.constData(), status->st_mode, status->st_rdev) != 0)
            return osError(to);
        return std::nullopt;
    }
    const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return osError(from);
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        ::close(in);
        return osError(to);
    }
    std::optional<QString> failed = copyBytes(in, from, out, to);
    ::close(in);
    setAttributes(to, attributesOf(from));
    ::fchmod(out, status->st_mode & 07777);
    ::futimens(out, times);
    if (::close(out) != 0 && !failed)
        failed = osError(to);
    return failed;
}

// Writes a file's bytes, mode, times and extended attributes into the
// existing file `to` through its own inode, so that every hard link of it
// sees them.
std::optional<QString> writeThrough(const QString &from, const QString &to)
{
    const std::optional<struct stat> status = statOf(from);
    if (!status || !S_ISREG(status->st_mode))
        return osError(from);
    const int in = ::open(native(from).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return osError(from);
    const int out = ::open(native(to).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (out < 0) {
        ::close(in);
        return osError(to);
    }
    std::optional<QString> failed = copyBytes(in, from, out, to);
    ::close(in);
    setAttributes(to, attributesOf(from));
    const struct timespec times[2] = {status->st_atim, status->st_mtim};
    ::fchmod(out, status->st_mode & 07777);
    ::futimens(out, times);
    if (::close(out) != 0 && !failed)
        failed = osError(to);
    return failed;
}

// Whether applying `upper` over `real` must write through the real file's
// inode: a regular file with other names (hard links) overwritten by one.
bool hardLinked(const QString &real, const QString &upper)
{
    const std::optional<struct stat> r = statOf(real);
    const std::optional<struct stat> u = statOf(upper);
    return r && u && S_ISREG(r->st_mode) && S_ISREG(u->st_mode) && r->st_nlink > 1;
}

// The bytes an entry's files hold (links not followed).
qint64 bytesOf(const QString &path)
{
    const std::optional<struct stat> status = statOf(path);
    if (!status)
        return 0;
    if (!S_ISDIR(status->st_mode))
        return status->st_size;
    qint64 bytes = 0;
    for (const QString &name : namesIn(path))
        bytes += bytesOf(child(path, name));
    return bytes;
}

// What an entry holds now, as one text that any change alters: absent is
// empty; else its kind, mode, inode, and (not for folders) size and times,
// and the same of everything inside a folder. A folder's own times are left
// out: putting back entries beside it changes them.
QString stateNow(const QString &path)
{
    if (!statOf(path))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    std::vector<std::pair<QString, QString>> stack{{path, QString()}};
    qint64 budget = kMaxCounted;
    while (!stack.empty() && budget-- > 0) {
        const auto [entry, relative] = stack.back();
        stack.pop_back();
        const std::optional<struct stat> status = statOf(entry);
        if (!status)
            continue;
        QString line = relative + QStringLiteral("|%1|%2").arg(status->st_mode).arg(status->st_ino);
        if (S_ISDIR(status->st_mode)) {
            for (const QString &name : namesIn(entry))
                stack.emplace_back(child(entry, name), relative + QLatin1Char('/') + name);
        } else {
            line += QStringLiteral("|%1|%2|%3").arg(status->st_size).arg(nanoseconds(status->st_mtim)).arg(nanoseconds(status->st_ctim));
        }
        hash.addData((line + QLatin1Char('\n')).toUtf8());
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Removes an entry without following links; folders that deny their owner
// (the overlay's work folder) are opened up first.
void removeTree(const QString &path)
{
    const std::optional<struct stat> status = statOf(path);
    if (!status)
        return;
    const QByteArray name = native(path);
    if (!S_ISDIR(status->st_mode)) {
        ::unlink(name.constData());
        return;
    }
    ::chmod(name.constData(), 0700);
    for (const QString &entry : namesIn(path))
        removeTree(child(path, entry));
    ::rmdir(name.constData());
}

// Moves an entry: a rename, or a copy and removal across file systems.
std::optional<QString> moveEntry(const QString &from, const QString &to)
{
    if (::rename(native(from).constData(), native(to).constData()) == 0)
        return std::nullopt;
    if (errno != EXDEV)
        return osError(from);
    if (std::optional<QString> failed = copyEntry(from, to)) {
        removeTree(to);
        return failed;
    }
    removeTree(from);
    return std::nullopt;
}

// What the layer leaves on an entry it wrote: whiteouts inside folders the
// command made, and the overlay's own attributes.
void cleanWritten(const QString &path)
{
    const std::optional<struct stat> status = statOf(path);
    if (!status || S_ISLNK(status->st_mode))
        return;
    const QByteArray name = native(path);
    char names[4096];
    const ssize_t size = ::llistxattr(name.constData(), names, sizeof names);
    for (ssize_t at = 0; size > 0 && at < size; at += ssize_t(std::strlen(names + at)) + 1) {
        if (isOverlayAttribute(QLatin1String(names + at)))
            ::lremovexattr(name.constData(), names + at);
    }
    if (!S_ISDIR(status->st_mode))
        return;
    for (const QString &entry : namesIn(path)) {
        const QString inner = child(path, entry);
        const std::optional<struct stat> innerStatus = statOf(inner);
        if (innerStatus && isLayerMarker(entry, *innerStatus))
            ::unlink(native(inner).constData());
        else
            cleanWritten(inner);
    }
}

void seal(Json &entries);

class UndoSet {
public:
    UndoSet()
        : m_id(QUuid::createUuid().toString(QUuid::WithoutBraces))
        , m_folder(QDir(undoStoreRoot()).filePath(m_id))
    {
    }

    // Moves the real entry into the store; records how to put it back.
    std::optional<QString> keep(const QString &real, bool replaced)
    {
        if (!ensureFolder())
            return QStringLiteral("the undo store cannot be written: ") + m_folder;
        const QString kept = QStringLiteral("kept/%1").arg(m_entries.size());
        if (std::optional<QString> failed = moveEntry(real, child(m_folder, kept)))
            return failed;
        record({{"op", replaced ? "replaced" : "deleted"}, {"path", real.toStdString()}, {"kept", kept.toStdString()}});
        return std::nullopt;
    }
    // Copies the real entry into the store (it stays where it is); records
    // how to put it back: `op` "rewritten" for a file written through its
    // inode, "copied" for one a plain run may change.
    std::optional<QString> copy(const QString &real, const char *op)
    {
        if (!ensureFolder())
            return QStringLiteral("the undo store cannot be written: ") + m_folder;
        const QString kept = QStringLiteral("kept/%1").arg(m_entries.size());
        if (std::optional<QString> failed = copyEntry(real, child(m_folder, kept))) {
            removeTree(child(m_folder, kept));
            return failed;
        }
        record({{"op", op}, {"path", real.toStdString()}, {"kept", kept.toStdString()}});
        return std::nullopt;
    }
    // A path that does not exist yet and that a plain run may make.
    void absent(const QString &real) { record({{"op", "absent"}, {"path", real.toStdString()}}); }
    void added(const QString &real) { record({{"op", "added"}, {"path", real.toStdString()}}); }
    void moved(const QString &from, const QString &to)
    {
        record({{"op", "moved"}, {"from", from.toStdString()}, {"to", to.toStdString()}});
    }

    QString id() const { return m_entries.empty() ? QString() : m_id; }

    QString finish()
    {
        if (m_entries.empty())
            return {};
        seal(m_entries);
        Json document = {{"version", 1}, {"entries", m_entries}};
        if (!ensureFolder() || !DataFile::writeJson(child(m_folder, QStringLiteral("record.json")), document))
            logLine(QStringLiteral("the undo record could not be written in ") + m_folder);
        return m_id;
    }

private:
    bool ensureFolder()
    {
        if (m_made)
            return true;
        m_made = QDir().mkpath(child(m_folder, QStringLiteral("kept")));
        if (m_made)
            QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return m_made;
    }
    void record(Json entry)
    {
        m_entries.push_back(std::move(entry));
        // Written as it goes: a program ended halfway still finds what it kept.
        if (ensureFolder())
            DataFile::writeJson(child(m_folder, QStringLiteral("record.json")),
                                Json{{"version", 1}, {"entries", m_entries}});
    }

    QString m_id;
    QString m_folder;
    Json m_entries = Json::array();
    bool m_made = false;
};

// Records with each entry the state its path is left in, so that a change
// made after it (the user's own work) is never overwritten by the undo.
void seal(Json &entries)
{
    for (Json &entry : entries) {
        const std::string op = entry.value("op", "");
        const std::string path = op == "moved" ? entry.value("to", "") : entry.value("path", "");
        entry["state"] = stateNow(QString::fromStdString(path)).toStdString();
    }
}

bool changedSince(const Entry &entry, qint64 startedNs)
{
    const QString path = entry.kind == Kind::moved ? entry.from : entry.path;
    if (!statOf(path))
        return entry.kind != Kind::created; // gone meanwhile
    return countOf(path, startedNs).changedSince;
}

} // namespace

QString stateOf(const QString &path)
{
    return stateNow(path);
}

QString shownPath(const QString &path, const QString &home)
{
    return shown(path, home);
}

bool Reading::changesExisting() const
{
    return std::any_of(entries.begin(), entries.end(), [](const Entry &entry) { return entry.touchesExisting(); });
}

Reading read(const ContainedRun &run)
{
    Reader reader(run);
    for (const ContainedPlace &place : run.places) {
        t_namedWhiteouts = QFileInfo::exists(QFileInfo(place.upper).dir().filePath(QStringLiteral("fuse")));
        reader.walk(place, {});
    }
    t_namedWhiteouts = false;
    reader.pairMoves();
    Reading reading = reader.take();
    // The helper's own folders for the parts of a place that holds mounts
    // ("part PATH" in the run's report), left empty: no change of the command's.
    QFile report(run.outsideReport());
    if (report.open(QIODevice::ReadOnly)) {
        QSet<QString> parts;
        for (const QByteArray &line : report.readAll().split('\n')) {
            if (line.startsWith("part "))
                parts.insert(QString::fromUtf8(line.mid(5)));
        }
        reading.entries.removeIf([&parts](const Entry &entry) {
            return entry.kind == Kind::created && entry.folder && parts.contains(entry.path)
                && QDir(entry.upper).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        });
    }
    return reading;
}

QStringList describe(const Reading &reading, const QString &home, int maxPaths)
{
    const std::pair<Kind, const char *> kinds[] = {
        {Kind::deleted, "Deletes"},   {Kind::changed, "Overwrites"}, {Kind::replaced, "Replaces"},
        {Kind::moved, "Moves"},       {Kind::created, "Creates"},
    };
    QStringList lines;
    for (const auto &[kind, verb] : kinds) {
        QList<const Entry *> ofKind;
        for (const Entry &entry : reading.entries) {
            if (entry.kind == kind && !entry.conflict)
                ofKind.append(&entry);
        }
        if (ofKind.isEmpty())
            continue;
        if (kind == Kind::moved && ofKind.size() == 1)
            lines.append(pathLine(*ofKind.first(), home));
        else
            lines.append(headline(QLatin1String(verb), ofKind, home));
    }
    int listed = 0;
    int more = 0;
    for (const Entry &entry : reading.entries) {
        if ((!entry.touchesExisting() && entry.kind != Kind::moved) || entry.conflict)
            continue;
        if (listed < maxPaths) {
            const QString line = pathLine(entry, home);
            if (!lines.contains(line))
                lines.append(line);
            ++listed;
        } else {
            ++more;
        }
    }
    if (more > 0)
        lines.append(QStringLiteral("and %1 more").arg(more));
    for (const Entry &entry : reading.entries) {
        if (entry.conflict)
            lines.append(QStringLiteral("Leaves ") + shown(entry.path, home)
                         + QStringLiteral(" as it is: it changed while the command ran"));
    }
    return lines;
}

namespace {

// The word to the helper's init that holds what a run allowed outside left
// running (ContainHelper.cpp): "apply" (they go on, writing to the real
// files) or "discard" (they end). Nothing when nothing waits for it.
void release(const ContainedRun &run, const char *word)
{
    if (run.folder.isEmpty())
        return;
    const int fifo = ::open(native(run.folder + QStringLiteral("/release")).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fifo < 0)
        return; // no run left anything running (ENXIO: no reader)
    const std::string line = std::string(word) + "\n";
    (void)!::write(fifo, line.data(), line.size());
    ::close(fifo);
}

} // namespace

Applied apply(const ContainedRun &run, const Reading &reading)
{
    Applied applied;
    t_namedWhiteouts = std::any_of(run.places.begin(), run.places.end(), [](const ContainedPlace &place) {
        return QFileInfo::exists(QFileInfo(place.upper).dir().filePath(QStringLiteral("fuse")));
    });
    // What changed while the command ran is judged before anything is
    // applied: applying one entry changes the status of another that shares
    // its inode (a second name of a file deleted or rewritten), which is no
    // one else's change.
    QList<bool> changedMeanwhile;
    for (const Entry &entry : reading.entries)
        changedMeanwhile.append(entry.conflict || changedSince(entry, run.startedNs));
    UndoSet undo;
    for (qsizetype n = 0; n < reading.entries.size(); ++n) {
        const Entry &entry = reading.entries.at(n);
        if (changedMeanwhile.at(n)) {
            applied.conflicts.append(entry.kind == Kind::moved ? entry.from : entry.path);
            continue;
        }
        std::optional<QString> failed;
        switch (entry.kind) {
        case Kind::touched: {
            const std::optional<struct stat> u = statOf(entry.upper);
            if (u) {
                const struct timespec times[2] = {u->st_atim, u->st_mtim};
                ::utimensat(AT_FDCWD, native(entry.path).constData(), times, AT_SYMLINK_NOFOLLOW);
            }
            break;
        }
        case Kind::deleted:
            failed = undo.keep(entry.path, false);
            break;
        case Kind::changed:
            if (hardLinked(entry.path, entry.upper)) {
                failed = undo.copy(entry.path, "rewritten");
                if (!failed)
                    failed = writeThrough(entry.upper, entry.path);
                break;
            }
            [[fallthrough]];
        case Kind::replaced:
            failed = undo.keep(entry.path, true);
            if (!failed)
                failed = moveEntry(entry.upper, entry.path);
            if (!failed)
                cleanWritten(entry.path);
            break;
        case Kind::created:
            if (statOf(entry.path)) {
                applied.conflicts.append(entry.path); // made meanwhile
                break;
            }
            QDir().mkpath(parentOf(entry.path));
            failed = moveEntry(entry.upper, entry.path);
            if (!failed) {
                undo.added(entry.path);
                cleanWritten(entry.path);
            }
            break;
        case Kind::moved:
            if (statOf(entry.path)) {
                applied.conflicts.append(entry.path);
                break;
            }
            failed = moveEntry(entry.from, entry.path);
            if (!failed)
                undo.moved(entry.from, entry.path);
            break;
        }
        if (failed)
            applied.failures.append(*failed);
    }
    applied.undoSet = undo.finish();
    t_namedWhiteouts = false;
    release(run, "apply");
    discard(run);
    return applied;
}

void discard(const ContainedRun &run)
{
    release(run, "discard");
    if (!run.folder.isEmpty())
        removeTree(run.folder);
}

QString undoStoreRoot()
{
    return AppPaths::dataFile(QStringLiteral("undo"));
}

namespace {

bool isSetName(const QString &undoSet)
{
    return !undoSet.isEmpty() && !undoSet.contains(QLatin1Char('/')) && !undoSet.startsWith(QLatin1Char('.'));
}

} // namespace

void forgetUndoSet(const QString &undoSet)
{
    if (isSetName(undoSet))
        removeTree(QDir(undoStoreRoot()).filePath(undoSet));
}

int pruneUndoStore(std::chrono::seconds maxAge)
{
    const QDir root(undoStoreRoot());
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-maxAge.count());
    int pruned = 0;
    for (const QFileInfo &set : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!isSetName(set.fileName()))
            continue;
        const QFileInfo record(child(set.filePath(), QStringLiteral("record.json")));
        const QDateTime written = record.exists() ? record.lastModified() : set.lastModified();
        if (written.toUTC() < before) {
            removeTree(set.filePath());
            ++pruned;
        }
    }
    return pruned;
}

QStringList restoreUndoSet(const QString &undoSet, QStringList *conflicts)
{
    const QString folder = QDir(undoStoreRoot()).filePath(undoSet);
    if (!isSetName(undoSet))
        return {undoSet};
    const DataFile::ReadResult record = DataFile::readJson(child(folder, QStringLiteral("record.json")));
    if (record.status != DataFile::ReadStatus::Ok || !record.document.contains("entries"))
        return {folder};
    QStringList failures;
    QStringList changed;
    const Json &entries = record.document["entries"];
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const Json &entry = *it;
        const std::string op = entry.value("op", "");
        const QString path = QString::fromStdString(entry.value("path", ""));
        // The state applying left: anything else is a later change, kept as it is.
        const auto changedAfter = [&entry](const QString &real) {
            return entry.contains("state") && stateOf(real) != QString::fromStdString(entry.value("state", ""));
        };
        if (op == "added" || op == "absent") {
            if (!statOf(path) || (op == "absent" && entry.value("state", "").empty()))
                continue; // gone already, or made by someone else after the run
            if (changedAfter(path))
                changed.append(path);
            else
                removeTree(path);
        } else if (op == "replaced" || op == "deleted" || op == "copied" || op == "rewritten") {
            const QString kept = child(folder, QString::fromStdString(entry.value("kept", "")));
            const std::optional<struct stat> keptStatus = statOf(kept);
            if (!keptStatus)
                continue; // put back by an earlier try that stopped part-way
            if (changedAfter(path)) {
                changed.append(path); // the kept entry stays in the store
                continue;
            }
            const std::optional<struct stat> now = statOf(path);
            if (op != "deleted" && now && S_ISREG(now->st_mode) && S_ISREG(keptStatus->st_mode)
                && (op == "rewritten" || now->st_nlink > 1)) {
                // Through the inode: its other names get their bytes back too.
                if (writeThrough(kept, path))
                    failures.append(path);
                else
                    removeTree(kept);
                continue;
            }
            if (op != "deleted")
                removeTree(path);
            if (statOf(path)) {
                failures.append(path); // something new stands there: the kept entry stays in the store
                continue;
            }
            QDir().mkpath(parentOf(path));
            if (moveEntry(kept, path))
                failures.append(path);
        } else if (op == "moved") {
            const QString from = QString::fromStdString(entry.value("from", ""));
            const QString to = QString::fromStdString(entry.value("to", ""));
            if (statOf(from) && !statOf(to))
                continue; // moved back by an earlier try
            if (statOf(to) && changedAfter(to))
                changed.append(to);
            else if (statOf(from) || !statOf(to) || moveEntry(to, from))
                failures.append(from);
        }
    }
    if (failures.isEmpty() && changed.isEmpty())
        removeTree(folder);
    if (conflicts)
        *conflicts = changed;
    return failures;
}

QString keepCopies(const QStringList &paths, qint64 maxBytes, QStringList *notKept)
{
    UndoSet undo;
    qint64 bytes = 0;
    QSet<QString> seen;
    for (const QString &path : paths) {
        if (path.isEmpty() || seen.contains(path))
            continue;
        seen.insert(path);
        if (!statOf(path)) {
            undo.absent(path);
            continue;
        }
        bytes += bytesOf(path);
        if (bytes > maxBytes || undo.copy(path, "copied")) {
            if (notKept)
                notKept->append(path);
        }
    }
    return undo.id();
}

void sealUndoSet(const QString &undoSet)
{
    if (!isSetName(undoSet))
        return;
    const QString record = child(QDir(undoStoreRoot()).filePath(undoSet), QStringLiteral("record.json"));
    DataFile::ReadResult read = DataFile::readJson(record);
    if (read.status != DataFile::ReadStatus::Ok || !read.document.contains("entries"))
        return;
    seal(read.document["entries"]);
    DataFile::writeJson(record, read.document);
}

} // namespace tarnbolt::platform::ContainedLayer
