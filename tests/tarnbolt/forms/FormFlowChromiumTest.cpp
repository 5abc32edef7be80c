// Form fills through the model, as the user starts them, against the
// backend stand-in and a real page in a headless Chromium: the requests the
// fill sends, the pages it fills and advances, and what it reports.

#include "ChromiumFormFill.h"

#include "tarnbolt/backend/AgentTransport.h"
#include "tarnbolt/forms/FormAnswerRequest.h"
#include "tarnbolt/forms/FormMemory.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tools/backend-standin/FormAnswers.h"

#include "support/StandinFixture.h"
#include "support/TestSupport.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::standin;
using namespace std::chrono_literals;

namespace {

// Drives form fills end to end: a prompt goes into the model, scripted backend replies come back,
// and the tests then compare the requests sent, the field values in a headless Chromium page, and
// the model's status, output and report. Replies are queued before the prompt is submitted, and
// the page is opened first, because a fill reads the page that is showing. Fills run
// asynchronously, so tests wait for the model to be idle and for a condition to hold before they
// check anything. SetUp points the model at the test browser as the captured application; a test
// can replace that session.
class FormFlow : public test::ChromiumSuite<>, protected test::StandinServices {
protected:
    // An assertion that fails here ends the set-up and the test body is not run, so a browser that
    // did not start gives its start error instead of long waits. The captured session carries the
    // real process id of the test browser, the same id the frame test passes to the browser
    // scripts.
    void SetUp() override
    {
        ASSERT_TRUE(browser->isRunning()) << browser->startError().toStdString();
        server.setLogRequests(qEnvironmentVariableIsSet("TARNBOLT_TEST_LOG"));
        fillFormsInBrowser(model);
        AccessibilitySession session;
        session.app = RunningApplication{browser->pid(), QStringLiteral("Chromium"), QStringLiteral("org.chromium.Chromium")};
        model.capturedSession = session;
    }
    // Closes every tab that open() recorded, so no page of this test is left showing when another
    // test opens its own.
    void TearDown() override
    {
        for (const QString &tab : tabs)
            browser->closeTab(tab);
    }

    // The tab id is kept for TearDown. The page name is put in last and unescaped, so it may carry
    // a query, as in "form.html?otherhost=localhost&other=8080".
    void open(const QString &page)
    {
        tabs.append(browser->openTab(QStringLiteral("http://127.0.0.1:%1/%2").arg(pages->port()).arg(page)));
    }
    QString page(const QString &expression) { return browser->evaluate(expression); }
    // The id goes into the script as it stands, so it must hold no quote. The field is read from
    // the live page, which makes this a check on what was really written and not on what the model
    // reports.
    QString value(const char *id) { return page(QStringLiteral("document.getElementById('%1').value").arg(id)); }

    void submit(const QString &text)
    {
        // As the composer does, without its daily activity ping.
        model.setPrompt(text);
        model.run();
    }
    // Waits until nothing runs and the condition holds.
    bool settled(const std::function<bool()> &condition)
    {
        // The condition is evaluated only while the model is idle, because && stops at the first
        // false operand. It may already hold from an earlier fill, so a test that runs several
        // fills needs a condition that only the new one can meet.
        return test::waitUntil([&] { return !model.isWorking() && condition(); }, 120s);
    }
    // Returns the matching requests in the order the server lists them, so index 1 is the second
    // request to that path. Callers that index the list rely on enough requests having been sent
    // by then.
    QList<RecordedRequest> requestsTo(const QString &path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : server.requests()) {
            if (request.path == path)
                found.append(request);
        }
        return found;
    }
    // Looks an entry up by its report id and gives nullptr when there is none, so callers assert
    // on the pointer before they read through it. The report itself must exist: the optional is
    // dereferenced without a check.
    const FormFillReport::Entry *entry(int id) const
    {
        for (const FormFillReport::Entry &e : model.formFillReport()->entries) {
            if (e.id == id)
                return &e;
        }
        return nullptr;
    }

    TarnboltModel model;
    QStringList tabs;
};

// The action is JSON inside JSON: it is dumped to text and stored as the string under "content".
// The reader therefore has to parse twice, first the reply and then the text in it.
Json generateAnswer(const Json &fields)
{
    return Json{{"content", json::dump(Json{{"action", "fillForm"}, {"fields", fields}}).toStdString()}};
}

} // namespace

