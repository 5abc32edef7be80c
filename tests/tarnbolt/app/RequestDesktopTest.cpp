// Requests from the real panels on the test desktop, against the stand-in
// backend, typed and clicked as a user does:
// - the Stop control of the command window's running card and of the prompt
//   panel's status (classic and glow layouts), clicked while the backend
//   holds its answer: the request ends at once, nothing more goes to the
//   backend, and the next request is taken;
// - Undo of a risky step shows the exact command for the OK and runs only
//   once it is allowed;
// - Stop while the agent's shell command runs ends that command and what it
//   started (gone from /proc within 2 s), its step line says so, and every
//   view that shows the result (command window, side panel, prompt panel
//   footer, popover, island) shows the request as stopped, never as done;
// - a confirmation answered from the keyboard: Return in the field allows
//   nothing, Esc hides the window and the same confirmation is back with it,
//   Tab reaches Allow (with the focus ring) and Space presses it, and the
//   field has the keyboard again.

#include "PanelDriving.h"

#include "tarnbolt/command/PromptPresenter.h"
#include "tarnbolt/command/ResultsSideSurface.h"
#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/notch/views/NotchController.h"
#include "tarnbolt/notch/views/NotchPanel.h"
#include "tarnbolt/tools/ProcessProbe.h"

#include "platform/statusitem/StatusItem.h"

#include "util/Shared.h"
#include "platform/settings/SettingsStore.h"
#include "support/QmlViewTesting.h"
#include "support/StandinFixture.h"
#include "tools/backend-standin/StandinServer.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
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

// How long the agent's waiting commands sleep: `whole` seconds and a
// fraction made of this test's process id, so that the test finds its own
// commands and never those of a copy running beside it.
QByteArray sleepSeconds(int whole)
{
    return QByteArray::number(whole) + '.' + QByteArray::number(QCoreApplication::applicationPid());
}

// The agent's shell step: a command that waits, with another waiting in the
// background it started.
Json sleepStep(const char *session)
{
    const std::string command = "sleep " + sleepSeconds(96).toStdString() + " & sleep " + sleepSeconds(97).toStdString();
    const Json call{{"id", "c1"},
                    {"name", "run_command"},
                    {"args", {{"command", command}, {"description", "Waiting a while"}}}};
    return Json{{"sessionId", session}, {"step", {{"type", "tools"}, {"calls", Json::array({call})}}}};
}

// The running processes of this test's `sleep <whole>.<pid>` (an ended one
// waiting to be collected does not count).
QList<qint64> sleepers(int whole)
{
    QList<qint64> found;
    const QByteArray wanted = QByteArray("sleep") + '\0' + sleepSeconds(whole) + '\0';
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        if (!isNumber)
            continue;
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll() == wanted && isAlive(pid))
            found.append(pid);
    }
    return found;
}

