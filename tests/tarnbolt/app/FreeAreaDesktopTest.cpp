// Every window of the program inside the free area of the monitor it opens
// on, on the test desktop as the harness makes it (one monitor or two,
// tint2's panel at the bottom, the top or the left of each, its tray on one
// of them; with or without a compositing manager, at any scale). What is
// free is read here from the X server alone: each monitor less the tint2
// panels that lie on it. Checked, in desktop pixels:
// - on each monitor, with start-up notices that make the panels taller than
//   a small screen at scale 2 (they scroll): the bubble dragged into its
//   corners, over the panel, the prompt panel opened from it and its side
//   view, the notes strip beside the bubble, the command window of the hot
//   key, and the popover at a tray on that monitor;
// - Help, the tour and the Gestures window on the main monitor;
// - the running program, started as a user starts it with a server that
//   does not answer and with none set: its popover, opened with a click on
//   its icon in tint2's tray, while the start-up notice comes.

#include "PanelDriving.h"

#include "support/ProgramEnvironment.h"
#include "support/ServerFrame.h"
#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"
#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/BubbleWindow.h"
#include "tarnbolt/app/StartupNotices.h"
#include "tarnbolt/command/CommandWindowPresenter.h"
#include "tarnbolt/gestureswindow/GesturesWindow.h"
#include "tarnbolt/menubar/HelpView.h"
#include "tarnbolt/menubar/SettingsPanelSurface.h"
#include "tarnbolt/notes/Notes.h"
#include "tarnbolt/notes/views/NotesEdgeController.h"
#include "tarnbolt/onboarding/OnboardingFlow.h"

#include "platform/settings/SettingsStore.h"
#include "platform/statusitem/StatusItem.h"
#include "platform/workspace/XcbProperties.h"
#include "util/Shared.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickView>
#include <QScreen>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

using namespace tarnbolt;
using namespace tarnbolt::test;
namespace xcb = tarnbolt::platform::xcb;
using namespace std::chrono_literals;

namespace {

std::string text(const QRect &rect)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()).toStdString();
}

void settle(int ms)
{
    waitUntil([] { return false; }, std::chrono::milliseconds(ms));
}

// Names the screenshots of each desktop the harness makes apart.
QString desktopSuffix()
{
    QString suffix;
    if (qEnvironmentVariableIsSet("TARNBOLT_TEST_MONITORS"))
        suffix += QStringLiteral("-two-monitors");
    if (qEnvironmentVariableIsSet("TARNBOLT_TEST_PANEL"))
        suffix += QStringLiteral("-panel-") + qEnvironmentVariable("TARNBOLT_TEST_PANEL");
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        suffix += QStringLiteral("-scale-") + qEnvironmentVariable("QT_SCALE_FACTOR");
    if (qgetenv("TARNBOLT_TEST_COMPOSITOR") == "1")
        suffix += QStringLiteral("-compositor");
    return suffix;
}

// A monitor and the part of it tint2's panels leave free, in desktop pixels.
struct Monitor {
    QRect frame;
    QRect free;
    QList<QRect> panels; // tint2's panels on it
};

// What the X server says of the desktop, on a connection of its own.
class Desktop {
public:

