// The agent's picture steps in the running program, as a user meets them:
// requests typed into the command window on the test desktop, the stand-in
// backend answering with a final `scan_images` step (list, rename, organise),
// the real classifier module (OpenCV's cascades, Tesseract) on real pictures
// (two photographs of python3-skimage, two landscape photographs of scratch's
// backgrounds, one of them a wood without sky, a drawn page of text, a drawn screenshot, and a silhouette
// the classifier is not sure of, which stays as it is), Allow clicked on the card that shows what renaming or organising
// will change, and Undo clicked in the result area. Screen text is read at
// the same time on another thread, as the program does when the front
// application's own text is thin.
//
// The program runs in this test's process: a memory fault of a picture step
// ends the test. After the steps the same program still answers a plain
// request.

#include "PanelDriving.h"

#include "support/PictureFixtures.h"
#include "platform/ocr/TextRecognizer.h"
#include "platform/settings/SettingsStore.h"
#include "util/Shared.h"
#include "tools/backend-standin/StandinServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <atomic>

using namespace tarnbolt;
using namespace tarnbolt::test;
using namespace tarnbolt::standin;
using namespace std::chrono_literals;

namespace {

// A picture step takes its time with the real classifier (longer under the
// sanitizers).
constexpr auto kStepTime = 180s;

const QStringList kPictures = {QStringLiteral("astronaut.png"), QStringLiteral("chelsea.png"),
                               QStringLiteral("hill.jpg"),      QStringLiteral("horse.png"),
                               QStringLiteral("lake-woods.jpg"), QStringLiteral("page.png"),
                               QStringLiteral("screenshot.png")};
const QString kUnsure = QStringLiteral("horse.png");
// A hill over a bay under a clear sky, with no camera data.
const QString kLandscape = QStringLiteral("/usr/share/scratch/Media/Backgrounds/Nature/hill.jpg");
// A lake seen through the trees on its shore: a wood with no sky.
const QString kWood = QStringLiteral("/usr/share/scratch/Media/Backgrounds/Nature/lake.jpg");

Json scanStep(const char *session, const QString &folder, bool organize, bool rename, const char *description)
{
    return Json{{"sessionId", session},
                {"step",
                 {{"type", "final"},
                  {"name", "scan_images"},
                  {"args",
                   {{"path", folder.toStdString()},
                    {"organize", organize},
                    {"rename", rename},
                    {"description", description}}}}}};
}

Json finish(const char *session, const char *summary)
{
    return Json{{"sessionId", session}, {"step", {{"type", "final"}, {"name", "finish"}, {"args", {{"summary", summary}}}}}};
}

QStringList subfolders(const QString &folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

class PicturesDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pointer.connected());
        ASSERT_TRUE(keyboard.connected());
        ASSERT_TRUE(QFileInfo::exists(kSkimageData + QStringLiteral("/astronaut.png"))) << "python3-skimage is missing";
        ASSERT_TRUE(QFileInfo::exists(kLandscape)) << "scratch is missing";
        ASSERT_TRUE(server.listenInBackground());
        m_previousBaseUrl = qgetenv("TARNBOLT_BASE_URL");
        qputenv("TARNBOLT_BASE_URL", server.baseUrl().toUtf8());

        ASSERT_TRUE(scratch.isValid());
        folder = scratch.filePath(QStringLiteral("Pictures"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(kSkimageData + QStringLiteral("/astronaut.png"), folder + QStringLiteral("/astronaut.png")));
        ASSERT_TRUE(QFile::copy(kSkimageData + QStringLiteral("/chelsea.png"), folder + QStringLiteral("/chelsea.png")));
        ASSERT_TRUE(QFile::copy(kSkimageData + QStringLiteral("/horse.png"), folder + QStringLiteral("/horse.png")));
        ASSERT_TRUE(QFile::copy(kLandscape, folder + QStringLiteral("/hill.jpg")));
        ASSERT_TRUE(QFile::copy(kWood, folder + QStringLiteral("/lake-woods.jpg")));
        ASSERT_TRUE(pageOfText().save(folder + QStringLiteral("/page.png")));
        ASSERT_TRUE(screenshotOfDesktop().save(folder + QStringLiteral("/screenshot.png")));

        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
        // Screen text is read on another thread while the pictures are classified.
        reading = QtConcurrent::run([this] {
            const QImage page = pageOfText();
            while (!stopReading.load())
                pagesRead += platform::TextRecognizer::shared().recognize(page).isEmpty() ? 0 : 1;
        });
    }
    void TearDown() override
    {
        stopReading = true;
        reading.waitForFinished();
        hub.reset();
        qputenv("TARNBOLT_BASE_URL", m_previousBaseUrl);
    }

