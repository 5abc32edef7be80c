// The model's image step: listing, renaming and organising a folder's
// pictures, with the status texts, the card that shows the plan before
// anything moves (Allow, Cancel, nothing to move), Stop while scanning and
// while moving, a picture changed after the scan, the result text and the
// undo that goes before the request's earlier undo.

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
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

using namespace tarnbolt;
using tarnbolt::platform::ImageObservation;
using tarnbolt::platform::SharedOverride;

namespace {

// What the step's confirmation card showed, and the answer it got.
struct Card {
    int shown = 0;
    QString description;
    QString command;
    QStringList effects;
    bool keepsUndo = false;
};

// Answers every confirmation card of `model` with `allow` (from the event
// loop, as a click does), after `beforeAnswer` (what the user does to the
// files while the card waits).
void answerCards(TarnboltModel &model, Card &card, bool allow, std::function<void()> beforeAnswer = {})
{
    QObject::connect(&model, &TarnboltModel::pendingConfirmationChanged, &model, [&model, &card, allow, beforeAnswer] {
        const std::optional<PendingConfirmation> pending = model.pendingConfirmation();
        if (!pending)
            return;
        ++card.shown;
        card.description = pending->description();
        card.command = pending->command();
        card.effects = pending->effects;
        card.keepsUndo = pending->keepsUndo;
        QTimer::singleShot(0, &model, [&model, allow, beforeAnswer] {
            if (beforeAnswer)
                beforeAnswer();
            model.resolveConfirmation(allow);
        });
    });
}

QString contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

class ImageStep : public ::testing::Test {
protected:
    SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
    SharedOverride<platform::ImageClassifier> classifier{std::make_unique<platform::FakeImageClassifier>()};
    QTemporaryDir dir;
    TarnboltModel model;
    Card card;

    void SetUp() override
    {
        static_cast<platform::FakeImageClassifier &>(*classifier).answer =
            [](const QString &path) -> std::optional<QList<ImageObservation>> {
            if (path.endsWith("IMG_2.heic"))
                return QList<ImageObservation>{{"dog", 0.876f, true}};
            if (QFileInfo(path).fileName().startsWith("blur"))
                return QList<ImageObservation>{};
            return QList<ImageObservation>{{"food", 0.5f, true}};
        };
        for (const char *name : {"IMG_2.heic", "meal.jpg"}) {
            QFile file(dir.path() + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name);
        }
        model.setIsWorking(true);
    }

    QStringList files(const QString &sub = QString()) const
    {
        return QDir(dir.path() + sub).entryList(QDir::Files, QDir::Name);
    }
    QStringList folders() const { return QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }

