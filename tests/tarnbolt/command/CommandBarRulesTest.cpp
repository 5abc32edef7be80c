// The command bar's rules and texts, case by case.

#include "tarnbolt/backend/AgentTransport.h"
#include "tarnbolt/command/CommandBarRules.h"
#include "tarnbolt/command/QuickActionsPresenters.h"

#include <gtest/gtest.h>

using namespace tarnbolt;

namespace {

using Phase = VoiceState::Phase;
using Key = VoiceState::Key;

// Builds the voice state a row needs. The defaults leave voice off with the double-option key, so
// voice(Phase::idle) stands for a bar without a spoken hint, and a row that expects one must pass
// true and usually a key.
VoiceState voice(Phase phase, bool enabled = false, Key key = Key::doubleOption, QString problem = {})
{
    VoiceState state;
    state.phase = phase;
    state.isEnabled = enabled;
    state.key = key;
    state.problem = std::move(problem);
    return state;
}

// Pins the order in which the sources of the placeholder win. The rows set lower-ranked inputs on
// purpose: "preparing" also carries a question, a follow-up and two files, yet the voice phase
// speaks; "question with fn" carries a follow-up, three files and index 4, yet the question does.
TEST(PromptRules, PlaceholderFollowsVoiceQuestionFollowUpAndFiles)
{
    struct Case {
        const char *name;
        PromptRules::PlaceholderInputs in;
        QString expected;
    };
    // The values go into PlaceholderInputs by position, so this order must match the order of its
    // fields. Three neighbouring bools would swap without a compile error and show up only as
    // wrong texts in the table.
    const auto inputs = [](VoiceState v, bool question, bool form, bool followUp, qsizetype files, int index) {
        return PromptRules::PlaceholderInputs{v, question, form, followUp, files, index};
    };
    // The spoken hint is added to the question and follow-up texts, and only with voice on; the
    // "example without hint" row has voice on and still expects the bare example. The index counts
    // from zero and matters only when nothing else claims the placeholder. One file and several
    // files have separate wordings, and the second carries the count.
    const Case cases[] = {
        {"preparing", inputs(voice(Phase::preparing), true, false, true, 2, 0), QStringLiteral("Getting ready…")},
        {"listening", inputs(voice(Phase::listening), false, false, false, 0, 0),
         QStringLiteral("Listening… say what you need")},
        {"finishing", inputs(voice(Phase::finishing), false, false, false, 0, 0), QStringLiteral("One moment…")},
        {"problem", inputs(voice(Phase::problem, true, Key::function, QStringLiteral("Microphone is off")), true,
                           false, false, 0, 0),
         QStringLiteral("Microphone is off")},
        {"question with fn", inputs(voice(Phase::idle, true, Key::function), true, false, true, 3, 4),
         QStringLiteral("Type your answer, or tap Fn to say it")},
        {"form needs you, voice off", inputs(voice(Phase::done), false, true, false, 0, 0),
         QStringLiteral("Type your answer")},
        {"follow-up, voice off", inputs(voice(Phase::idle), false, false, true, 0, 0),
         QStringLiteral("Ask a follow-up…")},
        {"follow-up, right command", inputs(voice(Phase::idle, true, Key::rightCommand), false, false, true, 0, 0),
         QStringLiteral("Ask a follow-up, or tap right Super to say it")},
        {"double option", inputs(voice(Phase::idle, true, Key::doubleOption), false, false, true, 0, 0),
         QStringLiteral("Ask a follow-up, or double-tap Alt to say it")},
        {"right option", inputs(voice(Phase::idle, true, Key::rightOption), true, false, false, 0, 0),
         QStringLiteral("Type your answer, or tap right Alt to say it")},
        {"control", inputs(voice(Phase::idle, true, Key::control), true, false, false, 0, 0),
         QStringLiteral("Type your answer, or tap Ctrl to say it")},
        {"example without hint", inputs(voice(Phase::idle, true), false, false, false, 0, 3),
         QStringLiteral("Find the 20 largest files eating my storage")},
        {"one file", inputs(voice(Phase::idle), false, false, false, 1, 0),
         QStringLiteral("What should I do with this?")},
        {"three files", inputs(voice(Phase::idle), false, false, false, 3, 0),
         QStringLiteral("What should I do with these 3 items?")},
    };
    // A mismatch is recorded without ending the loop, so one run reports every wrong row, each
    // labelled with its name.
    for (const Case &c : cases)
        EXPECT_EQ(PromptRules::placeholderText(c.in), c.expected) << c.name;
}

TEST(PromptRules, ThePlaceholderRotationWrapsAfterTheSeventhExample)
{
    // The size is asserted first because the wrap below depends on it: with seven examples the
    // valid indexes are 0 to 6, so 6 must lead back to 0. Adding an example means moving that last
    // index too.
    ASSERT_EQ(PromptRules::placeholderPrompts().size(), 7);
    EXPECT_EQ(PromptRules::nextPlaceholderIndex(0), 1);
    EXPECT_EQ(PromptRules::nextPlaceholderIndex(6), 0);
    EXPECT_EQ(PromptRules::samplePrompts().size(), 4);
    // Compared as a duration, not a bare number, so the unit is part of the check: 3200
    // milliseconds is 3.2 seconds for each example.
    EXPECT_EQ(PromptRules::kPlaceholderInterval, std::chrono::milliseconds(3200));
}

TEST(PromptRules, ReturnRunsUnlessShiftOrOptionIsHeld)
{
    using R = PromptRules::ReturnKey;
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool repeat;
        R expected;
    };
    // Shift or Alt wins over everything else held: Shift, Alt and Meta together still break the
    // line. Qt reports the numeric pad's Enter with KeypadModifier, so that flag must not count as
    // a held modifier. An auto-repeated Return is left unhandled, which keeps a key held down from
    // running the request again and again.
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, false, R::runs},
        {Qt::Key_Enter, Qt::KeypadModifier, false, R::runs},
        {Qt::Key_Return, Qt::MetaModifier, false, R::runs},    // Command-Return
        {Qt::Key_Return, Qt::ControlModifier, false, R::runs}, // Control-Return
        {Qt::Key_Return, Qt::ShiftModifier, false, R::breaksLine},
        {Qt::Key_Return, Qt::AltModifier, false, R::breaksLine},
        {Qt::Key_Return, Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier, false, R::breaksLine},
        {Qt::Key_Return, Qt::NoModifier, true, R::notHandled},
        {Qt::Key_A, Qt::NoModifier, false, R::notHandled},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PromptRules::returnKey(c.key, c.modifiers, c.repeat), c.expected)
            << c.key << " " << c.modifiers.toInt();

    using C = PromptRules::ComposerReturn;
    // The composer submits only when its first flag is false and the text holds something besides
    // white space. The flag blocks even a real prompt, and spaces, line breaks and tabs alone
    // count as empty.
    EXPECT_EQ(PromptRules::composerReturn(false, QStringLiteral("tidy")), C::submit);
    EXPECT_EQ(PromptRules::composerReturn(true, QStringLiteral("tidy")), C::nothing);
    EXPECT_EQ(PromptRules::composerReturn(false, QStringLiteral(" \n\t")), C::nothing);
}

