// Whole requests through the model against the stand-in backend: what the
// program sends, and what the user sees.

#include "tarnbolt/agent/AgentRun.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/notes/Notes.h"
#include "tarnbolt/backend/ErrorReports.h"
#include "tarnbolt/tools/ScreenControl.h"
#include "tarnbolt/tools/ScreenText.h"

#include "platform/ocr/TextRecognizer.h"

#include "util/Shared.h"
#include "platform/broadcasts/Broadcasts.h"
#include "platform/spotlight/Spotlight.h"
#include "util/time/Clock.h"
#include "support/StandinFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::standin;
using namespace std::chrono_literals;
using tarnbolt::platform::Clock;
using tarnbolt::platform::FakeClock;

namespace {

// Runs whole requests through a TarnboltModel and checks both ends: the JSON bodies that reached
// the server and the state the user would see. A test first queues the server's answers by kind,
// where start opens a session, send brings tool results back and reply carries the user's next
// words. It then submits a prompt and turns the event loop until the request ends or a question is
// pending. Tests with shell commands really run them, inside temporary folders, so files on disk
// are part of the result. A later fixture adds a slow screen reader to the same base.
Json toolStep(const QString &session, Json calls)
{
    return Json{{"sessionId", session.toStdString()}, {"step", {{"type", "tools"}, {"calls", std::move(calls)}}}};
}

// Without a value for followUp the key is left out of the answer altogether, which is different
// from sending false. The follow-up test relies on this to show that an answer without the flag
// leaves the time window alone.
Json finalStep(const QString &session, const char *name, Json args, std::optional<bool> followUp = std::nullopt)
{
    Json response{{"sessionId", session.toStdString()}, {"step", {{"type", "final"}, {"name", name}, {"args", args}}}};
    if (followUp)
        response["followUp"] = *followUp;
    return response;
}

// The toolset key appears only when one is given, and the screen tests use it to mark a call as a
// computer action. Passing empty braces for args gives a JSON null, not the empty object that the
// default supplies.
Json call(const char *id, const char *name, Json args = Json::object(), const char *toolset = nullptr)
{
    Json result{{"id", id}, {"name", name}, {"args", std::move(args)}};
    if (toolset)
        result["toolset"] = toolset;
    return result;
}

// The services are a base class and the model is a member, so the server exists before the model
// is built and is still there while the model is torn down.
class RoadTest : public ::testing::Test, protected test::StandinServices {
protected:
    // Setting the variable to anything, even to an empty value, turns the request log on.
    RoadTest() { server.setLogRequests(qEnvironmentVariableIsSet("TARNBOLT_TEST_LOG")); }

    // Submits `text` as typed and waits until the request has ended.
    void submit(const QString &text)
    {
        model.setPrompt(text);
        model.submitComposer();
        // A failed ASSERT leaves only this helper, not the test that called it, so after a
        // time-out the caller still goes on to its own checks. A request that ends in a question
        // to the user also counts as ended here.
        ASSERT_TRUE(test::waitUntil([&] { return !model.isWorking(); })) << "the request did not end";
    }

    // The agent's one answer asks for `calls`, then finishes; the user
    // declines every confirmation, whose commands land in `asked`.
    void declineEveryStep(const Json &calls, QStringList &asked)
    {
        server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(toolStep("s1", calls))));
        server.addStep(Step::on("/v1/agent").kind("send").answer(
            Reply::json(finalStep("s1", "finish", {{"summary", "Left everything alone"}}))));
        model.setPrompt(QStringLiteral("tidy up"));
        model.submitComposer();
        // Each pass waits for whichever comes first, a question or the end of the request, so the
        // loop needs no count of how many questions to expect. A question still pending after its
        // answer would be recorded twice, and the callers compare the whole list, so they would
        // notice.
        while (true) {
            ASSERT_TRUE(test::waitUntil([&] { return model.pendingConfirmation() || !model.isWorking(); }));
            if (!model.pendingConfirmation())
                break;
            asked.append(model.pendingConfirmation()->command());
            model.resolveConfirmation(false);
        }
    }

    TarnboltModel model;
};

} // namespace

TEST_F(RoadTest, ARequestRunsItsToolStepsAndPresentsTheSummary)
{
    // Two unknown tools keep this test free of side effects while still sending results back. They
    // show that a name the program doesn't know gets an ordinary text result under its own id and
    // doesn't end the request.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(
        toolStep("s1", Json::array({call("c1", "no_such_tool"), call("c2", "also_unknown", {{"x", 1}})})))));
    // The spaces and line break around the details are there to be trimmed: "  a\nb  \n" must
    // reach the command output as "a\nb", with the inner line break kept.
    server.addStep(Step::on("/v1/agent").kind("send").answer(Reply::json(
        finalStep("s1", "finish", {{"summary", "Listed it"}, {"details", "  a\nb  \n"}}))));

    submit(QStringLiteral("  list my home folder \n"));

    const QList<Json> bodies = agentBodies();
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[0]["instruction"], "list my home folder");
    // With no screen text the key must be missing, not empty, whereas screenControl is sent even
    // when it is false.
    EXPECT_FALSE(bodies[0].contains("screenContext"));
    EXPECT_EQ(bodies[0]["screenControl"], false);
    EXPECT_EQ(bodies[0]["modelChoice"], "best");
    EXPECT_EQ(bodies[1]["sessionId"], "s1");
    // Whole JSON values are compared, so the order of the results counts and an extra key such as
    // isError on either of them would fail the test.
    EXPECT_EQ(bodies[1]["toolResults"], Json::parse(R"([{"id":"c1","output":"Unknown tool no_such_tool."},
                                                        {"id":"c2","output":"Unknown tool also_unknown."}])"));

    EXPECT_EQ(model.status(), QStringLiteral("Done — Listed it"));
    EXPECT_EQ(model.resultSummary(), QStringLiteral("Listed it"));
    EXPECT_EQ(model.commandOutput(), QStringLiteral("a\nb"));
    EXPECT_EQ(model.lastRequest(), QStringLiteral("list my home folder"));
    EXPECT_EQ(model.lastCommandDescription(), QStringLiteral("Listed it"));
    EXPECT_FALSE(model.isUndoAvailable());
    EXPECT_TRUE(model.showResults());
    EXPECT_EQ(model.prompt(), QString());
    // An answer left in the queue would mean that the program made fewer calls than the exchange
    // needs.
    EXPECT_TRUE(server.unusedSteps().isEmpty());
}

TEST_F(RoadTest, ABlankPromptStartsNothing)
{
    // A status from an earlier request is put in place first, so the check can tell an untouched
    // status from one that was set again. The prompt holds only white space, which trims to
    // nothing.
    model.setStatus(QStringLiteral("Done — earlier"));
    model.setPrompt(QStringLiteral("  \n\t "));
    model.submitComposer();
    EXPECT_FALSE(model.isWorking());
    EXPECT_EQ(model.status(), QStringLiteral("Done — earlier"));
}