    // Where the window's own area shows on the desktop; empty when unmapped.
    QRect frame(xcb_window_t window)
    {
        auto *attributes = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable)
            return {};
        return serverFrame(m_c, m_root, window);
    }
    QRect frame(const QWindow &window) { return frame(xcb_window_t(window.winId())); }

    QRect bounds()
    {
        auto *geometry = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, m_root), nullptr);
        const QRect all = geometry ? QRect(0, 0, geometry->width, geometry->height) : QRect();
        std::free(geometry);
        return all;
    }

    // What the screen shows in `rect` (desktop pixels).
    QImage pixels(const QRect &rect)
    {
        auto *image = xcb_get_image_reply(m_c,
                                          xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(rect.x()),
                                                        int16_t(rect.y()), uint16_t(rect.width()),
                                                        uint16_t(rect.height()), ~0u),
                                          nullptr);
        QImage picture;
        if (image && xcb_get_image_data_length(image) >= rect.width() * rect.height() * 4)
            picture = QImage(xcb_get_image_data(image), rect.width(), rect.height(), rect.width() * 4,
                             QImage::Format_RGB32)
                          .copy();
        std::free(image);
        return picture;
    }

    // The windows the window manager keeps.
    QList<xcb_window_t> clients()
    {
        const std::vector<quint32> found = xcb::propertyValues(m_c, m_root, m_atoms[0], XCB_ATOM_WINDOW);
        return QList<xcb_window_t>(found.begin(), found.end());
    }
    QList<xcb_window_t> children(xcb_window_t window)
    {
        QList<xcb_window_t> found;
        auto *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr);
        if (tree) {
            const xcb_window_t *ids = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                found.append(ids[i]);
        }
        std::free(tree);
        return found;
    }
    QByteArray windowClass(xcb_window_t window)
    {
        return xcb::propertyBytes(m_c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8).split('\0').value(1);
    }
    QByteArray title(xcb_window_t window) { return xcb::propertyBytes(m_c, window, m_atoms[1], m_atoms[2], 8); }
    qint64 pid(xcb_window_t window)
    {
        const std::vector<quint32> found = xcb::propertyValues(m_c, window, m_atoms[3], XCB_ATOM_CARDINAL);
        return found.empty() ? 0 : qint64(found.front());
    }

    // tint2's panels, shown.
    QList<QRect> panels()
    {
        QList<QRect> found;
        for (const xcb_window_t window : clients()) {
            const QRect where = windowClass(window) == "Tint2" ? frame(window) : QRect();
            if (where.isValid())
                found.append(where);
        }
        return found;
    }

    // The monitors as the program's Qt sees them, each with what tint2
    // leaves free of it: a panel on it takes its edge, up to the panel's far side.
    QList<Monitor> monitors()
    {
        QList<Monitor> found;
        const QList<QRect> all = panels();
        for (const QScreen *screen : QGuiApplication::screens()) {
            const QRect logical = screen->geometry();
            Monitor monitor;
            monitor.frame = QRect(logical.topLeft(), (QSizeF(logical.size()) * screen->devicePixelRatio()).toSize());
            monitor.free = monitor.frame;
            for (const QRect &panel : all) {
                if (!panel.intersects(monitor.frame))
                    continue;
                monitor.panels.append(panel);
                const QPoint centre = panel.center(), middle = monitor.frame.center();
                if (panel.width() >= panel.height()) {
                    if (centre.y() > middle.y())
                        monitor.free.setBottom(std::min(monitor.free.bottom(), panel.top() - 1));
                    else
                        monitor.free.setTop(std::max(monitor.free.top(), panel.bottom() + 1));
                } else if (centre.x() > middle.x()) {
                    monitor.free.setRight(std::min(monitor.free.right(), panel.left() - 1));
                } else {
                    monitor.free.setLeft(std::max(monitor.free.left(), panel.right() + 1));
                }
            }
            found.append(monitor);
        }
        return found;
    }

    // The window of `pid` embedded in tint2's tray: the program's tray icon.
    std::optional<QRect> trayIconOf(qint64 program)
    {
        for (const xcb_window_t window : clients()) {
            if (windowClass(window) != "Tint2")
                continue;
            QList<xcb_window_t> below = children(window);
            while (!below.isEmpty()) {
                const xcb_window_t at = below.takeFirst();
                if (pid(at) == program && frame(at).isValid())
                    return frame(at);
                below += children(at);
            }
        }
        return std::nullopt;
    }

    // The shown window of `pid` with that title.
    std::optional<xcb_window_t> windowTitled(qint64 pid, const QByteArray &name)
    {
        QList<xcb_window_t> all = clients();
        all += children(m_root); // windows the window manager does not keep
        for (const xcb_window_t window : all) {
            if (this->pid(window) == pid && title(window) == name && frame(window).isValid())
                return window;
        }
        return std::nullopt;
    }

private:
    xcb::Connection m_connection;
    xcb_connection_t *m_c = m_connection.get();
    xcb_window_t m_root = m_connection.root();
    const std::array<xcb_atom_t, 4> m_atoms =
        xcb::internAtoms<4>(m_c, {"_NET_CLIENT_LIST", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_PID"}).value_or(
            std::array<xcb_atom_t, 4>{});
};

