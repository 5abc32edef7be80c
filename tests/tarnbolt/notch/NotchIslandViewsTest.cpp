// The island's views as the controller shows them: every phase and card
// loads without a QML warning, and each draws what the request or the card
// holds (chips in order, the send arrow, the waiting command, the result's
// tile, summary and undo). Also the counting numbers on a fake clock.

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/notch/views/AppIconProvider.h"
#include "tarnbolt/notch/views/CountUpCounter.h"
#include "tarnbolt/notch/views/NotchController.h"
#include "tarnbolt/notch/views/NotchPanel.h"
#include "tarnbolt/notch/views/RingArcItem.h"

#include "platform/applications/XdgApplicationCatalogue.h"
#include "platform/capture/ColourSampler.h"
#include "platform/input/PointerWatch.h"
#include "platform/settings/SettingsStore.h"
#include "platform/system/ApplicationQuitter.h"
#include "platform/workspace/Workspace.h"
#include "tarnbolt/designkit/DesignSystem.h"

#include "support/QmlViewTesting.h"
#include "support/RunningAppFixture.h"
#include "support/TestSupport.h"
#include "util/Shared.h"
#include "util/time/Clock.h"
#include "util/coro/KeptTask.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarnbolt;
using namespace tarnbolt::test;
using namespace std::chrono_literals;

namespace {

// Fixture that runs the real controller, QML engine and model over fakes for the pointer, colour
// sampler, quitter and workspace, with settings held in memory. A test changes the model or calls
// the controller, polls the panel's item tree by object name until the change shows, and ends by
// expecting viewMessages() to be empty, so that a single QML warning fails it.
class NotchIslandViewsTest : public ::testing::Test {
protected:
    NotchIslandViewsTest()
    {
        // Both settings are written before the controller is made, so that it finds them in place
        // from its first read.
        settings->setValue(NotchController::kShowNotchKey, true);
        settings->setValue(NotchController::kOnboardingCompleteKey, true);
        NotchController::Services services;
        // The pointer rests on the island, as when it opened from a hover: a
        // peek closes once the pointer has been away a third of a second,
        // which a loaded machine reaches between two of a test's steps.
        pointer.current = platform::PointerWatch::Pointer{QPoint(960, 10)};
        // Services takes the bare addresses of the fakes. They are members declared ahead of the
        // controller, so they are still there while it is being destroyed.
        services.pointer = &pointer;
        services.sampler = &sampler;
        services.quitter = &quitter;
        services.workspace = &workspace;
        // One 1920x1080 screen at the origin. The pointer set above at (960, 10) is therefore at
        // its horizontal middle, ten pixels below the top edge.
        services.screens = [] {
            const QRectF frame(0, 0, 1920, 1080);
            return QList<NotchScreen>{NotchScreen{frame, frame, 0, std::nullopt, std::nullopt}};
        };
        services.mainScreen = [] { return std::optional<int>(0); };
        controller = std::make_unique<NotchController>(model, engine, [] { return false; }, [] {}, services);
    }
    // The controller goes first, while the engine, the model and the fakes it uses still exist.
    // The explicit reset keeps that order even if a member is later declared after the controller.
    ~NotchIslandViewsTest() override { controller.reset(); }

    QQuickItem *root() { return controller->panel().rootObject(); }
    // Finds visible items only, so a null result means "not shown", whether the item is hidden or
    // was not made at all. The tests rely on this when they expect a button to be absent. body()
    // below searches hidden items too.
    QQuickItem *find(const QString &name) { return findItem(root(), name, Visibility::visibleOnly); }
    QQuickItem *body() { return findItem(root(), QStringLiteral("notchBody")); }

    // Waits until the body shows `source` (a file of the island's views).
    bool shows(const QString &source)
    {
        // Three things must hold at once: the loader has the wanted file, it has finished loading,
        // and the fade is over. Only the file name is compared, so the folder or scheme in front
        // of it does not matter. Tests call this before they look for items inside a body, since
        // until then the items may be missing or belong to the body shown before.
        return waitUntil([&] {
            QQuickItem *loader = body();
            QQuickItem *frame = findItem(root(), QStringLiteral("notchContent"));
            return loader && loader->property("source").toUrl().fileName() == source
                   && loader->property("status").toInt() == 1 // Loader.Ready
                   && frame->opacity() >= 1.0;                  // faded in
        });
    }

