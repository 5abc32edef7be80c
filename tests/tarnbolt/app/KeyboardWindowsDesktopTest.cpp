// The keyboard and the windows of the running hub on the test desktop, with
// real key and pointer events (XTest) and the windows' places, stacking and
// keyboard focus read from the X server:
// - a drag of the bubble ends with the bubble and every open panel inside
//   the screen's free area (run on both screen sizes, with and without a
//   compositing manager);
// - Tab and Shift+Tab walk the prompt panel and its side view as one ring; a
//   confirmation there is reached with Tab and allowed with Space, never
//   with Return, and the request field has the keyboard again afterwards;
//   text typed after a click on the side view lands in the field;
// - every close gives the keyboard back: the settings panel to the prompt
//   panel, the Gestures window (Esc, Alt+F4) to the panel it was opened
//   from, the prompt panel to the application that was in front;
// - the popover and the command window opened as the prompt panel closes
//   take the keyboard, keep it and give it back to that application, also
//   when the window manager hands the keyboard to it late;
// - a window handed the keyboard by another of the program's windows keeps
//   it, and no window closes, when Qt tells late that the keyboard left;
// - "Set up…" in the settings panel opens the Gestures window, which comes
//   up above the panels;
// - Esc in the prompt panel closes the routine editor, then the drawer,
//   then the side views, and only then the panel;
// - Tab reaches every control, each in sight, of the settings, Help, the
//   Gestures window, the routine editor, every page of the tour, the open
//   note (text and checklist), the prompt panel in both layouts with the
//   clipboard history, and every page of the popover; the segmented pickers
//   take the arrow keys; Esc on a page of the popover goes back home first;
// - titles stay on one line, times and commands whole, and the Server row's
//   note keeps TARNBOLT_BASE_URL and the address each on one line.
// - a screen reader on the accessibility bus hears a named control at every
//   Tab stop of the command window, the prompt panel with its clipboard
//   history, every page of the popover, the settings and an open note, each
//   in the tree with a role and a name; windows have names of their own, and
//   a button of one of many rows says which row it acts on.

#include "PanelDriving.h"

#include "support/QmlViewTesting.h"
#include "support/ServerFrame.h"
#include "support/StandinFixture.h"
#include "support/TestSupport.h"
#include "tarnbolt/app/BubbleWindow.h"
#include "tarnbolt/command/CommandWindowPresenter.h"
#include "tarnbolt/command/HubPlacement.h"
#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/command/ResultsSideSurface.h"
#include "tarnbolt/gestureswindow/GesturesWindow.h"
#include "tarnbolt/menubar/HelpView.h"
#include "tarnbolt/menubar/MenuBarLibrary.h"
#include "tarnbolt/menubar/MenuBarPresenter.h"
#include "tarnbolt/menubar/SettingsPanelSurface.h"
#include "tarnbolt/notes/ClipboardHistory.h"
#include "tarnbolt/notes/Notes.h"
#include "tarnbolt/notes/views/NotesEdgeController.h"
#include "tarnbolt/onboarding/OnboardingFlow.h"
#include "tarnbolt/routines/views/RoutineViews.h"
#include "tools/backend-standin/StandinServer.h"

#include "platform/accessibility/AtSpiAccessibility.h"
#include "platform/settings/SettingsStore.h"
#include "platform/statusitem/StatusItem.h"
#include "util/Shared.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QThread>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <signal.h>

using namespace tarnbolt;
using namespace tarnbolt::test;
using namespace tarnbolt::standin;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kTab = 0xff09, kReturn = 0xff0d, kShift = 0xffe1, kF4 = 0xffc1;

// What the X server says of the desktop's windows, on a connection of its own.
class XServer {
public:
    XServer()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~XServer() { xcb_disconnect(m_connection); }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // The window that has the keyboard.
    xcb_window_t focus()
    {
        xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const xcb_window_t window = reply ? reply->focus : XCB_NONE;
        std::free(reply);
        return window;
    }
    bool hasKeyboard(const QWindow &window) { return focus() == xcb_window_t(window.winId()); }

    // Where the window's own area shows on the desktop.
    QRect frame(const QWindow &window) { return serverFrame(m_connection, m_root, xcb_window_t(window.winId())); }

    // The managed windows from bottom to top (_NET_CLIENT_LIST_STACKING).
    QList<quint32> stacking()
    {
        const char name[] = "_NET_CLIENT_LIST_STACKING";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, sizeof(name) - 1, name), nullptr);
        QList<quint32> windows;
        if (!atom)
            return windows;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, m_root, atom->atom, XCB_ATOM_WINDOW, 0, 1024), nullptr);
        std::free(atom);
        if (!reply)
            return windows;
        const auto *ids = static_cast<const quint32 *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            windows.append(ids[i]);
        std::free(reply);
        return windows;
    }
    // Whether `upper` is stacked above `lower`.
    bool above(const QWindow &upper, const QWindow &lower)
    {
        const QList<quint32> order = stacking();
        const qsizetype up = order.indexOf(quint32(upper.winId())), down = order.indexOf(quint32(lower.winId()));
        return up >= 0 && down >= 0 && up > down;
    }

    // Tells the program, through the X server, that `window` lost the
    // keyboard to a window of another client: the focus-out the server
    // sends when the keyboard leaves it, here on its own. Qt then takes the
    // program for left 0.1 s after unless it hears that another of its
    // windows has the keyboard: this is how Qt's word that the keyboard left
    // comes when it comes late.
    void sendFocusOut(const QWindow &window)
    {
        xcb_focus_out_event_t event{};
        event.response_type = XCB_FOCUS_OUT;
        event.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
        event.event = xcb_window_t(window.winId());
        event.mode = XCB_NOTIFY_MODE_NORMAL;
        xcb_send_event(m_connection, 0, event.event, XCB_EVENT_MASK_FOCUS_CHANGE, reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

    // The class of the window (the second string of WM_CLASS).
    QString windowClass(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
        QString found;
        if (reply) {
            const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)),
                                   xcb_get_property_value_length(reply));
            const QList<QByteArray> parts = value.split('\0');
            found = parts.size() > 1 ? QString::fromLatin1(parts.at(1)) : QString();
        }
        std::free(reply);
        return found;
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root;
};

// The screen's free area.
QRect workArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

std::string text(const QRect &rect)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()).toStdString();
}

// What a keyboard stop is called in a test's message.
std::string stopName(QQuickItem *item)
{
    for (QQuickItem *at = item; at; at = at->parentItem()) {
        if (!at->objectName().isEmpty())
            return at->objectName().toStdString();
    }
    return item ? item->metaObject()->className() : "nothing";
}

// Whether `item` is the control named `name` or lies inside it.
bool within(QQuickItem *item, QLatin1String name)
{
    for (QQuickItem *at = item; at; at = at->parentItem()) {
        if (at->objectName() == name)
            return true;
    }
    return false;
}

// The item that has the keyboard in the program's focused window.
QQuickItem *keyboardItem()
{
    auto *window = qobject_cast<QQuickWindow *>(QGuiApplication::focusWindow());
    return window ? window->activeFocusItem() : nullptr;
}

// The Help window, shown.
QQuickWindow *showHelp()
{
    HelpWindow::show();
    for (QWindow *window : QGuiApplication::allWindows()) {
        if (window->title() == QStringLiteral("Tarnbolt Help"))
            return qobject_cast<QQuickWindow *>(window);
    }
    return nullptr;
}

// Whether the object's signal has a receiver (a QML handler counts).
bool hasReceiver(const QObject &object, const char *signature)
{
    struct Peek : QObject {
        using QObject::isSignalConnected;
    };
    const int index = object.metaObject()->indexOfSignal(signature);
    if (index < 0)
        return false;
    bool (QObject::*connected)(const QMetaMethod &) const = &Peek::isSignalConnected;
    return (object.*connected)(object.metaObject()->method(index));
}

// Whether `item` and every item above it are shown, and it is enabled.
bool shown(const QQuickItem &item)
{
    if (!item.isEnabled() || item.width() <= 0 || item.height() <= 0)
        return false;
    for (const QQuickItem *at = &item; at; at = at->parentItem()) {
        if (!at->isVisible() || at->opacity() <= 0)
            return false;
    }
    return true;
}

// The controls a pointer can use in the item tree: the shown mouse areas
// that answer a press or a click.
void collectControls(QQuickItem *item, QList<QQuickItem *> &controls)
{
    if (!item->isVisible())
        return;
    if (item->inherits("QQuickMouseArea") && shown(*item) && item->parentItem()
        && (hasReceiver(*item, "clicked(QQuickMouseEvent*)") || hasReceiver(*item, "pressed(QQuickMouseEvent*)")))
        controls.append(item);
    for (QQuickItem *child : item->childItems())
        collectControls(child, controls);
}

// Whether the stop lies inside the window and inside every scrolling area
// it is in (a stop scrolled out of sight is no stop a user can see).
bool inSight(QQuickItem &stop)
{
    const QRectF where = stop.mapRectToScene(QRectF(0, 0, stop.width(), stop.height()));
    if (!QRectF(QPointF(), QSizeF(stop.window()->size())).intersects(where))
        return false;
    for (QQuickItem *at = stop.parentItem(); at; at = at->parentItem()) {
        if (at->inherits("QQuickFlickable") && !at->mapRectToScene(QRectF(0, 0, at->width(), at->height())).intersects(where))
            return false;
    }
    return true;
}

// Whether the focus ring shows on the stop (a text field shows its caret).
bool showsFocus(QQuickItem *stop)
{
    // A text field shows its caret, a Qt Quick control its own focus frame.
    if (stop->inherits("QQuickTextInput") || stop->inherits("QQuickTextEdit") || stop->property("visualFocus").toBool())
        return true;
    const QList<QQuickItem *> children = stop->childItems();
    return std::any_of(children.begin(), children.end(), [](QQuickItem *child) {
        return QString::fromLatin1(child->metaObject()->className()).startsWith(u"TBFocusRing") && child->isVisible();
    });
}

Json finish(const char *session, const char *summary)
{
    return Json{{"sessionId", session}, {"step", {{"type", "final"}, {"name", "finish"}, {"args", {{"summary", summary}}}}}};
}

// One object of the program's own tree as a screen reader reads it over
// AT-SPI: the window it is in (by its name), its role, name and description.
struct SpokenObject {
    QString window;
    QString role;
    QString name;
    QString description;
    QString path; // on the accessibility bus
};

// The roles a user works (a screen reader names each one it lands on).
bool isControlRole(const QString &role)
{
    static const QStringList controls{QStringLiteral("AXButton"),      QStringLiteral("AXCheckBox"),
                                      QStringLiteral("AXRadioButton"), QStringLiteral("AXTextField"),
                                      QStringLiteral("AXTextArea"),    QStringLiteral("AXPopUpButton"),
                                      QStringLiteral("AXComboBox"),    QStringLiteral("AXSlider"),
                                      QStringLiteral("AXMenuItem"),    QStringLiteral("AXLink")};
    return controls.contains(role);
}

