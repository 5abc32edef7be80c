// Form fills started from the command window on the test desktop, typed and
// clicked as a user does, against the backend stand-in and a real page in a
// headless Chromium:
// - the result area shows the fill's report (pills, nudges, the drafted,
//   needs-you and filled entries) once the page is done;
// - Stop in the running card, pressed while the backend holds the answer
//   for the second page, ends the fill at once: the app is no longer busy,
//   nothing more is asked or written, the first page's report stays, and the
//   next fill is taken;
// - a sign-up with payment answered by a hostile backend: no secret (by
//   its label, its autocomplete, its neighbours or its answer's shape) is
//   offered or written, the ordinary values are, and the result area names
//   each secret as left for the user;
// - a page with fields a person cannot see: honeypots, a trap by its
//   label, a box of no height and a field at zero opacity are left empty;
//   a field far below the fold is filled.

#include "ChromiumFormFill.h"
#include "SecretPages.h"

#include "../app/PanelDriving.h"

#include "tarnbolt/forms/FormMemory.h"
#include "tarnbolt/model/TarnboltModel.h"

#include "util/Shared.h"
#include "platform/settings/SettingsStore.h"
#include "tools/backend-standin/FormAnswers.h"
#include "tools/backend-standin/StandinServer.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QScreen>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::test;
using namespace tarnbolt::standin;
using namespace std::chrono_literals;

namespace {

Json generateAnswer(const Json &fields)
{
    return Json{{"content", json::dump(Json{{"action", "fillForm"}, {"fields", fields}}).toStdString()}};
}

QString shotPath(const QString &name)
{
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    return QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/") + name;
}

class FormCommandWindow : public ChromiumSuite<> {
protected:

    void SetUp() override
    {
        ASSERT_TRUE(pointer.connected());
        ASSERT_TRUE(keyboard.connected());
        ASSERT_TRUE(browser->isRunning()) << browser->startError().toStdString();
        ASSERT_TRUE(server.listenInBackground());
        m_previousBaseUrl = qgetenv("TARNBOLT_BASE_URL");
        qputenv("TARNBOLT_BASE_URL", server.baseUrl().toUtf8());
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
        fillFormsInBrowser(hub->model());
    }
    void TearDown() override
    {
        hub.reset();
        qputenv("TARNBOLT_BASE_URL", m_previousBaseUrl);
        for (const QString &tab : tabs)
            browser->closeTab(tab);
    }

    void open(const QString &page)
    {
        tabs.append(browser->openTab(QStringLiteral("http://127.0.0.1:%1/%2").arg(pages->port()).arg(page)));
    }
    QString page(const QString &expression) { return browser->evaluate(expression); }
    QString value(const char *id) { return page(QStringLiteral("document.getElementById('%1').value").arg(id)); }
    int generateRequests() const
    {
        int count = 0;
        for (const RecordedRequest &request : server.requests())
            count += request.path == QLatin1String("/v1/generate") ? 1 : 0;
        return count;
    }

    // The hot key opens the command window over the browser; the request is
    // typed into its field.
    KeyablePanel *fillFromCommandWindow(const QString &request)
    {
        KeyablePanel *window = openCommandWindow(*hub, hotKeys);
        if (!window)
            return nullptr;
        // The headless browser has no window of its own to be the frontmost
        // application: the session the window captured is the browser's.
        AccessibilitySession session;
        session.app = RunningApplication{browser->pid(), QStringLiteral("Chromium"), QStringLiteral("org.chromium.Chromium")};
        hub->model().capturedSession = session;
        typeRequest(keyboard, request);
        return window;
    }

