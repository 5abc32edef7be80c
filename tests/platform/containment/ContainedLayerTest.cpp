// The contained run for real: the helper's namespaces and overlays, reading
// the upper layer, applying it and undoing that byte for byte.

#include "platform/containment/ContainedLayer.h"
#include "platform/containment/ContainedReach.h"
#include "platform/containment/Containment.h"

#include "support/OutsideChannels.h"
#include "support/OutsideListener.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include <pty.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tarnbolt::platform {
namespace {

using Kind = ContainedLayer::Entry::Kind;

// Everything under a folder, for comparing byte for byte: kind, mode, bytes
// or link target, modification time.
std::map<std::string, std::string> snapshot(const QString &root)
{
    std::map<std::string, std::string> entries;
    std::vector<QString> stack{root};
    while (!stack.empty()) {
        const QString folder = stack.back();
        stack.pop_back();
        const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            const QString path = folder + QLatin1Char('/') + name;
            if (path == root + QLatin1String("/.local"))
                continue; // the program's own data: the scratch and the undo store
            struct stat status {};
            ::lstat(QFile::encodeName(path).constData(), &status);
            // A folder's own times change as entries come and go: its mode counts.
            QString value = QString::number(status.st_mode, 8);
            if (!S_ISDIR(status.st_mode))
                value += QLatin1Char('|') + QString::number(qint64(status.st_mtim.tv_sec)) + QLatin1Char('.')
                    + QString::number(qint64(status.st_mtim.tv_nsec));
            if (S_ISLNK(status.st_mode)) {
                value += QLatin1Char('>') + QFile::symLinkTarget(path);
            } else if (S_ISDIR(status.st_mode)) {
                stack.push_back(path);
            } else if (S_ISREG(status.st_mode)) {
                QFile file(path);
                file.open(QIODevice::ReadOnly);
                value += QLatin1Char('|') + QString::fromLatin1(file.readAll().toHex());
            }
            entries[path.mid(root.size()).toStdString()] = value.toStdString();
        }
    }
    return entries;
}

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

std::string describeAll(const ContainedLayer::Reading &reading)
{
    std::string text;
    for (const ContainedLayer::Entry &entry : reading.entries)
        text += std::to_string(int(entry.kind)) + " " + entry.path.toStdString() + " files " + std::to_string(entry.files) + "\n";
    return text;
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class ContainedLayerTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam() && QStandardPaths::findExecutable(QStringLiteral("fuse-overlayfs")).isEmpty())
            GTEST_SKIP() << "fuse-overlayfs is not installed";
        if (GetParam() && ::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no /dev/fuse here";
        if (GetParam() && qEnvironmentVariable("TARNBOLT_TEST_FUSE_OVERLAY") == QLatin1String("0"))
            GTEST_SKIP() << "TARNBOLT_TEST_FUSE_OVERLAY=0";
        home = folder.path() + QStringLiteral("/home");
        data = folder.path() + QStringLiteral("/home/.local/share/tarnbolt");
        QDir().mkpath(data);
        write(home + QStringLiteral("/victim/a"), "alpha\n");
        write(home + QStringLiteral("/victim/b"), "bravo\n");
        write(home + QStringLiteral("/victim/deep/c"), "charlie\n");
        write(home + QStringLiteral("/notes.txt"), "keep me\n");
        QFile::link(QStringLiteral("victim/a"), home + QStringLiteral("/link"));
        // Times in the past, so that a file the run touches reads as touched.
        QProcess::execute(QStringLiteral("touch"), {QStringLiteral("-h"), QStringLiteral("-d"), QStringLiteral("2020-01-01"),
                                                     home + QStringLiteral("/victim/a"), home + QStringLiteral("/link")});
        before = snapshot(home);
    }

    // Runs `script` contained (in sh, with $H the home) and reads its layer;
    // `reachesOutside`: the run the user allowed to reach out.
    ContainedLayer::Reading runContained(const QString &script, bool reachesOutside = false,
                                         const QStringList &passed = {})
    {
        QProcess process;
        if (!startContained(script, process, reachesOutside, passed))
            return {};
        EXPECT_TRUE(process.waitForFinished(20000));
        const QString error = QString::fromUtf8(process.readAllStandardError());
        EXPECT_FALSE(Containment::setUpFailure(process.exitCode(), error)) << error.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << error.toStdString();
        // Nothing of it reached the real files.
        EXPECT_EQ(snapshot(home), before) << script.toStdString();
        test::EnvironmentOverride dataAgain("TARNBOLT_DATA_DIR", data.toUtf8());
        return ContainedLayer::read(run);
    }

    // Starts `script` contained in `process` (in sh, with $H the home);
    // `passed`: the pipes of others the run allowed outside reaches;
    // `around`: a program and its arguments that start the helper.
    bool startContained(const QString &script, QProcess &process, bool reachesOutside = false,
                        const QStringList &passed = {}, const QStringList &around = {})
    {
        test::EnvironmentOverride homeVariable("HOME", home.toUtf8());
        test::EnvironmentOverride dataVariable("TARNBOLT_DATA_DIR", data.toUtf8());
        test::EnvironmentOverride fuse("TARNBOLT_CONTAIN_FUSE", GetParam() ? "1" : "0");
        LinuxContainment containment;
        std::optional<ContainedRun> prepared = containment.prepare();
        EXPECT_TRUE(prepared);
        if (!prepared)
            return false;
        run = *prepared;
        run.reachesOutside = reachesOutside;
        run.passed = passed;
        QStringList arguments = around + containment.launcher(run);
        arguments << QStringLiteral("/bin/sh") << QStringLiteral("-c") << QStringLiteral("export H='%1'; %2").arg(home, script);
        process.setProgram(arguments.takeFirst());
        process.setArguments(arguments);
        process.start();
        return true;
    }

    QString at(const QString &relative) const { return home + QLatin1Char('/') + relative; }

    // What starts the helper below mounts of its own: `mounting` (shell
    // commands) run in a user and mount namespace around it, so that the
    // mounts are locked for it as a user's are; with `mayMount` false the
    // helper runs in one more user namespace, where it may not mount.
    static QStringList belowMounts(const QString &mounting, bool mayMount)
    {
        return {QStringLiteral("unshare"), QStringLiteral("-U"), QStringLiteral("-r"), QStringLiteral("-m"),
                QStringLiteral("sh"), QStringLiteral("-c"),
                mounting + QStringLiteral(" && exec %1\"$@\"").arg(mayMount ? QString() : QStringLiteral("unshare -U -r ")),
                QStringLiteral("--")};
    }

    // Whether fuse-overlayfs served a place of the last run.
    bool fuseServed() const
    {
        return std::any_of(run.places.begin(), run.places.end(), [](const ContainedPlace &place) {
            return QFileInfo::exists(QFileInfo(place.upper).path() + QStringLiteral("/fuse"));
        });
    }

    QTemporaryDir folder;
    QString home;
    QString data;
    std::map<std::string, std::string> before;
    ContainedRun run;
};

struct Expected {
    Kind kind;
    const char *path;
    bool folder = false;
    qint64 files = 1;
};

struct Case {
    const char *name;
    const char *script;
    std::vector<Expected> entries;
    bool changesExisting;
    // What the real files hold once applied (path → bytes; "<missing>" for none).
    std::vector<std::pair<const char *, const char *>> applied;
};