    // What the views said, without the offscreen platform's notes on what it
    // cannot do (raise a window, shape it).
    QStringList viewMessages()
    {
        // Belongs at the end of a test, because it stops the collector. The filter drops messages
        // by their opening words alone; whatever else was said stays in the list and makes the
        // comparison with an empty list fail, printing the message.
        messages.stop();
        QStringList said = messages.messages();
        said.removeIf([](const QString &message) { return message.startsWith(QLatin1String("This plugin does not support")); });
        return said;
    }

    QString text(const QString &name)
    {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }

    // The order of these members matters. The collector comes first, so it is there before the
    // engine and controller load any view and outlives them; the controller comes last, because
    // its constructor uses the members above it.
    MessageCollector messages;
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::FakePointerWatch pointer;
    platform::FakeColourSampler sampler;
    platform::FakeApplicationQuitter quitter;
    platform::FakeWorkspace workspace;
    QQmlEngine engine;
    TarnboltModel model;
    std::unique_ptr<NotchController> controller;
};

TEST_F(NotchIslandViewsTest, ThePromptBarHasTheChipsInOrderAndTheArrowOnlyForAPrompt)
{
    controller->open();
    ASSERT_EQ(controller->phase(), NotchPhase::peek);
    ASSERT_TRUE(shows(QStringLiteral("NotchPromptContent.qml")));

    // The names that complete "notchChip_" and, at the same index in the next list, the label each
    // chip must show. A new or moved chip needs the same change in both.
    const QStringList order{"slow", "battery", "clean", "color", "joke"};
    const QStringList titles{"Why So Slow?", "Battery", "Clean My Computer", "Pick Color", "Dad Joke"};
    // Starts below zero so that a first chip at x = 0 passes. After that each chip's left edge
    // must be strictly greater than the right edge before it: chips that overlap, touch or swap
    // places fail.
    qreal right = -1;
    for (int i = 0; i < order.size(); ++i) {
        QQuickItem *chip = find(QStringLiteral("notchChip_") + order[i]);
        ASSERT_TRUE(chip) << order[i].toStdString();
        EXPECT_EQ(chip->property("label").toString(), titles[i]);
        const QRectF rect = chip->mapRectToScene(QRectF(0, 0, chip->width(), chip->height()));
        EXPECT_GT(rect.left(), right) << "after the chip before it: " << order[i].toStdString();
        EXPECT_DOUBLE_EQ(chip->height(), 26);
        right = rect.right();
    }
    // The whole row fits inside the island's body, once the island has
    // grown to its size.
    QQuickItem *content = findItem(root(), QStringLiteral("notchContent"));
    // Measured anew on each poll, because the content is still widening while the island grows.
    // The half pixel allowed below absorbs fractional layout positions.
    const auto contentRight = [&] { return content->mapRectToScene(QRectF(0, 0, content->width(), content->height())).right(); };
    EXPECT_TRUE(waitUntil([&] { return right <= contentRight() + 0.5; }, std::chrono::seconds(30))) << right << " > " << contentRight();

    // Blank prompts, including one of spaces and a line break, count as no prompt. The order of
    // the rows matters: the last one follows a real prompt, so it proves that the arrow goes away
    // again and was not merely absent from the start.
    const struct {
        const char *prompt;
        bool arrow;
    } prompts[] = {{"", false}, {"   \n ", false}, {"Find my tax PDFs", true}, {" ", false}};
    for (const auto &c : prompts) {
        model.setPrompt(QString::fromUtf8(c.prompt));
        EXPECT_TRUE(waitUntil([&] { return (find(QStringLiteral("notchSend")) != nullptr) == c.arrow; }, std::chrono::seconds(30)))
            << "prompt \"" << c.prompt << "\"";
    }
    EXPECT_EQ(viewMessages(), QStringList());
}

// The island is measured with the fonts its views draw with: the peek is as
// wide as its chips need, the result as tall as its summary's lines.
TEST_F(NotchIslandViewsTest, TheIslandIsAsLargeAsTheTextItsViewsDraw)
{
    // The result body is reached by way of a request that starts and then ends. The status is set
    // before the work ends, so it is already there when the result comes up.
    model.setIsWorking(true);
    ASSERT_EQ(controller->phase(), NotchPhase::live);
    model.setStatus(QStringLiteral("Done"));
    model.setIsWorking(false);
    ASSERT_TRUE(shows(QStringLiteral("NotchResultContent.qml")));
    const QString oneLine = QStringLiteral("Moved 3 files to Pictures.");
    const QString manyLines = QStringLiteral("Found the tax return from last spring in Documents, two receipts from "
                                             "March in Downloads and the pay slips of April and May on the Desktop, "
                                             "all of them PDFs, the newest first.");
    for (const QString &summary : {oneLine, manyLines}) {
        model.setResultSummary(summary);
        QQuickItem *shown = nullptr;
        // The wait also assigns the item, so the height compared below belongs to the item that
        // already holds this summary. In the second round the old one-line text would otherwise
        // still be on display for a moment.
        ASSERT_TRUE(waitUntil([&] {
            shown = find(QStringLiteral("resultSummary"));
            return shown && shown->property("text").toString() == summary;
        }));
        // summaryHeight() works the height out in C++ from the text alone, while the view lays the
        // text out in QML. The two may differ by rounding, but not by a line, which would cut the
        // summary off or leave a gap.
        EXPECT_NEAR(NotchIsland::summaryHeight(summary), shown->height(), 1.5) << summary.toStdString();
    }

    controller->close();
    // The island must have finished closing before it is opened again, so that the prompt that
    // follows comes from a fresh peek and not from the result still on show.
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == NotchPhase::closed; }));
    controller->open();
    ASSERT_TRUE(shows(QStringLiteral("NotchPromptContent.qml")));
    QQuickItem *chips = find(QStringLiteral("notchChips"));
    ASSERT_TRUE(chips);
    // The row exists before its chips have their full width. Waiting until it passes 300 keeps the
    // comparisons below from measuring a row that is only partly laid out.
    EXPECT_TRUE(waitUntil([&] { return chips->width() > 300; }));
    // The row (with its spacing) and the island's 64 of edges beside it.
    EXPECT_NEAR(NotchIsland::chipRowWidth(), chips->width() + 64, 5);
    // The island takes the larger of two widths: the chips with their edges, or the notch with 200
    // beside it. With a row of 420 and a notch of 180, for example, that is max(484, 380) = 484.
    // The tolerance of 5 allows for differences in text measuring.
    EXPECT_NEAR(controller->islandSize().width(), std::max(chips->width() + 64, controller->state().notchWidth() + 200), 5);
    EXPECT_EQ(viewMessages(), QStringList());
}

