// No text a user must read whole is cut: every panel of the hub is opened on
// the test desktop as the user opens it (its menus clicked open with the
// pointer), and its item tree is walked for texts that are elided or that
// run out of the item that clips them. Menu entries, buttons and their
// labels, the chips and the greeting must be whole; a text allowed to elide
// (a routine's title in its row, a long request) is only reported in the log.
// Capsule buttons must show whole too, and the prompt panel's example chip
// must not lie over its neighbours. Covers the popover, the prompt panel, the
// command window, the welcome tour, the routines drawer, the open note card
// and the Gestures window. Run on a 1920x1080 and on a 1366x768 screen, with
// and without a compositing manager.

#include "PanelDriving.h"

#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"
#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/BubbleWindow.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/gestureswindow/GesturesWindow.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/notes/Notes.h"
#include "tarnbolt/notes/NotesEdge.h"
#include "tarnbolt/notes/views/NotesEdgeController.h"
#include "tarnbolt/onboarding/OnboardingFlow.h"
#include "tarnbolt/routines/RoutineStore.h"

#include "util/Shared.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/accessibility/FakeAccessibility.h"
#include "platform/input/GlobalHotKeys.h"
#include "platform/panels/Compositing.h"
#include "platform/settings/SettingsStore.h"
#include "platform/statusitem/StatusItem.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QScreen>
#include <QRectF>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace tarnbolt;
using namespace tarnbolt::test;
using namespace std::chrono_literals;

namespace {

void settle(int ms)
{
    waitUntil([] { return false; }, std::chrono::milliseconds(ms));
}

// Texts known by name that must show whole wherever they stand.
const QStringList kWholeByName = {
    QStringLiteral("greetingTitle"),
    QStringLiteral("modelChoice"),
};

bool isText(const QQuickItem *item)
{
    return item->inherits("QQuickText");
}

// A text that is a button's or a menu entry's label (or lies inside one).
bool insideButton(const QQuickItem *item)
{
    int depth = 0;
    for (const QQuickItem *up = item->parentItem(); up && depth < 4; up = up->parentItem(), ++depth) {
        if (up->inherits("QQuickAbstractButton"))
            return true;
    }
    return false;
}

// The title of a one-tap request's tile.
bool onShortcutTile(const QQuickItem *item)
{
    return item->parentItem()
           && QString::fromLatin1(item->parentItem()->metaObject()->className()).startsWith(QLatin1String("ShortcutTile"));
}

// A text inside a view of the QML type `type` (at most `depth` items up).
bool insideType(const QQuickItem *item, QLatin1String type, int depth)
{
    for (const QQuickItem *up = item->parentItem(); up && depth > 0; up = up->parentItem(), --depth) {
        if (QString::fromLatin1(up->metaObject()->className()).startsWith(type))
            return true;
    }
    return false;
}

bool mustBeWhole(const QQuickItem *text)
{
    return kWholeByName.contains(text->objectName()) || insideButton(text) || onShortcutTile(text)
           || insideType(text, QLatin1String("OnboardingButton"), 3) // the tour's capsule buttons
           || insideType(text, QLatin1String("SuggestionTile"), 4);  // a gesture suggestion's title and action
}

// The nearest ancestor that clips what it holds, or the window's root.
const QQuickItem *clipper(const QQuickItem *item)
{
    const QQuickItem *up = item->parentItem();
    while (up && !up->clip() && up->parentItem())
        up = up->parentItem();
    return up;
}

QString describe(const QQuickItem *text)
{
    return QStringLiteral("\"%1\" (%2, %3x%4)")
        .arg(text->property("text").toString().left(60), text->objectName())
        .arg(text->width())
        .arg(text->height());
}

// What is wrong with `text`, or nothing.
QString fault(const QQuickItem *text)
{
    if (text->property("truncated").toBool())
        return QStringLiteral("elided ") + describe(text);
    // The ink the text needs, where its item stands (left aligned; a
    // centred text spreads both ways, which only makes this milder).
    const qreal needed = std::max(text->width(), text->property("contentWidth").toReal());
    const QRectF ink = text->mapRectToScene(QRectF(0, 0, needed, text->height()));
    const QQuickItem *box = clipper(text);
    if (!box)
        return {};
    const QRectF room = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
    if (ink.left() < room.left() - 1 || ink.right() > room.right() + 1)
        return QStringLiteral("runs out of its %1 ").arg(QString::fromLatin1(box->metaObject()->className())) + describe(text);
    return {};
}

// A capsule button's drawn shape (the tour's buttons): the whole of it,
// scaled as it is drawn, must lie inside what clips it, or its round ends
// are cut off flat.
QString clippedCapsule(const QQuickItem *item)
{
    if (!QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("OnboardingButton")))
        return {};
    const QRectF shape = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        const bool last = !up->parentItem();
        if (!up->clip() && !last)
            continue;
        const QRectF room = up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
        if (!room.adjusted(-0.5, -0.5, 0.5, 0.5).contains(shape))
            return QStringLiteral("capsule \"%1\" (%2x%3 at %4,%5) cut by its %6 (%7x%8 at %9,%10)")
                .arg(item->property("label").toString())
                .arg(shape.width())
                .arg(shape.height())
                .arg(shape.x())
                .arg(shape.y())
                .arg(QString::fromLatin1(up->metaObject()->className()))
                .arg(room.width())
                .arg(room.height())
                .arg(room.x())
                .arg(room.y());
    }
    return {};
}

