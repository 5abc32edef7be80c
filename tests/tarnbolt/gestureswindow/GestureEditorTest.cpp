/*
 * Drives the gesture editor, the suggestion rows, the gestures page and the menu bar panel as
 * plain objects, with no window and no real input device. Each test gets a GestureController on a
 * temporary folder, and the settings, input, application catalogue and running applications behind
 * it are replaced by in-memory fakes. Tests change those fakes or the controller's store, then
 * read back texts, letters and actions from the objects under test. Strokes are handed straight to
 * the editor through receiveStroke, so the checks on drawings run without any pointer events.
 * Expected texts are spelled out in full, so a change of wording has to be made here as well.
 */
#include "gesturekit/BuiltinLetters.h"
#include "gesturekit/Recognizer.h"
#include "platform/applications/ApplicationCatalogue.h"
#include "platform/input/InputMonitor.h"
#include "platform/settings/SettingsStore.h"
#include "platform/system/RunningApplications.h"
#include "tarnbolt/gestureswindow/DesktopApps.h"
#include "tarnbolt/gestureswindow/GestureController.h"
#include "tarnbolt/gestureswindow/GestureEditor.h"
#include "tarnbolt/gestureswindow/GestureRows.h"
#include "tarnbolt/gestureswindow/GestureSuggestions.h"
#include "tarnbolt/gestureswindow/GesturesPage.h"
#include "tarnbolt/gestureswindow/MenuBarGesturesPanel.h"
#include "support/TestSupport.h"
#include "util/Shared.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::gestures;
using platform::SharedOverride;

namespace {

platform::Application app(const QString &id, const QString &name)
{
    return test::desktopApp(id, name);
}

// A desktop with the counterparts of a Mac's own applications: mail,
// calendar, notes, photos, to-dos and a default browser.
QList<platform::Application> systemApps()
{
    // The order matters: tests reach into this list by index, with 0 for the mail program and 1
    // for the calendar. Append new entries at the end, and expect the offered letters to change if
    // one of them matches a suggestion.
    return {app("thunderbird.desktop", "Thunderbird Mail"), app("org.gnome.Calendar.desktop", "Calendar"),
            app("org.gnome.Gnote.desktop", "Gnote"),         app("org.gnome.Shotwell.desktop", "Shotwell"),
            app("org.gnome.Todo.desktop", "Endeavour"),      app("firefox-esr.desktop", "Firefox ESR")};
}

// Shared ground for the tests: the fakes are installed when the fixture is constructed, and SetUp
// then fills them and builds the controller, so a test body starts with six applications, a
// default browser and an empty store.
class GestureEditorTest : public ::testing::Test {
protected:
    // The four overrides and the folder are declared before the controller. Members are destroyed
    // in reverse order, so the controller goes first and still has its services and its folder
    // while it shuts down.
    SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    SharedOverride<platform::InputMonitor> input{std::make_unique<platform::FakeInputMonitor>()};
    SharedOverride<platform::ApplicationCatalogue> catalogue{std::make_unique<platform::FakeApplicationCatalogue>()};
    SharedOverride<platform::RunningApplications> running{std::make_unique<platform::FakeRunningApplications>()};
    QTemporaryDir dir;
    // Held by pointer because it can only be built once SetUp has written the gestures file and
    // filled the catalogue.
    std::unique_ptr<GestureController> controller;

    void SetUp() override
    {
        // The expected texts join names with an English "and", so the locale is fixed rather than
        // taken from the machine that runs the tests.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QFile file(dir.filePath("gestures.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // An empty JSON array gives a store without gestures, so a letter is taken only when a
        // test adds it.
        file.write("[]");
        file.close();
        fakeCatalogue().applications = systemApps();
        // The browser suggestion comes from the default handler for https links, not from a fixed
        // application, so the fake needs this entry as well as the installed Firefox.
        fakeCatalogue().defaults.insert("x-scheme-handler/https", "firefox-esr.desktop");
        static_cast<platform::FakeInputMonitor &>(*input).watchable = true;
        controller = std::make_unique<GestureController>(dir.path());
    }