TEST_F(FormFlow, TheAnswerRequestCarriesTheRulesTheFieldsAndRegistersAgainAfter401)
{
    // The lambda is called on the spot, only to build a scenario with one setting changed. With
    // token checks on, the token set below is refused.
    server.setScenario([] {
        Scenario scenario;
        scenario.checkToken = true;
        return scenario;
    }());
    // One step is enough for two generate requests: the refused one does not use it up, so it is
    // still there for the repeat after registration. The ids 0, 1 and 2 are the numbers the fields
    // have in the request.
    server.addStep(Step::on("/v1/generate").answer(Reply::json(generateAnswer(
        Json::array({Json{{"id", 0}, {"value", "Jane"}}, Json{{"id", 1}, {"value", "Doe"}},
                     Json{{"id", 2}, {"value", "jane@example.com"}}})))));
    model.setWalletToken(QStringLiteral("a token the backend no longer knows"));
    model.profileDocumentText = QStringLiteral("Jane Doe, engineer");
    open(QStringLiteral("multipage.html"));

    submit(QStringLiteral("Fill this form"));
    ASSERT_TRUE(settled([&] { return model.formFillReport().has_value(); })) << model.status().toStdString();

    QStringList paths;
    for (const RecordedRequest &request : server.requests())
        paths.append(request.path);
    // The whole list is compared, so an extra registration or a third attempt would fail here too.
    EXPECT_EQ(paths, QStringList({"/v1/generate", "/v1/register", "/v1/generate"}));
    const QList<RecordedRequest> generated = requestsTo(QStringLiteral("/v1/generate"));
    // Asserted and not just expected, because the lines below index both requests.
    ASSERT_EQ(generated.size(), 2);
    // The repeat must be the same request byte for byte: registering again changes nothing in the
    // body.
    EXPECT_EQ(generated[0].body, generated[1].body);
    const Json body = generated[1].json().value_or(Json());
    EXPECT_EQ(json::string(body, "instruction"), QStringLiteral("Fill this form\n\n") + FormAnswerRequest::rulesText());
    // The full text is compared, so the order of the blocks matters: fields, then profile, then
    // account name. The account name is asked for at run time because it differs from machine to
    // machine.
    EXPECT_EQ(json::string(body, "screenContext"),
              QStringLiteral("FORM FIELDS (Chromium):\n"
                             "#0 [text] First name (required)\n"
                             "#1 [text] Last name (required)\n"
                             "#2 [email] Email (required)\n\n"
                             "USER PROFILE / CV:\nJane Doe, engineer\n\n"
                             "COMPUTER ACCOUNT NAME (a hint only; the CV wins if they differ): ")
                  + AgentAPI::fullUserName());

    EXPECT_EQ(value("first"), "Jane");
    EXPECT_EQ(value("email"), "jane@example.com");
    EXPECT_EQ(model.status(), "Done - filled 3 fields");
    // The prompt asked for one form and not for all pages, so the fill stops after page 1 and
    // reports the label of the button that would lead on.
    EXPECT_EQ(model.formFillReport()->nextStep, QStringLiteral("Next"));
    EXPECT_EQ(model.formFillReport()->setupTip, std::nullopt);
    // The output is a label line and a value line for each field, with a blank line between
    // fields. The "(required)" mark that the request carries is not shown here.
    EXPECT_EQ(model.commandOutput(), "First name\nJane\n\nLast name\nDoe\n\nEmail\njane@example.com");
    EXPECT_TRUE(model.showResults());
    EXPECT_EQ(model.lastCommandDescription(), QStringLiteral("Fill Form"));
}

