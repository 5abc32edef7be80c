#pragma once

// What the routine views show and do: the rules of the routine form, the
// texts of a routine's row, and the presenters behind the drawer (list,
// suggestions, login question, undo of a deletion), the editor, the rows
// and the routines pill. The views only bind to these.
//
// Lives on the main thread. Every presenter works on the store it is given
// (the shared one in the program) and on the central model.

#include "tarnbolt/routines/Routines.h"
#include "util/time/RelativeTimeRefresh.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace tarnbolt {

class BackgroundJobsSectionState;
class RoutineStore;
class TarnboltModel;

namespace RoutineForm {
// Save may be pressed: the request is not blank, and a weekly schedule has a day.
bool canSave(const Routine &routine);
// A weekday chip's click: a day that is on goes (every occurrence); a day
// that is off is appended, so the list keeps the order the days were switched on.
void toggleDay(QList<int> &weekdays, int day);
// The routine that Save stores: the request trimmed; a blank name replaced
// by one made from the request (a name with text is kept as typed); a new
// routine's symbol from its request and its creation now; a stored routine
// whose schedule changed counts as run now, so the new schedule does not
// make up for runs it never had. Of a stored routine, its switch, its last
// run and its history are taken as stored now, not as they were when the
// editor opened.
Routine finished(Routine copy, bool isNew, const std::optional<Routine> &stored, const QDateTime &now);
// What New opens: no name, no request, weekly on today's weekday at 9:00.
Routine blank(const QDateTime &now, const QTimeZone &zone);
// "Every day", "Weekdays", "Weekly", "Monthly", in the order of the kinds.
const QStringList &repeatLabels();
// "The 1st" … "The 28th": the days of the month offered.
const QStringList &dayOfMonthLabels();
constexpr int kLastDayOffered = 28;
} // namespace RoutineForm

namespace RoutineRowTexts {
// A moment relative to now in numeric words: "in 3 hours", "5 minutes ago",
// "in 1 day", "now".
QString relative(const QDateTime &date, const QDateTime &now);
// "Paused", the next run relative to now, or the schedule's summary when
// none is found.
QString nextRun(const Routine &routine, const QDateTime &now, const QTimeZone &zone);
// A history entry's time: "Tue 9:05 AM".
QString historyTime(const QDateTime &date, const QLocale &locale);
// Everything one row shows, as the row view reads it (see RoutineRow.qml):
// only the newest run offers Review and Undo this run, five runs at most.
QVariantMap row(const Routine &routine, const QDateTime &now, const QTimeZone &zone, bool expanded,
                const QLocale &locale = QLocale(QLocale::English, QLocale::UnitedStates));
constexpr int kHistoryShown = 5;
} // namespace RoutineRowTexts

