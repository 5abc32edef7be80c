// The agent's local tools: the search query they build, the search over a
// tree the test makes (through our own file-index evaluator), the folder
// listing, the shell tool's texts and its refusal of raised rights, the
// temperature text and the note tool.

#include "tarnbolt/tools/AgentTools.h"

#include "tarnbolt/notes/Notes.h"

#include "util/Shared.h"
#include "platform/settings/SettingsStore.h"
#include "platform/spotlight/Spotlight.h"
#include "platform/spotlight/SpotlightQuery.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <optional>

// Texts in failure messages as text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tarnbolt {
namespace {

using namespace std::chrono_literals;
using AgentTools::FileFilter;
using platform::FakeSpotlight;
using platform::LinuxSpotlight;
using platform::SharedOverride;
using platform::Spotlight;
using platform::SpotlightRequest;

// Turns JSON text into the value a tool receives as its arguments. The text need not be an object:
// arrays and null are passed too, to show that the tools take them as having no arguments.
JSONValue args(const char *json)
{
    return JSONValue::decode(QByteArrayView(json));
}

// Zero days or megabytes and an empty kind each mean no limit, so a test names just the parts it
// is about.
FileFilter filter(QString kind, double days = 0, double megabytes = 0)
{
    return FileFilter{std::move(kind), days, megabytes};
}

// ---------------------------------------------------------------------------
// The query the name search sends to the file index

TEST(NameQuery, IsBuiltFromTermsSpellingsAndFilter)
{
    struct Case {
        const char *query;
        FileFilter filter;
        const char *expected;
    };
    // Terms of up to three letters must start a word (the w modifier), while longer ones may stand
    // anywhere in the name; "invoices" is searched as "invoice" or a word starting with "inv".
    // Half a day becomes one whole day and 0.4 MB becomes 400000 bytes. A size beyond the 64-bit
    // range is held at its largest value, and negative limits or an unknown kind add no clause.
    const Case cases[] = {
        {"my invoices for march", {},
         R"((kMDItemFSName == "*invoice*"cd || kMDItemFSName == "inv*"cdw) && (kMDItemFSName == "*march*"cd))"},
        {"Q3 report.pdf", {},
         R"((kMDItemFSName == "q3*"cdw) && (kMDItemFSName == "*report*"cd) && (kMDItemFSName == "pdf*"cdw))"},
        {"resume", {},
         R"((kMDItemFSName == "*resume*"cd || kMDItemFSName == "cv*"cdw || kMDItemFSName == "*résumé*"cd))"},
        {"screenshots", {},
         R"((kMDItemFSName == "*screenshot*"cd || kMDItemFSName == "*screen shot*"cd))"},
        {"cv", {}, R"((kMDItemFSName == "cv*"cdw || kMDItemFSName == "*resume*"cd || kMDItemFSName == "*résumé*"cd))"},
        {"bus", {}, R"((kMDItemFSName == "bus*"cdw))"}, // three letters keep their s
        {"", filter("pdf"), R"((kMDItemContentTypeTree == "com.adobe.pdf"))"},
        {"", filter("PDF"), R"((kMDItemContentTypeTree == "com.adobe.pdf"))"},
        {"", filter("archive"),
         R"((kMDItemContentTypeTree == "public.archive" || kMDItemContentTypeTree == "public.disk-image"))"},
        {"", filter("banana"), ""},
        {"budget", filter("", 0.5, 0.4),
         R"((kMDItemFSName == "*budget*"cd) && kMDItemFSContentChangeDate >= $time.today(-1) && kMDItemFSSize >= 400000)"},
        {"", filter("image", 7, 5),
         R"((kMDItemContentTypeTree == "public.image") && kMDItemFSContentChangeDate >= $time.today(-7) && kMDItemFSSize >= 5000000)"},
        {"", filter("", 0, 1e300), "kMDItemFSSize >= 9223372036854775807"},
        {"", filter("", -3, -1), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        // Goes through searchTerms first, as nameQuery takes finished terms; the two are thus
        // checked together, from the typed words to the query text.
        EXPECT_EQ(AgentTools::nameQuery(AgentTools::searchTerms(QString::fromUtf8(c.query).trimmed()), c.filter),
                  QString::fromUtf8(c.expected));
    }
}

TEST(SearchTerms, DropFillerWordsAndSingleLetters)
{
    struct Case {
        const char *query;
        QStringList terms;
    };
    // Filler words and single letters are dropped only while something is left: "the a" and "x"
    // would end up empty and are kept as they are. A single digit is not dropped, so "a 7" becomes
    // "7". Terms are in lower case but keep their accents, and a query of punctuation gives no
    // terms.
    const Case cases[] = {
        {"my invoices for march", {"invoices", "march"}},
        {"Q3 report.pdf", {"q3", "report", "pdf"}},
        {"the a", {"the", "a"}},
        {"x", {"x"}},
        {"x 2024", {"2024"}},
        {"a 7", {"7"}},
        {"  !!! ", {}},
        {"", {}},
        {"Résumé", {"résumé"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(AgentTools::searchTerms(QString::fromUtf8(c.query)), c.terms);
    }
}

TEST(FileFilterArguments, TakeOnlyValuesOfTheirJsonType)
{
    // The kind keeps the spelling it was sent with; upper and lower case are evened out later,
    // when the query is built.
    const FileFilter sent = FileFilter::from(args(R"({"kind":"Image","modified_within_days":3,"min_size_mb":"5"})"));
    EXPECT_EQ(sent.kind, QStringLiteral("Image"));
    EXPECT_EQ(sent.modifiedWithinDays, 3);
    EXPECT_EQ(sent.minSizeMB, 0); // a number sent as a string is ignored
    EXPECT_TRUE(sent.isActive());
    // A filter whose only part is an unknown kind does not count as active. An empty query with
    // such a filter therefore has nothing to search for, just like one without a filter.
    EXPECT_FALSE(FileFilter::from(args(R"({"kind":"banana"})")).isActive());
    EXPECT_FALSE(FileFilter::from(args(R"([1,2])")).isActive());
}

TEST(DescribeSearch, NamesQueryAndFilterParts)
{
    struct Case {
        const char *query;
        FileFilter filter;
        const char *expected;
    };
    // The wording rounds to whole numbers: 2.5 MB reads as 3, 0.4 as 0 and half a day as 1. The
    // query itself keeps the finer size, 400000 bytes for 0.4 MB. An unknown kind is left out, so
    // the text names only what really narrows the search.
    const Case cases[] = {
        {"tax return", filter("pdf", 7), "“tax return” (PDF, last 7 days)"},
        {"", filter("image", 0, 5), "image, over 5 MB"},
        {"", filter("", 0, 0.4), "over 0 MB"},
        {"", filter("", 0.5), "last 1 days"},
        {"", filter("", 0, 2.5), "over 3 MB"},
        {"notes", filter("banana"), "“notes”"},
        {"", {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(AgentTools::describeSearch(QString::fromUtf8(c.query), c.filter), QString::fromUtf8(c.expected));
    }
}

TEST(NameMatches, EveryTermByWordPrefixOrContainment)
{
    const QStringList taxReturn{"tax", "return"};
    // Camel case splits the name into Tax, Return and 2023, so the short term "tax" finds the
    // start of a word. "Tax.pdf" has just one of the two terms and fails, as all of them must
    // match.
    EXPECT_TRUE(AgentTools::nameMatches(QStringLiteral("TaxReturn2023.pdf"), taxReturn));
    EXPECT_FALSE(AgentTools::nameMatches(QStringLiteral("Tax.pdf"), taxReturn));
    EXPECT_TRUE(AgentTools::nameMatches(QStringLiteral("Résumé 2024.pages"), {"resume"}));
    // Two steps meet here: the plural "resumes" is brought back to "resume", and that word also
    // stands for "cv", which is found as a word of its own.
    EXPECT_TRUE(AgentTools::nameMatches(QStringLiteral("my CV.pdf"), {"resumes"}));
    // "tax" has three letters and must start a word; inside "Syntax" it does not count.
    EXPECT_FALSE(AgentTools::nameMatches(QStringLiteral("Syntax.txt"), {"tax"}));
    EXPECT_TRUE(AgentTools::nameMatches(QStringLiteral("anything"), {}));
}

TEST(IsUserVisible, HidesCachesDependenciesAndBundleContents)
{
    const QString home = QDir::homePath();
    struct Case {
        QString path;
        bool visible;
    };
    // Below Library only the two cloud storage folders show their contents, though the Library
    // folder itself is visible. An application bundle works the same way: the .app is an item the
    // user knows, and what lies inside it is not.
    const Case cases[] = {
        {home + "/Library/Caches/x.txt", false},
        {home + "/Library/CloudStorage/Drive/x.txt", true},
        {home + "/Library/Mobile Documents/com~apple~CloudDocs/x.txt", true},
        {home + "/Library", true},
        {home + "/code/.git/config", false},
        {home + "/.hidden", false},
        {home + "/code/node_modules/x/index.js", false},
        {"/Applications/Foo.app/Contents/Info.plist", false},
        {"/Applications/Foo.app", true},
        {home + "/Documents/Budget.xlsx", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(AgentTools::isUserVisible(c.path), c.visible);
    }
}

TEST(Expand, TrimsAndExpandsTheTilde)
{
    const QString home = QDir::homePath();
    EXPECT_EQ(AgentTools::expand(QString()), home);
    EXPECT_EQ(AgentTools::expand(QStringLiteral("~")), home);
    // The blank after the folder name is trimmed, so a path with a stray space still opens.
    EXPECT_EQ(AgentTools::expand(QStringLiteral("~/Documents ")), home + "/Documents");
    // Asks the system for that user's home folder, so this line counts on the root account living
    // in /root. A user the system does not know leaves the path as it was typed.
    EXPECT_EQ(AgentTools::expand(QStringLiteral("~root/x")), QStringLiteral("/root/x"));
    EXPECT_EQ(AgentTools::expand(QStringLiteral("~no-such-user-h4/x")), QStringLiteral("~no-such-user-h4/x"));
    EXPECT_EQ(AgentTools::expand(QStringLiteral("relative/path")), QStringLiteral("relative/path"));
}

// ---------------------------------------------------------------------------
// A tree of files the test makes, with chosen sizes and dates

class Tree {
public:
    Tree()
        : root(dir.path())
    {
    }

    QString path(const QString &relative) const { return root + u'/' + relative; }

    // A file with `bytes` bytes of `fill` (or the given text), modified `age` ago.
    QString file(const QString &relative, const QByteArray &content = "x", std::chrono::seconds age = 3600s)
    {
        const QString full = path(relative);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << full.toStdString();
        file.write(content);
        // The file is closed before its date is set, because buffered bytes written out later
        // would set the modification time to now.
        file.close();
        age_(full, age);
        return full;
    }

    QString folder(const QString &relative, std::chrono::seconds age = 3600s)
    {
        const QString full = path(relative);
        QDir().mkpath(full);
        // Creating something in this folder later moves its date to the present again. A test that
        // sorts by a folder's age must not add to the folder after this call.
        age_(full, age);
        return full;
    }

    // Sets access and modification time alike, in whole seconds. A link gets the date itself
    // instead of its target, in line with date(), which reads a link's own time too.
    static void age_(const QString &full, std::chrono::seconds age)
    {
        const QDateTime when = QDateTime::currentDateTime().addSecs(-age.count());
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = when.toSecsSinceEpoch();
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ::utimensat(AT_FDCWD, QFile::encodeName(full).constData(), times, AT_SYMLINK_NOFOLLOW);
    }

    // The directory must stand before root, which is filled from its path; members are built in
    // the order they are declared. The directory and its contents are removed when the Tree goes.
    QTemporaryDir dir;
    QString root;
};

// The item's own modification date (a link's, not its target's), as result lines write it.
QString date(const QString &path)
{
    struct stat info {};
    // An item that cannot be read gives "?", the same mark the result lines use for a missing
    // date.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("?");
    return QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The date is read from the disk at the moment of the call, so the item must still exist then and
// must not have changed since the search ran. The size is passed as finished text, which keeps the
// rounding rules visible in each test.
QString fileLine(const QString &path, const QString &size)
{
    return path + QStringLiteral("  (") + size + QStringLiteral(", modified ") + date(path) + u')';
}

QString find(const QString &json)
{
    // Holds the bytes in a named variable because the view passed to the decoder does not own
    // them.
    const QByteArray bytes = json.toUtf8();
    return test::run(AgentTools::findFiles(JSONValue::decode(QByteArrayView(bytes))));
}

QString find(const QString &query, const QString &folder, const QString &extra = {})
{
    // Builds the arguments as a JSON object instead of pasting text together, so quotes and line
    // feeds in folder names are escaped properly. The keys in `extra` are merged in last and
    // replace an earlier one of the same name.
    Json object = Json::object();
    object["query"] = query.toStdString();
    object["folder"] = folder.toStdString();
    if (!extra.isEmpty())
        object.update(Json::parse(extra.toStdString()));
    return test::run(AgentTools::findFiles(JSONValue::decode(object)));
}

// Uses the real evaluator (the process's default file index).
class FileSearch : public ::testing::Test {
protected:
    // Sets a fresh evaluator for each test and puts the former index back afterwards, so a fake
    // left by another test cannot answer here.
    SharedOverride<Spotlight> index{std::make_unique<LinuxSpotlight>()};
    Tree tree;
};

TEST_F(FileSearch, ListsNamesByDepthThenNewestWithSizesAndKinds)
{
    // The newest item of all lies deepest and is still expected last, because depth is compared
    // before the date. Among the three at the top, the ages of 2, 5 and 48 hours give the order
    // workbook, folder, older text. Sizes use decimal units: 1500 bytes read as 2 KB.
    const QString deep = tree.file("a/b/old-budget.txt", "0123456789ab", 60s);
    const QString older = tree.file("budget-2023.txt", QByteArray(1500, 'x'), 48h);
    const QString newer = tree.file("Budget.xlsx", "12345", 2h);
    const QString folder = tree.folder("Budget Folder", 5h);
    tree.file(".budget-secret.txt");
    tree.file(".git/budget.txt");
    tree.file("node_modules/budget.js");
    // Has the word in its contents only. Contents are searched when no name matches, so this file
    // must not appear here.
    tree.file("notes.txt", "budget inside, but the name does not match");

    EXPECT_EQ(find("budget", tree.root),
              fileLine(newer, "5 bytes") + u'\n' + folder + "/  (folder, modified " + date(folder) + ")\n"
                  + fileLine(older, "2 KB") + u'\n' + fileLine(deep, "12 bytes"));
}

TEST_F(FileSearch, FiltersByKindSizeAndAge)
{
    const QString pdf = tree.file("budget.pdf", QByteArray(3000, 'p'), 10 * 24h);
    const QString sheet = tree.file("budget.xlsx", "small", 1h);
    const QString folder = tree.folder("budget files", 2h);

    EXPECT_EQ(find("budget", tree.root, R"({"kind":"PDF"})"), fileLine(pdf, "3 KB"));
    EXPECT_EQ(find("budget", tree.root, R"({"kind":"folder"})"),
              folder + "/  (folder, modified " + date(folder) + ")");
    // 0.001 MB is 1000 bytes: the PDF with 3000 passes and the workbook with 5 does not. The
    // folder has no size of its own to offer and is left out as well.
    EXPECT_EQ(find("budget", tree.root, R"({"min_size_mb":0.001})"), fileLine(pdf, "3 KB"));
    // The folder is two hours old and matches too, so the answer is checked for the two files
    // instead of being compared as a whole.
    const QString recent = find("budget", tree.root, R"({"modified_within_days":3})");
    EXPECT_TRUE(recent.contains(sheet)) << recent.toStdString();
    EXPECT_FALSE(recent.contains(pdf)) << recent.toStdString();

    // A filter alone searches without words; nothing found names the filter.
    EXPECT_EQ(find(QString(), tree.root, R"({"kind":"pdf"})"), fileLine(pdf, "3 KB"));
    EXPECT_EQ(find(QString(), tree.root, R"({"kind":"video"})"),
              QStringLiteral("No files video under ") + tree.root + u'.');
}

TEST_F(FileSearch, CutsFortyFiveHitsToThirtyLines)
{
    QStringList paths;
    // The ages rise by an hour with each number, so the order of `paths` is already newest first.
    // The first 30 can then be compared by index.
    for (int i = 0; i < 45; ++i)
        paths.append(tree.file(QStringLiteral("report-%1.txt").arg(i, 2, 10, QLatin1Char('0')), "r",
                               std::chrono::hours(i + 1)));
    const QStringList lines = find("report", tree.root).split(u'\n');
    // Thirty hits and one closing line; 45 - 30 leaves the 15 that line speaks of. The ASSERT
    // guards the indexing below.
    ASSERT_EQ(lines.size(), 31);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(lines[i], fileLine(paths[i], "1 byte")); // newest first
    EXPECT_EQ(lines[30], QStringLiteral("(15 more not shown — narrow the search)"));
}

TEST_F(FileSearch, EmptyQueryWithoutFilterIsAnError)
{
    // White space alone counts as no query. Arguments without a query, or that are not an object,
    // end in the same message, so the agent gets a readable answer for malformed calls too.
    EXPECT_EQ(find("  \n ", tree.root), QStringLiteral("Error: empty query."));
    EXPECT_EQ(find(QStringLiteral("{}")), QStringLiteral("Error: empty query."));
    EXPECT_EQ(find(QStringLiteral("[\"budget\"]")), QStringLiteral("Error: empty query."));
}

TEST_F(FileSearch, LooksInsideTextFilesWhenNoNameMatches)
{
    const QString letter = tree.file("letter.txt", "About the tax return we filed.", 1h);
    // The length of 12 is given because the constructor would otherwise stop at the first NUL and
    // store just the ten letters. With the NUL bytes inside, the file is expected to be left out
    // although it contains the phrase.
    tree.file("binary.dat", QByteArray("tax return\0\0", 12), 1h);
    EXPECT_EQ(find("tax return", tree.root),
              QStringLiteral("No names match “tax return”. These files mention \"tax return\" inside (newest first):\n")
                  + fileLine(letter, "30 bytes"));
}

TEST_F(FileSearch, CutsContentHitsAtTwenty)
{
    for (int i = 0; i < 23; ++i)
        tree.file(QStringLiteral("f%1.txt").arg(i), "a zebra crossing", std::chrono::hours(i + 1));
    const QStringList lines = find("zebra", tree.root).split(u'\n');
    // The heading, twenty hits and the closing line make 22; 23 files less 20 leave the 3 not
    // shown. f0 is the newest and comes directly after the heading.
    ASSERT_EQ(lines.size(), 22);
    EXPECT_TRUE(lines[1].startsWith(tree.path("f0.txt") + "  ("));
    EXPECT_EQ(lines[21], QStringLiteral("(3 more not shown — add a more specific word)"));
}

TEST_F(FileSearch, OffersClosestMatchesOnlyWhenNothingMatchesAllWords)
{
    tree.file("unrelated.txt", "nothing to see");
    EXPECT_EQ(find("zebra", tree.root),
              QStringLiteral("No files with “zebra” in their name, and none mention \"zebra\" inside, under ") + tree.root
                  + u'.');

    // The name holds "tax" and "2023" and the word "return" is nowhere, so two of the three words
    // match. That is too few for a normal hit but enough to be offered as a closest match, under a
    // heading that warns against acting on it unchecked.
    const QString near = tree.file("tax-2023.txt", "a list of numbers");
    EXPECT_EQ(find("tax return 2023", tree.root),
              QStringLiteral("No files with “tax return 2023” in their name, and none mention \"tax return 2023\" "
                             "inside, under ")
                  + tree.root
                  + QStringLiteral(".\nClosest matches (2 of 3 words, name or contents) — check these are what the "
                                   "user meant before acting on them:\n")
                  + fileLine(near, "17 bytes"));

    // Seven words can never reach six of seven with five queries.
    EXPECT_FALSE(find("tax return 2023 alpha beta gamma delta", tree.root).contains(QStringLiteral("Closest")));
}

TEST_F(FileSearch, OddNamesAndMissingFoldersEndInText)
{
    const QString odd = tree.file("my 'odd' \"folder\"/budget plan.txt", "b");
    const QString lineFeed = tree.file("bud\nget budget.txt", "b");
    // A name that is not UTF-8.
    const QByteArray raw = QFile::encodeName(tree.root) + "/budget-\xff.txt";
    // Opened through the system call because the byte 0xFF is not valid UTF-8 and a QString cannot
    // carry it to the file system unchanged.
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Links that lead back up the tree.
    ASSERT_EQ(::symlink(".", QFile::encodeName(tree.path("loop")).constData()), 0);
    // This link leads from the folder to the root of the tree. If links were followed, the search
    // inside this folder further down would also bring up the budget files beside it.
    ASSERT_EQ(::symlink("..", QFile::encodeName(tree.path("my 'odd' \"folder\"/up")).constData()), 0);

    const QString answer = find("budget", tree.root);
    EXPECT_TRUE(answer.contains(fileLine(odd, "1 byte"))) << answer.toStdString();
    EXPECT_TRUE(answer.contains(fileLine(lineFeed, "1 byte"))) << answer.toStdString();
    // The bad byte is shown as the replacement character. The name in that form no longer leads to
    // the file, so its size and date cannot be read and appear as question marks.
    EXPECT_TRUE(answer.contains(QStringLiteral("budget-\uFFFD.txt  (?, modified ?)"))) << answer.toStdString();

    ::unlink(raw.constData()); // Qt cannot name it to remove it with the tree

    const QString inside = find("budget", tree.path("my 'odd' \"folder\""));
    EXPECT_EQ(inside, fileLine(odd, "1 byte"));

    // A folder that does not exist gives the same answer as one without matches, not an error of
    // its own.
    EXPECT_EQ(find("budget", QStringLiteral("/no/such/folder h4")),
              QStringLiteral("No files with “budget” in their name, and none mention \"budget\" inside, under /no/such/folder h4."));
}

TEST_F(FileSearch, UnreadableFolderIsPassedOver)
{
    // The only file expected in the answer. The folder beside it holds a file of the same name, so
    // a search that got into the closed folder would show a second line.
    const QString visible = tree.file("open/budget.txt");
    tree.file("closed/budget.txt");
    ::chmod(QFile::encodeName(tree.root).constData(), 0755);
    ::chmod(QFile::encodeName(tree.path("open")).constData(), 0755);
    ::chmod(QFile::encodeName(tree.path("closed")).constData(), 0);
    // Root reads every folder: the search then runs as nobody (for every
    // thread of the process), and root again afterwards.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        // The temporary directory is made for its owner alone. Without the 0755 set on the root
        // and on the open folder, the search could not enter either of them after this switch.
        ASSERT_EQ(::seteuid(65534), 0);
    }
    const QString answer = find("budget", tree.root);
    // The rights come back before anything is compared. The permissions still have to be restored,
    // and the tree removed, with the rights it was made with.
    if (asRoot) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    ::chmod(QFile::encodeName(tree.path("closed")).constData(), 0755);
    EXPECT_EQ(answer, fileLine(visible, "1 byte"));
}

// ---------------------------------------------------------------------------
// The folder walk, when the file index answers nothing

TEST(FolderWalk, RunsOnlyWhenTheIndexFindsNothing)
{
    Tree tree;
    const QString sheet = tree.file("a/b/Budget.xlsx", "b");
    // Lies five levels below the root, the deepest the walk looks; budget6.txt one level further
    // down is expected to be missing. The other files sit in a Library, a node_modules and a
    // hidden folder, which the walk does not enter.
    const QString level5 = tree.file("1/2/3/4/budget5.txt", "b");
    tree.file("1/2/3/4/5/budget6.txt", "b");
    tree.file("x/Library/budget.txt", "b");
    tree.file("x/node_modules/budget.txt", "b");
    tree.file("a/.hidden/budget.txt", "b");

    // A fake without a handler answers every request with nothing, so each line of the answer must
    // come from the walk.
    SharedOverride<Spotlight> index{std::make_unique<FakeSpotlight>()};
    const QString answer = find("budget", tree.root);
    EXPECT_EQ(answer, fileLine(sheet, "1 byte") + u'\n' + fileLine(level5, "1 byte"));

    // The name search asks the index once, as mdfind -0 -onlyin <root> <query>
    // with the 8 s stop, before the walk.
    auto &fake = static_cast<FakeSpotlight &>(*index);
    // At least one request must have been recorded before first() may be read. The first is the
    // name query, sent ahead of the walk.
    ASSERT_GE(fake.requests().size(), 1);
    const SpotlightRequest &first = fake.requests().first();
    EXPECT_EQ(first.folder, tree.root);
    EXPECT_EQ(first.query, QStringLiteral(R"((kMDItemFSName == "*budget*"cd))"));
    EXPECT_EQ(first.timeout, 8000ms);
}

// An index that read the whole folder itself (the evaluator) and found no
// name leaves nothing for the walk, which matches names by the same query:
// the search goes on inside the files at once. One cut short by its stop
// may have missed names, and the walk runs.
TEST(FolderWalk, IsSkippedAfterAnIndexThatReadTheWholeFolder)
{
    Tree tree;
    const QString sheet = tree.file("a/Budget.xlsx", "b");
    tree.file("notes.txt", "the budget of the year");
    // Answers only the plain word, which is how the contents search asks. The name query has its
    // terms in parentheses and gets nothing, so the two stages can be told apart.
    auto fake = std::make_unique<FakeSpotlight>([&](const SpotlightRequest &request) {
        return request.query == QLatin1String("budget") ? QStringList{tree.path("notes.txt")} : QStringList{};
    });
    // Ownership moves into the override on the next line. The reference stays valid, since the
    // object itself does not move, and lets the test change the fake between the two searches.
    FakeSpotlight &index = *fake;
    SharedOverride<Spotlight> shared{std::move(fake)};
    // The walk would have found Budget.xlsx by its name. An answer that begins with the contents
    // hit therefore shows that the walk was left out.
    index.readsTheFolder();
    EXPECT_TRUE(find("budget", tree.root).startsWith(QStringLiteral("No names match “budget”. These files mention")));
    index.stopEarly();
    // A line feed follows the hit because the answer goes on with the note about the stopped
    // search.
    EXPECT_TRUE(find("budget", tree.root).startsWith(fileLine(sheet, "1 byte") + u'\n'));
}

TEST(FolderWalk, IsNotStartedWhenTheIndexAnswersWithHiddenPathsOnly)
{
    Tree tree;
    tree.file("budget.txt");
    // Name queries start with a parenthesis, and for these the index offers a file in a hidden
    // folder. The path is dropped from the result but still counts as an answer, so the walk,
    // which would have found budget.txt, does not start.
    SharedOverride<Spotlight> index{std::make_unique<FakeSpotlight>([&](const SpotlightRequest &request) {
        if (request.query.startsWith(u'('))
            return QStringList{tree.path(".cache/budget.txt")};
        return QStringList{};
    })};
    EXPECT_TRUE(find("budget", tree.root).startsWith(QStringLiteral("No files with “budget”")));
}

// ---------------------------------------------------------------------------
// The evaluator's own stop

TEST(IndexStop, EndsTheSearchAtTheTimeOutWithWhatWasFound)
{
    Tree tree;
    constexpr int kFiles = 1000;
    for (int i = 0; i < kFiles; ++i)
        tree.file(QStringLiteral("budget-%1.txt").arg(i));

    // The steady clock jumps past the 8 s stop at its third reading: one for
    // the deadline, one as the search starts, one after the first items of
    // one of the search's threads (each looks every 32 items).
    auto readings = std::make_shared<std::atomic<int>>(0);
    const auto start = std::chrono::steady_clock::now();
    // The clock is handed in so that the stop can be reached without waiting. The counter is
    // atomic because several of the search's threads read the clock, and it is shared so that it
    // lives as long as the function holding it.
    LinuxSpotlight index([readings, start] { return start + (++*readings >= 3 ? 9s : 0s); });
    SpotlightRequest request;
    request.folder = tree.root;
    request.query = QStringLiteral(R"(kMDItemFSName == "*budget*"cd)");
    // Each path then ends in a NUL, so counting those bytes counts the items whatever their names
    // contain.
    request.nulSeparated = true;
    const platform::SpotlightAnswer stopped = test::run(index.find(request));
    const qsizetype found = stopped.output.count('\0');
    // Some items but not all: the hits made before the stop are kept, and the rest of the folder
    // is given up. The answer must also say that it is incomplete, or the caller would take it for
    // the whole.
    EXPECT_GT(found, 0);
    EXPECT_LT(found, kFiles);
    EXPECT_FALSE(stopped.complete);

    // Without the stop every item is found.
    LinuxSpotlight unhurried([start] { return start; });
    // A clock that stands still never reaches the deadline, so the same request over the same
    // files runs to its end.
    const platform::SpotlightAnswer whole = test::run(unhurried.find(request));
    EXPECT_EQ(whole.output.count('\0'), kFiles);
    EXPECT_TRUE(whole.complete);
}

TEST(IndexStop, AToolSearchCutShortSaysSoInItsLastLine)
{
    Tree tree;
    const QString budget = tree.file("budget.txt", "numbers");
    tree.file("notes.txt", "shipped to Zanzibar");
    const QString stopped =
        QStringLiteral("\nSearch stopped after 8 seconds: not every folder was searched. Results may be incomplete.");

    {
        // Every reading of the steady clock is 9 s after the one before, so
        // each search is past its stop as soon as it looks.
        auto readings = std::make_shared<std::atomic<int>>(0);
        const auto start = std::chrono::steady_clock::now();
        SharedOverride<Spotlight> index{
            std::make_unique<LinuxSpotlight>([readings, start] { return start + ++*readings * 9s; })};

        // The name search found nothing in its time; the walk then finds the name.
        const QString named = find("budget", tree.root);
        EXPECT_EQ(named, fileLine(budget, "7 bytes") + stopped);
        // The same function the callers use must recognise the closing line, so its wording and
        // the check have to change together.
        EXPECT_TRUE(AgentTools::searchStoppedEarly(named));
        // The contents search stops too: no file mentions the word as far as it knows.
        EXPECT_EQ(find("zanzibar", tree.root),
                  QStringLiteral("No files with “zanzibar” in their name, and none mention \"zanzibar\" inside, under ")
                      + tree.root + u'.' + stopped);
    }
    {
        // An index that stops early, here on the closest matches.
        auto fake = std::make_unique<FakeSpotlight>([&](const SpotlightRequest &request) {
            // Only the single word "tax" gets an answer; the queries for both words find nothing,
            // which leads to the closest matches. The file has "tax" neither in its name nor its
            // contents, so the hit shows that the tool takes the index's word for it.
            return request.query == QLatin1String("tax") ? QStringList{budget} : QStringList{};
        });
        fake->stopEarly();
        SharedOverride<Spotlight> index{std::move(fake)};
        const QString answer = find("tax return", tree.root);
        // The closing line stands after the closest matches, at the very end, where
        // searchStoppedEarly can find it.
        EXPECT_TRUE(answer.endsWith(QStringLiteral("before acting on them:\n") + fileLine(budget, "7 bytes") + stopped))
            << answer.toStdString();
    }
    {
        // A search that ran to its end has no such line.
        SharedOverride<Spotlight> index{std::make_unique<LinuxSpotlight>()};
        EXPECT_FALSE(AgentTools::searchStoppedEarly(find("budget", tree.root)));
    }
}

TEST(IndexNamePattern, MatchesNamesWithTheQueryModifiers)
{
    struct Case {
        const char *pattern;
        const char *modifiers;
        const char *name;
        bool matches;
    };
    // In the modifiers, c ignores letter case, d ignores accents, and w lets the pattern begin at
    // the start of a word instead of the start of the name. Accents are ignored on both sides: a
    // plain pattern finds an accented name and the other way round. A question mark stands for one
    // character, whatever it is.
    const Case cases[] = {
        {"*invoice*", "cd", "March INVOICE.pdf", true},
        {"*invoice*", "cd", "invoic.pdf", false},
        {"*invoice*", "d", "March INVOICE.pdf", false},
        {"*resume*", "cd", "Résumé 2024.pages", true},
        {"*résumé*", "cd", "RESUME.pdf", true},
        {"*screen shot*", "cd", "Screen Shot 2024.png", true},
        {"inv*", "cdw", "inv-2024.pdf", true},
        {"inv*", "cdw", "my_Invoices.pdf", true},
        {"inv*", "cdw", "myInvoices.pdf", true},  // camel case starts a word
        {"inv*", "cdw", "Q3Inv.pdf", true},       // so does a digit before an upper-case letter
        {"inv*", "cdw", "convert.pdf", false},    // inside a word
        {"invo*", "cdw", "invOice.pdf", false},   // the word is inv, then Oice
        {"inv*", "dw", "INV.pdf", false},         // letter case counts without c
        {"q3*", "cdw", "Q3 report.pdf", true},
        {"pdf*", "cdw", "Q3 report.pdf", true},
        {"cv*", "cdw", "Lebenslauf CV.pdf", true},
        {"cv*", "cdw", "Ärzte-CV.pdf", true},
        {"cv*", "cdw", "Ärztecv.pdf", false},
        {"report?2024*", "cd", "report-2024.txt", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.modifiers + " " + c.name);
        const QString modifiers = QString::fromUtf8(c.modifiers);
        // The modifiers become three flags here, in the order case, accents, word; exchanging two
        // of them would still compile.
        const platform::NamePattern pattern(QString::fromUtf8(c.pattern), modifiers.contains(u'c'),
                                            modifiers.contains(u'd'), modifiers.contains(u'w'));
        // The name is passed as UTF-8 bytes, as it comes from the file system, so the accented
        // rows also test the decoding.
        EXPECT_EQ(pattern.matches(QByteArrayView(c.name)), c.matches);
    }
}

TEST(IndexSearch, ReachesTheBottomOfDeepTrees)
{
    // Deeper than the walk keeps folders open: the deepest items are read by path.
    Tree tree;
    QString deep;
    // Seventy folders, each inside the one before. A text at the top and one at the bottom must
    // both be found, so neither way of reading items may lose any.
    for (int i = 0; i < 70; ++i)
        deep += QStringLiteral("d%1/").arg(i);
    const QString near = tree.file(QStringLiteral("d0/text.txt"), "shipped to Zanzibar");
    const QString far = tree.file(deep + QStringLiteral("text.txt"), "shipped to ZANZIBAR");
    tree.file(deep + QStringLiteral("other.txt"), "shipped to Zurich");

    LinuxSpotlight index;
    SpotlightRequest request;
    request.folder = tree.root;
    // A bare word without an attribute searches the contents. The upper-case ZANZIBAR at the
    // bottom must match as well, while the Zurich file beside it must not.
    request.query = QStringLiteral("zanzibar");
    QStringList found;
    // Without nulSeparated the paths are divided by line feeds. Splitting leaves an empty piece
    // after a final line feed, which is skipped.
    for (const QByteArray &path : test::run(index.find(request)).output.split('\n'))
        if (!path.isEmpty())
            found.append(QFile::decodeName(path));
    found.sort();
    // After sorting, the deep path comes first: both share d0, and then "d1" stands before
    // "text.txt".
    EXPECT_EQ(found, (QStringList{far, near})); // the order of paths is not fixed
}

// ---------------------------------------------------------------------------
// Result lines

TEST(Describe, WritesFoldersFilesAndUnreadableItems)
{
    Tree tree;
    const QString file = tree.file("Report.pdf", QByteArray(2500000, 'x'));
    const QString folder = tree.folder("Photos");
    // The second argument chooses between the full path and the bare name. 2500000 bytes read as
    // 2.5 MB, in decimal units.
    EXPECT_EQ(AgentTools::describe(file, false), fileLine(file, "2.5 MB"));
    EXPECT_EQ(AgentTools::describe(file, true), QStringLiteral("Report.pdf  (2.5 MB, modified ") + date(file) + u')');
    EXPECT_EQ(AgentTools::describe(folder, true), QStringLiteral("Photos/  (folder, modified ") + date(folder) + u')');
    EXPECT_EQ(AgentTools::describe(tree.path("gone.txt"), true), QStringLiteral("gone.txt  (?, modified ?)"));
    // No item of this name was made, so it gets the same question marks as any missing file,
    // despite what the name suggests.
    EXPECT_EQ(AgentTools::describe(tree.path("empty"), true), QStringLiteral("empty  (?, modified ?)"));

    // The name holds U+202F, a narrow no-break space that looks like an ordinary one. A name typed
    // again with a normal space would not find the file, so the line carries a hint with a
    // wildcard that ends before the first space. The file is empty, which reads as "Zero KB".
    const QString shot = tree.file(QStringLiteral("Screenshot 10.41\u202FAM.png"), "");
    EXPECT_EQ(AgentTools::describe(shot, true),
              QStringLiteral("Screenshot 10.41\u202FAM.png  [name contains a special invisible space — don't retype "
                             "it; use a wildcard like Screenshot*.png]  (Zero KB, modified ")
                  + date(shot) + u')');
}

// ---------------------------------------------------------------------------
// Folder listing

TEST(ListDirectory, SortsNaturallyAndCountsEveryVisibleEntry)
{
    Tree tree;
    const QString b = tree.file("b.txt", "bb");
    const QString a = tree.file("A.txt", "a");
    const QString ten = tree.file("file10.txt", "1");
    const QString nine = tree.file("file9.txt", "9");
    const QString folder = tree.folder("Zeta");
    tree.file(".hidden");
    // Letter case is ignored, so A.txt comes before b.txt, and numbers compare by value, so file9
    // comes before file10. The folder is sorted among the files, not ahead of them. The trailing
    // blanks are gone from the heading's path, and the hidden file is not counted.
    EXPECT_EQ(AgentTools::listDirectory(tree.root + QStringLiteral("  ")),
              tree.root + QStringLiteral(" — 5 items:\n") + "A.txt  (1 byte, modified " + date(a) + ")\n"
                  + "b.txt  (2 bytes, modified " + date(b) + ")\n" + "file9.txt  (1 byte, modified " + date(nine)
                  + ")\n" + "file10.txt  (1 byte, modified " + date(ten) + ")\n" + "Zeta/  (folder, modified "
                  + date(folder) + ")");
}

TEST(ListDirectory, OddNamesGiveOneLineEach)
{
    Tree tree;
    const QString spaced = tree.file("with 'quotes' and \"more\".txt", "q");
    tree.file("line\nfeed.txt", "n");
    const QByteArray raw = QFile::encodeName(tree.root) + "/z-\xff.txt";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // A link that points to itself can never be opened, so the listing has to describe the link
    // and not its target. Its size of 4 bytes is the length of the target text "loop".
    ASSERT_EQ(::symlink("loop", QFile::encodeName(tree.path("loop")).constData()), 0);

    // The listing is taken before the file with the bad name is removed; that removal has to use
    // the raw path, as Qt cannot spell the name.
    const QString listing = AgentTools::listDirectory(tree.root);
    ::unlink(raw.constData());
    EXPECT_EQ(listing,
              tree.root + QStringLiteral(" — 4 items:\n") + "line\nfeed.txt  (1 byte, modified "
                  + date(tree.path("line\nfeed.txt")) + ")\nloop  (4 bytes, modified " + date(tree.path("loop"))
                  + ")\nwith 'quotes' and \"more\".txt  (1 byte, modified " + date(spaced)
                  + ")\nz-\uFFFD.txt  (?, modified ?)");
}

TEST(ListDirectory, ShowsTwoHundredLinesAtMost)
{
    // The two counts stand on both sides of the limit. With 200 items the heading makes 201 lines
    // and there is no note; with 201 the note is added and makes it 202. The heading gives the
    // full count in both cases.
    for (int count : {200, 201}) {
        SCOPED_TRACE(count);
        Tree tree;
        for (int i = 1; i <= count; ++i)
            tree.file(QStringLiteral("item %1").arg(i));
        const QStringList lines = AgentTools::listDirectory(tree.root).split(u'\n');
        EXPECT_EQ(lines.first(), tree.root + QStringLiteral(" — %1 items:").arg(count));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("item 1  (")));
        // Index 200 is the last item shown, as the heading takes index 0. It is "item 200" only
        // because numbers sort by value; by plain text, "item 10" would come directly after "item
        // 1".
        EXPECT_TRUE(lines[200].startsWith(QStringLiteral("item 200  (")));
        if (count == 200) {
            EXPECT_EQ(lines.size(), 201);
        } else {
            ASSERT_EQ(lines.size(), 202);
            EXPECT_EQ(lines.last(), QStringLiteral("(1 more items not shown)"));
        }
    }
}

TEST(ListDirectory, EmptyMissingAndHomeFolders)
{
    Tree tree;
    tree.file(".only-hidden");
    // A folder with nothing but hidden entries counts as empty, as they are not shown or counted
    // elsewhere either.
    EXPECT_EQ(AgentTools::listDirectory(tree.root), tree.root + QStringLiteral(" is empty."));

    const QString missing = tree.path("no such \"folder\"");
    EXPECT_TRUE(AgentTools::listDirectory(missing).startsWith(QStringLiteral("Error listing ") + missing + ": "));
    const QString file = tree.file("plain.txt");
    // A path that names a file is answered with the same kind of error as a missing folder, not
    // with an empty listing.
    EXPECT_TRUE(AgentTools::listDirectory(file).startsWith(QStringLiteral("Error listing ") + file + ": "));

    // A folder the user may not read.
    const QString closed = tree.folder("closed");
    ::chmod(QFile::encodeName(tree.root).constData(), 0755);
    ::chmod(QFile::encodeName(closed).constData(), 0);
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        // Root may read the folder whatever its mode, so the refusal can be seen only as another
        // user. The root of the tree was opened to all above, so that the error is about the
        // closed folder itself.
        ASSERT_EQ(::seteuid(65534), 0);
    }
    const QString refused = AgentTools::listDirectory(closed);
    if (asRoot) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    ::chmod(QFile::encodeName(closed).constData(), 0755);
    EXPECT_EQ(refused, QStringLiteral("Error listing ") + closed + QStringLiteral(": Permission denied"));
    // Removed so that it does not appear in the listing below, which expects exactly plain.txt and
    // visible.txt.
    QDir(closed).removeRecursively();

    // Kept so that it can be put back as soon as both listings are made. The variable belongs to
    // the whole process, and later tests also ask for the home folder.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(tree.root));
    tree.file("visible.txt");
    const QString byEmpty = AgentTools::listDirectory(QString());
    const QString byTilde = AgentTools::listDirectory(QStringLiteral("~"));
    qputenv("HOME", home);
    EXPECT_TRUE(byEmpty.startsWith(tree.root + QStringLiteral(" — 2 items:\n"))) << byEmpty.toStdString();
    EXPECT_EQ(byTilde, byEmpty);
}

// ---------------------------------------------------------------------------
// Temperatures

TEST(Temperatures, OneLinePerGroup)
{
    EXPECT_EQ(AgentTools::describeTemperatures({}), QStringLiteral("No temperature sensors could be read on this computer."));
    // Each group holds a name, an average, a highest reading and the number of sensors. The
    // readings are rounded, 51.6 to 52 and 63.4 to 63. With one sensor the average and the highest
    // are the same, so a single value is written.
    EXPECT_EQ(AgentTools::describeTemperatures({{"CPU", 51.6, 63.4, 4}, {"SSD", 38.4, 38.4, 1}}),
              QStringLiteral("CPU: average 52 °C, hottest sensor 63 °C\nSSD: 38 °C"));
}

// ---------------------------------------------------------------------------
// New note

class AddNote : public ::testing::Test {
protected:
    // The settings are replaced before the store is made, so the store works on memory and not on
    // the user's own settings. Being declared first, they are also the last to go and outlive the
    // store.
    SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    SharedOverride<NotesStore> store{std::make_unique<NotesStore>()};
};

TEST_F(AddNote, ItemsMakeAChecklistAndColoursFollowInTurn)
{
    // The 3 is not a string and is left out, so two items remain. A note given by its items is a
    // checklist without being told so, and the first item serves as its name in the answer.
    EXPECT_EQ(AgentTools::addNote(args(R"({"items":["Milk","Eggs",3]})"), true),
              QStringLiteral("Added a yellow note: Milk."));
    ASSERT_EQ(store->notes().size(), 1);
    const EdgeNote first = store->notes().first();
    EXPECT_TRUE(first.isChecklist);
    ASSERT_EQ(first.items.size(), 2);
    EXPECT_EQ(first.items[1].text, QStringLiteral("Eggs"));
    EXPECT_FALSE(first.items[1].done);
    EXPECT_NE(first.items[0].id, first.items[1].id);
    EXPECT_EQ(store->openNoteID(), first.id);
    EXPECT_EQ(store->focusNoteID(), first.id);
    EXPECT_TRUE(store->isVisible());
    // The visible state is in the settings as soon as the call returns, while the notes themselves
    // are written later, as the end of this test shows.
    EXPECT_EQ(settings->boolValue(NotesStore::visibleKey), true);

    // A colour outside the palette: the one after the last note's.
    EXPECT_EQ(AgentTools::addNote(args(R"({"text":"\n\nCall Ann\nat 5","color":"teal"})"), false),
              QStringLiteral("Added a pink note: Call Ann."));
    EXPECT_EQ(store->openNoteID(), first.id); // unchanged without `open`

    // Colour names ignore letter case. The chosen colour also moves the turn: the next note
    // without a usable colour follows orange, which leads back to yellow, and the one after it is
    // pink again.
    EXPECT_EQ(AgentTools::addNote(args(R"({"text":"x","color":"ORANGE"})"), false),
              QStringLiteral("Added a orange note: x."));
    EXPECT_EQ(AgentTools::addNote(args(R"({"checklist":true,"color":7})"), false),
              QStringLiteral("Added a yellow note: New note."));
    // A checklist without items gets one empty item, so there is a line to type into.
    const EdgeNote last = store->notes().last();
    EXPECT_TRUE(last.isChecklist);
    ASSERT_EQ(last.items.size(), 1);
    EXPECT_TRUE(last.items[0].text.isEmpty());

    // Null arguments still make a note, a plain one with the default name, instead of ending in an
    // error.
    EXPECT_EQ(AgentTools::addNote(args("null"), false), QStringLiteral("Added a pink note: New note."));
    EXPECT_FALSE(store->notes().last().isChecklist);

    // Saved at once, on the next turn of the loop.
    EXPECT_FALSE(settings->contains(NotesStore::key));
    EXPECT_TRUE(test::waitUntil([&] { return settings->contains(NotesStore::key); }, 2s));
}

} // namespace
} // namespace tarnbolt
