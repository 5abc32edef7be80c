// The model's clean-up on fixture home trees: the scan measures every
// category in order, the clean moves the selected ones to the Trash and
// empties it last, and dismissing, re-scanning and cleaning interleave
// without one overwriting another.

#include "tarnbolt/model/TarnboltModel.h"

#include "platform/settings/SettingsStore.h"
#include "platform/trash/Trash.h"
#include "support/FakeExecutors.h"
#include "support/FileTreeFixtures.h"
#include "support/TestSupport.h"
#include "util/Shared.h"
#include "util/format/ByteCount.h"
#include "util/time/Clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace tarnbolt;
using tarnbolt::platform::SharedOverride;
using tarnbolt::test::Undeletable;
using tarnbolt::test::waitUntil;
using tarnbolt::test::writeBytes;

namespace {

// Builds the expected amounts with the platform's formatter, so most status checks do not depend
// on how it words a size.
QString fileSize(qint64 bytes)
{
    return platform::formatByteCount(bytes, platform::ByteCountStyle::file);
}

// Answers every measure after a short while with 4 KB, counting the calls.
using SlowExecutor = test::SlowMeasureExecutor;

// A small home tree in a temporary folder, with a model that cleans it. The order of the members
// matters: the settings and clock overrides are in place before the model is built and outlive it,
// and home is derived from dir.
class CleanupFlow : public ::testing::Test {
protected:
    SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
    QTemporaryDir dir;
    QString home = dir.path() + QStringLiteral("/home");
    TarnboltModel model;

    void SetUp() override
    {
        // Must come before any scan, so that the model measures and cleans the fixture's tree.
        model.cleanupPlaces = CleanupPlaces::ofHome(home);
        writeBytes(home + "/.cache/app/blob", 400 * 1024);
        // Logs that lie inside the cache folder, so two categories could claim them. The tests
        // below check that they count as logs.
        writeBytes(home + "/.cache/tool/logs/run.log", 60 * 1024);
        writeBytes(home + "/.local/share/Trash/files/old.bin", 120 * 1024);
        // The trash keeps a record in info/ beside each item in files/, so emptying it has two
        // folders to clear.
        writeBytes(home + "/.local/share/Trash/info/old.bin.trashinfo", 50);
        writeBytes(home + "/Downloads/setup.tar", 80 * 1024);
        writeBytes(home + "/Documents/letter.txt", 30);
        // A link inside the cache that points at the user's own files.
        QFile::link(home + "/Documents", home + "/.cache/documents-link");
    }

    // Searches the model's current list, because a re-scan replaces the categories. An unknown
    // name or an empty list gives null, and the tests use the result unchecked, so the names must
    // match exactly.
    std::shared_ptr<CleanupCategory> category(const QString &name) const
    {
        for (const auto &c : model.cleanupCategories()) {
            if (c->name == name)
                return c;
        }
        return nullptr;
    }

