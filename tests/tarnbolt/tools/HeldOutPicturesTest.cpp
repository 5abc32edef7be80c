// The held-out picture set (tests/data/held-out-pictures.txt: other Debian
// packages' photographs and wallpapers, photographs with a camera's EXIF
// data, pages of PDF manuals straight, turned and photographed, real
// screenshots of test desktops from 1280×800 to 2560×1440) organised and
// renamed by the real classifier as a request does: no picture may be moved
// or renamed under a label that is wrong for it, and nine in ten of the
// screenshots and pages must be found. TARNBOLT_TEST_PICTURE_TABLE names
// another table: the fresh set (tests/data/fresh-pictures.txt), whose
// photographs of animals must never be filed as a plant, a sky or a beach,
// or a part of the subject set (tests/data/subject-tuning-pictures.txt,
// subject-pictures.txt), whose portraits and cat photographs are filed
// under People/ and Animals/ and whose other animals, drawings and avatar
// photographs get no face, or the outside set (tests/data/outside-pictures.txt:
// pictures no other set took, soft, dark and sideways pages among them).
// A table whose floors are not set yet (TARNBOLT_TEST_SUBJECTS_FILED_PERCENT
// or TARNBOLT_TEST_TEXT_FOUND_PERCENT is FLOOR_UNSET: a fresh set before its
// one blind read) is only made and checked for pictures the scanner takes;
// the classifier never reads it.

#include "tarnbolt/tools/ImageScanner.h"

#include "support/HeldOutPictures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace tarnbolt;

namespace {

class HeldOutPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_folder = s_dir->path() + QStringLiteral("/set");
        QDir().mkpath(s_folder);
        s_set = new QList<test::LabelledPicture>(
            test::writeHeldOutSet(s_folder, tablePath(),
                                  QStringLiteral(TARNBOLT_WITH_DESKTOP), QStringLiteral(TARNBOLT_SCREEN_CAPTURE),
                                  &s_failure));
    }
    static void TearDownTestSuite()
    {
        delete s_set;
        delete s_dir;
    }
    void SetUp() override
    {
        ASSERT_FALSE(s_set->isEmpty()) << s_failure.toStdString();
        // The smallest table (the landscape set's held-out part) has 22 pictures.
        ASSERT_GE(s_set->size(), 18);
    }

    // Whether the table is still blind: its floors are set only after the
    // classifier's one read of it, so until then nothing classifies it.
    static bool blind()
    {
        const QLatin1String unset("FLOOR_UNSET");
        return qEnvironmentVariable("TARNBOLT_TEST_SUBJECTS_FILED_PERCENT") == unset
            || qEnvironmentVariable("TARNBOLT_TEST_TEXT_FOUND_PERCENT") == unset;
    }
    static QString tablePath()
    {
        return qEnvironmentVariable("TARNBOLT_TEST_PICTURE_TABLE", QStringLiteral(TARNBOLT_HELD_OUT_TABLE));
    }

    // A copy of the set in a folder of its own.
    static QString copyOfSet(const QString &name)
    {
        const QString to = s_dir->path() + QLatin1Char('/') + name;
        QDir().mkpath(to);
        for (const QString &file : QDir(s_folder).entryList(QDir::Files))
            QFile::copy(s_folder + QLatin1Char('/') + file, to + QLatin1Char('/') + file);
        return to;
    }
    static const test::LabelledPicture &truth(const QString &name)
    {
        for (const test::LabelledPicture &picture : std::as_const(*s_set)) {
            if (picture.name == name)
                return picture;
        }
        static const test::LabelledPicture none;
        return none;
    }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline QString s_folder;
    static inline QString s_failure;
    static inline QList<test::LabelledPicture> *s_set = nullptr;
};