// Every body is made while the island waits closed, so that no phase change
// has to build one; only the shown one is visible.
TEST_F(NotchIslandViewsTest, TheBodiesAreMadeAheadWhileTheIslandIsClosed)
{
    ASSERT_EQ(controller->phase(), NotchPhase::closed);
    const QStringList bodies{"prompt", "working", "confirm", "question", "result", "card"};
    // The body's loader: named for its body, or "notchBody" while it is the
    // body shown (the prompt is, once the island has drawn it ahead).
    const auto loaderOf = [&](const QString &body) {
        // The shown loader gives up its own name for "notchBody", so it is recognised by its
        // modelData instead. Without this second lookup the prompt would seem to be missing as
        // soon as it is the body shown.
        QQuickItem *loader = findItem(root(), QStringLiteral("notchBody_") + body);
        QQuickItem *shown = findItem(root(), QStringLiteral("notchBody"));
        return loader ? loader : shown && shown->property("modelData").toString() == body ? shown : nullptr;
    };
    const auto ready = [&](const QString &body) {
        QQuickItem *loader = loaderOf(body);
        return loader && loader->property("status").toInt() == 1; // Loader.Ready
    };
    // The streamed lambda runs only if the wait fails. It lists each body with its loader status,
    // such as "card:2" for one still loading, or "none" where no loader was found.
    EXPECT_TRUE(waitUntil([&] { return std::all_of(bodies.begin(), bodies.end(), ready); })) << [&] {
        std::string waiting;
        for (const QString &body : bodies) {
            QQuickItem *loader = loaderOf(body);
            waiting += body.toStdString() + ":"
                       + (loader ? std::to_string(loader->property("status").toInt()) : std::string("none")) + " ";
        }
        return waiting;
    }();
    controller->open();
    ASSERT_TRUE(shows(QStringLiteral("NotchPromptContent.qml")));
    for (const QString &body : bodies) {
        // The prompt is the body on show after open(), so its loader has the name "notchBody" and
        // would not be found under its own.
        if (body == QStringLiteral("prompt"))
            continue;
        // Searched without the visibility filter: find() would return null for a hidden loader,
        // and the test needs to tell "made but hidden" from "never made".
        QQuickItem *loader = findItem(root(), QStringLiteral("notchBody_") + body);
        ASSERT_TRUE(loader) << body.toStdString();
        EXPECT_FALSE(loader->isVisible()) << body.toStdString();
    }
    EXPECT_EQ(viewMessages(), QStringList());
}

