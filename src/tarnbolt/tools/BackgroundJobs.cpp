#include "tarnbolt/tools/BackgroundJobs.h"

#include "util/log/Log.h"
#include "util/time/Clock.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <array>
#include <utility>

#include <signal.h>
#include <unistd.h>

namespace tarnbolt {

namespace {

const QString kSeparator = QStringLiteral(" · ");

// Runs a system tool by its path, without a shell, and answers its standard
// output ("" when it cannot start). The locale is fixed so the output does
// not depend on the user's; "C.UTF-8" is the UTF-8 locale every Linux has
// (with a missing one, ps would print the label's non-ASCII letters as "?").
QString runTool(const QString &path, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(path, arguments);
    if (!process.waitForStarted(-1))
        return QString();
    process.waitForFinished(-1);
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString trimSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Splits at single spaces into at most three non-empty parts; the third is
// the rest of the line after the space that ends the second, as written.
QStringList splitInThree(const QString &line)
{
    QStringList parts;
    qsizetype start = 0;
    while (parts.size() < 2) {
        const qsizetype space = line.indexOf(QLatin1Char(' '), start);
        if (space < 0)
            break;
        if (space > start)
            parts.append(line.mid(start, space - start));
        start = space + 1;
    }
    if (start < line.size())
        parts.append(line.mid(start));
    return parts;
}

bool isShellWrapper(const QString &command)
{
    static const std::array prefixes = {QStringLiteral("sh -c"), QStringLiteral("/bin/sh -c"),
                                        QStringLiteral("bash -c"), QStringLiteral("/bin/bash -c"),
                                        QStringLiteral("zsh -c")};
    if (command.contains(QLatin1String("nohup ")))
        return true;
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const QString &prefix) { return command.startsWith(prefix); });
}

// The boot moment of this machine, read once: a process's start is kept by
// the kernel in clock ticks after boot.
std::optional<qint64> bootSeconds()
{
    static const std::optional<qint64> seconds = []() -> std::optional<qint64> {
        QFile file(QStringLiteral("/proc/stat"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.startsWith("btime "))
                continue;
            bool ok = false;
            const qint64 value = line.mid(6).trimmed().toLongLong(&ok);
            if (ok)
                return value;
        }
        return std::nullopt;
    }();
    return seconds;
}

// Sends SIGTERM to the job and then to its direct children, once its pid is
// seen to carry the same marker still (the pid may have ended and been
// reused by an unrelated process since the list was read).
void signalJob(const BackgroundJob &job)
{
    const QString pid = QString::number(job.pid);
    const QList<BackgroundJob> now = BackgroundJobs::parse(
        runTool(BackgroundJobs::kPsPath, {QStringLiteral("-o"), QStringLiteral("pid=,etime=,command="),
                                          QStringLiteral("-p"), pid}),
        QDateTime::currentDateTimeUtc());
    const bool stillTheJob = std::any_of(now.begin(), now.end(), [&](const BackgroundJob &found) {
        return found.pid == job.pid && found.key == job.key && found.label == job.label;
    });
    if (!stillTheJob) {
        platform::logLine(QStringLiteral("process %1 no longer carries the job marker; not signalled").arg(pid));
        return;
    }

    QList<qint32> children;
    const QStringList lines = runTool(BackgroundJobs::kPgrepPath, {QStringLiteral("-P"), pid})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        bool ok = false;
        const qint32 child = trimSpacesAndTabs(line).toInt(&ok, 10);
        if (ok)
            children.append(child);
    }
    ::kill(job.pid, SIGTERM);
    for (const qint32 child : children)
        ::kill(child, SIGTERM);
}

// Lists the jobs on a pool thread; the caller resumes on its own thread.
//
// The lambdas here are named before they are awaited: GCC 12 destroys a
// lambda that captures by copy twice when it is a temporary inside a
// `co_await` expression, which frees the captured texts while in use.
QCoro::Task<QList<BackgroundJob>> listJobs(QDateTime now)
{
    const auto list = [now] {
        return BackgroundJobs::parse(runTool(BackgroundJobs::kPsPath,
                                             {QStringLiteral("-xo"), QStringLiteral("pid=,etime=,command=")}),
                                     now, &BackgroundJobs::processStartTime);
    };
    co_return co_await QtConcurrent::run(list);
}

