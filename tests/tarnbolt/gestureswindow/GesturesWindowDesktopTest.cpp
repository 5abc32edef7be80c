// The Gestures window, its editor and the menu-bar popover's gestures
// section in the running hub on the test desktop, driven with the test
// desktop's mouse and keyboard; screenshots of each go to screenshots/ for
// people to look at.

#include "gesturekit/BuiltinLetters.h"
#include "platform/applications/ApplicationCatalogue.h"
#include "platform/input/ButtonWatch.h"
#include "platform/input/GlobalHotKeys.h"
#include "platform/statusitem/StatusItem.h"
#include "support/QmlViewTesting.h"
#include "support/ServerFrame.h"
#include "support/StandinFixture.h"
#include "support/TestSupport.h"
#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/gestureswindow/DesktopApps.h"
#include "tarnbolt/gestureswindow/GestureController.h"
#include "tarnbolt/gestureswindow/GestureEditor.h"
#include "tarnbolt/gestureswindow/GesturesPage.h"
#include "tarnbolt/gestureswindow/GesturesWindow.h"
#include "tarnbolt/gestureswindow/XTestHands.h"
#include "util/paths/AppPaths.h"
#include "util/Shared.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::gestures;
using test::waitUntil;

namespace {

platform::Application app(const QString &id, const QString &name)
{
    return test::desktopApp(id, name);
}

class GesturesWindowDesktop : public ::testing::Test, protected test::StandinServices {
protected:
    platform::SharedOverride<platform::ApplicationCatalogue> catalogue{
        std::make_unique<platform::FakeApplicationCatalogue>()};

    void SetUp() override
    {
        auto &apps = static_cast<platform::FakeApplicationCatalogue &>(*catalogue);
        apps.applications = {app("thunderbird.desktop", "Thunderbird Mail"), app("org.gnome.Calendar.desktop", "Calendar"),
                             app("slack.desktop", "Slack"), app("code.desktop", "Visual Studio Code"),
                             app("firefox-esr.desktop", "Firefox ESR")};
        apps.defaults.insert("x-scheme-handler/https", "firefox-esr.desktop");
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, &buttons});
        tray.setVisible(true);
        hub->setStatusButton(&tray);
        hub->setUpVoice();
        hub->setShowGestures([] { GesturesWindow::show(); });
    }
    void TearDown() override { hub.reset(); }

    // The first visible item named `name` under the window's content.
    static QQuickItem *find(QQuickWindow *window, const QString &name)
    {
        return window ? test::findItem(window->contentItem(), name, test::Visibility::visibleOnly) : nullptr;
    }
    // A click in the middle of the item, with the desktop's mouse, once
    // the item has stopped moving (a view laid out anew moves it).
    void click(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        const auto centre = [item] { return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)); };
        QPointF last(-1, -1);
        QElapsedTimer still;
        ASSERT_TRUE(waitUntil([&] {
            const QPointF now = centre();
            if (now != last) {
                last = now;
                still.start();
            }
            return still.elapsed() >= 250;
        }));
        hands.click(last);
    }
    // Scrolls the editor with the wheel until "Draw it now" ends above
    // `fold` (a height in its window), then clicks it until the recording
    // runs.
    bool startRecording(QQuickView *editorWindow, qreal fold)
    {
        const auto recordShows = [&] {
            QQuickItem *record = find(editorWindow, QStringLiteral("recordButton"));
            return record && record->mapToScene(QPointF(0, record->height())).y() < fold;
        };
        for (int turn = 0; turn < 10 && !recordShows(); ++turn) {
            hands.scroll(editorWindow->mapToGlobal(QPoint(editorWindow->width() / 2, 60)), 3);
            waitUntil(recordShows, std::chrono::milliseconds(500));
        }
        if (!recordShows())
            return false;
        GestureController &controller = GestureController::shared();
        const auto recording = [&] { return controller.isRecording() && find(editorWindow, "recordingLine"); };
        for (int attempt = 0; attempt < 5 && !recording(); ++attempt) {
            click(find(editorWindow, QStringLiteral("recordButton")));
            waitUntil(recording, std::chrono::seconds(3));
        }
        return recording();
    }
    void screenshot(QQuickWindow *window, const QString &name)
    {
        QCoreApplication::processEvents();
        const QImage image = window->grabWindow();
        EXPECT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_FALSE(test::saveScreenshot(image, QStringLiteral(TARNBOLT_SCREENSHOT_DIR), name).isEmpty());
    }

    platform::FakeGlobalHotKeys hotKeys;
    platform::FakeButtonWatch buttons;
    platform::FakeStatusItem tray;
    test::XTestHands hands;
    std::unique_ptr<BubbleController> hub;
};

} // namespace