// The text of the visible item `name` in `window`, or a note that it is not there.
QString textOf(QQuickWindow &window, const char *name)
{
    QQuickItem *item = visibleItem(window, name);
    return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(QLatin1String(name));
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
    void stopFrom(KeyablePanel &window, const QString &first, const QString &second)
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
        // The running request's lines grow the prompt panel, which refits
        // itself with a short animation: the user clicks once it has come to
        // rest.
        if (&window == hub->promptPanel())
            settleFitted(window, *stop);
        else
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

    // The prompt panel opens and the user clicks into its request field;
    // null when that fails.
    KeyablePanel *openPromptForTyping() { return test::openPromptForTyping(*hub, pointer); }

    // The agent's shell command runs; Stop in `window` ends it and what it
    // started within 2 s, and the step line says it was stopped.
    void stopRunningCommand(QQuickWindow &window)
    {
        TarnboltModel &model = hub->model();
        ASSERT_TRUE(waitUntil([&] { return !sleepers(97).isEmpty() && !sleepers(96).isEmpty(); }, 10s))
            << "the agent's command never started";
        ASSERT_TRUE(model.isWorking());

        QQuickItem *stop = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (stop = visibleItem(window, "stopButton")) != nullptr; }));
        settleWhere(*stop);
        clickItem(*stop);
        ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 1000ms)) << "the click never reached Stop";
        EXPECT_TRUE(waitUntil([&] { return sleepers(97).isEmpty() && sleepers(96).isEmpty(); }, 2s))
            << "still running: " << sleepers(97).size() << " + " << sleepers(96).size();

        EXPECT_EQ(model.status(), QStringLiteral("Stopped"));
        bool lineSaysStopped = false;
        for (const AgentStepLine &line : model.agentSteps()) {
            EXPECT_NE(line.state, AgentStepLine::State::running) << line.text.toStdString();
            lineSaysStopped = lineSaysStopped
                || (line.text == QStringLiteral("Waiting a while (stopped)")
                    && line.state == AgentStepLine::State::failed);
        }
        EXPECT_TRUE(lineSaysStopped);
    }

    // The results side view (beside the prompt panel, or in the popover)
    // shows the stopped request with its own badge, titled with the request.
    void expectSideViewStopped(QQuickWindow &window)
    {
        QQuickItem *badge = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (badge = visibleItem(window, "statusBadge")) != nullptr; }));
        EXPECT_TRUE(waitUntil([&] { return badge->property("kind").toString() == QLatin1String("stopped"); }))
            << badge->property("kind").toString().toStdString();
        EXPECT_EQ(textOf(window, "resultTitle"), hub->model().lastRequest());
        EXPECT_EQ(textOf(window, "resultSubtitle"), QStringLiteral("Stopped"));
    }

    // The command window's result area (also the popover's task card when it
    // shows that one): its pill says so.
    void expectResultAreaStopped(QQuickWindow &window)
    {
        QQuickItem *pill = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (pill = visibleItem(window, "statusPill")) != nullptr; }));
        EXPECT_EQ(pill->property("text").toString(), QStringLiteral("STOPPED"));
        // The pill's colour is the stop's orange, not the grey of no status.
        EXPECT_EQ(pill->property("color").value<QColor>(), QColor(Brand::orange()));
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
    // The field stays disabled while the request waits: the keyboard is the
    // window's, and Tab at once (before the field's usual focus on showing
    // has come) walks to Allow and stays there.
    ASSERT_TRUE(waitUntil([&] { return window.isActive(); }));

    // Tab walks to Allow; the ring shows where the keyboard is.
    bool reached = false;
    for (int press = 0; press < 12 && !reached; ++press) {
        // One Tab at a time: a second one sent before the first has moved
        // the focus would carry it past Allow on a busy machine.
        QQuickItem *before = window.activeFocusItem();
        keyboard.chord({tab});
        waitUntil([&] { return window.activeFocusItem() != before; }, 5s);
        reached = allow->hasActiveFocus();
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

// What a keyboard stop is called in a test's message: the nearest name
// found from the focused item up.
std::string stopName(QQuickItem *item)
{
    for (QQuickItem *at = item; at; at = at->parentItem()) {
        if (!at->objectName().isEmpty())
            return at->objectName().toStdString();
        for (const char *property : {"text", "label", "help", "title"}) {
            const QString value = at->property(property).toString();
            if (!value.isEmpty())
                return value.left(30).toStdString();
        }
    }
    return item ? item->metaObject()->className() : "nothing";
}

// The focus ring drawn in `item`, shown.
bool showsRing(QQuickItem *item)
{
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.begin(), children.end(), [](QQuickItem *child) {
        return QString::fromLatin1(child->metaObject()->className()).startsWith(u"TBFocusRing") && child->isVisible();
    });
}

// Tab pressed from `field` until the focus comes back to it (at most 60
// times): the stops on the way and their names, " | " between them. Every
// stop but a text field (which shows its caret) shows the focus ring. Each
// Tab waits until the focus has moved (a slow build takes its time).
std::pair<std::vector<QQuickItem *>, std::string> tabRound(XTestKeyboard &keyboard, QQuickWindow &window,
                                                           QQuickItem &field)
{
    constexpr std::uint32_t tab = 0xff09;
    std::vector<QQuickItem *> stops;
    std::string walked;
    for (int press = 0; press < 60; ++press) {
        QQuickItem *before = window.activeFocusItem();
        keyboard.chord({tab});
        waitUntil([&] { return window.activeFocusItem() != before; }, 5s);
        QQuickItem *now = window.activeFocusItem();
        if (now == &field || now == nullptr)
            break;
        stops.push_back(now);
        walked += stopName(now) + " | ";
        if (!now->inherits("QQuickTextInput") && !now->inherits("QQuickTextEdit")) {
            EXPECT_TRUE(waitUntil([&] { return showsRing(now); }, 1s)) << stopName(now);
        }
    }
    return {stops, walked};
}

