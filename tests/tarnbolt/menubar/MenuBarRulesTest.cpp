// The popover's rules on their own: the greeting by hour, weekday and name,
// the built-in tables, where a request from the popover goes, what its
// tiles, pages and footer do, the AI Mode picker's texts, the settings
// controls' keys and defaults, and the support mail.

#include "support/TestSupport.h"
#include "tarnbolt/command/ModelPicker.h"
#include "tarnbolt/command/QuickActions.h"
#include "tarnbolt/menubar/HelpView.h"
#include "tarnbolt/menubar/MenuBarGreeting.h"
#include "tarnbolt/menubar/MenuBarLibrary.h"
#include "tarnbolt/menubar/MenuBarPresenter.h"
#include "tarnbolt/menubar/PopoverSections.h"
#include "tarnbolt/menubar/SettingsControls.h"
#include "tarnbolt/menubar/SettingsPanelSurface.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/tools/BackgroundJobs.h"

#include "platform/broadcasts/Broadcasts.h"
#include "platform/loginitem/LoginItem.h"
#include "platform/opener/Opener.h"
#include "platform/settings/SettingsStore.h"
#include "util/Shared.h"

#include "support/QmlViewTesting.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace tarnbolt;
using platform::MemorySettingsStore;
using platform::SettingsStore;
using platform::SharedOverride;

namespace {

// The date and hour are read in the machine's local time zone, so a test gets the hour and weekday
// it writes down wherever it runs.
QDateTime at(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

} // namespace

// --- The greeting -----------------------------------------------------------

TEST(MenuBarGreeting, TheHourBandsTurnAtTheirEdges)
{
    // Each band is tried at both of its ends: the hour that closes it runs at minute 59 and the
    // hour that opens it at minute 0. So 11:59 is still morning and 12:00 is afternoon, 21:59 is
    // evening and 22:00 is late. The last row checks that the late band carries on past midnight.
    const std::pair<int, const char *> cases[] = {
        {4, "Still up, Ana?"}, {5, "Good morning, Ana"},    {11, "Good morning, Ana"}, {12, "Good afternoon, Ana"},
        {16, "Good afternoon, Ana"}, {17, "Good evening, Ana"}, {21, "Good evening, Ana"}, {22, "Still up, Ana?"},
        {0, "Still up, Ana?"},
    };
    for (const auto &[hour, title] : cases) {
        // 04:59 is still late; 05:00 is morning, and so on.
        const int minute = hour == 4 || hour == 11 || hour == 16 || hour == 21 ? 59 : 0;
        EXPECT_EQ(MenuBarGreeting::make(at(2026, 12, 9, hour, minute), QStringLiteral("Ana")).title,
                  QString::fromUtf8(title))
            << hour << ":" << minute;
    }
}

// The name comes in unprepared, so blanks in front of it and between its words must not count: "
// Ana   Maria Lima " gives "Ana". Without a name the comma goes too, while the late title keeps
// its question mark in both forms.
TEST(MenuBarGreeting, OnlyTheFirstWordOfTheNameFollowsTheComma)
{
    const std::tuple<const char *, int, const char *> cases[] = {
        {"", 8, "Good morning"},
        {"", 23, "Still up?"},
        {"  Ana   Maria Lima ", 8, "Good morning, Ana"},
        {"Ana Maria Lima", 23, "Still up, Ana?"},
    };
    for (const auto &[name, hour, title] : cases)
        EXPECT_EQ(MenuBarGreeting::title(hour, QString::fromUtf8(name)), QString::fromUtf8(title)) << name;
}

// The picker passed to make is told how many quips are on offer and returns the index of the one
// to use. Returning count - 1 takes the last, which is where the weekday's own lines stand, after
// those of the hour band. Sunday morning offers 6 against Wednesday morning's 4, and only Sunday
// ends on a weekend line.
TEST(MenuBarGreeting, TheQuipIsDrawnFromTheBandAndTheWeekday)
{
    // 12 December 2026 is a Saturday.
    struct Case {
        QDateTime when;
        int count;
        const char *last;
    };
    const Case cases[] = {
        {at(2026, 12, 12, 19, 0), 6, "Weekend rules: I work, you don’t."},             // Saturday evening
        {at(2026, 12, 13, 9, 0), 6, "Weekend rules: I work, you don’t."},              // Sunday morning
        {at(2026, 12, 9, 9, 0), 4, "I’m caffeinated by default. You go ahead."},       // Wednesday morning
        {at(2026, 12, 14, 23, 30), 5, "Mondays happen. Let’s get this one over with."}, // Monday night
        {at(2026, 12, 11, 14, 0), 6, "Friday energy: maximum output, minimum effort."}, // Friday afternoon
    };
    for (const Case &c : cases) {
        // No real count is -1, so the check below also fails if the picker is never asked.
        int offered = -1;
        const Greeting greeting = MenuBarGreeting::make(c.when, QString(), [&](int count) {
            offered = count;
            return count - 1;
        });
        EXPECT_EQ(offered, c.count) << c.when.toString().toStdString();
        EXPECT_EQ(greeting.quip, QString::fromUtf8(c.last)) << c.when.toString().toStdString();
    }
    // The title does not depend on the weekday.
    EXPECT_EQ(MenuBarGreeting::make(at(2026, 12, 12, 19, 0), QString()).title, QStringLiteral("Good evening"));
}

// --- The library ----------------------------------------------------------------

TEST(MenuBarLibrary, TheTablesAndThePlaceholderExamples)
{
    EXPECT_EQ(MenuBarLibrary::routines().size(), 10);
    EXPECT_EQ(MenuBarLibrary::shortcuts().size(), 11);
    EXPECT_EQ(MenuBarLibrary::routines().at(4).title, QStringLiteral("Rest my eyes"));
    const QStringList &examples = MenuBarLibrary::placeholderPrompts();
    // An assertion that stops the test, because the fixed positions read below would be out of
    // range in a shorter list.
    ASSERT_EQ(examples.size(), 21);
    EXPECT_EQ(examples.at(0), QStringLiteral("Open Thunderbird, Element and Calendar."));
    EXPECT_EQ(examples.at(1), QStringLiteral("Start my day: open Thunderbird, Calendar and Element, and set volume to 30%."));
    EXPECT_EQ(examples.at(19),
              QStringLiteral("Weekend mode: quit Element and Slack, and mute work notifications until Monday."));
    // The general question closes the list; the placeholder test further down counts on it being
    // at index 20.
    EXPECT_EQ(examples.last(), QStringLiteral("What would you like to do?"));
    EXPECT_FALSE(examples.contains(QStringLiteral("Find duplicate files in Downloads.")));
    // Every pinned label names a built-in quick action.
    for (const QString &label : MenuBarLibrary::pinnedLabels()) {
        const QList<QuickAction> &all = TarnboltQuickActions::all();
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const QuickAction &a) { return a.label == label; }))
            << label.toStdString();
    }
    // The raw value must match in its exact case. Anything else gives no tab at all rather than a
    // default one, so the caller has to choose the fallback.
    EXPECT_EQ(MenuBarLibrary::tabFromRawValue(QStringLiteral("routines")), MenuBarTab::routines);
    EXPECT_EQ(MenuBarLibrary::tabFromRawValue(QStringLiteral("Routines")), std::nullopt);
}

