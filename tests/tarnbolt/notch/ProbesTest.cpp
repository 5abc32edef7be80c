/*
 * Checks the byte count texts, the verdict and status texts of the load and battery records, and
 * the readers of /proc, power supplies, disk space and X11 windows that feed them. Most reader
 * tests write a small tree of files into a temporary folder, install a reader on it through
 * SharedOverride, run the probe and compare the record that comes back. The load probe compares
 * two samples, so its fixture holds a fake clock between them and changes the tree while the probe
 * sleeps. Overrides last as long as the local objects that install them, so they have to stay in
 * scope until the probe's task has finished. A few tests read the real kernel, disk and X server
 * instead and check relations or windows of their own making.
 */
#include "util/Shared.h"
#include "util/format/ByteCount.h"
#include "platform/system/DiskSpace.h"
#include "platform/system/PowerSupplies.h"
#include "platform/system/ProcFs.h"
#include "platform/system/RunningApplications.h"
#include "util/time/Clock.h"
#include "support/TestSupport.h"
#include "tarnbolt/notch/NotchTools.h"
#include "tarnbolt/notch/Probes.h"
#include "tarnbolt/tools/CommandExecutor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <map>

#include <unistd.h>

using namespace tarnbolt;
using namespace tarnbolt::platform;
using namespace std::chrono_literals;

namespace tarnbolt {
// Application rows as people read them in a failure message.
void PrintTo(const MacLoad::App &app, std::ostream *out)
{
    *out << '{' << app.pid << " \"" << app.name.toStdString() << "\" cpu " << app.cpu << " MB " << app.memoryMB << '}';
}
} // namespace tarnbolt

