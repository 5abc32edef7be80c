// The hot key's command window when the user turns to another program, on the
// test desktop with a window manager and another program (xlogo): after a
// switch to another workspace, Alt+Tab or a click into that program, what is
// typed next is never lost in a window without the keyboard. With no request
// running the window closes and the keyboard stays where the user took it
// (also when the program learns of an Alt+Tab only once it is over); when
// another program holds the keyboard for a moment and lets it go back to the
// window (a key it grabbed, an Alt+Tab given up), it stays with the keyboard;
// while a request runs it stays on screen without the keyboard (its field
// shows no caret) after a workspace switch or a click elsewhere, and the hot
// key gives it the keyboard back instead of closing it.

#include "PanelDriving.h"

#include "support/StandinFixture.h"
#include "tools/backend-standin/StandinServer.h"

#include "util/Shared.h"
#include "platform/settings/SettingsStore.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>

using namespace tarnbolt;
using namespace tarnbolt::test;
using namespace tarnbolt::standin;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kTab = 0xff09;

Json toolStep(const char *session)
{
    return Json{{"sessionId", session},
                {"step", {{"type", "tools"}, {"calls", Json::array({{{"id", "c1"}, {"name", "list_directory"}, {"args", {{"path", "~"}}}}})}}}};
}

// The window with the X server's keyboard focus.
class KeyboardFocus {
public:
    KeyboardFocus()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
    }
    ~KeyboardFocus() { xcb_disconnect(m_connection); }
    KeyboardFocus(const KeyboardFocus &) = delete;
    KeyboardFocus &operator=(const KeyboardFocus &) = delete;

    xcb_window_t window()
    {
        xcb_get_input_focus_reply_t *reply
            = xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
        std::free(reply);
        return focus;
    }
    bool on(const QWindow &window) { return this->window() == xcb_window_t(window.winId()); }

    // From now on the server tells this connection too of the keyboard
    // coming to and leaving `window`.
    void watch(const QWindow &window)
    {
        m_watched = xcb_window_t(window.winId());
        m_grabbedAway = false;
        const std::uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_change_window_attributes(m_connection, m_watched, XCB_CW_EVENT_MASK, &mask);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    // Whether another client's grab holds the keyboard away from the watched
    // window now: the last word of the server is the keyboard leaving it
    // for a grab (a window manager's switcher), not coming back.
    bool grabbedAway()
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
                const auto *change = reinterpret_cast<xcb_focus_in_event_t *>(event);
                if (change->event == m_watched && change->detail != XCB_NOTIFY_DETAIL_POINTER)
                    m_grabbedAway = type == XCB_FOCUS_OUT && change->mode == XCB_NOTIFY_MODE_GRAB;
            }
            std::free(event);
        }
        return m_grabbedAway;
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_watched = XCB_NONE;
    bool m_grabbedAway = false;
};

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