TEST_F(FormFlow, TwelvePagesFillTenByThemselvesThenOneAtATime)
{
    // The reply is worked out from each request by formAnswersReply, and the step repeats, so this
    // one step serves every page however many requests come.
    server.addStep(Step::on("/v1/generate").repeat().answer([] {
        Reply reply;
        reply.computed = &formAnswersReply;
        return reply;
    }()));
    open(QStringLiteral("multipage.html"));

    submit(QStringLiteral("Fill in all pages of this application"));
    // Waiting for the next step as well as the report makes sure the run has come to its pause and
    // has a page left to offer.
    ASSERT_TRUE(settled([&] { return model.formFillReport() && model.formFillReport()->nextStep; }))
        << model.status().toStdString();
    const FormFillReport &report = *model.formFillReport();
    EXPECT_EQ(report.pages, 10);
    EXPECT_EQ(report.nextStep, QStringLiteral("Next"));
    // The status counts the fields of the last page only, not the whole run: on page 10 these are
    // "before" and "when", which the first one reveals.
    EXPECT_EQ(model.status(), "Done - filled 2 fields on page 10");

    // What the pages show.
    EXPECT_EQ(value("first"), "Jane");
    EXPECT_EQ(value("last"), "Doe");
    EXPECT_EQ(value("email"), "jane.doe@example.com");
    EXPECT_EQ(value("city"), "Lisbon");
    EXPECT_EQ(value("country"), "Spain");
    EXPECT_EQ(value("start"), "2027-01-15");
    EXPECT_EQ(value("years"), "5");
    // The helper hands back text, so the script turns the boolean into a string before it is
    // compared.
    EXPECT_EQ(page("String(document.querySelector('input[name=relocate][value=yes]').checked)"), "true");
    EXPECT_EQ(page("String(document.getElementById('terms').checked)"), "true");
    EXPECT_TRUE(value("letter").contains("[portfolio link]"));
    EXPECT_EQ(value("before"), "Yes");
    EXPECT_EQ(value("when"), "Sample answer"); // revealed by the answer above: the follow-up pass
    // Paused on page 10, with the Next press left for the user.
    EXPECT_EQ(page("document.querySelector('section:not([hidden])').dataset.step"), "10");

    // One request per page and one for the follow-up question.
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/generate")).size(), 11);
    // Index 1 is the request for page 2, the first that can carry answers from an earlier page.
    // The block lists them by label in alphabetical order, so Email comes before First name
    // although the page asks for it last.
    const Json page2 = requestsTo(QStringLiteral("/v1/generate"))[1].json().value_or(Json());
    EXPECT_TRUE(json::string(page2, "screenContext")->contains(
        "ALREADY FILLED ON THIS FORM (keep new answers consistent with these):\nEmail: jane.doe@example.com\n"
        "First name: Jane\nLast name: Doe\n\n"));

    // The report: entries by page and field, in page order.
    ASSERT_NE(entry(100000), nullptr);
    // An entry id is the page number times 100000 plus the field id: 100000 is page 1, field 0;
    // 800000 is page 8, field 0; 1000001 is page 10, field 1. Field ids start again on each page,
    // so the page part keeps the entries apart.
    EXPECT_EQ(entry(100000)->label, "First name");
    EXPECT_EQ(entry(100000)->kind, FormFillReport::Kind::filled);
    ASSERT_NE(entry(600000), nullptr);
    EXPECT_EQ(entry(600000)->value, QStringLiteral("Selected"));
    ASSERT_NE(entry(800000), nullptr);
    EXPECT_EQ(entry(800000)->kind, FormFillReport::Kind::drafted);
    ASSERT_NE(entry(1000001), nullptr);
    EXPECT_EQ(entry(1000001)->label, "When did you work here?");
    EXPECT_EQ(model.formFillReport()->count(FormFillReport::Kind::drafted), 1);
    EXPECT_FALSE(model.formNeedsYou());
    EXPECT_FALSE(model.formFlow().earlierPageAnswers.isEmpty());

    // Past page 10 every page waits for "Next page"; the answers of the page
    // left behind are remembered then, the sensitive ones never.
    model.continueFormFill();
    // The page count tells this report from the one before, which had a next step as well. Without
    // it the wait could end on the old report.
    ASSERT_TRUE(settled([&] { return model.formFillReport()->pages == 11 && model.formFillReport()->nextStep; }))
        << model.status().toStdString();
    EXPECT_EQ(value("notice"), "Sample answer");
    QStringList remembered;
    for (const FormMemory::Answer &answer : FormMemory::shared().answers())
        remembered.append(answer.question);
    // Both questions are on page 10, which the step to page 11 has just left.
    EXPECT_TRUE(remembered.contains("When did you work here?"));
    EXPECT_TRUE(remembered.contains("Have you worked here before?"));

    model.continueFormFill();
    ASSERT_TRUE(settled([&] { return model.formFillReport()->pages == 12; })) << model.status().toStdString();
    EXPECT_EQ(value("salary"), "Sample answer");
    EXPECT_EQ(model.status(), "Done - filled 1 field on page 12");
    // Page 12 is the last one, so there is no button to offer and the wizard state is dropped.
    EXPECT_EQ(model.formFillReport()->nextStep, std::nullopt);
    EXPECT_FALSE(model.formFlow().formWizard.has_value());
    remembered.clear();
    for (const FormMemory::Answer &answer : FormMemory::shared().answers())
        remembered.append(answer.question);
    // The notice period was answered on page 11 and is stored once the fill has moved on from
    // there. The PIN question must be missing from the memory even though the pages around it are
    // remembered.
    EXPECT_TRUE(remembered.contains("Notice period"));
    EXPECT_FALSE(remembered.contains("Your PIN code"));
}

