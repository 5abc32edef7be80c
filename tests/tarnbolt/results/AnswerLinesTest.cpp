// Found files, answer facts and result lines read from answer texts, against
// a fixture home folder.

#include "tarnbolt/results/AnswerFacts.h"
#include "tarnbolt/results/FoundFiles.h"
#include "tarnbolt/results/ResultLines.h"

#include "tarnbolt/designkit/DesignSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;

namespace {

// A home folder with a few files, set as $HOME for the test.
class FixtureHome : public ::testing::Test {
protected:
    // The old HOME is saved in the initialiser list, before the body overwrites it. The folders
    // are made before the files, since `touch` creates no parents.
    FixtureHome()
        : m_oldHome(qgetenv("HOME"))
    {
        qputenv("HOME", m_home.path().toUtf8());
        // Resolves symbolic links in the temporary path, so paths that come back resolved still
        // equal those built by `at`. HOME is then set again to the same spelling.
        home = QDir(m_home.path()).canonicalPath();
        qputenv("HOME", home.toUtf8());
        QDir(home).mkpath(QStringLiteral("Desktop"));
        QDir(home).mkpath(QStringLiteral("Documents/Reports"));
        // "a.log (x)" stands beside "a.log" so that a file name ending in brackets can be told
        // from a path followed by a note.
        for (const char *name : {"Desktop/list.txt", "Documents/q3.pdf", "a.log", "a.log (x)", "Documents/photo.png",
                                 "Documents/run.sh", "Documents/report.pdf"})
            touch(home + u'/' + QString::fromUtf8(name));
    }
    // Runs before the members are destroyed, so HOME no longer points at the temporary folder when
    // that is removed.
    ~FixtureHome() override { qputenv("HOME", m_oldHome); }

    // The default content is one byte, which the size text "1 byte" in a later test relies on. A
    // failed open is recorded as fatal but returns from this helper only.
    static void touch(const QString &path, const QByteArray &content = "x")
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QString at(const char *relative) const { return home + u'/' + QString::fromUtf8(relative); }

