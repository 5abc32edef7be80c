// Requests from the real panels on the test desktop, against the stand-in
// backend, typed and clicked as a user does:
// - the Stop control of the command window's running card and of the prompt
//   panel's status (classic and glow layouts), clicked while the backend
//   holds its answer: the request ends at once, nothing more goes to the
//   backend, and the next request is taken;
// - Undo of a risky step shows the exact command for the OK and runs only
//   once it is allowed.

#include "PanelDriving.h"

#include "util/Shared.h"
#include "platform/settings/SettingsStore.h"
#include "support/StandinFixture.h"
#include "tools/backend-standin/StandinServer.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>


#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::test;
using namespace tarnbolt::standin;
using namespace std::chrono_literals;

namespace {

Json toolStep(const char *session)
{
    return Json{{"sessionId", session},
                {"step", {{"type", "tools"}, {"calls", Json::array({{{"id", "c1"}, {"name", "list_directory"}, {"args", {{"path", "~"}}}}})}}}};
}

Json finish(const char *session, const char *summary)
{
    return Json{{"sessionId", session}, {"step", {{"type", "final"}, {"name", "finish"}, {"args", {{"summary", summary}}}}}};
}

class RequestDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pointer.connected());
        ASSERT_TRUE(keyboard.connected());
        ASSERT_TRUE(server.listenInBackground());
        m_previousBaseUrl = qgetenv("TARNBOLT_BASE_URL");
        qputenv("TARNBOLT_BASE_URL", server.baseUrl().toUtf8());
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
    }
    void TearDown() override
    {
        hub.reset();
        qputenv("TARNBOLT_BASE_URL", m_previousBaseUrl);
    }

    int agentRequests() const
    {
        int count = 0;
        for (const RecordedRequest &request : server.requests())
            count += request.path == QLatin1String("/v1/agent") ? 1 : 0;
        return count;
    }

    void typeRequest(const QString &text) { test::typeRequest(keyboard, text); }
    void clickItem(QQuickItem &item) { test::clickItem(pointer, item); }

    KeyablePanel *openCommandWindow() { return test::openCommandWindow(*hub, hotKeys); }

    // A request typed into `window` runs and waits on the held answer; Stop
    // in `window` ends it; nothing more is sent; the next request is answered.
    void stopFrom(QQuickWindow &window, const QString &first, const QString &second)
    {
        TarnboltModel &model = hub->model();
        server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(toolStep("s1"))));
        server.addStep(Step::on("/v1/agent").kind("send").answer(Reply::json(toolStep("s1")).held()));
        const int before = agentRequests();
        typeRequest(first);
        ASSERT_TRUE(waitUntil([&] { return agentRequests() == before + 2; })) << agentRequests();
        ASSERT_TRUE(model.isWorking());

        QQuickItem *stop = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (stop = visibleItem(window, "stopButton")) != nullptr; }));
        settleWhere(*stop);
        clickItem(*stop);
        ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }));
        EXPECT_EQ(model.status(), QStringLiteral("Stopped"));
        for (const AgentStepLine &line : model.agentSteps())
            EXPECT_NE(line.state, AgentStepLine::State::running) << line.text.toStdString();
        EXPECT_EQ(visibleItem(window, "stopButton"), nullptr);

        // The held answer asks for another tool; the stopped run sends nothing.
        const QList<AgentStepLine> linesAtStop = model.agentSteps();
        server.releaseHeld();
        EXPECT_FALSE(waitUntil([&] { return agentRequests() > before + 2 || model.agentSteps() != linesAtStop; }, 1500ms));

        // A new request is taken and answered.
        server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(finish("s2", "Second"))));
        model.setPrompt(QString());
        typeRequest(second);
        EXPECT_TRUE(waitUntil([&] { return model.status() == QStringLiteral("Done — Second"); }))
            << model.status().toStdString();
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::FakeGlobalHotKeys hotKeys;
    XTestPointer pointer;
    XTestKeyboard keyboard;
    StandinServer server;
    std::unique_ptr<BubbleController> hub;

private:
    QByteArray m_previousBaseUrl;
};

TEST_F(RequestDesktop, StopInTheCommandWindowEndsTheRequest)
{
    KeyablePanel *window = nullptr;
    ASSERT_NO_FATAL_FAILURE(window = openCommandWindow());
    stopFrom(*window, QStringLiteral("list my home"), QStringLiteral("again"));
}

