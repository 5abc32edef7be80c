// The results side view's derived values: badge, titles, rows and footer.

#include "tarnbolt/results/ResultsSideRules.h"

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::ResultsSideRules;

namespace {

// Base state for the tests in this file: the status is set and the other fields keep the defaults
// of ResultsSideState, so a test sets just the fields its case depends on.
ResultsSideState idle(QString status)
{
    ResultsSideState s;
    s.status = std::move(status);
    return s;
}

// Checks which field wins when several could name the result. An open confirmation beats both
// running work and an open question, a question beats a finished status, and a summary beats the
// headline after the dash. None of these states sets lastRequest, since a known request would
// become the title, as the next test shows.
TEST(ResultsSideRulesTest, BadgeAndTitleFromTheState)
{
    struct Case {
        const char *name;
        ResultsSideState state;
        BadgeKind kind;
        QString title;
    };
    ResultsSideState confirm = idle(QStringLiteral("Waiting"));
    confirm.isWorking = true;
    confirm.hasPendingConfirmation = true;
    confirm.hasPendingAgentSession = true;
    ResultsSideState question = idle(QStringLiteral("Done — Which folder?"));
    question.hasPendingAgentSession = true;
    question.resultSummary = QStringLiteral("Which folder?");
    ResultsSideState summary = idle(QStringLiteral("Done — Show my battery health"));
    summary.resultSummary = QStringLiteral("Your battery is fine.");
    ResultsSideState failedSummary = idle(QStringLiteral("Failed: no network"));
    failedSummary.resultSummary = QStringLiteral("I could not reach it.");
    ResultsSideState running = idle(QStringLiteral("Thinking…"));
    running.isWorking = true;
    ResultsSideState stepping = running;
    stepping.agentStepCount = 1;
    ResultsSideState failedBare = idle(QStringLiteral("Failed: timeout"));
    ResultsSideState failedDescribed = failedBare;
    failedDescribed.lastCommandDescription = QStringLiteral("convert the clip to mp3");
    // Ready is neither done nor failed, so the badge is working even though isWorking is false.
    // The title then comes from the metrics in the output or, in fromPrompt, from the first words
    // of the prompt.
    ResultsSideState battery = idle(QStringLiteral("Ready"));
    battery.commandOutput = QStringLiteral("Battery: fine\nbattery_cycle_count: 312");
    ResultsSideState system = idle(QStringLiteral("Ready"));
    system.commandOutput = QStringLiteral("Chip: M2\nName: x");
    ResultsSideState fromPrompt = idle(QStringLiteral("Ready"));
    fromPrompt.prompt = QStringLiteral("please tidy every old download");
    // The Stop leaves its summary ("Stopped.") and what the steps printed.
    ResultsSideState stopped = idle(QStringLiteral("Stopped"));
    // The summary and the battery output lead to Done and Battery Health in the states above.
    // Stopped must win over both and keep its own badge.
    stopped.resultSummary = QStringLiteral("Stopped.");
    stopped.agentStepCount = 2;
    stopped.commandOutput = QStringLiteral("Battery: fine\nbattery_cycle_count: 312");

    // A headline without a known keyword gives its first three words, first letter raised and the
    // rest lowered: "tidied five old screenshot folders" becomes Tidied Five Old. The multi-byte
    // row turns ÇA into Ça, which fails if case is changed for ASCII letters alone.
    const Case cases[] = {
        {"confirmation first", confirm, BadgeKind::confirm, QStringLiteral("Okay to continue?")},
        {"question", question, BadgeKind::question, QStringLiteral("Quick question")},
        {"summary wins over headline", summary, BadgeKind::success, QStringLiteral("Done")},
        {"failed with summary", failedSummary, BadgeKind::failed, QStringLiteral("Couldn't finish")},
        {"running before steps", running, BadgeKind::working, QStringLiteral("Running")},
        {"running with steps", stepping, BadgeKind::working, QStringLiteral("Working on it")},
        {"done with nothing after", idle(QStringLiteral("Done — ")), BadgeKind::success, QStringLiteral("Result")},
        {"done headline keyword", idle(QStringLiteral("Done — Show my battery health now")), BadgeKind::success,
         QStringLiteral("Battery Health")},
        {"done first three words", idle(QStringLiteral("Done — tidied five old screenshot folders")),
         BadgeKind::success, QStringLiteral("Tidied Five Old")},
        {"done multi-byte words", idle(QStringLiteral("Done — élan über ÇA va")), BadgeKind::success,
         QStringLiteral("Élan Über Ça")},
        {"failed bare", failedBare, BadgeKind::failed, QStringLiteral("Result")},
        {"failed from description", failedDescribed, BadgeKind::failed, QStringLiteral("Convert To MP3")},
        {"battery metrics", battery, BadgeKind::working, QStringLiteral("Battery Health")},
        {"system metrics", system, BadgeKind::working, QStringLiteral("System Info")},
        {"prompt fallback", fromPrompt, BadgeKind::working, QStringLiteral("Please Tidy Every")},
        {"stopped is never a success", stopped, BadgeKind::stopped, QStringLiteral("Stopped")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(headerKind(c.state), c.kind);
        EXPECT_EQ(resultTitle(c.state), c.title);
    }
}

// The one outcome table every view shares: with the request known, each
// outcome has its badge and the request as its title (an undo says what it
// undid); a finished list or an undo never spins, a missing folder failed.
TEST(ResultsSideRulesTest, EveryOutcomeIsNamedWithTheRequest)
{
    const QString request = QStringLiteral("organise the pictures in Many");
    struct Case {
        const char *status;
        bool working;
        BadgeKind kind;
        QString title;
        const char *label;
    };
    // The status text decides the outcome, and similar beginnings must be told apart: Undone is a
    // success, Undo failed a failure and Undoing still working. The last two rows expect the
    // working badge with working set to false, so the text alone has to reveal an undo that runs
    // or waits.
    const Case cases[] = {
        {"Scanning 23 of 60", true, BadgeKind::working, request, "Running..."},
        {"Found 60 images", false, BadgeKind::success, request, "Completed"},
        {"Done — Sorting pictures", false, BadgeKind::success, request, "Completed"},
        {"Undone — Sorting pictures", false, BadgeKind::success, QStringLiteral("Undone: Sorting pictures"), "Completed"},
        {"No image files found in ~/Many", false, BadgeKind::failed, request, "Failed"},
        {"Directory not found: ~/Many", false, BadgeKind::failed, request, "Failed"},
        {"Failed: timeout", false, BadgeKind::failed, request, "Failed"},
        // An undo that kept the user's newer file failed: never a spinner.
        {"Undo failed: Kept the newer ~/notes.txt: changed after the command ran", false, BadgeKind::failed, request,
         "Failed"},
        {"Stopped", false, BadgeKind::stopped, request, "Stopped"},
        // The user's Cancel on the card did nothing: grey, never a success
        // though its summary is set.
        {"Cancelled — nothing was moved", false, BadgeKind::cancelled, request, "Cancelled"},
        {"Cancelled — nothing was renamed", false, BadgeKind::cancelled, request, "Cancelled"},
        // An undo runs or waits on its card beside no running request.
        {"Undoing: Sorting pictures…", false, BadgeKind::working, request, "Undoing..."},
        {"Waiting for your OK…", false, BadgeKind::working, request, "Waiting for your OK"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        ResultsSideState s = idle(QString::fromUtf8(c.status));
        s.isWorking = c.working;
        // These three fields are the same for each row, so the status has to make the difference.
        // The summary must not turn a failed or stopped row into a success, and the description
        // belongs to an earlier request, so it must not become the title.
        s.lastRequest = request;
        s.resultSummary = QStringLiteral("Organised 60 images");
        s.lastCommandDescription = QStringLiteral("an earlier request's step");
        EXPECT_EQ(headerKind(s), c.kind);
        EXPECT_EQ(resultTitle(s), c.title);
        EXPECT_EQ(statusLabel(s), QLatin1String(c.label));
    }
}

// Calls compactHeadline directly, without a state. Matching ignores case and finds keywords in the
// middle of a sentence, and a text of nothing but spaces gives Result instead of an empty title.
TEST(ResultsSideRulesTest, CompactHeadlineTable)
{
    struct Case {
        const char *text;
        const char *title;
    };
    // A named target wins over the kind of file: "convert song.wav to mp3" gives Convert To MP3,
    // while "convert this m4a" has no target and gives Convert Audio. In the disk row the repeated
    // spaces and the words around disk and usage leave no trace in the title.
    const Case cases[] = {
        {"Check my Battery Health please", "Battery Health"},
        {"show system specs", "System Info"},
        {"organize my desktop", "Organize Desktop"},
        {"move screenshots off the Desktop", "Organize Desktop"},
        {"clean up my mac", "Clean Computer"},
        {"open my latest email", "Open Email"},
        {"convert song.wav to mp3", "Convert To MP3"},
        {"convert this m4a", "Convert Audio"},
        {"convert clip.mkv", "Convert Video"},
        {"compress the media folder", "Compress Media"},
        {"Display  disk   information including usage", "Disk Usage"},
        {"   ", "Result"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compactHeadline(QString::fromUtf8(c.text)), QString::fromUtf8(c.title)) << c.text;
}

TEST(ResultsSideRulesTest, BodyRowsAndLabels)
{
    ResultsSideState failed = idle(QStringLiteral("Failed: the disk is full"));
    // The output has two lines, but a failure shows its reason instead: the one expected row is
    // the status text after "Failed: ".
    failed.commandOutput = QStringLiteral("a\nb");
    EXPECT_EQ(summaryRows(failed), QStringList{QStringLiteral("the disk is full")});
    EXPECT_EQ(statusLabel(failed), QStringLiteral("Failed"));
    EXPECT_EQ(statusIcon(failed), QStringLiteral("exclamationmark.triangle"));

    ResultsSideState nine = idle(QStringLiteral("Ready"));
    for (int i = 1; i <= 9; ++i)
        nine.commandOutput += QStringLiteral("  line %1 \n\n").arg(i);
    EXPECT_EQ(summaryRows(nine),
              (QStringList{QStringLiteral("line 1"), QStringLiteral("line 2"), QStringLiteral("line 3"), QStringLiteral("line 4")}));
    EXPECT_EQ(statusLabel(nine), QStringLiteral("Ready"));

    ResultsSideState blanks = idle(QStringLiteral("Ready"));
    // Output made of whitespace counts as no output: it must neither yield blank rows nor count as
    // agent activity.
    blanks.commandOutput = QStringLiteral(" \n \n");
    EXPECT_TRUE(summaryRows(blanks).isEmpty());
    EXPECT_FALSE(showsAgentActivity(blanks));

    ResultsSideState working = idle(QStringLiteral("Thinking"));
    working.isWorking = true;
    EXPECT_EQ(statusLabel(working), QStringLiteral("Running..."));
    EXPECT_EQ(statusIcon(working), QStringLiteral("ellipsis"));
    EXPECT_EQ(statusLabel(idle(QStringLiteral("Done — x"))), QStringLiteral("Completed"));
    ResultsSideState stopped = idle(QStringLiteral("Stopped"));
    stopped.resultSummary = QStringLiteral("Stopped.");
    EXPECT_EQ(statusLabel(stopped), QStringLiteral("Stopped"));
    EXPECT_EQ(statusIcon(stopped), QStringLiteral("stop.fill"));

    // A carriage return with its line feed is one break, so it becomes a single space and not two.
    EXPECT_EQ(subtitle(QStringLiteral("find\nmy\r\nfiles")), QStringLiteral("find my files"));
}

// Checks which footer parts a state offers. While work runs an undo is needed to show the footer,
// when idle the Done button is enough, and after a failure with no undo the footer hides.
TEST(ResultsSideRulesTest, FooterTable)
{
    struct Case {
        const char *name;
        ResultsSideState state;
        bool footer, repeat, undo;
        QString copy;
        // The Done button expected once the state is not working; the check in the loop adds that
        // condition. The default is true, so just the two failure rows spell it out.
        bool done = true;
    };
    ResultsSideState workingUndo = idle(QStringLiteral("Working"));
    workingUndo.isWorking = true;
    workingUndo.isUndoAvailable = true;
    workingUndo.resultSummary = QStringLiteral("x");
    ResultsSideState workingBare = idle(QStringLiteral("Working"));
    workingBare.isWorking = true;
    ResultsSideState done = idle(QStringLiteral("Done — moved"));
    // Summary and output are trimmed separately and joined by one blank line, so the padded
    // summary and the two paths copy as "Moved 3 files.", an empty line, ~/a and ~/b.
    done.resultSummary = QStringLiteral("  Moved 3 files. ");
    done.commandOutput = QStringLiteral("\n~/a\n~/b\n");
    done.lastRequest = QStringLiteral("tidy downloads");
    // This copy of done, and asking below, each add one flag, which isolates two reasons not to
    // offer a repeat: the request is a routine already, or a question is still open. The text can
    // be copied in both.
    ResultsSideState routine = done;
    routine.lastRequestIsRoutine = true;
    ResultsSideState onlyOutput = idle(QStringLiteral("Ready"));
    // Without a lastRequest there is nothing to repeat, and without a summary the output is copied
    // alone, with no blank line before it.
    onlyOutput.commandOutput = QStringLiteral(" out ");
    ResultsSideState asking = done;
    asking.hasPendingAgentSession = true;
    // A failure has no green Done; its footer shows only when it holds
    // something (the undo to retry).
    ResultsSideState failedBare = idle(QStringLiteral("Failed: timeout"));
    ResultsSideState undoFailed = idle(QStringLiteral("Undo failed: Kept the newer ~/a: changed after the command ran"));
    undoFailed.isUndoAvailable = true;
    undoFailed.undoStatus = QStringLiteral("failed");

    const Case cases[] = {
        {"working with undo", workingUndo, true, false, true, {}},
        {"working bare", workingBare, false, false, false, {}},
        {"idle nothing", idle(QStringLiteral("Ready")), true, false, false, {}},
        {"done", done, true, true, false, QStringLiteral("Moved 3 files.\n\n~/a\n~/b")},
        {"already a routine", routine, true, false, false, QStringLiteral("Moved 3 files.\n\n~/a\n~/b")},
        {"only output", onlyOutput, true, false, false, QStringLiteral("out")},
        {"question open", asking, true, false, false, QStringLiteral("Moved 3 files.\n\n~/a\n~/b")},
        {"failed, nothing to offer", failedBare, false, false, false, {}, false},
        {"undo failed", undoFailed, true, false, true, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(showsFooter(c.state), c.footer);
        EXPECT_EQ(canRepeat(c.state), c.repeat);
        EXPECT_EQ(showsUndo(c.state), c.undo);
        EXPECT_EQ(copyText(c.state), c.copy);
        EXPECT_EQ(showsDone(c.state), c.done && !c.state.isWorking);
    }
}

TEST(ResultsSideRulesTest, UndoFacesAndNudge)
{
    // One state is changed step by step, so each block inherits what the earlier ones set; moving
    // a block changes what it tests.
    ResultsSideState s = idle(QStringLiteral("Done — x"));
    s.undoStatus = QStringLiteral("success");
    UndoFace face = undoFace(s);
    EXPECT_EQ(face.label, QStringLiteral("Undone"));
    EXPECT_EQ(face.icon, QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(face.color, QStringLiteral("green"));
    EXPECT_FALSE(face.enabled);
    EXPECT_EQ(face.tooltip, QStringLiteral("Already undone"));

    s.undoStatus = QStringLiteral("failed");
    s.isUndoAvailable = true;
    s.lastCommandDescription = QStringLiteral("Moved 3 files");
    face = undoFace(s);
    EXPECT_EQ(face.label, QStringLiteral("Retry"));
    EXPECT_EQ(face.color, QStringLiteral("red"));
    EXPECT_TRUE(face.enabled);
    EXPECT_EQ(face.tooltip, QStringLiteral("Undo: Moved 3 files"));

    // isUndoAvailable is still true from the block before, which gives the plain Undo face. With
    // no description left to name, the tooltip falls back to "last action".
    s.undoStatus.reset();
    s.lastCommandDescription.reset();
    face = undoFace(s);
    EXPECT_EQ(face.label, QStringLiteral("Undo"));
    EXPECT_EQ(face.tooltip, QStringLiteral("Undo: last action"));
    s.isUndoAvailable = false;
    EXPECT_EQ(undoFace(s).tooltip, QStringLiteral("Undo unavailable"));
    EXPECT_FALSE(showsUndo(s)) << "an undo that runs shows no button";

    // The nudge is tied to a request by its text: it shows while routineNudge equals lastRequest
    // and goes away once the request differs.
    s.lastRequest = QStringLiteral("tidy");
    s.routineNudge = QStringLiteral("tidy");
    EXPECT_TRUE(showsNudge(s));
    s.lastRequest = QStringLiteral("something new");
    EXPECT_FALSE(showsNudge(s));
}

} // namespace