TEST(PromptRules, ExampleAndRunButtons)
{
    const QString ready = QStringLiteral("Ready");
    // The one plain yes: an idle bar, the "Ready" status, a count of zero and a prompt of spaces
    // only, which counts as empty. The refusals around it show that any single busy input is
    // enough to hide the example.
    EXPECT_TRUE(PromptRules::showTryIt(false, ready, 0, QStringLiteral("   "), false));
    EXPECT_FALSE(PromptRules::showTryIt(true, ready, 0, QString(), false));
    // A finished request keeps its outcome when the panel opens again: the
    // example is offered beside it; not while an undo runs or waits, nor
    // beside a status that tells no end (an answer awaited).
    for (const char *status : {"Done — x", "Failed: x", "Stopped", "Cancelled — nothing was moved", "Undone — x"})
        EXPECT_TRUE(PromptRules::showTryIt(false, QString::fromUtf8(status), 0, QString(), false)) << status;
    // The wording of the status decides, and close neighbours differ: "Undone — x" above is an end
    // and offers the example, "Undoing: x…" is not. A match on the shared start "Undo" would
    // confuse the two.
    for (const char *status : {"Undoing: x…", "Waiting for your OK…", "Needs your answer", "Attached cv.pdf"})
        EXPECT_FALSE(PromptRules::showTryIt(false, QString::fromUtf8(status), 0, QString(), false)) << status;
    // Each of these three changes one argument of an input that would otherwise show the example:
    // the count to 1, the text to "x", the last flag to true.
    EXPECT_FALSE(PromptRules::showTryIt(false, ready, 1, QString(), false));
    EXPECT_FALSE(PromptRules::showTryIt(false, ready, 0, QStringLiteral("x"), false));
    EXPECT_FALSE(PromptRules::showTryIt(false, ready, 0, QString(), true));

    // Run is disabled for a blank prompt and also whenever the first flag is set, even with text
    // typed. Both conditions must be clear before the button works.
    EXPECT_TRUE(PromptRules::runDisabled(false, QStringLiteral(" \n ")));
    EXPECT_TRUE(PromptRules::runDisabled(true, QStringLiteral("go")));
    EXPECT_FALSE(PromptRules::runDisabled(false, QStringLiteral("go")));
    EXPECT_EQ(PromptRules::runTitle(true), QStringLiteral("Set up"));
    EXPECT_EQ(PromptRules::runTitle(false), QStringLiteral("Run"));
    EXPECT_EQ(PromptRules::attachTooltip(true), QStringLiteral("Replace the attached document"));
    EXPECT_EQ(PromptRules::attachTooltip(false),
              QStringLiteral("Attach a document, like your CV (or drop a file here)"));
}

