// The command bar's presenters on a real model: the command window, the
// prompt panel, the quick-actions section and the all-shortcuts drawer.
// Requests go to the stand-in backend.

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/backend/ErrorReports.h"
#include "tarnbolt/command/CommandWindowPresenter.h"
#include "tarnbolt/command/PromptPresenter.h"
#include "tarnbolt/command/QuickActionsPresenters.h"

#include "platform/broadcasts/Broadcasts.h"
#include "support/StandinFixture.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::standin;
using namespace std::chrono_literals;
using tarnbolt::platform::Broadcasts;

namespace {

// Builds the agent's closing reply. The model turns the summary into its status, so
// finished("Listed") ends as "Done — Listed".
Json finished(const char *summary)
{
    return Json{{"sessionId", "s1"}, {"step", {{"type", "final"}, {"name", "finish"}, {"args", {{"summary", summary}}}}}};
}

QStringList labelsOf(const QVariantList &items)
{
    QStringList labels;
    // A row without a label gives an empty string instead of being skipped, so it shows up in a
    // list comparison.
    for (const QVariant &item : items)
        labels.append(item.toMap().value(QStringLiteral("label")).toString());
    return labels;
}

class CommandBarTest : public ::testing::Test, protected test::StandinServices {
protected:
    // A status such as "Done — …" would open the result area and shorten the suggestions, so each
    // test begins from a neutral one.
    CommandBarTest() { model.setStatus(QStringLiteral("Ready")); }

    // Answers the next request with a finished step and waits for its end.
    void expectRequest(const char *summary)
    {
        // Only queues the reply, so it has to be called before the request is submitted; waiting
        // is left to waitForIdle(). The kind "start" matches a new request, while an answer to a
        // question arrives as "reply".
        server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(finished(summary))));
    }
    // Returns at once if no request is running, so the model must already be working when this is
    // called. A failure ends only this helper, not the test.
    void waitForIdle()
    {
        ASSERT_TRUE(test::waitUntil([&] { return !model.isWorking(); })) << "the request did not end";
    }

    TarnboltModel model;
};

// --- Command window -------------------------------------------------------

TEST_F(CommandBarTest, SuggestionsShrinkBesideAResultAndTheHighlightStaysOnTheList)
{
    CommandWindowPresenter window(model);
    EXPECT_FALSE(window.showsResult());
    EXPECT_EQ(labelsOf(window.actionItems()),
              (QStringList{"Organize Messy Desktop", "Set Up Jitsi Meeting", "Why Is My Computer Slow?", "Fill Job Form",
                           "Battery Health", "Clean My Computer"}));
    model.hideBuiltinShortcut(QStringLiteral("Fill Job Form"));
    // Hiding a built-in shortcut affects the quick-actions section and the drawer, but not the
    // command window.
    EXPECT_EQ(window.actions().size(), 6) << "hidden actions are still offered here";

    // The highlight does not wrap around: moving up from the first row stays at 0, and eight moves
    // down over six rows stop at 5.
    window.moveUp();
    EXPECT_EQ(window.selectedIndex(), 0);
    for (int i = 0; i < 8; ++i)
        window.moveDown();
    EXPECT_EQ(window.selectedIndex(), 5);

    // Each of the three conditions brings the result area and cuts the list.
    for (const auto &show : std::vector<std::function<void()>>{
             [&] { model.setStatus(QStringLiteral("Done — Moved 3 files")); },
             [&] { model.setCommandOutput(QStringLiteral("out")); },
         }) {
        // Both the status and the output have to be reset, since either one alone keeps the result
        // area open. With six rows back, the highlight can return to the bottom before the next
        // cut.
        model.setStatus(QStringLiteral("Ready"));
        model.setCommandOutput(QString());
        for (int i = 0; i < 8; ++i)
            window.moveDown();
        EXPECT_EQ(window.selectedIndex(), 5);
        show();
        EXPECT_TRUE(window.showsResult());
        EXPECT_EQ(window.actions().size(), 3);
        // The highlight was on row 5; with three rows left it is pulled back to 2 so that it never
        // points past the list.
        EXPECT_EQ(window.selectedIndex(), 2) << "the highlight moves onto the last row that is left";
        EXPECT_EQ(labelsOf(window.actionItems()).value(2), QStringLiteral("Why Is My Computer Slow?"));
    }

    window.hoverRow(1);
    EXPECT_EQ(window.selectedIndex(), 1);
    // Three rows are left, so index 7 is out of range and is ignored instead of being clamped.
    window.hoverRow(7);
    EXPECT_EQ(window.selectedIndex(), 1);

    QSignalSpy focus(&window, &CommandWindowPresenter::focusRequested);
    // Showing the window resets the highlight at once but asks for the focus 50 ms later, which
    // the steps of 49 and 1 ms pin down exactly.
    window.shown();
    EXPECT_EQ(window.selectedIndex(), 0);
    fakeClock().advance(49ms);
    EXPECT_EQ(focus.size(), 0);
    fakeClock().advance(1ms);
    EXPECT_EQ(focus.size(), 1);
}

