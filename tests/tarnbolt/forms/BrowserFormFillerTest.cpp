/*
 * Exercises browser lookup, script building, reply decoding and the form-filling calls against
 * canned answers instead of a running browser. The asynchronous tests load a fake script runner
 * with answers, give the filler a lambda that supplies process ids, run one call to its end and
 * compare the result with what the fake recorded: scripts, process ids and frames. Answers are
 * used up in list order, so each list must follow the order in which the filler runs its scripts.
 * Where one fake serves several calls, its answers are reloaded and its records cleared as needed
 * between them.
 */
#include "tarnbolt/forms/BrowserFormFiller.h"

#include "platform/pagescripts/PageScripts.h"
#include "support/TestSupport.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tarnbolt {
namespace {

using platform::FakePageScripts;
using platform::PageScriptResult;
using Kind = BrowserFormFiller::FillError::Kind;

// Searches the browser table for an exact name. An unknown name marks the running test as failed
// but still returns a default-constructed browser, so the caller carries on with an empty one.
WebBrowser browserNamed(const QString &appName)
{
    for (const WebBrowser &browser : WebBrowser::all()) {
        if (browser.appName == appName)
            return browser;
    }
    // ADD_FAILURE is non-fatal and so works in a function that returns a value; the fatal
    // GoogleTest macros return void and would not compile here.
    ADD_FAILURE() << "no browser " << appName.toStdString();
    return {};
}

// Runs a coroutine to its end and hands back its result, because a test body is a plain void
// function and cannot use co_await. The task is taken by value and moved on, as QCoro tasks cannot
// be copied.
template <class T>
T await(QCoro::Task<T> task)
{
    return test::run(std::move(task));
}

// Bundle identifiers and desktop ids lead to the same table entries, so either kind can be passed
// to the one lookup. A missing, empty, differently cased or unlisted id gives an empty optional
// rather than a default browser.
TEST(WebBrowserTest, FindsBrowsersByBundleIdentifierOrDesktopId)
{
    EXPECT_FALSE(WebBrowser::from(std::nullopt));
    EXPECT_FALSE(WebBrowser::from(QString()));
    EXPECT_FALSE(WebBrowser::from(QStringLiteral("com.google.chrome"))); // case counts
    const auto preview = WebBrowser::from(QStringLiteral("com.apple.SafariTechnologyPreview"));
    // Must be fatal: the next line dereferences the optional.
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isSafari);
    EXPECT_EQ(WebBrowser::from(QStringLiteral("chromium.desktop")), browserNamed(QStringLiteral("Chromium")));
    EXPECT_EQ(WebBrowser::from(QStringLiteral("google-chrome.desktop")), browserNamed(QStringLiteral("Google Chrome")));
    EXPECT_FALSE(WebBrowser::from(QStringLiteral("org.gnome.gedit.desktop")));
    // Browsers without a Linux counterpart are in the table but have no desktop id.
    EXPECT_TRUE(browserNamed(QStringLiteral("Arc")).desktopIds().isEmpty());
    EXPECT_TRUE(browserNamed(QStringLiteral("Arc")).tellsTab);
    EXPECT_EQ(browserNamed(QStringLiteral("Chromium")).executable, QStringLiteral("chromium"));

    // The first id is tried first and the second is a fallback: the editor is not a known browser,
    // so the Brave id decides.
    EXPECT_EQ(WebBrowser::resolve(QStringLiteral("org.gnome.gedit.desktop"), QStringLiteral("brave-browser.desktop")),
              browserNamed(QStringLiteral("Brave Browser")));
    // Both ids are known here and name different browsers, which shows that the first one wins.
    EXPECT_EQ(WebBrowser::resolve(QStringLiteral("com.vivaldi.Vivaldi"), QStringLiteral("chromium.desktop")),
              browserNamed(QStringLiteral("Vivaldi")));
    EXPECT_FALSE(WebBrowser::resolve(QStringLiteral("x"), std::nullopt));
}