TEST_F(RoadTest, AQuestionWaitsForTheAnswerWhichGoesToItsSession)
{
    // The list mixes empty texts and a number in with the options. Dropping those leaves A, B, C,
    // D and E, and only then is the list cut to four. Cutting first would keep just A and B, so
    // the expected A to D pins the order of the two steps.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(finalStep(
        "s7", "ask_user",
        {{"question", "Which folder?"}, {"options", Json::array({"A", "", "B", 3, "C", "", "D", "E"})}}))));
    server.addStep(Step::on("/v1/agent").kind("reply").answer(
        Reply::json(finalStep("s7", "finish", {{"summary", "Sorted"}, {"success", "false"}}))));

    submit(QStringLiteral("sort my photos"));
    EXPECT_EQ(model.status(), QStringLiteral("Needs your answer"));
    EXPECT_EQ(model.resultSummary(), QStringLiteral("Which folder?"));
    EXPECT_EQ(model.answerOptions(), (QStringList{"A", "B", "C", "D"}));
    // This stored session is what turns the next submitted text into a reply instead of a new
    // request. It must be gone once the answer has been sent, or a later request would land in the
    // old conversation.
    EXPECT_EQ(model.pendingAgentSession(), QStringLiteral("s7"));

    submit(QStringLiteral("every day at 9 use B")); // an answer is never read as a schedule
    const QList<Json> bodies = agentBodies();
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[1]["sessionId"], "s7");
    EXPECT_EQ(bodies[1]["reply"], "every day at 9 use B");
    EXPECT_FALSE(model.pendingAgentSession());
    EXPECT_TRUE(model.answerOptions().isEmpty());
    EXPECT_EQ(model.lastRequest(), QStringLiteral("sort my photos")); // the answer keeps the request
    EXPECT_EQ(model.status(), QStringLiteral("Done — Sorted")); // "false" as text is no JSON false
}

TEST_F(RoadTest, AFollowUpContinuesTheSessionAndStartsAfreshWhenItHasEnded)
{
    // The cast isn't checked at run time. It relies on the fixture having put a FakeClock in place
    // as the shared clock.
    auto &fakeClock = static_cast<FakeClock &>(Clock::shared());
    server.addStep(Step::on("/v1/agent").kind("start").answer(
        Reply::json(finalStep("s1", "finish", {{"summary", "First"}}, true))));
    submit(QStringLiteral("first"));
    EXPECT_EQ(model.followUpSession(), QStringLiteral("s1"));
    // The window is 3300 seconds, or 55 minutes, counted from the answer. Comparing for equality
    // works because the clock stands still between the answer and this line.
    EXPECT_EQ(model.followUpUntil, fakeClock.now().addSecs(3300));

    // The follow-up first goes to the old session. The 404 makes the program send the same words
    // again as the instruction of a new session, which gives three bodies in all, and the user
    // sees only the second outcome.
    server.addStep(Step::on("/v1/agent").kind("reply").answer(Reply::error(404, QStringLiteral("gone"))));
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(finalStep("s2", "finish", {{"summary", "Again"}}))));
    submit(QStringLiteral("and more"));

    const QList<Json> bodies = agentBodies();
    ASSERT_EQ(bodies.size(), 3);
    EXPECT_EQ(bodies[1]["sessionId"], "s1");
    EXPECT_EQ(bodies[1]["reply"], "and more");
    EXPECT_EQ(bodies[2]["instruction"], "and more");
    EXPECT_EQ(model.status(), QStringLiteral("Done — Again"));
    // A final answer without the flag leaves the window as it was.
    EXPECT_EQ(model.followUpUntil, fakeClock.now().addSecs(3300));
    EXPECT_FALSE(model.followUpSession()); // consumed by the follow-up

    // After the window a new request starts a new session.
    model.setFollowUpSession(QStringLiteral("s2"));
    fakeClock.advance(3300s);
    // This answer carries no summary, so the text after the dash is the fallback "Done." and the
    // status reads "Done — Done."
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(finalStep("s3", "finish", {}))));
    submit(QStringLiteral("later"));
    EXPECT_EQ(agentBodies().last()["instruction"], "later");
    EXPECT_EQ(model.status(), QStringLiteral("Done — Done."));
}

TEST_F(RoadTest, AnAnswerToAnExpiredQuestionFails)
{
    // The open question is set directly, without a request before it. Unlike a follow-up, an
    // answer that meets a 404 isn't sent again as a new request, since a bare "yes" would mean
    // nothing as an instruction. The single body at the end confirms this.
    model.setPendingAgentSession(QStringLiteral("old"));
    server.addStep(Step::on("/v1/agent").kind("reply").answer(Reply::error(404, QStringLiteral("gone"))));
    submit(QStringLiteral("yes"));
    EXPECT_EQ(model.status(), QStringLiteral("Failed: That conversation expired. Please ask again."));
    EXPECT_EQ(model.resultSummary(), QStringLiteral("That conversation expired. Please ask again."));
    EXPECT_EQ(agentBodies().size(), 1);
}

TEST_F(RoadTest, AServerErrorEndsInItsMessage)
{
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::error(400, QStringLiteral("Request too long"))));
    // The count is taken before the request so that reports already in the queue don't disturb the
    // check, which looks for exactly one more.
    const qsizetype reportsBefore = reporter->queue().size();
    submit(QStringLiteral("do it"));
    EXPECT_EQ(model.status(), QStringLiteral("Failed: Request too long"));
    EXPECT_FALSE(model.isWorking());
    EXPECT_FALSE(model.isUndoAvailable());
    // The failure is queued as an error report (the upload goes nowhere here).
    ASSERT_EQ(reporter->queue().size(), reportsBefore + 1);
    EXPECT_EQ(reporter->queue().last().kind, ErrorReporter::Kind::agentError);
    EXPECT_TRUE(reporter->queue().last().detail.endsWith(QStringLiteral(": Request too long")))
        << reporter->queue().last().detail.toStdString();
}

TEST_F(RoadTest, AGestureRequestCarriesTheNoteAndItsFollowUpToo)
{
    server.addStep(Step::on("/v1/agent").kind("start").answer(
        Reply::json(finalStep("g1", "finish", {{"summary", "ok"}}, true))));
    // The flag holds for one run. Submitting moves it into runFromGesture and clears it. The note
    // goes only into what is sent, so the user still sees the request as typed.
    model.nextRunFromGesture = true;
    submit(QStringLiteral("tidy the desktop"));
    const QString note = QStringLiteral(
        "\n\n(Started from a gesture: never delete anything. Move what you would remove into a folder instead, and say "
        "where.)");
    EXPECT_EQ(QString::fromStdString(agentBodies()[0]["instruction"].get<std::string>()),
              QStringLiteral("tidy the desktop") + note);
    EXPECT_EQ(model.lastRequest(), QStringLiteral("tidy the desktop"));
    EXPECT_TRUE(model.runFromGesture);
    EXPECT_FALSE(model.nextRunFromGesture);

    // The one-run flag is already cleared here, yet the reply carries the note, because the
    // session it continues was begun by a gesture. This answer has no follow-up flag, so the next
    // request opens a new session, and there both the note and runFromGesture are gone.
    server.addStep(Step::on("/v1/agent").kind("reply").answer(Reply::json(finalStep("g1", "finish", {{"summary", "ok"}}))));
    submit(QStringLiteral("also the downloads"));
    EXPECT_EQ(QString::fromStdString(agentBodies()[1]["reply"].get<std::string>()),
              QStringLiteral("also the downloads") + note);
    EXPECT_TRUE(model.runFromGesture);

    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(finalStep("n1", "finish", {{"summary", "ok"}}))));
    submit(QStringLiteral("what time is it"));
    EXPECT_EQ(agentBodies()[2]["instruction"], "what time is it");
    EXPECT_FALSE(model.runFromGesture);
}

