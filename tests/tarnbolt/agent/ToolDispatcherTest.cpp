// The tool table on its own: each call ends in a typed outcome, with the
// step lines a sink records; risky commands wait for (or are held without)
// the user's OK; a restricted table knows only its own tools.

#include "tarnbolt/agent/ToolDispatcher.h"
#include "tarnbolt/routines/run/RoutineTools.h"
#include "tarnbolt/tools/CommandExecutor.h"
#include "tarnbolt/shell/CommandReadOnly.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace tarnbolt;
using Kind = ToolOutcome::Kind;
using State = AgentStepLine::State;

namespace {

// Records every line and answers the OK when the test says so.
class RecordingSink final : public StepSink {
public:
    explicit RecordingSink(bool someoneToAsk = true)
        : m_someoneToAsk(someoneToAsk)
    {
    }

    int beginStep(const QString &text, const QString &symbol) override
    {
        lines.append(AgentStepLine(text, symbol, State::running));
        return static_cast<int>(lines.size()) - 1;
    }
    void endStep(int index, State state, const std::optional<QString> &text) override
    {
        lines[index].state = state;
        if (text)
            lines[index].text = *text;
    }
    void addStep(const AgentStepLine &line) override { lines.append(line); }
    void setStatus(const QString &) override {}
    void showStreamedText(const QString &) override {}
    bool canConfirm() const override { return m_someoneToAsk; }
    QCoro::Task<bool> confirm(QString, QString command, bool undoable) override
    {
        waitingCommand = command;
        waitingUndoable = undoable;
        while (!answer)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        waitingCommand.reset();
        co_return *answer;
    }

    QList<AgentStepLine> lines;
    std::optional<QString> waitingCommand;
    bool waitingUndoable = false;
    std::optional<bool> answer;

private:
    bool m_someoneToAsk;
};

AgentAPI::ToolCall call(const QString &name, const Json &args = Json::object())
{
    return AgentAPI::ToolCall{QStringLiteral("c1"), name, JSONValue::decode(args), std::nullopt};
}

Json shellArgs(const QString &command, const QString &description, const QString &undo = {})
{
    Json args{{"command", command.toStdString()}, {"description", description.toStdString()}};
    if (!undo.isEmpty())
        args["undo"] = undo.toStdString();
    return args;
}

class Dispatch : public ::testing::Test {
protected:
    ToolOutcome dispatch(const ToolDispatcher &table, const AgentAPI::ToolCall &toolCall, StepSink &sink,
                         bool fromGesture = false)
    {
        return test::run(table.dispatch(toolCall, sink, ToolContext{&executor, fromGesture, {}, nullptr}));
    }

    CommandExecutor executor;
    QTemporaryDir scratch;
};

} // namespace

TEST_F(Dispatch, UnknownToolsAndFailingHandlersFailWithTheirOwnText)
{
    ToolDispatcher table = ToolDispatcher::standard();
    table.add({QStringLiteral("breaks"), [](const JSONValue &) { return QStringLiteral("Breaking"); },
               QStringLiteral("xmark"), {},
               [](JSONValue, ToolContext) -> QCoro::Task<ToolOutcome> {
                   co_return ToolOutcome::ended(false, QStringLiteral("it broke"));
               }});
    const QString missing = scratch.filePath(QStringLiteral("not here"));

    struct Case {
        AgentAPI::ToolCall call;
        Kind kind;
        QString output;       // empty: only the kind and the line are checked
        std::optional<State> line; // none: no line at all
    };
    const QList<Case> cases = {
        {call(QStringLiteral("no_such_tool")), Kind::failed, QStringLiteral("Unknown tool no_such_tool."), std::nullopt},
        {call(QStringLiteral("Find_Files")), Kind::failed, QStringLiteral("Unknown tool Find_Files."), std::nullopt},
        {call(QStringLiteral("breaks")), Kind::failed, QStringLiteral("it broke"), State::failed},
        {call(QStringLiteral("list_directory"), Json{{"path", missing.toStdString()}}), Kind::failed, {}, State::failed},
        {call(QStringLiteral("run_command"), shellArgs(QStringLiteral("echo out; exit 3"), QStringLiteral("Failing"))),
         Kind::failed, {}, State::failed},
        {call(QStringLiteral("run_command"), shellArgs(QStringLiteral("echo fine"), QStringLiteral("Saying fine"))),
         Kind::done, {}, State::done},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call.name.toStdString());
        RecordingSink sink;
        const ToolOutcome outcome = dispatch(table, c.call, sink);
        EXPECT_EQ(outcome.kind, c.kind);
        if (!c.output.isEmpty()) {
            EXPECT_EQ(outcome.output, c.output);
        }
        if (c.line) {
            ASSERT_EQ(sink.lines.size(), 1);
            EXPECT_EQ(sink.lines[0].state, *c.line);
        } else {
            EXPECT_TRUE(sink.lines.isEmpty());
        }
    }
}