// The routine form: a private copy of one routine, written to the store on
// Save only. Every exit (Save, Delete, Cancel, the close button) ends the
// edit by clearing the model's routine draft.
class RoutineEditorPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString routineId READ routineId CONSTANT)
    Q_PROPERTY(bool isNew READ isNew CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString saveTitle READ saveTitle CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY changed)
    Q_PROPERTY(int kindIndex READ kindIndex WRITE setKindIndex NOTIFY changed)
    Q_PROPERTY(QStringList repeatLabels READ repeatLabels CONSTANT)
    Q_PROPERTY(bool weekly READ weekly NOTIFY changed)
    Q_PROPERTY(bool monthly READ monthly NOTIFY changed)
    // One map per weekday, Sunday first: day, letter, tooltip, on.
    Q_PROPERTY(QVariantList dayChips READ dayChips NOTIFY changed)
    Q_PROPERTY(int dayOfMonth READ dayOfMonth WRITE setDayOfMonth NOTIFY changed)
    Q_PROPERTY(QStringList dayOfMonthLabels READ dayOfMonthLabels CONSTANT)
    Q_PROPERTY(int hour READ hour NOTIFY changed)
    Q_PROPERTY(int minute READ minute NOTIFY changed)
    // The time control's three parts: "9", "05", "AM".
    Q_PROPERTY(QString hourText READ hourText NOTIFY changed)
    Q_PROPERTY(QString minuteText READ minuteText NOTIFY changed)
    Q_PROPERTY(QString meridiem READ meridiem NOTIFY changed)
    Q_PROPERTY(bool askFirst READ askFirst WRITE setAskFirst NOTIFY changed)
    Q_PROPERTY(QString askFirstHelp READ askFirstHelp NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
public:
    RoutineEditorPresenter(TarnboltModel &model, RoutineStore &store, Routine routine, bool isNew,
                           QObject *parent = nullptr);

    const Routine &routine() const { return m_routine; }
    QString routineId() const { return uuidText(m_routine.id); }
    bool isNew() const { return m_isNew; }
    QString title() const;
    QString saveTitle() const;
    QString name() const { return m_routine.name; }
    void setName(const QString &name);
    QString prompt() const { return m_routine.prompt; }
    void setPrompt(const QString &prompt);
    int kindIndex() const;
    void setKindIndex(int index);
    QStringList repeatLabels() const { return RoutineForm::repeatLabels(); }
    bool weekly() const { return m_routine.schedule.kind == RoutineSchedule::Kind::weekly; }
    bool monthly() const { return m_routine.schedule.kind == RoutineSchedule::Kind::monthly; }
    QVariantList dayChips() const;
    int dayOfMonth() const { return m_routine.schedule.dayOfMonth; }
    void setDayOfMonth(int day);
    QStringList dayOfMonthLabels() const { return RoutineForm::dayOfMonthLabels(); }
    int hour() const { return m_routine.schedule.hour; }
    int minute() const { return m_routine.schedule.minute; }
    QString hourText() const;
    QString minuteText() const;
    QString meridiem() const;
    bool askFirst() const { return m_routine.askFirst; }
    void setAskFirst(bool askFirst);
    QString askFirstHelp() const;
    QString summary() const { return m_routine.schedule.summary(); }
    bool canSave() const { return RoutineForm::canSave(m_routine); }

    Q_INVOKABLE void toggleDay(int day);
    // A time the control could not read keeps 9 for the hour and 0 for the minute.
    Q_INVOKABLE void setTime(int hour, int minute);
    // The time control's arrows: one hour, or one minute, wrapping around.
    Q_INVOKABLE void stepHour(int by);
    Q_INVOKABLE void stepMinute(int by);
    // Morning to evening and back, keeping the hour on the clock face.
    Q_INVOKABLE void toggleMeridiem();
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();
    // Deletes the stored routine (not the edited copy, so that the undo of
    // the deletion brings back what was stored).
    Q_INVOKABLE void remove();

Q_SIGNALS:
    void changed();

private:
    void edit(const std::function<void(Routine &)> &change);

    QPointer<TarnboltModel> m_model;
    RoutineStore &m_store;
    Routine m_routine;
    bool m_isNew;
};

// The routine rows of the drawer and of the menu-bar popover: one map per
// stored routine in the store's order (RoutineRowTexts::row), which rows
// are expanded, and the rows' actions.
class RoutineRowsPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool hasRoutines READ hasRoutines NOTIFY rowsChanged)
public:
    RoutineRowsPresenter(TarnboltModel &model, RoutineStore &store, QObject *parent = nullptr);

    QVariantList rows() const;
    bool hasRoutines() const;

    // The relative texts are reckoned when the rows are drawn: the views
    // ask again each time they come on screen, and every few seconds while
    // a view shows them on screen (`view` tells when it does and when no
    // longer).
    Q_INVOKABLE void refresh() { Q_EMIT rowsChanged(); }
    Q_INVOKABLE void appeared() { refresh(); }
    Q_INVOKABLE void setTimesShownIn(QObject *view, bool shown) { m_times.setShownIn(view, shown); }
    bool refreshesTimes() const { return m_times.isShown(); }
    Q_INVOKABLE void toggleExpanded(const QString &id);
    Q_INVOKABLE void setEnabled(const QString &id, bool enabled);
    // Runs the request in front of the user (not unattended, not recorded).
    Q_INVOKABLE void runNow(const QString &id);
    Q_INVOKABLE void edit(const QString &id);
    Q_INVOKABLE void remove(const QString &id);
    Q_INVOKABLE void undoRun(const QString &id, const QString &runId);

