// What a finished request shows in the compact panels, on the test desktop
// against the stand-in backend, typed and clicked as a user does:
// - the command window: the answer followed by the found files (three rows
//   and the hand-off for the others; a row opens its file through the
//   opener), or by the facts when no file is named;
// - the menu-bar popover: a request from its prompt bar turns the library
//   into the results side view (the steps while it runs, then the title and
//   the found files), and the view's Done brings the library back.
// Screenshots go to the build folder (screenshots/) for people to look at.

#include "PanelDriving.h"

#include "support/QmlViewTesting.h"
#include "tarnbolt/app/BubbleWindow.h"
#include "tarnbolt/command/ResultsSideSurface.h"
#include "tarnbolt/menubar/MenuBarPresenter.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/notch/views/NotchIslandPresenter.h"

#include "util/Shared.h"
#include "platform/opener/Opener.h"
#include "platform/settings/SettingsStore.h"
#include "platform/statusitem/StatusItem.h"
#include "platform/vision/ImageClassifier.h"
#include "tools/backend-standin/StandinServer.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::test;
using namespace tarnbolt::standin;
using namespace std::chrono_literals;

namespace {

Json finish(const char *session, const QString &summary, const QString &details)
{
    return Json{{"sessionId", session},
                {"step",
                 {{"type", "final"},
                  {"name", "finish"},
                  {"args", {{"summary", summary.toStdString()}, {"details", details.toStdString()}}}}}};
}

Json listHome(const char *session)
{
    return Json{{"sessionId", session},
                {"step", {{"type", "tools"}, {"calls", Json::array({{{"id", "c1"}, {"name", "list_directory"}, {"args", {{"path", "~"}}}}})}}}};
}

// The agent's shell step: `command`, with the line that undoes it.
Json commandStep(const char *session, const QString &command, const QString &undo,
                 const QString &description = QStringLiteral("Making a folder"))
{
    const Json call{{"id", "c1"},
                    {"name", "run_command"},
                    {"args", {{"command", command.toStdString()}, {"description", description.toStdString()}, {"undo", undo.toStdString()}}}};
    return Json{{"sessionId", session}, {"step", {{"type", "tools"}, {"calls", Json::array({call})}}}};
}

// The agent's picture step: organise the pictures in `folder`.
Json organiseStep(const char *session, const QString &folder)
{
    return Json{{"sessionId", session},
                {"step",
                 {{"type", "final"},
                  {"name", "scan_images"},
                  {"args", {{"path", folder.toStdString()}, {"organize", true}, {"description", "Sorting pictures"}}}}}};
}

QQuickItem *shownIn(QQuickItem *root, const char *name)
{
    return root ? findItem(root, QString::fromLatin1(name), Visibility::visibleOnly) : nullptr;
}

// The hub on the real clock (the command window focuses its field after a
// delay the fake clock of the stand-in services would hold back).
class ResultsInPanels : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pointer.connected());
        ASSERT_TRUE(keyboard.connected());
        ASSERT_TRUE(server.listenInBackground());
        m_previousBaseUrl = qgetenv("TARNBOLT_BASE_URL");
        qputenv("TARNBOLT_BASE_URL", server.baseUrl().toUtf8());
        tray.setVisible(true);
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
        hub->setStatusButton(&tray);
    }
    void TearDown() override
    {
        hub.reset();
        qputenv("TARNBOLT_BASE_URL", m_previousBaseUrl);
    }

    // Five files the answer names, one per line.
    QStringList makeFiles()
    {
        QStringList paths;
        for (const char *name : {"budget.ods", "holiday.txt", "letter.odt", "notes.md", "plan.txt"}) {
            const QString path = home.filePath(QString::fromLatin1(name));
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("text\n");
            paths.append(path);
        }
        return paths;
    }

    // The user clicks into the open popover's prompt bar and types `text`.
    void typeIntoPopover(KeyablePanel &panel, const QString &text)
    {
        QQuickItem *field = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (field = visibleItem(panel, "promptField")) != nullptr; }));
        settleWhere(*field);
        clickItem(pointer, *field);
        ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); })) << "the prompt bar never took the focus";
        typeRequest(keyboard, text);
    }

    platform::FakeOpener &opener() { return static_cast<platform::FakeOpener &>(*openerOverride); }

    void shoot(QQuickWindow &window, const char *name)
    {
        waitUntil([] { return false; }, 400ms);
        EXPECT_FALSE(saveScreenshot(window.grabWindow(), QStringLiteral(TARNBOLT_SCREENSHOT_DIR), QLatin1String(name))
                         .isEmpty());
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<platform::Opener> openerOverride{std::make_unique<platform::FakeOpener>()};
    platform::FakeGlobalHotKeys hotKeys;
    platform::FakeStatusItem tray;
    XTestPointer pointer;
    XTestKeyboard keyboard;
    StandinServer server;
    QTemporaryDir home;
    std::unique_ptr<BubbleController> hub;

private:
    QByteArray m_previousBaseUrl;
};