TEST_F(NotchIslandViewsTest, TheConfirmationShowsTheDescriptionAndTheExactCommand)
{
    model.setIsWorking(true);
    ASSERT_EQ(controller->phase(), NotchPhase::live);
    ASSERT_TRUE(shows(QStringLiteral("NotchWorkingContent.qml")));
    model.setStatus(QStringLiteral("Searching your files…"));
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("activityLine")) == model.status(); }));

    bool answered = false;
    bool allowed = false;
    // The coroutine outlives the expression that starts it, and a lambda's captures would be gone
    // by the time it resumes. So it captures nothing and takes references to the test's locals as
    // parameters, which are kept in the coroutine's frame. It runs at once up to the co_await,
    // which puts the question to the model, and goes on when the answer arrives.
    [](TarnboltModel &asked, bool &done, bool &answer) -> QCoro::Task<> {
        QCoro::Task<bool> asking = asked.requestConfirmation(QStringLiteral("Move 3 screenshots to the Trash"),
                                                             QStringLiteral("gio trash ~/Desktop/Shot*.png"), true);
        // The answer is stored before the flag is raised, so once the test sees answered it can
        // read allowed without a further wait.
        answer = co_await kept(asking);
        done = true;
    }(model, answered, allowed);
    ASSERT_TRUE(shows(QStringLiteral("NotchConfirmContent.qml")));
    EXPECT_EQ(text(QStringLiteral("confirmDescription")), QStringLiteral("Move 3 screenshots to the Trash"));
    EXPECT_EQ(text(QStringLiteral("confirmCommand")), QStringLiteral("gio trash ~/Desktop/Shot*.png"));
    // A confirmation without effect lines is 120 taller than the notch. The test below uses this
    // as its base and expects 160 with two lines, that is 20 for each.
    EXPECT_EQ(controller->islandSize().height(), controller->state().notchHeight() + 120);
    // "Don't allow" stands left of "Allow", both at the right.
    QQuickItem *deny = find(QStringLiteral("confirmDeny"));
    QQuickItem *allow = find(QStringLiteral("confirmAllow"));
    ASSERT_TRUE(deny && allow);
    // Compared in scene coordinates, because an item's own x counts from its parent and the two
    // buttons need not share one.
    EXPECT_LT(deny->mapToScene(QPointF()).x(), allow->mapToScene(QPointF()).x());
    // Emits the button's signal through the meta-object, which follows the same handler as a press
    // without depending on pointer events in an offscreen window.
    QMetaObject::invokeMethod(allow, "activated");
    EXPECT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_TRUE(allowed);
    EXPECT_EQ(viewMessages(), QStringList());
}

TEST_F(NotchIslandViewsTest, AContainedCommandsConfirmationShowsTheFirstLinesOfItsEffects)
{
    model.setIsWorking(true);
    bool answered = false;
    [](TarnboltModel &asked, bool &done) -> QCoro::Task<> {
        // Four effects are passed, but the island has room for two. The first two are the summary
        // lines, and the paths after them are expected to be left out.
        QCoro::Task<bool> asking = asked.requestConfirmation(
            QStringLiteral("Pack the victim folder"), QStringLiteral("tar --remove-files -cf /tmp/t.tar -C ~ victim"),
            true,
            {QStringLiteral("Deletes 2 files in ~/victim"), QStringLiteral("Creates /tmp/t.tar"),
             QStringLiteral("~/victim/a"), QStringLiteral("~/victim/b")},
            true);
        co_await kept(asking);
        done = true;
    }(model, answered);
    ASSERT_TRUE(shows(QStringLiteral("NotchConfirmContent.qml")));
    // Every line, in order (the walk is told to go on past each one).
    QStringList shown;
    // Only visible lines are collected, so a line that exists but is hidden does not count as
    // shown. Comparing whole lists checks the number, the wording and the order together.
    findItem(root(), QStringLiteral("confirmEffect"), Visibility::visibleOnly, [&](QQuickItem *line) {
        shown.append(line->property("text").toString());
        return false;
    });
    EXPECT_EQ(shown, QStringList({QStringLiteral("Deletes 2 files in ~/victim"), QStringLiteral("Creates /tmp/t.tar")}));
    // The island grows by the two lines, and its buttons stay inside it.
    EXPECT_EQ(controller->islandSize().height(), controller->state().notchHeight() + 160);
    QQuickItem *allow = find(QStringLiteral("confirmAllow"));
    ASSERT_TRUE(allow);
    // The button's lower edge, mapped to the scene, must not pass the island's height. If the view
    // added lines without the island growing by as much, the buttons would slip out below it.
    EXPECT_LE(allow->mapToScene(QPointF(0, allow->height())).y(), controller->islandSize().height());
    // Answered through the model this time. The answer has to be given and waited for, since the
    // suspended coroutine holds references to this test's locals.
    model.resolveConfirmation(false);
    EXPECT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_EQ(viewMessages(), QStringList());
}

