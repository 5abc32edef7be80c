// Requests from the real panels on the test desktop, against the stand-in
// backend, typed and clicked as a user does:
// - the Stop control of the command window's running card and of the prompt
//   panel's status (classic and glow layouts), clicked while the backend
//   holds its answer: the request ends at once, nothing more goes to the
//   backend, and the next request is taken;
// - Undo of a risky step shows the exact command for the OK and runs only
//   once it is allowed;
// - a confirmation answered from the keyboard: Return in the field allows
//   nothing, Esc hides the window and the same confirmation is back with it,
//   Tab reaches Allow (with the focus ring) and Space presses it, and the
//   field has the keyboard again.

#include "PanelDriving.h"

#include "util/Shared.h"
#include "platform/settings/SettingsStore.h"
#include "tools/backend-standin/StandinServer.h"

#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>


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

TEST_F(RequestDesktop, AConfirmationIsAnsweredFromTheKeyboard)
{
    constexpr std::uint32_t tab = 0xff09, ret = 0xff0d;
    QTemporaryDir scratch;
    const QString victim = scratch.filePath(QStringLiteral("victim"));
    ASSERT_TRUE(QDir().mkpath(victim));
    const Json remove{{"id", "c1"},
                      {"name", "run_command"},
                      {"args", {{"command", QStringLiteral("rm -rf '%1'").arg(victim).toStdString()},
                                {"description", "Removing a folder"}}}};
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(
        Json{{"sessionId", "k1"}, {"step", {{"type", "tools"}, {"calls", Json::array({remove})}}}})));
    server.addStep(Step::on("/v1/agent").kind("send").answer(Reply::json(finish("k1", "Removed it"))));

    KeyablePanel *opened = nullptr;
    ASSERT_NO_FATAL_FAILURE(opened = openCommandWindow());
    KeyablePanel &window = *opened;
    TarnboltModel &model = hub->model();
    typeRequest(QStringLiteral("remove it"));
    ASSERT_TRUE(waitUntil([&] { return visibleItem(window, "allowButton") != nullptr; }));
    ASSERT_TRUE(model.pendingConfirmation());
    const QUuid asked = model.pendingConfirmation()->id();

    // Return, as typed for the request, allows nothing.
    keyboard.chord({ret});
    EXPECT_FALSE(waitUntil([&] { return !QFileInfo::exists(victim); }, 800ms));

    // Esc hides the window; the hot key brings back the same question, the
    // request still running.
    keyboard.chord({keysym::Escape});
    ASSERT_TRUE(waitUntil([&] { return !hub->isCommandWindowVisible(); }));
    ASSERT_TRUE(hotKeys.press(KeyboardShortcutOption::option(KeyboardShortcutOption::defaultID).hotKey()));
    ASSERT_TRUE(waitUntil([&] { return hub->isCommandWindowVisible() && window.isExposed(); }));
    ASSERT_TRUE(model.pendingConfirmation());
    EXPECT_EQ(model.pendingConfirmation()->id(), asked);
    EXPECT_TRUE(model.isWorking());
    EXPECT_NE(model.status(), QStringLiteral("Ready"));
    QQuickItem *allow = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (allow = visibleItem(window, "allowButton")) != nullptr; }));
    EXPECT_TRUE(QFileInfo::exists(victim));

    // Tab walks to Allow; the ring shows where the keyboard is.
    bool reached = false;
    for (int press = 0; press < 12 && !reached; ++press) {
        keyboard.chord({tab});
        reached = waitUntil([&] { return allow->hasActiveFocus(); }, 300ms);
    }
    ASSERT_TRUE(reached) << "Tab never reached Allow";
    EXPECT_TRUE(QFileInfo::exists(victim));
    QQuickItem *ring = nullptr;
    for (QQuickItem *child : allow->childItems()) {
        if (QString::fromLatin1(child->metaObject()->className()).startsWith(u"TBFocusRing"))
            ring = child;
    }
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    EXPECT_TRUE(window.grabWindow().save(QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/confirmation-allow-focused.png")));

    // Space presses it; the field has the keyboard again.
    keyboard.chord({keysym::Space});
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(victim); }));
    EXPECT_TRUE(waitUntil([&] { return model.status() == QStringLiteral("Done — Removed it"); }))
        << model.status().toStdString();
    QQuickItem *field = visibleItem(window, "promptField");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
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

} // namespace
