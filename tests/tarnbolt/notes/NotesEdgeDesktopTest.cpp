// The notes strip on the test desktop, driven through the hub as the user
// drives it: shown once the bubble shows, below the bubble at the right
// edge, widened by the pointer over a tab, a note added with the plus tab and
// typed into, closed by Esc and by a click elsewhere, converted to a
// checklist and deleted with two clicks on the card. Screenshots of the
// strip, an open note and the clipboard section go to screenshots/.

#include "tarnbolt/app/XTestPointer.h"

#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"
#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/BubbleWindow.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/notes/ClipboardHistory.h"
#include "tarnbolt/notes/NotesEdge.h"
#include "tarnbolt/notes/views/ClipboardSectionModel.h"
#include "tarnbolt/notes/views/NotesEdgeController.h"

#include "platform/clipboard/Clipboard.h"
#include "platform/input/GlobalHotKeys.h"
#include "platform/panels/Compositing.h"
#include "platform/settings/SettingsStore.h"
#include "util/Shared.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegion>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtGui/qguiapplication_platform.h>

#include <optional>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace tarnbolt {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;
using test::XTestPointer;

QString shotPath(const char *name)
{
    const QString suffix = platform::Compositing::shared().isActive() ? QStringLiteral("-compositor") : QString();
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    QString file = QString::fromUtf8(name);
    file.insert(file.lastIndexOf(u'.'), suffix);
    return QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/") + file;
}