    platform::FakeApplicationCatalogue &fakeCatalogue()
    {
        // The cast is unchecked; it holds because the fixture itself put a
        // FakeApplicationCatalogue into this override. The casts of the input and running fakes
        // rest on the same ground.
        return static_cast<platform::FakeApplicationCatalogue &>(*catalogue);
    }
    GestureStore &store() { return controller->store(); }

    // Stores a gesture under a fresh id and returns the value that was saved, so a test can use
    // its id later. An empty result from save counts as success, hence the EXPECT_FALSE. A failed
    // save is reported but does not stop the test.
    LetterGesture add(const QString &letter, GestureAction action, bool enabled = true)
    {
        const LetterGesture gesture = LetterGesture::make(QUuid::createUuid(), letter, std::move(action), enabled);
        EXPECT_FALSE(store().save(gesture).has_value());
        return gesture;
    }

    // A letter may have several built-in shapes; the first one serves as a stroke that clearly
    // reads as that letter. The letter must have at least one shape, since first() on an empty
    // list is not allowed.
    static Stroke shape(const QString &letter) { return BuiltinLetters::shapes(letter).first(); }

    // Joins the letters of the suggestions now on offer into one string, so a single comparison
    // checks both which rows appear and their order. It asks afresh on each call and therefore
    // sees changes to the store and the catalogue.
    QString offered()
    {
        QString letters;
        for (const GestureSuggestion &suggestion : GestureSuggestions::available(store()))
            letters += suggestion.letter;
        return letters;
    }
};

} // namespace

TEST_F(GestureEditorTest, SuggestionsFollowTheInstalledApplicationsInTableOrder)
{
    // The system's own applications: no W, S, Z, V or U.
    EXPECT_EQ(offered(), "OMCDLNBPR");
    // Positions follow the string above: 0 is O, 1 is M and 6 is B. The mail and calendar actions
    // keep their com.apple identifiers while the displayed names come from the installed programs;
    // the browser is stored under its own desktop id.
    const QList<GestureSuggestion> table = GestureSuggestions::available(store());
    EXPECT_EQ(table[0].action, GestureAction(OpenApps{{"com.apple.mail", "com.apple.iCal"}, "Work apps"}));
    EXPECT_EQ(table[0].detail, "Thunderbird Mail and Calendar");
    EXPECT_EQ(table[1].action, GestureAction(OpenApp{"com.apple.mail", "Thunderbird Mail"}));
    EXPECT_EQ(table[6].action, GestureAction(OpenApp{"firefox-esr.desktop", "Firefox ESR"}));

    // Slack, Code, Zoom and Teams too: every row, the work group in the order mail, Teams, Slack, calendar.
    fakeCatalogue().applications += {app("slack.desktop", "Slack"), app("code.desktop", "Visual Studio Code"),
                                     app("Zoom.desktop", "Zoom"), app("teams.desktop", "Microsoft Teams")};
    // Four more applications add S, Z, V and U, each at its place in the table rather than at the
    // end, which takes the nine letters to thirteen.
    EXPECT_EQ(offered(), "OSMCDLZNBVUPR");
    EXPECT_EQ(GestureSuggestions::available(store()).first().action,
              GestureAction(OpenApps{{"com.apple.mail", "com.microsoft.teams", "com.tinyspeck.slackmacgap",
                                      "com.apple.iCal"},
                                     "Work apps"}));

    // Nothing installed and no browser: the two requests alone.
    fakeCatalogue().applications.clear();
    // The browser row depends on this default and the other application rows on the list, so both
    // are cleared. The work group goes too, as it has no member left.
    fakeCatalogue().defaults.clear();
    EXPECT_EQ(offered(), "DL");
}

