// The hub's panels on the test desktop, as the X server shows them: a screen
// capture through the real capture layer sees what lies under the panels
// (they hide for it and come back), the see-through parts of every panel show
// the desktop with and without a compositing manager (the test desktop runs
// one when TARNBOLT_TEST_COMPOSITOR=1), also over a wallpaper set as desktops
// set it (hsetroot) with the side view beside the prompt panel, and the
// command window follows the height of its content.

#include "XTestPointer.h"

#include "support/ProgramEnvironment.h"
#include "support/TestSupport.h"
#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/BubbleWindow.h"
#include "tarnbolt/command/HubPlacement.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"
#include "tarnbolt/command/ResultsSideSurface.h"
#include "tarnbolt/gestureswindow/GestureController.h"

#include "util/Shared.h"
#include "platform/appvisibility/AppVisibility.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/input/GlobalHotKeys.h"
#include "platform/panels/Compositing.h"
#include "platform/settings/SettingsStore.h"
#include "platform/statusitem/StatusItem.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace tarnbolt;
using namespace tarnbolt::test;
using namespace std::chrono_literals;

namespace {

// The desktop's background, in a colour no panel draws.
const QColor kBackground(30, 160, 90);

void settle(int ms)
{
    waitUntil([] { return false; }, std::chrono::milliseconds(ms));
}

// The test desktop's compositing manager, as the harness started it: none,
// one that draws the windows itself and so blends their see-through pixels
// over what lies below, or one that leaves the drawing to the X server
// (`xcompmgr -a`), which copies them without blending, as with none.
bool compositorRuns()
{
    return qgetenv("TARNBOLT_TEST_COMPOSITOR") == "1";
}

bool serverDrawsTheWindows()
{
    return compositorRuns()
        && QString::fromLocal8Bit(qgetenv("TARNBOLT_TEST_COMPOSITOR_ARGS")).split(u' ').contains(u"-a");
}

bool withCompositor()
{
    return compositorRuns() && !serverDrawsTheWindows();
}

// Names the screenshots of each desktop apart.
QString desktopSuffix()
{
    if (serverDrawsTheWindows())
        return QStringLiteral("-server-drawn");
    if (qgetenv("TARNBOLT_TEST_COMPOSITOR_ARGS").contains("-c"))
        return QStringLiteral("-shadows");
    return withCompositor() ? QStringLiteral("-compositor") : QStringLiteral("-plain");
}

::testing::AssertionResult near(QColor actual, QColor expected, int tolerance = 24)
{
    if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

// The share of the pixels of `image` near `colour`.
double shareNear(const QImage &image, QColor colour)
{
    qint64 count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += near(image.pixelColor(x, y), colour) ? 1 : 0;
    }
    return double(count) / std::max<qint64>(1, qint64(image.width()) * image.height());
}

// What the X server shows in `rect`.
QImage screenPixels(const QRect &rect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

QString shotPath(const QString &name)
{
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    return QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/") + name + desktopSuffix() + QStringLiteral(".png");
}

// Paints the root window in one colour, as a desktop's wallpaper: its
// background, and the wallpaper pixmap a compositing manager draws. One for
// the whole program, kept to its end: a compositing manager keeps drawing the
// pixmap it was last told of, so that pixmap must never go away.
class Wallpaper {
public:
    static Wallpaper &shared()
    {
        static Wallpaper *wallpaper = new Wallpaper(kBackground); // never freed, as said
        return *wallpaper;
    }

    // Makes sure the desktop shows it: a compositing manager that was busy
    // starting when it was set may have missed it, so it is told again.
    bool shown()
    {
        const auto onScreen = [] { return near(screenPixels(QRect(4, 4, 1, 1)).pixelColor(0, 0), kBackground, 12); };
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (waitUntil(onScreen, std::chrono::seconds(3)))
                return true;
            apply();
        }
        return false;
    }

private:
    explicit Wallpaper(QColor colour)
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        const uint32_t pixel = (uint32_t(colour.red()) << 16) | (uint32_t(colour.green()) << 8) | uint32_t(colour.blue());
        m_pixmap = xcb_generate_id(m_connection);
        xcb_create_pixmap(m_connection, screen->root_depth, m_pixmap, m_root, 8, 8);
        const xcb_gcontext_t gc = xcb_generate_id(m_connection);
        xcb_create_gc(m_connection, gc, m_pixmap, XCB_GC_FOREGROUND, &pixel);
        const xcb_rectangle_t all{0, 0, 8, 8};
        xcb_poly_fill_rectangle(m_connection, m_pixmap, gc, 1, &all);
        apply();
    }