QImage screenPixels(const QRect &rect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

void xdotool(const QStringList &arguments)
{
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

class NotesEdgeDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pointer.connected());
        settings->setValue(BubbleController::kBubbleOriginKey, QStringLiteral("{600, 400}"));
        settings->setValue(NotesStore::visibleKey, true);
        notes = std::make_unique<platform::SharedOverride<NotesStore>>(std::make_unique<NotesStore>());
        for (const char *text : {"Groceries\nmilk", "Call Ann", "Ideas"}) {
            EdgeNote note;
            note.text = QString::fromUtf8(text);
            note.colorIndex = store().notes().size();
            store().append(note);
        }
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
        // Park the pointer away from the strip.
        pointer.moveTo(100, 600);
    }

    void TearDown() override
    {
        hub.reset();
        notes.reset();
    }

    NotesStore &store() { return NotesStore::shared(); }
    NotesEdgeController &edge() { return hub->notesController(); }
    QRect panelFrame() { return edge().panel().geometry(); }
    QRectF visible() { return QRectF(QGuiApplication::primaryScreen()->availableGeometry()); }

    void showBubble()
    {
        hub->showBubbleIfWanted();
        ASSERT_TRUE(waitUntil([&] { return hub->bubble().isExposed() && edge().panel().isExposed(); }));
    }
    bool settledAt(const QSize &size)
    {
        return waitUntil([&] { return panelFrame().size() == size && !edge().shrinkPending(); }, 5s);
    }
    // The centre of the tab in row `row`.
    QPoint tabPoint(int row)
    {
        const QRect frame = panelFrame();
        return {frame.right() - 3, frame.top() + 8 + row * int(NotesLayout::rowPitch(store().notes().size())) + 10};
    }
    // The drawn width of the tab in row `row`; 0 when there is none.
    qreal tabWidth(int row)
    {
        const QString name = QStringLiteral("noteTab%1").arg(row);
        QList<QQuickItem *> items{edge().panel().contentItem()};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeFirst();
            if (item->objectName() == name)
                return item->width();
            items += item->childItems();
        }
        return 0;
    }
    QPoint addTabPoint()
    {
        const QRect frame = panelFrame();
        const auto n = store().notes().size();
        return {frame.right() - 5, frame.top() + 8 + int(n * NotesLayout::rowPitch(n)) + 11};
    }
    // The card's header buttons, from the right: 0 tuck away, 1 delete, 2 the mode toggle.
    QPoint cardButton(int fromRight)
    {
        const QRect frame = panelFrame();
        const int cardRight = frame.right() + 1 - 26 - 10;
        return {cardRight - 12 - 12 - fromRight * 30, frame.top() + 8 + 11 + 12};
    }
    // The open note's card has slid in.
    bool cardShown()
    {
        const auto card = [&] {
            return edge().panel().rootObject()
                ? edge().panel().rootObject()->findChild<QQuickItem *>(QStringLiteral("noteCard"))
                : nullptr;
        };
        const bool ok = waitUntil(
            [&] {
                QQuickItem *shown = card();
                return shown && shown->opacity() >= 1.0 && shown->parentItem()->x() + shown->width() < panelFrame().width();
            },
            5s);
        if (!ok) {
            QQuickItem *shown = card();
            std::fprintf(stderr, "card %d opacity %.2f x %.1f width %.1f panel %d exposed %d\n", shown != nullptr,
                         shown ? shown->opacity() : -1.0, shown ? shown->parentItem()->x() : -1.0,
                         shown ? shown->width() : -1.0, panelFrame().width(), edge().panel().isExposed());
        }
        return ok;
    }
    bool noteOpenAndKeyed()
    {
        const bool ok = waitUntil([&] { return store().openNoteID() && edge().panel().isActive(); }, 5s);
        if (!ok)
            std::fprintf(stderr, "open %d active %d focus window %p notes %d\n", bool(store().openNoteID()),
                         edge().panel().isActive(), static_cast<void *>(QGuiApplication::focusWindow()),
                         int(store().notes().size()));
        return ok;
    }

    // The pointer comes to rest on the tab in `row` before a click, as a
    // user's does: the strip marks the tab hovered and has widened (the
    // window's content has its new size; a click while the window manager
    // is still widening it may miss the tab). Answers where the tab is now.
    QPoint restOnTab(int row)
    {
        const QPoint at = tabPoint(row);
        pointer.moveTo(at.x(), at.y());
        const QUuid id = store().notes().at(row).id;
        EXPECT_TRUE(waitUntil([&] {
            return store().hoveredNoteID() == id && !edge().shrinkPending()
                   && qRound(edge().panel().contentItem()->width()) == panelFrame().width();
        }));
        return tabPoint(row);
    }

    // The strip shown and the first note opened with a click on its tab; its
    // card has slid in.
    void openFirstNote()
    {
        showBubble();
        const QPoint first = restOnTab(0);
        pointer.click(first.x(), first.y());
        ASSERT_TRUE(noteOpenAndKeyed());
        ASSERT_TRUE(settledAt({316, 296}));
        ASSERT_TRUE(cardShown());
    }
    // Four copies in the history, newest last; the prompt panel open on them.
    void openPromptWithFourCopies()
    {
        for (const char *text : {"first copy", "https://example.com/page", "third copy", "latest copy"})
            history->add(QString::fromUtf8(text));
        showBubble();
        hub->openPrompt(false);
        ASSERT_TRUE(waitUntil([&] { return hub->promptPanel() && hub->promptPanel()->isExposed(); }));
    }
    // A visible item of the prompt panel named `name`.
    QQuickItem *promptItem(const QString &name)
    {
        QList<QQuickItem *> items{hub->promptPanel()->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeFirst();
            if (item->objectName() == name && item->isVisible())
                return item;
            items += item->childItems();
        }
        return nullptr;
    }
    // The clipboard row's centre on the screen once the panel has fitted its
    // content: the panel grows to take the section in, and the key tips
    // above it leave a moment after the panel opens.
    std::optional<QPoint> clipRowCentre(int row)
    {
        QQuickWindow *panel = hub->promptPanel();
        QQuickItem *item = promptItem(QStringLiteral("clipRow%1").arg(row));
        QQuickItem *view = panel->contentItem()->childItems().value(0);
        if (!item || item->height() <= 0 || !view || promptItem(QStringLiteral("keyTips"))
            || panel->height() != int(view->implicitHeight()))
            return std::nullopt;
        const QPoint centre = item->mapToScene({item->width() / 2, item->height() / 2}).toPoint();
        if (!QRect(QPoint(), panel->size()).contains(centre))
            return std::nullopt;
        return panel->geometry().topLeft() + centre;
    }
    // Where the row stands once it has stood still a moment (the view lays
    // out on its next frame).
    std::optional<QPoint> settledClipRow(int row)
    {
        std::optional<QPoint> at;
        QElapsedTimer still;
        waitUntil(
            [&] {
                const std::optional<QPoint> now = clipRowCentre(row);
                if (now != at) {
                    at = now;
                    still.restart();
                }
                return at && still.elapsed() >= 300;
            },
            15s);
        return at;
    }
    // The text of the one tooltip shown in `window` (empty when none) and
    // where it lies in the window.
    std::optional<test::ShownToolTip> shownTip(QQuickWindow *window)
    {
        const QList<test::ShownToolTip> tips = test::shownToolTips(window);
        if (tips.size() != 1)
            return std::nullopt;
        return tips.first();
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    // The clipboard history the prompt panel shows, on a clipboard of its own.
    QTemporaryDir clipDir;
    platform::FakeClipboard clipboard;
    platform::SharedOverride<ClipboardHistory> history{std::make_unique<ClipboardHistory>(
        ClipboardHistory::Services{&clipboard, nullptr, clipDir.filePath(QStringLiteral("clips.json"))})};
    std::unique_ptr<platform::SharedOverride<NotesStore>> notes;
    platform::FakeGlobalHotKeys hotKeys;
    XTestPointer pointer;
    std::unique_ptr<BubbleController> hub;
};