// --- The popover's presenter ----------------------------------------------------

namespace {

class Popover : public ::testing::Test {
protected:
    // Set before the suite builds its first model, so that the address is a port on this machine.
    // Nothing here puts the variable back, so it stays set for the tests that follow in the same
    // process.
    static void SetUpTestSuite() { qputenv("TARNBOLT_BASE_URL", "http://127.0.0.1:9"); }

    void SetUp() override
    {
        MenuBarPresenter::Callbacks callbacks;
        callbacks.runInPanel = [this](const QString &text) { handedToPanel << text; };
        callbacks.openPanel = [this] { ++panelOpenings; };
        callbacks.toggleBubble = [this] { bubble = !bubble; };
        callbacks.bubbleVisible = [this] { return bubble; };
        // A simple rule in place of real schedule detection: only a text holding exactly "every
        // day", in lower case, counts as a schedule.
        callbacks.namesSchedule = [](const QString &text) { return text.contains(QLatin1String("every day")); };
        // The greeting is fixed, so no result here depends on the clock. The presenter is built
        // last because it is given the model, the sections and the callbacks.
        presenter = std::make_unique<MenuBarPresenter>(*model, callbacks, sections,
                                                       [] { return Greeting{"Good evening", "Quip"}; });
    }
    void TearDown() override
    {
        // Several tests leave a request running. It is stopped while the presenter is still there,
        // and the presenter then goes before the model and sections it was built on.
        model->stopRequest();
        presenter.reset();
    }

    // Declared first so that the memory store is in place before the model is built and is taken
    // away only after the model has gone. Moving it below the model would let the model start on
    // another store.
    SharedOverride<SettingsStore> settings{std::make_unique<MemorySettingsStore>()};
    std::unique_ptr<TarnboltModel> model = std::make_unique<TarnboltModel>();
    PopoverSections sections;
    std::unique_ptr<MenuBarPresenter> presenter;
    QStringList handedToPanel;
    int panelOpenings = 0;
    bool bubble = true;
};

} // namespace