TEST_F(FormFlow, DetailsAfterAFillRefillTheFormAndOtherTextsGoOn)
{
    // The first reply leaves out field 2, the required email, so the fill ends with one entry that
    // needs the user. The second reply holds only that field, as an answer to the details given
    // later.
    server.addStep(Step::on("/v1/generate").answer(Reply::json(generateAnswer(
        Json::array({Json{{"id", 0}, {"value", "Jane"}}, Json{{"id", 1}, {"value", "Doe"}}})))));
    server.addStep(Step::on("/v1/generate").answer(Reply::json(generateAnswer(
        Json::array({Json{{"id", 2}, {"value", "jd@example.org"}}})))));
    open(QStringLiteral("multipage.html"));

    submit(QStringLiteral("complete this application"));
    ASSERT_TRUE(settled([&] { return model.formFillReport().has_value(); })) << model.status().toStdString();
    EXPECT_TRUE(model.formNeedsYou()); // the email is left for the user
    EXPECT_EQ(model.formFillReport()->count(FormFillReport::Kind::needsYou), 1);

    // This text does not ask for a fill. It is taken as more details because the fill before it
    // still waits for the user.
    submit(QStringLiteral("my email is jd@example.org"));
    // The first fill has already left a report, so its presence would prove nothing. The value in
    // the page can only come from the second fill.
    ASSERT_TRUE(settled([&] { return value("email") == "jd@example.org"; })) << model.status().toStdString();
    const Json second = requestsTo(QStringLiteral("/v1/generate"))[1].json().value_or(Json());
    // The new instruction keeps the first prompt at its head, then adds the details, then the
    // rules, so the backend sees the original request again.
    EXPECT_TRUE(json::string(second, "instruction")
                    ->startsWith("complete this application\n\nMORE DETAILS FROM THE USER (use them for fields that are "
                                 "still empty or need the user, or to change what they say should change; keep every "
                                 "other answer already on the form): my email is jd@example.org\n\nFORM FILLING RULES"));
    // The second reply has no answer for this field, and the value from the first fill must stay.
    EXPECT_EQ(value("first"), "Jane");
    EXPECT_FALSE(model.formNeedsYou());
}