// Waits until the window lies inside the monitor's free area; says where it is when not.
::testing::AssertionResult insideFreeArea(const std::function<QRect()> &frame, const Monitor &monitor, const char *what)
{
    QRect last;
    if (waitUntil([&] {
            last = frame();
            return last.isValid() && monitor.free.contains(last);
        }, 8s))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " at " << text(last) << " leaves the free area "
                                         << text(monitor.free) << " of the monitor " << text(monitor.frame);
}

// The same for the monitor the window lies on most, whichever it is.
::testing::AssertionResult insideFreeArea(const std::function<QRect()> &frame, const QList<Monitor> &monitors,
                                          const char *what)
{
    const auto most = [&](const QRect &at) {
        const Monitor *best = &monitors.front();
        for (const Monitor &monitor : monitors) {
            const QRect common = monitor.frame.intersected(at), bestCommon = best->frame.intersected(at);
            if (common.width() * common.height() > bestCommon.width() * bestCommon.height())
                best = &monitor;
        }
        return best;
    };
    QRect last;
    if (waitUntil([&] {
            last = frame();
            return last.isValid() && most(last)->free.contains(last);
        }, 8s))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " at " << text(last) << " leaves the free area "
                                         << text(most(last)->free) << " of the monitor it lies on";
}

// Where the tray of a panel on the monitor is (its right end); the
// monitor's bottom-right corner without a panel.
QPoint trayPlace(const Monitor &monitor)
{
    if (monitor.panels.isEmpty())
        return monitor.frame.bottomRight() - QPoint(20, 10);
    const QRect panel = monitor.panels.front().intersected(monitor.frame);
    return panel.width() >= panel.height() ? QPoint(panel.right() - 60, panel.center().y())
                                           : QPoint(panel.center().x(), panel.bottom() - 60);
}

class FreeAreaDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pointer.connected());
        // A panel on every monitor the harness asked for is up.
        const int wanted = qEnvironmentVariableIsSet("TARNBOLT_TEST_MONITORS")
            ? int(QString::fromLocal8Bit(qgetenv("TARNBOLT_TEST_MONITORS")).count(u',')) + 1
            : 1;
        ASSERT_TRUE(waitUntil([&] { return desktop.panels().size() >= wanted; }, 10s)) << "tint2's panels";
        settings->setValue(NotesStore::visibleKey, true);
        notes = std::make_unique<platform::SharedOverride<NotesStore>>(std::make_unique<NotesStore>());
        EdgeNote note;
        note.text = QStringLiteral("Call Ann");
        NotesStore::shared().append(note);
        startHub();
    }
    // The hub made anew (the bubble where it was left), its bubble shown.
    void startHub()
    {
        hub.reset();
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
        tray.setVisible(true);
        hub->setStatusButton(&tray);
        hub->showBubbleIfWanted();
        ASSERT_TRUE(waitUntil([&] { return hub->bubble().isExposed(); }));
    }
    void TearDown() override
    {
        hub.reset();
        notes.reset();
    }

    // The bubble dragged by its middle to `to` (desktop pixels).
    void dragBubble(QPoint to)
    {
        const QPoint grab = restingFrame(hub->bubble()).center();
        pointer.moveTo(grab.x(), grab.y());
        pointer.press();
        for (int step = 1; step <= 8; ++step)
            pointer.moveTo(grab.x() + (to.x() - grab.x()) * step / 8, grab.y() + (to.y() - grab.y()) * step / 8);
        pointer.release();
        settle(300);
    }

    // Where the window rests once the window manager and the program have
    // stopped moving it.
    QRect restingFrame(QWindow &window)
    {
        QRect last;
        int still = 0;
        waitUntil([&] {
            const QRect now = desktop.frame(window);
            still = now == last && now.isValid() ? still + 1 : 0;
            last = now;
            return still >= 5;
        }, 5s);
        return last;
    }

    // A click on the bubble's middle once it rests.
    void clickBubble()
    {
        const QPoint centre = restingFrame(hub->bubble()).center();
        pointer.click(centre.x(), centre.y());
    }

    // The window with the panels of its monitor round it.
    void screenshot(QWindow &window, const QString &name)
    {
        const QRect frame = desktop.frame(window);
        saveScreenshot(desktop.pixels(frame.adjusted(-60, -60, 60, 60).intersected(desktop.bounds())),
                       QStringLiteral(TARNBOLT_SCREENSHOT_DIR), name + desktopSuffix());
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    std::unique_ptr<platform::SharedOverride<NotesStore>> notes;
    platform::FakeGlobalHotKeys hotKeys;
    platform::FakeStatusItem tray;
    XTestPointer pointer;
    XTestKeyboard keyboard;
    Desktop desktop;
    std::unique_ptr<BubbleController> hub;
};

