// The command bar's QML views on a real model and real presenters: each
// loads offscreen without a single QML warning and shows what its presenter
// gives it.

#include "CommandBarViewFixture.h"

#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace tarnbolt;

namespace {

// Searches only below the item it is given, so a caller can narrow the search to one panel, row or
// button. It gives null when nothing has that name; several tests use that to check that an item
// was not created at all, which is stricter than checking that it is hidden.
QQuickItem *find(QQuickItem *root, const QString &name)
{
    return test::findItem(root, name);
}

// A missing item gives a marker such as "<no title>" instead of a null dereference, so a
// comparison fails with the missing name in its message. An item without a text property gives an
// empty string.
QString textOf(QQuickItem *root, const QString &name)
{
    QQuickItem *item = find(root, name);
    return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(name);
}

// Visible on screen: itself and every ancestor.
bool shown(QQuickItem *root, const QString &name)
{
    // QQuickItem::isVisible() is already the effective value: it is false as soon as one ancestor
    // is hidden. A missing item also counts as not shown, so EXPECT_FALSE(shown(...)) passes both
    // for a hidden item and for one that was never created. Opacity and position play no part.
    QQuickItem *item = find(root, name);
    return item && item->isVisible();
}

// Adds a window, a warning collector and one loaded view to the shared fixture. A test sets up the
// model, calls load(), changes the model or a presenter, calls settle() and then reads items by
// object name. The base fixture's suite setup has chosen the software renderer before the first of
// these windows is made, which Qt requires.
class CommandBarViews : public test::CommandBarViewFixture {
protected:
    CommandBarViews()
    {
        window.resize(800, 900);
        window.show();
    }
    // The view goes first, while the window, the engine, the presenters and the model it is bound
    // to still exist. Members are destroyed only after this body, and those of the base class last
    // of all.
    ~CommandBarViews() override { delete view; }

    // Creates the view with its properties set from the start, puts it into the window and lets it
    // settle, so a caller can read it at once. Returns null when creation fails, so callers assert
    // the result first. The fixture keeps one view at a time: a second load() in the same test
    // must come after deleting the first and clearing `view`.
    QQuickItem *load(const QString &file, const QVariantMap &properties)
    {
        view = test::createItem(engine, QUrl(QStringLiteral("qrc:/tarnbolt/command/") + file), properties);
        if (!view)
            return nullptr;
        // This sets only the visual parent, which gives the view a window to be drawn in. It
        // doesn't pass ownership to the window, so the fixture still has to delete the view.
        view->setParentItem(window.contentItem());
        settle();
        return view;
    }

    // Lets bindings, layouts and canvases run, and draws a frame.
    void settle()
    {
        // The condition is never true, so this waits out the full 30 ms.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(30));
        // The picture is thrown away; grabbing it forces a frame, so that work done only while
        // drawing has happened before a test looks at items or warnings.
        window.grabWindow();
    }

    // Clears the collector after checking, so a later call in the same test reports only what came
    // since. Calling it right after load() and again at the end separates loading warnings from
    // those caused by later changes.
    void expectNoWarnings()
    {
        EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text();
        warnings.clear();
    }