// The round ends of the white capsule buttons under `item` as the X server
// shows them (`shown`, the window's pixels): at rows near a capsule's top and
// bottom each end must start where a half circle of half its height puts it,
// not further out as on a squarer shape.
void squaredCapsuleEnds(const QQuickItem *item, const QImage &shown, QStringList &faults)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("OnboardingButton"))
        && item->property("primary").toBool()) {
        const QRectF shape = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const qreal radius = shape.height() / 2;
        for (const qreal at : {0.15, 0.85}) {
            const int row = int(shape.top() + at * shape.height());
            const qreal off = std::abs(row + 0.5 - shape.center().y());
            const qreal expected = radius - std::sqrt(std::max(0.0, radius * radius - off * off));
            const auto bright = [&](int x) {
                return x >= 0 && x < shown.width() && row >= 0 && row < shown.height() && qGray(shown.pixel(x, row)) > 160;
            };
            int left = int(shape.left()) - 2;
            while (left < shape.center().x() && !bright(left))
                ++left;
            int right = int(std::ceil(shape.right())) + 1;
            while (right > shape.center().x() && !bright(right))
                --right;
            const qreal insetLeft = left - shape.left();
            const qreal insetRight = shape.right() - (right + 1);
            if (std::abs(insetLeft - expected) > 1.5 || std::abs(insetRight - expected) > 1.5)
                faults << QStringLiteral("capsule \"%1\" (%2x%3) squared: its ends start %4 and %5 px in at row %6, "
                                         "a round end %7 px")
                              .arg(item->property("label").toString())
                              .arg(shape.width())
                              .arg(shape.height())
                              .arg(insetLeft)
                              .arg(insetRight)
                              .arg(row)
                              .arg(expected, 0, 'f', 1);
        }
    }
    for (const QQuickItem *child : item->childItems())
        squaredCapsuleEnds(child, shown, faults);
}

// Walks every visible item under `item`; faults of texts that must be whole
// go to `cut`, the others to `elided` (for the log).
void walk(const QQuickItem *item, QStringList &cut, QStringList &elided)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (const QString capsule = clippedCapsule(item); !capsule.isEmpty())
        cut << capsule;
    if (isText(item) && !item->property("text").toString().trimmed().isEmpty()) {
        const QString problem = fault(item);
        if (!problem.isEmpty())
            (mustBeWhole(item) ? cut : elided) << problem;
    }
    for (const QQuickItem *child : item->childItems())
        walk(child, cut, elided);
}

class CutText : public ::testing::Test {
public:
    static void SetUpTestSuite() { qputenv("TARNBOLT_BASE_URL", "http://127.0.0.1:9"); }

