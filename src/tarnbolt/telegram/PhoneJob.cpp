// A request from the phone: the job that runs it through the agent, its
// progress message, the phone's Yes or No for a risky step, the answer, the
// undo and the screenshot.

#include "tarnbolt/telegram/TelegramRemote.h"

#include "tarnbolt/telegram/PhoneText.h"

#include "tarnbolt/agent/AgentRun.h"
#include "tarnbolt/agent/StepSink.h"
#include "tarnbolt/backend/AgentTransport.h"
#include "tarnbolt/shell/CommandRoad.h"
#include "tarnbolt/tools/AgentTools.h"
#include "tarnbolt/tools/CommandExecutor.h"
#include "tarnbolt/tools/ImageScanner.h"
#include "tarnbolt/tools/ScreenControl.h"

#include "util/format/Characters.h"
#include "util/time/Clock.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/containment/Containment.h"
#include "platform/settings/SettingsStore.h"
#include "util/coro/KeptTask.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QScopeGuard>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <exception>

namespace tarnbolt {

// The one answer a waiting step gets, and the job waiting for it.
struct ConfirmAnswer {
    // Empty until the question is settled; resolveConfirm sets it before it resumes the job.
    std::optional<bool> value;
    // Set while a coroutine is suspended on the answer. resolveConfirm takes it out before
    // resuming, so the job is resumed at most once.
    std::coroutine_handle<> waiting;

    // An answer that is already there lets the job go on without suspending; otherwise the handle
    // is left for resolveConfirm. The awaiter shares ownership of the answer, because
    // resolveConfirm clears m_pendingConfirm before the job reads the value.
    struct Awaiter {
        std::shared_ptr<ConfirmAnswer> answer;
        bool await_ready() const noexcept { return answer->value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { answer->waiting = handle; }
        bool await_resume() const noexcept { return answer->value.value_or(false); }
    };
};

namespace {

using namespace std::chrono_literals;

// Goes before the user's text when a session starts; replies and tool results are sent without it.
const QString kPreamble = QStringLiteral(
    "[Sent from the user's phone over Telegram. They are away from the computer and can't see its screen. The final "
    "summary is sent back as a text message: keep it short and plain, no Markdown. Steps that delete, overwrite or "
    "send will ask the user first.]");
const QString kScreenControlKey = QStringLiteral("tarnbolt.screenControl");
const QString kWorkingHeader = QStringLiteral("Working on it…");
const QString kStepsHeader = QStringLiteral("Steps");
// The longest an undo command may run.
constexpr double kUndoStepTimeoutSeconds = 90;
// Telegram drops a typing status after about five seconds, so it is sent anew a little sooner.
constexpr std::chrono::milliseconds kTypingEvery{4500};
// A picture step's message is cut there (a chat message holds 4096).
constexpr int kPictureListLimit = 3500;
// The pictures a picture step's question names, after the count per folder.
constexpr int kPicturesOnPhone = 3;

// The progress message of one job: its number once sent, and its lines.
struct ProgressState {
    // Null once the remote is destroyed; a show that is still due then ends without sending.
    QPointer<TelegramRemote> remote;
    std::optional<qint64> messageId;
};

QString progressText(const QString &header, const QStringList &lines)
{
    const qsizetype shown = std::min<qsizetype>(lines.size(), 10);
    QStringList bullets;
    for (qsizetype i = lines.size() - shown; i < lines.size(); ++i)
        bullets.append(QStringLiteral("• ") + lines[i]);
    QString text = header + QLatin1Char('\n') + bullets.join(QLatin1Char('\n'));
    if (lines.size() > 10)
        text += QStringLiteral("\n…and %1 earlier").arg(lines.size() - 10);
    return text;
}

// Sends the progress message, or edits it once it exists; never throws.
QCoro::Task<> showProgress(std::shared_ptr<ProgressState> state, QString text)
{
    if (!state->remote)
        co_return;
    try {
        // The first send that yields a number fixes the message which later shows edit. When it
        // fails or yields none, messageId stays empty and the next show sends a new message
        // instead.
        if (!state->messageId) {
            QCoro::Task<std::optional<qint64>> sending = state->remote->sendMessage(text);
            state->messageId = co_await kept(sending);
        } else {
            QCoro::Task<std::optional<Json>> editing = state->remote->relay(
                QStringLiteral("editMessageText"), Json{{"message_id", *state->messageId}, {"text", text.toStdString()}});
            co_await kept(editing);
        }
    } catch (...) {
        // A progress message that cannot go out leaves the job going on.
    }
}

// One show after the one before it, so the edits arrive in order.
QCoro::Task<> showAfter(std::optional<QCoro::Task<>> before, std::shared_ptr<ProgressState> state, QString text)
{
    // Each show owns the one before it and waits for it. Without the wait, two shows could both
    // find messageId empty and send two progress messages, or an older text could overwrite a
    // newer one.
    if (before)
        co_await kept(*before);
    QCoro::Task<> showing = showProgress(std::move(state), std::move(text));
    co_await kept(showing);
}

// Fits a call that has a result to withToken, whose body returns a task without one: the response
// goes into the shared box that phoneExchange reads afterwards.
QCoro::Task<> keepResponse(std::shared_ptr<std::optional<AgentAPI::Response>> into,
                           QCoro::Task<AgentAPI::Response> task)
{
    *into = co_await kept(task);
}

// One request of a phone job to the agent service, without streaming.
QCoro::Task<AgentAPI::Response> agentCall(QString token, AgentRun::Request request,
                                          platform::CancellationToken cancel)
{
    switch (request.kind) {
    case AgentRun::Request::Kind::start: {
        // Screen control is offered only when the setting is on and both the capture and the
        // accessibility right are there at this moment; a setting never stored counts as off.
        const bool screenControl = platform::SettingsStore::shared().boolValue(kScreenControlKey).value_or(false)
            && ScreenControl::shared().captureAccessGranted() && ScreenControl::shared().accessibilityTrusted();
        QCoro::Task<AgentAPI::Response> starting = AgentAPI::start(
            token, kPreamble + QLatin1Char('\n') + request.text, std::nullopt, screenControl, {}, cancel);
        co_return co_await kept(starting);
    }
    case AgentRun::Request::Kind::reply: {
        QCoro::Task<AgentAPI::Response> replying = AgentAPI::reply(token, request.sessionId, request.text, {}, cancel);
        co_return co_await kept(replying);
    }
    // Tool results leave the switch for the call below it, which is also the function's return for
    // this kind.
    case AgentRun::Request::Kind::send:
        break;
    }
    QCoro::Task<AgentAPI::Response> sending = AgentAPI::send(token, request.sessionId, request.results, {}, cancel);
    co_return co_await kept(sending);
}

QCoro::Task<AgentAPI::Response> phoneExchange(std::shared_ptr<RemoteHost> host, AgentRun::Request request,
                                              platform::CancellationToken cancel)
{
    // A host that has gone ends the exchange as a cancellation, not as an error of the agent
    // service.
    if (!host || !host->alive())
        throw CancellationError();
    auto answer = std::make_shared<std::optional<AgentAPI::Response>>();
    // The request is copied into each call, not moved, so the body still works if it is called
    // more than once; a later response then replaces the earlier one.
    const RemoteHost::TokenBody body = [answer, request, cancel](QString token) {
        return keepResponse(answer, agentCall(std::move(token), request, cancel));
    };
    QCoro::Task<> calling = host->withToken(body);
    co_await kept(calling);
    // The body can end up not called, or without a response stored; that is reported as a bad
    // response instead of reading an empty box.
    if (!*answer)
        throw TarnboltError::badResponse();
    co_return std::move(**answer);
}

// Undoing runs against the order of doing: when a job made a folder and then moved a file into it,
// the file must come out before the folder can go.
QList<UndoEntry> latestFirst(QList<UndoEntry> steps)
{
    std::reverse(steps.begin(), steps.end());
    return steps;
}

} // namespace

// The job's step sink: its lines go to the progress message, a risky step to
// the phone's Yes or No. Nothing of a phone job reaches the Mac's panels.
class PhoneSteps final : public StepSink {
public:
    PhoneSteps(QPointer<TelegramRemote> remote, platform::CancellationToken stop)
        : m_state(std::make_shared<ProgressState>(ProgressState{remote, std::nullopt}))
        , m_stop(std::move(stop))
    {
    }