TEST_F(RequestDesktop, UndoOfARiskyStepAsksWithTheExactCommandFirst)
{
    QTemporaryDir scratch;
    const QString made = scratch.filePath(QStringLiteral("made"));
    const QString undo = QStringLiteral("rm -rf '%1'").arg(made);
    const Json mkdir{{"id", "c1"},
                     {"name", "run_command"},
                     {"args", {{"command", QStringLiteral("mkdir '%1'").arg(made).toStdString()},
                               {"description", "Making a folder"},
                               {"undo", undo.toStdString()}}}};
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(
        Json{{"sessionId", "u1"}, {"step", {{"type", "tools"}, {"calls", Json::array({mkdir})}}}})));
    server.addStep(Step::on("/v1/agent").kind("send").answer(Reply::json(finish("u1", "Made it"))));

    KeyablePanel *opened = nullptr;
    ASSERT_NO_FATAL_FAILURE(opened = openCommandWindow());
    KeyablePanel &window = *opened;
    typeRequest(QStringLiteral("make a folder"));
    ASSERT_TRUE(waitUntil([&] { return hub->model().status() == QStringLiteral("Done — Made it"); }))
        << hub->model().status().toStdString();
    ASSERT_TRUE(QFileInfo(made).isDir());

    QQuickItem *undoButton = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (undoButton = visibleItem(window, "undoButton")) != nullptr; }));
    settleWhere(*undoButton);
    clickItem(*undoButton);

    // The card shows the exact command; the folder stays while it waits.
    QQuickItem *command = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (command = visibleItem(window, "confirmationCommand")) != nullptr; }));
    EXPECT_EQ(command->property("text").toString(), undo);
    EXPECT_FALSE(waitUntil([&] { return !QFileInfo::exists(made); }, 1000ms));

    QQuickItem *allow = visibleItem(window, "allowButton");
    ASSERT_NE(allow, nullptr);
    settleWhere(*allow);
    clickItem(*allow);
    EXPECT_TRUE(waitUntil([&] { return hub->model().undoStatus() == QStringLiteral("success"); }))
        << hub->model().status().toStdString();
    EXPECT_FALSE(QFileInfo::exists(made));
}

TEST_F(RequestDesktop, StopInThePromptPanelEndsTheRequestInBothLayouts)
{
    for (const QString &style : {QStringLiteral("glow"), QStringLiteral("classic")}) {
        SCOPED_TRACE(style.toStdString());
        hub->model().setBubbleStyle(style);
        hub->openPrompt(false);
        ASSERT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible() && hub->promptPanel()->isExposed(); }));
        KeyablePanel &panel = *hub->promptPanel();
        // The user clicks into the request field and types.
        QQuickItem *field = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (field = visibleItem(panel, "promptField")) != nullptr; }));
        settleWhere(*field);
        clickItem(*field);
        ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); })) << "the request field never took the focus";
        stopFrom(panel, QStringLiteral("list my home"), QStringLiteral("again"));
        // Esc still dismisses the panel.
        keyboard.chord({keysym::Escape});
        ASSERT_TRUE(waitUntil([&] { return !hub->isPromptPanelVisible(); }));
    }
}

namespace {

// The longest text any item of the window holds.
qsizetype longestText(QQuickItem *item)
{
    qsizetype longest = 0;
    const QVariant text = item->property("text");
    if (text.typeId() == QMetaType::QString)
        longest = text.toString().size();
    for (QQuickItem *child : item->childItems())
        longest = std::max(longest, longestText(child));
    return longest;
}

} // namespace

// An answer that streams without end: once the text is megabytes long the
// panels still hold only the head they show (the whole stays in the model),
// the window keeps answering, and Stop ends the request at once.
TEST_F(RequestDesktop, AnEndlessStreamKeepsTheWindowAnsweringAndStopEndsIt)
{
    server.addStep(Step::on("/v1/agent").kind("start").answer(test::endlessTextReply()));

    KeyablePanel *window = nullptr;
    ASSERT_NO_FATAL_FAILURE(window = openCommandWindow());
    TarnboltModel &model = hub->model();
    typeRequest(QStringLiteral("tell me everything"));
    constexpr qsizetype kSeveralMegabytes = 6 * 1024 * 1024;
    ASSERT_TRUE(waitUntil([&] { return model.resultSummary() && model.resultSummary()->size() > kSeveralMegabytes; },
                          120s))
        << (model.resultSummary() ? model.resultSummary()->size() : -1);
    ASSERT_TRUE(model.isWorking());

    // Every view of the program (the command window, the side panels, the island).
    for (QWindow *shown : QGuiApplication::allWindows()) {
        if (auto *quick = qobject_cast<QQuickWindow *>(shown)) {
            EXPECT_LT(longestText(quick->contentItem()), 30'000) << quick->title().toStdString();
        }
    }

    QQuickItem *stop = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (stop = visibleItem(*window, "stopButton")) != nullptr; }));
    settleWhere(*stop);
    clickItem(*stop);
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 5s));
    EXPECT_EQ(model.status(), QStringLiteral("Stopped"));
}

} // namespace