// An earlier request that changed something has a row under the card: its
// words, what its undo takes back, and its Undo while nothing runs; one that
// changed nothing has none. An Undo that finds nothing left to undo says so,
// undoes nothing and leaves the card as it was.
TEST_F(Popover, AnEarlierRequestsRowOffersItsUndoAndSaysWhenItCanNoLongerBeUndone)
{
    // Runs one request to its end and returns its id. The task itself changes nothing, so an undo
    // step is added by hand when the request should count as having changed something. That has to
    // wait until the work is over and happen before the next request starts, because it goes to
    // the record of the request shown at that moment.
    const auto finished = [this](const char *words, const char *what, bool changes) {
        model->runInstant(QString::fromLatin1(words), QStringLiteral("Making"), QStringLiteral("folder"),
                          []() -> QCoro::Task<InstantReport> { co_return InstantReport{QStringLiteral("Made it."), {}, true}; });
        EXPECT_TRUE(test::waitUntil([this] { return !model->isWorking(); }));
        if (changes)
            model->shownUndoRecord()->addShell(QStringLiteral("true"));
        // This is the text the row later shows as what the undo takes back, as distinct from the
        // words the user typed.
        model->setLastCommandDescription(QString::fromLatin1(what));
        return model->currentRequest();
    };
    // Three requests leave one row: the first changed something, the second changed nothing, and
    // the third is still the one on the card, so it is not an earlier request yet.
    const RequestId first = finished("make one", "Making one", true);
    finished("look around", "Looking", false);
    const RequestId shown = finished("make two", "Making two", true);

    QVariantList rows = presenter->earlierRequests();
    ASSERT_EQ(rows.size(), 1);
    QVariantMap row = rows[0].toMap();
    // The id travels as text, which is also the form undoEarlier takes it back in.
    EXPECT_EQ(row[QStringLiteral("request")].toString(), QString::number(first));
    EXPECT_EQ(row[QStringLiteral("title")].toString(), QStringLiteral("make one"));
    EXPECT_EQ(row[QStringLiteral("words")].toString(), QStringLiteral("Making one"));
    EXPECT_TRUE(row[QStringLiteral("undoable")].toBool());
    EXPECT_TRUE(row[QStringLiteral("usable")].toBool());
    EXPECT_EQ(row[QStringLiteral("help")].toString(), QStringLiteral("Undo: Making one"));
    // Running work leaves the row in place and only makes its Undo unusable for the time being.
    // Whether there is anything to undo is a separate value, undoable.
    model->setIsWorking(true);
    EXPECT_FALSE(presenter->earlierRequests()[0].toMap()[QStringLiteral("usable")].toBool());
    model->setIsWorking(false);

    // What the record held has gone meanwhile: the Undo says so.
    model->undoRecords().find(first)->dropLatest(1);
    // Kept to show that the refusal appears in the row alone and does not overwrite the status of
    // the request on the card.
    const QString status = model->status();
    presenter->undoEarlier(QString::number(first));
    rows = presenter->earlierRequests();
    ASSERT_EQ(rows.size(), 1);
    row = rows[0].toMap();
    EXPECT_EQ(row[QStringLiteral("words")].toString(), QStringLiteral("That can no longer be undone."));
    EXPECT_FALSE(row[QStringLiteral("undoable")].toBool());
    // The refused undo must not bring the first request back onto the card either.
    EXPECT_EQ(model->currentRequest(), shown);
    EXPECT_EQ(model->status(), status);
}

// A text goes to the panel when it names a schedule and no agent session is waiting; otherwise it
// runs here. With a session waiting even "every day at 9" is taken as the answer, which is why the
// first two rows share their text and differ in the result.
TEST_F(Popover, ARequestRunsHereAScheduleGoesToThePanelUnlessTheAgentWaitsForAnAnswer)
{
    struct Case {
        const char *text;
        bool agentWaits;
        bool toPanel;
    };
    const Case cases[] = {
        {"tidy Downloads every day at 9", false, true},
        {"tidy Downloads every day at 9", true, false}, // it answers the waiting question
        {"what is my ip", false, false},
    };
    for (const Case &c : cases) {
        handedToPanel.clear();
        // The row before may have left its request running, and the check of isWorking below would
        // then see that one instead of the new one.
        model->stopRequest();
        // A new request starts once the stopped one has really ended.
        ASSERT_TRUE(test::waitUntil([&] { return !model->isStopping(); })) << c.text;
        model->setPendingAgentSession(c.agentWaits ? std::optional<QString>(QStringLiteral("s1")) : std::nullopt);
        // Emptied for each row, so that a prompt found afterwards can only come from this run.
        model->setPrompt(QString());
        presenter->run(QString::fromUtf8(c.text));
        EXPECT_EQ(handedToPanel, c.toPanel ? QStringList{QString::fromUtf8(c.text)} : QStringList()) << c.text;
        // The two ways exclude each other: a text that was handed over must not start work here as
        // well.
        EXPECT_EQ(model->isWorking(), !c.toPanel) << c.text;
        // Handed over, the model's prompt is left alone.
        if (c.toPanel) {
            EXPECT_EQ(model->prompt(), QString()) << c.text;
        }
    }
}

