// The form fill on its own, against a recording sink and page scripts that
// answer from a queue: a page read, answered with the sink's token call,
// written, verified and reported with its next page offered; the user's Stop
// during the answer; the hint outside a browser; when more details are taken;
// and the profile document read (also by a flow that is gone).

#include "tarnbolt/forms/run/FormFillFlow.h"

#include "tarnbolt/forms/FormFillIntent.h"

#include "platform/accessibility/FakeAccessibility.h"
#include "platform/pagescripts/PageScripts.h"
#include "platform/system/ProgramRestart.h"
#include "platform/workspace/Workspace.h"
#include "support/TestSupport.h"
#include "util/Shared.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarnbolt;
using platform::FakePageScripts;
using platform::PageScriptResult;
using platform::SharedOverride;
using tarnbolt::test::waitUntil;

namespace {

// Keeps what the flow set and logs each change by name.
class RecordingSink final : public FormFillSink {
public:
    // Entries are kept in the order the calls arrive, so a test can check both order and silence.
    // The saved answer count and the answer request leave no entry here, so an empty list says
    // nothing about those two.
    QStringList calls;
    // Holds each status in turn, while the field of the latest status is overwritten, so
    // short-lived progress texts can still be checked after the run.
    QStringList statuses;
    bool working = false;
    QString status;
    // Starts non-empty so that an empty prompt afterwards shows the flow cleared it, rather than
    // that nobody touched it.
    QString prompt = QStringLiteral("typed");
    bool results = false;
    std::optional<QString> output;
    std::optional<QString> description;
    int undoCleared = 0;
    std::optional<FormFillReport> report;
    // Starts at 3 for the same reason: a missing count after a fill can only come from the flow
    // resetting it.
    std::optional<int> savedCount = 3;
    std::optional<RunningApplication> captured;
    std::optional<platform::WorkspaceWindow> window;
    std::optional<QString> profile;
    std::optional<QPair<QString, QString>> kept;
    // The answer request: its reply, or a stop pulled while it runs.
    TarnboltResponse reply;
    // Points at the test's own source, because the token handed to the flow and the cancel made
    // here must belong to the same source. Null means no stop is pulled.
    std::optional<platform::CancellationSource> *stopDuringAnswer = nullptr;
    int answerRequests = 0;
    // The questions asked, and the answer each gets.
    QStringList questions;
    bool answerYes = false;