TEST_F(GesturesWindowDesktop, APopoverSectionAWindowAndAnEditorThatTeachesALetter)
{
    test::MessageCollector messages;
    GestureController &controller = GestureController::shared();
    ASSERT_TRUE(controller.isTrusted()) << "the test desktop's input cannot be watched";

    // The popover's gestures section: gestures are off, so the off card.
    hub->showMenuBarPanel();
    QQuickWindow *popover = hub->menuBarPanel();
    ASSERT_TRUE(waitUntil([&] { return popover->isExposed() && find(popover, "offStatus"); }));
    ASSERT_TRUE(waitUntil([&] { return find(popover, "suggestion_O") != nullptr; }));
    screenshot(popover, "gestures-popover-off");
    click(find(popover, "turnOn"));
    ASSERT_TRUE(waitUntil([&] { return controller.isEnabled(); }));
    ASSERT_TRUE(waitUntil([&] { return find(popover, "onStatus") != nullptr; }));
    EXPECT_TRUE(controller.engine().isRunning());

    // "Manage gestures" closes the popover and opens the window.
    click(find(popover, "manageGestures"));
    ASSERT_TRUE(waitUntil([&] { return GesturesWindow::window() && GesturesWindow::window()->isExposed(); }));
    EXPECT_FALSE(hub->isMenuBarPanelVisible());
    QQuickView *window = GesturesWindow::window();
    EXPECT_EQ(window->title(), "Gestures");
    EXPECT_EQ(window->minimumSize(), QSize(520, 480));
    EXPECT_EQ(window->flags() & Qt::WindowType_Mask, Qt::Window) << "an ordinary application window";
    ASSERT_TRUE(waitUntil([&] { return find(window, "gestureRow_S") != nullptr; }));
    EXPECT_TRUE(find(window, "voiceCard"));
    EXPECT_FALSE(find(window, "introCard")) << "gestures are on";
    EXPECT_EQ(find(window, "triggerPicker")->property("displayText").toString(), "Alt");
    EXPECT_EQ(find(window, "voiceKeyPicker")->property("displayText").toString(), "Double-tap Alt");
    screenshot(window, "gestures-window");

    // A new gesture: Q runs a request, with one drawing of the user's own.
    click(find(window, "addGesture"));
    ASSERT_TRUE(waitUntil([] { return GesturesWindow::editorWindow() && GesturesWindow::editorWindow()->isExposed(); }));
    QQuickView *editorWindow = GesturesWindow::editorWindow();
    GestureEditor *editor = GesturesWindow::page()->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editorWindow->title(), "New gesture");
    ASSERT_TRUE(waitUntil([&] { return editorWindow->isActive(); }));
    click(find(editorWindow, "letter_Q"));
    ASSERT_TRUE(waitUntil([&] { return editor->letter() == "Q"; }));
    click(find(editorWindow, "kind_command"));
    ASSERT_TRUE(waitUntil([&] { return find(editorWindow, "requestText") != nullptr; }));
    // A click into the request field gives it the keyboard (again, as a
    // user would, should the first land while the section still moves).
    const auto typing = [&] { return find(editorWindow, "requestText")->hasActiveFocus(); };
    for (int attempt = 0; attempt < 5 && !typing(); ++attempt) {
        click(find(editorWindow, "requestText"));
        waitUntil(typing, std::chrono::seconds(3));
    }
    ASSERT_TRUE(typing());
    for (const char c : std::string("summarise my day")) {
        hands.key(xcb_keysym_t(c), true);
        hands.key(xcb_keysym_t(c), false);
    }
    ASSERT_TRUE(waitUntil([&] { return editor->command() == "summarise my day"; }));
    EXPECT_TRUE(editor->canSave());

    // Should the drawing section lie below the fold, the wheel brings it up.
    ASSERT_TRUE(startRecording(editorWindow, editorWindow->height() - 70));
    const Stroke zigzag = {{700, 200}, {740, 290}, {780, 200}, {820, 290}, {860, 200}, {900, 290}};
    hands.draw(zigzag);
    ASSERT_TRUE(waitUntil([&] { return editor->drawings().size() == 1; }));
    EXPECT_TRUE(controller.isRecording()) << "recording goes on until Done or the third drawing";
    screenshot(editorWindow, "gestures-editor");
    click(find(editorWindow, "recordingDone"));
    ASSERT_TRUE(waitUntil([&] { return !controller.isRecording(); }));

    click(find(editorWindow, "saveButton"));
    ASSERT_TRUE(waitUntil([] { return GesturesWindow::editorWindow() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return find(window, "gestureRow_Q") != nullptr; }));
    screenshot(window, "gestures-window-with-q");

    // Deleting W asks first, naming what drawing W will no longer do.
    QQuickItem *whatsApp = find(window, "gestureRow_W");
    ASSERT_NE(whatsApp, nullptr);
    click(test::findItem(whatsApp, "deleteButton", test::Visibility::visibleOnly));
    ASSERT_TRUE(waitUntil([&] { return find(window, "deleteConfirm") != nullptr; }));
    EXPECT_EQ(GesturesWindow::page()->deleting()["message"], "Drawing W will no longer open WhatsApp.");
    screenshot(window, "gestures-window-delete");
    click(find(window, "deleteConfirm"));
    ASSERT_TRUE(waitUntil([&] { return find(window, "gestureRow_W") == nullptr; }));
    EXPECT_FALSE(GestureController::shared().store().gesture("W"));
    EXPECT_TRUE(GesturesWindow::page()->deleting().isEmpty());

    // What the editor saved is what a fresh start of the gesture engine reads.
    GestureController again(platform::AppPaths::dataDir());
    ASSERT_TRUE(again.store().gesture("Q"));
    EXPECT_EQ(again.store().gesture("Q")->action, GestureAction(RunCommand{"summarise my day"}));
    EXPECT_EQ(again.store().samples("Q").size(), 1);

    // The popover shows the new gesture as a tile.
    hub->showMenuBarPanel();
    ASSERT_TRUE(waitUntil([&] { return popover->isExposed() && find(popover, "tile_Q"); }));
    screenshot(popover, "gestures-popover-on");

    window->close();
    EXPECT_TRUE(messages.messages().filter("qrc:/tarnbolt/gestureswindow").isEmpty()) << messages.text();
    EXPECT_TRUE(messages.messages().filter("GestureViews").isEmpty()) << messages.text();
}