TEST_F(ResultsInPanels, TheCommandWindowFollowsTheAnswerWithItsFilesOrElseItsFacts)
{
    const QStringList files = makeFiles();
    server.addStep(Step::on("/v1/agent").kind("start").answer(
        Reply::json(finish("f1", QStringLiteral("Found 5 files."), QStringLiteral("Files:\n") + files.join(u'\n')))));
    KeyablePanel *opened = nullptr;
    ASSERT_NO_FATAL_FAILURE(opened = openCommandWindow(*hub, hotKeys));
    KeyablePanel &window = *opened;
    typeRequest(keyboard, QStringLiteral("find my files"));
    ASSERT_TRUE(waitUntil([&] { return hub->model().status() == QStringLiteral("Done — Found 5 files."); }))
        << hub->model().status().toStdString();

    // The answer, then three rows and the hand-off for the other two.
    QQuickItem *answer = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (answer = visibleItem(window, "answerText")) != nullptr; }));
    EXPECT_EQ(answer->property("text").toString(), QStringLiteral("Found 5 files."));
    QQuickItem *list = visibleItem(window, "foundFilesBlock");
    ASSERT_NE(list, nullptr) << "the answer shows no found files";
    // The column places its rows when it is next polished: on a slow machine
    // that comes after both are shown.
    EXPECT_TRUE(waitUntil([&] { return list->mapToScene({0, 0}).y() > answer->mapToScene({0, 0}).y(); }))
        << "the files stand above the answer";
    for (int row = 0; row < 3; ++row)
        EXPECT_NE(shownIn(list, QStringLiteral("foundFile_%1").arg(row).toLatin1().constData()), nullptr) << row;
    EXPECT_EQ(shownIn(list, "foundFile_3"), nullptr);
    EXPECT_NE(shownIn(list, "moreFiles"), nullptr);
    EXPECT_EQ(list->property("hidden").toInt(), 2);
    EXPECT_EQ(visibleItem(window, "answerFactsBlock"), nullptr);
    // The window grew to hold them.
    EXPECT_TRUE(waitUntil([&] { return list->mapToScene({0, list->height()}).y() <= window.height(); }))
        << list->mapToScene({0, list->height()}).y() << " below " << window.height();
    shoot(window, "command-window-found-files");

    // A click on the second row opens that file with the desktop's application.
    QQuickItem *second = shownIn(shownIn(list, "foundFile_1"), "openArea");
    ASSERT_NE(second, nullptr);
    settleWhere(*second);
    clickItem(pointer, *second);
    ASSERT_TRUE(waitUntil([&] { return !opener().opened.isEmpty(); })) << "the row opened nothing";
    EXPECT_EQ(opener().opened, QList<QUrl>{QUrl::fromLocalFile(files[1])});

    // An answer with facts and no file: the first six facts follow it.
    QStringList facts;
    for (int i = 1; i <= 8; ++i)
        facts.append(QStringLiteral("Fact%1: value %1").arg(i));
    server.addStep(Step::on("/v1/agent").kind("start").answer(
        Reply::json(finish("f2", QStringLiteral("Your battery is fine."), facts.join(u'\n')))));
    QQuickItem *field = visibleItem(window, "promptField");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    typeRequest(keyboard, QStringLiteral("how is my battery"));
    ASSERT_TRUE(waitUntil([&] { return hub->model().status() == QStringLiteral("Done — Your battery is fine."); }))
        << hub->model().status().toStdString();
    QQuickItem *factsList = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (factsList = visibleItem(window, "answerFactsBlock")) != nullptr; }))
        << "the answer shows no facts";
    EXPECT_EQ(visibleItem(window, "answerText")->property("text").toString(), QStringLiteral("Your battery is fine."));
    EXPECT_EQ(visibleItem(window, "foundFilesBlock"), nullptr);
    for (int fact = 0; fact < 6; ++fact)
        EXPECT_NE(shownIn(factsList, QStringLiteral("fact_%1").arg(fact).toLatin1().constData()), nullptr) << fact;
    EXPECT_EQ(shownIn(factsList, "fact_6"), nullptr);
    shoot(window, "command-window-facts");
}

TEST_F(ResultsInPanels, TheFilesHandOffOpensThePromptPanel)
{
    const QStringList files = makeFiles();
    server.addStep(Step::on("/v1/agent").kind("start").answer(
        Reply::json(finish("h1", QStringLiteral("Found 5 files."), files.join(u'\n')))));
    KeyablePanel *opened = nullptr;
    ASSERT_NO_FATAL_FAILURE(opened = openCommandWindow(*hub, hotKeys));
    KeyablePanel &window = *opened;
    typeRequest(keyboard, QStringLiteral("find my files"));
    QQuickItem *more = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (more = visibleItem(window, "moreFiles")) != nullptr; }));
    settleWhere(*more);
    clickItem(pointer, *more);
    EXPECT_TRUE(waitUntil([&] { return hub->isPromptPanelVisible() && !hub->isCommandWindowVisible(); }));
}