    // Runs a scan to its end. A failed ASSERT leaves this helper but not the test that called it,
    // so after a timeout the checks there still run and fail as well.
    void scan()
    {
        model.scanForCleanup();
        ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, std::chrono::seconds(60)));
    }

    void clean()
    {
        model.performCleanup();
        ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, std::chrono::seconds(60)));
    }

    // What du finds in these places, each file once, in kilobytes.
    static qint64 diskKilobytes(const QStringList &paths) { return test::duBytes(paths) / 1024; }

    QStringList entries(const QString &folder) const
    {
        // QDir leaves out dot files and broken links unless Hidden and System are given. A missing
        // folder also gives an empty list, so an empty result does not prove that the folder
        // exists.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

TEST_F(CleanupFlow, ScanMeasuresInOrderDeselectsTheDangerousAndReportsTheTotal)
{
    QStringList order;
    // Connected before the scan starts, so the first category is not missed.
    QObject::connect(&model, &TarnboltModel::cleanupCategoriesChanged, &model, [&] {
        for (const auto &c : model.cleanupCategories()) {
            // The signal can come several times while one category is measured, so a name is added
            // only when it differs from the last one.
            if (c->isScanning() && (order.isEmpty() || order.last() != c->name))
                order.append(c->name);
        }
    });
    model.scanForCleanup();
    // These hold as soon as scanForCleanup() returns, before the test goes on to wait.
    EXPECT_TRUE(model.isCleanupMode());
    EXPECT_TRUE(model.showResults());
    EXPECT_TRUE(model.isWorking());
    EXPECT_EQ(model.status(), QStringLiteral("Scanning for clutter…"));
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, std::chrono::seconds(60)));
    EXPECT_EQ(order, (QStringList{"Application Cache", "System Logs", "Empty the Trash", "Downloads", "Large Files",
                                  "Developer Junk", "Browser Cache"}));

    qint64 total = 0;
    for (const auto &c : model.cleanupCategories()) {
        total += c->sizeBytes();
        EXPECT_FALSE(c->isScanning());
        EXPECT_EQ(c->isSelected(), !c->isDangerous) << c->name.toStdString();
    }
    // The logs inside the cache count as logs, not as cache too.
    EXPECT_GE(category("Application Cache")->sizeBytes(), 400 * 1024);
    // The blob takes 400 KB and the logs 60 KB, so the cache would reach 460 KB if the logs were
    // counted in it as well.
    EXPECT_LT(category("Application Cache")->sizeBytes(), 460 * 1024);
    EXPECT_GE(category("System Logs")->sizeBytes(), 60 * 1024);
    EXPECT_GE(category("Empty the Trash")->sizeBytes(), 120 * 1024);
    EXPECT_GE(category("Downloads")->sizeBytes(), 80 * 1024);
    EXPECT_EQ(category("Large Files")->sizeBytes(), 0);
    EXPECT_EQ(category("Browser Cache")->sizeBytes(), 0);
    EXPECT_EQ(model.status(), QStringLiteral("Found ") + fileSize(total) + QStringLiteral(" of clutter"));

    // Without a downloads folder that category measures 0 and the scan ends normally.
    QDir(home + "/Downloads").removeRecursively();
    scan();
    EXPECT_EQ(category("Downloads")->sizeBytes(), 0);
    EXPECT_TRUE(model.status().startsWith(QStringLiteral("Found ")));
}

TEST_F(CleanupFlow, CleanEmptiesTheTrashLastLeavesLinkedFilesAndReportsFreed)
{
    scan();
    // The scan leaves dangerous categories unselected, so emptying the Trash is chosen here by
    // hand.
    category("Empty the Trash")->setIsSelected(true);
    for (const char *name : {"System Logs", "Large Files", "Developer Junk", "Browser Cache"})
        category(name)->setIsSelected(false);
    // The whole home is measured, so a file that merely moves from the cache to the Trash changes
    // nothing; what is deleted for good makes the difference.
    const qint64 before = diskKilobytes({home}) * 1024;
    clean();

    // The cache went to the Trash and the Trash was emptied after it; the
    // logs inside the cache belong to the logs, which were not chosen.
    EXPECT_EQ(entries(home + "/.cache"), QStringList{"tool"});
    // The log is still in there, which is why the tool folder stays when the rest of the cache
    // goes.
    EXPECT_EQ(entries(home + "/.cache/tool/logs"), QStringList{"run.log"});
    EXPECT_TRUE(entries(home + "/.local/share/Trash/files").isEmpty());
    EXPECT_TRUE(entries(home + "/.local/share/Trash/info").isEmpty());
    // The link went; what it pointed at did not.
    EXPECT_TRUE(QFile::exists(home + "/Documents/letter.txt"));
    // Downloads is measured by the scan, but the clean does not touch it.
    EXPECT_TRUE(QFile::exists(home + "/Downloads/setup.tar"));
    EXPECT_TRUE(QFile::exists(home + "/.local/share/Trash"));

    // Freed is what the disk got back.
    EXPECT_EQ(model.cleanupFreedBytes(), before - diskKilobytes({home}) * 1024);
    // 400 KB of cache and 120 KB of old trash. Had the Trash been emptied first, the cache would
    // still lie in it and only the 120 KB would be free.
    EXPECT_GE(model.cleanupFreedBytes(), 520 * 1024);
    EXPECT_TRUE(model.cleanupComplete());
    EXPECT_TRUE(model.cleanupEmptiedTrash());
    EXPECT_EQ(model.status(), QStringLiteral("Done — Freed ") + fileSize(model.cleanupFreedBytes()));
    // A finished clean clears the selection, so a further clean needs its categories chosen again.
    for (const auto &c : model.cleanupCategories())
        EXPECT_FALSE(c->isSelected()) << c->name.toStdString();
}