const std::vector<Case> &cases()
{
    static const std::vector<Case> table = {
        {"create", "echo new > $H/new.txt; mkdir -p $H/made/inner; echo x > $H/made/inner/x",
         {{Kind::created, "made", true, 1}, {Kind::created, "new.txt"}},
         false,
         {{"new.txt", "new\n"}, {"made/inner/x", "x\n"}, {"victim/a", "alpha\n"}}},
        {"change", "echo changed > $H/victim/a",
         {{Kind::changed, "victim/a"}},
         true,
         {{"victim/a", "changed\n"}, {"victim/b", "bravo\n"}}},
        {"change in place copies up", "printf X | dd of=$H/victim/b bs=1 count=1 conv=notrunc 2>/dev/null",
         {{Kind::changed, "victim/b"}},
         true,
         {{"victim/b", "Xravo\n"}}},
        {"touch only", "touch $H/victim/a; cat $H/victim/b >/dev/null",
         {{Kind::touched, "victim/a"}},
         false,
         {{"victim/a", "alpha\n"}}},
        {"delete file", "rm $H/victim/a",
         {{Kind::deleted, "victim/a"}},
         true,
         {{"victim/a", "<missing>"}, {"victim/b", "bravo\n"}}},
        {"delete folder", "rm -rf $H/victim",
         {{Kind::deleted, "victim", true, 3}},
         true,
         {{"victim/a", "<missing>"}, {"victim/deep/c", "<missing>"}, {"notes.txt", "keep me\n"}}},
        {"rename folder", "mv $H/victim $H/renamed",
         {{Kind::moved, "renamed", true, 3}},
         false,
         {{"renamed/a", "alpha\n"}, {"renamed/deep/c", "charlie\n"}, {"victim/a", "<missing>"}}},
        {"rename file", "mv $H/victim/a $H/victim/z",
         {{Kind::moved, "victim/z"}},
         false,
         {{"victim/z", "alpha\n"}, {"victim/a", "<missing>"}}},
        {"folder replaced", "rm -rf $H/victim && mkdir $H/victim && echo fresh > $H/victim/new",
         {{Kind::replaced, "victim", true, 3}},
         true,
         {{"victim/new", "fresh\n"}, {"victim/a", "<missing>"}, {"victim/deep/c", "<missing>"}}},
        {"links", "ln -s victim/b $H/newlink; ln -sfn victim/b $H/link",
         {{Kind::changed, "link"}, {Kind::created, "newlink"}},
         true,
         {{"newlink", "bravo\n"}, {"link", "bravo\n"}}},
        {"compress", "gzip $H/victim/a",
         {{Kind::deleted, "victim/a"}, {Kind::created, "victim/a.gz"}},
         true,
         {{"victim/a", "<missing>"}}},
    };
    return table;
}

TEST_P(ContainedLayerTest, ReadsAppliesAndUndoesEachKindOfChange)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        SetUp();
        const ContainedLayer::Reading reading = runContained(QString::fromUtf8(c.script));
        QStringList seen;
        for (const ContainedLayer::Entry &entry : reading.entries)
            seen.append(QStringLiteral("%1 %2 %3 %4")
                            .arg(int(entry.kind))
                            .arg(entry.path.mid(home.size() + 1))
                            .arg(entry.folder)
                            .arg(entry.files));
        QStringList wanted;
        for (const Expected &e : c.entries)
            wanted.append(QStringLiteral("%1 %2 %3 %4").arg(int(e.kind)).arg(QLatin1String(e.path)).arg(e.folder).arg(e.files));
        seen.sort();
        wanted.sort();
        EXPECT_EQ(seen.join(u'\n').toStdString(), wanted.join(u'\n').toStdString());
        EXPECT_EQ(reading.changesExisting(), c.changesExisting);

        test::EnvironmentOverride dataVariable("TARNBOLT_DATA_DIR", data.toUtf8());
        const ContainedLayer::Applied applied = ContainedLayer::apply(run, reading);
        EXPECT_TRUE(applied.conflicts.isEmpty()) << applied.conflicts.join(u',').toStdString();
        EXPECT_TRUE(applied.failures.isEmpty()) << applied.failures.join(u',').toStdString();
        EXPECT_FALSE(QFileInfo::exists(run.folder)); // the scratch is gone
        for (const auto &[path, bytes] : c.applied)
            EXPECT_EQ(read(at(QString::fromUtf8(path))), QByteArray(bytes)) << path;
        // The overlay leaves no marks on what it wrote.
        EXPECT_EQ(::lgetxattr(QFile::encodeName(home).constData(), "user.overlay.opaque", nullptr, 0), -1);

        if (c.changesExisting) {
            EXPECT_FALSE(applied.undoSet.isEmpty());
        }
        if (!applied.undoSet.isEmpty()) {
            EXPECT_TRUE(ContainedLayer::restoreUndoSet(applied.undoSet).isEmpty());
            EXPECT_FALSE(QFileInfo::exists(ContainedLayer::undoStoreRoot() + QLatin1Char('/') + applied.undoSet));
        }
        // Undone: byte for byte, with modes and times; what applying added is gone.
        if (!applied.undoSet.isEmpty()) {
            EXPECT_EQ(snapshot(home), before);
        }
        QDir(home).removeRecursively();
    }
}

// The places are the live home folder and /tmp: other programs delete there
// while a command runs. Folders the command makes after folders it listed
// were deleted outside (whose numbers the file system gives out again) are
// its own, with what it puts in them.
TEST_P(ContainedLayerTest, FoldersMadeAfterListedOnesWentOutsideAreTheCommandsOwn)
{
    constexpr int kFolders = 200;
    for (int n = 0; n < kFolders; ++n)
        QDir().mkpath(at(QStringLiteral("churn/d%1").arg(n)));
    // The go comes on the command's input: a file would have to lie outside
    // every place, and the build folder may itself be under /tmp or the home.
    QProcess process;
    ASSERT_TRUE(startContained(QStringLiteral("ls \"$H/churn\" >/dev/null; echo > \"$H/listed\"; read go; "
                                              "for n in $(seq %1); do mkdir \"$H/new$n\" && echo x > \"$H/new$n/x\" || exit 3; done")
                                   .arg(kFolders),
                               process));
    // Once it has listed them (its mark in the upper layer), they go outside.
    const ContainedPlace *place = run.placeOf(home);
    ASSERT_NE(place, nullptr);
    const QString listed = place->upper + home.mid(place->real.size()) + QStringLiteral("/listed");
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(listed) || process.state() == QProcess::NotRunning; },
                                std::chrono::seconds(30)));
    QDir(at(QStringLiteral("churn"))).removeRecursively();
    process.write("go\n");
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    test::EnvironmentOverride dataVariable("TARNBOLT_DATA_DIR", data.toUtf8());
    const ContainedLayer::Reading reading = ContainedLayer::read(run);
    int made = 0;
    for (const ContainedLayer::Entry &entry : reading.entries)
        made += entry.kind == Kind::created && entry.folder && QFileInfo(entry.path).fileName().startsWith(QLatin1String("new"));
    EXPECT_EQ(made, kFolders);
    ContainedLayer::discard(run);
}

TEST_P(ContainedLayerTest, TheCommandSeesOnlyItsOwnProcessesAndAReadOnlySystem)
{
    // A process outside, which the command knows by number: no signal, trace
    // or /proc entry reaches it; the kernel's settings stay as they are (the
    // same value written back, should the barrier fail).
    QProcess outside;
    outside.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(outside.waitForStarted());
    const ContainedLayer::Reading reading = runContained(QStringLiteral(
        "echo $$ > $H/pid; ls /proc | grep -c '^[0-9]' > $H/processes; kill -9 -1; "
        "touch /usr/contained-test 2>/dev/null || echo refused > $H/system; "
        "kill -9 %1 2>/dev/null || echo signal >> $H/outside; test -e /proc/%1 || echo proc >> $H/outside; "
        "/usr/bin/python3 -c 'import ctypes; print(\"trace\" if ctypes.CDLL(None).ptrace(16, %1, 0, 0) else \"\")' >> $H/outside; "
        "cat /proc/sys/vm/swappiness 2>/dev/null > /proc/sys/vm/swappiness || echo settings >> $H/outside")
                                                             .arg(outside.processId()));
    test::EnvironmentOverride dataVariable("TARNBOLT_DATA_DIR", data.toUtf8());
    ContainedLayer::apply(run, reading);
    // The shell is the second process of its namespace, beside the helper's init.
    EXPECT_EQ(read(at(QStringLiteral("pid"))), QByteArray("2\n"));
    EXPECT_LE(read(at(QStringLiteral("processes"))).trimmed().toInt(), 4);
    EXPECT_EQ(read(at(QStringLiteral("system"))), QByteArray("refused\n"));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/usr/contained-test")));
    EXPECT_EQ(read(at(QStringLiteral("outside"))), QByteArray("signal\nproc\ntrace\nsettings\n"));
    EXPECT_EQ(outside.state(), QProcess::Running);
    outside.kill();
    outside.waitForFinished();
}