TEST_F(CommandBarTest, TheSuggestionRowsAreAnnouncedOnlyWhenTheyChange)
{
    // The view rebuilds its rows at each announcement; a row rebuilt under
    // the pointer would lose the click it was receiving.
    CommandWindowPresenter window(model);
    QSignalSpy announced(&window, &CommandWindowPresenter::actionsChanged);
    // Hovering goes to row 3 and moving down to row 4. Neither the highlight, the typed text nor
    // the appearance alters the rows, so none of them may announce.
    window.hoverRow(3);
    window.moveDown();
    model.setPrompt(QStringLiteral("typing"));
    model.setAppearanceRawValue(QStringLiteral("light"));
    EXPECT_EQ(announced.size(), 0);
    EXPECT_EQ(window.selectedIndex(), 4);
    // The result area opens and the list goes from six rows to three, a real change that is
    // announced once.
    model.setStatus(QStringLiteral("Done — Moved 3 files"));
    EXPECT_EQ(announced.size(), 1);
    EXPECT_EQ(window.actionItems().size(), 3);
}

TEST_F(CommandBarTest, ReturnRunsTheTextOrElseTheHighlightedSuggestion)
{
    CommandWindowPresenter window(model);
    QSignalSpy handOff(&window, &CommandWindowPresenter::handOffRequested);

    // Blank field: the highlighted suggestion's prompt runs, the run button stays off.
    model.setPrompt(QStringLiteral("  \n"));
    // Whitespace counts as blank for the run button, yet submitCurrent() still has the highlighted
    // row to fall back on.
    EXPECT_FALSE(window.runEnabled());
    expectRequest("Organized");
    window.submitCurrent();
    // Nothing has moved the highlight, so row 0, the first pinned action, is the one that runs.
    const QString organize = TarnboltQuickActions::pinnedForCommandWindow().first().prompt;
    EXPECT_EQ(model.prompt(), organize);
    EXPECT_TRUE(model.isWorking());
    // These are read straight after the submit: the model is working before the call returns, and
    // the window locks the field and shows the pulse for that time.
    EXPECT_FALSE(window.promptEditable());
    EXPECT_TRUE(window.showsPulse());
    EXPECT_EQ(window.mainBlockName(), QStringLiteral("running"));
    waitForIdle();
    EXPECT_EQ(model.lastRequest(), organize);
    // A suggestion that runs as a prompt stays in this window; only the direct action below asks
    // for a hand-off.
    EXPECT_EQ(handOff.size(), 0);

    // Text in the field wins over the highlight.
    window.hoverRow(1);
    model.setPrompt(QStringLiteral("list my files"));
    EXPECT_TRUE(window.runEnabled());
    expectRequest("Listed");
    window.submitCurrent();
    waitForIdle();
    EXPECT_EQ(model.lastRequest(), QStringLiteral("list my files"));
    EXPECT_EQ(model.status(), QStringLiteral("Done — Listed"));

    // A direct action runs on the model and hands over to the prompt panel.
    model.setStatus(QStringLiteral("Ready"));
    // Clearing the output as well as the status closes the result area. Otherwise only three rows
    // would be offered and index 5 would not exist.
    model.setCommandOutput(QString());
    model.setPrompt(QString());
    ASSERT_EQ(window.actions().size(), 6);
    window.runAction(5); // Clean My Mac
    EXPECT_EQ(handOff.size(), 1);
    // A direct action does not pass through the composer, so the prompt stays empty, and no server
    // step is queued for it.
    EXPECT_EQ(model.prompt(), QString());
    waitForIdle();
}

