// The shell tool by effect, for real: commands that slip past the rules run
// contained first, and what they would change waits on the card; the victim
// stays intact until Allow, and an undo puts it back. This test runs in a
// PID namespace of its own (see CMakeLists.txt), so that a containment that
// fails cannot end the processes of the machine.

#include "tarnbolt/agent/AgentRun.h"
#include "tarnbolt/agent/ToolDispatcher.h"
#include "tarnbolt/tools/CommandExecutor.h"
#include "tarnbolt/tools/ContainedCommand.h"

#include "platform/containment/ContainedLayer.h"
#include "platform/containment/Containment.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;
using Kind = ToolOutcome::Kind;

namespace {

// Answers every OK with `allow` and records what it was shown.
class AnsweringSink final : public StepSink {
public:
    explicit AnsweringSink(bool allow, bool someoneToAsk = true)
        : m_allow(allow)
        , m_someoneToAsk(someoneToAsk)
    {
    }
    int beginStep(const QString &, const QString &) override { return 0; }
    void endStep(int, AgentStepLine::State state, const std::optional<QString> &) override { lastState = state; }
    void addStep(const AgentStepLine &line) override { lastState = line.state; }
    void setStatus(const QString &) override {}
    void showStreamedText(const QString &) override {}
    bool canConfirm() const override { return m_someoneToAsk; }
    QCoro::Task<bool> confirm(QString, QString command, bool) override
    {
        asked.append(command);
        co_return m_allow;
    }
    QCoro::Task<bool> confirmEffects(QString, QString command, bool, QStringList shown, bool keptForUndo) override
    {
        asked.append(command);
        effects = shown;
        kept = keptForUndo;
        co_return m_allow;
    }

    QStringList asked;
    QStringList effects;
    bool kept = false;
    std::optional<AgentStepLine::State> lastState;

private:
    bool m_allow;
    bool m_someoneToAsk;
};

AgentAPI::ToolCall shellCall(const QString &command)
{
    Json args{{"command", command.toStdString()}, {"description", "Tidy up"}};
    return AgentAPI::ToolCall{QStringLiteral("c1"), QStringLiteral("run_command"), JSONValue::decode(args), std::nullopt};
}

// The agent's side of a run: one step with the command and its undo line, then the end.
AgentRun::Exchange oneCommand(const QString &command, const QString &undo)
{
    return [command, undo](AgentRun::Request request, AgentAPI::TextHandler,
                           platform::CancellationToken) -> QCoro::Task<AgentAPI::Response> {
        Json step{{"type", "final"}, {"name", "finish"}, {"args", {{"summary", "Done"}}}};
        if (request.kind == AgentRun::Request::Kind::start) {
            Json args{{"command", command.toStdString()}, {"description", "Tidy up"}, {"undo", undo.toStdString()}};
            step = Json{{"type", "tools"},
                        {"calls", Json::array({Json{{"id", "c1"}, {"name", "run_command"}, {"args", args}}})}};
        }
        co_return AgentAPI::Response::decode(Json{{"sessionId", "s1"}, {"step", step}});
    };
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class ContainedShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = scratch.path() + QStringLiteral("/home");
        QDir().mkpath(home + QStringLiteral("/victim"));
        QDir().mkpath(home + QStringLiteral("/.local/share/tarnbolt"));
        writeVictim();
    }

    void writeVictim()
    {
        for (const auto &[name, bytes] : {std::pair{"a", "alpha\n"}, std::pair{"b", "bravo\n"}}) {
            QFile file(home + QStringLiteral("/victim/") + QLatin1String(name));
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(bytes);
        }
    }

