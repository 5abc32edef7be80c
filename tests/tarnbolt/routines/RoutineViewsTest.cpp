// The routine views: the form's rules (Save, the weekday chips, what Save
// stores), the rows' texts and history actions, the drawer's and the pill's
// presenter on a real model and store, a routine made in the editor and then
// run by the scheduler on a fake clock, and every view loaded offscreen
// without a QML warning.

#include "tarnbolt/command/PromptPresenter.h"
#include "tarnbolt/command/QuickActionsPresenters.h"
#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/routines/views/RoutineViews.h"
#include "tarnbolt/routines/run/RoutineScheduler.h"

#include "platform/notifications/Notifications.h"
#include "platform/settings/SettingsStore.h"
#include "util/Shared.h"
#include "util/time/Clock.h"
#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"
#include "util/coro/KeptTask.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace std::chrono_literals;

namespace {

// Sunday 8 March 2026, 07:59 UTC.
QDateTime utc(int day, int hour, int minute)
{
    // Year and month are fixed, so a test names just day, hour and minute. With the 8th a Sunday,
    // utc(7, …) is the Saturday before it and utc(4, …) the Wednesday.
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), QTimeZone::utc());
}

// Builds the routine in memory; it reaches the store when a test calls upsert. The schedule keeps
// its default time, which the summaries below show as 9 AM, and createdAt lies a week before the
// fake clock's start.
Routine stored(const QString &name, RoutineSchedule::Kind kind = RoutineSchedule::Kind::daily)
{
    Routine routine;
    routine.name = name;
    routine.prompt = name + QStringLiteral(" please");
    routine.schedule.kind = kind;
    routine.createdAt = utc(1, 0, 0);
    return routine;
}

// The date is 59 minutes before the fixture's clock starts, and texts such as "Sun 7:00 AM" and
// "59 minutes ago" are worked out from it.
RoutineRun run(const QString &summary, bool success = true)
{
    RoutineRun r;
    r.summary = summary;
    r.success = success;
    r.date = utc(8, 7, 0);
    return r;
}

// Member order matters here: the shared overrides come first, so model, store and drawer are built
// while the fakes are in place and are destroyed before the fakes go. The drawer is built on the
// model and the store and therefore has to follow both.
class RoutineViews : public ::testing::Test {
protected:
    // The graphics API has to be chosen before the first QQuickWindow exists, and the software
    // renderer lets the offscreen views draw without a GPU. The view fixture below inherits this
    // function, so its suite is set up the same way.
    static void SetUpTestSuite()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        DesignKit::registerTypes();
    }

    // The override hands out the Clock interface; the downcast holds because m_clock is created
    // with a FakeClock. Change both together.
    platform::FakeClock &clock() { return static_cast<platform::FakeClock &>(*m_clock); }

    // Whether the login question was asked is kept in the shared settings, so a fresh in-memory
    // store per test keeps one test's answer from hiding the banner in the next.
    platform::SharedOverride<platform::SettingsStore> m_settings{std::make_unique<platform::MemorySettingsStore>()};
    // One minute before 08:00, so a routine set for eight is not yet due at the start and becomes
    // due after a short advance.
    platform::SharedOverride<platform::Clock> m_clock{std::make_unique<platform::FakeClock>(utc(8, 7, 59))};
    platform::SharedOverride<platform::Notifications> m_notifications{std::make_unique<platform::FakeNotifications>()};
    TarnboltModel model;
    RoutineStore store;
    RoutinesDrawerPresenter drawer{model, store};

    // Ask for the editor afresh instead of keeping the pointer: another draft replaces it and
    // closing the drawer drops it. With no edit open there is none, which is why tests assert it
    // before using it.
    RoutineEditorPresenter *editor() { return drawer.editorPresenter(); }
};

// --- The form's rules -----------------------------------------------------

TEST_F(RoutineViews, SaveNeedsARequestAndAWeekdayForAWeeklySchedule)
{
    using Kind = RoutineSchedule::Kind;
    struct Case {
        QString prompt;
        Kind kind;
        QList<int> weekdays;
        bool canSave;
    };
    // The rows separate the two rules. A request of nothing but whitespace is refused even with a
    // day chosen, and an empty day list is refused for weekly alone: daily, monthly and weekdays
    // pass without one.
    const Case cases[] = {
        {QString(), Kind::daily, {}, false},
        {QStringLiteral(" \n\t "), Kind::daily, {2}, false},
        {QStringLiteral("x"), Kind::daily, {}, true},
        {QStringLiteral("Tidy"), Kind::weekly, {}, false},
        {QStringLiteral("Tidy"), Kind::weekly, {6}, true},
        {QStringLiteral("Tidy"), Kind::monthly, {}, true},
        {QStringLiteral("Tidy"), Kind::weekdays, {}, true},
    };
    for (const Case &c : cases) {
        Routine routine;
        routine.name = QString(); // the name is no part of the rule
        routine.prompt = c.prompt;
        routine.schedule.kind = c.kind;
        routine.schedule.weekdays = c.weekdays;
        EXPECT_EQ(RoutineForm::canSave(routine), c.canSave) << c.prompt.toStdString();
    }

    // The blank routine of New starts disabled; one visible character enables it.
    drawer.newRoutine();
    ASSERT_TRUE(editor());
    EXPECT_FALSE(editor()->canSave());
    editor()->save(); // refused: nothing stored, the editor stays
    EXPECT_TRUE(store.routines().isEmpty());
    EXPECT_TRUE(drawer.editing());
    editor()->setPrompt(QStringLiteral("a"));
    EXPECT_TRUE(editor()->canSave());
    // Weekly with its only day switched off: disabled again.
    editor()->toggleDay(editor()->routine().schedule.weekdays.first());
    // A new draft is weekly with one day, so toggling that day empties the list. The request "a"
    // is still there, which leaves the weekday rule as the reason for the refusal.
    EXPECT_FALSE(editor()->canSave());
}