    void apply()
    {
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_BACK_PIXMAP, &m_pixmap);
        for (const char *name : {"_XROOTPMAP_ID", "_XSETROOT_ID"}) {
            xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
                m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
            if (atom)
                xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, atom->atom, XCB_ATOM_PIXMAP, 32, 1,
                                    &m_pixmap);
            std::free(atom);
        }
        xcb_clear_area(m_connection, 1, m_root, 0, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    xcb_pixmap_t m_pixmap = 0;
};

class PanelsDesktop : public ::testing::Test {
public:
    static void SetUpTestSuite() { qputenv("TARNBOLT_BASE_URL", "http://127.0.0.1:9"); }

    void SetUp() override
    {
        ASSERT_TRUE(pointer.connected());
        // The compositing manager of the test desktop, when it runs one, may
        // take a moment to claim the screen.
        ASSERT_TRUE(waitUntil([] { return platform::Compositing::shared().isActive() == withCompositor(); }))
            << "compositor expected: " << withCompositor();
        ASSERT_TRUE(Wallpaper::shared().shown());
        settings->setValue(BubbleController::kBubbleOriginKey, QStringLiteral("{1500, 700}"));
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
        tray.setVisible(true);
        hub->setStatusButton(&tray);
        // The pointer out of every picture.
        pointer.moveTo(1910, 300);
        settle(200);
    }

    void TearDown() override { hub.reset(); }

    void pressHotKey()
    {
        ASSERT_TRUE(hotKeys.press(KeyboardShortcutOption::option(KeyboardShortcutOption::defaultID).hotKey()));
    }

    // One of the hub's surfaces, opened as the user opens it.
    struct Surface {
        const char *name;
        std::function<void(PanelsDesktop &)> open;
        std::function<QWindow *(BubbleController &)> window;
    };

    static QList<Surface> panels()
    {
        return {
            {"prompt-panel", [](PanelsDesktop &t) { t.hub->openPrompt(false); },
             [](BubbleController &hub) -> QWindow * { return hub.promptPanel(); }},
            {"command-window", [](PanelsDesktop &t) { t.pressHotKey(); },
             [](BubbleController &hub) -> QWindow * { return hub.commandPanel(); }},
            {"menu-bar-panel", [](PanelsDesktop &t) { t.hub->showMenuBarPanel(); },
             [](BubbleController &hub) -> QWindow * { return hub.menuBarPanel(); }},
        };
    }

