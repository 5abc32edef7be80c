// The model's image step: listing, renaming and organising a folder's
// pictures, with the status texts, the result text and the undo that goes
// before the request's earlier undo.

#include "tarnbolt/model/TarnboltModel.h"

#include "platform/settings/SettingsStore.h"
#include "platform/vision/ImageClassifier.h"
#include "support/TestSupport.h"
#include "util/Shared.h"
#include "util/time/Clock.h"

#include <QDir>
#include <QFile>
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
    test::run(model.performScan(dir.path(), false, false, "Looking at pictures", {"earlier"}));
    EXPECT_FALSE(model.isWorking());
    EXPECT_EQ(model.status(), "Found 2 images");
    EXPECT_EQ(model.commandOutput(), "IMG_2.heic: dog (87%)\nmeal.jpg: food (50%)");
    EXPECT_EQ(model.prompt(), "");
    EXPECT_EQ(model.lastUndoCommand(), "earlier");
}

TEST_F(ImageStep, RenamingWinsOverOrganisingAndItsUndoComesFirst)
{
    test::run(model.performScan(dir.path(), true, true, "Naming pictures", {"rm -f b", "rm -f a"}));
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
    test::run(model.performScan(dir.path(), true, false, "Sorting pictures", {}));
    EXPECT_EQ(model.commandOutput(), "Organised 2 images: 1 → Animals, 1 → Food");
    EXPECT_EQ(model.status(), "Done — Sorting pictures");
    EXPECT_TRUE(model.isUndoAvailable());

    model.setIsWorking(true);
    model.setUndoSteps({"kept"});
    test::run(model.performScan(dir.path() + "/missing", true, false, "Sorting pictures", {"kept"}));
    EXPECT_FALSE(model.isWorking());
    EXPECT_EQ(model.status(), "Directory not found: " + dir.path() + "/missing");
    EXPECT_EQ(model.lastUndoCommand(), "kept");
}

} // namespace
