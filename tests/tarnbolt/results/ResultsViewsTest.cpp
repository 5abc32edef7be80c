// The results views on a real model: each loads offscreen without a QML
// warning and shows what the model holds; the presenter's actions change the
// model the way the user's clicks do.

#include "ResultsViewFixture.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnbolt;

namespace {

using ResultsViews = test::ResultsViewFixture;

// The parse result is dereferenced without a check, so the JSON passed in must describe a card
// that AgentCard::parse accepts.
AgentCard card(const char *json)
{
    return *AgentCard::parse(JSONValue::decode(QByteArrayView(json)));
}

QList<AgentStepLine> steps(std::initializer_list<AgentStepLine::State> states)
{
    QList<AgentStepLine> lines;
    int n = 0;
    for (const AgentStepLine::State state : states)
        lines.append(AgentStepLine(QStringLiteral("Step %1").arg(++n), QStringLiteral("terminal"), state));
    return lines;
}

// Loads the small components one after another. Each load deletes the item before it, so a pointer
// such as confirmation must not be used past the next load. The warning check after each part ties
// a QML message to the component that caused it.
TEST_F(ResultsViews, SmallComponentsLoadWithoutWarnings)
{
    const QVariantMap pending{{"description", "Move 3 files to the Trash"},
                              {"command", "mv a b\nmv c d\nmv e f\nmv g h\nmv i j\nrm -rf ~/old"},
                              {"undoable", false}};
    QQuickItem *confirmation = load("ConfirmationCard.qml", pending);
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(textOf(confirmation, "confirmationHeading"), "This can't be easily undone");
    // The whole command, every line of it, is there to read and select.
    EXPECT_EQ(textOf(confirmation, "confirmationCommand"), pending["command"].toString());
    EXPECT_TRUE(find(confirmation, "confirmationCommand")->property("selectByMouse").toBool());
    expectNoWarnings();

    // The heading says what is left after Allow: applying what already ran
    // contained keeps every file it replaces or deletes, for Undo.
    const struct {
        bool undoable;
        bool keepsUndo;
        const char *heading;
    } headings[] = {
        {true, false, "Check this before it runs"},
        {false, false, "This can't be easily undone"},
        {false, true, "Undo puts these files back"},
        {true, true, "Undo puts these files back"},
    };
    for (const auto &h : headings) {
        QQuickItem *card = load("ConfirmationCard.qml", {{"description", "Pack the folder"}, {"command", "gzip a"},
                                                         {"undoable", h.undoable}, {"keepsUndo", h.keepsUndo}});
        ASSERT_TRUE(card);
        EXPECT_EQ(textOf(card, "confirmationHeading"), h.heading) << h.undoable << h.keepsUndo;
    }
    expectNoWarnings();

    for (const char *kind : {"working", "success", "failed", "question", "confirm"}) {
        QQuickItem *badge = load("ResultStatusBadge.qml", {{"kind", kind}}, {34, 34});
        ASSERT_TRUE(badge);
        EXPECT_EQ(shown(badge, "badgeSpinner"), QString::fromLatin1(kind) == "working") << kind;
        expectNoWarnings();
    }

    // The first two options are equal on purpose: chips are named by position, so the second "Yes"
    // must still get a chip of its own and answer a click.
    QQuickItem *chips = load("AnswerOptionsRow.qml", {{"options", QStringList{"Yes", "Yes", "A much longer answer"}}});
    ASSERT_TRUE(chips);
    EXPECT_TRUE(shown(chips, "answerChip_1"));
    // The signal is declared in QML and has no C++ member to point to, hence the string form of
    // SIGNAL.
    QSignalSpy picks(chips, SIGNAL(pick(QString)));
    // mouseClick expects window coordinates, so a point inside the chip is mapped to the scene
    // first.
    QTest::mouseClick(&window, Qt::LeftButton, {}, find(chips, "answerChip_1")->mapToScene({10, 10}).toPoint());
    ASSERT_EQ(picks.size(), 1);
    EXPECT_EQ(picks[0][0].toString(), "Yes");
    QQuickItem *empty = load("AnswerOptionsRow.qml", {{"options", QStringList{}}});
    // Without options the row must take no room as well as be hidden, or it would leave a gap in
    // the layout around it.
    EXPECT_FALSE(empty->isVisible());
    EXPECT_EQ(empty->implicitHeight(), 0);
    expectNoWarnings();

    const QVariantList facts = ResultRows::facts(AnswerFact::parse("Battery: 87%\nCycles: 312\nCondition: Normal"));
    QQuickItem *list = load("AnswerFactsList.qml", {{"facts", facts}});
    ASSERT_TRUE(list);
    EXPECT_TRUE(shown(list, "fact_2"));
    expectNoWarnings();

    QStringList icons;
    for (int i = 0; i < 6; ++i)
        icons << ResultRows::foundFiles({FoundFile{QDir::tempPath(), {}}}).first().toMap()["icon"].toString();
    QQuickItem *stack = load("AppIconStack.qml", {{"icons", icons}, {"size", 20}}, {100, 20});
    ASSERT_TRUE(stack);
    EXPECT_TRUE(find(stack, "appIcon_3"));
    EXPECT_FALSE(find(stack, "appIcon_4")) << "four icons at most";
    // The icons overlap: each is 20 wide but starts 13 after the one before, so 7 of it are
    // covered.
    EXPECT_EQ(find(stack, "appIcon_1")->x() - find(stack, "appIcon_0")->x(), 13);
    expectNoWarnings();

    const QVariantList lines = ResultRows::resultLines(ResultLine::parse("Battery: 87%\nerror: denied\n/usr/bin: x"));
    ASSERT_TRUE(load("ResultLinesList.qml", {{"lines", lines}}));
    expectNoWarnings();
}

TEST_F(ResultsViews, CardViewsDrawEachKind)
{
    // Adjacent raw strings join into one literal, so these five pieces make three cards. Their
    // order must match names below, since the loop uses one index for both.
    const char *cards[] = {
        R"({"type":"stacked_bar","unit":"GB","items":[{"label":"Apps","value":60},{"label":"Free","value":40}]})",
        R"({"type":"bar_list","unit":"MB","items":[{"label":"a","value":8},{"label":"b","value":0},{"label":"c","value":2},)"
        R"({"label":"d","value":1},{"label":"e","value":1},{"label":"f","value":1},{"label":"g","value":1},{"label":"h","value":99}]})",
        R"({"type":"checklist","items":[{"label":"Backups","status":"ok"},{"label":"Disk","status":"warn","detail":"91% full"},)"
        R"({"label":"Updates","status":"fail"}]})",
    };
    const char *names[] = {"stackedBarCard", "barListCard", "checklistCard"};
    for (int i = 0; i < 3; ++i) {
        const AgentCard parsed = card(cards[i]);
        QQuickItem *item = load("AgentCardView.qml", {{"card", ResultRows::card(parsed, 6)}, {"narrow", true}}, {300, 200});
        ASSERT_TRUE(item);
        settle(700);
        EXPECT_TRUE(shown(item, names[i]));
        // The drawn height is the one the hosts reserve.
        EXPECT_EQ(item->implicitHeight(), parsed.height(6, 2)) << names[i];
        expectNoWarnings();
    }
    // Six of the eight bars, scaled to the largest shown; a zero keeps a stub.
    const QVariantMap bars = ResultRows::card(card(cards[1]), 6);
    // The eighth bar has the value 99 but is cut off, so the largest shown is 8. The first bar's
    // share is 8/8 = 1.0 and the third's 2/8 = 0.25; scaling before the cut would make the first
    // about 0.08.
    EXPECT_EQ(bars["items"].toList().size(), 6);
    EXPECT_EQ(bars["items"].toList()[0].toMap()["share"].toDouble(), 1.0);
    EXPECT_EQ(bars["items"].toList()[2].toMap()["share"].toDouble(), 0.25);
}

TEST_F(ResultsViews, StackedColoursGreyFreeSpaceByPosition)
{
    // A translucent colour marks free space. The whole label has to match, ignoring case:
    // "freezer" begins with "free" yet keeps the palette colour of its position.
    EXPECT_EQ(ResultRows::stackColor("Free", 1).alphaF() < 1, true);
    EXPECT_EQ(ResultRows::stackColor("free space", 0).alphaF() < 1, true);
    EXPECT_EQ(ResultRows::stackColor("AVAILABLE", 3).alphaF() < 1, true);
    EXPECT_EQ(ResultRows::stackColor("freezer", 1), segmentColors()[1]);
    EXPECT_EQ(ResultRows::stackColor("Photos", 2), segmentColors()[2]) << "the item after a grey one keeps its own colour";
}

// Drives one request through the model and checks that the same loaded view follows it: running,
// with steps, finished, then with a step that failed. The view is not loaded again, so the
// bindings have to pick up each change, and settle must come before each group of checks.
TEST_F(ResultsViews, SideViewFollowsARequestFromRunningToDone)
{
    QQuickItem *side = load("ResultsSideView.qml", {{"presenter", QVariant::fromValue<QObject *>(&presenter)}});
    ASSERT_TRUE(side);
    model.setLastRequest("find my\nbig files");
    model.setIsWorking(true);
    model.setStatus("Thinking…");
    settle();
    // Titled with the request itself; the line under it says how it stands.
    EXPECT_EQ(textOf(side, "resultTitle"), "find my big files");
    EXPECT_EQ(textOf(side, "resultSubtitle"), "Running...");
    EXPECT_EQ(find(side, "statusBadge")->property("kind").toString(), "working");
    EXPECT_TRUE(shown(side, "statusSection"));
    EXPECT_FALSE(shown(side, "resultsFooter"));

    // While a step still runs the list is open and has no header to fold it.
    model.setAgentSteps(steps({AgentStepLine::State::done, AgentStepLine::State::running}));
    settle();
    EXPECT_EQ(textOf(side, "resultTitle"), "find my big files");
    EXPECT_TRUE(shown(side, "agentActivity"));
    EXPECT_TRUE(shown(side, "stepList"));
    EXPECT_FALSE(shown(side, "stepHeader"));

    model.setAgentSteps(steps({AgentStepLine::State::done, AgentStepLine::State::done}));
    model.setIsWorking(false);
    model.setStatus("Done — Found 2 big files");
    model.setResultSummary("Found 2 big files.");
    model.setCommandOutput("Total: 3 GB\nLargest: video.mov");
    model.setResultCard(card(R"({"type":"bar_list","title":"Largest","unit":"GB","items":[{"label":"a","value":2},{"label":"b","value":1}]})"));
    settle();
    EXPECT_EQ(textOf(side, "resultTitle"), "find my big files");
    EXPECT_EQ(textOf(side, "resultSubtitle"), "Completed");
    EXPECT_EQ(find(side, "statusBadge")->property("kind").toString(), "success");
    EXPECT_FALSE(shown(side, "stepsSection")) << "two done steps and a summary show no steps";
    EXPECT_TRUE(shown(side, "dataCard"));
    EXPECT_EQ(textOf(side, "cardTitle"), "Largest");
    EXPECT_TRUE(shown(side, "detailFacts"));
    EXPECT_TRUE(shown(side, "doneButton"));
    EXPECT_TRUE(shown(side, "copyButton"));
    expectNoWarnings();

    // With a summary, two done steps stay hidden, but these three, one of them failed, bring the
    // section back. It starts folded: the header gives the count, and the list appears after
    // toggleSteps.
    model.setAgentSteps(steps({AgentStepLine::State::done, AgentStepLine::State::failed, AgentStepLine::State::done}));
    settle();
    EXPECT_TRUE(shown(side, "stepHeader"));
    EXPECT_EQ(textOf(side, "stepCount"), "3 steps");
    EXPECT_FALSE(shown(side, "stepList"));
    presenter.toggleSteps();
    settle(300);
    EXPECT_TRUE(shown(side, "stepList"));
    // Any turn above zero passes, so the check does not depend on the chevron's final angle.
    EXPECT_EQ(find(side, "stepChevron")->property("rotation").toDouble() > 0, true);
    // Index 1 is the failed step of the list set above.
    EXPECT_EQ(presenter.steps()[1].toMap()["icon"].toString(), "arrow.uturn.right.circle.fill");

    // copy hands the text to writeClipboard, which the fixture has replaced, so the clipboard
    // member holds what the user would paste: summary, blank line, output.
    presenter.copy();
    EXPECT_EQ(clipboard, "Found 2 big files.\n\nTotal: 3 GB\nLargest: video.mov");
    EXPECT_TRUE(presenter.copied());
    expectNoWarnings();
}

// Loads the side view with dark set to false, then moves it from a failure back to Ready. The
// failure shows its reason in place of the output lines, and clearing the output brings the status
// section back.
TEST_F(ResultsViews, SideViewResultAndStatusSections)
{
    QQuickItem *side = load("ResultsSideView.qml", {{"presenter", QVariant::fromValue<QObject *>(&presenter)}, {"dark", false}});
    ASSERT_TRUE(side);
    model.setStatus("Failed: the disk is full");
    model.setCommandOutput("line one\nline two");
    settle();
    EXPECT_TRUE(shown(side, "resultSection"));
    EXPECT_EQ(textOf(side, "summaryRow_0"), "the disk is full");
    EXPECT_EQ(find(side, "statusBadge")->property("kind").toString(), "failed");

    model.setStatus("Ready");
    model.setCommandOutput(QString());
    settle();
    EXPECT_TRUE(shown(side, "statusSection"));
    EXPECT_EQ(textOf(side, "statusLabel"), "Ready");
    EXPECT_TRUE(shown(side, "doneButton"));
    // Neither a summary nor output is left, so there is nothing to copy, while Done stays.
    EXPECT_FALSE(shown(side, "copyButton"));
    expectNoWarnings();
}

// Closing the results must settle what still waits for the user. The test leaves both a
// confirmation and an agent session open, and expects the first to be answered with no and the
// second to be dropped.
TEST_F(ResultsViews, ClosingDeclinesAWaitingCommandAndDropsTheQuestion)
{
    model.setShowResults(true);
    model.setPendingAgentSession(QStringLiteral("session-1"));
    // A QCoro task starts at once and runs to its first suspension, so the confirmation is already
    // pending on the next line. The task is kept in a variable because its answer is read after
    // the close.
    QCoro::Task<bool> asking = model.requestConfirmation("Delete the logs", "rm -rf ~/logs", true);
    ASSERT_TRUE(model.pendingConfirmation());
    EXPECT_EQ(presenter.headerKind(), "confirm");
    EXPECT_EQ(presenter.resultTitle(), "Okay to continue?");

    presenter.closeResults();
    // The task can finish now because closing has answered it; false means the command was
    // declined. Running it before closeResults would wait for an answer that nobody gives.
    EXPECT_FALSE(test::run(std::move(asking)));
    EXPECT_FALSE(model.pendingConfirmation());
    EXPECT_FALSE(model.pendingAgentSession());
    EXPECT_FALSE(model.showResults());
}

// A chip may act just while a question is open and no request runs. Each condition is broken in
// turn, and the prompt must keep its old text both times.
TEST_F(ResultsViews, AnswerChipsReachTheWaitingQuestionOnly)
{
    QQuickItem *side = load("ResultsSideView.qml", {{"presenter", QVariant::fromValue<QObject *>(&presenter)}});
    ASSERT_TRUE(side);
    model.setResultSummary("Which folder?");
    model.setPendingAgentSession(QStringLiteral("session-1"));
    model.setAnswerOptions({"Desktop", "Downloads"});
    model.setPrompt("unchanged");
    settle();
    EXPECT_EQ(textOf(side, "resultTitle"), "Quick question");
    EXPECT_TRUE(shown(side, "answerChip_0"));
    // The hint is a container here: the lookup finds answerHint first and then the item named
    // "text" inside it.
    EXPECT_EQ(textOf(find(side, "answerHint"), "text"), "Or type your own answer in the box.");

    model.setIsWorking(true);
    presenter.pickOption("Desktop");
    EXPECT_EQ(model.prompt(), "unchanged") << "a chip does nothing while a request runs";
    model.setIsWorking(false);
    // The answer options are still set at this point, so it is the missing session alone that must
    // stop the chip.
    model.setPendingAgentSession(std::nullopt);
    presenter.pickOption("Desktop");
    EXPECT_EQ(model.prompt(), "unchanged") << "nor after the question was answered";

    // A question without options is still a question: the hint stays but now asks for a typed
    // answer, and the old chips are gone.
    model.setPendingAgentSession(QStringLiteral("session-1"));
    model.setAnswerOptions({});
    settle();
    EXPECT_EQ(textOf(find(side, "answerHint"), "text"), "Type your answer in the box and press Run.");
    EXPECT_FALSE(shown(side, "answerChip_0"));
    expectNoWarnings();
}

TEST_F(ResultsViews, FoundFilesShowInTheActivityView)
{
    // The folder and the files in it are removed when this object goes out of scope.
    QTemporaryDir folder;
    const QString report = folder.filePath("report.pdf");
    const QString notes = folder.filePath("notes.txt");
    for (const QString &path : {report, notes}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    QQuickItem *activity = load("AgentActivityView.qml", {{"presenter", QVariant::fromValue<QObject *>(&presenter)}});
    ASSERT_TRUE(activity);
    model.setResultSummary("Here they are.");
    // The three lines cover a path with a label, a path after a list dash and a line without a
    // path. The first two become file rows, with "Report" as the label of the first; the last
    // stays as text, its spaces kept.
    model.setCommandOutput("Report: " + report + "\n- " + notes + "\n  Both are new.  ");
    settle();
    EXPECT_TRUE(shown(activity, "foundFile_0"));
    EXPECT_TRUE(shown(activity, "foundFile_1"));
    EXPECT_EQ(textOf(find(activity, "foundFile_0"), "fileName"), "report.pdf");
    EXPECT_TRUE(shown(find(activity, "foundFile_0"), "fileLabel"));
    EXPECT_EQ(textOf(activity, "fileOtherLines"), "  Both are new.  ");
    expectNoWarnings();

    QVariantList many;
    // Eleven rows against a maxRows of 8 leave three over, which is what makes the moreFiles line
    // appear. They all name the same file, so the limit has to count rows and not distinct paths.
    for (int i = 0; i < 11; ++i)
        many.append(ResultRows::foundFiles({FoundFile{report, {}}}).first());
    QQuickItem *list = load("FoundFilesList.qml", {{"files", many}, {"maxRows", 8}, {"compact", true}, {"wide", true}});
    ASSERT_TRUE(list);
    EXPECT_TRUE(shown(list, "moreFiles"));
    EXPECT_FALSE(shown(find(list, "foundFile_0"), "fileMeta")) << "compact rows have no size and date";
    expectNoWarnings();
}

} // namespace