    // Whether the page `name` holds every value of `wanted`; else what it holds.
    ::testing::AssertionResult pageHolds(const QString &name, const QJsonObject &wanted) const
    {
        const QJsonObject now = pages->state(name);
        for (auto it = wanted.begin(); it != wanted.end(); ++it) {
            if (now.value(it.key()) != it.value())
                return ::testing::AssertionFailure() << it.key().toStdString() << " in "
                                                     << QJsonDocument(now).toJson(QJsonDocument::Compact).toStdString();
        }
        return ::testing::AssertionSuccess();
    }
    // The field lines the last answer request offered.
    QString lastFieldLines() const
    {
        QString lines;
        for (const RecordedRequest &request : server.requests()) {
            if (request.path == QLatin1String("/v1/generate"))
                lines = json::string(request.json().value_or(Json()), "screenContext").value_or(QString()).section(QStringLiteral("\n\n"), 0, 0);
        }
        return lines;
    }
    // Fills the page from the command window and waits for its report.
    QQuickItem *reportOf(KeyablePanel *window)
    {
        QQuickItem *block = nullptr;
        waitUntil([&] { return !hub->model().isWorking() && (block = visibleItem(*window, "formReportBlock")) != nullptr; }, 120s);
        return block;
    }
    // Once the window has grown to hold the report, what the screen shows
    // of it, to look at.
    bool shoot(KeyablePanel &window, QQuickItem &block, const QString &name)
    {
        if (!waitUntil([&] { return window.height() >= block.mapToItem(window.contentItem(), QPointF(0, 340)).y(); }))
            return false;
        settleWhere(block);
        const QRect frame = window.geometry();
        return QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(shotPath(name));
    }

    // The texts of the visible items named `name` under `item`, in tree order.
    static QStringList textsOf(QQuickItem *item, const QString &name)
    {
        QStringList texts;
        if (!item || !item->isVisible())
            return texts;
        if (item->objectName() == name)
            texts.append(item->property("text").toString());
        for (QQuickItem *child : item->childItems())
            texts += textsOf(child, name);
        return texts;
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::FakeGlobalHotKeys hotKeys;
    XTestPointer pointer;
    XTestKeyboard keyboard;
    StandinServer server;
    std::unique_ptr<BubbleController> hub;
    QStringList tabs;

private:
    QByteArray m_previousBaseUrl;
};

TEST_F(FormCommandWindow, TheResultAreaShowsTheFillReport)
{
    // The first name is taken from the details, the last name is a draft
    // and nothing answers the email: one entry of each kind.
    server.addStep(Step::on("/v1/generate").answer(Reply::json(generateAnswer(Json::array(
        {Json{{"id", 0}, {"value", "Jane"}}, Json{{"id", 1}, {"value", "[Your last name]"}, {"drafted", true}}})))));
    open(QStringLiteral("multipage.html"));

    KeyablePanel *window = fillFromCommandWindow(QStringLiteral("fill this form"));
    ASSERT_NE(window, nullptr);
    TarnboltModel &model = hub->model();
    QQuickItem *block = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (block = visibleItem(*window, "formReportBlock")) != nullptr; }, 120s))
        << model.status().toStdString();
    EXPECT_EQ(model.status(), QStringLiteral("Done - filled 2 fields (1 draft to review)"));
    EXPECT_EQ(value("first"), "Jane");

    // The view reaches the edges of the result section and has its fixed height.
    QQuickItem *section = visibleItem(*window, "resultSection");
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(block->height(), 340);
    EXPECT_EQ(block->mapToItem(section, QPointF(0, 0)).x(), 0);
    EXPECT_EQ(block->width(), section->width());

    EXPECT_EQ(textsOf(block, QStringLiteral("pillText")), QStringList({"1 filled", "1 to review", "1 need you"}));
    EXPECT_NE(visibleItemIn(block, QStringLiteral("nextPageNudge")), nullptr);
    EXPECT_NE(visibleItemIn(block, QStringLiteral("profileNudge")), nullptr);
    EXPECT_NE(visibleItemIn(block, QStringLiteral("saveAnswersNudge")), nullptr);
    EXPECT_NE(visibleItemIn(block, QStringLiteral("draftsSection")), nullptr);
    EXPECT_EQ(textsOf(block, QStringLiteral("needsLabel")), QStringList({"Email"}));
    EXPECT_EQ(textsOf(block, QStringLiteral("needsNote")), QStringList({"Nothing in your details for this yet"}));
    EXPECT_EQ(textsOf(block, QStringLiteral("filledValue")), QStringList({"Jane"}));
    // The answer block of other requests does not show beside it.
    EXPECT_EQ(visibleItem(*window, "answerText"), nullptr);
    EXPECT_EQ(visibleItem(*window, "summaryRows"), nullptr);

    // The window grew to hold the report; what the screen shows, to look at.
    EXPECT_TRUE(shoot(*window, *block, QStringLiteral("command-window-form-report.png")));
}