// Days are numbered from 1 for Sunday to 7 for Saturday. Switching a day off takes it out of the
// list and switching it on appends it, so {2, 4} becomes {4} and then {4, 2}. That order counts
// when Save compares the schedule with the stored one.
TEST_F(RoutineViews, WeekdayChipsKeepTheOrderTheDaysWereSwitchedOn)
{
    Routine routine = stored(QStringLiteral("Plants"), RoutineSchedule::Kind::weekly);
    routine.schedule.weekdays = {2, 4};
    // An old last run that differs from the save time below, so the final check can tell a reset
    // value from one left alone.
    routine.lastRunAt = utc(4, 9, 0);
    store.upsert(routine);
    model.setRoutineDraft(routine);
    ASSERT_TRUE(editor());

    QStringList letters;
    QStringList tooltips;
    // The chips run from Sunday to Saturday whatever the order of the chosen days. Three letters
    // repeat or clash (S, T), so the tooltips carry the full day names.
    for (const QVariant &chip : editor()->dayChips()) {
        letters.append(chip.toMap().value(QStringLiteral("letter")).toString());
        tooltips.append(chip.toMap().value(QStringLiteral("tooltip")).toString());
    }
    EXPECT_EQ(letters.join(QString()), QStringLiteral("SMTWTFS"));
    EXPECT_EQ(tooltips.first(), QStringLiteral("Sundays"));
    EXPECT_EQ(tooltips.last(), QStringLiteral("Saturdays"));

    editor()->toggleDay(2); // Monday off
    editor()->toggleDay(2); // and on again: now after Wednesday
    EXPECT_EQ(editor()->routine().schedule.weekdays, (QList<int>{4, 2}));
    // Another kind hides the chips but keeps the days.
    editor()->setKindIndex(0);
    EXPECT_FALSE(editor()->weekly());
    EXPECT_EQ(editor()->summary(), QStringLiteral("Every day · 9 AM"));

    // Moved away from 07:59 so that the time of saving can't be mistaken for the time the editor
    // was opened.
    clock().setNow(utc(8, 10, 30));
    // Back to weekly, where the days kept through the daily detour count again.
    editor()->setKindIndex(2);
    editor()->save();
    const Routine saved = *store.routine(routine.id);
    EXPECT_EQ(saved.schedule.weekdays, (QList<int>{4, 2}));
    // The same days in another order are another schedule: counted as run now.
    EXPECT_EQ(saved.lastRunAt, utc(8, 10, 30));
    EXPECT_FALSE(drawer.editing());
}

// RoutineForm::finished turns the edited copy into what gets stored. It needs the stored original
// as well, because the last run is reset just when the two schedules differ; a new routine has no
// original and passes nullopt.
TEST_F(RoutineViews, SaveTrimsTheRequestNamesBlankRoutinesAndResetsTheLastRunOnlyForANewSchedule)
{
    const QDateTime now = utc(8, 12, 0);
    Routine existing = stored(QStringLiteral("Downloads"));
    existing.symbol = QStringLiteral("star");
    existing.lastRunAt = utc(7, 9, 0);

    struct Case {
        const char *what;
        bool isNew;
        QString name;
        bool changeSchedule;
        QString expectedName;
        // An empty value means the routine has not run yet, which is what a new one must keep
        // after Save.
        std::optional<QDateTime> expectedLastRun;
    };
    // A blank name is replaced by one drafted from the trimmed request, while a name with visible
    // characters is stored as typed, outer spaces included. The last two rows differ in the hour
    // alone: unchanged, the last run stays at 7 March 09:00; changed, it becomes 8 March 12:00.
    const Case cases[] = {
        {"blank name", true, QStringLiteral(" \t "), false, Routine::draftName(QStringLiteral("Empty the trash")),
         std::nullopt},
        {"name with spaces", true, QStringLiteral("  Mine  "), false, QStringLiteral("  Mine  "), std::nullopt},
        {"same schedule", false, QStringLiteral("Downloads"), false, QStringLiteral("Downloads"), utc(7, 9, 0)},
        {"new hour", false, QStringLiteral("Downloads"), true, QStringLiteral("Downloads"), now},
    };
    for (const Case &c : cases) {
        Routine copy = c.isNew ? Routine{} : existing;
        if (c.isNew)
            copy.lastRunAt.reset();
        copy.name = c.name;
        copy.prompt = QStringLiteral("\n  Empty the trash \n");
        // Any hour other than the default 9 would do; it makes the copy's schedule unequal to the
        // one in existing.
        if (c.changeSchedule)
            copy.schedule.hour = 17;
        const Routine done =
            RoutineForm::finished(copy, c.isNew, c.isNew ? std::nullopt : std::optional(existing), now);
        EXPECT_EQ(done.prompt, QStringLiteral("Empty the trash")) << c.what;
        EXPECT_EQ(done.name, c.expectedName) << c.what;
        EXPECT_EQ(done.lastRunAt, c.expectedLastRun) << c.what;
        // Symbol and creation time are set once, for a new routine. The edited one keeps its star
        // although its request changed from "Downloads please" to "Empty the trash".
        if (c.isNew) {
            EXPECT_EQ(done.symbol, RoutineSuggestions::symbol(QStringLiteral("Empty the trash"))) << c.what;
            EXPECT_EQ(done.createdAt, now) << c.what;
        } else {
            EXPECT_EQ(done.symbol, QStringLiteral("star")) << c.what;
            EXPECT_EQ(done.createdAt, existing.createdAt) << c.what;
        }
    }
}