TEST(PromptRules, FooterStatusTextAndDot)
{
    struct Case {
        bool working;
        const char *status;
        const char *text;
        const char *dot;
    };
    // The working flag outranks the status, so an old "Failed: old" left from an earlier request
    // shows as orange "Working…". With the flag off, the wording picks the outcome and the detail
    // is dropped: "Done — Moved 3 files" becomes "Done". An empty status and an attachment notice
    // both read as "Ready".
    const Case cases[] = {
        {false, "Ready", "Ready", "green"},
        {false, "", "Ready", "green"},
        {false, "Done — Moved 3 files", "Done", "green"},
        {false, "Done", "Done", "green"},
        {false, "Failed: The operation timed out", "Failed", "red"},
        {false, "Undo failed: no such file", "Failed", "red"},
        {false, "Attached cv.pdf", "Ready", "green"},
        {true, "Failed: old", "Working…", "orange"},
        {true, "Thinking…", "Working…", "orange"},
        {false, "Stopped", "Stopped", "orange"},
        // The one outcome table: a list and an undo are done, a missing
        // folder failed.
        {false, "Found 5 images", "Done", "green"},
        {false, "Undone — Sorting pictures", "Done", "green"},
        {false, "No image files found in ~/Many", "Failed", "red"},
        {false, "Directory not found: ~/Gone", "Failed", "red"},
        {false, "Cancelled — nothing was moved", "Cancelled", "gray"},
        {false, "Undoing: Sorting pictures…", "Undoing", "orange"},
        {false, "Waiting for your OK…", "Waiting", "orange"},
    };
    for (const Case &c : cases) {
        const QString status = QString::fromUtf8(c.status);
        // The expected text is decoded as UTF-8 because "Working…" contains a character outside
        // ASCII; the dot names are plain ASCII, so Latin-1 is enough for them.
        EXPECT_EQ(PromptRules::statusText(c.working, status), QString::fromUtf8(c.text)) << c.status;
        EXPECT_EQ(PromptRules::statusDotColor(c.working, status), QLatin1String(c.dot)) << c.status;
    }
}

TEST(ResultRules, StatusPillAndTitle)
{
    struct Case {
        const char *status;
        bool working;
        const char *label;
        const char *colour;
        const char *title;
    };
    // These rows give no request, so the title has to come from the status: the detail after "Done
    // — ", the whole status while working, a fixed sentence for "Failed: ", and "Result" where
    // nothing better is at hand. "Undo failed: gone" is checked with both flags because its label
    // and colour stay the same while its title changes.
    const Case cases[] = {
        {"Done — Moved 3 files", false, "Done", "green", "Moved 3 files"},
        {"Done", false, "Done", "green", "Result"},
        {"Failed: Permission denied", false, "Failed", "red", "Tarnbolt could not finish the task"},
        // An undo that stopped short failed, whatever runs beside it.
        {"Undo failed: gone", false, "Failed", "red", "Result"},
        {"Undo failed: gone", true, "Failed", "red", "Undo failed: gone"},
        {"Reading your battery health", true, "Running", "running", "Reading your battery health"},
        {"Ready", false, "Status", "secondary", "Result"},
        // The user's Stop is never a success, nor a status without a word.
        {"Stopped", false, "Stopped", "orange", "Stopped"},
    };
    for (const Case &c : cases) {
        const QString status = QString::fromUtf8(c.status);
        EXPECT_EQ(ResultRules::statusLabel(status, c.working), QLatin1String(c.label)) << c.status;
        EXPECT_EQ(ResultRules::statusColor(status, c.working), QLatin1String(c.colour)) << c.status;
        EXPECT_EQ(ResultRules::resultTitle(status, c.working), QString::fromUtf8(c.title)) << c.status;
    }
    // The label itself stays in mixed case for other uses; the capitals are added only by
    // pillText.
    EXPECT_EQ(RunningWidgets::pillText(QStringLiteral("Done")), QStringLiteral("DONE"));
}