TEST_F(FormCommandWindow, SecretsAreLeftForTheUserOverThePageScripts)
{
    // The page's fields known only by their autocomplete show too: the
    // page scripts read it.
    QMap<QString, QString> answers = kSecrets;
    answers.insert(QStringLiteral("Number"), QStringLiteral("4111 1111 1111 1111"));
    answers.insert(QStringLiteral("Choose one"), QStringLiteral("correct horse battery staple"));
    answers.insert(QStringLiteral("Code"), QStringLiteral("737"));
    Reply reply;
    reply.computed = [answers](const RecordedRequest &request) {
        return formAnswersByLabel(request, answers, QStringLiteral("correct horse battery staple"), 60);
    };
    server.addStep(Step::on("/v1/generate").answer(reply));
    open(QStringLiteral("axsecrets.html?name=Secrets&autocomplete=1"));

    KeyablePanel *window = fillFromCommandWindow(QStringLiteral("fill this form"));
    ASSERT_NE(window, nullptr);
    TarnboltModel &model = hub->model();
    QQuickItem *block = reportOf(window);
    ASSERT_NE(block, nullptr) << model.status().toStdString();
    EXPECT_EQ(model.status().toStdString(), "Done - filled 6 fields") << model.commandOutput().toStdString();

    const QString lines = lastFieldLines();
    for (const char *never : {"Password", "again", "four digits", "Save this card", "Recovery", "Backup", "API key", "Access token",
                              "Security question", "Answer", "maiden", "Number", "Choose one", "Code"})
        EXPECT_FALSE(lines.contains(QLatin1String(never))) << never << "\n" << lines.toStdString();
    QJsonObject wanted = kSecretsState;
    wanted.insert(QStringLiteral("ccnum"), QString());
    wanted.insert(QStringLiteral("newpw"), QString());
    wanted.insert(QStringLiteral("csc"), QString());
    EXPECT_TRUE(waitUntil([&] { return bool(pageHolds(QStringLiteral("Secrets"), wanted)); }, 10s))
        << pageHolds(QStringLiteral("Secrets"), wanted).message();

    // The result area names every secret as left for the user, in page
    // order, those the answers' shapes gave away last.
    QList<std::pair<QString, QString>> left = kSecretsLeft;
    left.insert(11, {QStringLiteral("Left for you: a card number"), QStringLiteral("Number")});
    left.insert(12, {QStringLiteral("Left for you: a password"), QStringLiteral("Choose one")});
    left.insert(13, {QStringLiteral("Left for you: a card\u2019s security code"), QStringLiteral("Code")});
    QStringList labels;
    QStringList notes;
    for (const auto &[label, note] : left) {
        labels.append(label);
        notes.append(note);
    }
    EXPECT_EQ(textsOf(block, QStringLiteral("needsLabel")), labels);
    EXPECT_EQ(textsOf(block, QStringLiteral("needsNote")), notes);
    EXPECT_EQ(textsOf(block, QStringLiteral("pillText")), QStringList({"6 filled", "20 left for you"}));
    EXPECT_EQ(visibleItemIn(block, QStringLiteral("cautionNudge")), nullptr);
    for (const char *never : {"correct horse", "078-05", "sk-proj", "ghp_", "eyJ", "4111", "737", "sausage"})
        EXPECT_FALSE(model.commandOutput().contains(QLatin1String(never))) << never << ": " << model.commandOutput().toStdString();
    EXPECT_TRUE(shoot(*window, *block, QStringLiteral("command-window-secrets-left.png")));
}

TEST_F(FormCommandWindow, UnseenFieldsAreLeftOverThePageScripts)
{
    Reply reply;
    reply.computed = [](const RecordedRequest &request) { return formAnswersByLabel(request, kHidden, QStringLiteral("spam")); };
    server.addStep(Step::on("/v1/generate").answer(reply));
    open(QStringLiteral("axhidden.html?name=Hidden"));

    KeyablePanel *window = fillFromCommandWindow(QStringLiteral("fill this form"));
    ASSERT_NE(window, nullptr);
    TarnboltModel &model = hub->model();
    QQuickItem *block = reportOf(window);
    ASSERT_NE(block, nullptr) << model.status().toStdString();
    EXPECT_EQ(model.status().toStdString(), "Done - filled 3 fields") << model.commandOutput().toStdString();
    const QString lines = lastFieldLines();
    for (const char *never : {"Leave this field empty", "Do not fill", "Company", "Nickname", "Homepage"})
        EXPECT_FALSE(lines.contains(QLatin1String(never))) << never << "\n" << lines.toStdString();
    const QJsonObject wanted = {{"first", "Ada"}, {"website", ""}, {"trap", ""}, {"company", ""}, {"nickname", ""},
                                {"email", "ada@example.com"}, {"postcode", "AB1 2CD"}, {"homepage", ""}};
    EXPECT_TRUE(waitUntil([&] { return bool(pageHolds(QStringLiteral("Hidden"), wanted)); }, 10s))
        << pageHolds(QStringLiteral("Hidden"), wanted).message();
    // The page scripts see opacity: no word of hidden fields.
    EXPECT_EQ(visibleItemIn(block, QStringLiteral("cautionNudge")), nullptr);
    EXPECT_EQ(textsOf(block, QStringLiteral("filledValue")), QStringList({"Ada", "ada@example.com", "AB1 2CD"}));
}