TEST_F(FreeAreaDesktop, EveryPanelStaysInsideTheFreeAreaOfItsMonitor)
{
    const QList<Monitor> monitors = desktop.monitors();
    const auto frameOf = [this](QWindow &window) {
        return [at = &desktop, shown = &window] { return at->frame(*shown); };
    };
    for (qsizetype index = 0; index < monitors.size(); ++index) {
        const Monitor &monitor = monitors[index];
        SCOPED_TRACE("monitor " + std::to_string(index + 1) + " " + text(monitor.frame));
        // As the user meets it after a start: a panel opens beside the
        // bubble the first time, and keeps its place afterwards.
        startHub();
        BubbleWindow &bubble = hub->bubble();
        // Start-up notices make the prompt panel and the popover taller
        // than a small screen at scale 2 (they scroll).
        hub->model().addStartupNotice(StartupNotices::kRunningAsRoot);
        hub->model().addStartupNotice(StartupNotices::kNoServer);

        // The bubble dragged into the monitor's bottom-right corner, over
        // its panel, and the notes strip beside it.
        dragBubble(monitor.frame.bottomRight() - QPoint(2, 2));
        EXPECT_TRUE(insideFreeArea(frameOf(bubble), monitor, "the bubble"));
        EXPECT_TRUE(insideFreeArea(frameOf(hub->notesController().panel()), monitor, "the notes strip"));

        // The prompt panel opened from it, with the settings beside it.
        clickBubble();
        ASSERT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible() && hub->promptPanel()->isExposed(); }));
        KeyablePanel &prompt = *hub->promptPanel();
        EXPECT_TRUE(insideFreeArea(frameOf(prompt), monitor, "the prompt panel"));
        hub->model().setShowSettings(true);
        Surface *settingsPanel = hub->surface(SettingsPanelSurface::kName);
        ASSERT_TRUE(settingsPanel
                    && waitUntil([&] { return settingsPanel->panel() && settingsPanel->panel()->isExposed(); }));
        EXPECT_TRUE(insideFreeArea(frameOf(*settingsPanel->panel()), monitor, "the settings beside it"));
        hub->model().setShowSettings(false);

        // The hot key's command window, on the monitor of the window with
        // the keyboard (the prompt panel, which it closes), its key hints
        // below the suggestions at every scale.
        ASSERT_TRUE(waitUntil([&] { return prompt.isActive(); }));
        // The pointer out of the way of the rows (it would choose the one it is over).
        pointer.moveTo(monitor.frame.left() + 1, monitor.frame.top() + 1);
        KeyablePanel *command = openCommandWindow(*hub, hotKeys);
        ASSERT_NE(command, nullptr);
        EXPECT_TRUE(insideFreeArea(frameOf(*command), monitor, "the command window"));
        auto *footer = command->rootObject()->findChild<QQuickItem *>(QStringLiteral("hotKey"));
        ASSERT_NE(footer, nullptr);
        EXPECT_LE(footer->mapToItem(command->rootObject(), QPointF(0, footer->height())).y(), command->height())
            << "the footer is cut off";
        // Down to the last suggestion: the list brings it into sight above
        // the footer. (The keys go to the window once the window manager has
        // given it the keyboard.)
        ASSERT_TRUE(waitUntil([&] { return command->isActive(); })) << "the command window has no keyboard";
        const int last = int(hub->commandWindowPresenter().actions().size()) - 1;
        for (int row = 0; row < last; ++row)
            keyboard.chord({0xff54}); // Down
        QQuickItem *lastRow = visibleItem(*command, QStringLiteral("suggestion_%1").arg(last).toLatin1().constData());
        auto *list = command->rootObject()->findChild<QQuickItem *>(QStringLiteral("listScroller"));
        ASSERT_TRUE(lastRow && list);
        EXPECT_TRUE(waitUntil([&] {
            const QRectF seen = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
            return hub->commandWindowPresenter().selectedIndex() == last
                && seen.contains(lastRow->mapRectToScene(QRectF(0, 0, lastRow->width(), lastRow->height())));
        })) << "the last suggestion is out of sight: row " << hub->commandWindowPresenter().selectedIndex() << " of "
            << last << " chosen";
        settle(300); // drawn
        screenshot(*command, QStringLiteral("free-area-command-window-%1").arg(index + 1));
        hub->closeCommandWindow();

        // The popover at a tray on this monitor.
        const QPoint trayAt = trayPlace(monitor);
        pointer.moveTo(trayAt.x(), trayAt.y());
        settle(100);
        hub->showMenuBarPanel();
        ASSERT_TRUE(waitUntil([&] { return hub->menuBarPanel() && hub->menuBarPanel()->isExposed(); }));
        KeyablePanel &popover = *hub->menuBarPanel();
        EXPECT_TRUE(insideFreeArea(frameOf(popover), monitor, "the popover"));
        // It keeps the greeting and the footer in sight, also where it is
        // shorter than its page (on a small screen): only what lies between
        // them scrolls.
        QQuickItem *greeting = visibleItem(popover, "header");
        QQuickItem *popoverFooter = visibleItem(popover, "footer");
        QQuickItem *middle = visibleItem(popover, "homeScroller");
        ASSERT_TRUE(greeting && popoverFooter && middle);
        const auto bothInSight = [&] {
            const QRectF window(QPointF(), QSizeF(popover.size()));
            const auto whole = [&](QQuickItem *item) {
                return window.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
            };
            return whole(greeting) && whole(popoverFooter);
        };
        // (The window manager may answer the popover's size a moment later.)
        EXPECT_TRUE(waitUntil(bothInSight)) << "the greeting or the footer is cut off: the page is "
                                            << middle->parentItem()->height() << " high in a popover of "
                                            << popover.height();
        screenshot(popover, QStringLiteral("free-area-popover-%1").arg(index + 1));
        hub->closeMenuBarPanel();

        // The bubble dragged into the monitor's top-left corner with the
        // prompt panel and the settings open: those that travel with it
        // across the monitor's edge end inside the monitor they lie on.
        clickBubble();
        ASSERT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible() && hub->promptPanel()->isExposed(); }));
        hub->model().setShowSettings(true);
        ASSERT_TRUE(waitUntil([&] { return settingsPanel->panel()->isExposed(); }));
        dragBubble(monitor.frame.topLeft() + QPoint(2, 2));
        EXPECT_TRUE(insideFreeArea(frameOf(bubble), monitor, "the bubble"));
        EXPECT_TRUE(insideFreeArea(frameOf(prompt), monitors, "the prompt panel after the drag"));
        EXPECT_TRUE(insideFreeArea(frameOf(*settingsPanel->panel()), monitors, "the settings after the drag"));
        hub->model().setShowSettings(false);
    }

    // Help, the tour and the Gestures window on the main monitor.
    const Monitor &main = monitors.front();
    HelpWindow::show();
    QWindow *help = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWindow *window : QGuiApplication::allWindows()) {
            if (window->title() == QStringLiteral("Tarnbolt Help") && window->isExposed())
                help = window;
        }
        return help != nullptr;
    }));
    EXPECT_TRUE(insideFreeArea(frameOf(*help), main, "Help"));
    help->close();
    GesturesWindow::show();
    ASSERT_TRUE(waitUntil([] { return GesturesWindow::window() && GesturesWindow::window()->isExposed(); }));
    EXPECT_TRUE(insideFreeArea(frameOf(*GesturesWindow::window()), main, "the Gestures window"));
    GesturesWindow::window()->hide();
    hub->showOnboarding();
    ASSERT_TRUE(waitUntil([&] { return hub->onboardingWindow() && hub->onboardingWindow()->view().isExposed(); }));
    QQuickView &tour = hub->onboardingWindow()->view();
    // Where the tour fits at all (not at scale 2 on a small screen).
    if (main.free.width() >= tour.width() * tour.devicePixelRatio()
        && main.free.height() >= tour.height() * tour.devicePixelRatio()) {
        EXPECT_TRUE(insideFreeArea(frameOf(tour), main, "the tour"));
    }
}