Q_SIGNALS:
    void rowsChanged();

private:
    std::optional<Routine> find(const QString &id) const;

    QPointer<TarnboltModel> m_model;
    RoutineStore &m_store;
    QSet<QUuid> m_expanded;
    RelativeTimeRefresh m_times{[this] { refresh(); }};
};

// The routines drawer of the prompt panel, and the routines pill that opens
// it: the editor while the model holds a routine draft, otherwise the list
// with its background jobs, login question, suggestions and undo banner.
class RoutinesDrawerPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool editing READ editing NOTIFY editorChanged)
    Q_PROPERTY(QObject *editor READ editor NOTIFY editorChanged)
    Q_PROPERTY(QObject *rows READ rowsObject CONSTANT)
    Q_PROPERTY(QObject *jobs READ jobs CONSTANT)
    Q_PROPERTY(bool hasRoutines READ hasRoutines NOTIFY changed)
    // One map per suggestion not yet added: id, name, symbol, tint, summary, tooltip.
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY changed)
    Q_PROPERTY(QString suggestionsCaption READ suggestionsCaption NOTIFY changed)
    Q_PROPERTY(bool loginBannerShown READ loginBannerShown NOTIFY changed)
    Q_PROPERTY(bool hasRecentlyDeleted READ hasRecentlyDeleted NOTIFY changed)
    Q_PROPERTY(QString deletedText READ deletedText NOTIFY changed)
    Q_PROPERTY(bool drawerShown READ drawerShown NOTIFY changed)
    Q_PROPERTY(int activeCount READ activeCount NOTIFY changed)
public:
    RoutinesDrawerPresenter(TarnboltModel &model, RoutineStore &store, QObject *parent = nullptr);
    ~RoutinesDrawerPresenter() override;

    // How "Start at login" switches the login item on (the hub hands in the
    // login item's switch; without one only the answer is recorded).
    static void setLoginSwitch(std::function<void(bool)> turnOn);

    bool editing() const { return m_editing; }
    // Never null, so that the editor's view can stay made while the list
    // shows (it then holds a blank routine nobody saves).
    QObject *editor() const { return m_editor; }
    // The routine being edited; none while the list shows.
    RoutineEditorPresenter *editorPresenter() const { return m_editing ? m_editor : nullptr; }
    RoutineRowsPresenter &rowsPresenter() { return *m_rows; }
    QObject *rowsObject() const { return m_rows.get(); }
    QObject *jobs() const;
    bool hasRoutines() const;
    QVariantList suggestions() const;
    QString suggestionsCaption() const;
    bool loginBannerShown() const;
    bool hasRecentlyDeleted() const;
    QString deletedText() const;
    bool drawerShown() const;
    int activeCount() const;

    Q_INVOKABLE void newRoutine();
    Q_INVOKABLE void close();
    Q_INVOKABLE void addSuggestion(const QString &id);
    Q_INVOKABLE void undoDelete();
    Q_INVOKABLE void startAtLogin();
    Q_INVOKABLE void notNow();
    // The pill: closes an open drawer, opens a closed one.
    Q_INVOKABLE void togglePill();

Q_SIGNALS:
    void changed();
    void editorChanged();

private:
    void followDraft();
    void answerLoginQuestion();

    QPointer<TarnboltModel> m_model;
    RoutineStore &m_store;
    std::unique_ptr<RoutineRowsPresenter> m_rows;
    std::unique_ptr<BackgroundJobsSectionState> m_jobs;
    RoutineEditorPresenter *m_editor = nullptr;
    bool m_editing = false;
};

} // namespace tarnbolt
