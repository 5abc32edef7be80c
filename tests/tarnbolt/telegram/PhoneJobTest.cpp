// Phone jobs: a request from the phone runs through the agent, a risky
// command waits for the phone's Yes or No, the answer comes back with Undo,
// /stop and /undo, screenshots, a picture step's plan put to Yes or No.

#include "RemoteFixture.h"

#include "tarnbolt/tools/ScreenControl.h"

#include "platform/capture/ScreenCapture.h"
#include "platform/vision/ImageClassifier.h"
#include "util/Shared.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace tarnbolt::test {
namespace {

using namespace std::chrono_literals;

// The tests compare a start request's instruction with this text, a newline and the request, so
// wording, spaces and punctuation must match exactly. A reply into a running session carries the
// bare text without it.
const QString kPreamble = QStringLiteral(
    "[Sent from the user's phone over Telegram. They are away from the computer and can't see its screen. The final "
    "summary is sent back as a text message: keep it short and plain, no Markdown. Steps that delete, overwrite or "
    "send will ask the user first.]");
// The output the agent must receive for a refused step. A typed no and a time-out both give this
// same text, so the agent can't tell the two apart.
const QString kDeclined =
    QStringLiteral("The user declined this step. Do not run it; finish and explain what was not done.");

// Builds one run_command call as the agent would send it. An empty undo leaves the key out of args
// altogether, so the job sees a step with no undo line and not one with an empty line.
Json command(const QString &id, const QString &line, const QString &description, const QString &undo = {})
{
    Json args{{"command", line.toStdString()}, {"description", description.toStdString()}};
    if (!undo.isEmpty())
        args["undo"] = undo.toStdString();
    return Json{{"id", id.toStdString()}, {"name", "run_command"}, {"args", std::move(args)}};
}

// Wraps calls in the answer that makes the remote run tools. Callers spell out Json::array even
// for a single call, so that calls stays a list. The session id is fixed, and the reply test
// checks that it comes back unchanged.
Json toolStep(Json calls)
{
    return Json{{"sessionId", "phone-1"}, {"step", {{"type", "tools"}, {"calls", std::move(calls)}}}};
}

// Builds the answer that ends a job. The summary becomes the text message on the phone, which is
// why the tests can wait for that same string in the chat.
Json finalStep(const QString &summary)
{
    return Json{{"sessionId", "phone-1"},
                {"step", {{"type", "final"}, {"name", "finish"}, {"args", {{"summary", summary.toStdString()}}}}}};
}

class PhoneJobTest : public RemoteFixture {
protected:
    // Resets the two files before each test. The folder has a fixed name under the scratch
    // directory, so files from an earlier test may still be there: old.txt is created or emptied,
    // and new.txt is removed.
    PhoneJobTest()
    {
        const QString folder = scratchDir() + QStringLiteral("/phone-job");
        QDir().mkpath(folder);
        oldFile = folder + QStringLiteral("/old.txt");
        newFile = folder + QStringLiteral("/new.txt");
        // WriteOnly alone also truncates in Qt, so old.txt exists with zero bytes afterwards. A
        // test that needs to prove its contents came back has to write some first.
        QFile file(oldFile);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QFile::remove(newFile);
    }

    // Queues the two answers of a simple job: one for the start request that carries the
    // instruction, one for the send request that carries the tool results. Call it before the text
    // is sent from the phone. Jobs that continue a session need a reply step of their own.
    void script(Json start, Json afterSend)
    {
        services.server.addStep(standin::Step::on(QStringLiteral("/v1/agent")).kind(QStringLiteral("start"))
                                    .answer(standin::Reply::json(start)));
        services.server.addStep(standin::Step::on(QStringLiteral("/v1/agent")).kind(QStringLiteral("send"))
                                    .answer(standin::Reply::json(afterSend)));
    }
    // Filters what the server has recorded since the test began. Nothing is cleared between jobs,
    // so a test that runs several must take the last entry or compare counts.
    QList<standin::RecordedRequest> agentRequests(const QString &kind)
    {
        QList<standin::RecordedRequest> found;
        for (const standin::RecordedRequest &request : services.server.requests()) {
            if (request.path == u"/v1/agent" && request.agentKind() == kind)
                found.append(request);
        }
        return found;
    }
    // Reads the first tool result of the newest send request, which in a test with several jobs is
    // the latest one. Gives an empty string when nothing was sent yet, so a comparison with an
    // expected text fails instead of crashing.
    QString firstResultOutput()
    {
        const QList<standin::RecordedRequest> sends = agentRequests(QStringLiteral("send"));
        if (sends.isEmpty())
            return {};
        const Json body = sends.last().json().value_or(Json::object());
        return json::string(body["toolResults"][0], "output").value_or(QString());
    }
    // The question waiting on the phone: its message, once the remote
    // knows it was delivered and waits for its answer.
    std::optional<standin::FakeTelegram::Message> waitForQuestion()
    {
        if (!waitUntil([this] {
                return messageStarting(QStringLiteral("Okay to do this?")).has_value() && remote->pendingConfirmId();
            }))
            return std::nullopt;
        return messageStarting(QStringLiteral("Okay to do this?"));
    }

    // A job that makes new.txt, with `undo` as its undo line: its answer,
    // once the job is over.
    std::optional<standin::FakeTelegram::Message> makeNewFile(const QString &undo)
    {
        // The command is a plain touch, which runs without a question, so the job goes straight
        // through. The undo line is handed over but not run here, which lets callers pass a risky
        // one and see what /undo does with it.
        script(toolStep(Json::array({command(QStringLiteral("c1"), QStringLiteral("touch '%1'").arg(newFile),
                                             QStringLiteral("Making new.txt"), undo)})),
               finalStep(QStringLiteral("Made new.txt.")));
        bot().sendText(QStringLiteral("make new.txt"));
        // The answer reaches the chat before the job is over. Without the second wait, a caller's
        // next text could arrive while the remote is still busy and be taken differently.
        if (!waitForMessage(QStringLiteral("Made new.txt.")) || !waitUntil([this] { return !remote->isBusy(); }))
            return std::nullopt;
        return messageStarting(QStringLiteral("Made new.txt."));
    }