TEST_F(Dispatch, ARiskyCommandWaitsForTheOKAndRunsOnlyWhenAllowed)
{
    const QString folder = scratch.filePath(QStringLiteral("keep"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString command = QStringLiteral("rm -rf '%1'").arg(folder);
    const AgentAPI::ToolCall risky =
        call(QStringLiteral("run_command"), shellArgs(command, QStringLiteral("Removing keep"), QStringLiteral("true")));
    const ToolDispatcher table = ToolDispatcher::standard();

    // Nobody to ask (an unattended runner): held, nothing ran, no line.
    RecordingSink unattended(false);
    ToolOutcome outcome = dispatch(table, risky, unattended);
    EXPECT_EQ(outcome.kind, Kind::needsApproval);
    EXPECT_EQ(outcome.approvalCommand, command);
    EXPECT_TRUE(unattended.lines.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(folder));

    // Asked and declined: a declined line, nothing ran.
    RecordingSink declining;
    declining.answer = false;
    outcome = dispatch(table, risky, declining);
    EXPECT_EQ(outcome.kind, Kind::declined);
    EXPECT_EQ(outcome.output, ToolDispatcher::kDeclinedText);
    ASSERT_EQ(declining.lines.size(), 1);
    EXPECT_EQ(declining.lines[0].state, State::declined);
    EXPECT_EQ(declining.lines[0].text, QStringLiteral("Removing keep"));
    EXPECT_TRUE(QFileInfo::exists(folder));

    // Asked, and the folder survives while the OK waits; allowed, it runs.
    RecordingSink asking;
    QCoro::Task<ToolOutcome> running = table.dispatch(risky, asking, ToolContext{&executor, false, {}, nullptr});
    ASSERT_TRUE(test::waitUntil([&] { return asking.waitingCommand.has_value(); }));
    // Tried first: the OK shows the command with what it would do.
    EXPECT_TRUE(asking.waitingCommand->startsWith(command)) << asking.waitingCommand->toStdString();
    EXPECT_GT(asking.waitingCommand->size(), command.size());
    EXPECT_TRUE(asking.waitingUndoable);
    EXPECT_TRUE(QFileInfo::exists(folder));
    asking.answer = true;
    outcome = test::run(std::move(running));
    EXPECT_EQ(outcome.kind, Kind::done);
    EXPECT_EQ(outcome.action, QStringLiteral("Removing keep"));
    EXPECT_FALSE(QFileInfo::exists(folder));
    ASSERT_EQ(asking.lines.size(), 1);
    EXPECT_EQ(asking.lines[0].state, State::done);
    // What it deleted was kept aside: that is its undo, not the agent's line.
    ASSERT_TRUE(outcome.restore);
    EXPECT_EQ(outcome.undo, std::nullopt);
    EXPECT_EQ(test::run(outcome.restore->restore()), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(folder));
}

TEST_F(Dispatch, AGestureRequestsDeletionIsRefusedWithoutAsking)
{
    const QString file = scratch.filePath(QStringLiteral("a.txt"));
    QFile(file).open(QIODevice::WriteOnly);
    RecordingSink sink;
    sink.answer = true; // would allow, but is never asked
    const ToolOutcome outcome = dispatch(
        ToolDispatcher::standard(),
        call(QStringLiteral("run_command"),
             shellArgs(QStringLiteral("rm '%1'").arg(file), QStringLiteral("Deleting a"))),
        sink, true);
    EXPECT_EQ(outcome.kind, Kind::refused);
    EXPECT_TRUE(outcome.output.startsWith(QStringLiteral("Not run: requests started from a gesture")));
    EXPECT_FALSE(sink.waitingCommand.has_value());
    ASSERT_EQ(sink.lines.size(), 1);
    EXPECT_EQ(sink.lines[0].state, State::declined);
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(Dispatch, ARestrictedTableKnowsOnlyItsOwnTools)
{
    const ToolDispatcher full = ToolDispatcher::standard();
    EXPECT_EQ(full.names(), (QStringList{"find_files", "list_directory", "run_command", "read_temperatures", "add_note"}));
    const ToolDispatcher reading = full.only({QStringLiteral("list_directory"), QStringLiteral("no_such_tool")});
    EXPECT_EQ(reading.names(), QStringList{QStringLiteral("list_directory")});

    RecordingSink sink;
    const ToolOutcome outcome =
        dispatch(reading, call(QStringLiteral("run_command"), shellArgs(QStringLiteral("echo hi"), QString())), sink);
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_EQ(outcome.output, QStringLiteral("Unknown tool run_command."));
    EXPECT_TRUE(sink.lines.isEmpty());

    const ToolOutcome listed =
        dispatch(reading, call(QStringLiteral("list_directory"), Json{{"path", scratch.path().toStdString()}}), sink);
    EXPECT_EQ(listed.kind, Kind::done);
    ASSERT_EQ(sink.lines.size(), 1);
    EXPECT_EQ(sink.lines[0].symbol, QStringLiteral("folder"));
}

// Every road judges a line that starts a background job by what it does:
// the agent's own command (also from a gesture) and an undo line (the
// request's, the phone's and a routine's share this verdict) ask with the
// reason, a routine's step is held, unless the line only reads or reminds.
TEST_F(Dispatch, EveryRoadAsksBeforeABackgroundJobThatDoesMoreThanReadOrRemind)
{
    struct Case {
        const char *line;
        bool asks;
    };
    const Case cases[] = {
        {"gzip ~/victim/a &", true},
        {"nohup tar -cf /tmp/t.tar ~/victim", true},
        {"setsid -f tar --remove-files -cf /tmp/t.tar -C ~ victim", true},
        {"xxd b a; sleep 0 &", true},
        {"sort --outp ~/victim/a /dev/null & disown", true},
        {"at now + 1 min <<< 'touch x'", true},
        {"nohup sleep 60 &", false},
        {"sleep 600 && notify-send 'Tea is ready' &", false},
    };
    for (const Case &c : cases) {
        const QString line = QString::fromUtf8(c.line);
        SCOPED_TRACE(c.line);
        for (const bool fromGesture : {false, true}) {
            const ToolRisk risk = shellCommandRisk(line, false, fromGesture, false);
            EXPECT_EQ(risk.kind, c.asks ? ToolRisk::Kind::askFirst : ToolRisk::Kind::run);
            EXPECT_EQ(risk.reason, c.asks ? AgentTools::kBackgroundJobReason : QString());
        }
        EXPECT_EQ(RoutineTools::review(line, false).has_value(), c.asks);
    }
}

// The question comes before anything starts, with the command and the
// reason; declined, the file is as it was.
TEST_F(Dispatch, ABackgroundJobAsksWithItsReasonBeforeItStarts)
{
    const QString file = scratch.filePath(QStringLiteral("a"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("keep me\n");
    }
    const QString command = QStringLiteral("gzip '%1' &").arg(file);
    RecordingSink sink;
    QCoro::Task<ToolOutcome> running =
        ToolDispatcher::standard().dispatch(call(QStringLiteral("run_command"), shellArgs(command, QStringLiteral("Packing a"))),
                                            sink, ToolContext{&executor, false, {}, nullptr});
    ASSERT_TRUE(test::waitUntil([&] { return sink.waitingCommand.has_value(); }));
    // The command, then the card's lines: the reason, and the file kept aside for Undo.
    EXPECT_TRUE(sink.waitingCommand->startsWith(command + QStringLiteral("\n\n"))) << sink.waitingCommand->toStdString();
    EXPECT_TRUE(sink.waitingCommand->contains(AgentTools::kBackgroundJobReason)) << sink.waitingCommand->toStdString();
    sink.answer = false;
    const ToolOutcome outcome = test::run(std::move(running));
    EXPECT_EQ(outcome.kind, Kind::declined);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".gz")));
}