    // Declared before the window, so it is already collecting when the window is made and still
    // there when the window is destroyed.
    test::MessageCollector warnings;
    QQuickWindow window;
    // Owned by the fixture and null while nothing is loaded, which makes the delete in the
    // destructor harmless after a failed load.
    QQuickItem *view = nullptr;
};

// --- Presenter additions the views need ------------------------------------

TEST_F(CommandBarViews, TheChipGetsAnIconForEachOfTheFirstThreeFiles)
{
    // Four files give three icons: the PDF in fourth place is left out. The upper-case PNG ending
    // still counts as a picture, and the folder is given as a URL with a trailing slash. No view
    // is loaded and settle() isn't needed, because the presenter is asked directly.
    model.setSelectedFiles({QUrl::fromLocalFile("/p/a.PNG"), QUrl::fromLocalFile("/p/b.mov"),
                            QUrl(QStringLiteral("file:///p/folder/")), QUrl::fromLocalFile("/p/d.pdf")});
    EXPECT_EQ(prompt.selectedFileIcons(), (QStringList{"photo.fill", "film.fill", "folder.fill"}));
    // The width follows the number of icons, with 5 more for the third one: 36 here for three, 31
    // below for two.
    EXPECT_EQ(prompt.selectedFilesIconStackWidth(), 36);
    model.setSelectedFiles({QUrl::fromLocalFile("/p/notes.txt"), QUrl::fromLocalFile("/p/song.mp3")});
    EXPECT_EQ(prompt.selectedFileIcons(), (QStringList{"doc.fill", "music.note"}));
    EXPECT_EQ(prompt.selectedFilesIconStackWidth(), 31);
    model.setSelectedFiles({});
    EXPECT_TRUE(prompt.selectedFileIcons().isEmpty());
}

// --- The prompt panel --------------------------------------------------------

TEST_F(CommandBarViews, TheClassicPanelShowsHeaderComposerQuickActionsAndFooter)
{
    // The bubble style picks the layout: "black" gives the classic panel, "glow" the other one. It
    // is set before loading, so the view starts in the right layout.
    model.setBubbleStyle(QStringLiteral("black"));
    model.setAppearanceRawValue(QStringLiteral("light"));
    QQuickItem *root = load(QStringLiteral("PromptView.qml"), promptProperties());
    ASSERT_TRUE(root);
    expectNoWarnings();

    EXPECT_TRUE(shown(root, "classicPanel"));
    EXPECT_FALSE(shown(root, "glowPanel"));
    EXPECT_FALSE(shown(root, "shortcutDrawer"));
    EXPECT_EQ(textOf(root, "title"), "Tarnbolt");
    EXPECT_EQ(textOf(root, "subtitle"), "The agentic interface for Linux");
    EXPECT_EQ(textOf(root, "placeholderText"), "What would you like to do?");
    EXPECT_EQ(textOf(root, "statusText"), "Ready");
    EXPECT_EQ(textOf(root, "goTitle"), "Run");
    EXPECT_TRUE(shown(root, "tryItButton"));
    // The button names the appearance it would switch to, not the present one, so the light
    // setting above gives "dark".
    EXPECT_EQ(find(root, "appearanceButton")->property("help").toString(), "Switch to dark mode");
    EXPECT_TRUE(shown(root, "compactChips"));
    EXPECT_FALSE(shown(root, "capsuleChips"));
    EXPECT_TRUE(shown(root, "chip_Battery Health"));
    EXPECT_FALSE(find(root, "chip_Clean My Computer")); // the sixth label is never pinned here
    EXPECT_TRUE(shown(root, "footer"));

    // Typing: the placeholder and the example button go, the run button wakes.
    model.setPrompt(QStringLiteral("Tidy my desktop"));
    settle();
    EXPECT_FALSE(shown(root, "placeholder"));
    EXPECT_FALSE(shown(root, "tryItButton"));
    EXPECT_EQ(find(root, "promptField")->property("text").toString(), "Tidy my desktop");

    // A finished request in the footer.
    model.setStatus(QStringLiteral("Failed: offline"));
    settle();
    // The footer shows only the part of the status before the separator: "Failed: offline" becomes
    // "Failed".
    EXPECT_EQ(textOf(root, "statusText"), "Failed");
    expectNoWarnings();
}

TEST_F(CommandBarViews, TheComposerShowsSelectedFilesTheirSuggestionsAndTheAttachment)
{
    model.setBubbleStyle(QStringLiteral("black"));
    QQuickItem *root = load(QStringLiteral("PromptView.qml"), promptProperties());
    ASSERT_TRUE(root);
    EXPECT_FALSE(shown(root, "selectedFilesRow"));
    // Unlike shown(), this needs the chip to exist: it is there from the start and merely hidden
    // until a document name is set.
    EXPECT_FALSE(find(root, "attachmentChip")->isVisible());

    model.setSelectedFiles({QUrl::fromLocalFile("/p/a.png"), QUrl::fromLocalFile("/p/b.png"),
                            QUrl::fromLocalFile("/p/c.png")});
    model.setProfileDocumentName(QStringLiteral("cv.pdf"));
    settle();
    // The searches below start at the composer, so an item of the same name elsewhere in the panel
    // can't satisfy them.
    QQuickItem *composer = find(root, "composer");
    EXPECT_TRUE(shown(composer, "selectedFilesChip"));
    EXPECT_EQ(textOf(composer, "selectedFilesTitle"), "3 items");
    // Two names are written out and the rest counted: three files less two names leaves "+ 1
    // more".
    EXPECT_EQ(textOf(composer, "selectedFilesSubtitle"), "a.png, b.png + 1 more");
    EXPECT_EQ(textOf(composer, "placeholderText"), "What should I do with these 3 items?");
    // Asserted because the next line searches inside this row for its label.
    ASSERT_TRUE(find(composer, "fileSuggestion_jpg"));
    EXPECT_EQ(textOf(find(composer, "fileSuggestion_jpg"), "label"), "Convert to JPG");
    EXPECT_EQ(textOf(find(composer, "fileSuggestion_zip"), "label"), "Zip them");
    EXPECT_FALSE(find(composer, "fileSuggestion_rename")); // cut at four
    EXPECT_TRUE(shown(composer, "attachmentChip"));
    EXPECT_EQ(textOf(composer, "attachmentName"), "cv.pdf");
    EXPECT_EQ(textOf(composer, "attachmentNote"), "PDF · used in your requests");

    // A typed prompt hides the suggestions but keeps the chip.
    model.setPrompt(QStringLiteral("x"));
    settle();
    EXPECT_FALSE(shown(composer, "fileSuggestions"));
    EXPECT_TRUE(shown(composer, "selectedFilesChip"));
    expectNoWarnings();
}

TEST_F(CommandBarViews, TheShortcutDrawerOpensBesideThePanel)
{
    model.setBubbleStyle(QStringLiteral("black"));
    // With a custom shortcut present, the check at the end of the test can show that it comes
    // before the others in the drawer's list.
    model.setCustomShortcuts({CustomShortcut{QUuid::createUuid(), QStringLiteral("⭐"), QStringLiteral("Tidy"),
                                             QStringLiteral("tidy up")}});
    QQuickItem *root = load(QStringLiteral("PromptView.qml"), promptProperties());
    ASSERT_TRUE(root);
    // Opened only after loading, so the test covers the drawer appearing in a live panel and not
    // just a panel that starts with it.
    model.setShowShortcutDrawer(true);
    settle();
    QQuickItem *drawerView = find(root, "shortcutDrawer");
    ASSERT_TRUE(drawerView);
    EXPECT_TRUE(drawerView->isVisible());
    EXPECT_EQ(drawerView->width(), 290);
    EXPECT_EQ(drawerView->height(), find(root, "classicPanel")->height()); // as high as the main column
    EXPECT_EQ(textOf(drawerView, "drawerTitle"), "All shortcuts");
    EXPECT_EQ(find(drawerView, "drawerClose")->property("help").toString(), "Close shortcuts");
    auto *list = find(drawerView, "drawerList");
    ASSERT_TRUE(list);
    // Compared with the presenter's own list instead of a fixed number, so the check holds when
    // the set of shortcuts changes.
    EXPECT_EQ(list->property("count").toInt(), int(drawer.actions().size()));
    EXPECT_EQ(drawer.actions().first().label, "Tidy");
    expectNoWarnings();
}

TEST_F(CommandBarViews, TheGlowPillShowsTheRunButtonOnlyForAPromptAndTheDrawerCard)
{
    model.setBubbleStyle(QStringLiteral("glow"));
    model.setShowKeyTips(true);
    QQuickItem *root = load(QStringLiteral("PromptView.qml"), promptProperties());
    ASSERT_TRUE(root);
    expectNoWarnings();

    EXPECT_TRUE(shown(root, "glowPanel"));
    // The whole page is kept, because the classic panel lies outside the glow panel. From here on
    // `root` is the glow panel: both layouts use names such as placeholderText, goTitle and
    // tryItButton, and a search from the page could meet the wrong one.
    QQuickItem *const page = root;
    root = find(page, "glowPanel");
    EXPECT_FALSE(shown(page, "classicPanel"));
    // This test sets no appearance, yet the glow style is expected to be dark.
    EXPECT_TRUE(prompt.darkScheme());
    EXPECT_FALSE(shown(root, "goButton"));
    EXPECT_FALSE(shown(root, "attachmentsRow"));
    EXPECT_FALSE(shown(root, "glowStatus"));
    EXPECT_TRUE(shown(root, "tryItButton"));
    EXPECT_EQ(textOf(root, "placeholderText"), "What would you like to do?");
    EXPECT_TRUE(shown(root, "drawerCard"));
    EXPECT_TRUE(shown(root, "capsuleChips"));
    EXPECT_TRUE(shown(root, "chip_Set Up Jitsi Meeting"));
    EXPECT_TRUE(shown(root, "keyTip_gestures"));
    EXPECT_EQ(textOf(find(root, "keyTip_gestures"), "text"), "Turn on Gestures");
    EXPECT_FALSE(find(root, "keyTip_voice"));

    model.setPrompt(QStringLiteral("Find my largest files"));
    // The fixture's starting status "Ready" left the status line hidden above. This one brings it
    // up, shortened to "Done", while the prompt brings up the run button.
    model.setStatus(QStringLiteral("Done — Moved 3 files"));
    settle();
    EXPECT_TRUE(shown(root, "goButton"));
    EXPECT_EQ(textOf(root, "goTitle"), "Run");
    EXPECT_TRUE(shown(root, "glowStatus"));
    EXPECT_EQ(textOf(root, "glowStatusText"), "Done");

    // Collapsing the shortcuts hides the drawer card.
    prompt.toggleShortcutsCollapsed();
    settle();
    EXPECT_FALSE(shown(root, "drawerCard"));
    EXPECT_EQ(find(root, "shortcutsToggle")->property("help").toString(), "Show shortcuts");
    expectNoWarnings();
}

TEST_F(CommandBarViews, TheGearMenuListsItsEntries)
{
    model.setBubbleStyle(QStringLiteral("glow"));
    QQuickItem *root = load(QStringLiteral("PromptView.qml"), promptProperties());
    ASSERT_TRUE(root);
    QQuickItem *gear = find(root, "gearMenu");
    ASSERT_TRUE(gear);
    // A Qt Quick Controls popup is a QObject and not an item, so find() can't reach it. It is
    // looked up among the gear's QObject children instead, and opened and closed by method name.
    QObject *menu = gear->findChild<QObject *>(QStringLiteral("gearMenuPopup"));
    ASSERT_TRUE(menu);
    QMetaObject::invokeMethod(menu, "open");
    settle();
    QStringList texts;
    // Adds one text for each entry, even if that text is empty, so the size of the list can be
    // compared with the menu's count below.
    for (const QVariant &entry : prompt.gearMenuItems())
        texts.append(entry.toMap().value(QStringLiteral("text")).toString());
    EXPECT_EQ(texts.first(), "Show Notes");
    EXPECT_TRUE(texts.contains("Settings"));
    EXPECT_TRUE(texts.contains("Hide Bubble"));
    EXPECT_EQ(menu->property("count").toInt(), texts.size());
    // Closed and settled before the last check, so warnings from closing the menu are caught too.
    QMetaObject::invokeMethod(menu, "close");
    settle();
    expectNoWarnings();
}

// --- The quick-actions section ----------------------------------------------

TEST_F(CommandBarViews, TheQuickActionsSectionSwitchesToItsForm)
{
    // Loaded without the panel around it, so the width that the panel would give has to be passed
    // in.
    QQuickItem *root = load(QStringLiteral("QuickActionsSection.qml"),
                            {{QStringLiteral("presenter"), QVariant::fromValue<QObject *>(&classicSection)},
                             {QStringLiteral("width"), 440}});
    ASSERT_TRUE(root);
    EXPECT_TRUE(shown(root, "compactChips"));
    EXPECT_FALSE(shown(root, "manageView"));
    // The caption of this button sits in a child item named "text", hence the search in two steps.
    // The save button below has a text property of its own and is read directly.
    EXPECT_EQ(textOf(find(root, "createButton"), "text"), "Create");

    classicSection.toggleManageMode();
    settle();
    EXPECT_TRUE(shown(root, "manageView"));
    EXPECT_FALSE(shown(root, "compactChips"));
    EXPECT_EQ(textOf(root, "formTitle"), "New shortcut");
    EXPECT_EQ(textOf(root, "saveButton"), "Add Shortcut");
    EXPECT_FALSE(shown(root, "cancelButton"));
    EXPECT_EQ(textOf(find(root, "createButton"), "text"), "Done");

    // The form is filled through the presenter, not by typing. Saving and then editing index 0
    // opens the shortcut just made, which turns the form from adding to changing: the title and
    // the save button change their words and Cancel appears.
    classicSection.setFormLabel(QStringLiteral("Tidy"));
    classicSection.setFormPrompt(QStringLiteral("tidy up"));
    classicSection.saveForm();
    classicSection.editShortcut(0);
    settle();
    EXPECT_TRUE(shown(root, "shortcutRow_Tidy"));
    EXPECT_EQ(textOf(root, "formTitle"), "Edit shortcut");
    EXPECT_EQ(textOf(root, "saveButton"), "Save Changes");
    EXPECT_TRUE(shown(root, "cancelButton"));
    EXPECT_EQ(find(root, "formLabel")->property("text").toString(), "Tidy");
    expectNoWarnings();
}

// --- The command window -------------------------------------------------------

QVariantMap commandProperties(CommandWindowPresenter &presenter, TarnboltModel &model)
{
    // The map holds plain pointers, so the presenter and the model must outlive the view. They are
    // passed as QObject pointers so that QML can take them as objects.
    return {{QStringLiteral("presenter"), QVariant::fromValue<QObject *>(&presenter)},
            {QStringLiteral("appModel"), QVariant::fromValue<QObject *>(&model)}};
}

TEST_F(CommandBarViews, TheIdleCommandWindowShowsSixSuggestionsAndNoResult)
{
    QQuickItem *root = load(QStringLiteral("CommandWindowView.qml"), commandProperties(command, model));
    ASSERT_TRUE(root);
    expectNoWarnings();
    // load() sets no size, so this is the width the view gives itself.
    EXPECT_EQ(root->width(), 640);
    EXPECT_EQ(find(root, "promptField")->property("placeholderText").toString(), "Ask Tarnbolt to do anything…");
    EXPECT_EQ(textOf(root, "suggestionsHeading"), "Suggestions");
    EXPECT_EQ(textOf(find(root, "suggestion_0"), "label"), "Organize Messy Desktop");
    EXPECT_TRUE(shown(root, "suggestion_5"));
    // The return key sign marks the highlighted suggestion, which is the first one at the start.
    EXPECT_TRUE(shown(find(root, "suggestion_0"), "returnKey"));
    EXPECT_FALSE(shown(find(root, "suggestion_1"), "returnKey"));
    EXPECT_FALSE(shown(root, "resultSection"));
    EXPECT_TRUE(shown(root, "runButton"));
    // The button stays visible but can't be pressed while the prompt is empty.
    EXPECT_FALSE(find(root, "runButton")->isEnabled());
    EXPECT_FALSE(shown(root, "pulse"));

    // The arrows move the highlight and stop at the ends.
    command.moveDown();
    // Two steps down from row 0 put the highlight on row 2, and row 0 loses its sign.
    command.moveDown();
    settle();
    EXPECT_TRUE(shown(find(root, "suggestion_2"), "returnKey"));
    EXPECT_FALSE(shown(find(root, "suggestion_0"), "returnKey"));
    expectNoWarnings();
}

TEST_F(CommandBarViews, TheCommandWindowShowsAFinishedResultWithUndo)
{
    QQuickItem *root = load(QStringLiteral("CommandWindowView.qml"), commandProperties(command, model));
    ASSERT_TRUE(root);
    // Set after loading, so the window has to change from idle to finished while it is open. The
    // status is split at the dash: "Done" becomes the pill's "DONE", and "Moved 3 files" becomes
    // the title.
    model.setStatus(QStringLiteral("Done — Moved 3 files"));
    model.setCommandOutput(QStringLiteral("Moved a.png\nMoved b.png\nMoved c.png"));
    model.setLastUndoCommand(QStringLiteral("mv ~/Desktop/Images/a.png ~/Desktop/"));
    model.setIsUndoAvailable(true);
    settle();

    EXPECT_TRUE(shown(root, "resultSection"));
    EXPECT_FALSE(find(root, "suggestion_3")); // three while a result shows
    EXPECT_EQ(textOf(root, "statusPillText"), "DONE");
    EXPECT_EQ(textOf(root, "resultTitle"), "Moved 3 files");
    EXPECT_TRUE(shown(root, "summaryRows"));
    // The output is split at line breaks, so its first line is row 0.
    EXPECT_EQ(textOf(root, "summaryRow_0"), "Moved a.png");
    EXPECT_EQ(textOf(find(root, "detailsButton"), "text"), "Details");
    EXPECT_EQ(textOf(find(root, "copyButton"), "text"), "Copy");
    QQuickItem *undo = find(root, "undoButton");
    ASSERT_TRUE(undo);
    EXPECT_TRUE(undo->isVisible());
    EXPECT_EQ(undo->property("help").toString(),
              "Undo last action\nRuns: mv ~/Desktop/Images/a.png ~/Desktop/"); // the exact command
    EXPECT_FALSE(shown(root, "errorSuggestion"));
    EXPECT_FALSE(shown(root, "detailsList"));

    command.toggleDetails();
    settle();
    EXPECT_TRUE(shown(root, "detailsList"));
    EXPECT_EQ(textOf(find(root, "detailsButton"), "text"), "Hide");
    expectNoWarnings();
}

TEST_F(CommandBarViews, TheCommandWindowShowsARunningRequestAndAFailure)
{
    QQuickItem *root = load(QStringLiteral("CommandWindowView.qml"), commandProperties(command, model));
    ASSERT_TRUE(root);
    // The working flag turns on the pulse, the progress bar and the running card and locks the
    // prompt field. The status supplies the card's message unchanged.
    model.setIsWorking(true);
    model.setStatus(QStringLiteral("Reading your screen"));
    settle();
    EXPECT_TRUE(shown(root, "pulse"));
    EXPECT_TRUE(shown(root, "progressBar"));
    EXPECT_FALSE(shown(root, "runButton"));
    EXPECT_FALSE(find(root, "promptField")->isEnabled());
    EXPECT_TRUE(shown(root, "runningCard"));
    EXPECT_EQ(textOf(root, "runningMessage"), "Reading your screen");
    EXPECT_EQ(textOf(root, "runningSubtitle"), "Tarnbolt is reading context and preparing the result.");
    EXPECT_EQ(textOf(root, "statusPillText"), "RUNNING");

    model.setIsWorking(false);
    // Split at the colon: the first part gives the "FAILED" pill and the rest becomes summary row
    // 0, while the title is a fixed sentence. The advice shown further down suits a timeout.
    model.setStatus(QStringLiteral("Failed: The operation timed out"));
    settle();
    EXPECT_FALSE(shown(root, "runningCard"));
    EXPECT_EQ(textOf(root, "statusPillText"), "FAILED");
    EXPECT_EQ(textOf(root, "resultTitle"), "Tarnbolt could not finish the task");
    EXPECT_EQ(textOf(root, "summaryRow_0"), "The operation timed out");
    EXPECT_TRUE(shown(root, "errorSuggestion"));
    EXPECT_EQ(textOf(root, "errorSuggestion"), "Check your connection, then retry.");
    EXPECT_FALSE(shown(root, "undoButton"));
    // Checked before the offer is set, so that its appearance below comes from the offer and not
    // from the failure.
    EXPECT_FALSE(shown(root, "screenTextOffer"));

    // The offer to read a window by screen capture, from the tools' card.
    model.setScreenTextOffer(QStringLiteral("Firefox"));
    settle();
    EXPECT_TRUE(shown(root, "screenTextOffer"));
    expectNoWarnings();
}

TEST_F(CommandBarViews, TheCommandWindowAsksForTheUsersOkWithTheExactCommand)
{
    QQuickItem *root = load(QStringLiteral("CommandWindowView.qml"), commandProperties(command, model));
    ASSERT_TRUE(root);
    EXPECT_FALSE(shown(root, "confirmationCard"));
    // The request stays in the working state while it waits for an answer. That is why the hidden
    // running card below shows that the confirmation takes precedence.
    model.setIsWorking(true);
    model.setPendingConfirmation(PendingConfirmation(QStringLiteral("Delete 3 old screenshots"),
                                                     QStringLiteral("rm ~/Desktop/Screenshot*.png"), false));
    settle();
    // The presenter is checked before the view, so a failure tells which of the two changed the
    // text. The pattern with its asterisk must reach the user as written, not expanded.
    EXPECT_EQ(command.confirmationCommand(), "rm ~/Desktop/Screenshot*.png");
    EXPECT_TRUE(shown(root, "confirmationCard"));
    EXPECT_FALSE(shown(root, "runningCard")); // the confirmation comes first
    EXPECT_EQ(textOf(root, "confirmationDescription"), "Delete 3 old screenshots");
    EXPECT_EQ(textOf(root, "confirmationCommand"), "rm ~/Desktop/Screenshot*.png");
    EXPECT_EQ(textOf(find(root, "allowButton"), "text"), "Allow");
    EXPECT_EQ(textOf(find(root, "cancelButton"), "text"), "Cancel");

    // Only the confirmation is withdrawn. The working flag is still set, so the running card comes
    // back.
    model.setPendingConfirmation(std::nullopt);
    settle();
    EXPECT_TRUE(command.confirmationDescription().isEmpty());
    EXPECT_FALSE(shown(root, "confirmationCard"));
    EXPECT_TRUE(shown(root, "runningCard"));
    expectNoWarnings();
}

TEST_F(CommandBarViews, TheCommandWindowShowsTheAgentsQuestion)
{
    QQuickItem *root = load(QStringLiteral("CommandWindowView.qml"), commandProperties(command, model));
    ASSERT_TRUE(root);
    model.setStatus(QStringLiteral("Done — Which folder?"));
    model.setPendingAgentSession(QStringLiteral("s1"));
    // The question is taken from this summary and not from the status, which is why the two texts
    // differ.
    model.setResultSummary(QStringLiteral("Which folder should I clean?"));
    model.setAnswerOptions({QStringLiteral("Desktop"), QStringLiteral("Downloads")});
    settle();
    EXPECT_TRUE(shown(root, "questionBlock"));
    EXPECT_EQ(textOf(root, "questionText"), "Which folder should I clean?");
    EXPECT_EQ(textOf(root, "questionHint"), "Or type your own answer above.");
    // Options are numbered from 0, so this is the second one, "Downloads".
    EXPECT_TRUE(shown(root, "answerOption_1"));
    EXPECT_FALSE(shown(root, "resultTitle")); // an answer text takes the title's place
    expectNoWarnings();
}

// --- The small views on their own ---------------------------------------------

TEST_F(CommandBarViews, EachSmallViewLoadsAlone)
{
    // Must come before the table: the suggestion rows in it are read from the presenter while the
    // table is being built, and they depend on the selected files.
    model.setSelectedFiles({QUrl::fromLocalFile("/p/a.png")});
    // Each entry is a view and the least it is given to load by itself. Lists and items taken from
    // the presenters are values fixed at this point. Calling first() on the pinned items needs at
    // least one of them.
    const std::pair<const char *, QVariantMap> cases[] = {
        {"AttachmentChip.qml", {{"name", "cv.pdf"}, {"note", "PDF · used in your requests"}, {"tint", "red"}}},
        {"SelectedFilesChip.qml", {{"title", "a.png"}, {"subtitle", "p"}, {"icons", QStringList{"photo.fill"}}}},
        {"FileSuggestionRow.qml", {{"width", 300}, {"suggestions", prompt.fileSuggestionItems()}}},
        {"KeyTips.qml", {{"width", 400}, {"pills", prompt.keyTipItems()}}},
        {"GoButton.qml", {{"isDisabled", true}, {"isWorking", true}}},
        {"TryItButton.qml", {}},
        {"VoiceCancelButton.qml", {}},
        {"BlinkingCursor.qml", {}},
        {"CommandActionRow.qml", {{"width", 400}, {"symbol", "bolt.fill"}, {"label", "Battery Health"}, {"isSelected", true}}},
        {"StatusPill.qml", {{"text", "DONE"}, {"color", QColor(Qt::green)}}},
        {"RunningPulseIndicator.qml", {}},
        {"RunningHeaderProgressBar.qml", {{"width", 300}}},
        {"RunningResultView.qml", {{"width", 400}, {"message", "Working..."}}},
        {"QuickActionChip.qml", {{"width", 270}, {"action", classicSection.pinnedItems().first()}}},
        {"CompactQuickActionChip.qml", {{"width", 200}, {"action", classicSection.pinnedItems().first()}}},
        {"RoutineTag.qml", {{"note", prompt.routineTagNote()}}},
        {"ModelChoicePicker.qml", {{"picker", QVariant::fromValue<QObject *>(prompt.modelPicker())}}},
        {"ConfirmationPrompt.qml", {{"width", 400}, {"description", "Delete it"}, {"command", "rm x"}}},
        {"ShortcutDrawer.qml", {{"presenter", QVariant::fromValue<QObject *>(&drawer)}}},
    };
    for (const auto &[file, properties] : cases) {
        QQuickItem *item = load(QString::fromLatin1(file), properties);
        // A view that fails to load ends the test here, while the checks below let the loop go on
        // to the next view. Each message carries the file name, since all the cases share these
        // lines.
        ASSERT_TRUE(item) << file;
        // The product is 0 if either side is, so a view with a width of 300 but no height fails.
        EXPECT_GT(item->width() * item->height(), 0) << file;
        // Checked here instead of through expectNoWarnings(), so that the message can name the
        // file.
        EXPECT_TRUE(warnings.messages().isEmpty()) << file << ": " << warnings.text();
        warnings.clear();
        // Makes room for the next load(), which would otherwise overwrite the pointer and leak
        // this view. Setting it to null keeps the destructor from deleting the last one twice.
        delete view;
        view = nullptr;
    }
}

} // namespace