// Every line of the table is made once, as a file the scanner takes and can
// decode: a picture it skipped would leave the set a picture short at the
// one read that counts.
TEST_F(HeldOutPictures, EveryLineIsAPictureTheScannerTakes)
{
    const QList<test::HeldOutLine> table = test::readHeldOutTable(tablePath());
    ASSERT_EQ(s_set->size(), table.size());
    QSet<QString> names;
    for (const test::HeldOutLine &line : table) {
        EXPECT_FALSE(names.contains(line.name)) << "twice in the table: " << line.name.toStdString();
        names.insert(line.name);
        EXPECT_TRUE(ImageScanner::imageExtensions().contains(QFileInfo(line.name).suffix().toLower()))
            << line.name.toStdString();
        QFile file(s_folder + QLatin1Char('/') + line.name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << line.name.toStdString();
        EXPECT_FALSE(test::held_out::decoded(file.readAll()).isNull()) << "not a picture: " << line.name.toStdString();
    }
}

TEST_F(HeldOutPictures, OrganiseMovesNothingUnderAFalseLabelAndFindsScreenshotsAndPages)
{
    if (blind())
        GTEST_SKIP() << "the table's floors are not set: it is read once, by hand, before they are";
    const QString folder = copyOfSet(QStringLiteral("organised"));
    const ImageScanner scanner;
    const ImageScanner::Run run =
        test::run(scanner.scanAndApply(folder, ImageScanner::Action::organise), std::chrono::minutes(5));
    ASSERT_FALSE(run.scan.error) << run.scan.error->toStdString();
    ASSERT_EQ(run.scan.classifications.size(), s_set->size());

    QStringList wrong;
    int wanted = 0;
    int found = 0;
    int subjects = 0;
    int subjectsFiled = 0;
    int landscapes = 0;
    int landscapesFiled = 0;
    QStringList missed;
    for (const ImageClassification &image : run.scan.classifications) {
        const test::LabelledPicture &right = truth(image.filename);
        const bool moved = !QFileInfo::exists(folder + QLatin1Char('/') + image.filename);
        const bool fits = image.topLabel == QLatin1String("other") || right.right.contains(image.topLabel);
        if (moved && !fits)
            wrong.append(image.filename + QStringLiteral(" → ") + image.topLabel
                         + QStringLiteral(" %1 %").arg(qRound(image.confidence * 100)));
        EXPECT_EQ(moved, image.topLabel != QLatin1String("other")) << image.filename.toStdString();
        if (test::isSubjectKind(right.kind)) {
            ++subjects;
            subjectsFiled += right.right.contains(image.topLabel) ? 1 : 0;
        } else if (right.kind == QLatin1String("landscape")) {
            ++landscapes;
            const QString to = ImageScanner::categoryMapping().value(image.topLabel);
            landscapesFiled += right.right.contains(image.topLabel)
                    && (to == QLatin1String("Landscapes") || to == QLatin1String("Nature"))
                ? 1
                : 0;
        } else if (right.kind != QLatin1String("other")) {
            ++wanted;
            if (right.right.contains(image.topLabel))
                ++found;
            else
                missed.append(image.filename + QStringLiteral(" (") + image.topLabel + QLatin1Char(')'));
        }
    }
    // The share of plain portraits and cat photographs filed under People/
    // and Animals/ is held at TARNBOLT_TEST_SUBJECTS_FILED_PERCENT where the
    // table has any.
    std::printf("%d of %d cats and people filed under Animals/ and People/\n", subjectsFiled, subjects);
    const int filedFloor = qEnvironmentVariableIntValue("TARNBOLT_TEST_SUBJECTS_FILED_PERCENT");
    EXPECT_GE(subjectsFiled * 100, subjects * filedFloor)
        << subjectsFiled << " of " << subjects << " portraits and cat photographs filed";
    // The share of landscapes filed under Landscapes/ or Nature/, held at
    // TARNBOLT_TEST_LANDSCAPES_FILED_PERCENT where the table has any.
    std::printf("%d of %d landscapes filed under Landscapes/ or Nature/\n", landscapesFiled, landscapes);
    const int landscapeFloor = qEnvironmentVariableIntValue("TARNBOLT_TEST_LANDSCAPES_FILED_PERCENT");
    EXPECT_GE(landscapesFiled * 100, landscapes * landscapeFloor) << landscapesFiled << " of " << landscapes << " landscapes filed";
    EXPECT_TRUE(wrong.isEmpty()) << "moved under a false label: " << wrong.join(QStringLiteral(", ")).toStdString();
    // Nine in ten screenshots and pages found, or the share a set holds at
    // TARNBOLT_TEST_TEXT_FOUND_PERCENT where the goal is not reached.
    const int foundFloor = qEnvironmentVariableIntValue("TARNBOLT_TEST_TEXT_FOUND_PERCENT");
    EXPECT_GE(found * 100, wanted * (foundFloor > 0 ? foundFloor : 90)) << found << " of " << wanted << " screenshots and pages found; missed: "
                                      << missed.join(QStringLiteral(", ")).toStdString();
    // What a person files as a screenshot or a page went into that folder.
    for (const ImageClassification &image : run.scan.classifications) {
        if (image.topLabel == QLatin1String("screenshot")) {
            EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Screenshots/") + image.filename));
        }
        if (image.topLabel == QLatin1String("document")) {
            EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Documents/") + image.filename));
        }
    }
}

TEST_F(HeldOutPictures, RenameNamesNothingAfterAFalseLabel)
{
    if (blind())
        GTEST_SKIP() << "the table's floors are not set: it is read once, by hand, before they are";
    const QString folder = copyOfSet(QStringLiteral("renamed"));
    const ImageScanner scanner;
    const ImageScanner::Run run = test::run(scanner.scanAndApply(folder, ImageScanner::Action::rename), std::chrono::minutes(5));
    ASSERT_FALSE(run.scan.error) << run.scan.error->toStdString();
    QStringList wrong;
    for (const ImageClassification &image : run.scan.classifications) {
        const test::LabelledPicture &right = truth(image.filename);
        for (const QString &label : image.nameLabels) {
            if (!right.right.contains(QString(label).replace(QLatin1Char('-'), QLatin1Char('_'))))
                wrong.append(image.filename + QStringLiteral(" → ") + label);
        }
    }
    EXPECT_TRUE(wrong.isEmpty()) << "named after a false label: " << wrong.join(QStringLiteral(", ")).toStdString();
}

} // namespace
