/*
 * Sets up the scratch of contained runs, builds the helper's command line and reads the helper's
 * own failure out of a finished run. The writable places are resolved first, then each is paired
 * with a numbered upper folder under the run's own folder. The resulting ContainedRun carries all
 * that the launcher needs, so prepare() has to come before launcher(). Runs share one scratch
 * root, and each has a random id as its folder name there.
 */
#include "platform/containment/Containment.h"

#include "platform/containment/ContainedLayer.h"
#include "platform/modules/LoadableModule.h"

#include "util/log/Log.h"
#include "util/paths/AppPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUuid>

#include <time.h>

namespace tarnbolt::platform {

namespace {

qint64 wallClockNs()
{
    // The realtime clock is needed because the value is compared with the change times of files; a
    // monotonic clock has another zero point.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool inside(const QString &path, const QString &folder)
{
    // The root folder has a case of its own, since appending a slash to "/" gives "//", which no
    // clean path starts with.
    return path == folder || folder == QLatin1String("/") || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

const ContainedPlace *ContainedRun::placeOf(const QString &realPath) const
{
    const ContainedPlace *found = nullptr;
    for (const ContainedPlace &place : places) {
        // Every match is an ancestor of the same path, so the longest one is the innermost: of "/"
        // and "/home/ann", the second wins for "/home/ann/a".
        if (inside(realPath, place.real) && (!found || place.real.size() > found->real.size()))
            found = &place;
    }
    return found;
}

std::optional<QString> Containment::setUpFailure(int exitCode, const QString &error)
{
    if (exitCode != kSetUpFailed)
        return std::nullopt;
    const qsizetype at = error.indexOf(kFailureLine);
    // The exit status alone proves nothing, as a command may end with 125 itself. The marker must
    // also stand at the start of a line, not inside other text.
    if (at < 0 || (at > 0 && error.at(at - 1) != QLatin1Char('\n')))
        return std::nullopt;
    const QString reason = error.mid(at + kFailureLine.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
    logLine(QStringLiteral("a command could not run contained: ") + reason);
    return reason;
}

QString Containment::scratchRoot()
{
    return AppPaths::dataFile(QStringLiteral("contain"));
}

QStringList Containment::writablePlaces()
{
    QStringList candidates = {QDir::homePath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
                              QStringLiteral("/dev/shm")};
    QStringList real;
    for (const QString &candidate : candidates) {
        // canonicalFilePath() is empty for a missing folder and resolves links, so a /var/tmp that
        // links to /tmp adds no second entry.
        const QString resolved = QFileInfo(candidate).canonicalFilePath();
        if (!resolved.isEmpty() && QFileInfo(resolved).isDir() && !real.contains(resolved))
            real.append(resolved);
    }
    // A place inside another is overlaid with it.
    QStringList places;
    for (const QString &place : real) {
        // A place is inside itself, so without the inequality test every place would be dropped. A
        // home of "/tmp/u" is dropped because "/tmp" covers it.
        const bool nested = std::any_of(real.begin(), real.end(), [&](const QString &other) {
            return other != place && inside(place, other);
        });
        if (!nested)
            places.append(place);
    }
    return places;
}

qint64 Containment::upperCap()
{
    bool given = false;
    const qint64 overridden = qEnvironmentVariable("TARNBOLT_CONTAIN_CAP").toLongLong(&given);
    if (given && overridden > 0)
        return overridden;
    // The folder is made first so that the storage query finds the file system it lies on.
    QDir().mkpath(scratchRoot());
    const qint64 available = QStorageInfo(scratchRoot()).bytesAvailable();
    // With 10 GiB free the cap is 1 GiB, with 100 GiB it is 2 GiB. The lower bound of 1 matters
    // because a cap of 0 means none.
    return std::min<qint64>(qint64(2) << 30, std::max<qint64>(available / 10, 1));
}

std::optional<ContainedRun> Containment::makeRun(const QString &root, const QStringList &places)
{
    ContainedRun run;
    run.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    run.folder = QDir(root).filePath(run.id);
    if (!QDir().mkpath(run.folder)) {
        logLine(QStringLiteral("could not make the contained run's folder ") + run.folder);
        return std::nullopt;
    }
    QFile::setPermissions(run.folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Only the path of each upper folder is set here; the folder itself is not made. The index
    // keeps places with the same last name apart.
    for (qsizetype n = 0; n < places.size(); ++n)
        run.places.append({places.at(n), run.folder + QStringLiteral("/%1/upper").arg(n)});
    run.startedNs = wallClockNs();
    return run;
}

std::unique_ptr<Containment> Containment::makeDefault()
{
    return std::make_unique<LinuxContainment>();
}

QString LinuxContainment::helperPath()
{
    const QString overridden = qEnvironmentVariable("TARNBOLT_CONTAIN_HELPER");
    if (!overridden.isEmpty())
        return overridden;
    return privateFilePath(QStringLiteral("tarnbolt-contain"));
}

std::optional<ContainedRun> LinuxContainment::prepare()
{
    if (unavailableReason())
        return std::nullopt;
    // A run the program never finished (it ended while a card waited) left
    // its scratch: the first run of a process clears them.
    if (!m_leftoversCleared) {
        // This must come before makeRun() and happen once per object, because the loop discards
        // every folder under the scratch root, including that of a run still in use.
        m_leftoversCleared = true;
        const QDir root(scratchRoot());
        for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            ContainedRun leftover;
            leftover.folder = root.filePath(name);
            ContainedLayer::discard(leftover);
        }
    }
    std::optional<ContainedRun> run = makeRun(scratchRoot(), writablePlaces());
    if (run)
        run->cap = upperCap();
    return run;
}

QStringList LinuxContainment::launcher(const ContainedRun &run) const
{
    QStringList arguments = {helperPath(), QStringLiteral("--run"), run.folder};
    if (qEnvironmentVariable("TARNBOLT_CONTAIN_FUSE") == QLatin1String("1"))
        arguments.append(QStringLiteral("--fuse"));
    // Pipes are passed on only together with "--outside"; a cut-off run's list is ignored.
    if (run.reachesOutside) {
        arguments.append(QStringLiteral("--outside"));
        for (const QString &pipe : run.passed)
            arguments << QStringLiteral("--pass") << pipe;
    }
    if (run.cap > 0)
        arguments << QStringLiteral("--cap") << QString::number(run.cap);
    for (const ContainedPlace &place : run.places)
        arguments << QStringLiteral("--place") << place.real;
    // The command never sees the scratch folders, nor writes into them.
    arguments << QStringLiteral("--hide") << scratchRoot();
    // Ends the helper's options, so that the shell's arguments put after it are not read as such.
    arguments << QStringLiteral("--");
    return arguments;
}

std::optional<ContainedRun> FakeContainment::prepare()
{
    if (unavailableReason())
        return std::nullopt;
    // Counts the calls that got past the availability check, even if the folder then cannot be
    // made.
    ++prepared;
    return makeRun(scratchRoot(), writablePlaces());
}

} // namespace tarnbolt::platform
