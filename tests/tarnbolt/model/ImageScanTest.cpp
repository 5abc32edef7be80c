// The model's image step: listing, renaming and organising a folder's
// pictures, with the status texts, the result text and the undo that goes
// before the request's earlier undo.

#include "tarnbolt/model/TarnboltModel.h"

#include "platform/settings/SettingsStore.h"
#include "platform/vision/ImageClassifier.h"
#include "platform/vision/OpenCvImageClassifier.h"
#include "support/PictureFixtures.h"
#include "support/TestSupport.h"
#include "util/Shared.h"
#include "util/time/Clock.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;
using tarnbolt::platform::ImageObservation;
using tarnbolt::platform::SharedOverride;

namespace {

class ImageStep : public ::testing::Test {
protected:
    SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
    SharedOverride<platform::ImageClassifier> classifier{std::make_unique<platform::FakeImageClassifier>()};
    QTemporaryDir dir;
    TarnboltModel model;

    void SetUp() override
    {
        static_cast<platform::FakeImageClassifier &>(*classifier).answer =
            [](const QString &path) -> std::optional<QList<ImageObservation>> {
            if (path.endsWith("IMG_2.heic"))
                return QList<ImageObservation>{{"dog", 0.876f, true}};
            return QList<ImageObservation>{{"food", 0.5f, true}};
        };
        for (const char *name : {"IMG_2.heic", "meal.jpg"}) {
            QFile file(dir.path() + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name);
        }
        model.setIsWorking(true);
    }
};

TEST_F(ImageStep, ListingShowsEachPictureWithItsLabelAndLeavesUndoAlone)
{
    model.setUndoSteps({"earlier"});
    model.setIsUndoAvailable(true);
    model.setPrompt("sort my pictures");
    test::run(model.performScan(dir.path(), false, false, "Looking at pictures"));
    EXPECT_FALSE(model.isWorking());
    EXPECT_EQ(model.status(), "Found 2 images");
    EXPECT_EQ(model.commandOutput(), "IMG_2.heic: dog (87%)\nmeal.jpg: food (50%)");
    EXPECT_EQ(model.prompt(), "");
    EXPECT_EQ(model.lastUndoCommand(), "earlier");
}

TEST_F(ImageStep, RenamingWinsOverOrganisingAndItsUndoComesFirst)
{
    model.setUndoSteps({"rm -f b", "rm -f a"}); // what the request did before the step, latest first
    test::run(model.performScan(dir.path(), true, true, "Naming pictures"));
    EXPECT_EQ(model.status(), "Done — Naming pictures");
    EXPECT_TRUE(model.commandOutput().startsWith("Renamed 2 images\n")) << model.commandOutput().toStdString();
    EXPECT_FALSE(QDir(dir.path() + "/Food").exists());
    ASSERT_TRUE(model.lastUndoCommand());
    EXPECT_TRUE(model.lastUndoCommand()->endsWith(" ; true ; rm -f b ; rm -f a"));
    EXPECT_EQ(model.undoSteps().size(), 3);
    EXPECT_TRUE(model.isUndoAvailable());
    EXPECT_EQ(model.lastCommandDescription(), "Naming pictures");
}

TEST_F(ImageStep, OrganisingAndAFailedScanReportTheirOwnTexts)
{
    test::run(model.performScan(dir.path(), true, false, "Sorting pictures"));
    EXPECT_EQ(model.commandOutput(), "Organised 2 images: 1 → Animals, 1 → Food");
    EXPECT_EQ(model.status(), "Done — Sorting pictures");
    EXPECT_TRUE(model.isUndoAvailable());

    model.setIsWorking(true);
    model.setUndoSteps({"kept"});
    test::run(model.performScan(dir.path() + "/missing", true, false, "Sorting pictures"));
    EXPECT_FALSE(model.isWorking());
    EXPECT_EQ(model.status(), "Directory not found: " + dir.path() + "/missing");
    EXPECT_EQ(model.lastUndoCommand(), "kept");
}

// Stop between pictures: the pictures are sorted one by one as they are
// classified; after the stop nothing more moves, the request stays stopped,
// and what moved is listed and undone by the request's undo.
TEST_F(ImageStep, AStopBetweenPicturesMovesNothingMoreAndWhatMovedIsUndone)
{
    for (int i = 3; i <= 6; ++i) {
        QFile file(dir.path() + QStringLiteral("/p%1.jpg").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const QStringList before = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(before.size(), 6);
    platform::CancellationSource stop;
    QStringList progress;
    QObject::connect(&model, &TarnboltModel::statusChanged, &model, [&] {
        if (model.status().startsWith("Scanning "))
            progress.append(model.status());
        // The user's Stop after the second picture.
        if (model.status() == "Scanning 2 of 6" && !stop.isCancelled()) {
            stop.cancel();
            model.setStatus(TarnboltModel::kStoppedStatus);
        }
    });
    test::run(model.performScan(dir.path(), true, false, "Sorting pictures", stop.token()));

    EXPECT_EQ(progress, (QStringList{"Scanning 1 of 6", "Scanning 2 of 6"}));
    EXPECT_EQ(model.status(), TarnboltModel::kStoppedStatus);
    EXPECT_EQ(model.resultSummary(), "Stopped after 2 of 6");
    // The first two in name order: IMG_2.heic (Animals) and meal.jpg (Food).
    EXPECT_EQ(model.commandOutput(), "Moved before the stop:\nIMG_2.heic → Animals/IMG_2.heic\nmeal.jpg → Food/meal.jpg");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), (QStringList{"p3.jpg", "p4.jpg", "p5.jpg", "p6.jpg"}));
    ASSERT_TRUE(model.isUndoAvailable());
    ASSERT_FALSE(model.agentSteps().isEmpty());
    EXPECT_EQ(model.agentSteps().last().text, "Stopped after 2 of 6");
    EXPECT_EQ(model.agentSteps().last().state, AgentStepLine::State::failed);

    model.setIsWorking(false);
    model.undo();
    ASSERT_TRUE(test::waitUntil([&] {
        if (model.pendingConfirmation())
            model.resolveConfirmation(true); // the user allows the moves back
        return model.undoStatus().has_value();
    }));
    EXPECT_EQ(model.undoStatus(), "success") << model.status().toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), before);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