TEST_F(NotesEdgeDesktop, TheStripShowsWithTheBubbleBelowItAtTheRightEdgeAndStaysWhenTheBubbleHides)
{
    // Made with the hub, it shows nothing until the bubble shows.
    waitUntil([] { return false; }, 300ms);
    EXPECT_FALSE(edge().panel().isVisible());
    showBubble();

    const QRectF bubble(hub->bubble().geometry());
    const QRect expected = NotesLayout::panelFrame(visible(), NotesLayout::panelTop(bubble, visible(), 158), {28, 158})
                               .toAlignedRect();
    EXPECT_EQ(panelFrame(), expected);
    EXPECT_EQ(panelFrame().top(), 456);
    EXPECT_FALSE(edge().panel().isActive());
    EXPECT_TRUE(edge().panel().flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(screenPixels(panelFrame().adjusted(-200, -60, 0, 60)).save(shotPath("notes-edge.png")));

    hub->setBubbleVisible(false);
    EXPECT_TRUE(edge().panel().isVisible());
    EXPECT_EQ(panelFrame(), expected);

    // Moving the bubble moves the strip at once.
    hub->setBubbleVisible(true);
    hub->bubble().setPosition(600, 200);
    EXPECT_TRUE(waitUntil([&] { return panelFrame().top() == 256; }));

    // Notes off: the panel goes; on again, it comes back.
    store().setIsVisible(false);
    EXPECT_TRUE(waitUntil([&] { return !edge().panel().isVisible(); }));
    store().setIsVisible(true);
    EXPECT_TRUE(waitUntil([&] { return edge().panel().isVisible(); }));
}

TEST_F(NotesEdgeDesktop, ThePointerOverATabWidensTheStripAndLeavingShrinksItLater)
{
    showBubble();
    const QRect rest = panelFrame();
    pointer.moveTo(tabPoint(1).x(), tabPoint(1).y());
    ASSERT_TRUE(waitUntil([&] { return store().hoveredNoteID() == store().notes().at(1).id; }));
    EXPECT_TRUE(settledAt({152, 158}));
    EXPECT_EQ(panelFrame().right(), rest.right());
    // Along the widened tab, further left, the same tab stays hovered.
    pointer.moveTo(panelFrame().left() + 20, tabPoint(1).y());
    waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(store().hoveredNoteID(), store().notes().at(1).id);
    EXPECT_TRUE(screenPixels(panelFrame().adjusted(-40, -20, 0, 20)).save(shotPath("notes-edge-hovered.png")));

    pointer.moveTo(100, 600);
    ASSERT_TRUE(waitUntil([&] { return !store().hoveredNoteID(); }));
    // Shrunk only after the strip's own animation had its time.
    EXPECT_EQ(panelFrame().width(), 152);
    EXPECT_TRUE(settledAt({28, 158}));
}

TEST_F(NotesEdgeDesktop, ThePlusTabOpensANoteToTypeIntoAndEscClosesIt)
{
    showBubble();
    const QPoint add = addTabPoint();
    pointer.click(add.x(), add.y());
    ASSERT_TRUE(noteOpenAndKeyed());
    ASSERT_EQ(store().notes().size(), 4);
    const QUuid id = store().notes().last().id;
    EXPECT_EQ(store().openNoteID(), id);
    EXPECT_TRUE(settledAt({316, 296}));

    // The text editor has the keyboard without a further click.
    ASSERT_TRUE(waitUntil([&] { return !store().focusNoteID(); }));
    xdotool({"type", "--delay", "40", "Buy stamps"});
    ASSERT_TRUE(waitUntil([&] { return store().note(id) && store().note(id)->text == QStringLiteral("Buy stamps"); }));
    EXPECT_TRUE(screenPixels(panelFrame().adjusted(-20, -20, 0, 20)).save(shotPath("notes-open-note.png")));

    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitUntil([&] { return !store().openNoteID(); }));
    EXPECT_TRUE(store().note(id)); // it has text: kept
    // The new note's tab is where the plus tab was, under the pointer.
    EXPECT_EQ(store().hoveredNoteID(), id);
    pointer.moveTo(100, 600);
    EXPECT_TRUE(settledAt({28, 4 * 40 + 22 + 16}));
}