// The editor on this screen (run on a 1920x1080 and a 1366x768 one): its
// window, as the X server has it, lies inside the screen's free area and
// shows the drawing tiles and "Draw it now" above the footer without
// scrolling; the wheel over the request field scrolls the editor; after a
// look-alike warning the recording line stands above the footer.
TEST_F(GesturesWindowDesktop, TheEditorFitsTheScreenScrollsUnderTheWheelAndKeepsTheRecordingLineInView)
{
    GestureController &controller = GestureController::shared();
    ASSERT_TRUE(controller.isTrusted()) << "the test desktop's input cannot be watched";
    controller.setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return controller.engine().isRunning(); }));
    ASSERT_TRUE(controller.store().gesture("S")) << "S draws something already";
    GesturesWindow::show();
    ASSERT_TRUE(waitUntil([] { return GesturesWindow::window() && GesturesWindow::window()->isExposed(); }));
    QQuickView *window = GesturesWindow::window();
    click(find(window, "addGesture"));
    ASSERT_TRUE(waitUntil([] { return GesturesWindow::editorWindow() && GesturesWindow::editorWindow()->isExposed(); }));
    QQuickView *editorWindow = GesturesWindow::editorWindow();
    GestureEditor *editor = GesturesWindow::page()->editor();
    ASSERT_NE(editor, nullptr);
    click(find(editorWindow, "letter_M"));
    ASSERT_TRUE(waitUntil([&] { return editor->letter() == "M"; }));

    // The window where the X server has it, once it stays put.
    QRect frame;
    const auto settled = [&] {
        QRect last;
        int still = 0;
        waitUntil([&] {
            const QRect now = test::serverFrame(*editorWindow);
            still = now == last && now.height() == editorWindow->height() ? still + 1 : 0;
            last = now;
            return still >= 5;
        }, std::chrono::seconds(5));
        return last;
    };
    frame = settled();
    const QRect area = editorWindow->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(frame)) << "the editor at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                      << frame.height() << " outside the free area of height " << area.height();
    QQuickItem *footer = find(editorWindow, "editorFooter");
    QQuickItem *scroll = find(editorWindow, "editorScroll");
    ASSERT_TRUE(footer && scroll);
    auto *flick = scroll->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(flick, nullptr);
    // Where an item's bottom lies in the window, against the footer's top
    // in the window of the height the X server has.
    const auto bottomOf = [&](const char *name) {
        QQuickItem *item = find(editorWindow, QString::fromLatin1(name));
        return item ? item->mapToScene(QPointF(0, item->height())).y() : 1e9;
    };
    const qreal fold = frame.height() - footer->height();
    EXPECT_EQ(flick->property("contentY").toReal(), 0);
    for (const char *name : {"drawingTiles", "recordButton"})
        EXPECT_LE(bottomOf(name), fold + 0.5) << name << " lies below the fold";
    screenshot(editorWindow, QStringLiteral("gestures-editor-default-%1").arg(area.height()));

    // A request: the wheel over its field scrolls the editor in a window
    // the user has made just high enough for the field.
    click(find(editorWindow, "kind_command"));
    ASSERT_TRUE(waitUntil([&] { return find(editorWindow, "requestText") != nullptr; }));
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    QQuickItem *request = find(editorWindow, "requestText");
    const int shortHeight = int(std::max(bottomOf("requestText") + 20 + footer->height(), qreal(editorWindow->minimumHeight())));
    editorWindow->resize(editorWindow->width(), shortHeight);
    ASSERT_TRUE(waitUntil([&] { return test::serverFrame(*editorWindow).height() == shortHeight; }));
    frame = settled();
    ASSERT_LT(bottomOf("requestText"), frame.height() - footer->height()) << "the field shows";
    ASSERT_GT(flick->property("contentHeight").toReal(), flick->height()) << "there is more to scroll to";
    const QPointF overField = request->mapToGlobal(QPointF(request->width() / 2, 10));
    hands.scroll(overField, 2);
    EXPECT_TRUE(waitUntil([&] { return flick->property("contentY").toReal() > 0; }))
        << "the wheel over the request field did not scroll the editor";

    // Drawing S while M is the letter: a warning, and the recording line
    // above the footer.
    ASSERT_TRUE(startRecording(editorWindow, frame.height() - footer->height()));
    Stroke letterS;
    const auto shapesOfS = BuiltinLetters::shapes(QStringLiteral("S"));
    for (const QPointF &p : shapesOfS.first())
        letterS.append(QPointF(200 + p.x() * 2.5, 200 + p.y() * 2.5));
    hands.draw(letterS);
    ASSERT_TRUE(waitUntil([&] { return !editor->drawingWarning().isEmpty(); })) << "no look-alike warning";
    EXPECT_EQ(editor->drawingWarning(), "That one looks like S, which you already use. Try drawing M again.");
    const auto lineShows = [&] { return bottomOf("recordingLine") <= frame.height() - footer->height() + 0.5; };
    waitUntil(lineShows);
    waitUntil([] { return false; }, std::chrono::milliseconds(600)); // and stays so
    EXPECT_TRUE(lineShows()) << "the recording line ends at " << bottomOf("recordingLine")
                             << ", the footer starts at " << frame.height() - footer->height();
    EXPECT_NE(find(editorWindow, "drawingWarning"), nullptr);
    screenshot(editorWindow, QStringLiteral("gestures-editor-warning-%1").arg(area.height()));

    click(find(editorWindow, "cancelButton"));
    EXPECT_TRUE(waitUntil([] { return GesturesWindow::editorWindow() == nullptr; }));
    EXPECT_FALSE(controller.isRecording());
    window->close();
    controller.setEnabled(false);
}