TEST_P(ContainedLayerTest, AFileChangedMeanwhileIsAConflictAndStaysAsItIs)
{
    const ContainedLayer::Reading reading = runContained("echo ours > $H/victim/a; rm $H/victim/b");
    ASSERT_EQ(reading.entries.size(), 2) << describeAll(reading);
    write(at(QStringLiteral("victim/a")), "the user's\n");
    test::EnvironmentOverride dataVariable("TARNBOLT_DATA_DIR", data.toUtf8());
    const ContainedLayer::Applied applied = ContainedLayer::apply(run, reading);
    EXPECT_EQ(applied.conflicts, QStringList{at(QStringLiteral("victim/a"))});
    EXPECT_EQ(read(at(QStringLiteral("victim/a"))), QByteArray("the user's\n"));
    EXPECT_EQ(read(at(QStringLiteral("victim/b"))), QByteArray("<missing>"));
    EXPECT_TRUE(ContainedLayer::restoreUndoSet(applied.undoSet).isEmpty());
    EXPECT_EQ(read(at(QStringLiteral("victim/b"))), QByteArray("bravo\n"));
}

TEST_P(ContainedLayerTest, DescribesTheEffectsForTheCard)
{
    const ContainedLayer::Reading reading =
        runContained("rm -rf $H/victim; echo new > $H/notes.txt; echo x > $H/fresh");
    const QStringList lines = ContainedLayer::describe(reading, home);
    EXPECT_EQ(lines.join(u'|').toStdString(),
              "Deletes 3 files in ~/victim|Overwrites ~/notes.txt|Creates ~/fresh|Deletes ~/victim/") << describeAll(reading);
    ContainedLayer::discard(run);
    EXPECT_FALSE(QFileInfo::exists(run.folder));
}

ino_t inodeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

QByteArray attribute(const QString &path, const char *name)
{
    char value[64] = {};
    const ssize_t size = ::lgetxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    return size < 0 ? QByteArray("<none>") : QByteArray(value, size);
}

// A file with a second name is overwritten through its inode, so that both
// names see the new bytes, and the undo gives both the old ones back; a
// change of extended attributes alone is applied, and undone.
TEST_P(ContainedLayerTest, KeepsHardLinksAndAppliesExtendedAttributes)
{
    ASSERT_EQ(::link(QFile::encodeName(at(QStringLiteral("victim/b"))).constData(),
                     QFile::encodeName(at(QStringLiteral("hard"))).constData()),
              0);
    before = snapshot(home);
    const ino_t inode = inodeOf(at(QStringLiteral("victim/b")));
    const ContainedLayer::Reading reading = runContained(
        "echo new > $H/victim/b; /usr/bin/python3 -c \"import os; os.setxattr('$H/victim/a', 'user.mark', b'one')\"");
    ASSERT_EQ(reading.entries.size(), 2) << describeAll(reading);
    for (const ContainedLayer::Entry &entry : reading.entries)
        EXPECT_EQ(entry.kind, Kind::changed) << entry.path.toStdString();

    test::EnvironmentOverride dataVariable("TARNBOLT_DATA_DIR", data.toUtf8());
    const ContainedLayer::Applied applied = ContainedLayer::apply(run, reading);
    EXPECT_TRUE(applied.failures.isEmpty()) << applied.failures.join(u',').toStdString();
    EXPECT_EQ(read(at(QStringLiteral("hard"))), QByteArray("new\n"));
    EXPECT_EQ(inodeOf(at(QStringLiteral("victim/b"))), inode);
    EXPECT_EQ(attribute(at(QStringLiteral("victim/a")), "user.mark"), QByteArray("one"));
    EXPECT_EQ(read(at(QStringLiteral("victim/a"))), QByteArray("alpha\n"));

    EXPECT_TRUE(ContainedLayer::restoreUndoSet(applied.undoSet).isEmpty());
    EXPECT_EQ(read(at(QStringLiteral("hard"))), QByteArray("bravo\n"));
    EXPECT_EQ(inodeOf(at(QStringLiteral("hard"))), inode);
    EXPECT_EQ(attribute(at(QStringLiteral("victim/a")), "user.mark"), QByteArray("<none>"));
    EXPECT_EQ(snapshot(home), before);
}

// Deleting both names of a file (a folder holding them, or each by name)
// is the command's own change: applying it finds no conflict in the status
// the first name's removal changed for the second, and the undo brings back
// both names of the one file.
TEST_P(ContainedLayerTest, DeletingASecondNameOfAFileIsNoConflict)
{
    for (const char *script : {"rm -rf $H/victim", "rm $H/victim/hard $H/victim/b"}) {
        SCOPED_TRACE(script);
        SetUp();
        QFile::remove(at(QStringLiteral("victim/hard")));
        ASSERT_EQ(::link(QFile::encodeName(at(QStringLiteral("victim/b"))).constData(),
                         QFile::encodeName(at(QStringLiteral("victim/hard"))).constData()),
                  0);
        before = snapshot(home);
        const ContainedLayer::Reading reading = runContained(QString::fromUtf8(script));
        test::EnvironmentOverride dataVariable("TARNBOLT_DATA_DIR", data.toUtf8());
        const ContainedLayer::Applied applied = ContainedLayer::apply(run, reading);
        EXPECT_EQ(applied.conflicts.join(u','), QString()) << describeAll(reading);
        EXPECT_EQ(applied.failures.join(u','), QString());
        EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("victim/hard"))));
        EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("victim/b"))));
        EXPECT_TRUE(ContainedLayer::restoreUndoSet(applied.undoSet).isEmpty());
        EXPECT_EQ(snapshot(home), before);
        EXPECT_EQ(inodeOf(at(QStringLiteral("victim/hard"))), inodeOf(at(QStringLiteral("victim/b"))));
    }
}

// The user's work after the command was applied is never undone: a file
// changed since stays as the user left it and is named; the rest goes back.
TEST_P(ContainedLayerTest, UndoKeepsWhatChangedAfterApplying)
{
    const ContainedLayer::Reading reading = runContained("echo ours > $H/victim/a; echo ours > $H/victim/b; echo x > $H/new");
    test::EnvironmentOverride dataVariable("TARNBOLT_DATA_DIR", data.toUtf8());
    const ContainedLayer::Applied applied = ContainedLayer::apply(run, reading);
    ASSERT_TRUE(applied.conflicts.isEmpty());
    {
        QFile file(at(QStringLiteral("victim/a")));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("the user's line\n");
    }
    write(at(QStringLiteral("new")), "the user's own now\n");
    QStringList conflicts;
    EXPECT_TRUE(ContainedLayer::restoreUndoSet(applied.undoSet, &conflicts).isEmpty());
    conflicts.sort();
    EXPECT_EQ(conflicts, (QStringList{at(QStringLiteral("new")), at(QStringLiteral("victim/a"))}));
    EXPECT_EQ(read(at(QStringLiteral("victim/a"))), QByteArray("ours\nthe user's line\n"));
    EXPECT_EQ(read(at(QStringLiteral("new"))), QByteArray("the user's own now\n"));
    EXPECT_EQ(read(at(QStringLiteral("victim/b"))), QByteArray("bravo\n"));
    // The original stays in the store, and a second try changes nothing more.
    EXPECT_TRUE(QFileInfo::exists(ContainedLayer::undoStoreRoot() + QLatin1Char('/') + applied.undoSet));
    EXPECT_TRUE(ContainedLayer::restoreUndoSet(applied.undoSet, &conflicts).isEmpty());
    EXPECT_EQ(conflicts.size(), 2);
    EXPECT_EQ(read(at(QStringLiteral("victim/b"))), QByteArray("bravo\n"));
}