TEST_F(NotesEdgeDesktop, AClickElsewhereClosesTheNoteAndAnEmptyOneGoes)
{
    showBubble();
    const QPoint add = addTabPoint();
    pointer.click(add.x(), add.y());
    ASSERT_TRUE(noteOpenAndKeyed());
    const QUuid empty = store().notes().last().id;

    pointer.click(300, 300);
    ASSERT_TRUE(waitUntil([&] { return !store().openNoteID(); }));
    EXPECT_FALSE(store().note(empty));
    EXPECT_EQ(store().notes().size(), 3);

    // A tab click opens its note.
    const QPoint second = restOnTab(1);
    pointer.click(second.x(), second.y());
    ASSERT_TRUE(noteOpenAndKeyed());
    EXPECT_EQ(store().openNoteID(), store().notes().at(1).id);
}

TEST_F(NotesEdgeDesktop, ASecondClickOnTheOpenNotesTabClosesIt)
{
    showBubble();
    const QUuid id = store().notes().at(1).id;
    const QPoint tab = tabPoint(1);
    // Where the pointer is for the second click: on the narrow stub the open
    // note's tab became, or still where the first click was on the widened tab.
    for (const bool onStub : {false, true}) {
        SCOPED_TRACE(onStub ? "on the stub" : "where the first click was");
        pointer.moveTo(tab.x(), tab.y());
        ASSERT_TRUE(waitUntil([&] { return store().hoveredNoteID() == id; }));
        ASSERT_TRUE(settledAt({152, 158}));
        ASSERT_TRUE(waitUntil([&] { return tabWidth(1) == 150; }));
        const QPoint first = onStub ? tab : QPoint(panelFrame().left() + 40, tab.y());
        pointer.click(first.x(), first.y());
        ASSERT_TRUE(noteOpenAndKeyed());
        ASSERT_TRUE(settledAt({316, 296}));
        ASSERT_TRUE(cardShown());
        EXPECT_EQ(store().openNoteID(), id);

        pointer.click(tab.x(), tab.y());
        ASSERT_TRUE(waitUntil([&] { return !store().openNoteID(); }, 5s));
        EXPECT_TRUE(store().note(id));
        pointer.moveTo(100, 600);
        EXPECT_TRUE(settledAt({28, 158}));
    }

    // Two quick clicks, as a double click, open the note and close it again.
    pointer.moveTo(tab.x(), tab.y());
    ASSERT_TRUE(waitUntil([&] { return tabWidth(1) == 150; }));
    bool opened = false;
    const QMetaObject::Connection watch = QObject::connect(&store(), &NotesStore::openNoteIDChanged, [&] {
        opened = opened || store().openNoteID() == id;
    });
    pointer.click(tab.x(), tab.y());
    waitUntil([] { return false; }, 150ms);
    pointer.click(tab.x(), tab.y());
    EXPECT_TRUE(waitUntil([&] { return opened && !store().openNoteID() && panelFrame().width() == 152; }))
        << "opened " << opened << " open now " << store().openNoteID().has_value();
    QObject::disconnect(watch);
}