QCoro::Task<> signalJobInBackground(BackgroundJob job)
{
    const auto signal = [job] { signalJob(job); };
    co_await QtConcurrent::run(signal);
}

} // namespace

// --- BackgroundJob --------------------------------------------------------

QString BackgroundJob::title() const
{
    const qsizetype at = label.indexOf(kSeparator);
    return at < 0 ? label : label.left(at);
}

std::optional<QString> BackgroundJob::when() const
{
    const qsizetype at = label.indexOf(kSeparator);
    if (at < 0)
        return std::nullopt;
    const QString rest = label.mid(at + kSeparator.size());
    if (rest.isEmpty())
        return rest;
    const qsizetype first = rest[0].isHighSurrogate() && rest.size() > 1 ? 2 : 1;
    return rest.left(first).toUpper() + rest.mid(first);
}

namespace {

struct Look {
    const char *word;
    const char *symbol;
    const char *tint;
};

// Tested in this order; the first key word the job's key and label contain decides.
constexpr std::array kLooks = {
    Look{"eye", "eye.fill", "green"},
    Look{"awake", "cup.and.saucer.fill", "yellow"},
    Look{"timer", "timer", "orange"},
    Look{"alarm", "timer", "orange"},
    Look{"water", "drop.fill", "blue"},
    Look{"drink", "drop.fill", "blue"},
    Look{"stretch", "figure.walk", "teal"},
    Look{"walk", "figure.walk", "teal"},
    Look{"posture", "figure.walk", "teal"},
};
constexpr Look kDefaultLook{"", "bell.fill", "pink"};

const Look &lookOf(const BackgroundJob &job)
{
    const QString text = (job.key + QLatin1Char(' ') + job.label).toLower();
    for (const Look &look : kLooks) {
        if (text.contains(QLatin1String(look.word)))
            return look;
    }
    return kDefaultLook;
}

} // namespace

QString BackgroundJob::symbol() const
{
    return QLatin1String(lookOf(*this).symbol);
}

QString BackgroundJob::tint() const
{
    return QLatin1String(lookOf(*this).tint);
}

// --- BackgroundJobs -------------------------------------------------------

BackgroundJobs::BackgroundJobs(QObject *parent)
    : QObject(parent)
{
}

BackgroundJobs::~BackgroundJobs()
{
    if (m_ticks)
        m_ticks->cancel();
}

BackgroundJobs &BackgroundJobs::shared()
{
    static BackgroundJobs *store = new BackgroundJobs; // kept for the life of the process
    return *store;
}

