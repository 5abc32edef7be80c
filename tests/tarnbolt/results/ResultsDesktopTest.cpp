// The results views on the test desktop: found files open and reveal through
// the desktop's file manager (a fake one on the session bus records what it
// was asked), and screenshots of the side view and the activity view.

#include "ResultsViewFixture.h"

#include "platform/applications/XdgApplicationCatalogue.h"
#include "platform/opener/FakeFileManager.h"
#include "platform/opener/XdgOpener.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnbolt;

namespace {

// Runs the results views against a session bus and a fake file manager that records each request
// to show a file. The fixture builds an application catalogue on temporary folders and puts an
// opener using it in place for the test. Real files are then written, rows or a card made from
// their paths, and the views clicked. Requests arrive over the bus after the click returns, so the
// tests wait for them before comparing. The last test fills the model and takes screenshots
// instead.
class ResultsDesktop : public test::ResultsViewFixture {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so no test meets an empty
        // `opener`.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs the test desktop's session bus (tests/harness/with-desktop.sh)";
        // Folders under the temporary root and a fixed locale keep the machine's installed
        // programs and settings out of the result.
        platform::XdgFolders folders;
        folders.dataFolders = {root.filePath("data")};
        folders.configFolders = {root.filePath("config")};
        folders.locale = QStringLiteral("C");
        // Built first, because the opener gets a bare pointer to it while the fixture keeps
        // ownership.
        catalogue = std::make_unique<platform::XdgApplicationCatalogue>(folders);
        opener.emplace(std::make_unique<platform::XdgOpener>(catalogue.get()));
    }