TEST_F(ResultsInPanels, ThePopoversTaskCardIsTheResultsSideViewAndItsDoneBringsTheLibraryBack)
{
    const QStringList files = makeFiles();
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(listHome("p1"))));
    server.addStep(Step::on("/v1/agent").kind("send").answer(
        Reply::json(finish("p1", QStringLiteral("Found 5 files."), files.join(u'\n'))).held()));

    // The fake tray does not say where its icon is: the popover opens at the pointer.
    pointer.moveTo(1500, 40);
    ASSERT_TRUE(waitUntil([] { return QCursor::pos() == QPoint(1500, 40); }));
    hub->showMenuBarPanel();
    ASSERT_TRUE(waitUntil([&] { return hub->isMenuBarPanelVisible() && hub->menuBarPanel()->isExposed(); }));
    KeyablePanel &panel = *hub->menuBarPanel();
    QQuickItem *root = panel.rootObject();
    ASSERT_NE(visibleItem(panel, "library"), nullptr);
    EXPECT_EQ(visibleItem(panel, "taskCard"), nullptr);

    // The user clicks into the prompt bar and types.
    ASSERT_NO_FATAL_FAILURE(typeIntoPopover(panel, QStringLiteral("find my files")));

    // While it runs: the side view with its steps in place of the library,
    // titled with the request.
    QQuickItem *card = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (card = visibleItem(panel, "taskCard")) != nullptr; }));
    EXPECT_EQ(visibleItem(panel, "library"), nullptr);
    QQuickItem *title = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        title = shownIn(card, "resultTitle");
        return title && title->property("text").toString() == QStringLiteral("find my files");
    })) << (title ? title->property("text").toString().toStdString() : "no title");
    // Its steps show once the first one runs.
    EXPECT_TRUE(waitUntil([&] { return shownIn(card, "agentActivity") != nullptr; }));
    EXPECT_EQ(shownIn(card, "statusBadge")->property("kind").toString(), QStringLiteral("working"));
    shoot(panel, "popover-task-card-running");

    // Finished: its title, the request, the found files and the footer.
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return hub->model().status() == QStringLiteral("Done — Found 5 files."); }))
        << hub->model().status().toStdString();
    EXPECT_TRUE(hub->isMenuBarPanelVisible());
    ASSERT_TRUE(waitUntil([&] {
        return shownIn(card, "statusBadge")->property("kind").toString() == QStringLiteral("success");
    }));
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("find my files"));
    EXPECT_EQ(shownIn(card, "resultSubtitle")->property("text").toString(), QStringLiteral("Completed"));
    EXPECT_NE(shownIn(card, "foundFile_0"), nullptr) << "the card shows no found files";
    // The card is 340 high inside its frame; the popover holds all of it.
    EXPECT_EQ(shownIn(card, "taskCardResults")->height(), 340);
    EXPECT_TRUE(waitUntil([&] { return panel.height() == qRound(root->implicitHeight()); }));
    shoot(panel, "popover-task-card-done");

    // Closed and opened again, the finished card stays.
    hub->closeMenuBarPanel();
    hub->showMenuBarPanel();
    ASSERT_TRUE(waitUntil([&] { return hub->isMenuBarPanelVisible() && panel.isExposed(); }));
    ASSERT_NE(visibleItem(panel, "taskCard"), nullptr);

    // Done: the library comes back.
    QQuickItem *done = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (done = shownIn(visibleItem(panel, "taskCard"), "doneButton")) != nullptr; }));
    settleWhere(*done);
    clickItem(pointer, *done);
    EXPECT_TRUE(waitUntil([&] { return visibleItem(panel, "library") != nullptr; })) << "the library never came back";
    EXPECT_EQ(visibleItem(panel, "taskCard"), nullptr);
    EXPECT_FALSE(hub->model().showResults());
    EXPECT_TRUE(hub->isMenuBarPanelVisible());
    shoot(panel, "popover-library-after-done");
}

// Stop in the popover's card while a request runs (its close would change
// nothing then, so Stop stands in its place); then a scan of a missing folder
// in the command window: every view names the outcome from the one table,
// with the request as the title.
TEST_F(ResultsInPanels, ThePopoversCardStopsTheRequestAndAMissingFolderShowsAsFailed)
{
    TarnboltModel &model = hub->model();
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(listHome("q1"))));
    server.addStep(Step::on("/v1/agent").kind("send").answer(
        Reply::json(finish("q1", QStringLiteral("Found nothing."), QString())).held()));
    pointer.moveTo(1500, 40);
    ASSERT_TRUE(waitUntil([] { return QCursor::pos() == QPoint(1500, 40); }));
    hub->showMenuBarPanel();
    ASSERT_TRUE(waitUntil([&] { return hub->isMenuBarPanelVisible() && hub->menuBarPanel()->isExposed(); }));
    KeyablePanel &panel = *hub->menuBarPanel();
    ASSERT_NO_FATAL_FAILURE(typeIntoPopover(panel, QStringLiteral("find my files")));

    QQuickItem *card = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (card = visibleItem(panel, "taskCard")) != nullptr && model.isWorking(); }));
    QQuickItem *stop = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (stop = shownIn(card, "stopButton")) != nullptr; })) << "the card has no Stop";
    EXPECT_EQ(shownIn(card, "closeButton"), nullptr) << "the card's close shows while the request runs";
    shoot(panel, "popover-task-card-stop");
    settleWhere(*stop);
    clickItem(pointer, *stop);
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); })) << "the click never reached Stop";
    EXPECT_EQ(model.status(), QStringLiteral("Stopped"));
    ASSERT_TRUE(waitUntil([&] {
        return shownIn(card, "statusBadge")->property("kind").toString() == QStringLiteral("stopped");
    }));
    EXPECT_EQ(shownIn(card, "resultTitle")->property("text").toString(), QStringLiteral("find my files"));
    EXPECT_EQ(shownIn(card, "stopButton"), nullptr);
    EXPECT_NE(shownIn(card, "closeButton"), nullptr);
    shoot(panel, "popover-task-card-stopped");
    server.releaseHeld();
    hub->closeMenuBarPanel();

    // A picture step on a folder that is not there: FAILED, with the request
    // as the title and the hint for a missing folder.
    const QString missing = home.filePath(QStringLiteral("Gone"));
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(
        Json{{"sessionId", "q2"},
             {"step",
              {{"type", "final"},
               {"name", "scan_images"},
               {"args", {{"path", missing.toStdString()}, {"organize", true}, {"description", "Sorting pictures"}}}}}})));
    KeyablePanel *opened = nullptr;
    ASSERT_NO_FATAL_FAILURE(opened = test::openCommandWindow(*hub, hotKeys));
    KeyablePanel &window = *opened;
    model.setPrompt(QString());
    typeRequest(keyboard, QStringLiteral("sort the pictures in gone"));
    ASSERT_TRUE(waitUntil([&] { return model.status().startsWith(QStringLiteral("Directory not found")); }))
        << model.status().toStdString();
    QQuickItem *pill = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pill = visibleItem(window, "statusPill");
        return pill && pill->property("text").toString() == QStringLiteral("FAILED");
    })) << (pill ? pill->property("text").toString().toStdString() : "no pill");
    QQuickItem *title = visibleItem(window, "resultTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("sort the pictures in gone"));
    QQuickItem *hint = visibleItem(window, "errorSuggestion");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->property("text").toString(), QStringLiteral("Check that the target file or folder still exists."));
    shoot(window, "command-window-missing-folder");
}

} // namespace