// One table for every view: the badge of each outcome, and the request as
// the title (for an undo, what was undone).
TEST(ResultRules, OneOutcomeTableNamesEveryOutcomeWithTheRequest)
{
    // With a request given, it replaces the titles that the status alone would yield: a failure
    // now shows the request instead of the general sentence. Two rows keep their own title: a
    // finished undo names what was undone, and "Ready" stays "Result".
    const QString request = QStringLiteral("organise the pictures in Many");
    struct Case {
        const char *status;
        bool working;
        const char *label;
        const char *colour;
        QString title;
    };
    // The working flag must be weighed before most status words. "Stopped the service…" and
    // "Cancelled downloads…" begin like outcomes but are progress texts, so with the flag set they
    // stay "Running". "Waiting for your OK…" appears twice for the same reason: "Waiting" without
    // the flag, "Running" with it. The word "found" alone decides nothing either, as "Found 60
    // images" is done and "No image files found" has failed.
    const Case cases[] = {
        {"Scanning 23 of 60", true, "Running", "running", request},
        {"Thinking…", true, "Running", "running", request},
        {"Stopped the service…", true, "Running", "running", request},
        {"Done — Sorting pictures", false, "Done", "green", request},
        {"Found 60 images", false, "Done", "green", request},
        {"Undone — Sorting pictures", false, "Done", "green", QStringLiteral("Undone: Sorting pictures")},
        {"Failed: The operation timed out", false, "Failed", "red", request},
        {"No image files found in ~/Many", false, "Failed", "red", request},
        {"Directory not found: ~/Many", false, "Failed", "red", request},
        {"Stopped", false, "Stopped", "orange", request},
        // Cancel on the card: grey, with the request; the words under it are
        // the status's own.
        {"Cancelled — nothing was moved", false, "Cancelled", "secondary", request},
        // An undo under way and one waiting on its card, beside no request.
        {"Undoing: Sorting pictures…", false, "Undoing", "running", request},
        {"Waiting for your OK…", false, "Waiting", "orange", request},
        // A request's own card keeps it running.
        {"Waiting for your OK…", true, "Running", "running", request},
        // A step's running text that starts like a cancel is no cancel.
        {"Cancelled downloads…", true, "Running", "running", request},
        {"Ready", false, "Status", "secondary", QStringLiteral("Result")},
        {"Undo failed: gone", false, "Failed", "red", request},
    };
    for (const Case &c : cases) {
        const QString status = QString::fromUtf8(c.status);
        // Colours are compared by name, and these names differ from the footer's dot: a cancel is
        // "secondary" here and "gray" there, an undo under way is "running" here and "orange"
        // there. A change to one set does not carry over to the other.
        EXPECT_EQ(ResultRules::statusLabel(status, c.working), QLatin1String(c.label)) << c.status;
        EXPECT_EQ(ResultRules::statusColor(status, c.working), QLatin1String(c.colour)) << c.status;
        EXPECT_EQ(ResultRules::resultTitle(status, c.working, request), c.title) << c.status;
    }
}

