/*
 * Runs a shell line against a scratch layer, reads what its writes would change, and gives callers
 * the pieces to judge, apply, discard or take back those writes. A run that completes hands its
 * layer over in `outcome.run`; the caller shows or judges the reading, then passes the run to
 * `applyContained`, `discardContained` or `runAgainReachingOut`. A second group works for lines
 * that run plain: `writeTargets` works out from the command's text which files it names, and
 * `keepWriteTargets` copies those aside. `withStates` and `madeNow` work as a pair, the first
 * recording how made paths look and the second comparing later. Reading, applying, discarding and
 * copying layers happen on worker threads, with lambdas that capture copies.
 */
#include "tarnbolt/shell/ContainedCommand.h"

#include "tarnbolt/tools/AgentTools.h"

#include "platform/containment/ContainedReach.h"
#include "platform/containment/ContainedTrial.h"

#include "util/coro/KeptTask.h"
#include "util/log/Log.h"
#include "util/paths/AppPaths.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrent>

#include <tuple>

#include <qcoro/qcorofuture.h>

namespace tarnbolt::AgentTools {

namespace {

// `pipes`: those of other programs the run allowed outside reaches.
QCoro::Task<ContainedRunResult> runContainedOnce(QString command, CommandExecutor &executor,
                                                 platform::CancellationToken stop, platform::Containment &containment,
                                                 double timeoutSeconds, bool reachesOutside, QStringList pipes = {})
{
    // Only the last return fills `run`. The earlier ones leave either before a layer exists or
    // after discarding it, so a caller that finds `run` empty has nothing to clean up.
    ContainedRunResult outcome;
    // Asked before `prepare`, so a refused line costs no layer and never reaches the executor. The
    // refusal travels as an ordinary result, with `state` left at its default.
    if (std::optional<RunResult> refused = refusedRun(command)) {
        outcome.result = *refused;
        co_return outcome;
    }
    std::optional<platform::ContainedRun> run = containment.prepare();
    if (!run) {
        outcome.state = ContainedRunResult::State::unavailable;
        // `prepare` can fail although containment itself reports no reason; the missing scratch
        // space is then given as the cause, so `uncontained` has something to say on the card.
        outcome.uncontained = containment.unavailableReason().value_or(platform::Containment::kNoScratch);
        co_return outcome;
    }
    // Both fields have to be set before `launcher` is called, since the launcher's arguments are
    // built from this run.
    run->reachesOutside = reachesOutside;
    run->passed = pipes;
    const QStringList launcher = containment.launcher(*run);
    QCoro::Task<CommandExecutor::CommandResult> running =
        executor.executeThrough(launcher, command, timeoutSeconds, stop);
    const CommandExecutor::CommandResult result = co_await kept(running);
    // Checked before the result is described: here the exit code and error come from setting up
    // the containment, not from the command, so they must not be reported as the command's own
    // output. `result` and `ran` stay unset.
    if (std::optional<QString> failure = platform::Containment::setUpFailure(result.exitCode, result.error)) {
        // This command's alone: the next one is tried contained again.
        QCoro::Task<> discarding = discardContained(*run);
        co_await kept(discarding);
        outcome.state = ContainedRunResult::State::unavailable;
        outcome.uncontained = *failure;
        co_return outcome;
    }
    outcome.result = describeRun(result);
    outcome.ran = result;
    // The cap is looked at before the cancellation, so a run that was both capped and stopped
    // reports `capped`. The layer may hold only part of the writes and is dropped, while `result`
    // and `ran` keep the command's output.
    if (const std::optional<qint64> cap = platform::ContainedReach::cappedAt(*run)) {
        QCoro::Task<> discarding = discardContained(*run);
        co_await kept(discarding);
        outcome.state = ContainedRunResult::State::capped;
        outcome.outside = {platform::ContainedReach::capLine(*cap)};
        co_return outcome;
    }
    // A stopped command may have left its work half done, so its writes are discarded instead of
    // offered. What it printed until then is still in `result`.
    if (stop.isCancelled()) {
        QCoro::Task<> discarding = discardContained(*run);
        co_await kept(discarding);
        outcome.state = ContainedRunResult::State::stopped;
        co_return outcome;
    }
    // A copy for the worker thread and for the outside reading below, which leaves `run` free to
    // be moved into the outcome at the end.
    const platform::ContainedRun finished = *run;
    const auto reading = [finished, result, command] {
        std::pair<platform::ContainedLayer::Reading, QString> read;
        read.first = platform::ContainedLayer::read(finished);
        // An empty string means the trial did not fail because of the containment. The targets
        // named in the command's text are passed along with the exit code and error for `failure`
        // to weigh.
        read.second = platform::ContainedTrial::failure(finished, result.exitCode, result.error, writeTargets(command))
                          .value_or(QString());
        return read;
    };
    std::tie(outcome.reading, outcome.trialFailure) = co_await QtConcurrent::run(reading);
    outcome.outside = platform::ContainedReach::describe(platform::ContainedReach::read(finished),
                                                         platform::ContainedReach::Desktop::fromEnvironment());
    // From here the caller owns the layer and has to see to it that it is applied or discarded.
    outcome.run = std::move(run);
    co_return outcome;
}

} // namespace

// The first run of a line, with the outside cut off and no pipes passed. A line that tried to
// reach out shows this in `outside`, and can go on to `runAgainReachingOut` once allowed.
QCoro::Task<ContainedRunResult> runContained(QString command, CommandExecutor &executor,
                                             platform::CancellationToken stop, platform::Containment &containment,
                                             double timeoutSeconds)
{
    QCoro::Task<ContainedRunResult> running =
        runContainedOnce(command, executor, stop, containment, timeoutSeconds, false);
    co_return co_await kept(running);
}

// Replaces an allowed, cut-off run by a fresh one that can reach outside. The pipes must be read
// from `first` before it is discarded, as they come from that run's own records. The result is a
// new layer with its own reading, which `changesShown` can compare with the one the user saw.
QCoro::Task<ContainedRunResult> runAgainReachingOut(QString command, CommandExecutor &executor,
                                                    platform::CancellationToken stop,
                                                    platform::Containment &containment, platform::ContainedRun first)
{
    // The pipes the card named, which the run again reaches.
    const QStringList pipes = platform::ContainedReach::pipes(platform::ContainedReach::read(first));
    // Discarded before the command starts again, so that the second run starts from the real files
    // and not from what the cut-off run had already written.
    QCoro::Task<> discarding = discardContained(first);
    co_await kept(discarding);
    QCoro::Task<ContainedRunResult> running =
        runContainedOnce(command, executor, stop, containment, kCommandTimeoutSeconds, true, pipes);
    co_return co_await kept(running);
}

// True when each existing thing the second run touches was already touched in the reading the user
// was shown. The test goes one way: effects that were shown but did not happen again do no harm,
// and new files are let through. A second run with no entries gives true.
bool changesShown(const platform::ContainedLayer::Reading &again, const platform::ContainedLayer::Reading &shown)
{
    using Kind = platform::ContainedLayer::Entry::Kind;
    const auto wasShown = [&shown](const platform::ContainedLayer::Entry &entry) {
        return std::any_of(shown.entries.begin(), shown.entries.end(), [&entry](const platform::ContainedLayer::Entry &one) {
            if (!one.touchesExisting())
                return false;
            // A folder shown as deleted or replaced stands for everything in it: if /home/u/a was
            // shown deleted, /home/u/a/b.txt counts as shown. A folder shown with another kind
            // covers only itself. The added slash keeps /home/u/ab from matching /home/u/a.
            const bool wholeFolder = one.folder && (one.kind == Kind::deleted || one.kind == Kind::replaced);
            const bool samePlace = one.path == entry.path || (wholeFolder && entry.path.startsWith(one.path + QLatin1Char('/')));
            // For a move the source has to match too, because the same destination filled from
            // another place takes away a file the user was not told about.
            return samePlace && (entry.kind != Kind::moved || one.from == entry.from);
        });
    };
    return std::all_of(again.entries.begin(), again.entries.end(), [&](const platform::ContainedLayer::Entry &entry) {
        return !entry.touchesExisting() || wasShown(entry);
    });
}

QCoro::Task<platform::ContainedLayer::Applied> applyContained(platform::ContainedRun run,
                                                              platform::ContainedLayer::Reading reading)
{
    const auto applying = [run, reading] { return platform::ContainedLayer::apply(run, reading); };
    co_return co_await QtConcurrent::run(applying);
}

QCoro::Task<> discardContained(platform::ContainedRun run)
{
    const auto discarding = [run] { platform::ContainedLayer::discard(run); };
    co_await QtConcurrent::run(discarding);
}

// Wraps an undo set as a restore that can be run later, which is why `undoSet` is captured by
// value. The callback answers nullopt when everything went back, else one sentence for the user.
std::shared_ptr<KeptAsideRestore> restoreOfApplied(const QString &command, const QString &undoSet)
{
    return keptAsideRestore(QStringLiteral("Put back the files changed by: ") + command,
                            [undoSet]() -> std::optional<QString> {
                                QStringList newer;
                                // Two separate outcomes: the returned list could not be put back,
                                // while `newer` collects files left alone because they changed
                                // since. With a missed and b newer the text reads "Couldn't put
                                // back a; Kept the newer b: changed after the command ran".
                                const QStringList missed = platform::ContainedLayer::restoreUndoSet(undoSet, &newer);
                                QStringList problems;
                                if (!missed.isEmpty())
                                    problems.append(QStringLiteral("Couldn't put back ") + missed.join(QStringLiteral(", ")));
                                if (!newer.isEmpty())
                                    problems.append(QStringLiteral("Kept the newer ") + newer.join(QStringLiteral(", "))
                                                    + QStringLiteral(": changed after the command ran"));
                                if (problems.isEmpty())
                                    return std::nullopt;
                                return problems.join(QStringLiteral("; "));
                            });
}

// Empty when everything was applied. Each part starts with a line break, so the note can be
// appended straight to other text.
QString appliedNote(const platform::ContainedLayer::Applied &applied)
{
    QString note;
    if (!applied.conflicts.isEmpty())
        note += QStringLiteral("\nNot applied, because these changed while the command ran: ")
            + applied.conflicts.join(QStringLiteral(", "));
    if (!applied.failures.isEmpty())
        note += QStringLiteral("\nCould not apply: ") + applied.failures.join(QStringLiteral("; "));
    return note;
}

QString uncontainedNotice(const QString &why)
{
    return QStringLiteral("Tarnbolt can't try this command in a sandbox first (") + why
        + QStringLiteral("): its effects can't be shown, and the originals of the files it changes will not be kept.");
}

// Lists only what is new. Moved, replaced or changed entries held something before the run, and
// conflicting ones are left out as well. A created folder is listed by its own path, which is
// enough for `takesBackOnly`, as it accepts everything below a made path.
QStringList madePaths(const platform::ContainedLayer::Reading &reading)
{
    using Kind = platform::ContainedLayer::Entry::Kind;
    QStringList made;
    for (const platform::ContainedLayer::Entry &entry : reading.entries) {
        if (!entry.conflict && entry.kind == Kind::created)
            made.append(entry.path);
    }
    return made;
}

namespace {

// Compares whole path parts, so ~/.sshx does not lie within ~/.ssh, while a folder lies within
// itself. `folder` must come without a trailing slash, or the added one would double it.
bool within(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Where a new file alone lets someone in or starts a program: folders (with
// everything in them) and single files, in the home folder unless absolute.
// The rule: a file whose content another program runs or loads as code when
// it next starts (a shell's start-up files, the X session's .xprofile,
// .xsessionrc and .xinitrc, autostart entries, the user's systemd units and
// D-Bus services, crontabs, git's configuration, which names the pagers,
// editors and `!` aliases git runs), or that lets someone in (~/.ssh), or
// that the desktop offers as a program under a name of its own choosing
// (the user's application entries, ~/.local/bin). `runsCodeLater` adds the
// places found by their shape.
QStringList accessPlaces(const QString &home)
{
    static const char *const inHome[] = {
        ".ssh",          ".config/autostart", ".config/systemd/user", ".local/share/applications",
        ".local/bin",    ".config/Tarnbolt",  ".bashrc",              ".bash_profile",
        ".bash_login",   ".bash_logout",      ".profile",             ".zshrc",
        ".zshenv",       ".zprofile",         ".zlogin",              ".zlogout",
        ".xprofile",     ".xsessionrc",       ".xinitrc",             ".pam_environment",
        ".crontab",      ".config/environment.d", ".local/share/dbus-1", ".gitconfig",
        ".config/git",
    };
    QStringList places;
    for (const char *place : inHome)
        places.append(home + QLatin1Char('/') + QLatin1String(place));
    // Added beside the fixed .config/Tarnbolt entry, so the configuration folder is covered
    // wherever `AppPaths` puts it.
    places.append(platform::AppPaths::configDir());
    places.append(QStringLiteral("/var/spool/cron"));
    return places;
}

// The places of the rule above found by their shape, wherever they lie:
//  - Python's user site folder, as python3 finds it (the folder
//    lib/python3.X/site-packages of $PYTHONUSERBASE, else of ~/.local, for
//    every X): its .pth files, whose `import` lines run at every start of
//    python3, and usercustomize.py and sitecustomize.py, which it imports;
//  - a launcher on the desktop (a .desktop file in ~/Desktop, or in the
//    desktop folder the user's folders name), shown with a name and an icon
//    of its own choosing, whose Exec line a double click runs;
//  - a git hook of any repository (.git/hooks/NAME; git's own samples end in
//    .sample and run never), which git runs at its next commit, merge, push, …
bool runsCodeLater(const QString &path, const QString &home)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    const QString folder = path.left(path.size() - name.size() - 1);
    QStringList bases = {home + QStringLiteral("/.local")};
    // Checked in addition to ~/.local, not instead of it: the variable belongs to this process,
    // and a python3 started elsewhere may not have it. `cleanPath` drops a trailing slash, which
    // `within` and the cut by `base.size()` rely on.
    if (const QString base = qEnvironmentVariable("PYTHONUSERBASE"); !base.isEmpty())
        bases.append(QDir::cleanPath(base));
    static const QRegularExpression site(QStringLiteral("^/lib/python3\\.[0-9]+/site-packages$"));
    const bool startsPython = name.endsWith(QLatin1String(".pth")) || name == QLatin1String("usercustomize.py")
        || name == QLatin1String("sitecustomize.py");
    // For ~/.local/lib/python3.11/site-packages/x.pth the base is cut off and
    // "/lib/python3.11/site-packages" is matched. The pattern is anchored at both ends, so a .pth
    // file in a package's subfolder does not count.
    for (const QString &base : bases)
        if (startsPython && within(folder, base) && site.match(folder.mid(base.size())).hasMatch())
            return true;
    if (name.endsWith(QLatin1String(".desktop"))) {
        // The user's folder settings can name the home folder itself as the desktop. Without the
        // comparison with `home`, each .desktop file lying directly in the home folder would then
        // count as a launcher.
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (folder == home + QStringLiteral("/Desktop") || (!desktop.isEmpty() && desktop != home && folder == desktop))
            return true;
    }
    return folder.endsWith(QLatin1String("/.git/hooks")) && !name.endsWith(QLatin1String(".sample"));
}

// The first path in a new folder of the layer that `runsCodeLater`, as its
// real path; empty when none.
QString codeInNewFolder(const platform::ContainedLayer::Entry &entry, const QString &home)
{
    // `Hidden` is needed to get into folders such as .git, and `System` also lists broken links
    // and special files. Links to folders are not followed, so the walk stays inside the layer.
    QDirIterator walk(entry.upper, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        // Swaps the layer's prefix for the real one: with `upper` /s/up/repo and `path`
        // /home/u/repo, the file /s/up/repo/.git/hooks/pre-commit is judged and shown as
        // /home/u/repo/.git/hooks/pre-commit.
        const QString real = entry.path + walk.next().mid(entry.upper.size());
        if (runsCodeLater(real, home))
            return real;
    }
    return {};
}

} // namespace

// Gives at most one line for an entry, whatever number of places it hits. A new folder may arrive
// as a single entry, so its content in the layer has to be looked at too, or a hook inside a
// freshly made repository would go unmentioned.
QStringList accessPlaceEffects(const platform::ContainedLayer::Reading &reading, const QString &home)
{
    const QStringList places = accessPlaces(home);
    QStringList lines;
    for (const platform::ContainedLayer::Entry &entry : reading.entries) {
        if (entry.conflict)
            continue;
        QString shown;
        // Three ways to hit: the entry lies in a place, it is a new folder that contains one, or
        // it was moved out of one. For the second, a new ~/.config counts only if the layer really
        // has, say, autostart inside it; otherwise making ~/.config for an unrelated program would
        // be reported.
        const bool hit = std::any_of(places.begin(), places.end(), [&entry](const QString &place) {
            // A new folder holds the place only where the layer has it inside.
            const bool holds = entry.folder && !entry.upper.isEmpty() && within(place, entry.path)
                && QFileInfo::exists(entry.upper + place.mid(entry.path.size()));
            return within(entry.path, place) || holds || (!entry.from.isEmpty() && within(entry.from, place));
        });
        if (hit || runsCodeLater(entry.path, home) || (!entry.from.isEmpty() && runsCodeLater(entry.from, home)))
            shown = entry.path;
        else if (entry.folder && !entry.upper.isEmpty())
            shown = codeInNewFolder(entry, home);
        if (shown.isEmpty())
            continue;
        // Shortened for display only, after all comparisons are done on the full path:
        // /home/u/.bashrc is shown as ~/.bashrc. The home folder itself keeps its full path.
        if (within(shown, home) && shown != home)
            shown = QStringLiteral("~") + shown.mid(home.size());
        lines.append(QStringLiteral("Writes to ") + shown
                     + QStringLiteral(": a place that grants access or starts programs"));
    }
    return lines;
}

namespace {

// Programs that write, move or delete what their operands name; `makes`:
// a missing operand is one they may make.
struct WritingProgram {
    const char *name;
    // Applies to the last operand, the destination of `cp a new`, and for touch to each operand.
    // Other operands are listed only if they exist.
    bool makes;
};
const WritingProgram kWritingPrograms[] = {
    {"rm", false},     {"rmdir", false},  {"unlink", false},   {"shred", false}, {"truncate", true},
    {"tee", true},     {"touch", true},   {"mv", true},        {"cp", true},     {"ln", true},
    {"install", true}, {"chmod", false},  {"chown", false},    {"chgrp", false}, {"setfattr", false},
    {"gzip", false},   {"gunzip", false}, {"bzip2", false},    {"xz", false},    {"zstd", false},
    {"lzma", false},   {"srm", false},    {"trash-put", false}, {"gio", false},
};

// An absolute word ignores `folder`; a relative one is joined to it. `..` is resolved in the text,
// without following links: ../q/f seen from /home/u/p gives /home/u/q/f.
QString absolutePath(const QString &word, const QString &folder)
{
    const QString expanded = expand(word);
    return QDir::cleanPath(QDir(folder).absoluteFilePath(expanded));
}

} // namespace

// Works from the command's text and the current state of the disk, running nothing. The list is an
// estimate: it leaves out words only the shell could resolve and programs it does not know, and
// may include files that are merely read, such as the source of a `cp`. Use it to keep copies or
// explain a failure, not as proof that nothing else is written.
QStringList writeTargets(const QString &command)
{
    QStringList targets;
    const CommandReader::Reading reading = CommandReader::read(command);
    QString folder = QDir::currentPath();
    // Captures `folder` by reference, so that a `cd` met further on changes how the later words
    // are resolved.
    const auto add = [&targets, &folder](const QString &word, bool evenMissing) {
        // Variables, command substitutions and patterns get their value from the shell at run
        // time; taken literally they would name the wrong file.
        if (word.isEmpty() || word.contains(QLatin1Char('$')) || word.contains(QLatin1Char('`'))
            || word.contains(QLatin1Char('*')) || word.contains(QLatin1Char('?')))
            return;
        const QString path = absolutePath(word, folder);
        if (path.startsWith(QLatin1String("/dev/")) || path.startsWith(QLatin1String("/proc/")) || path == QLatin1String("/"))
            return;
        // `exists` follows links and is false for a broken one, so the link itself is checked
        // separately.
        if (evenMissing || QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            targets.append(path);
    };
    for (const CommandReader::SimpleCommand &simple : reading.commands) {
        for (const CommandReader::Redirection &redirection : simple.redirections) {
            // `>&` is left out because it usually joins descriptors: in `2>&1` the target "1"
            // would otherwise be listed as a file. Real targets are added even when missing, since
            // the shell creates them.
            const bool writes = redirection.op.contains(QLatin1Char('>')) && redirection.op != QLatin1String(">&")
                && redirection.op != QLatin1String("<&");
            if ((writes || redirection.truncates()) && !redirection.dynamicTarget)
                add(redirection.target, true);
        }
        // Followed only at the outermost level and with a single argument: `cd /tmp && rm a` gives
        // /tmp/a. A `cd` at a greater depth leaves the folder for later commands as it was.
        if (simple.program == QLatin1String("cd") && simple.depth == 0 && simple.arguments.size() == 1) {
            folder = absolutePath(simple.arguments.first(), folder);
            continue;
        }
        QStringList operands;
        bool optionsEnd = false;
        for (const QString &argument : simple.arguments) {
            // After `--` a leading dash no longer marks an option, so `rm -- -x` lists the file
            // -x.
            if (!optionsEnd && argument == QLatin1String("--")) {
                optionsEnd = true;
                continue;
            }
            if (simple.program == QLatin1String("dd") && argument.startsWith(QLatin1String("of=")))
                add(argument.mid(3), true);
            // An option's separate value ends up here as well: `truncate -s 0 f` gives the
            // operands 0 and f. The 0 drops out later in `add`, unless a file of that name exists,
            // because only the last operand may be missing.
            if (optionsEnd || !argument.startsWith(QLatin1Char('-')))
                operands.append(argument);
        }
        if (simple.program == QLatin1String("sed") || simple.program == QLatin1String("perl")) {
            // Without an in-place option these programs leave their operands alone. The last test
            // catches joined short options such as `perl -pi`.
            const bool inPlace = std::any_of(simple.arguments.begin(), simple.arguments.end(), [](const QString &a) {
                return a.startsWith(QLatin1String("-i")) || a.startsWith(QLatin1String("--in-place"))
                    || (a.startsWith(QLatin1Char('-')) && !a.startsWith(QLatin1String("--")) && a.contains(QLatin1Char('i')));
            });
            if (inPlace) {
                // The script itself is among the operands, as in `sed -i s/a/b/ f`. Listing only
                // what exists normally drops it and keeps f.
                for (const QString &operand : operands)
                    add(operand, false);
            }
            continue;
        }
        const auto program = std::find_if(std::begin(kWritingPrograms), std::end(kWritingPrograms),
                                          [&simple](const WritingProgram &p) { return simple.program == QLatin1String(p.name); });
        if (program == std::end(kWritingPrograms))
            continue;
        // With an existing folder d, `cp a b d` lists a and b if they exist, then d, d/a and d/b.
        // The last two matter because they are the files the copy would overwrite.
        for (qsizetype i = 0; i < operands.size(); ++i) {
            const bool last = i == operands.size() - 1;
            add(operands[i], program->makes && (last || simple.program == QLatin1String("touch")));
            // A copy or move into a folder makes the operand's name inside it.
            if (last && operands.size() > 1 && (simple.program == QLatin1String("cp") || simple.program == QLatin1String("mv"))
                && QFileInfo(absolutePath(operands[i], folder)).isDir()) {
                for (qsizetype j = 0; j < i; ++j)
                    add(operands[i] + QLatin1Char('/') + QFileInfo(operands[j]).fileName(), true);
            }
        }
    }
    targets.removeDuplicates();
    return targets;
}

namespace {

// The most a plain run keeps aside: copying more would take too long and
// could fill the disk.
constexpr qint64 kMaxKeptBytes = qint64(512) << 20;

} // namespace

// Has to finish before the command starts, or the copies would already hold the changed content.
// The undo line's targets are included because it may write to files the command itself never
// names.
QCoro::Task<KeptCopies> keepWriteTargets(QString command, QString undoLine)
{
    const auto keeping = [command, undoLine] {
        QStringList paths = writeTargets(command);
        if (!undoLine.isEmpty())
            paths += writeTargets(undoLine);
        paths.removeDuplicates();
        KeptCopies copies;
        for (const QString &path : paths) {
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
                copies.kept.append(path);
        }
        // `keepCopies` gets the full list, missing paths included, and reports in `notKept` what
        // it left out, for instance because of the size limit. Taking those out of `kept` leaves
        // the paths that had something to keep and were not turned down.
        copies.undoSet = platform::ContainedLayer::keepCopies(paths, kMaxKeptBytes, &copies.notKept);
        for (const QString &path : std::as_const(copies.notKept))
            copies.kept.removeAll(path);
        return copies;
    };
    co_return co_await QtConcurrent::run(keeping);
}

QCoro::Task<> sealKeptCopies(QString undoSet)
{
    const auto sealing = [undoSet] { platform::ContainedLayer::sealUndoSet(undoSet); };
    co_await QtConcurrent::run(sealing);
}

// Records how each path looks at this moment, for `madeNow` to compare with later. Call it before
// anyone else can change the files: a later edit would be recorded as the request's own work and
// go unnoticed.
QCoro::Task<QList<MadePath>> withStates(QStringList paths)
{
    if (paths.isEmpty())
        co_return QList<MadePath>();
    const auto reading = [paths] {
        QList<MadePath> made;
        for (const QString &path : paths)
            made.append(MadePath{path, platform::ContainedLayer::stateOf(path)});
        return made;
    };
    co_return co_await QtConcurrent::run(reading);
}

// Sorts made paths into those an undo can take as the request left them and those changed since,
// the latter as sentences for the user. A path ends up in exactly one of the two lists.
QCoro::Task<MadeNow> madeNow(QList<MadePath> made)
{
    if (made.isEmpty())
        co_return MadeNow();
    const auto reading = [made] {
        MadeNow now;
        const QString home = QDir::homePath();
        for (const MadePath &path : made) {
            // No recorded state means there is nothing to compare with, so the path counts as left
            // and the disk is not read.
            const QString state = path.state.isEmpty() ? QString() : platform::ContainedLayer::stateOf(path.path);
            if (path.state.isEmpty() || state == path.state || state.isEmpty()) {
                // As left, or gone (nothing of the user's to lose there).
                now.asLeft.append(path.path);
                continue;
            }
            const QFileInfo info(path.path);
            const QString shown = platform::ContainedLayer::shownPath(path.path, home);
            // No time is given for a folder: its own modification time changes when entries come
            // and go, not when a file inside is edited, so it could mislead.
            if (info.isDir() && !info.isSymLink()) {
                now.changes.append(shown + QStringLiteral(" was changed after the request: what it holds is not what the request left"));
                continue;
            }
            const QDateTime at = info.lastModified();
            const QString when = at.date() == QDate::currentDate() ? at.toString(QStringLiteral("HH:mm"))
                                                                    : at.toString(QStringLiteral("d MMM yyyy HH:mm"));
            now.changes.append(shown + QStringLiteral(" was changed after the request, last at ") + when);
        }
        return now;
    };
    co_return co_await QtConcurrent::run(reading);
}

// True when each existing thing the undo touches is a made path or lies below one: with
// /home/u/new made, deleting /home/u/new/a passes and deleting /home/u/old does not. If `made` is
// empty, a single touched existing file gives false; a reading without entries gives true.
bool takesBackOnly(const platform::ContainedLayer::Reading &reading, const QStringList &made)
{
    using Kind = platform::ContainedLayer::Entry::Kind;
    const auto madeByRequest = [&made](const QString &path) {
        return std::any_of(made.begin(), made.end(), [&path](const QString &own) {
            return path == own || path.startsWith(own + QLatin1Char('/'));
        });
    };
    return std::all_of(reading.entries.begin(), reading.entries.end(), [&](const platform::ContainedLayer::Entry &entry) {
        if (!entry.touchesExisting())
            return true;
        // A move out of its place takes the entry away from where it was.
        return madeByRequest(entry.kind == Kind::moved ? entry.from : entry.path);
    });
}

} // namespace tarnbolt::AgentTools