TEST_F(GestureEditorTest, StoredGesturesHideTheirLettersAndTheirActions)
{
    // A letter in use hides its row even when that gesture is off; the same
    // request under another letter hides it too; the same application under
    // another display name does not.
    add("M", RunCommand{"Read my mail"}, false);
    // This is the request that D would suggest. Of the nine letters M goes because it is in use
    // and D because its action is stored under X, which leaves seven; C stays despite the calendar
    // gesture under Y.
    add("X", RunCommand{"Tidy my Desktop into smart folders"});
    add("Y", OpenApp{"com.apple.iCal", "My calendar"});
    EXPECT_EQ(offered(), "OCLNBPR");

    // Taking one up adds an enabled upper-case gesture; taking it twice adds nothing.
    const GestureSuggestion calendar = GestureSuggestions::available(store())[1];
    // The suggestion is a copy taken before the first add, so the second call passes a row that is
    // no longer on offer. The refusal therefore comes from add looking at the store, not from the
    // list of rows.
    EXPECT_TRUE(GestureSuggestions::add(store(), calendar));
    EXPECT_EQ(store().gesture("C")->isEnabled, true);
    const qsizetype count = store().gestures().size();
    EXPECT_FALSE(GestureSuggestions::add(store(), calendar));
    EXPECT_EQ(store().gestures().size(), count);
    EXPECT_EQ(offered(), "OLNBPR");
}

TEST_F(GestureEditorTest, SummaryAndNotInstalledFollowTheCatalogue)
{
    // A group counts as not installed only when none of its applications can be found, so an empty
    // group does too. The summary names just the members found, by their catalogue names, and
    // falls back to a general text when there are none.
    const struct {
        GestureAction action;
        const char *summary;
        bool notInstalled;
    } cases[] = {
        {OpenApp{"com.apple.mail", "Mail"}, "Opens the app", false},
        {OpenApp{"com.tinyspeck.slackmacgap", "Slack"}, "Opens the app", true},
        {RunCommand{"Lock my screen"}, "Tarnbolt does it", false},
        {OpenApps{{"com.apple.mail", "com.apple.iCal"}, "Work"}, "Opens Thunderbird Mail and Calendar", false},
        // One installed and one missing: installed, named alone.
        {OpenApps{{"com.tinyspeck.slackmacgap", "com.apple.iCal"}, "Work"}, "Opens Calendar", false},
        {OpenApps{{"com.tinyspeck.slackmacgap"}, "Work"}, "Opens your apps", true},
        {OpenApps{{}, "Nothing"}, "Opens your apps", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GestureRows::summary(c.action), c.summary) << GestureRows::summary(c.action).toStdString();
        EXPECT_EQ(GestureRows::notInstalled(c.action), c.notInstalled) << title(c.action).toStdString();
    }
    // Missing members are dropped, and the ones that remain keep the identifier stored in the
    // gesture instead of the desktop id they resolve to.
    EXPECT_EQ(GestureRows::installedIdentifiers(OpenApps{{"com.tinyspeck.slackmacgap", "com.apple.iCal"}, "Work"}),
              QStringList{"com.apple.iCal"});
}