TEST_F(RoutineViews, CancelLeavesTheStoreAloneAndDeleteRemovesWhatWasStored)
{
    Routine routine = stored(QStringLiteral("Screenshots"));
    store.upsert(routine);
    model.setRoutineDraft(routine);
    ASSERT_TRUE(editor());
    EXPECT_FALSE(editor()->isNew());
    EXPECT_EQ(editor()->title(), QStringLiteral("Edit routine"));
    EXPECT_EQ(editor()->saveTitle(), QStringLiteral("Save"));
    editor()->setName(QStringLiteral("Changed"));
    editor()->cancel();
    // The editor works on its own copy, so the new name is gone with it and the stored routine
    // still has the old one.
    EXPECT_EQ(store.routine(routine.id)->name, QStringLiteral("Screenshots"));

    // Cancel ended the edit, so a second one is opened from the same unchanged copy.
    model.setRoutineDraft(routine);
    editor()->setName(QStringLiteral("Changed"));
    editor()->remove();
    EXPECT_FALSE(store.routine(routine.id));
    ASSERT_TRUE(store.recentlyDeleted());
    // The banner names the routine as it was stored, not with the unsaved name from the editor,
    // and undo brings that same stored version back.
    EXPECT_EQ(drawer.deletedText(), QStringLiteral("Deleted “Screenshots”"));
    drawer.undoDelete();
    EXPECT_EQ(store.routine(routine.id)->name, QStringLiteral("Screenshots"));
}

TEST_F(RoutineViews, AnotherDraftReplacesTheEditorAndClosingTheDrawerDropsIt)
{
    drawer.newRoutine();
    ASSERT_TRUE(editor());
    EXPECT_TRUE(editor()->isNew());
    EXPECT_EQ(editor()->title(), QStringLiteral("New routine"));
    EXPECT_EQ(editor()->routine().schedule.weekdays, (QList<int>{1})); // today, a Sunday
    EXPECT_TRUE(model.showRoutinesDrawer());
    editor()->setPrompt(QStringLiteral("typed"));

    // Taken to compare ids at the end: the draft from New and the one that replaced it must be two
    // different routines.
    const Routine same = editor()->routine();
    // A draft with another id throws the open edit away, so the typed request is replaced by "old
    // prompt".
    model.setRoutineDraft(Routine::draft(QStringLiteral("old prompt"), std::nullopt));
    EXPECT_EQ(editor()->prompt(), QStringLiteral("old prompt")); // a fresh copy
    // Copied before the name changes, so it has the editor's id but not the edit. Setting it as
    // the draft would wipe "kept" if the editor were rebuilt for an id it already shows.
    Routine keep = editor()->routine();
    editor()->setName(QStringLiteral("kept"));
    model.setRoutineDraft(keep); // the same id keeps the edit
    EXPECT_EQ(editor()->name(), QStringLiteral("kept"));

    model.closeRoutines();
    EXPECT_FALSE(drawer.editing());
    EXPECT_TRUE(store.routines().isEmpty());
    EXPECT_NE(same.id, keep.id);
}

TEST_F(RoutineViews, ATimeTheControlCouldNotReadIsStoredAsNineOClock)
{
    drawer.newRoutine();
    // Neither 25 nor 70 fits a clock, and the pair falls back to 9:00 as a whole.
    editor()->setTime(25, 70);
    EXPECT_EQ(editor()->hour(), 9);
    EXPECT_EQ(editor()->minute(), 0);
    editor()->setTime(13, 5);
    // 13:05 is shown in twelve-hour parts; the minute keeps its leading zero and the hour has
    // none.
    EXPECT_EQ(editor()->hourText() + u':' + editor()->minuteText() + u' ' + editor()->meridiem(),
              QStringLiteral("1:05 PM"));
    // Steps wrap round within their own range: 13 − 14 = −1 becomes hour 23, and then 5 − 6 = −1
    // becomes minute 59. The minute's wrap borrows nothing from the hour, which stays at 23.
    editor()->stepHour(-14);
    editor()->stepMinute(-6);
    EXPECT_EQ(editor()->hour(), 23);
    EXPECT_EQ(editor()->minute(), 59);
    editor()->setKindIndex(3);
    // Stopping at 28 keeps to days that exist in every month, February included. The list is
    // indexed from 0, so entry 21 is the 22nd; entry 10 checks that eleven takes "th" and not
    // "st".
    EXPECT_EQ(RoutineForm::dayOfMonthLabels().size(), 28);
    EXPECT_EQ(RoutineForm::dayOfMonthLabels()[0], QStringLiteral("The 1st"));
    EXPECT_EQ(RoutineForm::dayOfMonthLabels()[21], QStringLiteral("The 22nd"));
    EXPECT_EQ(RoutineForm::dayOfMonthLabels()[10], QStringLiteral("The 11th"));
}

// --- The rows -------------------------------------------------------------