TEST_F(CommandBarTest, ResultAreaShowsTitleRowsCopyAndTheExactUndoCommand)
{
    CommandWindowPresenter window(model);
    QStringList clipboard;
    // Collects the copied texts in a list, so the test neither reads nor changes the real
    // clipboard.
    window.writeClipboard = [&](const QString &text) { clipboard.append(text); };

    // The one status string feeds several parts: the text before the dash gives the label, and the
    // text after it gives both the title and the only summary row.
    model.setStatus(QStringLiteral("Done — Moved 3 files"));
    EXPECT_EQ(window.statusLabel(), QStringLiteral("Done"));
    EXPECT_EQ(window.statusPillText(), QStringLiteral("DONE"));
    EXPECT_EQ(window.statusColor(), QStringLiteral("green"));
    EXPECT_TRUE(window.titleVisible());
    EXPECT_EQ(window.resultTitle(), QStringLiteral("Moved 3 files"));
    EXPECT_EQ(window.mainBlockName(), QStringLiteral("summaryRows"));
    EXPECT_EQ(window.summaryRows(), QStringList{QStringLiteral("Moved 3 files")});
    EXPECT_FALSE(window.detailsButtonVisible());
    EXPECT_FALSE(window.copyVisible());

    // A result summary takes the place of the title and the rows; the window then shows it as an
    // answer.
    model.setResultSummary(QStringLiteral("Moved 3 files to Archive"));
    EXPECT_FALSE(window.titleVisible());
    EXPECT_EQ(window.mainBlockName(), QStringLiteral("answer"));
    EXPECT_EQ(window.answerText(), QStringLiteral("Moved 3 files to Archive"));

    // Undo shows only with the command it runs, and names it.
    model.setIsUndoAvailable(true);
    // The flag alone is not enough: with no steps there is no command to name, so the button stays
    // hidden.
    EXPECT_FALSE(window.undoVisible());
    model.setUndoSteps({QStringLiteral("mv ~/Archive/b ~/Desktop/b"), QStringLiteral("mv ~/Archive/a ~/Desktop/a")});
    EXPECT_TRUE(window.undoVisible());
    // The steps are joined with " ; " in the order they were given. The tooltip repeats the same
    // string, so the user sees exactly what will run.
    EXPECT_EQ(window.undoCommand(), QStringLiteral("mv ~/Archive/b ~/Desktop/b ; mv ~/Archive/a ~/Desktop/a"));
    EXPECT_EQ(window.undoTooltip(),
              QStringLiteral("Undo last action\nRuns: mv ~/Archive/b ~/Desktop/b ; mv ~/Archive/a ~/Desktop/a"));

    // Details and Copy.
    model.setCommandOutput(QStringLiteral("moved a\n\nmoved b\n"));
    EXPECT_TRUE(window.detailsButtonVisible());
    EXPECT_EQ(window.detailsButtonText(), QStringLiteral("Details"));
    // The lines stay empty until the details are opened, even though the button is already
    // offered.
    EXPECT_TRUE(window.detailLines().isEmpty());
    window.toggleDetails();
    EXPECT_EQ(window.detailsButtonText(), QStringLiteral("Hide"));
    EXPECT_EQ(window.detailsButtonSymbol(), QStringLiteral("chevron.up"));
    EXPECT_EQ(window.detailLines(), (QStringList{QStringLiteral("moved a"), QStringLiteral("moved b")}));
    // The copied text is the summary, a blank line and the output, whether or not the details are
    // open.
    EXPECT_EQ(window.copyText(), QStringLiteral("Moved 3 files to Archive\n\nmoved a\n\nmoved b"));

    window.copy();
    EXPECT_EQ(clipboard, QStringList{window.copyText()});
    EXPECT_EQ(window.copyButtonText(), QStringLiteral("Copied"));
    fakeClock().advance(1000ms);
    window.copy(); // a second press does not push the reset back
    // This is 1300 ms after the first press but only 300 ms after the second, so the confirmation
    // is timed from the first one.
    fakeClock().advance(300ms);
    EXPECT_FALSE(window.copied());
    EXPECT_EQ(window.copyButtonText(), QStringLiteral("Copy"));
    // Waits long enough to show that the second press left nothing behind that would change the
    // state later.
    fakeClock().advance(1000ms);
    EXPECT_FALSE(window.copied());

    // New output closes the details and clears the confirmation.
    window.copy();
    model.setCommandOutput(QStringLiteral("other"));
    EXPECT_FALSE(window.showDetails());
    EXPECT_FALSE(window.copied());

    // A start of a request does the same.
    window.toggleDetails();
    model.setIsWorking(true);
    EXPECT_FALSE(window.showDetails());
    // Nothing can be copied during a request. The label still reads "Done" because it comes from
    // the status text, which setIsWorking() leaves alone.
    EXPECT_EQ(window.copyText(), QString());
    EXPECT_EQ(window.statusLabel(), QStringLiteral("Done"));
    model.setIsWorking(false);
}