    void SetUp() override { ASSERT_TRUE(pointer.connected()); }
    void TearDown() override { hub.reset(); }

    void start(const QString &bubbleStyle = QStringLiteral("classic"))
    {
        settings->setValue(TarnboltModel::kBubbleStyleKey, bubbleStyle);
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
        tray.setVisible(true);
        hub->setStatusButton(&tray);
    }

    // The faults of what `window` shows now, each prefixed with `where`; a
    // picture of it goes to screenshots/ for people to look at.
    static QStringList cutIn(QQuickWindow &window, const QString &where)
    {
        saveScreenshot(window.grabWindow(), QStringLiteral(TARNBOLT_SCREENSHOT_DIR),
                       QStringLiteral("cut-text-%1-%2%3")
                           .arg(QString(where).replace(u' ', u'-'))
                           .arg(window.screen() ? window.screen()->size().width() : 0)
                           .arg(platform::Compositing::shared().isActive() ? QStringLiteral("-compositor") : QString()));
        // And as the X server shows it (a window shape or the compositor
        // may cut what the scene draws whole).
        const QRect frame = window.geometry();
        const QImage shown =
            QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
        saveScreenshot(shown, QStringLiteral(TARNBOLT_SCREENSHOT_DIR),
                       QStringLiteral("cut-text-%1-%2%3-screen")
                           .arg(QString(where).replace(u' ', u'-'))
                           .arg(window.screen() ? window.screen()->size().width() : 0)
                           .arg(platform::Compositing::shared().isActive() ? QStringLiteral("-compositor") : QString()));
        QStringList cut;
        QStringList elided;
        walk(window.contentItem(), cut, elided);
        squaredCapsuleEnds(window.contentItem(), shown, cut);
        for (const QString &line : elided)
            std::printf("may elide, %s: %s\n", qPrintable(where), qPrintable(line));
        for (QString &line : cut)
            line.prepend(where + QStringLiteral(": "));
        return cut;
    }

    // Clicks the item named `opener` and waits until the menu `menu` shows.
    QObject *openMenu(QQuickWindow &window, const char *opener, const char *menu)
    {
        QQuickItem *button = visibleItem(window, opener);
        EXPECT_NE(button, nullptr) << opener;
        if (!button)
            return nullptr;
        settleWhere(*button);
        clickItem(pointer, *button);
        QObject *found = window.contentItem()->findChild<QObject *>(QString::fromLatin1(menu));
        EXPECT_NE(found, nullptr) << menu;
        EXPECT_TRUE(found && waitUntil([&] { return found->property("opened").toBool(); })) << menu;
        settle(150);
        return found;
    }

