// The instant actions on their own, against a recording sink: one step line
// and the report in the order the views expect, a failed or throwing report
// shown as failed, and nothing after a stop or once the actions are gone.

#include "tarnbolt/instant/run/InstantActions.h"

#include "support/FileTreeFixtures.h"
#include "support/TestSupport.h"
#include "util/Shared.h"

#include "platform/system/PowerSupplies.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tarnbolt;

namespace {

// Runs instant actions with made-up reports and compares what reaches their sink, in order, as one
// flat list of strings. The recording sink turns each presenting call into a string and keeps the
// step's end state in a list of its own, as the state has no part in the string. A test hands
// `run` a step text, a symbol and a function that makes a coroutine; the report arrives later,
// while `waitUntil` turns the event loop. The sink has to outlive the actions that write to it.
class RecordingSink final : public InstantSink {
public:
    QStringList calls;
    QList<AgentStepLine::State> ends;
    CommandExecutor shell;

    int beginStep(const QString &text, const QString &symbol) override
    {
        calls << QStringLiteral("begin ") + text + QLatin1Char(' ') + symbol;
        // A fixed index, so that "end 7" in the list shows the step was ended with the index
        // handed out here.
        return 7;
    }
    void endStep(int index, AgentStepLine::State state, const std::optional<QString> &text) override
    {
        // The text is added only when there is one: a bare "end 7" also tells that the step kept
        // its wording.
        calls << QStringLiteral("end %1").arg(index) + (text ? QLatin1Char(' ') + *text : QString());
        ends << state;
    }
    // The bool is written as a number, so false reads "working 0".
    void setIsWorking(bool working) override { calls << QStringLiteral("working %1").arg(working); }
    void setStatus(const QString &status) override { calls << QStringLiteral("status ") + status; }
    void setResultSummary(const std::optional<QString> &summary) override
    {
        // "-" stands for no summary at all, which an empty summary ("summary " and nothing more)
        // would not show.
        calls << QStringLiteral("summary ") + summary.value_or(QStringLiteral("-"));
    }
    void setCommandOutput(const QString &output) override { calls << QStringLiteral("output ") + output; }
    void setLastCommandDescription(const std::optional<QString> &text) override
    {
        calls << QStringLiteral("command ") + text.value_or(QStringLiteral("-"));
    }
    CommandExecutor &instantExecutor() override { return shell; }
};

std::function<QCoro::Task<InstantReport>()> answering(InstantReport report)
{
    // The report lives in the closure, not in the coroutine's frame, and is read after the sleep:
    // the function has to stay alive until its task ends.
    return [report]() -> QCoro::Task<InstantReport> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return report;
    };
}

std::function<QCoro::Task<InstantReport>()> throwing()
{
    return []() -> QCoro::Task<InstantReport> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // Thrown inside the coroutine, this is kept in the task and comes out where the task is
        // awaited, not where the function is called.
        throw std::runtime_error("The probe broke.");
        co_return InstantReport{};
    };
}

class InstantActionsSink : public ::testing::Test {
protected:
    RecordingSink sink;
    // Declared after the sink, so destroyed before it; a pointer, so that a test can end the
    // actions early.
    std::unique_ptr<InstantActions> actions = std::make_unique<InstantActions>(sink);

    void runToEnd(std::function<QCoro::Task<InstantReport>()> ready, const QString &step = QStringLiteral("Checking"),
                  const QString &symbol = QStringLiteral("gauge"))
    {
        actions->run(step, symbol, std::move(ready), {});
        // The step's beginning is the first call, so a second one means the report has come. This
        // holds only if the list was empty before the run.
        ASSERT_TRUE(test::waitUntil([&] { return sink.calls.size() > 1; }));
    }
};

