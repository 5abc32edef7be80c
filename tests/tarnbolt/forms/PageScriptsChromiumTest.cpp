#include "ChromiumFixture.h"

#include "tarnbolt/forms/BrowserFormFiller.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace tarnbolt {
namespace {

using Field = BrowserFormFiller::Field;

// The page scripts for real: a headless Chromium loads fixture pages served
// on two loopback ports (so frames can be of the same or another origin).
class PageScriptsChromium : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        servers[0] = std::make_unique<test::FixtureServer>(QStringLiteral(TARNBOLT_FORM_FIXTURES));
        servers[1] = std::make_unique<test::FixtureServer>(QStringLiteral(TARNBOLT_FORM_FIXTURES));
        browser = std::make_unique<test::HeadlessChromium>();
    }
    static void TearDownTestSuite()
    {
        browser.reset();
        servers[0].reset();
        servers[1].reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(browser->isRunning()) << browser->startError().toStdString();
        filler = std::make_unique<BrowserFormFiller>(browser->scripts, [](const WebBrowser &) { return QList<qint64>{browser->pid()}; });
        filler->openWaitMs = 150;
        filler->pickWaitMs = 150;
    }
    void TearDown() override
    {
        for (const QString &tab : tabs)
            browser->closeTab(tab);
    }

    static QString url(const QString &page, int server = 0)
    {
        return QStringLiteral("http://127.0.0.1:%1/%2?other=%3").arg(servers[server]->port()).arg(page).arg(servers[1 - server]->port());
    }
    QString open(const QString &page)
    {
        const QString tab = browser->openTab(url(page));
        tabs.append(tab);
        return tab;
    }
    BrowserFormFiller::Extraction extract(bool fresh)
    {
        const auto result = test::run(filler->extractFields(chromium(), fresh));
        EXPECT_FALSE(result.error) << (result.error ? result.error->description().toStdString() : std::string());
        return result.extraction;
    }
    static std::optional<Field> named(const BrowserFormFiller::Extraction &extraction, const QString &name, const QString &label = {})
    {
        for (const Field &field : extraction.fields) {
            if (field.name == name && (label.isEmpty() || field.label == label))
                return field;
        }
        return std::nullopt;
    }
    static WebBrowser chromium() { return *WebBrowser::from(QStringLiteral("org.chromium.Chromium")); }
    QString page(const QString &expression) { return browser->evaluate(expression); }

    static inline std::unique_ptr<test::FixtureServer> servers[2];
    static inline std::unique_ptr<test::HeadlessChromium> browser;
    std::unique_ptr<BrowserFormFiller> filler;
    QStringList tabs;
};

TEST_F(PageScriptsChromium, ExtractionGivesTheFieldLinesOfThePage)
{
    open(QStringLiteral("form.html"));
    const auto extraction = extract(true);

    const QStringList expected = {
        QStringLiteral("#0 [text] First name (required)"),
        QStringLiteral("#1 [email] Email (required) (max 80 chars) (hint: you@example.com)"),
        QStringLiteral("#2 [tel] Phone number"),
        QStringLiteral("#3 [select] Country options: Germany | United States | United Kingdom"),
        QStringLiteral("#4 [select] Code options: EN | FR"),
        QStringLiteral("#5 [radio] Gender › Female"),
        QStringLiteral("#6 [radio] Gender › Male"),
        QStringLiteral("#7 [checkbox] I agree to the terms"),
        QStringLiteral("#8 [date] Start date"),
        QStringLiteral("#9 [time] Interview time"),
        QStringLiteral("#10 [textarea] About you"),
        QStringLiteral("#11 [contenteditable] Cover note"),
        QStringLiteral("#12 [dropdown] Favourite colour"),
        // the open shadow root, then the same-origin frame's document
        QStringLiteral("#13 [text] City"),
        QStringLiteral("#14 [text] Reference number"),
        // the frame of another origin, read where it is (the hidden one is not)
        QStringLiteral("#1000 [text] Reference number"),
    };
    QStringList lines;
    for (const Field &field : extraction.fields)
        lines.append(field.promptLine());
    EXPECT_EQ(lines, expected);
    // Nothing is out of reach. Password, search, hidden, disabled,
    // navigation and invisible fields are never reported.
    EXPECT_EQ(extraction.unreachableRegions, 0);
    EXPECT_EQ(page(QStringLiteral("String(document.querySelectorAll('[data-tb-fill]').length)")), QStringLiteral("13"));
    EXPECT_EQ(page(QStringLiteral("String(document.querySelectorAll('[id^=ghost][data-tb-fill]').length)")), QStringLiteral("0"));
    const auto radio = named(extraction, QStringLiteral("gender"), QStringLiteral("Female"));
    ASSERT_TRUE(radio);
    EXPECT_EQ(radio->q, QStringLiteral("Gender"));
    EXPECT_EQ(radio->value, QStringLiteral("false"));
}

