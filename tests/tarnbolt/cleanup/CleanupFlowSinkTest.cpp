// The clean-up flow on its own, against a recording sink: what reaches the
// sink and in which order, a request started during a clean keeping the
// status, and a flow that is gone writing nothing more.

#include "tarnbolt/cleanup/run/CleanupFlow.h"

#include "support/FakeExecutors.h"
#include "support/FileTreeFixtures.h"
#include "support/TestSupport.h"
#include "util/format/ByteCount.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;
using tarnbolt::test::waitUntil;
using tarnbolt::test::writeBytes;

namespace {


// Keeps what the flow set and logs each call by name.
class RecordingSink final : public CleanupSink {
public:
    // Holds one entry for each logged call in the order of arrival, with its value, such as "freed
    // 0". Tests clear it to watch only what comes afterwards.
    QStringList calls;
    QString status;
    bool working = false;
    bool showResults = false;
    bool cleanupMode = false;
    bool complete = false;
    // Starts at -1, which no real byte count can be, so a reported 0 is told apart from no report.
    qint64 freed = -1;
    // Stays empty until the flow reports. Comparing it with false therefore fails if the call was
    // never made.
    std::optional<bool> emptiedTrash;
    CleanupCategoryList categories;
    QStringList failures;
    CommandExecutor shell;
    test::SlowMeasureExecutor slow;
    // Tests point this at the slow executor to hold a scan or clean in progress long enough to act
    // on it.
    CommandExecutor *executor = &shell;
    // An engaged value stands for a request in progress; tests start one by emplacing a source.
    std::optional<platform::CancellationSource> request;

    void setStatus(const QString &text) override { log("status " + text); status = text; }
    // A bool goes through arg() as a number, so true is logged as "working 1".
    void setIsWorking(bool value) override { log(QStringLiteral("working %1").arg(value)); working = value; }
    void setShowResults(bool value) override { log(QStringLiteral("results %1").arg(value)); showResults = value; }
    void clearLastOutput() override { log("clear"); }
    void setIsCleanupMode(bool value) override { log(QStringLiteral("mode %1").arg(value)); cleanupMode = value; }
    void setCleanupComplete(bool value) override { log(QStringLiteral("complete %1").arg(value)); complete = value; }
    void setCleanupFreedBytes(qint64 bytes) override { log(QStringLiteral("freed %1").arg(bytes)); freed = bytes; }
    void setCleanupEmptiedTrash(bool value) override { log(QStringLiteral("trash %1").arg(value)); emptiedTrash = value; }
    const CleanupCategoryList &cleanupCategories() const override { return categories; }
    void setCleanupCategories(const CleanupCategoryList &list) override
    {
        log(QStringLiteral("categories %1").arg(list.size()));
        categories = list;
    }
    // Counted but not logged, so the exact call lists the tests compare do not depend on how often
    // categories are announced.
    void announceCleanupChange() override { ++announced; }
    void setCleanupFailures(const QStringList &paths) override { log("failures"); failures = paths; }
    CommandExecutor &cleanupExecutor() override { return *executor; }
    platform::CancellationToken runningRequest() const override
    {
        // Without a request the flow gets a default token, otherwise the token of the source the
        // test emplaced.
        return request ? request->token() : platform::CancellationToken();
    }

    int announced = 0;

private:
    void log(const QString &call) { calls.append(call); }
};

// The order of the fields matters: home needs dir, places needs home, and the flow holds on to the
// sink. Destruction runs in reverse, so the flow goes before the sink it writes to.
class CleanupFlowSink : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString home = dir.path() + QStringLiteral("/home");
    CleanupPlaces places = CleanupPlaces::ofHome(home);
    RecordingSink sink;
    // Held by pointer so that a test can destroy the flow while its work is still under way.
    std::unique_ptr<CleanupFlow> flow = std::make_unique<CleanupFlow>(sink);

    void SetUp() override
    {
        // The sizes differ, so the lower bounds in the tests show which files were counted: 400 +
        // 120 + 80 KiB for a scan, 400 + 120 KiB for the clean with the trash.
        writeBytes(home + "/.cache/app/blob", 400 * 1024);
        writeBytes(home + "/.local/share/Trash/files/old.bin", 120 * 1024);
        writeBytes(home + "/.local/share/Trash/info/old.bin.trashinfo", 50);
        writeBytes(home + "/Downloads/setup.tar", 80 * 1024);
    }

    // Looks in the list the flow handed to the sink, so it finds something only after a scan. The
    // result is null for an unknown name, and callers have to use a name the scan lists.
    std::shared_ptr<CleanupCategory> category(const QString &name) const
    {
        for (const auto &c : sink.categories) {
            if (c->name == name)
                return c;
        }
        return nullptr;
    }

    void scan()
    {
        flow->scan(places);
        // The flow sets working before scan() returns, so this cannot pass before the scan has
        // begun. A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return !sink.working; }, std::chrono::seconds(60)));
    }
};