TEST_F(GestureEditorTest, CanSaveNeedsAFreeLetterAndAnAction)
{
    add("S", OpenApp{"com.tinyspeck.slackmacgap", "Slack"});
    // The rows vary one condition at a time: a letter, that letter being free, and an action of
    // the chosen kind. An application does not help a blank request, and a typed request does not
    // help while the kind is still "app".
    const struct {
        const char *name;
        const char *letter;
        const char *kind;
        QList<GestureEditor::ChosenApp> apps;
        const char *command;
        bool canSave;
    } cases[] = {
        {"nothing chosen", "", "app", {}, "", false},
        {"no app", "M", "app", {}, "", false},
        {"no letter", "", "app", {{"com.apple.mail", "Mail"}}, "", false},
        {"letter and app", "M", "app", {{"com.apple.mail", "Mail"}}, "", true},
        {"letter taken", "S", "app", {{"com.apple.mail", "Mail"}}, "", false},
        {"blank request", "R", "command", {{"com.apple.mail", "Mail"}}, " \n\t ", false},
        {"request", "R", "command", {}, " Lock my screen\n", true},
        {"request typed, app kind", "R", "app", {}, "Lock my screen", false},
    };
    for (const auto &c : cases) {
        GestureEditor editor(*controller, std::nullopt);
        editor.setKind(c.kind);
        for (const auto &chosen : c.apps)
            editor.chooseApp(chosen.bundleID, chosen.name);
        // The letter must be set after the applications, because the first application proposes
        // its initial. In the "no letter" row Mail has already proposed M, and the empty letter
        // set here takes it away again; the other way round the row could be saved.
        editor.chooseLetter(c.letter);
        editor.setCommand(c.command);
        EXPECT_EQ(editor.canSave(), c.canSave) << c.name;
    }

    // The first application proposes its free initial; a taken one or a digit leaves the letter open.
    GestureEditor first(*controller, std::nullopt);
    first.chooseApp("com.apple.mail", "Mail");
    first.chooseApp("com.apple.iCal", "Calendar");
    EXPECT_EQ(first.letter(), "M");
    GestureEditor taken(*controller, std::nullopt);
    taken.chooseApp("com.tinyspeck.slackmacgap", "Slack");
    // S belongs to the stored Slack gesture, so nothing is proposed and there is no conflict to
    // report yet. The conflict text appears only once the taken letter is chosen by hand.
    EXPECT_EQ(taken.letter(), "");
    EXPECT_EQ(taken.conflictText(), "");
    taken.chooseLetter("S");
    EXPECT_EQ(taken.conflictText(), "S is already used for “Slack”. Pick another letter, or edit that gesture.");

    // Two applications with a blank group name save under the joined names, trimmed otherwise.
    first.setGroupName("  ");
    EXPECT_EQ(first.action(), GestureAction(OpenApps{{"com.apple.mail", "com.apple.iCal"}, "Mail and Calendar"}));
    first.setGroupName(" Day ");
    EXPECT_EQ(first.action(), GestureAction(OpenApps{{"com.apple.mail", "com.apple.iCal"}, "Day"}));
    // With one application left the action turns back into a plain OpenApp, and the group name
    // "Day" no longer plays a part.
    first.removeApp("com.apple.iCal", "Calendar");
    EXPECT_EQ(first.action(), GestureAction(OpenApp{"com.apple.mail", "Mail"}));
}

TEST_F(GestureEditorTest, ChangingTheLetterMovesTheDrawingsOnSave)
{
    // Two samples are stored first, so the test can tell drawings loaded with the gesture from
    // drawings made for the new letter.
    const LetterGesture w = add("W", RunCommand{"Write"});
    ASSERT_TRUE(store().setSamples({shape("W"), shape("W")}, "W"));

    GestureEditor editor(*controller, w);
    EXPECT_EQ(editor.drawings().size(), 2);
    editor.startRecording();
    // The two drawings show a W and would be wrong samples for M, so changing the letter empties
    // the list. Recording has to be started again before the next stroke.
    editor.chooseLetter("M");
    EXPECT_TRUE(editor.drawings().isEmpty());
    EXPECT_FALSE(controller->isRecording()) << "another letter stops the recording";
    editor.startRecording();
    editor.receiveStroke(shape("M"));
    bool closed = false;
    editor.onClose = [&] { closed = true; };
    // One save does the whole move: the W samples go, the new drawing is stored under M, and the
    // gesture keeps its id, so it is changed in place and not added a second time.
    ASSERT_TRUE(editor.save());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(store().samples("W").isEmpty());
    ASSERT_EQ(store().samples("M").size(), 1);
    EXPECT_EQ(store().samples("M").first().points, shape("M"));
    EXPECT_EQ(store().gesture("M")->id, w.id);
    EXPECT_FALSE(store().gesture("W"));
    // Only one of three drawings was made, so recording was still on at the save; saving has to
    // release the recorder as well, or later strokes would go to an editor that has closed.
    EXPECT_FALSE(controller->recorder);
}