TEST_F(RoutineViews, OnlyTheNewestRunOffersReviewAndUndoAndFiveRunsAreShown)
{
    Routine routine = stored(QStringLiteral("Tidy"));
    // All ten runs carry both an undo and a held step, so position in the list is the one thing
    // that can decide which entry offers the actions. The newest run comes first.
    for (int i = 0; i < 10; ++i) {
        RoutineRun r = run(QStringLiteral("Run %1").arg(i));
        r.undo = QStringLiteral("mv back");
        r.held = {QStringLiteral("rm old.txt")};
        routine.history.append(r);
    }
    // Run 0 is now both failed and waiting on a held step, which lets the symbol check below show
    // which of the two wins.
    routine.history[0].success = false;
    routine.history[1].ranLate = true;
    const QVariantMap row = RoutineRowTexts::row(routine, utc(8, 7, 5), QTimeZone::utc(), true);

    const QVariantList history = row.value(QStringLiteral("history")).toList();
    ASSERT_EQ(history.size(), 5);
    for (int i = 0; i < history.size(); ++i) {
        const QVariantMap entry = history[i].toMap();
        EXPECT_EQ(entry.value(QStringLiteral("canReview")).toBool(), i == 0) << i;
        EXPECT_EQ(entry.value(QStringLiteral("canUndo")).toBool(), i == 0) << i;
        // The waiting text appears on older runs as well; just the buttons are limited to the
        // newest one.
        EXPECT_EQ(entry.value(QStringLiteral("waiting")).toString(), QStringLiteral("Waiting: rm old.txt")) << i;
    }
    EXPECT_EQ(history[0].toMap().value(QStringLiteral("when")).toString(), QStringLiteral("Sun 7:00 AM"));
    EXPECT_EQ(history[1].toMap().value(QStringLiteral("summary")).toString(), QStringLiteral("Run 1 (ran late)"));
    // Held steps win over the failure; the latest-run line has no late mark.
    EXPECT_EQ(row.value(QStringLiteral("latestSymbol")).toString(), QStringLiteral("hand.raised.fill"));
    EXPECT_EQ(row.value(QStringLiteral("latestText")).toString(), QStringLiteral("Run 0 · 5 minutes ago"));

    // An undone newest run offers no undo; nor does the second one ever.
    routine.history[0].undone = true;
    // Without held steps there is nothing to review, and the failure that they covered decides the
    // latest-run symbol again.
    routine.history[0].held.clear();
    const QVariantList after =
        RoutineRowTexts::row(routine, utc(8, 7, 5), QTimeZone::utc(), true).value(QStringLiteral("history")).toList();
    EXPECT_FALSE(after[0].toMap().value(QStringLiteral("canUndo")).toBool());
    EXPECT_FALSE(after[0].toMap().value(QStringLiteral("canReview")).toBool());
    EXPECT_FALSE(after[1].toMap().value(QStringLiteral("canUndo")).toBool());
    EXPECT_EQ(RoutineRowTexts::row(routine, utc(8, 7, 5), QTimeZone::utc(), false)
                  .value(QStringLiteral("latestSymbol")).toString(),
              QStringLiteral("exclamationmark.circle.fill"));
}

// The row is computed from the routine and the "now" passed in, not from the shared clock. From
// 07:59 to 11:00 is 3 hours and 1 minute, told as "in 3 hours".
TEST_F(RoutineViews, TheScheduleLineTellsTheNextRunOrThatTheRoutineIsPaused)
{
    Routine routine = stored(QStringLiteral("Nine"));
    routine.schedule.hour = 11;
    // Captures the routine by reference, so each call reads the changes made since the last one.
    const auto line = [&] {
        return RoutineRowTexts::row(routine, utc(8, 7, 59), QTimeZone::utc(), false)
            .value(QStringLiteral("scheduleLine")).toString();
    };
    EXPECT_EQ(line(), QStringLiteral("Every day · 11 AM · in 3 hours"));
    routine.isEnabled = false;
    EXPECT_EQ(line(), QStringLiteral("Every day · 11 AM · Paused"));
    const QVariantMap paused = RoutineRowTexts::row(routine, utc(8, 7, 59), QTimeZone::utc(), false);
    EXPECT_EQ(paused.value(QStringLiteral("switchTooltip")).toString(), QStringLiteral("Turn this routine on"));
    EXPECT_EQ(paused.value(QStringLiteral("pauseTitle")).toString(), QStringLiteral("Resume"));
    // A weekly schedule without a day has no next run: its summary twice.
    routine.isEnabled = true;
    routine.schedule.kind = RoutineSchedule::Kind::weekly;
    routine.schedule.weekdays.clear();
    EXPECT_EQ(line(), routine.schedule.summary() + QStringLiteral(" · ") + routine.schedule.summary());

    // The first argument is the time to tell and the second is now: 48 hours ahead reads "in 2
    // days", 24 hours back reads "1 day ago".
    EXPECT_EQ(RoutineRowTexts::relative(utc(10, 8, 0), utc(8, 8, 0)), QStringLiteral("in 2 days"));
    EXPECT_EQ(RoutineRowTexts::relative(utc(7, 8, 0), utc(8, 8, 0)), QStringLiteral("1 day ago"));
}

TEST_F(RoutineViews, RowActionsGoThroughTheStoreAndTheModel)
{
    Routine routine = stored(QStringLiteral("Report"));
    store.upsert(routine);
    RoutineRowsPresenter &rows = drawer.rowsPresenter();
    // Rows are addressed by the id as text, the form in which the presenter's actions take it.
    const QString id = uuidText(routine.id);

    rows.toggleExpanded(id);
    EXPECT_TRUE(rows.rows().first().toMap().value(QStringLiteral("expanded")).toBool());
    rows.setEnabled(id, false);
    EXPECT_FALSE(store.routine(routine.id)->isEnabled);
    // The store change yields new row data, so the expanded state has to be remembered by id
    // outside the routine itself.
    EXPECT_TRUE(rows.rows().first().toMap().value(QStringLiteral("expanded")).toBool()); // kept across changes

    rows.edit(id);
    ASSERT_TRUE(editor());
    EXPECT_FALSE(editor()->isNew());
    EXPECT_TRUE(model.showRoutinesDrawer());

    // Run now while a request runs changes nothing.
    model.setIsWorking(true);
    // A recognisable prompt: if runNow went through in spite of the working model, the drawer or
    // this text would show it.
    model.setPrompt(QStringLiteral("mine"));
    rows.runNow(id);
    EXPECT_TRUE(model.showRoutinesDrawer());
    EXPECT_EQ(model.prompt(), QStringLiteral("mine"));
    model.setIsWorking(false);

    // Removing from the row also keeps the routine as recently deleted, which is what the drawer
    // needs to offer undo.
    rows.remove(id);
    EXPECT_TRUE(store.routines().isEmpty());
    EXPECT_TRUE(drawer.hasRecentlyDeleted());
}