TEST_F(CleanupFlowSink, ScanOpensTheViewInOrderAndReportsTheTotalOfTheSinksList)
{
    flow->scan(places);
    // Checked before any waiting, so these calls come from scan() itself. The results open with
    // the seven categories already listed, and working is switched on last.
    EXPECT_EQ(sink.calls, (QStringList{"clear", "complete 0", "freed 0", "mode 1", "categories 7", "results 1",
                                       "status Scanning for clutter…", "working 1"}));
    ASSERT_TRUE(waitUntil([&] { return !sink.working; }, std::chrono::seconds(60)));
    // Each category is announced when it starts and when it is measured.
    EXPECT_EQ(sink.announced, 2 * 7);
    // Summed from the sink's own categories, so the status has to agree with what the view shows.
    qint64 total = 0;
    for (const auto &c : sink.categories) {
        total += c->sizeBytes();
        EXPECT_EQ(c->isSelected(), !c->isDangerous) << c->name.toStdString();
    }
    EXPECT_GE(total, (400 + 120 + 80) * 1024);
    EXPECT_EQ(sink.status, QStringLiteral("Found ")
                               + platform::formatByteCount(total, platform::ByteCountStyle::file)
                               + QStringLiteral(" of clutter"));
}

TEST_F(CleanupFlowSink, ARequestStartedDuringACleanKeepsTheStatusAndTheReport)
{
    scan();
    // The clean keeps running whatever follows; its end is for the view alone.
    sink.executor = &sink.slow;
    flow->clean(places);
    ASSERT_TRUE(flow->isCleaning());
    // The trash is dangerous and so not preselected; this clean leaves it alone.
    EXPECT_EQ(sink.emptiedTrash, false);
    EXPECT_EQ(sink.status, QStringLiteral("Cleaning…"));
    sink.request.emplace();
    sink.setStatus(QStringLiteral("Asking"));
    // Cleared after the test's own setStatus call, so anything logged from here on comes from the
    // flow.
    sink.calls.clear();
    ASSERT_TRUE(waitUntil([&] { return !flow->isCleaning(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(sink.calls.isEmpty()) << sink.calls.join(QLatin1String(", ")).toStdString();
    EXPECT_EQ(sink.status, QStringLiteral("Asking"));
    EXPECT_FALSE(sink.complete);
    // The request now owns the working flag, so the end of the clean must not switch it off.
    EXPECT_TRUE(sink.working);

    // With the same request still running at its end, the clean reports.
    category("Application Cache")->setIsSelected(true);
    flow->clean(places);
    ASSERT_TRUE(waitUntil([&] { return !flow->isCleaning(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(sink.complete);
    EXPECT_FALSE(sink.working);
    // Without the trash the files are only moved, and the status says "Moved" where emptying the
    // trash would say "Freed".
    EXPECT_TRUE(sink.status.startsWith(QStringLiteral("Done — Moved "))) << sink.status.toStdString();
}

TEST_F(CleanupFlowSink, CleaningTheTrashEmptiesItLastAndSaysFreed)
{
    scan();
    for (const auto &c : sink.categories)
        c->setIsSelected(c->name == QStringLiteral("Application Cache") || c->isDangerous);
    flow->clean(places);
    ASSERT_TRUE(waitUntil([&] { return sink.complete; }, std::chrono::seconds(60)));
    EXPECT_EQ(sink.emptiedTrash, true);
    EXPECT_TRUE(sink.failures.isEmpty());
    // 520 KiB is the least that proves both the cache blob and the old trash file were counted.
    EXPECT_GE(sink.freed, (400 + 120) * 1024);
    EXPECT_EQ(sink.status, QStringLiteral("Done — Freed ")
                               + platform::formatByteCount(sink.freed, platform::ByteCountStyle::file));
    EXPECT_FALSE(QFile::exists(home + "/.cache/app/blob"));
    EXPECT_FALSE(QFile::exists(home + "/.local/share/Trash/files/old.bin"));
    // Downloads was not selected, so its file has to survive.
    EXPECT_TRUE(QFile::exists(home + "/Downloads/setup.tar"));
}

TEST_F(CleanupFlowSink, ScansAndCleansOfAFlowThatIsGoneReachTheSinkNoMore)
{
    sink.executor = &sink.slow;
    // A stopped scan writes nothing more; the next scan replaces it.
    flow->scan(places);
    // More starts than finishes means a measurement is in progress, so the scan is stopped in the
    // middle of its work.
    ASSERT_TRUE(waitUntil([&] { return sink.slow.started > sink.slow.finished; }));
    flow->cancelScan();
    // Drops whatever cancelScan() itself wrote; only later calls count as a violation.
    sink.calls.clear();
    const int announced = sink.announced;
    ASSERT_TRUE(waitUntil([&] { return sink.slow.started == sink.slow.finished; }));
    // This wait is expected to run out: it passes only if nothing arrives in the whole 200 ms
    // after the last command has ended.
    EXPECT_FALSE(waitUntil([&] { return !sink.calls.isEmpty() || sink.announced != announced; },
                           std::chrono::milliseconds(200)));

    // Dismissed during a clean: the view closes, the sink stays working.
    sink.executor = &sink.shell;
    scan();
    sink.executor = &sink.slow;
    flow->clean(places);
    flow->dismiss();
    // Dismissing closes the view but does not stop the clean, which therefore keeps its status and
    // the working flag.
    EXPECT_TRUE(sink.working);
    EXPECT_FALSE(sink.cleanupMode);
    EXPECT_EQ(sink.status, QStringLiteral("Cleaning…"));
    // Gone part-way: nothing more reaches the sink.
    flow.reset();
    sink.calls.clear();
    const int before = sink.announced;
    // The commands outlive the flow, so the test lets them end first; their completion is the
    // moment a stale callback would write to the sink.
    ASSERT_TRUE(waitUntil([&] { return sink.slow.started == sink.slow.finished; }, std::chrono::seconds(30)));
    EXPECT_FALSE(waitUntil([&] { return !sink.calls.isEmpty() || sink.announced != before; },
                           std::chrono::milliseconds(300)));
}

} // namespace
