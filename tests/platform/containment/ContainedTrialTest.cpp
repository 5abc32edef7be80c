// A contained run's failure is the containment's only where the errors its
// calls gave, or the write targets it could not reach, say so; an ordinary
// failure stays the command's own.

#include "platform/containment/ContainedTrial.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tarnbolt::platform {
namespace {

// Each row feeds one exit code, error text and list of write targets to the same call and states
// the text expected back. An empty optional means the failure is left to the command. The checks
// after the table cover shortening and the parsing of notes.
TEST(ContainedTrial, TellsTheContainmentsFailuresFromTheCommandsOwn)
{
    QTemporaryDir folder;
    const QString home = folder.path() + QStringLiteral("/home");
    const QString elsewhere = folder.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/victim")) && QDir().mkpath(elsewhere));
    // HOME has to point at the temporary home before any row is judged: the expected texts write
    // that prefix as ~, while a path under elsewhere stays in full.
    test::EnvironmentOverride homeVariable("HOME", home.toUtf8());
    ContainedRun run;
    // The home is the run's one place, so a target below it counts as writable and one below
    // elsewhere does not.
    run.places = {{home, {}}};
    // Rows pick between these notes and the empty ones. The part makes a busy victim folder count
    // against the containment, and the read-only entry does the same for a target that lies inside
    // a place.
    ContainedTrial::Places shaped;
    shaped.parts = {home + QStringLiteral("/victim")};
    shaped.readOnly = {home + QStringLiteral("/.bash_history")};

    struct Row {
        const char *what;
        int exitCode;
        QString error;
        QStringList targets;
        const ContainedTrial::Places *places;
        std::optional<QString> failure;
    };
    const ContainedTrial::Places none;
    // Several rows differ in a single input, so a change in the rule shows which input it touched.
    // The two busy rows share exit code and text, and only the notes decide. Exit code 0 silences
    // a target outside the places, yet a read-only error is still reported with it.
    const Row rows[] = {
        {"grep finding nothing", 1, {}, {}, &none, std::nullopt},
        {"diff", 1, {}, {home + QStringLiteral("/diff.txt")}, &none, std::nullopt},
        {"a missing file", 1, QStringLiteral("cat: /nowhere/x: No such file or directory"), {}, &none, std::nullopt},
        {"permission denied", 1, QStringLiteral("sh: 1: cannot create /etc/x: Permission denied"), {}, &none, std::nullopt},
        {"a read-only place", 2, QStringLiteral("sh: 1: cannot create %1/top-notes.txt: Read-only file system").arg(home), {},
         &none, QStringLiteral("sh: 1: cannot create ~/top-notes.txt: Read-only file system")},
        {"zsh's here-document", 1, QStringLiteral("zsh:1: can't create temp file for here document: read-only file system"),
         {}, &none, QStringLiteral("zsh:1: can't create temp file for here document: read-only file system")},
        {"the overlay's copy-up", 1,
         QStringLiteral("gzip: %1/victim/keep.txt.gz: Value too large for defined data type").arg(home), {}, &none,
         QStringLiteral("gzip: ~/victim/keep.txt.gz: Value too large for defined data type")},
        {"the overlay's rename", 1, QStringLiteral("rename: x: Invalid cross-device link"), {}, &none,
         QStringLiteral("rename: x: Invalid cross-device link")},
        {"a folder with an overlay of its own", 1,
         QStringLiteral("rm: cannot remove '%1/victim': Device or resource busy").arg(home), {}, &shaped,
         QStringLiteral("rm: cannot remove '~/victim': Device or resource busy")},
        {"busy where the helper put no overlay", 1,
         QStringLiteral("rm: cannot remove '%1/victim': Device or resource busy").arg(home), {}, &none, std::nullopt},
        {"a half-done run that still ended well", 0,
         QStringLiteral("rm: cannot remove '%1/victim/a': Read-only file system").arg(home), {}, &none,
         QStringLiteral("rm: cannot remove '~/victim/a': Read-only file system")},
        {"silent, writing outside the places", 1, {}, {elsewhere + QStringLiteral("/x")}, &none,
         elsewhere + QStringLiteral("/x is read-only in the sandbox")},
        {"silent, writing in a place", 1, {}, {home + QStringLiteral("/x")}, &none, std::nullopt},
        {"silent, writing an entry left read-only", 1, {}, {home + QStringLiteral("/.bash_history")}, &shaped,
         QStringLiteral("~/.bash_history is read-only in the sandbox")},
        {"ended well, naming a place outside", 0, {}, {elsewhere + QStringLiteral("/x")}, &none, std::nullopt},
        {"a power root has outside", 1, QStringLiteral("nice: cannot set niceness: Operation not permitted"), {}, &none,
         ::getuid() == 0 ? std::optional(QStringLiteral("nice: cannot set niceness: Operation not permitted"))
                         : std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Optionals are compared whole, so a missing result and an empty text would not pass for
        // each other.
        EXPECT_EQ(ContainedTrial::failure(run, *row.places, row.exitCode, row.error, row.targets), row.failure);
    }

    // A long error is cut for the card.
    const QString longError = QStringLiteral("cp: cannot create regular file '%1/%2': Read-only file system")
                                  .arg(elsewhere, QString(200, QLatin1Char('n')));
    // The name alone is 200 characters, so the text passes the limit however short the temporary
    // path is. The 160 include the ellipsis, which leaves 159 characters of the message.
    const std::optional<QString> cut = ContainedTrial::failure(run, none, 1, longError, {});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), 160);
    EXPECT_TRUE(cut->endsWith(QChar(0x2026)));