// --- The drawer and the pill ----------------------------------------------

TEST_F(RoutineViews, SuggestionsLeaveTheDrawerOnceARoutineRunsTheirRequest)
{
    const int all = static_cast<int>(RoutineSuggestions::all().size());
    // The checks below read the second suggestion as well as the first.
    ASSERT_GE(all, 2);
    EXPECT_EQ(drawer.suggestions().size(), all);
    EXPECT_EQ(drawer.suggestionsCaption(), QStringLiteral("Suggested for you"));

    const RoutineSuggestion &first = RoutineSuggestions::all().first();
    drawer.addSuggestion(first.id);
    ASSERT_EQ(store.routines().size(), 1);
    const Routine added = store.routines().first();
    EXPECT_EQ(added.prompt, first.prompt);
    EXPECT_TRUE(added.isEnabled);
    EXPECT_FALSE(added.askFirst);
    EXPECT_FALSE(drawer.editing()); // stored at once, no editor
    // The suggestion goes because a stored routine now has its request; no separate mark is set
    // here. The caption changes too, since there is a routine in the store.
    EXPECT_EQ(drawer.suggestions().size(), all - 1);
    EXPECT_EQ(drawer.suggestionsCaption(), QStringLiteral("More ideas"));
    EXPECT_EQ(drawer.suggestions().first().toMap().value(QStringLiteral("tooltip")).toString(),
              QStringLiteral("Add: ") + RoutineSuggestions::all()[1].prompt);

    // A request typed by hand that reads the same hides one too.
    Routine typed = stored(QStringLiteral("Typed"));
    // Upper case and the added "!!" make the text differ while it still counts as the same
    // request, so the comparison has to be looser than plain equality.
    typed.prompt = RoutineSuggestions::all()[1].prompt.toUpper() + QStringLiteral("!!");
    store.upsert(typed);
    EXPECT_EQ(drawer.suggestions().size(), all - 2);
}

TEST_F(RoutineViews, TheLoginQuestionIsAskedOnceAndStartAtLoginSwitchesTheLoginItemOn)
{
    QList<bool> switched;
    // The switch is static and shared by all drawer presenters, and this one captures a local list
    // by reference. It has to be cleared before the test returns, or a later call would write to a
    // list that no longer exists.
    RoutinesDrawerPresenter::setLoginSwitch([&](bool on) { switched.append(on); });
    EXPECT_FALSE(drawer.loginBannerShown()); // never while there are no routines
    store.upsert(stored(QStringLiteral("One")));
    EXPECT_TRUE(drawer.loginBannerShown());

    drawer.notNow();
    EXPECT_FALSE(drawer.loginBannerShown());
    EXPECT_TRUE(switched.isEmpty());

    // Both answers count as having been asked. Removing the key puts the question back, so the
    // second answer can be tried in the same test.
    platform::SettingsStore::shared().remove(RoutineStore::kLoginAskedKey);
    EXPECT_TRUE(drawer.loginBannerShown());
    drawer.startAtLogin();
    EXPECT_FALSE(drawer.loginBannerShown());
    // One entry, true: "Not now" closed the banner without touching the login item, and
    // startAtLogin called the switch once.
    EXPECT_EQ(switched, (QList<bool>{true}));
    RoutinesDrawerPresenter::setLoginSwitch({});
}

TEST_F(RoutineViews, ThePillCountsEnabledRoutinesAndTogglesTheDrawer)
{
    EXPECT_EQ(drawer.activeCount(), 0);
    Routine on = stored(QStringLiteral("On"));
    Routine off = stored(QStringLiteral("Off"));
    off.isEnabled = false;
    Routine asking = stored(QStringLiteral("Asking"));
    asking.askFirst = true;
    // Of the three, "On" and "Asking" count. A routine that asks first is still active; being
    // switched off is what leaves one out.
    for (const Routine &r : {on, off, asking})
        store.upsert(r);
    EXPECT_EQ(drawer.activeCount(), 2);
    store.remove(on);
    EXPECT_EQ(drawer.activeCount(), 1);
    store.undoDelete();
    EXPECT_EQ(drawer.activeCount(), 2);

    // Results are shown beforehand to check that opening the drawer hides them.
    model.setShowResults(true);
    drawer.togglePill();
    EXPECT_TRUE(drawer.drawerShown());
    EXPECT_FALSE(model.showResults());
    // A draft is put in place so the second toggle has an open edit to end when it closes the
    // drawer.
    model.setRoutineDraft(on);
    drawer.togglePill();
    EXPECT_FALSE(drawer.drawerShown());
    EXPECT_FALSE(model.routineDraft()); // closing ends the edit
}

// --- Made in the editor, run by the scheduler -----------------------------