// The program's shown windows and what is in them, read over the
// accessibility bus by a reader of its own on another thread, as a screen
// reader does; this thread keeps answering for the program meanwhile.
QList<SpokenObject> readOwnTreeOverAtSpi()
{
    QList<SpokenObject> objects;
    std::atomic<bool> done{false};
    const qint64 pid = QCoreApplication::applicationPid();
    std::thread reader([&] {
        platform::AtSpiAccessibility spi(platform::AtSpiAccessibility::Timing{3s, 90s});
        spi.beginReading();
        const std::optional<platform::AccessibleElement> application = spi.applicationElement(pid);
        const std::function<void(const platform::AccessibleElement &, const QString &, int)> walk =
            [&](const platform::AccessibleElement &element, const QString &window, int depth) {
                if (depth > 40 || objects.size() > 4000)
                    return;
                const std::optional<QList<platform::AccessibleElement>> children = spi.children(element, 400);
                for (const platform::AccessibleElement &child : children.value_or(QList<platform::AccessibleElement>())) {
                    if (!spi.isShown(child))
                        continue;
                    SpokenObject object;
                    object.role = spi.stringAttribute(child, QString::fromLatin1(platform::AXAttribute::role));
                    object.name = spi.stringAttribute(child, QString::fromLatin1(platform::AXAttribute::title));
                    object.description = spi.stringAttribute(child, QString::fromLatin1(platform::AXAttribute::description));
                    object.path = child.path;
                    object.window = depth == 0 ? object.name : window;
                    objects.append(object);
                    walk(child, object.window, depth + 1);
                }
            };
        if (application)
            walk(*application, QString(), 0);
        done = true;
    });
    waitUntil([&] { return done.load(); }, 120s);
    reader.join();
    return objects;
}

// A screen reader on the accessibility bus: on a thread of its own, whose
// event loop takes the bus's "focused" events, it tells which object of the
// program it last heard take the keyboard, with its role and name, and
// whether that object is in the tree (each parent up to its window lists it
// among its children), as a screen reader finds it. This thread keeps
// answering for the program meanwhile.
class ScreenReader {
public:
    ScreenReader()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        onItsThread([this] {
            m_spi = std::make_unique<platform::AtSpiAccessibility>(platform::AtSpiAccessibility::Timing{3s, 90s});
            m_spi->startTracking();
        });
    }
    ~ScreenReader()
    {
        onItsThread([this] { m_spi.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    ScreenReader(const ScreenReader &) = delete;
    ScreenReader &operator=(const ScreenReader &) = delete;

    struct Heard {
        SpokenObject object;
        bool inTree = false;
    };

    // What the reader last heard take the keyboard; none before anything did.
    std::optional<Heard> focus()
    {
        std::optional<Heard> heard;
        onItsThread([&] {
            using platform::AccessibleElement;
            m_spi->beginReading();
            if (!m_application)
                m_application = m_spi->applicationElement(QCoreApplication::applicationPid());
            if (!m_application)
                return;
            const std::optional<AccessibleElement> focused = m_spi->focusedElement(*m_application);
            if (!focused)
                return;
            Heard now;
            now.object = read(*focused);
            // Up to its window, each parent lists it among its children.
            now.inTree = true;
            AccessibleElement at = *focused;
            for (int depth = 0; depth < 40; ++depth) {
                const std::optional<AccessibleElement> parent =
                    m_spi->elementAttribute(at, QString::fromLatin1(platform::AXAttribute::parent));
                const QList<AccessibleElement> children = parent ? m_spi->children(*parent, 400).value_or(QList<AccessibleElement>()) : QList<AccessibleElement>();
                if (!children.contains(at)) {
                    now.inTree = false;
                    break;
                }
                const QString role = m_spi->stringAttribute(*parent, QString::fromLatin1(platform::AXAttribute::role));
                if (role == QStringLiteral("AXWindow")) {
                    now.object.window = m_spi->stringAttribute(*parent, QString::fromLatin1(platform::AXAttribute::title));
                    break;
                }
                at = *parent;
            }
            heard = now;
        });
        return heard;
    }

private:
    SpokenObject read(const platform::AccessibleElement &element)
    {
        SpokenObject object;
        object.role = m_spi->stringAttribute(element, QString::fromLatin1(platform::AXAttribute::role));
        object.name = m_spi->stringAttribute(element, QString::fromLatin1(platform::AXAttribute::title));
        object.description = m_spi->stringAttribute(element, QString::fromLatin1(platform::AXAttribute::description));
        object.path = element.path;
        return object;
    }

    // Runs `work` on the reader's thread and waits for it, answering events.
    void onItsThread(const std::function<void()> &work)
    {
        std::atomic<bool> done{false};
        QMetaObject::invokeMethod(&m_context, [&] {
            work();
            done = true;
        }, Qt::QueuedConnection);
        while (!waitUntil([&] { return done.load(); }, 120s)) {
        }
    }

    QThread m_thread;
    QObject m_context;
    std::unique_ptr<platform::AtSpiAccessibility> m_spi;
    std::optional<platform::AccessibleElement> m_application;
};

// The roles a screen reader names a keyboard stop by (a chip that only
// says something is read as text).
bool isSpokenRole(const QString &role);

// "role 'name' in window" lines, for failure messages.
std::string spoken(const QList<SpokenObject> &objects)
{
    std::string lines;
    for (const SpokenObject &object : objects)
        lines += QStringLiteral("%1 '%2' in '%3'\n").arg(object.role, object.name, object.window).toStdString();
    return lines;
}

bool hasObject(const QList<SpokenObject> &objects, const QString &window, const QString &role, const QString &name)
{
    return std::any_of(objects.begin(), objects.end(), [&](const SpokenObject &object) {
        return object.window == window && object.role == role && object.name == name;
    });
}

bool isSpokenRole(const QString &role)
{
    static const QStringList read{QStringLiteral("AXStaticText"), QStringLiteral("AXRow"), QStringLiteral("AXTabGroup")};
    return isControlRole(role) || read.contains(role);
}

// Every shown control of `window` has a name a screen reader can say.
void expectEveryControlNamed(const QList<SpokenObject> &objects, const QString &window)
{
    for (const SpokenObject &object : objects) {
        if (object.window == window && isControlRole(object.role)) {
            EXPECT_FALSE(object.name.trimmed().isEmpty() && object.description.trimmed().isEmpty())
                << "an unnamed " << object.role.toStdString() << " in " << window.toStdString();
        }
    }
}

class KeyboardWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pointer.connected());
        ASSERT_TRUE(keyboard.connected());
        ASSERT_TRUE(server.listenInBackground());
        m_previousBaseUrl = qgetenv("TARNBOLT_BASE_URL");
        qputenv("TARNBOLT_BASE_URL", server.baseUrl().toUtf8());
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
        hub->setShowGestures([] { GesturesWindow::show(); });
    }
    void TearDown() override
    {
        if (QQuickView *gestures = GesturesWindow::window())
            gestures->hide();
        hub.reset();
        qputenv("TARNBOLT_BASE_URL", m_previousBaseUrl);
    }

    // The prompt panel opens and the user clicks into its request field.
    KeyablePanel *openPromptForTyping()
    {
        KeyablePanel *panel = test::openPromptForTyping(*hub, pointer);
        EXPECT_TRUE(panel && waitUntil([&] { return x.hasKeyboard(*panel); })) << "the X server gave the panel no keyboard";
        return panel;
    }

    QQuickItem *promptField() { return visibleItem(*hub->promptPanel(), "promptField"); }

    // The settings panel opens beside the prompt panel with the keyboard.
    // Starts xlogo and waits until it has the keyboard: its window, or none.
    // Which windows X and Qt give the keyboard to, for a failure's message.
    std::string keyboardHolder()
    {
        const xcb_window_t holder = x.focus();
        return "X gives it to window " + std::to_string(holder) + " (" + x.windowClass(holder).toStdString()
               + "), Qt to "
               + (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->title().toStdString() : "none");
    }

    xcb_window_t startInFront(QProcess &logo)
    {
        logo.start(QStringLiteral("xlogo"), {});
        xcb_window_t front = XCB_NONE;
        if (!logo.waitForStarted() || !waitUntil([&] {
                front = x.focus();
                return x.windowClass(front) == QStringLiteral("XLogo");
            }))
            return XCB_NONE;
        return front;
    }

    // For a test's length: xlogo in front with the keyboard (`window`, or
    // none), and the tray icon the popover opens under.
    class InFront {
    public:
        explicit InFront(KeyboardWindows &test)
            : m_test(test)
        {
            window = test.startInFront(m_logo);
            m_tray.setVisible(true);
            test.hub->setStatusButton(&m_tray);
        }
        ~InFront()
        {
            m_test.hub->setStatusButton(nullptr);
            m_logo.kill();
            m_logo.waitForFinished();
        }
        InFront(const InFront &) = delete;
        InFront &operator=(const InFront &) = delete;

        xcb_window_t window = XCB_NONE;

    private:
        KeyboardWindows &m_test;
        QProcess m_logo;
        platform::FakeStatusItem m_tray;
    };

    KeyablePanel *openSettings()
    {
        hub->model().setShowSettings(true);
        Surface *settings = hub->surface(SettingsPanelSurface::kName);
        if (!settings || !waitUntil([&] { return settings->panel() && x.hasKeyboard(*settings->panel()); }))
            return nullptr;
        return settings->panel();
    }

    // Tab (or Shift+Tab) once, waiting until the keyboard has moved.
    void tab(bool forward = true)
    {
        QQuickItem *before = keyboardItem();
        if (forward)
            keyboard.chord({kTab});
        else
            keyboard.chord({kShift, kTab});
        waitUntil([&] { return keyboardItem() != before; }, 5s);
    }

    // Tab from the window's keyboard round its walk (and the ring it is in)
    // until the walk comes back; every control of `window` a pointer can use
    // must be one of the stops (the stop itself, inside it or round it),
    // each stop in sight with its ring. Failures name what was missed.
    // `atEachStop`, when given, looks at each stop as the walk lands on it;
    // controls whose object name starts with one of `byArrows` are rows the
    // arrow keys choose from a stop (a list under its field), not stops.
    void expectEveryControlATabStop(QQuickWindow &window, const std::string &what,
                                    const std::function<void(QQuickItem *)> &atEachStop = {},
                                    const QStringList &byArrows = {})
    {
        SCOPED_TRACE(what);
        ASSERT_TRUE(waitUntil([&] { return x.hasKeyboard(window); }))
            << "the window never had the keyboard: " << keyboardHolder();
        // The window lies inside the screen's free area: nothing of it is
        // out of reach.
        EXPECT_TRUE(waitUntil([&] { return workArea().contains(x.frame(window)); }))
            << text(x.frame(window)) << " runs out of " << text(workArea());
        std::vector<QQuickItem *> stops;
        std::string names;
        int stuck = 0;
        for (int press = 0; press < 120 && stuck < 3; ++press) {
            QQuickItem *before = keyboardItem();
            tab();
            // The window itself holding the keys is no stop (the walk
            // starts from it); on a loaded machine the keyboard may be seen
            // there on its way to the next stop, so that is waited out.
            const auto atWindow = [&](QQuickItem *item) {
                return item == window.contentItem() || (item && item == window.contentItem()->childItems().value(0));
            };
            waitUntil([&] { return !atWindow(keyboardItem()); }, 2s);
            QQuickItem *now = keyboardItem();
            if (atWindow(now) || now == before) {
                ++stuck;
                names += "(stayed at " + stopName(now) + ") | ";
                continue;
            }
            if (!now || (!stops.empty() && now == stops.front()))
                break;
            if (now->window() == &window) {
                EXPECT_TRUE(inSight(*now)) << stopName(now) << " is out of sight";
                EXPECT_TRUE(waitUntil([&] { return showsFocus(now); }, 2s)) << stopName(now) << " shows no ring";
            }
            stops.push_back(now);
            names += stopName(now) + " | ";
            if (atEachStop)
                atEachStop(now);
        }
        QList<QQuickItem *> controls;
        collectControls(window.contentItem(), controls);
        EXPECT_FALSE(controls.isEmpty());
        for (QQuickItem *area : controls) {
            // The control is the item the mouse area belongs to: a stop is
            // it, in it, round it, or lies in it where the area takes clicks
            // (a field in a card that a click focuses).
            QQuickItem *control = area->parentItem();
            if (std::any_of(byArrows.begin(), byArrows.end(),
                            [control](const QString &rows) { return control->objectName().startsWith(rows); }))
                continue;
            const QRectF clicks = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
            const bool reached = std::any_of(stops.begin(), stops.end(), [control, &clicks](QQuickItem *stop) {
                if (stop == control || stop->parentItem() == control)
                    return true;
                for (QQuickItem *at = control->parentItem(); at; at = at->parentItem()) {
                    if (at == stop)
                        return true;
                }
                for (QQuickItem *at = stop->parentItem(); at; at = at->parentItem()) {
                    if (at == control)
                        return clicks.intersects(stop->mapRectToScene(QRectF(0, 0, stop->width(), stop->height())));
                }
                return false;
            });
            EXPECT_TRUE(reached) << "Tab never reaches " << stopName(control) << " ("
                                 << control->metaObject()->className() << "); the walk: " << names;
        }
    }

    // Each shown segmented picker of the window (at least `least`) chooses
    // the segment beside with Right and comes back with Left.
    void expectPickersTakeArrowKeys(QQuickWindow &window, int least)
    {
        int found = 0;
        for (QQuickItem *picker : window.contentItem()->findChildren<QQuickItem *>()) {
            if (!shown(*picker) || !QString::fromLatin1(picker->metaObject()->className()).startsWith(u"SegmentedPicker"))
                continue;
            ++found;
            const QStringList values = picker->property("values").toStringList();
            const QString before = picker->property("current").toString();
            if (values.size() < 2)
                continue;
            picker->forceActiveFocus(Qt::TabFocusReason);
            // With no segment chosen, an arrow chooses the first.
            if (!values.contains(before)) {
                keyboard.chord({0xff53});
                EXPECT_TRUE(waitUntil([&] { return picker->property("current").toString() == values.first(); }))
                    << stopName(picker) << " chose no segment";
                continue;
            }
            const qsizetype at = values.indexOf(before);
            const int toward = at + 1 < values.size() ? 1 : -1;
            keyboard.chord({toward > 0 ? 0xff53u : 0xff51u}); // Right, or Left from the last
            const QString beside = values.value(at + toward);
            EXPECT_TRUE(waitUntil([&] { return picker->property("current").toString() == beside; }))
                << stopName(picker) << " shows " << picker->property("current").toString().toStdString() << ", not "
                << beside.toStdString();
            keyboard.chord({toward > 0 ? 0xff51u : 0xff53u});
            EXPECT_TRUE(waitUntil([&] { return picker->property("current").toString() == values.value(at); }))
                << stopName(picker) << " did not come back";
        }
        EXPECT_GE(found, least) << "segmented pickers shown";
    }

    // What a screen reader says at each stop of a Tab walk: a new object
    // took the keyboard (a focus event came), a control with a role and a
    // name, in the tree. Failures name the stop.
    std::function<void(QQuickItem *)> heardAtEachStop(ScreenReader &reader)
    {
        auto last = std::make_shared<QString>();
        if (const std::optional<ScreenReader::Heard> before = reader.focus())
            *last = before->object.path;
        return [&reader, last](QQuickItem *stop) {
            std::optional<ScreenReader::Heard> heard;
            const bool moved = waitUntil([&] {
                heard = reader.focus();
                return heard && heard->object.path != *last;
            }, 5s);
            EXPECT_TRUE(moved) << "Tab landed on " << stopName(stop) << " and no focus event came; the reader still hears "
                               << (heard ? heard->object.role.toStdString() + " '" + heard->object.name.toStdString() + "'"
                                         : std::string("nothing"));
            if (!moved)
                return;
            *last = heard->object.path;
            const SpokenObject &object = heard->object;
            EXPECT_TRUE(isSpokenRole(object.role)) << stopName(stop) << " is heard as " << object.role.toStdString() << " '"
                                                   << object.name.toStdString() << "'";
            EXPECT_FALSE(object.name.trimmed().isEmpty())
                << stopName(stop) << " (" << object.role.toStdString() << ") has no name";
            EXPECT_TRUE(heard->inTree) << stopName(stop) << " (" << object.role.toStdString() << " '"
                                       << object.name.toStdString() << "') is not in the accessibility tree";
        };
    }

    void typeText(const QString &typed)
    {
        for (const QChar c : typed)
            keyboard.chord({c.unicode()});
    }

    void screenshot(QQuickWindow &window, const QString &name)
    {
        const QSize screen = QGuiApplication::primaryScreen()->size();
        saveScreenshot(window.grabWindow(), QStringLiteral(TARNBOLT_SCREENSHOT_DIR),
                       QStringLiteral("%1-%2").arg(name).arg(screen.width()));
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::FakeGlobalHotKeys hotKeys;
    XTestPointer pointer;
    XTestKeyboard keyboard;
    XServer x;
    StandinServer server;
    std::unique_ptr<BubbleController> hub;

private:
    QByteArray m_previousBaseUrl;
};

