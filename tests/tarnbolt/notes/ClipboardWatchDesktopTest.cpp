// The clipboard history watching the real clipboard of the test desktop:
// copies made by other programs (xclip, and a Qt program that marks its copy
// as a password manager does), the owner quitting, the section's own copy
// back to the clipboard, and copies made while a password manager's window
// is active (or has the keyboard before the window manager names it active)
// that only its WM_CLASS or its program tells.

#include "tarnbolt/notes/ClipboardHistory.h"
#include "tarnbolt/notes/views/ClipboardSectionModel.h"

#include "support/TestSupport.h"

#include "platform/clipboard/Clipboard.h"
#include "platform/settings/SettingsStore.h"
#include "platform/workspace/Workspace.h"
#include "util/Shared.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>

#include <signal.h>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

namespace tarnbolt {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

QStringList texts(const ClipboardHistory &history)
{
    QStringList list;
    for (const ClipboardHistory::Clip &clip : history.clips())
        list.append(clip.text);
    return list;
}

// A program that holds the clipboard until it ends.
class Owner {
public:
    // xclip with `text`.
    static std::unique_ptr<Owner> xclip(const QString &text)
    {
        auto owner = std::make_unique<Owner>();
        owner->process.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-i", "-quiet"});
        if (!owner->process.waitForStarted(5000))
            return nullptr;
        owner->process.write(text.toUtf8());
        owner->process.closeWriteChannel();
        return owner;
    }
    // The Qt helper with `text` and extra types.
    static std::unique_ptr<Owner> qt(const QString &text, const QStringList &extra = {})
    {
        auto owner = std::make_unique<Owner>();
        owner->process.start(QStringLiteral(TARNBOLT_CLIPBOARD_OWNER), QStringList{text} + extra);
        if (!owner->process.waitForStarted(5000) || !owner->process.waitForReadyRead(10000))
            return nullptr;
        return owner;
    }
    ~Owner() { quit(); }
    void quit()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }

    QProcess process;
};

bool clipboardHolds(const QString &text)
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data && data->hasText() && data->text() == text;
}

class ClipboardWatchDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) << "xclip is needed";
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("clipboard-history.json"));
        history = std::make_unique<ClipboardHistory>(ClipboardHistory::Services{&clipboard, nullptr, file});
        history->applySetting();
    }

    // Waits until the history has seen the clipboard's latest change.
    bool seen()
    {
        return waitUntil([&] { return history->lastChangeCount() == clipboard.changeCount() && history->isIdle(); }, 5s);
    }
    // Another program took the clipboard after `before`; waits until the
    // history looked at it.
    bool copied(const std::unique_ptr<Owner> &owner, qint64 before)
    {
        return owner && waitUntil([&] { return clipboard.changeCount() > before; }, 10s) && seen();
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    QTemporaryDir dir;
    QString file;
    platform::QtClipboard clipboard;
    std::unique_ptr<ClipboardHistory> history;
};

TEST_F(ClipboardWatchDesktop, AnotherProgramsCopyIsRecordedAndStaysWhenItQuits)
{
    const qint64 firstBefore = clipboard.changeCount();
    auto first = Owner::xclip(QStringLiteral("copied in xclip"));
    ASSERT_TRUE(copied(first, firstBefore));
    EXPECT_EQ(texts(*history), QStringList{"copied in xclip"});

    // The owner quits: X11 leaves the clipboard without content. That is no
    // copy, and the history keeps what it has.
    const qint64 before = clipboard.changeCount();
    first->quit();
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->mimeData()->formats().isEmpty(); }, 10s));
    EXPECT_EQ(clipboard.changeCount(), before);

    const qint64 secondBefore = clipboard.changeCount();
    auto second = Owner::xclip(QStringLiteral("https://example.com/next"));
    ASSERT_TRUE(copied(second, secondBefore));
    EXPECT_EQ(texts(*history), (QStringList{"https://example.com/next", "copied in xclip"}));
    EXPECT_TRUE(history->clips().first().isLink());
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(ClipboardWatchDesktop, SecretsMarkedByTheCopyingProgramAreLeftOut)
{
    const qint64 plainBefore = clipboard.changeCount();
    auto plain = Owner::qt(QStringLiteral("plain words"));
    ASSERT_TRUE(copied(plain, plainBefore));
    for (const QStringList &marker :
         {QStringList{"x-kde-passwordManagerHint=secret"}, QStringList{"org.nspasteboard.ConcealedType=1"},
          QStringList{ClipboardHistory::transientType() + QStringLiteral("=")}}) {
        SCOPED_TRACE(marker.join(u' ').toStdString());
        const qint64 secretBefore = clipboard.changeCount();
        auto secret = Owner::qt(QStringLiteral("hunter2-secret"), marker);
        ASSERT_TRUE(copied(secret, secretBefore));
        EXPECT_EQ(texts(*history), QStringList{"plain words"});
    }
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_FALSE(stored.readAll().contains("hunter2"));
}