    static void closeMenu(QObject *menu)
    {
        if (!menu)
            return;
        QMetaObject::invokeMethod(menu, "close");
        waitUntil([&] { return !menu->property("visible").toBool(); });
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::FakeGlobalHotKeys hotKeys;
    platform::FakeStatusItem tray;
    XTestPointer pointer;
    std::unique_ptr<BubbleController> hub;
};

QString joined(const QStringList &lines)
{
    return lines.join(u'\n');
}

// The example chip of a prompt panel against the controls beside it: any
// that it lies over, with both rectangles.
QStringList chipOverlaps(QQuickWindow &window, const QString &where)
{
    QStringList faults;
    const QQuickItem *chip = visibleItem(window, "tryItButton");
    if (!chip) {
        faults << where + QStringLiteral(": no example chip shows");
        return faults;
    }
    const QRectF chipRect = chip->mapRectToScene(QRectF(0, 0, chip->width(), chip->height()));
    for (const char *name : {"goButton", "modelPicker", "attachButton", "voiceCancelButton", "stopButton"}) {
        const QQuickItem *other = visibleItem(window, name);
        if (!other)
            continue;
        const QRectF rect = other->mapRectToScene(QRectF(0, 0, other->width(), other->height()));
        if (chipRect.intersects(rect))
            faults << QStringLiteral("%1: the example chip (%2..%3, %4..%5) lies over %6 (%7..%8, %9..%10)")
                          .arg(where)
                          .arg(chipRect.left())
                          .arg(chipRect.right())
                          .arg(chipRect.top())
                          .arg(chipRect.bottom())
                          .arg(QString::fromLatin1(name))
                          .arg(rect.left())
                          .arg(rect.right())
                          .arg(rect.top())
                          .arg(rect.bottom());
    }
    return faults;
}

TEST_F(CutText, ThePopoverItsGreetingAndItsMenusShowEveryEntryWhole)
{
    start();
    hub->showMenuBarPanel();
    ASSERT_TRUE(waitUntil([&] { return hub->menuBarPanel() && hub->menuBarPanel()->isExposed(); }));
    KeyablePanel &panel = *hub->menuBarPanel();
    settle(400);
    QStringList cut = cutIn(panel, QStringLiteral("popover"));

    QObject *more = openMenu(panel, "moreMenu", "moreMenuItems");
    cut << cutIn(panel, QStringLiteral("More menu"));
    closeMenu(more);

    QObject *modes = openMenu(panel, "modelPicker", "modelMenu");
    cut << cutIn(panel, QStringLiteral("AI Mode menu"));
    closeMenu(modes);

    EXPECT_TRUE(cut.isEmpty()) << joined(cut).toStdString();
}

TEST_F(CutText, ThePromptPanelShowsItsButtonsAndChipsWholeInBothLayouts)
{
    // Each layout with each AI mode: the mode's label widens the picker and
    // leaves the example chip less room beside Run.
    const struct {
        const char *style;
        const char *mode;
    } cases[] = {{"classic", "auto"}, {"classic", "best"}, {"classic", "efficient"}, {"glow", "auto"}};
    for (const auto &c : cases) {
        const QString style = QString::fromLatin1(c.style);
        const QString where = QStringLiteral("prompt panel %1 %2").arg(style, QLatin1String(c.mode));
        SCOPED_TRACE(where.toStdString());
        settings->setValue(TarnboltModel::kModelChoiceKey, QString::fromLatin1(c.mode));
        start(style);
        hub->openPrompt(false);
        ASSERT_TRUE(waitUntil([&] { return hub->promptPanel() && hub->promptPanel()->isExposed(); }));
        settle(400);
        QStringList cut = cutIn(*hub->promptPanel(), where);
        cut << chipOverlaps(*hub->promptPanel(), where);
        EXPECT_TRUE(cut.isEmpty()) << joined(cut).toStdString();
        hub.reset();
    }
}

TEST_F(CutText, TheCommandWindowShowsItsButtonsWhole)
{
    start();
    KeyablePanel *window = openCommandWindow(*hub, hotKeys);
    ASSERT_NE(window, nullptr);
    settle(400);
    const QStringList cut = cutIn(*window, QStringLiteral("command window"));
    EXPECT_TRUE(cut.isEmpty()) << joined(cut).toStdString();
}

TEST_F(CutText, EveryPageOfTheWelcomeTourShowsItsButtonsWhole)
{
    // Accessibility not yet on, as on a new user's desktop: the permissions
    // page offers "Grant Access" (this test desktop has it on already).
    auto untrusted = std::make_unique<platform::FakeAccessibility>();
    untrusted->trusted = false;
    platform::SharedOverride<platform::Accessibility> accessibility{std::move(untrusted)};
    start();
    hub->showOnboarding();
    OnboardingWindow *tour = hub->onboardingWindow();
    ASSERT_NE(tour, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tour->view().isExposed(); }));
    QStringList cut;
    for (int page = 0; page < OnboardingFlow::kPageCount; ++page) {
        tour->flow().go(page);
        ASSERT_TRUE(waitUntil([&] { return tour->flow().page() == page; }));
        settle(1500); // the page's entrance plays
        cut << cutIn(tour->view(), QStringLiteral("tour page %1").arg(page));
    }
    hub.reset(); // before the accessibility it asks
    EXPECT_TRUE(cut.isEmpty()) << joined(cut).toStdString();
}