// ---------------------------------------------------------------------------
// The bubble's drag

TEST_F(KeyboardWindows, ADraggedBubbleAndItsOpenPanelsEndInsideTheScreensFreeArea)
{
    const QRect area = workArea();
    hub->showBubbleIfWanted();
    BubbleWindow &bubble = hub->bubble();
    ASSERT_TRUE(waitUntil([&] { return bubble.isExposed(); }));
    QRect start;
    ASSERT_TRUE(waitUntil([&] {
        start = x.frame(bubble);
        return start.isValid() && start == bubble.geometry();
    }));

    // Opened from the bubble, with the settings beside it.
    pointer.click(start.center().x(), start.center().y());
    ASSERT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible() && hub->promptPanel()->isExposed(); }));
    KeyablePanel &prompt = *hub->promptPanel();
    KeyablePanel *settings = openSettings();
    ASSERT_NE(settings, nullptr);

    // Dragged by its middle into each corner and beyond the screen's edges.
    const QList<QPoint> corners{{0, QGuiApplication::primaryScreen()->size().height() - 1},
                                {QGuiApplication::primaryScreen()->size().width() - 1, 0}};
    for (const QPoint &corner : corners) {
        SCOPED_TRACE(text(QRect(corner, QSize(1, 1))));
        const QPoint grab = x.frame(bubble).center();
        pointer.moveTo(grab.x(), grab.y());
        pointer.press();
        for (int step = 1; step <= 8; ++step)
            pointer.moveTo(grab.x() + (corner.x() - grab.x()) * step / 8, grab.y() + (corner.y() - grab.y()) * step / 8);
        pointer.release();

        const auto inside = [&](QWindow &window) {
            const QRect frame = x.frame(window);
            return frame.isValid() && area.contains(frame);
        };
        EXPECT_TRUE(waitUntil([&] { return inside(bubble); })) << text(x.frame(bubble)) << " in " << text(area);
        EXPECT_TRUE(waitUntil([&] { return inside(prompt); })) << text(x.frame(prompt)) << " in " << text(area);
        EXPECT_TRUE(waitUntil([&] { return inside(*settings); })) << text(x.frame(*settings)) << " in " << text(area);
        // The settings still stand clear of the prompt panel, and neither
        // covers the bubble.
        EXPECT_TRUE(waitUntil([&] { return !x.frame(prompt).intersects(x.frame(*settings)); }))
            << text(x.frame(prompt)) << " and " << text(x.frame(*settings));
        EXPECT_TRUE(waitUntil([&] {
            return !x.frame(prompt).intersects(x.frame(bubble)) && !x.frame(*settings).intersects(x.frame(bubble));
        })) << text(x.frame(prompt)) << " and " << text(x.frame(*settings)) << " over " << text(x.frame(bubble));
        EXPECT_TRUE(hub->isPromptPanelVisible());
    }
    hub->model().setShowSettings(false);
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    screenshot(prompt, QStringLiteral("prompt-after-drag"));
}

// ---------------------------------------------------------------------------
// The confirmation in the prompt panel, from the keyboard

