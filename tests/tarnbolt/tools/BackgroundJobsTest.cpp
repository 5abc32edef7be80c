// The background jobs store: the marker, the parsing of ps, watching, and
// real jobs found and stopped.

#include "tarnbolt/tools/BackgroundJobs.h"
#include "tarnbolt/tools/CommandExecutor.h"

#include "util/Shared.h"
#include "util/time/Clock.h"
#include "support/TestSupport.h"
#include "tarnbolt/tools/ProcessProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <signal.h>

namespace tarnbolt {
namespace {

using namespace std::chrono_literals;

// A fixed UTC instant, so that starts worked out as now minus elapsed time can be compared
// exactly. The fixture's fake clock starts here too.
const QDateTime kNow(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());

TEST(BackgroundJobsParse, KeepsShellWrappersThatCarryTheMarkerNewestFirst)
{
    const QString listing = QStringLiteral(
        "  101       05:06 sh -c : tarnbolt-job water \"Drink water · every hour\"; while :; do sleep 60; done\n"
        "  102    01:02:03 /usr/bin/python3 reminder.py : tarnbolt-job eye \"Rest eyes\"\n"
        "  103  1-02:03:04 /bin/bash -c : tarnbolt-job timer \"\" ; sleep 9\n"
        "  104       00:10 /usr/bin/env nohup x : tarnbolt-job a \"first\" : tarnbolt-job b \"second\"\n"
        "  abc       00:01 sh -c : tarnbolt-job bad \"pid\"\n"
        "  105       00:01\n"
        "\n"
        "  106       00:20 zsh -c sleep 5\n"
        "\t107 00:10 zsh -c : tarnbolt-job same \"start\"  \n");
    const QList<BackgroundJob> jobs = BackgroundJobs::parse(listing, kNow);

    // Ordered by start, latest first: 10 s, 10 s, 306 s (05:06) and 93784 s (86400 + 7200 + 180 +
    // 4) before kNow. 104 and 107 tie and stay in the order of the listing, which is also that of
    // their pids. An empty label is kept as an empty string and does not drop the job.
    const QList<BackgroundJob> expected = {
        {104, QStringLiteral("a"), QStringLiteral("first"), kNow.addSecs(-10)},
        {107, QStringLiteral("same"), QStringLiteral("start"), kNow.addSecs(-10)},
        {101, QStringLiteral("water"), QStringLiteral("Drink water · every hour"), kNow.addSecs(-306)},
        {103, QStringLiteral("timer"), QString(), kNow.addSecs(-93784)},
    };
    EXPECT_EQ(jobs, expected);
}

TEST(BackgroundJobsParse, TakesTheStartFromTheProcessRecordWhenKnown)
{
    const QDateTime recorded = kNow.addDays(-2);
    // Both lines report 05:06, but the lookup knows a start only for pid 7. Pid 8 falls back to
    // kNow minus 306 s, and pid 7 takes the recorded start two days back. The order follows the
    // final starts, so 8 comes first although it is listed second.
    const QList<BackgroundJob> jobs = BackgroundJobs::parse(
        QStringLiteral("  7 05:06 sh -c : tarnbolt-job k \"l\"\n  8 05:06 sh -c : tarnbolt-job k \"m\""), kNow,
        [&](qint32 pid) { return pid == 7 ? std::optional(recorded) : std::nullopt; });
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(jobs[0].started, kNow.addSecs(-306));
    EXPECT_EQ(jobs[1].started, recorded);
}

// A listing made while the job's shell forks its `sleep` shows the copy with
// the shell's marker too: one job, the shell.
TEST(BackgroundJobsParse, AForkOfTheJobsShellIsNotAJobOfItsOwn)
{
    // Pids 9, 8 and 5 share key and label and collapse into pid 5, which has the earliest start
    // and, against 8 with the same 00:07, the lower pid. It is listed last, so its place in the
    // listing does not decide. Pid 10 has the same key but another label, so it stays a separate
    // job.
    const QList<BackgroundJob> jobs = BackgroundJobs::parse(
        QStringLiteral("  9 00:00 sh -c : tarnbolt-job w \"Drink\"; sleep 30\n"
                       "  8 00:07 sh -c : tarnbolt-job w \"Drink\"; sleep 30\n"
                       "  10 00:00 sh -c : tarnbolt-job w \"Other\"; sleep 30\n"
                       "  5 00:07 sh -c : tarnbolt-job w \"Drink\"; sleep 30\n"),
        kNow);
    const QList<BackgroundJob> expected = {
        {10, QStringLiteral("w"), QStringLiteral("Other"), kNow},
        {5, QStringLiteral("w"), QStringLiteral("Drink"), kNow.addSecs(-7)},
    };
    EXPECT_EQ(jobs, expected);
}

TEST(BackgroundJobsParse, ElapsedTimes)
{
    // Fields count from the right as seconds, minutes and hours, with days before the dash. A part
    // that is not a number is left out and not read as zero: "1:zz:05" becomes 1:05, which is 65
    // s, where a zero in the middle would give 3605. Empty text gives 0.
    const std::vector<std::pair<QString, double>> cases = {
        {QStringLiteral("05:06"), 306},   {QStringLiteral("01:02:03"), 3723}, {QStringLiteral("1-02:03:04"), 93784},
        {QStringLiteral("00:00"), 0},     {QString(), 0},                      {QStringLiteral("x-01:00"), 60},
        {QStringLiteral("1:zz:05"), 65},
    };
    for (const auto &[text, seconds] : cases)
        EXPECT_EQ(BackgroundJobs::elapsed(text), seconds) << text.toStdString();
}

// One row for DerivedTexts: a key and a label go in, the other four fields are what the job must
// derive from them. `when` is empty if the label has no " · " part.
struct LookCase {
    QString key;
    QString label;
    QString title;
    std::optional<QString> when;
    QString symbol;
    QString tint;
};

TEST(BackgroundJob, DerivedTexts)
{
    // The label splits at the first " · " only, so "A · b · c" gives "A" and "B · c", and the rest
    // gets a capital first letter, also outside ASCII (ünter, Ünter). The symbol and tint come
    // from words found in the key or the label, in any case and inside longer words ("Drinking").
    // With no match they are bell.fill and pink.
    const std::vector<LookCase> cases = {
        {"water", "Drink water · every hour", "Drink water", "Every hour", "drop.fill", "blue"},
        {"k", "Stand up", "Stand up", std::nullopt, "bell.fill", "pink"},
        {"k", "", "", std::nullopt, "bell.fill", "pink"},
        {"k", "A · b · c", "A", "B · c", "bell.fill", "pink"},
        {"water", "Pasta timer", "Pasta timer", std::nullopt, "timer", "orange"}, // table order decides
        {"x", "Keep AWAKE", "Keep AWAKE", std::nullopt, "cup.and.saucer.fill", "yellow"},
        {"x", "Drinking break", "Drinking break", std::nullopt, "drop.fill", "blue"},
        {"eye", "20-20-20", "20-20-20", std::nullopt, "eye.fill", "green"},
        {"x", "Posture check · ünter", "Posture check", "Ünter", "figure.walk", "teal"},
        {"alarm", "Wake", "Wake", std::nullopt, "timer", "orange"},
    };
    for (const LookCase &c : cases) {
        const BackgroundJob job{1, c.key, c.label, kNow};
        // Names the row in a failure message, since all rows share the same checks.
        SCOPED_TRACE(c.label.toStdString());
        EXPECT_EQ(job.title(), c.title);
        EXPECT_EQ(job.when(), c.when);
        EXPECT_EQ(job.symbol(), c.symbol);
        EXPECT_EQ(job.tint(), c.tint);
    }
}

using test::isAlive;

// A store with a fake clock, and real jobs started the way the agent starts
// them: a backgrounded shell whose command line carries the marker.
class RealJobs : public ::testing::Test {
protected:
    // SIGKILL, because the jobs loop forever and one of them ignores SIGTERM. Only pids passed to
    // own() are killed, so a test should call it as soon as it has found its job. For a process
    // that is already gone the call just fails.
    ~RealJobs() override
    {
        for (const qint32 pid : m_started)
            ::kill(pid, SIGKILL);
    }

