#pragma once

#include "tarnbolt/shell/ContainedCommand.h"

#include <QString>
#include <QStringList>

// The one decision on a shell command line, for every road that runs one:
// the agent's commands, its undo lines, a routine's commands and undo, the
// phone's jobs. `decide` is asked at each step of the road with what is
// known so far (before it runs; after its contained run; after its run
// again reaching out) and answers what happens next: run plain, run
// contained and show, apply, ask, or refuse. Whoever runs the line
// (CommandRoad.h) only does what the verdict says.
namespace tarnbolt::AgentTools {

// A line, who wrote it, and what its road knows so far.
struct CommandRoad {
    QString command;
    bool markedDestructive = false; // the agent marked it destructive
    bool fromGesture = false;       // the request was started by a letter gesture
    // An undo line: what it changes or deletes beyond `made` (what the
    // request's own contained steps made) is asked about.
    bool undo = false;
    QStringList made;
    // An undo line whose effects alone count: the rules' word on it asks
    // nothing once its contained run shows it takes back only what the
    // request made, and a run that failed contained (`rm` of what is gone)
    // ends with its failure.
    bool effectsOnly = false;
    // Every effect is asked about, whatever it is (an undo written while
    // nobody watched, a routine's).
    bool askEvery = false;
    // The line's contained run, once it ran.
    const ContainedRunResult *tried = nullptr;
    // The cut-off run the user allowed, when `tried` is the line's run again
    // with the outside reachable.
    const ContainedRunResult *allowed = nullptr;
};

struct CommandVerdict {
    enum class Kind {
        refuse,          // never runs: `refusal` says why
        runPlain,        // provably only reads (or a reminder): runs as it is, unasked
        tryContained,    // runs contained first; then `decide` again with `tried`
        apply,           // the contained run's writes are applied at once, unasked
        ask,             // the card shows `lines`; Allow applies the writes (after a run
                         // again reaching out when `reachesOut`), Cancel discards them
        askThenRunPlain, // its effects can't be shown: the card says why (`lines`); Allow
                         // keeps aside the files it names, then it runs plain
        end,             // the contained run left nothing to apply (stopped, refused, or
                         // its run again reaching out failed): its result is the answer
    };
    enum class Refusal { none, rights, gesture };

    Kind kind = Kind::runPlain;
    Refusal refusal = Refusal::none;
    // Why the rules ask about the line, said on its card; empty: they do not.
    QString reason;
    // ask, askThenRunPlain: the card's lines (effects, reasons, what is kept).
    QStringList lines;
    // ask: Allow keeps what the writes replace or delete, for an exact undo.
    bool keptForUndo = false;
    // askThenRunPlain: Allow keeps copies of existing files the line names.
    bool keepsCopies = false;
    // ask: the line tried to reach outside; after Allow it runs again with
    // the outside reachable, its cut-off run discarded.
    bool reachesOut = false;
};

// The one decision (see above). Before the line ran (`tried` empty):
//  - rights raised (`usesSudo`) are refused; so is deleting in a request
//    started by a gesture;
//  - the rules ask (`reason`) about a line that looks destructive, one the
//    agent marked destructive, a move in a gesture request, and a background
//    job whose effects can't be shown;
//  - a background job (`startsBackgroundJob`) cannot run contained: asked
//    about it runs plain after the OK, else (a reminder, a reader) plain;
//  - a line that provably only reads runs plain (asked first on an undo road
//    that asks about everything);
//  - every other runs contained first.
// After its contained run:
//  - stopped, or refused: the end;
//  - not containable here, or past the layer's cap: plain after the OK, the
//    card saying why;
//  - its trial failed because it ran contained (a write refused on a
//    read-only place, the overlay's own refusal: `trialFailure`) and it
//    reached nothing outside: plain after the OK, the card saying "The
//    trial failed: " with the error, never that it changes no files;
//  - asked about by the rules but changing no file and reaching nothing: its
//    effects lie outside files (a process, a service): plain after the OK;
//  - it changes or deletes what exists, writes into an access place, reached
//    outside, or the rules ask: the card with its effects. An undo line asks
//    too when it touches existing files beyond what the request made
//    (`made`), or when its road asks about everything; one that takes back
//    only what the request made goes unasked unless the rules ask about it
//    (and the road is not `effectsOnly`);
//  - else its writes are applied at once.
// After its run again reaching out: applied when what it changes was shown
// for the allowed run, else the card again with the new effects (a trial
// that failed because it ran contained: plain after the OK, as above).
CommandVerdict decide(const CommandRoad &road);

// The texts of the refusal of `command`: for the agent, and for the user (an
// undo). A refusal of rights names what was refused ("sudo is not allowed
// — …", "creating a user namespace is not allowed — …").
QString refusalForAgent(CommandVerdict::Refusal refusal, const QString &command);
QString refusalForUser(CommandVerdict::Refusal refusal, const QString &command);

// The reasons the rules give for asking.
inline const QString kRulesReason = QStringLiteral("Tarnbolt's safety rules ask before this command");
inline const QString kMarkedReason = QStringLiteral("The assistant marked this command as destructive");
inline const QString kGestureMoveReason = QStringLiteral("Requests started from a gesture ask before moving files");

} // namespace tarnbolt::AgentTools