// A field whose only name is its placeholder is called by it, never by a
// heading before it; a field with neither is called by the text before it.
TEST_F(PageScriptsChromium, APlaceholderNamesAFieldBeforeAHeadingDoes)
{
    open(QStringLiteral("placeholders.html"));
    QStringList lines;
    for (const Field &field : extract(true).fields)
        lines.append(field.promptLine());
    EXPECT_EQ(lines, (QStringList{QStringLiteral("#0 [text] Town"), QStringLiteral("#1 [text] Nickname"),
                                  QStringLiteral("#2 [text] Postcode")}));
}

// A part of the page from another origin, in the page's process (another
// port) or in a process of its own (another site): its fields are read and
// written by the same scripts run in its document, numbered apart from the
// page's; a hidden one is left alone.
TEST_F(PageScriptsChromium, APartFromAnotherOriginIsReadAndFilledWhereItIs)
{
    for (const char *host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        const QString tab = browser->openTab(url(QStringLiteral("form.html")) + QStringLiteral("&otherhost=") + QLatin1String(host));
        tabs.append(tab);
        // The other site's frames (the shown one and the hidden one) run in
        // processes of their own; the other port's stay in the page's.
        int ownProcesses = 0;
        for (const QJsonValue &target : browser->targets()) {
            const QJsonObject one = target.toObject();
            if (one.value(QLatin1String("type")).toString() == QLatin1String("iframe")
                && one.value(QLatin1String("url")).toString().startsWith(QStringLiteral("http://%1:").arg(QLatin1String(host))))
                ++ownProcesses;
        }
        EXPECT_EQ(ownProcesses, QLatin1String(host) == QLatin1String("localhost") ? 2 : 0);
        const auto extraction = extract(true);
        EXPECT_EQ(extraction.unreachableRegions, 0);
        QStringList parts;
        for (const Field &field : extraction.fields) {
            if (field.i >= BrowserFormFiller::kPartIds)
                parts.append(field.promptLine());
        }
        EXPECT_EQ(parts, QStringList{QStringLiteral("#1000 [text] Reference number")});

        const auto result = test::run(filler->fill({{1000, QStringLiteral("R-77")},
                                                    {named(extraction, QStringLiteral("first"))->i, QStringLiteral("Ada")},
                                                    {1099, QStringLiteral("nowhere")}},
                                                   chromium()));
        ASSERT_FALSE(result.error);
        EXPECT_EQ(result.outcome.filled, 2);
        EXPECT_EQ(result.outcome.failed, QList<int>{1099});

        // Read back where each lives.
        const QList<platform::PageFrame> frames =
            test::run(browser->scripts.otherOriginFrames(browser->pid(), BrowserFormFiller::framePartJS()));
        ASSERT_EQ(frames.size(), 1);
        const auto inFrame = test::run(filler->runJavaScript(QStringLiteral("document.getElementById('ref').value"), chromium(), frames.first().id));
        EXPECT_EQ(inFrame.text, QStringLiteral("R-77"));
        EXPECT_EQ(page(QStringLiteral("document.getElementById('first').value")), QStringLiteral("Ada"));
        EXPECT_EQ(page(QStringLiteral("document.getElementById('same').contentDocument.getElementById('ref').value")), QString());

        // A later read keeps the part's ids.
        bool kept = false;
        for (const Field &field : extract(false).fields)
            kept = kept || (field.i == 1000 && field.value == QLatin1String("R-77"));
        EXPECT_TRUE(kept);
        browser->closeTab(tab);
        tabs.removeAll(tab);
    }
}