TEST_F(KeyboardWindows, TabRingsThePromptPanelAndItsSideViewAndSpaceAllowsTheConfirmation)
{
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

    KeyablePanel *opened = openPromptForTyping();
    ASSERT_NE(opened, nullptr);
    KeyablePanel &panel = *opened;
    typeRequest(keyboard, QStringLiteral("remove it"));
    Surface *side = hub->surface(ResultsSideSurface::kName);
    ASSERT_NE(side, nullptr);
    QQuickItem *allow = nullptr;
    // The confirmation comes after the request's round trips and the
    // command's contained run: on two cores with three other desktop tests
    // beside it, over ten seconds.
    ASSERT_TRUE(waitUntil([&] { return side->panel() && (allow = visibleItem(*side->panel(), "allowButton")); }, 30s))
        << "no confirmation beside the prompt panel";
    KeyablePanel &sideView = *side->panel();
    ASSERT_TRUE(waitUntil([&] { return sideView.isExposed(); }));

    // Return in the request field allows nothing.
    ASSERT_TRUE(waitUntil([&] { return x.hasKeyboard(panel); }));
    QQuickItem *field = promptField();
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    keyboard.chord({kReturn});
    EXPECT_FALSE(waitUntil([&] { return !QFileInfo::exists(victim); }, 800ms));

    // Tab walks the panel (Stop among its controls), then the side view: its
    // close button, Cancel and Allow.
    std::vector<QQuickItem *> walked;
    std::string names;
    bool onAllow = false;
    for (int press = 0; press < 60 && !onAllow; ++press) {
        tab();
        QQuickItem *now = keyboardItem();
        if (!now)
            continue;
        walked.push_back(now);
        names += stopName(now) + " | ";
        onAllow = now == allow;
    }
    ASSERT_TRUE(onAllow) << "Tab never reached Allow: " << names;
    EXPECT_TRUE(x.hasKeyboard(sideView)) << "the side view's window does not have the keyboard";
    for (const char *wanted : {"stopButton", "closeButton", "cancelButton"}) {
        EXPECT_TRUE(std::any_of(walked.begin(), walked.end(), [&](QQuickItem *stop) { return within(stop, QLatin1String(wanted)); }))
            << wanted << " not reached: " << names;
    }
    EXPECT_TRUE(QFileInfo::exists(victim));
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    screenshot(sideView, QStringLiteral("side-view-allow-focused"));

    // Shift+Tab walks back to Cancel; Tab returns to Allow; Space presses it.
    tab(false);
    EXPECT_TRUE(within(keyboardItem(), QLatin1String("cancelButton"))) << stopName(keyboardItem());
    tab();
    ASSERT_EQ(keyboardItem(), allow);
    keyboard.chord({keysym::Space});
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(victim); }));
    EXPECT_TRUE(waitUntil([&] { return hub->model().status() == QStringLiteral("Done — Removed it"); }))
        << hub->model().status().toStdString();

    // The keyboard is back in the request field: what is typed lands there.
    ASSERT_TRUE(waitUntil([&] { return x.hasKeyboard(panel); })) << "the keyboard stayed in the side view";
    // The side view, which overlaps the panel's see-through margin, stays
    // above it with its corners whole.
    EXPECT_TRUE(waitUntil([&] { return x.above(sideView, panel); })) << "the side view is under the panel";
    field = promptField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(waitUntil([&] { return within(keyboardItem(), QLatin1String("promptField")); }))
        << "the keyboard is on " << stopName(keyboardItem());
    hub->model().setPrompt(QString());
    typeText(QStringLiteral("next"));
    EXPECT_TRUE(waitUntil([&] { return field->property("text").toString() == QStringLiteral("next"); }))
        << field->property("text").toString().toStdString();

    // Shift+Tab from the field's first stop leaves the panel backwards, into
    // the side view's last control.
    QQuickItem *first = KeyablePanel::tabStops(panel).value(0);
    ASSERT_NE(first, nullptr);
    first->forceActiveFocus(Qt::TabFocusReason);
    tab(false);
    EXPECT_TRUE(waitUntil([&] { return x.hasKeyboard(sideView); })) << stopName(keyboardItem());

    // A click on the side view's text, then typing: the text goes to the field.
    QQuickItem *title = visibleItem(sideView, "resultTitle");
    ASSERT_NE(title, nullptr);
    clickItem(pointer, *title);
    ASSERT_TRUE(waitUntil([&] { return x.hasKeyboard(sideView); }));
    // The first key goes to the field and takes the keyboard there; the
    // next ones are typed there.
    typeText(QStringLiteral("m"));
    EXPECT_TRUE(waitUntil([&] { return field->property("text").toString() == QStringLiteral("nextm"); }))
        << field->property("text").toString().toStdString();
    EXPECT_TRUE(waitUntil([&] { return x.hasKeyboard(panel) && within(keyboardItem(), QLatin1String("promptField")); }));
    typeText(QStringLiteral("ore"));
    EXPECT_TRUE(waitUntil([&] { return field->property("text").toString() == QStringLiteral("nextmore"); }))
        << field->property("text").toString().toStdString();

    // Typed fast, while the keyboard moves from the side view to the field:
    // every key lands, in order, after the field's text.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QString before = field->property("text").toString();
        clickItem(pointer, *title);
        ASSERT_TRUE(waitUntil([&] { return x.hasKeyboard(sideView); }));
        typeText(QStringLiteral("quick"));
        EXPECT_TRUE(waitUntil([&] { return field->property("text").toString() == before + QStringLiteral("quick"); }))
            << field->property("text").toString().toStdString();
    }
}

// ---------------------------------------------------------------------------
// The keyboard given back

TEST_F(KeyboardWindows, EveryCloseGivesTheKeyboardBackToWhatHadItBefore)
{
    // An application of the desktop is in front.
    QProcess logo;
    const xcb_window_t front = startInFront(logo);
    ASSERT_NE(front, xcb_window_t(XCB_NONE)) << "xlogo never had the keyboard: " << keyboardHolder();

    // The prompt panel, opened as a click on the bubble does.
    hub->openPrompt(true);
    ASSERT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible() && x.hasKeyboard(*hub->promptPanel()); }));
    KeyablePanel &prompt = *hub->promptPanel();

    // Esc on the settings panel: the prompt panel has the keyboard again and
    // what is typed lands in its field.
    KeyablePanel *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    keyboard.chord({keysym::Escape});
    ASSERT_TRUE(waitUntil([&] { return !settings->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return x.hasKeyboard(prompt); })) << "the keyboard is on window " << x.focus();
    QQuickItem *field = promptField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(waitUntil([&] { return within(keyboardItem(), QLatin1String("promptField")); }))
        << "the keyboard is on " << stopName(keyboardItem());
    typeText(QStringLiteral("typed"));
    EXPECT_TRUE(waitUntil([&] { return field->property("text").toString() == QStringLiteral("typed"); }))
        << field->property("text").toString().toStdString();

    // "Set up…" in the settings opens the Gestures window above the panels;
    // Alt+F4 closes it and the settings panel has the keyboard again; so
    // does Esc.
    settings = openSettings();
    ASSERT_NE(settings, nullptr);
    for (const bool byEsc : {false, true}) {
        SCOPED_TRACE(byEsc ? "Esc" : "Alt+F4");
        QQuickItem *setUp = visibleItem(*settings, "gesturesSetUp");
        ASSERT_NE(setUp, nullptr);
        settleWhere(*setUp);
        clickItem(pointer, *setUp);
        QQuickView *gestures = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (gestures = GesturesWindow::window()) && x.hasKeyboard(*gestures); }))
            << "the Gestures window never came with the keyboard";
        EXPECT_TRUE(waitUntil([&] { return x.above(*gestures, prompt) && x.above(*gestures, *settings); }))
            << "the Gestures window is under the panels";
        if (byEsc)
            keyboard.chord({keysym::Escape});
        else
            keyboard.chord({keysym::AltL, kF4});
        ASSERT_TRUE(waitUntil([&] { return !gestures->isVisible(); }));
        EXPECT_TRUE(waitUntil([&] { return x.hasKeyboard(*settings); })) << "the keyboard is on window " << x.focus();
    }

    // The settings close; Esc on the prompt panel hides it and the
    // application that was in front has the keyboard again.
    keyboard.chord({keysym::Escape});
    ASSERT_TRUE(waitUntil([&] { return !settings->isVisible() && x.hasKeyboard(prompt); }));
    keyboard.chord({keysym::Escape});
    ASSERT_TRUE(waitUntil([&] { return !hub->isPromptPanelVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return x.focus() == front; })) << "the keyboard is on window " << x.focus();

    logo.kill();
    logo.waitForFinished();
}

// A window opened just as the prompt panel closed, while the keyboard is on
// its way back to the application in front (the window manager's hand-back
// and the program's own), and while Qt is still to tell that the keyboard
// left the program: the popover (a window the window manager takes in) and
// the command window (one it does not) have the keyboard all the same, keep
// it, and give it back to the application when they close. Early on, a
// loaded machine (cores busy with `yes`) closed such a popover at once as if
// the user had turned to another program.
TEST_F(KeyboardWindows, AWindowOpenedAsThePromptPanelClosesTakesTheKeyboardAndGivesItBack)
{
    InFront inFront(*this);
    const xcb_window_t front = inFront.window;
    ASSERT_NE(front, xcb_window_t(XCB_NONE)) << "xlogo never had the keyboard: " << keyboardHolder();

    struct Opening {
        const char *name;
        std::function<void()> open;
        std::function<KeyablePanel *()> window;
    };
    const platform::HotKeyCombination hotKey =
        KeyboardShortcutOption::option(KeyboardShortcutOption::defaultID).hotKey();
    const std::vector<Opening> openings{
        {"the popover", [&] { hub->showMenuBarPanel(); },
         [&] { return hub->isMenuBarPanelVisible() ? hub->menuBarPanel() : nullptr; }},
        {"the command window", [&] { hotKeys.press(hotKey); },
         [&] { return hub->isCommandWindowVisible() ? hub->commandPanel() : nullptr; }},
    };
    for (const Opening &opening : openings) {
        for (const int afterMs : {0, 0, 10, 30, 60, 120}) {
            SCOPED_TRACE(std::string(opening.name) + " " + std::to_string(afterMs) + " ms after");
            hub->openPrompt(true);
            ASSERT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible() && x.hasKeyboard(*hub->promptPanel()); }));
            keyboard.chord({keysym::Escape});
            ASSERT_TRUE(waitUntil([&] { return !hub->isPromptPanelVisible(); }));
            if (afterMs > 0)
                waitUntil([] { return false; }, std::chrono::milliseconds(afterMs));
            opening.open();
            KeyablePanel *window = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (window = opening.window()) != nullptr; }));
            // Esc would go to xlogo otherwise, which it closes.
            ASSERT_TRUE(waitUntil([&] { return x.hasKeyboard(*window); }))
                << "the keyboard is on window " << x.focus() << (opening.window() ? "" : "; the window closed");
            // And it stays there: no hand-back arrives late, nothing closes it.
            waitUntil([] { return false; }, 300ms);
            ASSERT_TRUE(x.hasKeyboard(*window) && opening.window())
                << "the keyboard went on to window " << x.focus() << (opening.window() ? "" : "; the window closed");
            keyboard.chord({keysym::Escape});
            ASSERT_TRUE(waitUntil([&] { return opening.window() == nullptr; }));
            EXPECT_TRUE(waitUntil([&] { return x.focus() == front; })) << "the keyboard is on window " << x.focus();
        }
    }
}

// On a busy desktop the window manager may get to the prompt panel's
// closing only after the command window, opened by the hot key at once,
// took the keyboard: it then hands the keyboard to the application that was
// in front. Played here: the window manager is held up while the panel
// closes and the command window opens, then it activates xlogo. The command
// window takes the keyboard back and stays open; Esc gives it back to the
// application. Turning to the application once the hand-back had landed
// still closes the command window.
TEST_F(KeyboardWindows, TheWindowManagersLateHandBackLeavesTheKeyboardWithTheCommandWindow)
{
    const qint64 windowManager = qEnvironmentVariableIntValue("TARNBOLT_TEST_WM_PID");
    if (windowManager <= 0)
        GTEST_SKIP() << "the test desktop names no window manager's process (tests/harness/with-desktop.sh)";
    InFront inFront(*this);
    const xcb_window_t front = inFront.window;
    ASSERT_NE(front, xcb_window_t(XCB_NONE)) << "xlogo never had the keyboard: " << keyboardHolder();
    const auto commandWindow = [&] { return hub->isCommandWindowVisible() ? hub->commandPanel() : nullptr; };
    const platform::HotKeyCombination hotKey =
        KeyboardShortcutOption::option(KeyboardShortcutOption::defaultID).hotKey();
    const auto activateFront = [&] {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(front)});
    };

    hub->openPrompt(true);
    ASSERT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible() && x.hasKeyboard(*hub->promptPanel()); }));
    ASSERT_EQ(::kill(pid_t(windowManager), SIGSTOP), 0);
    auto resume = qScopeGuard([&] { ::kill(pid_t(windowManager), SIGCONT); });
    keyboard.chord({keysym::Escape});
    ASSERT_TRUE(waitUntil([&] { return !hub->isPromptPanelVisible(); }));
    hotKeys.press(hotKey);
    KeyablePanel *window = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (window = commandWindow()) != nullptr && x.hasKeyboard(*window); }));
    resume.dismiss();
    ASSERT_EQ(::kill(pid_t(windowManager), SIGCONT), 0);
    activateFront();
    waitUntil([] { return false; }, 1s);
    ASSERT_TRUE(commandWindow() != nullptr) << "the command window closed; the keyboard is on window " << x.focus();
    EXPECT_TRUE(waitUntil([&] { return x.hasKeyboard(*window); })) << "the keyboard is on window " << x.focus();
    keyboard.chord({keysym::Escape});
    ASSERT_TRUE(waitUntil([&] { return commandWindow() == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return x.focus() == front; })) << "the keyboard is on window " << x.focus();

    // The hand-back landed before the hot key: turning to the application
    // is the user's.
    hotKeys.press(hotKey);
    ASSERT_TRUE(waitUntil([&] { return (window = commandWindow()) != nullptr && x.hasKeyboard(*window); }));
    activateFront();
    EXPECT_TRUE(waitUntil([&] { return commandWindow() == nullptr; })) << "the command window stayed open";
    EXPECT_TRUE(waitUntil([&] { return x.focus() == front; })) << "the keyboard is on window " << x.focus();
}

