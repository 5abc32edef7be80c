// Unattended runs against the stand-in backend through the model's token and
// shell: the exact bodies sent, the restricted tools (a refused tool, a
// screen action, risky and typing commands held, undo lines collected), the
// final steps, and failures that keep what ran undoable.

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/routines/run/RoutineRunner.h"
#include "tarnbolt/routines/run/RoutineTools.h"

#include "support/StandinFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::standin;

namespace {

// The body of a reply that asks for tool calls. The run has to answer them and send the results
// before it gets its next step.
Json toolStep(const char *session, Json calls)
{
    return Json{{"sessionId", session}, {"step", {{"type", "tools"}, {"calls", std::move(calls)}}}};
}

// The body of a reply that ends the run; the name says how it ends, and finalRun turns it into the
// stored record.
Json finalStep(const char *session, const char *name, Json args)
{
    return Json{{"sessionId", session}, {"step", {{"type", "final"}, {"name", name}, {"args", std::move(args)}}}};
}

// One entry for toolStep. Without a toolset the key is left out altogether, not sent as null, and
// args defaults to an empty object.
Json call(const char *id, const char *name, Json args = Json::object(), const char *toolset = nullptr)
{
    Json made{{"id", id}, {"name", name}, {"args", std::move(args)}};
    if (toolset)
        made["toolset"] = toolset;
    return made;
}

class RunnerTest : public ::testing::Test, protected test::StandinServices {
protected:
    // Any value of the variable turns the log on, even an empty one, since only its presence is
    // tested.
    RunnerTest() { server.setLogRequests(qEnvironmentVariableIsSet("TARNBOLT_TEST_LOG")); }

    // Runs a routine that was never stored and waits for the outcome, so the tests look at the
    // returned record and not at the store. Fields other than name and prompt keep their defaults.
    RoutineRun runRoutine(const QString &prompt)
    {
        Routine routine;
        routine.name = QStringLiteral("Tidy");
        routine.prompt = prompt;
        return test::run(RoutineRunner::run(routine, model.routineHost()));
    }

    TarnboltModel model;
};

} // namespace

// One run in three requests: the start, the results of eight calls, and an empty list of results.
// The last reply finishes it.
TEST_F(RunnerTest, AnUnattendedRunSendsItsBodiesAndHoldsWhatIsRisky)
{
    // Each call takes another path. c1 has an undo line with stray spaces, c2 is risky, c3 types
    // and has an empty description, c4 and c5 name tools that an unattended run lacks, c6 has an
    // undo line but no description, c7 is harmless but flagged destructive, and c8 fails.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(toolStep(
        "s1", Json::array({
                  call("c1", "run_command", {{"command", "printf one"}, {"description", "First"}, {"undo", " mv x y \n"}}),
                  call("c2", "run_command", {{"command", "rm -rf ~/Old"}, {"description", "Delete old files"}}),
                  call("c3", "run_command", {{"command", "xdotool type hello"}, {"description", ""}}),
                  call("c4", "click"),
                  call("c5", "left_click", {{"x", 1}}, "computer"),
                  call("c6", "run_command", {{"command", "printf two"}, {"undo", "mv q r"}}),
                  call("c7", "run_command", {{"command", "ls"}, {"destructive", true}, {"description", "List"}}),
                  call("c8", "run_command", {{"command", "false"}, {"undo", "never"}}),
              }))))
    );
    server.addStep(Step::on("/v1/agent").kind("send").answer(Reply::json(toolStep("s1", Json::array()))));
    server.addStep(Step::on("/v1/agent").kind("send").answer(
        Reply::json(finalStep("s1", "finish", {{"summary", "Tidied the desktop"}, {"success", true}}))));

    const RoutineRun run = runRoutine(QStringLiteral("  Tidy my Desktop \n"));

    const QList<Json> bodies = agentBodies();
    ASSERT_EQ(bodies.size(), 3);
    // The preface goes straight in front of the prompt, whose outer spaces and line break are
    // kept.
    EXPECT_EQ(QString::fromStdString(bodies[0]["instruction"].get<std::string>()),
              RoutineRunner::kPreface + QStringLiteral("  Tidy my Desktop \n"));
    // Pins the length, so that an unintended edit of the preface shows up here.
    EXPECT_EQ(RoutineRunner::kPreface.size(), 229);
    // The key must be missing, not null; together with screenControl being false, the request
    // offers nothing of the screen.
    EXPECT_FALSE(bodies[0].contains("screenContext"));
    EXPECT_EQ(bodies[0]["screenControl"], false);
    EXPECT_EQ(bodies[0]["answerButtons"], true);
    EXPECT_EQ(bodies[0]["followUps"], true);
    EXPECT_EQ(bodies[0]["modelChoice"], "best");
    const Json typing = RoutineTools::kTypingHeld.toStdString();
    const Json review = RoutineTools::kReviewHeld.toStdString();
    // Every call gets an answer under its own id and in the order asked, also when it was held or
    // its tool is unknown. The whole body is compared, so an extra key would fail too.
    EXPECT_EQ(bodies[1], (Json{{"sessionId", "s1"},
                               {"toolResults",
                                Json::array({
                                    {{"id", "c1"}, {"output", "exit code: 0\nstdout:\none"}},
                                    {{"id", "c2"}, {"output", review}},
                                    {{"id", "c3"}, {"output", typing}},
                                    {{"id", "c4"}, {"output", "Unknown tool click."}},
                                    {{"id", "c5"}, {"output", "Unknown tool left_click."}},
                                    {{"id", "c6"}, {"output", "exit code: 0\nstdout:\ntwo"}},
                                    {{"id", "c7"}, {"output", review}},
                                    {{"id", "c8"}, {"output", "exit code: 1\n(no output)"}},
                                })}}));
    // An empty tool step sends an empty list and goes on.
    EXPECT_EQ(bodies[2], (Json{{"sessionId", "s1"}, {"toolResults", Json::array()}}));

    EXPECT_EQ(run.summary, QStringLiteral("Tidied the desktop"));
    EXPECT_TRUE(run.success);
    // The last change is undone first, so c6 comes before c1, whose line has been trimmed. The
    // line of c8 is missing because its command exited with 1.
    EXPECT_EQ(run.undo, QStringLiteral("mv q r ; mv x y"));
    // A held step is listed by its description, and c3, which has an empty one, becomes "A step".
    // The unknown tools c4 and c5 are refused but not listed, as the user could not run them
    // later.
    EXPECT_EQ(run.held, (QStringList{QStringLiteral("Delete old files"), QStringLiteral("A step"), QStringLiteral("List")}));
    EXPECT_FALSE(run.ranLate);
    EXPECT_FALSE(run.undone);
    // The run borrows the model's token and shell but leaves the state behind the panel alone.
    EXPECT_FALSE(model.isWorking());
    EXPECT_TRUE(model.agentSteps().isEmpty()); // nothing shown
}