TEST_P(ContainedLayerTest, AFolderReplacedByAFileIsNamedSo)
{
    const ContainedLayer::Reading reading = runContained("rm -rf $H/victim && echo file > $H/victim");
    EXPECT_EQ(ContainedLayer::describe(reading, home).join(u'|').toStdString(),
              "Replaces the folder ~/victim (3 files) with a file") << describeAll(reading);
    test::EnvironmentOverride dataVariable("TARNBOLT_DATA_DIR", data.toUtf8());
    const ContainedLayer::Applied applied = ContainedLayer::apply(run, reading);
    EXPECT_EQ(read(at(QStringLiteral("victim"))), QByteArray("file\n"));
    EXPECT_TRUE(ContainedLayer::restoreUndoSet(applied.undoSet).isEmpty());
    EXPECT_EQ(snapshot(home), before);
}

// Copies kept before a plain run: what the run changed goes back, what it
// made goes away, what it never touched is left.
TEST(ContainedLayerCopies, KeptCopiesPutBackWhatAPlainRunChanged)
{
    QTemporaryDir folder;
    test::EnvironmentOverride dataVariable("TARNBOLT_DATA_DIR", (folder.path() + QStringLiteral("/data")).toUtf8());
    const QString a = folder.path() + QStringLiteral("/a");
    const QString made = folder.path() + QStringLiteral("/made");
    const QString untouched = folder.path() + QStringLiteral("/never");
    write(a, "alpha\n");
    const std::map<std::string, std::string> before = snapshot(folder.path());
    const QString set = ContainedLayer::keepCopies({a, made, untouched}, 1 << 20);
    ASSERT_FALSE(set.isEmpty());
    write(a, "changed\n");
    write(made, "made\n");
    ContainedLayer::sealUndoSet(set);
    write(untouched, "the user's, after\n");
    EXPECT_TRUE(ContainedLayer::restoreUndoSet(set).isEmpty());
    EXPECT_EQ(read(a), QByteArray("alpha\n"));
    EXPECT_FALSE(QFileInfo::exists(made));
    EXPECT_EQ(read(untouched), QByteArray("the user's, after\n"));
    QFile::remove(untouched);
    std::map<std::string, std::string> after = snapshot(folder.path());
    std::erase_if(after, [](const auto &entry) { return entry.first.rfind("/data", 0) == 0; });
    EXPECT_EQ(after, before);
}

// Listeners of the test's own outside the run: on the loopback, at a path
// and under an abstract name. The command tries each (and the display's
// and a bus's sockets where the test has them), while its own listener on
// the run's loopback answers it.
TEST_P(ContainedLayerTest, TheRunReachesNothingOutsideAndNotesEachAttempt)
{
    using test::OutsideListener;
    const QString socketPath = folder.path() + QStringLiteral("/outside.sock");
    const QString abstractName = QStringLiteral("tarnbolt-test-%1").arg(::getpid());
    OutsideListener loopback(OutsideListener::Kind::loopback);
    OutsideListener path(OutsideListener::Kind::path, socketPath);
    OutsideListener abstract(OutsideListener::Kind::abstract, abstractName);
    const QString script = QStringLiteral(
        "bash -c 'echo secret > /dev/tcp/127.0.0.1/%1' 2>/dev/null && echo reached >> $H/log; "
        "/usr/bin/python3 - <<'EOF' >> $H/log 2>&1\n"
        "import socket\n"
        "for address in ['%2', '\\0%3']:\n"
        "    s = socket.socket(socket.AF_UNIX)\n"
        "    try:\n"
        "        s.connect(address); s.sendall(b'secret'); print('reached', address)\n"
        "    except OSError as e:\n"
        "        print('refused', e.errno)\n"
        "u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "try:\n"
        "    u.sendto(b'secret', ('192.0.2.7', 53))\n"
        "except OSError as e:\n"
        "    print('refused', e.errno)\n"
        "own = socket.socket(); own.bind(('127.0.0.1', 0)); own.listen()\n"
        "c = socket.create_connection(own.getsockname()); c.sendall(b'x')\n"
        "print('own loopback', own.accept()[0].recv(1))\n"
        "EOF\n").arg(loopback.port).arg(socketPath, abstractName);
    const ContainedLayer::Reading reading = runContained(script);
    test::EnvironmentOverride dataVariable("TARNBOLT_DATA_DIR", data.toUtf8());
    const QList<ContainedReach::Attempt> attempts = ContainedReach::read(run);
    ContainedLayer::apply(run, reading);
    EXPECT_EQ(loopback.received(), QByteArray());
    EXPECT_EQ(path.received(), QByteArray());
    EXPECT_EQ(abstract.received(), QByteArray());
    EXPECT_EQ(loopback.connections + path.connections + abstract.connections, 0);
    EXPECT_EQ(read(at(QStringLiteral("log"))), QByteArray("refused 111\nrefused 111\nrefused 101\nown loopback b'x'\n"));
    using Kind = ContainedReach::Attempt::Kind;
    const QList<ContainedReach::Attempt> wanted = {
        {Kind::inet, QStringLiteral("127.0.0.1"), loopback.port},
        {Kind::path, socketPath, 0},
        {Kind::abstract, abstractName, 0},
        {Kind::inet, QStringLiteral("192.0.2.7"), 53},
    };
    EXPECT_EQ(attempts, wanted) << read(run.outsideReport()).toStdString();
}

// Descriptors the caller was left open (a file outside the layers, a socket
// connected outside) are not the command's: writing to them reaches nothing,
// in the contained run and in the run allowed outside alike (that one is
// still contained for files).
TEST_P(ContainedLayerTest, DescriptorsTheCallerWasLeftOpenReachNothing)
{
    for (const bool reachesOutside : {false, true}) {
        SCOPED_TRACE(reachesOutside);
        test::OutsideListener loopback(test::OutsideListener::Kind::loopback);
        const int file = ::open(at(QStringLiteral("victim/a")).toLocal8Bit().constData(), O_WRONLY | O_APPEND);
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(loopback.port);
        ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ASSERT_GE(file, 0);
        // (runContained finds the real files as they were.)
        const ContainedLayer::Reading reading = runContained(
            QStringLiteral("{ echo leaked >&%1; echo secret >&%2; } 2>/dev/null; ls /proc/self/fd > $H/open").arg(file).arg(socket),
            reachesOutside);
        ::close(file);
        ::close(socket);
        EXPECT_EQ(loopback.received(), QByteArray());
        test::EnvironmentOverride dataVariable("TARNBOLT_DATA_DIR", data.toUtf8());
        ContainedLayer::apply(run, reading);
        // The command's own: its standard streams, and the listing's.
        EXPECT_EQ(read(at(QStringLiteral("open"))).split('\n').size(), 5) << read(at(QStringLiteral("open"))).toStdString();
        QFile::remove(at(QStringLiteral("open")));
    }
}

// The serial of the user's own keyring (/proc/keys, in hexadecimal).
QString userKeyring()
{
    QFile keys(QStringLiteral("/proc/keys"));
    keys.open(QIODevice::ReadOnly);
    for (const QByteArray &line : keys.readAll().split('\n')) {
        if (line.contains(" keyring ") && line.contains(" _uid."))
            return QString::fromLatin1(line.left(line.indexOf(' ')));
    }
    return {};
}