TEST_F(NotesEdgeDesktop, TheCardConvertsToAChecklistAndDeletesOnTheSecondClick)
{
    ASSERT_NO_FATAL_FAILURE(openFirstNote());
    const QUuid id = store().notes().first().id;

    const QPoint toggle = cardButton(2);
    pointer.click(toggle.x(), toggle.y());
    ASSERT_TRUE(waitUntil([&] { return store().note(id)->isChecklist; }));
    EXPECT_EQ(store().note(id)->items.size(), 2);
    EXPECT_EQ(store().note(id)->items.first().text, QStringLiteral("Groceries"));
    EXPECT_TRUE(screenPixels(panelFrame().adjusted(-20, -20, 0, 20)).save(shotPath("notes-open-checklist.png")));

    const QPoint trash = cardButton(1);
    pointer.click(trash.x(), trash.y());
    waitUntil([] { return false; }, 300ms);
    ASSERT_TRUE(store().note(id)); // armed only
    pointer.click(trash.x(), trash.y());
    EXPECT_TRUE(waitUntil([&] { return !store().note(id); }));
    EXPECT_FALSE(store().openNoteID());
}

TEST_F(NotesEdgeDesktop, TheTrashDeletesOnTheSecondClickWhileItsTooltipShows)
{
    // The pointer rests on the trash button until its tip shows, clicks, and
    // clicks again where it stands once the tip has changed to the warning
    // and moved to fit its longer text. The tip is a popup of the panel's
    // window: it must not take the second click from the button.
    ASSERT_NO_FATAL_FAILURE(openFirstNote());
    const QUuid id = store().notes().first().id;
    QQuickWindow *window = &edge().panel();
    const auto tipReads = [&](const char *text) {
        return waitUntil(
            [&] {
                const std::optional<test::ShownToolTip> tip = shownTip(window);
                return tip && tip->text == QString::fromUtf8(text);
            },
            5s);
    };

    const QPoint trash = cardButton(1);
    pointer.moveTo(trash.x(), trash.y());
    ASSERT_TRUE(tipReads("Delete note"));
    pointer.click(trash.x(), trash.y());
    ASSERT_TRUE(tipReads("Click again to delete"));
    // Drawn where it now lies.
    waitUntil([] { return false; }, 300ms);
    ASSERT_TRUE(store().note(id)); // armed only
    pointer.click(trash.x(), trash.y());
    EXPECT_TRUE(waitUntil([&] { return !store().note(id); }, 2s));
}