TEST_F(GestureEditorTest, ADrawingThatLooksLikeAnotherLetterInUseIsRefused)
{
    add("L", RunCommand{"Lock my screen"});
    add("O", RunCommand{"Open"}, false); // off: takes no part
    GestureEditor editor(*controller, std::nullopt);
    editor.chooseLetter("M");
    editor.startRecording();
    // A refused stroke is not kept and leaves a warning, but recording goes on so the user can
    // simply draw again. The next accepted stroke clears the warning.
    editor.receiveStroke(shape("L"));
    EXPECT_TRUE(editor.drawings().isEmpty());
    EXPECT_EQ(editor.drawingWarning(), "That one looks like L, which you already use. Try drawing M again.");
    EXPECT_TRUE(controller->isRecording());
    EXPECT_EQ(editor.lookalike(shape("O"), "M"), std::nullopt) << "a disabled gesture's letter is not checked";

    editor.receiveStroke(shape("M"));
    EXPECT_EQ(editor.drawings().size(), 1);
    EXPECT_EQ(editor.drawingWarning(), "");

    // Editing W into M leaves the old letter's shapes out of the check.
    const LetterGesture w = add("W", RunCommand{"Write"});
    // The gesture being edited would give up W on saving, so a stroke like W cannot clash with it.
    // L belongs to another enabled gesture and is still reported.
    GestureEditor edit(*controller, w);
    edit.chooseLetter("M");
    EXPECT_EQ(edit.lookalike(shape("W"), "M"), std::nullopt);
    EXPECT_EQ(edit.lookalike(shape("L"), "M"), std::optional<QString>("L"));
}

TEST_F(GestureEditorTest, RecordingStopsAtTheThirdKeptDrawing)
{
    add("L", RunCommand{"Lock my screen"});
    GestureEditor editor(*controller, std::nullopt);
    EXPECT_FALSE(editor.canRecord()) << "no letter yet";
    editor.chooseLetter("Z");
    ASSERT_TRUE(editor.canRecord());
    editor.startRecording();
    EXPECT_TRUE(std::holds_alternative<GestureEngine::Record>(controller->engine().mode));
    // The line counts the drawing about to be made, which is the number kept plus one: 1 of 3 with
    // none kept, 3 of 3 with two.
    EXPECT_EQ(editor.recordingLine(), "Hold Alt and draw Z anywhere — 1 of 3");
    editor.receiveStroke(shape("Z"));
    editor.receiveStroke(shape("L")); // refused: does not count
    editor.receiveStroke(shape("Z"));
    EXPECT_EQ(editor.recordingLine(), "Hold Alt and draw Z anywhere — 3 of 3");
    EXPECT_TRUE(controller->isRecording());
    // The third kept drawing ends the recording by itself: the recorder is released and the engine
    // leaves its Record mode. The refused L in between did not count, so this is the fourth stroke
    // received but the third kept.
    editor.receiveStroke(shape("Z"));
    EXPECT_EQ(editor.drawings().size(), 3);
    EXPECT_FALSE(controller->isRecording());
    EXPECT_FALSE(controller->recorder);
    EXPECT_FALSE(std::holds_alternative<GestureEngine::Record>(controller->engine().mode));
    EXPECT_FALSE(editor.canRecord());
    // Back to two drawings there is room for one more, so recording is allowed again, though it
    // does not restart by itself.
    editor.removeDrawing(0);
    EXPECT_TRUE(editor.canRecord());
    EXPECT_EQ(editor.recordingLine(), "Hold Alt and draw Z anywhere — 3 of 3");
}