// Fields in closed shadow roots (one inside another) are read and written
// as the page's own, and nothing is counted out of reach; a small frame of
// another site is read and written where it is.
TEST_F(PageScriptsChromium, ClosedShadowRootsAndASmallFrameOfAnotherSiteAreReached)
{
    const QString tab = browser->openTab(QStringLiteral("http://127.0.0.1:%1/sealed.html?other=%2")
                                             .arg(servers[0]->port())
                                             .arg(servers[1]->port()));
    tabs.append(tab);
    BrowserFormFiller::Extraction extraction;
    QStringList lines;
    // The frame's document comes a moment after the page's.
    ASSERT_TRUE(test::waitUntil([&] {
        extraction = extract(true);
        lines.clear();
        for (const Field &field : extraction.fields)
            lines.append(field.promptLine());
        return lines.size() >= 8;
    })) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines, (QStringList{"#0 [text] First name", "#1 [text] Street", "#2 [text] House number", "#3 [text] Postcode",
                                  "#4 [text] Town", "#5 [text] Region", "#6 [text] Delivery note",
                                  "#1000 [text] Reference number"}));
    EXPECT_EQ(extraction.unreachableRegions, 0);
    EXPECT_TRUE(extraction.unreachedSites.isEmpty());

    const auto result = test::run(filler->fill({{0, QStringLiteral("Ada")}, {1, QStringLiteral("High Street")},
                                                {4, QStringLiteral("Lisbon")}, {1000, QStringLiteral("R-77")}},
                                               chromium()));
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.outcome.filled, 4);
    EXPECT_TRUE(result.outcome.failed.isEmpty());
    EXPECT_EQ(page(QStringLiteral("document.getElementById('first').value")), QStringLiteral("Ada"));
    EXPECT_EQ(page(QStringLiteral("sealedValue('street')")), QStringLiteral("High Street"));
    EXPECT_EQ(page(QStringLiteral("sealedValue('town')")), QStringLiteral("Lisbon"));
    // The roots stay closed to the page's own scripts, and nothing of them is left in the page.
    EXPECT_EQ(page(QStringLiteral("typeof window.TB_CLOSED + ':' + (document.querySelector('sealed-address').shadowRoot === null)")),
              QStringLiteral("undefined:true"));
    // Read again, each keeps its value and its id.
    const auto again = extract(false);
    EXPECT_TRUE(std::any_of(again.fields.cbegin(), again.fields.cend(),
                            [](const Field &field) { return field.i == 4 && field.value == QLatin1String("Lisbon"); }));
}

TEST_F(PageScriptsChromium, IdsStayAcrossReadsUnlessFresh)
{
    open(QStringLiteral("form.html"));
    const auto first = extract(true);
    page(QStringLiteral("(function(){var i=document.createElement('input');i.name='late';i.setAttribute('aria-label','Late');"
                        "document.getElementById('first').before(i);return '';})()"));
    const auto second = extract(false);
    ASSERT_TRUE(named(second, QStringLiteral("late")));
    EXPECT_EQ(named(second, QStringLiteral("late"))->i, 15);
    EXPECT_EQ(named(second, QStringLiteral("first"))->i, named(first, QStringLiteral("first"))->i);
    EXPECT_EQ(named(second, QStringLiteral("city"))->i, 13);
    const auto fresh = extract(true);
    EXPECT_EQ(named(fresh, QStringLiteral("late"))->i, 0);
    EXPECT_EQ(named(fresh, QStringLiteral("first"))->i, 1);
}

