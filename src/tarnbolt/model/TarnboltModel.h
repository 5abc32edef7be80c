#pragma once

#include "tarnbolt/agent/ToolDispatcher.h"
#include "tarnbolt/cleanup/run/CleanupFlow.h"
#include "tarnbolt/forms/run/FormFillFlow.h"
#include "tarnbolt/instant/run/InstantActions.h"
#include "tarnbolt/model/AppAppearance.h"
#include "tarnbolt/backend/Agent.h"
#include "tarnbolt/shortcuts/CustomShortcut.h"
#include "tarnbolt/forms/FormFill.h"
#include "tarnbolt/results/AgentCards.h"
#include "tarnbolt/results/RequestOutcome.h"
#include "tarnbolt/routines/Routines.h"
#include "tarnbolt/routines/run/RoutineHost.h"
#include "tarnbolt/routines/run/RoutineUndo.h"
#include "tarnbolt/tools/AccessibilityManager.h"
#include "tarnbolt/tools/Cleanup.h"
#include "tarnbolt/tools/CommandExecutor.h"
#include "tarnbolt/tools/ImageScanner.h"
#include "tarnbolt/tools/UndoRecord.h"

#include "util/time/Cancellation.h"

#include <QDateTime>
#include <QTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarnbolt {

class AgentRun;
enum class RequestFlow;

namespace platform {
class SettingsStore;
}

// The state of the one running request and the user's choices that the
// panels share. One instance exists, made by the window hub; every view
// observes it and every entry point acts on it. Lives on the main thread.
//
// Fields backed by a setting are read once, when the model is made; each
// assignment afterwards (also of an equal value) writes the setting at once.
class TarnboltModel : public QObject,
                      private CleanupSink,
                      private InstantSink,
                      private RoutineUndoSink,
                      private FormFillSink {
    Q_OBJECT
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY promptChanged)
    Q_PROPERTY(bool isWorking READ isWorking WRITE setIsWorking NOTIFY isWorkingChanged)
    // The field still holds the text of a request that has ended (stopped,
    // failed, cancelled): the fields select it, so that what the user types
    // next replaces it instead of being added to it. Any change of the text
    // and the next request clear it.
    Q_PROPERTY(bool promptKept READ promptKept NOTIFY promptKeptChanged)
    Q_PROPERTY(bool isStopping READ isStopping NOTIFY isStoppingChanged)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(QString modelChoice READ modelChoice WRITE setModelChoice NOTIFY modelChoiceChanged)
    Q_PROPERTY(QString bubbleStyle READ bubbleStyle WRITE setBubbleStyle NOTIFY bubbleStyleChanged)
    Q_PROPERTY(QString appearance READ appearanceRawValue WRITE setAppearanceRawValue NOTIFY appearanceChanged)
    Q_PROPERTY(QString commandShortcutID READ commandShortcutID WRITE setCommandShortcutID NOTIFY commandShortcutIDChanged)
    Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)
    Q_PROPERTY(bool showShortcutDrawer READ showShortcutDrawer WRITE setShowShortcutDrawer NOTIFY showShortcutDrawerChanged)
    Q_PROPERTY(bool showKeyTips READ showKeyTips WRITE setShowKeyTips NOTIFY showKeyTipsChanged)
    Q_PROPERTY(bool showRoutinesDrawer READ showRoutinesDrawer WRITE setShowRoutinesDrawer NOTIFY showRoutinesDrawerChanged)
    Q_PROPERTY(QString commandOutput READ commandOutput WRITE setCommandOutput NOTIFY commandOutputChanged)
    Q_PROPERTY(QString failureDetails READ failureDetails NOTIFY failureDetailsChanged)
    Q_PROPERTY(bool showResults READ showResults WRITE setShowResults NOTIFY showResultsChanged)
    Q_PROPERTY(bool isUndoAvailable READ isUndoAvailable WRITE setIsUndoAvailable NOTIFY isUndoAvailableChanged)
    Q_PROPERTY(bool isCleanupMode READ isCleanupMode WRITE setIsCleanupMode NOTIFY isCleanupModeChanged)
    Q_PROPERTY(bool cleanupComplete READ cleanupComplete WRITE setCleanupComplete NOTIFY cleanupCompleteChanged)
    Q_PROPERTY(qint64 cleanupFreedBytes READ cleanupFreedBytes WRITE setCleanupFreedBytes NOTIFY cleanupFreedBytesChanged)
    Q_PROPERTY(bool cleanupEmptiedTrash READ cleanupEmptiedTrash WRITE setCleanupEmptiedTrash NOTIFY cleanupEmptiedTrashChanged)
    Q_PROPERTY(QString lastRequest READ lastRequest WRITE setLastRequest NOTIFY lastRequestChanged)
    Q_PROPERTY(QStringList answerOptions READ answerOptions WRITE setAnswerOptions NOTIFY answerOptionsChanged)
    // What the program found at start that the user should know (no server,
    // settings set aside, running as root): one line each, shown once at the
    // top of the prompt panel and the popover until dismissed or a request
    // starts. Empty: nothing to say.
    Q_PROPERTY(QString startupNotice READ startupNotice NOTIFY startupNoticeChanged)