TEST_F(CleanupFlow, EachFileCountsInOneCategoryAndTheCleanCountsWhatMoved)
{
    // Caches of every kind inside ~/.cache, as a desktop gathers them.
    writeBytes(home + "/.cache/chromium/Default/Cache/Cache_Data/data_1", 200 * 1024);
    writeBytes(home + "/.cache/chromium/Default/GPUCache/data_0", 30 * 1024);
    writeBytes(home + "/.cache/mesa_shader_cache/0a/entry", 50 * 1024);
    writeBytes(home + "/.cache/nvidia/GLCache/z", 10 * 1024);
    writeBytes(home + "/.cache/nvidia/settings", 5 * 1024);
    writeBytes(home + "/.cache/pip/http/wheel", 70 * 1024);
    scan();
    qint64 found = 0;
    for (const auto &c : model.cleanupCategories())
        found += c->sizeBytes();
    // One du over all three places counts each file once. A file in two categories would make the
    // sum larger, and one in no category would make it smaller.
    EXPECT_EQ(found,
              diskKilobytes({home + "/.cache", home + "/.local/share/Trash", home + "/Downloads"}) * 1024);
    EXPECT_EQ(model.status(), QStringLiteral("Found ") + fileSize(found) + QStringLiteral(" of clutter"));
    EXPECT_EQ(category("Browser Cache")->sizeBytes(), diskKilobytes({home + "/.cache/chromium/Default/Cache"}) * 1024);
    // Picked by folder, not by file size: the shader and GL caches count here, while
    // nvidia/settings beside them does not.
    EXPECT_EQ(category("Large Files")->sizeBytes(),
              diskKilobytes({home + "/.cache/mesa_shader_cache", home + "/.cache/nvidia/GLCache"}) * 1024);

    // The browser's cache left out: the application caches are cleaned
    // around it, and "Moved" is what went into the Trash.
    category("Browser Cache")->setIsSelected(false);
    const qint64 cacheBefore = diskKilobytes({home + "/.cache"});
    // Only files/ is measured, because the records in info/ are not part of what moved.
    const qint64 trashBefore = diskKilobytes({home + "/.local/share/Trash/files"});
    clean();
    EXPECT_TRUE(QFile::exists(home + "/.cache/chromium/Default/Cache/Cache_Data/data_1"));
    // GPUCache belongs to the application cache and went by itself; its parent had to stay for the
    // browser's Cache folder that was left out.
    EXPECT_EQ(entries(home + "/.cache/chromium/Default"), QStringList{"Cache"});
    EXPECT_TRUE(QFile::exists(home + "/.local/share/Trash/files/GPUCache/data_0"));
    EXPECT_EQ(entries(home + "/.cache/nvidia"), QStringList{"GLCache"});
    // The contents of GLCache went with their own category and the folder stays behind empty,
    // while settings went with the application cache.
    EXPECT_TRUE(entries(home + "/.cache/nvidia/GLCache").isEmpty());
    const qint64 moved = (cacheBefore - diskKilobytes({home + "/.cache"})) * 1024;
    EXPECT_EQ(model.cleanupFreedBytes(), moved);
    // The same amount seen from the other side: what the cache lost is what the Trash gained.
    EXPECT_EQ(model.cleanupFreedBytes(), (diskKilobytes({home + "/.local/share/Trash/files"}) - trashBefore) * 1024);
    EXPECT_EQ(model.status(), QStringLiteral("Done — Moved ") + fileSize(moved) + QStringLiteral(" to the Trash"));
}