    // Opens `surface` and waits until it shows and has drawn.
    QWindow *show(const Surface &surface)
    {
        surface.open(*this);
        QWindow *window = nullptr;
        const bool shown = waitUntil([&] {
            window = surface.window(*hub);
            return window && window->isExposed();
        });
        EXPECT_TRUE(shown) << surface.name;
        settle(500);
        return shown ? window : nullptr;
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::FakeGlobalHotKeys hotKeys;
    platform::FakeStatusItem tray;
    XTestPointer pointer;
    std::unique_ptr<BubbleController> hub;
};

TEST_F(PanelsDesktop, ACaptureShowsWhatLiesUnderThePanelsAndThePanelsComeBack)
{
    for (const Surface &surface : panels()) {
        SCOPED_TRACE(surface.name);
        QWindow *window = show(surface);
        ASSERT_TRUE(window);
        const QRect frame = window->geometry();
        // On screen the panel covers the wallpaper (once the desktop drew it).
        const auto covered = [&] { return shareNear(screenPixels(frame), kBackground) < 0.5; };
        EXPECT_TRUE(waitUntil(covered));

        const platform::ScreenCapture::Result captured = run(
            platform::ScreenCapture::shared().captureDisplay(QRectF(frame), frame.size()), 30s);
        ASSERT_TRUE(captured.succeeded()) << captured.failure.toStdString();
        EXPECT_TRUE(captured.image.save(shotPath(QStringLiteral("capture-under-") + QLatin1String(surface.name))));
        // Nothing of the panel: the wallpaper, all but the odd pixel.
        EXPECT_GT(shareNear(captured.image, kBackground), 0.98);

        // The panel is back, and stays.
        EXPECT_TRUE(waitUntil([&] { return window->isVisible() && window->isExposed(); }));
        EXPECT_TRUE(waitUntil(covered));
        settle(300);
        EXPECT_TRUE(window->isVisible());
    }
}

TEST_F(PanelsDesktop, ACaptureHoldsAnotherProgramsSeeThroughWindowAsTheScreenShowsIt)
{
    // Another program's window, its left half see-through: the capture holds
    // what the screen shows there (with a compositing manager the wallpaper,
    // not black), and the opaque half as it is.
    const QRect frame(300, 300, 200, 100);
    QProcess other;
    other.start(QStringLiteral(SEE_THROUGH_WINDOW_APP),
                {QString::number(frame.x()), QString::number(frame.y()), QString::number(frame.width()),
                 QString::number(frame.height())});
    ASSERT_TRUE(other.waitForStarted());
    const auto drawn = [&] {
        const QImage screen = screenPixels(frame);
        return near(screen.pixelColor(150, 50), Qt::red, 12)
            && (!withCompositor() || near(screen.pixelColor(50, 50), kBackground, 12));
    };
    ASSERT_TRUE(waitUntil(drawn));
    const platform::ScreenCapture::Result captured
        = run(platform::ScreenCapture::shared().captureDisplay(QRectF(frame), frame.size()), 30s);
    ASSERT_TRUE(captured.succeeded()) << captured.failure.toStdString();
    EXPECT_TRUE(captured.image.save(shotPath(QStringLiteral("capture-of-a-see-through-window"))));
    const QImage screen = screenPixels(frame);
    for (const QPoint at : {QPoint(50, 50), QPoint(150, 50)})
        EXPECT_TRUE(near(captured.image.pixelColor(at), screen.pixelColor(at), 12)) << at.x() << "," << at.y();
    other.kill();
    other.waitForFinished();
}

TEST_F(PanelsDesktop, APanelClosedWhileHiddenForTheProgramStaysClosed)
{
    // Closed by its owner during a capture: not shown again after it.
    QWindow *window = show(panels()[1]);
    ASSERT_TRUE(window);
    QCoro::Task<platform::ScreenCapture::Result> capture
        = platform::ScreenCapture::shared().captureDisplay(QRectF(window->geometry()), window->size());
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    hub->closeCommandWindow();
    const platform::ScreenCapture::Result captured = run(std::move(capture), 30s);
    EXPECT_TRUE(captured.succeeded());
    EXPECT_FALSE(waitUntil([&] { return window->isVisible(); }, 600ms));
    EXPECT_FALSE(hub->isCommandWindowVisible());

    // While the screen is in use the panels stay hidden; afterwards they show.
    window = show(panels()[0]);
    ASSERT_TRUE(window);
    const QList<platform::AppVisibility::ScreenUseWindow> use = platform::AppVisibility::shared().beginScreenUse();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(waitUntil([&] { return window->isVisible(); }, 600ms));
    platform::AppVisibility::shared().endScreenUse(use);
    EXPECT_TRUE(waitUntil([&] { return window->isExposed(); }));
    EXPECT_TRUE(hub->isPromptPanelVisible());
}

// The pixel at `at` (window coordinates) of what the screen shows of `window`.
QColor onScreen(const QWindow &window, QPoint at)
{
    return screenPixels(QRect(window.position() + at, QSize(1, 1))).pixelColor(0, 0);
}

// All four corners of `window` show the wallpaper on screen (within
// `tolerance`) and its middle shows the panel; the picture, with a margin of
// wallpaper, is saved as `name`.
void expectCornersShowTheDesktop(const QWindow &window, const QString &name, int tolerance = 40)
{
    const QRect frame = window.geometry();
    const int w = frame.width(), h = frame.height();
    const QList<QPoint> corners{QPoint(1, 1), QPoint(w - 2, 1), QPoint(1, h - 2), QPoint(w - 2, h - 2)};
    // The desktop may take a moment when busy.
    const auto drawn = [&] {
        return std::all_of(corners.begin(), corners.end(),
                           [&](QPoint corner) { return near(onScreen(window, corner), kBackground, tolerance); })
            && !near(onScreen(window, QPoint(w / 2, h / 2)), kBackground, 40);
    };
    waitUntil(drawn);
    for (const QPoint corner : corners)
        EXPECT_TRUE(near(onScreen(window, corner), kBackground, tolerance)) << corner.x() << "," << corner.y();
    EXPECT_FALSE(near(onScreen(window, QPoint(w / 2, h / 2)), kBackground, 40));
    EXPECT_TRUE(screenPixels(frame.adjusted(-20, -20, 20, 20)).save(shotPath(name)));
}

TEST_F(PanelsDesktop, TheCornersOfEveryPanelShowTheDesktop)
{
    struct Shot {
        QString name;
        std::function<void()> prepare;
        Surface surface;
    };
    const QList<Surface> surfaces = panels();
    const Surface bubble{"bubble", [](PanelsDesktop &t) { t.hub->showBubbleIfWanted(); },
                         [](BubbleController &hub) -> QWindow * { return &hub.bubble(); }};
    // The letter pad, as a stroke opens it.
    const auto pad = []() -> gestures::GestureOverlay & { return GestureController::shared().engine().overlay(); };
    const Surface gesturePad{"gesture-pad", [&](PanelsDesktop &) { pad().begin(); },
                             [&](BubbleController &) -> QWindow * { return pad().window(); }};
    TarnboltModel &model = hub->model();
    const QList<Shot> shots{
        {QStringLiteral("bubble"), [] {}, bubble},
        {QStringLiteral("gesture-pad"), [] {}, gesturePad},
        {QStringLiteral("prompt-panel-glow"), [&] { model.setBubbleStyle(QStringLiteral("glow")); }, surfaces[0]},
        {QStringLiteral("prompt-panel-classic"), [&] { model.setBubbleStyle(QStringLiteral("black")); }, surfaces[0]},
        {QStringLiteral("command-window-result"),
         [&] {
             model.setStatus(QStringLiteral("Done — Moved 3 screenshots into Pictures/Screenshots"));
             model.setCommandOutput(QStringLiteral("Moved Screenshot 1.png\nMoved Screenshot 2.png\nMoved Screenshot 3.png"));
         },
         surfaces[1]},
        {QStringLiteral("menu-bar-panel"), [] {}, surfaces[2]},
    };
    for (const Shot &shot : shots) {
        SCOPED_TRACE(shot.name.toStdString());
        shot.prepare();
        settle(200);
        QWindow *window = show(shot.surface);
        ASSERT_TRUE(window);
        expectCornersShowTheDesktop(*window, shot.name);
        // Without a compositor the window is shaped; with one it is not.
        EXPECT_EQ(window->mask().isEmpty(), withCompositor());
        if (shot.name.startsWith(u"prompt"))
            hub->dismissPromptPanel();
        else if (shot.name.startsWith(u"command"))
            hub->closeCommandWindow();
        else if (shot.name.startsWith(u"menu"))
            hub->closeMenuBarPanel();
        else if (shot.name.startsWith(u"gesture"))
            pad().hide();
        else
            hub->setBubbleVisible(false);
        settle(200);
    }
}

TEST_F(PanelsDesktop, TheCommandWindowOfTheHotKeyShowsTheDesktopInItsCorners)
{
    // As in the running program: the hub made the window ahead, unseen, and
    // the hot key is the first to show it, with its suggestions. Nothing is
    // drawn outside the rounded panel, not even a faint shadow: a corner is
    // the wallpaper itself.
    ASSERT_TRUE(waitUntil([&] { return hub->commandPanel() != nullptr; }));
    QWindow *window = show(panels()[1]);
    ASSERT_TRUE(window);
    expectCornersShowTheDesktop(*window, QStringLiteral("command-window-hot-key"), 8);
    EXPECT_EQ(window->mask().isEmpty(), withCompositor());
}

// Whether a compositing manager holds the screen's selection.
bool compositingManagerHoldsTheScreen()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t *atom
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    xcb_get_selection_owner_reply_t *owner = atom ? xcb_get_selection_owner_reply(
                                                 connection, xcb_get_selection_owner(connection, atom->atom), nullptr)
                                                  : nullptr;
    const bool held = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    std::free(atom);
    xcb_disconnect(connection);
    return held;
}

