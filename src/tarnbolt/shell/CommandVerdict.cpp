#include "tarnbolt/shell/CommandVerdict.h"

#include "tarnbolt/shell/CommandRoad.h"

#include "tarnbolt/shell/CommandReadOnly.h"
#include "tarnbolt/shell/CommandSafety.h"
#include "tarnbolt/shell/ShellRun.h"

#include <QDir>
#include <QFileInfo>

namespace tarnbolt::AgentTools {

namespace {

using Kind = CommandVerdict::Kind;
using State = ContainedRunResult::State;

// The line changes no file contained and reaches nothing outside.
const QString kNoFilesLine = QStringLiteral("Changes no files when tried in a sandbox; Allow runs it for real");
// Its trial failed because it ran contained.
const QString kWithoutPreviewLine = QStringLiteral("Allow runs it for real, without a preview");

QString tildePath(const QString &path)
{
    const QString home = QDir::homePath();
    return path.startsWith(home + QLatin1Char('/')) ? QStringLiteral("~") + path.mid(home.size()) : path;
}

CommandVerdict only(Kind kind)
{
    CommandVerdict verdict;
    verdict.kind = kind;
    return verdict;
}

CommandVerdict refused(CommandVerdict::Refusal why)
{
    CommandVerdict verdict;
    verdict.kind = Kind::refuse;
    verdict.refusal = why;
    return verdict;
}

// Why the rules ask about the line before it runs; empty: they do not.
QString reasonFor(const CommandRoad &road)
{
    if (startsUnseenBackgroundJob(road.command))
        return kBackgroundJobReason;
    if (looksDestructive(road.command))
        return kRulesReason;
    if (road.markedDestructive)
        return kMarkedReason;
    if (road.fromGesture && movesFiles(road.command))
        return kGestureMoveReason;
    return {};
}

// Plain after the OK: the card says why (`lines`, the rules' reason first)
// and which existing files Allow keeps a copy of for Undo.
CommandVerdict plainAfterOK(const QString &command, const QString &reason, QStringList lines)
{
    CommandVerdict verdict;
    verdict.kind = Kind::askThenRunPlain;
    verdict.reason = reason;
    if (!reason.isEmpty() && !lines.contains(reason))
        lines.prepend(reason);
    for (const QString &path : writeTargets(command)) {
        if (QFileInfo::exists(path)) {
            lines.append(QStringLiteral("Keeps a copy of ") + tildePath(path) + QStringLiteral(" for Undo"));
            verdict.keepsCopies = true;
        }
    }
    verdict.lines = lines;
    return verdict;
}

// A trial the containment made fail shows nothing true: the card says so,
// that Allow runs it plain, what it tried outside, and which existing files
// Allow keeps a copy of for Undo; the rules' reason last.
CommandVerdict failedTrial(const CommandRoad &road, const ContainedRunResult &tried, const QString &reason)
{
    QStringList lines = {QStringLiteral("The trial failed: ") + tried.trialFailure, kWithoutPreviewLine};
    lines += tried.outside;
    if (!reason.isEmpty())
        lines.append(reason);
    CommandVerdict verdict = plainAfterOK(road.command, {}, lines);
    verdict.reason = reason;
    return verdict;
}

// The card with a contained run's effects: what it tried outside, its file
// effects, the access places it wrote to, the rules' reason last.
CommandVerdict shown(const ContainedRunResult &run, const QString &reason, bool reachesOut)
{
    CommandVerdict verdict;
    verdict.kind = Kind::ask;
    verdict.reason = reason;
    verdict.lines = run.outside + platform::ContainedLayer::describe(run.reading, QDir::homePath());
    verdict.lines += accessPlaceEffects(run.reading, QDir::homePath());
    if (!reason.isEmpty())
        verdict.lines.append(reason);
    verdict.keptForUndo = run.reading.changesExisting();
    verdict.reachesOut = reachesOut;
    return verdict;
}

CommandVerdict beforeRunning(const CommandRoad &road, const QString &reason)
{
    const bool askEvery = road.askEvery || !reason.isEmpty();
    if (startsBackgroundJob(road.command)) {
        // It cannot run contained: what it leaves running ends with the
        // contained run. A reminder or a reader starts unasked.
        if (reason.isEmpty() && !road.askEvery)
            return CommandVerdict{};
        return plainAfterOK(road.command, reason, {kBackgroundJobReason});
    }
    if (provablyReadOnly(road.command)) {
        if (reason.isEmpty() && !askEvery)
            return CommandVerdict{};
        if (road.undo)
            return plainAfterOK(road.command, reason, {});
    }
    CommandVerdict verdict;
    verdict.kind = Kind::tryContained;
    verdict.reason = reason;
    return verdict;
}

CommandVerdict afterContainedRun(const CommandRoad &road, const ContainedRunResult &tried, const QString &reason)
{
    switch (tried.state) {
    case State::stopped:
        return only(Kind::end);
    case State::unavailable:
        return plainAfterOK(road.command, reason, {uncontainedNotice(tried.uncontained)});
    case State::capped:
        return plainAfterOK(road.command, reason, tried.outside);
    case State::finished:
        break;
    }
    if (!tried.run)
        return only(Kind::end); // refused before it ran
    const bool reachedOut = !tried.outside.isEmpty();
    // What it tried outside is asked about first: its run again reaching
    // out, still contained for files, shows the rest.
    if (!tried.trialFailure.isEmpty() && !reachedOut)
        return failedTrial(road, tried, reason);
    // An undo line that failed contained (`rm` of what is gone) ends so: its
    // answer says why.
    const bool failedUndo = road.undo && road.effectsOnly && !tried.result.success;
    if (!reason.isEmpty() && tried.reading.empty() && !reachedOut && !failedUndo) {
        // What the rules ask about lies outside the files (a process, a
        // service): only a plain run does it.
        return plainAfterOK(road.command, reason, {kNoFilesLine});
    }
    // An undo line may take back unasked what the request's own steps made;
    // one the rules ask about asks whatever it does, unless its road counts
    // only its effects (`effectsOnly`).
    const bool asksAnyway = road.askEvery || (!reason.isEmpty() && !road.effectsOnly) || reachedOut
        || !accessPlaceEffects(tried.reading, QDir::homePath()).isEmpty();
    const bool touchesOthers =
        road.undo ? !takesBackOnly(tried.reading, road.made) : tried.reading.changesExisting();
    if (asksAnyway || touchesOthers)
        return shown(tried, reason, reachedOut);
    return only(Kind::apply);
}

CommandVerdict afterReachingOut(const CommandRoad &road, const ContainedRunResult &again,
                                const ContainedRunResult &allowed)
{
    if (again.state != State::finished || !again.run)
        return only(Kind::end);
    if (!again.trialFailure.isEmpty())
        return failedTrial(road, again, {});
    if (changesShown(again.reading, allowed.reading))
        return only(Kind::apply);
    CommandVerdict verdict = shown(again, {}, false);
    verdict.lines = platform::ContainedLayer::describe(again.reading, QDir::homePath())
        + accessPlaceEffects(again.reading, QDir::homePath());
    return verdict;
}

} // namespace

CommandVerdict decide(const CommandRoad &road)
{
    if (road.fromGesture && deletesFiles(road.command))
        return refused(CommandVerdict::Refusal::gesture);
    if (usesSudo(road.command))
        return refused(CommandVerdict::Refusal::rights);
    if (road.tried && road.allowed)
        return afterReachingOut(road, *road.tried, *road.allowed);
    const QString reason = reasonFor(road);
    if (road.tried)
        return afterContainedRun(road, *road.tried, reason);
    return beforeRunning(road, reason);
}

QString refusalForAgent(CommandVerdict::Refusal refusal, const QString &command)
{
    switch (refusal) {
    case CommandVerdict::Refusal::gesture:
        return QStringLiteral(
            "Not run: requests started from a gesture never delete anything. Move the files into a folder instead "
            "(for example a new folder named \"To review\" on the Desktop) and say where they went.");
    case CommandVerdict::Refusal::rights:
        if (const std::optional<RunResult> refused = refusedRun(command))
            return refused->output;
        return refusedRun(QStringLiteral("sudo"))->output;
    case CommandVerdict::Refusal::none:
        break;
    }
    return {};
}

QString refusalForUser(CommandVerdict::Refusal refusal, const QString &command)
{
    switch (refusal) {
    case CommandVerdict::Refusal::gesture:
        return QStringLiteral("Requests started from a gesture never delete anything.");
    case CommandVerdict::Refusal::rights:
        return rightsRefusal(refusedRights(command).isEmpty() ? QStringLiteral("sudo") : refusedRights(command));
    case CommandVerdict::Refusal::none:
        break;
    }
    return {};
}

} // namespace tarnbolt::AgentTools