TEST_F(RunnerTest, ARefusedSendRegistersOnceMoreAndAFailureKeepsWhatRanUndoable)
{
    // Both commands succeed before the connection fails, so there are two changes on record to
    // undo.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(toolStep(
        "s2", Json::array({call("c1", "run_command", {{"command", "true"}, {"undo", "mv b a"}}),
                           call("c2", "run_command", {{"command", "true"}, {"undo", "mv d c"}})})))));
    // Two refusals: one for the first send and one for the repeat after the new registration.
    server.addStep(Step::on("/v1/agent").kind("send").answer(Reply::error(401, QStringLiteral("Unauthorized"))).repeat(2));

    const RoutineRun run = runRoutine(QStringLiteral("Sort things"));

    int registrations = 0;
    int sends = 0;
    for (const RecordedRequest &request : server.requests()) {
        // Each comparison adds 0 or 1, so the loop counts without branches.
        registrations += request.path == QLatin1String("/v1/register");
        sends += request.agentKind() == QLatin1String("send");
    }
    EXPECT_EQ(registrations, 2); // the first token, then once more after the refusal
    EXPECT_EQ(sends, 2);         // no third attempt
    EXPECT_FALSE(run.success);
    EXPECT_EQ(run.summary, QStringLiteral("Tarnbolt needs to reconnect. Please try again."));
    // The failure ends the run, but the commands have already changed things, so their undo lines
    // are still handed over, newest first.
    EXPECT_EQ(run.undo, QStringLiteral("mv d c ; mv b a"));
    EXPECT_TRUE(run.held.isEmpty());
}