TEST_F(Popover, NothingStartsWhileARequestRunsAndABlankPromptIsNeverSent)
{
    // Only the flag is set; no request stands behind it, so it has to be cleared by hand before
    // the second half.
    model->setIsWorking(true);
    presenter->tapTile(QStringLiteral("prompt"), QStringLiteral("Eject all drives."));
    presenter->showPage(QStringLiteral("allShortcuts"));
    // This text would go to the panel if nothing were running. That it does not shows that the
    // hand-over is held back too, not just the start of work here.
    presenter->tapTile(QStringLiteral("custom"), QStringLiteral("tidy Downloads every day"));
    EXPECT_EQ(presenter->page(), QStringLiteral("home")); // the tap still goes home
    EXPECT_TRUE(handedToPanel.isEmpty());
    EXPECT_EQ(model->prompt(), QString());
    model->setIsWorking(false);

    // Blanks and line breaks alone count as empty for sending, though the text itself is not an
    // empty string.
    model->setPrompt(QStringLiteral("  \n "));
    EXPECT_TRUE(presenter->promptIsEmpty());
    presenter->submit();
    EXPECT_FALSE(model->isWorking());
    // A blank prompt still holds the examples back.
    const int index = presenter->placeholderIndex();
    presenter->advancePlaceholder();
    EXPECT_EQ(presenter->placeholderIndex(), index);
}

TEST_F(Popover, ThePlaceholderTurnsThroughTheExamplesAndOffersAFollowUpWhenTheAgentWaits)
{
    const QStringList &examples = MenuBarLibrary::placeholderPrompts();
    EXPECT_EQ(presenter->placeholderText(), examples.first());
    // There are 21 examples, so twenty steps from index 0 reach index 20, the last one, and the
    // step after the loop wraps round to the first.
    for (int i = 0; i < 20; ++i)
        presenter->advancePlaceholder();
    EXPECT_EQ(presenter->placeholderText(), QStringLiteral("What would you like to do?"));
    presenter->advancePlaceholder();
    EXPECT_EQ(presenter->placeholderText(), examples.first());
    // A waiting session takes precedence over the examples, whichever one is due.
    model->setPendingAgentSession(QStringLiteral("s1"));
    EXPECT_EQ(presenter->placeholderText(), QStringLiteral("Ask a follow-up…"));
}

TEST_F(Popover, EachOpeningStartsAtHomeOnTheGesturesTabAndTheFooterCountsWhatIsActive)
{
    // The tab and page are moved away from their starting values first; otherwise the checks after
    // appeared would pass even if it reset nothing.
    presenter->setTab(QStringLiteral("routines"));
    EXPECT_EQ(settings->stringValue(MenuBarLibrary::kTabKey), QStringLiteral("routines"));
    presenter->showPage(QStringLiteral("settings"));
    // The job watcher count belongs to a shared object, so the test compares with the count it
    // found instead of assuming zero.
    const int watchers = BackgroundJobs::shared().watchers();
    presenter->appeared();
    EXPECT_EQ(presenter->page(), QStringLiteral("home"));
    EXPECT_EQ(presenter->tab(), QStringLiteral("gestures"));
    // The reset is written to the settings as well, so the tab chosen before is not kept for the
    // next opening.
    EXPECT_EQ(settings->stringValue(MenuBarLibrary::kTabKey), QStringLiteral("gestures"));
    EXPECT_EQ(BackgroundJobs::shared().watchers(), watchers + 1);
    // The request for focus comes from the event loop after appeared has returned, which is why a
    // spy attached only now still sees it.
    QSignalSpy focus(presenter.get(), &MenuBarPresenter::focusPrompt);
    EXPECT_TRUE(focus.wait(2000));
    presenter->disappeared();
    // A second call on an already closed popover must not take off another watcher: the count
    // returns to where it began, not to one below.
    presenter->disappeared();
    EXPECT_EQ(BackgroundJobs::shared().watchers(), watchers);

    // The count adds the background jobs running on this machine, which a
    // test running beside this one may have started.
    const auto title = [](qsizetype count) {
        // The job list is read at each call, right beside the title it is compared with, to keep
        // the time in which another test could change it short.
        count += BackgroundJobs::shared().jobs().size();
        return count == 0 ? QStringLiteral("Active Routines") : QStringLiteral("Active Routines (%1)").arg(count);
    };
    EXPECT_EQ(presenter->scheduledTitle(), title(0));
    EXPECT_EQ(presenter->manageRoutinesTitle(), QStringLiteral("New routine"));
    // The counter reports 3 routines, 2 of them enabled. The title counts the enabled ones only,
    // while having any routines is enough for the other button to offer editing.
    sections.setRoutineCounter([](bool enabledOnly) { return enabledOnly ? 2 : 3; });
    EXPECT_EQ(presenter->scheduledTitle(), title(2));
    EXPECT_EQ(presenter->manageRoutinesTitle(), QStringLiteral("New or edit routines"));
}