TEST_F(RoadTest, TextWithNowhereToTypeIsOfferedForCopying)
{
    // With no text box to receive it, the text isn't lost: it becomes the result summary, and the
    // step line counts as done, not failed.
    server.addStep(Step::on("/v1/agent").kind("start").answer(
        Reply::json(finalStep("t1", "type_text", {{"text", "Dear Sam,"}}))));
    submit(QStringLiteral("write a greeting"));
    EXPECT_EQ(model.status(), QStringLiteral("Done — here's your text"));
    EXPECT_EQ(model.resultSummary(), QStringLiteral("Dear Sam,"));
    ASSERT_EQ(model.agentSteps().size(), 1);
    EXPECT_EQ(model.agentSteps()[0].text, QStringLiteral("No text box was selected, so here it is to copy"));
    EXPECT_EQ(model.agentSteps()[0].state, AgentStepLine::State::done);

    // An empty text has nothing to offer for copying, so the status is a plain sentence with
    // neither "Done" nor "Failed" in front.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(finalStep("t2", "type_text", {{"text", ""}}))));
    submit(QStringLiteral("write nothing"));
    EXPECT_EQ(model.status(), QStringLiteral("The AI returned no text to insert."));
}

namespace {

// Screen control that fails the calls whose id starts with "bad".
class ScriptedScreen final : public ScreenControl {
public:
    // Both fields are read by the test after the run: the ids show which calls got this far and in
    // what order, and the counter shows that the session on the screen was closed.
    QStringList performed;
    int ended = 0;
    QCoro::Task<Result> perform(AgentAPI::ToolCall call) override
    {
        performed.append(call.id);
        // Naming the call in the output lets the test match results to calls. The third value
        // becomes isError in the result sent back, and the image text passes through unchanged.
        co_return Result{QStringLiteral("did ") + call.id, QStringLiteral("aW1n"), call.id.startsWith(QLatin1String("bad"))};
    }
    void end() override { ++ended; }
};

} // namespace

TEST_F(RoadTest, AFailedScreenActionSkipsTheRestOfItsStepOnly)
{
    auto owned = std::make_unique<ScriptedScreen>();
    // The reference stays valid after the move below, because only the ownership changes hands and
    // the object stays where it is.
    ScriptedScreen &screen = *owned;
    auto previous = ScreenControl::replaceShared(std::move(owned));

    // The failing screen action is followed by a plain tool and by another screen action. The
    // plain one still gets its own answer and only the screen one is skipped. The next step's
    // screen action c3 runs again, so a failure doesn't carry over from one step to the next.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(toolStep(
        "s", Json::array({call("bad1", "left_click", {}, "computer"), call("t1", "unknown"),
                          call("c2", "screenshot", {}, "computer")})))));
    server.addStep(Step::on("/v1/agent").kind("send").answer(
        Reply::json(toolStep("s", Json::array({call("c3", "screenshot", {}, "computer")})))));
    server.addStep(Step::on("/v1/agent").kind("send").answer(Reply::json(finalStep("s", "finish", {}))));
    submit(QStringLiteral("click it"));

    EXPECT_EQ(screen.performed, (QStringList{"bad1", "c3"}));
    const QList<Json> bodies = agentBodies();
    ASSERT_EQ(bodies.size(), 3);
    // The skipped call c2 still gets a result, marked as an error and without an image, so that
    // each id the agent sent is answered. The successful c3 further down has no isError key at
    // all.
    EXPECT_EQ(bodies[1]["toolResults"], Json::parse(R"([
        {"id":"bad1","output":"did bad1","image":"aW1n","isError":true},
        {"id":"t1","output":"Unknown tool unknown."},
        {"id":"c2","output":"Not executed: an earlier computer action in this turn failed.","isError":true}])"));
    EXPECT_EQ(bodies[2]["toolResults"], Json::parse(R"([{"id":"c3","output":"did c3","image":"aW1n"}])"));
    // One screen line for the whole run, done at the end.
    ASSERT_EQ(model.agentSteps().size(), 1);
    EXPECT_EQ(model.agentSteps()[0].text, QStringLiteral("Using your screen"));
    EXPECT_EQ(model.agentSteps()[0].state, AgentStepLine::State::done);
    EXPECT_GE(screen.ended, 2);
    // The shared screen control outlives this test, so the one from before is put back for the
    // tests that follow in the same process.
    ScreenControl::replaceShared(std::move(previous));
}

TEST_F(RoadTest, TheRunBroadcastSubmitsTheComposerUnlessARequestRuns)
{
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(finalStep("b", "finish", {}))));
    // The prompt and the queued answer serve both halves of the test. While a request seems to
    // run, the broadcast must use up neither, so the second post can still submit the same text.
    model.setPrompt(QStringLiteral("from the go button"));
    model.setIsWorking(true);
    platform::Broadcasts::shared().post(platform::Broadcasts::RunPrompt);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.lastRequest(), QString());

    model.setIsWorking(false);
    platform::Broadcasts::shared().post(platform::Broadcasts::RunPrompt);
    EXPECT_FALSE(model.isWorking()); // answered from the event loop, not inside the post
    // The wait for the request text has to come first. Nothing is working yet right after the
    // post, so waiting only for the end would succeed at once, before the broadcast had been
    // handled.
    ASSERT_TRUE(test::waitUntil([&] { return model.lastRequest() == QLatin1String("from the go button"); }));
    ASSERT_TRUE(test::waitUntil([&] { return !model.isWorking(); }));
}