TEST_F(NotesEdgeDesktop, TheOpenCardStaysUnderThePointerOnItsWayToTheTrash)
{
    // The second note open; the pointer goes from its tab left onto the card
    // and up to the trash button, passing beside the first note's tab. The
    // card and its tab keep their place, and the clicks delete the open note.
    showBubble();
    const QUuid first = store().notes().at(0).id;
    const QUuid second = store().notes().at(1).id;
    const QPoint tab = restOnTab(1);
    pointer.click(tab.x(), tab.y());
    ASSERT_TRUE(noteOpenAndKeyed());
    ASSERT_TRUE(settledAt({316, 296}));
    ASSERT_TRUE(cardShown());
    ASSERT_EQ(store().openNoteID(), second);
    const QRect opened = panelFrame();

    const QPoint trash = cardButton(1);
    const auto glide = [&](QPoint from, QPoint to) {
        for (int step = 1; step <= 12; ++step) {
            const QPoint at = from + (to - from) * step / 12;
            pointer.moveTo(at.x(), at.y());
            waitUntil([] { return false; }, 30ms);
        }
    };
    glide(tab, QPoint(trash.x(), tab.y()));
    glide(QPoint(trash.x(), tab.y()), trash);
    waitUntil([] { return false; }, 400ms);
    EXPECT_NE(store().hoveredNoteID(), first);
    EXPECT_EQ(panelFrame(), opened);
    EXPECT_TRUE(screenPixels(panelFrame().adjusted(-20, -20, 0, 20)).save(shotPath("notes-card-under-pointer.png")));

    pointer.click(trash.x(), trash.y());
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(store().openNoteID(), second);
    pointer.click(trash.x(), trash.y());
    EXPECT_TRUE(waitUntil([&] { return !store().note(second); }));
    EXPECT_TRUE(store().note(first));
}

// Qt takes the keyboard for lost when it reads a focus-out and no focus-in
// soon after (a busy main thread reads the window manager's pair late), even
// though the X server never moved the keyboard: the open note stays open and
// the panel active again.
TEST_F(NotesEdgeDesktop, AFocusOutTheServerNeverMadeLeavesTheNoteOpen)
{
    ASSERT_NO_FATAL_FAILURE(openFirstNote());
    const std::optional<QUuid> open = store().openNoteID();
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11);
    xcb_connection_t *connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(edge().panel().winId());
    xcb_focus_out_event_t event{};
    event.response_type = XCB_FOCUS_OUT;
    event.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
    event.event = id;
    event.mode = XCB_NOTIFY_MODE_NORMAL;
    xcb_send_event(connection, 0, id, XCB_EVENT_MASK_FOCUS_CHANGE, reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
    // Qt gives up waiting for a focus-in after 400 ms.
    bool deactivated = false;
    const QMetaObject::Connection watch =
        QObject::connect(&edge().panel(), &QWindow::activeChanged, [&] { deactivated |= !edge().panel().isActive(); });
    waitUntil([] { return false; }, 1s);
    QObject::disconnect(watch);
    EXPECT_TRUE(deactivated); // (else this test shows nothing)
    EXPECT_EQ(store().openNoteID(), open);
    EXPECT_TRUE(waitUntil([&] { return edge().panel().isActive(); }));
}

TEST_F(NotesEdgeDesktop, SwitchingNotesOffWithANoteOpenKeepsTheNote)
{
    showBubble();
    const QPoint add = addTabPoint();
    pointer.click(add.x(), add.y());
    ASSERT_TRUE(noteOpenAndKeyed());
    const QUuid empty = store().notes().last().id;
    store().setIsVisible(false);
    ASSERT_TRUE(waitUntil([&] { return !edge().panel().isVisible(); }));
    EXPECT_FALSE(store().openNoteID());
    EXPECT_TRUE(store().note(empty));
}