// A window of the program that takes the keyboard from another of its
// windows (the command window from the prompt panel that closes as it opens,
// or from the popover that stays; the settings panel from the prompt panel)
// keeps it, and every window stays, when Qt's word that the keyboard left
// the first one comes late (after 0.1 s, as on a busy desktop, where it
// closed the command window and the popover with it): the X server has the
// keyboard on a window of the program. What is typed lands in the window
// that took it.
TEST_F(KeyboardWindows, WhenQtTellsLateThatTheKeyboardLeftAWindowItsHandOverStands)
{
    InFront inFront(*this);
    const xcb_window_t front = inFront.window;
    ASSERT_NE(front, xcb_window_t(XCB_NONE)) << "xlogo never had the keyboard: " << keyboardHolder();
    int leftReports = 0;
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, hub.get(), [&](Qt::ApplicationState state) {
        leftReports += state != Qt::ApplicationActive ? 1 : 0;
    });

    const platform::HotKeyCombination hotKey =
        KeyboardShortcutOption::option(KeyboardShortcutOption::defaultID).hotKey();
    const auto commandWindow = [&] { return hub->isCommandWindowVisible() ? hub->commandPanel() : nullptr; };
    const auto openPrompt = [&]() -> KeyablePanel * {
        hub->openPrompt(true);
        return waitUntil([&] { return hub->isPromptPanelVisible() && x.hasKeyboard(*hub->promptPanel()); })
                   ? hub->promptPanel()
                   : nullptr;
    };
    struct Handover {
        const char *name;
        // Opens the window that has the keyboard first: it.
        std::function<KeyablePanel *()> first;
        // Opens the window that takes the keyboard: it, once it has it.
        std::function<KeyablePanel *()> second;
        // Whether the first window stays open.
        bool firstStays;
    };
    const std::vector<Handover> handovers{
        {"the prompt panel to the command window", openPrompt,
         [&] {
             hotKeys.press(hotKey);
             KeyablePanel *window = nullptr;
             return waitUntil([&] { return (window = commandWindow()) && x.hasKeyboard(*window); }) ? window : nullptr;
         },
         false},
        {"the popover to the command window",
         [&]() -> KeyablePanel * {
             hub->showMenuBarPanel();
             return waitUntil([&] { return hub->isMenuBarPanelVisible() && x.hasKeyboard(*hub->menuBarPanel()); })
                        ? hub->menuBarPanel()
                        : nullptr;
         },
         [&] {
             hotKeys.press(hotKey);
             KeyablePanel *window = nullptr;
             return waitUntil([&] { return (window = commandWindow()) && x.hasKeyboard(*window); }) ? window : nullptr;
         },
         true},
        {"the prompt panel to the settings panel", openPrompt, [&] { return openSettings(); }, true},
    };
    for (const Handover &handover : handovers) {
        SCOPED_TRACE(handover.name);
        KeyablePanel *first = handover.first();
        ASSERT_NE(first, nullptr) << "the first window never had the keyboard";
        KeyablePanel *second = handover.second();
        ASSERT_NE(second, nullptr) << "the keyboard is on window " << x.focus();
        ASSERT_EQ(first->isVisible(), handover.firstStays);

        const int reportsBefore = leftReports;
        x.sendFocusOut(*first);
        ASSERT_TRUE(waitUntil([&] { return leftReports > reportsBefore; }, 3s)) << "Qt never told that the keyboard left";
        waitUntil([] { return false; }, 300ms);
        EXPECT_TRUE(second->isVisible()) << "the window that took the keyboard closed";
        EXPECT_EQ(first->isVisible(), handover.firstStays);
        EXPECT_TRUE(x.hasKeyboard(*second)) << "the keyboard is on window " << x.focus();
        if (second == hub->commandPanel() && second->isVisible()) {
            QQuickItem *field = visibleItem(*second, "promptField");
            ASSERT_NE(field, nullptr);
            hub->model().setPrompt(QString());
            typeText(QStringLiteral("late"));
            EXPECT_TRUE(waitUntil([&] { return field->property("text").toString() == QStringLiteral("late"); }))
                << "typed: " << field->property("text").toString().toStdString();
        }

        // Esc closes the windows one by one, the keyboard going back each
        // time, at last to the application in front.
        for (KeyablePanel *window : {second, first}) {
            if (!window->isVisible())
                continue;
            ASSERT_TRUE(waitUntil([&] { return x.hasKeyboard(*window); })) << "the keyboard is on window " << x.focus();
            keyboard.chord({keysym::Escape});
            ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
        }
        EXPECT_TRUE(waitUntil([&] { return x.focus() == front; })) << "the keyboard is on window " << x.focus();
    }
}

// ---------------------------------------------------------------------------
// Esc, innermost first

TEST_F(KeyboardWindows, EscClosesTheRoutineEditorThenTheDrawerThenTheSideViewsThenThePanel)
{
    KeyablePanel *opened = openPromptForTyping();
    ASSERT_NE(opened, nullptr);
    KeyablePanel &panel = *opened;
    TarnboltModel &model = hub->model();
    KeyablePanel *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    panel.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return x.hasKeyboard(panel); }));

    // The drawer and its editor for a new routine.
    model.setShowRoutinesDrawer(true);
    ASSERT_TRUE(waitUntil([&] { return visibleItem(panel, "newRoutine") != nullptr; }));
    QQuickItem *newRoutine = visibleItem(panel, "newRoutine");
    settleFitted(panel, *newRoutine);
    clickItem(pointer, *newRoutine);
    ASSERT_TRUE(waitUntil([&] { return model.routineDraft().has_value(); })) << "no editor";
    ASSERT_TRUE(waitUntil([&] { return x.hasKeyboard(panel); }));

    keyboard.chord({keysym::Escape});
    EXPECT_TRUE(waitUntil([&] { return !model.routineDraft().has_value(); })) << "Esc left the editor open";
    EXPECT_TRUE(model.showRoutinesDrawer());
    EXPECT_TRUE(hub->isPromptPanelVisible());

    keyboard.chord({keysym::Escape});
    EXPECT_TRUE(waitUntil([&] { return !model.showRoutinesDrawer(); })) << "Esc left the drawer open";
    EXPECT_TRUE(hub->isPromptPanelVisible());

    keyboard.chord({keysym::Escape});
    EXPECT_TRUE(waitUntil([&] { return !settings->isVisible(); })) << "Esc left the settings open";
    EXPECT_TRUE(hub->isPromptPanelVisible());

    keyboard.chord({keysym::Escape});
    EXPECT_TRUE(waitUntil([&] { return !hub->isPromptPanelVisible(); }));
}

// ---------------------------------------------------------------------------
// Every control a Tab stop

TEST_F(KeyboardWindows, EveryControlOfTheSettingsHelpGesturesEditorAndTourIsATabStop)
{
    // The settings panel, walked in the ring with the prompt panel; a picker
    // takes the arrow keys.
    KeyablePanel *prompt = openPromptForTyping();
    ASSERT_NE(prompt, nullptr);
    KeyablePanel *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    expectEveryControlATabStop(*settings, "the settings panel");
    QQuickItem *picker = visibleItem(*settings, "appearancePicker");
    ASSERT_NE(picker, nullptr);
    picker->forceActiveFocus(Qt::TabFocusReason);
    const QString before = settings->rootObject()->property("controls").value<QObject *>()->property("appearance").toString();
    keyboard.chord({0xff53}); // Right
    EXPECT_TRUE(waitUntil([&] {
        return settings->rootObject()->property("controls").value<QObject *>()->property("appearance").toString() != before;
    })) << "the picker took no arrow key";

    // The routine editor in the prompt panel.
    hub->model().setShowSettings(false);
    ASSERT_TRUE(waitUntil([&] { return !settings->isVisible() && x.hasKeyboard(*prompt); }));
    hub->model().setShowRoutinesDrawer(true);
    QQuickItem *newRoutine = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (newRoutine = visibleItem(*prompt, "newRoutine")) != nullptr; }));
    settleFitted(*prompt, *newRoutine);
    clickItem(pointer, *newRoutine);
    ASSERT_TRUE(waitUntil([&] { return hub->model().routineDraft().has_value() && visibleItem(*prompt, "saveButton"); }));
    // Weekly, so that the weekdays show.
    QQuickItem *repeat = visibleItem(*prompt, "repeatPicker");
    ASSERT_NE(repeat, nullptr);
    expectEveryControlATabStop(*prompt, "the routine editor");
    keyboard.chord({keysym::Escape});
    hub->model().setShowRoutinesDrawer(false);

    // The Gestures window.
    GesturesWindow::show();
    QQuickView *gestures = GesturesWindow::window();
    ASSERT_NE(gestures, nullptr);
    expectEveryControlATabStop(*gestures, "the Gestures window");
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    screenshot(*gestures, QStringLiteral("gestures-window-tab"));
    gestures->close();

    // Help.
    QQuickWindow *help = showHelp();
    ASSERT_NE(help, nullptr);
    expectEveryControlATabStop(*help, "Help");
    screenshot(*help, QStringLiteral("help-tab"));
    help->close();

    // Every page of the tour.
    hub->showOnboarding();
    OnboardingWindow *tour = hub->onboardingWindow();
    ASSERT_NE(tour, nullptr);
    for (int page = 0; page < tour->flow().pageCount(); ++page) {
        tour->flow().go(page);
        ASSERT_TRUE(waitUntil([&] { return tour->flow().page() == page; }));
        // The page has slid in and the one before has gone (the slide's
        // frames come late on a busy machine with a compositing manager).
        EXPECT_TRUE(waitUntil([&] {
            for (int other = 0; other < tour->flow().pageCount(); ++other) {
                const bool there = visibleItem(tour->view(), QStringLiteral("page%1").arg(other).toLatin1().constData());
                if (there != (other == page))
                    return false;
            }
            return true;
        }, 30s)) << "page " << page + 1 << " of the tour";
        expectEveryControlATabStop(tour->view(), "page " + std::to_string(page + 1) + " of the tour");
        if (visibleItem(tour->view(), "appearancePicker")) {
            SCOPED_TRACE("the tour's pickers");
            expectPickersTakeArrowKeys(tour->view(), 2);
            hub->model().setBubbleStyle(TarnboltModel::kDefaultBubbleStyle);
        }
        // The page's own controls are the ring: Tab past the last comes
        // round to the first, Shift+Tab before the first to the last.
        const QList<QQuickItem *> stops = DesignKit::tabStops(tour->view());
        if (stops.size() < 2)
            continue;
        stops.last()->forceActiveFocus(Qt::TabFocusReason);
        tab();
        EXPECT_EQ(keyboardItem(), stops.first()) << "Tab past the last went to " << stopName(keyboardItem());
        tab(false);
        EXPECT_EQ(keyboardItem(), stops.last()) << "Shift+Tab before the first went to " << stopName(keyboardItem());
    }
    screenshot(tour->view(), QStringLiteral("tour-last-page-tab"));
}