// Cancel, Undo and Stop through the views, read as the user sees them: a
// step cancelled on its card is grey "CANCELLED" with "Cancelled — nothing
// was moved" (never a success); an undo waiting on its card is "WAITING";
// a finished undo says "Undone: <what>" in the command window, the popover's
// card and the island; a stopped request keeps its text in the field,
// selected, so the next request typed replaces it.
class Outcomes : public ResultsInPanels {
protected:
    platform::SharedOverride<platform::ImageClassifier> classifier{std::make_unique<platform::FakeImageClassifier>()};

    // Two pictures the fake classifier sorts into Animals and Food.
    QString pictures()
    {
        static_cast<platform::FakeImageClassifier &>(*classifier).answer =
            [](const QString &path) -> std::optional<QList<platform::ImageObservation>> {
            if (path.endsWith(QLatin1String("dog.jpg")))
                return QList<platform::ImageObservation>{{QStringLiteral("dog"), 0.9f, true}};
            return QList<platform::ImageObservation>{{QStringLiteral("food"), 0.9f, true}};
        };
        const QString folder = home.filePath(QStringLiteral("Pictures"));
        QDir().mkpath(folder);
        for (const char *name : {"dog.jpg", "meal.jpg"}) {
            QFile file(folder + u'/' + QLatin1String(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name);
        }
        return folder;
    }

    QString textOf(QQuickWindow &window, const char *name)
    {
        QQuickItem *item = visibleItem(window, name);
        return item ? item->property("text").toString() : QStringLiteral("<%1 not shown>").arg(QLatin1String(name));
    }

    // The command window's pill reads `badge`.
    void expectPill(QQuickWindow &window, const QString &badge)
    {
        EXPECT_TRUE(waitUntil([&] { return textOf(window, "statusPill") == badge; }))
            << textOf(window, "statusPill").toStdString() << " instead of " << badge.toStdString();
    }

    // The popover opened from the tray (at the pointer, which stands in for
    // the icon); false when it never showed.
    bool openPopover()
    {
        pointer.moveTo(1500, 40);
        waitUntil([] { return QCursor::pos() == QPoint(1500, 40); });
        hub->showMenuBarPanel();
        return waitUntil([&] { return hub->isMenuBarPanelVisible() && hub->menuBarPanel()->isExposed(); });
    }

    // The popover opened: its task card, once shown.
    QQuickItem *openPopoversCard()
    {
        QQuickItem *card = nullptr;
        EXPECT_TRUE(openPopover() && waitUntil([&] { return (card = visibleItem(*hub->menuBarPanel(), "taskCard")) != nullptr; }))
            << "the popover shows no card";
        return card;
    }

    // The bubble clicked: the prompt panel opens with the result card
    // beside it; the card's window, once shown.
    KeyablePanel *openResultCard()
    {
        hub->showBubbleIfWanted();
        BubbleWindow &bubble = hub->bubble();
        if (!waitUntil([&] { return bubble.isExposed(); }))
            return nullptr;
        const QPoint centre = bubble.geometry().center();
        pointer.click(centre.x(), centre.y());
        Surface *side = hub->surface(ResultsSideSurface::kName);
        if (!side || !waitUntil([&] { return hub->isPromptPanelVisible() && side->panel() && side->panel()->isExposed(); }))
            return nullptr;
        return side->panel();
    }

    // The badge's kind and the title in a results side view (the card).
    static QString badgeOf(QQuickItem *card)
    {
        QQuickItem *badge = card ? shownIn(card, "statusBadge") : nullptr;
        return badge ? badge->property("kind").toString() : QStringLiteral("<no badge>");
    }
};

TEST_F(Outcomes, CancelUndoAndStopShowTheirBadgeAndWordsInEveryView)
{
    TarnboltModel &model = hub->model();
    const QString folder = pictures();

    // Cancel on the card: nothing moves; grey CANCELLED, the request as the
    // title and the words under it.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(organiseStep("c1", folder))));
    KeyablePanel *opened = nullptr;
    ASSERT_NO_FATAL_FAILURE(opened = openCommandWindow(*hub, hotKeys));
    KeyablePanel &window = *opened;
    typeRequest(keyboard, QStringLiteral("sort my pictures"));
    ASSERT_NO_FATAL_FAILURE(answerCard(pointer, model, window, "cancelButton", 30s));
    ASSERT_TRUE(waitUntil([&] { return model.status() == QStringLiteral("Cancelled — nothing was moved"); }))
        << model.status().toStdString();
    expectPill(window, QStringLiteral("CANCELLED"));
    EXPECT_EQ(textOf(window, "answerText"), QStringLiteral("Cancelled — nothing was moved"));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/dog.jpg")));
    NotchIslandPresenter island(model);
    EXPECT_TRUE(island.resultCancelled());
    EXPECT_EQ(island.resultSymbol(), QStringLiteral("minus"));
    EXPECT_EQ(island.summary(), QStringLiteral("Cancelled — nothing was moved"));
    shoot(window, "outcome-cancelled");

    // Allowed, then undone from the command window: "Undone: Sorting
    // pictures" there, on the popover's card and on the island.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(organiseStep("c2", folder))));
    model.setPrompt(QString());
    typeRequest(keyboard, QStringLiteral("sort my pictures"));
    ASSERT_NO_FATAL_FAILURE(answerCard(pointer, model, window, "allowButton", 30s));
    ASSERT_TRUE(waitUntil([&] { return model.status() == QStringLiteral("Done — Sorting pictures"); }))
        << model.status().toStdString();
    expectPill(window, QStringLiteral("DONE"));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/dog.jpg")));
    ASSERT_NO_FATAL_FAILURE(clickUndo(pointer, model, window));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/dog.jpg")));
    expectPill(window, QStringLiteral("DONE"));
    EXPECT_TRUE(waitUntil([&] { return textOf(window, "answerText") == QStringLiteral("Undone: Sorting pictures"); }))
        << textOf(window, "answerText").toStdString();
    EXPECT_EQ(island.summary(), QStringLiteral("Undone: Sorting pictures"));
    EXPECT_TRUE(island.showsUndone());
    shoot(window, "outcome-undone");

    // An undo waiting on its card: WAITING in the command window, the
    // card's badge in the popover; declined, then allowed.
    const QString made = home.filePath(QStringLiteral("made by the agent"));
    const QString undoLine = QStringLiteral("rm -rf '%1'").arg(made);
    server.addStep(Step::on("/v1/agent").kind("start").answer(
        Reply::json(commandStep("c3", QStringLiteral("mkdir '%1'").arg(made), undoLine))));
    server.addStep(Step::on("/v1/agent").kind("send").answer(Reply::json(finish("c3", QStringLiteral("Made it"), QString()))));
    model.setPrompt(QString());
    typeRequest(keyboard, QStringLiteral("make a folder"));
    ASSERT_TRUE(waitUntil([&] { return model.status() == QStringLiteral("Done — Made it") && model.isUndoAvailable(); }))
        << model.status().toStdString();
    QQuickItem *undo = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (undo = visibleItem(window, "undoButton")) != nullptr; }));
    settleWhere(*undo);
    clickItem(pointer, *undo);
    ASSERT_TRUE(waitUntil([&] { return model.pendingConfirmation().has_value(); }, 30s)) << model.status().toStdString();
    expectPill(window, QStringLiteral("WAITING"));
    shoot(window, "outcome-undo-waiting");
    ASSERT_NO_FATAL_FAILURE(answerCard(pointer, model, window, "cancelButton", 10s));
    ASSERT_TRUE(waitUntil([&] { return model.undoStatus().has_value(); }, 30s));
    EXPECT_TRUE(QFileInfo(made).isDir());
    ASSERT_TRUE(waitUntil([&] { return (undo = visibleItem(window, "undoButton")) != nullptr; }));
    settleWhere(*undo);
    clickItem(pointer, *undo);
    ASSERT_NO_FATAL_FAILURE(answerCard(pointer, model, window, "allowButton", 30s));
    ASSERT_TRUE(waitUntil([&] { return model.undoStatus() == QStringLiteral("success"); }, 30s))
        << model.status().toStdString();
    EXPECT_FALSE(QFileInfo::exists(made));
    EXPECT_TRUE(waitUntil([&] { return textOf(window, "answerText") == QStringLiteral("Undone: Making a folder"); }))
        << textOf(window, "answerText").toStdString();
    hub->closeCommandWindow();
    pointer.moveTo(1500, 40);
    hub->showMenuBarPanel();
    ASSERT_TRUE(waitUntil([&] { return hub->isMenuBarPanelVisible() && hub->menuBarPanel()->isExposed(); }));
    KeyablePanel &popover = *hub->menuBarPanel();
    QQuickItem *card = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (card = visibleItem(popover, "taskCard")) != nullptr; }));
    QQuickItem *words = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (words = shownIn(card, "summaryText")) != nullptr; }));
    EXPECT_EQ(words->property("text").toString(), QStringLiteral("Undone: Making a folder"));
    EXPECT_EQ(shownIn(card, "statusBadge")->property("kind").toString(), QStringLiteral("success"));
    shoot(popover, "outcome-undone-popover");
    hub->closeMenuBarPanel();

    // Stop: STOPPED stays; the request's text stays in the field, selected,
    // and the next request typed replaces it.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(listHome("c4"))));
    server.addStep(Step::on("/v1/agent").kind("send").answer(
        Reply::json(finish("c4", QStringLiteral("Found nothing."), QString())).held()));
    ASSERT_NO_FATAL_FAILURE(opened = openCommandWindow(*hub, hotKeys));
    model.setPrompt(QString());
    typeRequest(keyboard, QStringLiteral("fill this form"));
    ASSERT_TRUE(waitUntil([&] { return model.isWorking(); }));
    QQuickItem *stop = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (stop = visibleItem(window, "stopButton")) != nullptr; }));
    settleWhere(*stop);
    clickItem(pointer, *stop);
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); })) << "the click never reached Stop";
    expectPill(window, QStringLiteral("STOPPED"));
    server.releaseHeld();
    QQuickItem *field = visibleItem(window, "promptField");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(model.promptKept());
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("fill this form"));
    EXPECT_TRUE(waitUntil([&] { return field->property("selectedText").toString() == QStringLiteral("fill this form"); }))
        << "the kept text is not selected: " << field->property("selectedText").toString().toStdString();
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    shoot(window, "outcome-stopped-kept-text");
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(finish("c5", QStringLiteral("Filled."), QString()))));
    typeRequest(keyboard, QStringLiteral("fill this form"));
    ASSERT_TRUE(waitUntil([&] { return model.status() == QStringLiteral("Done — Filled."); })) << model.status().toStdString();
    EXPECT_EQ(model.lastRequest(), QStringLiteral("fill this form"));
}