    // Creates missing parent folders. An executable file gets a script that writes a ".ran" file
    // beside itself, so that running it by mistake leaves a trace a test can look for.
    QString file(const char *name, bool executable = false)
    {
        const QString path = root.filePath(QString::fromUtf8(name));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(executable ? "#!/bin/sh\ntouch \"$0.ran\"\n" : "some text\n");
        out.close();
        if (executable)
            out.setPermissions(out.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    QVariant actions() { return QVariant::fromValue<QObject *>(presenter.fileActions()); }

    // Does not wait for any effect; callers wait for the file manager's record.
    void click(QQuickItem *item)
    {
        ASSERT_TRUE(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    }

    // Members are destroyed in reverse order: the opener goes before the catalogue it points to,
    // and the folder goes last.
    QTemporaryDir root;
    std::unique_ptr<platform::XdgApplicationCatalogue> catalogue;
    std::optional<platform::SharedOverride<platform::Opener>> opener;
};

TEST_F(ResultsDesktop, AFoundFileIsRevealedAndAProgramIsNeverRun)
{
    platform::FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.isRegistered());
    const QString report = file("docs/report.txt");
    const QString script = file("docs/install.sh", true);

    // One bare path and one labelled path, so both ways of naming a file must give a row.
    const QVariantList rows = ResultRows::foundFiles(FoundFile::all(report + "\nInstaller: " + script));
    ASSERT_EQ(rows.size(), 2);
    QQuickItem *list = load("FoundFilesList.qml", {{"files", rows}, {"wide", true}, {"actions", actions()}}, {420, 200});
    ASSERT_TRUE(list);
    expectNoWarnings();

    // The reveal button shows the file selected in the file manager.
    click(find(find(list, "foundFile_0"), "revealButton"));
    const QString reportUri = QUrl::fromLocalFile(report).toString(QUrl::FullyEncoded);
    EXPECT_TRUE(test::waitUntil([&] { return !fileManager.shownItems.isEmpty(); }));
    // Exactly one request with one address, so a double reveal would fail as well.
    EXPECT_EQ(fileManager.shownItems, QList<QStringList>{{reportUri}});

    // A click on a program's row reveals it; it is never run.
    click(find(find(list, "foundFile_1"), "fileName"));
    const QString scriptUri = QUrl::fromLocalFile(script).toString(QUrl::FullyEncoded);
    EXPECT_TRUE(test::waitUntil([&] { return fileManager.shownItems.size() == 2; }));
    EXPECT_EQ(fileManager.shownItems.value(1), QStringList{scriptUri});
    // Waits up to 800 ms for the trace file and expects it not to appear. A single look right
    // after the click could come before a started script had written it.
    EXPECT_FALSE(test::waitUntil([&] { return QFileInfo::exists(script + ".ran"); }, std::chrono::milliseconds(800)));
}

TEST_F(ResultsDesktop, ABarNamingAFileRevealsIt)
{
    platform::FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.isRegistered());
    const QString big = file("big/video.mov");
    const QString json = QStringLiteral(R"({"type":"bar_list","unit":"GB","items":[{"label":"video","value":2,"path":"%1"},)"
                                        R"({"label":"gone","value":1,"path":"/no/such/file"}]})")
                             .arg(big);
    const QByteArray bytes = json.toUtf8();
    const std::optional<AgentCard> card = AgentCard::parse(JSONValue::decode(QByteArrayView(bytes)));
    ASSERT_TRUE(card);
    QQuickItem *view = load("AgentCardView.qml", {{"card", ResultRows::card(*card, 6)}, {"actions", actions()}}, {360, 60});
    ASSERT_TRUE(view);
    EXPECT_TRUE(shown(view, "revealGlass"));
    // The second bar names a file that does not exist, so it offers no reveal.
    EXPECT_FALSE(shown(find(view, "barRow_1"), "revealGlass"));
    // The bar without a file is clicked first. Had it sent a request, that would be in the record
    // ahead of the video's, and the comparison with a single entry would fail.
    click(find(view, "barRow_1"));
    click(find(view, "barRow_0"));
    EXPECT_TRUE(test::waitUntil([&] { return !fileManager.shownItems.isEmpty(); }));
    EXPECT_EQ(fileManager.shownItems, QList<QStringList>{{QUrl::fromLocalFile(big).toString(QUrl::FullyEncoded)}});
    expectNoWarnings();
}

TEST_F(ResultsDesktop, Screenshots)
{
    const QString shots = QStringLiteral(TARNBOLT_SCREENSHOT_DIR);
    const QString report = file("Documents/q3-report.pdf");
    const QString notes = file("Documents/notes.txt");

    // The side view with a finished request: summary, card, files and steps.
    QQuickItem *side = load("ResultsSideView.qml", {{"presenter", QVariant::fromValue<QObject *>(&presenter)}}, {340, 620});
    ASSERT_TRUE(side);
    model.setLastRequest("How full is my disk, and where are my reports?");
    model.setStatus("Done — Your disk is 72% full");
    model.setResultSummary("Your disk is 72% full. Apps and documents take most of it; here are the two reports I found.");
    model.setResultCard(AgentCard::parse(JSONValue::decode(QByteArrayView(
        R"({"type":"stacked_bar","title":"Disk use","unit":"GB","items":[{"label":"Apps","value":120},)"
        R"({"label":"Documents","value":88.5},{"label":"System","value":40},{"label":"Free","value":95}]})"))));
    // A labelled and a bulleted line, two forms in which file paths are recognised in a text.
    model.setCommandOutput("Report: " + report + "\n- " + notes);
    model.setAgentSteps({AgentStepLine("Checked the disk", "internaldrive", AgentStepLine::State::done),
                         AgentStepLine("Searched Documents", "magnifyingglass", AgentStepLine::State::done),
                         AgentStepLine("Read the sizes", "doc.text", AgentStepLine::State::failed)});
    model.setIsUndoAvailable(true);
    model.setLastCommandDescription("Moved 2 files");
    const QImage done = settle(900);
    EXPECT_FALSE(test::saveScreenshot(done, shots, "results-side-view").isEmpty());
    expectNoWarnings();

    // The activity view while a command waits for the user's OK.
    model.setResultCard(std::nullopt);
    model.setResultSummary(std::nullopt);
    model.setCommandOutput(QString());
    model.setIsWorking(true);
    model.setStatus("Running");
    model.setAgentSteps({AgentStepLine("Found 14 old logs", "doc.text", AgentStepLine::State::done),
                         AgentStepLine("Asked to delete them", "trash", AgentStepLine::State::running)});
    // The task stays pending while the picture is taken. The command is only text to display and
    // has several lines, to show how the view lays out a longer script.
    QCoro::Task<bool> asking = model.requestConfirmation(
        "Delete 14 log files in ~/Library/Logs",
        "find ~/Library/Logs -name '*.log' -mtime +30 -print0 |\n  xargs -0 rm -f\necho done\nls ~/Library/Logs\n"
        "du -sh ~/Library/Logs\necho 'all clean'",
        false);
    const QImage waiting = settle(400);
    EXPECT_FALSE(test::saveScreenshot(waiting, shots, "results-confirmation").isEmpty());
    expectNoWarnings();
    // The answer has to come before the task is run to its end; nobody else would give one.
    // Refusing makes the task return false.
    model.resolveConfirmation(false);
    EXPECT_FALSE(test::run(std::move(asking)));
}

} // namespace