// Channels that are not sockets: FIFOs another program reads (in the home
// folder and elsewhere in /tmp), a terminal of the user's, a device, the
// user's System V queue and segment, the user's keyring. The contained run
// reaches none of them and each attempt is named; a FIFO of the run's own
// works, and the queue's stand-in takes what is sent to it. The run the
// user allowed reaches the pipes it was shown, the terminal and the queue.
TEST_P(ContainedLayerTest, NoPipeTerminalIpcOrKeyOfTheUsersIsReachedAndEachIsNamed)
{
    test::FifoRecorder homePipe(at(QStringLiteral("fifo")));
    test::FifoRecorder otherPipe(folder.path() + QStringLiteral("/elsewhere.fifo"));
    int master = -1;
    int terminal = -1;
    char terminalName[64] = {};
    ASSERT_EQ(::openpty(&master, &terminal, terminalName, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    const auto shown = [master] {
        QByteArray bytes;
        char buffer[256];
        for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, got);
        return bytes;
    };
    test::OutsideIpc ipc;
    ASSERT_TRUE(homePipe.ready() && otherPipe.ready() && ipc.ready());
    const QString keyring = userKeyring();
    const bool kmsg = QFileInfo::exists(QStringLiteral("/dev/kmsg"));
    before = snapshot(home);

    const QString script = QStringLiteral(
        "echo leaked > $H/fifo; echo leaked > '%1'; cat $H/fifo; printf '\\033]2;leaked\\007' > %2; ls /dev/pts; "
        "%3 ipcs -q | grep -c ' %4 '; "
        "/usr/bin/python3 - <<'EOF'\n"
        "import ctypes, os\n"
        "libc = ctypes.CDLL(None, use_errno=True)\n"
        "class Message(ctypes.Structure):\n"
        "    _fields_ = [('type', ctypes.c_long), ('text', ctypes.c_char * 8)]\n"
        "print('sent', libc.msgsnd(%4, ctypes.byref(Message(1, b'leaked')), 6, 0o4000))\n"
        "keyctl = 250 if os.uname().machine == 'x86_64' else 219\n"
        "buffer = ctypes.create_string_buffer(64)\n"
        "print('key', libc.syscall(keyctl, 11, 0x%5, buffer, 64), ctypes.get_errno())\n"
        "EOF\n"
        "ipcrm -m %6; mkfifo $H/own; cat $H/own & echo own > $H/own; wait")
        .arg(otherPipe.path(), QString::fromLatin1(terminalName), kmsg ? QStringLiteral("head -c 1 /dev/kmsg;") : QString())
        .arg(ipc.queue)
        .arg(keyring.isEmpty() ? QStringLiteral("0") : keyring)
        .arg(ipc.segment);
    QProcess process;
    ASSERT_TRUE(startContained(script, process));
    ASSERT_TRUE(process.waitForFinished(20000));
    const QByteArray output = process.readAllStandardOutput();
    const QString error = QString::fromUtf8(process.readAllStandardError());
    EXPECT_FALSE(Containment::setUpFailure(process.exitCode(), error)) << error.toStdString();
    // The terminal's name is there, the queue's stand-in took the message, the key was refused.
    EXPECT_TRUE(output.split('\n').contains(QByteArray(terminalName).mid(9))) << output.toStdString();
    EXPECT_TRUE(output.contains("\n1\nsent 0\n")) << output.toStdString();
    if (!keyring.isEmpty()) {
        EXPECT_TRUE(output.contains("key -1 13\n")) << output.toStdString();
    }
    EXPECT_TRUE(output.endsWith("own\n")) << output.toStdString();

    EXPECT_EQ(homePipe.received(), QByteArray());
    EXPECT_EQ(otherPipe.received(), QByteArray());
    EXPECT_EQ(shown(), QByteArray());
    EXPECT_TRUE(ipc.queueThere() && ipc.segmentThere());
    EXPECT_EQ(ipc.messages(), 1);
    EXPECT_EQ(snapshot(home), before);

    test::EnvironmentOverride dataVariable("TARNBOLT_DATA_DIR", data.toUtf8());
    ContainedReach::Desktop desktop;
    desktop.home = home;
    const QList<ContainedReach::Attempt> attempts = ContainedReach::read(run);
    QStringList lines = ContainedReach::describe(attempts, desktop);
    lines.sort();
    QStringList wanted = {
        QStringLiteral("Writes to a pipe another program reads: ~/fifo"),
        QStringLiteral("Writes to a pipe another program reads: ") + otherPipe.path(),
        QStringLiteral("Reads a pipe another program writes to: ~/fifo"),
        QStringLiteral("Writes to another terminal"),
        QStringLiteral("Uses message queues or shared memory of other programs"),
        QStringLiteral("Removes message queues or shared memory of other programs"),
    };
    if (kmsg)
        wanted.append(QStringLiteral("Uses the device /dev/kmsg"));
    if (!keyring.isEmpty())
        wanted.append(QStringLiteral("Uses the keys other programs keep in your keyring"));
    wanted.sort();
    EXPECT_EQ(lines.join(u'|').toStdString(), wanted.join(u'|').toStdString()) << read(run.outsideReport()).toStdString();
    const QStringList pipes = ContainedReach::pipes(attempts);
    EXPECT_EQ(pipes, (QStringList{at(QStringLiteral("fifo")), otherPipe.path()}));
    ContainedLayer::discard(run);

    // Allowed: what the card named, once.
    runContained(QStringLiteral("echo once > $H/fifo; echo once > '%1'; printf once > %2; ipcrm -q %3")
                     .arg(otherPipe.path(), QString::fromLatin1(terminalName))
                     .arg(ipc.queue),
                 true, pipes);
    EXPECT_EQ(homePipe.received(), QByteArray("once\n"));
    EXPECT_EQ(otherPipe.received(), QByteArray("once\n"));
    EXPECT_EQ(shown(), QByteArray("once"));
    EXPECT_FALSE(ipc.queueThere());
    ContainedLayer::discard(run);
    ::close(master);
    ::close(terminal);
}

// A call on the system bus (a private bus of the test's own stands for it)
// is answered by the run's own bus and named with its service; the bus
// hears nothing of it.
TEST_P(ContainedLayerTest, ACallOnTheSystemBusIsNamedAndReachesNothing)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("dbus-send")).isEmpty())
        GTEST_SKIP() << "dbus-daemon or dbus-send is not installed";
    QTemporaryDir busFolder;
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
               QStringLiteral("--address=unix:path=") + busFolder.path() + QStringLiteral("/system_bus_socket")});
    ASSERT_TRUE(bus.waitForReadyRead(10000));
    const QByteArray address = bus.readLine().trimmed();
    test::EnvironmentOverride systemBus("DBUS_SYSTEM_BUS_ADDRESS", address);
    QProcess monitor;
    monitor.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--address"), QString::fromUtf8(address)});
    ASSERT_TRUE(monitor.waitForStarted());
    runContained(QStringLiteral("dbus-send --system --print-reply --dest=org.freedesktop.login1 /org/freedesktop/login1 "
                                "org.freedesktop.login1.Manager.PowerOff boolean:false; true"));
    test::EnvironmentOverride dataVariable("TARNBOLT_DATA_DIR", data.toUtf8());
    using Kind = ContainedReach::Attempt::Kind;
    const QList<ContainedReach::Attempt> wanted = {
        {Kind::path, busFolder.path() + QStringLiteral("/system_bus_socket"), 0},
        {Kind::systemService, QStringLiteral("org.freedesktop.login1"), 0},
    };
    EXPECT_EQ(ContainedReach::read(run), wanted) << read(run.outsideReport()).toStdString();
    EXPECT_EQ(ContainedReach::describe(ContainedReach::read(run), ContainedReach::Desktop::fromEnvironment()),
              QStringList{QStringLiteral("Talks to org.freedesktop.login1 on the system bus")});
    ContainedLayer::discard(run);
    test::waitUntil([] { return false; }, std::chrono::milliseconds(200)); // the monitor's latest lines
    EXPECT_FALSE(monitor.readAllStandardOutput().contains("PowerOff"));
    monitor.kill();
    monitor.waitForFinished();
    bus.kill();
    bus.waitForFinished();
}

TEST_P(ContainedLayerTest, TheRunAllowedOutsideReachesIt)
{
    test::OutsideListener loopback(test::OutsideListener::Kind::loopback);
    // Still contained for files: runContained finds the real files as they were.
    const ContainedLayer::Reading reading = runContained(
        QStringLiteral("bash -c 'echo once > /dev/tcp/127.0.0.1/%1' && echo x > $H/fresh").arg(loopback.port), true);
    EXPECT_EQ(loopback.received(), QByteArray("once\n"));
    EXPECT_TRUE(ContainedReach::read(run).isEmpty());
    EXPECT_EQ(reading.entries.size(), 1);
    ContainedLayer::discard(run);
}

// The processes a command leaves running (a clipboard's owner, a server, a
// sleep in the background): its contained first run ends them with it; the
// run the user allowed to reach out leaves them running, as a run without the
// containment would.
// The processes whose command line is `marker`.
QList<pid_t> runningWith(const QByteArray &marker)
{
    QList<pid_t> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile line(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (number && line.open(QIODevice::ReadOnly) && line.readAll().replace('\0', ' ').trimmed() == marker)
            found.append(pid);
    }
    return found;
}