class NoHost final : public RoutineHost {
public:
    // Alive and not busy, so the host gives the scheduler no reason to hold a due run back.
    bool isAlive() const override { return true; }
    bool isBusy() const override { return false; }
    // The body is taken by value and its task is a local, so both live in this coroutine's frame
    // until the awaited response has arrived.
    QCoro::Task<AgentAPI::Response> withToken(TokenBody body) override
    {
        QCoro::Task<AgentAPI::Response> call = body(QStringLiteral("token"));
        co_return co_await kept(call);
    }
    // There is no executor to return a reference to. The runners set in these tests don't use the
    // host, so getting here means the test no longer does what it says, and it stops at once.
    CommandExecutor &commandExecutor() override { std::abort(); }
};

TEST_F(RoutineViews, ARoutineMadeInTheEditorIsStoredAndRunByTheSchedulerWhenDue)
{
    RoutineScheduler scheduler{store};
    // Schedules hold a wall-clock hour. Fixing the zone makes 8:00 in the form the same moment as
    // 08:00 UTC on the fake clock, whatever zone the machine is in.
    scheduler.setTimeZone(QTimeZone::utc());
    QStringList ran;
    // Takes the place of a real agent run: it notes the request it was given and finishes at once
    // with a successful result.
    scheduler.setRunner([&](Routine routine, std::shared_ptr<RoutineHost>) -> QCoro::Task<RoutineRun> {
        ran.append(routine.prompt);
        RoutineRun r;
        r.summary = QStringLiteral("Tidied");
        r.success = true;
        co_return r;
    });
    // Started while the store is still empty, so the scheduler has to notice the routine that the
    // editor saves afterwards.
    scheduler.start(std::make_shared<NoHost>());

    // 07:59: New, a request, every day at 8:00, Save.
    drawer.newRoutine();
    ASSERT_TRUE(editor());
    editor()->setPrompt(QStringLiteral("  Tidy my Desktop  "));
    editor()->setKindIndex(0);
    editor()->setTime(8, 0);
    editor()->save();
    ASSERT_EQ(store.routines().size(), 1);
    const Routine saved = store.routines().first();
    // The request is trimmed before the name is drafted from it, so the spaces typed around it
    // show up in neither.
    EXPECT_EQ(saved.name, QStringLiteral("Tidy my Desktop"));
    EXPECT_EQ(saved.createdAt, utc(8, 7, 59));

    // 07:59:30, still half a minute early: saving alone must not start a run.
    clock().advance(30s);
    EXPECT_TRUE(ran.isEmpty());
    clock().advance(31s); // 08:00:01
    EXPECT_TRUE(test::waitUntil([&] { return !ran.isEmpty(); }, 10s));
    EXPECT_EQ(ran, (QStringList{QStringLiteral("Tidy my Desktop")}));
    // A second wait is needed because the runner notes the request before it returns, and the
    // result goes into the history after that.
    ASSERT_TRUE(test::waitUntil([&] { return !store.routines().first().history.isEmpty(); }, 10s));
    EXPECT_EQ(store.routines().first().history.first().summary, QStringLiteral("Tidied"));
    const QVariantMap row = drawer.rowsPresenter().rows().first().toMap();
    EXPECT_EQ(row.value(QStringLiteral("latestSymbol")).toString(), QStringLiteral("checkmark.circle.fill"));
}

TEST_F(RoutineViews, ARunWhileTheEditorIsOpenStaysRecordedAndDoesNotRunAgainAfterSave)
{
    RoutineScheduler scheduler{store};
    scheduler.setTimeZone(QTimeZone::utc());
    int runs = 0;
    scheduler.setRunner([&](Routine, std::shared_ptr<RoutineHost>) -> QCoro::Task<RoutineRun> {
        ++runs;
        RoutineRun r;
        r.summary = QStringLiteral("Tidied");
        r.success = true;
        r.undo = QStringLiteral("mv ~/.tidied/* ~/Desktop/");
        co_return r;
    });
    Routine routine = stored(QStringLiteral("Desktop"));
    routine.schedule.hour = 8;
    // Yesterday's run counts as done, so starting the scheduler at 07:59 finds nothing overdue and
    // the next run is today's at 08:00.
    routine.lastRunAt = utc(7, 8, 0);
    store.upsert(routine);
    scheduler.start(std::make_shared<NoHost>());

    // 07:59: the user opens the routine in the editor and is still typing a
    // new name when it runs at 08:00; then saves.
    drawer.rowsPresenter().edit(uuidText(routine.id));
    ASSERT_TRUE(editor());
    editor()->setName(QStringLiteral("Tidy the Desktop"));
    clock().advance(61s);
    ASSERT_TRUE(test::waitUntil([&] { return !store.routines().first().history.isEmpty(); }, 10s));
    // Kept to compare with after the save, since the last run must come through it unchanged.
    const Routine afterRun = store.routines().first();
    // The editor opened at 07:59, when the history was empty and the last run was yesterday's.
    // Storing that state as a whole would lose the run with its undo and set the last run back to
    // 7 March, making 08:00 due again. The schedule is unchanged, so there is no reset to now
    // either.
    editor()->save();

    const Routine saved = store.routines().first();
    EXPECT_EQ(saved.name, QStringLiteral("Tidy the Desktop"));
    ASSERT_EQ(saved.history.size(), 1) << "the run, and its undo, are still there";
    EXPECT_EQ(saved.history.first().undo, QStringLiteral("mv ~/.tidied/* ~/Desktop/"));
    EXPECT_EQ(saved.lastRunAt, afterRun.lastRunAt);
    clock().advance(5min);
    // The condition can't come true; the wait just lets the event loop turn for 50 ms, so that a
    // wrongly scheduled second run would get its chance to start.
    test::waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(runs, 1) << "the 08:00 run is not made a second time";
}

