// The two quick actions answered on this computer: their report texts, and
// how they run through the model like any other request.

#include "tarnbolt/instant/run/InstantReports.h"
#include "tarnbolt/model/TarnboltModel.h"

#include "util/Shared.h"
#include "util/format/ByteCount.h"
#include "platform/settings/SettingsStore.h"
#include "platform/system/DiskSpace.h"
#include "platform/system/PowerSupplies.h"
#include "util/time/Clock.h"
#include "support/FileTreeFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;
using tarnbolt::platform::ByteCountStyle;
using tarnbolt::platform::formatByteCount;

namespace {

// Checks the battery and slowness reports twice over: some tests hand built values straight to the
// report functions and compare the text, others run a quick action through a TarnboltModel and
// read its state. In the model tests a task's InstantReport comes out as result summary, command
// output and status. These results arrive through the event loop, so a test waits until the model
// no longer works before it reads them. Settings and clock are replaced before the model is built,
// and replaced power supplies must be in place before the battery action starts.
MacLoad load(double cpu, double memory, QList<MacLoad::App> apps = {})
{
    MacLoad result;
    result.cpuPercent = cpu;
    result.memoryPercent = memory;
    result.topApps = std::move(apps);
    return result;
}

TEST(InstantReports, BatteryDetailsListOnlyWhatIsKnown)
{
    // The condition is never set here, so the expected "Condition: Normal" line also pins the
    // default that a fresh BatteryInfo carries.
    BatteryInfo battery;
    battery.charge = 80;
    battery.onPower = true;
    battery.maximumCapacity = 91;
    battery.cycles = 312;
    const InstantReport full = batteryReport(battery);
    EXPECT_TRUE(full.success);
    EXPECT_EQ(full.details, QStringLiteral("Condition: Normal\nMaximum capacity: 91%\nCycle count: 312\n"
                                           "Current charge: 80%\nPower: ")
                                + battery.status());
    EXPECT_TRUE(full.summary.endsWith(QStringLiteral(" It's at 80% now."))) << full.summary.toStdString();
    EXPECT_TRUE(full.summary.startsWith(battery.verdict()));

    // An unknown value must drop its whole line rather than leave an empty one. With two values
    // reset, the five lines of the full report become three, which the split at line breaks would
    // show.
    battery.maximumCapacity.reset();
    battery.cycles.reset();
    battery.condition = QStringLiteral("Service Recommended");
    const InstantReport partial = batteryReport(battery);
    EXPECT_EQ(partial.details.split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("Condition: Service Recommended"), QStringLiteral("Current charge: 80%"),
                           QStringLiteral("Power: ") + battery.status()}));
}

TEST(InstantReports, NoBatteryIsAFailureWithItsMessage)
{
    const InstantReport report = batteryReport(BatteryProbe::NoBattery());
    EXPECT_FALSE(report.success);
    EXPECT_EQ(report.summary, QStringLiteral("This computer doesn't have a battery."));
    EXPECT_TRUE(report.details.isEmpty());
}