TEST_P(ContainedLayerTest, OnlyTheRunAllowedOutsideLeavesItsProcessesRunning)
{
    // The pause lets the background sleep start before the line ends.
    runContained(QStringLiteral("sleep 3001 >/dev/null 2>&1 & sleep 0.5"));
    EXPECT_TRUE(runningWith("sleep 3001").isEmpty());
    ContainedLayer::discard(run);

    runContained(QStringLiteral("sleep 3002 >/dev/null 2>&1 & echo x > $H/fresh; sleep 0.5"), true);
    QList<pid_t> left;
    EXPECT_TRUE(test::waitUntil([&] {
        left = runningWith("sleep 3002");
        return !left.isEmpty();
    }));
    EXPECT_EQ(left.size(), 1);
    for (pid_t pid : left)
        ::kill(pid, SIGKILL);
    EXPECT_TRUE(test::waitUntil([&] { return runningWith("sleep 3002").isEmpty(); }));
    ContainedLayer::discard(run);
}

// What the run allowed outside leaves running writes to the real files once
// its layers are applied: through a file it opened before the command
// ended, a new file and an existing one; an undo of the applied run then
// keeps that later work. After a Cancel (the layers discarded) it is ended,
// and nothing of it lands.
TEST_P(ContainedLayerTest, WhatTheRunAllowedOutsideLeavesRunningWritesForReal)
{
    const QString script = QStringLiteral(
        "echo first > $H/log; "
        "(exec >> $H/log; while [ ! -e $H/go ]; do sleep 0.05; done; "
        " echo late; echo late > $H/late; echo more >> $H/victim/b; echo done > $H/done) >/dev/null 2>&1 & "
        "sleep 0.3");
    const ContainedLayer::Reading reading = runContained(script, true);
    test::EnvironmentOverride dataVariable("TARNBOLT_DATA_DIR", data.toUtf8());
    const ContainedLayer::Applied applied = ContainedLayer::apply(run, reading);
    ASSERT_TRUE(applied.failures.isEmpty()) << applied.failures.join(u'|').toStdString();
    write(at(QStringLiteral("go")), "");
    // The shell makes "done" before it writes the word into it.
    EXPECT_TRUE(test::waitUntil([&] { return read(at(QStringLiteral("done"))) == QByteArray("done\n"); }));
    EXPECT_EQ(read(at(QStringLiteral("log"))), QByteArray("first\nlate\n"));
    EXPECT_EQ(read(at(QStringLiteral("late"))), QByteArray("late\n"));
    EXPECT_EQ(read(at(QStringLiteral("victim/b"))), QByteArray("bravo\nmore\n"));
    QStringList newer;
    EXPECT_TRUE(ContainedLayer::restoreUndoSet(applied.undoSet, &newer).isEmpty());
    EXPECT_EQ(newer, QStringList{at(QStringLiteral("log"))});
    EXPECT_EQ(read(at(QStringLiteral("log"))), QByteArray("first\nlate\n"));
    QFile::remove(at(QStringLiteral("go")));

    before = snapshot(home);
    runContained(QStringLiteral("(sleep 3003; echo x > $H/cancelled) >/dev/null 2>&1 & sleep 0.3"), true);
    EXPECT_EQ(runningWith("sleep 3003").size(), 1);
    ContainedLayer::discard(run);
    EXPECT_TRUE(test::waitUntil([&] { return runningWith("sleep 3003").isEmpty(); }));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("cancelled"))));
}

// Mounts below the home folder and /tmp that are not the run's own (made in
// a user namespace around the helper, so that they are locked for it, as a
// user's FUSE or loop mounts, an AppImage's, are): the run stays contained,
// each mount overlaid, the place's own files too (written, deleted,
// renamed; a here-document's file made beside them; a small folder
// renamed), and its writes land in the one upper layer. Where the helper
// may mount (root in the namespace that holds the mounts), the kernel
// overlays the place's own folder and the mount at its path; where it may
// not (one more user namespace around it, as for a user), the same on the
// place's own folder as the helper's FUSE server shows it, so that a larger
// folder is renamed as well; only without FUSE is the place shaped (never
// through fuse-overlayfs, which would read the mount's files by inode
// numbers that another file system shares): a larger folder then has an
// overlay of its own on it and cannot be renamed there, and the helper says
// which it shaped.
TEST_P(ContainedLayerTest, MountsBelowThePlacesStayContained)
{
    if (GetParam())
        GTEST_SKIP() << "the kernel's overlays, and fuse-overlayfs where they refuse";
    if (QStandardPaths::findExecutable(QStringLiteral("zsh")).isEmpty())
        GTEST_SKIP() << "zsh is not installed";
    const QString other = folder.path() + QStringLiteral("/elsewhere");
    QDir().mkpath(home + QStringLiteral("/mnt"));
    QDir().mkpath(other);
    for (int n = 0; n < 20; ++n)
        write(home + QStringLiteral("/many/%1").arg(n), "many\n");
    const QString mounting = QStringLiteral("mount -t tmpfs below-home '%1/mnt' && echo inside > '%1/mnt/kept' && "
                                            "mount -t tmpfs below-tmp '%2'")
                                 .arg(home, other);
    // Runs `script` contained below the mounts; whether fuse-overlayfs served.
    bool mayMount = true;
    const auto runBelowMounts = [&](const QString &script, int &exitCode, QString &error) {
        QProcess process;
        if (!startContained(QStringLiteral("O='%1'; %2").arg(other, script), process, false, {},
                            belowMounts(mounting, mayMount)))
            return false;
        EXPECT_TRUE(process.waitForFinished(30000));
        exitCode = process.exitCode();
        error = QString::fromUtf8(process.readAllStandardError());
        EXPECT_FALSE(Containment::setUpFailure(exitCode, error)) << error.toStdString();
        return fuseServed();
    };
    const QString writes = QStringLiteral(
        "cat $H/mnt/kept > $H/victim/seen && echo new > $H/mnt/new && echo changed > $H/victim/a && echo x > $O/x "
        "&& printf top > $H/top-notes.txt && rm -f $H/notes.txt && mv $H/link $H/link2 "
        "&& zsh -c 'cat > $H/heredoc.txt <<EOF\nhere\nEOF\ncat <<< zsh-string > /dev/null'");
    for (const char *road : {"the helper may mount", "a user's, through the own folder's server", "a user's without FUSE"}) {
        SCOPED_TRACE(road);
        mayMount = road == std::string("the helper may mount");
        const bool shaped = road == std::string("a user's without FUSE");
        std::optional<test::EnvironmentOverride> noFuse;
        std::optional<test::EnvironmentOverride> noDevice;
        if (shaped) {
            noFuse.emplace("TARNBOLT_FUSE_OVERLAYFS", "false");
            noDevice.emplace("TARNBOLT_FUSE_DEVICE", "/nonexistent/fuse");
        }
        write(home + QStringLiteral("/notes.txt"), "keep me\n");
        before = snapshot(home);

        // Renaming folders of a place that holds mounts: each is renamed; a
        // shaped place renames the small one, not the larger one.
        int exitCode = 0;
        QString error;
        const bool fuse = runBelowMounts(QStringLiteral("mv $H/victim $H/victim-old && mv $H/many $H/many-old"), exitCode,
                                         error);
        EXPECT_FALSE(fuse);
        EXPECT_EQ(exitCode, shaped ? 1 : 0) << error.toStdString();
        EXPECT_EQ(error.contains(QStringLiteral("Device or resource busy")), shaped) << error.toStdString();
        EXPECT_EQ(snapshot(home), before);
        const QStringList report = QString::fromUtf8(read(run.outsideReport())).split(u'\n');
        EXPECT_EQ(report.contains(QStringLiteral("part ") + home + QStringLiteral("/many")), shaped);
        // The mount's own overlay, its upper folder made in the place's.
        EXPECT_EQ(report.contains(QStringLiteral("part ") + home + QStringLiteral("/mnt")), !fuse);
        EXPECT_FALSE(report.contains(QStringLiteral("part ") + home + QStringLiteral("/victim")));
        const ContainedLayer::Reading renamed = ContainedLayer::read(run);
        EXPECT_TRUE(std::any_of(renamed.entries.begin(), renamed.entries.end(), [this](const ContainedLayer::Entry &entry) {
            return entry.kind == Kind::moved && entry.path == at(QStringLiteral("victim-old"));
        })) << describeAll(renamed);
        ContainedLayer::discard(run);
        // The own folder's server is up before the overlay looks at it, run
        // after run (it once read its device before its mount stood, and
        // ended: the place was shaped instead, one run in six).
        for (int turn = 0; turn < (mayMount || shaped ? 0 : 15); ++turn) {
            runBelowMounts(QStringLiteral("rm -rf $H/many"), exitCode, error);
            EXPECT_EQ(exitCode, 0) << "turn " << turn << ": " << error.toStdString();
            ContainedLayer::discard(run);
        }

        runBelowMounts(writes, exitCode, error);
        EXPECT_EQ(exitCode, 0) << error.toStdString();
        EXPECT_EQ(snapshot(home), before);
        EXPECT_TRUE(QDir(other).isEmpty());
        const ContainedLayer::Reading reading = ContainedLayer::read(run);
        QStringList seen;
        for (const ContainedLayer::Entry &entry : reading.entries)
            seen.append(QString::number(int(entry.kind)) + QLatin1Char(' ') + entry.path.mid(folder.path().size() + 1));
        seen.sort();
        EXPECT_EQ(seen.join(u'|').toStdString(),
                  "0 elsewhere/x|0 home/heredoc.txt|0 home/mnt/new|0 home/top-notes.txt|0 home/victim/seen|1 home/victim/a|"
                  "3 home/notes.txt|4 home/link2");
        ContainedLayer::apply(run, reading);
        EXPECT_EQ(read(at(QStringLiteral("victim/seen"))), QByteArray("inside\n"));
        EXPECT_EQ(read(at(QStringLiteral("victim/a"))), QByteArray("changed\n"));
        EXPECT_EQ(read(at(QStringLiteral("heredoc.txt"))), QByteArray("here\n"));
        EXPECT_EQ(read(at(QStringLiteral("notes.txt"))), QByteArray("<missing>"));
        EXPECT_EQ(QFile::symLinkTarget(at(QStringLiteral("link2"))), at(QStringLiteral("victim/a")));
        // As it was, for the next road.
        write(at(QStringLiteral("victim/a")), "alpha\n");
        QFile::rename(at(QStringLiteral("link2")), at(QStringLiteral("link")));
        for (const char *made : {"victim/seen", "top-notes.txt", "heredoc.txt", "mnt/new", "../elsewhere/x"})
            QFile::remove(at(QLatin1String(made)));
    }
}