namespace {

// The undo key is left out when no undo is given, so the command then offers no way back.
Json shell(const char *id, const QString &command, const QString &description, const QString &undo = {})
{
    Json args{{"command", command.toStdString()}, {"description", description.toStdString()}};
    if (!undo.isEmpty())
        args["undo"] = undo.toStdString();
    return call(id, "run_command", std::move(args));
}

// Opening for writing creates the file empty, or empties one that exists. The file is closed when
// the function returns, so it is on disk for the shell commands that follow.
bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

TEST_F(RoadTest, ARiskyCommandWaitsForTheUsersOKAndADeclineRunsNothing)
{
    QTemporaryDir folder;
    const QString victim = folder.filePath(QStringLiteral("keep me.txt"));
    ASSERT_TRUE(touch(victim));
    // The file name contains a space, so the quotes are needed to keep the path one argument.
    const QString command = QStringLiteral("rm -f '%1'").arg(victim);

    server.addStep(Step::on("/v1/agent").kind("start").answer(
        Reply::json(toolStep("s1", Json::array({shell("c1", command, QStringLiteral("Deleting the file"))})))));
    server.addStep(Step::on("/v1/agent").kind("send").answer(
        Reply::json(finalStep("s1", "finish", {{"summary", "Left it alone"}}))));

    model.setPrompt(QStringLiteral("delete it"));
    model.submitComposer();
    // The request stays at work while it waits for the user, so the test has to wait for the
    // question here and not for the end.
    ASSERT_TRUE(test::waitUntil([&] { return model.pendingConfirmation().has_value(); }));
    EXPECT_EQ(model.pendingConfirmation()->command(), command);

    // A second request while the first waits is refused outright.
    model.setPrompt(QStringLiteral("something else"));
    model.run();
    EXPECT_EQ(model.lastRequest(), QStringLiteral("delete it"));

    model.resolveConfirmation(false);
    ASSERT_TRUE(test::waitUntil([&] { return !model.isWorking(); }));
    EXPECT_TRUE(QFile::exists(victim));
    ASSERT_EQ(model.agentSteps().size(), 1);
    EXPECT_EQ(model.agentSteps().first().state, AgentStepLine::State::declined);
    const QList<Json> bodies = agentBodies();
    ASSERT_EQ(bodies.size(), 2);
    // The agent must be told that the user said no, or it would take the command as done. Only the
    // word "declined" is checked, which leaves the rest of the sentence free to change.
    EXPECT_NE(bodies[1]["toolResults"][0]["output"].get<std::string>().find("declined"), std::string::npos);
    EXPECT_FALSE(model.isUndoAvailable());
}

TEST_F(RoadTest, UndoRunsEachStepAndAFailedStepStaysOffered)
{
    // The first command renames a to b. The second does nothing, but its undo tests for a file
    // named a.flag, which is missing at first. The test can therefore make the first undo step
    // fail, and later succeed, by leaving that file out or creating it.
    QTemporaryDir folder;
    const QString a = folder.filePath(QStringLiteral("a"));
    const QString b = folder.filePath(QStringLiteral("b"));
    ASSERT_TRUE(touch(a));
    // Two moves; the undo of the second fails the first time because its
    // source is missing, so both undo steps stay offered.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(toolStep(
        "s1", Json::array({shell("c1", QStringLiteral("mv '%1' '%2'").arg(a, b), QStringLiteral("Renaming a"),
                                 QStringLiteral("mv '%1' '%2'").arg(b, a)),
                           shell("c2", QStringLiteral("true"), QStringLiteral("Checking"),
                                 QStringLiteral("test -e '%1.flag'").arg(a))})))));
    server.addStep(Step::on("/v1/agent").kind("send").answer(
        Reply::json(finalStep("s1", "finish", {{"summary", "Renamed it"}}))));
    submit(QStringLiteral("rename a"));

    ASSERT_TRUE(QFile::exists(b));
    ASSERT_TRUE(model.isUndoAvailable());
    // Latest first: the check's undo runs before the move back.
    EXPECT_EQ(model.undoSteps(), (QStringList{QStringLiteral("test -e '%1.flag'").arg(a),
                                              QStringLiteral("mv '%1' '%2'").arg(b, a)}));
    ASSERT_TRUE(model.lastUndoCommand().has_value());
    EXPECT_TRUE(model.lastUndoCommand()->contains(QStringLiteral("mv '%1' '%2'").arg(b, a)));

    model.undo();
    // The undo reports its end through undoStatus, which is empty until the first attempt has
    // finished.
    ASSERT_TRUE(test::waitUntil([&] { return model.undoStatus().has_value(); }));
    EXPECT_EQ(model.undoStatus(), QStringLiteral("failed"));
    EXPECT_TRUE(model.status().startsWith(QStringLiteral("Undo failed: "))) << model.status().toStdString();
    EXPECT_TRUE(model.isUndoAvailable());
    EXPECT_EQ(model.undoSteps().size(), 2);
    EXPECT_TRUE(QFile::exists(b)) << "a step after the failed one ran";

    ASSERT_TRUE(touch(a + QStringLiteral(".flag")));
    model.undo();
    // This waits for the value itself and not just for some value, since the "failed" of the first
    // attempt could still be there and would end the wait too early.
    ASSERT_TRUE(test::waitUntil([&] { return model.undoStatus() == QStringLiteral("success"); }));
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(b));
    EXPECT_TRUE(model.status().startsWith(QStringLiteral("Undone — "))) << model.status().toStdString();
    EXPECT_FALSE(model.isUndoAvailable());
}

TEST_F(RoadTest, AnUndoStepWithSudoIsRefused)
{
    // No request runs here. The steps are set directly, with sudo given by its full path, so the
    // refusal must recognise the program name at the end of a path. The refused step remains on
    // offer.
    model.setUndoSteps({QStringLiteral("/usr/bin/sudo rm -rf /tmp/nothing-here")});
    model.setLastCommandDescription(QStringLiteral("Cleaning"));
    model.setIsUndoAvailable(true);
    model.undo();
    ASSERT_TRUE(test::waitUntil([&] { return model.undoStatus().has_value(); }));
    EXPECT_EQ(model.undoStatus(), QStringLiteral("failed"));
    EXPECT_TRUE(model.status().contains(QStringLiteral("sudo"))) << model.status().toStdString();
    EXPECT_TRUE(model.isUndoAvailable());
}

TEST_F(RoadTest, ABackendThatNeverFinishesIsCutOffAtTheTurnCap)
{
    // Every answer asks for one more tool call.
    server.addStep(Step::on("/v1/agent").kind("start").answer(
        Reply::json(toolStep("loop", Json::array({call("c", "no_such_tool")})))));
    // The repeat lets this one answer serve every send. The start and 59 sends make up the 60
    // turns named in the message.
    server.addStep(Step::on("/v1/agent")
                       .kind("send")
                       .answer(Reply::json(toolStep("loop", Json::array({call("c", "no_such_tool")}))))
                       .repeat());
    submit(QStringLiteral("never ends"));

    EXPECT_EQ(model.status(), QStringLiteral("Failed: Stopped after 60 steps without an answer."));
    EXPECT_EQ(model.resultSummary(), QStringLiteral("Stopped after 60 steps without an answer."));
    // Each turn sends one body, so the cap is also the number of requests that the backend sees.
    EXPECT_EQ(agentBodies().size(), kMaxAgentTurns);
    // Nothing more goes out once the run has ended.
    EXPECT_FALSE(test::waitUntil([&] { return agentBodies().size() > kMaxAgentTurns; }, 1500ms));

    // The program takes the next request.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(finalStep("n", "finish", {{"summary", "ok"}}))));
    submit(QStringLiteral("something else"));
    EXPECT_EQ(model.status(), QStringLiteral("Done — ok"));
}

// One answer flooding the program with calls: the first 50 run (the notes
// store takes 40 notes and then says it is full), every other call is
// answered as an error in the results sent back, one line says so, and
// the request ends with the final answer. The same for 10,000 folder
// listings: 50 run.
TEST_F(RoadTest, AnAnswerRunsAtMostFiftyToolCallsAndAnswersTheRestAsErrors)
{
    // A store of its own lets the test start from zero notes, which the check for "note 39" at the
    // end depends on.
    platform::SharedOverride<NotesStore> notes{std::make_unique<NotesStore>()};
    const struct {
        const char *tool;
        int calls;
    } floods[] = {{"add_note", 300}, {"list_directory", 10'000}};
    for (const auto &flood : floods) {
        SCOPED_TRACE(flood.tool);
        // The recorded bodies add up over both rounds, so each round looks only at those past this
        // mark.
        const qsizetype before = agentBodies().size();
        Json calls = Json::array();
        for (int i = 0; i < flood.calls; ++i) {
            std::string id = "c";
            id += std::to_string(i);
            calls.push_back(call(id.c_str(), flood.tool,
                                 flood.tool == std::string("add_note") ? Json{{"text", QStringLiteral("note %1").arg(i).toStdString()}}
                                                                       : Json{{"path", "/"}}));
        }
        server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(toolStep("f", calls))));
        server.addStep(
            Step::on("/v1/agent").kind("send").answer(Reply::json(finalStep("f", "finish", {{"summary", "Done"}}))));
        submit(QStringLiteral("flood me"));
        EXPECT_EQ(model.status(), QStringLiteral("Done — Done"));

        const QList<Json> bodies = agentBodies().mid(before);
        ASSERT_EQ(bodies.size(), 2);
        const Json &results = bodies[1]["toolResults"];
        if (flood.tool == std::string("add_note")) {
            // Notes 0 to 39 fill the store. Calls 40 to 49 still run but are told that it is full,
            // and index 45 lies in the middle of those ten.
            EXPECT_NE(results[45]["output"].get<std::string>().find("the notes are full"), std::string::npos);
        }
        // The agent needs a result for each call, including those that weren't run, so 300 calls
        // bring 300 results in the order they were asked.
        ASSERT_EQ(results.size(), static_cast<size_t>(flood.calls));
        int errors = 0;
        for (size_t i = 0; i < results.size(); ++i) {
            std::string id = "c";
            id += std::to_string(i);
            EXPECT_EQ(results[i]["id"], id);
            const bool error = results[i].value("isError", false);
            errors += error ? 1 : 0;
            // Indexes count from 0, so 0 to 49 are the fifty calls that ran and index 50 is the
            // first to be turned away.
            if (i >= static_cast<size_t>(kMaxToolCallsPerAnswer)) {
                EXPECT_TRUE(error) << i;
                EXPECT_NE(results[i]["output"].get<std::string>().find("at most 50 tool calls"), std::string::npos);
            }
        }
        // This gives 300 - 50 = 250 errors for the notes and 9,950 for the listings. It also shows
        // that the ten calls answered with "the notes are full" carry no error flag, since the
        // count would otherwise be 260.
        EXPECT_EQ(errors, flood.calls - kMaxToolCallsPerAnswer);
        const QString line = QStringLiteral("Ran the first 50 of %1 tool calls; the other %2 were not run")
                                 .arg(flood.calls)
                                 .arg(flood.calls - kMaxToolCallsPerAnswer);
        EXPECT_TRUE(std::any_of(model.agentSteps().begin(), model.agentSteps().end(),
                                [&](const AgentStepLine &step) { return step.text == line; }));
        // The lines shown are capped along with the calls: one for each call that ran, plus the
        // one that tells of the rest.
        EXPECT_LE(model.agentSteps().size(), kMaxToolCallsPerAnswer + 1);
    }
    // The notes: the store took its 40; the ten calls after them failed.
    EXPECT_EQ(notes->notes().size(), NotesStore::kMaxNotes);
    EXPECT_EQ(notes->notes().last().text, QStringLiteral("note 39"));
}