// Every outcome keeps its badge once the windows open again: made in the
// command window, then Esc and the hot key; then the popover's card and the
// result card beside the prompt panel (opened from the bubble) say the same.
// Done with an answer that has details (the grey "STATUS" a reopened window
// showed), a failure, Cancel on the card, Stop and a finished undo.
TEST_F(Outcomes, EveryOutcomeKeepsItsBadgeWhenTheWindowsOpenAgain)
{
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    TarnboltModel &model = hub->model();
    const QString folder = pictures();
    KeyablePanel *opened = nullptr;
    ASSERT_NO_FATAL_FAILURE(opened = openCommandWindow(*hub, hotKeys));
    KeyablePanel *window = opened;
    // Types a request into the command window, open with its field focused.
    const auto type = [&](const char *request) {
        model.setPrompt(QString());
        typeRequest(keyboard, QString::fromLatin1(request));
    };
    struct Case {
        const char *name;
        std::function<void()> make; // ends with the outcome in the model
        QString pill;               // the command window's badge
        QString kind;               // the cards' badge
        QString title;              // the cards' title
    };
    const QList<Case> cases{
        {"done",
         [&] {
             server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(
                 finish("o1", QStringLiteral("Listed it."), QStringLiteral("Applications\nDocuments\nMusic")))));
             type("list my home");
             ASSERT_TRUE(waitUntil([&] { return model.status() == QStringLiteral("Done — Listed it."); }))
                 << model.status().toStdString();
         },
         QStringLiteral("DONE"), QStringLiteral("success"), QStringLiteral("list my home")},
        {"failed",
         [&] {
             server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::error(400, QStringLiteral("The folder is locked."))));
             type("open the locked folder");
             ASSERT_TRUE(waitUntil([&] { return model.status().startsWith(QStringLiteral("Failed")); }))
                 << model.status().toStdString();
         },
         QStringLiteral("FAILED"), QStringLiteral("failed"), QStringLiteral("open the locked folder")},
        {"cancelled",
         [&] {
             server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(organiseStep("o3", folder))));
             type("sort my pictures");
             ASSERT_NO_FATAL_FAILURE(answerCard(pointer, model, *window, "cancelButton", 30s));
             ASSERT_TRUE(waitUntil([&] { return model.status() == QStringLiteral("Cancelled — nothing was moved"); }))
                 << model.status().toStdString();
         },
         QStringLiteral("CANCELLED"), QStringLiteral("cancelled"), QStringLiteral("sort my pictures")},
        {"stopped",
         [&] {
             server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(listHome("o4"))));
             server.addStep(Step::on("/v1/agent").kind("send").answer(
                 Reply::json(finish("o4", QStringLiteral("Found nothing."), QString())).held()));
             type("find my notes");
             QQuickItem *stop = nullptr;
             ASSERT_TRUE(waitUntil([&] { return model.isWorking() && (stop = visibleItem(*window, "stopButton")); }));
             settleWhere(*stop);
             clickItem(pointer, *stop);
             ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); })) << "the click never reached Stop";
             server.releaseHeld();
         },
         QStringLiteral("STOPPED"), QStringLiteral("stopped"), QStringLiteral("find my notes")},
        {"undone",
         [&] {
             server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(organiseStep("o5", folder))));
             type("sort my pictures");
             ASSERT_NO_FATAL_FAILURE(answerCard(pointer, model, *window, "allowButton", 30s));
             ASSERT_TRUE(waitUntil([&] { return model.status() == QStringLiteral("Done — Sorting pictures"); }))
                 << model.status().toStdString();
             ASSERT_NO_FATAL_FAILURE(clickUndo(pointer, model, *window));
         },
         QStringLiteral("DONE"), QStringLiteral("success"), QStringLiteral("Undone: Sorting pictures")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!hub->isCommandWindowVisible()) {
            ASSERT_NO_FATAL_FAILURE(window = openCommandWindow(*hub, hotKeys));
        }
        ASSERT_NO_FATAL_FAILURE(c.make());
        const QString status = model.status();
        expectPill(*window, c.pill);

        // Esc, then the hot key: the same badge, the same words.
        keyboard.chord({keysym::Escape});
        ASSERT_TRUE(waitUntil([&] { return !hub->isCommandWindowVisible(); })) << "Esc left the command window open";
        ASSERT_NO_FATAL_FAILURE(window = openCommandWindow(*hub, hotKeys));
        expectPill(*window, c.pill);
        EXPECT_EQ(model.status(), status);
        shoot(*window, (std::string("outcome-reopened-") + c.name).c_str());
        hub->closeCommandWindow();

        // The result card beside the prompt panel, opened from the bubble.
        KeyablePanel *side = openResultCard();
        ASSERT_NE(side, nullptr) << "no result card beside the prompt panel";
        EXPECT_TRUE(waitUntil([&] { return badgeOf(side->rootObject()) == c.kind; }))
            << badgeOf(side->rootObject()).toStdString() << " instead of " << c.kind.toStdString();
        EXPECT_EQ(textOf(*side, "resultTitle"), c.title);
        hub->dismissPromptPanel();
        ASSERT_TRUE(waitUntil([&] { return !hub->isPromptPanelVisible(); }));

        // The popover's card.
        QQuickItem *card = openPopoversCard();
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(waitUntil([&] { return badgeOf(card) == c.kind; }))
            << badgeOf(card).toStdString() << " instead of " << c.kind.toStdString();
        EXPECT_EQ(shownIn(card, "resultTitle")->property("text").toString(), c.title);
        EXPECT_EQ(model.status(), status) << "a window that opened changed the outcome";
        hub->closeMenuBarPanel();
        ASSERT_TRUE(waitUntil([&] { return !hub->isMenuBarPanelVisible(); }));
    }
}