TEST_F(PanelsDesktop, AShapedPanelFollowsACompositorThatStartsAndEnds)
{
    if (compositorRuns())
        GTEST_SKIP() << "the test desktop's own compositor runs";
    QWindow *window = show(panels()[1]);
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->mask().isEmpty());
    // One that holds the screen but leaves the drawing to the X server
    // blends nothing: the panel stays shaped, also once it had time to
    // start drawing.
    {
        QProcess serverDrawn;
        serverDrawn.start(QStringLiteral("xcompmgr"), {QStringLiteral("-a")});
        ASSERT_TRUE(serverDrawn.waitForStarted());
        ASSERT_TRUE(waitUntil(compositingManagerHoldsTheScreen));
        EXPECT_FALSE(waitUntil([&] { return window->mask().isEmpty(); }, 4s)) << "unshaped under xcompmgr -a";
        serverDrawn.kill();
        serverDrawn.waitForFinished();
        ASSERT_TRUE(waitUntil([] { return !compositingManagerHoldsTheScreen(); }));
    }
    QProcess compositor;
    compositor.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(compositor.waitForStarted());
    EXPECT_TRUE(waitUntil([&] { return window->mask().isEmpty(); }));
    compositor.kill();
    compositor.waitForFinished();
    EXPECT_TRUE(waitUntil([&] { return !window->mask().isEmpty(); }));
}