    bool isWorking() const override { return working; }
    void setIsWorking(bool value) override { log(QStringLiteral("working %1").arg(value)); working = value; }
    void setStatus(const QString &text) override
    {
        log("status " + text);
        statuses.append(text);
        status = text;
    }
    void setPrompt(const QString &text) override { log("prompt " + text); prompt = text; }
    bool showResults() const override { return results; }
    void setShowResults(bool value) override { log(QStringLiteral("results %1").arg(value)); results = value; }
    void setCommandOutput(const QString &text) override { log("output"); output = text; }
    void setLastCommandDescription(const std::optional<QString> &text) override
    {
        log("description " + text.value_or(QStringLiteral("-")));
        description = text;
    }
    void clearUndo() override
    {
        log("no undo");
        ++undoCleared;
    }
    const std::optional<FormFillReport> &formFillReport() const override { return report; }
    // Logs that a report was set but not its content, so replacing a report and clearing it look
    // alike in the log. Tests read the stored report to tell them apart.
    void setFormFillReport(const std::optional<FormFillReport> &value) override
    {
        log("report");
        report = value;
    }
    // Left out of the log, so a change of the count does not disturb tests that compare the whole
    // list of calls.
    void setSavedFormAnswerCount(const std::optional<int> &count) override { savedCount = count; }
    std::optional<RunningApplication> capturedApp() const override { return captured; }
    std::optional<platform::WorkspaceWindow> capturedWindow() const override { return window; }
    const std::optional<QString> &profileText() const override { return profile; }
    // Derived from the profile text, so the two getters cannot disagree when a test sets only the
    // text.
    bool hasProfileDocument() const override { return profile.has_value(); }
    void keepProfileDocument(const QString &name, const QString &text) override
    {
        log("profile " + name);
        kept = qMakePair(name, text);
    }
    QCoro::Task<bool> askYesNo(QString question) override
    {
        log("question");
        questions.append(question);
        co_return answerYes;
    }
    // The callback that would take a token is left unnamed and is not invoked, so no real request
    // is made and the prepared reply comes back whatever the flow asked.
    QCoro::Task<TarnboltResponse> withToken(std::function<QCoro::Task<TarnboltResponse>(QString)>) override
    {
        ++answerRequests;
        // Both the pointer and the optional behind it may be empty. The cancel comes before the
        // reply is returned, so the flow resumes holding a usable answer and a cancelled token,
        // and has to notice the token itself.
        if (stopDuringAnswer && *stopDuringAnswer)
            (*stopDuringAnswer)->cancel();
        co_return reply;
    }

private:
    void log(const QString &call) { calls.append(call); }
};

// Builds a page reading with a single text field whose id is 1. The value is inserted without
// escaping, so a quote or backslash in it would break the JSON. A null string gives "value":"", an
// empty field.
QString fieldsJSON(const QString &value)
{
    return QStringLiteral(R"({"f":[{"i":1,"tag":"input","type":"text","name":"name","label":"Full name","value":"%1"}],"x":0})")
        .arg(value);
}

PageScriptResult ok(const QString &text)
{
    return PageScriptResult::success(text);
}

// Member order matters: the flow works on the sink and the scripts, so it is declared last and
// destroyed first. The workspace override comes first and so outlives everything that might ask
// for the shared workspace.
class FormFillFlowSink : public ::testing::Test {
protected:
    SharedOverride<platform::Workspace> workspace{std::make_unique<platform::FakeWorkspace>()};
    platform::FakeAccessibility tree;
    RecordingSink sink;
    FakePageScripts scripts;
    // Held by pointer so that a test can destroy the flow while one of its tasks is still pending.
    std::unique_ptr<FormFillFlow> flow = std::make_unique<FormFillFlow>(sink);