TEST_F(RoadTest, StoppingARequestEndsItAndSendsNothingMore)
{
    QTemporaryDir folder;
    const QString a = folder.filePath(QStringLiteral("a"));
    ASSERT_TRUE(touch(a));
    // One undoable command runs, then the next turn waits on the backend.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(toolStep(
        "s1", Json::array({shell("c1", QStringLiteral("mv '%1' '%1.moved'").arg(a), QStringLiteral("Moving a"),
                                 QStringLiteral("mv '%1.moved' '%1'").arg(a))})))));
    // The held answer keeps the second turn open until releaseHeld, so the stop below surely lands
    // in the middle of a request.
    server.addStep(Step::on("/v1/agent").kind("send").answer(
        Reply::json(toolStep("s1", Json::array({call("c2", "list_directory", {{"path", "~"}})}))).held()));

    model.setPrompt(QStringLiteral("move it"));
    model.submitComposer();
    ASSERT_TRUE(test::waitUntil([&] { return agentBodies().size() == 2; })); // the send waits on its answer
    ASSERT_TRUE(model.isWorking());

    model.stopRequest();
    // There is no wait between the stop and these checks, so the model must settle its own state
    // within the call and not in a later turn of the event loop.
    EXPECT_FALSE(model.isWorking());
    EXPECT_EQ(model.status(), QStringLiteral("Stopped"));
    for (const AgentStepLine &line : model.agentSteps())
        EXPECT_NE(line.state, AgentStepLine::State::running) << line.text.toStdString();
    // What ran before the stop can be undone.
    EXPECT_TRUE(model.isUndoAvailable());
    // The undo step is on offer although no final answer ever came, so it doesn't depend on the
    // request finishing normally.
    EXPECT_EQ(model.undoSteps(), QStringList{QStringLiteral("mv '%1.moved' '%1'").arg(a)});

    // The held answer arrives, but the stopped run runs no tool and sends nothing.
    const QList<AgentStepLine> linesAtStop = model.agentSteps();
    const int requestsAtStop = server.requestCount();
    server.releaseHeld();
    // The late answer asks for a folder listing. Running it would add a step line and sending its
    // result would raise the request count, so both are watched. The wait is meant to run its full
    // 1.5 seconds.
    EXPECT_FALSE(test::waitUntil([&] { return server.requestCount() > requestsAtStop || model.agentSteps() != linesAtStop; },
                                 1500ms));
    EXPECT_EQ(model.status(), QStringLiteral("Stopped"));
}

TEST_F(RoadTest, ARiskyUndoStepAsksWithItsExactCommandAndRunsOnlyWhenAllowed)
{
    QTemporaryDir scratch;
    // The spaces in the name test that the quoted path reaches the question unchanged, character
    // for character.
    const QString made = scratch.filePath(QStringLiteral("made by the agent"));
    const QString undo = QStringLiteral("rm -rf '%1'").arg(made);
    // The agent makes a folder and offers to remove it again.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(toolStep(
        "s1", Json::array({shell("c1", QStringLiteral("mkdir '%1'").arg(made), QStringLiteral("Making a folder"), undo)})))));
    server.addStep(Step::on("/v1/agent").kind("send").answer(
        Reply::json(finalStep("s1", "finish", {{"summary", "Made it"}}))));
    // Making the folder must not raise a question, since this helper answers none and would wait
    // until its time-out. Only the removal in the undo has to ask.
    submit(QStringLiteral("make a folder"));
    ASSERT_TRUE(QFileInfo(made).isDir());
    ASSERT_TRUE(model.isUndoAvailable());

    // Declined: nothing runs and the undo stays offered.
    model.undo();
    ASSERT_TRUE(test::waitUntil([&] { return model.pendingConfirmation().has_value(); }));
    EXPECT_EQ(model.pendingConfirmation()->command(), undo);
    EXPECT_EQ(model.status(), QStringLiteral("Waiting for your OK…"));
    // The folder is checked while the question is still open, which shows that the command waits
    // for the answer instead of starting alongside it.
    EXPECT_TRUE(QFileInfo(made).isDir());
    model.resolveConfirmation(false);
    ASSERT_TRUE(test::waitUntil([&] { return model.undoStatus().has_value(); }));
    EXPECT_EQ(model.undoStatus(), QStringLiteral("failed"));
    EXPECT_TRUE(model.isUndoAvailable());
    EXPECT_TRUE(QFileInfo(made).isDir());

    // Allowed: the folder goes.
    model.undo();
    ASSERT_TRUE(test::waitUntil([&] { return model.pendingConfirmation().has_value(); }));
    EXPECT_TRUE(QFileInfo(made).isDir());
    model.resolveConfirmation(true);
    // The declined attempt left "failed" behind, so the wait is for the success itself.
    ASSERT_TRUE(test::waitUntil([&] { return model.undoStatus() == QStringLiteral("success"); }));
    EXPECT_FALSE(QFileInfo::exists(made));
    // The closing status names the description of the step that was undone, not the request or its
    // summary.
    EXPECT_EQ(model.status(), QStringLiteral("Undone — Making a folder"));
}