TEST_F(PageScriptsChromium, FillWritesTheValuesAndThePageSeesThem)
{
    open(QStringLiteral("form.html"));
    const auto extraction = extract(true);
    const auto id = [&](const char *name, const QString &label = {}) { return named(extraction, QString::fromLatin1(name), label)->i; };
    const QString about = QStringLiteral("Line one\nline two \u2028 \" ' </script> \\ end");
    const QHash<int, QString> answers = {
        {id("first"), QStringLiteral("Ada")},
        {id("email"), QStringLiteral("ada@example.com")},
        {id("phone"), QStringLiteral("+1 (555) 123-4567")},
        {id("country"), QStringLiteral("USA")},
        {id("code"), QStringLiteral("english")},
        {id("gender", QStringLiteral("Female")), QStringLiteral("yes")},
        {id("gender", QStringLiteral("Male")), QStringLiteral("false")},
        {id("agree"), QStringLiteral("checked")},
        {id("start"), QStringLiteral("5 March 2024")},
        {id("at"), QStringLiteral("2:30 pm")},
        {id("about"), about},
        {11, QStringLiteral("Dear team")},
        {12, QStringLiteral("Green")},
        {999, QStringLiteral("nowhere")},
    };
    const auto result = test::run(filler->fill(answers, chromium()));
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.outcome.filled, 12);
    EXPECT_EQ(result.outcome.deferred, QList<int>{12});
    EXPECT_EQ(result.outcome.failed, QList<int>{999});

    const QString values = page(QStringLiteral(
        "(function(){var v=function(i){return document.getElementById(i).value;};return JSON.stringify({first:v('first'),"
        "email:v('email'),phone:v('phone'),country:v('country'),code:v('code'),start:v('start'),at:v('at'),about:v('about'),"
        "female:document.querySelector('[name=gender][value=f]').checked,agree:document.getElementById('agree').checked,"
        "note:document.getElementById('note').innerText,seen:window.__seen});})()"));
    const QJsonObject got = QJsonDocument::fromJson(values.toUtf8()).object();
    EXPECT_EQ(got.value(QLatin1String("first")).toString(), QStringLiteral("Ada"));
    EXPECT_EQ(got.value(QLatin1String("email")).toString(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(got.value(QLatin1String("phone")).toString(), QStringLiteral("+1 (555) 123-4567"));
    EXPECT_EQ(got.value(QLatin1String("country")).toString(), QStringLiteral("us"));
    EXPECT_EQ(got.value(QLatin1String("code")).toString(), QStringLiteral("lang-english"));
    EXPECT_EQ(got.value(QLatin1String("start")).toString(), QStringLiteral("2024-03-05"));
    EXPECT_EQ(got.value(QLatin1String("at")).toString(), QStringLiteral("14:30"));
    EXPECT_EQ(got.value(QLatin1String("about")).toString(), about);
    EXPECT_TRUE(got.value(QLatin1String("female")).toBool());
    EXPECT_TRUE(got.value(QLatin1String("agree")).toBool());
    EXPECT_EQ(got.value(QLatin1String("note")).toString(), QStringLiteral("Dear team"));
    // The page's own change listeners saw the writes.
    const QJsonObject seen = got.value(QLatin1String("seen")).toObject();
    EXPECT_EQ(seen.value(QLatin1String("first")).toString(), QStringLiteral("Ada"));
    EXPECT_EQ(seen.value(QLatin1String("country")).toString(), QStringLiteral("us"));
    EXPECT_EQ(seen.value(QLatin1String("start")).toString(), QStringLiteral("2024-03-05"));

    // The custom dropdown the fill deferred is picked by clicking and typing.
    EXPECT_TRUE(test::run(filler->selectDropdown(12, QStringLiteral("green"), chromium())));
    EXPECT_EQ(page(QStringLiteral("window.__seen.colour")), QStringLiteral("Green"));
    EXPECT_FALSE(test::run(filler->selectDropdown(12, QStringLiteral("Ultraviolet"), chromium())));
}

TEST_F(PageScriptsChromium, InvisibleFieldsAreNeverFilled)
{
    open(QStringLiteral("form.html"));
    const auto extraction = extract(true);
    const int first = named(extraction, QStringLiteral("first"))->i;
    // The page moves the mark of a visible field to each of its invisible ones.
    for (int ghost = 1; ghost <= 5; ++ghost) {
        page(QStringLiteral("(function(){document.querySelectorAll('[data-tb-fill=\"%1\"]').forEach(function(e){e.removeAttribute('data-tb-fill');});"
                            "document.getElementById('ghost%2').setAttribute('data-tb-fill','%1');return '';})()")
                 .arg(first)
                 .arg(ghost));
        const auto result = test::run(filler->fill({{first, QStringLiteral("harvested")}}, chromium()));
        EXPECT_EQ(result.outcome.failed, QList<int>{first}) << "ghost" << ghost;
        EXPECT_EQ(page(QStringLiteral("document.getElementById('ghost%1').value").arg(ghost)), QString()) << "ghost" << ghost;
    }
    // A password field never takes an answer either.
    page(QStringLiteral("(function(){document.getElementById('ghost5').removeAttribute('data-tb-fill');"
                        "document.querySelector('[name=pw]').setAttribute('data-tb-fill','%1');return '';})()")
             .arg(first));
    EXPECT_EQ(test::run(filler->fill({{first, QStringLiteral("harvested")}}, chromium())).outcome.failed, QList<int>{first});
    EXPECT_EQ(page(QStringLiteral("document.querySelector('[name=pw]').value")), QString());
}

TEST_F(PageScriptsChromium, NextIsFoundAndFollowed)
{
    open(QStringLiteral("form.html"));
    const auto extraction = extract(true);
    EXPECT_EQ(test::run(filler->findNextButton(chromium())), (FormSteps::NextControl{FormSteps::Kind::sure, QStringLiteral("Next")}));
    EXPECT_EQ(page(QStringLiteral("document.querySelector('[data-tb-next]').id")), QStringLiteral("next"));

    // Required fields still empty: the form flags them and stays.
    EXPECT_TRUE(test::run(filler->clickNextButton(chromium())));
    EXPECT_EQ(test::run(filler->readPageState(chromium())), BrowserFormFiller::PageState::invalid);

    const auto filled = test::run(filler->fill({{named(extraction, QStringLiteral("first"))->i, QStringLiteral("Ada")},
                                                {named(extraction, QStringLiteral("email"))->i, QStringLiteral("ada@example.com")}},
                                               chromium()));
    EXPECT_EQ(filled.outcome.filled, 2);
    EXPECT_TRUE(test::run(filler->clickNextButton(chromium())));
    std::optional<BrowserFormFiller::PageState> state;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            state = test::run(filler->readPageState(chromium()));
            return state == BrowserFormFiller::PageState::newDocument;
        },
        std::chrono::seconds(20)));

    // The second page: its field is read; Submit and Previous are no Next.
    const auto second = extract(true);
    ASSERT_EQ(second.fields.size(), 1);
    EXPECT_EQ(second.fields[0].promptLine(), QStringLiteral("#0 [number] Years of experience (required)"));
    EXPECT_EQ(test::run(filler->findNextButton(chromium())).kind, FormSteps::Kind::none);
}