class CommandWindowAway : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pointer.connected());
        ASSERT_TRUE(keyboard.connected());
        ASSERT_TRUE(server.listenInBackground());
        m_previousBaseUrl = qgetenv("TARNBOLT_BASE_URL");
        qputenv("TARNBOLT_BASE_URL", server.baseUrl().toUtf8());
        // Two other programs (Alt+Tab has somewhere to go whatever the
        // window manager counts as focused); the last one in front with the
        // keyboard.
        second.start(QStringLiteral("xlogo"), {QStringLiteral("-name"), QStringLiteral("tarnboltsecond"),
                                               QStringLiteral("-geometry"), QStringLiteral("300x200+40+400")});
        ASSERT_TRUE(second.waitForStarted());
        other.start(QStringLiteral("xlogo"), {QStringLiteral("-name"), QStringLiteral("tarnboltother"),
                                              QStringLiteral("-geometry"), QStringLiteral("300x200+40+40")});
        ASSERT_TRUE(other.waitForStarted());
        for (const char *name : {"tarnboltsecond", "tarnboltother"}) {
            QProcess search;
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                     QStringLiteral("--classname"), QLatin1String(name)});
            ASSERT_TRUE(search.waitForFinished(10000));
            secondWindow = std::exchange(
                otherWindow, xcb_window_t(search.readAllStandardOutput().trimmed().split('\n').first().toULong()));
            ASSERT_NE(otherWindow, xcb_window_t(XCB_NONE)) << name;
        }
        ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(otherWindow)}));
        ASSERT_NE(otherWindow, xcb_window_t(XCB_NONE));
        ASSERT_TRUE(waitUntil([&] { return focus.window() == otherWindow; }, 10s)) << "xlogo never had the keyboard";
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
    }

    void TearDown() override
    {
        hub.reset();
        for (QProcess *program : {&other, &second}) {
            program->kill();
            program->waitForFinished();
        }
        xdotool({QStringLiteral("set_desktop"), QStringLiteral("0")});
        qputenv("TARNBOLT_BASE_URL", m_previousBaseUrl);
    }

    void typeText(const QString &text)
    {
        for (const QChar c : text)
            keyboard.chord({c.unicode()});
    }

    // Alt+Tab at a hand's pace, `pause` between the keys, from the command
    // window. Alt is let go only once the window manager holds the keyboard
    // (a person sees its switcher): let go before, its release reaches the
    // window with the keyboard, and the window manager then waits for a
    // release that never comes (on a busy machine it may take its keyboard
    // well after the Tab). With `giveUpAfter`, the user looks at the
    // switcher (the call) and gives it up with Esc before Alt is let go.
    void altTab(const std::function<void()> &pause, const std::function<void()> &giveUpAfter = {})
    {
        focus.watch(*hub->commandPanel());
        keyboard.press(keysym::AltL);
        pause();
        keyboard.chord({kTab});
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!focus.grabbedAway() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        pause();
        if (giveUpAfter) {
            giveUpAfter();
            keyboard.chord({keysym::Escape});
            pause();
        }
        keyboard.release(keysym::AltL);
        pause();
    }

    QQuickItem *field() const
    {
        return hub->commandPanel()->rootObject()->findChild<QQuickItem *>(QStringLiteral("promptField"));
    }

    // One way of turning to the other program, and how to come back.
    struct Away {
        const char *what;
        std::function<void(CommandWindowAway &)> go;
        std::function<void(CommandWindowAway &)> back;
    };

    static QList<Away> ways()
    {
        return {
            {"another workspace", [](CommandWindowAway &) { ASSERT_TRUE(xdotool({QStringLiteral("set_desktop"), QStringLiteral("1")})); },
             [](CommandWindowAway &t) {
                 ASSERT_TRUE(xdotool({QStringLiteral("set_desktop"), QStringLiteral("0")}));
                 // Back on its workspace, the window manager hands the keyboard to
                 // one of the other programs (which one is its own choice), never
                 // to the command window.
                 ASSERT_TRUE(waitUntil([&] {
                     return t.focus.window() == t.otherWindow || t.focus.window() == t.secondWindow;
                 })) << t.focus.window();
             }},
            {"Alt+Tab", [](CommandWindowAway &t) { t.altTab([] { waitUntil([] { return false; }, 50ms); }); }, [](CommandWindowAway &) {}},
            // The program reads nothing of it until the window manager has
            // let the keyboard go and handed it to the program picked: told
            // of the keyboard leaving only then, it finds no grab any more.
            {"Alt+Tab, read by the program only once over",
             [](CommandWindowAway &t) {
                 const auto own = xcb_window_t(t.hub->commandPanel()->winId());
                 t.altTab([] { std::this_thread::sleep_for(50ms); });
                 const auto until = std::chrono::steady_clock::now() + 10s;
                 while (t.focus.window() == own && std::chrono::steady_clock::now() < until)
                     std::this_thread::sleep_for(5ms);
                 ASSERT_TRUE(t.focus.window() == t.otherWindow || t.focus.window() == t.secondWindow)
                     << "the keyboard is on " << t.focus.window();
             },
             [](CommandWindowAway &) {}},
            {"a click into another program", [](CommandWindowAway &t) { t.pointer.click(190, 140); },
             [](CommandWindowAway &) {}},
        };
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::FakeGlobalHotKeys hotKeys;
    XTestPointer pointer;
    XTestKeyboard keyboard;
    KeyboardFocus focus;
    StandinServer server;
    QProcess other;
    QProcess second;
    xcb_window_t otherWindow = XCB_NONE;
    xcb_window_t secondWindow = XCB_NONE; // the program in front before the other
    std::unique_ptr<BubbleController> hub;

private:
    QByteArray m_previousBaseUrl;
};