// --- The views, offscreen -------------------------------------------------

class RoutineViewLoads : public RoutineViews {
protected:
    // The window has to be on screen, even an offscreen one, for its items to count as visible and
    // for the refresh of relative times to run.
    RoutineViewLoads()
    {
        window.resize(900, 900);
        window.show();
    }
    // Runs before the members and the base fixture are destroyed, so the view goes while its
    // engine, window and the drawer presenter still exist.
    ~RoutineViewLoads() override { delete view; }

    // Replaces the view from an earlier call. The parent item set here places the view in the
    // scene but does not own it, so the fixture deletes it. The result is null when the QML could
    // not be created, which callers assert on.
    QQuickItem *load(const QString &url, const QVariantMap &properties)
    {
        delete view;
        view = test::createItem(engine, QUrl(url), properties);
        if (view) {
            view->setParentItem(window.contentItem());
            settle();
        }
        return view;
    }
    // Lets pending events and bindings run for 30 ms, then grabs the window to force a rendered
    // frame. Call it after changing a presenter or the model and before looking at items.
    void settle()
    {
        test::waitUntil([] { return false; }, 30ms);
        window.grabWindow();
    }
    // False both for an item that is hidden and for one that does not exist, so a misspelt name
    // passes an EXPECT_FALSE unnoticed.
    bool shown(const QString &name) { return test::findItem(view, name, test::Visibility::visibleOnly) != nullptr; }
    QString textOf(const QString &name)
    {
        QQuickItem *item = test::findItem(view, name);
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }

    // Declared before the engine so that it is already collecting when the engine and the views
    // are created.
    test::MessageCollector warnings;
    QQmlEngine engine;
    QQuickWindow window;
    // Owned by the fixture: whoever deletes it early must also set it to null or load another
    // view, because the destructor deletes it again.
    QQuickItem *view = nullptr;
};

TEST_F(RoutineViewLoads, TheDrawerListAndEditorLoadWithoutWarnings)
{
    Routine routine = stored(QStringLiteral("Report"));
    // The newest run gets an undo and a held step, without which the row would show neither the
    // undo nor the review button.
    RoutineRun done = run(QStringLiteral("Sent the report"));
    done.undo = QStringLiteral("true");
    done.held = {QStringLiteral("send mail")};
    routine.history = {done, run(QStringLiteral("Older"))};
    store.upsert(routine);
    store.upsert(stored(QStringLiteral("Second")));
    // Expanded before the view loads, so the history with its buttons is part of the first layout.
    drawer.rowsPresenter().toggleExpanded(uuidText(routine.id));

    for (const bool dark : {true, false}) {
        ASSERT_TRUE(load(QStringLiteral("qrc:/tarnbolt/routines/views/RoutinesDrawerView.qml"),
                         {{QStringLiteral("presenter"), QVariant::fromValue<QObject *>(&drawer)},
                          {QStringLiteral("dark"), dark}}));
        EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text();
        EXPECT_TRUE(shown(QStringLiteral("routineSection")));
        EXPECT_FALSE(shown(QStringLiteral("emptyState")));
        EXPECT_TRUE(shown(QStringLiteral("loginBanner")));
        EXPECT_TRUE(shown(QStringLiteral("reviewButton")));
        EXPECT_TRUE(shown(QStringLiteral("undoRunButton")));
        EXPECT_EQ(textOf(QStringLiteral("suggestionsCaption")), QStringLiteral("More ideas"));
    }

    // An element of the store's own list: the store copies it before it changes the list.
    store.remove(store.routines().last());
    // From here on the loaded view is not rebuilt; it has to follow the store, the drawer and the
    // model through its bindings.
    settle();
    EXPECT_TRUE(shown(QStringLiteral("undoBanner")));
    EXPECT_EQ(textOf(QStringLiteral("deletedText")), QStringLiteral("Deleted “Second”"));

    drawer.newRoutine();
    settle();
    EXPECT_TRUE(shown(QStringLiteral("routineEditor")));
    EXPECT_FALSE(shown(QStringLiteral("routineList")));
    EXPECT_EQ(textOf(QStringLiteral("editorTitle")), QStringLiteral("New routine"));
    EXPECT_FALSE(shown(QStringLiteral("deleteRoutine")));
    EXPECT_TRUE(shown(QStringLiteral("dayChips")));
    // Index 3 is monthly, which swaps the weekday chips for the day-of-month picker.
    editor()->setKindIndex(3);
    settle();
    EXPECT_TRUE(shown(QStringLiteral("dayOfMonthPicker")));
    EXPECT_FALSE(shown(QStringLiteral("dayChips")));
    // Opening a stored routine replaces the new draft in the same view, and deleting is offered
    // now because there is something stored to delete.
    model.setRoutineDraft(routine);
    settle();
    EXPECT_EQ(textOf(QStringLiteral("editorTitle")), QStringLiteral("Edit routine"));
    EXPECT_TRUE(shown(QStringLiteral("deleteRoutine")));
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text();
}