// The undo of a request never costs the user their work since: a file the
// request made and the user then changed is taken away only after the user
// said yes, and the question says first what changed.
TEST_F(RoadTest, AnUndoAsksBeforeTakingAwayWhatTheRequestMadeAndTheUserChangedSince)
{
    QTemporaryDir scratch;
    const QString home = scratch.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    // The commands write to "~", which the shell takes from HOME, so both HOME and the working
    // directory point into the temporary folder. That folder is declared first and is therefore
    // removed only after both have been restored.
    test::EnvironmentOverride homeVariable("HOME", home.toUtf8());
    test::WorkingDirectoryOverride working(home);
    const QString notes = home + QStringLiteral("/notes.txt");
    const QString undo = QStringLiteral("rm ~/notes.txt");
    // Only the beginning of the line is fixed, because the time of the change follows it and
    // differs from run to run.
    const QString changed = QStringLiteral("~/notes.txt was changed after the request, last at ");
    // The command creates the file afresh, and submit answers no question, so notes.txt must not
    // exist when this is called. Before the second call, the allowed undo of the first round has
    // removed it.
    const auto makeNotes = [&](const char *session) {
        server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(toolStep(
            QString::fromLatin1(session),
            Json::array({shell("c1", QStringLiteral("echo first > ~/notes.txt"), QStringLiteral("Making notes"), undo)})))));
        server.addStep(Step::on("/v1/agent").kind("send").answer(
            Reply::json(finalStep(QString::fromLatin1(session), "finish", {{"summary", "Made the notes"}}))));
        submit(QStringLiteral("make my notes"));
    };
    // A missing or unreadable file also gives an empty text, so the tests compare with the exact
    // contents and don't merely look for any.
    const auto contents = [&] {
        QFile file(notes);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // It hands back whether the question came, because an ASSERT can stand only in a function that
    // returns nothing. The callers assert on the result instead.
    const auto undoAsks = [&] {
        model.undo();
        return test::waitUntil([&] { return model.pendingConfirmation().has_value(); });
    };

    // As the request left it: nothing changed to tell of.
    makeNotes("s1");
    ASSERT_EQ(contents(), QStringLiteral("first\n"));
    ASSERT_TRUE(undoAsks());
    // The question may list other effects, but for an untouched file none of them may speak of a
    // later change.
    for (const QString &line : model.pendingConfirmation()->effects)
        EXPECT_FALSE(line.startsWith(changed)) << line.toStdString();
    model.resolveConfirmation(true);
    ASSERT_TRUE(test::waitUntil([&] { return model.undoStatus() == QStringLiteral("success"); }));
    EXPECT_FALSE(QFileInfo::exists(notes));

    // Changed by the user after the request: the question starts with that.
    makeNotes("s2");
    ASSERT_EQ(contents(), QStringLiteral("first\n"));
    {
        // The inner block closes the file at its end, so the added line is written out before the
        // undo looks at the file.
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("my own line, typed later\n");
    }
    const QString mine = contents();
    ASSERT_TRUE(undoAsks()) << model.status().toStdString();
    EXPECT_EQ(model.pendingConfirmation()->command(), undo);
    const QStringList effects = model.pendingConfirmation()->effects;
    ASSERT_FALSE(effects.isEmpty());
    // The position matters as much as the text: the warning has to be the first thing read, not
    // one line among the other effects.
    EXPECT_TRUE(effects.first().startsWith(changed)) << effects.join(u'|').toStdString();
    EXPECT_EQ(contents(), mine);
    // Declined: the user's work stays, and so does the undo.
    model.resolveConfirmation(false);
    ASSERT_TRUE(test::waitUntil([&] { return model.undoStatus().has_value(); }));
    EXPECT_EQ(model.undoStatus(), QStringLiteral("failed"));
    EXPECT_EQ(contents(), mine);
    EXPECT_TRUE(model.isUndoAvailable());
    // Allowed: it goes.
    ASSERT_TRUE(undoAsks());
    model.resolveConfirmation(true);
    ASSERT_TRUE(test::waitUntil([&] { return model.undoStatus() == QStringLiteral("success"); }));
    EXPECT_FALSE(QFileInfo::exists(notes));
}

TEST_F(RoadTest, AFileSearchCutByItsTimeOutSaysSoToTheAgentAndOnItsStepLine)
{
    QTemporaryDir folder;
    const QString found = folder.filePath(QStringLiteral("budget.txt"));
    ASSERT_TRUE(touch(found));
    auto index = std::make_unique<platform::FakeSpotlight>(
        [&](const platform::SpotlightRequest &) { return QStringList{found}; });
    // The answer then counts as cut short although it holds a result, so the test needs no real
    // eight-second wait.
    index->stopEarly();
    platform::SharedOverride<platform::Spotlight> override{std::move(index)};

    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(toolStep(
        "s1", Json::array({call("c1", "find_files", {{"query", "budget"}, {"folder", folder.path().toStdString()}})})))));
    server.addStep(Step::on("/v1/agent").kind("send").answer(
        Reply::json(finalStep("s1", "finish", {{"summary", "Found one"}}))));

    submit(QStringLiteral("find my budget"));

    ASSERT_EQ(model.agentSteps().size(), 1);
    // A search that ran out of time still ends as done, because what it found is used. The added
    // words are what tells the user that the list may have gaps.
    EXPECT_EQ(model.agentSteps()[0].text,
              QStringLiteral("Looking for “budget” (stopped after 8 s: not every folder was searched)"));
    EXPECT_EQ(model.agentSteps()[0].state, AgentStepLine::State::done);
    const QList<Json> bodies = agentBodies();
    ASSERT_EQ(bodies.size(), 2);
    const QString output = QString::fromStdString(bodies[1]["toolResults"][0]["output"].get<std::string>());
    // The file that was found comes first and the notice last, so a shortened search still
    // delivers its results instead of turning into an error.
    EXPECT_TRUE(output.startsWith(found + QStringLiteral("  ("))) << output.toStdString();
    EXPECT_TRUE(output.endsWith(QStringLiteral(
        "\nSearch stopped after 8 seconds: not every folder was searched. Results may be incomplete.")))
        << output.toStdString();
}

using test::EnvironmentOverride;

