// The key-capable panel in a real window manager (openbox on Xvfb).

#include "XTestKeyboard.h"
#include "tarnbolt/app/XTestPointer.h"

#include "support/TestSupport.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/Surface.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QtGui/qguiapplication_platform.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

using namespace tarnbolt;
using namespace tarnbolt::test;
namespace sym = tarnbolt::test::keysym;

namespace {

xcb_connection_t *connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t atom(const char *name)
{
    xcb_connection_t *c = connection();
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return value;
}

xcb_window_t rootWindow()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

// The values of a window property of type ATOM, WINDOW or CARDINAL.
QList<std::uint32_t> propertyValues(xcb_window_t window, const char *name, xcb_atom_t type)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection(), xcb_get_property(connection(), 0, window, atom(name), type, 0, 1024), nullptr);
    QList<std::uint32_t> values;
    if (reply) {
        const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            values.append(data[i]);
        free(reply);
    }
    return values;
}

// The root's children from the bottom up.
QList<xcb_window_t> stacking()
{
    QList<xcb_window_t> children;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection(), xcb_query_tree(connection(), rootWindow()), nullptr);
    if (tree) {
        const xcb_window_t *first = xcb_query_tree_children(tree);
        children = QList<xcb_window_t>(first, first + xcb_query_tree_children_length(tree));
        free(tree);
    }
    return children;
}

// The root's child that holds `window` (the window manager's frame round a
// managed window, the window itself otherwise).
xcb_window_t topLevelOf(xcb_window_t window)
{
    for (;;) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection(), xcb_query_tree(connection(), window), nullptr);
        if (!tree)
            return XCB_NONE;
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == rootWindow() || parent == XCB_NONE)
            return window;
        window = parent;
    }
}

QStringList stateNames(xcb_window_t window)
{
    QStringList names;
    for (const std::uint32_t atom : propertyValues(window, "_NET_WM_STATE", XCB_ATOM_ATOM)) {
        xcb_get_atom_name_reply_t *reply = xcb_get_atom_name_reply(connection(), xcb_get_atom_name(connection(), atom), nullptr);
        if (!reply)
            continue;
        names << QString::fromLatin1(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
        free(reply);
    }
    return names;
}

bool isViewable(xcb_window_t window)
{
    xcb_get_window_attributes_reply_t *reply =
        xcb_get_window_attributes_reply(connection(), xcb_get_window_attributes(connection(), window), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    free(reply);
    return viewable;
}

// Asks the window manager for another workspace, as a pager does.
void switchWorkspace(std::uint32_t number)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = rootWindow();
    message.type = atom("_NET_CURRENT_DESKTOP");
    message.data.data32[0] = number;
    xcb_send_event(connection(), 0, rootWindow(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection());
}

class KeyablePanelDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString path = scratchDir() + QStringLiteral("/Field.qml");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("import QtQuick\n"
                   "Rectangle { width: 320; height: 80; color: \"#202024\"; radius: 12\n"
                   "  property alias text: input.text\n"
                   "  TextInput { id: input; objectName: \"field\"; anchors.fill: parent; focus: true; color: \"white\" }\n"
                   "}\n");
        file.close();
        panel.setSource(QUrl::fromLocalFile(path));
        ASSERT_TRUE(panel.rootObject());
        panel.setPosition(200, 200);
    }

    void showPanel()
    {
        panel.makeKeyAndOrderFront();
        ASSERT_TRUE(waitUntil([&] { return panel.isExposed() && panel.isActive(); }));
    }

    xcb_window_t panelId() { return static_cast<xcb_window_t>(panel.winId()); }

    QString typed() const { return panel.rootObject()->property("text").toString(); }

    XTestKeyboard keyboard;
    XTestPointer pointer;
    KeyablePanel panel;
};