TEST_F(CommandWindowAway, WithNoRequestRunningItClosesWhenTheKeyboardGoesToAnotherProgram)
{
    for (const Away &away : ways()) {
        SCOPED_TRACE(away.what);
        KeyablePanel *window = openCommandWindow(*hub, hotKeys);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(waitUntil([&] { return focus.on(*window); }))
            << "the window never had the keyboard: it is on " << focus.window() << " (the other programs "
            << otherWindow << ", " << secondWindow << "; the window " << window->winId() << ")";
        hub->model().setPrompt(QString());
        typeText(QStringLiteral("abc"));
        ASSERT_TRUE(waitUntil([&] { return field()->property("text").toString() == QStringLiteral("abc"); }));

        away.go(*this);
        EXPECT_TRUE(waitUntil([&] { return !hub->isCommandWindowVisible(); }, 3s)) << "the window stayed";
        // The keyboard stays where the user took it: never handed back to
        // the program of before nor to the closed window.
        EXPECT_FALSE(focus.on(*window));
        if (QLatin1String(away.what).contains(u"click")) {
            EXPECT_TRUE(waitUntil([&] { return focus.window() == otherWindow; })) << "the keyboard is on " << focus.window();
        }
        typeText(QStringLiteral("xyz"));
        EXPECT_FALSE(waitUntil([&] { return field()->property("text").toString().contains(u"xyz"); }, 400ms));
        away.back(*this);
        // The hot key brings it back with the keyboard.
        window = openCommandWindow(*hub, hotKeys);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(waitUntil([&] { return focus.on(*window); })) << "the keyboard is on " << focus.window();
        hub->closeCommandWindow();
        ASSERT_TRUE(waitUntil([&] { return !hub->isCommandWindowVisible(); }));
        // The other program in front again for the next way.
        ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(otherWindow)}));
        ASSERT_TRUE(waitUntil([&] { return focus.window() == otherWindow; }));
    }
}

TEST_F(CommandWindowAway, WhenAnotherProgramLetsTheKeyboardGoBackToItTheWindowStaysWithIt)
{
    // Another client holds the keyboard until the program has been told
    // that the keyboard left (Qt tells it 0.1 s after the server's word, and
    // on a busy machine that word is read late: a hold of a fixed length
    // could end first, and the program never be told); when it lets go the
    // keyboard is still on the window: nothing closes, typing goes on.
    constexpr std::uint32_t kF9 = 0xffc6;
    ASSERT_TRUE(keyboard.grab(kF9, 0)) << "another client holds F9";
    bool toldLeft = false;
    const auto holdUntilTold = [&] { waitUntil([&] { return toldLeft; }, 10s); };
    const auto pause = [] { waitUntil([] { return false; }, 400ms); };
    const struct {
        const char *what;
        std::function<void()> hold;
    } holds[] = {
        {"a key another program grabbed, held down",
         [&] {
             keyboard.press(kF9);
             holdUntilTold();
             keyboard.release(kF9);
         }},
        {"Alt+Tab given up with Esc", [&] { altTab(pause, holdUntilTold); }},
    };
    for (const auto &held : holds) {
        SCOPED_TRACE(held.what);
        KeyablePanel *window = openCommandWindow(*hub, hotKeys);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(waitUntil([&] { return focus.on(*window) && window->isActive(); })) << focus.window();
        hub->model().setPrompt(QString());
        typeText(QStringLiteral("abc"));
        ASSERT_TRUE(waitUntil([&] { return field()->property("text").toString() == QStringLiteral("abc"); }));
        toldLeft = false;
        const QMetaObject::Connection told = QObject::connect(
            qGuiApp, &QGuiApplication::applicationStateChanged, hub.get(),
            [&](Qt::ApplicationState state) { toldLeft = toldLeft || state != Qt::ApplicationActive; });

        held.hold();
        QObject::disconnect(told);
        EXPECT_TRUE(toldLeft) << "the program was never told that the keyboard left";
        EXPECT_FALSE(waitUntil([&] { return !hub->isCommandWindowVisible(); }, 600ms)) << "the window closed";
        EXPECT_TRUE(waitUntil([&] { return focus.on(*window); })) << "the keyboard is on " << focus.window();
        typeText(QStringLiteral("xyz"));
        EXPECT_TRUE(waitUntil([&] { return field()->property("text").toString() == QStringLiteral("abcxyz"); }))
            << field()->property("text").toString().toStdString();

        hub->closeCommandWindow();
        ASSERT_TRUE(waitUntil([&] { return !hub->isCommandWindowVisible(); }));
        ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(otherWindow)}));
        ASSERT_TRUE(waitUntil([&] { return focus.window() == otherWindow; }));
    }
    keyboard.ungrab(kF9, 0);
}