TEST(InstantReports, SlownessSummaryAddsTheDiskAndQuittingSentences)
{
    const MacLoad::App safari{7, QStringLiteral("Safari"), 12.4, 1536};
    // Both sentences begin with a space because they are appended directly to the verdict. When
    // both apply, the disk sentence comes first.
    const QString disk = QStringLiteral(" Your disk is nearly full too, which slows everything down.");
    const QString quit = QStringLiteral(" Quitting Safari would help most.");
    struct Case {
        const char *name;
        MacLoad load;
        std::optional<qint64> free;
        QString tail;
    };
    // The cases sit on the limits. 8 GB free adds the disk sentence and exactly 10 GB does not, so
    // the limit itself counts as enough. Memory at 86 names Safari, while processor 40 with memory
    // 85 does not. At processor 41 with no app in the list there is nothing to name, and unknown
    // free space is not taken for a full disk.
    const Case cases[] = {
        {"memory high, disk 8 GB", load(35, 86, {safari}), 8'000'000'000, disk + quit},
        {"processor above 40, no app", load(41, 50), 50'000'000'000, QString()},
        {"exactly 10 GB free", load(10, 20, {safari}), 10'000'000'000, QString()},
        {"free space unknown", load(10, 20), std::nullopt, QString()},
        {"processor exactly 40", load(40, 85, {safari}), 20'000'000'000, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const InstantReport report = slownessReport(c.load, c.free);
        EXPECT_TRUE(report.success);
        EXPECT_EQ(report.summary, c.load.verdict() + c.tail);
    }
}

TEST(InstantReports, AnUnreadableLoadIsAFailureNotAnIdleMachine)
{
    // Zeros alone would describe an idle machine. Only the two cleared flags tell the report that
    // nothing was measured.
    MacLoad nothing = load(0, 0);
    nothing.cpuMeasured = false;
    nothing.memoryMeasured = false;
    const InstantReport failed = slownessReport(nothing, std::nullopt);
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.summary, MacLoad::kUnmeasuredVerdict);
    EXPECT_EQ(failed.details, QStringLiteral("Processor: couldn't be read\nMemory: couldn't be read"));

    // One measured value is enough for success, and the unread processor is reported as such
    // instead of as 0%.
    MacLoad memoryOnly = load(0, 40);
    memoryOnly.cpuMeasured = false;
    const InstantReport partial = slownessReport(memoryOnly, std::nullopt);
    EXPECT_TRUE(partial.success);
    EXPECT_EQ(partial.details, QStringLiteral("Processor: couldn't be read\nMemory: 40% in use"));
}

TEST(InstantReports, SlownessDetailsInOrder)
{
    // The fractions show rounding to the nearest whole: 35.4 gives 35, 86.6 gives 87 and 12.6
    // gives 13. An app's memory is counted in units of 1,048,576 bytes, so 1536 stands for
    // 1,610,612,736 bytes.
    const MacLoad measured = load(35.4, 86.6, {{7, QStringLiteral("Safari"), 12.6, 1536}});
    EXPECT_EQ(slownessReport(measured, 8'000'000'000).details,
              QStringLiteral("Processor: 35% busy\nMemory: 87% in use\nFree disk space: ")
                  + formatByteCount(8'000'000'000, ByteCountStyle::file) + QStringLiteral("\nSafari: 13% CPU, ")
                  + formatByteCount(1536LL * 1048576, ByteCountStyle::memory) + QStringLiteral(" memory"));
    EXPECT_EQ(slownessReport(load(1, 2), std::nullopt).details, QStringLiteral("Processor: 1% busy\nMemory: 2% in use"));
}

class InstantActionsTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so both replacements are in place
    // before the model's constructor runs and outlast the model.
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
    TarnboltModel model;
};

TEST_F(InstantActionsTest, RunsLikeARequestAndEndsInItsStatus)
{
    // These leftovers of an earlier request are set so that the checks below prove they were
    // cleared, not merely that they were empty from the start.
    model.setPrompt(QStringLiteral("half typed"));
    model.setLastUndoCommand(QStringLiteral("mv a b"));
    model.setIsUndoAvailable(true);

    model.runInstant(QStringLiteral("Check it"), QStringLiteral("Checking"), QStringLiteral("gauge"),
                     []() -> QCoro::Task<InstantReport> { co_return InstantReport{QStringLiteral("All fine."),
                                                                                  QStringLiteral("a\nb"), true}; });
    ASSERT_TRUE(test::waitUntil([&] { return !model.isWorking(); }));
    EXPECT_EQ(model.lastRequest(), QStringLiteral("Check it"));
    EXPECT_TRUE(model.prompt().isEmpty());
    EXPECT_EQ(model.lastUndoCommand(), std::nullopt);
    EXPECT_FALSE(model.isUndoAvailable());
    EXPECT_TRUE(model.showResults());
    ASSERT_EQ(model.agentSteps().size(), 1);
    EXPECT_EQ(model.agentSteps().first().state, AgentStepLine::State::done);
    EXPECT_EQ(model.resultSummary(), QStringLiteral("All fine."));
    EXPECT_EQ(model.commandOutput(), QStringLiteral("a\nb"));
    EXPECT_EQ(model.lastCommandDescription(), QStringLiteral("Checking"));
    EXPECT_EQ(model.status(), QStringLiteral("Done — All fine."));

    model.runInstant(QStringLiteral("Check again"), QStringLiteral("Checking"), QStringLiteral("gauge"),
                     []() -> QCoro::Task<InstantReport> { co_return InstantReport{QStringLiteral("No."), {}, false}; });
    ASSERT_TRUE(test::waitUntil([&] { return !model.isWorking(); }));
    // The first run left a done line at this position, so a failed one here shows that the second
    // run began its step list anew.
    EXPECT_EQ(model.agentSteps().first().state, AgentStepLine::State::failed);
    EXPECT_EQ(model.status(), QStringLiteral("Failed: No."));
}

TEST_F(InstantActionsTest, IsIgnoredWhileARequestRuns)
{
    // The flag is set by hand with no request behind it, so it would never clear by itself. The
    // test therefore turns the event loop once instead of waiting for an end.
    model.setIsWorking(true);
    model.setLastRequest(QStringLiteral("the running one"));
    bool ran = false;
    model.runInstant(QStringLiteral("Check it"), QStringLiteral("Checking"), QStringLiteral("gauge"),
                     [&ran]() -> QCoro::Task<InstantReport> {
                         ran = true;
                         co_return InstantReport{};
                     });
    model.explainSlowness();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_EQ(model.lastRequest(), QStringLiteral("the running one"));
    EXPECT_TRUE(model.agentSteps().isEmpty());
}

TEST_F(InstantActionsTest, BatteryHealthReadsThePowerSupplies)
{
    // Reading from a temporary folder makes the 64% independent of the machine's own battery. The
    // folder is declared before the replacement supplies and so is deleted after them.
    QTemporaryDir root;
    ASSERT_TRUE(test::writeBattery(root.path(), "Discharging\n", "64\n"));
    platform::SharedOverride<platform::PowerSupplies> supplies{
        std::make_unique<platform::PowerSupplies>(root.path())};

    model.showBatteryHealth();
    EXPECT_EQ(model.lastRequest(), QStringLiteral("Show my battery health info"));
    ASSERT_TRUE(test::waitUntil([&] { return !model.isWorking(); }));
    EXPECT_TRUE(model.status().startsWith(QStringLiteral("Done — "))) << model.status().toStdString();
    EXPECT_TRUE(model.resultSummary()->endsWith(QStringLiteral(" It's at 64% now.")));
    EXPECT_TRUE(model.commandOutput().contains(QStringLiteral("Current charge: 64%")));
}

} // namespace