TEST_F(CutText, TheRoutinesDrawerShowsItsRowsButtonsWhole)
{
    settings->setValue(RoutineStore::kLoginAskedKey, true);
    RoutineStore::shared().reload();
    for (const char *name : {"Focus for 25 minutes", "Tidy the Downloads folder every Friday evening", "Plants"}) {
        Routine routine = Routine::draft(QStringLiteral("remind me to %1").arg(QLatin1String(name)), std::nullopt);
        routine.name = QString::fromLatin1(name);
        RoutineStore::shared().upsert(routine);
    }
    for (const QString &style : {QStringLiteral("classic"), QStringLiteral("glow")}) {
        SCOPED_TRACE(style.toStdString());
        start(style);
        hub->openPrompt(false);
        ASSERT_TRUE(waitUntil([&] { return hub->promptPanel() && hub->promptPanel()->isExposed(); }));
        hub->model().setShowRoutinesDrawer(true);
        QQuickItem *add = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (add = visibleItem(*hub->promptPanel(), "newRoutine")) != nullptr; }));
        // The panel grows to hold the drawer: measured once it has.
        settleFitted(*hub->promptPanel(), *add);
        const QStringList cut = cutIn(*hub->promptPanel(), QStringLiteral("routines drawer ") + style);
        EXPECT_TRUE(cut.isEmpty()) << joined(cut).toStdString();
        hub.reset();
    }
    const QList<Routine> stored = RoutineStore::shared().routines(); // each removal replaces the list
    for (const Routine &routine : stored)
        RoutineStore::shared().remove(routine);
}

TEST_F(CutText, TheOpenNoteCardAndItsDeleteTipShowWhole)
{
    settings->setValue(BubbleController::kBubbleOriginKey, QStringLiteral("{600, 400}"));
    settings->setValue(NotesStore::visibleKey, true);
    platform::SharedOverride<NotesStore> notes{std::make_unique<NotesStore>()};
    EdgeNote note;
    note.text = QStringLiteral("Groceries\nmilk, bread and a bag of apples for the week");
    NotesStore::shared().append(note);
    start();
    hub->showBubbleIfWanted();
    NotesPanel &panel = hub->notesController().panel();
    ASSERT_TRUE(waitUntil([&] { return hub->bubble().isExposed() && panel.isExposed(); }));
    settle(400);
    const QRect strip = panel.geometry();
    pointer.click(strip.right() - 3, strip.top() + 8 + 10); // the note's tab
    ASSERT_TRUE(waitUntil([&] { return NotesStore::shared().openNoteID().has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return panel.width() > strip.width(); }));
    settle(800); // the card slides in
    QStringList cut = cutIn(panel, QStringLiteral("note card"));

    // The delete button's first click arms it; its tip then says so.
    const QRect frame = panel.geometry();
    const QPoint trash(frame.right() + 1 - 26 - 10 - 12 - 12 - 30, frame.top() + 8 + 11 + 12);
    pointer.moveTo(trash.x() - 4, trash.y() - 2);
    settle(60);
    pointer.click(trash.x(), trash.y());
    settle(1500); // the tip shows after a while under the resting pointer
    cut << cutIn(panel, QStringLiteral("note card delete tip"));
    pointer.moveTo(100, 600);
    hub.reset(); // before the notes it shows
    EXPECT_TRUE(cut.isEmpty()) << joined(cut).toStdString();
}

TEST_F(CutText, TheGesturesWindowShowsItsTilesAndButtonsWhole)
{
    start();
    hub->setShowGestures([] { GesturesWindow::show(); });
    GesturesWindow::show();
    ASSERT_TRUE(waitUntil([] { return GesturesWindow::window() && GesturesWindow::window()->isExposed(); }));
    QQuickView &window = *GesturesWindow::window();
    ASSERT_TRUE(waitUntil([&] { return visibleItem(window, "addGesture") != nullptr; }));
    settle(800);
    const QStringList cut = cutIn(window, QStringLiteral("gestures window"));
    window.close();
    EXPECT_TRUE(cut.isEmpty()) << joined(cut).toStdString();
}

} // namespace