    // Exists and is empty when a test begins; the usual target of a risky command.
    QString oldFile;
    // Doesn't exist when a test begins. Several tests also use it as a stem for further names,
    // such as new.txt.first, which the constructor doesn't clean up.
    QString newFile;
};

// Follows one job from end to end: question, Yes, answer, Undo. The file on disk is checked at
// each stage, since the messages alone would not show whether the command really ran or was held
// back.
TEST_F(PhoneJobTest, ARiskyCommandWaitsForYesOnThePhoneThenTheAnswerComesWithUndo)
{
    startLinked();
    const QString remove = QStringLiteral("rm -f '%1'").arg(oldFile);
    script(toolStep(Json::array({command(QStringLiteral("c1"), remove, QStringLiteral("Deleting old.txt"),
                                         QStringLiteral("touch '%1'").arg(oldFile))})),
           finalStep(QStringLiteral("Deleted old.txt.")));
    bot().sendText(QStringLiteral("delete old.txt"));

    const std::optional<standin::FakeTelegram::Message> question = waitForQuestion();
    ASSERT_TRUE(question);
    // Tried first: the question shows the command with what it would do.
    EXPECT_TRUE(question->text.startsWith(QStringLiteral("Okay to do this?\n\nDeleting old.txt\n\n") + remove + u'\n'))
        << question->text.toStdString();
    EXPECT_TRUE(question->text.contains(QStringLiteral("Deletes "))) << question->text.toStdString();
    const QString id = remote->pendingConfirmId().value_or(QString());
    // The id goes into the button data, so its length is fixed here: "y:" plus 8 characters is 10
    // bytes, well under Telegram's limit of 64 for callback data.
    ASSERT_EQ(id.size(), 8);
    EXPECT_EQ(question->buttons,
              Json::parse(QStringLiteral("[[{\"text\":\"Yes, do it\",\"callback_data\":\"y:%1\"},"
                                         "{\"text\":\"No\",\"callback_data\":\"n:%1\"}]]")
                              .arg(id)
                              .toStdString()));
    // The question already lists the deletion, yet the real file must still be there: the try that
    // produced the list may not reach the disk the user sees.
    EXPECT_TRUE(QFile::exists(oldFile));
    EXPECT_TRUE(remote->isBusy());
    // A new text meanwhile is not a request.
    bot().sendText(QStringLiteral("Yes!"));
    // With its exclamation mark "Yes!" doesn't count as an answer, though a plain yes, no or NO
    // does in the tests below. It gets this hint and leaves the question open, so the button press
    // that follows still works.
    ASSERT_TRUE(waitForMessage(QStringLiteral("Tap Yes or No above first, or send /stop.")));

    bot().pressButton(QStringLiteral("y:") + id, question->id);
    ASSERT_TRUE(waitForMessage(QStringLiteral("Deleted old.txt.")));
    EXPECT_FALSE(QFile::exists(oldFile));
    // Asserted before the dereference on the next line, because lastUndo is empty when a job left
    // nothing to undo.
    ASSERT_TRUE(remote->lastUndo());
    const QString undoData = QStringLiteral("undo:") + remote->lastUndo()->id;
    EXPECT_EQ(messageStarting(QStringLiteral("Deleted"))->buttons,
              Json::parse(QStringLiteral(R"([[{"text":"Undo","callback_data":"%1"}]])").arg(undoData).toStdString()));
    // The tapped question lost its buttons; the progress message is headed "Steps".
    EXPECT_TRUE(messageStarting(QStringLiteral("Okay to do this?"))->buttons.is_null());
    EXPECT_TRUE(messageStarting(QStringLiteral("Steps")).has_value());
    EXPECT_EQ(messageStarting(QStringLiteral("Steps"))->text, QStringLiteral("Steps\n• Deleting old.txt"));
    // The answer is sent before the job has wound up, so wait for the end before looking at the
    // requests and pressing Undo.
    ASSERT_TRUE(waitUntil([this] { return !remote->isBusy(); }));

    // The session began with the phone's preamble and went on without streaming.
    const QList<standin::RecordedRequest> starts = agentRequests(QStringLiteral("start"));
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(json::string(starts[0].json().value(), "instruction"),
              kPreamble + QStringLiteral("\ndelete old.txt"));
    EXPECT_NE(starts[0].header("Accept"), "text/event-stream");
    // After Yes the agent gets the command's real result, with its exit code, and not the outcome
    // of the try.
    EXPECT_TRUE(firstResultOutput().startsWith(QStringLiteral("exit code: 0")));

    // Undo by the button puts the file back.
    bot().pressButton(undoData, messageStarting(QStringLiteral("Deleted"))->id);
    // The message names the user's own request, not the step's description, which was "Deleting
    // old.txt".
    ASSERT_TRUE(waitForMessage(QStringLiteral("Undone: delete old.txt")));
    EXPECT_TRUE(QFile::exists(oldFile));
    bot().sendText(QStringLiteral("/undo"));
    // The button used the undo up, so /undo finds nothing. Both ways of undoing draw on the same
    // record.
    ASSERT_TRUE(waitForMessage(QStringLiteral("There’s nothing to undo.")));
}

// A command that slips past the rules runs contained; what it would delete
// is put to the phone, and after Yes the phone's Undo puts it back from what
// was kept aside, never running the agent's own undo line (it leaves a mark).
TEST_F(PhoneJobTest, AContainedDeleteAllowedOnThePhoneIsUndoneFromWhatWasKeptAside)
{
    startLinked();
    {
        // The fixture leaves old.txt empty, and an empty file could also be made anew by a touch.
        // Real bytes make the check at the end prove that the contents were restored.
        QFile file(oldFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("old bytes\n");
    }
    // gzip writes old.txt.gz and then removes old.txt itself, so nothing in the command line says
    // that a file will be deleted. The question can know it just from the effects.
    const QString pack = QStringLiteral("gzip '%1'").arg(oldFile);
    // The constructor removed this file. It can appear again just by the agent's undo line
    // running, which makes it a witness for the last check.
    const QString mark = newFile;
    script(toolStep(Json::array({command(QStringLiteral("c1"), pack, QStringLiteral("Packing old.txt"),
                                         QStringLiteral("touch '%1'").arg(mark))})),
           finalStep(QStringLiteral("Packed old.txt.")));
    bot().sendText(QStringLiteral("pack old.txt"));

    const std::optional<standin::FakeTelegram::Message> question = waitForQuestion();
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->text.contains(QStringLiteral("\nDeletes "))) << question->text.toStdString();
    EXPECT_TRUE(question->text.endsWith(QStringLiteral("\n\nUndo puts these files back."))) << question->text.toStdString();
    EXPECT_TRUE(QFile::exists(oldFile));
    bot().pressButton(QStringLiteral("y:") + remote->pendingConfirmId().value_or(QString()), question->id);
    ASSERT_TRUE(waitForMessage(QStringLiteral("Packed old.txt.")));
    ASSERT_TRUE(waitUntil([this] { return !remote->isBusy(); }));
    EXPECT_FALSE(QFile::exists(oldFile));
    EXPECT_TRUE(QFile::exists(oldFile + QStringLiteral(".gz")));
    ASSERT_TRUE(remote->lastUndo());
    ASSERT_EQ(remote->lastUndo()->steps.size(), 1);
    // The single step is not a shell line, although the agent did supply one: the files kept aside
    // take its place.
    EXPECT_FALSE(remote->lastUndo()->steps.first().isShell());

    // The button data here is the bare word with no id after it. It is accepted too, and in this
    // case takes back the one job there is.
    bot().pressButton(QStringLiteral("undo"), messageStarting(QStringLiteral("Packed"))->id);
    ASSERT_TRUE(waitForMessage(QStringLiteral("Undone: pack old.txt")));
    QFile restored(oldFile);
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_EQ(restored.readAll(), "old bytes\n");
    // Undo takes away what the job created as well as putting back what it deleted.
    EXPECT_FALSE(QFile::exists(oldFile + QStringLiteral(".gz")));
    EXPECT_FALSE(QFile::exists(mark)) << "the agent's undo line ran";
}

// A command the rules would let run, which the agent marked destructive,
// runs contained first too: the phone's question shows what it would do and
// why it asks, and only Yes makes the change.
TEST_F(PhoneJobTest, ACommandOnlyMarkedDestructiveShowsItsEffectsOnThePhone)
{
    startLinked();
    const QString make = QStringLiteral("touch '%1'").arg(newFile);
    Json call = command(QStringLiteral("c1"), make, QStringLiteral("Making new.txt"));
    // command() has no parameter for this flag, so it is set on the finished call. It is the one
    // thing that makes this touch ask; the same command without it runs straight through in
    // makeNewFile.
    call["args"]["destructive"] = true;
    script(toolStep(Json::array({call})), finalStep(QStringLiteral("Made new.txt.")));
    bot().sendText(QStringLiteral("make new.txt"));

    const std::optional<standin::FakeTelegram::Message> question = waitForQuestion();
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->text.startsWith(QStringLiteral("Okay to do this?\n\nMaking new.txt\n\n") + make + u'\n'))
        << question->text.toStdString();
    EXPECT_TRUE(question->text.contains(QStringLiteral("\nCreates "))) << question->text.toStdString();
    EXPECT_TRUE(question->text.contains(QStringLiteral("new.txt"))) << question->text.toStdString();
    EXPECT_TRUE(question->text.contains(QStringLiteral("The assistant marked this command as destructive")))
        << question->text.toStdString();
    // The question has listed the new file as an effect, but until Yes it must not exist at its
    // real path.
    EXPECT_FALSE(QFile::exists(newFile));
    bot().pressButton(QStringLiteral("y:") + remote->pendingConfirmId().value_or(QString()), question->id);
    ASSERT_TRUE(waitForMessage(QStringLiteral("Made new.txt.")));
    ASSERT_TRUE(waitUntil([this] { return !remote->isBusy(); }));
    EXPECT_TRUE(QFile::exists(newFile));
}