    // Starts a job with a key no other test run uses; answers the key.
    QString startJob(const QString &label, const QString &body = QStringLiteral("while :; do sleep 30; done"))
    {
        // The application pid keeps test processes running at the same time apart, the counter
        // keeps the jobs of one fixture apart.
        const QString key = QStringLiteral("water-%1-%2").arg(QCoreApplication::applicationPid()).arg(++m_count);
        CommandExecutor executor;
        // The `:` command does nothing, so the marker only shows up in the command line. The
        // redirections and the `&` let execute() return while the job runs on. The script stands
        // in single quotes and the label in double quotes, so body and label must not contain
        // these.
        const auto result = test::run(executor.execute(
            QStringLiteral("nohup sh -c ': tarnbolt-job %1 \"%2\"; %3' >/dev/null 2>&1 &").arg(key, label, body)));
        // This is the exit code of the starting shell only; it says nothing about the job in the
        // background.
        EXPECT_EQ(result.exitCode, 0);
        // The shell that started the job carries the marker in its own
        // command line for a moment after it returns; wait until only the
        // job itself, the `sh` it started, does.
        EXPECT_TRUE(test::waitUntil([&] { return markedProcesses(key) == QList<QByteArray>{"sh"}; }))
            << "the job did not start alone";
        return key;
    }