// The window manager forgets a withdrawn window's states: every showing,
// not only the first, finds the panel floating above on every workspace.
TEST_F(KeyablePanelDesktop, FloatsAboveOnEveryWorkspaceAndTakesTheKeyboard)
{
    // (openbox keeps "every workspace" as the desktop number alone, not as a state)
    const QStringList wanted = {QStringLiteral("_NET_WM_STATE_ABOVE"), QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"),
                                QStringLiteral("_NET_WM_STATE_SKIP_PAGER")};
    for (const char *showing : {"first", "after a dismissal", "after another"}) {
        SCOPED_TRACE(showing);
        showPanel();
        EXPECT_TRUE(panel.flags().testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(panel.flags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(waitUntil([&] {
            const QStringList states = stateNames(panelId());
            return std::all_of(wanted.begin(), wanted.end(), [&](const QString &state) { return states.contains(state); });
        })) << stateNames(panelId()).join(' ').toStdString();
        EXPECT_EQ(propertyValues(panelId(), "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL), QList<std::uint32_t>{0xFFFFFFFF});

        // Typing is checked on the first showing: on a heavily loaded test
        // desktop a key pressed the moment a re-shown panel reports itself
        // active is now and then lost (2 of 8 runs side by side).
        if (std::string_view(showing) == "first") {
            const QString before = typed();
            keyboard.chord({sym::A});
            EXPECT_TRUE(waitUntil([&] { return typed() == before + QStringLiteral("a"); })) << typed().toStdString();
        }

        panel.dismiss();
        ASSERT_TRUE(waitUntil([&] { return !panel.isExposed(); }));
    }
}

// Out of the window manager's hands, every showing finds the panel above the
// managed windows, on every workspace, out of the window list, and with the
// keyboard; a click gives the keyboard back to it.
TEST_F(KeyablePanelDesktop, OutOfTheWindowManagersHandsItFloatsAboveOnEveryWorkspaceAndTakesTheKeyboard)
{
    panel.bypassWindowManager();
    // Another program's window, which the window manager raises and gives
    // the keyboard after the panel showed.
    QWindow other;
    other.setGeometry(100, 100, 600, 400);
    const xcb_window_t id = panelId();
    // The window manager names its workspaces once it has started.
    ASSERT_TRUE(waitUntil([&] { return propertyValues(rootWindow(), "_NET_NUMBER_OF_DESKTOPS", XCB_ATOM_CARDINAL).value(0) >= 2u; }))
        << "the window manager never set its workspaces";

    int clickX = 20; // moved along at each showing, so no two clicks make a double click
    for (const char *showing : {"first", "after a dismissal", "after another"}) {
        SCOPED_TRACE(showing);
        showPanel();
        const QString before = typed();
        keyboard.chord({sym::A});
        EXPECT_TRUE(waitUntil([&] { return typed() == before + QStringLiteral("a"); })) << typed().toStdString();

        other.show();
        other.requestActivate();
        ASSERT_TRUE(waitUntil([&] { return other.isActive() && !panel.isActive(); }));
        const QList<xcb_window_t> order = stacking();
        EXPECT_GT(order.indexOf(id), order.indexOf(topLevelOf(static_cast<xcb_window_t>(other.winId()))));
        EXPECT_FALSE(propertyValues(rootWindow(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW).contains(id));

        pointer.click(panel.x() + clickX, panel.y() + 20);
        clickX += 100;
        ASSERT_TRUE(waitUntil([&] { return panel.isActive(); }));
        keyboard.chord({sym::A});
        EXPECT_TRUE(waitUntil([&] { return typed() == before + QStringLiteral("aa"); })) << typed().toStdString();

        switchWorkspace(1);
        EXPECT_TRUE(waitUntil([&] {
            return propertyValues(rootWindow(), "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL).value(0) == 1;
        }));
        EXPECT_TRUE(waitUntil([&] { return !isViewable(topLevelOf(static_cast<xcb_window_t>(other.winId()))); }));
        EXPECT_TRUE(isViewable(id));
        switchWorkspace(0);
        EXPECT_TRUE(waitUntil([&] {
            return propertyValues(rootWindow(), "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL).value(0) == 0;
        }));

        other.hide();
        panel.dismiss();
        ASSERT_TRUE(waitUntil([&] { return !panel.isExposed(); }));
    }
}

TEST_F(KeyablePanelDesktop, StaysOnScreenUnlessItsOwnerDismissesIt)
{
    showPanel();
    panel.orderOut(); // no permission
    panel.close();    // as the window manager's close button does
    panel.hide();     // a stray hide
    EXPECT_TRUE(waitUntil([&] { return panel.isVisible() && panel.isExposed(); }));
    EXPECT_FALSE(panel.allowDismiss());

    panel.setAllowDismiss(true);
    panel.close(); // a close with permission is a dismissal, not a destruction
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(panel.allowDismiss());
    EXPECT_TRUE(panel.handle()); // kept for reuse

    showPanel();
    panel.dismiss();
    EXPECT_FALSE(panel.isVisible());
    panel.orderOut(); // the permission was used up
    EXPECT_FALSE(panel.allowDismiss());

    showPanel();
    panel.hide();
    EXPECT_TRUE(waitUntil([&] { return panel.isVisible(); }));
}

TEST_F(KeyablePanelDesktop, EscRunsTheCancelHandlerOrElseHidesThePanel)
{
    int cancels = 0;
    panel.setOnCancel([&] { ++cancels; });
    showPanel();
    keyboard.chord({sym::Escape});
    ASSERT_TRUE(waitUntil([&] { return cancels == 1; }));
    EXPECT_TRUE(panel.isVisible()); // the handler decides

    panel.setOnCancel(nullptr);
    keyboard.chord({sym::Escape});
    EXPECT_TRUE(waitUntil([&] { return !panel.isVisible(); }));
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(panel.allowDismiss());
}

} // namespace

namespace {

// Where the X server has the window (its top-left on the root).
QPoint serverPosition(xcb_window_t window)
{
    xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
        connection(), xcb_translate_coordinates(connection(), window, rootWindow(), 0, 0), nullptr);
    const QPoint at = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-100000, -100000);
    free(reply);
    return at;
}

// The report the window manager sends of a managed window's move, as it
// arrives late on a busy desktop: of an earlier request, after a later one.
void reportLate(xcb_window_t window, const QRect &frame)
{
    xcb_configure_notify_event_t report{};
    report.response_type = XCB_CONFIGURE_NOTIFY;
    report.event = window;
    report.window = window;
    report.x = std::int16_t(frame.x());
    report.y = std::int16_t(frame.y());
    report.width = std::uint16_t(frame.width());
    report.height = std::uint16_t(frame.height());
    xcb_send_event(connection(), 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&report));
    xcb_flush(connection());
}

} // namespace

// A late report of an earlier move makes Qt take the panel for being where
// it no longer goes: a move relative to it (the prompt panel following the
// bubble) starts from the last one asked, and a move back to the reported
// place is still made. A place the window manager or the user moved the
// panel to stands.
TEST_F(KeyablePanelDesktop, ALateReportOfAnEarlierMoveNeitherMisplacesNorSwallowsTheNext)
{
    showPanel();
    const QRect first(QPoint(300, 240), panel.size()), second(QPoint(700, 420), panel.size());
    SurfaceFrames::setFrame(panel, first);
    ASSERT_TRUE(waitUntil([&] { return serverPosition(panelId()) == first.topLeft() && panel.geometry() == first; }));
    SurfaceFrames::setFrame(panel, second);
    ASSERT_TRUE(waitUntil([&] { return serverPosition(panelId()) == second.topLeft() && panel.geometry() == second; }));

    reportLate(panelId(), first);
    ASSERT_TRUE(waitUntil([&] { return panel.geometry() == first; })) << "Qt did not take the report";
    EXPECT_EQ(SurfaceFrames::frameOf(panel), QRectF(second));
    EXPECT_EQ(SurfaceFrames::frameOf(panel).translated(20, 10), QRectF(second.translated(20, 10)));

    // Back to where Qt thinks the panel is: the server moves it there.
    SurfaceFrames::setFrame(panel, first);
    EXPECT_TRUE(waitUntil([&] { return serverPosition(panelId()) == first.topLeft(); }))
        << "the panel stayed at " << serverPosition(panelId()).x() << "," << serverPosition(panelId()).y();
    EXPECT_EQ(SurfaceFrames::frameOf(panel), QRectF(first));

    // Moved by someone else: that place is where it is.
    const QPoint elsewhere(520, 360);
    const std::uint32_t values[] = {std::uint32_t(elsewhere.x()), std::uint32_t(elsewhere.y())};
    xcb_configure_window(connection(), panelId(), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(connection());
    ASSERT_TRUE(waitUntil([&] { return panel.position() == elsewhere; })) << "the window manager did not move it";
    EXPECT_EQ(SurfaceFrames::frameOf(panel), QRectF(QRect(elsewhere, panel.size())));
}