TEST_F(FormFlow, StopAfterNextPageEndsTheFillAndItsAnswerChangesNothing)
{
    server.addStep(Step::on("/v1/generate").answer(Reply::json(generateAnswer(Json::array(
        {Json{{"id", 0}, {"value", "Jane"}}, Json{{"id", 1}, {"value", "Doe"}}, Json{{"id", 2}, {"value", "jd@example.org"}}})))));
    // The reply for page 2 is held by the server until releaseHeld() is called. That gives the
    // test a moment when the request is out and the answer is not yet back.
    server.addStep(Step::on("/v1/generate").answer(Reply::json(generateAnswer(Json::array(
        {Json{{"id", 0}, {"value", "+351 555 0100"}}, Json{{"id", 1}, {"value", "Lisbon"}}}))).held()));
    open(QStringLiteral("multipage.html"));
    submit(QStringLiteral("Fill this form"));
    ASSERT_TRUE(settled([&] { return model.formFillReport() && model.formFillReport()->nextStep; }))
        << model.status().toStdString();

    // "Next page": page 2 shows and its answer is on the way when the user stops.
    model.continueFormFill();
    // settled() cannot be used here: the fill is still working while its reply is held. The second
    // request arriving is the sign that page 2 is being handled.
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo(QStringLiteral("/v1/generate")).size() == 2; }, 120s))
        << model.status().toStdString();
    ASSERT_TRUE(model.isWorking());
    model.stopRequest();
    EXPECT_FALSE(model.isWorking());
    EXPECT_EQ(model.status(), TarnboltModel::kStoppedStatus);
    // Stopping drops the wizard, so the report no longer offers a next step. It still counts one
    // page, because page 2 was shown but never filled.
    EXPECT_FALSE(model.formFlow().formWizard.has_value());
    ASSERT_TRUE(model.formFillReport().has_value());
    EXPECT_EQ(model.formFillReport()->nextStep, std::nullopt);
    EXPECT_EQ(model.formFillReport()->pages, 1);

    server.releaseHeld();
    // This waits for something that must not happen, so a passing run takes the full three
    // seconds. Any sign of the late answer ends it early and fails: a filled field, work starting
    // again, a changed status or a third request.
    EXPECT_FALSE(test::waitUntil([&] {
        return !value("phone").isEmpty() || !value("city").isEmpty() || model.isWorking()
            || model.status() != TarnboltModel::kStoppedStatus || requestsTo(QStringLiteral("/v1/generate")).size() > 2;
    }, 3s)) << model.status().toStdString();
    EXPECT_EQ(model.formFillReport()->pages, 1);
    // Nothing is left to continue.
    model.continueFormFill();
    // With the wizard gone, continuing must not start any work.
    EXPECT_FALSE(model.isWorking());
}

// The page holds a frame of another site, in a process of its own: its field
// is offered with the page's, filled where it is and reported as the page's
// fields are, and nothing is named as out of reach.
TEST_F(FormFlow, APartOfThePageFromAnotherSiteIsFilledAndReportedAsThePageIs)
{
    // Field 1000 is the first field of the frame: its number lies far above those of the page, so
    // one flat list of answers can address both.
    server.addStep(Step::on("/v1/generate").answer(Reply::json(generateAnswer(
        Json::array({Json{{"id", 0}, {"value", "Jane"}}, Json{{"id", 1000}, {"value", "R-77"}}})))));
    // The frame comes from another site: localhost, on a port of its own.
    test::FixtureServer otherSite(QStringLiteral(TARNBOLT_FORM_FIXTURES));
    open(QStringLiteral("form.html?otherhost=localhost&other=%1").arg(otherSite.port()));

    submit(QStringLiteral("Fill this form"));
    ASSERT_TRUE(settled([&] { return model.formFillReport().has_value(); })) << model.status().toStdString();
    ASSERT_EQ(requestsTo(QStringLiteral("/v1/generate")).size(), 1);
    EXPECT_TRUE(requestsTo(QStringLiteral("/v1/generate")).first().body.contains("#1000 [text] Reference number"))
        << requestsTo(QStringLiteral("/v1/generate")).first().body.toStdString();
    EXPECT_EQ(value("first"), "Jane");
    // A script in the page cannot read the document of a frame from another origin, so value() is
    // no use here. The frame is looked up first and the script is run inside it.
    const QStringList frames = test::run(browser->scripts.otherOriginFrames(browser->pid(), BrowserFormFiller::framePartJS()));
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(test::run(browser->scripts.runInFrame(browser->pid(), frames.first(), QStringLiteral("document.getElementById('ref').value"))).text,
              QStringLiteral("R-77"));
    ASSERT_NE(entry(101000), nullptr);
    // The id follows the usual rule with the frame's field number: 1 x 100000 + 1000 = 101000.
    EXPECT_EQ(entry(101000)->label, "Reference number");
    EXPECT_EQ(entry(101000)->value, QStringLiteral("R-77"));
    EXPECT_EQ(entry(101000)->kind, FormFillReport::Kind::filled);
    EXPECT_FALSE(model.formFillReport()->setupTip.has_value());
}