TEST_F(Popover, TheBubbleItemsFollowTheBubbleAndTheHandOverHappensOnlyOnTheWayIn)
{
    // The fixture starts with the bubble visible, so the first title offers to hide it.
    EXPECT_EQ(presenter->bubbleMenuTitle(), QStringLiteral("Hide Floating Bubble"));
    presenter->toggleBubble();
    EXPECT_EQ(presenter->bubbleMenuTitle(), QStringLiteral("Show Floating Bubble"));
    EXPECT_EQ(presenter->bubbleHelp(), QStringLiteral("Show the floating bubble"));

    presenter->appeared();
    model->setShowRoutinesDrawer(true);
    model->setShowRoutinesDrawer(false);
    model->setIsCleanupMode(true);
    // Showing the drawer opens the panel once, hiding it does nothing, and entering cleanup mode
    // opens it again: 1 + 0 + 1 = 2.
    EXPECT_EQ(panelOpenings, 2);
}

TEST_F(Popover, TheShortcutsTabPinsTheQuickActionsThatAreNotHidden)
{
    const auto titles = [](const QVariantList &tiles) {
        QStringList list;
        for (const QVariant &tile : tiles)
            list << tile.toMap().value(QStringLiteral("title")).toString();
        return list;
    };
    QStringList tiles = titles(presenter->shortcutTiles());
    // The 4 pinned quick actions come first, in the order of pinnedLabels, followed by the 11
    // shortcuts of the library. Hiding one pinned action leaves 3 + 11, with no other action
    // moving up to fill its place.
    ASSERT_EQ(tiles.size(), 4 + 11);
    EXPECT_EQ(tiles.mid(0, 4), MenuBarLibrary::pinnedLabels());
    model->hideBuiltinShortcut(QStringLiteral("Fill Job Form"));
    tiles = titles(presenter->shortcutTiles());
    EXPECT_EQ(tiles.size(), 3 + 11);
    EXPECT_FALSE(tiles.contains(QStringLiteral("Fill Job Form")));
    EXPECT_FALSE(titles(presenter->allShortcutTiles()).contains(QStringLiteral("Fill Job Form")));

    // The user's own shortcut stands ahead of the built-in ones. Its tile carries the star symbol,
    // not the emoji it was added with.
    model->addShortcut(QStringLiteral("🚀"), QStringLiteral("Launch"), QStringLiteral("launch it"));
    const QVariantMap first = presenter->allShortcutTiles().first().toMap();
    EXPECT_EQ(first.value(QStringLiteral("title")), QStringLiteral("Launch"));
    EXPECT_EQ(first.value(QStringLiteral("symbol")), QStringLiteral("star.fill"));
}

// --- The AI Mode picker -------------------------------------------------------------

TEST(ModelPicker, ShowsTheStoredChoiceAndAnUnknownOneAsTheMostCapable)
{
    SharedOverride<SettingsStore> settings{std::make_unique<MemorySettingsStore>()};
    struct Case {
        const char *stored;
        const char *label;
        const char *symbol;
        const char *tooltip;
    };
    // The rows share one store and run in order. The row with nothing stored has to come first,
    // because a value written by an earlier row stays there. "turbo" is not a known choice and
    // reads the same as no choice.
    const Case cases[] = {
        {nullptr, "Smart", "sparkles", "AI Mode: Smart. Most capable."},
        {"auto", "Balanced", "wand.and.stars", "AI Mode: Balanced. Picks a model for each task."},
        {"efficient", "Fast", "bolt.fill", "AI Mode: Fast. Quickest."},
        {"turbo", "Smart", "sparkles", "AI Mode: Smart. Most capable."},
    };
    for (const Case &c : cases) {
        if (c.stored)
            settings->setValue(TarnboltModel::kModelChoiceKey, QString::fromUtf8(c.stored));
        // Built anew for each row, after the key is written, so that both start from the stored
        // value.
        TarnboltModel model;
        ModelPicker picker(model);
        EXPECT_EQ(picker.label(), QString::fromUtf8(c.label));
        EXPECT_EQ(picker.symbol(), QString::fromUtf8(c.symbol));
        EXPECT_EQ(picker.tooltip(), QString::fromUtf8(c.tooltip));
        EXPECT_EQ(picker.accessibleName(), QStringLiteral("AI Mode, ") + QString::fromUtf8(c.label));
        // Exactly one item is ticked, also for the unknown value, so the menu never shows up
        // without a selection.
        int checked = 0;
        for (const QVariant &item : picker.items())
            checked += item.toMap().value(QStringLiteral("checked")).toBool() ? 1 : 0;
        EXPECT_EQ(checked, 1);
    }
    TarnboltModel model;
    ModelPicker picker(model);
    // The store still holds "turbo" from the last row, so finding "efficient" afterwards shows
    // that choose wrote it.
    picker.choose(QStringLiteral("efficient"));
    EXPECT_EQ(settings->stringValue(TarnboltModel::kModelChoiceKey), QStringLiteral("efficient"));
}