    // The returned index is how endStep finds the line again. add drops a line equal to the last
    // one, so the same step begun twice in a row gets the same index both times.
    int beginStep(const QString &text, const QString &) override
    {
        add(text);
        return static_cast<int>(m_lines.size()) - 1;
    }
    void endStep(int line, AgentStepLine::State state, const std::optional<QString> &) override
    {
        // A step tried first and then declined at the question was skipped.
        if (state != AgentStepLine::State::declined || line < 0 || line >= m_lines.size())
            return;
        // Rewritten in place, so indices already given out stay valid. The same step begun again
        // now differs from the last line and gets a line of its own.
        m_lines[line] = QStringLiteral("Skipped: ") + m_lines[line];
        m_shows = showAfter(std::move(m_shows), m_state, progressText(kWorkingHeader, m_lines));
    }
    void addStep(const AgentStepLine &line) override { add(QStringLiteral("Skipped: ") + line.text); }
    void setStatus(const QString &) override {}
    void showStreamedText(const QString &) override {}
    bool canConfirm() const override { return true; }
    QCoro::Task<bool> confirm(QString description, QString command, bool) override
    {
        // The job's own stop token goes along, so stopping the job also answers a waiting question
        // with No.
        QCoro::Task<bool> asking = TelegramRemote::confirm(m_state->remote, description, command, m_stop);
        co_return co_await kept(asking);
    }

    bool hasLines() const { return !m_lines.isEmpty(); }

