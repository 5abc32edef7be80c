// The clean-up's building blocks on small home trees: the built-in
// categories, how path expressions expand (never through a link), how a path
// is measured through the shell, and the freedesktop Trash.

#include "tarnbolt/tools/Cleanup.h"
#include "tarnbolt/tools/CommandExecutor.h"

#include "platform/trash/Trash.h"
#include "support/FileTreeFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarnbolt;
using tarnbolt::test::Undeletable;
using tarnbolt::test::writeBytes;

namespace {

// A file that cannot be opened reads as an empty string, so a missing info file makes the content
// checks below fail instead of ending the test run.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(Cleanup, DefaultCategoriesAreTheSevenInOrderWithTheirFlags)
{
    // Two lists are built from the same places so that the ids can be compared across calls as
    // well as within one list.
    const CleanupPlaces places = CleanupPlaces::ofHome(QStringLiteral("/home/ann"));
    const CleanupCategoryList first = Cleanup::makeDefaultCategories(places);
    const CleanupCategoryList second = Cleanup::makeDefaultCategories(places);
    QStringList names;
    QSet<QUuid> ids;
    for (const auto &category : first + second) {
        ids.insert(category->id);
        EXPECT_EQ(category->sizeBytes(), 0);
        EXPECT_TRUE(category->isSelected());
        EXPECT_FALSE(category->isScanning());
    }
    // The names come from the first list alone, because the order is part of what is checked and
    // the later lookups by index depend on it.
    for (const auto &category : first)
        names.append(category->name);
    EXPECT_EQ(names, (QStringList{"Application Cache", "System Logs", "Empty the Trash", "Downloads", "Large Files",
                                  "Developer Junk", "Browser Cache"}));
    // Seven categories from each of two calls give 14 ids; the set would merge equal ones, so a
    // smaller size means an id was shared within a list or reused by the second call.
    EXPECT_EQ(ids.size(), 14);

    // Only the Trash and Downloads are dangerous; Downloads is never cleaned.
    for (const auto &category : first) {
        const bool risky = category->name == "Empty the Trash" || category->name == "Downloads";
        EXPECT_EQ(category->isDangerous, risky) << category->name.toStdString();
        EXPECT_EQ(category->hasCleanSteps(), category->name != "Downloads") << category->name.toStdString();
    }
    EXPECT_EQ(first[2]->paths, QStringList{"~/.local/share/Trash"});
    EXPECT_EQ(first[2]->cleanSteps.first().kind, CleanStep::Kind::emptyTrash);
    EXPECT_EQ(first[3]->paths, QStringList{"~/Downloads"});
    EXPECT_EQ(first[0]->cleanSteps, (QList<CleanStep>{{CleanStep::Kind::moveToTrash, {"~/.cache/*"}}}));
}

TEST(Cleanup, PathExpressionsExpandWithoutFollowingLinks)
{
    QTemporaryDir dir;
    // The space in the home path shows that the home is put in as plain text; a home treated as
    // part of the expression could be split or misread.
    const QString home = dir.path() + QStringLiteral("/ho me");
    writeBytes(home + "/.cache/app/blob", 10);
    writeBytes(home + "/.cache/.hidden", 10);
    writeBytes(home + "/.cache/tool/logs/a.log", 10);
    writeBytes(home + "/.cache/tool/logs/b.log", 10);
    writeBytes(home + "/Documents/precious/logs/keep.log", 10);
    QFile::link(home + "/Documents", home + "/.cache/linked");           // a link to the user's files
    QFile::link(home + "/Documents/precious", home + "/.cache/sneaky"); // its logs/ must not be reached
    QFile::link(home + "/nowhere", home + "/.cache/dangling");
    writeBytes(home + "/My Files/a b.txt", 10);

    const struct {
        const char *expression;
        QStringList expected;
    } cases[] = {
        {"~/.cache/*",
         {home + "/.cache/.hidden", home + "/.cache/app", home + "/.cache/dangling", home + "/.cache/linked",
          home + "/.cache/sneaky", home + "/.cache/tool"}},
        {"~/.cache/*/logs", {home + "/.cache/tool/logs"}},
        {"~/.cache/*/logs/*", {home + "/.cache/tool/logs/a.log", home + "/.cache/tool/logs/b.log"}},
        {"~/.cache/linked/*", {}},
        {"~/.cache/missing/*", {}},
        {"~/My\\ Files/*", {home + "/My Files/a b.txt"}},
        {"~/.cache/tool/logs/*.log", {home + "/.cache/tool/logs/a.log", home + "/.cache/tool/logs/b.log"}},
    };
    for (const auto &c : cases) {
        QStringList got = Cleanup::expand(QString::fromUtf8(c.expression), home);
        // Sorting leaves the order in which entries are found out of the comparison.
        got.sort();
        EXPECT_EQ(got, c.expected) << c.expression;
    }
}

TEST(Cleanup, MeasuringRunsDuThroughTheShellWithTheHomeQuoted)
{
    QTemporaryDir dir;
    // The apostrophe would close a single-quoted shell string and the spaces would split the path
    // into several words, so the command works here only if the home is quoted properly.
    const QString home = dir.path() + QStringLiteral("/it's a home");
    writeBytes(home + "/.cache/one/blob", 200 * 1024);
    writeBytes(home + "/.cache/two/blob", 100 * 1024);

    CommandExecutor executor;
    // Takes an expression the whole way: builds the shell command, runs it to its end and reads
    // the printed number, in units of 1024 bytes.
    const auto kilobytes = [&](const QString &expression) {
        const CommandExecutor::CommandResult result =
            test::run(executor.execute(Cleanup::measureCommand(expression, home)));
        return Cleanup::kilobytesFrom(result.exitCode, result.output);
    };
    const qint64 all = kilobytes("~/.cache");
    // The two files hold 200 KB and 100 KB, hence at least 300; the margin up to 320 leaves room
    // for the blocks of the folders themselves.
    EXPECT_GE(all, 300);
    EXPECT_LT(all, 320);
    // A pattern with several matches has to give one total, not the number of its first or last
    // match.
    EXPECT_EQ(kilobytes("~/.cache/*"), kilobytes("~/.cache/one") + kilobytes("~/.cache/two"));
    // A missing path and a pattern without matches both measure as 0 rather than as an error.
    EXPECT_EQ(kilobytes("~/missing"), 0);
    EXPECT_EQ(kilobytes("~/.cache/nothing-*"), 0);

    // Blanks around the number and a plus sign are accepted, and a minus sign is kept, so -3
    // passes through. Text after the number makes the whole reading 0, and so does a non-zero exit
    // code, even when the output is a good number such as 42.
    const struct {
        int exitCode;
        const char *output;
        qint64 expected;
    } reads[] = {{0, " 42\n", 42}, {0, "+7", 7}, {0, "", 0}, {0, "12 KB", 0}, {1, "42", 0}, {0, "-3", -3}};
    for (const auto &r : reads)
        EXPECT_EQ(Cleanup::kilobytesFrom(r.exitCode, QString::fromUtf8(r.output)), r.expected) << r.output;

    auto category = std::make_shared<CleanupCategory>(
        "c", "i", QColor(), QStringList{"~/.cache/one", "~/.cache/two", "~/gone"}, QList<CleanStep>{}, false);
    // measure() adds up the category's paths and returns bytes, hence the factor 1024 over the
    // kilobyte helper; the missing `~/gone` adds nothing to the sum.
    EXPECT_EQ(test::run(Cleanup::measure(executor, category, home, {})),
              (kilobytes("~/.cache/one") + kilobytes("~/.cache/two")) * 1024);

    // Another category's entries are left out, matched as they are spelt
    // (quotes, spaces and glob characters in the path taken literally).
    const QString odd = dir.path() + QStringLiteral("/it's [a]*home");
    writeBytes(odd + "/.cache/one/blob", 200 * 1024);
    writeBytes(odd + "/.cache/two/blob", 100 * 1024);
    writeBytes(odd + "/.cache/t/blob", 50 * 1024);
    // The same route as `kilobytes`, but from the odd home and with a list of absolute paths to
    // leave out.
    const auto without = [&](const QString &expression, const QStringList &excluded) {
        const CommandExecutor::CommandResult result =
            test::run(executor.execute(Cleanup::measureCommand(expression, odd, excluded)));
        return Cleanup::kilobytesFrom(result.exitCode, result.output);
    };
    const qint64 whole = without("~/.cache", {});
    // What the exclusion takes away from the total must be exactly what the excluded folder
    // measures on its own.
    EXPECT_EQ(whole - without("~/.cache", {odd + "/.cache/two"}), without("~/.cache/two", {}));
    // The star matches `one`, `t` and `two`; with two of them excluded, the result has to equal
    // `one` alone.
    EXPECT_EQ(without("~/.cache/*", {odd + "/.cache/t", odd + "/.cache/two"}), without("~/.cache/one", {}));
    EXPECT_EQ(without("~/.cache", {odd + "/.cache/?"}), whole); // a name spelt with a glob matches only itself
    // Excluding the very path that is measured leaves nothing, which counts as 0.
    EXPECT_EQ(without("~/.cache/two", {odd + "/.cache/two"}), 0);
}

TEST(Cleanup, EveryEntryBelongsToTheMostSpecificCategory)
{
    QTemporaryDir dir;
    const QString home = dir.path();
    writeBytes(home + "/.cache/app/blob", 10);
    writeBytes(home + "/.cache/tool/logs/a.log", 10);
    writeBytes(home + "/.cache/chromium/Default/Cache/c", 10);
    writeBytes(home + "/.cache/pip/w", 10);
    // Each inner list holds the path expressions of one category, and its position is the index
    // used for the result below.
    const QList<QStringList> paths = {
        {"~/.cache"},
        {"~/.cache/*/logs", "~/.local/share/xorg"},
        {"~/.cache/chromium/*/Cache"},
        {"~/.cache/pip", "~/.ccache"},
        {"~/.cache/pip"}, // the same entry twice: the earlier category keeps it
    };
    const QList<QStringList> leave = Cleanup::ownedByOthers(paths, home);
    ASSERT_EQ(leave.size(), 5);
    QStringList first = leave[0];
    first.sort();
    EXPECT_EQ(first, (QStringList{home + "/.cache/chromium/Default/Cache", home + "/.cache/pip",
                                  home + "/.cache/tool/logs"}));
    // The narrower categories give nothing up: the broad `~/.cache` also covers their entries, but
    // the more specific claim wins.
    EXPECT_TRUE(leave[1].isEmpty());
    EXPECT_TRUE(leave[2].isEmpty());
    EXPECT_TRUE(leave[3].isEmpty());
    EXPECT_EQ(leave[4], QStringList{home + "/.cache/pip"});

    // Usage as du counts it: blocks, a link not followed, a second name once.
    writeBytes(home + "/big/file", 64 * 1024);
    QFile::link(home + "/big", home + "/.cache/big-link");
    QFile::link(home + "/big/file", home + "/big/file-link");
    // A hard link gives the same file a second name, so its blocks must be counted once although
    // the folder lists two names.
    ASSERT_EQ(::link(QFile::encodeName(home + "/big/file").constData(),
                     QFile::encodeName(home + "/big/second").constData()),
              0);
    CommandExecutor executor;
    const CommandExecutor::CommandResult du =
        test::run(executor.execute(Cleanup::measureCommand(home + "/big", home)));
    // diskUsage() works in bytes and du in kilobytes; both must agree on a folder that holds a
    // file, a symbolic link and a hard link.
    EXPECT_EQ(Cleanup::diskUsage(home + "/big"), Cleanup::kilobytesFrom(du.exitCode, du.output) * 1024);
    EXPECT_GE(Cleanup::diskUsage(home + "/big"), 64 * 1024);
    // Counting the second name, or following `file-link`, would bring the sum to at least 128 KB,
    // which this bound excludes.
    EXPECT_LT(Cleanup::diskUsage(home + "/big"), 2 * 64 * 1024);
    // A link by itself may take up to 4096 bytes; following it would add the 64 KB file.
    EXPECT_LT(Cleanup::diskUsage(home + "/.cache/big-link"), 4096 + 1);
    EXPECT_EQ(Cleanup::diskUsage(home + "/missing"), 0);
}

TEST(Cleanup, TrashKeepsAnInfoFileAndMovesLinksAsLinks)
{
    QTemporaryDir dir;
    const QString home = dir.path();
    const platform::Trash trash(home + "/.local/share/Trash");
    // Both files are called `report 1.txt`, so the second one to arrive in the Trash has to get
    // another name.
    writeBytes(home + "/a dir/report 1.txt", 5);
    writeBytes(home + "/b/report 1.txt", 6);
    writeBytes(home + "/precious/photo.jpg", 7);
    QFile::link(home + "/precious", home + "/b/link");

    // The order of the moves decides the names: the file from `a dir` comes first and keeps its
    // name, the one from `b` becomes `report 1.2.txt`.
    ASSERT_TRUE(trash.moveToTrash(home + "/a dir/report 1.txt"));
    ASSERT_TRUE(trash.moveToTrash(home + "/b/report 1.txt"));
    ASSERT_TRUE(trash.moveToTrash(home + "/b/link"));
    EXPECT_FALSE(trash.moveToTrash(home + "/b/missing"));
    EXPECT_FALSE(trash.moveToTrash(trash.filesPath() + "/link")); // already there

    // The number goes before the extension. QDir::System is included so that broken links and
    // special files would show up in the listing too.
    EXPECT_EQ(QDir(trash.filesPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              (QStringList{"link", "report 1.2.txt", "report 1.txt"}));
    // The link itself was moved and not the folder behind it, whose photo is still in its place.
    EXPECT_TRUE(QFileInfo(trash.filesPath() + "/link").isSymLink());
    EXPECT_TRUE(QFile::exists(home + "/precious/photo.jpg"));
    // The info file records where the item came from. The path is percent-encoded with its slashes
    // kept, so `a dir/report 1.txt` reads `a%20dir/report%201.txt`.
    const QString info = readAll(trash.infoPath() + "/report 1.txt.trashinfo");
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + QUrl::toPercentEncoding(home, "/") + "/a%20dir/report%201.txt\n"
                                "DeletionDate="))
        << info.toStdString();
    // The info file is named after the new name in the Trash, while its path keeps the original
    // name, so the place the item came from is not lost by the renaming.
    EXPECT_TRUE(readAll(trash.infoPath() + "/report 1.2.txt.trashinfo").contains("/b/report%201.txt\n"));
}