// The program itself, started as a user starts it: with a server that does
// not answer ("The server at … does not answer") and with none set ("No
// server is set up", the built-in address answering nothing here), its
// popover opened with a click on its icon in tint2's tray stays inside the
// free area of the tray's monitor while the notice comes and makes it taller.
TEST(FreeAreaProgram, ThePopoverStaysInsideTheFreeAreaWhileAStartupNoticeComes)
{
    Desktop desktop;
    XTestPointer pointer;
    ASSERT_TRUE(pointer.connected());
    for (const char *server : {"http://127.0.0.1:9", ""}) {
        SCOPED_TRACE(*server ? "a server that does not answer" : "no server set");
        QTemporaryDir home;
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config"))));
        QFile settingsFile(home.filePath(QStringLiteral("config/settings.json")));
        ASSERT_TRUE(settingsFile.open(QIODevice::WriteOnly));
        settingsFile.write("{\"tarnbolt.onboardingComplete.v1\": true, \"tarnbolt.bubbleVisible\": false}");
        settingsFile.close();
        QProcessEnvironment environment = programEnvironment(home.path(), QString::fromLatin1(server));
        if (!*server)
            environment.remove(QStringLiteral("TARNBOLT_BASE_URL"));

        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(TARNBOLT_EXECUTABLE), {});
        QByteArray output;
        ASSERT_TRUE(waitUntil([&] { return (output += program.readAll()).contains("Tarnbolt: started"); }, 30s))
            << output.constData();
        const qint64 pid = program.processId();
        std::optional<QRect> icon;
        ASSERT_TRUE(waitUntil([&] { return (icon = desktop.trayIconOf(pid)).has_value(); }, 15s))
            << "no icon in the tray";
        const QList<Monitor> monitors = desktop.monitors();
        const auto at = std::find_if(monitors.begin(), monitors.end(),
                                     [&](const Monitor &monitor) { return monitor.frame.contains(icon->center()); });
        ASSERT_NE(at, monitors.end()) << "the icon " << text(*icon) << " is on no monitor";
        const Monitor &monitor = *at;

        std::optional<xcb_window_t> popover;
        for (int attempt = 0; attempt < 3 && !popover; ++attempt) {
            pointer.click(icon->center().x(), icon->center().y());
            waitUntil([&] { return (popover = desktop.windowTitled(pid, "Tarnbolt menu")).has_value(); }, 5s);
        }
        ASSERT_TRUE(popover) << "no popover\n" << (output += program.readAll()).constData();
        // Every place it takes while the notice comes (within the server
        // check's 10 s) lies inside; on a screen too short for the notice it
        // ends as high as the free area less its margins.
        const int margin = int(8 * QGuiApplication::primaryScreen()->devicePixelRatio());
        QRect frame, highest;
        for (int look = 0; look < 60; ++look) {
            frame = desktop.frame(*popover);
            if (frame.isValid()) {
                EXPECT_TRUE(monitor.free.contains(frame))
                    << "the popover at " << text(frame) << " leaves " << text(monitor.free);
                if (frame.height() > highest.height())
                    highest = frame;
            }
            if (monitor.free.height() - 2 * margin - highest.height() <= 4)
                break;
            settle(200);
        }
        if (monitor.free.height() < 800) {
            EXPECT_NEAR(highest.height(), monitor.free.height() - 2 * margin, 4)
                << "a notice at " << text(highest) << " in " << text(monitor.free);
        }
        settle(800); // drawn at its last size
        saveScreenshot(desktop.pixels(frame.adjusted(-60, -60, 60, 60).intersected(monitor.frame)),
                       QStringLiteral(TARNBOLT_SCREENSHOT_DIR),
                       QStringLiteral("free-area-program-popover-%1").arg(*server ? "silent" : "none")
                           + desktopSuffix());
        program.terminate();
        EXPECT_TRUE(program.waitForFinished(10000));
    }
}

} // namespace