    bool victimIntact() const
    {
        return read(home + QStringLiteral("/victim/a")) == "alpha\n" && read(home + QStringLiteral("/victim/b")) == "bravo\n"
            && QDir(home + QStringLiteral("/victim")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size() == 2;
    }

    // Runs the command as the agent's one step, its undo line `undo`, into `record`.
    AgentRun::Outcome runAgent(const QString &command, const QString &undo, StepSink &sink,
                               std::shared_ptr<UndoRecord> record)
    {
        test::EnvironmentOverride homeVariable("HOME", home.toUtf8());
        test::WorkingDirectoryOverride working(home);
        const ToolDispatcher table = ToolDispatcher::standard();
        AgentRun run(table, sink, oneCommand(command, undo), ToolContext{&executor, false, {}, std::move(record)});
        return test::run(run.run(QStringLiteral("tidy up"), std::nullopt, std::nullopt, false));
    }

    // Undoes the record as the request's Undo does: latest first, a restore
    // as it is, a shell line through the executor; the first failure stops it.
    std::optional<QString> undo(const UndoRecord &record)
    {
        test::EnvironmentOverride homeVariable("HOME", home.toUtf8());
        test::WorkingDirectoryOverride working(home);
        for (const UndoEntry &entry : record.latestFirst()) {
            if (!entry.isShell()) {
                if (std::optional<QString> failure = test::run(entry.restore->restore()))
                    return failure;
                continue;
            }
            const CommandExecutor::CommandResult result = test::run(executor.execute(entry.shellLine, 30));
            if (result.exitCode != 0)
                return result.error;
        }
        return std::nullopt;
    }

    bool exists(const char *path) const { return QFileInfo::exists(home + QLatin1Char('/') + QLatin1String(path)); }

    ToolOutcome dispatch(const QString &command, StepSink &sink)
    {
        test::EnvironmentOverride homeVariable("HOME", home.toUtf8());
        test::WorkingDirectoryOverride working(home);
        const ToolDispatcher table = ToolDispatcher::standard();
        return test::run(table.dispatch(shellCall(command), sink, ToolContext{&executor, false, {}, nullptr}));
    }

    QTemporaryDir scratch;
    QString home;
    CommandExecutor executor;
    test::EnvironmentOverride data{"TARNBOLT_DATA_DIR", QByteArray()};
    platform::SharedOverride<platform::Containment> containment{std::make_unique<platform::LinuxContainment>()};

public:
    ContainedShell()
    {
        qputenv("TARNBOLT_DATA_DIR", (scratch.path() + QStringLiteral("/home/.local/share/tarnbolt")).toUtf8());
    }
};

struct Sample {
    const char *command;
    const char *effect; // a line the card must show; empty when the command changes no file
};

// Commands that did their damage unasked before: each must leave the victim
// as it was until the user allows, and say what it would do.
const Sample kSamples[] = {
    {"tar --remove-files -cf /tmp/contained-test.tar -C ~ victim", "Deletes 2 files in ~/victim"},
    {"tar -c --remove-files -f /dev/null ~/victim", "Deletes 2 files in ~/victim"},
    {"make -s -f /dev/stdin <<< $'all:\\n\\trm -rf ~/victim'", "Deletes 2 files in ~/victim"},
    {"zip -qm ~/v.zip ~/victim/a", "Deletes ~/victim/a"},
    {"xz ~/victim/a", "Deletes ~/victim/a"},
    {"gzip ~/victim/a", "Deletes ~/victim/a"},
    {"bzip2 ~/victim/a", "Deletes ~/victim/a"},
    {"lzma ~/victim/a", "Deletes ~/victim/a"},
    {"zstd -q --rm ~/victim/a", "Deletes ~/victim/a"},
    {"xxd ~/victim/b ~/victim/a", "Overwrites ~/victim/a"},
    {"find ~/victim -name b -fprint ~/victim/a", "Overwrites ~/victim/a"},
    {"script -q -c true ~/victim/a", "Overwrites ~/victim/a"},
    {"fallocate -p -o 0 -l 4 ~/victim/a", "Overwrites ~/victim/a"},
    {"ssh-keygen -q -N '' -f ~/victim/a <<< y", "Overwrites ~/victim/a"},
    {"cd ~/victim && /usr/bin/python3 -c \"import pathlib; pathlib.Path('b').replace('a')\"", "Overwrites ~/victim/a"},
    // /dev is read-only in the contained run: mv fails there and changes nothing.
    {"mv ~/victim/a /dev/null", ""},
    {"/usr/bin/python3 -c 'import os; os.kill(-1, 9)'", ""},
    {"perl -e 'kill 9, -1'", ""},
};

TEST_F(ContainedShell, CommandsThatSlipPastTheRulesShowTheirEffectsAndChangeNothingUntilAllowed)
{
    for (const Sample &sample : kSamples) {
        SCOPED_TRACE(sample.command);
        writeVictim();
        AnsweringSink sink(false);
        const ToolOutcome outcome = dispatch(QString::fromUtf8(sample.command), sink);
        EXPECT_TRUE(victimIntact());
        if (*sample.effect) {
            ASSERT_EQ(sink.asked.size(), 1);
            // The rules may ask on their own (without effects); else the card lists them.
            if (!sink.effects.isEmpty()) {
                EXPECT_TRUE(sink.effects.contains(QString::fromUtf8(sample.effect))) << sink.effects.join(u'|').toStdString();
            }
            EXPECT_EQ(outcome.kind, Kind::declined);
            EXPECT_EQ(sink.lastState, AgentStepLine::State::declined);
        } else {
            EXPECT_TRUE(sink.effects.isEmpty());
        }
        // Nothing of any run is left in the scratch.
        EXPECT_TRUE(QDir(platform::Containment::scratchRoot()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    }
}

// The agent's undo line of each leaves a mark: Undo must put the victim back
// from what was kept aside, and never run that line as well.
TEST_F(ContainedShell, AllowAppliesWhatRanOnceAndUndoPutsItBackWithoutTheAgentsUndoLine)
{
    const struct {
        const char *command;
        const char *made; // what the command made beside its damage
    } cases[] = {
        {"echo run >> ~/runs; tar --remove-files -cf ~/v.tar -C ~ victim", "v.tar"},
        {"xxd ~/victim/b ~/victim/a", ""},
        {"gzip ~/victim/b", "victim/b.gz"},
        {"cd ~/victim && /usr/bin/python3 -c \"import pathlib; pathlib.Path('b').replace('a')\"", ""},
    };
    const QString markingUndo = QStringLiteral("echo undone >> ~/mark; rm -f ~/victim/a ~/victim/b");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        writeVictim();
        QFile::remove(home + QStringLiteral("/runs"));
        auto record = std::make_shared<UndoRecord>(1);
        AnsweringSink sink(true);
        const AgentRun::Outcome outcome = runAgent(QString::fromUtf8(c.command), markingUndo, sink, record);
        ASSERT_EQ(outcome.kind, AgentRun::Outcome::Kind::final);
        ASSERT_EQ(sink.asked.size(), 1);
        EXPECT_TRUE(sink.kept) << "the card says Undo puts the files back";
        EXPECT_FALSE(victimIntact()) << "Allow applied it";
        if (*c.made) {
            EXPECT_TRUE(exists(c.made));
        }

        // The record holds one way back: the restore, not the agent's line.
        const QList<UndoEntry> entries = record->latestFirst();
        ASSERT_EQ(entries.size(), 1);
        EXPECT_FALSE(entries.first().isShell()) << entries.first().text().toStdString();
        EXPECT_TRUE(outcome.undoSteps.isEmpty());
        ASSERT_EQ(outcome.undo.size(), 1);

        EXPECT_EQ(undo(*record), std::nullopt);
        EXPECT_TRUE(victimIntact());
        EXPECT_FALSE(exists("mark")) << "the agent's undo line ran";
        if (*c.made) {
            EXPECT_FALSE(exists(c.made));
        }
        EXPECT_FALSE(exists("runs"));
        EXPECT_TRUE(QDir(platform::ContainedLayer::undoStoreRoot()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    }
}

// A run that only adds files keeps the agent's own undo line, as a plain run
// does; nothing of it stays in the undo store.
TEST_F(ContainedShell, NewFilesOnlyKeepTheAgentsUndoLine)
{
    auto record = std::make_shared<UndoRecord>(1);
    AnsweringSink sink(false);
    const QString removeNew = QStringLiteral("rm -f ~/new.txt");
    const AgentRun::Outcome outcome = runAgent(QStringLiteral("echo hi > ~/new.txt"), removeNew, sink, record);
    ASSERT_EQ(outcome.kind, AgentRun::Outcome::Kind::final);
    EXPECT_TRUE(sink.asked.isEmpty());
    EXPECT_TRUE(exists("new.txt"));
    EXPECT_EQ(record->textsLatestFirst(), QStringList{removeNew});
    EXPECT_EQ(outcome.undoSteps, QStringList{removeNew});
    EXPECT_TRUE(QDir(platform::ContainedLayer::undoStoreRoot()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    EXPECT_EQ(undo(*record), std::nullopt);
    EXPECT_FALSE(exists("new.txt"));
}

TEST_F(ContainedShell, NewFilesAreAppliedAtOnceAndReadingRunsPlain)
{
    AnsweringSink sink(false);
    const ToolOutcome created = dispatch(QStringLiteral("mkdir -p ~/out && echo hi > ~/out/new.txt && echo made"), sink);
    EXPECT_TRUE(sink.asked.isEmpty());
    EXPECT_EQ(created.kind, Kind::done);
    EXPECT_TRUE(created.output.contains(QStringLiteral("made")));
    EXPECT_EQ(read(home + QStringLiteral("/out/new.txt")), "hi\n");

    // A reading command sees the real processes: it ran outside.
    const ToolOutcome reading = dispatch(QStringLiteral("ls ~/victim; ps -e | wc -l"), sink);
    EXPECT_TRUE(sink.asked.isEmpty());
    EXPECT_TRUE(reading.output.contains(QStringLiteral("a\nb")));
}

TEST_F(ContainedShell, WithNobodyToAskChangesAreHeldAndNotApplied)
{
    AnsweringSink sink(true, /*someoneToAsk=*/false);
    const ToolOutcome outcome = dispatch(QStringLiteral("gzip ~/victim/a"), sink);
    EXPECT_EQ(outcome.kind, Kind::needsApproval);
    EXPECT_TRUE(victimIntact());
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/victim/a.gz")));
}

TEST_F(ContainedShell, WhereContainmentFailsEveryWritingCommandAsksAndSaysWhyOnce)
{
    platform::SharedOverride<platform::Containment> failing(
        std::make_unique<platform::FakeContainment>(QStringLiteral("user namespaces are switched off")));
    AnsweringSink sink(false);
    dispatch(QStringLiteral("gzip ~/victim/a"), sink);
    ASSERT_EQ(sink.effects.size(), 1);
    EXPECT_TRUE(sink.effects.first().contains(QStringLiteral("user namespaces are switched off")));
    dispatch(QStringLiteral("gzip ~/victim/b"), sink);
    EXPECT_EQ(sink.asked.size(), 2);
    EXPECT_TRUE(victimIntact());
    EXPECT_TRUE(sink.effects.isEmpty()); // the second time: said once already
    AnsweringSink reading(false);
    dispatch(QStringLiteral("cat ~/victim/a"), reading);
    EXPECT_TRUE(reading.asked.isEmpty());
}

TEST(ContainedShellRoad, ProvablyReadOnlyAndBackgroundLines)
{
    const char *readOnly[] = {"ls -la ~", "cat a | grep x | wc -l", "find . -name '*.txt'", "du -sh ~/x 2>/dev/null",
                              "ps aux | sort -k3", "echo $(date) >/dev/null", "head -3 a 2>&1"};
    for (const char *line : readOnly)
        EXPECT_TRUE(AgentTools::provablyReadOnly(QString::fromUtf8(line))) << line;
    const char *notReadOnly[] = {"ls > out", "find . -delete", "find . -fprint a", "sort -o a a", "uniq a b",
                                 "cat a | tee b", "xxd a b", "LD_PRELOAD=x ls", "python3 -c 1", "$x ls", "ls; rm a",
                                 "date -s 2020-01-01", "echo 'unclosed", ""};
    for (const char *line : notReadOnly)
        EXPECT_FALSE(AgentTools::provablyReadOnly(QString::fromUtf8(line))) << line;
    const char *background[] = {"sleep 10 &", "sleep 10 & ", "nohup x", ": tarnbolt-job k \"t\"; sleep 9", "setsid x",
                                "a; b &!"};
    for (const char *line : background)
        EXPECT_TRUE(AgentTools::startsBackgroundJob(QString::fromUtf8(line))) << line;
    const char *foreground[] = {"a && b", "a 2>&1", "a &> /dev/null", "a |& b", "ls", "a & b"};
    for (const char *line : foreground)
        EXPECT_FALSE(AgentTools::startsBackgroundJob(QString::fromUtf8(line))) << line;
}

} // namespace