// An undo that finds the user's newer file keeps it and fails, and says so:
// the popover's earlier request undone from its row, after the user wrote
// to the file the request had overwritten. Its card shows FAILED (no spinner,
// no green Done) with the file kept and why, and Retry; the command window
// says the same after the hot key, and so does the card once the popover
// opens again.
TEST_F(Outcomes, AFailedUndoOfAnEarlierRequestShowsFailedWithTheFileItKept)
{
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    TarnboltModel &model = hub->model();
    const QString notes = home.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's notes\n");
    }
    // The first request overwrites the notes (asked on the card with what
    // it does, then allowed); the second makes nothing to undo.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(commandStep(
        "u1", QStringLiteral("printf 'rewritten\\n' > '%1'").arg(notes), QStringLiteral("rm -f '%1'").arg(notes),
        QStringLiteral("Rewriting the notes")))));
    server.addStep(Step::on("/v1/agent").kind("send").answer(Reply::json(finish("u1", QStringLiteral("Rewrote them"), QString()))));
    ASSERT_TRUE(openPopover());
    KeyablePanel &panel = *hub->menuBarPanel();
    ASSERT_NO_FATAL_FAILURE(typeIntoPopover(panel, QStringLiteral("rewrite my notes")));
    QQuickItem *card = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (card = visibleItem(panel, "taskCard")) != nullptr; })) << "the popover shows no card";
    ASSERT_NO_FATAL_FAILURE(answerCard(pointer, model, panel, "allowButton", 30s));
    ASSERT_TRUE(waitUntil([&] { return model.status() == QStringLiteral("Done — Rewrote them"); }, 30s))
        << model.status().toStdString();
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(finish("u2", QStringLiteral("Hello."), QString()))));
    ASSERT_NO_FATAL_FAILURE(typeIntoPopover(panel, QStringLiteral("say hello")));
    ASSERT_TRUE(waitUntil([&] { return model.status() == QStringLiteral("Done — Hello."); }, 30s)) << model.status().toStdString();

    // The user writes to the notes again; then Undo on the first request's row.
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("a line the user added\n");
    }
    QQuickItem *undo = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *row = shownIn(visibleItem(panel, "earlierRequests"), "earlierRequest_0");
        return row && (undo = shownIn(row, "earlierUndoButton")) != nullptr;
    })) << "no Undo on the earlier request";
    settleWhere(*undo);
    clickItem(pointer, *undo);
    ASSERT_TRUE(waitUntil([&] { return model.undoStatus().has_value(); }, 30s)) << model.status().toStdString();
    EXPECT_EQ(model.undoStatus(), QStringLiteral("failed"));
    const QString words = QStringLiteral("Undo failed: Kept the newer %1: changed after the command ran").arg(notes);
    EXPECT_EQ(model.status(), words);
    QFile kept(notes);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "rewritten\na line the user added\n") << "the user's newer file was not kept";

    // The card: FAILED, the request as its title, the file kept and why;
    // Retry, and no green Done.
    const auto expectFailedCard = [&](QQuickItem *shown, const char *shot) {
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(waitUntil([&] { return badgeOf(shown) == QStringLiteral("failed"); })) << badgeOf(shown).toStdString();
        EXPECT_EQ(shownIn(shown, "resultTitle")->property("text").toString(), QStringLiteral("rewrite my notes"));
        QQuickItem *summary = shownIn(shown, "summaryText");
        EXPECT_TRUE(summary && summary->property("text").toString() == words)
            << (summary ? summary->property("text").toString().toStdString() : "no words");
        EXPECT_EQ(shownIn(shown, "doneButton"), nullptr) << "a green Done on a failure";
        QQuickItem *retry = shownIn(shown, "undoButton");
        EXPECT_TRUE(retry && retry->property("label").toString() == QStringLiteral("Retry"));
        shoot(panel, shot);
    };
    expectFailedCard(card, "outcome-undo-failed-popover");

    // The hot key's command window says the same.
    hub->closeMenuBarPanel();
    KeyablePanel *opened = nullptr;
    ASSERT_NO_FATAL_FAILURE(opened = openCommandWindow(*hub, hotKeys));
    expectPill(*opened, QStringLiteral("FAILED"));
    EXPECT_EQ(textOf(*opened, "answerText"), words);
    shoot(*opened, "outcome-undo-failed-command-window");
    keyboard.chord({keysym::Escape});
    ASSERT_TRUE(waitUntil([&] { return !hub->isCommandWindowVisible(); }));

    // And the popover's card when it opens again.
    expectFailedCard(openPopoversCard(), "outcome-undo-failed-popover-again");
    EXPECT_EQ(model.status(), words);
}