TEST_F(NotchIslandViewsTest, TheQuestionAndTheResultRules)
{
    // A pending session is what turns the end of a request into a question and not a result, so it
    // is set before the work ends. With no summary yet, the view falls back to its general
    // sentence.
    model.setPendingAgentSession(QStringLiteral("session-1"));
    model.setIsWorking(true);
    model.setIsWorking(false);
    ASSERT_TRUE(shows(QStringLiteral("NotchQuestionContent.qml")));
    EXPECT_EQ(text(QStringLiteral("questionText")), QStringLiteral("Tarnbolt has a question."));
    model.setResultSummary(QStringLiteral("Which folder should I use?"));
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("questionText")) == *model.resultSummary(); }));
    model.setPrompt(QStringLiteral("Documents"));
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("answerField")) == QStringLiteral("Documents"); }));

    // The answer went; the request finished.
    model.setPendingAgentSession(std::nullopt);
    model.setStatus(QStringLiteral("Failed: the server is away"));
    model.setResultSummary(std::nullopt);
    ASSERT_TRUE(shows(QStringLiteral("NotchResultContent.qml")));
    // Gives the tile's symbol and tint together, or an empty pair while there is no tile, so it
    // can be polled safely. The symbol is waited for first and the tint read afterwards.
    const auto tile = [&] {
        QQuickItem *item = find(QStringLiteral("resultTile"));
        return item ? std::make_pair(item->property("symbol").toString(), item->property("tint").value<QColor>())
                    : std::make_pair(QString(), QColor());
    };
    EXPECT_TRUE(waitUntil([&] { return tile().first == QStringLiteral("xmark"); }));
    EXPECT_EQ(tile().second, Brand::red());
    EXPECT_EQ(text(QStringLiteral("resultSummary")), model.status());
    EXPECT_FALSE(find(QStringLiteral("resultUndo")));
    EXPECT_FALSE(find(QStringLiteral("resultUndone")));
    EXPECT_TRUE(find(QStringLiteral("resultDetails")));

    // A success with an undo; a failed undo turns the tile red and tells why;
    // a successful one says "Undone".
    model.setStatus(QStringLiteral("Done — moved 3 files"));
    // With both a status and a summary set, the summary is the text shown.
    model.setResultSummary(QStringLiteral("Moved 3 files to Pictures."));
    model.setIsUndoAvailable(true);
    EXPECT_TRUE(waitUntil([&] { return tile().first == QStringLiteral("checkmark"); }));
    EXPECT_EQ(tile().second, Brand::green());
    EXPECT_EQ(text(QStringLiteral("resultSummary")), QStringLiteral("Moved 3 files to Pictures."));
    EXPECT_TRUE(find(QStringLiteral("resultUndo")));

    // The summary from the success is still set here, yet the status must be shown: after a failed
    // undo its reason takes precedence. The undo button stays, as the undo is still available.
    model.setStatus(QStringLiteral("Undo failed: no such file"));
    model.setUndoStatus(QStringLiteral("failed"));
    EXPECT_TRUE(waitUntil([&] { return tile().first == QStringLiteral("xmark"); }));
    EXPECT_EQ(tile().second, Brand::red());
    EXPECT_EQ(text(QStringLiteral("resultSummary")), QStringLiteral("Undo failed: no such file"));
    EXPECT_TRUE(find(QStringLiteral("resultUndo")));

    // After a successful undo the button gives way to the "Undone" mark. The status no longer
    // begins with "Done", but the tile is still expected to be a checkmark.
    model.setIsUndoAvailable(false);
    model.setStatus(QStringLiteral("Undone — moved files"));
    model.setUndoStatus(QStringLiteral("success"));
    EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("resultUndone")) != nullptr; }));
    EXPECT_FALSE(find(QStringLiteral("resultUndo")));
    EXPECT_EQ(tile().first, QStringLiteral("checkmark"));

    // Files the output names, three rows and the count of the rest.
    QTemporaryDir dir;
    QStringList paths;
    // Opening for writing creates each file, so the output names files that really exist. The
    // temporary folder removes them when the test ends.
    for (int i = 0; i < 5; ++i) {
        const QString path = dir.filePath(QStringLiteral("report-%1.pdf").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        paths << path;
    }
    model.setCommandOutput(paths.join(QLatin1Char('\n')));
    EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("resultFiles")) != nullptr; }));
    // Rows are numbered from 0, so foundFile_2 is the third and last. Of the five files two are
    // left over, which is why moreFiles must appear.
    EXPECT_TRUE(find(QStringLiteral("foundFile_2")));
    EXPECT_FALSE(find(QStringLiteral("foundFile_3")));
    EXPECT_TRUE(find(QStringLiteral("moreFiles")));
    EXPECT_EQ(viewMessages(), QStringList());
}

