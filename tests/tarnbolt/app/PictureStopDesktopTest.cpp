// Stop during a picture step in the running program, as a user meets it: a
// folder of 60 real pictures (python3-skimage's samples and
// gnome-backgrounds' wallpapers, copied into a scratch folder), the request
// typed into the command window on the test desktop, the stand-in backend
// answering with a final `scan_images` step that organises the folder, the
// real classifier module, and Stop, the card's Cancel and Allow, and Undo
// clicked with the pointer.
//
// - The step shows its progress ("Scanning 23 of 60") and moves nothing
//   while it classifies: after Stop the request stays "Stopped" ("Stopped
//   after 12 of 60") and every picture is where it was.
// - Once every picture is classified the card shows what organising will
//   move (the count per subject folder, the first pictures); Cancel moves
//   nothing, Allow moves them, and Undo puts every one back byte for byte.
// - A request typed right after a Stop starts only once the stopped step has
//   ended ("Stopping…" meanwhile); the stopped step never writes into it, and
//   it moved nothing, so its request has nothing to undo.

#include "PanelDriving.h"

#include "support/PictureFixtures.h"
#include "platform/settings/SettingsStore.h"
#include "util/Shared.h"
#include "tools/backend-standin/StandinServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QGuiApplication>
#include <QScreen>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::test;
using namespace tarnbolt::standin;
using namespace std::chrono_literals;

namespace {

// The real classifier takes its time (longer under the sanitizers and load).
constexpr auto kStepTime = 240s;
constexpr int kPictures = 60;

Json organiseStep(const char *session, const QString &folder)
{
    return Json{{"sessionId", session},
                {"step",
                 {{"type", "final"},
                  {"name", "scan_images"},
                  {"args",
                   {{"path", folder.toStdString()},
                    {"organize", true},
                    {"rename", false},
                    {"description", "Sorting pictures"}}}}}};
}

Json finish(const char *session, const char *summary)
{
    return Json{{"sessionId", session}, {"step", {{"type", "final"}, {"name", "finish"}, {"args", {{"summary", summary}}}}}};
}

// Every file under `folder` (by its path inside it) with its bytes.
QHash<QString, QByteArray> contentsUnder(const QString &folder)
{
    QHash<QString, QByteArray> contents;
    for (const QString &file : filesUnder(folder)) {
        QFile read(folder + QLatin1Char('/') + file);
        contents.insert(file, read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray("<unreadable>"));
    }
    return contents;
}

// The whole test screen, as the X server shows it.
void saveScreen(const QString &path)
{
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
}

int movedCount(const QStringList &files)
{
    return static_cast<int>(std::count_if(files.cbegin(), files.cend(), [](const QString &f) { return f.contains(u'/'); }));
}

// The pictures handled so far while the step shows "Scanning N of 60"; -1 otherwise.
int progressOf(const QString &status)
{
    static const QRegularExpression progress(QStringLiteral("^Scanning (\\d+) of (\\d+)$"));
    const QRegularExpressionMatch match = progress.match(status);
    if (!match.hasMatch() || match.captured(2).toInt() != kPictures)
        return -1;
    return match.captured(1).toInt();
}

class PictureStop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pointer.connected());
        ASSERT_TRUE(keyboard.connected());
        ASSERT_TRUE(QFileInfo::exists(kSkimageData + QStringLiteral("/astronaut.png"))) << "python3-skimage is missing";
        ASSERT_TRUE(server.listenInBackground());
        m_previousBaseUrl = qgetenv("TARNBOLT_BASE_URL");
        qputenv("TARNBOLT_BASE_URL", server.baseUrl().toUtf8());

        // 60 pictures: the photographs first (they go into subject folders),
        // then the rest of skimage's samples and the wallpapers, each copied
        // under a numbered name so the step takes them in this order.
        ASSERT_TRUE(scratch.isValid());
        folder = scratch.filePath(QStringLiteral("Many"));
        ASSERT_TRUE(QDir().mkpath(folder));
        QStringList sources;
        for (const char *first : {"astronaut.png", "chelsea.png", "page.png", "text.png", "coffee.png", "camera.png"})
            sources.append(kSkimageData + QLatin1Char('/') + QLatin1String(first));
        for (const QFileInfo &entry : QDir(kSkimageData).entryInfoList({"*.png", "*.jpg"}, QDir::Files, QDir::Name)) {
            if (!sources.contains(entry.absoluteFilePath()) && entry.size() > 1000)
                sources.append(entry.absoluteFilePath());
        }
        for (const QFileInfo &entry :
             QDir(QStringLiteral("/usr/share/backgrounds/gnome")).entryInfoList({"*.webp"}, QDir::Files, QDir::Name)) {
            if (entry.size() > 1000)
                sources.append(entry.absoluteFilePath());
        }
        ASSERT_GE(sources.size(), 40) << "gnome-backgrounds or python3-skimage is missing";
        for (int i = 0; i < kPictures; ++i) {
            const QFileInfo source(sources[i % sources.size()]);
            const QString name = QStringLiteral("%1-%2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(source.fileName());
            ASSERT_TRUE(QFile::copy(source.absoluteFilePath(), folder + QLatin1Char('/') + name));
        }
        original = filesUnder(folder);
        ASSERT_EQ(original.size(), kPictures);

        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
        ASSERT_NO_FATAL_FAILURE(window = test::openCommandWindow(*hub, hotKeys));
    }
    void TearDown() override
    {
        hub.reset();
        qputenv("TARNBOLT_BASE_URL", m_previousBaseUrl);
    }

    // Types the organise request and waits until the step shows at least
    // `handled` pictures done; then clicks Stop in the command window.
    // Gives the pictures handled when Stop was clicked.
    int organiseAndStopAfter(int handled, const char *session)
    {
        TarnboltModel &model = hub->model();
        server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(organiseStep(session, folder))));
        model.setPrompt(QString());
        typeRequest(keyboard, QStringLiteral("organise the pictures in many"));
        int seen = -1;
        EXPECT_TRUE(waitUntil([&] {
            seen = std::max(seen, progressOf(model.status()));
            return seen >= handled;
        }, kStepTime)) << model.status().toStdString();
        QQuickItem *stop = visibleItem(*window, "stopButton");
        EXPECT_NE(stop, nullptr);
        if (!stop)
            return -1;
        clickItem(pointer, *stop);
        EXPECT_TRUE(waitUntil([&] { return !model.isWorking(); }, 10s)) << "the click never reached Stop";
        EXPECT_EQ(model.status(), QStringLiteral("Stopped"));
        return seen;
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::FakeGlobalHotKeys hotKeys;
    XTestPointer pointer;
    XTestKeyboard keyboard;
    StandinServer server;
    QTemporaryDir scratch;
    QString folder;
    QStringList original;
    std::unique_ptr<BubbleController> hub;
    KeyablePanel *window = nullptr;