// Undo on an earlier request, from the popover: two requests made a file
// each; the first one's row under the card undoes the first alone (its
// deletion asked on the card), the card then shows it ("Undone: …", a DONE
// badge), and the second stays listed with its own Undo, its file there.
TEST_F(ResultsInPanels, TheEarlierRequestsUndoInThePopoverTakesBackThatRequestAlone)
{
    TarnboltModel &model = hub->model();
    const QString one = home.filePath(QStringLiteral("one.txt")), two = home.filePath(QStringLiteral("two.txt"));
    const auto makes = [&](const char *session, const QString &file, const QString &what) {
        server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(
            commandStep(session, QStringLiteral("touch '%1'").arg(file), QStringLiteral("rm -f '%1'").arg(file), what))));
        server.addStep(Step::on("/v1/agent").kind("send").answer(Reply::json(finish(session, QStringLiteral("Made it"), QString()))));
    };
    pointer.moveTo(1500, 40);
    ASSERT_TRUE(waitUntil([] { return QCursor::pos() == QPoint(1500, 40); }));
    hub->showMenuBarPanel();
    ASSERT_TRUE(waitUntil([&] { return hub->isMenuBarPanelVisible() && hub->menuBarPanel()->isExposed(); }));
    KeyablePanel &panel = *hub->menuBarPanel();
    EXPECT_EQ(visibleItem(panel, "earlierRequests"), nullptr) << "earlier requests before the first";

    makes("e1", one, QStringLiteral("Making file one"));
    ASSERT_NO_FATAL_FAILURE(typeIntoPopover(panel, QStringLiteral("make file one")));
    ASSERT_TRUE(waitUntil([&] { return model.status() == QStringLiteral("Done — Made it") && QFileInfo::exists(one); }, 30s))
        << model.status().toStdString();
    makes("e2", two, QStringLiteral("Making file two"));
    ASSERT_NO_FATAL_FAILURE(typeIntoPopover(panel, QStringLiteral("make file two")));
    ASSERT_TRUE(waitUntil([&] {
        return model.lastRequest() == QStringLiteral("make file two") && model.status() == QStringLiteral("Done — Made it")
            && QFileInfo::exists(two);
    }, 30s)) << model.status().toStdString();

    // The first request, listed under the card with its Undo.
    QQuickItem *earlier = nullptr, *row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        earlier = visibleItem(panel, "earlierRequests");
        row = shownIn(earlier, "earlierRequest_0");
        return row && !shownIn(earlier, "earlierRequest_1");
    })) << "no row of the earlier request";
    EXPECT_EQ(shownIn(row, "earlierRequestTitle")->property("text").toString(), QStringLiteral("make file one"));
    EXPECT_EQ(shownIn(row, "earlierRequestWords")->property("text").toString(), QStringLiteral("Making file one"));
    QQuickItem *undo = shownIn(row, "earlierUndoButton");
    ASSERT_NE(undo, nullptr);
    EXPECT_TRUE(waitUntil([&] { return panel.height() == qRound(panel.rootObject()->implicitHeight()); }));
    EXPECT_TRUE(QRectF(QPointF(), QSizeF(panel.size())).contains(undo->mapRectToScene(QRectF(0, 0, undo->width(), undo->height()))))
        << "the row's Undo is out of the popover";
    shoot(panel, "popover-earlier-request");
    settleWhere(*undo);
    clickItem(pointer, *undo);

    // Its deletion waits on the card for the OK, as the first's own Undo would.
    ASSERT_NO_FATAL_FAILURE(answerCard(pointer, model, panel, "allowButton", 30s, [&] {
        EXPECT_EQ(model.lastRequest(), QStringLiteral("make file one"));
        EXPECT_TRUE(QFileInfo::exists(one));
        shoot(panel, "popover-earlier-request-asks");
    }));

    // The first is undone and nothing of the second.
    ASSERT_TRUE(waitUntil([&] { return model.undoStatus() == QStringLiteral("success"); }, 30s)) << model.status().toStdString();
    EXPECT_FALSE(QFileInfo::exists(one));
    EXPECT_TRUE(QFileInfo::exists(two));
    QQuickItem *card = visibleItem(panel, "taskCard");
    ASSERT_NE(card, nullptr);
    QQuickItem *words = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        words = shownIn(card, "summaryText");
        return words && words->property("text").toString() == QStringLiteral("Undone: Making file one");
    })) << (words ? words->property("text").toString().toStdString() : "no words");
    EXPECT_EQ(shownIn(card, "resultTitle")->property("text").toString(), QStringLiteral("Undone: Making file one"));
    EXPECT_EQ(model.lastRequest(), QStringLiteral("make file one"));
    EXPECT_EQ(shownIn(card, "statusBadge")->property("kind").toString(), QStringLiteral("success"));

    // The second is an earlier request now, its Undo offered.
    ASSERT_TRUE(waitUntil([&] {
        row = shownIn(visibleItem(panel, "earlierRequests"), "earlierRequest_0");
        return row && shownIn(row, "earlierRequestTitle")->property("text").toString() == QStringLiteral("make file two");
    }));
    EXPECT_NE(shownIn(row, "earlierUndoButton"), nullptr);
    shoot(panel, "popover-earlier-request-undone");
}