// Calls finalRun directly, without a server, to cover odd or incomplete final steps.
TEST(RoutineFinalStepTest, FinalStepsBecomeRuns)
{
    // A null name or null args leaves that field unset, so a row can stand for a missing key as
    // well as for an empty value.
    const auto step = [](const char *name, Json args) {
        AgentAPI::Step made;
        made.type = QStringLiteral("final");
        if (name)
            made.name = QString::fromLatin1(name);
        if (!args.is_null())
            made.args = JSONValue::decode(args);
        return made;
    };
    // held is what the run had already put aside before its final step; expectedHeld is the list
    // afterwards.
    struct Case {
        const char *what;
        AgentAPI::Step step;
        QStringList held;
        const char *summary;
        bool success;
        QStringList expectedHeld;
    };
    const QStringList one = {QStringLiteral("Delete logs")};
    // Only an explicit false makes "finish" a failure; "no" as a string still counts as success. A
    // question adds "Answer a question" only if nothing was held before, while an image scan adds
    // its entry either way, under its description when it has one. A question that is not a string
    // leaves the summary empty.
    const std::vector<Case> cases = {
        {"finish without arguments", step("finish", nullptr), {}, "Done.", true, {}},
        {"no name at all", step(nullptr, Json::object()), {}, "Done.", true, {}},
        {"empty summary", step("finish", {{"summary", ""}}), {}, "Done.", true, {}},
        {"success that is not a bool", step("finish", {{"summary", "Ok"}, {"success", "no"}}), {}, "Ok", true, {}},
        {"a failure the service reports", step("finish", {{"summary", "Disk full"}, {"success", false}}), one,
         "Disk full", false, one},
        {"a question, nothing held", step("ask_user", {{"question", "Which folder?"}}), {}, "Which folder?", false,
         {QStringLiteral("Answer a question")}},
        {"a question after a held step", step("ask_user", {{"question", 3}}), one, "", false, one},
        {"typing", step("type_text", {{"text", "hi"}}), {}, "This needs you at the computer.", false,
         {QStringLiteral("Run it with you present")}},
        {"an image scan after a held step", step("scan_images", Json::object()), one, "This needs you at the computer.",
         false, one + QStringList{QStringLiteral("Sort the pictures")}},
        {"an image scan is held by its name", step("scan_images", {{"description", "Sorting ~/Pictures"}}), {},
         "This needs you at the computer.", false, {QStringLiteral("Sorting ~/Pictures")}},
    };
    for (const Case &c : cases) {
        const RoutineRun run = RoutineRunner::finalRun(c.step, {}, c.held);
        EXPECT_EQ(run.summary, QString::fromUtf8(c.summary)) << c.what;
        EXPECT_EQ(run.success, c.success) << c.what;
        EXPECT_EQ(run.held, c.expectedHeld) << c.what;
        // With no undo lines the field stays unset, not an empty string, so there is no undo to
        // offer.
        EXPECT_FALSE(run.undo.has_value()) << c.what;
    }
    // The lines go in as they were collected and come out reversed.
    EXPECT_EQ(RoutineRunner::finalRun(step("finish", nullptr), {QStringLiteral("first"), QStringLiteral("second")}, {}).undo,
              QStringLiteral("second ; first"));
}

TEST(RoutineToolsTest, TheReviewTable)
{
    // The rules look at the files a command would write over: a home of its
    // own, also the working directory, holding notes.txt and out.txt.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Opening for writing creates each file empty, and the QFile closes it at the end of the pass.
    // Existence is what matters to the rows below, not content.
    for (const char *name : {"notes.txt", "out.txt"}) {
        QFile file(QDir(home.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Both overrides are declared after home, so they end before the directory is deleted.
    const test::EnvironmentOverride homeForTheRules("HOME", home.path().toUtf8());
    const test::WorkingDirectoryOverride startingThere(home.path());
    // Left empty on purpose: no text means that the command may run, and otherwise the text is the
    // answer sent in place of its output.
    const std::optional<QString> runs;
    const std::optional<QString> review = RoutineTools::kReviewHeld;
    const std::optional<QString> typing = RoutineTools::kTypingHeld;
    // destructive is the flag that comes with the call. It can hold a command that the rules would
    // let through, as "ls -la" shows.
    struct Case {
        const char *command;
        bool destructive;
        std::optional<QString> expected;
    };
    // Close pairs mark the limits: writing to out.txt is held because the file exists, while
    // listing.txt is new and may run. Restarting Finder is allowed, but not with -9, and not for
    // Safari. "RM" in capitals is still held. Commands that send keystrokes get the typing text
    // instead of the review one.
    const std::vector<Case> cases = {
        {"echo hi > /tmp/out.txt", false, runs},
        {"du -sh ~/Downloads 2>/dev/null", false, runs},
        {"ls -la ~/Desktop", false, runs},
        {"killall Finder", false, runs},
        {"pkill -f '[t]arnbolt-job nightly'", false, runs},
        {"mv a.txt Archive/", false, runs},
        {"echo hi > ~/notes.txt", false, review},
        {"ls > 'out.txt'", false, review},
        {"echo hi > notes.txt", false, review}, // the shared rules hold any overwrite outside scratch places
        {"ls > 'listing.txt'", false, runs},    // a new file overwrites nothing
        {"echo x >> ~/.bashrc", false, review},
        {"sed -i d notes.txt", false, review},
        {"cp notes.txt out.txt", false, review},
        {"crontab -r", false, review},
        {"find ~/Library/Logs -name '*.log' -delete", false, review},
        {"git reset --hard", false, review},
        {"RM -rf ~/Old", false, review},
        {"killall Safari", false, review},
        {"killall -9 Finder", false, review},
        {"truncate -s 0 big.log", false, review},
        {"rsync -a --delete src/ dst/", false, review},
        {"ls -la", true, review},
        {"osascript -e 'tell application \"System Events\" to keystroke \"a\"'", false, typing},
        {"xdotool type hello", false, typing},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RoutineTools::review(QString::fromUtf8(c.command), c.destructive), c.expected) << c.command;

    // Only these tools exist for an unattended run.
    EXPECT_EQ(RoutineTools::table().names(),
              (QStringList{QStringLiteral("find_files"), QStringLiteral("list_directory"),
                           QStringLiteral("read_temperatures"), QStringLiteral("run_command"),
                           QStringLiteral("add_note")}));
}