const QRegularExpression &BackgroundJobs::marker()
{
    static const QRegularExpression expression(QStringLiteral(": tarnbolt-job (\\S+) \"([^\"]*)\""),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

void BackgroundJobs::startWatching()
{
    setWatchers(m_watchers + 1);
    refresh();
    if (m_ticks)
        return;
    m_ticks = std::make_unique<platform::CancellationSource>();
    auto ticking = [](QPointer<BackgroundJobs> self, platform::CancellationToken token) -> QCoro::Task<> {
        for (;;) {
            const bool slept = co_await platform::Clock::shared().sleep(kRefreshInterval, token);
            if (!slept || !self || token.isCancelled())
                co_return;
            self->refresh();
        }
    };
    QCoro::connect(ticking(QPointer<BackgroundJobs>(this), m_ticks->token()), this, [] {});
}

void BackgroundJobs::stopWatching()
{
    setWatchers(std::max(0, m_watchers - 1));
    if (m_watchers > 0 || !m_ticks)
        return;
    m_ticks->cancel();
    m_ticks.reset();
}

void BackgroundJobs::setWatchers(int watchers)
{
    if (watchers == m_watchers)
        return;
    m_watchers = watchers;
    Q_EMIT watchersChanged();
}

QCoro::Task<> BackgroundJobs::refresh()
{
    QPointer<BackgroundJobs> self(this);
    // Refreshes may overlap; one that started before the list was last
    // replaced (by a later refresh or a stop) brings older news and is dropped.
    const quint64 serial = ++m_refreshSerial;
    const QList<BackgroundJob> found = co_await listJobs(platform::Clock::shared().now());
    if (!self || serial <= self->m_publishedSerial)
        co_return;
    self->m_publishedSerial = serial;
    self->publish(found);
}

void BackgroundJobs::publish(const QList<BackgroundJob> &jobs)
{
    if (jobs == m_jobs)
        return;
    m_jobs = jobs;
    Q_EMIT jobsChanged();
}

void BackgroundJobs::stop(BackgroundJob job)
{
    QList<BackgroundJob> remaining = m_jobs;
    remaining.removeIf([&](const BackgroundJob &listed) { return listed.pid == job.pid; });
    m_publishedSerial = m_refreshSerial; // a listing under way may still hold the job
    publish(remaining);
    QCoro::connect(signalJobInBackground(job), this, [this] {
        QCoro::connect(platform::Clock::shared().sleep(kRefreshAfterStop), this, [this] { refresh(); });
    });
}

QList<BackgroundJob> BackgroundJobs::parse(const QString &text, const QDateTime &now, const StartTimes &startTimes)
{
    QList<BackgroundJob> jobs;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &rawLine : lines) {
        const QStringList parts = splitInThree(trimSpacesAndTabs(rawLine));
        if (parts.size() != 3)
            continue;
        bool ok = false;
        const qint32 pid = parts[0].toInt(&ok, 10);
        if (!ok)
            continue;
        const QString &command = parts[2];
        if (!isShellWrapper(command))
            continue;
        const QRegularExpressionMatch match = marker().match(command);
        if (!match.hasMatch() || match.capturedStart(1) < 0 || match.capturedStart(2) < 0)
            continue;
        std::optional<QDateTime> started = startTimes ? startTimes(pid) : std::nullopt;
        if (!started)
            started = now.addMSecs(static_cast<qint64>(-elapsed(parts[1]) * 1000.0));
        const BackgroundJob job{pid, match.captured(1), match.captured(2), *started};
        // A job's shell forks a copy of itself for each program it runs
        // (the `sleep` of its loop); until that copy becomes the program it
        // carries the same marker. The job is the first process that carries
        // it: a listing that catches a copy keeps the job, so that its card
        // stops the shell and not a `sleep` that outlives its name.
        const auto same = std::find_if(jobs.begin(), jobs.end(), [&](const BackgroundJob &listed) {
            return listed.key == job.key && listed.label == job.label;
        });
        if (same == jobs.end())
            jobs.append(job);
        else if (std::pair(job.started, job.pid) < std::pair(same->started, same->pid))
            *same = job;
    }
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const BackgroundJob &a, const BackgroundJob &b) { return a.started > b.started; });
    return jobs;
}

double BackgroundJobs::elapsed(const QString &text)
{
    const QStringList dayParts = text.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    double days = 0;
    if (dayParts.size() == 2) {
        bool ok = false;
        const double value = dayParts[0].toDouble(&ok);
        days = ok ? value : 0;
    }
    const QString time = dayParts.isEmpty() ? QString() : dayParts.last();
    double total = 0;
    for (const QString &piece : time.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double value = piece.toDouble(&ok);
        if (ok)
            total = total * 60 + value;
    }
    return days * 86400 + total;
}

std::optional<QDateTime> BackgroundJobs::processStartTime(qint32 pid)
{
    const std::optional<qint64> boot = bootSeconds();
    if (!boot)
        return std::nullopt;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.readAll();
    // The name in parentheses may hold spaces and parentheses: the fields
    // that follow begin after the last ')'. The start is field 22; the state,
    // field 3, is the first after the name.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(nameEnd + 1).simplified().split(' ');
    constexpr qsizetype kStartField = 22 - 3;
    if (fields.size() <= kStartField)
        return std::nullopt;
    bool ok = false;
    const qint64 ticks = fields[kStartField].toLongLong(&ok);
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!ok || ticksPerSecond <= 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*boot * 1000 + ticks * 1000 / ticksPerSecond, QTimeZone::utc());
}

} // namespace tarnbolt