// --- The settings controls ----------------------------------------------------------

TEST(SettingsControls, WithNothingStoredTheyShowTheDefaults)
{
    SharedOverride<SettingsStore> settings{std::make_unique<MemorySettingsStore>()};
    // The login switch would otherwise ask the real desktop, and the result would depend on the
    // machine.
    SharedOverride<platform::LoginItem> login{std::make_unique<platform::FakeLoginItem>()};
    TarnboltModel model;
    SettingsControls controls(model);
    EXPECT_EQ(controls.appearance(), QStringLiteral("light"));
    EXPECT_EQ(controls.commandShortcutID(), QStringLiteral("commandShiftSpace"));
    // The index is the place of the ID in the list of shortcuts; the default is the first entry.
    EXPECT_EQ(controls.commandShortcutIndex(), 0);
    EXPECT_EQ(controls.bubbleStyle(), QStringLiteral("glow"));
    EXPECT_FALSE(controls.launchAtLogin());
    EXPECT_FALSE(controls.notchEnabled());
    EXPECT_FALSE(controls.notesVisible());
    EXPECT_TRUE(controls.clipboardHistory());
    EXPECT_FALSE(controls.screenControl());
    EXPECT_TRUE(controls.shareErrorReports());
    // An empty title means there is nothing hidden to restore.
    EXPECT_EQ(controls.restoreTitle(), QString());
}

// Two controls share one model, as the two settings surfaces do. What is set through the first
// must be in the store at once and visible through the second, which also has to announce it.
TEST(SettingsControls, EachSwitchWritesItsKeyAtOnce)
{
    SharedOverride<SettingsStore> settings{std::make_unique<MemorySettingsStore>()};
    TarnboltModel model;
    SettingsControls controls(model);
    SettingsControls other(model); // the other settings surface
    QSignalSpy otherChanged(&other, &SettingsControls::changed);
    using Setter = void (SettingsControls::*)(bool);
    // Each value is the opposite of the default checked in the test above, so a setter that wrote
    // nothing would be noticed.
    const std::tuple<Setter, QString, bool> cases[] = {
        {&SettingsControls::setNotchEnabled, SettingsControls::kShowNotchKey, true},
        {&SettingsControls::setShareErrorReports, SettingsControls::kShareErrorReportsKey, false},
        {&SettingsControls::setClipboardHistory, SettingsControls::kClipboardHistoryKey, false},
    };
    for (const auto &[set, key, value] : cases) {
        (controls.*set)(value);
        EXPECT_EQ(settings->boolValue(key), value) << key.toStdString();
    }
    EXPECT_TRUE(other.notchEnabled());
    EXPECT_FALSE(other.shareErrorReports());
    // At least three, one for each switch; the test leaves room for a switch that announces itself
    // more than once.
    EXPECT_GE(otherChanged.count(), 3);

    QSignalSpy shortcutChanged(&platform::Broadcasts::shared(), &platform::Broadcasts::tarnboltCommandShortcutChanged);
    QSignalSpy styleChanged(&platform::Broadcasts::shared(), &platform::Broadcasts::tarnboltBubbleStyleChanged);
    controls.setCommandShortcutID(QStringLiteral("controlSpace"));
    controls.setBubbleStyle(QStringLiteral("black"));
    controls.setAppearance(QStringLiteral("dark"));
    EXPECT_EQ(settings->stringValue(TarnboltModel::kCommandShortcutKey), QStringLiteral("controlSpace"));
    EXPECT_EQ(settings->stringValue(TarnboltModel::kBubbleStyleKey), QStringLiteral("black"));
    EXPECT_EQ(settings->stringValue(TarnboltModel::kAppearanceKey), QStringLiteral("dark"));
    EXPECT_EQ(other.commandShortcutIndex(), 2);
    // The broadcast may have arrived already or may still be on its way. Waiting alone would time
    // out in the first case, because wait only notices a new signal.
    EXPECT_TRUE(shortcutChanged.count() == 1 || shortcutChanged.wait(1000));
    EXPECT_TRUE(styleChanged.count() == 1 || styleChanged.wait(1000));

    model.hideBuiltinShortcut(QStringLiteral("Battery Health"));
    model.hideBuiltinShortcut(QStringLiteral("Fill Job Form"));
    EXPECT_EQ(controls.restoreTitle(), QStringLiteral("Restore removed (2)"));
    controls.restoreHidden();
    EXPECT_EQ(controls.restoreTitle(), QString());
}