TEST_F(CommandBarTest, FailuresQuestionsAndAnswerPicks)
{
    CommandWindowPresenter window(model);
    // The part after "Failed: " becomes the summary row. The title is a fixed sentence, unlike for
    // a finished task, where it is taken from the status.
    model.setStatus(QStringLiteral("Failed: The operation timed out"));
    EXPECT_EQ(window.statusLabel(), QStringLiteral("Failed"));
    EXPECT_EQ(window.resultTitle(), QStringLiteral("Tarnbolt could not finish the task"));
    EXPECT_EQ(window.summaryRows(), QStringList{QStringLiteral("The operation timed out")});
    EXPECT_EQ(window.errorSuggestionText(), QStringLiteral("Check your connection, then retry."));

    // An answer picked with no question waiting changes nothing.
    window.pickAnswer(QStringLiteral("A"));
    EXPECT_EQ(model.prompt(), QString());

    // The test sets up a waiting question from three parts: the status, the session to reply to,
    // and the summary that carries the question's text.
    model.setStatus(QStringLiteral("Needs your answer"));
    model.setPendingAgentSession(QStringLiteral("s9"));
    model.setResultSummary(QStringLiteral("Which folder?"));
    EXPECT_EQ(window.mainBlockName(), QStringLiteral("question"));
    EXPECT_EQ(window.questionHint(), QStringLiteral("Type your answer above and press Return."));
    // Offering options only rewords the hint, since a typed answer remains possible.
    model.setAnswerOptions({QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_EQ(window.questionHint(), QStringLiteral("Or type your own answer above."));
    // The connection advice belonged to the failure and has to vanish with that status.
    EXPECT_EQ(window.errorSuggestionText(), QString());

    // The step matches "reply" because the answer continues the pending session instead of
    // starting a new request.
    server.addStep(Step::on("/v1/agent").kind("reply").answer(Reply::json(finished("Sorted"))));
    window.pickAnswer(QStringLiteral("B"));
    EXPECT_EQ(model.prompt(), QStringLiteral("B"));
    waitForIdle();
    EXPECT_EQ(model.status(), QStringLiteral("Done — Sorted"));

    model.setScreenTextOffer(QStringLiteral("Notes"));
    EXPECT_EQ(window.screenTextOffer(), QStringLiteral("Notes"));
    window.dismissScreenText();
    // The offer is optional in the model, and dismissing it removes the value instead of leaving
    // an empty string.
    EXPECT_FALSE(model.screenTextOffer().has_value());
}

// --- Prompt panel ---------------------------------------------------------

// The service's short line is the result; the model server's own text (an
// HTML page, lines that would read as facts or paths) is only under Details.
TEST_F(CommandBarTest, AServersRawErrorTextIsOnlyUnderDetails)
{
    CommandWindowPresenter window(model);
    // The "error:" line and "/usr" are bait: treated as an answer, they could be shown as a fact
    // and as a found file.
    const QString raw = QStringLiteral("<html>\nerror: upstream timed out\n/usr\n</html>");
    const QString line = QStringLiteral("The model server answered with an error (400).");
    // The reply is a real HTTP 400 that carries the short line and the raw text in separate
    // fields, so the model can keep them apart.
    server.addStep(Step::on("/v1/agent").answer(
        Reply::json(Json{{"error", Json{{"message", json::from(line)}, {"details", json::from(raw)}}}}, 400)));
    model.setPrompt(QStringLiteral("what is on my desktop"));
    model.submitComposer();
    waitForIdle();

    EXPECT_EQ(model.status(), QStringLiteral("Failed: ") + line);
    EXPECT_EQ(window.mainBlockName(), QStringLiteral("answer"));
    EXPECT_EQ(window.answerText(), line);
    // Both checks fail if the raw text is ever searched for facts or paths along with the answer.
    EXPECT_FALSE(window.showsAnswerFacts());
    EXPECT_FALSE(window.showsFoundFiles());
    EXPECT_TRUE(window.detailsButtonVisible());
    window.toggleDetails();
    // The raw text has no empty lines, so splitting it gives exactly the detail lines, in the same
    // order.
    EXPECT_EQ(window.detailLines(), raw.split(u'\n'));

    // The next request starts without them.
    server.addStep(Step::on("/v1/agent").answer(Reply::json(finished("Sorted"))));
    model.setPrompt(QStringLiteral("sort it"));
    model.submitComposer();
    waitForIdle();
    // Details left over from the failure would otherwise appear under the next, successful result.
    EXPECT_TRUE(model.failureDetails().isEmpty());
    EXPECT_FALSE(window.detailsButtonVisible());
}

TEST_F(CommandBarTest, ThePlaceholderTurnsEveryThreePointTwoSecondsWhileTheFieldIsEmpty)
{
    PromptPresenter prompt(model);
    QSignalSpy focus(&prompt, &PromptPresenter::focusRequested);
    EXPECT_EQ(prompt.placeholderText(), QStringLiteral("What would you like to do?"));
    prompt.panelShown();
    // The focus is requested within the first 150 ms. Adding 3050 ms makes exactly 3200 ms since
    // the panel was shown, so the rotation is timed from there and not from the focus.
    fakeClock().advance(150ms);
    EXPECT_EQ(focus.size(), 1);
    fakeClock().advance(3050ms);
    EXPECT_EQ(prompt.placeholderIndex(), 1);
    EXPECT_EQ(prompt.placeholderText(), QStringLiteral("Clean up my desktop into smart folders"));

    // Typing freezes the rotation; emptying the field resumes it from there.
    model.setPrompt(QStringLiteral(" "));
    EXPECT_FALSE(prompt.placeholderVisible());
    fakeClock().advance(3200ms * 3);
    EXPECT_EQ(prompt.placeholderIndex(), 1);
    model.setPrompt(QString());
    // Six turns from index 1 pass 2, 3, 4, 5 and 6 and end at 0, which proves that there are seven
    // examples.
    fakeClock().advance(3200ms * 6);
    EXPECT_EQ(prompt.placeholderIndex(), 0) << "wraps from the seventh example to the first";

    // A hidden panel does not turn its placeholder; showing it again resumes from the index it
    // had.
    prompt.panelHidden();
    fakeClock().advance(3200ms * 2);
    EXPECT_EQ(prompt.placeholderIndex(), 0);
    prompt.panelShown();
    fakeClock().advance(3200ms);
    EXPECT_EQ(prompt.placeholderIndex(), 1);
}

TEST_F(CommandBarTest, ReturnInTheComposerSubmitsOnlyARealRequest)
{
    PromptPresenter prompt(model);
    const int shift = Qt::ShiftModifier;
    const int alt = Qt::AltModifier;
    const int meta = Qt::MetaModifier;

    model.setPrompt(QStringLiteral("tidy my desktop"));
    // False hands the key back to the field, which then inserts the line break. True means the
    // presenter has dealt with it.
    EXPECT_FALSE(prompt.keyPressed(Qt::Key_Return, shift, false)) << "the field breaks the line";
    EXPECT_FALSE(prompt.keyPressed(Qt::Key_Return, alt, false));
    EXPECT_FALSE(model.isWorking());

    model.setPrompt(QStringLiteral(" \n "));
    // The key is still consumed for a blank text, since passing it on would add yet another empty
    // line.
    EXPECT_TRUE(prompt.keyPressed(Qt::Key_Return, 0, false)) << "consumed, without effect";
    EXPECT_FALSE(model.isWorking());
    EXPECT_TRUE(prompt.runDisabled());
    // The text is only whitespace, so the panel treats it as empty and keeps offering the example.
    EXPECT_TRUE(prompt.showTryIt());
    EXPECT_FALSE(prompt.glowRunVisible());

    model.setPrompt(QStringLiteral("tidy my desktop"));
    EXPECT_EQ(prompt.runTitle(), QStringLiteral("Run"));
    EXPECT_FALSE(prompt.showTryIt());
    expectRequest("Tidied");
    // Return with Meta submits just as plain Return does; only Shift and Alt leave the key to the
    // field.
    EXPECT_TRUE(prompt.keyPressed(Qt::Key_Return, meta, false));
    EXPECT_TRUE(model.isWorking());
    EXPECT_EQ(prompt.statusText(), QStringLiteral("Working…"));
    EXPECT_EQ(prompt.statusDotColor(), QStringLiteral("orange"));
    EXPECT_TRUE(prompt.runDisabled());
    EXPECT_TRUE(prompt.runWorking());
    waitForIdle();
    EXPECT_EQ(model.lastRequest(), QStringLiteral("tidy my desktop"));
    // The composer shows only the short form, without the summary that the model's full status
    // carries.
    EXPECT_EQ(prompt.statusText(), QStringLiteral("Done"));
    EXPECT_TRUE(prompt.glowStatusVisible());
}

TEST_F(CommandBarTest, TheRunButtonPostsTheRunBroadcastOnlyWhenEnabled)
{
    PromptPresenter prompt(model);
    // The broadcasts are shared by the whole process, so the spy sees posts from any presenter and
    // not just this one.
    QSignalSpy runs(&Broadcasts::shared(), &Broadcasts::tarnboltRunPrompt);
    // The button is off for two separate reasons, an empty prompt and a running request. Each is
    // tried alone, and neither may post.
    prompt.runClicked();
    EXPECT_EQ(runs.size(), 0);
    model.setPrompt(QStringLiteral("go"));
    model.setIsWorking(true);
    prompt.runClicked();
    EXPECT_EQ(runs.size(), 0);
    model.setIsWorking(false);
    expectRequest("Went"); // the model answers the broadcast by submitting
    prompt.runClicked();
    // The broadcast itself goes out during the click, so it can be counted without waiting.
    EXPECT_EQ(runs.size(), 1);
    // The model answers from the event loop.
    EXPECT_TRUE(test::waitUntil([&] { return model.lastRequest() == QLatin1String("go"); }));
    waitForIdle();

    prompt.fillExample();
    EXPECT_TRUE(PromptRules::samplePrompts().contains(model.prompt()));
}

TEST_F(CommandBarTest, DroppedFilesAreAddedOnceAndChangeThePlaceholder)
{
    PromptPresenter prompt(model);
    QSignalSpy layout(&Broadcasts::shared(), &Broadcasts::tarnboltPromptLayoutChanged);
    QSignalSpy focus(&prompt, &PromptPresenter::focusRequested);
    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"));
    const QUrl b = QUrl::fromLocalFile(QStringLiteral("/tmp/b.png"));
    const QUrl c = QUrl::fromLocalFile(QStringLiteral("/tmp/c.txt"));

    // An empty drop is refused, while a drop of known files is accepted even though it adds
    // nothing.
    EXPECT_FALSE(prompt.dropFiles({}));
    EXPECT_TRUE(prompt.dropFiles({a}));
    EXPECT_EQ(prompt.placeholderText(), QStringLiteral("What should I do with this?"));
    EXPECT_EQ(layout.size(), 1);
    EXPECT_EQ(focus.size(), 1);
    EXPECT_TRUE(prompt.dropFiles({a}));
    EXPECT_EQ(layout.size(), 1) << "a file already selected changes nothing";
    // Dropping b, a and c onto a appends only b and c, each in turn, so the order becomes a, b, c
    // and the placeholder counts three items.
    EXPECT_TRUE(prompt.dropFiles({b, a, c}));
    EXPECT_EQ(model.selectedFiles(), (QList<QUrl>{a, b, c}));
    EXPECT_EQ(prompt.placeholderText(), QStringLiteral("What should I do with these 3 items?"));
    EXPECT_TRUE(prompt.selectedFilesVisible());
    EXPECT_FALSE(prompt.selectedFilesTitle().isEmpty());
    EXPECT_TRUE(prompt.fileSuggestionsVisible());
    EXPECT_FALSE(prompt.fileSuggestionItems().isEmpty());
    EXPECT_FALSE(prompt.showTryIt());

    // The suggestions are a way to fill an empty prompt, so any text hides them while the files
    // stay selected.
    model.setPrompt(QStringLiteral("x"));
    EXPECT_FALSE(prompt.fileSuggestionsVisible());
    model.setPrompt(QString());

    // The earlier drops have already moved both counters, so the removal is measured against their
    // current values.
    const int layoutsBefore = static_cast<int>(layout.size());
    const int focusBefore = static_cast<int>(focus.size());
    prompt.removeSelectedFiles();
    EXPECT_TRUE(model.selectedFiles().isEmpty());
    EXPECT_EQ(layout.size(), layoutsBefore + 1);
    EXPECT_EQ(focus.size(), focusBefore) << "removing the files leaves the focus alone";

    // A suggestion runs at once, but never while a request runs.
    prompt.dropFiles({a});
    // Read before the pick, since the suggestion has to be compared with the request after the
    // model has taken it.
    const QString suggested = prompt.fileSuggestionItems()[0].toMap().value(QStringLiteral("prompt")).toString();
    model.setIsWorking(true);
    prompt.pickSuggestion(0);
    // While a request runs the pick is dropped altogether; it does not wait in the prompt for
    // later.
    EXPECT_EQ(model.prompt(), QString());
    model.setIsWorking(false);
    expectRequest("Handled");
    prompt.pickSuggestion(0);
    // The text is recorded as soon as the suggestion is picked, so this holds before the request
    // ends.
    EXPECT_EQ(model.lastRequest(), suggested);
    waitForIdle();
}

TEST_F(CommandBarTest, HeaderButtonsSchemeAndAttachment)
{
    PromptPresenter prompt(model);
    model.setBubbleStyle(QStringLiteral("glow"));
    model.setAppearance(AppAppearance::light);
    // The appearance was set to light just before, so the style overrides it; with the other style
    // the same setting gives a light scheme.
    EXPECT_TRUE(prompt.darkScheme()) << "the glow layout is always dark";
    model.setBubbleStyle(QStringLiteral("black"));
    EXPECT_FALSE(prompt.darkScheme());
    EXPECT_EQ(prompt.appearanceSymbol(), QStringLiteral("moon.fill"));
    EXPECT_EQ(prompt.appearanceTooltip(), QStringLiteral("Switch to dark mode"));
    model.setAppearance(AppAppearance::system);
    // The desktop's own scheme counts only while the appearance is set to system.
    prompt.setSystemDark(true);
    EXPECT_TRUE(prompt.darkScheme());
    // The toggle starts from the scheme that is visible. System on a dark desktop looks dark, so
    // it becomes an explicit light.
    prompt.toggleAppearance();
    EXPECT_EQ(model.appearance(), AppAppearance::light);

    // Settings close the drawers; Close and Hide leave results and settings.
    model.setShowShortcutDrawer(true);
    prompt.toggleSettings();
    EXPECT_FALSE(model.showShortcutDrawer());
    EXPECT_TRUE(model.showSettings());
    EXPECT_EQ(prompt.settingsSymbol(), QStringLiteral("checkmark"));
    EXPECT_EQ(prompt.settingsTooltip(), QStringLiteral("Done"));
    // The settings are still open from the step above, so closing the panel now has a drawer,
    // results and settings to tell apart.
    model.setShowResults(true);
    model.setShowRoutinesDrawer(true);
    EXPECT_TRUE(prompt.sidePanelVisible());
    QSignalSpy close(&prompt, &PromptPresenter::closeRequested);
    prompt.closePanel();
    EXPECT_EQ(close.size(), 1);
    EXPECT_FALSE(model.showRoutinesDrawer());
    EXPECT_TRUE(model.showResults());
    EXPECT_TRUE(model.showSettings());

    // The collapse toggle is kept in the settings.
    EXPECT_EQ(prompt.shortcutsToggleTooltip(), QStringLiteral("Hide shortcuts"));
    prompt.toggleShortcutsCollapsed();
    EXPECT_EQ(settings->boolValue(PromptPresenter::kShortcutsCollapsedKey), true);
    EXPECT_EQ(prompt.shortcutsToggleSymbol(), QStringLiteral("chevron.down"));
    EXPECT_FALSE(prompt.quickActionsVisible());
    // A new presenter on the same model begins collapsed, so the choice is read back from the
    // settings and not kept in the first one.
    EXPECT_EQ(PromptPresenter(model).shortcutsCollapsed(), true);

    // Voice input hides the quick actions and the footer.
    VoiceState listening;
    listening.phase = VoiceState::Phase::listening;
    // At level 1 the two layouts scale their icon differently, by 1.3 and by 1.2.
    listening.level = 1;
    prompt.setVoice(listening);
    EXPECT_FALSE(prompt.footerVisible());
    EXPECT_EQ(prompt.requestIcon(), QStringLiteral("mic.fill"));
    EXPECT_DOUBLE_EQ(prompt.voiceIconScale(), 1.3);
    EXPECT_DOUBLE_EQ(prompt.glowVoiceIconScale(), 1.2);
    EXPECT_EQ(prompt.placeholderText(), QStringLiteral("Listening… say what you need"));

    // The attached document.
    model.setProfileDocumentName(QStringLiteral("cv.pdf"));
    // The document has a name and a text, and removing the attachment has to clear both so that no
    // request uses it any more.
    model.profileDocumentText = QStringLiteral("abc");
    EXPECT_TRUE(prompt.attachmentVisible());
    EXPECT_EQ(prompt.attachmentNote(), QStringLiteral("PDF · used in your requests"));
    EXPECT_EQ(prompt.attachTooltip(), QStringLiteral("Replace the attached document"));
    // Puts the key in place so that its absence after the removal shows that the stored name was
    // deleted too.
    settings->setValue(TarnboltModel::kProfileDocNameKey, QStringLiteral("cv.pdf"));
    prompt.removeAttachment();
    EXPECT_FALSE(prompt.attachmentVisible());
    EXPECT_FALSE(model.profileDocumentText.has_value());
    EXPECT_FALSE(settings->contains(TarnboltModel::kProfileDocNameKey));
}

TEST_F(CommandBarTest, GearMenuOpensRoutinesAndSettings)
{
    PromptPresenter prompt(model);
    // With Telegram unavailable its entry is left out of the menu, not merely disabled.
    prompt.setTelegramAvailable(false);
    QStringList ids;
    for (const GearMenu::Item &item : prompt.gearMenu())
        ids.append(item.id);
    EXPECT_FALSE(ids.contains(QStringLiteral("telegram")));

    model.setShowResults(true);
    model.setShowSettings(true);
    // Results and settings are both open beforehand, so opening the routines has to close each of
    // them.
    prompt.gearMenuTriggered(QStringLiteral("routines"));
    EXPECT_TRUE(model.showRoutinesDrawer());
    EXPECT_FALSE(model.showResults());
    EXPECT_FALSE(model.showSettings());
    // The entry's text follows the drawer's state, and triggering the same id again closes it.
    EXPECT_EQ(prompt.gearMenu()[1].text, QStringLiteral("Hide Routines"));
    prompt.gearMenuTriggered(QStringLiteral("routines"));
    EXPECT_FALSE(model.showRoutinesDrawer());

    prompt.gearMenuTriggered(QStringLiteral("settings"));
    EXPECT_TRUE(model.showSettings());
    QSignalSpy hide(&prompt, &PromptPresenter::hideBubbleRequested);
    // An open drawer must not be left behind when the bubble is hidden.
    model.setShowShortcutDrawer(true);
    prompt.gearMenuTriggered(QStringLiteral("bubble"));
    EXPECT_EQ(hide.size(), 1);
    EXPECT_FALSE(model.showShortcutDrawer());
}

// --- Quick-actions section and drawer -------------------------------------

TEST_F(CommandBarTest, SavingTheFormTrimsTheStoredShortcut)
{
    QuickActionsSectionPresenter section(model, false);
    section.toggleManageMode();
    ASSERT_TRUE(section.manageMode());
    // The form's own emoji is empty at this point; the clapperboard is the fallback that is shown
    // and later stored.
    EXPECT_EQ(section.shownEmoji(), QStringLiteral("🎬"));
    EXPECT_EQ(section.formTitle(), QStringLiteral("New shortcut"));
    EXPECT_EQ(section.saveButtonText(), QStringLiteral("Add Shortcut"));

    // For a rejected input the three stored fields are left empty and are never compared.
    struct Case {
        QString emoji, label, prompt;
        bool stored;
        QString storedEmoji, storedLabel, storedPrompt;
    };
    // A blank emoji falls back to the default, while a blank label or prompt is refused. Only the
    // ends are trimmed, so the line break inside "tidy up\nthe desk" has to survive.
    const Case cases[] = {
        {QStringLiteral(" \t "), QStringLiteral("  Tidy  "), QStringLiteral("\n  tidy up\nthe desk \n"), true,
         QStringLiteral("🎬"), QStringLiteral("Tidy"), QStringLiteral("tidy up\nthe desk")},
        {QStringLiteral(" ⭐ "), QStringLiteral("Star"), QStringLiteral("star it"), true, QStringLiteral("⭐"),
         QStringLiteral("Star"), QStringLiteral("star it")},
        {QStringLiteral("⭐"), QStringLiteral("Named"), QStringLiteral(" \n "), false, {}, {}, {}},
        {QStringLiteral("⭐"), QStringLiteral(" \t"), QStringLiteral("prompt"), false, {}, {}, {}},
    };
    qsizetype expectedCount = 0;
    for (const Case &c : cases) {
        section.setFormEmoji(c.emoji);
        section.setFormLabel(c.label);
        section.setFormPrompt(c.prompt);
        section.saveForm();
        // Saving does not close the form, whether the input was accepted or not, so several
        // shortcuts can be entered in a row.
        EXPECT_TRUE(section.manageMode());
        if (!c.stored) {
            EXPECT_EQ(section.formLabel(), c.label) << "the form keeps its contents";
            // A refused form keeps its text for correction, so the test empties it before the next
            // case.
            section.clearForm();
            continue;
        }
        ++expectedCount;
        EXPECT_EQ(section.formLabel(), QString());
        // Decodes the stored settings instead of asking the model, which shows that the trimmed
        // form is what was saved. The key is dereferenced unchecked, which holds because only
        // accepted cases get here.
        const std::optional<QList<CustomShortcut>> stored =
            CustomShortcut::decodeList(*settings->dataValue(TarnboltModel::kCustomShortcutsKey));
        ASSERT_TRUE(stored.has_value());
        ASSERT_EQ(stored->size(), expectedCount);
        EXPECT_EQ(stored->last().emoji, c.storedEmoji);
        EXPECT_EQ(stored->last().label, c.storedLabel);
        EXPECT_EQ(stored->last().prompt, c.storedPrompt);
    }
    EXPECT_EQ(model.customShortcuts().size(), 2);
}

TEST_F(CommandBarTest, EditingKeepsIdAndPlaceAndDeletingTheEditedRowClearsTheForm)
{
    model.addShortcut(QString(), QStringLiteral("One"), QStringLiteral("one"));
    model.addShortcut(QStringLiteral("⭐"), QStringLiteral("Two"), QStringLiteral("two"));
    model.addShortcut(QStringLiteral("⚡"), QStringLiteral("Three"), QStringLiteral("three"));
    QuickActionsSectionPresenter section(model, true);
    // An empty emoji is accepted by the model and replaced by the default when the row is shown.
    EXPECT_EQ(section.shortcutRows()[0].toMap().value(QStringLiteral("emoji")).toString(), QStringLiteral("🎬"));

    // Saved before the edit, to show that saving changes the entry in place and does not delete it
    // and add a new one.
    const QUuid second = model.customShortcuts()[1].id;
    section.toggleManageMode();
    section.editShortcut(1);
    EXPECT_EQ(section.formTitle(), QStringLiteral("Edit shortcut"));
    EXPECT_EQ(section.saveButtonText(), QStringLiteral("Save Changes"));
    EXPECT_TRUE(section.editing());
    EXPECT_EQ(section.formPrompt(), QStringLiteral("two"));
    section.setFormLabel(QStringLiteral(" Second "));
    section.saveForm();
    ASSERT_EQ(model.customShortcuts().size(), 3);
    EXPECT_EQ(model.customShortcuts()[1].id, second);
    EXPECT_EQ(model.customShortcuts()[1].label, QStringLiteral("Second"));
    EXPECT_FALSE(section.editing());

    // Deleting another row leaves the form; deleting the edited one clears it.
    section.editShortcut(2);
    section.deleteShortcut(0);
    EXPECT_TRUE(section.editing());
    EXPECT_EQ(section.formLabel(), QStringLiteral("Three"));
    section.deleteShortcut(1);
    EXPECT_FALSE(section.editing());
    EXPECT_EQ(section.formLabel(), QString());
    ASSERT_EQ(model.customShortcuts().size(), 1);

    // The edited shortcut vanished meanwhile: the form clears, nothing is stored.
    section.editShortcut(0);
    // Takes the entry away behind the form's back. Saving must not bring it back as a new
    // shortcut.
    model.setCustomShortcuts({});
    section.setFormLabel(QStringLiteral("Gone"));
    section.saveForm();
    EXPECT_TRUE(model.customShortcuts().isEmpty());
    EXPECT_FALSE(section.editing());
}

TEST_F(CommandBarTest, TheDrawerAndARequestCloseTheFormWithoutLosingIt)
{
    QuickActionsSectionPresenter section(model, false);
    section.toggleManageMode();
    section.setFormLabel(QStringLiteral("Draft"));
    EXPECT_EQ(section.createButtonText(), QStringLiteral("Done"));
    EXPECT_EQ(section.createButtonTooltip(), QStringLiteral("Done managing shortcuts"));

    model.setShowResults(true);
    // Opening the drawer closes the results and the form together, but the draft is only put away.
    section.toggleDrawer();
    EXPECT_TRUE(model.showShortcutDrawer());
    EXPECT_FALSE(model.showResults());
    EXPECT_FALSE(section.manageMode());
    EXPECT_EQ(section.formLabel(), QStringLiteral("Draft"));
    EXPECT_EQ(section.drawerButtonSymbol(), QStringLiteral("chevron.right"));
    EXPECT_EQ(section.drawerButtonTooltip(), QStringLiteral("Hide all shortcuts"));

    section.toggleManageMode();
    // Opening the form again brings the draft back, since closing it through the drawer was not
    // the user's decision to finish.
    EXPECT_EQ(section.formLabel(), QStringLiteral("Draft"));
    // A starting request closes both the drawer and the form, and again keeps the draft.
    model.setIsWorking(true);
    EXPECT_FALSE(section.manageMode());
    EXPECT_FALSE(model.showShortcutDrawer());
    EXPECT_EQ(section.formLabel(), QStringLiteral("Draft"));
    model.setIsWorking(false);

    // The first call opens the form and the second is the user pressing Done, the one way of
    // closing it here that discards the draft.
    section.toggleManageMode();
    section.toggleManageMode(); // Done
    EXPECT_EQ(section.formLabel(), QString());
}

TEST_F(CommandBarTest, PinnedChipsSkipHiddenLabelsAndDirectActionsLeaveTheComposer)
{
    QuickActionsSectionPresenter section(model, false);
    QSignalSpy selected(&section, &QuickActionsSectionPresenter::selected);
    // Unlike the command window, this section leaves hidden labels out and closes the gap.
    model.hideBuiltinShortcut(QStringLiteral("Set Up Jitsi Meeting"));
    EXPECT_EQ(labelsOf(section.pinnedItems()),
              (QStringList{"Organize Messy Desktop", "Why Is My Computer Slow?", "Fill Job Form", "Battery Health"}));
    // A tap only fills in the prompt and reports the selection; running it is left to the user.
    section.tapChip(0);
    EXPECT_EQ(model.prompt(), section.pinnedActions()[0].prompt);
    EXPECT_EQ(selected.size(), 1);
    EXPECT_FALSE(model.isWorking());
}

TEST_F(CommandBarTest, TheDrawerListsTheUsersShortcutsFirstWithoutHiddenLabels)
{
    model.addShortcut(QStringLiteral("⭐"), QStringLiteral("Mine"), QStringLiteral("my prompt"));
    // Hiding works by label, so the user's own shortcut disappears along with the built-in one of
    // the same name.
    model.addShortcut(QStringLiteral("⭐"), QStringLiteral("Battery Health"), QStringLiteral("mine too"));
    model.hideBuiltinShortcut(QStringLiteral("Battery Health"));
    ShortcutDrawerPresenter drawer(model);
    const QList<QuickAction> actions = drawer.actions();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions[0].label, QStringLiteral("Mine"));
    EXPECT_EQ(actions[0].symbolName, QStringLiteral("sparkles"));
    QStringList labels;
    for (const QuickAction &action : actions)
        labels.append(action.label);
    EXPECT_EQ(labels.count(QStringLiteral("Battery Health")), 0);
    EXPECT_FALSE(labels.contains(QStringLiteral("What's Taking Space?")));
    EXPECT_FALSE(labels.contains(QStringLiteral("Find Large Files")));
    // One shortcut of the user's and 23 others, less the three labels checked above, make 21.
    EXPECT_EQ(actions.size(), 1 + 23 - 3);

    QSignalSpy selected(&drawer, &ShortcutDrawerPresenter::selected);
    model.setShowShortcutDrawer(true);
    model.setPrompt(QStringLiteral("typed"));
    // Picking an action replaces text already typed and closes the drawer, but does not start a
    // request.
    drawer.selectAction(0);
    EXPECT_EQ(model.prompt(), QStringLiteral("my prompt"));
    EXPECT_EQ(selected.size(), 1);
    EXPECT_FALSE(model.showShortcutDrawer());
    EXPECT_FALSE(model.isWorking());
}

} // namespace