// Whether one of `stops` is the control named `name`: the stop, a parent
// of it, or an item of the control the stop is put into.
bool reaches(const std::vector<QQuickItem *> &stops, QLatin1String name)
{
    return std::any_of(stops.begin(), stops.end(), [&](QQuickItem *stop) {
        for (QQuickItem *at = stop; at; at = at->parentItem()) {
            if (at->objectName() == name)
                return true;
        }
        return stop->parentItem() && test::findItem(stop->parentItem(), name) != nullptr;
    });
}

TEST_F(RequestDesktop, TabWalksEveryControlOfThePromptPanelWithTheRingAndSpacePressesIt)
{
    constexpr std::uint32_t tab = 0xff09, shift = 0xffe1;
    for (const QString &style : {QStringLiteral("glow"), QStringLiteral("classic")}) {
        SCOPED_TRACE(style.toStdString());
        hub->model().setBubbleStyle(style);
        KeyablePanel *opened = openPromptForTyping();
        ASSERT_NE(opened, nullptr);
        KeyablePanel &panel = *opened;
        QQuickItem *field = visibleItem(panel, "promptField");
        ASSERT_NE(field, nullptr);

        // Tab from the field goes round every control and back to the field;
        // each stop shows the ring. The tab characters never reach the field.
        const auto [stops, walked] = tabRound(keyboard, panel, *field);
        EXPECT_EQ(panel.activeFocusItem(), field) << walked;
        EXPECT_FALSE(field->property("text").toString().contains(u'\t'));
        EXPECT_GE(stops.size(), 8u) << walked;
        // The prompt panel's own hand-made controls are among them.
        for (const char *wanted : {"routinesPill", "tryItButton", "modelChoice", "chip_Battery Health"})
            EXPECT_TRUE(reaches(stops, QLatin1String(wanted))) << wanted << " not reached: " << walked;

        // Shift+Tab walks back: from the field to the last stop.
        keyboard.chord({shift, tab});
        if (!stops.empty()) {
            EXPECT_TRUE(waitUntil([&] { return panel.activeFocusItem() == stops.back(); }, 2s))
                << stopName(panel.activeFocusItem());
        }

        // Space presses the control the keyboard is on: the routines pill
        // opens the drawer.
        hub->model().setShowRoutinesDrawer(false);
        bool onPill = false;
        for (int press = 0; press < 60 && !onPill; ++press) {
            // One Tab at a time: a second one sent before the first has
            // moved the focus would carry it past the pill on a busy machine.
            QQuickItem *before = panel.activeFocusItem();
            keyboard.chord({tab});
            waitUntil([&] { return panel.activeFocusItem() != before; }, 5s);
            for (QQuickItem *at = panel.activeFocusItem(); at && !onPill; at = at->parentItem())
                onPill = at->objectName() == QLatin1String("routinesPill");
        }
        ASSERT_TRUE(onPill);
        QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
        EXPECT_TRUE(panel.grabWindow().save(QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/prompt-tab-%1.png").arg(style)));
        keyboard.chord({keysym::Space});
        EXPECT_TRUE(waitUntil([&] { return hub->model().showRoutinesDrawer(); }));
        // The drawer's controls are stops too: its New button and its ideas.
        ASSERT_TRUE(waitUntil([&] { return visibleItem(panel, "newRoutine") != nullptr; }));
        std::vector<QQuickItem *> drawerStops;
        for (int press = 0; press < 80; ++press) {
            QQuickItem *before = panel.activeFocusItem();
            keyboard.chord({tab});
            waitUntil([&] { return panel.activeFocusItem() != before; }, 5s);
            QQuickItem *now = panel.activeFocusItem();
            if (!now || (!drawerStops.empty() && now == drawerStops.front()))
                break;
            drawerStops.push_back(now);
        }
        std::string drawerWalk;
        for (QQuickItem *stop : drawerStops)
            drawerWalk += stopName(stop) + " | ";
        EXPECT_TRUE(reaches(drawerStops, QLatin1String("newRoutine"))) << drawerWalk;
        EXPECT_TRUE(std::any_of(drawerStops.begin(), drawerStops.end(), [](QQuickItem *stop) {
            return stop->parentItem() && stop->parentItem()->objectName().startsWith(u"suggestion_");
        })) << "no routine idea reached";
        hub->model().setShowRoutinesDrawer(false);
        keyboard.chord({keysym::Escape});
        ASSERT_TRUE(waitUntil([&] { return !hub->isPromptPanelVisible(); }));
    }
}

TEST_F(RequestDesktop, TabWalksTheCommandWindowAndBackToTheField)
{
    KeyablePanel *opened = nullptr;
    ASSERT_NO_FATAL_FAILURE(opened = openCommandWindow());
    KeyablePanel &window = *opened;
    QQuickItem *field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = visibleItem(window, "promptField")) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    const auto [stops, walked] = tabRound(keyboard, window, *field);
    EXPECT_EQ(window.activeFocusItem(), field) << walked;
    EXPECT_FALSE(field->property("text").toString().contains(u'\t'));
    // The suggestions below are one list, walked with the arrow keys.
    EXPECT_TRUE(reaches(stops, QLatin1String("closeButton"))) << walked;
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    if (!stops.empty()) {
        constexpr std::uint32_t tab = 0xff09, shift = 0xffe1;
        keyboard.chord({shift, tab});
        EXPECT_TRUE(waitUntil([&] { return window.activeFocusItem() == stops.back(); }, 2s));
        EXPECT_TRUE(window.grabWindow().save(QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/command-window-tab.png")));
    }
}

TEST_F(RequestDesktop, StopInThePromptPanelEndsTheRequestInBothLayouts)
{
    for (const QString &style : {QStringLiteral("glow"), QStringLiteral("classic")}) {
        SCOPED_TRACE(style.toStdString());
        hub->model().setBubbleStyle(style);
        KeyablePanel *opened = openPromptForTyping();
        ASSERT_NE(opened, nullptr);
        KeyablePanel &panel = *opened;
        stopFrom(panel, QStringLiteral("list my home"), QStringLiteral("again"));
        // Esc closes the results beside the panel first, then the panel.
        Surface *side = hub->surface(ResultsSideSurface::kName);
        ASSERT_NE(side, nullptr);
        if (side->isVisible()) {
            keyboard.chord({keysym::Escape});
            ASSERT_TRUE(waitUntil([&] { return !side->isVisible(); }));
            EXPECT_TRUE(hub->isPromptPanelVisible());
        }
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

// The island opens live for a request run from its own prompt; the user
// stops it in the command window opened with the hot key.
class StoppedCommandDesktop : public RequestDesktop {
protected:
    void SetUp() override
    {
        settings->setValue(NotchController::kShowNotchKey, true);
        settings->setValue(NotchController::kOnboardingCompleteKey, true);
        RequestDesktop::SetUp();
        tray.setVisible(true);
        hub->setStatusButton(&tray);
    }

    platform::FakeStatusItem tray;
};

TEST_F(StoppedCommandDesktop, StopInTheCommandWindowEndsTheCommandAndEveryViewSaysStopped)
{
    TarnboltModel &model = hub->model();
    NotchController &island = hub->notchController();
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(sleepStep("w1"))));
    island.open();
    ASSERT_TRUE(waitUntil([&] { return island.phase() != NotchPhase::closed; }));
    model.setPrompt(QStringLiteral("wait a while"));
    island.submit();
    ASSERT_TRUE(waitUntil([&] { return island.phase() == NotchPhase::live; }));

    // The hot key opens the command window over the island.
    const platform::HotKeyCombination key = KeyboardShortcutOption::option(KeyboardShortcutOption::defaultID).hotKey();
    ASSERT_TRUE(hotKeys.press(key));
    ASSERT_TRUE(waitUntil([&] { return hub->isCommandWindowVisible() && hub->commandPanel()->isExposed(); }));
    KeyablePanel *window = hub->commandPanel();
    ASSERT_NO_FATAL_FAILURE(stopRunningCommand(*window));

    // The command window.
    ASSERT_NO_FATAL_FAILURE(expectResultAreaStopped(*window));
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    window->grabWindow().save(QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/stopped-command-window.png"));

    // The island, when it stayed open for the result.
    if (island.phase() == NotchPhase::live) {
        QQuickItem *tile = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (tile = visibleItem(island.panel(), "resultTile")) != nullptr; }));
        EXPECT_EQ(tile->property("symbol").toString(), QStringLiteral("stop.fill"));
        EXPECT_EQ(tile->property("tint").value<QColor>(), QColor(Brand::orange()));
    } else {
        ADD_FAILURE() << "the island closed when the command window opened";
    }

    // The popover's home page.
    hub->closeCommandWindow();
    hub->showMenuBarPanel();
    ASSERT_TRUE(waitUntil([&] { return hub->isMenuBarPanelVisible() && hub->menuBarPanel()->isExposed(); }));
    KeyablePanel &popover = *hub->menuBarPanel();
    ASSERT_TRUE(waitUntil([&] {
        return visibleItem(popover, "statusBadge") != nullptr || visibleItem(popover, "statusPill") != nullptr;
    })) << "the popover shows no task card";
    if (visibleItem(popover, "statusBadge"))
        expectSideViewStopped(popover);
    else
        expectResultAreaStopped(popover);
    hub->closeMenuBarPanel();

    // The prompt panel's footer and the results side panel beside it.
    hub->openPrompt(false);
    ASSERT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible() && hub->promptPanel()->isExposed(); }));
    EXPECT_TRUE(waitUntil([&] { return hub->promptPresenter().statusText() == QStringLiteral("Stopped"); }))
        << hub->promptPresenter().statusText().toStdString();
    Surface *side = hub->surface(ResultsSideSurface::kName);
    ASSERT_NE(side, nullptr);
    ASSERT_TRUE(waitUntil([&] { return side->panel() && side->panel()->isExposed(); })) << "no results side panel";
    expectSideViewStopped(*side->panel());
    side->panel()->grabWindow().save(QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/stopped-side-panel.png"));
}