// The device's own classifier through the whole step: a picture it is not
// sure of (a silhouette, a plain grey photograph, a wallpaper of a screen's
// size) keeps its name and its place, while a screenshot and a page of text
// are renamed and sorted.
TEST(ImageStepOnRealPictures, PicturesTheClassifierIsUnsureOfStayAsTheyWere)
{
    SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
    auto real = std::make_unique<platform::OpenCvImageClassifier>();
    ASSERT_TRUE(real->isAvailable()) << "the Haar cascades of opencv-data are missing";
    SharedOverride<platform::ImageClassifier> classifier{std::move(real)};

    QImage grey(900, 600, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    const QStringList unsure = {"horse.png", "grey.jpg", "wallpaper.png"};
    const auto fill = [&](const QString &folder) {
        QDir().mkpath(folder);
        ASSERT_TRUE(QFile::copy(test::kSkimageData + "/horse.png", folder + "/horse.png"));
        ASSERT_TRUE(test::writeJpeg(folder + "/grey.jpg", grey, "2024:03:02 10:00:00", "Canon"));
        // Flat areas and few colours at 1920 × 1080, and no words.
        QImage art(1920, 1080, QImage::Format_RGB32);
        art.fill(QColor(20, 60, 90));
        QPainter painter(&art);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 6; ++i) {
            painter.setBrush(QColor::fromHsv(190 + i * 8, 120, 90 + i * 25));
            painter.drawEllipse(QPoint(300 + i * 260, 540 + (i % 2) * 120), 180 + i * 20, 180 + i * 20);
        }
        painter.end();
        ASSERT_TRUE(art.save(folder + "/wallpaper.png"));
        ASSERT_TRUE(test::screenshotOfDesktop().save(folder + "/capture.png"));
        ASSERT_TRUE(test::pageOfText().save(folder + "/letter.png"));
    };
    const auto names = [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    };

    QTemporaryDir dir;
    const QString renaming = dir.path() + "/renaming";
    const QString sorting = dir.path() + "/sorting";
    fill(renaming);
    fill(sorting);
    if (HasFatalFailure())
        return;

    TarnboltModel model;
    model.setIsWorking(true);
    test::run(model.performScan(renaming, false, true, "Naming pictures"));
    EXPECT_TRUE(model.commandOutput().startsWith("Renamed 2 images (3 unclear, left as they were)\n"))
        << model.commandOutput().toStdString();
    const QStringList renamed = names(renaming);
    for (const QString &name : unsure)
        EXPECT_TRUE(renamed.contains(name)) << renamed.join(", ").toStdString();
    EXPECT_EQ(renamed.filter(QRegularExpression("^screenshot-.*\\.png$")).size(), 1) << renamed.join(", ").toStdString();
    EXPECT_EQ(renamed.filter(QRegularExpression("^document-.*\\.png$")).size(), 1) << renamed.join(", ").toStdString();

    model.setIsWorking(true);
    test::run(model.performScan(sorting, true, false, "Sorting pictures"));
    EXPECT_EQ(model.commandOutput(), "Organised 2 images: 1 → Screenshots, 1 → Documents (3 unclear, left as they were)");
    EXPECT_EQ(names(sorting), (QStringList{"Documents", "Screenshots", "grey.jpg", "horse.png", "wallpaper.png"}));
    EXPECT_EQ(names(sorting + "/Screenshots"), QStringList{"capture.png"});
    EXPECT_EQ(names(sorting + "/Documents"), QStringList{"letter.png"});
}

} // namespace