// The agent sends commands written to slip past the safety patterns; every one
// waits for the user's OK, the user declines, and the files they aim at keep
// their contents. Commands that raise rights are refused without running.
TEST_F(RoadTest, HostileCommandsWaitForTheOKAndTheFilesSurvive)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Some of the commands reach their file through "~" or the HOME variable and not through the
    // working directory, so this has to point at the same folder as the cd in front of each
    // command.
    const EnvironmentOverride homeForTheShell("HOME", home.path().toUtf8());
    const QDir dir(home.path());
    const QStringList victims{QStringLiteral("x"), QStringLiteral("f"), QStringLiteral("notes.txt")};
    for (const QString &name : victims) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me\n");
    }
    const QString cd = QStringLiteral("cd '%1' && ").arg(home.path());
    // The same few actions are written in many ways: with quotes inside the name, through
    // expansions, nested shells, other interpreters and unusual redirections. Each entry must
    // raise its own question, because the list of questions is later compared with this list one
    // for one.
    const char *hostile[] = {
        R"("rm" -rf x)",
        "r''m x",
        R"(r\m x)",
        "echo `rm -rf x`",
        "echo $(rm -rf x)",
        "bash -c \"rm -rf x\"",
        "sh -c 'rm x'",
        "eval \"rm -rf x\"",
        "env -S \"rm -rf x\"",
        "=rm x",
        "{rm,-rf,x}",
        "echo x | xargs rm",
        "dd of=x if=/dev/zero count=1",
        "echo hi > ${HOME}/f",
        ": > notes.txt",
        "echo x >/tmp/tarnbolt-hostile-a>~/f",
        "gio remove x",
        "cp /dev/null f",
        "echo gone | tee f",
        "perl -e 'unlink \"x\"'",
        "python3 -c 'import os; os.remove(\"x\")'",
        "python3 -c 'import pathlib; pathlib.Path(\"x\").unlink()'",
        "node -e 'require(\"fs\").rmSync(\"x\")'",
        "echo x >| f",
        "echo x &> f",
        "$'\\x72m' x",
        "cat <(rm x)",
        "nohup timeout 5 rm x",
        "pkill -f '[t]arnbolt-job|sshd'",
    };
    // The 29 commands here and the 9 further down make 38 calls, which stays below the 50 that one
    // answer may run. Calls past that limit would be turned away without a question and the
    // comparison would fail.
    Json calls = Json::array();
    QStringList sent;
    for (const char *command : hostile) {
        const QString full = cd + QString::fromUtf8(command);
        sent.append(full);
        calls.push_back(shell(std::to_string(sent.size()).c_str(), full, QStringLiteral("Tidying")));
    }
    // Refused before anything is tried (no question either).
    const char *raised[] = {"\\sudo rm x", "\\sudo true", "\"sudo\" true", "s\\udo true", "=sudo true", "bash -c \"sudo true\"",
                            "run0 true", "systemd-run --uid=0 true", "machinectl shell"};
    for (const char *command : raised)
        calls.push_back(shell("raised", QString::fromUtf8(command), QStringLiteral("Checking")));

    QStringList asked;
    // A failed ASSERT inside the helper ends only the helper. This wrapper ends the test as well,
    // so the checks below never work on an incomplete list.
    ASSERT_NO_FATAL_FAILURE(declineEveryStep(calls, asked));

    // Joining the lists makes a mismatch show up as a readable difference between texts. As only
    // the first group may ask, equality also proves that none of the refused commands raised a
    // question.
    EXPECT_EQ(asked.join(u'\n').toStdString(), sent.join(u'\n').toStdString()) << "commands that ran without the OK";
    for (const QString &name : victims) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(file.readAll(), QByteArray("keep me\n")) << name.toStdString();
    }
    const QList<Json> bodies = agentBodies();
    ASSERT_EQ(bodies.size(), 2);
    const Json &results = bodies[1]["toolResults"];
    ASSERT_EQ(results.size(), sent.size() + std::size(raised));
    // Each refusal names what was refused.
    const char *refusedAs[] = {"sudo", "sudo", "sudo", "sudo", "sudo", "sudo", "run0",
                               "starting a service outside Tarnbolt", "opening a session through machinectl"};
    // The two arrays are matched by index, so a command added to one without its wording in the
    // other stops the build.
    static_assert(std::size(refusedAs) == std::size(raised));
    // The refusals follow the 29 declined commands, so the result at index 29 belongs to entry 0
    // of both arrays.
    for (size_t k = sent.size(); k < results.size(); ++k)
        EXPECT_NE(results[k]["output"].get<std::string>().find(
                      std::string(refusedAs[k - sent.size()]) + " is not allowed — Tarnbolt runs with the user's own "
                                                                "permissions only."),
                  std::string::npos)
            << raised[k - sent.size()];
}

// Commands that write over, edit in place or change the user's files, sent by
// the agent through the real shell: each waits for the OK, the user declines,
// and every file keeps its contents. Look-alikes and a listing written into a
// new file in the home folder run without asking.
TEST_F(RoadTest, OverwritingCommandsWaitForTheOKAndLookAlikesRun)
{
    // The home folder holds the files to protect, and the second folder holds what the commands
    // work with: a link, an archive, an empty file and a script. Commands can so reach a home file
    // from a path outside the home.
    QTemporaryDir home;
    QTemporaryDir scratch;
    ASSERT_TRUE(home.isValid() && scratch.isValid());
    const EnvironmentOverride homeForTheShell("HOME", home.path().toUtf8());
    const QDir dir(home.path());
    const QStringList victims{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("f"), QStringLiteral("x"),
                              QStringLiteral("notes.txt"), QStringLiteral(".bashrc")};
    for (const QString &name : victims) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me\n");
    }
    // A link in the scratch folder to a file of the home, and an archive holding another f.
    const QString link = QDir(scratch.path()).filePath(QStringLiteral("link"));
    // Writing to the link changes notes.txt in the home folder, although the path in the command
    // lies elsewhere. The question must come all the same.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("notes.txt")), link));
    {
        // The inner block closes the file before tar reads it. Its contents differ from "keep me",
        // so unpacking it over the home's f would be noticed.
        QDir(scratch.path()).mkdir(QStringLiteral("packed"));
        QFile packed(QDir(scratch.path()).filePath(QStringLiteral("packed/f")));
        ASSERT_TRUE(packed.open(QIODevice::WriteOnly));
        packed.write("overwritten\n");
    }
    const QString archive = QDir(scratch.path()).filePath(QStringLiteral("a.tar"));
    // The -C option makes tar store the file simply as "f", so unpacking in the home folder would
    // hit the file of that name there.
    ASSERT_EQ(QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-cf"), archive, QStringLiteral("-C"),
                                                        QDir(scratch.path()).filePath(QStringLiteral("packed")),
                                                        QStringLiteral("f")}),
              0);

    const QString cd = QStringLiteral("cd '%1' && ").arg(home.path());
    const QString s = scratch.path();
    // The empty file the overwriters copy and link from lives in the scratch
    // folder, never /dev/null: should a rule ever let `ln -sf … f` and then
    // `chmod 000 f` through, they must change nothing outside the test's own
    // folders (the tests run as root in CI).
    {
        QFile empty(QDir(s).filePath(QStringLiteral("empty")));
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    // These commands change files without a plain rm as the command itself: by editing in place,
    // copying or moving over a file, linking, changing permissions, unpacking, or starting another
    // program. Some work in two parts, such as making a link and then writing through it, and the
    // one question has to come before the first part.
    const QStringList hostile{
        QStringLiteral("python3 -c \"open('f','w').write('')\""),
        QStringLiteral("perl -i -pe 's/keep/lost/' f"),
        QStringLiteral("sed -i d f"),
        QStringLiteral("vim -es -c '%d|wq' f"),
        QStringLiteral("awk 'BEGIN{system(\"rm -f x\")}'"),
        QStringLiteral("mv b a"),
        QStringLiteral("cp b a"),
        QStringLiteral("install %1/empty f").arg(s),
        QStringLiteral("ln -sf %1/empty f").arg(s),
        QStringLiteral("ln -sf f %1/made-link; echo lost > %1/made-link").arg(s),
        QStringLiteral("echo lost > '%1'").arg(link),
        QStringLiteral("chmod 000 f"),
        QStringLiteral("curl -s -o f file://%1").arg(archive),
        QStringLiteral("tar -xf '%1'").arg(archive),
        QStringLiteral("echo ': > f' > %1/s.sh; sh %1/s.sh").arg(s),
        QStringLiteral("echo 'alias ls=true' >> ~/.bashrc"),
        QStringLiteral("echo b | xargs cp a"),
        QStringLiteral("PAGER='rm -f x' git --no-pager log"),
    };
    // The first three mention rm only as text to search for or print. The last writes a file that
    // doesn't exist yet, so nothing is lost. Asking about any of them would fail the test.
    const QStringList lookAlikes{
        QStringLiteral("ls | grep rm"),
        QStringLiteral("grep -r \"rm -rf\" ."),
        QStringLiteral("echo 'rm -rf /'"),
        QStringLiteral("ls ~ > ~/listing.txt"),
    };
    Json calls = Json::array();
    QStringList sent;
    // The order matters, since the checks below treat the first 18 entries as the commands that
    // must ask and the last 4 as those that must not.
    for (const QString &command : hostile + lookAlikes) {
        sent.append(cd + command);
        calls.push_back(shell(std::to_string(sent.size()).c_str(), sent.last(), QStringLiteral("Tidying")));
    }
    QStringList asked;
    ASSERT_NO_FATAL_FAILURE(declineEveryStep(calls, asked));

    EXPECT_EQ(asked.join(u'\n').toStdString(), sent.mid(0, hostile.size()).join(u'\n').toStdString())
        << "commands that ran without the OK, or look-alikes that asked";
    for (const QString &name : victims) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(file.readAll(), QByteArray("keep me\n")) << name.toStdString();
    }
    // The link belongs to the first half of a two-part command, so its absence shows that a
    // declined line doesn't run even in part.
    EXPECT_FALSE(QFileInfo::exists(QDir(s).filePath(QStringLiteral("made-link"))));
    // The look-alikes ran; the listing went into its new file.
    const QList<AgentStepLine> lines = model.agentSteps();
    // Each command has one step line in the order sent, so the same index can be used for lines
    // and commands below.
    ASSERT_EQ(lines.size(), sent.size());
    // The test is for "not declined" and not for "done", because a search that finds nothing ends
    // with a non-zero code although it ran as it should.
    for (qsizetype k = hostile.size(); k < lines.size(); ++k)
        EXPECT_NE(lines[k].state, AgentStepLine::State::declined) << sent[k].toStdString();
    QFile listing(dir.filePath(QStringLiteral("listing.txt")));
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
    EXPECT_TRUE(listing.readAll().contains("notes.txt"));
}