namespace {

// Creates the parent folders first, so callers can name paths such as "BAT0/status" in an empty
// tree. A failed ASSERT returns from this helper alone: the test is marked as failed, but its
// caller carries on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Truncating matters for the load tests, which write the same file twice: a shorter second
    // text must not keep the tail of the first.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

// ---------------------------------------------------------------------------
// Byte counts

TEST(ByteCount, WritesCountsInTheProgramsWording)
{
    // Each row is a count, the unit style and the exact text expected for it.
    struct Case {
        qint64 bytes;
        ByteCountStyle style;
        const char *text;
    };
    // The file style steps by 1,000 and the memory style by 1,024, so 1,000 bytes are "1 KB" in
    // one and "1,000 bytes" in the other.
    constexpr auto F = ByteCountStyle::file;
    constexpr auto M = ByteCountStyle::memory;
    // The rows sit on the edges of rounding and units. KB take no decimals, MB up to one and GB up
    // to two, with trailing zeros dropped: 1,500,000,000 is "1.5 GB". In memory style 1,024,000 /
    // 1,024 = 1,000 stays in KB, as the next unit starts at 1,024. The largest qint64 is about
    // 9.22 × 10^18, hence "9.22 EB", or 2^63 / 2^60 = 8 in memory style. Negative counts round by
    // their size: -1,500 gives "-2 KB".
    const Case cases[] = {
        {0, F, "Zero KB"},
        {0, M, "Zero KB"},
        {1, F, "1 byte"},
        {512, F, "512 bytes"},
        {999, F, "999 bytes"},
        {1000, F, "1 KB"},
        {1000, M, "1,000 bytes"},
        {1023, M, "1,023 bytes"},
        {1024, M, "1 KB"},
        {1499, F, "1 KB"},
        {1500, F, "2 KB"},
        {999'499, F, "999 KB"},
        {999'500, F, "1 MB"}, // 1,000 KB after rounding is written as the next unit
        {1'000'000, F, "1 MB"},
        {1'050'000, F, "1.1 MB"}, // a half rounds up, in exact arithmetic
        {12'345'678, F, "12.3 MB"},
        {999'950'000, F, "1 GB"},
        {1'234'567'890, F, "1.23 GB"},
        {1'500'000'000, F, "1.5 GB"},
        {8'000'000'000, F, "8 GB"},
        {1'000'000'000'000, F, "1 TB"},
        {1'024'000, M, "1,000 KB"},
        {2'097'152, M, "2 MB"},
        {1'073'741'824, M, "1 GB"},
        {std::numeric_limits<qint64>::max(), F, "9.22 EB"},
        {std::numeric_limits<qint64>::max(), M, "8 EB"},
        {-1500, F, "-2 KB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatByteCount(c.bytes, c.style), QString::fromUtf8(c.text))
            << c.bytes << (c.style == F ? " file" : " memory");
}

// ---------------------------------------------------------------------------
// Texts of the records

MacLoad load(double cpu, double memory, QList<MacLoad::App> apps = {})
{
    // The values are matched to MacLoad's fields by position. The two measured flags are not given
    // and keep their defaults; unread() sets them where a test needs other values.
    return MacLoad{cpu, memory, std::move(apps)};
}

// The processor rule comes before the memory rule: at 80 % and 90 % with a busy application, the
// application is named. The rows also pin the limits: 70.5 % processor counts as high and 70 does
// not, 86 % memory counts as nearly full and 85 does not, and an application is blamed from 25 %
// of its own, not at 24.9.
TEST(MacLoadVerdict, FirstMatchingRuleWins)
{
    // One application well above the share needed to be blamed, so in the rows using it the
    // machine's totals decide the verdict.
    const QList<MacLoad::App> safari{{42, QStringLiteral("Safari"), 60, 300}};
    const struct {
        MacLoad load;
        const char *verdict;
    } cases[] = {
        {load(80, 90, safari), "Safari is working the processor hard."},
        {load(70.5, 10, safari), "Safari is working the processor hard."},
        {load(80, 90), "Memory is nearly full — quitting an app will help."},
        {load(80, 50), "Busy, but not overloaded."},
        {load(70, 85, safari), "Busy, but not overloaded."},
        {load(35, 86, safari), "Memory is nearly full — quitting an app will help."},
        {load(40, 85, safari), "Your computer has plenty of headroom."},
        {load(0, 0), "Your computer has plenty of headroom."},
        // The load came from elsewhere: an app at a few percent is not to blame.
        {load(95, 50, {{7, QStringLiteral("Toplevel"), 3, 40}}), "Busy, but not overloaded."},
        {load(95, 90, {{7, QStringLiteral("Toplevel"), 24.9, 40}}), "Memory is nearly full — quitting an app will help."},
        {load(95, 50, {{7, QStringLiteral("Toplevel"), 25, 40}}), "Toplevel is working the processor hard."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.load.verdict(), QString::fromUtf8(c.verdict)) << c.load.cpuPercent << " " << c.load.memoryPercent;
}

// Works on its own copy of the load, so the percentages stay as given and only the flags differ.
MacLoad unread(MacLoad load, bool cpuRead, bool memoryRead)
{
    load.cpuMeasured = cpuRead;
    load.memoryMeasured = memoryRead;
    return load;
}

// A missing share blocks the reassuring verdict but not a warning. With memory unread, 20 %
// processor gives "Couldn't measure", while 50 % still gives "Busy", because the share that was
// read is enough for that.
TEST(MacLoadVerdict, AShareThatCouldNotBeReadNeverReadsAsHeadroom)
{
    const QList<MacLoad::App> safari{{42, QStringLiteral("Safari"), 60, 300}};
    const struct {
        MacLoad load;
        const char *verdict;
    } cases[] = {
        {unread(load(0, 0), false, false), "Couldn't measure how busy your computer is."},
        {unread(load(0, 30), false, true), "Couldn't measure how busy your computer is."},
        {unread(load(20, 0), true, false), "Couldn't measure how busy your computer is."},
        {unread(load(0, 90), false, true), "Memory is nearly full — quitting an app will help."},
        {unread(load(80, 0, safari), true, false), "Safari is working the processor hard."},
        {unread(load(50, 0), true, false), "Busy, but not overloaded."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.load.verdict(), QString::fromUtf8(c.verdict)) << c.load.cpuMeasured << c.load.memoryMeasured;
}

// Fills BatteryInfo by position. The sixth value, the cycle count, is always empty here, since the
// texts under test are checked without it.
BatteryInfo battery(int charge, bool charging, bool onPower, std::optional<QString> timeLeft = {},
                    std::optional<int> maximumCapacity = {}, std::optional<QString> condition = {})
{
    return BatteryInfo{charge, charging, onPower, std::move(timeLeft), maximumCapacity, std::nullopt,
                       std::move(condition)};
}

// Charging is decided first, whatever the charge or the power flag says. On power without
// charging, 95 % reads as "Charged" and 94 % does not. On battery the time left is added when
// there is one.
TEST(BatteryInfoTexts, StatusLine)
{
    const struct {
        BatteryInfo info;
        const char *status;
    } cases[] = {
        {battery(10, true, false), "Charging"},
        {battery(100, true, true), "Charging"},
        {battery(95, false, true), "Charged"},
        {battery(94, false, true), "Plugged in, not charging"},
        {battery(40, false, false, QStringLiteral("3:05")), "On battery · 3:05 left"},
        {battery(40, false, false), "On battery"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.info.status(), QString::fromUtf8(c.status)) << c.info.charge;
}

// Without a condition the capacity decides, and 80 % is still healthy while 79 % is not. "Normal"
// is compared with its exact capitals, so "normal" is quoted like any other condition. When the
// capacity is missing, the clause about the original charge is dropped.
TEST(BatteryInfoTexts, HealthVerdict)
{
    const QString normal = QStringLiteral("Normal");
    const QString service = QStringLiteral("Service Recommended");
    const struct {
        std::optional<int> capacity;
        std::optional<QString> condition;
        const char *verdict;
    } cases[] = {
        {79, {}, "Healthy, but it holds 79% of its original charge."},
        {80, {}, "Your battery is healthy."},
        {{}, {}, "Your battery is healthy."},
        {87, normal, "Your battery is healthy."},
        {78, service, "Service Recommended — it holds 78% of its original charge."},
        {{}, service, "Service Recommended."},
        {90, QStringLiteral("normal"), "normal — it holds 90% of its original charge."},
    };
    // The charge of 50 and the power flags are the same for every row, so a difference in the
    // verdict comes from capacity and condition.
    for (const auto &c : cases)
        EXPECT_EQ(battery(50, false, false, {}, c.capacity, c.condition).verdict(), QString::fromUtf8(c.verdict))
            << c.verdict;
}

// ---------------------------------------------------------------------------
// /proc

// A /proc tree of the test's own making.
class ProcTree {
public:
    // Fixed rather than taken from the machine, so that page counts turn into the same sizes on
    // hosts with other page sizes.
    static constexpr qint64 kPageSize = 4096;

    // The folder is deleted together with the tree, so a reader given this path must not be used
    // after the tree is gone.
    QString root() const { return m_dir.path(); }

    // The path is relative to the root, without a leading slash.
    void write(const QString &relative, const QByteArray &content) { writeFile(root() + '/' + relative, content); }
    // Removing a file that is not there does nothing, so tests can call this before the first
    // write.
    void remove(const QString &relative) { QFile::remove(root() + '/' + relative); }

    // Processor counters of `processors` processors: the "cpu" line and one
    // line per processor.
    void setCpu(quint64 busy, quint64 idle, int processors = 2)
    {
        // All busy time goes into the first counter (user) and all idle time into the fourth
        // (idle), so the total is simply busy + idle.
        QByteArray text = "cpu  " + QByteArray::number(busy) + " 0 0 " + QByteArray::number(idle) + " 0 0 0 0 0 0\n";
        // The numbers on these lines are fillers that do not add up to the "cpu" line; what counts
        // is how many lines there are, as that gives the number of processors.
        for (int i = 0; i < processors; ++i)
            text += "cpu" + QByteArray::number(i) + " 1 0 0 1 0 0 0 0 0 0\n";
        // The kernel's file goes on after the processor lines, so the reader has to pass over
        // lines it does not need.
        write(QStringLiteral("stat"), text + "intr 0\nctxt 0\n");
    }

    void setMemory(quint64 totalKB, quint64 availableKB)
    {
        write(QStringLiteral("meminfo"), "MemTotal:       " + QByteArray::number(totalKB)
                                             + " kB\nMemFree:          10 kB\nMemAvailable:   "
                                             + QByteArray::number(availableKB) + " kB\n");
    }

    // /proc/<pid>/stat with its user and system time split in two.
    void setProcess(qint32 pid, qint32 ppid, quint64 ticks, qint64 rssPages = 0,
                    const QByteArray &name = "worker")
    {
        // An odd count is split without losing a tick: 5 becomes 2 user and 3 system ticks.
        const quint64 user = ticks / 2;
        // The reader finds values by position, so the fillers must keep their number: user and
        // system time are fields 14 and 15, and resident pages field 24. The start time stays 5000
        // in every rewrite, so a process written twice still looks like the same one.
        write(QString::number(pid) + QStringLiteral("/stat"),
              QByteArray::number(pid) + " (" + name + ") S " + QByteArray::number(ppid)
                  + " 1 1 0 -1 4194560 100 0 0 0 " + QByteArray::number(user) + ' '
                  + QByteArray::number(ticks - user) + " 0 0 20 0 1 0 5000 100000 "
                  + QByteArray::number(rssPages) + " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n");
    }

private:
    QTemporaryDir m_dir;
};

// Two processes can be read; the others are broken in different ways and must be left out without
// spoiling the rest of the list.
TEST(ProcFsReader, ReadsCountersAndSkipsWhatDoesNotRead)
{
    ProcTree tree;
    tree.write(QStringLiteral("stat"), "cpu  10 2 3 40 5 1 1 1 7 7\ncpu0 5 1 1 20 2 0 0 0 0 0\n"
                                       "cpu1 5 1 2 20 3 1 1 1 0 0\nintr 1 2\n");
    tree.write(QStringLiteral("meminfo"), "MemTotal: 16000 kB\nMemFree: 10 kB\nMemAvailable: 4000 kB\n");
    tree.setProcess(10, 1, 30, 512, "Web Content");
    // The name itself holds a space and parentheses, so the fields after it can be found only by
    // looking for the last closing parenthesis.
    tree.setProcess(11, 10, 4, 0, "odd) (name");
    // Ends long before the time counters.
    tree.write(QStringLiteral("12/stat"), "12 (short) S 1 1 1\n");
    // Has enough fields, but the user time is not a number.
    tree.write(QStringLiteral("13/stat"), "13 (bad) S 1 1 1 0 -1 4194560 100 0 0 0 x 2 0 0 20 0 1 0 5000 100000 "
                                          "1 0\n");
    tree.write(QStringLiteral("14/status"), "no stat file here\n");
    // This text would parse; it is the folder's name, which is not a process number, that keeps it
    // out.
    tree.write(QStringLiteral("self/stat"), "1 (init) S 0 1 1 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 5 1 1 0\n");

    // The page size is passed in to match the tree, where the default reader would take the
    // machine's own.
    const ProcFs proc(tree.root(), ProcTree::kPageSize);

    const auto cpu = proc.cpuTimes();
    ASSERT_TRUE(cpu);
    // 10 + 2 + 3 + 40 + 5 + 1 + 1 + 1 = 63; the last two columns of 7 are left out.
    EXPECT_EQ(cpu->total, 63u); // guest time is part of user time already
    // Idle 40 plus 5 of waiting for input and output.
    EXPECT_EQ(cpu->idle, 45u);
    EXPECT_EQ(cpu->processors, 2);

    const auto memory = proc.memory();
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->totalKB, 16000u);
    EXPECT_EQ(memory->availableKB, 4000u);

    // Keyed by process number, so the checks do not depend on the order in which the folders are
    // read.
    std::map<qint32, ProcessStat> table;
    for (const auto &process : proc.processes())
        table[process.pid] = process;
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[10].ppid, 1);
    EXPECT_EQ(table[10].cpuTicks, 30u);
    // 512 pages of 4 KB.
    EXPECT_EQ(table[10].rssKB, 2048u);
    EXPECT_EQ(table[11].ppid, 10);
    EXPECT_EQ(table[11].cpuTicks, 4u);
}

TEST(ProcFsReader, GarbageAndMissingFilesGiveNoValue)
{
    const struct {
        const char *stat;
        const char *meminfo;
    } cases[] = {
        {"cpu  10 x 3 40\n", "MemTotal: 16000 kB\n"},                       // no MemAvailable
        {"cpu  10 2 3\n", "MemTotal: 0 kB\nMemAvailable: 0 kB\n"},           // too short; total 0
        {"intr 1\n", "MemTotal: lots kB\nMemAvailable: 10 kB\n"},            // no cpu line
        {nullptr, nullptr},                                                  // no files
    };
    // Each row gets a fresh tree, so a file from one row cannot stand in for one missing in the
    // next.
    for (const auto &c : cases) {
        ProcTree tree;
        if (c.stat)
            tree.write(QStringLiteral("stat"), c.stat);
        if (c.meminfo)
            tree.write(QStringLiteral("meminfo"), c.meminfo);
        const ProcFs proc(tree.root(), ProcTree::kPageSize);
        EXPECT_FALSE(proc.cpuTimes()) << (c.stat ? c.stat : "(none)");
        EXPECT_FALSE(proc.memory()) << (c.meminfo ? c.meminfo : "(none)");
    }
    // A missing /proc folder gives an empty list rather than an error.
    EXPECT_TRUE(ProcFs(QStringLiteral("/nonexistent/proc")).processes().empty());
}

// The values differ from machine to machine, so only relations that hold on any of them are
// checked, along with facts this process knows about itself.
TEST(ProcFsReader, ReadsThisMachinesKernel)
{
    const ProcFs proc;
    const auto cpu = proc.cpuTimes();
    ASSERT_TRUE(cpu);
    EXPECT_GT(cpu->processors, 0);
    EXPECT_LE(cpu->idle, cpu->total);
    const auto memory = proc.memory();
    ASSERT_TRUE(memory);
    EXPECT_LE(memory->availableKB, memory->totalKB);

    const qint32 own = qint32(QCoreApplication::applicationPid());
    const auto processes = proc.processes();
    const auto self = std::find_if(processes.begin(), processes.end(), [&](const auto &p) { return p.pid == own; });
    // Stops the test here if the process is not in the list, because the next lines read through
    // the iterator.
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->ppid, qint32(::getppid()));
    EXPECT_GT(self->rssKB, 0u);
}

// Installs a /proc tree, a desktop and a fake clock, and runs the load probe
// across two states of the tree: the one on disk when it starts, and the one
// `between` leaves before the second sample.
class LoadProbeTest : public ::testing::Test {
protected:
    // Returns what the probe measured. The tree's first state and the applications must be set
    // before the call; `between` makes the second state. The overrides end on return, so a test
    // can call this several times.
    MacLoad measureAcross(const std::function<void()> &between)
    {
        SharedOverride<ProcFs> proc(std::make_unique<ProcFs>(tree.root(), ProcTree::kPageSize));
        SharedOverride<RunningApplications> desktop(std::make_unique<FakeRunningApplications>(applications));
        auto ownedClock = std::make_unique<FakeClock>();
        // The override takes ownership of the clock, so this reference is kept to steer it; it is
        // used only while the override is in scope.
        FakeClock &clock = *ownedClock;
        SharedOverride<Clock> clockOverride(std::move(ownedClock));
        CommandExecutor executor;

        auto task = MacLoadProbe::measure(executor);
        // A pending sleep shows that the probe has taken its first sample. Changing the tree any
        // earlier could give both samples the same counters.
        EXPECT_TRUE(test::waitUntil([&] { return clock.pendingSleeps() == 1; }));
        between();
        // Ends the probe's sleep without waiting a real second, after the second state is on disk.
        clock.advance(1s);
        const MacLoad result = test::run(std::move(task));
        // Exactly one sleep of one second was asked for, so the probe took a single interval.
        EXPECT_EQ(clock.requestedSleeps(), (std::vector<std::chrono::milliseconds>{1s}));
        return result;
    }

    ProcTree tree;
    QList<DesktopApplication> applications;
};

// Both shares come from differences or ratios that odd counters can push out of range; the rows
// check the arithmetic, the limits and the flags that tell 0 % from "not known".
TEST_F(LoadProbeTest, SharesFollowTheCountersAndClampToZeroToHundred)
{
    const struct {
        const char *name;
        const char *before; // /proc/stat, or nothing
        const char *after;
        const char *meminfo;
        // Busy share of the counters' change. In "normal" the total grows from 200 to 400 and idle
        // by 160, so 40 / 200 = 20 %. With iowait, idle grows by 100 + 50 of 200, leaving 25 %. In
        // the row above 100, idle grows by 150 while the total grows by 50, which would give -200
        // % and is held at 0. Counters that stand still leave nothing to divide by, so that share
        // is unread.
        double cpu;
        // Memory in use is total less available: (1000 - 620) / 1000 = 38 %. Available above the
        // total would give -100 % and is held at 0.
        double memory;
        bool cpuRead; // a share that cannot be read is marked so, not taken as idle
        bool memoryRead;
    } cases[] = {
        {"normal", "cpu  100 0 0 100 0 0 0 0\ncpu0 1 1 1 1\n", "cpu  140 0 0 260 0 0 0 0\ncpu0 1 1 1 1\n",
         "MemTotal: 1000 kB\nMemAvailable: 620 kB\n", 20, 38, true, true},
        {"iowait counts as idle", "cpu  0 0 0 0 0\n", "cpu  50 0 0 100 50\n",
         "MemTotal: 1000 kB\nMemAvailable: 70 kB\n", 25, 93, true, true},
        {"idle share above 100", "cpu  100 0 0 0\n", "cpu  0 0 0 150\n",
         "MemTotal: 1000 kB\nMemAvailable: 2000 kB\n", 0, 0, true, true},
        {"counters did not move", "cpu  10 0 0 10\n", "cpu  10 0 0 10\n", "MemTotal: 1000 kB\nMemAvailable: 0 kB\n",
         0, 100, false, true},
        {"garbage", "cpu  a b c d\n", "cpu  a b c d\n", "MemTotal: 1000 kB\nMemAvailable: lots kB\n", 0, 0, false, false},
        {"nothing to read", nullptr, nullptr, nullptr, 0, 0, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The tree belongs to the fixture and lives through all rows, so the last row's files must
        // go first; otherwise "nothing to read" would find them.
        tree.remove(QStringLiteral("stat"));
        tree.remove(QStringLiteral("meminfo"));
        if (c.before)
            tree.write(QStringLiteral("stat"), c.before);
        const MacLoad result = measureAcross([&] {
            if (c.after)
                tree.write(QStringLiteral("stat"), c.after);
            // The file appears only after the first sample, so a share marked as read shows that
            // memory is taken at the end of the interval.
            if (c.meminfo)
                tree.write(QStringLiteral("meminfo"), c.meminfo);
        });
        EXPECT_NEAR(result.cpuPercent, c.cpu, 1e-9);
        EXPECT_NEAR(result.memoryPercent, c.memory, 1e-9);
        EXPECT_EQ(result.cpuMeasured, c.cpuRead);
        EXPECT_EQ(result.memoryMeasured, c.memoryRead);
        // No applications are installed in this test, so there is nothing to list.
        EXPECT_TRUE(result.topApps.isEmpty());
    }
}

// Process numbers of the fixtures: above the kernel's highest possible
// process number, so that none of them can be this test's own.
constexpr qint32 P = 4'200'000;

// The time and memory of each process go to the closest application above it, or to itself if it
// is one. The expected list also shows who is left out: the file manager, this program, processes
// with no application above them and applications that used no time.
TEST_F(LoadProbeTest, ChargesProcessTreesToTheNearestApplicationUpToEightGenerations)
{
    // This program is recognised by its real process number, so the fixture has to use it rather
    // than an invented one.
    const qint32 own = qint32(QCoreApplication::applicationPid());
    // The last value marks the file manager. The editor has no name on purpose and is listed as
    // "App".
    applications = {
        {P + 100, QStringLiteral("Firefox"), QStringLiteral("firefox"), false},
        {P + 200, QString(), QStringLiteral("editor"), false},
        {P + 300, QStringLiteral("Files"), QStringLiteral("org.gnome.Nautilus"), true},
        {own, QStringLiteral("Tarnbolt"), QStringLiteral("tarnbolt"), false},
        {P + 700, QStringLiteral("Terminal"), QStringLiteral("terminal"), false},
        {P + 800, QStringLiteral("Quiet"), QStringLiteral("quiet"), false},
    };

    // Two processors; 100 ticks per processor pass between the samples, so a
    // process's tick count over the interval is its CPU percent.
    struct Process {
        qint32 pid, ppid;
        quint64 percent;
        qint64 rssPages; // 4 KB each
    };
    const std::vector<Process> processes = {
        // The browser and three children, one of them started in between.
        {P + 100, 1, 10, 512},
        {P + 101, P + 100, 20, 256},
        {P + 102, P + 101, 30, 256},
        {P + 103, P + 100, 5, 0},
        // An application started from the browser's tree is its own.
        {P + 700, P + 102, 1, 1},
        {P + 701, P + 700, 3, 1},
        // The editor's descendants: P + 208 is 8 generations below it, P + 209 nine.
        {P + 200, 1, 0, 0},
        {P + 201, P + 200, 1, 0},
        {P + 202, P + 201, 1, 0},
        {P + 203, P + 202, 1, 0},
        {P + 204, P + 203, 1, 0},
        {P + 205, P + 204, 1, 0},
        {P + 206, P + 205, 1, 0},
        {P + 207, P + 206, 1, 0},
        {P + 208, P + 207, 3, 0},
        {P + 209, P + 208, 50, 0},
        // Busy but never listed: the file manager, this program, a child of
        // this program, a daemon of the init process, a kernel thread.
        {P + 300, 1, 90, 100},
        {own, 1, 95, 100},
        {own + 1, own, 80, 0},
        {P + 500, 1, 70, 0},
        {P + 2, 0, 60, 0},
        // Listed but idle.
        {P + 800, 1, 0, 0},
    };

    // Both counters start at 0, so the second state is also the change between the samples.
    tree.setCpu(0, 0);
    // P + 103 is missing from the first sample, yet its 5 ticks are expected in Firefox's sum: a
    // process without an earlier count is charged with all it has used.
    for (const Process &p : processes)
        if (p.pid != P + 103)
            tree.setProcess(p.pid, p.ppid, 0, p.rssPages);
    const MacLoad result = measureAcross([&] {
        // 200 ticks pass over two processors, 100 for each.
        tree.setCpu(100, 100);
        for (const Process &p : processes)
            tree.setProcess(p.pid, p.ppid, p.percent, p.rssPages);
    });

    EXPECT_NEAR(result.cpuPercent, 50, 1e-9);
    // Sorted by processor share, highest first. The editor's sum is seven processes at 1 plus P +
    // 208 at 3, which makes 10. The terminal has 1 + 3 = 4 and two pages of 4 KB, written as 8 /
    // 1024 MB; its share is not counted for Firefox again, although it runs below it.
    const QList<MacLoad::App> expected = {
        {P + 100, QStringLiteral("Firefox"), 65, 4.0}, // 10 + 20 + 30 + 5; 2 + 1 + 1 + 0 MB
        {P + 200, QStringLiteral("App"), 10, 0},       // P + 201 to P + 208, not P + 209
        {P + 700, QStringLiteral("Terminal"), 4, 8.0 / 1024},
    };
    EXPECT_EQ(result.topApps, expected);
}

// Fewer applications than a full list are returned as they are, without padding.
TEST_F(LoadProbeTest, ListsOnlyTheApplicationsThatCanBeCharged)
{
    applications = {{P + 40, QStringLiteral("Mail"), {}, false}, {P + 41, QStringLiteral("Music"), {}, false}};
    tree.setCpu(0, 0);
    tree.setProcess(P + 40, 1, 0);
    tree.setProcess(P + 41, 1, 0);
    const MacLoad two = measureAcross([&] {
        // Again 100 ticks per processor, so 5 and 7 ticks are 5 % and 7 %, and Music has to move
        // ahead of Mail.
        tree.setCpu(20, 180);
        tree.setProcess(P + 40, 1, 5);
        tree.setProcess(P + 41, 1, 7);
    });
    ASSERT_EQ(two.topApps.size(), 2);
    EXPECT_EQ(two.topApps[0].name, QStringLiteral("Music"));
    EXPECT_EQ(two.topApps[1].name, QStringLiteral("Mail"));

    // Both processes are still in the tree, but there is no longer an application to charge them
    // to.
    applications.clear();
    EXPECT_TRUE(measureAcross([] {}).topApps.isEmpty());
}

// ---------------------------------------------------------------------------
// /sys/class/power_supply

using Attributes = std::map<QString, QByteArray>;
using SupplyTree = std::map<QString, Attributes>;

// Runs the battery probe on a tree given as supply name, then attribute name, then value. Each
// value becomes a file ending in a newline, as the kernel writes them.
BatteryProbe::Result readBattery(const SupplyTree &supplies)
{
    // Declared before the override so that it is destroyed after it; the folder exists for as long
    // as the reader is installed.
    QTemporaryDir root;
    for (const auto &[name, attributes] : supplies)
        for (const auto &[attribute, value] : attributes)
            writeFile(root.path() + '/' + name + '/' + attribute, value + '\n');
    SharedOverride<PowerSupplies> installed(std::make_unique<PowerSupplies>(root.path()));
    CommandExecutor executor;
    return test::run(BatteryProbe::read(executor));
}

TEST(BatteryProbeTest, ReadsTheMachinesBattery)
{
    const Attributes mainsOn{{"type", "Mains"}, {"online", "1"}};
    const Attributes mainsOff{{"type", "Mains"}, {"online", "0"}};
    // Time left is what remains divided by the rate: 18.5 / 6 = 3.083 hours, shown as "3:05".
    // Where power_now is 0, charge and current are used, and the sign of the current is ignored:
    // 2,000,000 / 1,000,000 gives "2:00". Capacity is full by design: 43 / 50 = 86 %, 3.95 / 5 =
    // 79 %.
    const struct {
        const char *name;
        SupplyTree tree;
        // In order: charge, charging, on power, time left, capacity, cycles, condition. A cycle
        // count of 0 and a health of "Unknown" count as no value, "Good" becomes "Normal", and
        // "Overheat" is passed on as it is. A design capacity of 0 gives no capacity, as nothing
        // can be divided by it.
        BatteryInfo expected;
    } cases[] = {
        {"discharging, energy counters",
         {{"AC", mainsOff},
          {"BAT0",
           {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "40"}, {"energy_now", "18500000"},
            {"power_now", "6000000"}, {"energy_full", "43000000"}, {"energy_full_design", "50000000"},
            {"cycle_count", "312"}}}},
         {40, false, false, QStringLiteral("3:05"), 86, 312, std::nullopt}},
        {"discharging, charge counters with a negative current",
         {{"BAT1",
           {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "71"}, {"power_now", "0"},
            {"charge_now", "2000000"}, {"current_now", "-1000000"}, {"charge_full", "3950000"},
            {"charge_full_design", "5000000"}, {"health", "Good"}}}},
         {71, false, false, QStringLiteral("2:00"), 79, std::nullopt, QStringLiteral("Normal")}},
        {"charging shows no time left",
         {{"ADP1", mainsOn},
          {"BAT0",
           {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "55"}, {"energy_now", "1"},
            {"power_now", "1"}, {"cycle_count", "0"}}}},
         {55, true, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"full on a USB-C adapter",
         {{"ucsi-source-psy-0", {{"type", "USB_C"}, {"online", "1"}}},
          {"BAT0", {{"type", "Battery"}, {"status", "Full"}, {"capacity", "100"}, {"health", "Overheat"}}}},
         {100, false, true, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Overheat")}},
        {"garbage in the optional values",
         {{"AC", mainsOn},
          {"BAT0",
           {{"type", "Battery"}, {"status", "Not charging"}, {"capacity", "90"}, {"energy_full", "x"},
            {"energy_full_design", "50000000"}, {"charge_full", "1"}, {"charge_full_design", "0"},
            {"cycle_count", "n/a"}, {"health", "Unknown"}}}},
         {90, false, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"discharging without a rate",
         {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "30"}, {"energy_now", "5"}}}},
         {30, false, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"an empty bay and a mouse are passed over",
         {{"BAT0", {{"type", "Battery"}, {"present", "0"}, {"capacity", "0"}}},
          {"BAT1", {{"type", "Battery"}, {"present", "1"}, {"status", "Discharging"}, {"capacity", "64"}}},
          {"0000-hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "12"}}}},
         {64, false, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const BatteryProbe::Result result = readBattery(c.tree);
        // Stops before std::get, which would throw if the probe had found no battery.
        ASSERT_TRUE(std::holds_alternative<BatteryInfo>(result));
        EXPECT_EQ(std::get<BatteryInfo>(result), c.expected)
            << std::get<BatteryInfo>(result).status().toStdString();
    }
}

// The charge is the one value a battery cannot do without: a missing or unreadable "capacity"
// counts as no battery, while other bad values merely leave their own field empty. A battery
// belonging to a device such as a mouse does not count either.
TEST(BatteryProbeTest, NoBatteryWithoutAReadableSystemBattery)
{
    const SupplyTree cases[] = {
        {},
        {{"AC", {{"type", "Mains"}, {"online", "1"}}}},
        {{"hid-mouse-battery", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "80"}}}},
        {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "lots"}}}},
        {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}}},
    };
    for (const SupplyTree &tree : cases) {
        const BatteryProbe::Result result = readBattery(tree);
        ASSERT_TRUE(std::holds_alternative<BatteryProbe::NoBattery>(result)) << tree.size();
        EXPECT_EQ(std::get<BatteryProbe::NoBattery>(result).description(),
                  QStringLiteral("This computer doesn't have a battery."));
    }
}

// ---------------------------------------------------------------------------
// Disk space

TEST(DiskSpaceTest, AvailableBytesOfTheFoldersVolumeOrNothing)
{
    // The free space changes while tests run, so the check asks for a positive number, not an
    // exact one.
    const auto here = DiskSpace(test::scratchDir()).available();
    ASSERT_TRUE(here);
    EXPECT_GT(*here, 0);
    // A folder that does not exist gives no value, which callers can tell apart from a full disk
    // with 0 bytes.
    EXPECT_FALSE(DiskSpace(QStringLiteral("/nonexistent/folder")).available());
    EXPECT_EQ(DiskSpace().folder(), QDir::homePath());
}

// ---------------------------------------------------------------------------
// The desktop's applications, read for real from the X server

class X11Windows {
public:
    // Connects to the display named by DISPLAY and takes the root window of its first screen as
    // the parent for the windows. The setup is read without a check, so a display must be
    // reachable when an object is made.
    X11Windows()
        : m_c(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    // The server destroys a client's windows when its connection closes, so the test windows last
    // exactly as long as this object.
    ~X11Windows() { xcb_disconnect(m_c); }

    // Asks the server for the number behind a name and waits for the answer; the 0 has the name
    // created if it is not known yet.
    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply->atom;
        // The reply is allocated by xcb and belongs to the caller, so it is freed once the value
        // has been copied.
        std::free(reply);
        return value;
    }

    // Maps a small window with the given properties; a 0 pid is left unset.
    void open(uint32_t pid, const QByteArray &wmClass, const QByteArray &title, const char *type = nullptr,
              const char *state = nullptr)
    {
        const xcb_window_t window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (pid)
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                                &pid);
        // The size is passed on its own because the text holds two strings, each ending in a zero
        // byte; measuring it as a C string would lose the second.
        if (!wmClass.isEmpty())
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                uint32_t(wmClass.size()), wmClass.constData());
        // Uses the UTF-8 property, so accents and dashes in a title arrive unchanged.
        if (!title.isEmpty())
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                                uint32_t(title.size()), title.constData());
        if (type) {
            const xcb_atom_t value = atom(type);
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                                1, &value);
        }
        if (state) {
            const xcb_atom_t value = atom(state);
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1,
                                &value);
        }
        // Mapped after all properties are set, so that a window manager sees the type, state and
        // process number as soon as the window appears.
        xcb_map_window(m_c, window);
        // xcb collects requests in a buffer; without the flush the window might not reach the
        // server while the test waits for it.
        xcb_flush(m_c);
    }

private:
    xcb_connection_t *m_c;
    xcb_window_t m_root = 0;
};

// Opens windows of six kinds and expects three applications: two windows of one process make one
// entry, and docks and windows that skip the task bar are left out.
TEST(X11RunningApplicationsTest, ListsTaskBarWindowsOncePerProcess)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server with a window manager (tests/harness/with-desktop.sh)";