TEST(BrowserFormFillerTest, OneLineJoinsEveryKindOfLineBreak)
{
    const QString script = QStringLiteral("  var a = 1;\n\n\t\tvar b = 2;\r\nvar c\u2028= 3;\u0085 \u00a0 \fvar d;\u2029\v  ");
    EXPECT_EQ(BrowserFormFiller::oneLine(script), QStringLiteral("var a = 1; var b = 2; var c = 3; var d;"));
    // Nothing but whitespace leaves an empty string, not a single space.
    EXPECT_EQ(BrowserFormFiller::oneLine(QStringLiteral(" \n \t ")), QString());
}

TEST(BrowserFormFillerTest, StringLiteralsStayOneLineAndDecodeToTheSameText)
{
    const QString values[] = {
        QStringLiteral("plain"),
        QStringLiteral("quote \" and backslash \\ and </script>"),
        QStringLiteral("line\nbreak\r\tand\u2028separators\u2029and\u0085next"),
        QString(),
    };
    for (const QString &value : values) {
        const QString literal = BrowserFormFiller::jsStringLiteral(value);
        // A raw line break or separator left in the literal would be turned into a space here,
        // changing the user's answer. An unchanged result proves that they were all written as
        // escapes.
        EXPECT_EQ(BrowserFormFiller::oneLine(literal), literal) << literal.toStdString();
        // JSON string syntax is JavaScript string syntax.
        const QJsonDocument back = QJsonDocument::fromJson(("[" + literal + "]").toUtf8());
        // The literal was wrapped in an array because a QJsonDocument has an array or object at
        // its top level; at(0) takes it out again. A null QString equals an empty one, so the last
        // value passes too.
        EXPECT_EQ(back.array().at(0).toString(), value);
    }
    // The answers map keeps separators inside a value as escapes too.
    const QString map = BrowserFormFiller::answersJSON({{3, QStringLiteral("a\u2028b")}, {10, QStringLiteral("c")}});
    EXPECT_EQ(BrowserFormFiller::oneLine(map), map);
    // The doubled backslash makes this look for the six-character escape, not for the separator
    // character itself.
    EXPECT_TRUE(map.contains(QStringLiteral("\\u2028")));
}

TEST(BrowserFormFillerTest, ScriptsCarryTheLibraryAndTheirArgumentsAsData)
{
    // The wanted text contains a quote and a bracket that would end the argument early if pasted
    // in raw. pickJS expects a finished literal as its second argument, so the caller has to run
    // jsStringLiteral first.
    const QString pick = BrowserFormFiller::pickJS(12, BrowserFormFiller::jsStringLiteral(QStringLiteral("x\")+alert(1)+(\"")));
    EXPECT_TRUE(pick.startsWith(QStringLiteral("(function(id,want){var TB_SEL = ")));
    // The id arrives in the script as the string "12", not as a number, and the quotes inside the
    // wanted text keep their backslashes, so the call still has exactly two arguments.
    EXPECT_TRUE(pick.endsWith(QStringLiteral("})(\"12\",\"x\\\")+alert(1)+(\\\"\")")));
    EXPECT_FALSE(pick.contains(QLatin1Char('\n')));
    // Booleans are passed bare, unlike ids, so the script receives a real true or false.
    EXPECT_TRUE(BrowserFormFiller::extractJS(true).endsWith(QStringLiteral("})(true)")));
    EXPECT_TRUE(BrowserFormFiller::extractJS(false).endsWith(QStringLiteral("})(false)")));
    EXPECT_TRUE(BrowserFormFiller::openJS(4).endsWith(QStringLiteral("})(\"4\")")));
    EXPECT_TRUE(BrowserFormFiller::findNextJS().startsWith(QStringLiteral("(function(){var TB_SEL")));
    EXPECT_TRUE(BrowserFormFiller::pageStateJS().endsWith(QStringLiteral("})()")));
    // Every script holds the same library.
    const QString library = BrowserFormFiller::findNextJS().section(QStringLiteral("function tbBest"), 0, 0);
    // The shared part is what precedes "function tbBest". mid(12) drops the 12 characters of
    // "(function(){", because the scripts compared here may take parameters and so open
    // differently. The marker must stay in the script: without it, section returns the whole text.
    for (const QString &script : {BrowserFormFiller::fillJS(QStringLiteral("{}")), BrowserFormFiller::closeJS(1),
                                  BrowserFormFiller::clickNextJS(), BrowserFormFiller::typeJS(1, QStringLiteral("\"\""))})
        EXPECT_TRUE(script.contains(library.mid(12)));
}