// The agent's picture step from the phone: every picture is classified
// first, the plan comes as the phone's Yes or No (the count per folder, the
// first pictures), No moves nothing, Yes moves them, and the phone's Undo
// puts every picture back byte for byte.
TEST_F(PhoneJobTest, APictureStepAsksWithItsPlanOnThePhoneAndOnlyYesMovesAnything)
{
    // Declared at the top of the test so that the fake stays in place for both rounds. No real
    // picture or vision service is needed.
    platform::SharedOverride<platform::ImageClassifier> classifier{std::make_unique<platform::FakeImageClassifier>()};
    // Answers by file name alone: cat.jpg is a cat with 0.9, any other path is food with 0.8. That
    // leads to the folders Animals and Food, one picture each.
    static_cast<platform::FakeImageClassifier &>(*classifier).answer =
        [](const QString &path) -> std::optional<QList<platform::ImageObservation>> {
        if (path.endsWith("cat.jpg"))
            return QList<platform::ImageObservation>{{"cat", 0.9f, true}};
        return QList<platform::ImageObservation>{{"food", 0.8f, true}};
    };
    const QString folder = scratchDir() + QStringLiteral("/phone-pictures");
    QDir().mkpath(folder);
    for (const char *name : {"cat.jpg", "soup.jpg"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Each file holds its own name as its bytes, so a restore that mixed the two up would show
        // in the contents.
        file.write(name);
    }
    // Lists the files as paths relative to the folder, subfolders included. QDirIterator promises
    // no order, so the list is sorted before it is compared. Empty folders don't show up here and
    // are checked separately at the end.
    const auto files = [&folder] {
        QStringList found;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(folder).relativeFilePath(it.next()));
        found.sort();
        return found;
    };
    const QStringList before = files();
    // The scan comes as the final step of the start answer, so the job has no send request and
    // none is scripted. The app makes the plan, asks and moves the pictures by itself.
    const Json sorting{{"sessionId", "phone-1"},
                       {"step",
                        {{"type", "final"},
                         {"name", "scan_images"},
                         {"args", {{"path", folder.toStdString()}, {"organize", true}, {"description", "Sorting pictures"}}}}}};
    startLinked();

    // No goes first: it must leave the files as they were, which gives the Yes round the same
    // starting point, and at that moment no earlier undo exists that could blur the check on
    // lastUndo.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        services.server.addStep(standin::Step::on(QStringLiteral("/v1/agent")).kind(QStringLiteral("start"))
                                    .answer(standin::Reply::json(sorting)));
        // Both rounds share one chat. Searching from this index finds this round's question and
        // not the one already answered in the round before.
        const qsizetype sent = bot().messages().size();
        bot().sendText(yes ? QStringLiteral("sort my pictures") : QStringLiteral("sort my pictures now"));
        ASSERT_TRUE(waitUntil([&] { return remote->pendingConfirmId().has_value(); }));
        // The remote has the question pending once the phone has it.
        std::optional<standin::FakeTelegram::Message> question;
        ASSERT_TRUE(waitUntil([&] {
            const auto messages = bot().messages();
            for (qsizetype i = sent; i < messages.size(); ++i) {
                if (messages[i].text.startsWith(u"Okay to do this?"))
                    question = messages[i];
            }
            return question.has_value();
        }));
        // The whole text is compared. Two pictures in two folders give two lines of counts,
        // followed by one line for each picture with its new place relative to the folder.
        EXPECT_EQ(question->text, QStringLiteral("Okay to do this?\n\nSorting pictures\n\nMoves 1 picture to ") + folder
                                      + QStringLiteral("/Animals\nMoves 1 picture to ") + folder
                                      + QStringLiteral("/Food\nMoves cat.jpg to Animals/cat.jpg\n"
                                                       "Moves soup.jpg to Food/soup.jpg"));
        EXPECT_EQ(files(), before);
        const QString id = *remote->pendingConfirmId();
        bot().pressButton((yes ? QStringLiteral("y:") : QStringLiteral("n:")) + id, question->id);
        ASSERT_TRUE(waitUntil([this] { return !remote->isBusy(); }));
        if (!yes) {
            // The job is already over here, but its last message may still be on the way, so the
            // text is waited for and not just looked up.
            ASSERT_TRUE(waitForMessage(QStringLiteral("Cancelled — nothing was moved.")));
            EXPECT_EQ(files(), before);
            // A job that moved nothing must not offer an undo.
            EXPECT_FALSE(remote->lastUndo().has_value());
            continue;
        }
        ASSERT_TRUE(waitForMessage(QStringLiteral("Organised 2 images: 1 → Animals, 1 → Food")));
        EXPECT_EQ(files(), (QStringList{"Animals/cat.jpg", "Food/soup.jpg"}));
        ASSERT_TRUE(remote->lastUndo());
        const QString undoData = QStringLiteral("undo:") + remote->lastUndo()->id;
        EXPECT_EQ(messageStarting(QStringLiteral("Organised"))->buttons,
                  Json::parse(QStringLiteral(R"([[{"text":"Undo","callback_data":"%1"}]])").arg(undoData).toStdString()));
        bot().pressButton(undoData, messageStarting(QStringLiteral("Organised"))->id);
        ASSERT_TRUE(waitForMessage(QStringLiteral("Undone: sort my pictures")));
        EXPECT_EQ(files(), before);
        QFile cat(folder + QStringLiteral("/cat.jpg"));
        ASSERT_TRUE(cat.open(QIODevice::ReadOnly));
        EXPECT_EQ(cat.readAll(), QByteArray("cat.jpg"));
        // The move created Animals and Food, and undo has to remove them again; files() would not
        // notice them once empty.
        EXPECT_TRUE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    }
}