    // Undoes the shown request: no card may be asked for on the way.
    void undo()
    {
        model.setIsWorking(false);
        const int cards = card.shown;
        model.undo();
        ASSERT_TRUE(test::waitUntil([&] { return model.undoStatus().has_value(); }));
        EXPECT_EQ(model.undoStatus(), "success") << model.status().toStdString();
        EXPECT_EQ(card.shown, cards) << "the undo of an allowed plan asks nothing more";
    }
};

TEST_F(ImageStep, ListingShowsEachPictureWithItsLabelAndLeavesUndoAlone)
{
    answerCards(model, card, true);
    model.setUndoSteps({"earlier"});
    model.setIsUndoAvailable(true);
    model.setPrompt("sort my pictures");
    test::run(model.performScan(dir.path(), false, false, "Looking at pictures"));
    EXPECT_FALSE(model.isWorking());
    EXPECT_EQ(model.status(), "Found 2 images");
    EXPECT_EQ(model.commandOutput(), "IMG_2.heic: dog (87%)\nmeal.jpg: food (50%)");
    EXPECT_EQ(model.prompt(), "");
    EXPECT_EQ(model.lastUndoCommand(), "earlier");
    EXPECT_EQ(card.shown, 0);
}

TEST_F(ImageStep, RenamingWinsOverOrganisingAsksFirstAndItsUndoComesFirst)
{
    answerCards(model, card, true);
    model.setUndoSteps({"rm -f b", "rm -f a"}); // what the request did before the step, latest first
    test::run(model.performScan(dir.path(), true, true, "Naming pictures"));
    ASSERT_EQ(card.shown, 1);
    EXPECT_EQ(card.description, "Naming pictures");
    EXPECT_EQ(card.command, "");
    EXPECT_TRUE(card.keepsUndo);
    ASSERT_EQ(card.effects.size(), 3) << card.effects.join(" | ").toStdString();
    EXPECT_EQ(card.effects[0], "Renames 2 pictures in " + dir.path());
    EXPECT_TRUE(card.effects[1].startsWith("Renames IMG_2.heic to dog-")) << card.effects[1].toStdString();
    EXPECT_EQ(model.status(), "Done — Naming pictures");
    EXPECT_TRUE(model.commandOutput().startsWith("Renamed 2 images\n")) << model.commandOutput().toStdString();
    EXPECT_FALSE(QDir(dir.path() + "/Food").exists());
    EXPECT_EQ(model.undoSteps(), (QStringList{"2 pictures renamed", "rm -f b", "rm -f a"}));
    EXPECT_TRUE(model.isUndoAvailable());
    EXPECT_EQ(model.lastCommandDescription(), "Naming pictures");
}

// Allow moves what the card listed; Undo puts every file back byte for
// byte and removes the folders the step made. A failed scan shows no card.
TEST_F(ImageStep, OrganisingShowsItsPlanAndAllowMovesItAndUndoPutsItBack)
{
    answerCards(model, card, true);
    test::run(model.performScan(dir.path(), true, false, "Sorting pictures"));
    ASSERT_EQ(card.shown, 1);
    EXPECT_EQ(card.effects, (QStringList{"Moves 1 picture to " + dir.path() + "/Animals",
                                         "Moves 1 picture to " + dir.path() + "/Food",
                                         "Moves IMG_2.heic to Animals/IMG_2.heic", "Moves meal.jpg to Food/meal.jpg"}));
    EXPECT_EQ(model.commandOutput(), "Organised 2 images: 1 → Animals, 1 → Food");
    EXPECT_EQ(model.status(), "Done — Sorting pictures");
    EXPECT_EQ(folders(), (QStringList{"Animals", "Food"}));
    EXPECT_EQ(contents(dir.path() + "/Food/meal.jpg"), "meal.jpg");
    EXPECT_TRUE(model.isUndoAvailable());
    undo();
    EXPECT_EQ(files(), (QStringList{"IMG_2.heic", "meal.jpg"}));
    EXPECT_EQ(contents(dir.path() + "/IMG_2.heic"), "IMG_2.heic");
    EXPECT_EQ(contents(dir.path() + "/meal.jpg"), "meal.jpg");
    EXPECT_TRUE(folders().isEmpty());

    model.setIsWorking(true);
    model.setUndoSteps({"kept"});
    test::run(model.performScan(dir.path() + "/missing", true, false, "Sorting pictures"));
    EXPECT_FALSE(model.isWorking());
    EXPECT_EQ(model.status(), "Directory not found: " + dir.path() + "/missing");
    EXPECT_EQ(model.lastUndoCommand(), "kept");
    EXPECT_EQ(card.shown, 1);
}

// Cancel moves nothing and says so; a folder with nothing to move shows no
// card and says so.
TEST_F(ImageStep, CancelAndNothingToMoveMoveNothingAndSaySo)
{
    answerCards(model, card, false);
    test::run(model.performScan(dir.path(), true, false, "Sorting pictures"));
    EXPECT_EQ(card.shown, 1);
    EXPECT_FALSE(model.isWorking());
    EXPECT_EQ(model.status(), "Cancelled — nothing was moved");
    EXPECT_EQ(model.resultSummary(), "Cancelled — nothing was moved");
    EXPECT_EQ(files(), (QStringList{"IMG_2.heic", "meal.jpg"}));
    EXPECT_TRUE(folders().isEmpty());
    EXPECT_FALSE(model.isUndoAvailable());

    QTemporaryDir unclear;
    for (const char *name : {"blur1.jpg", "blur2.jpg"}) {
        QFile file(unclear.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    model.setIsWorking(true);
    test::run(model.performScan(unclear.path(), true, false, "Sorting pictures"));
    EXPECT_EQ(card.shown, 1);
    EXPECT_EQ(model.commandOutput(), "Nothing to move: 2 unclear, left as they were");
    EXPECT_EQ(model.status(), "Done — Sorting pictures");
    EXPECT_FALSE(model.isWorking());
}

// A picture changed or replaced after the scan is left as it is when the
// plan is carried out; the rest moves and the result lists it.
TEST_F(ImageStep, APictureChangedBetweenTheScanAndAllowIsLeftAlone)
{
    answerCards(model, card, true, [&] {
        QFile file(dir.path() + "/meal.jpg");
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(" and a second helping");
    });
    test::run(model.performScan(dir.path(), true, false, "Sorting pictures"));
    ASSERT_EQ(card.shown, 1);
    EXPECT_EQ(model.commandOutput(), "Organised 1 images: 1 → Animals (1 changed since the scan, left as they were)\n\n"
                                     "Left alone, changed since the scan:\nmeal.jpg: changed since the scan");
    EXPECT_EQ(files(), QStringList{"meal.jpg"});
    EXPECT_EQ(contents(dir.path() + "/meal.jpg"), "meal.jpg and a second helping");
    EXPECT_EQ(files("/Animals"), QStringList{"IMG_2.heic"});
    undo();
    EXPECT_EQ(files(), (QStringList{"IMG_2.heic", "meal.jpg"}));
}

// Stop while the pictures are classified: nothing moves and no card shows.
// Stop while the allowed plan is carried out: nothing more moves, the
// request stays stopped, and what moved is listed and undone.
TEST_F(ImageStep, AStopWhileScanningMovesNothingAndAStopWhileMovingMovesNothingMore)
{
    answerCards(model, card, true);
    for (int i = 3; i <= 6; ++i) {
        QFile file(dir.path() + QStringLiteral("/p%1.jpg").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const QStringList before = files();
    ASSERT_EQ(before.size(), 6);
    for (const QString &at : {QStringLiteral("Scanning 2 of 6"), QStringLiteral("Moving 2 of 6")}) {
        SCOPED_TRACE(at.toStdString());
        model.setIsWorking(true);
        platform::CancellationSource stop;
        QStringList progress;
        const QMetaObject::Connection watch = QObject::connect(&model, &TarnboltModel::statusChanged, &model, [&] {
            if (model.status().startsWith("Scanning ") || model.status().startsWith("Moving "))
                progress.append(model.status());
            // The user's Stop after the second picture.
            if (model.status() == at && !stop.isCancelled()) {
                stop.cancel();
                model.setStatus(TarnboltModel::kStoppedStatus);
            }
        });
        test::run(model.performScan(dir.path(), true, false, "Sorting pictures", stop.token()));
        QObject::disconnect(watch);

        EXPECT_EQ(progress.last(), at);
        EXPECT_EQ(model.status(), TarnboltModel::kStoppedStatus);
        EXPECT_EQ(model.resultSummary(), "Stopped after 2 of 6");
        ASSERT_FALSE(model.agentSteps().isEmpty());
        EXPECT_EQ(model.agentSteps().last().text, "Stopped after 2 of 6");
        EXPECT_EQ(model.agentSteps().last().state, AgentStepLine::State::failed);
        if (at.startsWith("Scanning")) {
            EXPECT_EQ(card.shown, 0);
            EXPECT_EQ(model.commandOutput(), "Nothing was moved.");
            EXPECT_EQ(files(), before);
            EXPECT_FALSE(model.isUndoAvailable());
            continue;
        }
        EXPECT_EQ(card.shown, 1);
        // The first two in name order: IMG_2.heic (Animals) and meal.jpg (Food).
        EXPECT_EQ(model.commandOutput(), "Moved before the stop:\nIMG_2.heic → Animals/IMG_2.heic\nmeal.jpg → Food/meal.jpg");
        EXPECT_EQ(files(), (QStringList{"p3.jpg", "p4.jpg", "p5.jpg", "p6.jpg"}));
        ASSERT_TRUE(model.isUndoAvailable());
        undo();
        EXPECT_EQ(files(), before);
        EXPECT_TRUE(folders().isEmpty());
    }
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
    Card card;
    answerCards(model, card, true);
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

// Stop during the very last move: every picture moved, yet the user stopped
// the request, so it stays stopped (never "Done"), and all of it is undone.
TEST_F(ImageStep, AStopDuringTheLastMoveLeavesTheRequestStopped)
{
    answerCards(model, card, true);
    const QStringList before = files();
    model.setIsWorking(true);
    platform::CancellationSource stop;
    const QMetaObject::Connection watch = QObject::connect(&model, &TarnboltModel::statusChanged, &model, [&] {
        if (model.status() == QStringLiteral("Moving 2 of 2") && !stop.isCancelled()) {
            stop.cancel();
            model.setIsWorking(false);
            model.setStatus(TarnboltModel::kStoppedStatus);
        }
    });
    test::run(model.performScan(dir.path(), true, false, "Sorting pictures", stop.token()));
    QObject::disconnect(watch);

    ASSERT_TRUE(stop.isCancelled());
    EXPECT_EQ(model.status(), TarnboltModel::kStoppedStatus);
    EXPECT_EQ(requestOutcome(model.status(), model.isWorking()), RequestOutcome::stopped);
    EXPECT_EQ(model.resultSummary(), "Stopped after 2 of 2");
    EXPECT_TRUE(files().isEmpty());
    ASSERT_TRUE(model.isUndoAvailable());
    undo();
    EXPECT_EQ(files(), before);
    // Every view's summary now says what was taken back.
    EXPECT_EQ(model.status(), "Undone — Sorting pictures");
    EXPECT_EQ(model.resultSummary(), "Undone: Sorting pictures");
}