TEST_F(GestureEditorTest, ASavedEditIsReadBackByTheGestureEngine)
{
    // A drawing of the user's own: a wide zigzag, nothing like the built-in Q.
    const Stroke own = {{0, 0}, {40, 60}, {80, 0}, {120, 60}, {160, 0}, {200, 60}};
    {
        // The editor lives in its own block, so it is gone before the second controller reads the
        // folder; whatever that controller knows must have come from the saved files.
        GestureEditor editor(*controller, std::nullopt);
        editor.chooseLetter("Q");
        editor.setKind("command");
        editor.setCommand("  Summarise my day  ");
        editor.startRecording();
        editor.receiveStroke(own);
        ASSERT_TRUE(editor.save());
    }
    // A controller started afresh on the same folder finds the gesture and runs it.
    GestureController again(dir.path());
    QString ran;
    // Stands in for the real runner and keeps the text it is given. Returning an empty optional
    // reports no failure, which perform turns into a Done outcome.
    again.runCommand = [&](const QString &text) -> std::optional<QString> {
        ran = text;
        return std::nullopt;
    };
    // The recogniser gets the templates of the new controller's engine. The zigzag resembles no
    // built-in Q, so a confident Q shows that the saved drawing was loaded among them.
    const std::optional<Recognition> seen = Recognizer(again.engine().templates()).recognize(own);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->letter, "Q");
    EXPECT_TRUE(seen->isConfident);
    const GestureEngine::Outcome outcome = again.perform(seen->letter);
    EXPECT_TRUE(std::holds_alternative<GestureEngine::Done>(outcome));
    // The spaces typed around the request were trimmed on the way through the editor, so the
    // runner sees the bare text.
    EXPECT_EQ(ran, "Summarise my day");
}

TEST_F(GestureEditorTest, TheOpenNowMenuOffersRunningDesktopApplications)
{
    auto &apps = static_cast<platform::FakeRunningApplications &>(*running).applications;
    // A running program is tied to a catalogue entry through its window class, so the first two
    // entries get the classes used in the list below.
    fakeCatalogue().applications[0].startupWMClass = "thunderbird";
    fakeCatalogue().applications[1].startupWMClass = "gnome-calendar";
    apps = {{100, "thunderbird", "Mail", false}, {101, "gnome-calendar", "Calendar", false},
            {102, "xterm", "XTerm", false}, {103, "thunderbird", "Mail", false}};
    GestureEditor editor(*controller, std::nullopt);
    const auto names = [&] {
        QStringList list;
        for (const QVariant &one : editor.offeredApps())
            list.append(one.toMap().value("name").toString());
        return list;
    };
    // Four running entries give two names: xterm has no catalogue entry and the second thunderbird
    // is folded into the first. The names come from the catalogue, and Calendar comes first
    // although it is second in the running list.
    EXPECT_EQ(names(), (QStringList{"Calendar", "Thunderbird Mail"}));
    // Chosen by its com.apple identifier, the calendar still disappears from the menu, so chosen
    // and running applications are compared after the identifier is resolved.
    editor.chooseApp("com.apple.iCal", "Calendar");
    EXPECT_EQ(names(), QStringList{"Thunderbird Mail"});
}

TEST_F(GestureEditorTest, APageTestShowsTheFailureInItsRow)
{
    const LetterGesture slack = add("S", OpenApp{"com.tinyspeck.slackmacgap", "Slack"});
    GesturesPage page(*controller, nullptr, {});
    // Slack is not in the fake catalogue, so the launch fails. The page keeps the message under
    // the gesture's id, which is how the row finds its own notice.
    page.test(uuidText(slack.id));
    EXPECT_EQ(page.notice(slack.id), "Slack isn’t installed on this computer");
    EXPECT_EQ(GesturesPage::deleteMessage(slack), "Drawing S will no longer open Slack.");
    EXPECT_EQ(GesturesPage::deleteMessage(LetterGesture::make(QUuid::createUuid(), "L", RunCommand{"x"}, true)),
              "Drawing L will no longer run this request.");
}