TEST_F(NotchIslandViewsTest, EveryCardLoadsAndShowsItsFigures)
{
    controller->runTool(NotchTool::slow);
    ASSERT_TRUE(shows(QStringLiteral("NotchCardContent.qml")));
    EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("cardLoading")) != nullptr; }));
    EXPECT_EQ(text(QStringLiteral("activityLine")), QStringLiteral("Checking what your computer is busy with…"));

    MacLoad load;
    load.cpuPercent = 82;
    load.memoryPercent = 47;
    // Firefox comes first with 61.6 and Builder second with 150. The verdict is expected to name
    // Firefox, the first in the list, although Builder's figure is higher.
    load.topApps = {{11, QStringLiteral("Firefox"), 61.6, 900}, {12, QStringLiteral("Builder"), 150, 200}};
    controller->state().setCard(NotchCard::slow(load));
    EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("quit_12")) != nullptr; }));
    EXPECT_EQ(text(QStringLiteral("slowVerdict")), QStringLiteral("Firefox is working the processor hard."));
    QMetaObject::invokeMethod(find(QStringLiteral("quit_12")), "activated");
    // Once asked to quit, the row no longer offers its button. The size is asserted before the
    // request is read, since indexing an empty list would end the whole run and not just this
    // test.
    EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("quit_12")) == nullptr; }));
    ASSERT_EQ(quitter.requests.size(), 1);
    EXPECT_EQ(quitter.requests[0].pid, 12);
    // A busy machine whose load is not the listed app's own does not blame it.
    load.topApps = {{13, QStringLiteral("Toplevel"), 3.2, 40}};
    // The processor load is still 82; only the list has changed. So the milder verdict comes from
    // the top app's small share of 3.2, not from a quieter machine.
    controller->state().setCard(NotchCard::slow(load));
    EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("quit_13")) != nullptr; }));
    EXPECT_EQ(text(QStringLiteral("slowVerdict")), QStringLiteral("Busy, but not overloaded."));

    BatteryInfo info;
    info.charge = 64;
    info.maximumCapacity = 88;
    info.cycles = 311;
    controller->state().setCard(NotchCard::battery(info));
    EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("batteryVerdict")) != nullptr; }));
    // The charge is waited for and not read once, because the text may not have reached its final
    // figure when the card appears.
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("batteryCharge")) == QStringLiteral("64%"); }));
    EXPECT_FALSE(find(QStringLiteral("batteryError")));
    controller->state().setCard(NotchCard::battery(info, QStringLiteral("This computer doesn't have a battery.")));
    EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("batteryError")) != nullptr; }));
    EXPECT_FALSE(find(QStringLiteral("batteryVerdict"))) << "the error wins over the figures";

    controller->state().setCard(NotchCard::joke(JokeStage::telling()));
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem *close = find(QStringLiteral("jokeClose"));
        return close && close->property("symbol").toString() == QStringLiteral("stop.fill");
    }));
    // While the joke is being told the close button shows a stop symbol and there is no offer of
    // another one. That offer comes only with the landed stage below.
    EXPECT_FALSE(find(QStringLiteral("jokeAnother")));
    controller->state().setCard(NotchCard::joke(JokeStage::landed()));
    EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("jokeLanded")) != nullptr; }));
    EXPECT_TRUE(find(QStringLiteral("jokeAnother")));
    controller->state().setCard(NotchCard::joke(JokeStage::failed(QStringLiteral("Couldn't fetch a joke."))));
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("jokeFailed")) == QStringLiteral("Couldn't fetch a joke."); }));

    // The text and the colour are separate values that must agree: FF, 80 and 00 are 255, 128 and
    // 0.
    controller->state().setCard(NotchCard::color(QStringLiteral("#FF8000"), QColor(255, 128, 0)));
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("colourHex")) == QStringLiteral("#FF8000"); }));
    EXPECT_EQ(viewMessages(), QStringList());
}