    // The names of the processes whose command line carries the job's key.
    static QList<QByteArray> markedProcesses(const QString &key)
    {
        // Reads /proc directly and not through the store, so the fixture's wait does not rest on
        // the code under test.
        QList<QByteArray> names;
        const QByteArray needle = key.toUtf8();
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // /proc also holds directories that are not processes; only numeric names are pids.
            bool isPid = false;
            entry.toInt(&isPid);
            if (!isPid)
                continue;
            // A process may end between the directory listing and this read; it is then skipped.
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
            if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains(needle))
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
            if (comm.open(QIODevice::ReadOnly))
                names.append(comm.readAll().trimmed());
        }
        return names;
    }

    // Returns a copy, so a job found earlier can still be compared after a refresh has replaced
    // the list.
    std::optional<BackgroundJob> find(const QString &key) const
    {
        for (const BackgroundJob &job : store.jobs()) {
            if (job.key == key)
                return job;
        }
        return std::nullopt;
    }

    // Remembers a process so that it never outlives the test.
    void own(qint32 pid) { m_started.append(pid); }

    static QList<qint32> childrenOf(qint32 pid)
    {
        QList<qint32> children;
        QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        if (file.open(QIODevice::ReadOnly)) {
            // Splitting an empty text still gives one empty item, so a process without children
            // needs the check below to avoid a child with pid 0.
            for (const QByteArray &child : file.readAll().simplified().split(' '))
                if (!child.isEmpty())
                    children.append(child.toInt());
        }
        return children;
    }

    // Must stay declared before `store`: members are built in this order and destroyed in reverse,
    // so the fake clock is in place for the store's whole life.
    platform::SharedOverride<platform::Clock> clockOverride{std::make_unique<platform::FakeClock>(kNow)};
    // The cast holds because the override was created with a FakeClock just above.
    platform::FakeClock &clock = static_cast<platform::FakeClock &>(*clockOverride);
    BackgroundJobs store;

private:
    QList<qint32> m_started;
    int m_count = 0;
};

TEST_F(RealJobs, FoundWithAStableStartSoAnUnchangedListPublishesNothing)
{
    const QString key = startJob(QStringLiteral("Drink water · every hour"));
    QSignalSpy changes(&store, &BackgroundJobs::jobsChanged);
    test::run(store.refresh());
    const std::optional<BackgroundJob> job = find(key);
    ASSERT_TRUE(job.has_value());
    own(job->pid);
    EXPECT_EQ(job->title(), QStringLiteral("Drink water"));
    EXPECT_EQ(job->when(), QStringLiteral("Every hour"));
    EXPECT_EQ(job->symbol(), QStringLiteral("drop.fill"));
    // Compared with the real time although the store's clock stands at kNow: the start must come
    // from the process itself, not from the fake clock minus the elapsed time.
    EXPECT_LT(qAbs(job->started.secsTo(QDateTime::currentDateTimeUtc())), 30);
    EXPECT_EQ(changes.count(), 1);

    // Later listings, with the clock moved on, find the same job unchanged
    // and publish only where the list changed: the list is the machine's,
    // and other programs' jobs (tests running beside this one) come and go.
    for (int i = 0; i < 2; ++i) {
        // A start computed from the clock would move by 5 s here, and the comparison with `job`
        // below would fail.
        clock.advance(5s);
        const QList<BackgroundJob> before = store.jobs();
        const qsizetype published = changes.count();
        test::run(store.refresh());
        EXPECT_EQ(changes.count() - published, store.jobs() == before ? 0 : 1);
        EXPECT_EQ(find(key), job);
    }
}

TEST_F(RealJobs, StopSignalsTheJobAndItsChildrenAndRemovesItAtOnce)
{
    const QString key = startJob(QStringLiteral("Stretch · every 30 minutes"));
    test::run(store.refresh());
    const std::optional<BackgroundJob> job = find(key);
    ASSERT_TRUE(job.has_value());
    own(job->pid);
    // The shell needs a moment to fork its `sleep`; without a child the test could not show that
    // children are signalled.
    ASSERT_TRUE(test::waitUntil([&] { return !childrenOf(job->pid).isEmpty(); }));
    // Read before the stop, because a dead parent's /proc entry no longer lists its children.
    const QList<qint32> children = childrenOf(job->pid);
    for (const qint32 child : children)
        own(child);

    store.stop(*job);
    // No events are processed since stop(), so the job must leave the list within the call itself.
    EXPECT_FALSE(find(key).has_value());
    // The signals are sent off the main thread; then the list is read again
    // 0.5 s later.
    ASSERT_TRUE(test::waitUntil([&] { return clock.pendingSleeps() == 1; }));
    EXPECT_TRUE(test::waitUntil([&] { return !isAlive(job->pid); }, 5s));
    for (const qint32 child : children)
        EXPECT_TRUE(test::waitUntil([&] { return !isAlive(child); }, 5s)) << child;
    clock.advance(BackgroundJobs::kRefreshAfterStop);
}