    // The helper's notes, as its report writes them.
    const ContainedTrial::Places read =
        ContainedTrial::parse("inet 10.0.0.1 80\npart /home/ann/victim\nreadonly /tmp/big.iso\nreadonly /tmp/root's\n");
    // The inet line lands in neither list, and the apostrophe in the last path is kept as part of
    // the name.
    EXPECT_EQ(read.parts, QStringList{QStringLiteral("/home/ann/victim")});
    EXPECT_EQ(read.readOnly, (QStringList{QStringLiteral("/tmp/big.iso"), QStringLiteral("/tmp/root's")}));
}

// Where the system itself is read-only, the error is the command's own: a
// plain run meets it too. (A read-only mount of the test's own: root in the
// test's mount namespace.)
TEST(ContainedTrial, AFileSystemReadOnlyForRealIsTheCommandsOwnFailure)
{
    QTemporaryDir folder;
    const QString readOnly = folder.path() + QStringLiteral("/cdrom");
    ASSERT_TRUE(QDir().mkpath(readOnly));
    // The uid is tested first, so mount is not run without root. A mount that cannot be started
    // gives a negative code and skips the test as well.
    if (::getuid() != 0
        || QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                        QStringLiteral("ro,size=64k"), QStringLiteral("cdrom"), readOnly})
            != 0)
        GTEST_SKIP() << "no read-only mount of the test's own here";
    // Built only once the mount has succeeded, and declared after the folder, so it is destroyed
    // first: the mount is detached before the temporary folder is removed.
    struct Unmount {
        QString at;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), at}); }
    } unmount{readOnly};
    // No places are set, so only the state of the real file system can excuse these failures. The
    // table expects the same wording, and the same kind of silent target, to be reported.
    ContainedRun run;
    const QString error = QStringLiteral("cp: cannot create regular file '%1/x': Read-only file system").arg(readOnly);
    EXPECT_EQ(ContainedTrial::failure(run, {}, 1, error, {}), std::nullopt);
    EXPECT_EQ(ContainedTrial::failure(run, {}, 1, {}, {readOnly + QStringLiteral("/x")}), std::nullopt);
    // Naming also a writable place, it is the containment's.
    EXPECT_TRUE(ContainedTrial::failure(run, {}, 1, error + QStringLiteral(" (copying %1)").arg(folder.path()), {}));
}

} // namespace
} // namespace tarnbolt::platform