TEST_F(NotesEdgeDesktop, ThePromptPanelShowsTheClipboardHistoryAndARowClickCopiesAgain)
{
    ASSERT_NO_FATAL_FAILURE(openPromptWithFourCopies());
    QQuickWindow *panel = hub->promptPanel();
    const auto find = [&](const QString &name) { return promptItem(name); };
    const auto rowCentre = [&](int row) { return clipRowCentre(row); };
    // The latest three, newest first; the third row clicked once it has
    // stood still.
    const std::optional<QPoint> third = settledClipRow(2);
    ASSERT_TRUE(third);
    EXPECT_FALSE(find(QStringLiteral("clipRow3")));
    EXPECT_TRUE(screenPixels(panel->geometry()).save(shotPath("prompt-clipboard-section.png")));

    // A click on the third row puts its text back and makes it the newest,
    // with the copied mark on its button.
    pointer.click(third->x(), third->y());
    ASSERT_TRUE(waitUntil([&] { return clipboard.writes == 1; }));
    EXPECT_EQ(clipboard.text(), QStringLiteral("https://example.com/page"));
    EXPECT_EQ(history->clips().first().text, QStringLiteral("https://example.com/page"));
    // The top row's copy button (the first one found, row by row).
    const auto copyHelp = [&] {
        QQuickItem *button = find(QStringLiteral("clipCopyButton"));
        return button ? button->property("help").toString() : QString();
    };
    EXPECT_TRUE(waitUntil([&] { return copyHelp() == QStringLiteral("Copied"); }));
    {
        // Drawn before it is taken.
        QSignalSpy drawn(panel, &QQuickWindow::frameSwapped);
        panel->update();
        waitUntil([&] { return drawn.count() > 0; }, 2s);
        EXPECT_TRUE(screenPixels(panel->geometry()).save(shotPath("prompt-clipboard-copied.png")));
    }
    // Its own write is not taken for a new copy.
    history->poll();
    EXPECT_TRUE(waitUntil([&] { return history->isIdle(); }));
    EXPECT_EQ(history->clips().size(), 4);
    EXPECT_EQ(clipboard.writes, 1);
    // The mark goes after a moment.
    EXPECT_TRUE(waitUntil([&] { return copyHelp() == QStringLiteral("Copy"); }, 5s));

    // A row held down while the section changes (the mark coming or going,
    // another row copied) still copies when it is let go.
    QObject *loader = find(QStringLiteral("clipboardSection"));
    QObject *sectionView = loader ? loader->property("item").value<QObject *>() : nullptr;
    auto *section = sectionView ? qobject_cast<ClipboardSectionModel *>(sectionView->property("section").value<QObject *>())
                                : nullptr;
    ASSERT_TRUE(section);
    const std::optional<QPoint> second = rowCentre(1);
    ASSERT_TRUE(second);
    pointer.moveTo(second->x(), second->y());
    pointer.press();
    section->copy(history->clips().first().id.toString(QUuid::WithoutBraces));
    ASSERT_EQ(clipboard.writes, 2);
    waitUntil([] { return false; }, 200ms);
    pointer.release();
    EXPECT_TRUE(waitUntil([&] { return clipboard.writes == 3; }));
    EXPECT_EQ(clipboard.text(), QStringLiteral("latest copy"));

    // Switched off in the settings, the section takes no room.
    settings->setValue(ClipboardHistory::settingKey, false);
    history->applySetting();
    EXPECT_TRUE(waitUntil([&] { return !find(QStringLiteral("clipRow0")); }));
}

TEST_F(NotesEdgeDesktop, AClipboardRowsTooltipNamesTheClipNowUnderThePointer)
{
    ASSERT_NO_FATAL_FAILURE(openPromptWithFourCopies());
    QQuickWindow *panel = hub->promptPanel();
    const std::optional<QPoint> third = settledClipRow(2);
    ASSERT_TRUE(third);
    // Clicked before its tooltip shows: the clip goes to the top, and the
    // row left under the pointer holds the one that was above it.
    pointer.moveTo(third->x() - 30, third->y());
    pointer.click(third->x() - 30, third->y());
    ASSERT_TRUE(waitUntil([&] { return clipboard.writes == 1; }));
    ASSERT_EQ(history->clips().first().text, QStringLiteral("https://example.com/page"));
    std::optional<test::ShownToolTip> tip;
    EXPECT_TRUE(waitUntil([&] { return (tip = shownTip(panel)).has_value(); }, 5s));
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->text.toStdString(), "third copy");
    EXPECT_TRUE(QRectF(QPointF(), QSizeF(panel->size())).contains(tip->inWindow)) << tip->inWindow.y();
    waitUntil([] { return false; }, 300ms);
    EXPECT_TRUE(screenPixels(panel->geometry()).save(shotPath("prompt-clipboard-row-tooltip.png")));
    tip = shownTip(panel);
    ASSERT_TRUE(tip);
    EXPECT_TRUE(QRectF(QPointF(), QSizeF(panel->size())).contains(tip->inWindow)) << tip->inWindow.y();

    // Copied again from elsewhere while the tip shows: it follows at once.
    history->add(QStringLiteral("a newer copy"));
    EXPECT_TRUE(waitUntil([&] {
        tip = shownTip(panel);
        return tip && tip->text == QStringLiteral("latest copy");
    }));
}

