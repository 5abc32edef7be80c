/*
 * Loads and stores data files so that content which cannot be read is kept instead of lost.
 * readJson parses what readBytes delivers, and writeJson hands its text to writeBytes, which swaps
 * the new file in whole. Both ways of putting unreadable content aside end in linkAsCopy, one
 * starting from bytes in memory, the other from the file itself. tidyFolder recognises leftovers
 * by the names that saves and staged copies use, so its pattern and those names have to change
 * together.
 */
#include "util/datafiles/DataFile.h"

#include "util/log/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTimeZone>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnbolt::platform::DataFile {

namespace {

// Built on the first call and shared by both date conversions, so seconds written by one are read
// back from the same zero point.
const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

// Takes group's and others' access away from an open file of the user's own.
void makePrivate(int descriptor)
{
    struct stat status = {};
    // Returns silently unless the descriptor is a regular file of the effective user with some
    // group or other bit set.
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_uid != ::geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return;
    // The owner's own bits stay as they are: 0644 becomes 0600, 0755 becomes 0700. A failure is
    // logged and the caller carries on.
    if (::fchmod(descriptor, status.st_mode & S_IRWXU) != 0)
        logLine(QStringLiteral("could not make a data file private: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

ReadStatus readBytes(const QString &path, QByteArray &bytes, QString &error, Nul nul)
{
    QFile file(path);
    if (!file.exists())
        return ReadStatus::Missing;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return ReadStatus::Unreadable;
    }
    makePrivate(file.handle());
    // Asks for one byte more than the limit: a file of exactly 67,108,864 bytes passes, while a
    // larger one shows itself by that extra byte without being loaded whole.
    bytes = file.read(kMaxReadBytes + 1);
    if (bytes.size() > kMaxReadBytes) {
        bytes.clear();
        error = QStringLiteral("larger than %1 bytes").arg(kMaxReadBytes);
        return ReadStatus::Unreadable;
    }
    // Unlike the oversize case, `bytes` keeps its content here although the status is Unreadable.
    if (nul == Nul::Unreadable && bytes.contains('\0')) {
        error = QStringLiteral("holds a NUL byte");
        return ReadStatus::Unreadable;
    }
    return ReadStatus::Ok;
}

ReadResult readJson(const QString &path)
{
    QByteArray bytes;
    QString error;
    const ReadStatus status = readBytes(path, bytes, error);
    if (status != ReadStatus::Ok)
        return {status, {}, error};
    // Parsing with the default refuses numbers beyond a double, so a single 1e400 makes the whole
    // file unreadable.
    std::optional<Json> document = json::parse(bytes);
    if (!document)
        return {ReadStatus::Unreadable, {}, QStringLiteral("not valid JSON")};
    return {ReadStatus::Ok, std::move(*document), {}};
}

bool writeBytes(const QString &path, const QByteArray &bytes, Access access)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        logLine(QStringLiteral("could not create the folder %1").arg(info.absolutePath()));
        return false;
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        logLine(QStringLiteral("could not write %1: %2").arg(path, file.errorString()));
        return false;
    }
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Set before the commit, while the data is still under its temporary name, so the finished
    // file appears with its mode already in place: 0600 or 0644.
    file.setPermissions(access == Access::Private
                            ? ownerOnly
                            : ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        logLine(QStringLiteral("could not write %1: %2").arg(path, file.errorString()));
        file.cancelWriting();
        return false;
    }
    return true;
}

bool writeJson(const QString &path, const Json &document, Access access)
{
    return writeBytes(path, json::dump(document), access);
}

QString unreadableCopyPath(const QString &path, int n)
{
    // The first copy carries no number: for "a.json", n = 1 gives "a.unreadable.json" and n = 3
    // gives "a.unreadable-3.json".
    const QString number = n > 1 ? QStringLiteral("-%1").arg(n) : QString();
    const QString extension = QStringLiteral(".json");
    if (path.endsWith(extension))
        return path.chopped(extension.size()) + QStringLiteral(".unreadable") + number + extension;
    return path + QStringLiteral(".unreadable") + number;
}

namespace {

// Gives the file `staged`, which holds `bytes`, the first free copy name of
// `path` as a hard link, which fails rather than replace an existing file;
// an earlier copy with the same bytes is taken instead. Empty when neither.
QString linkAsCopy(const QString &path, const QString &staged, const QByteArray &bytes)
{
    constexpr int kMostCopies = 10000;
    const QByteArray from = QFile::encodeName(staged);
    for (int n = 1; n <= kMostCopies; ++n) {
        const QString candidate = unreadableCopyPath(path, n);
        if (::link(from.constData(), QFile::encodeName(candidate).constData()) == 0)
            return candidate;
        // Only a taken name is worth another try; any other error ends the search at once. errno
        // has to be read before another call can change it.
        if (errno != EEXIST) {
            logLine(QStringLiteral("could not keep a copy of the unreadable %1: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
            return {};
        }
        QFile existing(candidate);
        // Sizes are compared first, so a copy of another length is not loaded. A copy that cannot
        // be opened counts as different, and the next number is tried.
        if (existing.open(QIODevice::ReadOnly) && existing.size() == bytes.size() && existing.readAll() == bytes) {
            makePrivate(existing.handle());
            return candidate; // kept before
        }
    }
    logLine(QStringLiteral("could not keep a copy of the unreadable %1: too many copies").arg(path));
    return {};
}

} // namespace

QString keepUnreadable(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        logLine(QStringLiteral("could not create the folder %1").arg(info.absolutePath()));
        return {};
    }
    // The bytes go whole to a file of their own first, which then gets its name.
    QTemporaryFile staged(info.absolutePath() + QStringLiteral("/.unreadable-XXXXXX"));
    // Staged in the target folder because a hard link cannot cross file systems. flush hands Qt's
    // buffer to the system and fsync then puts it on disk, so the copy gets its final name only
    // once its bytes are stored. The temporary name goes when `staged` is destroyed; the linked
    // name keeps the data.
    if (!staged.open() || staged.write(bytes) != bytes.size() || !staged.flush() || ::fsync(staged.handle()) != 0) {
        logLine(QStringLiteral("could not keep a copy of the unreadable %1: %2").arg(path, staged.errorString()));
        return {};
    }
    const QString kept = linkAsCopy(path, staged.fileName(), bytes);
    if (!kept.isEmpty())
        logLine(QStringLiteral("kept the unreadable %1 as %2").arg(path, kept));
    return kept;
}

QString setAsideUnreadable(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        logLine(QStringLiteral("could not read the unreadable file %1 to keep it: %2").arg(path, file.errorString()));
        return {};
    }
    // The copy is the file itself under another name: private first.
    makePrivate(file.handle());
    // The file is its own staged source, so linking adds a second name without copying; the bytes
    // read serve only to recognise an earlier identical copy.
    const QString kept = linkAsCopy(path, path, file.readAll());
    if (kept.isEmpty())
        return {};
    // Removes just the original name. If that fails, the copy stays, and a later call finds it by
    // its equal bytes instead of adding another.
    if (!file.remove()) {
        logLine(QStringLiteral("kept the unreadable file %1 as %2 but could not remove it").arg(path, kept));
        return {};
    }
    logLine(QStringLiteral("moved the unreadable file %1 aside to %2").arg(path, kept));
    return kept;
}

QStringList tidyFolder(const QString &folder)
{
    // Qt's six random letters and digits; six lower-case letters alone are
    // more likely a word ("name.json.backup").
    static const QRegularExpression leftover(
        QStringLiteral("^(.+\\.json\\.|\\.unreadable-)(?![a-z]{6}$)[A-Za-z0-9]{6}$"));
    QStringList removed;
    // Hidden is needed to list staged copies, whose names begin with a dot.
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QByteArray native = QFile::encodeName(path);
        struct stat status = {};
        // lstat describes a symbolic link itself, not its target, so links are skipped here and
        // the chmod below cannot reach through one.
        if (::lstat(native.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
            continue;
        const QString name = entries.fileName();
        if (leftover.match(name).hasMatch()) {
            if (::unlink(native.constData()) == 0) {
                removed.append(QDir(folder).relativeFilePath(path));
                continue;
            }
            // No `continue` here: a leftover that could not be removed is still made private
            // below.
            logLine(QStringLiteral("could not remove the leftover %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        }
        if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::chmod(native.constData(), status.st_mode & S_IRWXU) != 0)
            logLine(QStringLiteral("could not make %1 private: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (!removed.isEmpty())
        logLine(QStringLiteral("removed what interrupted saves left in %1: %2").arg(folder, removed.join(QStringLiteral(", "))));
    return removed;
}

double toReferenceSeconds(const QDateTime &date)
{
    // Dates before 2001 give negative seconds; 1,500 ms after the reference gives 1.5.
    return static_cast<double>(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds)
{
    // Rounds to the nearest millisecond, since a product can land just under a whole one: 2.0006
    // seconds becomes 2,001 ms.
    return referenceDate().addMSecs(std::llround(seconds * 1000.0));
}

} // namespace tarnbolt::platform::DataFile