// The payload's meaning depends on the kind: it is a browser name for the kinds that give advice,
// but the message itself for scriptFailed. The advice for notAuthorized also varies by browser.
TEST(BrowserFormFillerTest, ErrorTextsNameTheBrowserAndHowToFixIt)
{
    using E = BrowserFormFiller::FillError;
    EXPECT_EQ((E{Kind::noDocument, QStringLiteral("Chromium")}).description(),
              QStringLiteral("Open the web page with the form in Chromium first, then try again."));
    EXPECT_EQ((E{Kind::notAuthorized, QStringLiteral("Chromium")}).description(),
              QStringLiteral("Quit Chromium and start it again with “chromium --remote-debugging-port=9222” so that Tarnbolt "
                             "can reach its pages, then try again."));
    // The branded browsers refuse remote debugging on their default profile.
    EXPECT_EQ((E{Kind::notAuthorized, QStringLiteral("Google Chrome")}).description(),
              QStringLiteral("Quit Google Chrome and start it again with “google-chrome --remote-debugging-port=9222 "
                             "--user-data-dir=$HOME/.config/google-chrome-tarnbolt” (it refuses remote debugging on its "
                             "default profile) so that Tarnbolt can reach its pages, then try again."));
    // Safari gets general advice with no command line, unlike the two browsers above.
    EXPECT_EQ((E{Kind::notAuthorized, QStringLiteral("Safari")}).description(),
              QStringLiteral("Start Safari with remote debugging on port 9222 so that Tarnbolt can reach its pages, then try again."));
    EXPECT_EQ((E{Kind::unscriptable, QStringLiteral("Arc")}).description(),
              QStringLiteral("Arc doesn't let Tarnbolt read its pages directly. If the form isn't filled, open it in Chromium or "
                             "Google Chrome."));
    EXPECT_EQ((E{Kind::javaScriptDisabled, QStringLiteral("Vivaldi")}).description(),
              QStringLiteral("Turn on JavaScript in Vivaldi ▸ Settings ▸ Privacy and security ▸ Site settings, then try again."));
    EXPECT_EQ((E{Kind::scriptFailed, QStringLiteral("TypeError: x")}).description(), QStringLiteral("TypeError: x"));
}

// One row of the failure table: what the script runner reports, in which browser, and the error
// the filler should make of it.
struct ErrorCase {
    PageScriptResult result;
    // An application name as browserNamed expects it, not an executable or desktop id.
    const char *browser;
    // Empty when the run should succeed; the payload is then not compared.
    std::optional<Kind> kind;
    QString payload;
};

TEST(BrowserFormFillerTest, RunFailuresMapToFillErrors)
{
    // Status decides first: noPage and noListener need no message. For failed, the message is
    // examined: "NODOC" gives noDocument even in Arc, and "JavaScript is blocked" gives
    // javaScriptDisabled. Other text is passed on as scriptFailed. With no message the browser
    // matters: Arc is reported as unscriptable, while Chromium gets a stock text.
    const QList<ErrorCase> cases = {
        {PageScriptResult::success(QStringLiteral("ok")), "Chromium", std::nullopt, {}},
        {PageScriptResult::success({}), "Chromium", std::nullopt, {}},
        {PageScriptResult::failure(PageScriptResult::Status::noPage), "Chromium", Kind::noDocument, QStringLiteral("Chromium")},
        {PageScriptResult::failure(PageScriptResult::Status::noListener), "Google Chrome", Kind::notAuthorized,
         QStringLiteral("Google Chrome")},
        {PageScriptResult::failure(PageScriptResult::Status::failed), "Chromium", Kind::scriptFailed,
         QStringLiteral("Unknown automation error.")},
        {PageScriptResult::failure(PageScriptResult::Status::failed), "Arc", Kind::unscriptable, QStringLiteral("Arc")},
        {PageScriptResult::failure(PageScriptResult::Status::failed, QStringLiteral("JavaScript is blocked")), "Chromium",
         Kind::javaScriptDisabled, QStringLiteral("Chromium")},
        {PageScriptResult::failure(PageScriptResult::Status::failed, QStringLiteral("error NODOC here")), "Arc",
         Kind::noDocument, QStringLiteral("Arc")},
        {PageScriptResult::failure(PageScriptResult::Status::failed, QStringLiteral("TypeError: Boom")), "Chromium",
         Kind::scriptFailed, QStringLiteral("TypeError: Boom")},
    };
    for (const ErrorCase &c : cases) {
        FakePageScripts scripts;
        scripts.answers = {c.result};
        // A single process id means that the one canned answer settles the result, with no second
        // process to try.
        BrowserFormFiller filler(scripts, [](const WebBrowser &) { return QList<qint64>{42}; });
        const auto run = await(filler.runJavaScript(QStringLiteral("1"), browserNamed(QString::fromLatin1(c.browser))));
        // Fatal, since the error is dereferenced below whenever a kind is expected. The message
        // text identifies the row that failed.
        ASSERT_EQ(run.error.has_value(), c.kind.has_value()) << c.result.message.toStdString();
        if (c.kind) {
            EXPECT_EQ(run.error->kind, *c.kind);
            EXPECT_EQ(run.error->payload, c.payload);
        } else {
            // A success without text counts as a success with empty text, not as an error.
            EXPECT_EQ(run.text, c.result.text);
        }
    }
}