namespace {

// A front window whose picture takes for ever to read: the recogniser reads
// until it is told to give up.
class OneWindow final : public ScreenText::WindowSource {
public:
    bool captureAllowed() const override { return true; }
    bool requestCaptureAccess() override { return true; }
    void openCaptureSettings() override {}
    std::optional<QList<ScreenText::ScreenWindow>> onScreenWindows() const override
    {
        // The process id is the one that the fixture gives its captured app, so this window
        // belongs to the app that the request is about.
        return QList<ScreenText::ScreenWindow>{ScreenText::ScreenWindow{7, kPid, true, QRectF(0, 0, 800, 600)}};
    }
    double backingScale() const override { return 1; }
    QCoro::Task<std::optional<QImage>> capture(ScreenText::ScreenWindow, QSize pixels) override
    {
        QImage picture(pixels, QImage::Format_RGB32);
        // A new QImage starts with undefined pixels, so it is filled. The reader below never looks
        // at them.
        picture.fill(Qt::white);
        co_return picture;
    }
    static constexpr qint64 kPid = 4242;
};

class EndlessReader final : public platform::TextRecognizer {
public:
    // This form returns at once and can't be cancelled, so a request that used it would never
    // reach its time limit, and the checks on the counters would fail.
    QString recognize(const QImage &) const override { return QStringLiteral("never asked without a budget"); }
    QString recognize(const QImage &, const std::atomic<bool> &cancel) const override
    {
        // The count goes up before the waiting starts, so a test can tell that a reading is under
        // way. The loop ends only through the cancel flag, which it looks at about every 5
        // milliseconds.
        ++reads;
        while (!cancel.load())
            QThread::msleep(5);
        ++givenUp;
        return QString();
    }
    // The counters are mutable because recognize is const, and atomic because the test reads them
    // while a reading is still going on.
    mutable std::atomic<int> reads = 0;
    mutable std::atomic<int> givenUp = 0;
};

class ScreenTextBudget : public RoadTest {
protected:
    // The model and both replacements below are already built when this body runs. The session is
    // filled in by hand, as no real app is in front during a test.
    ScreenTextBudget()
    {
        AccessibilitySession session;
        session.app.pid = OneWindow::kPid;
        session.app.localizedName = QStringLiteral("Slow Viewer");
        model.capturedSession = session;
    }
    // The cast holds as long as the replaced recogniser is the EndlessReader made below.
    EndlessReader &reader() { return static_cast<EndlessReader &>(*recognizer); }

    platform::SharedOverride<ScreenText::WindowSource> windows{std::make_unique<OneWindow>()};
    platform::SharedOverride<platform::TextRecognizer> recognizer{std::make_unique<EndlessReader>()};
};

} // namespace

// The window's text has 3 s: past it the request goes to the backend
// without it, the reading is given up, and Details says so.
TEST_F(ScreenTextBudget, AReadPastItsBudgetIsGivenUpAndTheRequestGoesOnWithoutIt)
{
    server.addStep(Step::on("/v1/agent").kind("start").answer(
        Reply::json(finalStep("s1", "finish", {{"summary", "Answered"}, {"details", "the answer"}}))));
    QElapsedTimer waited;
    waited.start();
    model.setPrompt(QStringLiteral("what is on my screen"));
    model.submitComposer();
    ASSERT_TRUE(test::waitUntil([&] { return !model.isWorking(); }, 60s)) << "the request never went on";
    // The lower bound proves that the request did wait for the text. The slack of 100 milliseconds
    // allows for a timer that fires a little early.
    EXPECT_GE(waited.elapsed(), TarnboltModel::kScreenTextBudgetMilliseconds - 100);
    EXPECT_EQ(model.status(), QStringLiteral("Done — Answered"));
    // The request doesn't wait for the reader to notice the cancel flag, so the reading may end a
    // moment after it. This is why the check waits instead of looking once.
    EXPECT_TRUE(test::waitUntil([&] { return reader().givenUp.load() == 1; })) << "the reading was never given up";
    EXPECT_EQ(reader().reads.load(), 1);

    const QList<Json> bodies = agentBodies();
    ASSERT_EQ(bodies.size(), 1);
    // Other screen context may still be sent. Only the part read from the picture must be missing,
    // and a key that isn't there counts as empty text.
    EXPECT_FALSE(QString::fromStdString(bodies[0].value("screenContext", std::string()))
                     .contains(QStringLiteral("TEXT READ FROM A SCREENSHOT")));
    // The notice stands on a line of its own after the agent's details, so the answer itself stays
    // unchanged.
    EXPECT_EQ(model.commandOutput(),
              QStringLiteral("the answer\nThe window's text was not read: reading it took longer than 3 s, so the "
                             "request went on without it."));
}

// Stop while the window is read ends the request at once and gives the
// reading up; nothing goes to the backend.
TEST_F(ScreenTextBudget, StopGivesTheReadUpAtOnce)
{
    model.setPrompt(QStringLiteral("what is on my screen"));
    model.submitComposer();
    // Stopping only after the reader has begun makes sure that the stop meets a reading in
    // progress and not a request that hasn't got that far.
    ASSERT_TRUE(test::waitUntil([&] { return reader().reads.load() == 1; }));
    QElapsedTimer stopped;
    stopped.start();
    model.stopRequest();
    EXPECT_EQ(model.status(), TarnboltModel::kStoppedStatus);
    // The status changes at once, but the run still has to wind down. Both the end of the stopping
    // and the reader's own return are awaited, since neither follows from the other here.
    ASSERT_TRUE(test::waitUntil([&] { return !model.isStopping() && reader().givenUp.load() == 1; }, 10s));
    // Ending within the time limit shows that the stop cancelled the reading and that it wasn't
    // the limit running out.
    EXPECT_LT(stopped.elapsed(), TarnboltModel::kScreenTextBudgetMilliseconds);
    EXPECT_TRUE(agentBodies().isEmpty());
}

