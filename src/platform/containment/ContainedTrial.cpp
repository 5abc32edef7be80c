/*
 * Decides, for a run that has ended, whether its failure came from the containment or from the
 * command itself. The helper's report is parsed into two path lists, and each line of standard
 * error is then matched against a few system error messages. Only when no line matches and the
 * exit status is not zero are the write targets compared with the run's places. The path checks
 * ask the real file system at the time of the call, so they answer for this process's user and not
 * for the run's namespace.
 */
#include "platform/containment/ContainedTrial.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnbolt::platform::ContainedTrial {

namespace {

// The added slash keeps siblings apart: "/tmp/ab" is not within "/tmp/a", while "/tmp/a/b" is.
bool within(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QString shortened(QString line)
{
    const QString home = QDir::homePath();
    if (!home.isEmpty() && home != QLatin1String("/"))
        line.replace(home + QLatin1Char('/'), QStringLiteral("~/"));
    line = line.simplified();
    constexpr qsizetype kLongest = 160;
    // The cut leaves 159 characters and the ellipsis, so the result is 160 at most.
    if (line.size() > kLongest)
        line = line.left(kLongest - 1) + QChar(0x2026);
    return line;
}

// The paths an error line names: quoted ('…', ‘…’, "…") or bare, absolute or
// relative to the working folder (where the command ran).
QStringList namedPaths(const QString &line)
{
    static const QRegularExpression quoted(QStringLiteral("['\"\\x{2018}\\x{201C}]([^'\"\\x{2019}\\x{201D}]+)['\"\\x{2019}\\x{201D}]"));
    static const QRegularExpression bare(QStringLiteral("(?:^|[\\s(])(/[^\\s:'\"\\x{2019}\\x{201D},)]+)"));
    QStringList paths;
    // A bare path must start with a slash and ends at a colon, so "gzip: /a/b.gz: Value too large"
    // names "/a/b.gz". A relative path is found only in quotes.
    for (const QRegularExpression *pattern : {&quoted, &bare}) {
        for (auto match = pattern->globalMatch(line); match.hasNext();) {
            const QString found = match.next().captured(1);
            if (!found.isEmpty())
                paths.append(QDir::cleanPath(QDir::current().absoluteFilePath(found)));
        }
    }
    paths.removeDuplicates();
    return paths;
}

// The nearest path at or above `path` that exists.
QByteArray existing(QString path)
{
    struct stat status {};
    // lstat() lets a dangling link count as existing. The test for "/" ends the climb, since the
    // parent of "/" is "/" again.
    while (::lstat(QFile::encodeName(path).constData(), &status) != 0 && path != QLatin1String("/"))
        path = QDir::cleanPath(path + QStringLiteral("/.."));
    return QFile::encodeName(path);
}

bool mountPoint(const QString &path)
{
    struct stat own {};
    struct stat parent {};
    const QByteArray native = QFile::encodeName(path);
    // A mounted folder lies on another device than its parent. The inode test covers "/", whose
    // parent is itself.
    return ::lstat(native.constData(), &own) == 0 && S_ISDIR(own.st_mode)
        && ::stat(QFile::encodeName(QDir::cleanPath(path + QStringLiteral("/.."))).constData(), &parent) == 0
        && (own.st_dev != parent.st_dev || own.st_ino == parent.st_ino);
}

// Whether the user may write `path` for real: the file itself, or the
// folder it is (or would be) made, renamed or deleted in.
bool writableForReal(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    // A write-protected file does not settle the matter: in a writable folder it can still be
    // replaced or deleted, so the folder is asked next.
    if (::lstat(native.constData(), &status) == 0 && ::access(native.constData(), W_OK) == 0)
        return true;
    return ::access(existing(QDir::cleanPath(path + QStringLiteral("/.."))).constData(), W_OK) == 0;
}

bool inOtherGroups()
{
    gid_t groups[256];
    const int count = ::getgroups(256, groups);
    // getgroups() gives -1 on failure, which max() turns into an empty range and so into false.
    return std::any_of(groups, groups + std::max(count, 0), [](gid_t group) { return group != ::getgid(); });
}

// Whether the error line is one the containment gave (see the header).
bool containmentsError(const QString &line, const Places &places)
{
    const auto says = [&line](const char *text) { return line.contains(QLatin1String(text), Qt::CaseInsensitive); };
    if (says("Value too large for defined data type") || says("Invalid cross-device link"))
        return true;
    if (says("Read-only file system")) {
        const QStringList paths = namedPaths(line);
        return paths.isEmpty() || std::any_of(paths.begin(), paths.end(), writableForReal);
    }
    if (says("Device or resource busy")) {
        const QStringList paths = namedPaths(line);
        // none_of() holds for an empty list, so a busy error that names no path counts too,
        // provided the report noted at least one place.
        return !(places.parts.isEmpty() && places.readOnly.isEmpty()) && std::none_of(paths.begin(), paths.end(), mountPoint);
    }
    if (says("Operation not permitted"))
        return ::getuid() == 0;
    if (says("Invalid argument") && (says("changing group") || says("changing ownership")))
        return inOtherGroups();
    return false;
}

} // namespace

Places parse(const QByteArray &report)
{
    Places places;
    // The numbers 9 and 5 are the lengths of the two prefixes. Other lines are passed over, among
    // them the empty one after a final newline.
    for (const QByteArray &line : report.split('\n')) {
        if (line.startsWith("readonly "))
            places.readOnly.append(QString::fromUtf8(line.mid(9)));
        else if (line.startsWith("part "))
            places.parts.append(QString::fromUtf8(line.mid(5)));
    }
    return places;
}

std::optional<QString> failure(const ContainedRun &run, const Places &places, int exitCode, const QString &error,
                               const QStringList &writeTargets)
{
    // The error lines are read before the exit status, because a command can print such an error
    // and still end with 0.
    for (const QString &line : error.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (containmentsError(line, places))
            return shortened(line);
    }
    if (exitCode == 0)
        return std::nullopt;
    for (const QString &target : writeTargets) {
        const bool readOnly = std::any_of(places.readOnly.begin(), places.readOnly.end(),
                                          [&target](const QString &entry) { return within(target, entry); });
        // Passed over are targets the run could write and targets the user could not write anyway.
        // What is left failed only because of the containment.
        if ((run.placeOf(target) && !readOnly) || !writableForReal(target))
            continue;
        return shortened(target + QStringLiteral(" is read-only in the sandbox"));
    }
    return std::nullopt;
}

std::optional<QString> failure(const ContainedRun &run, int exitCode, const QString &error,
                               const QStringList &writeTargets)
{
    QFile report(run.outsideReport());
    // A report that cannot be opened counts as an empty one, which leaves both lists empty.
    const Places places = parse(report.open(QIODevice::ReadOnly) ? report.readAll() : QByteArray());
    return failure(run, places, exitCode, error, writeTargets);
}

} // namespace tarnbolt::platform::ContainedTrial