TEST(BrowserFormFillerTest, TriesEveryProcessOfTheBrowserAndNeedsOne)
{
    FakePageScripts scripts;
    // Process 7 has no listener, so the filler moves on to process 8 and returns its answer; the
    // earlier failure does not show in the result.
    scripts.answers = {PageScriptResult::failure(PageScriptResult::Status::noListener), PageScriptResult::success(QStringLiteral("hi"))};
    BrowserFormFiller filler(scripts, [](const WebBrowser &) { return QList<qint64>{7, 8}; });
    const auto run = await(filler.runJavaScript(QStringLiteral("1"), browserNamed(QStringLiteral("Chromium"))));
    EXPECT_EQ(run.text, QStringLiteral("hi"));
    // Processes are tried in the order in which the lambda lists them.
    EXPECT_EQ(scripts.pids, (QList<qint64>{7, 8}));

    // With no process at all the run ends in noDocument, the same kind as a browser without a
    // page.
    BrowserFormFiller none(scripts, [](const WebBrowser &) { return QList<qint64>{}; });
    const auto missing = await(none.runJavaScript(QStringLiteral("1"), browserNamed(QStringLiteral("Chromium"))));
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->kind, Kind::noDocument);
}

TEST(BrowserFormFillerTest, FieldLabelsAndPromptLines)
{
    BrowserFormFiller::Field email;
    email.i = 3;
    email.tag = QStringLiteral("input");
    email.type = QStringLiteral("email");
    email.label = QStringLiteral("Email");
    email.req = true;
    email.ph = QStringLiteral("you@example.com");
    // The bracket shows the type, not the tag, and the optional notes follow the label in a fixed
    // order. No current value is printed because none was set.
    EXPECT_EQ(email.promptLine(), QStringLiteral("#3 [email] Email (required) (hint: you@example.com)"));

    BrowserFormFiller::Field radio;
    radio.i = 5;
    radio.type = QStringLiteral("radio");
    radio.label = QStringLiteral("Female");
    radio.q = QStringLiteral("Gender");
    // A radio value of "false" is left out of the prompt line, while "true" is printed as current,
    // so just the chosen button stands out.
    radio.value = QStringLiteral("false");
    EXPECT_EQ(radio.displayLabel(), QStringLiteral("Gender › Female"));
    EXPECT_EQ(radio.promptLine(), QStringLiteral("#5 [radio] Gender › Female"));
    radio.value = QStringLiteral("true");
    EXPECT_EQ(radio.promptLine(), QStringLiteral("#5 [radio] Gender › Female (current: true)"));

    BrowserFormFiller::Field unnamed;
    unnamed.i = 9;
    unnamed.type = QStringLiteral("select");
    // Longer than the prompt allows: the 150 characters are cut to the first 100 in the line
    // expected below.
    unnamed.value = QString(150, QLatin1Char('v'));
    // Zero means no length limit, so no "(max … chars)" note appears until it is set to 40 further
    // down.
    unnamed.max = 0;
    unnamed.opts = QStringList{QStringLiteral("A"), QStringLiteral("B")};
    // Label, question and name are all empty, so the number is used as the last resort. Once the
    // name is set, it takes over from the number.
    EXPECT_EQ(unnamed.displayLabel(), QStringLiteral("Field #9"));
    EXPECT_EQ(unnamed.promptLine(),
              QStringLiteral("#9 [select] Field #9 (current: %1) options: A | B").arg(QString(100, QLatin1Char('v'))));
    unnamed.name = QStringLiteral("country");
    unnamed.max = 40;
    EXPECT_TRUE(unnamed.promptLine().startsWith(QStringLiteral("#9 [select] country (max 40 chars) (current: ")));

    // A checkbox whose question equals its own label shows it once.
    BrowserFormFiller::Field box;
    box.type = QStringLiteral("checkbox");
    box.label = QStringLiteral("Agree");
    box.q = QStringLiteral("Agree");
    // Joining question and label as for the radio button would give "Agree › Agree".
    EXPECT_EQ(box.displayLabel(), QStringLiteral("Agree"));
}