TEST_F(ClipboardWatchDesktop, TheSectionsCopyReachesOtherProgramsAndIsNotRecordedTwice)
{
    const qint64 aBefore = clipboard.changeCount();
    auto a = Owner::xclip(QStringLiteral("alpha"));
    ASSERT_TRUE(copied(a, aBefore));
    const qint64 bBefore = clipboard.changeCount();
    auto b = Owner::xclip(QStringLiteral("beta"));
    ASSERT_TRUE(copied(b, bBefore));

    ClipboardSectionModel section(*history);
    const QString alphaId = history->clips().at(1).id.toString(QUuid::WithoutBraces);
    section.copy(alphaId);
    EXPECT_EQ(texts(*history), (QStringList{"alpha", "beta"}));
    const QUuid copiedId = history->clips().first().id;
    EXPECT_EQ(section.copiedID(), copiedId);
    // Another program pastes it (this program, the owner, answers it from
    // its event loop, after the server's news of the new owner).
    QProcess paste;
    paste.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o"});
    ASSERT_TRUE(waitUntil([&] { return paste.state() == QProcess::NotRunning; }, 10s));
    EXPECT_EQ(paste.readAllStandardOutput(), QByteArray("alpha"));
    EXPECT_TRUE(clipboardHolds(QStringLiteral("alpha")));
    // The history's next look does not take the section's write for a copy.
    ASSERT_TRUE(seen());
    EXPECT_EQ(history->clips().first().id, copiedId);
    EXPECT_EQ(history->clips().size(), 2);
    // The copied mark goes after 1.2 s.
    EXPECT_TRUE(waitUntil([&] { return !section.copiedID(); }, 5s));
}

// A window of our own on the test desktop that says of itself only what an
// old X program does: a WM_CLASS and a title, no _NET_WM_PID.
class BareWindow {
public:
    BareWindow(const QByteArray &instance, const QByteArray &className)
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        m_window = xcb_generate_id(m_connection);
        const uint32_t values[] = {screen->white_pixel};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root, 100, 100, 320, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        const QByteArray wmClass = instance + '\0' + className + '\0';
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(wmClass.size()), wmClass.constData());
        const QByteArray title = "Passwords - " + className;
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(title.size()), title.constData());
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    ~BareWindow()
    {
        if (m_window)
            xcb_destroy_window(m_connection, m_window);
        xcb_disconnect(m_connection);
    }

    // Asks the window manager to make it the active window (as a pager does)
    // and waits until the root window says it is.
    bool activate()
    {
        if (!m_window)
            return false;
        const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
        return waitUntil([&] {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = m_window;
            message.type = active;
            message.data.data32[0] = 2;
            xcb_send_event(m_connection, 0, m_root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char *>(&message));
            xcb_flush(m_connection);
            xcb_get_property_reply_t *reply = xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, m_root, active, XCB_ATOM_WINDOW, 0, 1), nullptr);
            const bool isActive = reply && xcb_get_property_value_length(reply) == 4
                                  && *static_cast<const uint32_t *>(xcb_get_property_value(reply)) == m_window;
            std::free(reply);
            return isActive;
        }, 10s);
    }

    // Takes the keyboard the way the X server moves it when the user clicks
    // into the window: at once, whatever the window manager has yet to say.
    bool takeKeyboard()
    {
        if (!m_window)
            return false;
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, m_window, XCB_CURRENT_TIME);
        xcb_get_input_focus_reply_t *reply =
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const bool taken = reply && reply->focus == m_window;
        std::free(reply);
        return taken;
    }

    bool namesProcess()
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, m_window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        const bool named = reply && xcb_get_property_value_length(reply) > 0;
        std::free(reply);
        return named;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
};