TEST_F(NotesEdgeDesktop, TheCardsTooltipsSayWhatAClickDoesNowAndLieWholeOnTheCard)
{
    ASSERT_NO_FATAL_FAILURE(openFirstNote());
    QQuickWindow *window = &edge().panel();
    QQuickItem *card = window->contentItem()->findChild<QQuickItem *>(QStringLiteral("noteCard"));
    ASSERT_TRUE(card);
    const QRectF onCard = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    const QPoint body(panelFrame().left() + 120, panelFrame().top() + 150);

    // From the right: 0 tuck away, 1 delete, 2 the mode toggle. A click
    // before the tip shows changes what the next click does.
    struct Case {
        int button;
        bool clickFirst;
        const char *text;
    };
    const Case cases[] = {
        {2, false, "Turn into a checklist"},
        {0, false, "Tuck away"},
        {1, false, "Delete note"},
        {1, true, "Click again to delete"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        pointer.moveTo(body.x(), body.y());
        ASSERT_TRUE(waitUntil([&] { return !shownTip(window); }));
        const QPoint at = cardButton(c.button);
        pointer.moveTo(at.x(), at.y());
        if (c.clickFirst)
            pointer.click(at.x(), at.y());
        std::optional<test::ShownToolTip> tip;
        EXPECT_TRUE(waitUntil([&] { return (tip = shownTip(window)).has_value(); }, 5s));
        ASSERT_TRUE(tip);
        EXPECT_EQ(tip->text.toStdString(), c.text);
        // Whole on the card: the panel shows nothing else there without a
        // compositor (its shape is the card and the tabs).
        EXPECT_TRUE(onCard.contains(tip->inWindow)) << tip->inWindow.x() << " " << tip->inWindow.right();
        const QRegion shape = window->mask();
        EXPECT_TRUE(shape.isEmpty() || (QRegion(tip->inWindow.toAlignedRect()) - shape).isEmpty());
        // Drawn before it is taken.
        waitUntil([] { return false; }, 300ms);
        const QString name = QStringLiteral("notes-card-tooltip-%1.png").arg(&c - cases);
        EXPECT_TRUE(screenPixels(panelFrame().adjusted(-20, -20, 0, 20)).save(shotPath(name.toUtf8().constData())));
        EXPECT_TRUE(shownTip(window));
    }
    EXPECT_TRUE(store().openNoteID());
}

TEST_F(NotesEdgeDesktop, ClipboardSectionScreenshot)
{
    history->add(QStringLiteral("An earlier note about the meeting\nwith more lines"));
    history->add(QStringLiteral("https://example.com/a/very/long/address/that/does/not/fit/in/the/row/at/all"));
    history->add(QStringLiteral("   indented first line"));
    history->add(QStringLiteral("Short"));
    ClipboardSectionModel section(*history);

    QQuickView view(edge().panel().engine(), nullptr);
    view.setColor(QColor::fromRgbF(0.12f, 0.12f, 0.14f));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{"section", QVariant::fromValue<QObject *>(&section)}, {"isDark", true}});
    view.setSource(QUrl(QStringLiteral("qrc:/tarnbolt/notes/views/ClipboardSection.qml")));
    ASSERT_TRUE(view.rootObject());
    view.resize(380, int(view.rootObject()->implicitHeight()) + 20);
    view.setPosition(200, 200);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.isExposed(); }));
    waitUntil([] { return false; }, 300ms);
    EXPECT_TRUE(view.grabWindow().save(shotPath("clipboard-section.png")));
    section.toggleExpanded();
    view.resize(380, int(view.rootObject()->implicitHeight()) + 20);
    waitUntil([] { return false; }, 300ms);
    EXPECT_TRUE(view.grabWindow().save(shotPath("clipboard-section-expanded.png")));
    EXPECT_EQ(section.rows().size(), 4);
}

} // namespace
} // namespace tarnbolt