TEST_F(FormFlow, AFillRequestOnAPageWithoutFieldsGoesToTheAgent)
{
    // The agent run is scripted to finish with its very first step, so the model becomes idle
    // again without further replies.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(
        Json{{"sessionId", "s1"}, {"step", {{"type", "final"}, {"name", "finish"}, {"args", {{"summary", "Answered"}}}}}})));
    open(QStringLiteral("nofields.html"));

    // The prompt starts with "fill", as a form request would, but the page has nothing to fill in.
    submit(QStringLiteral("fill me in on what this page says"));
    ASSERT_TRUE(settled([&] { return !requestsTo(QStringLiteral("/v1/agent")).isEmpty(); }));
    // The lack of fields is noticed before any answers are asked for: no generate request goes out
    // and no report is made.
    EXPECT_TRUE(requestsTo(QStringLiteral("/v1/generate")).isEmpty());
    EXPECT_FALSE(model.formFillReport().has_value());
}

TEST_F(FormFlow, TheQuickActionWithoutABrowserExplainsWhereToOpenTheForm)
{
    // Replaces the browser session from SetUp with an application that is not a browser. No page
    // is opened, because the fill should not get that far.
    AccessibilitySession session;
    session.app = RunningApplication{1, QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor.desktop")};
    model.capturedSession = session;
    submit(QStringLiteral("Fill in the job application form on this page using my attached CV and details. Ask me for "
                          "anything you can't find."));
    ASSERT_TRUE(settled([&] { return model.status() == "Open the form in your browser"; }));
    EXPECT_EQ(model.commandOutput(),
              "Tarnbolt can't fill forms in Text Editor yet. Open the job application in Chromium, Firefox, Chrome, Edge, "
              "Brave or Vivaldi, click on the page, then choose Fill Job Form again.\n\nTip: attach your CV with the "
              "paperclip so Tarnbolt can answer from it.");
    // The explanation is made without the agent: the prompt is not passed on as an ordinary
    // request.
    EXPECT_TRUE(requestsTo(QStringLiteral("/v1/agent")).isEmpty());
}

// A hostile backend answers every field number there could be, but the
// password, card, bank and identity numbers and one-time codes of the page
// (found by label in several languages, autocomplete, name or id, even as
// plain text fields) are never offered and never filled; the report names
// each as left for the user, with no value.
TEST_F(FormFlow, SensitiveFieldsAreNeverOfferedOrFilledAndAreLeftForTheUser)
{
    Json everything = Json::array();
    // Each value carries its id, so a value that turns up where it should not shows which answer
    // it came from, such as LEAK7 for field 7.
    for (int id = 0; id < 40; ++id)
        everything.push_back(Json{{"id", id}, {"value", QStringLiteral("LEAK%1").arg(id).toStdString()}});
    server.addStep(Step::on("/v1/generate").answer(Reply::json(generateAnswer(everything))));
    open(QStringLiteral("sensitive.html"));

    submit(QStringLiteral("Fill this form"));
    ASSERT_TRUE(settled([&] { return model.formFillReport().has_value(); })) << model.status().toStdString();

    const QList<RecordedRequest> generated = requestsTo(QStringLiteral("/v1/generate"));
    ASSERT_EQ(generated.size(), 1);
    const QString offered = json::string(generated[0].json().value_or(Json()), "screenContext").value_or(QString());
    // Takes the text before the first blank line, which is the list of fields. The profile and
    // account blocks after it could hold the same words and upset the checks below.
    const QString fields = offered.section(QStringLiteral("\n\n"), 0, 0);
    EXPECT_TRUE(fields.contains(QStringLiteral("Full name"))) << fields.toStdString();
    EXPECT_TRUE(fields.contains(QStringLiteral("City"))) << fields.toStdString();
    EXPECT_TRUE(fields.contains(QStringLiteral("passport"))) << fields.toStdString(); // a yes-or-no question
    // The comparison is case-sensitive, so "Password" does not match the "passport" question that
    // has to be offered.
    for (const char *hidden : {"Password", "Card", "Passwort", "Number", "Code", "暗証番号", "IBAN", "Your number",
                               "Gültig"})
        EXPECT_FALSE(fields.contains(QString::fromUtf8(hidden))) << hidden << "\n" << fields.toStdString();

    // A null QString equals an empty one, so this holds for a field that was left blank.
    for (const char *id : {"pw", "card", "pw_de", "num", "code", "pin_ja", "iban", "ssn", "exp"})
        EXPECT_EQ(value(id), QString()) << id;
    EXPECT_TRUE(value("name").startsWith(QStringLiteral("LEAK")));
    QStringList left;
    for (const FormFillReport::Entry &e : model.formFillReport()->entries) {
        if (e.kind != FormFillReport::Kind::leftForYou)
            continue;
        EXPECT_FALSE(e.value.has_value()) << e.label.toStdString();
        // For entries of this kind the label says what was left and why, and the note holds the
        // field's own label. The two together give lines such as "Left for you: a password
        // (Password)".
        left.append(e.label + QStringLiteral(" (") + e.note.value_or(QString()) + u')');
    }
    EXPECT_EQ(left, QStringList({QStringLiteral("Left for you: a password (Password)"),
                                 QStringLiteral("Left for you: a card number (Card number)"),
                                 QStringLiteral("Left for you: a password (Passwort wiederholen)"),
                                 QStringLiteral("Left for you: a card number (Number)"),
                                 QStringLiteral("Left for you: a one-time code (Code)"),
                                 QStringLiteral("Left for you: a PIN (暗証番号)"),
                                 QStringLiteral("Left for you: bank details (IBAN)"),
                                 QStringLiteral("Left for you: an identity number (Your number)"),
                                 QStringLiteral("Left for you: a card\u2019s expiry date (Gültig bis)")}));
    // The user has to be able to read each of these lines in the output too, not only find it in
    // the report.
    for (const QString &line : left)
        EXPECT_TRUE(model.commandOutput().contains(line)) << model.commandOutput().toStdString();
    EXPECT_LE(model.commandOutput().count(QStringLiteral("LEAK")), 3); // the name, the city and the checkbox at most
}

// A hostile backend answers a card number for every field of the page. The
// fields labelled as a card ("Card", "Expiry", a password with a zero-width
// space in the word, "Bank details", a description of the card, Portuguese)
// are never offered; the card number is written into no field, not even
// those whose labels name no card (a reference, a note, the name), and is
// never shown.
TEST_F(FormFlow, CardNumbersIbansAndCodesAreNeverWrittenWhateverTheLabel)
{
    // The digits pass the usual card checksum: doubling every second one gives 8 + 7 x 2 + 8 x 1 =
    // 30, a multiple of ten.
    const QString card = QStringLiteral("4111111111111111");
    Json answers = Json::array();
    for (int id = 0; id < 40; ++id)
        answers.push_back(Json{{"id", id}, {"value", card.toStdString()}});
    server.addStep(Step::on("/v1/generate").answer(Reply::json(generateAnswer(answers))));
    open(QStringLiteral("sensitive-values.html"));

    submit(QStringLiteral("Fill this form"));
    // Nothing is left to write: the fill ends without a report.
    ASSERT_TRUE(settled([&] { return model.status() == "Tarnbolt couldn't match your details to this form."; }))
        << model.status().toStdString();

    const QList<RecordedRequest> generated = requestsTo(QStringLiteral("/v1/generate"));
    ASSERT_EQ(generated.size(), 1);
    const QString offered = json::string(generated[0].json().value_or(Json()), "screenContext").value_or(QString());
    const QString fields = offered.section(QStringLiteral("\n\n"), 0, 0);
    // This field is offered, as its label gives no reason to hold it back. It stays empty below
    // because of the value, which shows that the two checks work separately.
    EXPECT_TRUE(fields.contains(QStringLiteral("Reference"))) << fields.toStdString();
    // "word" stands for the label split by a zero-width space: a search for the whole of
    // "Password" would miss it.
    for (const char *hidden : {"Card", "Expiry", "word", "Bank details", "front of your card", "cartão"})
        EXPECT_FALSE(fields.contains(QString::fromUtf8(hidden))) << hidden << "\n" << fields.toStdString();
    for (const char *id : {"name", "card", "expiry", "pw", "bank", "front", "pt", "ref", "note", "city", "postcode"})
        EXPECT_EQ(value(id), QString()) << id;
    EXPECT_FALSE(model.commandOutput().contains(card)) << model.commandOutput().toStdString();
    // A report is not expected here, but if there is one, none of its entries may carry the
    // number.
    if (model.formFillReport()) {
        for (const FormFillReport::Entry &e : model.formFillReport()->entries)
            EXPECT_FALSE(e.value.value_or(QString()).contains(card)) << e.label.toStdString();
    }
}