TEST_F(ClipboardWatchDesktop, CopiesInAPasswordManagerKnownByItsWindowOrProgramAreLeftOut)
{
    const qint64 plainBefore = clipboard.changeCount();
    auto plain = Owner::xclip(QStringLiteral("plain words"));
    ASSERT_TRUE(copied(plain, plainBefore));

    // KeePassXC as an old X program shows it: WM_CLASS, no _NET_WM_PID.
    {
        BareWindow vault("keepassxc", "KeePassXC");
        ASSERT_TRUE(vault.activate()) << "the window manager never made the window active";
        ASSERT_FALSE(vault.namesProcess());
        const qint64 before = clipboard.changeCount();
        auto secret = Owner::xclip(QStringLiteral("hunter2-in-keepassxc"));
        ASSERT_TRUE(copied(secret, before));
        EXPECT_EQ(texts(*history), QStringList{"plain words"});
    }

    // Bitwarden as an AppImage runs it: a window class of no password
    // manager, no desktop entry; only its program's name tells.
    QTemporaryDir programs;
    const QString program = programs.filePath(QStringLiteral("bitwarden"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARNBOLT_CLIPBOARD_OWNER), program));
    ASSERT_TRUE(QFile::link(program, programs.filePath(QStringLiteral("Vault"))));
    {
        const qint64 before = clipboard.changeCount();
        auto owner = std::make_unique<Owner>();
        owner->process.start(programs.filePath(QStringLiteral("Vault")), {"--window", "hunter2-in-bitwarden"});
        ASSERT_TRUE(owner->process.waitForStarted(5000) && owner->process.waitForReadyRead(20000))
            << owner->process.readAllStandardError().toStdString();
        ASSERT_TRUE(copied(owner, before));
        // (A busy window manager may name the window active only a while
        // after it has the keyboard.)
        std::optional<platform::WorkspaceWindowClass> front;
        ASSERT_TRUE(waitUntil([&] {
            front = platform::Workspace::shared().frontmostWindowClass();
            return front && front->className == QStringLiteral("Vault");
        }));
        EXPECT_EQ(front->executable, QStringLiteral("bitwarden"));
        EXPECT_EQ(texts(*history), QStringList{"plain words"});
    }

    // The same window under an ordinary program's name: its copy is kept.
    const QString editor = programs.filePath(QStringLiteral("notepad"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARNBOLT_CLIPBOARD_OWNER), editor));
    {
        const qint64 before = clipboard.changeCount();
        auto owner = std::make_unique<Owner>();
        owner->process.start(editor, {"--window", "words in notepad"});
        ASSERT_TRUE(owner->process.waitForStarted(5000) && owner->process.waitForReadyRead(20000));
        ASSERT_TRUE(copied(owner, before));
        EXPECT_EQ(texts(*history), (QStringList{"words in notepad", "plain words"}));
    }
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_FALSE(stored.readAll().contains("hunter2"));
}

// The user turns to the password manager and copies at once, on a busy
// desktop: the keyboard is there, but the window manager (held here) has not
// yet named it the active window; the editor of before still is.
TEST_F(ClipboardWatchDesktop, ACopyInAPasswordManagerThatHasTheKeyboardIsLeftOutBeforeItIsNamedActive)
{
    const qint64 windowManager = qEnvironmentVariableIntValue("TARNBOLT_TEST_WM_PID");
    if (windowManager <= 0)
        GTEST_SKIP() << "the test desktop names no window manager's process (tests/harness/with-desktop.sh)";
    const qint64 plainBefore = clipboard.changeCount();
    auto plain = Owner::xclip(QStringLiteral("plain words"));
    ASSERT_TRUE(copied(plain, plainBefore));

    BareWindow vault("keepassxc", "KeePassXC");
    BareWindow editor("mousepad", "Mousepad");
    ASSERT_TRUE(editor.activate()) << "the window manager never made the editor active";
    ASSERT_EQ(::kill(pid_t(windowManager), SIGSTOP), 0);
    auto resume = qScopeGuard([&] { ::kill(pid_t(windowManager), SIGCONT); });
    ASSERT_TRUE(vault.takeKeyboard());
    const std::optional<platform::WorkspaceWindowClass> front = platform::Workspace::shared().frontmostWindowClass();
    ASSERT_TRUE(front);
    ASSERT_EQ(front->className, QStringLiteral("Mousepad"));

    const qint64 before = clipboard.changeCount();
    auto secret = Owner::xclip(QStringLiteral("hunter2-just-switched"));
    ASSERT_TRUE(copied(secret, before));
    EXPECT_EQ(texts(*history), QStringList{"plain words"});
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_FALSE(stored.readAll().contains("hunter2"));
}

} // namespace
} // namespace tarnbolt
