// On the test desktop: the program holds the clipboard and other programs
// ask for it, as a program that pastes does: xclip, and a connection of the
// test's own to the display, which asks through a hidden window as a browser
// does. A request for the content counts, for the process and the
// connection that made it; one for the list of types does not. A refused
// request gets nothing, and only the program refused is refused, until new
// content is copied.

#include "platform/clipboard/Clipboard.h"
#include "platform/clipboard/XcbClipboardRequests.h"

#include "support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

using namespace tarnbolt;
using namespace std::chrono_literals;
using platform::ClipboardProgram;
using tarnbolt::test::waitUntil;

namespace {

// What xclip read from the clipboard, and its process.
struct Read {
    QString output;
    qint64 pid = 0;
};

// xclip reads the clipboard (as `target` when given) while the event loop
// runs, so that the program can answer it.
Read readWithXclip(const QString &target = {})
{
    QProcess xclip;
    QStringList arguments = {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")};
    if (!target.isEmpty())
        arguments << QStringLiteral("-t") << target;
    xclip.start(QStringLiteral("xclip"), arguments);
    Read read;
    if (!xclip.waitForStarted())
        return read;
    read.pid = xclip.processId();
    EXPECT_TRUE(waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 20s));
    read.output = QString::fromUtf8(xclip.readAllStandardOutput());
    return read;
}

// Another connection to the display with two windows of its own: one it
// shows, one it asks for the clipboard through.
class OtherClient {
public:
    OtherClient()
        : m_c(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        for (xcb_window_t *id : {&shown, &hidden}) {
            *id = xcb_generate_id(m_c);
            xcb_create_window(m_c, XCB_COPY_FROM_PARENT, *id, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              screen->root_visual, 0, nullptr);
        }
        xcb_flush(m_c);
    }
    ~OtherClient() { xcb_disconnect(m_c); }

    // Asks for the clipboard as UTF8_STRING through the hidden window;
    // answers whether the content came (the owner named a property).
    bool paste()
    {
        xcb_convert_selection(m_c, hidden, atom("CLIPBOARD"), atom("UTF8_STRING"), atom("PASTED"), XCB_CURRENT_TIME);
        xcb_flush(m_c);
        std::optional<bool> answer;
        waitUntil([&] {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
                if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY)
                    answer = reinterpret_cast<xcb_selection_notify_event_t *>(event)->property != XCB_ATOM_NONE;
                std::free(event);
            }
            return answer.has_value();
        });
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(false);
    }

    xcb_window_t shown = XCB_NONE;
    xcb_window_t hidden = XCB_NONE;

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    xcb_connection_t *m_c;
};

TEST(ClipboardRequestsDesktop, TellsWhichProgramTookTheContentAndRefusesOnlyTheOneNamed)
{
    // Connected first: the display gives a connection that ended (a
    // finished xclip's) to the next one.
    OtherClient browser;
    OtherClient elsewhere;
    platform::QtClipboard board;
    platform::XcbClipboardRequests requests;
    ASSERT_TRUE(requests.watching());
    board.putTransientText(QStringLiteral("Zürich"));

    // The list of types takes nothing.
    const Read types = readWithXclip(QStringLiteral("TARGETS"));
    EXPECT_TRUE(types.output.contains(QStringLiteral("UTF8_STRING"))) << types.output.toStdString();
    EXPECT_EQ(requests.taken({}), 0u);

    // The content, taken by xclip's process and counted for it alone.
    const Read first = readWithXclip();
    EXPECT_EQ(first.output, QStringLiteral("Zürich"));
    EXPECT_EQ(requests.taken({0, first.pid}), 1u);
    EXPECT_EQ(requests.taken({0, first.pid + 100000}), 0u);
    EXPECT_EQ(requests.taken({}), 1u);

    // A program that asks through a hidden window is known by the window it
    // shows; another connection of the same process is another program.
    ASSERT_TRUE(browser.paste());
    EXPECT_EQ(requests.taken({browser.shown, 0}), 1u);
    EXPECT_EQ(requests.taken({elsewhere.shown, 0}), 0u);

    struct Case {
        const char *name;
        std::optional<ClipboardProgram> refused;
        bool xclipServed;
        bool browserServed;
    };
    const Case cases[] = {
        {"another process refused", ClipboardProgram{0, first.pid + 100000}, true, true},
        {"another connection refused", ClipboardProgram{elsewhere.shown, 0}, true, true},
        {"the browser refused", ClipboardProgram{browser.shown, 0}, true, false},
        {"every program refused", ClipboardProgram{}, false, false},
        {"refusal ended", std::nullopt, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        requests.allow();
        if (c.refused)
            requests.refuse(*c.refused, 60s);
        const quint64 before = requests.taken({});
        const quint64 browserBefore = requests.taken({browser.shown, 0});
        const Read read = readWithXclip();
        EXPECT_EQ(read.output, c.xclipServed ? QStringLiteral("Zürich") : QString());
        EXPECT_EQ(requests.taken({0, read.pid}), c.xclipServed ? 1u : 0u);
        EXPECT_EQ(browser.paste(), c.browserServed);
        EXPECT_EQ(requests.taken({browser.shown, 0}), browserBefore + (c.browserServed ? 1u : 0u));
        EXPECT_EQ(requests.taken({}), before + (c.xclipServed ? 1u : 0u) + (c.browserServed ? 1u : 0u));
    }
    // The filler's order: the user's content put back, then late pastes
    // refused; a copy made next ends the refusal.
    platform::ClipboardSnapshot users;
    users.formats = {{QStringLiteral("text/plain"), QByteArray("the user's copy")}};
    board.restore(users);
    requests.refuse({browser.shown, 0}, 60s);
    EXPECT_FALSE(browser.paste());
    EXPECT_TRUE(requests.refusing({browser.hidden, 0}));
    board.writeString(QStringLiteral("Bern"));
    EXPECT_FALSE(requests.refusing({browser.hidden, 0}));
    EXPECT_TRUE(browser.paste());
    // A refusal ends by itself once its time is over.
    requests.refuse({}, 0ms);
    EXPECT_FALSE(requests.refusing({browser.hidden, 0}));
}

} // namespace