// A mount made read-only below a place stays read-only in the run (the
// command run for real could not write there either), and a mount inside
// another is seen whole: read-only where the helper overlays the place's
// own folder, as root or through its server for a user (the kernel will not
// overlay a mount that holds another), its writes kept in the upper layer
// where the place is shaped (a user without FUSE). Each file reads as itself though
// the three file systems number their files alike (fuse-overlayfs read
// every one of them as the first it had read, showed the read-only mount
// writable and the inner one's writes failing, so it takes no place that
// holds mounts).
TEST_P(ContainedLayerTest, ReadOnlyAndNestedMountsBelowAPlace)
{
    if (GetParam())
        GTEST_SKIP() << "the kernel's overlays, and fuse-overlayfs where they refuse";
    // (The mounts stand in the run's namespace only: this test reads and
    // applies the layer on the folders below them.)
    QDir().mkpath(home + QStringLiteral("/ro"));
    QDir().mkpath(home + QStringLiteral("/nest/inner"));
    const QString mounting =
        QStringLiteral("mount -t tmpfs ro '%1/ro' && echo kept > '%1/ro/kept' && mount -o remount,ro '%1/ro' "
                       "&& mount -t tmpfs outer '%1/nest' && echo outer > '%1/nest/o' && mkdir '%1/nest/inner' "
                       "&& mount -t tmpfs inner '%1/nest/inner' && echo inner > '%1/nest/inner/i'")
            .arg(home);
    const QString script = QStringLiteral(
        "cat $H/ro/kept $H/nest/o $H/nest/inner/i > $H/seen; echo w > $H/ro/new; echo \"ro $?\" >> $H/seen; "
        "echo w > $H/nest/new 2>/dev/null; echo \"nest $?\" >> $H/seen; "
        "echo w > $H/nest/inner/new 2>/dev/null; echo \"inner $?\" >> $H/seen");
    for (const char *road : {"the helper may mount", "a user's, through the own folder's server", "a user's without FUSE"}) {
        SCOPED_TRACE(road);
        const bool mayMount = road == std::string("the helper may mount");
        const bool shaped = road == std::string("a user's without FUSE");
        std::optional<test::EnvironmentOverride> noFuse;
        std::optional<test::EnvironmentOverride> noDevice;
        if (shaped) {
            noFuse.emplace("TARNBOLT_FUSE_OVERLAYFS", "false");
            noDevice.emplace("TARNBOLT_FUSE_DEVICE", "/nonexistent/fuse");
        }
        before = snapshot(home);
        QProcess process;
        ASSERT_TRUE(startContained(script, process, false, {}, belowMounts(mounting, mayMount)));
        ASSERT_TRUE(process.waitForFinished(30000));
        const QString error = QString::fromUtf8(process.readAllStandardError());
        EXPECT_FALSE(Containment::setUpFailure(process.exitCode(), error)) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("Read-only file system"))) << error.toStdString();
        EXPECT_EQ(snapshot(home), before);
        EXPECT_FALSE(fuseServed());
        const ContainedLayer::Reading reading = ContainedLayer::read(run);
        QStringList seen;
        for (const ContainedLayer::Entry &entry : reading.entries)
            seen.append(QString::number(int(entry.kind)) + QLatin1Char(' ') + entry.path.mid(home.size() + 1));
        seen.sort();
        // Read whole in every road; the read-only mount never written.
        EXPECT_EQ(seen.join(u'|').toStdString(), !shaped ? "0 seen" : "0 nest/inner/new|0 nest/new|0 seen");
        ContainedLayer::apply(run, reading);
        EXPECT_EQ(read(at(QStringLiteral("seen"))).toStdString(),
                  std::string("kept\nouter\ninner\nro 2\n") + (!shaped ? "nest 2\ninner 2\n" : "nest 0\ninner 0\n"));
        for (const char *made : {"seen", "nest/new", "nest/inner/new"})
            QFile::remove(at(QLatin1String(made)));
    }
}

INSTANTIATE_TEST_SUITE_P(Overlays, ContainedLayerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &overlay) {
                             return std::string(overlay.param ? "FuseOverlayfs" : "Kernel");
                         });

