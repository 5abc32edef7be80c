// Stopping a request from the real panels on the test desktop, against the
// stand-in backend: the Stop control of the command window's running card
// and of the prompt panel's status (classic and glow layouts), clicked with
// the mouse while the backend holds its answer. The request ends at once,
// nothing more goes to the backend, and the next request is taken.

#include "../command/XTestKeyboard.h"
#include "XTestPointer.h"

#include "support/TestSupport.h"
#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"

#include "platform/Shared.h"
#include "platform/hotkey/GlobalHotKeys.h"
#include "platform/settings/SettingsStore.h"
#include "tools/backend-standin/StandinServer.h"

#include <QQuickItem>
#include <QQuickWindow>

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

class StopDesktop : public ::testing::Test {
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

    // Types `text` and Return into the focused field, as on the keyboard.
    void typeRequest(const QString &text)
    {
        for (const QChar c : text)
            keyboard.chord({c.unicode()});
        keyboard.chord({0xff0d}); // Return
    }

    // The one visible item named `name` in `window`.
    static QQuickItem *visibleItem(QQuickWindow &window, const char *name)
    {
        for (QQuickItem *item : window.contentItem()->findChildren<QQuickItem *>(QString::fromLatin1(name))) {
            if (item->isVisible() && item->width() > 0)
                return item;
        }
        return nullptr;
    }

    // Waits until `item` stays at one place on the screen (the window manager
    // may still be placing its window).
    static void settleWhere(QQuickItem &item)
    {
        QPointF last(-1, -1);
        int stillFor = 0;
        waitUntil([&] {
            const QPointF now = item.mapToGlobal(QPointF(0, 0));
            stillFor = now == last && item.window()->isExposed() ? stillFor + 1 : 0;
            last = now;
            return stillFor >= 10;
        }, 3s);
    }

    void clickItem(QQuickItem &item)
    {
        const QPoint centre = item.mapToGlobal(QPointF(item.width() / 2, item.height() / 2)).toPoint();
        pointer.click(centre.x(), centre.y());
    }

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

TEST_F(StopDesktop, StopInTheCommandWindowEndsTheRequest)
{
    const platform::HotKeyCombination key = KeyboardShortcutOption::option(KeyboardShortcutOption::defaultID).hotKey();
    ASSERT_TRUE(hotKeys.press(key));
    ASSERT_TRUE(waitUntil([&] { return hub->isCommandWindowVisible() && hub->commandPanel()->isExposed(); }));
    KeyablePanel &window = *hub->commandPanel();
    auto *field = window.rootObject()->findChild<QQuickItem *>(QStringLiteral("promptField"));
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    stopFrom(window, QStringLiteral("list my home"), QStringLiteral("again"));
}

TEST_F(StopDesktop, StopInThePromptPanelEndsTheRequestInBothLayouts)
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