// A wallpaper as desktops set it: a root pixmap named in _XROOTPMAP_ID, made
// by hsetroot, in a gradient, so that a corner that shows anything else (a
// compositor's shadow, black) differs from what lies behind it there.
bool setGradientWallpaper()
{
    return QProcess::execute(QStringLiteral("hsetroot"), {QStringLiteral("-add"), QStringLiteral("#1ea05a"),
                                                          QStringLiteral("-add"), QStringLiteral("#3050c0"),
                                                          QStringLiteral("-gradient"), QStringLiteral("45")})
        == 0;
}

// Walks from each corner of `frame` (screen coordinates) along its diagonal
// into the window: the pixels up to the rounded shape (where the screen
// first differs from `behind`, the same screen without the window) must be
// the wallpaper itself, and the shape must start before the middle of the
// window (a panel may keep a margin for its glow). Returns what failed, or
// nothing.
QStringList cornersShowingSomethingElse(const QImage &screen, const QImage &behind, const QRect &frame)
{
    QStringList faults;
    const int reach = std::min(frame.width(), frame.height()) / 2;
    const struct {
        QPoint corner;
        QPoint inward;
        const char *name;
    } corners[] = {
        {frame.topLeft(), QPoint(1, 1), "top left"},
        {frame.topRight(), QPoint(-1, 1), "top right"},
        {frame.bottomLeft(), QPoint(1, -1), "bottom left"},
        {frame.bottomRight(), QPoint(-1, -1), "bottom right"},
    };
    for (const auto &c : corners) {
        int step = 0;
        for (; step <= reach; ++step) {
            const QPoint at = c.corner + c.inward * step;
            if (!near(screen.pixelColor(at), behind.pixelColor(at), 10))
                break;
        }
        const QPoint first = c.corner + c.inward * step;
        if (step == 0)
            faults << QStringLiteral("%1 corner: %2 where the wallpaper is %3")
                          .arg(QLatin1String(c.name), screen.pixelColor(first).name(), behind.pixelColor(first).name());
        else if (step > reach)
            faults << QStringLiteral("%1 corner: no panel within %2 px").arg(QLatin1String(c.name)).arg(reach);
    }
    return faults;
}