// The switch shows whether the login item is really set, not what the user asked for. When the
// desktop refuses, the switch stays off although the wish has been stored, and a later attempt can
// still succeed.
TEST(SettingsControls, StartAtLoginShowsWhatTheDesktopDid)
{
    SharedOverride<SettingsStore> settings{std::make_unique<MemorySettingsStore>()};
    auto item = std::make_unique<platform::FakeLoginItem>();
    // Set before the item is moved into the override; after that it can only be reached through
    // login, as the cast below does.
    item->m_failing = true;
    SharedOverride<platform::LoginItem> login{std::move(item)};
    TarnboltModel model;
    SettingsControls controls(model);
    controls.setLaunchAtLogin(true);
    EXPECT_FALSE(controls.launchAtLogin());
    EXPECT_EQ(settings->boolValue(QStringLiteral("tarnbolt.launchAtLoginOptIn.v1")), true);
    static_cast<platform::FakeLoginItem &>(*login).m_failing = false;
    controls.setLaunchAtLogin(true);
    EXPECT_TRUE(controls.launchAtLogin());
}

TEST(SettingsControls, TheVersionTextLeavesOutAMissingVersion)
{
    const std::pair<const char *, const char *> cases[] = {{"2.1", "Tarnbolt 2.1"}, {"", "Tarnbolt"}};
    // The application version belongs to the whole process, so it is put back at the end for the
    // tests that follow.
    const QString before = QCoreApplication::applicationVersion();
    // With an empty version the blank after the name goes as well, so no trailing space is left.
    for (const auto &[version, text] : cases) {
        QCoreApplication::setApplicationVersion(QString::fromUtf8(version));
        EXPECT_EQ(SettingsControls::version(), QString::fromUtf8(text));
    }
    QCoreApplication::setApplicationVersion(before);
}

// --- The support mail ---------------------------------------------------------------

TEST(SupportMail, TheBodyNamesTheVersionsAndTheSystem)
{
    // The blank lines at the top leave room for the user's own words above the dash. A missing
    // version or build is shown as a question mark, so the line keeps its form.
    EXPECT_EQ(HelpWindow::mailBody(QStringLiteral("2.1"), QStringLiteral("57"), QStringLiteral("Debian 12")),
              QStringLiteral("\n\n\n—\nTarnbolt 2.1 (57)\nDebian 12"));
    EXPECT_EQ(HelpWindow::mailBody(QString(), QString(), QStringLiteral("Debian 12")),
              QStringLiteral("\n\n\n—\nTarnbolt ? (?)\nDebian 12"));
    // An ampersand separates the items of a query. Left unescaped, it would cut the body off after
    // "A ", so the test decodes the finished link and compares the whole text.
    const QString body = HelpWindow::mailBody(QStringLiteral("2.1"), QStringLiteral("57"), QStringLiteral("A & B"));
    const QUrl url = HelpWindow::mailUrl(body);
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), HelpWindow::supportAddress());
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Tarnbolt support"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body);
}

// The function reports true only when a mail application was found and did open the link. In both
// other cases the user gets the same message and finds the support address on the clipboard.
TEST(SupportMail, WithoutAMailApplicationTheAddressIsCopiedAndTheUserIsTold)
{
    struct Case {
        std::optional<QString> handler;
        bool opens;
        bool mailed;
    };
    const Case cases[] = {
        {QStringLiteral("thunderbird.desktop"), true, true},
        {std::nullopt, true, false},                        // nothing takes mailto: never opened
        {QStringLiteral("thunderbird.desktop"), false, false}, // the mail application failed to start
    };
    for (const Case &c : cases) {
        platform::FakeOpener opener;
        opener.handler = c.handler;
        opener.succeeds = c.opens;
        // A known text makes both results visible: it must survive when the mail opens and be
        // replaced by the address when it does not.
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        QStringList alerts;
        const bool mailed = test::run(HelpWindow::contactSupport(
            opener, [&](const QString &message, const QString &detail) { alerts << message << detail; }));
        EXPECT_EQ(mailed, c.mailed);
        // With a handler the link is tried exactly once, even in the row where opening fails;
        // there is no second attempt.
        EXPECT_EQ(opener.opened.size(), c.handler ? 1 : 0);
        if (c.mailed) {
            EXPECT_TRUE(alerts.isEmpty());
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("something else"));
            const QString body = QUrlQuery(opener.opened.first()).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
            EXPECT_TRUE(body.startsWith(QStringLiteral("\n\n\n—\nTarnbolt "))) << body.toStdString();
        } else {
            EXPECT_EQ(alerts, (QStringList{QStringLiteral("Email ") + HelpWindow::supportAddress(),
                                           QStringLiteral("No mail app is set up, so the address was copied to your clipboard.")}));
            EXPECT_EQ(QGuiApplication::clipboard()->text(), HelpWindow::supportAddress());
        }
    }
}

