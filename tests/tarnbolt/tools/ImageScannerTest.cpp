// Classifying a folder's pictures (through a fake classifier and the real
// one), the labels that may name a file, photo dates, and renaming and
// organising fixture pictures with the exact summaries and undo lines, the
// undo run putting every file back.

#include "tarnbolt/tools/CommandExecutor.h"
#include "tarnbolt/tools/ImageScanner.h"

#include "platform/vision/ImageClassifier.h"
#include "platform/vision/OpenCvImageClassifier.h"
#include "support/FileTreeFixtures.h"
#include "support/PictureFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QThread>

#include <functional>

#include <gtest/gtest.h>

using namespace tarnbolt;
using tarnbolt::platform::ImageObservation;

namespace {

using Pairs = QList<QPair<QString, float>>;

QList<ImageObservation> precise(const QString &label, float confidence)
{
    return {{label, confidence, true}};
}

// Builds a scan result by hand, so the rename and organise tests need no classifier. An empty list
// of names stands for an unclear picture, unless a top label is passed separately; then the
// picture can still be sorted into a folder although it has no label to be named by.
ImageClassification labelled(const QString &path, QStringList names, QString top = QString())
{
    ImageClassification image;
    image.path = path;
    image.filename = QFileInfo(path).fileName();
    // The fallback reads the names, so it has to come before they are moved into the result below.
    // {"cat"} without a top label gives "cat", an empty list gives "other".
    image.topLabel = top.isEmpty() ? (names.isEmpty() ? QStringLiteral("other") : names.first()) : top;
    image.confidence = 0.9f;
    image.nameLabels = std::move(names);
    return image;
}

// A file that can't be opened gives a marker instead of a failure, so a table of cases can expect
// "<missing>" like any other text. An empty file gives an empty string, which stays distinct from
// it.
QString contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

// Files and folders in name order, so whole folders can be compared with a fixed list. Hidden
// entries are not listed.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

// Makes the parent folders as needed and replaces what a file held before, which the tests use to
// edit a picture behind a plan's back. The assertion ends only this helper and not the calling
// test, as gtest's fatal assertions return from the function they stand in.
void write(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// Runs an undo line the way the model's undo does: through the shell.
void runUndo(const QString &line)
{
    CommandExecutor executor;
    const CommandExecutor::CommandResult result = test::run(executor.execute(line));
    EXPECT_EQ(result.exitCode, 0) << result.error.toStdString();
}

TEST(ImageScanner, NameLabelsPickUpToTwoClearLabelsAndNeverVagueOnes)
{
    // Labels are dropped for their wording as well as their confidence: "water_body" at 0.2 goes
    // while "sports_car" at 0.15 stays, and "animal" yields to "cat" and "mammal" although it
    // scores highest. A score of 0.09 is too low even when nothing else is left, underscores
    // become hyphens, and a confidence that is not a number is passed over without spoiling the
    // labels after it.
    const struct {
        Pairs pairs;
        QStringList expected;
    } cases[] = {
        {{{"animal", 0.90f}, {"cat", 0.898f}, {"mammal", 0.50f}}, {"cat", "mammal"}},
        {{{"sky", 0.9f}, {"cloudy", 0.8f}, {"blue_sky", 0.7f}}, {"sky", "cloudy"}},
        {{{"outdoor", 0.95f}, {"water_body", 0.2f}, {"sports_car", 0.15f}}, {"sports-car"}},
        {{{"sky", 0.09f}, {"cat", 0.05f}}, {}},
        {{{"outdoor", 0.9f}, {"indoor", 0.8f}, {"other", 0.5f}}, {}},
        {{{"blue_sky", 0.6f}}, {"blue-sky"}},
        {{{"cat", std::nanf("")}, {"dog", 0.4f}}, {"dog"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ImageScanner::nameLabels(c.pairs), c.expected) << c.expected.join(",").toStdString();
}

TEST(ImageScanner, ScanTakesThePicturesOfTheFolderOnlyAndNamesItsFailures)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/pics";
    // The contents are no picture data at all: the fake classifier answers by file name, so the
    // scan's choice of files rests on their names. The upper-case suffix must count as well, and
    // the text file and the hidden picture must not.
    for (const char *name : {"b.JPG", "a.png", "c.webp", "notes.txt", ".hidden.png", "broken.gif"})
        write(folder + "/" + name, "x");
    // A folder with a picture's suffix: the list expected below holds it like a picture, whereas
    // the picture inside the folder "inner" is not reached.
    QDir().mkpath(folder + "/album.png");
    write(folder + "/inner/deep.jpg", "x");
    write(dir.path() + "/docs/readme.md", "x");
    write(dir.path() + "/only-hidden/.a.jpg", "x");
    write(dir.path() + "/file.jpg", "x");

    platform::FakeImageClassifier classifier;
    // Each branch stands for one outcome: no answer at all, a vague label above a clear one, and
    // an observation without the flag. The names not mentioned here fall through to a plain cat.
    classifier.answer = [](const QString &path) -> std::optional<QList<ImageObservation>> {
        const QString name = QFileInfo(path).fileName();
        if (name == "broken.gif")
            return std::nullopt;
        if (name == "a.png")
            return QList<ImageObservation>{{"outdoor", 0.97f, true}, {"beach", 0.8f, true}, {"dog", 0.7f, false}};
        if (name == "c.webp")
            return QList<ImageObservation>{{"cat", 0.4f, false}};
        return precise("cat", 0.876f);
    };
    const ImageScanner scanner(&classifier);

    const ImageScanner::Scan scan = test::run(scanner.scanDirectory(folder));
    ASSERT_FALSE(scan.error);
    QStringList seen;
    for (const ImageClassification &image : scan.classifications)
        seen.append(image.filename + ":" + image.topLabel + ":" + image.nameLabels.join("+"));
    // "outdoor" may be a top label but not part of a name, so a.png is named by "beach" alone.
    // broken.gif, for which the classifier had no answer, is left out of the list without making
    // the scan fail.
    EXPECT_EQ(seen, (QStringList{"a.png:outdoor:beach", "album.png:cat:cat", "b.JPG:cat:cat", "c.webp:other:"}));
    // A picture that ends as "other" reports no confidence, not the 0.4 of the label that was
    // turned down.
    EXPECT_EQ(scan.classifications[3].confidence, 0.0f);
    EXPECT_EQ(scan.classifications[2].path, folder + "/b.JPG");

    // Errors repeat the path as it was asked for, with its ~ unexpanded. A folder holding just a
    // hidden picture counts as having none.
    const struct {
        QString path;
        QString error;
    } failures[] = {
        {"~/no-such-folder-for-tarnbolt", "Directory not found: ~/no-such-folder-for-tarnbolt"},
        {dir.path() + "/docs", "No image files found in " + dir.path() + "/docs"},
        {dir.path() + "/only-hidden", "No image files found in " + dir.path() + "/only-hidden"},
        {dir.path() + "/file.jpg", "Not a folder: " + dir.path() + "/file.jpg"},
    };
    for (const auto &f : failures)
        EXPECT_EQ(test::run(scanner.scanDirectory(f.path)).error, f.error);
}

TEST(ImageScanner, ManyPicturesShareAPoolOfAboutOneWorkerPerCore)
{
    QTemporaryDir dir;
    for (int i = 0; i < 60; ++i)
        write(QStringLiteral("%1/p%2.jpg").arg(dir.path()).arg(i, 2, 10, QLatin1Char('0')), "x");
    platform::FakeImageClassifier classifier;
    classifier.answer = [](const QString &) -> std::optional<QList<ImageObservation>> {
        // The pause keeps calls overlapping, so that the fake's count of simultaneous calls has
        // something to measure.
        QThread::msleep(15);
        return precise("dog", 0.8f);
    };
    const ImageScanner scanner(&classifier);
    const ImageScanner::Scan scan = test::run(scanner.scanDirectory(dir.path()));
    EXPECT_EQ(scan.classifications.size(), 60);
    EXPECT_EQ(classifier.calls(), 60);
    // Only an upper bound: a busy machine may run fewer at once and still pass. The lower limit of
    // one keeps the bound usable whatever the thread count reports.
    EXPECT_LE(classifier.mostAtOnce(), std::max(1, QThread::idealThreadCount()));
}

TEST(ImageScanner, PhotoDateComesFromTheExifCaptureTimeElseTheFileBirth)
{
    QTemporaryDir dir;
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(test::writeJpeg(dir.path() + "/dated.jpg", image, "2023:07:14 18:30:05"));
    ASSERT_TRUE(test::writeJpeg(dir.path() + "/plain.jpg", image));
    // A capture time that can't be parsed must be treated like a missing one, not as an error or
    // an invalid date.
    ASSERT_TRUE(test::writeJpeg(dir.path() + "/odd.jpg", image, "sometime in July"));

    EXPECT_EQ(ImageScanner::photoDate(dir.path() + "/dated.jpg"),
              QDateTime(QDate(2023, 7, 14), QTime(18, 30, 5), Qt::LocalTime));
    // Not every file system records when a file was born. Where it does, both undated pictures
    // take that time; where it doesn't, they have no date at all, and both results are right.
    const QDateTime born = QFileInfo(dir.path() + "/plain.jpg").birthTime();
    const std::optional<QDateTime> plain = ImageScanner::photoDate(dir.path() + "/plain.jpg");
    const std::optional<QDateTime> odd = ImageScanner::photoDate(dir.path() + "/odd.jpg");
    if (born.isValid()) {
        EXPECT_EQ(plain, born);
        EXPECT_EQ(odd, QFileInfo(dir.path() + "/odd.jpg").birthTime());
    } else {
        EXPECT_FALSE(plain);
        EXPECT_FALSE(odd);
    }
}

TEST(ImageScanner, RenameNamesByLabelsAndDayAndItsUndoPutsEveryFileBack)
{
    QTemporaryDir dir;
    // The space and the apostrophe are there for the undo line, which goes through a shell and
    // breaks if the path is not quoted properly.
    const QString f = dir.path() + "/it's here";
    QDir().mkpath(f);
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::gray);
    // One capture time for all three, so the two cats want the same name and one of them needs a
    // number.
    for (const char *name : {"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"})
        ASSERT_TRUE(test::writeJpeg(f + "/" + name, image, "2024:05:01 09:15:00"));
    // A file that already has the first name another picture would take.
    write(f + "/dog-2024-05-01.jpg", "someone else's");

    const ImageScanner scanner;
    // IMG_2 is listed before IMG_1 on purpose: the summary expects IMG_1 to get the plain name and
    // IMG_2 the "-2", so names are given out by file name and not in the order of the list. IMG_3
    // gets "-2" because a file not being renamed holds dog-2024-05-01.jpg.
    const QList<ImageClassification> images = {
        labelled(f + "/IMG_2.jpg", {"cat"}),
        labelled(f + "/IMG_1.jpg", {"cat"}),
        labelled(f + "/IMG_3.jpg", {"dog"}),
        labelled(f + "/dog-2024-05-01.jpg", {}),
    };
    const QString before1 = contents(f + "/IMG_1.jpg");
    const ImageScanner::Outcome outcome = scanner.rename(images);
    EXPECT_EQ(outcome.summary, "Renamed 3 images (1 unclear, left as they were)\n"
                               "IMG_1.jpg → cat-2024-05-01.jpg\n"
                               "IMG_2.jpg → cat-2024-05-01-2.jpg\n"
                               "IMG_3.jpg → dog-2024-05-01-2.jpg");
    // Inside single quotes a shell can't escape an apostrophe, so the quote is closed, an escaped
    // apostrophe is added and the quote is opened again. This piece leaves its quote open; the
    // file name that follows each use closes it.
    const QString q = "'" + dir.path() + "/it'\\''s here/";
    // The moves are undone newest first, "mv -n" refuses to overwrite a name taken since, and the
    // closing "true" makes the line end with exit code 0 even if a move before it failed.
    EXPECT_EQ(outcome.undo, "mv -n " + q + "dog-2024-05-01-2.jpg' " + q + "IMG_3.jpg' ; "
                            "mv -n " + q + "cat-2024-05-01-2.jpg' " + q + "IMG_2.jpg' ; "
                            "mv -n " + q + "cat-2024-05-01.jpg' " + q + "IMG_1.jpg' ; true");
    EXPECT_EQ(contents(f + "/cat-2024-05-01.jpg"), before1);

    // Renaming the renamed files again changes nothing.
    const QList<ImageClassification> again = {labelled(f + "/cat-2024-05-01.jpg", {"cat"}),
                                              labelled(f + "/cat-2024-05-01-2.jpg", {"cat"})};
    // A picture's own present name must not count as taken, or the second cat would move on from
    // "-2" to another number each time the rename is repeated.
    const ImageScanner::Outcome second = scanner.rename(again);
    EXPECT_EQ(second.summary, "Renamed 0 images");
    EXPECT_FALSE(second.undo);

    runUndo(*outcome.undo);
    EXPECT_EQ(entries(f), (QStringList{"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg", "dog-2024-05-01.jpg"}));
    EXPECT_EQ(contents(f + "/IMG_1.jpg"), before1);
}

TEST(ImageScanner, UndoOfChainedRenamesRestoresEveryFile)
{
    // cat.png shows a dog and dog.png a cat: the second takes the name the
    // first gave up, so only a newest-first undo brings both back.
    QTemporaryDir dir;
    const QString f = dir.path();
    write(f + "/cat.png", "the dog");
    write(f + "/dog.png", "the cat");
    const ImageScanner scanner;
    const ImageScanner::Outcome outcome =
        scanner.rename({labelled(f + "/cat.png", {"dog"}), labelled(f + "/dog.png", {"cat"})});
    ASSERT_TRUE(outcome.undo);
    // Birth dates may name them too; what matters is that both moved and come back.
    EXPECT_TRUE(outcome.summary.startsWith("Renamed 2 images\n")) << outcome.summary.toStdString();
    runUndo(*outcome.undo);
    EXPECT_EQ(contents(f + "/cat.png"), "the dog");
    EXPECT_EQ(contents(f + "/dog.png"), "the cat");
    EXPECT_EQ(entries(f), (QStringList{"cat.png", "dog.png"}));
}

TEST(ImageScanner, RenameListsThreeMovesThenAnEllipsis)
{
    QTemporaryDir dir;
    QList<ImageClassification> images;
    for (int i = 1; i <= 5; ++i) {
        const QString path = QStringLiteral("%1/IMG_%2.png").arg(dir.path()).arg(i);
        write(path, "x");
        images.append(labelled(path, {"sky", "sunset"}));
    }
    const ImageScanner::Outcome outcome = ImageScanner().rename(images);
    const QStringList lines = outcome.summary.split('\n');
    // A heading, three moves and the ellipsis make five lines; the last two of the five pictures
    // are covered by the ellipsis.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "Renamed 5 images");
    // Only the start is compared, since the day the file was born follows the labels where the
    // file system knows it.
    EXPECT_TRUE(lines[1].startsWith("IMG_1.png → sky-sunset")) << lines[1].toStdString();
    EXPECT_EQ(lines[4], "…");
    EXPECT_TRUE(outcome.undo->endsWith(" ; true"));
}

TEST(ImageScanner, OrganiseSortsIntoSubjectFoldersAndItsUndoRemovesThem)
{
    QTemporaryDir dir;
    const QString f = dir.path();
    write(f + "/IMG_1.jpg", "cat one");
    write(f + "/IMG_2.jpg", "cat two");
    write(f + "/IMG_3.jpg", "soup");
    write(f + "/IMG_4.jpg", "sand");
    write(f + "/IMG_5.jpg", "blur");
    write(f + "/IMG_6.jpg", "a guitar");
    // An Animals folder that is already there and already holds an IMG_2.jpg tests two things: the
    // picture moved in must take another name, and the undo must not remove a folder it didn't
    // make.
    write(f + "/Animals/IMG_2.jpg", "an older cat");
    // The top label picks the folder and the name labels don't: IMG_3 is named "soup" but goes by
    // "food", and IMG_4 has no name labels yet still moves as "beach". "DOG" shows that case is
    // ignored. IMG_5 is the only unclear picture.
    const QList<ImageClassification> images = {
        labelled(f + "/IMG_1.jpg", {"cat"}),      labelled(f + "/IMG_2.jpg", {"dog"}, "DOG"),
        labelled(f + "/IMG_3.jpg", {"soup"}, "food"), labelled(f + "/IMG_4.jpg", {}, "beach"),
        labelled(f + "/IMG_5.jpg", {}, "other"),  labelled(f + "/IMG_6.jpg", {"guitar"}),
    };
    const ImageScanner::Outcome outcome = ImageScanner().organise(images, f);
    EXPECT_FALSE(outcome.error);
    // Ties keep the order the folders were first used in; a sure label
    // without a folder of its own goes into Other, an unsure picture stays.
    EXPECT_EQ(outcome.summary, "Organised 5 images: 2 → Animals, 1 → Food, 1 → Landscapes, 1 → Other "
                               "(1 unclear, left as they were)");
    EXPECT_EQ(contents(f + "/IMG_5.jpg"), "blur");
    const QStringList animals = entries(f + "/Animals");
    // The older IMG_2.jpg, IMG_1.jpg and the newcomer, whose six hexadecimal digits keep it apart.
    // It sorts last because "." comes before "_".
    ASSERT_EQ(animals.size(), 3);
    EXPECT_TRUE(QRegularExpression("^IMG_2_[0-9A-F]{6}\\.jpg$").match(animals[2]).hasMatch()) << animals[2].toStdString();
    EXPECT_EQ(contents(f + "/Animals/IMG_2.jpg"), "an older cat");
    // Folders are removed after the moves have emptied them, and rmdir leaves one that still holds
    // something; its complaint is silenced. Animals is missing here because it existed before.
    EXPECT_TRUE(outcome.undo->endsWith(" ; rmdir '" + f + "/Food' 2>/dev/null ; rmdir '" + f
                                       + "/Landscapes' 2>/dev/null ; rmdir '" + f + "/Other' 2>/dev/null ; true"));
    // IMG_6 moved last, so its move is undone first.
    EXPECT_TRUE(outcome.undo->startsWith("mv -n '" + f + "/Other/IMG_6.jpg' '" + f + "/IMG_6.jpg' ; "));

    runUndo(*outcome.undo);
    EXPECT_EQ(entries(f),
              (QStringList{"Animals", "IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg", "IMG_4.jpg", "IMG_5.jpg", "IMG_6.jpg"}));
    EXPECT_EQ(contents(f + "/IMG_2.jpg"), "cat two");
    EXPECT_EQ(entries(f + "/Animals"), QStringList{"IMG_2.jpg"});
}

TEST(ImageScanner, OrganiseReportsMovesThatFailAndFoldersItCannotMake)
{
    QTemporaryDir dir;
    const QString f = dir.path();
    // These files are not written at all, which is how pictures deleted after a scan look to the
    // move.
    const QList<ImageClassification> gone = {labelled(f + "/gone1.jpg", {"cat"}), labelled(f + "/gone2.jpg", {"cat"})};
    const ImageScanner::Outcome failed = ImageScanner().organise(gone, f);
    // The two spaces are where the list of folders and counts would stand; with nothing moved it
    // is empty.
    EXPECT_EQ(failed.summary, "Organised 0 images:  (2 changed since the scan, left as they were)");
    EXPECT_EQ(failed.skippedNames, (QStringList{"gone1.jpg: gone since the scan", "gone2.jpg: gone since the scan"}));
    EXPECT_FALSE(failed.undo);

    // A folder that takes no new entries: the first subject folder fails.
    const QString shut = f + "/shut";
    write(shut + "/IMG_1.jpg", "cat");
    test::Undeletable locked(shut);
    // The checks on vanished pictures have run by now, so only the half that needs a closed folder
    // is skipped.
    if (!locked.held)
        GTEST_SKIP() << "this file system cannot hold a folder closed";
    const ImageScanner::Outcome stopped = ImageScanner().organise({labelled(shut + "/IMG_1.jpg", {"cat"})}, shut);
    locked.release();
    // Without its subject folder the run ends with an error, unlike a single picture that can't
    // move, which is skipped and listed. The picture must still be in its old place.
    EXPECT_EQ(stopped.error, QStringLiteral("Couldn't create the folder “Animals” in ") + shut);
    EXPECT_TRUE(QFile::exists(shut + "/IMG_1.jpg"));
}

// The plan names what it will do before anything moves: the count per
// subject folder (home written with ~), the unclear pictures, the first
// pictures and how many more.
TEST(ImageScanner, APlanChangesNothingAndNamesItsMovesForTheCard)
{
    QTemporaryDir dir;
    const QString f = dir.path();
    QList<ImageClassification> images;
    // Two digits keep the names in number order when they are sorted as text. Nine people and
    // three cats make the counts per folder differ.
    for (int i = 1; i <= 12; ++i) {
        const QString path = QStringLiteral("%1/IMG_%2.jpg").arg(f).arg(i, 2, 10, QLatin1Char('0'));
        write(path, "x");
        images.append(labelled(path, {i <= 9 ? "person" : "cat"}));
    }
    write(f + "/blur.jpg", "x");
    images.append(labelled(f + "/blur.jpg", {}));
    ImageScanner::Mover plan(ImageScanner::Action::organise, f);
    for (const ImageClassification &image : std::as_const(images))
        plan.plan(image);
    // Twelve pictures and the blurred one: no subject folder has been made yet.
    EXPECT_EQ(entries(f).size(), 13);
    // The parent folder is passed as the home folder, so the temporary folder is shown as ~ and
    // its own name.
    const QStringList effects = plan.effects(QFileInfo(f).absolutePath());
    // Two lines of counts, one for the unclear picture, ten pictures by name and one for the
    // remaining two: 2 + 1 + 10 + 1 = 14.
    ASSERT_EQ(effects.size(), 14) << effects.join(" | ").toStdString();
    const QString shown = "~/" + QFileInfo(f).fileName();
    EXPECT_EQ(effects[0], "Moves 9 pictures to " + shown + "/People");
    EXPECT_EQ(effects[1], "Moves 3 pictures to " + shown + "/Animals");
    EXPECT_EQ(effects[2], "Leaves 1 unclear picture as it is");
    EXPECT_EQ(effects[3], "Moves IMG_01.jpg to People/IMG_01.jpg");
    // The named pictures begin at index 3, so index 12 is the tenth, which is the first of the
    // cats.
    EXPECT_EQ(effects[12], "Moves IMG_10.jpg to Animals/IMG_10.jpg");
    EXPECT_EQ(effects[13], "and 2 more");

    ImageScanner::Mover renames(ImageScanner::Action::rename, f);
    renames.plan(labelled(f + "/IMG_01.jpg", {"sky"}));
    // With an empty home folder the path is written in full, and a single picture is counted in
    // the singular.
    EXPECT_EQ(renames.effects(QString()).first(), "Renames 1 picture in " + f);
    ImageScanner::Mover none(ImageScanner::Action::rename, f);
    none.plan(labelled(f + "/blur.jpg", {}));
    // An unclear picture is remembered for the message but is no move, so the plan still counts as
    // empty.
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.nothingToDo(), "Nothing to rename: 1 unclear, left as they were");
}

// Between the plan and its move a picture may change, go, or find its new
// name taken: it is left alone and listed, nothing is overwritten, and the
// rest moves. The undo puts back what moved, never over a name taken since.
TEST(ImageScanner, APlanLeavesPicturesChangedSinceTheScanAloneAndNeverOverwrites)
{
    // One thing that can happen between planning and moving. The step runs on the test's folder,
    // and the kept path is relative to that folder and starts with a slash.
    struct Case {
        const char *name;
        std::function<void(const QString &folder)> meanwhile;
        QString skipped;
        QString keptPath;  // a file that must keep its text
        QString keptText;
    };
    // The edited text is longer than the single letter it replaces, so the file differs in size
    // and not just in its time. In the last case writing the other picture also creates the
    // Animals folder before the plan is carried out.
    const QList<Case> cases = {
        {"changed", [](const QString &f) { write(f + "/b.jpg", "b, edited"); }, "b.jpg: changed since the scan",
         "/b.jpg", "b, edited"},
        {"gone", [](const QString &f) { QFile::remove(f + "/b.jpg"); }, "b.jpg: gone since the scan", "/b.jpg", "<missing>"},
        {"target taken", [](const QString &f) { write(f + "/Animals/b.jpg", "another b"); },
         "b.jpg: b.jpg was taken since the scan", "/Animals/b.jpg", "another b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString f = dir.path();
        write(f + "/a.jpg", "a");
        write(f + "/b.jpg", "b");
        ImageScanner::Mover plan(ImageScanner::Action::organise, f);
        plan.plan(labelled(f + "/a.jpg", {"cat"}));
        plan.plan(labelled(f + "/b.jpg", {"cat"}));
        ASSERT_EQ(plan.planned().size(), 2);
        c.meanwhile(f);
        const ImageScanner scanner;
        // No stop token and no progress callback. Planning ended before the change above, so this
        // call has to look at each picture again instead of relying on what the plan saw.
        const ImageScanner::Outcome outcome = test::run(scanner.apply(plan, {}, {})).outcome;
        EXPECT_EQ(outcome.skippedNames, QStringList{c.skipped});
        // a.jpg moves in each case: one skipped picture doesn't end the run.
        EXPECT_EQ(contents(f + "/Animals/a.jpg"), "a");
        EXPECT_EQ(contents(f + c.keptPath), c.keptText);
        EXPECT_TRUE(outcome.summary.endsWith("(1 changed since the scan, left as they were)"))
            << outcome.summary.toStdString();

        // Someone takes a.jpg's old name before the undo: that one stays.
        write(f + "/a.jpg", "a new a");
        // Putting back reports the picture it had to leave. That picture keeps its place in
        // Animals, so neither the newcomer nor the moved file is lost.
        const std::optional<QString> failure = ImageScanner::putBack(outcome.moves, outcome.createdFolders);
        EXPECT_EQ(failure, "Couldn't put back a.jpg: the name is taken or the picture is gone");
        EXPECT_EQ(contents(f + "/a.jpg"), "a new a");
        EXPECT_EQ(contents(f + "/Animals/a.jpg"), "a");
    }
}

// A stop between pictures while a plan is carried out: what moved before
// it is in the outcome, the rest stays, and the restore puts it back byte
// for byte and removes the folder it made.
TEST(ImageScanner, AStopWhileAPlanMovesLeavesTheRestAndTheRestorePutsBackTheMoved)
{
    QTemporaryDir dir;
    const QString f = dir.path();
    ImageScanner::Mover plan(ImageScanner::Action::organise, f);
    for (int i = 1; i <= 4; ++i) {
        const QString path = QStringLiteral("%1/IMG_%2.jpg").arg(f).arg(i);
        write(path, QStringLiteral("picture %1").arg(i));
        plan.plan(labelled(path, {"food"}));
    }
    platform::CancellationSource stop;
    const ImageScanner scanner;
    // The callback is told how many pictures are done, and cancelling from inside it at the second
    // takes effect before the third is touched. That makes the stopping point exact, with no
    // timing involved.
    const ImageScanner::Applied applied = test::run(scanner.apply(plan, stop.token(), [&](int handled, int) {
        if (handled == 2)
            stop.cancel();
    }));
    EXPECT_TRUE(applied.stopped);
    EXPECT_EQ(applied.handled, 2);
    // The total remains that of the plan, so a caller can say how far the run got: 2 of 4.
    EXPECT_EQ(applied.total, 4);
    EXPECT_EQ(entries(f), (QStringList{"Food", "IMG_3.jpg", "IMG_4.jpg"}));
    EXPECT_EQ(applied.outcome.movedNames, (QStringList{"IMG_1.jpg → Food/IMG_1.jpg", "IMG_2.jpg → Food/IMG_2.jpg"}));
    // The restore is built from the outcome of the stopped run, so it knows the two moves made and
    // the folder created for them, not the four that were planned.
    const std::shared_ptr<KeptAsideRestore> restore = ImageScanner::restoreOf(applied.outcome, "2 pictures moved");
    ASSERT_TRUE(restore);
    // No value means success; a failure would come back as text.
    EXPECT_EQ(test::run(restore->restore()), std::nullopt);
    // Food is gone again, and the two pictures that had not moved are untouched by the restore.
    EXPECT_EQ(entries(f), (QStringList{"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg", "IMG_4.jpg"}));
    EXPECT_EQ(contents(f + "/IMG_2.jpg"), "picture 2");
}

} // namespace