    // Has to outlive the listing below, as the windows vanish with it.
    X11Windows windows;
    // The 16 counts both strings with their zero bytes, 7 + 1 + 7 + 1; without a length the byte
    // array would end at the first zero.
    windows.open(424201, QByteArray("firefox\0Firefox\0", 16), "Start Page");
    // Without a window class, the title has to serve as the name and the identifier stays empty.
    windows.open(424202, {}, "Résumé — Editor");
    windows.open(424201, QByteArray("firefox\0Firefox\0", 16), "Second window");
    windows.open(424203, QByteArray("panel\0Panel\0", 12), "Panel", "_NET_WM_WINDOW_TYPE_DOCK");
    windows.open(424204, QByteArray("tool\0Tool\0", 10), "Tool", nullptr, "_NET_WM_STATE_SKIP_TASKBAR");
    windows.open(0, QByteArray("nopid\0NoPid\0", 12), "No pid");
    windows.open(424205, QByteArray("org.gnome.Nautilus\0org.gnome.Nautilus\0", 38), "Home");

    const X11RunningApplications desktop;
    QList<DesktopApplication> ours;
    // The window manager takes note of new windows in its own time, so the list is read again
    // until all three are there. Each attempt starts from an empty list, or entries would pile up.
    const bool listed = test::waitUntil([&] {
        ours.clear();
        // Other programs may have windows on the same desktop; the range keeps just the invented
        // process numbers.
        for (const auto &application : desktop.list())
            if (application.pid >= 424200 && application.pid < 424300)
                ours.push_back(application);
        return ours.size() == 3;
    });
    ASSERT_TRUE(listed) << ours.size();
    // In the order the windows were opened. The name is the second string of the window class and
    // the identifier matches the first; the last value marks the file manager.
    const QList<DesktopApplication> expected = {
        {424201, QStringLiteral("Firefox"), QStringLiteral("firefox"), false},
        {424202, QStringLiteral("Résumé — Editor"), QString(), false},
        {424205, QStringLiteral("org.gnome.Nautilus"), QStringLiteral("org.gnome.Nautilus"), true},
    };
    EXPECT_EQ(ours, expected);
}

// A display that cannot be reached gives an empty list, so callers need no separate case for a
// session without X.
TEST(X11RunningApplicationsTest, NoDesktopMeansNoApplications)
{
    EXPECT_TRUE(X11RunningApplications(QStringLiteral(":4097")).list().isEmpty());
}

} // namespace