TEST_F(RoutineViewLoads, ThePillAndThePopoverSectionLoadWithoutWarnings)
{
    ASSERT_TRUE(load(QStringLiteral("qrc:/tarnbolt/routines/views/RoutinesPill.qml"),
                     {{QStringLiteral("presenter"), QVariant::fromValue<QObject *>(&drawer)}}));
    EXPECT_FALSE(shown(QStringLiteral("routinesBadge")));
    // Twelve gives a count of two digits, which the badge has to widen for; with no routines it
    // was hidden altogether.
    for (int i = 0; i < 12; ++i)
        store.upsert(stored(QStringLiteral("R%1").arg(i)));
    settle();
    EXPECT_TRUE(shown(QStringLiteral("routinesBadge")));
    EXPECT_EQ(textOf(QStringLiteral("routinesCount")), QStringLiteral("12"));
    EXPECT_GT(test::findItem(view, QStringLiteral("routinesBadge"))->width(), 16);

    RoutineRowsPresenter popover{model, store};
    ASSERT_TRUE(load(QStringLiteral("qrc:/tarnbolt/routines/views/ScheduledRoutinesSection.qml"),
                     {{QStringLiteral("state"), QVariant::fromValue<QObject *>(&popover)}}));
    // Rows are numbered from 0, so this is the twelfth and last one.
    EXPECT_TRUE(shown(QStringLiteral("popoverRoutine_11")));
    EXPECT_FALSE(shown(QStringLiteral("noRoutines")));
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text();
}

// A shown row's relative times are reckoned afresh while it is on screen,
// in the drawer and in the popover; nothing runs while no row shows.
TEST_F(RoutineViewLoads, ShownRowsReckonTheirTimesAfreshAndOnlyWhileOnScreen)
{
    Routine routine = stored(QStringLiteral("Report"));
    routine.history = {run(QStringLiteral("Sent the report"))};
    store.upsert(routine);
    RoutineRowsPresenter popover{model, store};
    // The object given to QML and the one whose refresh is checked differ for the drawer, which
    // holds its rows presenter inside; for the popover they are the same object.
    struct View {
        const char *url;
        const char *property;
        QObject *presenter;
        RoutineRowsPresenter &rows;
    };
    const View views[] = {
        {"qrc:/tarnbolt/routines/views/RoutinesDrawerView.qml", "presenter", &drawer, drawer.rowsPresenter()},
        {"qrc:/tarnbolt/routines/views/ScheduledRoutinesSection.qml", "state", &popover, popover},
    };
    for (const View &shown : views) {
        SCOPED_TRACE(shown.url);
        // The round before left the clock at 08:01, and each view has to start from 59 minutes
        // after the run.
        clock().setNow(utc(8, 7, 59));
        ASSERT_TRUE(load(QString::fromLatin1(shown.url),
                         {{QString::fromLatin1(shown.property), QVariant::fromValue<QObject *>(shown.presenter)}}));
        EXPECT_EQ(textOf(QStringLiteral("latestText")), QStringLiteral("Sent the report \u00B7 59 minutes ago"));
        EXPECT_TRUE(shown.rows.refreshesTimes());
        // Two minutes on, the shown row says so within a few seconds.
        clock().advance(2min);
        // 07:00 to 08:01 is 61 minutes, told as "1 hour ago". Moving the fake clock does not
        // change the text by itself; the row's next refresh does, so the wait allows one whole
        // interval and 3 seconds of slack.
        EXPECT_TRUE(test::waitUntil([&] { return textOf(QStringLiteral("latestText")).endsWith(u"1 hour ago"); },
                                    RelativeTimeRefresh::kInterval + 3s))
            << textOf(QStringLiteral("latestText")).toStdString();
        // Hidden with its window, or gone, the row keeps no refresh running.
        window.hide();
        EXPECT_TRUE(test::waitUntil([&] { return !shown.rows.refreshesTimes(); }));
        window.show();
        EXPECT_TRUE(test::waitUntil([&] { return shown.rows.refreshesTimes(); }));
        delete view;
        // Cleared so that the next load, or the destructor, does not delete the same view twice.
        view = nullptr;
        EXPECT_TRUE(test::waitUntil([&] { return !shown.rows.refreshesTimes(); }));
    }
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text();
}

TEST_F(RoutineViewLoads, ThePromptPanelShowsThePillAndTheDrawer)
{
    PromptPresenter prompt{model};
    QuickActionsSectionPresenter classic{model, false};
    QuickActionsSectionPresenter glow{model, true};
    ShortcutDrawerPresenter shortcuts{model};
    for (const QString &style : {QStringLiteral("black"), QStringLiteral("glow")}) {
        model.setBubbleStyle(style);
        // The round before ended with the drawer open, and the closed width has to be measured
        // first.
        model.closeRoutines();
        ASSERT_TRUE(load(QStringLiteral("qrc:/tarnbolt/command/PromptView.qml"),
                         {{QStringLiteral("presenter"), QVariant::fromValue<QObject *>(&prompt)},
                          {QStringLiteral("appModel"), QVariant::fromValue<QObject *>(&model)},
                          {QStringLiteral("classicSection"), QVariant::fromValue<QObject *>(&classic)},
                          {QStringLiteral("glowSection"), QVariant::fromValue<QObject *>(&glow)},
                          {QStringLiteral("drawer"), QVariant::fromValue<QObject *>(&shortcuts)},
                          {QStringLiteral("routines"), QVariant::fromValue<QObject *>(&drawer)}}));
        EXPECT_TRUE(shown(QStringLiteral("routinesPill"))) << style.toStdString();
        EXPECT_FALSE(shown(QStringLiteral("routinesDrawer")));
        const qreal closedWidth = view->implicitWidth();
        drawer.togglePill();
        settle();
        EXPECT_TRUE(shown(QStringLiteral("routinesDrawer"))) << style.toStdString();
        // The panel grows by exactly the room the drawer takes: 310 in the black style and 310 +
        // 12 = 322 in the glow style. A change to the drawer's width or spacing in QML has to be
        // matched here.
        EXPECT_EQ(view->implicitWidth() - closedWidth, 310 + (style == QStringLiteral("glow") ? 12 : 0));
        EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text();
    }
}

} // namespace