// The corners of `frame` on screen show what `behind` (the screen without
// the window) shows there; the picture, with a margin, is saved as `name`.
void expectTheWallpaperJustOutside(const QRect &frame, const QImage &behind, const QString &name)
{
    const QRect all = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(all.contains(frame)) << "outside the screen";
    QStringList faults;
    // The desktop may take a moment when busy.
    waitUntil([&] {
        faults = cornersShowingSomethingElse(screenPixels(all), behind, frame);
        return faults.isEmpty();
    });
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(screenPixels(frame.adjusted(-24, -24, 24, 24)).save(shotPath(name)));
}

TEST_F(PanelsDesktop, JustOutsideTheRoundedShapesTheWallpaperShows)
{
    // Every rounded window of the hub over a desktop's wallpaper: its four
    // corners show the wallpaper behind them, not a shadow nor black, with
    // and without a compositing manager (the test desktop's, or xcompmgr -c
    // drawing shadows as a desktop runs it). The side view lies beside the
    // prompt panel, not under it, its four corners shown.
    ASSERT_TRUE(setGradientWallpaper()) << "hsetroot failed";
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect all = screen->geometry();
    settle(600);
    const QImage behind = screenPixels(all);

    const auto check = [&](QWindow &window, const QString &name) {
        SCOPED_TRACE(name.toStdString());
        expectTheWallpaperJustOutside(window.geometry(), behind, QStringLiteral("wallpaper-") + name);
    };

    hub->showBubbleIfWanted();
    ASSERT_TRUE(waitUntil([&] { return hub->bubble().isExposed(); }));
    settle(300);
    check(hub->bubble(), QStringLiteral("bubble"));
    hub->setBubbleVisible(false);

    QWindow *command = show(panels()[1]);
    ASSERT_TRUE(command);
    check(*command, QStringLiteral("command-window"));
    hub->closeCommandWindow();
    ASSERT_TRUE(waitUntil([&] { return !command->isVisible(); }));

    QWindow *prompt = show(panels()[0]);
    ASSERT_TRUE(prompt);
    check(*prompt, QStringLiteral("prompt-panel"));
    hub->model().setStatus(QStringLiteral("Done — Moved 3 screenshots into Pictures/Screenshots"));
    hub->model().setShowResults(true);
    tarnbolt::Surface *side = hub->surface(ResultsSideSurface::kName);
    ASSERT_NE(side, nullptr);
    ASSERT_TRUE(waitUntil([&] { return side->panel() && side->panel()->isExposed(); })) << "no side view";
    settle(500);
    const QRect panelFrame = prompt->geometry(), sideFrame = side->panel()->geometry();
    EXPECT_FALSE(panelFrame.intersects(sideFrame))
        << "the side view " << sideFrame.x() << "," << sideFrame.y() << " " << sideFrame.width() << "x"
        << sideFrame.height() << " lies under the prompt panel at x " << panelFrame.x() << ".." << panelFrame.right();
    check(*side->panel(), QStringLiteral("side-view"));
    check(*prompt, QStringLiteral("prompt-panel-with-side-view"));
    hub->model().setShowResults(false);
    hub->dismissPromptPanel();
}

QString xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Where the largest window of the program shows on screen, or nothing.
QRect largestWindowOfTheProgram()
{
    QRect largest;
    const QStringList windows = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                                         QStringLiteral("tarnbolt")})
                                    .split(u'\n', Qt::SkipEmptyParts);
    for (const QString &window : windows) {
        QRect frame;
        const QStringList lines = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).split(u'\n');
        for (const QString &line : lines) {
            const int value = line.section(u'=', 1).toInt();
            if (line.startsWith(u"X="))
                frame.moveLeft(value);
            else if (line.startsWith(u"Y="))
                frame.moveTop(value);
            else if (line.startsWith(u"WIDTH="))
                frame.setWidth(value);
            else if (line.startsWith(u"HEIGHT="))
                frame.setHeight(value);
        }
        if (frame.width() * frame.height() > largest.width() * largest.height())
            largest = frame;
    }
    return largest;
}