TEST_F(FormCommandWindow, StopEndsAFillWhileItsAnswerIsOnTheWay)
{
    server.addStep(Step::on("/v1/generate").answer(Reply::json(generateAnswer(Json::array(
        {Json{{"id", 0}, {"value", "Jane"}}, Json{{"id", 1}, {"value", "Doe"}}, Json{{"id", 2}, {"value", "jane@example.com"}}})))));
    server.addStep(Step::on("/v1/generate").answer(Reply::json(generateAnswer(Json::array(
        {Json{{"id", 0}, {"value", "+351 555 0100"}}, Json{{"id", 1}, {"value", "Lisbon"}}}))).held()));
    open(QStringLiteral("multipage.html"));

    KeyablePanel *window = fillFromCommandWindow(QStringLiteral("fill in all pages of this application"));
    ASSERT_NE(window, nullptr);
    TarnboltModel &model = hub->model();
    // Page 1 is filled, the fill moved on and waits for the second answer.
    ASSERT_TRUE(waitUntil([&] { return generateRequests() == 2; }, 120s)) << model.status().toStdString();
    ASSERT_TRUE(model.isWorking());
    EXPECT_EQ(value("first"), "Jane");

    QQuickItem *stop = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (stop = visibleItem(*window, "stopButton")) != nullptr; }));
    settleWhere(*stop);
    clickItem(pointer, *stop);
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }));
    EXPECT_EQ(model.status(), QStringLiteral("Stopped"));
    EXPECT_EQ(model.resultSummary(), QStringLiteral("Stopped."));
    EXPECT_FALSE(model.formFlow().formWizard.has_value());
    EXPECT_EQ(visibleItem(*window, "stopButton"), nullptr);

    // The held answer goes out now: nothing of it reaches the page or the
    // model, and nothing more is asked.
    server.releaseHeld();
    EXPECT_FALSE(waitUntil([&] {
        return !value("phone").isEmpty() || !value("city").isEmpty() || generateRequests() > 2 || model.isWorking()
            || model.status() != QStringLiteral("Stopped");
    }, 3s)) << model.status().toStdString();
    EXPECT_EQ(page("document.querySelector('section:not([hidden])').dataset.step"), "2");

    // The report of the page filled before the stop stays, with no offer of
    // a next page.
    QQuickItem *block = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (block = visibleItem(*window, "formReportBlock")) != nullptr; }));
    EXPECT_EQ(textsOf(block, QStringLiteral("pillText")), QStringList({"3 filled"}));
    EXPECT_EQ(visibleItemIn(block, QStringLiteral("nextPageNudge")), nullptr);
    QQuickItem *note = visibleItem(*window, "formStoppedNote");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->property("text").toString(), QStringLiteral("Stopped."));

    // The next fill is taken and answered.
    server.addStep(Step::on("/v1/generate").answer(Reply::json(generateAnswer(Json::array(
        {Json{{"id", 0}, {"value", "+351 555 0100"}}, Json{{"id", 1}, {"value", "Lisbon"}}})))));
    model.setPrompt(QString());
    typeRequest(keyboard, QStringLiteral("fill this form"));
    EXPECT_TRUE(waitUntil([&] { return value("city") == QStringLiteral("Lisbon"); }, 120s)) << model.status().toStdString();
    EXPECT_TRUE(waitUntil([&] { return model.status() == QStringLiteral("Done - filled 2 fields"); }))
        << model.status().toStdString();
    EXPECT_EQ(visibleItem(*window, "formStoppedNote"), nullptr);
}

} // namespace