TEST(SettingsPanelPlacement, BesideThePromptPanelOnTheSideWithRoom)
{
    const QRectF screen(0, 0, 1920, 1080);
    const QSizeF size(440, 600);
    // The gap to the prompt is 10. On the right: 100 + 440 + 10 = 550. In the second row the panel
    // would end at 1850 + 440 = 2290, beyond 1920, so it goes left to 1400 - 10 - 440 = 950. In
    // the third, 700 + 600 passes the bottom at 1080, so the top moves up to 1080 - 600 = 480.
    const std::pair<QRectF, QPointF> cases[] = {
        {QRectF(100, 200, 440, 300), QPointF(550, 200)},   // room on the right
        {QRectF(1400, 200, 440, 300), QPointF(950, 200)},  // none: on the left
        {QRectF(100, 700, 440, 300), QPointF(550, 480)},   // kept above the bottom edge
    };
    for (const auto &[prompt, origin] : cases)
        EXPECT_EQ(SettingsPanelSurface::besidePrompt(prompt, size, screen).topLeft(), origin);
}

// A section goes with its provider; a later provider of the same place is
// not withdrawn by the earlier one's end.
TEST(PopoverSectionsTest, ASectionEndsWithItsProvider)
{
    PopoverSections sections;
    QSignalSpy changed(&sections, &PopoverSections::sectionsChanged);
    const QUrl view(QStringLiteral("qrc:/Section.qml"));
    auto first = std::make_unique<QObject>();
    auto second = std::make_unique<QObject>();
    sections.provide(PopoverSections::kTelegram, view, first.get());
    sections.provide(PopoverSections::kGestures, view, second.get());
    ASSERT_EQ(sections.sections().size(), 2);

    // Deleting the provider is enough to remove its section; no call to withdraw is needed.
    first.reset();
    EXPECT_FALSE(sections.sections().contains(PopoverSections::kTelegram));
    EXPECT_TRUE(sections.sections().contains(PopoverSections::kGestures));
    // Two sections provided and one ended make three changes.
    EXPECT_EQ(changed.count(), 3);

    auto replacement = std::make_unique<QObject>();
    sections.provide(PopoverSections::kGestures, view, replacement.get());
    // The place now belongs to the replacement. The end of its former provider must leave the
    // section there, with the replacement as its state.
    second.reset();
    ASSERT_TRUE(sections.sections().contains(PopoverSections::kGestures));
    EXPECT_EQ(sections.sections()[PopoverSections::kGestures].toMap()[QStringLiteral("state")].value<QObject *>(),
              replacement.get());
}

// A place in a view follows its section as it comes and goes, without a
// word from QML: the section's view is made with its provider's state, and
// goes when the provider withdraws it or ends.
TEST(PopoverSectionsTest, APlaceFollowsItsSectionWithoutAWarning)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Section.qml"));
    {
        // The inner block closes the file, so its text is fully written before the engine reads
        // it.
        QFile view(file);
        ASSERT_TRUE(view.open(QIODevice::WriteOnly));
        // The view's height is the length of its state's object name. The height therefore shows
        // that the view was made and that it received the provider.
        view.write("import QtQuick\nItem { required property QtObject state; property QtObject actions; "
                   "objectName: \"section\"; implicitHeight: state.objectName.length }\n");
    }
    // Installed before the engine exists, so that warnings from the first load onwards are
    // collected.
    test::MessageCollector messages;
    QQmlEngine engine;
    PopoverSections sections;
    // Created while no section is provided, so the place has to start empty with height 0. It is
    // declared after the engine and the sections and is therefore destroyed before them.
    std::unique_ptr<QQuickItem> place(test::createItem(
        engine, QUrl(QStringLiteral("qrc:/tarnbolt/menubar/SectionSlot.qml")),
        {{QStringLiteral("sections"), QVariant::fromValue<QObject *>(&sections)},
         {QStringLiteral("place"), PopoverSections::kTelegram}}));
    ASSERT_TRUE(place);
    EXPECT_EQ(place->height(), 0);

    // The first round withdraws the section while its provider is still alive; the second deletes
    // the provider with the section still in place. Using the same place twice also shows that it
    // can be filled again after it was emptied.
    for (const bool withdrawn : {true, false}) {
        auto provider = std::make_unique<QObject>();
        provider->setObjectName(QStringLiteral("seven"));
        sections.provide(PopoverSections::kTelegram, QUrl::fromLocalFile(file), provider.get());
        // "seven" has five letters, hence the height of 5.
        EXPECT_TRUE(test::waitUntil([&] { return place->height() == 5; })) << messages.text();
        if (withdrawn)
            sections.withdraw(PopoverSections::kTelegram);
        else
            provider.reset();
        EXPECT_TRUE(test::waitUntil([&] { return place->height() == 0; }));
    }
    // The view's height is bound to its state. If the provider went first and the binding ran once
    // more on a null state, QML would print a warning, and it would show up here.
    EXPECT_EQ(messages.messages(), QStringList()) << messages.text();
}