// The notes with a note open (as text and as a checklist), and the prompt
// panel in its glow layout with the clipboard history under its drawer line
// and in its classic layout with the header: Tab reaches every control, each
// scrolled into view; Esc tucks the note away first.
TEST_F(KeyboardWindows, EveryControlOfTheNotesAndBothPromptLayoutsIsATabStop)
{
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    // The notes, in a store of the test's own (the hub made again on it).
    settings->setValue(NotesStore::visibleKey, true);
    platform::SharedOverride<NotesStore> notes{std::make_unique<NotesStore>()};
    // The hub on the test's store goes before the store does.
    const auto hubFirst = qScopeGuard([this] { hub.reset(); });
    EdgeNote note;
    note.text = QStringLiteral("Call Ann");
    ASSERT_TRUE(NotesStore::shared().append(note));
    hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
    hub->setShowGestures([] { GesturesWindow::show(); });
    hub->showBubbleIfWanted();
    QQuickView &strip = hub->notesController().panel();
    ASSERT_TRUE(waitUntil([&] { return strip.isExposed(); }));
    NotesStore::shared().setOpenNoteID(note.id);
    ASSERT_TRUE(waitUntil([&] { return visibleItem(strip, "noteCard") != nullptr; }));
    expectEveryControlATabStop(strip, "the open note");
    screenshot(strip, QStringLiteral("note-tab"));
    // Made a checklist from the keyboard: its button, then Space.
    QQuickItem *checklist = visibleItem(strip, "checklistButton");
    ASSERT_NE(checklist, nullptr);
    QQuickItem *press = test::findItem(checklist, QString(), test::Visibility::visibleOnly,
                                       [](QQuickItem *item) { return item->activeFocusOnTab(); });
    ASSERT_NE(press, nullptr) << "the checklist button is no Tab stop";
    press->forceActiveFocus(Qt::TabFocusReason);
    keyboard.chord({keysym::Space});
    const bool listed = waitUntil([&] { return visibleItem(strip, "noteCard") && visibleItem(strip, "addItem"); });
    screenshot(strip, QStringLiteral("note-checklist"));
    ASSERT_TRUE(listed) << "the note is no checklist; the keyboard is on " << stopName(keyboardItem()) << " in "
                        << (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->title().toStdString() : "none");
    expectEveryControlATabStop(strip, "the open checklist");
    // Esc tucks the note away; the strip stays.
    keyboard.chord({keysym::Escape});
    EXPECT_TRUE(waitUntil([&] { return !NotesStore::shared().openNoteID().has_value(); })) << "Esc left the note open";
    EXPECT_TRUE(strip.isVisible());
    NotesStore::shared().setIsVisible(false);
    ASSERT_TRUE(waitUntil([&] { return !strip.isVisible(); }));

    // The prompt panel in the glow layout, the clipboard history under its
    // drawer line.
    ClipboardHistory::shared().add(QStringLiteral("copied once"));
    ClipboardHistory::shared().add(QStringLiteral("https://example.org/copied"));
    KeyablePanel *prompt = openPromptForTyping();
    ASSERT_NE(prompt, nullptr);
    // A request typed, so that Run takes the keyboard too.
    typeText(QStringLiteral("hello"));
    ASSERT_TRUE(waitUntil([&] { return visibleItem(*prompt, "clipRow0") != nullptr; })) << "no clipboard history";
    expectEveryControlATabStop(*prompt, "the prompt panel (glow)");
    screenshot(*prompt, QStringLiteral("prompt-glow-tab"));

    // The classic layout, its header and the same history.
    hub->model().setBubbleStyle(QStringLiteral("classic"));
    ASSERT_TRUE(waitUntil([&] { return visibleItem(*prompt, "classicPanel") != nullptr; }));
    expectEveryControlATabStop(*prompt, "the prompt panel (classic)");
    screenshot(*prompt, QStringLiteral("prompt-classic-tab"));
    hub->model().setBubbleStyle(TarnboltModel::kDefaultBubbleStyle);
    ClipboardHistory::shared().clear();
    hub->dismissPromptPanel();
    ASSERT_TRUE(waitUntil([&] { return !hub->isPromptPanelVisible(); }));
}

// Every page of the popover: Tab reaches every control, each in sight; its
// settings' pickers take the arrow keys; Esc goes back to the home page
// first, then closes the popover.
TEST_F(KeyboardWindows, EveryControlOfThePopoversPagesIsATabStopAndEscGoesBackFirst)
{
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    platform::FakeStatusItem tray;
    tray.setVisible(true);
    hub->setStatusButton(&tray);
    hub->showMenuBarPanel();
    ASSERT_TRUE(waitUntil([&] { return hub->isMenuBarPanelVisible() && hub->menuBarPanel()->isExposed(); }));
    KeyablePanel &popover = *hub->menuBarPanel();
    MenuBarPresenter &pages = hub->menuBarPresenter();
    // A request typed, so that Run takes the keyboard too.
    hub->model().setPrompt(QStringLiteral("hello"));
    for (const char *page : {"home", "settings", "active", "allShortcuts"}) {
        pages.showPage(QString::fromLatin1(page));
        ASSERT_TRUE(waitUntil([&] { return pages.page() == QLatin1String(page); }));
        // The page has slid in and the popover has taken its height.
        waitUntil([] { return false; }, 400ms);
        EXPECT_TRUE(waitUntil([&] { return popover.height() == qRound(popover.rootObject()->implicitHeight()); }))
            << "the popover is " << popover.height() << " high for a page of " << popover.rootObject()->implicitHeight();
        expectEveryControlATabStop(popover, std::string("the popover's ") + page + " page");
        screenshot(popover, QStringLiteral("popover-%1-tab").arg(QLatin1String(page)));
        if (std::string(page) == "settings")
            expectPickersTakeArrowKeys(popover, 1);
        if (std::string(page) != "home") {
            keyboard.chord({keysym::Escape});
            EXPECT_TRUE(waitUntil([&] { return pages.page() == QStringLiteral("home"); })) << "Esc left the " << page << " page";
            EXPECT_TRUE(hub->isMenuBarPanelVisible()) << "Esc on the " << page << " page closed the popover";
        }
    }
    keyboard.chord({keysym::Escape});
    EXPECT_TRUE(waitUntil([&] { return !hub->isMenuBarPanelVisible(); })) << "Esc on the home page left the popover open";
}

// The popover takes the height of each page it turns to, anchored at the
// tray icon, also when the pages change faster than the window manager
// answers: opening upwards, each height moves the window too, and the answer
// to an earlier change (a height no longer wanted) must not become the
// popover's size again.
TEST_F(KeyboardWindows, ThePopoverTakesTheHeightOfEachPageWhenThePagesChangeQuickly)
{
    // The tray does not say where its icon is: the pointer stands in for it,
    // here low on the screen, so that the popover opens upwards.
    platform::FakeStatusItem tray;
    tray.setVisible(true);
    hub->setStatusButton(&tray);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint icon(screen.right() - 200, screen.bottom() - 40);
    pointer.moveTo(icon.x(), icon.y());
    ASSERT_TRUE(waitUntil([&] { return QCursor::pos() == icon; }));
    hub->showMenuBarPanel();
    ASSERT_TRUE(waitUntil([&] { return hub->isMenuBarPanelVisible() && hub->menuBarPanel()->isExposed(); }));
    KeyablePanel &popover = *hub->menuBarPanel();
    QQuickItem *view = popover.rootObject();
    ASSERT_NE(view, nullptr);
    MenuBarPresenter &pages = hub->menuBarPresenter();
    const auto fits = [&] {
        return popover.height() == qRound(view->implicitHeight()) && popover.geometry().bottom() == icon.y() - 7;
    };
    ASSERT_TRUE(waitUntil(fits)) << popover.height() << " high for a page of " << view->implicitHeight();
    const char *walk[] = {"settings", "home", "active", "home", "allShortcuts", "settings", "active", "home"};
    for (int round = 0; round < 3; ++round) {
        for (const char *page : walk) {
            pages.showPage(QString::fromLatin1(page));
            waitUntil([] { return false; }, std::chrono::milliseconds(round * 15));
        }
        EXPECT_TRUE(waitUntil(fits)) << "round " << round << ": the popover is " << popover.height()
                                     << " high, its bottom at " << popover.geometry().bottom() << ", for a page of "
                                     << view->implicitHeight() << " under an icon at y " << icon.y();
    }
    hub->closeMenuBarPanel();
    EXPECT_TRUE(waitUntil([&] { return !hub->isMenuBarPanelVisible(); }));
}

// ---------------------------------------------------------------------------
// Names for a screen reader