TEST(ResultRules, SummaryRowsPickTheTellingLines)
{
    // Has indented lines, an empty line and one of spaces only, to show that they leave no trace
    // in the summary. "Charging no" and "Power adapter 96 W" stand before chosen lines yet are
    // passed over, so position alone does not get a line picked.
    const QString battery = QStringLiteral("Charging no\n  Cycle count 312\n\nCondition normal\n   \nPower adapter 96 W\n"
                                           "Maximum capacity 89 percent\nModel A1");
    // A missing summary is std::nullopt, not an empty string. The rules that take it use the
    // difference to decide whether to fall back on the status.
    struct Case {
        const char *name;
        QString status;
        QString output;
        std::optional<QString> concise;
        QString statusSummary;
        QStringList rows;
    };
    // If a keyword line exists, only such lines are used: "memory 16 GB" is not topped up with "x"
    // and "y". Otherwise the first three non-empty lines serve, so "d" is dropped. A "Failed: "
    // reason beats the output, as "boom" replaces "Model X". For an undo the two results part: the
    // summary is the whole status, the row is the output "ok". An empty status gives no rows at
    // all, not one empty row.
    const Case cases[] = {
        {"keyword lines in output order", QStringLiteral("Done — Battery"), battery,
         QStringLiteral("Cycle count 312 · Condition normal · Maximum capacity 89 percent"),
         QStringLiteral("Cycle count 312 · Condition normal · Maximum capacity 89 percent"),
         {QStringLiteral("Cycle count 312"), QStringLiteral("Condition normal"),
          QStringLiteral("Maximum capacity 89 percent")}},
        {"no keyword: first three lines", QStringLiteral("Done — Listed"), QStringLiteral("a\nb\n\nc\nd"),
         QStringLiteral("a · b · c"), QStringLiteral("a · b · c"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"case-insensitive keyword", QStringLiteral("Done"), QStringLiteral("x\nmemory 16 GB\ny"),
         QStringLiteral("memory 16 GB"), QStringLiteral("memory 16 GB"), {QStringLiteral("memory 16 GB")}},
        {"failed without output", QStringLiteral("Failed: The operation timed out"), QString(), std::nullopt,
         QStringLiteral("The operation timed out"), {QStringLiteral("The operation timed out")}},
        {"failed keeps its reason over the output", QStringLiteral("Failed: boom"), QStringLiteral("Model X"),
         QStringLiteral("Model X"), QStringLiteral("boom"), {QStringLiteral("boom")}},
        {"done without output", QStringLiteral("Done — Moved 3 files"), QStringLiteral(" \n \n"), std::nullopt,
         QStringLiteral("Moved 3 files"), {QStringLiteral("Moved 3 files")}},
        {"empty status", QString(), QString(), std::nullopt, QString(), {}},
        {"undo status", QStringLiteral("Undone — moved back"), QStringLiteral("ok"), QStringLiteral("ok"),
         QStringLiteral("Undone — moved back"), {QStringLiteral("ok")}},
    };
    for (const Case &c : cases) {
        // Follows the path of real output: split into lines, condensed once, then passed to both
        // rules. summaryRows never sees the raw output, so its rows have to come from the status
        // or from this condensed text.
        const std::optional<QString> concise = ResultRules::conciseOutputSummary(ResultRules::outputLines(c.output));
        EXPECT_EQ(concise, c.concise) << c.name;
        EXPECT_EQ(ResultRules::statusSummary(c.status, concise), c.statusSummary) << c.name;
        EXPECT_EQ(ResultRules::summaryRows(c.status, concise), c.rows) << c.name;
    }
}

TEST(ResultRules, ErrorHintsAreTriedInOrder)
{
    const QString permissions = QStringLiteral("Check the file's permissions, then try again.");
    const QString server = QStringLiteral("Check the server in Settings › Server.");
    // The order of the checks shows where a status fits several hints. "Permission denied (no such
    // file)" gets the permissions hint, not the missing-file one. An unreachable model server gets
    // the server hint even when "Connection refused" follows. Upper case matches as well. A
    // failure that fits nothing gets the general advice, while "Done — permission granted" gets
    // none, because only failures are given hints.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        // Where rephrasing cannot help: the server.
        {"Failed: A server with the specified hostname could not be found.", server},
        {"Failed: The model server could not be reached.", server},
        {"Failed: The model server could not be reached: Connection refused", server},
        // A status that already says what to do gets no second hint.
        {"Failed: This device waits for the owner's approval: on the server, run tarnbolt-server devices approve "
         "0123456789ab",
         std::nullopt},
        {"Failed: Tarnbolt couldn't reach its server. Check your connection and try again.", std::nullopt},
        {"Failed: You're offline. Connect to the internet and try again.", std::nullopt},
        {"Failed: The model service is busy; try again shortly.", std::nullopt},
        // A missing folder is a failure too.
        {"Directory not found: ~/Gone", QStringLiteral("Check that the target file or folder still exists.")},
        {"Failed: Permission denied (no such file)", permissions},
        {"Failed: ACCESS DENIED", permissions},
        {"Failed: file not found", QStringLiteral("Check that the target file or folder still exists.")},
        {"Failed: The operation timed out", QStringLiteral("Check your connection, then retry.")},
        {"Failed: network down", QStringLiteral("Check your connection, then retry.")},
        {"Failed: something else",
         QStringLiteral("Try rephrasing the request or open Details for the raw output.")},
        // A failed undo is a failure like any other.
        {"Undo failed: Permission denied", permissions},
        {"Done — permission granted", std::nullopt},
    };
    for (const auto &[status, hint] : cases)
        EXPECT_EQ(ResultRules::errorSuggestion(QString::fromUtf8(status)), hint) << status;
}