TEST(BrowserFormFillerTest, RepliesThatDoNotDecode)
{
    // Decoding is all or nothing: a single bad field rejects the entire reply. The cases are text
    // that is not JSON, a missing "x", and a field that lacks its text keys.
    EXPECT_FALSE(BrowserFormFiller::decodeExtraction(QStringLiteral("not json")));
    EXPECT_FALSE(BrowserFormFiller::decodeExtraction(QStringLiteral("{\"f\":[]}")));
    EXPECT_FALSE(BrowserFormFiller::decodeExtraction(QStringLiteral("{\"f\":[{\"i\":1}],\"x\":0}")));
    // Ids must be whole numbers; 1.5 is refused rather than rounded.
    EXPECT_FALSE(BrowserFormFiller::decodeExtraction(
        QStringLiteral("{\"f\":[{\"i\":1.5,\"tag\":\"input\",\"type\":\"text\",\"name\":\"\",\"label\":\"\",\"value\":\"\"}],\"x\":0}")));
    // "req" may be absent, as the good reply below shows, but if present it must have the right
    // type.
    EXPECT_FALSE(BrowserFormFiller::decodeExtraction(QStringLiteral(
        "{\"f\":[{\"i\":1,\"tag\":\"input\",\"type\":\"text\",\"name\":\"\",\"label\":\"\",\"value\":\"\",\"req\":\"yes\"}],\"x\":0}")));
    const auto good = BrowserFormFiller::decodeExtraction(QStringLiteral(
        "{\"f\":[{\"i\":1,\"tag\":\"input\",\"type\":\"text\",\"name\":\"n\",\"label\":\"L\",\"value\":\"v\",\"max\":20}],\"x\":2}"));
    ASSERT_TRUE(good);
    // "x" in the reply is the count of regions that could not be reached.
    EXPECT_EQ(good->unreachableRegions, 2);
    ASSERT_EQ(good->fields.size(), 1);
    EXPECT_EQ(good->fields[0].max, 20);

    FakePageScripts scripts;
    scripts.answers = {PageScriptResult::success(QStringLiteral("garbage")), PageScriptResult::success(QStringLiteral("{\"filled\":1,\"deferred\":[4]}"))};
    BrowserFormFiller filler(scripts, [](const WebBrowser &) { return QList<qint64>{1}; });
    const WebBrowser chromium = browserNamed(QStringLiteral("Chromium"));
    // The first reply is unreadable. That is not reported as an error: nothing counts as filled,
    // and both requested ids are listed as failed.
    const auto unreadable = await(filler.fill({{2, QStringLiteral("a")}, {5, QStringLiteral("b")}}, chromium));
    EXPECT_FALSE(unreadable.error);
    EXPECT_EQ(unreadable.outcome.filled, 0);
    QList<int> failed = unreadable.outcome.failed;
    // A copy is sorted so that the check does not depend on the order in which the ids are
    // reported.
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (QList<int>{2, 5}));
    const auto read = await(filler.fill({{4, QStringLiteral("x")}}, chromium));
    // The counts are taken from the reply as they stand: field 4 is the one answer sent, yet the
    // reply both counts one filled and defers 4. A reply without "failed" gives an empty list.
    EXPECT_EQ(read.outcome.filled, 1);
    EXPECT_EQ(read.outcome.deferred, QList<int>{4});
    EXPECT_TRUE(read.outcome.failed.isEmpty());

    EXPECT_EQ(BrowserFormFiller::pageState(QStringLiteral("new")), BrowserFormFiller::PageState::newDocument);
    EXPECT_EQ(BrowserFormFiller::pageState(QStringLiteral("invalid")), BrowserFormFiller::PageState::invalid);
    // State words are matched by exact case, and an unknown one gives an empty result.
    EXPECT_FALSE(BrowserFormFiller::pageState(QStringLiteral("New")));
}

