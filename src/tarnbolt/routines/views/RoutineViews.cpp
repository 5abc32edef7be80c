/*
 * Supplies the routines views with their texts, lists and actions. The free functions hold the
 * rules of the form and the texts of a row, and take the time and zone as arguments. The editor
 * presenter works on its own copy of a routine, and the store sees that copy only on save. The
 * rows and drawer presenters read the store afresh on each call and pass its change signals on.
 * The model's routine draft links them: setting it makes the drawer build a new editor, and
 * clearing it after save, cancel or remove puts a blank one in its place.
 */
#include "tarnbolt/routines/views/RoutineViews.h"

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/routines/RoutineStore.h"
#include "tarnbolt/tools/BackgroundJobsViews.h"

#include "platform/settings/SettingsStore.h"
#include "util/time/Clock.h"

#include <QColor>
#include <QTime>

#include <algorithm>
#include <cstdlib>

namespace tarnbolt {

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString trimSpacesAndTabs(const QString &text)
{
    // Unlike QString::trimmed this leaves line breaks alone. The second loop stops at `start`, so
    // a text of blanks alone gives an empty string.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text[start]))
        ++start;
    while (end > start && isSpaceOrTab(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

std::function<void(bool)> &loginSwitch()
{
    // One switch for the whole program, empty until setLoginSwitch is called. It is handed out by
    // reference so that the same function serves to set it and to call it.
    static std::function<void(bool)> turnOn;
    return turnOn;
}

QDateTime now()
{
    return platform::Clock::shared().now();
}

} // namespace

// --- The routine form's rules -------------------------------------------

namespace RoutineForm {

bool canSave(const Routine &routine)
{
    // An empty name does not block saving, because `finished` drafts one from the prompt. Only a
    // weekly schedule needs a chosen weekday.
    if (routine.prompt.trimmed().isEmpty())
        return false;
    if (routine.schedule.kind == RoutineSchedule::Kind::weekly)
        return !routine.schedule.weekdays.isEmpty();
    return true;
}

void toggleDay(QList<int> &weekdays, int day)
{
    // A day switched on goes to the end, so the list is in the order of choosing and not of the
    // week. The range of `day` is checked by the caller.
    if (weekdays.contains(day))
        weekdays.removeAll(day);
    else
        weekdays.append(day);
}

Routine finished(Routine copy, bool isNew, const std::optional<Routine> &stored, const QDateTime &now)
{
    // The prompt is trimmed first because the drafted name and the symbol are both derived from
    // it.
    copy.prompt = copy.prompt.trimmed();
    if (trimSpacesAndTabs(copy.name).isEmpty())
        copy.name = Routine::draftName(copy.prompt);
    // An edited routine keeps its symbol even when its prompt changes; only a new one gets a
    // symbol from the prompt.
    if (isNew) {
        copy.symbol = RoutineSuggestions::symbol(copy.prompt);
        copy.createdAt = now;
    }
    // `stored` is empty for a new routine and for one deleted while it was open; the copy's own
    // values are then kept.
    if (stored) {
        // What happened to the routine while it was open in the editor (a
        // run, its undo, the switch on another page) stays: the editor
        // changes only what it shows.
        copy.isEnabled = stored->isEnabled;
        copy.history = stored->history;
        // A changed schedule counts from now on. If the time moves from 18:00 to 9:00 at 10:00 in
        // the morning, today's 9:00 is later than yesterday's run and the scheduler would start
        // the routine at once; with the last run set to now it waits for tomorrow.
        copy.lastRunAt = stored->schedule != copy.schedule ? std::optional<QDateTime>(now) : stored->lastRunAt;
    }
    return copy;
}

Routine blank(const QDateTime &now, const QTimeZone &zone)
{
    Routine routine;
    routine.symbol = Routine::kDefaultSymbol;
    routine.schedule.kind = RoutineSchedule::Kind::weekly;
    // The weekday is taken in the user's zone: Monday 23:30 UTC is already Tuesday two hours
    // further east.
    routine.schedule.weekdays = {weekdayNumber(now.toTimeZone(zone).date())};
    // Not used by the weekly schedule, but it gives the form a valid day when the user switches to
    // monthly.
    routine.schedule.dayOfMonth = 1;
    routine.schedule.hour = 9;
    routine.schedule.minute = 0;
    routine.createdAt = now;
    return routine;
}

const QStringList &repeatLabels()
{
    static const QStringList labels = {QStringLiteral("Every day"), QStringLiteral("Weekdays"),
                                       QStringLiteral("Weekly"), QStringLiteral("Monthly")};
    return labels;
}

const QStringList &dayOfMonthLabels()
{
    // Entry 0 stands for day 1, so a position in this list needs one added before it goes to
    // setDayOfMonth.
    static const QStringList labels = [] {
        QStringList list;
        for (int day = 1; day <= kLastDayOffered; ++day)
            list.append(QStringLiteral("The ") + RoutineSchedule::ordinal(day));
        return list;
    }();
    return labels;
}

} // namespace RoutineForm

// --- The texts of a row -------------------------------------------------

namespace RoutineRowTexts {

QString relative(const QDateTime &date, const QDateTime &now)
{
    // Positive for a time still to come, negative for one gone by; the sign decides between "in …"
    // and "… ago" below.
    const qint64 seconds = now.secsTo(date);
    const qint64 span = std::llabs(seconds);
    struct Unit {
        qint64 length;
        const char *name;
    };
    // Must run from the longest unit to the shortest, as the first one that fits is taken. Months
    // count as 30 days and years as 365, so 364 days read as "12 months".
    static constexpr Unit units[] = {{365 * 86400, "year"}, {30 * 86400, "month"}, {7 * 86400, "week"},
                                     {86400, "day"},        {3600, "hour"},        {60, "minute"},
                                     {1, "second"}};
    for (const Unit &unit : units) {
        if (span < unit.length)
            continue;
        // Whole units only, rounded down: 5400 seconds ahead give "in 1 hour", and 13 days back
        // give "1 week ago".
        const qint64 count = span / unit.length;
        const QString amount = QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(unit.name),
                                                                        count == 1 ? QString() : QStringLiteral("s"));
        return seconds > 0 ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
    }
    // Reached only when the two times are less than a second apart.
    return QStringLiteral("now");
}

QString nextRun(const Routine &routine, const QDateTime &now, const QTimeZone &zone)
{
    if (!routine.isEnabled)
        return QStringLiteral("Paused");
    // A schedule without a next occurrence has no time to show, so its summary stands in.
    const std::optional<QDateTime> next = routine.schedule.nextOccurrence(now, zone);
    if (!next)
        return routine.schedule.summary();
    return relative(*next, now);
}

QString historyTime(const QDateTime &date, const QLocale &locale)
{
    // Formats the date in the zone it carries, so the caller converts it first, as `row` does. In
    // an English locale this reads like "Mon 9:05 AM".
    return locale.toString(date, QStringLiteral("ddd h:mm AP"));
}

QVariantMap row(const Routine &routine, const QDateTime &now, const QTimeZone &zone, bool expanded,
                const QLocale &locale)
{
    static const QString dot = QStringLiteral(" \u00B7 ");
    QVariantMap map{
        {QStringLiteral("id"), uuidText(routine.id)},
        {QStringLiteral("name"), routine.name},
        {QStringLiteral("symbol"), routine.symbol},
        {QStringLiteral("tint"), RoutineSuggestions::tint(routine.symbol)},
        {QStringLiteral("enabled"), routine.isEnabled},
        {QStringLiteral("scheduleLine"), routine.schedule.summary() + dot + nextRun(routine, now, zone)},
        {QStringLiteral("switchTooltip"), routine.isEnabled ? QStringLiteral("Pause this routine")
                                                            : QStringLiteral("Turn this routine on")},
        {QStringLiteral("pauseTitle"), routine.isEnabled ? QStringLiteral("Pause") : QStringLiteral("Resume")},
        {QStringLiteral("expanded"), expanded},
        {QStringLiteral("hasLatest"), !routine.history.isEmpty()},
    };
    if (!routine.history.isEmpty()) {
        // The first entry of the history is taken as the newest run, here and for the review and
        // undo actions below.
        const RoutineRun &latest = routine.history.first();
        // Starts out as the failed look. Held steps are tested before success, so a run that
        // succeeded but left something waiting shows the hand and not the tick.
        QString symbol = QStringLiteral("exclamationmark.circle.fill");
        QString colour = QStringLiteral("orange");
        if (!latest.held.isEmpty()) {
            symbol = QStringLiteral("hand.raised.fill");
            colour = QStringLiteral("violet");
        } else if (latest.success) {
            symbol = QStringLiteral("checkmark.circle.fill");
            colour = QStringLiteral("green");
        }
        map.insert(QStringLiteral("latestSymbol"), symbol);
        map.insert(QStringLiteral("latestColour"), colour);
        map.insert(QStringLiteral("latestText"), latest.summary + dot + relative(latest.date, now));
    }
    QVariantList history;
    // The type is named because std::min needs both arguments to have the same one, and the size
    // is a qsizetype.
    for (int i = 0; i < std::min<qsizetype>(kHistoryShown, routine.history.size()); ++i) {
        const RoutineRun &run = routine.history[i];
        // Review and undo are offered on the newest run alone, matching undoRun, which accepts no
        // other.
        const bool newest = i == 0;
        history.append(QVariantMap{
            {QStringLiteral("id"), uuidText(run.id)},
            {QStringLiteral("when"), historyTime(run.date.toTimeZone(zone), locale)},
            {QStringLiteral("summary"), run.ranLate ? run.summary + QStringLiteral(" (ran late)") : run.summary},
            {QStringLiteral("waiting"),
             run.held.isEmpty() ? QString() : QStringLiteral("Waiting: ") + run.held.join(QStringLiteral("; "))},
            {QStringLiteral("canReview"), newest && !run.held.isEmpty()},
            {QStringLiteral("canUndo"), newest && run.undo.has_value() && !run.undone},
        });
    }
    map.insert(QStringLiteral("history"), history);
    return map;
}

} // namespace RoutineRowTexts

// --- The editor ---------------------------------------------------------

RoutineEditorPresenter::RoutineEditorPresenter(TarnboltModel &model, RoutineStore &store, Routine routine, bool isNew,
                                               QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_store(store)
    , m_routine(std::move(routine))
    , m_isNew(isNew)
{
}

QString RoutineEditorPresenter::title() const
{
    return m_isNew ? QStringLiteral("New routine") : QStringLiteral("Edit routine");
}

QString RoutineEditorPresenter::saveTitle() const
{
    return m_isNew ? QStringLiteral("Save routine") : QStringLiteral("Save");
}

void RoutineEditorPresenter::edit(const std::function<void(Routine &)> &change)
{
    // Each setter goes through here, so `changed` is sent only when the routine really differs. A
    // view that writes back the value it has just read therefore sets off no further update.
    const Routine before = m_routine;
    change(m_routine);
    if (!(before == m_routine))
        Q_EMIT changed();
}

void RoutineEditorPresenter::setName(const QString &name)
{
    edit([&](Routine &r) { r.name = name; });
}

void RoutineEditorPresenter::setPrompt(const QString &prompt)
{
    edit([&](Routine &r) { r.prompt = prompt; });
}

int RoutineEditorPresenter::kindIndex() const
{
    // The position in allKinds(), the same list setKindIndex reads, or -1 for a kind that is not
    // in it.
    return static_cast<int>(RoutineSchedule::allKinds().indexOf(m_routine.schedule.kind));
}

void RoutineEditorPresenter::setKindIndex(int index)
{
    const QList<RoutineSchedule::Kind> &kinds = RoutineSchedule::allKinds();
    // An index outside the list, such as -1 for no selection, leaves the schedule as it is.
    if (index < 0 || index >= kinds.size())
        return;
    // Only the kind changes: the days, the day of the month and the time stay.
    edit([&](Routine &r) { r.schedule.kind = kinds[index]; });
}

QVariantList RoutineEditorPresenter::dayChips() const
{
    QVariantList chips;
    // Days are numbered 1 to 7 while the name lists start at 0, hence the `day - 1` below.
    for (int day = 1; day <= 7; ++day) {
        chips.append(QVariantMap{
            {QStringLiteral("day"), day},
            {QStringLiteral("letter"), RoutineSchedule::weekdaySymbols()[day - 1].left(1)},
            {QStringLiteral("tooltip"), RoutineSchedule::weekdayPlurals()[day - 1]},
            {QStringLiteral("on"), m_routine.schedule.weekdays.contains(day)},
        });
    }
    return chips;
}

void RoutineEditorPresenter::setDayOfMonth(int day)
{
    if (day < 1 || day > RoutineForm::kLastDayOffered)
        return;
    edit([&](Routine &r) { r.schedule.dayOfMonth = day; });
}

QString RoutineEditorPresenter::hourText() const
{
    // The stored hour runs from 0 to 23: 0 and 12 both show as 12, and 15 shows as 3.
    const int onFace = m_routine.schedule.hour % 12;
    return QString::number(onFace == 0 ? 12 : onFace);
}

QString RoutineEditorPresenter::minuteText() const
{
    // Padded to two digits, so minute 5 reads "05".
    return QStringLiteral("%1").arg(m_routine.schedule.minute, 2, 10, QLatin1Char('0'));
}

QString RoutineEditorPresenter::meridiem() const
{
    return m_routine.schedule.hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
}

void RoutineEditorPresenter::setAskFirst(bool askFirst)
{
    edit([&](Routine &r) { r.askFirst = askFirst; });
}

QString RoutineEditorPresenter::askFirstHelp() const
{
    return m_routine.askFirst ? QStringLiteral("You'll get a notification with a Run button.")
                              : QStringLiteral("Runs on its own. Anything that deletes, overwrites or sends waits for your OK.");
}

void RoutineEditorPresenter::toggleDay(int day)
{
    if (day < 1 || day > 7)
        return;
    // May leave the list empty; a weekly routine then cannot be saved until a day is chosen.
    edit([&](Routine &r) { RoutineForm::toggleDay(r.schedule.weekdays, day); });
}

void RoutineEditorPresenter::setTime(int hour, int minute)
{
    edit([&](Routine &r) {
        // Hour and minute fall back separately, so 25:30 becomes 9:30 and 8:75 becomes 8:00.
        r.schedule.hour = hour >= 0 && hour < 24 ? hour : 9;
        r.schedule.minute = minute >= 0 && minute < 60 ? minute : 0;
    });
}

void RoutineEditorPresenter::stepHour(int by)
{
    // The remainder of a negative number is negative in C++, so 24 is added and the remainder
    // taken again: one step back from hour 0 gives -1, then 23.
    setTime(((m_routine.schedule.hour + by) % 24 + 24) % 24, m_routine.schedule.minute);
}

void RoutineEditorPresenter::stepMinute(int by)
{
    // Wraps within the hour without carrying over: one step on from 9:59 gives 9:00, and five back
    // from 9:03 give 9:58.
    setTime(m_routine.schedule.hour, ((m_routine.schedule.minute + by) % 60 + 60) % 60);
}

void RoutineEditorPresenter::toggleMeridiem()
{
    // Twelve hours on wraps round the day, so 9 becomes 21 and the next call brings back 9.
    stepHour(12);
}

void RoutineEditorPresenter::save()
{
    if (!canSave())
        return;
    // The stored routine is looked up at the moment of saving, so that a run recorded while the
    // editor was open is carried over by `finished`.
    m_store.upsert(RoutineForm::finished(m_routine, m_isNew, m_store.routine(m_routine.id), now()));
    // Clearing the draft makes the drawer replace this editor. The drawer deletes it later and not
    // at once, so this call can still return.
    if (m_model)
        m_model->setRoutineDraft(std::nullopt);
}

void RoutineEditorPresenter::cancel()
{
    if (m_model)
        m_model->setRoutineDraft(std::nullopt);
}

void RoutineEditorPresenter::remove()
{
    // A new routine that was never saved is not in the store, so only the editor closes. Otherwise
    // the store gets its own version and not the unsaved edits.
    if (const std::optional<Routine> stored = m_store.routine(m_routine.id))
        m_store.remove(*stored);
    if (m_model)
        m_model->setRoutineDraft(std::nullopt);
}

// --- The rows -----------------------------------------------------------

RoutineRowsPresenter::RoutineRowsPresenter(TarnboltModel &model, RoutineStore &store, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_store(store)
{
    // A signal passed straight on: each change of the store makes the views read `rows` again.
    connect(&store, &RoutineStore::routinesChanged, this, &RoutineRowsPresenter::rowsChanged);
}

QVariantList RoutineRowsPresenter::rows() const
{
    // Time and zone are read once, so the relative times of all rows in the list agree with each
    // other.
    const QDateTime at = now();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    QVariantList list;
    for (const Routine &routine : m_store.routines())
        list.append(RoutineRowTexts::row(routine, at, zone, m_expanded.contains(routine.id)));
    return list;
}

bool RoutineRowsPresenter::hasRoutines() const
{
    return !m_store.routines().isEmpty();
}

std::optional<Routine> RoutineRowsPresenter::find(const QString &id) const
{
    // An id that cannot be parsed is treated like one that is not in the store. The actions below
    // then do nothing, which covers a click on a row whose routine has just gone.
    const std::optional<QUuid> uuid = uuidFromText(id);
    return uuid ? m_store.routine(*uuid) : std::nullopt;
}

void RoutineRowsPresenter::toggleExpanded(const QString &id)
{
    const std::optional<QUuid> uuid = uuidFromText(id);
    if (!uuid)
        return;
    // `remove` tells whether the id was there, so one call both tests for an open row and closes
    // it.
    if (!m_expanded.remove(*uuid))
        m_expanded.insert(*uuid);
    // Sent by hand, because opening a row changes nothing in the store that would announce it.
    Q_EMIT rowsChanged();
}

void RoutineRowsPresenter::setEnabled(const QString &id, bool enabled)
{
    if (const std::optional<Routine> routine = find(id))
        m_store.setEnabled(enabled, routine->id, now());
}

void RoutineRowsPresenter::runNow(const QString &id)
{
    if (const std::optional<Routine> routine = find(id); routine && m_model)
        m_model->runRoutineNow(*routine);
}

void RoutineRowsPresenter::edit(const QString &id)
{
    if (const std::optional<Routine> routine = find(id); routine && m_model)
        m_model->setRoutineDraft(*routine);
}

void RoutineRowsPresenter::remove(const QString &id)
{
    if (const std::optional<Routine> routine = find(id)) {
        // Forgotten before the store changes, so the rows read on that change no longer count it
        // as open.
        m_expanded.remove(routine->id);
        m_store.remove(*routine);
    }
}

void RoutineRowsPresenter::undoRun(const QString &id, const QString &runId)
{
    // A copy, so the reference to its newest run below stays good whatever the store does during
    // the undo.
    const std::optional<Routine> routine = find(id);
    if (!routine || !m_model || routine->history.isEmpty())
        return;
    // Only the newest run is offered for undoing.
    const RoutineRun &newest = routine->history.first();
    // The second comparison accepts another spelling that parses to the same id; a text that does
    // not parse matches nothing.
    if (uuidText(newest.id) == runId || uuidFromText(runId) == newest.id)
        m_model->undoRoutineRun(newest, routine->id);
}

// --- The drawer and the pill --------------------------------------------

RoutinesDrawerPresenter::RoutinesDrawerPresenter(TarnboltModel &model, RoutineStore &store, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_store(store)
    , m_rows(std::make_unique<RoutineRowsPresenter>(model, store))
    , m_jobs(std::make_unique<BackgroundJobsSectionState>())
{
    connect(&store, &RoutineStore::routinesChanged, this, &RoutinesDrawerPresenter::changed);
    connect(&store, &RoutineStore::recentlyDeletedChanged, this, &RoutinesDrawerPresenter::changed);
    connect(&model, &TarnboltModel::showRoutinesDrawerChanged, this, &RoutinesDrawerPresenter::changed);
    connect(&model, &TarnboltModel::routineDraftChanged, this, &RoutinesDrawerPresenter::followDraft);
    // Run once by hand so that there is an editor from the start, blank if the model holds no
    // draft.
    followDraft();
}

RoutinesDrawerPresenter::~RoutinesDrawerPresenter()
{
    // The editor is created without a parent, so the drawer has to delete it.
    delete m_editor;
}

void RoutinesDrawerPresenter::setLoginSwitch(std::function<void(bool)> turnOn)
{
    loginSwitch() = std::move(turnOn);
}

void RoutinesDrawerPresenter::followDraft()
{
    const std::optional<Routine> draft = m_model ? m_model->routineDraft() : std::nullopt;
    // A draft with the same id keeps the editor and what it holds; another
    // one starts a fresh copy.
    if (draft && m_editing && m_editor->routine().id == draft->id)
        return;
    // Without a draft the blank editor already in place stays, along with anything typed into it.
    if (!draft && !m_editing && m_editor)
        return;
    // The new editor is in place before the signal goes out, so the view changes over while the
    // old one still exists.
    RoutineEditorPresenter *previous = std::exchange(m_editor, nullptr);
    m_editing = draft.has_value();
    // A draft counts as new when the store has no routine with its id, which decides the titles
    // and what `finished` fills in.
    if (draft)
        m_editor = new RoutineEditorPresenter(*m_model, m_store, *draft, !m_store.routine(draft->id).has_value());
    else
        m_editor = new RoutineEditorPresenter(*m_model, m_store, RoutineForm::blank(now(), QTimeZone::systemTimeZone()),
                                              true);
    Q_EMIT editorChanged();
    // The view may still be running the old editor's Save.
    if (previous)
        previous->deleteLater();
}

QObject *RoutinesDrawerPresenter::jobs() const
{
    return m_jobs.get();
}

bool RoutinesDrawerPresenter::hasRoutines() const
{
    return !m_store.routines().isEmpty();
}

QVariantList RoutinesDrawerPresenter::suggestions() const
{
    QVariantList list;
    for (const RoutineSuggestion &suggestion : RoutineSuggestions::all()) {
        // Compared by prompt, so a suggestion disappears once it has been added and returns when
        // no routine with that prompt is left.
        if (m_store.hasRoutine(suggestion.prompt))
            continue;
        list.append(QVariantMap{
            {QStringLiteral("id"), suggestion.id},
            {QStringLiteral("name"), suggestion.name},
            {QStringLiteral("symbol"), suggestion.symbol},
            {QStringLiteral("tint"), suggestion.tint},
            {QStringLiteral("summary"), suggestion.schedule.summary()},
            {QStringLiteral("tooltip"), QStringLiteral("Add: ") + suggestion.prompt},
        });
    }
    return list;
}

QString RoutinesDrawerPresenter::suggestionsCaption() const
{
    return hasRoutines() ? QStringLiteral("More ideas") : QStringLiteral("Suggested for you");
}

bool RoutinesDrawerPresenter::loginBannerShown() const
{
    return m_store.shouldAskForLogin();
}

bool RoutinesDrawerPresenter::hasRecentlyDeleted() const
{
    return m_store.recentlyDeleted().has_value();
}

QString RoutinesDrawerPresenter::deletedText() const
{
    const std::optional<Routine> &deleted = m_store.recentlyDeleted();
    return deleted ? QStringLiteral("Deleted \u201C") + deleted->name + QStringLiteral("\u201D") : QString();
}

bool RoutinesDrawerPresenter::drawerShown() const
{
    return m_model && m_model->showRoutinesDrawer();
}

int RoutinesDrawerPresenter::activeCount() const
{
    return static_cast<int>(std::count_if(m_store.routines().cbegin(), m_store.routines().cend(),
                                          [](const Routine &routine) { return routine.isEnabled; }));
}

void RoutinesDrawerPresenter::newRoutine()
{
    // Only the draft is set; followDraft builds the editor from it, and nothing reaches the store
    // before Save.
    if (m_model)
        m_model->setRoutineDraft(RoutineForm::blank(now(), QTimeZone::systemTimeZone()));
}

void RoutinesDrawerPresenter::close()
{
    if (m_model)
        m_model->closeRoutines();
}

void RoutinesDrawerPresenter::addSuggestion(const QString &id)
{
    for (const RoutineSuggestion &suggestion : RoutineSuggestions::all()) {
        if (suggestion.id != id)
            continue;
        Routine routine;
        routine.name = suggestion.name;
        routine.prompt = suggestion.prompt;
        routine.symbol = suggestion.symbol;
        routine.schedule = suggestion.schedule;
        // Adding skips the editor and stores the routine directly. With its creation set to now, a
        // due time earlier today is not caught up as a missed run.
        routine.createdAt = now();
        m_store.upsert(routine);
        return;
    }
}

void RoutinesDrawerPresenter::undoDelete()
{
    m_store.undoDelete();
}

void RoutinesDrawerPresenter::answerLoginQuestion()
{
    // Both answers are recorded the same way: the setting says that the question was asked, not
    // what the user chose.
    platform::SettingsStore::shared().setValue(RoutineStore::kLoginAskedKey, true);
}

void RoutinesDrawerPresenter::startAtLogin()
{
    answerLoginQuestion();
    // Without an installed switch nothing is turned on, yet the question still counts as answered.
    if (loginSwitch())
        loginSwitch()(true);
    // The drawer listens to the store and the model, not to the settings, so it has to announce
    // this change itself.
    Q_EMIT changed();
}

void RoutinesDrawerPresenter::notNow()
{
    answerLoginQuestion();
    Q_EMIT changed();
}

void RoutinesDrawerPresenter::togglePill()
{
    if (!m_model)
        return;
    // The model holds the open state and signals its change, which comes back to the drawer as
    // `changed`; no copy is kept here.
    if (m_model->showRoutinesDrawer())
        m_model->closeRoutines();
    else
        m_model->openRoutines();
}

} // namespace tarnbolt