    // Types `text` into the command window and waits until the request has
    // ended with a status that begins with `status`; with `allowIn`, the
    // card that shows what the step will change is allowed there first.
    void request(const QString &text, const QString &status, QQuickWindow *allowIn = nullptr)
    {
        TarnboltModel &model = hub->model();
        model.setPrompt(QString());
        typeRequest(keyboard, text);
        ASSERT_TRUE(waitUntil([&] { return model.isWorking() || model.status().startsWith(status); }, 10s))
            << "the request never started";
        if (allowIn) {
            ASSERT_NO_FATAL_FAILURE(answerCard(pointer, model, *allowIn, "allowButton", kStepTime));
        }
        ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, kStepTime)) << model.status().toStdString();
        ASSERT_TRUE(model.status().startsWith(status)) << model.status().toStdString();
    }

    // Undo clicked in the result area (and allowed when it asks first).
    void undo(QQuickWindow &window) { clickUndo(pointer, hub->model(), window); }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::FakeGlobalHotKeys hotKeys;
    XTestPointer pointer;
    XTestKeyboard keyboard;
    StandinServer server;
    QTemporaryDir scratch;
    QString folder;
    std::unique_ptr<BubbleController> hub;
    std::atomic<bool> stopReading = false;
    std::atomic<int> pagesRead = 0;
    QFuture<void> reading;

private:
    QByteArray m_previousBaseUrl;
};

TEST_F(PicturesDesktop, ListRenameAndOrganiseRealPicturesAndUndoPutsThemBack)
{
    TarnboltModel &model = hub->model();
    KeyablePanel *opened = nullptr;
    ASSERT_NO_FATAL_FAILURE(opened = test::openCommandWindow(*hub, hotKeys));
    KeyablePanel &window = *opened;
    const QStringList original = filesUnder(folder);
    ASSERT_EQ(original, kPictures);

    // List: every picture with its label; nothing moves.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(scanStep("p1", folder, false, false, "Listing"))));
    ASSERT_NO_FATAL_FAILURE(request(QStringLiteral("what are my pictures"), QStringLiteral("Found 7 images")));
    const QStringList listed = model.commandOutput().split(QLatin1Char('\n'));
    ASSERT_EQ(listed.size(), 7) << model.commandOutput().toStdString();
    EXPECT_TRUE(listed[2].startsWith(QStringLiteral("hill.jpg: sky ("))) << listed[2].toStdString();
    EXPECT_EQ(listed[3], QStringLiteral("horse.png: other (0%)"));
    for (qsizetype i = 0; i < listed.size(); ++i)
        EXPECT_TRUE(listed[i].startsWith(original[i] + QStringLiteral(": "))) << listed[i].toStdString();
    EXPECT_EQ(filesUnder(folder), original);

    // Rename: every picture but the unsure one gets a name from its labels;
    // Undo names them back.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(scanStep("p2", folder, false, true, "Renaming pictures"))));
    ASSERT_NO_FATAL_FAILURE(request(QStringLiteral("rename my pictures"), QStringLiteral("Done — Renaming pictures"), &window));
    const QStringList renamed = filesUnder(folder);
    EXPECT_EQ(renamed.size(), 7);
    for (const QString &file : original)
        EXPECT_EQ(renamed.contains(file), file == kUnsure) << file.toStdString();
    EXPECT_TRUE(model.commandOutput().startsWith(QStringLiteral("Renamed 6 images (1 unclear, left as they were)\n")))
        << model.commandOutput().toStdString();
    ASSERT_NO_FATAL_FAILURE(undo(window));
    EXPECT_EQ(filesUnder(folder), original);

    // Organise: the pictures go into subject folders, the unsure one stays;
    // Undo brings them back and removes the folders it made.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(scanStep("p3", folder, true, false, "Sorting pictures"))));
    ASSERT_NO_FATAL_FAILURE(request(QStringLiteral("sort my pictures"), QStringLiteral("Done — Sorting pictures"), &window));
    const QStringList sorted = filesUnder(folder);
    EXPECT_EQ(sorted.size(), 7);
    EXPECT_TRUE(sorted.contains(QStringLiteral("Landscapes/hill.jpg"))) << sorted.join(u' ').toStdString();
    EXPECT_TRUE(sorted.contains(QStringLiteral("Nature/lake-woods.jpg"))) << sorted.join(u' ').toStdString();
    EXPECT_FALSE(subfolders(folder).contains(QStringLiteral("Other")));
    for (const QString &file : sorted)
        EXPECT_EQ(file.contains(QLatin1Char('/')), file != kUnsure) << file.toStdString();
    EXPECT_TRUE(model.commandOutput().endsWith(QStringLiteral(" (1 unclear, left as they were)")))
        << model.commandOutput().toStdString();
    ASSERT_NO_FATAL_FAILURE(undo(window));
    EXPECT_EQ(filesUnder(folder), original);
    EXPECT_TRUE(subfolders(folder).isEmpty()) << subfolders(folder).join(u' ').toStdString();

    // The program lives on and answers a plain request; the screen text was
    // read all along.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(finish("p4", "Still here"))));
    ASSERT_NO_FATAL_FAILURE(request(QStringLiteral("are you there"), QStringLiteral("Done — Still here")));
    EXPECT_GT(pagesRead.load(), 0);
}

} // namespace