// Read over AT-SPI as a screen reader reads it: every window of the program
// has a name of its own, and every control a role and a name. Tab walks the
// prompt panel (its clipboard history, the chips and the quick actions'
// buttons among its stops), the settings, the command window with a
// finished result, every page of the popover (an earlier request's Undo
// among its stops) and an open note; at every stop the reader hears the
// control take the keyboard, with its role and name, in the tree. A button
// of one of many rows says which row it acts on.
TEST_F(KeyboardWindows, EveryWindowAndControlHasANameAndARoleForAScreenReader)
{
    ScreenReader reader;
    ClipboardHistory::shared().add(QStringLiteral("copied once"));
    ClipboardHistory::shared().add(QStringLiteral("https://example.org/copied"));
    hub->showBubbleIfWanted();
    ASSERT_TRUE(waitUntil([&] { return hub->bubble().isExposed(); }));
    KeyablePanel *prompt = openPromptForTyping();
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(waitUntil([&] { return visibleItem(*prompt, "clipRow0") != nullptr; })) << "no clipboard history";
    // The key-tip chips, held on screen for the walk (they flash for 3 s).
    hub->model().setShowKeyTips(true);
    ASSERT_TRUE(waitUntil([&] { return visibleItem(*prompt, "keyTips") != nullptr; })) << "no key tips";
    QList<SpokenObject> objects = readOwnTreeOverAtSpi();
    EXPECT_TRUE(std::any_of(objects.begin(), objects.end(), [](const SpokenObject &o) {
        return o.role == QStringLiteral("AXButton")
            && (o.name == QStringLiteral("Turn on Gestures") || o.name.startsWith(QStringLiteral("Draw with ")));
    })) << "no gestures chip:\n" << spoken(objects);
    ASSERT_FALSE(objects.isEmpty()) << "the program is not on the accessibility bus";
    const QString promptWindow = QStringLiteral("Tarnbolt prompt");
    for (const QString &window : {promptWindow, QStringLiteral("Tarnbolt bubble")}) {
        EXPECT_TRUE(std::any_of(objects.begin(), objects.end(), [&](const SpokenObject &o) { return o.window == window; }))
            << "no window named " << window.toStdString() << ":\n" << spoken(objects);
    }
    // Each clipboard row and its buttons say which clip; the example and
    // the paper clip are named.
    for (const QString &name : {QStringLiteral("copied once"), QStringLiteral("Copy: copied once"),
                                QStringLiteral("Remove from history: copied once"), QStringLiteral("Try an example")})
        EXPECT_TRUE(hasObject(objects, promptWindow, QStringLiteral("AXButton"), name)) << name.toStdString() << "\n"
                                                                                           << spoken(objects);
    expectEveryControlNamed(objects, promptWindow);
    // A request typed, so that Run takes the keyboard too.
    typeText(QStringLiteral("hello"));
    expectEveryControlATabStop(*prompt, "the prompt panel", heardAtEachStop(reader));

    KeyablePanel *settingsPanel = openSettings();
    ASSERT_NE(settingsPanel, nullptr);
    objects = readOwnTreeOverAtSpi();
    // Each switch carries its row's label.
    for (const char *name : {"Start at login", "Notes on screen edge", "Share error reports"})
        EXPECT_TRUE(hasObject(objects, QStringLiteral("Tarnbolt settings"), QStringLiteral("AXCheckBox"), QString::fromUtf8(name)))
            << name << "\n" << spoken(objects);
    expectEveryControlATabStop(*settingsPanel, "the settings panel", heardAtEachStop(reader));
    for (const SpokenObject &object : objects) {
        if (object.role == QStringLiteral("AXWindow")) {
            EXPECT_FALSE(object.name.isEmpty()) << "an unnamed window";
        }
    }
    hub->model().setShowSettings(false);
    hub->model().setShowKeyTips(false);
    ClipboardHistory::shared().clear();
    hub->dismissPromptPanel();
    ASSERT_TRUE(waitUntil([&] { return !hub->isPromptPanelVisible(); }));

    // Two finished requests in the command window, the first an earlier
    // request of the popover's now.
    QTemporaryDir scratch;
    // The server's answer to a request that makes one file (and can undo it).
    const auto makesFile = [&](const char *session, const char *name, const char *description, const char *said) {
        const QString made = scratch.filePath(QString::fromLatin1(name));
        const Json step{{"id", "c1"},
                        {"name", "run_command"},
                        {"args",
                         {{"command", QStringLiteral("echo making; touch '%1'").arg(made).toStdString()},
                          {"description", description},
                          {"undo", QStringLiteral("rm -f '%1'").arg(made).toStdString()}}}};
        server.addStep(Step::on("/v1/agent").kind("start").answer(
            Reply::json(Json{{"sessionId", session}, {"step", {{"type", "tools"}, {"calls", Json::array({step})}}}})));
        server.addStep(Step::on("/v1/agent").kind("send").answer(Reply::json(finish(session, said))));
    };
    makesFile("n1", "made", "Making a file", "Made a file");
    KeyablePanel *window = nullptr;
    ASSERT_NO_FATAL_FAILURE(window = test::openCommandWindow(*hub, hotKeys));
    hub->model().setPrompt(QString());
    typeText(QStringLiteral("make a file"));
    keyboard.chord({kReturn});
    ASSERT_TRUE(waitUntil([&] { return hub->model().isUndoAvailable() && visibleItem(*window, "undoButton"); }, 30s))
        << hub->model().status().toStdString();
    makesFile("n2", "made-again", "Making another file", "Made another file");
    QQuickItem *field = visibleItem(*window, "promptField");
    ASSERT_TRUE(field && waitUntil([&] { return field->hasActiveFocus(); }));
    hub->model().setPrompt(QString());
    typeText(QStringLiteral("make another file"));
    keyboard.chord({kReturn});
    ASSERT_TRUE(waitUntil([&] {
        return hub->model().lastRequest() == QStringLiteral("make another file") && hub->model().isUndoAvailable()
            && visibleItem(*window, "undoButton");
    }, 30s)) << hub->model().status().toStdString();
    objects = readOwnTreeOverAtSpi();
    const QString command = QStringLiteral("Tarnbolt command");
    EXPECT_TRUE(hasObject(objects, command, QStringLiteral("AXTextField"), QStringLiteral("Request"))) << spoken(objects);
    QStringList buttons{QStringLiteral("Undo"), QStringLiteral("Copy")};
    if (visibleItem(*window, "detailsButton"))
        buttons.append(QStringLiteral("Details"));
    for (const QString &button : buttons)
        EXPECT_TRUE(hasObject(objects, command, QStringLiteral("AXButton"), button)) << button.toStdString() << "\n"
                                                                                     << spoken(objects);
    expectEveryControlNamed(objects, command);
    // Its suggestions are chosen with the arrow keys from the field.
    expectEveryControlATabStop(*window, "the command window", heardAtEachStop(reader), {QStringLiteral("suggestion_")});
    // The suggestion ↓ and ↑ choose is heard with its name, as an item of
    // the list, while the keyboard stays in the field.
    field = visibleItem(*window, "promptField");
    ASSERT_NE(field, nullptr);
    clickItem(pointer, *field);
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    CommandWindowPresenter &bar = hub->commandWindowPresenter();
    ASSERT_GE(bar.actions().size(), 3);
    ASSERT_TRUE(waitUntil([&] {
        if (bar.selectedIndex() > 0)
            keyboard.chord({0xff52}); // Up, to the first
        return bar.selectedIndex() == 0;
    }));
    for (const int chosen : {1, 2, 1}) {
        keyboard.chord({chosen > bar.selectedIndex() ? 0xff54u : 0xff52u}); // Down or Up
        ASSERT_TRUE(waitUntil([&] { return bar.selectedIndex() == chosen; }));
        const QString label = bar.actions()[chosen].label;
        std::optional<ScreenReader::Heard> heard;
        EXPECT_TRUE(waitUntil([&] {
            heard = reader.focus();
            return heard && heard->object.name == label;
        }, 5s)) << "suggestion " << chosen << " '" << label.toStdString() << "' is not heard; the reader hears "
                << (heard ? heard->object.role.toStdString() + " '" + heard->object.name.toStdString() + "'" : "nothing");
        if (heard && heard->object.name == label) {
            EXPECT_EQ(heard->object.role.toStdString(), "AXRow");
            EXPECT_TRUE(heard->inTree) << label.toStdString() << " is not in the accessibility tree";
            EXPECT_EQ(heard->object.window, command);
        }
        EXPECT_TRUE(field->hasActiveFocus()) << "the keyboard left the field";
    }
    hub->closeCommandWindow();

    // Every page of the popover; the earlier request's Undo says which.
    platform::FakeStatusItem tray;
    tray.setVisible(true);
    hub->setStatusButton(&tray);
    auto noTray = qScopeGuard([this] { hub->setStatusButton(nullptr); });
    hub->showMenuBarPanel();
    ASSERT_TRUE(waitUntil([&] { return hub->isMenuBarPanelVisible() && hub->menuBarPanel()->isExposed(); }));
    KeyablePanel &popover = *hub->menuBarPanel();
    MenuBarPresenter &pages = hub->menuBarPresenter();
    ASSERT_TRUE(waitUntil([&] { return visibleItem(popover, "earlierUndoButton") != nullptr; })) << "no earlier request";
    hub->model().setPrompt(QStringLiteral("hello"));
    objects = readOwnTreeOverAtSpi();
    const QString menu = QStringLiteral("Tarnbolt menu");
    for (const auto &[role, name] : {std::pair{"AXButton", "Undo: make a file"}, std::pair{"AXTextField", "Request"},
                                     std::pair{"AXCheckBox", "Bubble UI"}})
        EXPECT_TRUE(hasObject(objects, menu, QString::fromLatin1(role), QString::fromUtf8(name))) << role << " " << name << "\n"
                                                                                                 << spoken(objects);
    for (const char *page : {"home", "settings", "active", "allShortcuts"}) {
        pages.showPage(QString::fromLatin1(page));
        ASSERT_TRUE(waitUntil([&] { return pages.page() == QLatin1String(page); }));
        waitUntil([] { return false; }, 400ms);
        if (std::string(page) == "settings") {
            objects = readOwnTreeOverAtSpi();
            for (const char *name : {"Start at login", "Floating bubble", "Top of the screen", "Notes on screen edge",
                                     "Let Tarnbolt use your screen", "Share error reports"})
                EXPECT_TRUE(hasObject(objects, menu, QStringLiteral("AXCheckBox"), QString::fromUtf8(name)))
                    << name << "\n" << spoken(objects);
        }
        expectEveryControlATabStop(popover, std::string("the popover's ") + page + " page", heardAtEachStop(reader));
    }
    pages.showPage(QStringLiteral("home"));
    hub->closeMenuBarPanel();
    ASSERT_TRUE(waitUntil([&] { return !hub->isMenuBarPanelVisible(); }));
    // The tray leaves this hub before the hub is made again.
    hub->setStatusButton(nullptr);
    noTray.dismiss();

    // An open note on the screen's edge (the hub made again on a store of
    // the test's own).
    settings->setValue(NotesStore::visibleKey, true);
    platform::SharedOverride<NotesStore> notes{std::make_unique<NotesStore>()};
    const auto hubFirst = qScopeGuard([this] { hub.reset(); });
    EdgeNote note;
    note.text = QStringLiteral("Call Ann");
    ASSERT_TRUE(NotesStore::shared().append(note));
    hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
    hub->showBubbleIfWanted();
    QQuickView &strip = hub->notesController().panel();
    ASSERT_TRUE(waitUntil([&] { return strip.isExposed(); }));
    NotesStore::shared().setOpenNoteID(note.id);
    ASSERT_TRUE(waitUntil([&] { return visibleItem(strip, "noteCard") != nullptr; }));
    expectEveryControlATabStop(strip, "the open note", heardAtEachStop(reader));
    NotesStore::shared().setIsVisible(false);
}