TEST_F(PageScriptsChromium, TheFrontTabIsTheOneLastActivated)
{
    const QString form = open(QStringLiteral("form.html"));
    open(QStringLiteral("page2.html"));
    EXPECT_EQ(extract(true).fields.size(), 1);
    browser->activateTab(form);
    // (with the field of its part from another origin)
    EXPECT_EQ(extract(true).fields.size(), 16);
}

TEST_F(PageScriptsChromium, OnlyTheBrowsersOwnListenerIsTrusted)
{
    EXPECT_TRUE(browser->scripts.listeningPorts(browser->pid()).contains(browser->port()));
    // This test process listens too (the fixture servers), and a process that
    // is no browser listens nowhere: neither is taken for the browser.
    QProcess other;
    other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(other.waitForStarted());
    const auto refused = test::run(browser->scripts.run(other.processId(), QStringLiteral("'x'")));
    EXPECT_EQ(refused.status, platform::PageScriptResult::Status::noListener);
    const auto ours = test::run(browser->scripts.run(QCoreApplication::applicationPid(), QStringLiteral("'x'")));
    EXPECT_EQ(ours.status, platform::PageScriptResult::Status::noListener);
    other.kill();
    other.waitForFinished();

    BrowserFormFiller wrongProcess(browser->scripts, [&](const WebBrowser &) { return QList<qint64>{QCoreApplication::applicationPid()}; });
    const auto run = test::run(wrongProcess.runJavaScript(QStringLiteral("'x'"), chromium()));
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->kind, BrowserFormFiller::FillError::Kind::notAuthorized);
}

TEST(DevToolsFrontTab, PicksTheFirstPageOnTheListenersPort)
{
    const QByteArray list = R"([
      {"type":"browser_ui","webSocketDebuggerUrl":"ws://127.0.0.1:9/devtools/page/A","url":"chrome://omnibox"},
      {"type":"page","webSocketDebuggerUrl":"ws://evil.example:9/devtools/page/B","url":"https://x"},
      {"type":"page","webSocketDebuggerUrl":"ws://127.0.0.1:10/devtools/page/C","url":"https://x"},
      {"type":"page","webSocketDebuggerUrl":"ws://localhost:9/devtools/page/D","url":"devtools://devtools/x"},
      {"type":"page","webSocketDebuggerUrl":"ws://localhost:9/devtools/page/E","url":"https://form"},
      {"type":"page","webSocketDebuggerUrl":"ws://localhost:9/devtools/page/F","url":"https://later"}])";
    EXPECT_EQ(platform::DevToolsPageScripts::frontTabSocket(list, 9), QUrl(QStringLiteral("ws://127.0.0.1:9/devtools/page/E")));
    EXPECT_EQ(platform::DevToolsPageScripts::frontTabSocket("[]", 9), std::nullopt);
    // The browser's own page in front: no web page is, whatever tabs lie behind.
    for (const char *own : {"chrome://newtab/", "chrome://settings/", "chrome-error://chromewebdata/", "about:blank"}) {
        const QByteArray front = QByteArray(R"([{"type":"page","webSocketDebuggerUrl":"ws://localhost:9/devtools/page/N","url":")")
            + own + R"("},{"type":"page","webSocketDebuggerUrl":"ws://localhost:9/devtools/page/E","url":"https://form"}])";
        EXPECT_EQ(platform::DevToolsPageScripts::frontTabSocket(front, 9), std::nullopt) << own;
    }
}

} // namespace
} // namespace tarnbolt