public:
    // The settings the model reads and writes.
    static inline const QString kCustomShortcutsKey = QStringLiteral("tarnbolt.customShortcuts");
    static inline const QString kHiddenShortcutsKey = QStringLiteral("tarnbolt.hiddenShortcuts");
    static inline const QString kModelChoiceKey = QStringLiteral("tarnbolt.modelChoice");
    static inline const QString kBubbleStyleKey = QStringLiteral("tarnbolt.bubbleStyle");
    static inline const QString kAppearanceKey = QStringLiteral("tarnbolt.appearance");
    static inline const QString kProfileDocNameKey = QStringLiteral("tarnbolt.profileDocName");
    static inline const QString kProfileDocTextKey = QStringLiteral("tarnbolt.profileDocText");
    static inline const QString kCommandShortcutKey = QStringLiteral("tarnbolt.commandShortcut");

    static inline const QString kDefaultBubbleStyle = QStringLiteral("glow");

    explicit TarnboltModel(QObject *parent = nullptr);
    ~TarnboltModel() override;

    // Published state (each change is announced to observers).
    const QString &prompt() const { return m_prompt; }
    void setPrompt(const QString &prompt) override
    {
        if (prompt != m_prompt)
            update(m_promptKept, false, &TarnboltModel::promptKeptChanged);
        update(m_prompt, prompt, &TarnboltModel::promptChanged);
    }
    bool promptKept() const { return m_promptKept; }
    bool isWorking() const override { return m_isWorking; }
    void setIsWorking(bool working) override
    {
        const bool ended = m_isWorking && !working;
        update(m_isWorking, working, &TarnboltModel::isWorkingChanged);
        if (working || ended)
            update(m_promptKept, ended && !m_prompt.trimmed().isEmpty(), &TarnboltModel::promptKeptChanged);
    }
    const QString &status() const { return m_status; }
    void setStatus(const QString &status) override { update(m_status, status, &TarnboltModel::statusChanged); }

    const QList<CustomShortcut> &customShortcuts() const { return m_customShortcuts; }
    // Replaces the list in memory; callers that edit it call `saveShortcuts` after.
    void setCustomShortcuts(const QList<CustomShortcut> &shortcuts)
    {
        update(m_customShortcuts, shortcuts, &TarnboltModel::customShortcutsChanged);
    }
    const QSet<QString> &hiddenShortcutLabels() const { return m_hiddenShortcutLabels; }

    const QString &modelChoice() const { return m_modelChoice; }
    void setModelChoice(const QString &choice);
    const QString &bubbleStyle() const { return m_bubbleStyle; }
    void setBubbleStyle(const QString &style);
    AppAppearance appearance() const { return m_appearance; }
    void setAppearance(AppAppearance appearance);
    QString appearanceRawValue() const { return rawValue(m_appearance); }
    void setAppearanceRawValue(const QString &raw) { setAppearance(appearanceFromStored(raw)); }
    const QString &commandShortcutID() const { return m_commandShortcutID; }
    void setCommandShortcutID(const QString &id);

    const std::optional<QString> &profileDocumentName() const { return m_profileDocumentName; }
    void setProfileDocumentName(const std::optional<QString> &name)
    {
        update(m_profileDocumentName, name, &TarnboltModel::profileDocumentNameChanged);
    }

    bool showSettings() const { return m_showSettings; }
    void setShowSettings(bool show) { update(m_showSettings, show, &TarnboltModel::showSettingsChanged); }
    bool showShortcutDrawer() const { return m_showShortcutDrawer; }
    void setShowShortcutDrawer(bool show) { update(m_showShortcutDrawer, show, &TarnboltModel::showShortcutDrawerChanged); }
    bool showKeyTips() const { return m_showKeyTips; }
    void setShowKeyTips(bool show) { update(m_showKeyTips, show, &TarnboltModel::showKeyTipsChanged); }
    bool showRoutinesDrawer() const { return m_showRoutinesDrawer; }
    void setShowRoutinesDrawer(bool show) { update(m_showRoutinesDrawer, show, &TarnboltModel::showRoutinesDrawerChanged); }
    const std::optional<Routine> &routineDraft() const { return m_routineDraft; }
    void setRoutineDraft(const std::optional<Routine> &draft);
    const std::optional<QString> &routineNudge() const { return m_routineNudge; }
    void setRoutineNudge(const std::optional<QString> &nudge) { update(m_routineNudge, nudge, &TarnboltModel::routineNudgeChanged); }
    const QList<QUrl> &selectedFiles() const { return m_selectedFiles; }
    void setSelectedFiles(const QList<QUrl> &files) { update(m_selectedFiles, files, &TarnboltModel::selectedFilesChanged); }
    const QString &commandOutput() const { return m_commandOutput; }
    void setCommandOutput(const QString &output) override { update(m_commandOutput, output, &TarnboltModel::commandOutputChanged); }
    // The server's longer text behind the last request's failure (the model
    // server's own answer, an HTML page at times): shown only under the
    // result's Details, never as the result itself; empty otherwise.
    const QString &failureDetails() const { return m_failureDetails; }
    void setFailureDetails(const QString &details) { update(m_failureDetails, details, &TarnboltModel::failureDetailsChanged); }
    const std::optional<FormFillReport> &formFillReport() const override { return m_formFillReport; }
    void setFormFillReport(const std::optional<FormFillReport> &report) override;
    bool showResults() const override { return m_showResults; }
    void setShowResults(bool show) override { update(m_showResults, show, &TarnboltModel::showResultsChanged); }
    // What undoes the shown request's changes: the texts of its undo record's
    // entries (shell lines, restores of files kept aside), latest first,
    // joined by " ; ". The views show it before the user clicks Undo.
    const std::optional<QString> &lastUndoCommand() const { return m_lastUndoCommand; }
    void setLastUndoCommand(const std::optional<QString> &command)
    {
        setUndoSteps(command ? QStringList{*command} : QStringList());
    }
    // The same as its separate entries, latest first; undo runs them one by one.
    const QStringList &undoSteps() const { return m_undoSteps; }
    // Replaces the shell lines of the shown request's undo record (its
    // restores of kept-aside files stay).
    void setUndoSteps(const QStringList &stepsLatestFirst);
    const std::optional<QString> &lastCommandDescription() const { return m_lastCommandDescription; }
    // Also what the shown request's undo record says it takes back.
    void setLastCommandDescription(const std::optional<QString> &text) override;
    bool isUndoAvailable() const { return m_isUndoAvailable; }
    void setIsUndoAvailable(bool available) { update(m_isUndoAvailable, available, &TarnboltModel::isUndoAvailableChanged); }
    const std::optional<QString> &undoStatus() const { return m_undoStatus; }
    void setUndoStatus(const std::optional<QString> &text) { update(m_undoStatus, text, &TarnboltModel::undoStatusChanged); }
    const CleanupCategoryList &cleanupCategories() const override { return m_cleanupCategories; }
    void setCleanupCategories(const CleanupCategoryList &categories) override;
    bool isCleanupMode() const { return m_isCleanupMode; }
    void setIsCleanupMode(bool mode) override { update(m_isCleanupMode, mode, &TarnboltModel::isCleanupModeChanged); }
    bool cleanupComplete() const { return m_cleanupComplete; }
    void setCleanupComplete(bool complete) override { update(m_cleanupComplete, complete, &TarnboltModel::cleanupCompleteChanged); }
    qint64 cleanupFreedBytes() const { return m_cleanupFreedBytes; }
    void setCleanupFreedBytes(qint64 bytes) override { update(m_cleanupFreedBytes, bytes, &TarnboltModel::cleanupFreedBytesChanged); }
    bool cleanupEmptiedTrash() const { return m_cleanupEmptiedTrash; }
    void setCleanupEmptiedTrash(bool emptied) override { update(m_cleanupEmptiedTrash, emptied, &TarnboltModel::cleanupEmptiedTrashChanged); }
    const QString &lastRequest() const { return m_lastRequest; }
    void setLastRequest(const QString &request) { update(m_lastRequest, request, &TarnboltModel::lastRequestChanged); }
    const QList<AgentStepLine> &agentSteps() const { return m_agentSteps; }
    void setAgentSteps(const QList<AgentStepLine> &steps) { update(m_agentSteps, steps, &TarnboltModel::agentStepsChanged); }
    const std::optional<QString> &resultSummary() const { return m_resultSummary; }
    void setResultSummary(const std::optional<QString> &summary) override { update(m_resultSummary, summary, &TarnboltModel::resultSummaryChanged); }
    const std::optional<QString> &screenTextOffer() const { return m_screenTextOffer; }
    void setScreenTextOffer(const std::optional<QString> &app) { update(m_screenTextOffer, app, &TarnboltModel::screenTextOfferChanged); }
    const std::optional<AgentCard> &resultCard() const { return m_resultCard; }
    void setResultCard(const std::optional<AgentCard> &card);
    const std::optional<PendingConfirmation> &pendingConfirmation() const { return m_pendingConfirmation; }
    void setPendingConfirmation(const std::optional<PendingConfirmation> &confirmation)
    {
        update(m_pendingConfirmation, confirmation, &TarnboltModel::pendingConfirmationChanged);
    }
    const std::optional<QString> &pendingAgentSession() const { return m_pendingAgentSession; }
    void setPendingAgentSession(const std::optional<QString> &session) { update(m_pendingAgentSession, session, &TarnboltModel::pendingAgentSessionChanged); }
    const QStringList &answerOptions() const { return m_answerOptions; }
    void setAnswerOptions(const QStringList &options) { update(m_answerOptions, options, &TarnboltModel::answerOptionsChanged); }
    const std::optional<QString> &followUpSession() const { return m_followUpSession; }
    void setFollowUpSession(const std::optional<QString> &session) { update(m_followUpSession, session, &TarnboltModel::followUpSessionChanged); }
    const std::optional<int> &savedFormAnswerCount() const { return m_savedFormAnswerCount; }
    void setSavedFormAnswerCount(const std::optional<int> &count) override { update(m_savedFormAnswerCount, count, &TarnboltModel::savedFormAnswerCountChanged); }

    // True only while a follow-up session is kept, the result view shows,
    // nothing runs and the follow-up window has not ended.
    bool canFollowUp() const;

    // The user's own shortcuts.
    static QList<CustomShortcut> loadShortcuts();
    void saveShortcuts();
    void addShortcut(const QString &emoji, const QString &label, const QString &prompt);
    // Replaces the shortcut with the same id, then saves.
    void editShortcut(const CustomShortcut &shortcut);
    // Removes every shortcut with this id, then saves.
    void deleteShortcut(const QUuid &id);
    // --- The clean-up ------------------------------------------------------

    // Measures the built-in clutter categories one after another and opens
    // the clean-up view; a scan still running is cancelled. Ignored while a
    // clean runs.
    void scanForCleanup();
    // Cleans the selected categories that have clean steps, the dangerous
    // ones last, then measures them again and reports what was freed.
    void performCleanup();
    // Leaves clean-up mode and cancels a running scan. A running clean goes
    // on and reports when it ends; until then the model stays working.
    void dismissCleanup();
    // A category's selection changed outside the model (the clean-up view).
    void announceCleanupChange() override { Q_EMIT cleanupCategoriesChanged(); }
    // The paths the last clean could not move or delete.
    const QStringList &cleanupFailures() const { return m_cleanupFailures; }
    // A clean runs (announced as a change of the categories).
    bool isCleaning() const { return m_cleanupFlow.isCleaning(); }
    // Where the clean-up looks ("~", the Trash, downloads).
    CleanupPlaces cleanupPlaces = CleanupPlaces::current();
    void hideBuiltinShortcut(const QString &label);
    void restoreHiddenShortcuts();

    // --- The request road ---------------------------------------------------

    // A surface opened: remember the frontmost application, end any follow-up
    // and show "Ready" (none of these two while a request runs or waits for
    // the answer to its confirmation).
    void captureCurrentApp();
    // Remembers the frontmost application for the next request and nothing
    // else: a follow-up conversation goes on and the status line stays (the
    // notch island peeks on a mere rest of the pointer).
    void captureFrontmostApp();
    // Sends the composer's text as a request; ignored while a request runs
    // (while a stopped one still ends, it is sent once that one has).
    void submitComposer();
    // Runs the text in `prompt` (callers check `isWorking` themselves; while
    // a stopped request still ends, it runs once that one has).
    void run();
    // Ends the running request at once: nothing more is sent to the backend
    // and nothing of it shows afterwards; a waiting OK is answered no, lines
    // still running end as failed and say they were stopped, the shell
    // command that runs is ended with everything it started, and what ran
    // stays undoable. The status becomes "Stopped" (every result view shows
    // it as stopped, never as done). Does nothing while no request runs.
    //
    // The stopped request's task may still be winding down (a picture step
    // finishes the picture in hand, a command's group is ended): until it
    // has, `isStopping` holds, nothing new starts (a request submitted from
    // the composer meanwhile starts once it has ended), and what it still
    // reports lands in its own request (its undo record, never another's).
    void stopRequest();
    static inline const QString kStoppedStatus = ::tarnbolt::kStoppedStatus;
    // A Stop pressed; the stopped request's task has not ended yet.
    bool isStopping() const { return m_isStopping; }
    // The longest wait for a stopped request's task before new requests are
    // let in anyway (what it reports still goes to its own request only).
    static constexpr int kStoppingWaitMilliseconds = 15000;
    // The longest a request waits for the text read from the front window's
    // picture; past it the request goes on without it (and Details says so).
    static constexpr int kScreenTextBudgetMilliseconds = 3000;

    // --- Requests and their undo -----------------------------------------------

    // The request the views show: the one begun last (0 before the first).
    // Every result, step line and undo record carries the request that made
    // it; a step of an earlier request never writes into this one's state.
    RequestId currentRequest() const { return m_requestId; }
    // The undo records of the session's latest requests (`UndoRecords::kKept`).
    const UndoRecords &undoRecords() const { return m_undoRecords; }
    // The shown request's undo record (made when it has none).
    std::shared_ptr<UndoRecord> shownUndoRecord() { return m_undoRecords.recordFor(m_requestId); }
    // The shown undo texts (`undoSteps`, `lastUndoCommand`) read the shown
    // request's record again, after it changed outside the model's steps.
    void refreshUndo();

    // An earlier request of the session that changed something: the popover
    // lists it under the shown one, with its own Undo.
    struct EarlierRequest {
        RequestId request = 0;
        QString text;      // the user's words ("make a folder")
        QString what;      // what its undo takes back ("Making a folder")
        bool undoable = false;
        bool undone = false;
    };
    // The kept requests other than the shown one, the newest first.
    QList<EarlierRequest> earlierRequests() const;
    // An earlier request's Undo may run now: no request runs or winds down
    // and no undo runs.
    bool canUndoEarlier() const { return !busy() && !m_undoRunning; }
    // Undoes an earlier request's changes, its own and nothing of a later
    // one: it comes back into the views ("Undoing: …", the card's question
    // where a step asks, then "Undone: <what>"), and the request shown
    // before becomes an earlier one with its undo kept. The undo's own rules
    // hold (a file changed since is left as it is). False, and nothing
    // undone, when its record has gone or holds nothing, or while
    // `canUndoEarlier` is false.
    bool undoEarlier(RequestId request);
    static inline const QString kNoLongerUndoable = QStringLiteral("That can no longer be undone.");
    // Added to a step line that was running when the request was stopped.
    static inline const QString kStoppedStepNote = QStringLiteral(" (stopped)");

    // --- Form filling ---------------------------------------------------------

    // The finished fill shows entries that need the user.
    bool formNeedsYou() const;
    // The result view's "Next page": remembers the page's answers, presses
    // the form's Next control and fills what follows. Ignored while working
    // or when no fill can go on.
    void continueFormFill();
    // Lets the user choose the profile document (a CV) for form fills.
    void attachProfileDocument();
    // Reads the document at `path` as the profile document.
    QCoro::Task<> attachDocument(QString path) { return m_formFlow.attachDocument(std::move(path)); }
    // Forgets the profile document.
    void clearProfileDocument();
    // The open panel of the profile document: a file path, or none when the
    // user cancels. Set by the hub.
    std::function<std::optional<QString>()> pickProfileDocument;
    // The form fill and its state (forms/run/FormFillFlow): the fill in
    // progress, the form filled last, the fillers.
    FormFillFlow &formFlow() { return m_formFlow; }
    const FormFillFlow &formFlow() const { return m_formFlow; }
    // --- Routines ----------------------------------------------------------

    // Drafts a routine from a request and its schedule for the user to
    // confirm in the editor; nothing is stored until the user saves.
    void makeRoutine(const QString &request, const std::optional<RoutineSchedule> &schedule);
    // Shows the routines drawer in place of the other side panels.
    void openRoutines();
    // Hides the drawer and drops the routine being edited.
    void closeRoutines();
    // Runs a routine's request now, in front of the user, as a typed request
    // (not recorded in its history); ignored while a request runs.
    void runRoutineNow(const Routine &routine);
    // Undoes an unattended run of a routine: its undo line, written while
    // nobody watched, is shown (with what it would change, after a contained
    // run) and changes the user's files only on the user's OK, with a
    // time-out; the outcome is a notification. Ignored when the run has no
    // undo, is undone already or is being undone.
    void undoRoutineRun(const RoutineRun &run, const QUuid &routineId);
    static constexpr double kRoutineUndoTimeoutSeconds = RoutineUndo::kTimeoutSeconds;
    // What the routine scheduler uses of the model.
    std::shared_ptr<RoutineHost> routineHost();

    // --- Steps, tools and confirmation -------------------------------------

    // Opens a progress line ("running") and shows its text as the status.
    int beginStep(const QString &text, const QString &symbol) override;
    // Sets a line's state and, when given, its text; an index out of range changes nothing.
    void endStep(int index, AgentStepLine::State state, const std::optional<QString> &text = std::nullopt) override;
    // The agent's local tools for the request road.
    const ToolDispatcher &tools() const { return m_tools; }
    // Shows the confirmation and waits for the user's answer (true: Allow).
    QCoro::Task<bool> requestConfirmation(QString description, QString command, bool undoable) override;
    // The same with the effects row of a command that ran contained.
    // `keepsUndo`: applying keeps what it replaces or deletes, for Undo.
    QCoro::Task<bool> requestConfirmation(QString description, QString command, bool undoable, QStringList effects,
                                          bool keepsUndo) override;
    // Shows a question of the program's own where the request's answer
    // shows, with Yes and No, and waits for the answer (true: Yes).
    QCoro::Task<bool> askYesNo(QString question) override;
    // The user's answer to the waiting confirmation.
    void resolveConfirmation(bool allow);

    // --- The answer ----------------------------------------------------------

    // Presents the final step of a run; the undo of what ran is in the
    // request's undo record already. `stop` is the request's.
    QCoro::Task<> presentFinal(AgentAPI::Response response, QString prompt, std::optional<QString> lastAction,
                               platform::CancellationToken stop);
    // Undoes the shown request's changes when they can be, entry by entry,
    // latest first (shell lines and restores of files kept aside); an entry
    // that fails stops it, and what is left stays offered. A shell line the
    // command-safety rules find risky waits for the user's OK first (showing
    // the exact command); one they never allow (sudo) is refused.
    void undo();
    static constexpr double kUndoStepTimeoutSeconds = 90;
    // Lists, renames or sorts the images of a folder for the shown request
    // and presents the outcome. Every picture is classified first and
    // nothing moves meanwhile (progress "Scanning 23 of 60"); then, when
    // anything would be renamed or moved, the confirmation card shows the
    // plan (`PendingConfirmation::effects`: the count per subject folder,
    // the first pictures) and only Allow carries it out ("Moving 5 of 12"),
    // leaving alone a picture changed since the scan. Cancel, or nothing to
    // move, changes nothing and the result says so. The undo of what moved
    // joins the request's undo record (after what the request did before
    // it) as a restore that asks nothing more. `stop` is checked between
    // pictures in both phases: after it nothing more is renamed or moved,
    // and what was stays listed and undoable ("Stopped after 12 of 60"); the
    // request stays stopped.
    QCoro::Task<> performScan(QString path, bool organize, bool rename, QString description,
                              platform::CancellationToken stop = {});

    // --- Instant actions -----------------------------------------------------

    // Presents a locally computed answer in the shape of an agent answer.
    // Ignored while a request runs.
    void runInstant(const QString &request, const QString &step, const QString &symbol,
                    std::function<QCoro::Task<InstantReport>()> ready);
    void showBatteryHealth();
    void explainSlowness();

    // Runs one authenticated backend call with the bearer token held in
    // memory: registers the device first when there is none, and once more
    // when the call fails as unauthorized. `body` takes the token (QString)
    // and returns the QCoro::Task of one backend request; the result is that
    // task's. Defined in backend/WalletToken.h.
    //   const auto ping = [](QString token) { return BackendAPI::reportActive(token); };
    //   co_await model.withWalletToken(ping);
    // (Name the lambda: written inside the awaited expression, GCC 12
    // destroys it twice.)
    template <typename Body>
    auto withWalletToken(Body body) -> decltype(body(QString()));
    // Sends the daily activity ping, at most once per UTC day. Returns at
    // once; never fails.
    void noteUserInteraction();

    const QString &startupNotice() const { return m_startupNotice; }
    // Adds a line (a line already there is not repeated).
    void addStartupNotice(const QString &line);
    Q_INVOKABLE void dismissStartupNotice();

    // The bearer token of the backend, held in memory only.
    const std::optional<QString> &walletToken() const { return m_walletToken; }
    void setWalletToken(const std::optional<QString> &token) { m_walletToken = token; }

    // State that is not shown (no change announcements).
    std::optional<QString> profileDocumentText;
    bool nextRunFromGesture = false; // set by the gesture run just before it submits
    bool runFromGesture = false;     // the running request was started by a gesture
    QDateTime followUpUntil;         // end of the follow-up window
    std::function<void(bool)> confirmationContinuation; // the agent loop waiting on the user's OK
    std::unique_ptr<AccessibilityManager> accessibility;
    std::unique_ptr<CommandExecutor> commandExecutor;
    std::unique_ptr<ImageScanner> imageScanner;
    std::optional<AccessibilitySession> capturedSession;
    bool reportingActiveDay = false;

