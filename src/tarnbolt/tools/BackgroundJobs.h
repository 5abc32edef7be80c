#pragma once

#include "util/time/Cancellation.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnbolt {

// A process that a shell command left running, found by the marker in its
// command line: ": tarnbolt-job <key> \"<label>\"".
struct BackgroundJob {
    qint32 pid = 0;    // the shell process that carries the marker
    QString key;       // the marker's key
    QString label;     // the marker's label: a title, optionally " · " and when it acts
    QDateTime started; // when the process started

    bool operator==(const BackgroundJob &) const = default;

    // The label up to its first " · ", or the whole label.
    QString title() const;
    // What follows the first " · ", first letter upper-cased; none without one.
    std::optional<QString> when() const;
    // The symbol name and the `Brand` colour name ("green", "yellow", "orange",
    // "blue", "teal", "pink") the views show, chosen by key words.
    QString symbol() const;
    QString tint() const;
};

// The jobs found among the user's processes. The list is never stored: it is
// read again with ps every 5 s while at least one view watches, and on demand.
// Lives on the main thread; the process list is read off it.
class BackgroundJobs : public QObject {
    Q_OBJECT
    Q_PROPERTY(int watchers READ watchers NOTIFY watchersChanged)

public:
    // Start times of processes by pid, or none when unknown.
    using StartTimes = std::function<std::optional<QDateTime>(qint32 pid)>;

    static inline const QString kPsPath = QStringLiteral("/bin/ps");
    static inline const QString kPgrepPath = QStringLiteral("/usr/bin/pgrep");
    static constexpr std::chrono::milliseconds kRefreshInterval{5000};
    static constexpr std::chrono::milliseconds kRefreshAfterStop{500};

    explicit BackgroundJobs(QObject *parent = nullptr);
    ~BackgroundJobs() override;

    // The process-wide store, created on first use.
    static BackgroundJobs &shared();

    // The marker: group 1 is the key, group 2 the label.
    static const QRegularExpression &marker();

    // The jobs of the last refresh, newest start first.
    const QList<BackgroundJob> &jobs() const { return m_jobs; }
    int watchers() const { return m_watchers; }
    // Whether the 5 s refresh runs (only while watched).
    bool isRefreshing() const { return m_ticks != nullptr; }

    // A view counts itself in when shown and out when it goes away.
    void startWatching();
    void stopWatching();

    // Reads the jobs again off the main thread and publishes the list when it
    // differs from the current one. Callers may await it or let it run.
    QCoro::Task<> refresh();

    // Takes the job off the list at once, then (off the main thread) checks
    // that its pid still carries the same marker and, if so, sends SIGTERM to
    // it and then to its direct children; the list is read again 0.5 s later.
    // The job is taken by value: callers often pass an element of `jobs()`,
    // which this replaces.
    void stop(BackgroundJob job);

    // The jobs in `ps -xo pid=,etime=,command=` output, newest start first;
    // of the processes that carry one marker (key and label), the first
    // started (then the lowest pid) is the job, the others its forks.
    // A job's start comes from `startTimes` where it knows the pid, else it
    // is `now` minus the elapsed time.
    static QList<BackgroundJob> parse(const QString &text, const QDateTime &now, const StartTimes &startTimes = {});
    // An elapsed-time field, [[days-]hours:]minutes:seconds, in seconds.
    static double elapsed(const QString &text);
    // When a process started, from the kernel's record (/proc/<pid>/stat);
    // the same value at every listing.
    static std::optional<QDateTime> processStartTime(qint32 pid);

Q_SIGNALS:
    void jobsChanged();
    void watchersChanged();

private:
    void publish(const QList<BackgroundJob> &jobs);
    void setWatchers(int watchers);

    QList<BackgroundJob> m_jobs;
    quint64 m_refreshSerial = 0;   // refreshes started
    quint64 m_publishedSerial = 0; // the newest refresh (or stop) the list shows
    int m_watchers = 0;
    std::unique_ptr<platform::CancellationSource> m_ticks; // the running 5 s refresh
};

} // namespace tarnbolt