TEST(ResultRules, OutputLinesDetailsAndCopyText)
{
    // Both the line feed and the Unicode line separator U+2028 end a line. Each piece is then
    // trimmed and dropped if empty, so Windows line endings leave no stray carriage return behind.
    EXPECT_EQ(ResultRules::outputLines(QStringLiteral(" a \r\n\n   \r b\u2028c\t")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

    // Exactly fifty lines is the largest output shown whole, so the hidden text must still be
    // empty here. One more line tips it over: the first fifty stay and 51 - 50 = 1 is reported as
    // hidden.
    QStringList fifty;
    for (int i = 0; i < 50; ++i)
        fifty.append(QString::number(i));
    EXPECT_EQ(ResultRules::detailLines(fifty).size(), 50);
    EXPECT_EQ(ResultRules::hiddenLinesText(fifty), QString());
    // QStringList copies have value semantics, so appending to this one leaves fifty unchanged,
    // and it can serve as the expected result below.
    QStringList fiftyOne = fifty;
    fiftyOne.append(QStringLiteral("last"));
    EXPECT_EQ(ResultRules::detailLines(fiftyOne), fifty);
    EXPECT_EQ(ResultRules::hiddenLinesText(fiftyOne), QStringLiteral("1 more lines hidden"));

    struct Case {
        bool working;
        std::optional<QString> summary;
        QString output;
        QString expected;
    };
    // Nothing can be copied while a task is working, even with both texts present. Otherwise each
    // part is trimmed, and a blank line joins them only if both remain; a blank output leaves just
    // "answer", with no trailing break.
    const Case cases[] = {
        {true, QStringLiteral("answer"), QStringLiteral("out"), QString()},
        {false, QStringLiteral(" answer \n"), QStringLiteral("\nout\n"), QStringLiteral("answer\n\nout")},
        {false, std::nullopt, QStringLiteral("out"), QStringLiteral("out")},
        {false, QStringLiteral("answer"), QStringLiteral("  \n "), QStringLiteral("answer")},
        {false, QStringLiteral("  "), QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ResultRules::copyText(c.working, c.summary, c.output), c.expected) << c.expected.toStdString();
}

TEST(ResultRules, OneMainBlockByPrecedenceAndTheListUnderTheAnswer)
{
    using B = ResultRules::MainBlock;
    using In = ResultRules::MainBlockInputs;
    // Turns a block into its name and a missing one into "none", so that a failed comparison
    // prints words instead of raw enum values.
    const auto name = [](std::optional<B> block) {
        return block ? ResultRules::mainBlockName(*block).toStdString() : std::string("none");
    };
    // Inputs: confirmation, question, summary, working, form report, found files, facts.
    struct Case {
        In in;
        B block;
        std::optional<B> underAnswer;
    };
    // The first rows set many inputs at once, so each shows its block winning over those behind
    // it; with no input set, summaryRows is the fallback. The second column is filled only where
    // the main block is the answer: found files come first, then facts, then nothing. A list never
    // accompanies a question, although the files and facts are there.
    const Case cases[] = {
        {In{true, true, true, true, true, true, true}, B::confirmation, std::nullopt},
        {In{false, true, true, true, true, true, true}, B::question, std::nullopt},
        {In{false, true, false, true, false, false, false}, B::running, std::nullopt},
        {In{false, false, true, true, false, true, true}, B::running, std::nullopt},
        {In{false, false, true, false, true, true, true}, B::formReport, std::nullopt},
        // An answer is followed by its found files before its facts.
        {In{false, false, true, false, false, true, true}, B::answer, B::foundFiles},
        {In{false, false, true, false, false, true, false}, B::answer, B::foundFiles},
        {In{false, false, true, false, false, false, true}, B::answer, B::answerFacts},
        {In{false, false, true, false, false, false, false}, B::answer, std::nullopt},
        // A question waits on its own answer: no list under it.
        {In{false, true, true, false, false, true, true}, B::question, std::nullopt},
        {In{false, false, false, false, false, true, true}, B::foundFiles, std::nullopt},
        {In{false, false, false, false, false, false, true}, B::answerFacts, std::nullopt},
        {In{}, B::summaryRows, std::nullopt},
    };
    for (const Case &c : cases) {
        // mainBlock and answerList are asked separately with the same inputs, and neither is told
        // the other's result. They must therefore agree on when the answer is the main block, or a
        // list could appear under something else.
        const std::string block = ResultRules::mainBlockName(ResultRules::mainBlock(c.in)).toStdString();
        EXPECT_EQ(block, name(c.block));
        EXPECT_EQ(name(ResultRules::answerList(c.in)), name(c.underAnswer)) << block;
    }
    EXPECT_EQ(ResultRules::questionHint(true), QStringLiteral("Or type your own answer above."));
    EXPECT_EQ(ResultRules::questionHint(false), QStringLiteral("Type your answer above and press Return."));
}

TEST(RunningWidgets, SegmentWidthAndMessage)
{
    // 128 is 32 percent of 400, but the same share of 100 would be only 32. The expected 48 shows
    // that a narrow track gets a proportionally wider segment, so it stays visible.
    EXPECT_DOUBLE_EQ(RunningWidgets::progressSegmentWidth(100), 48);
    EXPECT_DOUBLE_EQ(RunningWidgets::progressSegmentWidth(400), 128);
    // The fallback for an empty status ends in three separate full stops, unlike the single
    // ellipsis character in the footer's "Working…". The comparison is exact, so the two are not
    // interchangeable.
    EXPECT_EQ(RunningWidgets::runningMessage(QString()), QStringLiteral("Working..."));
    EXPECT_EQ(RunningWidgets::runningMessage(QStringLiteral("Thinking…")), QStringLiteral("Thinking…"));
}

TEST(AttachmentChip, KindFollowsTheLowerCasedExtension)
{
    struct Case {
        const char *name;
        const char *symbol;
        const char *tint;
        const char *note;
    };
    // The extension is matched without regard to case and shown in capitals in the note. An
    // unknown one such as "zip" gets the general symbol but still names its type. Without an
    // extension the note is just "Attached", and the dot in "dir.d/README" belongs to the folder,
    // so it must not be taken for one.
    const Case cases[] = {
        {"Report.PDF", "doc.richtext.fill", "red", "PDF · used in your requests"},
        {"notes.rtf", "doc.text.fill", "violet", "RTF · used in your requests"},
        {"Letter.pages", "doc.text.fill", "violet", "PAGES · used in your requests"},
        {"a.docx", "doc.text.fill", "blue", "DOCX · used in your requests"},
        {"old.doc", "doc.text.fill", "blue", "DOC · used in your requests"},
        {"IMG_0001.HEIC", "photo.fill", "teal", "HEIC · used in your requests"},
        {"photo.jpg", "photo.fill", "teal", "JPG · used in your requests"},
        {"scan.tiff", "photo.fill", "teal", "TIFF · used in your requests"},
        {"archive.zip", "doc.fill", "violet", "ZIP · used in your requests"},
        {"README", "doc.fill", "violet", "Attached"},
        {"dir.d/README", "doc.fill", "violet", "Attached"},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(AttachmentChipTexts::symbol(name), QLatin1String(c.symbol)) << c.name;
        EXPECT_EQ(AttachmentChipTexts::tint(name), QLatin1String(c.tint)) << c.name;
        EXPECT_EQ(AttachmentChipTexts::note(name), QString::fromUtf8(c.note)) << c.name;
    }
    // A fixed locale keeps the grouping in "12,345" the same on every machine; the system's own
    // might group the digits differently.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(AttachmentChipTexts::tooltip(QStringLiteral("cv.pdf"), 12345, english),
              QStringLiteral("cv.pdf — 12,345 characters of text"));
    // A count of zero drops the whole character note instead of showing "0 characters".
    EXPECT_EQ(AttachmentChipTexts::tooltip(QStringLiteral("cv.pdf"), 0, english), QStringLiteral("cv.pdf"));
    EXPECT_EQ(AttachmentChipTexts::removeTooltip(QStringLiteral("cv.pdf")), QStringLiteral("Remove cv.pdf"));
}

TEST(KeyTips, PillsFollowVoiceGesturesAndTelegram)
{
    // Default inputs have voice, gestures and Telegram off. One pill still remains, the clickable
    // offer to turn gestures on, and its tooltip shows that the default trigger is Alt.
    KeyTips::Inputs off;
    const QList<KeyTips::Pill> only = KeyTips::pills(off);
    // Must be an assertion that ends the test, since the lines below index into the list and
    // reading past its end is undefined.
    ASSERT_EQ(only.size(), 1);
    EXPECT_EQ(only[0].text, QStringLiteral("Turn on Gestures"));
    EXPECT_EQ(only[0].tooltip, QStringLiteral("Hold Alt and draw a letter to open an app"));
    EXPECT_TRUE(only[0].clickable);

    const std::pair<Key, const char *> voiceTexts[] = {
        {Key::doubleOption, "Double-tap Alt to talk"}, {Key::rightCommand, "Tap right Super to talk"},
        {Key::rightOption, "Tap right Alt to talk"},   {Key::control, "Tap Ctrl to talk"},
        {Key::function, "Tap Fn to talk"},
    };
    // Gestures stay off here, so the second pill is the offer to turn them on and the voice pill
    // comes before it. The voice pill only informs: it has no tooltip and takes no click.
    for (const auto &[key, text] : voiceTexts) {
        KeyTips::Inputs in;
        in.voiceEnabled = true;
        in.voiceKey = key;
        const QList<KeyTips::Pill> pills = KeyTips::pills(in);
        ASSERT_EQ(pills.size(), 2);
        EXPECT_EQ(pills[0].text, QString::fromUtf8(text));
        EXPECT_TRUE(pills[0].tooltip.isEmpty());
        EXPECT_FALSE(pills[0].clickable);
    }

    // With everything on, the pills stand in a fixed order that the indexes below rely on: voice,
    // gestures, Telegram. Telegram is available but not yet linked, which is what brings up the
    // badge and the smaller trailing padding.
    KeyTips::Inputs all;
    all.voiceEnabled = true;
    all.gesturesEnabled = true;
    all.trigger = KeyTips::GestureTrigger::function;
    all.telegramAvailable = true;
    QList<KeyTips::Pill> pills = KeyTips::pills(all);
    ASSERT_EQ(pills.size(), 3);
    EXPECT_EQ(pills[1].text, QStringLiteral("Draw with Fn"));
    EXPECT_EQ(pills[1].tooltip, QStringLiteral("Hold Fn and draw a letter to open an app"));
    EXPECT_EQ(pills[2].text, QStringLiteral("Control via Telegram"));
    EXPECT_TRUE(pills[2].showsNewBadge);
    EXPECT_EQ(pills[2].trailingPadding, 5);
    EXPECT_EQ(pills[2].tooltip, QStringLiteral("Message Tarnbolt from your phone to use this computer"));

    // Linking removes the badge, widens the padding from 5 to 9 and changes the tooltip from an
    // invitation to opening the chat. The pills are a result computed from the inputs, so they
    // have to be fetched again after the change.
    all.telegramLinked = true;
    all.trigger = KeyTips::GestureTrigger::control;
    pills = KeyTips::pills(all);
    EXPECT_EQ(pills[1].text, QStringLiteral("Draw with Ctrl"));
    EXPECT_FALSE(pills[2].showsNewBadge);
    EXPECT_EQ(pills[2].trailingPadding, 9);
    EXPECT_EQ(pills[2].tooltip, QStringLiteral("Open your Tarnbolt chat in Telegram"));
}

TEST(HideBubbleHint, Texts)
{
    EXPECT_EQ(HideBubbleHint::title(), QStringLiteral("Tarnbolt is still running"));
    EXPECT_EQ(HideBubbleHint::message(),
              QStringLiteral("Click Tarnbolt in the tray any time. Bring the bubble back from its ••• menu."));
}

TEST(GearMenu, EntriesFollowTheirFlags)
{
    // Joins id and text into one string per entry, so a single list comparison checks the ids, the
    // wording and the order together. The divider has no text and therefore appears as "divider=".
    const auto texts = [](const QList<GearMenu::Item> &items) {
        QStringList result;
        for (const GearMenu::Item &item : items)
            result.append(item.id + QLatin1Char('=') + item.text);
        return result;
    };
    EXPECT_EQ(texts(GearMenu::items(false, false, false, false)),
              (QStringList{QStringLiteral("notes=Show Notes"), QStringLiteral("routines=Routines"),
                           QStringLiteral("settings=Settings"), QStringLiteral("divider="),
                           QStringLiteral("bubble=Hide Bubble")}));
    // With the flags set, the first three entries change to their "Hide" wording, and the Telegram
    // entry comes in just before the divider. The bubble entry reads the same in both lists.
    EXPECT_EQ(texts(GearMenu::items(true, true, true, true)),
              (QStringList{QStringLiteral("notes=Hide Notes"), QStringLiteral("routines=Hide Routines"),
                           QStringLiteral("settings=Hide Settings"), QStringLiteral("telegram=Control from Telegram…"),
                           QStringLiteral("divider="), QStringLiteral("bubble=Hide Bubble")}));
}

TEST(ShortcutForm, TrimsSpacesAndTabsButKeepsLineBreaks)
{
    // Unlike QString::trimmed, which also strips line breaks, this removes only spaces and tabs at
    // the ends, including the no-break space U+00A0 and the em space U+2003. Spaces between words
    // are kept. A text of nothing but spaces becomes empty, and QString's comparison treats null
    // and empty as equal.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("  Tidy \t"), QStringLiteral("Tidy")},
        {QStringLiteral("\u00A0Tidy\u2003"), QStringLiteral("Tidy")},
        {QStringLiteral("\nTidy\n"), QStringLiteral("\nTidy\n")},
        {QStringLiteral(" \t "), QString()},
        {QStringLiteral("a b"), QStringLiteral("a b")},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(QuickActionsSectionPresenter::trimmedSpaces(in), out) << in.toStdString();
}

} // namespace