TEST(Cleanup, EmptyingTheTrashClearsFilesAndInfoAndReportsWhatStays)
{
    QTemporaryDir dir;
    const QString home = dir.path();
    const platform::Trash trash(home + "/.local/share/Trash");
    writeBytes(home + "/precious/keep.txt", 3);
    writeBytes(trash.filesPath() + "/folder/inner/deep.bin", 4096);
    writeBytes(trash.infoPath() + "/folder.trashinfo", 40);
    writeBytes(trash.filesPath() + "/stuck/stuck.bin", 10);
    // One link lies at the top and one deep inside a folder; if either were followed while
    // deleting, `precious/keep.txt` would be lost.
    QFile::link(home + "/precious", trash.filesPath() + "/to-precious");
    QFile::link(home + "/precious", trash.filesPath() + "/folder/inner/to-precious");

    // Holds the file in place until release(), so that emptying meets an entry it cannot delete.
    Undeletable stuck(trash.filesPath() + "/stuck/stuck.bin");
    if (!stuck.held)
        GTEST_SKIP() << "this file system cannot hold a file in place";
    // One failure must not end the work: the rest is still deleted, and the returned list names
    // the file that resisted but not the folder `stuck`, which stays because it is not empty.
    const QStringList failed = trash.empty();
    EXPECT_EQ(failed, QStringList{trash.filesPath() + "/stuck/stuck.bin"});
    stuck.release();
    EXPECT_EQ(QDir(trash.filesPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{"stuck"});
    EXPECT_TRUE(QDir(trash.infoPath()).isEmpty());
    EXPECT_TRUE(QFile::exists(home + "/precious/keep.txt"));
    // Once the file is released, a second call finishes the job and has nothing to report.
    EXPECT_TRUE(trash.empty().isEmpty());
    EXPECT_TRUE(QDir(trash.filesPath()).isEmpty());
}

} // namespace