// The load card's rows carry their applications' icons: the fixture
// application's own icon (found through its desktop entry and the icon
// theme of $XDG_DATA_DIRS), the generic one for a process no entry answers
// to, and none for a process that has ended.
TEST_F(NotchIslandViewsTest, TheLoadCardShowsEachApplicationsIcon)
{
    RunningAppFixture app(QStringLiteral(NOTCH_APP_FIXTURE_SHARE));
    ASSERT_GT(app.pid(), 0);
    // The real catalogue takes the place of the shared one for this test, so the icons go through
    // an actual lookup of desktop entries and running processes.
    platform::SharedOverride<platform::ApplicationCatalogue> catalogue{
        std::make_unique<platform::XdgApplicationCatalogue>()};
    QProcess stranger; // runs, but no entry names it
    stranger.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    ASSERT_TRUE(stranger.waitForStarted());
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted());
    // Read before the wait, because QProcess reports 0 as the id once its process has finished.
    // Waiting also reaps the process, so by then the id no longer stands for a running one.
    const qint32 endedPid = qint32(ended.processId());
    ASSERT_TRUE(ended.waitForFinished());

    const auto appPid = qint32(app.pid());
    const auto strangerPid = qint32(stranger.processId());
    MacLoad load;
    load.cpuPercent = 30;
    load.memoryPercent = 40;
    load.topApps = {{appPid, QStringLiteral("Sketchpad"), 40, 100},
                    {strangerPid, QStringLiteral("Sleeper"), 20, 50},
                    {endedPid, QStringLiteral("Gone"), 10, 20}};
    controller->runTool(NotchTool::slow);
    ASSERT_TRUE(shows(QStringLiteral("NotchCardContent.qml")));
    controller->state().setCard(NotchCard::slow(load));
    const auto icon = [&](qint32 pid) { return find(QStringLiteral("appIcon_%1").arg(pid)); };
    // The two icons that must appear are waited for first. Only then does the missing third one
    // mean anything; checked earlier, it could simply not have been drawn yet.
    ASSERT_TRUE(waitUntil([&] { return icon(appPid) && icon(strangerPid); }));
    for (const qint32 pid : {appPid, strangerPid}) {
        QQuickItem *row = find(QStringLiteral("appName_%1").arg(pid));
        ASSERT_TRUE(row);
        EXPECT_DOUBLE_EQ(icon(pid)->width(), 16);
        // The icon's 16 and a gap of 7 put the name at 23. A row without an icon must not keep
        // that space, hence the 0 expected for the ended process.
        EXPECT_DOUBLE_EQ(row->x(), 16 + 7) << "the name follows the icon";
    }
    EXPECT_FALSE(icon(endedPid)) << "an ended process has no icon";
    QQuickItem *gone = find(QStringLiteral("appName_%1").arg(endedPid));
    ASSERT_TRUE(gone);
    EXPECT_DOUBLE_EQ(gone->x(), 0) << "its row starts with the name";

    // What the rows show: the fixture's orange square, and a generic icon
    // that is not it. Offscreen there is no desktop platform to name the
    // icon theme and its folders: here they are the ones the X11 platform
    // names from $XDG_DATA_DIRS.
    if (QIcon::themeName().isEmpty()) {
        QIcon::setThemeSearchPaths({QStringLiteral(NOTCH_APP_FIXTURE_SHARE "/icons"), QStringLiteral("/usr/share/icons")});
        QIcon::setThemeName(QStringLiteral("hicolor"));
    }
    AppIconProvider provider;
    // Asks the provider directly with an id of the form "pid/name" and reads the middle pixel,
    // (16, 16) in a 32x32 image. A null image gives an invalid colour, so isValid() below tells
    // "no icon" from an icon of another colour.
    const auto pixel = [&](qint32 pid, const QString &name) {
        QSize size;
        const QImage image = provider.requestPixmap(QStringLiteral("%1/%2").arg(pid).arg(name), &size, QSize(32, 32))
                                 .toImage();
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    };
    EXPECT_EQ(pixel(appPid, QStringLiteral("Sketchpad")), RunningAppFixture::kColour);
    const QColor generic = pixel(strangerPid, QStringLiteral("Sleeper"));
    EXPECT_TRUE(generic.isValid());
    EXPECT_NE(generic, RunningAppFixture::kColour);
    stranger.kill();
    stranger.waitForFinished();
    EXPECT_EQ(viewMessages(), QStringList());
}