TEST_F(CleanupFlow, CleanWithoutTheTrashMovesItemsThereAndReportsWhatCouldNotMove)
{
    writeBytes(home + "/.cache/locked/held.bin", 20 * 1024);
    Undeletable held(home + "/.cache/locked");
    // Without the hold the locked folder would simply move, and the failure this test is about
    // would not occur.
    if (!held.held)
        GTEST_SKIP() << "this file system cannot hold a file in place";
    scan();
    for (const char *name : {"System Logs", "Large Files", "Developer Junk", "Browser Cache"})
        category(name)->setIsSelected(false);
    // Just the cache this time: the Trash is not emptied, so the home as a whole gets nothing
    // back.
    const qint64 before = diskKilobytes({home + "/.cache"}) * 1024;
    clean();
    held.release();

    // locked could not be moved, and tool still holds the logs, which were not chosen.
    EXPECT_EQ(entries(home + "/.cache"), (QStringList{"locked", "tool"}));
    EXPECT_EQ(entries(home + "/.cache/tool"), QStringList{"logs"});
    const QStringList trashed = entries(home + "/.local/share/Trash/files");
    EXPECT_EQ(trashed, (QStringList{"app", "documents-link", "old.bin"}));
    // The link itself was moved and not followed, so the letter it leads to is still in Documents.
    EXPECT_TRUE(QFileInfo(home + "/.local/share/Trash/files/documents-link").isSymLink());
    EXPECT_TRUE(QFile::exists(home + "/Documents/letter.txt"));
    // The failure is listed once, as the folder that could not move, and not for each file in it.
    EXPECT_EQ(model.cleanupFailures(), QStringList{home + "/.cache/locked"});
    EXPECT_FALSE(model.cleanupEmptiedTrash());
    EXPECT_EQ(model.cleanupFreedBytes(), before - diskKilobytes({home + "/.cache"}) * 1024);
    EXPECT_EQ(model.status(), QStringLiteral("Done — Moved ") + fileSize(model.cleanupFreedBytes())
                                  + QStringLiteral(" to the Trash (1 item couldn't be removed)"));
}

TEST_F(CleanupFlow, NothingCleanableSelectedDoesNothingAndAGrownCategoryAddsNothing)
{
    scan();
    // Downloads is the only selection and nothing in it is cleaned, so performCleanup() must
    // return without starting work or touching the status.
    for (const auto &c : model.cleanupCategories())
        c->setIsSelected(c->name == QStringLiteral("Downloads"));
    const QString status = model.status();
    model.performCleanup();
    EXPECT_FALSE(model.isWorking());
    EXPECT_EQ(model.status(), status);

    // Logs that grew since the scan: what moved counts, what grew and
    // could not move does not, and the amount is never negative.
    category("System Logs")->setIsSelected(true);
    // Pretends the scan found 1 KB where run.log alone has 60 KB. The amount reported later must
    // come from the files that moved and not from this figure.
    category("System Logs")->setSizeBytes(1024);
    writeBytes(home + "/.cache/tool/logs/stuck/held.log", 10 * 1024);
    Undeletable held(home + "/.cache/tool/logs/stuck");
    if (!held.held)
        GTEST_SKIP() << "this file system cannot hold a file in place";
    // Measured before the clean, because the file is no longer at this path afterwards.
    const qint64 log = diskKilobytes({home + "/.cache/tool/logs/run.log"}) * 1024;
    clean();
    held.release();
    EXPECT_EQ(model.cleanupFreedBytes(), log);
    EXPECT_EQ(model.status(), QStringLiteral("Done — Moved ") + fileSize(log)
                                  + QStringLiteral(" to the Trash (1 item couldn't be removed)"));

    // Nothing left to move: zero, not a negative amount.
    category("System Logs")->setIsSelected(true);
    // run.log is already in the Trash, so the held folder is all that is left of the logs.
    Undeletable again(home + "/.cache/tool/logs/stuck");
    clean();
    again.release();
    EXPECT_EQ(model.cleanupFreedBytes(), 0);
    EXPECT_EQ(model.status(), QStringLiteral("Done — Moved Zero KB to the Trash (1 item couldn't be removed)"));
}

