// The one decision on a shell line, at each step of its road: before it
// runs (refuse, plain, plain after the OK, contained) and after its
// contained run (apply, the card with its effects, plain after the OK, the
// end), for the agent's commands and for undo lines.

#include "tarnbolt/shell/CommandReadOnly.h"
#include "tarnbolt/shell/CommandRoad.h"
#include "tarnbolt/shell/CommandVerdict.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarnbolt::AgentTools {
namespace {

using Kind = CommandVerdict::Kind;
using Refusal = CommandVerdict::Refusal;
using Entry = platform::ContainedLayer::Entry;

class CommandVerdictTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no case runs against an
        // invalid folder or without its file.
        ASSERT_TRUE(folder.isValid());
        home = folder.path();
        // The file a must really exist, because some cases expect the promise to keep a copy of
        // it. The names b and new are left without a file. Leaving SetUp destroys the QFile, which
        // flushes and closes it before the test body starts.
        QFile existing(home + QStringLiteral("/a"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("a\n");
    }

    // The two overrides last until decide has returned and are then undone. HOME makes ~ stand for
    // the scratch folder, so a path home/a is expected on the card as ~/a; the working directory
    // makes a bare a in a command name that same file.
    CommandVerdict decideHere(const CommandRoad &road)
    {
        test::EnvironmentOverride homeVariable("HOME", home.toUtf8());
        test::WorkingDirectoryOverride working(home);
        return decide(road);
    }

    // Leaves state and trialFailure at their defaults, which the tests use as a contained run that
    // came to its end. Cases that need a stopped, unavailable or capped run set state themselves,
    // and a failed trial gets its trialFailure added afterwards.
    static ContainedRunResult finished(QList<Entry> entries, QStringList outside = {})
    {
        ContainedRunResult run;
        run.run = platform::ContainedRun{};
        run.reading.entries = std::move(entries);
        run.outside = std::move(outside);
        return run;
    }
    // Takes a name relative to home and fills in just the kind and the full path, so
    // ".ssh/authorized_keys" becomes home/.ssh/authorized_keys. Nothing is looked up or created on
    // disk: an entry may name a file that was never there.
    Entry entry(Entry::Kind kind, const char *name) const
    {
        Entry one;
        one.kind = kind;
        one.path = home + QLatin1Char('/') + QLatin1String(name);
        return one;
    }

    // Removes itself with its contents when the fixture is destroyed, so nothing one test leaves
    // here reaches the next.
    QTemporaryDir folder;
    // Set in SetUp and free of a trailing slash, which is why the joins in these tests add their
    // own.
    QString home;
};

TEST_F(CommandVerdictTest, BeforeItRunsEachLineGoesItsWay)
{
    // The first five fields are copied into the road; kind, refusal and reason are what the
    // verdict must then hold.
    struct Row {
        const char *command;
        bool marked;
        bool gesture;
        bool undo;
        bool askEvery;
        Kind kind;
        Refusal refusal;
        QString reason;
    };
    // Several rows differ in one point to show what tips the decision. An undo of "ps aux" runs
    // plain until askEvery is set, then asks. From a gesture, "rm a" is refused while "mv a b"
    // goes to the contained run. Marking "touch new" destructive keeps its kind and adds a reason.
    const Row rows[] = {
        {"sudo rm -rf /opt/x", false, false, false, false, Kind::refuse, Refusal::rights, {}},
        {"bash -c 'sudo id'", false, false, true, false, Kind::refuse, Refusal::rights, {}},
        {"rm a", false, true, false, false, Kind::refuse, Refusal::gesture, {}},
        {"ps aux", false, false, false, false, Kind::runPlain, Refusal::none, {}},
        {"ps aux", false, false, true, false, Kind::runPlain, Refusal::none, {}},
        // An undo written while nobody watched asks even before a reader.
        {"ps aux", false, false, true, true, Kind::askThenRunPlain, Refusal::none, {}},
        // A reader that a contained run shows rightly runs contained.
        {"ls -la", false, false, false, false, Kind::tryContained, Refusal::none, {}},
        {"sleep 600 && notify-send Tea &", false, false, false, false, Kind::runPlain, Refusal::none, {}},
        {"gzip a &", false, false, false, false, Kind::askThenRunPlain, Refusal::none, kBackgroundJobReason},
        {"nohup gzip a", false, false, true, false, Kind::askThenRunPlain, Refusal::none, kBackgroundJobReason},
        {"touch new", false, false, false, false, Kind::tryContained, Refusal::none, {}},
        {"touch new", true, false, false, false, Kind::tryContained, Refusal::none, kMarkedReason},
        {"rm -rf a", false, false, false, false, Kind::tryContained, Refusal::none, kRulesReason},
        {"printf x > a", false, false, false, false, Kind::tryContained, Refusal::none, kRulesReason},
        {"mv a b", false, true, false, false, Kind::tryContained, Refusal::none, kGestureMoveReason},
        // Abbreviated options and a program named by a relative path are not read-only.
        {"sort --outp a /dev/null", false, false, false, false, Kind::tryContained, Refusal::none, {}},
        {"cd /tmp && bin/ls", false, false, false, false, Kind::tryContained, Refusal::none, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.command);
        CommandRoad road;
        road.command = QString::fromUtf8(row.command);
        road.markedDestructive = row.marked;
        road.fromGesture = row.gesture;
        road.undo = row.undo;
        road.askEvery = row.askEvery;
        // road.tried stays unset in this test, so decide is answering for the step before anything
        // has run.
        const CommandVerdict verdict = decideHere(road);
        EXPECT_EQ(verdict.kind, row.kind);
        EXPECT_EQ(verdict.refusal, row.refusal);
        // An empty reason in a tryContained row means that the reason is not checked; for the
        // other kinds it is a real expectation. So "touch new" passes whatever reason comes back,
        // while "ps aux" must come back with none.
        if (row.kind != Kind::tryContained || !row.reason.isEmpty()) {
            EXPECT_EQ(verdict.reason, row.reason);
        }
        // The reason has to stand on the card too, not just in its own field. The askEvery row has
        // no reason, so there is no line to look for.
        if (verdict.kind == Kind::askThenRunPlain && !row.reason.isEmpty()) {
            EXPECT_TRUE(verdict.lines.contains(row.reason)) << verdict.lines.join(u'|').toStdString();
        }
    }
    // A background line that names an existing file keeps a copy of it.
    CommandRoad background;
    background.command = QStringLiteral("gzip a &");
    const CommandVerdict kept = decideHere(background);
    EXPECT_TRUE(kept.keepsCopies);
    // QStringList::contains compares whole entries, so the full sentence has to match. The path
    // may be spelled in full or with ~.
    EXPECT_TRUE(kept.lines.contains(QStringLiteral("Keeps a copy of ") + home + QStringLiteral("/a for Undo"))
                || kept.lines.contains(QStringLiteral("Keeps a copy of ~/a for Undo")))
        << kept.lines.join(u'|').toStdString();
}

// No wrapper walks around the read-only table: its own options that write,
// abbreviated or clustered, through every other wrapper, send the line to
// the contained run, or, where it starts something meant to outlive it, to
// the question before it runs; none runs plain.
TEST_F(CommandVerdictTest, WrappersOwnOptionsNeverRunPlain)
{
    // In "timeout 9 time -o ~/.bashrc true" the innermost program does nothing, yet time writes
    // its report over ~/.bashrc. The rows hide that option in a cluster (-ao), an abbreviation
    // (--out) or a string that env splits. The last two do without time: ionice -p acts on a
    // process already running, and LD_PRELOAD changes what ps loads, though "ps aux" by itself
    // runs plain.
    const char *contained[] = {
        "nice time -f 'rm -rf ~/victim # x' -a -o ~/.bashrc true",
        "timeout 9 time -o ~/.bashrc true",
        "nice -n 1 nice time -o ~/.bashrc true",
        "nice -n1 nice time -ao ~/.bashrc true",
        "\\time --output=/home/x/.bashrc --append true",
        "time --out=~/.bashrc true",
        "stdbuf -oL time -o ~/.bashrc true",
        "ionice -c3 time -o ~/.bashrc true",
        "env time -o ~/.bashrc true",
        "env -i time -o ~/.bashrc true",
        "env -S 'time -o ~/.bashrc true'",
        "timeout --foreground 9 nice -n 19 time -a -o ~/.bashrc ps",
        "ionice -c 3 -p 1",
        "env LD_PRELOAD=/tmp/x.so ps",
    };
    for (const char *line : contained) {
        SCOPED_TRACE(line);
        CommandRoad road;
        road.command = QString::fromUtf8(line);
        EXPECT_EQ(decideHere(road).kind, Kind::tryContained);
    }
    // nohup and setsid count as starting a background job even without a closing &, and setsid
    // does so even with -w, which makes it wait. That outweighs the write by time, so these lines
    // do not get a contained run first.
    const char *background[] = {
        "nohup time -o ~/.bashrc true",
        "setsid -w time -o ~/.bashrc true",
        "setsid time -f x -a -o ~/.bashrc true",
        "nohup nice time -o ~/.bashrc true &",
    };
    for (const char *line : background) {
        SCOPED_TRACE(line);
        CommandRoad road;
        road.command = QString::fromUtf8(line);
        const CommandVerdict verdict = decideHere(road);
        EXPECT_EQ(verdict.kind, Kind::askThenRunPlain);
        // The kind alone would prove too little, since askEvery also leads to askThenRunPlain; the
        // reason shows that the background job was recognised.
        EXPECT_EQ(verdict.reason, kBackgroundJobReason);
    }
}

// Each refusal of rights names what was refused; sudo keeps its own words.
TEST_F(CommandVerdictTest, RefusalsNameWhatWasRefused)
{
    // what is the opening of the expected sentence, in the words the user reads, not always the
    // program typed: sudoedit inside bash -c is reported as sudo, and both unshare lines as
    // creating a user namespace.
    const struct {
        const char *command;
        const char *what;
    } rows[] = {
        {"sudo rm -rf /opt/x", "sudo"},
        {"bash -c 'sudoedit /etc/hosts'", "sudo"},
        {"pkexec id", "pkexec"},
        {"echo cGtleGVjIGlk | base64 -d | sh", "pkexec"},
        {"su -c id root", "su"},
        {"doas id", "doas"},
        {"unshare -Ur id", "creating a user namespace"},
        {"unshare --map-root-user sh", "creating a user namespace"},
        {"bwrap --unshare-user --uid 0 --ro-bind / / sh", "mapping root into a sandbox"},
        {"systemd-run --user touch /tmp/x", "starting a service outside Tarnbolt"},
        {"chmod u+s ./x", "setting a set-user or set-group bit"},
        {"echo x >> /etc/sudoers", "changing the files that grant rights"},
        {"python3 -c \"import os; os.system('pkexec id')\"", "pkexec"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.command);
        CommandRoad road;
        road.command = QString::fromUtf8(row.command);
        const CommandVerdict verdict = decideHere(road);
        // Fatal on purpose: the sentences below are built from this refusal, so with another one
        // their comparison would mean nothing. It ends the whole test, leaving later rows
        // unchecked.
        ASSERT_EQ(verdict.refusal, Refusal::rights);
        const QString sentence = QString::fromUtf8(row.what)
            + QStringLiteral(" is not allowed — Tarnbolt runs with the user's own permissions only.");
        // Refusal::rights gives just the class of refusal, so the command is passed again for the
        // sentence to name what was refused.
        EXPECT_EQ(refusalForUser(verdict.refusal, road.command), sentence);
        // The agent gets the same sentence dressed as the output of a command that failed with
        // exit code 1.
        EXPECT_EQ(refusalForAgent(verdict.refusal, road.command),
                  QStringLiteral("exit code: 1\nstderr:\n") + sentence);
    }
}

TEST_F(CommandVerdictTest, AfterItsContainedRunTheEffectsDecide)
{
    ContainedRunResult stopped;
    stopped.state = ContainedRunResult::State::stopped;
    ContainedRunResult unavailable;
    unavailable.state = ContainedRunResult::State::unavailable;
    unavailable.uncontained = QStringLiteral("no overlay");
    // Its outside line takes the place of effects. Unlike a finished run with an outside line,
    // which leads to ask, a capped one leads to askThenRunPlain.
    ContainedRunResult capped;
    capped.state = ContainedRunResult::State::capped;
    capped.outside = {QStringLiteral("Writes more than 2 GB; its effects could not be shown")};
    const ContainedRunResult created = finished({entry(Entry::Kind::created, "new")});
    const ContainedRunResult overwrote = finished({entry(Entry::Kind::changed, "a")});
    const ContainedRunResult deleted = finished({entry(Entry::Kind::deleted, "a")});
    const ContainedRunResult nothing = finished({});
    const ContainedRunResult reached = finished({}, {QStringLiteral("Connects to 127.0.0.1:9 over the network")});
    // Created just like "new", which is applied unasked; here the place alone makes the verdict
    // ask.
    const ContainedRunResult key = finished({entry(Entry::Kind::created, ".ssh/authorized_keys")});
    // Trials the containment made fail: nothing written, half written, and
    // one that also tried to reach out.
    const auto failing = [](ContainedRunResult run) {
        // run is a copy, so failing(reached) leaves reached without a failure for the rows that
        // use it directly.
        run.trialFailure = QStringLiteral("rm: cannot remove '~/a': Read-only file system");
        return run;
    };
    const ContainedRunResult failedEmpty = failing(finished({}));
    const ContainedRunResult failedHalfway = failing(finished({entry(Entry::Kind::deleted, "a")}));
    const ContainedRunResult failedReaching = failing(reached);
    const QString failedLine = QStringLiteral("The trial failed: rm: cannot remove '~/a': Read-only file system");

    // tried points at the results declared above, which must therefore outlive the table. Paths in
    // made begin with a slash, because home is put in front of them: "/a" becomes home/a.
    struct Row {
        const char *what;
        const char *command;
        bool marked;
        bool undo;
        QStringList made;
        const ContainedRunResult *tried;
        Kind kind;
        bool keptForUndo;
        bool reachesOut;
        QString line; // one of the card's lines
    };
    // Commands and effects need not match, since the effects come from tried. "touch new" stands
    // for a line the rules let pass, so its verdict follows from the effects; "rm -f a" and "kill
    // 1" are lines the rules ask about. keptForUndo is expected where the verdict is ask and a
    // file was changed or deleted, but not after a failed trial, even one that had deleted a.
    const Row rows[] = {
        {"stopped", "touch new", false, false, {}, &stopped, Kind::end, false, false, {}},
        {"not containable", "touch new", false, false, {}, &unavailable, Kind::askThenRunPlain, false, false,
         uncontainedNotice(QStringLiteral("no overlay"))},
        {"past the cap", "touch new", false, false, {}, &capped, Kind::askThenRunPlain, false, false, capped.outside.first()},
        {"only creates", "touch new", false, false, {}, &created, Kind::apply, false, false, {}},
        {"marked, only creates", "touch new", true, false, {}, &created, Kind::ask, false, false, kMarkedReason},
        {"overwrites", "touch new", false, false, {}, &overwrote, Kind::ask, true, false, QStringLiteral("Overwrites ~/a")},
        {"asked by the rules, changes no file", "kill 1", false, false, {}, &nothing, Kind::askThenRunPlain, false, false,
         QStringLiteral("Changes no files when tried in a sandbox; Allow runs it for real")},
        {"reached out", "touch new", false, false, {}, &reached, Kind::ask, false, true, reached.outside.first()},
        {"an access place", "touch new", false, false, {}, &key, Kind::ask, false, false,
         QStringLiteral("Writes to ~/.ssh/authorized_keys: a place that grants access or starts programs")},
        {"undo asked by the rules takes back what the request made", "rm -f a", false, true, {QStringLiteral("/a")},
         &deleted, Kind::ask, true, false, kRulesReason},
        {"undo asked by the rules, beyond what the request made", "rm -f a", false, true, {}, &deleted, Kind::ask, true,
         false, kRulesReason},
        {"undo deletes what it did not make", "touch new", false, true, {}, &deleted, Kind::ask, true, false, {}},
        {"undo of new files", "touch new", false, true, {}, &created, Kind::apply, false, false, {}},

        {"undo reached out", "touch new", false, true, {}, &reached, Kind::ask, false, true, {}},
        {"failed trial asked by the rules", "rm -f a", false, false, {}, &failedEmpty, Kind::askThenRunPlain, false,
         false, failedLine},
        {"failed trial keeps what it names", "rm -f a", false, false, {}, &failedEmpty, Kind::askThenRunPlain, false,
         false, QStringLiteral("Keeps a copy of ~/a for Undo")},
        {"failed trial unasked by the rules", "touch new", false, false, {}, &failedEmpty, Kind::askThenRunPlain, false,
         false, QStringLiteral("Allow runs it for real, without a preview")},
        {"failed trial half done", "rm -f a", false, false, {}, &failedHalfway, Kind::askThenRunPlain, false, false,
         failedLine},
        {"failed undo", "rm -f a", false, true, {QStringLiteral("/a")}, &failedHalfway, Kind::askThenRunPlain, false,
         false, failedLine},
        {"failed trial that reached out", "touch new", false, false, {}, &failedReaching, Kind::ask, false, true,
         reached.outside.first()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CommandRoad road;
        road.command = QString::fromUtf8(row.command);
        road.markedDestructive = row.marked;
        road.undo = row.undo;
        for (const QString &made : row.made)
            road.made.append(home + made);
        road.tried = row.tried;
        const CommandVerdict verdict = decideHere(road);
        EXPECT_EQ(verdict.kind, row.kind);
        EXPECT_EQ(verdict.keptForUndo, row.keptForUndo);
        EXPECT_EQ(verdict.reachesOut, row.reachesOut);
        // An empty line in a row means that no card line is checked, as in "undo reached out".
        if (!row.line.isEmpty()) {
            EXPECT_TRUE(verdict.lines.contains(row.line)) << verdict.lines.join(u'|').toStdString();
        }
        // A failed trial never claims what it did not show.
        EXPECT_FALSE(verdict.lines.contains(QStringLiteral("Changes no files when tried in a sandbox; Allow runs it for real"))
                     && !row.tried->trialFailure.isEmpty());
    }

    // An undo that only takes away what the request made goes unasked.
    const ContainedRunResult madeGone = finished({entry(Entry::Kind::deleted, "new")});
    CommandRoad undo;
    undo.command = QStringLiteral("touch x");
    undo.undo = true;
    // Must equal the path of the deleted entry in madeGone, which entry also builds as home/new;
    // that match is what lets the deletion go unasked.
    undo.made = {home + QStringLiteral("/new")};
    undo.tried = &madeGone;
    EXPECT_EQ(decideHere(undo).kind, Kind::apply);
    // The effects are unchanged, so askEvery alone turns apply into ask.
    undo.askEvery = true;
    EXPECT_EQ(decideHere(undo).kind, Kind::ask);
    // Counting only its effects, an undo the rules ask about goes unasked
    // when it takes back what the request made, and ends with its failure.
    undo.askEvery = false;
    undo.command = QStringLiteral("rm new");
    // Copied after the command was changed and before effectsOnly is set, so the two roads differ
    // in that flag alone and the two verdicts below show what it does.
    CommandRoad counting = undo;
    counting.effectsOnly = true;
    EXPECT_EQ(decideHere(counting).kind, Kind::apply);
    EXPECT_EQ(decideHere(undo).kind, Kind::ask);
    undo.command = QStringLiteral("rm gone");
    const ContainedRunResult failedRun = finished({});
    undo.tried = &failedRun;
    // Copied anew, because counting still holds the earlier command and result. With no effects to
    // show, the rules' question becomes askThenRunPlain, as for "kill 1", while counting effects
    // alone gives apply with nothing to change.
    counting = undo;
    counting.effectsOnly = true;
    EXPECT_EQ(decideHere(counting).kind, Kind::apply);
    EXPECT_EQ(decideHere(undo).kind, Kind::askThenRunPlain);
}

TEST_F(CommandVerdictTest, AfterItsRunAgainReachingOutOnlyUnshownChangesAskAgain)
{
    // Stands for what the user has already said yes to: the change to a and the use of the
    // display.
    const ContainedRunResult allowed = finished({entry(Entry::Kind::changed, "a")}, {QStringLiteral("Uses the display")});
    const ContainedRunResult same = finished({entry(Entry::Kind::changed, "a")});
    const ContainedRunResult more = finished({entry(Entry::Kind::changed, "a"), entry(Entry::Kind::deleted, "b")});
    ContainedRunResult failed;
    failed.state = ContainedRunResult::State::stopped;
    CommandRoad road;
    road.command = QStringLiteral("touch new");
    // Stays set for the rest of the test while tried is swapped. Without it the change to a would
    // ask, as the "overwrites" case does; with it the same change is applied.
    road.allowed = &allowed;
    road.tried = &same;
    EXPECT_EQ(decideHere(road).kind, Kind::apply);
    // The deletion of b is not among the allowed effects, so it alone brings the question back.
    // This result has no outside line, hence reachesOut must be false.
    road.tried = &more;
    const CommandVerdict again = decideHere(road);
    EXPECT_EQ(again.kind, Kind::ask);
    EXPECT_FALSE(again.reachesOut);
    // An earlier yes does not alter a stopped run: it still ends the road.
    road.tried = &failed;
    EXPECT_EQ(decideHere(road).kind, Kind::end);
    // Its run again failed because it ran contained: plain after the OK.
    ContainedRunResult refused = same;
    // Its effects are those already allowed, so the failure text is the one thing that turns apply
    // into askThenRunPlain.
    refused.trialFailure = QStringLiteral("touch: cannot touch '/media/stick/new': Read-only file system");
    road.tried = &refused;
    const CommandVerdict failedAgain = decideHere(road);
    EXPECT_EQ(failedAgain.kind, Kind::askThenRunPlain);
    // value(0) gives an empty string when there are no lines, so a missing line fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(failedAgain.lines.value(0), QStringLiteral("The trial failed: ") + refused.trialFailure);
}

} // namespace
} // namespace tarnbolt::AgentTools
