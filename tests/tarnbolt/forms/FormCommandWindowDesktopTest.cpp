// Form fills started from the command window on the test desktop, typed and
// clicked as a user does, against the backend stand-in and a real page in a
// headless Chromium:
// - the result area shows the fill's report (pills, nudges, the drafted,
//   needs-you and filled entries) once the page is done;
// - Stop in the running card, pressed while the backend holds the answer
//   for the second page, ends the fill at once: the app is no longer busy,
//   nothing more is asked or written, the first page's report stays, and the
//   next fill is taken.

#include "ChromiumFormFill.h"

#include "../app/PanelDriving.h"

#include "tarnbolt/forms/FormMemory.h"
#include "tarnbolt/model/TarnboltModel.h"

#include "util/Shared.h"
#include "platform/settings/SettingsStore.h"
#include "tools/backend-standin/StandinServer.h"

#include <QDir>
#include <QGuiApplication>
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
    ASSERT_TRUE(waitUntil([&] { return window->height() >= block->mapToItem(window->contentItem(), QPointF(0, 340)).y(); }));
    settleWhere(*block);
    const QRect frame = window->geometry();
    EXPECT_TRUE(QGuiApplication::primaryScreen()
                    ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                    .save(shotPath(QStringLiteral("command-window-form-report.png"))));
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