TEST_F(GestureEditorTest, ThePopoverSectionFollowsTrustAndTheSwitchAndRunsTilesEvenWhenOff)
{
    MenuBarGesturesPanel panel(*controller);
    auto &monitor = static_cast<platform::FakeInputMonitor &>(*input);
    monitor.watchable = false;
    // The controller remembers the trust it last saw, so the test asks it to look again after each
    // change of the fake.
    controller->refreshTrust();
    controller->setEnabled(true);
    EXPECT_EQ(panel.status(), "permission") << "without trust, whatever the switch says";
    monitor.watchable = true;
    controller->refreshTrust();
    EXPECT_EQ(panel.status(), "on");
    panel.setEnabled(false);
    EXPECT_EQ(panel.status(), "off");
    // A missing setting would read as true here and fail the check, so it passes only if switching
    // off through the panel really stored false.
    EXPECT_FALSE(settings->boolValue(GestureController::enabledKey).value_or(true));

    controller->setTrigger(GestureTriggerKey::control);
    EXPECT_EQ(panel.offText(), "Hold Ctrl, draw a letter, let go.");
    EXPECT_EQ(panel.onText(), "Hold Ctrl, draw a letter anywhere, let go.");

    // Four suggestions here, eight on the page, in the same order.
    fakeCatalogue().applications += {app("slack.desktop", "Slack"), app("code.desktop", "Code")};
    GesturesPage page(*controller, nullptr, {});
    // At least the nine suggestions of the plain desktop are available, more than either limit, so
    // both lists are cut and the panel must show the same first four as the page.
    ASSERT_EQ(panel.suggestions().size(), 4);
    ASSERT_EQ(page.suggestions().size(), 8);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(panel.suggestions()[i].toMap()["letter"], page.suggestions()[i].toMap()["letter"]);

    // A tile of a gesture that is off still runs its action on a click.
    const LetterGesture mail = add("M", OpenApp{"com.apple.mail", "Mail"}, false);
    const QVariantMap tile = panel.tiles().first().toMap();
    EXPECT_EQ(tile["tooltip"], "Off. Turn it on in Manage gestures.");
    // Gestures as a whole are still off from above and this one is off too, yet the click launches
    // the program. com.apple.mail is resolved to the installed Thunderbird at that point.
    panel.run(tile["id"].toString());
    ASSERT_EQ(fakeCatalogue().launches.size(), 1);
    EXPECT_EQ(fakeCatalogue().launches.first().desktopId, "thunderbird.desktop");
    // The tooltip follows the gesture's own switch: it now invites drawing although the main
    // switch has not been turned back on. It uses the stored name "Mail".
    store().setEnabled(true, mail.id);
    EXPECT_EQ(panel.tiles().first().toMap()["tooltip"], "Draw M to open Mail, or click to do it now");
}

TEST_F(GestureEditorTest, TheShownPageNoticesTrustAndHidingItEndsPractice)
{
    auto &monitor = static_cast<platform::FakeInputMonitor &>(*input);
    monitor.watchable = false;
    controller->refreshTrust();
    GesturesPage page(*controller, nullptr, {});
    page.setShown(true);
    monitor.watchable = true;
    // No refreshTrust call follows the change here: a page that is shown has to notice it on its
    // own, so the test waits for up to ten seconds instead of checking at once.
    EXPECT_TRUE(test::waitUntil([&] { return controller->isTrusted(); }, std::chrono::seconds(10)));

    page.setPracticing(true);
    EXPECT_TRUE(std::holds_alternative<GestureEngine::Practice>(controller->engine().mode));
    // Practice must not outlive the page, or strokes would go on being taken as practice with
    // nothing on screen to show them.
    page.setShown(false);
    EXPECT_FALSE(controller->isPracticing());
}