TEST_F(CleanupFlow, DismissAndRescanCancelTheScanThatRuns)
{
    auto *slow = new SlowExecutor;
    // The model owns the executor from here on. The raw pointer is kept to read its counters and
    // is valid as long as the model keeps this executor.
    model.commandExecutor.reset(slow);

    // A re-scan replaces the running scan: only the new list is measured.
    model.scanForCleanup();
    ASSERT_TRUE(waitUntil([&] { return slow->started >= 2; }));
    // Keeps the first scan's categories within reach after the re-scan has replaced them, so that
    // their sizes can be read below.
    const CleanupCategoryList first = model.cleanupCategories();
    model.scanForCleanup();
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, std::chrono::seconds(30)));
    const qint64 measured = std::count_if(first.cbegin(), first.cend(), [](const auto &c) { return c->sizeBytes() > 0; });
    // The re-scan came once a second measure had begun, so no more than two of the old categories
    // should have a size.
    EXPECT_LE(measured, 2);
    for (const auto &c : model.cleanupCategories())
        EXPECT_EQ(c->sizeBytes(), qint64(c->paths.size()) * 4 * 1024) << c->name.toStdString();

    // Dismissed while measuring: no "Found" status follows later.
    model.scanForCleanup();
    // More started than finished means that a measure is under way, which is the moment the
    // dismissal has to hit.
    ASSERT_TRUE(waitUntil([&] { return slow->started > slow->finished; }));
    model.dismissCleanup();
    EXPECT_FALSE(model.isWorking());
    EXPECT_FALSE(model.isCleanupMode());
    EXPECT_FALSE(model.showResults());
    EXPECT_TRUE(model.cleanupCategories().isEmpty());
    EXPECT_EQ(model.status(), QStringLiteral("Ready"));
    // The measure that was under way still ends. Its late answer has to be in before the next
    // check can show that it changes nothing.
    ASSERT_TRUE(waitUntil([&] { return slow->started == slow->finished; }));
    // Here running out of time is the good result: the status stayed the same for 300 ms.
    EXPECT_FALSE(waitUntil([&] { return model.status() != QStringLiteral("Ready"); }, std::chrono::milliseconds(300)));

    // Stop in the panels ends a scan the same way.
    model.scanForCleanup();
    ASSERT_TRUE(waitUntil([&] { return slow->started > slow->finished; }));
    model.stopRequest();
    EXPECT_FALSE(model.isWorking());
    // Unlike a dismissal, which goes back to "Ready", Stop leaves its own status, and the late
    // answer must not replace it.
    EXPECT_EQ(model.status(), QStringLiteral("Stopped"));
    ASSERT_TRUE(waitUntil([&] { return slow->started == slow->finished; }));
    EXPECT_FALSE(waitUntil([&] { return model.status() != QStringLiteral("Stopped"); }, std::chrono::milliseconds(300)));
}

TEST_F(CleanupFlow, DismissDuringACleanKeepsTheModelWorkingUntilItEnds)
{
    scan();
    auto *slow = new SlowExecutor;
    // Swapped in after the scan has ended, so no measure is using the old executor. The slow
    // answers keep the clean running long enough for the calls below to fall into it.
    model.commandExecutor.reset(slow);
    model.performCleanup();
    ASSERT_TRUE(model.isWorking());
    model.dismissCleanup();
    EXPECT_FALSE(model.isCleanupMode());
    // Dismissing closes the clean-up view at once, but files are already being moved, so the model
    // stays busy and keeps its status.
    EXPECT_TRUE(model.isWorking());
    EXPECT_EQ(model.status(), QStringLiteral("Cleaning…"));
    // A scan asked for meanwhile is ignored, and Stop cannot end the clean.
    model.scanForCleanup();
    // An accepted scan would have turned clean-up mode on again.
    EXPECT_FALSE(model.isCleanupMode());
    model.stopRequest();
    EXPECT_TRUE(model.isWorking());
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, std::chrono::seconds(30)));
    // The Trash was not selected, so the result says "Moved" and not "Freed". It is reported even
    // though the view was dismissed.
    EXPECT_TRUE(model.status().startsWith(QStringLiteral("Done — Moved ")));
    EXPECT_TRUE(model.cleanupComplete());
    // The logs went with their own category; their folders stay, empty.
    EXPECT_EQ(entries(home + "/.cache"), QStringList{"tool"});
    EXPECT_TRUE(entries(home + "/.cache/tool/logs").isEmpty());
}

} // namespace