TEST_F(CommandWindowAway, WhileARequestRunsItStaysWithoutACaretAndTheHotKeyGivesItTheKeyboard)
{
    TarnboltModel &model = hub->model();
    KeyablePanel *window = openCommandWindow(*hub, hotKeys);
    ASSERT_NE(window, nullptr);
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(toolStep("s1"))));
    server.addStep(Step::on("/v1/agent").kind("send").answer(Reply::json(toolStep("s1")).held()));
    typeRequest(keyboard, QStringLiteral("list my home"));
    ASSERT_TRUE(waitUntil([&] { return model.isWorking(); }, 5s));

    const platform::HotKeyCombination key = KeyboardShortcutOption::option(KeyboardShortcutOption::defaultID).hotKey();
    for (const Away &away : ways()) {
        SCOPED_TRACE(away.what);
        if (QLatin1String(away.what).contains(u"Alt"))
            continue;
        // The window has the keyboard: the hot key gave it back (the first
        // time the window still has it from its opening).
        ASSERT_TRUE(waitUntil([&] { return focus.on(*window) && window->isActive(); })) << focus.window();
        const QRect frame = window->geometry();

        away.go(*this);
        ASSERT_TRUE(waitUntil([&] { return !focus.on(*window) && !window->isActive(); }, 3s)) << focus.window();
        // It stays, showing the request, with no item holding the keys: no
        // caret blinks in a window the keys do not reach.
        EXPECT_FALSE(waitUntil([&] { return !hub->isCommandWindowVisible(); }, 600ms));
        EXPECT_FALSE(field()->hasActiveFocus());
        EXPECT_FALSE(field()->property("cursorVisible").toBool());
        away.back(*this);

        // The user is in the other program; the hot key: the window takes
        // the keyboard where it is, and stays.
        ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(otherWindow)}));
        ASSERT_TRUE(waitUntil([&] { return focus.window() == otherWindow && !window->isActive(); }));
        EXPECT_TRUE(hub->isCommandWindowVisible());
        ASSERT_TRUE(hotKeys.press(key));
        EXPECT_TRUE(waitUntil([&] { return focus.on(*window) && window->isActive(); })) << focus.window();
        EXPECT_TRUE(hub->isCommandWindowVisible());
        EXPECT_EQ(window->position(), frame.topLeft());
        EXPECT_TRUE(model.isWorking());
    }

    // With the keyboard, the hot key closes it.
    ASSERT_TRUE(hotKeys.press(key));
    EXPECT_TRUE(waitUntil([&] { return !hub->isCommandWindowVisible(); }));
    model.stopRequest();
    server.releaseHeld();
}

} // namespace