    QString home;

private:
    QTemporaryDir m_home;
    QByteArray m_oldHome;
};

using FoundFilesTest = FixtureHome;

// Each form is paired with a near miss, and most near misses name a file that does exist, so they
// fail for their form and not for a missing file.
TEST_F(FoundFilesTest, ExistingPathRecognisesTheForms)
{
    struct Case {
        QString text;
        std::optional<QString> path;
    };
    const QString log = at("a.log");
    // Curly double quotes and backticks are stripped, curly single quotes are not. A note after a
    // space in brackets or after a spaced dash is cut off, but "-12" stuck to the name is not. The
    // whole text is preferred when it exists, which is how "a.log (x)" is found. Only one note is
    // removed: "a.log (y) (z)" would need two. A relative path counts only with a slash in it, so
    // "Documents" alone is no path although the folder is there.
    const Case cases[] = {
        {QStringLiteral("~/Desktop/list.txt"), at("Desktop/list.txt")},
        {u'“' + log + u'”', log},
        {u'‘' + log + u'’', std::nullopt},
        {QStringLiteral("`~/Documents/q3.pdf`"), at("Documents/q3.pdf")},
        {log + QStringLiteral(" (12 KB)"), log},
        {log + QStringLiteral(" - 12 KB"), log},
        {log + QStringLiteral(" — 12 KB"), log},
        {log + QStringLiteral("-12"), std::nullopt},
        {log + QStringLiteral(" (x)"), at("a.log (x)")},
        {log + QStringLiteral(" (y) (z)"), std::nullopt},
        {QStringLiteral("a.log"), std::nullopt},
        {QStringLiteral("Documents/report.pdf"), at("Documents/report.pdf")},
        {QStringLiteral("Documents"), std::nullopt},
        {QStringLiteral("~/Documents/Reports"), at("Documents/Reports")},
        {QStringLiteral("~/missing.txt (2 MB)"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FoundFile::existingPath(c.text), c.path) << c.text.toStdString();
}

// Files are listed in order of first appearance, and a path seen again is dropped even under
// another label, so q3.pdf keeps "Report" and not "Again". The label without a space after its
// colon and the label of 47 characters both lead to existing files, yet neither line is taken.
// Tabs and a carriage return around a line do no harm.
TEST_F(FoundFilesTest, AllFindsLabelledAndBulletedFilesOnce)
{
    const QString text = QStringLiteral("Here is what I found:\n"
                                        "Report: ~/Documents/q3.pdf\n"
                                        "- ~/Documents/photo.png\n"
                                        "• ~/Desktop/list.txt (3 KB)\r\n"
                                        "Again: ~/Documents/q3.pdf\n"
                                        "~/Documents/q3.pdf\n"
                                        "Report:~/Documents/report.pdf\n"
                                        "A label that is far too long to be a label here: ~/a.log\n"
                                        "\tFolder: ~/Documents/Reports\t\n"
                                        "the end");
    const QList<FoundFile> expected{
        {at("Documents/q3.pdf"), QStringLiteral("Report")},
        {at("Documents/photo.png"), QString()},
        {at("Desktop/list.txt"), QString()},
        {at("Documents/Reports"), QStringLiteral("Folder")},
    };
    EXPECT_EQ(FoundFile::all(text), expected);
    EXPECT_TRUE(FoundFile::all(QString()).isEmpty());
    EXPECT_TRUE(FoundFile::all(QStringLiteral("\n \n\t\n")).isEmpty());
}

// The objects hold just a path and a label; size, date and tint depend on what is on disk at that
// path.
TEST_F(FoundFilesTest, MetaTintAndNames)
{
    const FoundFile folder{at("Documents/Reports"), {}};
    // Only the start is compared, so anything after the date is left open.
    EXPECT_TRUE(folder.meta().startsWith(QStringLiteral("Folder · Today"))) << folder.meta().toStdString();
    EXPECT_EQ(folder.tint(), Brand::blue());
    // The short form is the parent folder's name; the long form is its path with the home folder
    // written as a tilde.
    EXPECT_EQ(folder.folderText(false), QStringLiteral("Documents"));
    EXPECT_EQ(folder.folderText(true), QStringLiteral("~/Documents"));

    const FoundFile pdf{at("Documents/q3.pdf"), {}};
    EXPECT_EQ(pdf.meta(), QStringLiteral("1 byte · Today"));
    EXPECT_EQ(pdf.displayName(), QStringLiteral("q3.pdf"));
    const auto fileAt = [this](const char *relative) { return FoundFile{at(relative), {}}; };
    EXPECT_FALSE(fileAt("a.log (x)").meta().isEmpty());
    EXPECT_EQ(fileAt("gone.txt").meta(), QString());
    // Same extension as list.txt, which is blue below: a file that is not there gets violet
    // whatever its name says.
    EXPECT_EQ(fileAt("gone.txt").tint(), Brand::violet());
    EXPECT_EQ(fileAt("Documents/photo.png").tint(), Brand::pink());
    EXPECT_EQ(fileAt("Desktop/list.txt").tint(), Brand::blue());
    EXPECT_EQ(fileAt("Documents/run.sh").tint(), Brand::teal());
}

// The current time is passed in, so the results do not depend on the day the test runs.
TEST(FoundFileDates, FriendlyDate)
{
    const QDateTime now(QDate(2026, 12, 12), QTime(10, 0));
    EXPECT_EQ(FoundFile::friendlyDate(QDateTime(QDate(2026, 12, 12), QTime(0, 1)), now), QStringLiteral("Today"));
    // Only ten hours and one minute before `now`, yet "Yesterday": calendar days are compared, not
    // elapsed hours.
    EXPECT_EQ(FoundFile::friendlyDate(QDateTime(QDate(2026, 12, 11), QTime(23, 59)), now), QStringLiteral("Yesterday"));
    // The year appears for a date in another year and is left out for the current one. Just these
    // parts are checked, which leaves the wording and order of the date free.
    const QString earlier = FoundFile::friendlyDate(QDateTime(QDate(2024, 3, 3), QTime(9, 0)), now);
    EXPECT_TRUE(earlier.contains(QStringLiteral("2024")) && earlier.contains(u'3')) << earlier.toStdString();
    EXPECT_FALSE(FoundFile::friendlyDate(QDateTime(QDate(2026, 3, 3), QTime(9, 0)), now).contains(QStringLiteral("2026")));
}

using AnswerFactsTest = FixtureHome;

// Both functions read the same text and must split it between them: a line is a fact, another
// line, or a file line that neither returns. Blank lines vanish.
TEST_F(AnswerFactsTest, SplitsFactsFilesAndOtherLines)
{
    struct Case {
        const char *name;
        QString text;
        // The leading number counts facts, not text lines: in the mixed case CPU is on the third
        // line and still gets 0. It also keeps two identical facts apart, as 0 and 1.
        QList<AnswerFact> facts;
        QStringList others;
    };
    // A label of 41 characters is too long for a fact, so the line is kept whole among the others.
    // "Name:  " is trimmed first and then has no value. In "ends like a fact" the text before the
    // colon has 42 characters; it must not be dropped just because its end equals a fact found
    // earlier.
    const Case cases[] = {
        {"empty", QString(), {}, {}},
        {"one fact", QStringLiteral("Battery: 87%"), {{0, QStringLiteral("Battery"), QStringLiteral("87%")}}, {}},
        {"first colon only", QStringLiteral("Time: 12:30"), {{0, QStringLiteral("Time"), QStringLiteral("12:30")}}, {}},
        {"bullet", QStringLiteral("- Size: 12 MB"), {{0, QStringLiteral("Size"), QStringLiteral("12 MB")}}, {}},
        {"long label", QStringLiteral("%1: value").arg(QString(41, u'x')), {}, {QStringLiteral("%1: value").arg(QString(41, u'x'))}},
        {"no space after colon", QStringLiteral("Ratio:3"), {}, {QStringLiteral("Ratio:3")}},
        {"empty value", QStringLiteral("Name:  "), {}, {QStringLiteral("Name:")}},
        {"file lines are neither",
         QStringLiteral("~/Documents/q3.pdf\n* ~/a.log\nSaved to: ~/Desktop/list.txt"), {}, {}},
        {"twice", QStringLiteral("Battery: 87%\nBattery: 87%"),
         {{0, QStringLiteral("Battery"), QStringLiteral("87%")}, {1, QStringLiteral("Battery"), QStringLiteral("87%")}}, {}},
        // A long-labelled line that ends like a fact is still shown.
        {"ends like a fact",
         QStringLiteral("Status: ok\nThe whole report for this week says Status: ok"),
         {{0, QStringLiteral("Status"), QStringLiteral("ok")}},
         {QStringLiteral("The whole report for this week says Status: ok")}},
        {"mixed", QStringLiteral("  All good.  \n\nCPU: 12%\n~/a.log\nDone"),
         {{0, QStringLiteral("CPU"), QStringLiteral("12%")}},
         {QStringLiteral("All good."), QStringLiteral("Done")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnswerFact::parse(c.text), c.facts);
        EXPECT_EQ(AnswerFact::otherLines(c.text), c.others);
    }
}

// The order of the rows decides, since many lines fit several. A failure outranks the rest of
// "moved 3 files, 1 failed", and a leading path keeps "/usr/local/bin: added" from being read as a
// label with a value.
TEST(ResultLinesTest, ClassifiesByTheFirstMatchingRow)
{
    struct Case {
        const char *line;
        const char *icon;
        QColor color;
    };
    // Words match inside other words: "Program" contains "ram" and "zip" contains "ip". Capitals
    // make no difference, as the HEIC name shows.
    const Case cases[] = {
        {"Battery capacity: 87%", "battery.100.bolt", NamedColors::green()},
        {"Program: done", "memorychip", NamedColors::purple()},
        {"moved 3 files, 1 failed", "exclamationmark.triangle.fill", NamedColors::red()},
        {"/usr/local/bin: added", "chevron.right", NamedColors::grey(0.4)},
        {"Uptime: 3 days", "info.circle.fill", NamedColors::grey(0.5)},
        {"zip archive", "wifi", NamedColors::cyan()},
        {"Caution ahead", "exclamationmark.triangle.fill", NamedColors::yellow()},
        {"see holiday.HEIC", "photo.fill", NamedColors::pink()},
        {"movie.mov", "film.fill", NamedColors::indigo()},
        {"clip.mp4", "wifi", NamedColors::cyan()}, // "ip" is a network word, even inside another
        {"12 GB", "chart.bar.fill", NamedColors::orange()},
        {"hello", "chevron.right", NamedColors::grey(0.4)},
    };
    for (const Case &c : cases) {
        const auto [icon, color] = ResultLine::classify(QString::fromUtf8(c.line));
        EXPECT_EQ(icon, QString::fromUtf8(c.icon)) << c.line;
        EXPECT_EQ(color, c.color) << c.line;
    }
}

// Only the ends are trimmed; the two spaces inside "First  line" stay.
TEST(ResultLinesTest, ParseKeepsNonBlankLinesTrimmed)
{
    const QList<ResultLine> lines = ResultLine::parse(QStringLiteral("  First  line \n \t \n\nSecond\t"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].text, QStringLiteral("First  line"));
    EXPECT_EQ(lines[1].text, QStringLiteral("Second"));
    EXPECT_TRUE(ResultLine::parse(QStringLiteral(" \n\t\n")).isEmpty());
}

TEST(ResultMetricItemsTest, LinesTitlesAndCap)
{
    struct Case {
        const char *line;
        std::optional<ResultMetricItem> item;
    };
    // The line is split at its first colon, so "10:30" stays whole. In titles, underscores become
    // spaces, a leading "battery" is dropped, "Maximum" is shortened and words are capitalised;
    // SSD stays in capitals, while macOS becomes "Macos". A line with an empty title or an empty
    // value gives no item, and "::312" has an empty title.
    const Case cases[] = {
        {"Time: 10:30", ResultMetricItem{QStringLiteral("Time"), QStringLiteral("10:30")}},
        {"battery_cycle_count: 312", ResultMetricItem{QStringLiteral("Cycle Count"), QStringLiteral("312")}},
        {"Battery Condition: Normal", ResultMetricItem{QStringLiteral("Condition"), QStringLiteral("Normal")}},
        {"Maximum Capacity: 87%", ResultMetricItem{QStringLiteral("Max Capacity"), QStringLiteral("87%")}},
        {"SSD health: Good", ResultMetricItem{QStringLiteral("SSD Health"), QStringLiteral("Good")}},
        {"macOS version: 14", ResultMetricItem{QStringLiteral("Macos Version"), QStringLiteral("14")}},
        {"Cycle Count:", std::nullopt},
        {": 312", std::nullopt},
        {"::312", std::nullopt},
        {"no colon", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ResultMetricItem::parseLine(QString::fromUtf8(c.line)), c.item) << c.line;

    QStringList eight;
    for (int i = 0; i < 8; ++i)
        eight << QStringLiteral("Key %1: %1").arg(i);
    const QList<ResultMetricItem> items = ResultMetricItem::parse(eight);
    // Fatal, because `last()` must not be called on an empty list. The last value of 5 shows that
    // the first six of the eight lines, 0 to 5, are the ones kept.
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items.last().value, QStringLiteral("5"));
}

} // namespace