private:
    QByteArray m_previousBaseUrl;
};

TEST_F(PictureStop, AStopWhileScanningMovesNothingAndTheCardDecidesWhatMoves)
{
    TarnboltModel &model = hub->model();
    const QHash<QString, QByteArray> bytes = contentsUnder(folder);
    const int atStop = organiseAndStopAfter(3, "m1");
    ASSERT_GE(atStop, 3);

    // The picture in hand is finished, then the step ends; the request stays
    // stopped, and nothing was moved.
    ASSERT_TRUE(waitUntil([&] { return !model.isStopping(); }, 60s));
    EXPECT_EQ(model.status(), QStringLiteral("Stopped"));
    const QRegularExpressionMatch stoppedAt =
        QRegularExpression(QStringLiteral("^Stopped after (\\d+) of 60$")).match(model.resultSummary().value_or(QString()));
    ASSERT_TRUE(stoppedAt.hasMatch()) << model.resultSummary().value_or("<none>").toStdString();
    EXPECT_GE(stoppedAt.captured(1).toInt(), atStop);
    EXPECT_EQ(model.commandOutput(), QStringLiteral("Nothing was moved."));
    EXPECT_EQ(filesUnder(folder), original);
    EXPECT_FALSE(model.pendingConfirmation().has_value());
    EXPECT_FALSE(model.isUndoAvailable());

    const QString shots = QStringLiteral(TARNBOLT_SCREENSHOT_DIR);
    QDir().mkpath(shots);
    window->grabWindow().save(shots + QStringLiteral("/picture-step-stopped.png"));

    // The whole folder is classified, then the card shows the plan: Cancel
    // moves nothing and says so.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(organiseStep("m4", folder))));
    model.setPrompt(QString());
    typeRequest(keyboard, QStringLiteral("organise the pictures in many"));
    QStringList effects;
    ASSERT_NO_FATAL_FAILURE(answerCard(pointer, model, *window, "cancelButton", kStepTime, [&] {
        effects = model.pendingConfirmation()->effects;
        window->grabWindow().save(shots + QStringLiteral("/picture-step-card.png"));
        saveScreen(shots + QStringLiteral("/picture-step-card-screen.png"));
    }));
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 10s));
    EXPECT_EQ(model.status(), QStringLiteral("Cancelled — nothing was moved"));
    EXPECT_EQ(filesUnder(folder), original);
    ASSERT_FALSE(effects.isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Moves \\d+ pictures? to .*/Many/[A-Z][a-z]+$")).match(effects[0]).hasMatch())
        << effects.join(u'\n').toStdString();
    EXPECT_TRUE(effects.filter(QRegularExpression(QStringLiteral("^Moves 01-astronaut\\.png to People/"))).size() == 1)
        << effects.join(u'\n').toStdString();
    window->grabWindow().save(shots + QStringLiteral("/picture-step-cancelled.png"));

    // Allow moves what the card said.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(organiseStep("m5", folder))));
    model.setPrompt(QString());
    typeRequest(keyboard, QStringLiteral("organise the pictures in many"));
    ASSERT_NO_FATAL_FAILURE(answerCard(pointer, model, *window, "allowButton", kStepTime));
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 60s)) << model.status().toStdString();
    EXPECT_EQ(model.status(), QStringLiteral("Done — Sorting pictures"));
    const QStringList sorted = filesUnder(folder);
    const int moved = movedCount(sorted);
    EXPECT_GT(moved, 0);
    int planned = 0;
    for (const QString &line : std::as_const(effects)) {
        const QRegularExpressionMatch count = QRegularExpression(QStringLiteral("^Moves (\\d+) pictures? to ")).match(line);
        if (count.hasMatch())
            planned += count.captured(1).toInt();
    }
    EXPECT_EQ(moved, planned) << effects.join(u'\n').toStdString();
    window->grabWindow().save(shots + QStringLiteral("/picture-step-allowed.png"));

    // Undo in the same view puts every picture back byte for byte and
    // removes the folders the step made.
    ASSERT_NO_FATAL_FAILURE(clickUndo(pointer, model, *window));
    EXPECT_EQ(filesUnder(folder), original);
    EXPECT_EQ(contentsUnder(folder), bytes);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(PictureStop, ARequestAfterStopWaitsForTheStoppedStepWhichNeverWritesIntoIt)
{
    TarnboltModel &model = hub->model();
    const RequestId scanRequest = model.currentRequest() + 1;
    // The next request starts while nothing of the stopped step still runs.
    bool stopped = false;
    bool startedWhileStopping = false;
    int movedWhenNextStarted = -1;
    QObject::connect(&model, &TarnboltModel::isWorkingChanged, &model, [&] {
        if (model.isWorking() && stopped) {
            startedWhileStopping = startedWhileStopping || model.isStopping();
            movedWhenNextStarted = movedCount(filesUnder(folder));
        }
    });
    // Whatever the stopped step reports never reaches the next request's view.
    QStringList statusesOfNext;
    QObject::connect(&model, &TarnboltModel::statusChanged, &model, [&] {
        if (model.currentRequest() > scanRequest)
            statusesOfNext.append(model.status());
    });

    ASSERT_GE(organiseAndStopAfter(3, "m2"), 3);
    ASSERT_EQ(model.currentRequest(), scanRequest);
    stopped = true;
    // The command window's field says the stop is still ending while it does.
    QQuickItem *field = visibleItem(*window, "promptField");
    ASSERT_NE(field, nullptr);
    if (model.isStopping()) {
        EXPECT_EQ(field->property("placeholderText").toString(), QStringLiteral("Stopping…"));
    }

    // A new request typed at once: it starts only once the step has ended.
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(finish("m3", "Still here"))));
    if (!field->hasActiveFocus())
        clickItem(pointer, *field);
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    model.setPrompt(QString());
    typeRequest(keyboard, QStringLiteral("are you there"));
    ASSERT_TRUE(waitUntil([&] { return model.status() == QStringLiteral("Done — Still here"); }, kStepTime))
        << model.status().toStdString();
    EXPECT_FALSE(startedWhileStopping);
    const QStringList afterAll = filesUnder(folder);
    EXPECT_EQ(movedCount(afterAll), movedWhenNextStarted);
    EXPECT_EQ(model.lastRequest(), QStringLiteral("are you there"));
    for (const QString &status : statusesOfNext) {
        EXPECT_FALSE(status.startsWith(QStringLiteral("Scanning")) || status.contains(QStringLiteral("pictures")))
            << status.toStdString();
    }
    for (const AgentStepLine &line : model.agentSteps())
        EXPECT_NE(line.request, scanRequest) << line.text.toStdString();

    // The step stopped while it classified: nothing moved, and its request
    // has nothing to undo.
    EXPECT_EQ(movedCount(afterAll), 0);
    const std::shared_ptr<UndoRecord> record = model.undoRecords().find(scanRequest);
    EXPECT_TRUE(!record || record->isEmpty());
}

} // namespace