Q_SIGNALS:
    void promptChanged();
    void promptKeptChanged();
    void isWorkingChanged();
    void isStoppingChanged();
    void statusChanged();
    void customShortcutsChanged();
    void hiddenShortcutLabelsChanged();
    void modelChoiceChanged();
    void bubbleStyleChanged();
    void appearanceChanged();
    void profileDocumentNameChanged();
    void commandShortcutIDChanged();
    void showSettingsChanged();
    void showShortcutDrawerChanged();
    void showKeyTipsChanged();
    void showRoutinesDrawerChanged();
    void routineDraftChanged();
    void routineNudgeChanged();
    void selectedFilesChanged();
    void commandOutputChanged();
    void failureDetailsChanged();
    void formFillReportChanged();
    void showResultsChanged();
    void lastUndoCommandChanged();
    void lastCommandDescriptionChanged();
    void isUndoAvailableChanged();
    void undoStatusChanged();
    void cleanupCategoriesChanged();
    void isCleanupModeChanged();
    void cleanupCompleteChanged();
    void cleanupFreedBytesChanged();
    void cleanupEmptiedTrashChanged();
    void cleanupFailuresChanged();
    void lastRequestChanged();
    void agentStepsChanged();
    void resultSummaryChanged();
    void screenTextOfferChanged();
    void resultCardChanged();
    void pendingConfirmationChanged();
    void pendingAgentSessionChanged();
    void answerOptionsChanged();
    void followUpSessionChanged();
    void savedFormAnswerCountChanged();
    void startupNoticeChanged();
    // `earlierRequests` or `canUndoEarlier` may read otherwise.
    void earlierRequestsChanged();