TEST_F(RealJobs, JobThatIgnoresTheSignalComesBackWithTheRefreshHalfASecondLater)
{
    // An ignored signal stays ignored in the programs the shell starts, so its `sleep` survives
    // SIGTERM as well. It lasts only 1 s, so it soon ends by itself once the fixture has killed
    // the shell.
    const QString key = startJob(QStringLiteral("Stubborn"), QStringLiteral("trap \"\" TERM; while :; do sleep 1; done"));
    test::run(store.refresh());
    const std::optional<BackgroundJob> job = find(key);
    ASSERT_TRUE(job.has_value());
    own(job->pid);

    store.stop(*job);
    EXPECT_FALSE(find(key).has_value());
    ASSERT_TRUE(test::waitUntil([&] { return clock.pendingSleeps() == 1; }));
    EXPECT_EQ(clock.requestedSleeps().back(), BackgroundJobs::kRefreshAfterStop);
    // Gives queued work a chance to run: the job must stay hidden as long as the fake clock has
    // not moved.
    QCoreApplication::processEvents();
    EXPECT_FALSE(find(key).has_value());

    clock.advance(BackgroundJobs::kRefreshAfterStop);
    ASSERT_TRUE(test::waitUntil([&] { return find(key).has_value(); }));
    // The same pid, texts and start as before the stop: the job is read back, not made anew.
    EXPECT_EQ(find(key), job);
    EXPECT_TRUE(isAlive(job->pid));
}

TEST_F(RealJobs, StopLeavesAProcessAloneThatNoLongerCarriesTheMarker)
{
    // The job's pid now belongs to an unrelated process (the pid was reused).
    QProcess unrelated;
    unrelated.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(unrelated.waitForStarted());
    // Key and label look like a real job's, but the pid is that of a plain `sleep` whose command
    // line has no marker.
    const BackgroundJob stale{static_cast<qint32>(unrelated.processId()), QStringLiteral("water"),
                              QStringLiteral("Drink water"), kNow};

    store.stop(stale);
    // The pending sleep comes after the signalling step, so once it is there the process has been
    // spared for good and the check below is not too early.
    ASSERT_TRUE(test::waitUntil([&] { return clock.pendingSleeps() == 1; }));
    EXPECT_TRUE(isAlive(unrelated.processId()));
    unrelated.kill();
    unrelated.waitForFinished();
    clock.advance(BackgroundJobs::kRefreshAfterStop);
}

TEST_F(RealJobs, WatchingRefreshesEveryFiveSecondsUntilTheLastWatcherLeaves)
{
    store.startWatching();
    store.startWatching();
    EXPECT_EQ(store.watchers(), 2);
    EXPECT_TRUE(store.isRefreshing());
    EXPECT_EQ(clock.pendingSleeps(), 1); // one timer for both

    // A job that appears while watched is found by the next tick.
    const QString key = startJob(QStringLiteral("Keep awake"));
    // Only this step makes the tick due, however long startJob() took in real time. The listing
    // then runs asynchronously, hence the wait.
    clock.advance(BackgroundJobs::kRefreshInterval);
    ASSERT_TRUE(test::waitUntil([&] { return find(key).has_value(); }));
    own(find(key)->pid);

    // The first call takes the watchers from 2 to 1 and refreshing goes on; the second reaches 0
    // and ends it. The third, one too many, must leave the count at 0 and not at -1, or the next
    // startWatching() would be miscounted.
    store.stopWatching();
    EXPECT_TRUE(store.isRefreshing());
    store.stopWatching();
    EXPECT_FALSE(store.isRefreshing());
    store.stopWatching();
    EXPECT_EQ(store.watchers(), 0);
    // The cancelled timer's sleep may be dropped only once events have run, so they are processed
    // before counting.
    QCoreApplication::processEvents();
    EXPECT_EQ(clock.pendingSleeps(), 0);
    EXPECT_TRUE(find(key).has_value()); // the list keeps its last contents
}

} // namespace
} // namespace tarnbolt