// The ring's arc starts at 12 o'clock and runs clockwise over its share;
// the rest of the ring is the track.
TEST(RingArcItemTest, TheArcRunsClockwiseFromTwelveOverItsShare)
{
    RingArcItem ring;
    ring.setSize(QSizeF(52, 52));
    ring.setTint(QColor(0, 200, 0));
    ring.setTrack(QColor(255, 0, 0));
    // Paints straight into a fresh transparent image, with no window or scene, so nothing from an
    // earlier share can remain in the picture.
    const auto drawn = [&](qreal share) {
        ring.setShare(share);
        QImage image(52, 52, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ring.paint(&painter);
        return image;
    };
    // Points on the ring's middle line (radius 23 around 26,26).
    const QPoint top(26, 3), right(49, 26), bottom(26, 49), left(3, 26);
    // The limits leave room for smoothed edges but refuse a blend. An even mix of the tint and the
    // track is about (127, 100, 0), which is neither green nor red here, so a point on a boundary
    // fails instead of passing by chance.
    const auto green = [](const QImage &image, QPoint at) { return image.pixelColor(at).green() > 150 && image.pixelColor(at).red() < 100; };
    const auto red = [](const QImage &image, QPoint at) { return image.pixelColor(at).red() > 150 && image.pixelColor(at).green() < 100; };

    const QImage none = drawn(0);
    for (const QPoint at : {top, right, bottom, left})
        EXPECT_TRUE(red(none, at)) << at.x() << "," << at.y();
    EXPECT_EQ(none.pixelColor(26, 26).alpha(), 0) << "the middle stays clear";

    const QImage half = drawn(0.5);
    // The offset of 16 each way is a diagonal of about 22.6, close to the middle line's radius of
    // 23. The top and bottom are not checked for a half ring: the arc begins and ends there, so
    // their colour is not clear-cut.
    EXPECT_TRUE(green(half, QPoint(26 + 16, 26 - 16))) << "one o'clock is on the arc";
    EXPECT_TRUE(green(half, right));
    EXPECT_TRUE(green(half, QPoint(26 + 16, 26 + 16)));
    EXPECT_TRUE(red(half, QPoint(26 - 16, 26 + 16))) << "seven o'clock is past the arc";
    EXPECT_TRUE(red(half, left));

    const QImage full = drawn(1.5); // held at a whole ring
    EXPECT_EQ(ring.share(), 1.0);
    for (const QPoint at : {top, right, bottom, left})
        EXPECT_TRUE(green(full, at)) << at.x() << "," << at.y();
}

TEST(CountUpCounterTest, CountsFromTheNumberOnDisplayOnTheClock)
{
    platform::SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
    auto &fake = static_cast<platform::FakeClock &>(*clock);
    // Time moves in steps of 25 ms, with the event loop run after each so that the counter can
    // react. 18 steps are 450 ms, half of the 0.9 s duration.
    const auto pass = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            fake.advance(25ms);
            QCoreApplication::processEvents();
        }
    };
    CountUpCounter counter;
    counter.setSuffix(QStringLiteral("%"));
    counter.setDuration(0.9);
    counter.setValue(64);
    counter.start();
    EXPECT_EQ(counter.text(), QStringLiteral("0%"));
    pass(18);
    // The count slows towards its end. Halfway through the time, 0.5 cubed = 0.125 of the way is
    // left, so it shows 64 - 8 = 56, where an even pace would show 32.
    EXPECT_EQ(counter.text(), QStringLiteral("56%"));
    pass(18);
    EXPECT_EQ(counter.text(), QStringLiteral("64%"));
    EXPECT_EQ(counter.shown(), 64);

    // A new target mid-count: the count goes on from the number on display.
    counter.setValue(0);
    // Setting a value is enough to start a new count; start() is not called again. Going down from
    // 64 to 0, an eighth is left at half time: 8.
    pass(18);
    EXPECT_EQ(counter.text(), QStringLiteral("8%"));
    counter.setValue(100);
    // One step is 25 of 900 ms. Starting from 8, the same curve covers about 8% of the 92 to go
    // and gives roughly 15. A count that began again at 0 would show about 8, and one that jumped
    // would show 100.
    pass(1);
    EXPECT_GT(counter.shown(), 8);
    EXPECT_LT(counter.shown(), 20);
    // 40 steps are 1000 ms, more than the duration, so the count must stop exactly on its target
    // and not run past it.
    pass(40);
    EXPECT_EQ(counter.shown(), 100);

    // Without a duration the target shows at once.
    CountUpCounter instant;
    // No time passes and no events are processed before the text is read, so the value has to be
    // there as soon as start() returns. With no suffix set, the text is the bare number.
    instant.setDuration(0);
    instant.setValue(37);
    instant.start();
    EXPECT_EQ(instant.text(), QStringLiteral("37"));
}

} // namespace