private:
    void execute(const QString &text);
    // What every new request clears of the last one's result, and shows the results.
    void clearPreviousResult();
    QCoro::Task<> runRequest(RequestFlow flow, QString prompt, QString text, std::optional<QString> followUp,
                             std::optional<QString> screenContext, bool thin,
                             QList<QUrl> files, platform::CancellationToken stop);
    QCoro::Task<std::optional<QString>> addingScreenText(std::optional<QString> context,
                                                         AccessibilitySession session,
                                                         platform::CancellationToken stop);
    QCoro::Task<> runAgent(QString prompt, std::optional<QString> screenContext, std::optional<QString> replyingTo,
                           bool isFollowUp, platform::CancellationToken stop);
    // A new request begins: a new identity and undo record, and its stop
    // token (the earlier request's is dropped).
    platform::CancellationToken beginRequest();
    // Ends the request: not working, the status and summary, and the undo of
    // what ran (its undo record) offered.
    void endRequest(const QString &status, const QString &summary);
    // A request's task runs / has ended (the stop waits for the end).
    void requestTaskStarted(RequestId request);
    void requestTaskEnded(RequestId request);
    void setIsStopping(bool stopping);
    void setUndoRunning(bool running);
    // Nothing new may start: a request runs or a stopped one winds down.
    bool busy() const { return m_isWorking || m_isStopping; }
    // Closes the results after a request: status, summary and the undo of what ran.
    void resetForRequest();
    // The clean-up flow's sink (the rest of it is the published setters).
    void clearLastOutput() override;
    void setCleanupFailures(const QStringList &paths) override;
    CommandExecutor &cleanupExecutor() override { return *commandExecutor; }
    platform::CancellationToken runningRequest() const override;
    // The instant actions' sink (the rest of it is the published setters and the steps).
    CommandExecutor &instantExecutor() override { return *commandExecutor; }
    // The routine undo's sink (the rest of it is public).
    CommandExecutor &undoExecutor() override { return *commandExecutor; }
    // The form fill's sink (the rest of it is the published setters).
    void clearUndo() override;
    std::optional<RunningApplication> capturedApp() const override;
    std::optional<platform::WorkspaceWindow> capturedWindow() const override
    {
        return capturedSession ? capturedSession->window : std::nullopt;
    }
    const std::optional<QString> &profileText() const override { return profileDocumentText; }
    bool hasProfileDocument() const override { return m_profileDocumentName.has_value(); }
    void keepProfileDocument(const QString &name, const QString &text) override;
    QCoro::Task<TarnboltResponse> withToken(std::function<QCoro::Task<TarnboltResponse>(QString)> call) override;
    // Shows `pending` (an earlier one still open is answered no) and waits
    // for the user's answer.
    QCoro::Task<bool> waitForAnswer(PendingConfirmation pending);

    template <typename T>
    void update(T &field, const T &value, void (TarnboltModel::*changed)())
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT(this->*changed)();
    }

    platform::SettingsStore &m_settings;

    QString m_prompt;
    bool m_isWorking = false;
    bool m_promptKept = false;
    QString m_status;
    std::optional<QString> m_walletToken;
    QString m_startupNotice;
    QList<CustomShortcut> m_customShortcuts;
    QSet<QString> m_hiddenShortcutLabels;
    QString m_modelChoice;
    QString m_bubbleStyle;
    AppAppearance m_appearance = AppAppearance::light;
    std::optional<QString> m_profileDocumentName;
    QString m_commandShortcutID;
    bool m_showSettings = false;
    bool m_showShortcutDrawer = false;
    bool m_showKeyTips = false;
    bool m_showRoutinesDrawer = false;
    std::optional<Routine> m_routineDraft;
    std::optional<QString> m_routineNudge;
    QList<QUrl> m_selectedFiles;
    QString m_commandOutput;
    QString m_failureDetails;
    std::optional<FormFillReport> m_formFillReport;
    bool m_showResults = false;
    std::optional<QString> m_lastUndoCommand;
    QStringList m_undoSteps;
    std::optional<QString> m_lastCommandDescription;
    bool m_isUndoAvailable = false;
    std::optional<QString> m_undoStatus;
    CleanupCategoryList m_cleanupCategories;
    QStringList m_cleanupFailures;
    bool m_isCleanupMode = false;
    bool m_cleanupComplete = false;
    qint64 m_cleanupFreedBytes = 0;
    bool m_cleanupEmptiedTrash = false;
    QString m_lastRequest;
    QList<AgentStepLine> m_agentSteps;
    std::optional<QString> m_resultSummary;
    std::optional<QString> m_screenTextOffer;
    std::optional<AgentCard> m_resultCard;
    std::optional<PendingConfirmation> m_pendingConfirmation;
    std::optional<QString> m_pendingAgentSession;
    QStringList m_answerOptions;
    std::optional<QString> m_followUpSession;
    std::optional<int> m_savedFormAnswerCount;

    QMetaObject::Connection m_runObserver;

    ToolDispatcher m_tools = ToolDispatcher::standard();
    std::optional<platform::CancellationSource> m_requestStop; // the running request's stop
    RequestId m_requestId = 0;       // the shown request
    RequestId m_lastRequestId = 0;   // the last identity given
    UndoRecords m_undoRecords;
    bool m_undoRunning = false;      // an undo runs (or waits on its card)
    QList<RequestId> m_liveTasks;    // requests whose task still runs
    bool m_isStopping = false;
    std::function<void()> m_afterStop; // a request submitted while stopping
    QTimer m_stoppingWait;
    std::optional<QString> m_contextNote; // what Details says of the request's context (a read given up)
    AgentRun *m_activeRun = nullptr;                            // the running request's agent run

    CleanupFlow m_cleanupFlow{static_cast<CleanupSink &>(*this)};
    InstantActions m_instantActions{static_cast<InstantSink &>(*this)};
    RoutineUndo m_routineUndo{static_cast<RoutineUndoSink &>(*this)};
    FormFillFlow m_formFlow{static_cast<FormFillSink &>(*this)};
};

} // namespace tarnbolt

#include "tarnbolt/model/WalletToken.h"