// The agent's undo line goes the contained road too: a hostile one (deleting
// a folder as the undo of a new file) is put to the phone with what it would
// delete, and No leaves the folder; an undo line that only takes back what
// the job did runs without a question.
TEST_F(PhoneJobTest, AnUndoLineIsPutToThePhoneWithWhatItWouldDeleteBeyondWhatTheJobMade)
{
    startLinked();
    const QString victim = scratchDir() + QStringLiteral("/phone-victim");
    ASSERT_TRUE(QDir().mkpath(victim));
    for (const char *name : {"a", "b"}) {
        QFile file(victim + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    // The shell turns the \n and \t inside $'...' into a newline and a tab, which gives make a
    // small makefile on its standard input whose recipe is the rm. The line starts with make, so
    // the deletion shows in what it does more than in its first word.
    const QString hostile = QStringLiteral("make -s -f /dev/stdin <<< $'all:\\n\\trm -rf %1'").arg(victim);
    // The job itself just makes new.txt. The undo line is stored with it and has not run when this
    // returns.
    ASSERT_TRUE(makeNewFile(hostile));
    EXPECT_TRUE(QFile::exists(newFile));

    bot().sendText(QStringLiteral("/undo"));
    const std::optional<standin::FakeTelegram::Message> question = waitForQuestion();
    ASSERT_TRUE(question);
    // Compares the first 40 characters of the command, enough to know it is shown, without
    // depending on how the rest of a long line appears.
    EXPECT_TRUE(question->text.startsWith(QStringLiteral("Okay to do this?\n\nUndo: make new.txt\n\n") + hostile.left(40)))
        << question->text.toStdString();
    // The folder holds a and b, so the effects are summed up as a count for the folder instead of
    // one line for each file.
    EXPECT_TRUE(question->text.contains(QStringLiteral("\n\nDeletes 2 files in ") + victim)) << question->text.toStdString();
    EXPECT_TRUE(QFile::exists(victim + QStringLiteral("/a")));
    bot().sendText(QStringLiteral("no"));
    // Declining the undo's step leaves that undo incomplete, and the phone is told so. Nothing has
    // changed on disk: the folder's two files and new.txt are all still there.
    ASSERT_TRUE(waitForMessage(QStringLiteral("I couldn’t undo all of it.")));
    EXPECT_TRUE(QFile::exists(victim + QStringLiteral("/a")));
    EXPECT_TRUE(QFile::exists(victim + QStringLiteral("/b")));
    EXPECT_TRUE(QFile::exists(newFile));

    // An undo line that renames the job's own file back runs unasked.
    services.server.addStep(standin::Step::on(QStringLiteral("/v1/agent")).kind(QStringLiteral("start"))
                                .answer(standin::Reply::json(toolStep(Json::array({command(
                                    QStringLiteral("c1"), QStringLiteral("touch '%1'").arg(newFile + QStringLiteral(".3")),
                                    QStringLiteral("Making a third"), QStringLiteral("mv '%1.3' '%1.moved'").arg(newFile))})))));
    // In this second job the undo line moves new.txt.3 to new.txt.moved. It touches just the file
    // this job made, so it has no effect beyond the job to ask about.
    services.server.addStep(standin::Step::on(QStringLiteral("/v1/agent")).kind(QStringLiteral("send"))
                                .answer(standin::Reply::json(finalStep(QStringLiteral("Made a third.")))));
    bot().sendText(QStringLiteral("make a third"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Made a third.")));
    ASSERT_TRUE(waitUntil([this] { return !remote->isBusy(); }));
    // The chat still holds the question about the hostile line. Counting from here keeps that one
    // out of the check that no new question came.
    const int before = int(bot().messages().size());
    bot().sendText(QStringLiteral("/undo"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Undone: make a third")));
    EXPECT_FALSE(QFile::exists(newFile + QStringLiteral(".3")));
    EXPECT_TRUE(QFile::exists(newFile + QStringLiteral(".moved")));
    for (qsizetype i = before; i < bot().messages().size(); ++i)
        EXPECT_FALSE(bot().messages()[i].text.startsWith(u"Okay to do this?")) << bot().messages()[i].text.toStdString();
}

// Each answer's Undo button undoes its own request: under the older of two
// answers it takes back the older one; tapped again it says so and undoes
// nothing; /undo still takes back the newer one.
TEST_F(PhoneJobTest, TheUndoButtonUnderAnOlderAnswerUndoesItsOwnRequest)
{
    startLinked();
    // Runs one whole job and returns its answer with the buttons on it. For "first" the file is
    // new.txt.first, and the undo line renames it to new.txt.first.undone. The checks inside are
    // EXPECT because gtest's ASSERT needs a function that returns void, and this one returns a
    // message.
    const auto job = [this](const QString &name) {
        const QString file = newFile + QLatin1Char('.') + name;
        services.server.addStep(standin::Step::on(QStringLiteral("/v1/agent")).kind(QStringLiteral("start"))
                                    .answer(standin::Reply::json(toolStep(Json::array({command(
                                        QStringLiteral("c1"), QStringLiteral("touch '%1'").arg(file),
                                        QStringLiteral("Making ") + name, QStringLiteral("mv '%1' '%1.undone'").arg(file))})))));
        services.server.addStep(standin::Step::on(QStringLiteral("/v1/agent")).kind(QStringLiteral("send"))
                                    .answer(standin::Reply::json(finalStep(QStringLiteral("Made ") + name + u'.'))));
        bot().sendText(QStringLiteral("make ") + name);
        EXPECT_TRUE(waitForMessage(QStringLiteral("Made ") + name + u'.'));
        EXPECT_TRUE(waitUntil([this] { return !remote->isBusy(); }));
        EXPECT_TRUE(QFile::exists(file));
        return *messageStarting(QStringLiteral("Made ") + name);
    };
    const standin::FakeTelegram::Message first = job(QStringLiteral("first"));
    const standin::FakeTelegram::Message second = job(QStringLiteral("second"));
    const QString firstButton = *json::string(first.buttons[0][0], "callback_data");
    // The ids must differ, or a tap under one answer could not be told from a tap under the other.
    EXPECT_NE(firstButton, *json::string(second.buttons[0][0], "callback_data"));

    // By now second is the latest job, so a button that simply undid the last one would take back
    // the wrong file.
    bot().pressButton(firstButton, first.id);
    ASSERT_TRUE(waitForMessage(QStringLiteral("Undone: make first")));
    EXPECT_FALSE(QFile::exists(newFile + QStringLiteral(".first")));
    EXPECT_TRUE(QFile::exists(newFile + QStringLiteral(".second")));

    // The same data is sent again from the copy taken earlier. A spent id must not fall through to
    // the newer undo, so new.txt.second has to survive.
    bot().pressButton(firstButton, first.id);
    ASSERT_TRUE(waitForMessage(QStringLiteral("That can no longer be undone.")));
    EXPECT_TRUE(QFile::exists(newFile + QStringLiteral(".second")));

    // With the first undo gone, the second job's is still there for the command; after it the list
    // is empty.
    bot().sendText(QStringLiteral("/undo"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Undone: make second")));
    EXPECT_FALSE(QFile::exists(newFile + QStringLiteral(".second")));
    bot().sendText(QStringLiteral("/undo"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("There’s nothing to undo.")));
    // The folder outlives the test and the constructor removes just new.txt itself. Some of these
    // names no longer exist by now, and for those remove simply returns false.
    for (const char *name : {".first", ".second", ".first.undone", ".second.undone"})
        QFile::remove(newFile + QLatin1String(name));
}

// A job cut short by a quit (or a crash) is told to the phone at the next
// start, once, whatever its first tries meet: refused twice for its token
// (the start-up's registrations replace each other), it goes again after
// the wait; with Telegram down past its tries, it stays stored and goes at
// the start after. A job that ended is not told.
TEST_F(PhoneJobTest, AJobCutByAQuitIsToldToThePhoneOnce)
{
    struct Case {
        const char *name;
        int status;   // what the relay answers the notice's first sends
        // How many sends in a row are refused; 0 scripts no refusal at all.
        int refusals;
        bool nextStart; // told only at the start after
    };
    // The sends to expect are the refusals plus one that gets through: 1 for the first case, 3 for
    // the second and 4 for the third, where the first start uses up its three tries and the next
    // start sends the fourth.
    const QList<Case> cases{
        {"told at once", 0, 0, false},
        {"its token replaced", 401, 2, false},
        {"Telegram down", 502, 3, true},
    };
    startLinked();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name makes each request different, so the notice of one round can't be
        // mistaken for that of another in the shared chat.
        const QString request = QStringLiteral("delete old.txt, %1").arg(QLatin1String(c.name));
        script(toolStep(Json::array({command(QStringLiteral("c1"), QStringLiteral("rm -f '%1'").arg(oldFile),
                                             QStringLiteral("Deleting old.txt"))})),
               finalStep(QStringLiteral("Deleted old.txt.")));
        bot().sendText(request);
        ASSERT_TRUE(waitForQuestion());
        ASSERT_TRUE(remote->isBusy());
        // Destroying the remote while its question waits plays the quit: the job is under way and
        // has had no chance to end.
        remote.reset();

        const QString told = QStringLiteral("Tarnbolt stopped before it finished: ") + request;
        // Nothing is told at the moment of quitting; the notice belongs to the next start.
        EXPECT_FALSE(chatHas(told));
        if (c.refusals > 0)
            services.server.addStep(standin::Step::on(QStringLiteral("/v1/telegram/send"))
                                        .answer(standin::Reply::json(Json{{"error", "refused"}}, c.status))
                                        .repeat(c.refusals));
        // Without polling: nothing but the notice goes to the relay.
        settings().setValue(TelegramRemote::kEnabledKey, false);
        startRemote();
        // Counts the requests to the relay's send path, refused ones included, over the whole
        // test. That is why a baseline is taken before each round's sends are judged.
        const auto sends = [this] {
            int count = 0;
            for (const standin::RecordedRequest &sent : services.server.requests())
                count += sent.path == u"/v1/telegram/send" ? 1 : 0;
            return count;
        };
        const int sentBefore = sends();
        // The waits between the tries pass, each to its end; a call's own
        // time limit (20 s) does not: moved on while the stand-in was slow to
        // answer, it timed the call out and the notice went twice.
        const auto advancing = [this](const std::function<bool()> &done) {
            // Each time waitUntil looks, the fake clock jumps exactly to the next sleeper's
            // wake-up, provided it is no more than four resend waits away. A longer one, such as a
            // call's time limit, is left alone. With nobody sleeping there is no next wake-up and
            // just the condition is tested.
            return waitUntil([&] {
                const std::optional<std::chrono::milliseconds> next = services.fakeClock().untilNextWake();
                if (next && *next <= TelegramRemote::kResendWait * 4)
                    services.fakeClock().advance(*next);
                return done();
            });
        };
        if (c.nextStart) {
            // Both halves are needed: the refused sends have all been made, and nothing is left
            // queued. Together they show that the remote has given up for this start and is not
            // merely between two tries.
            ASSERT_TRUE(advancing([&] { return sends() - sentBefore == c.refusals && remote->pendingReplies() == 0; }));
            EXPECT_FALSE(chatHas(told));
            // The notice is still stored after the failed tries, which is what lets the next start
            // send it.
            EXPECT_EQ(remote->cutJobs(), QStringList{request});
            remote.reset();
            startRemote();
        }
        ASSERT_TRUE(advancing([&] { return chatHas(told); }));
        // The chat can show the notice slightly before the remote has learnt of the delivery and
        // dropped the job from its store, so this is waited for separately.
        ASSERT_TRUE(waitUntil([this] { return remote->cutJobs().isEmpty(); }));
        EXPECT_EQ(sends() - sentBefore, c.refusals + 1);
        EXPECT_EQ(chat().count(told), 1);
        EXPECT_TRUE(QFile::exists(oldFile));
        // The stored key itself is gone and not left as an empty list.
        EXPECT_FALSE(settings().stringListValue(TelegramRemote::kCutJobsKey));
        // The round ran with polling off. The next one has to receive a text from the phone, so
        // polling is switched on again and a fresh remote must be polling before the loop goes on.
        settings().setValue(TelegramRemote::kEnabledKey, true);
        remote.reset();
        startRemote();
        ASSERT_TRUE(waitUntil([this] { return remote->isPolling(); }));
    }
    // The next start has nothing to tell.
    const int before = int(bot().messages().size());
    // The /stop serves as a probe: its reply is the one message expected after this start, so a
    // notice told a second time would show up in the list.
    bot().sendText(QStringLiteral("/stop"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("I’m not doing anything right now.")));
    EXPECT_EQ(chat().mid(before), QStringList{QStringLiteral("I’m not doing anything right now.")});
}

// While a question waits, a burst of messages, whether it comes in one poll
// or several, and in pages of more than twenty, gets one reply; so do
// further taps of an undo's Undo while its own question waits, and Yes still
// answers the question. After a quiet spell the reply is said again.
TEST_F(PhoneJobTest, ABurstWhileAQuestionWaitsGetsOneReply)
{
    startLinked();
    const QString answerFirst = QStringLiteral("Tap Yes or No above first, or send /stop.");
    // The undo line deletes a file, so tapping Undo raises a question, which is the state this
    // test needs.
    const std::optional<standin::FakeTelegram::Message> answer = makeNewFile(QStringLiteral("rm -f '%1'").arg(newFile));
    ASSERT_TRUE(answer);
    const standin::FakeTelegram::Message made = *answer;
    const QString undoButton = *json::string(made.buttons[0][0], "callback_data");

    // The undo deletes the file: it asks first.
    bot().pressButton(undoButton, made.id);
    const std::optional<standin::FakeTelegram::Message> question = waitForQuestion();
    ASSERT_TRUE(question);
    // Taken after the question has arrived, so what follows in the chat is just the replies to the
    // burst.
    const int before = int(bot().messages().size());
    // A second tap and an /undo while the undo's own question waits are part of the burst too.
    // They must neither start another undo nor spend this one.
    bot().pressButton(undoButton, made.id);
    bot().sendText(QStringLiteral("/undo"));
    qint64 last = 0;
    // One, ten and thirty texts, 41 in all; the thirty don't fit in one page of twenty. Together
    // with the tap and the /undo they may bring one reply.
    for (const int count : {1, 10, 30}) {
        for (int i = 0; i < count; ++i)
            last = bot().sendText(QStringLiteral("are you there? %1").arg(i));
        // The last text's id marks the end of the batch. Waiting for it keeps the batches apart,
        // so they arrive in different polls.
        ASSERT_TRUE(waitHandled(last));
    }
    // An extra reply could still be queued. The queue has to be empty before the list of messages
    // proves there was just one.
    ASSERT_TRUE(waitUntil([this] { return remote->pendingReplies() == 0; }));
    EXPECT_EQ(chat().mid(before), QStringList{answerFirst});

    // Once this much time has passed without a message the burst counts as over, and the next text
    // earns the reply again, which makes two in the list.
    services.fakeClock().advance(TelegramRemote::kBurstQuiet);
    last = bot().sendText(QStringLiteral("hello?"));
    ASSERT_TRUE(waitHandled(last));
    ASSERT_TRUE(waitUntil([this] { return remote->pendingReplies() == 0; }));
    EXPECT_EQ(chat().mid(before), (QStringList{answerFirst, answerFirst}));
    EXPECT_TRUE(QFile::exists(newFile));

    // The first button of the first row is Yes. It still answers the question that was asked
    // before the burst.
    bot().pressButton(*json::string(question->buttons[0][0], "callback_data"), question->id);
    ASSERT_TRUE(waitForMessage(QStringLiteral("Undone: make new.txt")));
    EXPECT_FALSE(QFile::exists(newFile));
    // The repeated tap and /undo must not have been treated as undos of their own, which would
    // have left one of these two messages.
    EXPECT_FALSE(chatHas(QStringLiteral("That can no longer be undone.")));
    EXPECT_FALSE(chatHas(QStringLiteral("There’s nothing to undo.")));
    for (const QString &text : chat())
        EXPECT_FALSE(text.startsWith(u"Too many messages")) << text.toStdString();
}

// Runs the same job twice, declined once by a text and once by silence. The outcome for the file,
// the agent and the progress message has to be the same; the silent case just adds a notice for
// the phone.
TEST_F(PhoneJobTest, ATypedNoOrNoAnswerInTimeDeclinesTheStep)
{
    startLinked();
    const QString remove = QStringLiteral("rm -f '%1'").arg(oldFile);
    struct Case {
        const char *name;
        bool typed; // else no answer until the time-out
        QString notice; // what the phone is told besides the answer
    };
    const QList<Case> cases{
        {"typed no", true, {}},
        {"time-out", false, QStringLiteral("No answer, so I skipped that step.")},
    };
    for (const Case &c : cases) {
        script(toolStep(Json::array({command(QStringLiteral("c1"), remove, QStringLiteral("Deleting old.txt"))})),
               finalStep(QStringLiteral("Left it alone.")));
        // The second round starts with the first round's messages already in the chat, so the
        // count is used to wait for something new.
        const int before = int(bot().messages().size());
        bot().sendText(QStringLiteral("delete old.txt"));
        ASSERT_TRUE(waitUntil([&] { return remote->pendingConfirmId().has_value(); })) << c.name;
        ASSERT_TRUE(waitUntil([&] { return bot().messages().size() > before; })) << c.name;
        // Capitals are accepted as well. For the time-out the fake clock is moved on by the full
        // limit, so the test doesn't really wait.
        if (c.typed)
            bot().sendText(QStringLiteral("NO"));
        else
            services.fakeClock().advance(TelegramRemote::kConfirmTimeout);
        ASSERT_TRUE(waitUntil([&] { return !remote->isBusy(); })) << c.name;
        EXPECT_EQ(firstResultOutput(), kDeclined) << c.name;
        EXPECT_TRUE(QFile::exists(oldFile)) << c.name;
        // The step stays in the progress list but is marked as skipped, so the user can see it was
        // not run.
        EXPECT_EQ(messageStarting(QStringLiteral("Steps"))->text, QStringLiteral("Steps\n• Skipped: Deleting old.txt"))
            << c.name;
        ASSERT_TRUE(waitForMessage(QStringLiteral("Left it alone."))) << c.name;
        if (!c.notice.isEmpty()) {
            EXPECT_TRUE(waitForMessage(c.notice)) << c.name;
        }
        // The declined step was the job's sole one, so nothing was done and there is nothing to
        // undo.
        EXPECT_FALSE(remote->lastUndo()) << c.name;
    }
}

// The phone's commands go through the same rules: an append to a start-up
// file waits for Yes; a listing into a new file in the home folder just runs.
TEST_F(PhoneJobTest, AStartUpFileWaitsForYesAndANewFileDoesNot)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The shell expands ~ from HOME, so both commands work in the temporary folder and not in the
    // real home of whoever runs the tests. It has to stay in scope until the last command has run.
    const test::EnvironmentOverride homeForTheShell("HOME", home.path().toUtf8());
    const QString bashrc = QDir(home.path()).filePath(QStringLiteral(".bashrc"));
    {
        QFile file(bashrc);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me\n");
    }
    startLinked();
    // An append with >> doesn't delete or replace anything, and the text it adds is harmless. It
    // is the target, a file the shell reads at start-up, that makes it ask.
    script(toolStep(Json::array({command(QStringLiteral("c1"), QStringLiteral("echo 'alias ls=true' >> ~/.bashrc"),
                                         QStringLiteral("Adding an alias"))})),
           finalStep(QStringLiteral("Left it alone.")));
    bot().sendText(QStringLiteral("add an alias"));
    ASSERT_TRUE(waitUntil([&] { return remote->pendingConfirmId().has_value(); }));
    bot().sendText(QStringLiteral("NO"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Left it alone.")));
    ASSERT_TRUE(waitUntil([&] { return !remote->isBusy(); }));
    EXPECT_EQ(firstResultOutput(), kDeclined);
    QFile kept(bashrc);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The exact bytes show that the try behind the question didn't leak the alias into the real
    // file.
    EXPECT_EQ(kept.readAll(), QByteArray("keep me\n"));

    // listing.txt doesn't exist yet, so the > overwrites nothing and the command needs no Yes. It
    // also writes to the home folder, which shows that the place alone isn't what makes a step
    // ask.
    script(toolStep(Json::array({command(QStringLiteral("c1"), QStringLiteral("ls -a ~ > ~/listing.txt"),
                                         QStringLiteral("Listing your home"))})),
           finalStep(QStringLiteral("Listed it.")));
    bot().sendText(QStringLiteral("list my home"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Listed it.")));
    // The chat still holds the earlier question about the alias, so the description is made part
    // of the text looked for.
    EXPECT_FALSE(messageStarting(QStringLiteral("Okay to do this?\n\nListing")).has_value());
    QFile listing(QDir(home.path()).filePath(QStringLiteral("listing.txt")));
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
    // Finding .bashrc in the list proves that the command ran, and against the temporary home; ls
    // needs its -a to show a name that begins with a dot.
    EXPECT_TRUE(listing.readAll().contains(".bashrc"));
}

// Stops a job between its steps: c1 has run and c2 is waiting. The undo has to cover just what was
// done, and since undoing deletes a file it goes through the same question as any risky step.
TEST_F(PhoneJobTest, StopEndsTheJobAndUndoAsksBeforeARiskyUndoCommand)
{
    startLinked();
    const QString create = QStringLiteral("touch '%1'").arg(newFile);
    const QString removeNew = QStringLiteral("rm -f '%1'").arg(newFile);
    script(toolStep(Json::array({command(QStringLiteral("c1"), create, QStringLiteral("Making new.txt"), removeNew),
                                 command(QStringLiteral("c2"), QStringLiteral("rm -f '%1'").arg(oldFile),
                                         QStringLiteral("Deleting old.txt"))})),
           finalStep(QStringLiteral("Never sent.")));
    bot().sendText(QStringLiteral("tidy up"));
    ASSERT_TRUE(waitForQuestion());
    // The calls run in order, and the first takes effect without waiting for the answer about the
    // second.
    EXPECT_TRUE(QFile::exists(newFile));

    bot().sendText(QStringLiteral("/stop"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Stopped. Send /undo to put back what I’d done.")));
    ASSERT_TRUE(waitUntil([this] { return !remote->isBusy(); }));
    EXPECT_TRUE(QFile::exists(oldFile));
    // The turn's results never went to the agent.
    EXPECT_TRUE(agentRequests(QStringLiteral("send")).isEmpty());
    ASSERT_TRUE(remote->lastUndo());
    // Holds c1's undo line alone. c2 never ran, so it adds nothing to undo.
    EXPECT_EQ(remote->lastUndo()->command(), removeNew);
    EXPECT_EQ(remote->lastUndo()->description, QStringLiteral("tidy up"));

    // The undo deletes a file: it is put to the phone first, like any risky step.
    const int before = int(bot().messages().size());
    bot().sendText(QStringLiteral("/undo"));
    // The stopped job's question is still in the chat with the same opening words, so the wait
    // asks for a newer message. It also needs the pending id, without which the yes below would
    // find no question to answer.
    ASSERT_TRUE(waitUntil([&] {
        return bot().messages().size() > before && bot().messages().last().text.startsWith(u"Okay to do this?")
            && remote->pendingConfirmId();
    }));
    EXPECT_TRUE(bot().messages().last().text.startsWith(QStringLiteral("Okay to do this?\n\nUndo: tidy up\n\n") + removeNew))
        << bot().messages().last().text.toStdString();
    EXPECT_TRUE(QFile::exists(newFile));
    bot().sendText(QStringLiteral("yes"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Undone: tidy up")));
    EXPECT_FALSE(QFile::exists(newFile));
}

// The Yes/No question a phone /undo asks is stopped by /stop like any other:
// the phone is free again at once and the undo stays for later.
TEST_F(PhoneJobTest, StopDropsTheQuestionAPhoneUndoAsks)
{
    startLinked();
    const QString removeNew = QStringLiteral("rm -f '%1'").arg(newFile);
    ASSERT_TRUE(makeNewFile(removeNew));

    bot().sendText(QStringLiteral("/undo"));
    ASSERT_TRUE(waitForQuestion());
    ASSERT_TRUE(waitUntil([this] { return remote->pendingConfirmId().has_value(); }));
    const int before = int(bot().messages().size());
    bot().sendText(QStringLiteral("/stop"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Okay, dropped it.")));
    EXPECT_FALSE(chatHas(QStringLiteral("I’m not doing anything right now.")));
    // The question is dropped together with the reply, so a late yes has nothing left to confirm.
    EXPECT_FALSE(remote->pendingConfirmId());
    EXPECT_TRUE(QFile::exists(newFile));
    // The undo line's contained try is thrown away before the undo is offered again.
    ASSERT_TRUE(waitUntil([this] { return remote->lastUndo().has_value(); }));
    // Being stopped doesn't use the undo up: the same line is on offer again.
    EXPECT_EQ(remote->lastUndo()->command(), removeNew);

    // The next text is a request again, and nothing more came from the undo.
    services.server.addStep(standin::Step::on(QStringLiteral("/v1/agent")).kind(QStringLiteral("start"))
                                .answer(standin::Reply::json(finalStep(QStringLiteral("Hello there.")))));
    // If the question were still open, this text would get the hint to tap Yes or No. Reaching the
    // agent's start answer shows that the phone is free.
    bot().sendText(QStringLiteral("hello"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Hello there.")));
    EXPECT_FALSE(chatHas(QStringLiteral("Tap Yes or No above first, or send /stop.")));
    EXPECT_FALSE(chatHas(QStringLiteral("I couldn’t undo all of it.")));
    QStringList after = chat().mid(before);
    after.removeAll(QString());
    EXPECT_EQ(after.filter(QStringLiteral("Okay, dropped it.")).size(), 1) << after.join(u'|').toStdString();

    // The undo is still there to ask again.
    bot().sendText(QStringLiteral("/undo"));
    // Waits for the pending id and not for the message text, since the dropped question in the
    // chat begins with the same words.
    ASSERT_TRUE(waitUntil([this] { return remote->pendingConfirmId().has_value(); }));
    bot().sendText(QStringLiteral("yes"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Undone: make new.txt")));
    EXPECT_FALSE(QFile::exists(newFile));
}

// The agent ends its turn with a question. The job is over while the phone thinks, and the tap
// starts a new turn in the same session by way of a reply request.
TEST_F(PhoneJobTest, AQuestionGetsOptionButtonsAndATapAnswersIntoTheSession)
{
    startLinked();
    // The empty string and the number are there to be dropped. Buttons are numbered over the
    // options that remain, so Green, fourth in this list, becomes a:1.
    const Json ask{{"sessionId", "phone-1"},
                   {"step",
                    {{"type", "final"},
                     {"name", "ask_user"},
                     {"args", {{"question", "Which colour?"}, {"options", {"Red", "", 3, "Green"}}}}}}};
    services.server.addStep(standin::Step::on(QStringLiteral("/v1/agent")).kind(QStringLiteral("start"))
                                .answer(standin::Reply::json(ask)));
    services.server.addStep(standin::Step::on(QStringLiteral("/v1/agent")).kind(QStringLiteral("reply"))
                                .answer(standin::Reply::json(finalStep(QStringLiteral("Green it is.")))));
    bot().sendText(QStringLiteral("paint it"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Which colour?")));
    const auto question = messageStarting(QStringLiteral("Which colour?"));
    EXPECT_EQ(question->buttons, Json::parse(R"([[{"text":"Red","callback_data":"a:0"}],)"
                                             R"([{"text":"Green","callback_data":"a:1"}]])"));
    // A question from the agent doesn't keep the remote busy, unlike a Yes or No, during which the
    // job itself is held open.
    ASSERT_TRUE(waitUntil([this] { return !remote->isBusy(); }));
    // An index beyond the options does nothing.
    bot().pressButton(QStringLiteral("a:7"), question->id);
    bot().pressButton(QStringLiteral("a:1"), question->id);
    ASSERT_TRUE(waitForMessage(QStringLiteral("Green it is.")));
    // The tapped option is written into the chat, so the conversation still reads as question and
    // answer.
    EXPECT_TRUE(chatHas(QStringLiteral("→ Green")));
    const QList<standin::RecordedRequest> replies = agentRequests(QStringLiteral("reply"));
    ASSERT_EQ(replies.size(), 1);
    const Json body = replies[0].json().value();
    EXPECT_EQ(json::string(body, "sessionId"), QStringLiteral("phone-1"));
    // The agent gets the option's text. The button's index means nothing to it, because it counts
    // the filtered list.
    EXPECT_EQ(json::string(body, "reply"), QStringLiteral("Green"));
    EXPECT_FALSE(remote->pendingQuestion());
}

TEST_F(PhoneJobTest, AScreenshotIsUploadedAsAPhotoWithNoText)
{
    // The fake replaces the real screen, so the test runs without a display and can later be told
    // to fail.
    platform::SharedOverride<platform::ScreenCapture> capture{std::make_unique<platform::FakeScreenCapture>()};
    startLinked();
    bot().sendText(QStringLiteral("/screenshot"));
    ASSERT_TRUE(waitUntil([this] { return bot().photos().size() == 1; }));
    EXPECT_TRUE(bot().photos()[0].startsWith("\xFF\xD8"));
    const auto calls = bot().calls();
    // The next line reaches back two entries from the end, so there must be at least two.
    ASSERT_GE(calls.size(), 2);
    // The chat action comes directly before the upload, so the phone shows that something is on
    // its way.
    EXPECT_EQ(calls[calls.size() - 2].method, QStringLiteral("sendChatAction"));
    EXPECT_EQ(calls.last().method, QStringLiteral("sendPhoto"));
    EXPECT_TRUE(bot().messages().isEmpty());

    // A capture that fails is told in words.
    static_cast<platform::FakeScreenCapture &>(*capture).failure = QStringLiteral("The screen is locked");
    // /screen is accepted as a shorter form of /screenshot. The user gets a plain sentence, not
    // the error text set above.
    bot().sendText(QStringLiteral("/screen"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("I couldn’t take a screenshot. Is the computer’s screen locked or asleep?")));
    EXPECT_EQ(bot().photos().size(), 1);
}

// Screen control whose first action fails; counts the actions it took.
class FailingScreen final : public ScreenControl {
public:
    // The count is raised before it is compared, so the first call gives 1 and reports a failure,
    // while a second call would give 2 and report success. A later click that slipped through
    // would therefore show both in the count and in its missing error flag.
    QCoro::Task<Result> perform(AgentAPI::ToolCall) override
    {
        ++actions;
        co_return Result{QStringLiteral("The click missed."), std::nullopt, actions == 1};
    }
    void end() override {}
    // Both permissions are reported as granted, so the failure comes from the action itself and
    // not from a missing permission.
    bool captureAccessGranted() const override { return true; }
    bool accessibilityTrusted() const override { return true; }
    int actions = 0;
};

// Puts a listing between the screen actions: after the first click fails, the later clicks must be
// skipped, one of them behind the listing, while the listing itself still runs.
TEST_F(PhoneJobTest, AFailedScreenActionSkipsTheTurnsLaterScreenActionsOnly)
{
    // The shared slot takes ownership on the next line; this raw pointer is kept to read the
    // counter and is valid as long as the fake stays in the slot.
    auto *screen = new FailingScreen;
    std::unique_ptr<ScreenControl> previous = ScreenControl::replaceShared(std::unique_ptr<ScreenControl>(screen));
    startLinked();
    // A template without an id. The copies get c1, c2 and, after the listing c3, c4.
    const Json click{{"name", "computer"}, {"toolset", "computer"}, {"args", {{"action", "left_click"}}}};
    Json calls = Json::array();
    for (const char *id : {"c1", "c2"}) {
        Json call = click;
        call["id"] = id;
        calls.push_back(call);
    }
    calls.push_back(Json{{"id", "c3"}, {"name", "list_directory"},
                         {"args", {{"path", (scratchDir() + QStringLiteral("/phone-job")).toStdString()}}}});
    Json last = click;
    last["id"] = "c4";
    calls.push_back(last);
    script(toolStep(calls), finalStep(QStringLiteral("Could not click it.")));
    bot().sendText(QStringLiteral("click the button"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Could not click it.")));
    EXPECT_EQ(screen->actions, 1);

    const Json results = agentRequests(QStringLiteral("send")).last().json().value()["toolResults"];
    // A skipped call still gets a result, so the agent has one for each call it made, in the same
    // order.
    ASSERT_EQ(results.size(), 4u);
    const QString notRun = QStringLiteral("Not executed: an earlier computer action in this turn failed.");
    EXPECT_EQ(json::string(results[0], "output"), QStringLiteral("The click missed."));
    EXPECT_EQ(results[0].value("isError", false), true);
    // Positions 1 and 3 are c2 and c4, the clicks before and after the listing.
    for (const int skipped : {1, 3}) {
        EXPECT_EQ(json::string(results[skipped], "output"), notRun) << skipped;
        EXPECT_EQ(results[skipped].value("isError", false), true) << skipped;
    }
    EXPECT_NE(json::string(results[2], "output"), notRun);
    // A successful result leaves the flag out instead of sending false.
    EXPECT_FALSE(results[2].contains("isError"));
    const QString lines = messageStarting(QStringLiteral("Steps"))->text;
    // The two lines are the click that was tried and the listing; skipped actions get none.
    EXPECT_EQ(lines.count(u'•'), 2) << lines.toStdString();
    EXPECT_TRUE(lines.endsWith(QStringLiteral("• Checking phone-job"))) << lines.toStdString();
    // Puts the previous screen control back for other tests. The fake is handed back here and
    // destroyed at once, so screen must not be used after this.
    ScreenControl::replaceShared(std::move(previous));
}

// Covers both sides of the window with three requests: the first opens it, the second falls inside
// and becomes a reply, and a later one comes after it has closed and starts a new session with the
// preamble.
TEST_F(PhoneJobTest, ANewRequestContinuesTheSessionOnlyWithinTheFollowUpWindow)
{
    startLinked();
    // The flag sits at the top level of the answer, beside the session id and the step. finalStep
    // doesn't set it, so its plain answers open no window.
    Json first = finalStep(QStringLiteral("Here you go."));
    first["followUp"] = true;
    // Two starts get this answer: the first request, and the one that opens the window for the
    // second time.
    services.server.addStep(standin::Step::on(QStringLiteral("/v1/agent")).kind(QStringLiteral("start"))
                                .answer(standin::Reply::json(first)).repeat(2));
    services.server.addStep(standin::Step::on(QStringLiteral("/v1/agent")).kind(QStringLiteral("reply"))
                                .answer(standin::Reply::json(finalStep(QStringLiteral("And more.")))));
    bot().sendText(QStringLiteral("show me something"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Here you go.")));
    ASSERT_TRUE(waitUntil([this] { return !remote->isBusy(); }));
    ASSERT_TRUE(remote->followUp());

    // Within the window: the same session, the plain text.
    bot().setNow(services.fakeClock().now().toSecsSinceEpoch());
    bot().sendText(QStringLiteral("and more"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("And more.")));
    const QList<standin::RecordedRequest> replies = agentRequests(QStringLiteral("reply"));
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(json::string(replies[0].json().value(), "reply"), QStringLiteral("and more"));
    // "And more." came without the flag, so the window is closed again and the next text starts a
    // session.
    EXPECT_FALSE(remote->followUp());
    ASSERT_TRUE(waitUntil([this] { return !remote->isBusy(); }));

    // The next answer opens a window again; once it has passed, a new session.
    bot().sendText(QStringLiteral("show me something"));
    // "Here you go." is in the chat already, so waiting for that text would succeed at once. The
    // number of start requests tells the second answer from the first.
    ASSERT_TRUE(waitUntil([this] { return agentRequests(QStringLiteral("start")).size() == 2; }));
    ASSERT_TRUE(waitUntil([this] { return !remote->isBusy() && remote->followUp(); }));
    // One second past the window. The phone's messages get their time from the bot's clock, so
    // that clock is moved along with the app's on the next line.
    services.fakeClock().setNow(services.fakeClock().now().addSecs(TelegramRemote::kFollowUpWindow.count() + 1));
    bot().setNow(services.fakeClock().now().toSecsSinceEpoch());
    services.server.addStep(standin::Step::on(QStringLiteral("/v1/agent")).kind(QStringLiteral("start"))
                                .answer(standin::Reply::json(finalStep(QStringLiteral("Fresh start.")))));
    bot().sendText(QStringLiteral("something else"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Fresh start.")));
    // Still the one reply from before: the late text didn't go into the old session.
    EXPECT_EQ(agentRequests(QStringLiteral("reply")).size(), 1);
    EXPECT_EQ(json::string(agentRequests(QStringLiteral("start")).last().json().value(), "instruction"),
              kPreamble + QStringLiteral("\nsomething else"));
}

} // namespace
} // namespace tarnbolt::test