TEST_F(RequestDesktop, StopInThePromptPanelEndsTheCommandAndItsViewsSayStopped)
{
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(sleepStep("w2"))));
    KeyablePanel *opened = openPromptForTyping();
    ASSERT_NE(opened, nullptr);
    KeyablePanel &panel = *opened;
    typeRequest(QStringLiteral("wait a while"));
    ASSERT_NO_FATAL_FAILURE(stopRunningCommand(panel));

    // "Stopping…" while the command's group is still being ended, then stopped.
    const QString atStop = hub->promptPresenter().statusText();
    EXPECT_TRUE(atStop == QStringLiteral("Stopping…") || atStop == QStringLiteral("Stopped")) << atStop.toStdString();
    EXPECT_TRUE(waitUntil([&] { return hub->promptPresenter().statusText() == QStringLiteral("Stopped"); }))
        << hub->promptPresenter().statusText().toStdString();
    Surface *side = hub->surface(ResultsSideSurface::kName);
    ASSERT_NE(side, nullptr);
    ASSERT_TRUE(waitUntil([&] { return side->panel() && side->panel()->isExposed(); })) << "no results side panel";
    expectSideViewStopped(*side->panel());
}

TEST_F(RequestDesktop, ADoneRequestsSidePanelOffersRepeatWholeInsideTheScreen)
{
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(finish("r1", "Sorted your downloads"))));
    KeyablePanel *opened = openPromptForTyping();
    ASSERT_NE(opened, nullptr);
    typeRequest(QStringLiteral("sort my downloads"));
    Surface *side = hub->surface(ResultsSideSurface::kName);
    ASSERT_NE(side, nullptr);
    ASSERT_TRUE(waitUntil([&] { return side->panel() && side->panel()->isExposed(); }, 10s)) << "no results side panel";
    QQuickWindow &window = *side->panel();
    QQuickItem *repeat = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (repeat = visibleItem(window, "repeatButton")) != nullptr; }, 10s))
        << hub->model().status().toStdString();
    waitUntil([] { return false; }, 400ms);
    // The footer's Repeat lies whole in the panel, and the panel on the
    // screen's free area.
    const QRectF at = repeat->mapRectToScene(QRectF(0, 0, repeat->width(), repeat->height()));
    EXPECT_GT(at.width(), 0);
    EXPECT_TRUE(QRectF(QPointF(), QSizeF(window.size())).contains(at)) << at.x() << "," << at.y() << " in "
                                                                       << window.width() << "x" << window.height();
    EXPECT_TRUE(window.screen()->availableGeometry().contains(window.geometry()));
    const QSize screen = window.screen()->size();
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    EXPECT_TRUE(window.grabWindow().save(
        QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/results-side-repeat-%1.png").arg(screen.width())));
}

} // namespace