    // Heads the message "Steps" once every earlier show has gone out.
    QCoro::Task<> finish()
    {
        // A job that showed no step has no progress message, and none is sent just for the
        // heading.
        if (m_lines.isEmpty())
            co_return;
        QCoro::Task<> last = showAfter(std::move(m_shows), m_state, progressText(kStepsHeader, m_lines));
        // Moving out of an optional leaves it holding an emptied task, which a later show would
        // wait on. add and endStep overwrite it at once; here it has to be reset.
        m_shows.reset();
        co_await kept(last);
    }

private:
    void add(const QString &line)
    {
        // The same step twice in a row (screen actions) is one line.
        if (!m_lines.isEmpty() && m_lines.last() == line)
            return;
        m_lines.append(line);
        m_shows = showAfter(std::move(m_shows), m_state, progressText(kWorkingHeader, m_lines));
    }

    // Shared with the shows under way, each of which holds its own reference to it.
    std::shared_ptr<ProgressState> m_state;
    platform::CancellationToken m_stop;
    // Lines are appended or rewritten but not removed, which keeps the indices from beginStep
    // valid.
    QStringList m_lines;
    // The newest show, which holds the chain of those before it; empty before the first line and
    // after finish.
    std::optional<QCoro::Task<>> m_shows;
};

// The tools are named one by one, so a tool added to the standard table does not reach this one
// until it is listed here. add_note is not taken from the standard table but gets its own handler
// below.
ToolDispatcher TelegramRemote::phoneTools()
{
    ToolDispatcher table = ToolDispatcher::standard().only(
        {QStringLiteral("find_files"), QStringLiteral("list_directory"), QStringLiteral("run_command"),
         QStringLiteral("read_temperatures")});
    // A note made from the phone is kept, not opened on a screen nobody watches.
    table.add({QStringLiteral("add_note"), [](const JSONValue &) { return QStringLiteral("Adding a note"); },
               QStringLiteral("note.text"), {},
               [](JSONValue args, ToolContext) -> QCoro::Task<ToolOutcome> {
                   const QString answer = AgentTools::addNote(args, false);
                   co_return ToolOutcome::ended(AgentTools::noteAdded(answer), answer);
               }});
    return table;
}

// ---------------------------------------------------------------------------
// The job

void TelegramRemote::startJob(QString text, std::optional<QString> session)
{
    ++m_jobs;
    // The request's text is stored before the job begins, so the setting already names it while
    // the job runs.
    platform::SettingsStore::shared().setValue(kRunningJobKey, text);
    setBusy(true);
    if (m_jobStop)
        m_jobStop->cancel();
    // The earlier job's source was cancelled just above; replacing it without that would leave the
    // earlier job with nobody able to stop it.
    m_jobStop = std::make_unique<platform::CancellationSource>();
    // The task is not awaited: a QCoro task starts at once and runs on after its Task object is
    // dropped. The arguments are handed over by value because the coroutine outlives this call.
    runJob(QPointer<TelegramRemote>(this), std::move(text), std::move(session), m_jobStop->token());
}

void TelegramRemote::stopJob()
{
    if (m_undoStop)
        m_undoStop->cancel();
    // Cancelling the undo may already have refused its question through the connection made in
    // confirm; then this finds nothing to answer. A question of the job is refused here.
    resolveConfirm(false);
    if (m_jobStop)
        m_jobStop->cancel();
}

std::optional<QString> TelegramRemote::pendingConfirmId() const
{
    return m_pendingConfirm ? std::optional<QString>(m_pendingConfirm->id) : std::nullopt;
}

// Answers whichever question is waiting, without comparing ids. A caller that means one particular
// question checks the id in m_pendingConfirm first, as confirmTimeout does.
void TelegramRemote::resolveConfirm(bool ok)
{
    if (!m_pendingConfirm)
        return;
    // Cleared first: a late second answer finds nothing to resume.
    const std::shared_ptr<ConfirmAnswer> answer = std::exchange(m_pendingConfirm, std::nullopt)->answer;
    // Set before the handle is looked at: if the job has not suspended yet there is no handle to
    // resume, and await_ready then finds the value and does not wait.
    answer->value = ok;
    if (const std::coroutine_handle<> waiting = std::exchange(answer->waiting, {})) {
        // The waiting job goes on from the event loop, never inside the
        // update being handled.
        QTimer::singleShot(0, this, [waiting] { waiting.resume(); });
    }
}

// Puts a step to the phone and suspends the caller until a button, the time-out or a stop settles
// it; everything but a Yes gives false. It works from a QPointer because the remote can be
// destroyed at each wait, so self is tested again after the send.
QCoro::Task<bool> TelegramRemote::confirm(QPointer<TelegramRemote> self, QString description, QString command,
                                          platform::CancellationToken stop)
{
    if (!self || stop.isCancelled())
        co_return false;
    // The id goes into the data of both buttons, as in "y:1A2B3C4D", and into m_pendingConfirm,
    // where the time-out and the stop compare it. Eight characters keep the data well under
    // Telegram's limit of 64 bytes per button.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
    const QString shown = command.size() > 300 ? command.left(300) + QStringLiteral("…") : command;
    TelegramRemote::Buttons buttons;
    buttons.append(QList<QPair<QString, QString>>{{QStringLiteral("Yes, do it"), QStringLiteral("y:") + id},
                                                  {QStringLiteral("No"), QStringLiteral("n:") + id}});
    // The question goes out first (sent again while Telegram is busy or
    // down): a phone that never got it is never asked to answer it, and
    // the step is skipped.
    const QString question = QStringLiteral("Okay to do this?\n\n") + description + QStringLiteral("\n\n") + shown;
    // The failure is carried out of the handler and judged only after self has been tested, since
    // the remote may have gone while the question was being sent.
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<qint64>> sending = self->sendMessage(question, buttons);
        co_await kept(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        // Both kinds of failure skip the step; one that will pass also has the question noted as
        // undelivered.
        if (TelegramError::isPassing(failure))
            self->noteUndelivered(question);
        co_return false;
    }
    // The stop is connected only further down, so one that came while the question was going out
    // has to be caught here.
    if (stop.isCancelled())
        co_return false;

    // A question still waiting (there is none while one job runs) is refused.
    self->resolveConfirm(false);
    auto answer = std::make_shared<ConfirmAnswer>();
    self->m_pendingConfirm = PendingConfirm{id, answer};
    // Runs beside this coroutine and is not cancelled by an answer. If the question is settled
    // sooner, the timer wakes later, finds another id or none, and does nothing.
    confirmTimeout(self, id);
    QMetaObject::Connection onStop;
    // With self as the connection's context object, Qt drops the connection when the remote is
    // destroyed. A token without a state has nothing to connect to, and the connection stays
    // empty.
    if (platform::CancellationState *state = stop.state()) {
        onStop = QObject::connect(state, &platform::CancellationState::cancelled, self, [self, id] {
            if (self && self->m_pendingConfirm && self->m_pendingConfirm->id == id)
                self->resolveConfirm(false);
        });
    }
    ConfirmAnswer::Awaiter waiting{answer};
    const bool allowed = co_await waiting;
    QObject::disconnect(onStop);
    // A Yes does not resume the job at once but from the event loop, so a stop can still come in
    // between; the stop then wins over the Yes.
    co_return allowed && !stop.isCancelled();
}

QCoro::Task<> TelegramRemote::confirmTimeout(QPointer<TelegramRemote> self, QString id)
{
    QCoro::Task<bool> waiting = platform::Clock::shared().sleep(kConfirmTimeout);
    co_await kept(waiting);
    // The id test keeps the timer of an answered question from refusing a later one that happens
    // to be waiting now.
    if (!self || !self->m_pendingConfirm || self->m_pendingConfirm->id != id)
        co_return;
    // The job resumes from the event loop, so the note below is handed to send before anything the
    // job says next.
    self->resolveConfirm(false);
    self->send(QStringLiteral("No answer, so I skipped that step."));
}

QCoro::Task<> TelegramRemote::typing(QPointer<TelegramRemote> self, platform::CancellationToken stop)
{
    // Runs beside the work until its token is cancelled or the remote has gone. A status that
    // cannot be sent is dropped, and the next round tries again.
    while (self && !stop.isCancelled()) {
        try {
            QCoro::Task<std::optional<Json>> relaying =
                self->relay(QStringLiteral("sendChatAction"), Json{{"action", "typing"}});
            co_await kept(relaying);
        } catch (...) {
        }
        if (stop.isCancelled())
            co_return;
        // The sleep gets the token too, so that a cancel need not wait out the whole interval.
        QCoro::Task<bool> waiting = platform::Clock::shared().sleep(kTypingEvery, stop);
        co_await kept(waiting);
    }
}

QCoro::Task<> TelegramRemote::runJob(QPointer<TelegramRemote> self, QString text, std::optional<QString> session,
                                     platform::CancellationToken stop)
{
    // The job holds the host itself, because the exchange below still uses it if the remote goes
    // away meanwhile. Each return on which the remote is still there clears the busy flag; a new
    // return must do the same.
    const std::shared_ptr<RemoteHost> host = self ? self->m_host : nullptr;
    if (!host || !host->alive()) {
        if (self)
            self->setBusy(false);
        co_return;
    }
    platform::CancellationSource typingStop;
    typing(self, typingStop.token());

    // A follow-up window is used once, and only while it is open.
    std::optional<QString> continuing = session;
    if (!continuing && self->m_followUp && self->m_followUp->until > platform::Clock::shared().now())
        continuing = self->m_followUp->session;
    // Closed in either case: a job that was given its session by the caller uses up an open window
    // as well.
    self->m_followUp.reset();

    PhoneSteps steps(self, stop);
    const AgentRun::Exchange exchange = [host](AgentRun::Request request, AgentAPI::TextHandler,
                                               platform::CancellationToken cancel) {
        return phoneExchange(host, std::move(request), std::move(cancel));
    };
    // A copy, as the remote and its m_tools may be destroyed while the run is under way.
    const ToolDispatcher tools = self->m_tools;
    AgentRun run(tools, steps, exchange, ToolContext{host->commandExecutor(), false, stop, nullptr}, stop);
    QCoro::Task<AgentRun::Outcome> running = run.run(text, std::nullopt, continuing, true);
    const AgentRun::Outcome outcome = co_await kept(running);

    // The progress message gets its final heading before the answer is sent, so no late edit
    // follows the answer.
    QCoro::Task<> finishing = steps.finish();
    co_await kept(finishing);
    typingStop.cancel();
    // Comes before the test of self: screen control is shared by the whole program and has to be
    // ended even when the remote has gone.
    ScreenControl::shared().end();
    if (!self)
        co_return;

    std::optional<UndoRecord> undo;
    if (!outcome.undo.isEmpty())
        undo = UndoRecord{latestFirst(outcome.undo), text, QString()};
    // The token is asked as well as the outcome, because a stop can arrive when the run has
    // already reached its final step; that answer is then not delivered.
    const bool stopped = stop.isCancelled() || outcome.kind == AgentRun::Outcome::Kind::stopped;
    if (!stopped && outcome.kind == AgentRun::Outcome::Kind::final
        && outcome.final->step.name.value_or(QString()) == u"scan_images") {
        // The undo of the earlier steps goes along so that the picture moves join the same record
        // and one undo takes back the whole request. With no earlier steps, an empty record is
        // passed.
        QCoro::Task<> sorting = pictures(self, outcome.final->step, undo.value_or(UndoRecord{{}, text, QString()}), stop);
        co_await kept(sorting);
        if (!self)
            co_return;
    } else if (!stopped && outcome.kind == AgentRun::Outcome::Kind::final) {
        self->deliver(*outcome.final, undo);
    } else {
        // A stopped or failed run may already have changed things, so its undo is kept below just
        // as after a full answer.
        if (stopped)
            self->send(undo ? QStringLiteral("Stopped. Send /undo to put back what I’d done.") : QStringLiteral("Stopped."));
        else
            self->send(QStringLiteral("I couldn’t finish that: ") + TelegramError::describe(outcome.error));
        if (undo)
            self->keepUndo(*undo);
    }
    // Cleared last, when the answer has been handed over and its undo is in place.
    self->setBusy(false);
}

// ---------------------------------------------------------------------------
// The answer

void TelegramRemote::deliver(const AgentAPI::Response &response, const std::optional<UndoRecord> &given)
{
    if (response.followUp.value_or(false))
        m_followUp = FollowUp{response.sessionId,
                              platform::Clock::shared().now().addSecs(kFollowUpWindow.count())};
    // A copy, because keepUndo fills in the id that the Undo button at the end needs.
    std::optional<UndoRecord> undo = given;
    if (undo)
        keepUndo(*undo);

    const AgentAPI::Step &step = response.step;
    const JSONValue args = step.args.value_or(JSONValue());
    // A missing key, arguments that are no object and a value that is no text all read as an empty
    // string.
    const auto text = [&args](const char *key) {
        const JSONValue *value = args.object() ? args.find(QString::fromLatin1(key)) : nullptr;
        return value && value->string() ? *value->string() : QString();
    };
    const QString name = step.name.value_or(QString());
    if (name == u"ask_user") {
        QStringList options;
        if (const JSONValue *list = args.object() ? args.find(QStringLiteral("options")) : nullptr) {
            for (const QString &option : list->strings()) {
                // Empty options are dropped before the rest are numbered: from "", "Red" and
                // "Blue" come Red as 0 and Blue as 1. The number in a button is thus a position in
                // the list stored in m_pendingQuestion.
                if (!option.isEmpty() && options.size() < 4)
                    options.append(option);
            }
        }
        m_pendingQuestion = Question{response.sessionId, options};
        Buttons buttons;
        // One option per row. Only the button's label is cut to 60 characters; the stored option
        // keeps its full text.
        for (qsizetype i = 0; i < options.size(); ++i)
            buttons.append(QList<QPair<QString, QString>>{
                {platform::leadingCharacters(options[i], 60), QStringLiteral("a:%1").arg(i)}});
        const QString question = text("question");
        // A question the phone never got waits for no answer.
        const QPointer<TelegramRemote> self(this);
        // The session is compared when the send fails, so that a late failure does not clear a
        // newer question of another session.
        const QString session = response.sessionId;
        send(question.isEmpty() ? QStringLiteral("Could you tell me a bit more?") : question, buttons, [self, session] {
            if (self && self->m_pendingQuestion && self->m_pendingQuestion->session == session)
                self->m_pendingQuestion.reset();
        });
        // The undo record was kept above, so /undo reaches it although this message carries no
        // button.
        return;
    }
    if (name == u"type_text") {
        // Nothing is typed on the computer: the text itself is the answer.
        const QString typed = text("text");
        send(typed.isEmpty() ? QStringLiteral("I didn’t come up with any text for that.") : typed);
        return;
    }
    QString summary = text("summary");
    if (summary.isEmpty())
        summary = QStringLiteral("Done.");
    const QString details = text("details").trimmed();
    // Details that only repeat the summary are left out, so the phone does not get the same
    // sentence twice.
    const QString message = !details.isEmpty() && details != summary ? summary + QStringLiteral("\n\n") + details : summary;
    send(message, undo ? undoButton(undo->id) : Buttons{});
}

TelegramRemote::Buttons TelegramRemote::undoButton(const QString &id)
{
    return Buttons{{{QStringLiteral("Undo"), QStringLiteral("undo:") + id}}};
}

void TelegramRemote::keepUndo(UndoRecord &record)
{
    // A record gets its id when it is first kept. One put back by undo brings its old id, so the
    // button already on the phone still finds it.
    if (record.id.isEmpty())
        record.id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    // A record kept again moves to the end instead of standing in the list twice.
    m_undos.removeIf([&record](const UndoRecord &kept) { return kept.id == record.id; });
    m_undos.append(record);
    // The oldest go first. The button of a dropped record finds nothing, and undo answers that it
    // can no longer be undone.
    while (m_undos.size() > kKeptUndos)
        m_undos.removeFirst();
    m_newestUndo = record.id;
}

std::optional<TelegramRemote::UndoRecord> TelegramRemote::lastUndo() const
{
    for (const UndoRecord &record : m_undos) {
        if (m_newestUndo && record.id == *m_newestUndo)
            return record;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The picture step

QCoro::Task<> TelegramRemote::pictures(QPointer<TelegramRemote> self, AgentAPI::Step step, UndoRecord undo,
                                       platform::CancellationToken stop)
{
    const JSONValue args = step.args.value_or(JSONValue());
    const auto text = [&args](const char *key) {
        const JSONValue *value = args.object() ? args.find(QString::fromLatin1(key)) : nullptr;
        return value && value->string() ? *value->string() : QString();
    };
    // The fallback also stands in for a value that is no boolean.
    const auto flag = [&args](const char *key, bool fallback) {
        const JSONValue *value = args.object() ? args.find(QString::fromLatin1(key)) : nullptr;
        return value && value->boolean() ? *value->boolean() : fallback;
    };
    const QString path = text("path").isEmpty() ? QStringLiteral("~/Desktop") : text("path");
    const QString description = text("description").isEmpty() ? QStringLiteral("Sorting pictures") : text("description");
    // With neither argument given the choice is made from organize = true and rename = false.
    const ImageScanner::Action action = ImageScanner::actionFor(flag("organize", true), flag("rename", false));
    const bool renaming = action == ImageScanner::Action::rename;
    // Used on the ways out below, so that earlier steps of the request stay undoable even when no
    // picture moves. An empty record is not kept: it would become the newest and could push out an
    // older, useful one.
    const auto keepUndo = [&self, &undo] {
        if (self && !undo.steps.isEmpty())
            self->keepUndo(undo);
    };

    if (!self->m_imageScanner)
        self->m_imageScanner = std::make_shared<ImageScanner>();
    const std::shared_ptr<ImageScanner> scanner = self->m_imageScanner; // held while the step runs
    // runJob ended its own typing status before this step, so the scan and the move each start
    // one. None runs while the question waits, since then it is the user's turn.
    platform::CancellationSource typingStop;
    typing(self, typingStop.token());
    QCoro::Task<ImageScanner::Planned> scanning = scanner->scanAndPlan(path, action, stop);
    const ImageScanner::Planned planned = co_await kept(scanning);
    typingStop.cancel();
    if (!self)
        co_return;
    // Tested before the error, so a scan that was stopped is reported as stopped even if it also
    // carries an error.
    if (stop.isCancelled()) {
        self->send(!undo.steps.isEmpty() ? QStringLiteral("Stopped before anything moved. Send /undo to put back what I’d done before.")
                        : QStringLiteral("Stopped before anything moved."));
        keepUndo();
        co_return;
    }
    if (planned.scan.error) {
        self->send(QStringLiteral("I couldn’t finish that: ") + *planned.scan.error);
        keepUndo();
        co_return;
    }
    // Without a plan there is nothing to move or ask about: the pictures are listed with their top
    // labels.
    if (!planned.plan) {
        QStringList lines{QStringLiteral("Found %1 images").arg(planned.scan.classifications.size())};
        for (const ImageClassification &image : planned.scan.classifications)
            lines.append(image.filename + QStringLiteral(": ") + image.topLabel);
        self->send(platform::leadingCharacters(lines.join(QLatin1Char('\n')), kPictureListLimit));
        keepUndo();
        co_return;
    }
    const ImageScanner::Mover &plan = *planned.plan;
    // An empty plan ends here, before the phone is asked to allow nothing.
    if (plan.isEmpty()) {
        self->send(plan.nothingToDo() + QLatin1Char('.'));
        keepUndo();
        co_return;
    }

    // The plan, on the phone's Yes or No: the count per folder first, then
    // a few of the pictures.
    QCoro::Task<bool> asking =
        confirm(self, description, plan.effects(QDir::homePath(), kPicturesOnPhone).join(QLatin1Char('\n')), stop);
    const bool allowed = co_await kept(asking);
    if (!self)
        co_return;
    if (!allowed) {
        // A No, a time-out and a stop all come back as false; the token tells the stop from the
        // other two.
        self->send(stop.isCancelled() ? QStringLiteral("Stopped before anything moved.")
                   : renaming        ? QStringLiteral("Cancelled — nothing was renamed.")
                                     : QStringLiteral("Cancelled — nothing was moved."));
        keepUndo();
        co_return;
    }

    // typingStop is already cancelled, so the move needs a source of its own.
    platform::CancellationSource movingStop;
    typing(self, movingStop.token());
    QCoro::Task<ImageScanner::Applied> applying = scanner->apply(plan, stop);
    const ImageScanner::Applied applied = co_await kept(applying);
    movingStop.cancel();
    // Looked for whatever the outcome, since a stopped or failed move may have handled some
    // pictures already. It goes to the front because steps are undone latest first and the move
    // came last.
    if (const std::shared_ptr<KeptAsideRestore> restore = ImageScanner::restoreOf(applied.outcome, action)) {
        undo.steps.prepend(UndoEntry{QString(), restore, {}});
    }
    if (!self)
        co_return;
    QString message;
    if (applied.stopped)
        message = QStringLiteral("Stopped after %1 of %2.").arg(applied.handled).arg(applied.total);
    else if (applied.outcome.error)
        message = QStringLiteral("I couldn’t finish that: ") + *applied.outcome.error;
    else
        message = applied.outcome.summary;
    if (!applied.outcome.skippedNames.isEmpty())
        message += QStringLiteral("\n\nLeft alone, changed since the scan:\n") + applied.outcome.skippedNames.join(QLatin1Char('\n'));
    // Comes before the send, because keepUndo fills in the id which the button carries.
    keepUndo();
    self->send(platform::leadingCharacters(message, kPictureListLimit),
               undo.steps.isEmpty() ? Buttons{} : undoButton(undo.id));
}

// ---------------------------------------------------------------------------
// Undo

QCoro::Task<> TelegramRemote::undo(QPointer<TelegramRemote> self, std::optional<QString> id)
{
    // The record is taken out of the kept ones before its first step runs, and the steps end at
    // the first that fails or is declined. Apart from a stop before anything ran, the record does
    // not come back, so a half-done undo is not run a second time.
    if (!self)
        co_return;
    const std::shared_ptr<RemoteHost> host = self->m_host;
    // Undo again (its button, or /undo) while this undo's question waits:
    // the question is the answer.
    if (self->m_undoing && self->m_pendingConfirm && (!id || *id == *self->m_undoing)) {
        // This undo's question is still open, so the request is answered with a pointer to it;
        // going on would start a second undo beside it.
        self->refuseInBurst(PhoneText::kAnswerFirst, self->m_pendingConfirm->id);
        co_return;
    }
    // A button names its own request; /undo the newest.
    const std::optional<QString> wanted = id ? id : self->m_newestUndo;
    const auto found = std::find_if(self->m_undos.cbegin(), self->m_undos.cend(),
                                    [&wanted](const UndoRecord &kept) { return wanted && kept.id == *wanted; });
    if (!host || !host->alive() || !host->commandExecutor() || found == self->m_undos.cend()) {
        self->send(id ? QStringLiteral("That can no longer be undone.") : QStringLiteral("There’s nothing to undo."));
        co_return;
    }
    if (self->m_busy) {
        self->send(QStringLiteral("Wait until I’ve finished, or send /stop first."));
        co_return;
    }
    // A copy: the erase below ends the iterator, and the kept list can change while a step waits.
    const UndoRecord record = *found;
    const bool wasNewest = self->m_newestUndo == record.id;
    self->m_undos.erase(found);
    // No older record moves up: a second /undo answers that there is nothing to undo, and older
    // requests are reached by their own buttons.
    if (wasNewest)
        self->m_newestUndo.reset();
    self->m_undoing = record.id;
    // Runs on each way out, including those where the remote has gone. The id is compared so that
    // an undo begun meanwhile keeps its own mark.
    const auto clearUndoing = qScopeGuard([self, id = record.id] {
        if (self && self->m_undoing == id)
            self->m_undoing.reset();
    });
    // /stop refuses a question this asks; before any step ran the undo stays
    // for later and /stop's own reply is the only one.
    if (self->m_undoStop)
        self->m_undoStop->cancel();
    self->m_undoStop = std::make_unique<platform::CancellationSource>();
    const platform::CancellationToken stop = self->m_undoStop->token();
    // Counts the steps that ran, failed ones included; the record may go back among the kept ones
    // only while this is 0.
    int ran = 0;
    // Each command runs on its own on the command's road, as the model's
    // undo does (`AgentTools::runUndoLine`): sudo is refused; what it would
    // change or delete beyond what the job's own steps made, and whatever a
    // line the rules ask about does, is put to the phone with its effects
    // before it applies. A restore of files kept aside runs as it is.
    const QList<MadePath> made = madeBy(record.steps);
    bool undone = true;
    for (const UndoEntry &entry : record.steps) {
        if (!entry.isShell()) {
            const std::shared_ptr<KeptAsideRestore> restore = entry.restore; // held while it runs
            QCoro::Task<std::optional<QString>> restoring = restore->restore();
            // A restore answers with the reason it failed, or with nothing when all went well.
            const std::optional<QString> failure = co_await kept(restoring);
            if (!self)
                co_return;
            ++ran;
            if (failure) {
                undone = false;
                break;
            }
            continue;
        }
        const QString &step = entry.shellLine;
        const QString question = QStringLiteral("Undo: ") + record.description;
        bool allowed = true;
        std::optional<CommandExecutor::CommandResult> result;
        {
            // Every line takes the command's road; one the rules ask about is always asked, its reason shown.
            CommandExecutor *executor = host->alive() ? host->commandExecutor() : nullptr;
            // The executor is fetched anew for each line, because the host may have gone while an
            // earlier step was waiting.
            if (!executor) {
                undone = false;
                break;
            }
            const AgentTools::UndoEffectsQuestion ask = [self, question, step, stop](QStringList effects) {
                return confirm(self, question, StepSink::withEffects(step, effects, false), stop);
            };
            QCoro::Task<AgentTools::UndoLineRun> running =
                AgentTools::runUndoLine(step, made, false, *executor, platform::Containment::shared(),
                                        kUndoStepTimeoutSeconds, AgentTools::UndoAsking::asTheRulesSay, ask);
            const AgentTools::UndoLineRun contained = co_await kept(running);
            // A refused line ends the undo as a failure and is not put to the phone again.
            if (contained.refusal != AgentTools::CommandVerdict::Refusal::none) {
                undone = false;
                break;
            }
            allowed = contained.ran;
            if (contained.ran)
                result = contained.result;
        }
        if (!self)
            co_return;
        // Once a step has run, putting the record back would run that step again at the next undo;
        // so it goes back only after a stop that came before the first one.
        if (!allowed && stop.isCancelled() && ran == 0) {
            // Back in its place among the kept records.
            if (std::none_of(self->m_undos.cbegin(), self->m_undos.cend(),
                             [&record](const UndoRecord &kept) { return kept.id == record.id; })) {
                const std::optional<QString> newest = self->m_newestUndo;
                UndoRecord back = record;
                self->keepUndo(back);
                // keepUndo marks the record as the newest. If a later request held that mark, it
                // gets it back, so that /undo still means the later one.
                if (!wasNewest)
                    self->m_newestUndo = newest;
            }
            co_return;
        }
        // The user's No or the time-out, or a stop after earlier steps ran: the rest is left as it
        // is.
        if (!allowed) {
            undone = false;
            break;
        }
        if (!result) {
            undone = false;
            break;
        }
        ++ran;
        // Later steps may depend on this one, so a non-zero exit code ends the undo here.
        if (result->exitCode != 0) {
            undone = false;
            break;
        }
    }
    self->send(undone ? QStringLiteral("Undone: ") + record.description : QStringLiteral("I couldn’t undo all of it."));
}

// ---------------------------------------------------------------------------
// Screenshots

QCoro::Task<> TelegramRemote::sendScreenshot(QPointer<TelegramRemote> self)
{
    if (!self)
        co_return;
    // The status is only a hint for the phone; if it cannot be sent, the screenshot is taken all
    // the same.
    try {
        QCoro::Task<std::optional<Json>> indicating =
            self->relay(QStringLiteral("sendChatAction"), Json{{"action", "upload_photo"}});
        co_await kept(indicating);
    } catch (...) {
    }
    if (!self)
        co_return;

    // The picture is encoded in memory: no file is written.
    QByteArray jpeg;
    platform::ScreenCapture &capture = platform::ScreenCapture::shared();
    if (const std::optional<platform::ScreenCapture::Display> display = capture.mainDisplay()) {
        // The area is given in the display's own units and the picture's size in pixels: a display
        // of 1920×1080 with a scale of 2 gives a picture of 3840×2160.
        const QSize pixels = (display->size * display->backingScaleFactor).toSize();
        QCoro::Task<platform::ScreenCapture::Result> capturing =
            capture.captureDisplay(QRectF(QPointF(0, 0), display->size), pixels);
        const platform::ScreenCapture::Result picture = co_await kept(capturing);
        if (picture.succeeded()) {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(85);
            // A failed encoding can leave part of a picture in the buffer. Clearing it lets the
            // one test for emptiness below cover a missing display, a failed capture and a failed
            // encoding alike.
            if (!writer.write(picture.image))
                jpeg.clear();
        }
    }
    if (!self)
        co_return;
    if (jpeg.isEmpty()) {
        self->send(QStringLiteral("I couldn’t take a screenshot. Is the computer’s screen locked or asleep?"));
        co_return;
    }
    try {
        // The picture is a reply too: it waits its turn among them.
        const std::shared_ptr<TelegramRelay::Turns::Held> turn = co_await self->replyTurn();
        // The turn stays held until this block is left, so it spans the whole upload and not just
        // its start.
        TelegramRelay::Call call;
        call.method = QByteArrayLiteral("POST");
        call.path = QStringLiteral("/v1/telegram/photo");
        call.body = std::move(jpeg);
        call.contentType = QByteArrayLiteral("image/jpeg");
        call.timeout = TelegramRelay::photoTimeout;
        QCoro::Task<Json> uploading = self->request(std::move(call));
        co_await kept(uploading);
    } catch (...) {
        // Leaving the block has already let go of the turn, so this message does not wait for one
        // held here.
        if (self)
            self->send(QStringLiteral("I took the screenshot but couldn’t send it. Try again in a moment."));
    }
}

} // namespace tarnbolt