TEST_F(InstantActionsSink, PresentsTheReportOrItsFailureAsOneStep)
{
    struct Case {
        const char *name;
        std::function<QCoro::Task<InstantReport>()> ready;
        AgentStepLine::State state;
        QString summary;
        QString details;
        QString status;
    };
    // In the thrown case the exception's message takes the summary's place and the details are
    // empty, so "output " is expected with nothing after it.
    const QList<Case> cases = {
        {"done", answering({QStringLiteral("All fine."), QStringLiteral("a\nb"), true}), AgentStepLine::State::done,
         QStringLiteral("All fine."), QStringLiteral("a\nb"), QStringLiteral("Done — All fine.")},
        {"failed", answering({QStringLiteral("No."), QString(), false}), AgentStepLine::State::failed,
         QStringLiteral("No."), QString(), QStringLiteral("Failed: No.")},
        {"thrown", throwing(), AgentStepLine::State::failed, QStringLiteral("The probe broke."), QString(),
         QStringLiteral("Failed: The probe broke.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one sink: with the last case's seven calls still there, `runToEnd` would
        // return before the new report came.
        sink.calls.clear();
        sink.ends.clear();
        runToEnd(c.ready);
        EXPECT_EQ(sink.calls, (QStringList{QStringLiteral("begin Checking gauge"), QStringLiteral("end 7"),
                                           QStringLiteral("working 0"), QStringLiteral("summary ") + c.summary,
                                           QStringLiteral("output ") + c.details, QStringLiteral("command Checking"),
                                           QStringLiteral("status ") + c.status}));
        EXPECT_EQ(sink.ends, QList<AgentStepLine::State>{c.state});
    }
}

TEST_F(InstantActionsSink, AStopOrTheActionsGoneLeaveTheStepAsItIs)
{
    platform::CancellationSource stop;
    actions->run(QStringLiteral("Checking"), QStringLiteral("gauge"),
                 answering({QStringLiteral("All fine."), QString(), true}), stop.token());
    // The event loop has not turned since `run`, so the report is still waiting in its 5 ms sleep.
    stop.cancel();
    // This run has no stop of its own; only the end of the actions can silence it.
    actions->run(QStringLiteral("Again"), QStringLiteral("gauge"),
                 answering({QStringLiteral("All fine."), QString(), true}), {});
    actions.reset();
    // Both beginnings are already in the list, so one late call would make three. The wait has to
    // run out, and its 200 ms leave the 5 ms reports ample time to show up.
    EXPECT_FALSE(test::waitUntil([&] { return sink.calls.size() > 2; }, std::chrono::milliseconds(200)));
    EXPECT_EQ(sink.calls, (QStringList{QStringLiteral("begin Checking gauge"), QStringLiteral("begin Again gauge")}));
}

TEST_F(InstantActionsSink, TheBatteryActionReadsThePowerSuppliesAtItsStep)
{
    QTemporaryDir root;
    ASSERT_TRUE(test::writeBattery(root.path(), "Charging\n", "41\n"));
    // Declared after the directory it reads, so the override goes before the directory is removed.
    platform::SharedOverride<platform::PowerSupplies> supplies{
        std::make_unique<platform::PowerSupplies>(root.path())};

    const InstantAction battery = actions->batteryHealth();
    EXPECT_EQ(battery.request, QStringLiteral("Show my battery health info"));
    runToEnd(battery.ready, battery.step, battery.symbol);
    EXPECT_EQ(sink.calls.first(), QStringLiteral("begin Reading your battery health battery.100.bolt"));
    EXPECT_EQ(sink.ends, QList<AgentStepLine::State>{AgentStepLine::State::done});
    // The filter matches parts of strings: exactly one call may carry the charge line, made from
    // the "41" written above.
    EXPECT_EQ(sink.calls.filter(QStringLiteral("Current charge: 41%")).size(), 1)
        << sink.calls.join(QLatin1String(" | ")).toStdString();
    EXPECT_TRUE(sink.calls.last().startsWith(QStringLiteral("status Done — ")));
    EXPECT_TRUE(sink.calls.last().endsWith(QStringLiteral(" It's at 41% now.")));

    // Only the wording is compared; the action is not run, so the load of the machine under test
    // plays no part.
    const InstantAction slow = actions->slowness();
    EXPECT_EQ(slow.request, QStringLiteral("Why is my computer slow right now?"));
    EXPECT_EQ(slow.step, QStringLiteral("Checking what's slowing your computer"));
    EXPECT_EQ(slow.symbol, QStringLiteral("gauge.with.dots.needle.67percent"));
}

} // namespace