TEST(ProgramOnTheDesktop, JustOutsideTheCommandWindowOfTheHotKeyTheWallpaperShows)
{
    // The program itself, started as a user starts it, its command window
    // opened with the hot key: just outside its rounded shape the screen
    // shows the wallpaper, on every desktop the harness makes (no
    // compositing manager, one that blends, one that leaves the drawing to
    // the X server).
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config"))));
    QFile settingsFile(home.filePath(QStringLiteral("config/settings.json")));
    ASSERT_TRUE(settingsFile.open(QIODevice::WriteOnly));
    settingsFile.write("{\"tarnbolt.onboardingComplete.v1\": true}");
    settingsFile.close();
    ASSERT_TRUE(setGradientWallpaper()) << "hsetroot failed";
    settle(600);
    const QRect all = QGuiApplication::primaryScreen()->geometry();
    const QImage behind = screenPixels(all);

    QProcess program;
    program.setProcessEnvironment(programEnvironment(home.path()));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(TARNBOLT_EXECUTABLE), {});
    QByteArray output;
    ASSERT_TRUE(waitUntil([&] { return (output += program.readAll()).contains("Tarnbolt: started"); }, 30s))
        << output.constData();
    QRect frame;
    for (int attempt = 0; attempt < 3 && frame.width() < 300; ++attempt) {
        settle(1500);
        xdotool({QStringLiteral("key"), QStringLiteral("super+shift+space")});
        waitUntil([&] { return (frame = largestWindowOfTheProgram()).width() >= 300; }, 5s);
    }
    ASSERT_GE(frame.width(), 300) << "no command window\n" << (output += program.readAll()).constData();
    expectTheWallpaperJustOutside(frame, behind, QStringLiteral("program-command-window"));
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(5000));
}

TEST_F(PanelsDesktop, TheCommandWindowFollowsTheHeightOfItsContent)
{
    pressHotKey();
    ASSERT_TRUE(waitUntil([&] { return hub->commandPanel() && hub->commandPanel()->isExposed(); }));
    KeyablePanel &window = *hub->commandPanel();
    QQuickItem *view = window.rootObject();
    ASSERT_NE(view, nullptr);
    const QRect opened = window.geometry();
    const auto fits = [&] {
        return window.height() == int(std::max<qreal>(320, view->implicitHeight())) && window.y() == opened.y();
    };

    // Details of a three-line output, opened with the mouse: the window
    // fits them and the footer stays inside.
    hub->model().setStatus(QStringLiteral("Done — Listed the folder"));
    hub->model().setCommandOutput(QStringLiteral("alpha.txt\nbeta.txt\ngamma.txt"));
    ASSERT_TRUE(waitUntil(fits));
    auto *details = view->findChild<QQuickItem *>(QStringLiteral("detailsButton"));
    ASSERT_TRUE(details && details->isVisible());
    settle(300);
    const QPoint centre = details->mapToGlobal(QPointF(details->width() / 2, details->height() / 2)).toPoint();
    pointer.click(centre.x(), centre.y());
    auto *list = view->findChild<QQuickItem *>(QStringLiteral("detailsList"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
    EXPECT_TRUE(waitUntil(fits)) << window.height() << " for " << view->implicitHeight();
    const int withDetails = window.height();
    auto *hotKey = view->findChild<QQuickItem *>(QStringLiteral("hotKey"));
    ASSERT_TRUE(hotKey);
    const QPointF footerBottom = hotKey->mapToItem(view, QPointF(0, hotKey->height()));
    EXPECT_LE(footerBottom.y(), window.height());

    // The next result is short: the window shrinks to it, its top edge kept.
    hub->model().setCommandOutput(QString());
    hub->model().setStatus(QStringLiteral("Done — Opened Safari"));
    EXPECT_TRUE(waitUntil([&] { return fits() && window.height() < withDetails; }))
        << window.height() << " for " << view->implicitHeight();
}

} // namespace