    void SetUp() override
    {
        // The lookup answers 7 for whichever browser it is asked about, the same number the
        // captured Chromium carries below.
        flow->formFiller = std::make_unique<BrowserFormFiller>(scripts, [](const WebBrowser &) { return QList<qint64>{7}; });
        flow->formWaitScale = 0;
        sink.captured = RunningApplication{7, QStringLiteral("Chromium"), QStringLiteral("chromium.desktop")};
        FormFieldAssignment name;
        // Must equal the "i":1 in the field JSON; the id is what ties this value to the "Full
        // name" field.
        name.id = 1;
        name.value = QStringLiteral("Jane Doe");
        sink.reply.action = QStringLiteral("fillForm");
        sink.reply.fields = QList<FormFieldAssignment>{name};
    }
};

TEST_F(FormFillFlowSink, APageIsAnsweredWithTheSinksTokenWrittenVerifiedAndItsNextPageOffered)
{
    // The answers are handed out in this order, one for each script run. Adding, dropping or
    // moving a page read in the flow shifts every later answer to the wrong step, so this list has
    // to change together with it.
    scripts.answers = {
        ok(fieldsJSON(QString())),          // the request's look at the page
        ok(fieldsJSON(QString())),          // the page's reading
        ok(R"({"filled":1,"deferred":[]})"), // the write
        ok(fieldsJSON(QStringLiteral("Jane Doe"))), // the look for follow-up questions
        ok(fieldsJSON(QStringLiteral("Jane Doe"))), // the verification
        ok(QStringLiteral("Continue")),     // the next page's control
    };
    platform::CancellationSource stop;
    const bool taken = test::run(flow->fillRequest(QStringLiteral("fill this form"), stop.token()));

    EXPECT_TRUE(taken);
    // Equals the number of queued answers, so the flow used all of them and ran no further script.
    EXPECT_EQ(scripts.scripts.size(), 6);
    EXPECT_EQ(sink.answerRequests, 1);
    // Only the first four statuses are fixed; what is shown after verifying is left open.
    EXPECT_EQ(sink.statuses.mid(0, 4), (QStringList{QStringLiteral("Reading form..."), QStringLiteral("Writing your answers..."),
                                                    QStringLiteral("Filling form..."), QStringLiteral("Verifying form...")}));
    ASSERT_TRUE(sink.report);
    ASSERT_EQ(sink.report->entries.size(), 1);
    EXPECT_EQ(sink.report->entries[0].label, QStringLiteral("Full name"));
    EXPECT_EQ(sink.report->entries[0].value, QStringLiteral("Jane Doe"));
    EXPECT_EQ(sink.report->entries[0].kind, FormFillReport::Kind::filled);
    EXPECT_EQ(sink.report->nextStep, QStringLiteral("Continue"));
    EXPECT_FALSE(sink.report->hasProfile);
    // The step ends like every fill step: not working, "Fill Form", no undo, the report as output.
    EXPECT_FALSE(sink.working);
    EXPECT_EQ(sink.description, QStringLiteral("Fill Form"));
    EXPECT_EQ(sink.undoCleared, 1);
    EXPECT_TRUE(sink.results);
    // Compared with the report as it stands at the end, so the output must be made from the final
    // report, with the next page already in it.
    EXPECT_EQ(sink.output, sink.report->plainText());
    EXPECT_EQ(sink.prompt, QString());
    EXPECT_EQ(sink.savedCount, std::nullopt);
    ASSERT_TRUE(flow->canContinue());
    // The page count has already moved from the first page to the second, and the first page's
    // answers are kept by field label for the pages that follow.
    EXPECT_EQ(flow->formWizard->page, 2);
    EXPECT_EQ(flow->formWizard->earlierAnswers.value(QStringLiteral("Full name")), QStringLiteral("Jane Doe"));
    EXPECT_EQ(flow->lastFormPrompt, QStringLiteral("fill this form"));
    ASSERT_TRUE(flow->lastFilledForm);
    // Empty because this form was filled through page scripts and not through native accessibility
    // fields.
    EXPECT_FALSE(flow->lastFilledForm->axFields);

    // The user's Stop: the fill cannot go on, the report stays without its next page.
    sink.calls.clear();
    flow->stop();
    EXPECT_FALSE(flow->canContinue());
    ASSERT_TRUE(sink.report);
    EXPECT_FALSE(sink.report->nextStep);
    EXPECT_EQ(sink.report->entries.size(), 1);
    EXPECT_EQ(sink.calls, QStringList{QStringLiteral("report")});
    flow->stop(); // nothing left to stop
    EXPECT_EQ(sink.calls, QStringList{QStringLiteral("report")});
}

// The stop arrives at the latest moment before writing: the page has been read twice and the
// answer is in hand. The flow must check its token after the answer returns, or the prepared value
// would go into the page.
TEST_F(FormFillFlowSink, AStopDuringTheAnswerEndsTheFillWithNothingMoreWrittenOrShown)
{
    scripts.answers = {ok(fieldsJSON(QString())), ok(fieldsJSON(QString()))};
    std::optional<platform::CancellationSource> stop;
    stop.emplace();
    sink.stopDuringAnswer = &stop;
    const bool taken = test::run(flow->fillRequest(QStringLiteral("fill this form"), stop->token()));

    // Still counts as taken although it was stopped. A false here would pass the same request on
    // to the agent after the user had ended it.
    EXPECT_TRUE(taken);
    EXPECT_EQ(scripts.scripts.size(), 2); // read twice, nothing written
    EXPECT_EQ(sink.status, QStringLiteral("Writing your answers..."));
    // Neither a report nor a description is set, so the closing step of a normal fill was not run
    // for the stopped one.
    EXPECT_FALSE(sink.report);
    EXPECT_FALSE(sink.description);
    // The stopped fill leaves the fill state to the road's stop (a new
    // request may own it by then); that stop ends it.
    flow->stop();
    EXPECT_FALSE(flow->canContinue());
    EXPECT_FALSE(sink.report);
}

TEST_F(FormFillFlowSink, PagesWithoutFieldsAndOtherRequestsAreLeftToTheAgent)
{
    // The number of scripts run shows where the flow gave up: 1 means it looked at the page and
    // found no fields, 0 means the text alone settled it before the page was touched.
    struct Case {
        const char *text;
        QList<PageScriptResult> page;
        int scriptsRun;
    };
    const QList<Case> cases = {
        {"fill this form", {ok(R"({"f":[],"x":0})")}, 1},
        {"what is the weather", {}, 0},
    };
    for (const Case &c : cases) {
        // A fresh fake for each case makes its script count start at zero and leaves no answer
        // over from the case before.
        FakePageScripts pageScripts;
        pageScripts.answers = c.page;
        flow->formFiller = std::make_unique<BrowserFormFiller>(pageScripts, [](const WebBrowser &) { return QList<qint64>{7}; });
        // No native fields either.
        flow->axFiller = std::make_unique<AXFormFiller>(QStringList{}, AXFormFiller::Desktop{&tree});
        sink.calls.clear();
        EXPECT_FALSE(test::run(flow->fillRequest(QString::fromLatin1(c.text), {}))) << c.text;
        EXPECT_EQ(pageScripts.scripts.size(), c.scriptsRun) << c.text;
        // A declined request must leave the sink untouched, without even a passing "Reading
        // form..." status, because the agent handles it next.
        EXPECT_TRUE(sink.calls.isEmpty()) << c.text;
        EXPECT_FALSE(flow->canContinue());
    }
}

// The page scripts cannot reach the page and the desktop's switch is off:
// the switch goes on; Chromium is offered a restart with form filling on
// (No leaves it), any other program is to be restarted by the user.
TEST_F(FormFillFlowSink, WithAccessibilityOffTheSwitchGoesOnAndChromiumIsOfferedARestart)
{
    // Replaces the shared restarter for this test only. The cast reaches the fake's own members,
    // the commands it knows and the restarts it was asked for.
    SharedOverride<platform::ProgramRestart> restarts{std::make_unique<platform::FakeProgramRestart>()};
    auto &restart = static_cast<platform::FakeProgramRestart &>(*restarts);
    // The page address among the arguments is there to be dropped: it tells a restart that
    // restores the session from one that simply repeats the old command line.
    const platform::StartedCommand started{QStringLiteral("/usr/lib/chromium/chromium"),
                                           {QStringLiteral("--no-sandbox"), QStringLiteral("--user-data-dir=/p"),
                                            QStringLiteral("http://127.0.0.1/form.html")},
                                           {QStringLiteral("HOME=/root")},
                                           QStringLiteral("/root")};
    // Keyed by 7, the captured application's number, so the flow can look up how that very process
    // was started.
    restart.commands = {{7, started}};
    scripts.answers = {PageScriptResult::failure(PageScriptResult::Status::noListener)};
    tree.trusted = false;
    flow->axFiller = std::make_unique<AXFormFiller>(QStringList{}, AXFormFiller::Desktop{&tree});
    sink.window = platform::WorkspaceWindow{5, 7, true, QRect(0, 0, 800, 600), QStringLiteral("Form - Chromium")};

    EXPECT_TRUE(test::run(flow->fillRequest(QStringLiteral("fill this form"), {})));
    EXPECT_TRUE(tree.trusted);
    EXPECT_EQ(sink.questions, QStringList{QStringLiteral("Chromium shows its pages to Tarnbolt only when started with form "
                                                         "filling on. Restart Chromium now? Your tabs come back.")});
    // No: nothing restarts, and the request ends saying so.
    EXPECT_TRUE(restart.restarts.isEmpty());
    EXPECT_EQ(sink.status, QStringLiteral("Left as it is"));
    EXPECT_EQ(sink.output, QStringLiteral("Chromium shows its pages to Tarnbolt only when started with form filling on. It "
                                          "was left as it is."));
    EXPECT_TRUE(sink.results);
    EXPECT_FALSE(sink.working);
    // With no page reading there is nothing to answer, so no answer may be requested.
    EXPECT_EQ(sink.answerRequests, 0);
    EXPECT_FALSE(flow->canContinue());

    // Yes: the same command with its pages left out, form filling on and
    // its session restored; a browser that does not end is named.
    scripts.answers = {PageScriptResult::failure(PageScriptResult::Status::noListener)};
    sink.answerYes = true;
    EXPECT_TRUE(test::run(flow->fillRequest(QStringLiteral("fill this form"), {})));
    ASSERT_EQ(restart.restarts.size(), 1);
    EXPECT_EQ(restart.restarts[0].pid, 7);
    platform::StartedCommand restarted = started;
    restarted.arguments = {QStringLiteral("--no-sandbox"), QStringLiteral("--user-data-dir=/p"),
                           QStringLiteral("--force-renderer-accessibility"), QStringLiteral("--restore-last-session")};
    EXPECT_EQ(restart.restarts[0].command, restarted);
    EXPECT_EQ(sink.status, QStringLiteral("Couldn't restart Chromium"));
    EXPECT_FALSE(sink.working);

    // Any other program keeps the plain hint.
    tree.trusted = false;
    sink.questions.clear();
    sink.captured = RunningApplication{7, QStringLiteral("Firefox"), QStringLiteral("firefox-esr.desktop")};
    EXPECT_TRUE(test::run(flow->fillRequest(QStringLiteral("fill this form"), {})));
    EXPECT_TRUE(tree.trusted);
    EXPECT_TRUE(sink.questions.isEmpty());
    EXPECT_EQ(sink.output, QStringLiteral("Accessibility is now on. Restart Firefox so Tarnbolt can see this page, then ask again."));

    // A request that is no fill is left alone.
    tree.trusted = false;
    EXPECT_FALSE(test::run(flow->fillRequest(QStringLiteral("what is the weather"), {})));
    // Still off: the text is judged before the desktop's switch is touched, so an ordinary
    // question does not change a system setting.
    EXPECT_FALSE(tree.trusted);
}

// The quick action is an explicit click with no agent behind it to fall back on, so it gets a hint
// even in a text editor. The same wish typed as text is declined there and leaves the sink silent.
TEST_F(FormFillFlowSink, OutsideABrowserOnlyTheQuickActionAnswersWithAHint)
{
    const QString quick = FormFillIntent::kQuickActionPrompt;
    struct Case {
        QString text;
        std::optional<QString> profile;
        bool taken;
        bool tip;
    };
    // The tip about attaching a CV depends on the profile alone: the quick action without one
    // shows it, the same action with "cv" stored does not.
    const QList<Case> cases = {
        {quick, std::nullopt, true, true},
        {quick, QStringLiteral("cv"), true, false},
        {QStringLiteral("fill this form"), std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        // Each case has its own sink and flow, so the empty call list expected of a declined
        // request cannot be spoiled by an earlier case.
        RecordingSink editorSink;
        editorSink.captured = RunningApplication{9, QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor.desktop")};
        editorSink.profile = c.profile;
        FormFillFlow editorFlow(editorSink);
        const QString text = c.text;
        EXPECT_EQ(test::run(editorFlow.fillRequest(text, {})), c.taken) << text.toStdString();
        if (!c.taken) {
            EXPECT_TRUE(editorSink.calls.isEmpty());
            continue;
        }
        EXPECT_EQ(editorSink.status, QStringLiteral("Open the form in your browser"));
        ASSERT_TRUE(editorSink.output);
        EXPECT_TRUE(editorSink.output->startsWith(QStringLiteral("Tarnbolt can't fill forms in Text Editor yet. ")));
        EXPECT_EQ(editorSink.output->contains(QStringLiteral("Tip: attach your CV")), c.tip);
        EXPECT_EQ(editorSink.description, QStringLiteral("Fill Form"));
        EXPECT_TRUE(editorSink.results);
        EXPECT_FALSE(editorSink.working);
    }
}

TEST_F(FormFillFlowSink, MoreDetailsAreTakenOnlyForTheShownReportOfTheFormFilledLast)
{
    // Two reports that differ in one entry: the first has only a filled field, the second adds an
    // Email without a value that waits for the user.
    FormFillReport done;
    done.entries = {{1, QStringLiteral("Name"), QStringLiteral("Jane"), FormFillReport::Kind::filled}};
    FormFillReport open = done;
    open.entries.append({2, QStringLiteral("Email"), std::nullopt, FormFillReport::Kind::needsYou});
    struct Case {
        const char *name;
        bool results;
        bool working;
        std::optional<FormFillReport> report;
        bool filledBefore;
        QString text;
        bool takes;
    };
    // The address is accepted in the third row, so where it is refused further down, the cause is
    // the hidden results, the running work, the missing report or the missing form, not the text.
    // "thanks" is refused although all those conditions hold, and a repeated fill request is
    // refused because it starts a new fill.
    const QList<Case> cases = {
        {"a field needs the user", true, false, open, true, QStringLiteral("use my other one"), true},
        {"a number", true, false, done, true, QStringLiteral("my phone is 555 0100"), true},
        {"an address", true, false, done, true, QStringLiteral("jane@example.com"), true},
        {"plain chat", true, false, done, true, QStringLiteral("thanks"), false},
        {"a fill request again", true, false, open, true, QStringLiteral("fill this form"), false},
        {"results hidden", false, false, open, true, QStringLiteral("jane@example.com"), false},
        {"something runs", true, true, open, true, QStringLiteral("jane@example.com"), false},
        {"no report", true, false, std::nullopt, true, QStringLiteral("jane@example.com"), false},
        {"no form filled", true, false, open, false, QStringLiteral("jane@example.com"), false},
    };
    for (const Case &c : cases) {
        sink.results = c.results;
        sink.working = c.working;
        sink.report = c.report;
        // Cleared for every row, because the flow is shared by the whole loop and would otherwise
        // carry the last form into the row that must have none.
        flow->lastFilledForm.reset();
        flow->lastFormPrompt.reset();
        if (c.filledBefore) {
            // The dereference relies on "chromium.desktop" being a browser the lookup knows.
            flow->lastFilledForm = FilledForm{*WebBrowser::from(QStringLiteral("chromium.desktop")), std::nullopt, std::nullopt};
            flow->lastFormPrompt = QStringLiteral("fill this form");
        }
        EXPECT_EQ(flow->takesDetails(c.text), c.takes) << c.name;
    }
}

TEST_F(FormFillFlowSink, TheProfileDocumentKeepsItsFirstCharactersAndAFailureIsTheStatus)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cv.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Puts the cut exactly at the limit: a single b in the kept text would mean it was cut too
    // late, a missing a that it was cut too early. The letters are ASCII, so bytes and characters
    // count the same.
    file.write(QByteArray(FormFillFlow::kProfileDocumentCharacters, 'a') + QByteArray(500, 'b'));
    // Closing flushes the buffered bytes to disk before the flow reads the file.
    file.close();

    test::run(flow->attachDocument(path));
    ASSERT_TRUE(sink.kept);
    EXPECT_EQ(sink.kept->first, QStringLiteral("cv.txt"));
    EXPECT_EQ(sink.kept->second, QString(FormFillFlow::kProfileDocumentCharacters, QLatin1Char('a')));
    EXPECT_EQ(sink.status, QStringLiteral("Attached cv.txt"));
    // The success status has to be the last call, after the document has been handed to the sink,
    // so the user is not told of an attachment that is not kept yet.
    EXPECT_EQ(sink.calls.last(), QStringLiteral("status Attached cv.txt"));

    // Without this the document kept by the successful read would still be there and hide what the
    // failed one did.
    sink.kept.reset();
    test::run(flow->attachDocument(dir.filePath(QStringLiteral("missing.txt"))));
    EXPECT_FALSE(sink.kept);
    EXPECT_FALSE(sink.status.isEmpty());
    EXPECT_NE(sink.status, QStringLiteral("Attached missing.txt"));

    // A flow that is gone before the document is read keeps nothing. The
    // document is a pipe, so the reading waits until the flow is gone (a
    // small file may be read before the call even returns).
    sink.calls.clear();
    const QString pipe = dir.filePath(QStringLiteral("cv-pipe.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The task is held rather than run, so the reading is under way but cannot finish: nothing has
    // opened the pipe for writing yet.
    auto reading = flow->attachDocument(pipe);
    flow.reset();
    QFile writer(pipe);
    // Opening a pipe for writing blocks until a reader has it open, so this line also waits for
    // the reading to reach the file. That works only because the reading happens away from this
    // thread.
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.write("a CV");
    // Closing the only writer gives the reader its end of file; until then it would go on waiting
    // for more text.
    writer.close();
    // Drives the task to its end after the flow is destroyed. Its remaining steps must notice that
    // and touch neither the flow nor the sink, so not even a status appears.
    test::run(std::move(reading));
    EXPECT_FALSE(sink.kept);
    EXPECT_TRUE(sink.calls.isEmpty());
}

} // namespace