// A pick that fails leads to typing the wanted text and then to repeated picks: up to five if
// something was typed, two if there was no input box. The dropdown is closed if none of them
// succeeds. A successful pick ends the routine at once, without a close.
TEST(BrowserFormFillerTest, DropdownRoutineRunsItsScriptsInOrder)
{
    struct Case {
        QList<PageScriptResult> answers;
        bool picked;
        // Includes opening and closing: the longest case is open, pick, type, five picks and
        // close, 1 + 1 + 1 + 5 + 1 = 9.
        int scriptsRun;
    };
    const auto ok = [](const char *text) { return PageScriptResult::success(QString::fromLatin1(text)); };
    // Used as the answer to an open or a pick; even a failed open does not stop the routine from
    // going on to pick.
    const auto broken = PageScriptResult::failure(PageScriptResult::Status::failed, QStringLiteral("x"));
    const QList<Case> cases = {
        // open, pick
        {{ok("ok"), ok("picked:Red")}, true, 2},
        // open, pick, type, pick, pick (third attempt picks)
        {{ok("ok"), ok("nomatch"), ok("typed"), ok("nomatch"), ok("nomatch"), ok("picked:x")}, true, 6},
        // typed: five more picks, then close
        {{ok("ok"), ok("nomatch"), ok("typed"), ok("nomatch"), ok("nomatch"), ok("nomatch"), ok("nomatch"), ok("nomatch"), ok("ok")},
         false, 9},
        // no box to type into: two more picks, then close; errors count as no pick
        {{broken, broken, ok("noinput"), broken, ok("nomatch"), ok("ok")}, false, 6},
    };
    for (const Case &c : cases) {
        FakePageScripts scripts;
        scripts.answers = c.answers;
        BrowserFormFiller filler(scripts, [](const WebBrowser &) { return QList<qint64>{1}; });
        // Both waits are set very short so that the repeated picks do not slow the test.
        filler.openWaitMs = 1;
        filler.pickWaitMs = 1;
        EXPECT_EQ(await(filler.selectDropdown(7, QStringLiteral("Red"), browserNamed(QStringLiteral("Chromium")))), c.picked);
        // Fatal, because first() and last() below need a list that is not empty.
        ASSERT_EQ(scripts.scripts.size(), c.scriptsRun);
        EXPECT_EQ(scripts.scripts.first(), BrowserFormFiller::openJS(7));
        if (!c.picked) {
            EXPECT_EQ(scripts.scripts.last(), BrowserFormFiller::closeJS(7));
        }
    }
}

} // namespace
// Parts of the page from another origin: read after the page counted them,
// their fields numbered apart from the page's by part, each answer written
// in its own part by the id that part gave, and what a part left told back
// by the page-wide id; the page counts out of reach only what no part read.
TEST(BrowserFormFillerTest, PartsOfThePageFromOtherOriginsAreReadAndWrittenWhereTheyAre)
{
    const auto ok = [](const char *text) { return PageScriptResult::success(QString::fromLatin1(text)); };
    // Builds one field of an extraction reply. Name and value stay empty, so the prompt lines
    // compared below consist of number, type and label alone.
    const auto field = [](int i, const char *label) {
        return QStringLiteral(R"({"i":%1,"tag":"input","type":"text","name":"","label":"%2","value":""})").arg(i).arg(QLatin1String(label));
    };
    FakePageScripts scripts;
    // Each entry pairs a frame id, used to direct a script, with the origin from which the site
    // name is later taken.
    scripts.otherFrames = {{QStringLiteral("frame-a"), QStringLiteral("https://a.example")},
                           {QStringLiteral("frame-b"), QStringLiteral("https://pay.example.net:8443")}};
    // One answer for the page itself, then one for each frame in listed order. Ids start again at
    // 0 in frame-a, so they clash with the page's own until they are renumbered.
    scripts.answers = {
        PageScriptResult::success(QStringLiteral(R"({"f":[%1],"x":3})").arg(field(0, "Name"))),
        PageScriptResult::success(QStringLiteral(R"({"f":[%1,%2],"x":0})").arg(field(0, "Company"), field(4, "Street"))),
        PageScriptResult::failure(PageScriptResult::Status::failed, QStringLiteral("gone")),
    };
    BrowserFormFiller filler(scripts, [](const WebBrowser &) { return QList<qint64>{1}; });
    const WebBrowser chromium = browserNamed(QStringLiteral("Chromium"));
    const auto read = await(filler.extractFields(chromium, true));
    // The failure of frame-b does not make the whole read an error; what was read elsewhere is
    // kept.
    ASSERT_FALSE(read.error);
    QStringList lines;
    for (const BrowserFormFiller::Field &one : read.extraction.fields)
        lines.append(one.promptLine());
    // The page keeps its ids, while those of the first frame are raised by 1000: 0 becomes 1000
    // and 4 becomes 1004.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("#0 [text] Name"), QStringLiteral("#1000 [text] Company"),
                                  QStringLiteral("#1004 [text] Street")}));
    // Three counted, one part read, one that could not be, named by its site.
    EXPECT_EQ(read.extraction.unreachableRegions, 2);
    // The site is the bare host: scheme and port 8443 are dropped.
    EXPECT_EQ(read.extraction.unreachedSites, QStringList{QStringLiteral("pay.example.net")});
    EXPECT_EQ(scripts.frames, (QStringList{QString(), QStringLiteral("frame-a"), QStringLiteral("frame-b")}));

    // The fake keeps adding to its records, so they are emptied to let the checks below see the
    // scripts of the fill alone.
    scripts.scripts.clear();
    scripts.frames.clear();
    scripts.answers = {ok(R"({"filled":1,"deferred":[]})"), ok(R"({"filled":1,"deferred":[4],"failed":[9]})")};
    // Four page-wide ids are split by owner: 0 goes to the page, while 1000, 1004 and 1009 go to
    // frame-a as 0, 4 and 9.
    const auto written = await(filler.fill({{0, QStringLiteral("Ada")}, {1000, QStringLiteral("Ada L")},
                                            {1004, QStringLiteral("Main St")}, {1009, QStringLiteral("x")}},
                                           chromium));
    ASSERT_FALSE(written.error);
    // Frame-b gets no script, as none of the answers belongs to it.
    EXPECT_EQ(scripts.frames, (QStringList{QString(), QStringLiteral("frame-a")}));
    EXPECT_EQ(scripts.scripts.value(0), BrowserFormFiller::fillJS(BrowserFormFiller::answersJSON({{0, QStringLiteral("Ada")}})));
    EXPECT_EQ(scripts.scripts.value(1), BrowserFormFiller::fillJS(BrowserFormFiller::answersJSON(
                                            {{0, QStringLiteral("Ada L")}, {4, QStringLiteral("Main St")}, {9, QStringLiteral("x")}})));
    // The counts of both replies are added, 1 + 1. Ids in the frame's reply are local and must be
    // raised again before they reach the caller: 4 becomes 1004 and 9 becomes 1009.
    EXPECT_EQ(written.outcome.filled, 2);
    EXPECT_EQ(written.outcome.deferred, QList<int>{1004});
    EXPECT_EQ(written.outcome.failed, QList<int>{1009});

    // A dropdown of a part is worked there, by its own id.
    scripts.scripts.clear();
    scripts.frames.clear();
    scripts.answers = {ok("ok"), ok("picked:Red")};
    filler.openWaitMs = 1;
    EXPECT_TRUE(await(filler.selectDropdown(1004, QStringLiteral("Red"), chromium)));
    EXPECT_EQ(scripts.scripts.value(0), BrowserFormFiller::openJS(4));
    // Opening and picking must both go to the frame that holds the dropdown, because id 4 means
    // something else, or nothing, in another frame.
    EXPECT_EQ(scripts.frames, (QStringList{QStringLiteral("frame-a"), QStringLiteral("frame-a")}));
}

} // namespace tarnbolt