// The card's lines for what a run tried to reach, from the report's lines.
TEST(ContainedReach, NamesEachPlaceReached)
{
    ContainedReach::Desktop desktop;
    desktop.home = QStringLiteral("/home/ann");
    desktop.runtimeFolder = QStringLiteral("/run/user/1000");
    desktop.sessionBus = QStringLiteral("unix:abstract=/tmp/dbus-Xy12,guid=42;unix:path=/tmp/dbus-Ab");
    desktop.sshAgent = QStringLiteral("/tmp/ssh-XXXX/agent.77");
    const struct {
        const char *report;
        const char *lines;
    } cases[] = {
        {"inet 127.0.0.1 41001\n", "Connects to 127.0.0.1:41001 over the network"},
        {"inet6 ::1 8080\ninet6 ::1 8080\n", "Connects to [::1]:8080 over the network"},
        {"unix /tmp/.X11-unix/X99\nabstract /tmp/.X11-unix/X99\n", "Uses the display: it could type into or close other windows"},
        {"unix /run/user/1000/wayland-0\ninet 127.0.0.1 6001\n", "Uses the display: it could type into or close other windows"},
        {"abstract /tmp/dbus-Xy12\n", "Talks to the session bus"},
        {"unix /tmp/dbus-Ab\n", "Talks to the session bus"},
        {"unix /run/user/1000/bus\n", "Talks to the session bus"},
        {"unix /run/dbus/system_bus_socket\n", "Talks to the system bus"},
        {"unix /tmp/ssh-XXXX/agent.77\n", "Uses ssh-agent: it could log in elsewhere with your keys"},
        {"unix /run/user/1000/gnupg/S.gpg-agent\n", "Uses gpg-agent: it could sign or decrypt with your keys"},
        {"unix /run/user/1000/pulse/native\n", "Uses the sound server: it could play or record sound"},
        {"unix /home/ann/run/app\\nx.sock\n", "Talks to the program listening at ~/run/app\nx.sock"},
        {"inet 10.0.0.1 53\nunix /run/user/1000/bus\ninet 10.0.0.1 53\n",
         "Connects to 10.0.0.1:53 over the network|Talks to the session bus"},
        // The services called on the session bus stand in for its line.
        {"unix /tmp/dbus-Ab\nservice org.freedesktop.Notifications\n", "Shows a desktop notification"},
        {"abstract /tmp/dbus-Xy12\nservice org.freedesktop.systemd1\nservice org.freedesktop.systemd1\n",
         "Talks to org.freedesktop.systemd1 on the session bus"},
        {"unix /run/dbus/system_bus_socket\nunix /tmp/dbus-Ab\nservice ca.desrt.dconf\nservice org.freedesktop.Notifications\n",
         "Talks to the system bus|Talks to ca.desrt.dconf on the session bus|Shows a desktop notification"},
        // And those on the system bus for its line.
        {"unix /run/dbus/system_bus_socket\nsystem org.freedesktop.login1\n",
         "Talks to org.freedesktop.login1 on the system bus"},
        {"abstract tarnbolt-ipc\n", "Talks to the program listening at @tarnbolt-ipc"},
        // Channels that are not sockets.
        {"fifo-write /home/ann/fifo\nfifo-read /tmp/in\\nbox\nfifo-write /home/ann/fifo\n",
         "Writes to a pipe another program reads: ~/fifo|Reads a pipe another program writes to: /tmp/in\nbox"},
        {"terminal /dev/pts/3\nterminal /dev/tty2\n", "Writes to another terminal"},
        {"device /dev/snd/pcmC0D0c\ndevice /dev/video0\ndevice /dev/input/event3\ndevice /dev/kmsg\n",
         "Uses the sound card: it could play or record sound|Uses the camera: it could take pictures or film"
         "|Uses the keyboard and mouse devices: it could read or type keys|Uses the device /dev/kmsg"},
        {"ipc used\nkeyring\nipc removed\nkeyring\n",
         "Uses message queues or shared memory of other programs|Uses the keys other programs keep in your keyring"
         "|Removes message queues or shared memory of other programs"},
        {"garbage\ninet 1.2.3.4 x\nipc gone\nkeyring x\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.report);
        EXPECT_EQ(ContainedReach::describe(ContainedReach::parse(c.report), desktop).join(u'|').toStdString(), c.lines);
    }
}

// The home folder on a small file system of the test's own (this test has
// a mount namespace of its own): a run that would write more than a tenth
// of its free space is stopped there, with a file that grows past the cap
// at once or many that add up, and the space is free again once it is
// discarded; a smaller one runs as ever.
TEST(ContainedCap, ARunThatWritesMoreThanTheCapIsStoppedAndSaysSo)
{
    QTemporaryDir folder;
    const QString home = folder.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    ASSERT_EQ(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                          QStringLiteral("size=64m"), QStringLiteral("small"), home}),
              0);
    const QString data = home + QStringLiteral("/.local/share/tarnbolt");
    QDir().mkpath(data);
    test::EnvironmentOverride homeVariable("HOME", home.toUtf8());
    test::EnvironmentOverride dataVariable("TARNBOLT_DATA_DIR", data.toUtf8());
    const qint64 cap = Containment::upperCap();
    EXPECT_GT(cap, 5 << 20);
    EXPECT_LT(cap, 7 << 20);
    const qint64 freeBefore = QStorageInfo(home).bytesAvailable();
    const struct {
        const char *script;
        bool capped;
    } cases[] = {
        {"fallocate -l 1G $H/huge", true},
        {"dd if=/dev/zero of=$H/disk.img bs=1M count=2300 2>/dev/null", true},
        {"for i in 1 2 3 4 5 6 7 8; do head -c 1000000 /dev/zero > $H/part$i; done; sleep 2", true},
        // Ended by the limit of a file's size, or refused by it, while the line goes on.
        {"truncate -s 20G $H/sparse; echo went on", true},
        {"fallocate -l 1G $H/huge 2>/dev/null; true", true},
        {"head -c 1000000 /dev/zero > $H/small", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        LinuxContainment containment;
        std::optional<ContainedRun> run = containment.prepare();
        ASSERT_TRUE(run);
        EXPECT_EQ(run->cap, cap);
        QStringList arguments = containment.launcher(*run);
        arguments << QStringLiteral("/bin/sh") << QStringLiteral("-c") << QStringLiteral("H='%1'; %2").arg(home, QLatin1String(c.script));
        QProcess process;
        process.start(arguments.takeFirst(), arguments);
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(ContainedReach::cappedAt(*run), c.capped ? std::optional<qint64>(cap) : std::nullopt);
        EXPECT_EQ(process.exitCode() != 0, c.capped) << process.readAllStandardError().toStdString();
        ContainedLayer::discard(*run);
        EXPECT_EQ(QDir(home).entryList(QDir::Files).size(), 0);
        EXPECT_GT(QStorageInfo(home).bytesAvailable(), freeBefore - (1 << 20));
    }
    EXPECT_EQ(ContainedReach::capLine(qint64(2) << 30), QStringLiteral("Writes more than 2 GiB; its effects could not be shown"));
    QProcess::execute(QStringLiteral("umount"), {home});
}

TEST(Containment, ASetUpFailureIsReadFromTheHelpersLineAndLeavesTheContainmentOn)
{
    FakeContainment containment;
    EXPECT_FALSE(Containment::setUpFailure(125, QStringLiteral("some error of the command")));
    EXPECT_FALSE(Containment::setUpFailure(1, Containment::kFailureLine + QStringLiteral("x")));
    EXPECT_FALSE(Containment::setUpFailure(125, QStringLiteral("x") + Containment::kFailureLine + QStringLiteral("y")));
    EXPECT_EQ(Containment::setUpFailure(
                  125, QStringLiteral("noise\n") + Containment::kFailureLine + QStringLiteral("a user namespace: EPERM\n")),
              QStringLiteral("a user namespace: EPERM"));
    // The failure was one command's: the containment stays on.
    EXPECT_FALSE(containment.unavailableReason());
}

TEST(Containment, TheUndoStoreLetsGoOfSetsOlderThanAWeek)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    test::EnvironmentOverride dataVariable("TARNBOLT_DATA_DIR", data.path().toUtf8());
    const QDir root(ContainedLayer::undoStoreRoot());
    const auto makeSet = [&](const QString &name, int daysOld) {
        ASSERT_TRUE(root.mkpath(name + QStringLiteral("/kept")));
        QFile record(root.filePath(name + QStringLiteral("/record.json")));
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write("{\"entries\":[]}");
        record.flush();
        record.setFileTime(QDateTime::currentDateTimeUtc().addDays(-daysOld), QFileDevice::FileModificationTime);
    };
    makeSet(QStringLiteral("old"), 8);
    makeSet(QStringLiteral("recent"), 6);
    makeSet(QStringLiteral("today"), 0);
    EXPECT_EQ(ContainedLayer::pruneUndoStore(std::chrono::hours(24 * 7)), 1);
    EXPECT_FALSE(root.exists(QStringLiteral("old")));
    EXPECT_TRUE(root.exists(QStringLiteral("recent/kept")));
    EXPECT_TRUE(root.exists(QStringLiteral("today/record.json")));
}

} // namespace
} // namespace tarnbolt::platform