TEST_F(KeyboardWindows, ThePhoneSectionOfTheSettingsIsReadOutWhetherLinkedOrNot)
{
    // The backend's relay is there; this computer is linked once `linked`
    // says so (the section asks again each time the settings show).
    std::atomic<bool> linked{false};
    server.addStep(Step::on(QStringLiteral("/v1/telegram"), "GET")
                       .when([&](const RecordedRequest &) { return !linked.load(); })
                       .answer(Reply::json(Json{{"linked", false}, {"botUsername", "TarnboltTestBot"}}))
                       .repeat());
    server.addStep(Step::on(QStringLiteral("/v1/telegram"), "GET")
                       .when([&](const RecordedRequest &) { return linked.load(); })
                       .answer(Reply::json(Json{{"linked", true}, {"name", "Ada"}, {"botUsername", "TarnboltTestBot"}}))
                       .repeat());
    ASSERT_NE(openPromptForTyping(), nullptr);
    const QString window = QStringLiteral("Tarnbolt settings");
    struct Case {
        bool linked;
        const char *shownItem;
        QStringList buttons;
    };
    const QList<Case> cases{
        {false, "telegramConnect", {QStringLiteral("Connect Telegram")}},
        {true, "telegramDisconnect", {QStringLiteral("Disconnect")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.linked ? "linked" : "not linked");
        linked = c.linked;
        KeyablePanel *settings = openSettings();
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(waitUntil([&] { return visibleItem(*settings, c.shownItem) != nullptr; }, 20s))
            << "the Phone section does not show " << c.shownItem;
        const QList<SpokenObject> objects = readOwnTreeOverAtSpi();
        for (const QString &button : c.buttons)
            EXPECT_TRUE(hasObject(objects, window, QStringLiteral("AXButton"), button))
                << button.toStdString() << "\n" << spoken(objects);
        expectEveryControlNamed(objects, window);
        hub->model().setShowSettings(false);
        ASSERT_TRUE(waitUntil([&] { return !settings->isVisible(); }));
    }
}

// ---------------------------------------------------------------------------
// Windows that fit the screen and scroll

// Whether the item shows whole in its window and in sight of its scrolling areas.
bool wholeInSight(QQuickItem &item)
{
    const QRectF where = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
    return inSight(item) && QRectF(QPointF(), QSizeF(item.window()->size())).contains(where);
}

// The wheel turned down over `at` (in the window) until `done` or 80 notches.
bool wheelDownUntil(XTestPointer &pointer, QQuickWindow &window, QPointF at, const std::function<bool()> &done)
{
    const QPoint global = window.mapToGlobal(at.toPoint());
    pointer.moveTo(global.x(), global.y());
    for (int notch = 0; notch < 80; ++notch) {
        if (done())
            return true;
        pointer.press(5);
        pointer.release(5);
        waitUntil(done, 100ms);
    }
    return done();
}

TEST_F(KeyboardWindows, TheSettingsAndHelpFitTheFreeAreaAndTheWheelScrollsToTheirLastRows)
{
    // Inside the free area, the top included, and no taller than the area
    // less the panels' margins.
    const QRect area = workArea();
    KeyablePanel *prompt = openPromptForTyping();
    ASSERT_NE(prompt, nullptr);
    KeyablePanel *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(waitUntil([&] { return area.contains(x.frame(*settings)) && x.frame(*settings).height() <= area.height() - 16; }))
        << text(x.frame(*settings)) << " in " << text(area);
    QQuickItem *quit = visibleItem(*settings, "quit");
    QQuickItem *card = visibleItem(*settings, "settingsCard");
    ASSERT_TRUE(quit && card);
    // The wheel over the settings card scrolls the panel down to its footer.
    const QRectF over = card->mapRectToScene(QRectF(0, 0, card->width(), 40));
    EXPECT_TRUE(wheelDownUntil(pointer, *settings, over.center(), [&] { return wholeInSight(*quit); }))
        << "the wheel never brought Quit into sight";
    QQuickItem *tour = visibleItem(*settings, "welcomeTour");
    ASSERT_NE(tour, nullptr);
    EXPECT_TRUE(inSight(*tour));
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    screenshot(*settings, QStringLiteral("settings-scrolled-to-bottom"));
    hub->model().setShowSettings(false);

    // Help: inside the free area, and the wheel shows its last answer and
    // the support address.
    QQuickWindow *help = showHelp();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(waitUntil([&] { return help->isExposed() && x.hasKeyboard(*help); }));
    EXPECT_TRUE(waitUntil([&] { return workArea().contains(x.frame(*help)); }))
        << text(x.frame(*help)) << " in " << text(workArea());
    QQuickItem *address = visibleItem(*help, "supportAddress");
    ASSERT_NE(address, nullptr);
    EXPECT_TRUE(wheelDownUntil(pointer, *help, QPointF(help->width() / 2.0, help->height() / 2.0),
                               [&] { return wholeInSight(*address); }))
        << "the wheel never brought the support address whole into sight";
    screenshot(*help, QStringLiteral("help-scrolled-to-bottom"));
    help->close();
}

// ---------------------------------------------------------------------------
// Texts

// Every shown text item under `item` whose text is one of `texts`.
void collectTexts(QQuickItem *item, const QStringList &texts, QList<QQuickItem *> &found)
{
    if (!item->isVisible())
        return;
    if (item->inherits("QQuickText") && texts.contains(item->property("text").toString()))
        found.append(item);
    for (QQuickItem *child : item->childItems())
        collectTexts(child, texts, found);
}

// The text item's lines as its font lays them out in its width.
QStringList linesOf(QQuickItem &text)
{
    const QString shown = text.property("text").toString();
    QTextLayout layout(shown, text.property("font").value<QFont>());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(text.width());
        lines.append(shown.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

TEST_F(KeyboardWindows, TitlesStayOnOneLineTimesStayWholeAndCommandsBreakOnlyBetweenWords)
{
    // The popover's routine and shortcut tiles: one line each, shrunk to 85 %
    // of the size at most.
    platform::FakeStatusItem tray;
    tray.setVisible(true);
    hub->setStatusButton(&tray);
    hub->showMenuBarPanel();
    ASSERT_TRUE(waitUntil([&] { return hub->isMenuBarPanelVisible() && hub->menuBarPanel()->isExposed(); }));
    QStringList titles;
    for (const QList<MenuBarItem> *items : {&MenuBarLibrary::routines(), &MenuBarLibrary::shortcuts()}) {
        for (const MenuBarItem &item : *items)
            titles << item.title;
    }
    for (const char *tab : {"routines", "shortcuts"}) {
        SCOPED_TRACE(tab);
        hub->menuBarPresenter().setTab(QString::fromLatin1(tab));
        QList<QQuickItem *> shown;
        ASSERT_TRUE(waitUntil([&] {
            shown.clear();
            collectTexts(hub->menuBarPanel()->contentItem(), titles, shown);
            return shown.size() >= 3;
        })) << "no tiles";
        for (QQuickItem *title : shown) {
            const std::string name = title->property("text").toString().toStdString();
            EXPECT_EQ(title->property("lineCount").toInt(), 1) << name;
            const int size = title->property("font").value<QFont>().pixelSize();
            const int drawn = title->property("fontInfo").toMap().value(QStringLiteral("pixelSize")).toInt();
            EXPECT_GE(drawn, std::ceil(size * 0.85)) << name;
            EXPECT_LE(title->height(), std::ceil(QFontMetricsF(title->property("font").value<QFont>()).height() * 1.3))
                << name << " takes more than a line";
        }
        screenshot(*hub->menuBarPanel(), QStringLiteral("popover-%1").arg(QLatin1String(tab)));
    }
    hub->closeMenuBarPanel();

    // The routines drawer's ideas keep their time whole.
    KeyablePanel *prompt = openPromptForTyping();
    ASSERT_NE(prompt, nullptr);
    hub->model().setShowRoutinesDrawer(true);
    QQuickItem *time = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (time = visibleItem(*prompt, "suggestionTime")) != nullptr; }));
    for (QQuickItem *item : prompt->contentItem()->findChildren<QQuickItem *>(QStringLiteral("suggestionTime"))) {
        if (!item->isVisible() || item->property("text").toString().isEmpty())
            continue;
        EXPECT_TRUE(item->property("text").toString().contains(QRegularExpression(QStringLiteral("\\d:\\d\\d"))))
            << item->property("text").toString().toStdString();
        EXPECT_FALSE(item->property("truncated").toBool()) << item->property("text").toString().toStdString();
        EXPECT_GE(item->width(), item->property("implicitWidth").toReal() - 0.5);
        const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        EXPECT_LE(at.right(), prompt->width()) << "the time runs out of the panel";
    }
    screenshot(*prompt, QStringLiteral("routines-drawer-ideas"));
    hub->model().setShowRoutinesDrawer(false);

    // The settings' Server row says that TARNBOLT_BASE_URL wins, across the
    // panel's width: the variable's name and the address each on one line.
    KeyablePanel *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    QQuickItem *note = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (note = visibleItem(*settings, "environmentNote")) != nullptr; }));
    const QStringList noteLines = linesOf(*note);
    for (const QString &whole : {QStringLiteral("TARNBOLT_BASE_URL"), server.baseUrl()}) {
        EXPECT_TRUE(std::any_of(noteLines.begin(), noteLines.end(), [&](const QString &line) { return line.contains(whole); }))
            << whole.toStdString() << " broken: " << noteLines.join(u'|').toStdString();
    }
    EXPECT_LE(noteLines.size(), 3) << noteLines.join(u'|').toStdString();
    screenshot(*settings, QStringLiteral("settings-server-note"));
    hub->model().setShowSettings(false);
    hub->dismissPromptPanel();

    // The tour's browser command breaks only between words.
    hub->showOnboarding();
    OnboardingWindow *tour = hub->onboardingWindow();
    ASSERT_NE(tour, nullptr);
    int permissions = -1;
    QQuickItem *command = nullptr;
    for (int page = 0; page < tour->flow().pageCount() && !command; ++page) {
        tour->flow().go(page);
        waitUntil([&] {
            command = test::findItem(tour->view().contentItem(), QString(), test::Visibility::visibleOnly, [](QQuickItem *item) {
                return item->inherits("QQuickText") && item->property("text").toString().contains(u"remote");
            });
            return command != nullptr;
        }, 2s);
        permissions = page;
    }
    ASSERT_NE(command, nullptr) << "no page names the browser's command";
    SCOPED_TRACE(permissions);
    // Where the lines end, and where the commands and flags are.
    const QStringList lines = linesOf(*command);
    QList<qsizetype> ends;
    qsizetype at = 0;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        ends.append(at += lines[i].size());
    const QString shown = command->property("text").toString();
    static const QRegularExpression commands(QStringLiteral("“[^”]*”|(?<=\\s)[-\\x{2011}]{1,2}\\w[^\\s”]*"));
    int found = 0;
    for (auto match = commands.globalMatch(shown); match.hasNext();) {
        const QRegularExpressionMatch unit = match.next();
        ++found;
        for (const qsizetype end : ends) {
            EXPECT_FALSE(end > unit.capturedStart() && end < unit.capturedEnd())
                << "“" << unit.captured().toStdString() << "” broken: " << lines.join(u'|').toStdString();
        }
    }
    EXPECT_GE(found, 2) << shown.toStdString();
    screenshot(tour->view(), QStringLiteral("tour-permissions"));
}

// A relative time refreshes while it shows: the open note's "Edited … ago".
TEST(RelativeTimes, TheOpenNotesEditTimeIsReckonedAfreshWhileItShows)
{
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    settings->setValue(NotesStore::visibleKey, true);
    platform::SharedOverride<NotesStore> notes{std::make_unique<NotesStore>()};
    EdgeNote note;
    note.text = QStringLiteral("Call Ann");
    note.updatedAt = QDateTime::currentDateTime().addSecs(-16);
    ASSERT_TRUE(NotesStore::shared().append(note));
    platform::FakeGlobalHotKeys hotKeys;
    BubbleController hub(BubbleController::Services{&hotKeys, nullptr});
    hub.showBubbleIfWanted();
    ASSERT_TRUE(waitUntil([&] { return hub.notesController().panel().isExposed(); }));
    NotesStore::shared().setOpenNoteID(note.id);
    const auto footer = [&]() -> QString {
        QQuickItem *item = test::findItem(hub.notesController().panel().contentItem(), QString(), test::Visibility::visibleOnly,
                                          [](QQuickItem *candidate) {
                                              return candidate->inherits("QQuickText")
                                                  && candidate->property("text").toString().startsWith(u"Edited ");
                                          });
        return item ? item->property("text").toString() : QString();
    };
    QString first;
    ASSERT_TRUE(waitUntil([&] { return !(first = footer()).isEmpty(); })) << "the card shows no edit time";
    EXPECT_TRUE(waitUntil([&] { return !footer().isEmpty() && footer() != first; }, 12s))
        << "still “" << first.toStdString() << "”";
}

} // namespace
