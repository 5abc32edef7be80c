/*
 * Carries an agent session from one request to the next: a request becomes a Prepared turn, the
 * model is asked for the next step, and the clients waiting for that turn get the same Outcome.
 * prepare() comes first and yields either a ready Outcome or a turn for run(), which leads through
 * start(), ask() and answered() to complete(), where the session is saved and the waiters are
 * told. Within this process m_busy joins repeats of a request; between processes the session's
 * lease in the storage does that work. generate() stands apart and asks the model once, without
 * session or lease.
 */
#include "server/service/AgentEngine.h"

#include "server/service/AgentPrompt.h"
#include "server/service/LeaseHolder.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include <exception>

namespace tarnbolt::server {

// One request on its way to an answer, shared by the clients that wait for it. Its session is a
// working copy: changes to it reach the storage only in complete(), so a turn that fails or is
// cancelled leaves the stored session as it was. Timers and model callbacks hold the turn by
// shared pointer and so keep it alive, except the renewal timer, which the turn itself owns.
struct AgentEngine::Prepared {
    SessionRecord session;
    QString kind;                 // start, send, reply
    QByteArray fingerprint;       // the request body, to know a repeat
    // Kept in the order the client sent them, which is also how a repeat is compared.
    Json answeredIds;             // the tool-call ids this send answers
    ModelEndpoint endpoint;
    // These two allow one repair of an unusable answer and one wait for a busy model per turn;
    // neither is set back while the turn runs.
    bool reasked = false;
    bool waitedForModel = false;
    struct Waiter {
        // Unique within the engine, so leave() can find a waiter even after it was moved to
        // another turn.
        int ticket;
        TextSink sink;
        Done done;
    };
    // The first waiter sets the work going, later ones only join, and when leave() removes the
    // last one the turn is cancelled.
    std::vector<Waiter> waiters;
    QPointer<ModelCall> call;     // the model call under way
    bool abandoned = false;       // every client waiting for it went
    QByteArray requestName;       // names the request on the session's lease
    bool leased = false;          // this process holds the session's lease
    bool awaitingOther = false;   // another process works on this same request
    QString deviceHash;           // while awaiting: the request, to look again
    Json body;
    // Exists only while a leased turn is worked on; resetting it is what stops the renewals.
    std::unique_ptr<QTimer> renewal;
};

namespace {

QString newSessionId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

Json message(const char *role, const QString &content)
{
    return Json{{"role", role}, {"content", json::from(content)}};
}

// A missing key and a value of another type both count as false, so the text "true" or the number
// 1 does not switch an option on.
bool boolOf(const Json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// The picture's media type from the first bytes of its base64 text.
QString imageType(const QString &base64)
{
    if (base64.startsWith(u"iVBOR"))
        return QStringLiteral("image/png");
    if (base64.startsWith(u"R0lGOD"))
        return QStringLiteral("image/gif");
    if (base64.startsWith(u"UklGR"))
        return QStringLiteral("image/webp");
    // Also the answer for text that matches none of the beginnings above; the picture itself is
    // not examined.
    return QStringLiteral("image/jpeg");
}

// Why a model turn is not a valid step, or nothing.
std::optional<QString> problemOf(const ModelTurn &turn, bool screenControl, std::vector<Json> &arguments)
{
    // An answer in plain text alone is not a step: even the end of a request has to come as a call
    // of a final tool.
    if (turn.calls.isEmpty())
        return QStringLiteral("the answer called no tool");
    for (const ModelToolCall &call : turn.calls) {
        // The computer tool counts as known only in a session started with screen control, the
        // same flag that ask() uses to choose the tool schemas.
        const bool known = isClientTool(call.name) || isFinalTool(call.name)
            || (screenControl && call.name == QLatin1String(kComputerTool));
        if (!known)
            return QStringLiteral("there is no tool named \"%1\"").arg(call.name);
        const QString text = call.arguments.trimmed();
        // Blank arguments stand for an empty object, so a tool without parameters may be called
        // with nothing.
        std::optional<Json> args = text.isEmpty() ? std::optional<Json>(Json::object()) : json::parse(text.toUtf8());
        if (!args || !args->is_object())
            return QStringLiteral("the arguments of %1 are not a JSON object").arg(call.name);
        // answered() turns the action into the name of the call that the client gets, so it cannot
        // be missing.
        if (call.name == QLatin1String(kComputerTool) && !json::string(*args, "action"))
            return QStringLiteral("the computer call names no action");
        // One entry per call in the same order: arguments[i] belongs to calls[i], which answered()
        // relies on. The list is complete only when no problem is returned.
        arguments.push_back(std::move(*args));
    }
    return std::nullopt;
}

// Puts a model answer into the history in the form the chat API expects back. Without text the
// content is null, without calls the tool_calls member is left out, and empty arguments become
// "{}" so that they still read as JSON.
Json assistantMessage(const QString &text, const QList<ModelToolCall> &calls)
{
    Json message = Json::object();
    message["role"] = "assistant";
    message["content"] = text.isEmpty() ? Json() : json::from(text);
    if (!calls.isEmpty()) {
        Json list = Json::array();
        for (const ModelToolCall &call : calls) {
            list.push_back(Json{{"id", json::from(call.id)},
                                {"type", "function"},
                                {"function", Json{{"name", json::from(call.name)},
                                                  {"arguments", json::from(call.arguments.isEmpty()
                                                                               ? QStringLiteral("{}")
                                                                               : call.arguments)}}}});
        }
        message["tool_calls"] = std::move(list);
    }
    return message;
}

// The id ties the result to the call in the assistant message before it; chat APIs commonly refuse
// a history in which a call has no result.
Json toolMessage(const QString &id, const QString &content)
{
    return Json{{"role", "tool"}, {"tool_call_id", json::from(id)}, {"content", json::from(content)}};
}

// Takes a Markdown code fence off an answer. For "```json", a line with {"a":1} and a closing
// "```", the first line is cut with its language word, then the last three characters, and {"a":1}
// remains. A fence without a line break gives an empty text; text that does not begin with a fence
// is only trimmed.
QString stripFences(QString text)
{
    text = text.trimmed();
    if (text.startsWith(u"```")) {
        const qsizetype firstLine = text.indexOf(u'\n');
        text = firstLine < 0 ? QString() : text.mid(firstLine + 1);
        if (text.trimmed().endsWith(u"```"))
            text = text.trimmed().chopped(3);
    }
    return text.trimmed();
}

} // namespace

// The holder's name is made once and used for each lease this engine takes, renews or lets go.
// Times for leases and expiry come from the given clock, not straight from the system.
AgentEngine::AgentEngine(const Config &config, Storage &storage, ModelClient &model, Clock clock, QObject *parent)
    : QObject(parent), m_config(config), m_storage(storage), m_model(model), m_clock(std::move(clock)),
      m_holder(newLeaseHolder())
{
}

// A setting of zero or less counts as one second, so the intervals derived from it cannot become
// zero.
std::chrono::milliseconds AgentEngine::leaseLength() const
{
    return std::chrono::seconds(std::max(1, m_config.sessionLeaseSeconds));
}

// Sorts a request into a start, a send or a reply and makes it ready. An Outcome means that no
// model call is needed: the request is refused, or it repeats an answered send. A returned turn
// may be a fresh one, one already running in m_busy, or one that only waits for another process. A
// fresh turn enters m_busy in start(), not here. Errors thrown by the storage pass through to the
// caller.
std::variant<Outcome, std::shared_ptr<AgentEngine::Prepared>> AgentEngine::prepare(const QString &deviceHash,
                                                                                   const Json &body)
{
    if (!body.is_object())
        return Outcome::failure(400, QStringLiteral("The request body is not a JSON object."));
    auto turn = std::make_shared<Prepared>();
    turn->fingerprint = json::dump(body);
    const QDateTime now = m_clock();

    // Tested first, so a body with an instruction starts a new session even if it also names an
    // old one.
    if (const std::optional<QString> instruction = json::string(body, "instruction")) {
        turn->kind = QStringLiteral("start");
        SessionRecord &session = turn->session;
        session.id = newSessionId();
        session.deviceHash = deviceHash;
        const QString choice = json::string(body, "modelChoice").value_or(QStringLiteral("auto"));
        const bool screenControl = boolOf(body, "screenControl");
        QString environment = json::string(body, "env").value_or(QString());
        // Later requests bring only the session's id, so the choices made at the start are kept in
        // its state and read from there for each step.
        session.state["modelChoice"] = json::from(choice);
        session.state["screenControl"] = screenControl;
        session.state["followUps"] = boolOf(body, "followUps");
        session.state["modelCalls"] = 0;
        session.state["pending"] = Json::array();
        PromptOptions options{environment, screenControl, boolOf(body, "answerButtons"), boolOf(body, "followUps"),
                              m_config.modelTakesImages};
        session.messages.append(message("system", systemPrompt(options)));
        QString request = *instruction;
        if (const std::optional<QString> screen = json::string(body, "screenContext"); screen && !screen->isEmpty())
            request += QStringLiteral("\n\nWhat the screen shows:\n") + *screen;
        session.messages.append(message("user", request));
        // A start takes no lease: its id was made just now, so no other request can name it. The
        // session is first stored when complete() saves it.
        turn->endpoint = m_config.endpoint(choice);
        return turn;
    }

    const std::optional<QString> sessionId = json::string(body, "sessionId");
    const bool isSend = body.contains("toolResults");
    const std::optional<QString> reply = json::string(body, "reply");
    // A body with both toolResults and a reply counts as a send; the reply is then not looked at.
    if (!sessionId || (!isSend && !reply))
        return Outcome::failure(400, QStringLiteral("The request is neither a start, a send nor a reply."));
    if (isSend && !body["toolResults"].is_array())
        return Outcome::failure(400, QStringLiteral("toolResults is not a list."));

    // A request that is being answered right now: the repeat waits for the answer.
    if (const auto busy = m_busy.find(*sessionId); busy != m_busy.end()) {
        // The same body from another device does not join: the answer belongs to the device that
        // owns the session.
        if (busy->second->fingerprint == turn->fingerprint && busy->second->session.deviceHash == deviceHash)
            return busy->second;
        return Outcome::failure(409, QStringLiteral("This session is busy with another request."));
    }

    // The session's lease first, then its row: what is read is what the last
    // holder saved, and nobody else writes it until the lease is let go.
    turn->requestName = QCryptographicHash::hash(deviceHash.toUtf8() + '\n' + turn->fingerprint,
                                                 QCryptographicHash::Sha256)
                            .toHex();
    // The lease has an end, so a process that dies does not block the session for good.
    const QDateTime until = now.addMSecs(leaseLength().count());
    switch (m_storage.leaseSession(*sessionId, deviceHash, m_holder, turn->requestName, now, until)) {
    case SessionLease::noSession:
        return Outcome::failure(404, QStringLiteral("This session has expired."));
    case SessionLease::heldForAnother:
        return Outcome::failure(409, QStringLiteral("This session is busy with another request."));
    // The session is not loaded in this case. The turn keeps just what lookAgain() needs to put
    // the same request through prepare() again.
    case SessionLease::heldForThisRequest:
        turn->awaitingOther = true;
        turn->session.id = *sessionId;
        turn->deviceHash = deviceHash;
        turn->body = body;
        return turn;
    case SessionLease::taken:
        break;
    }
    turn->leased = true;
    turn->deviceHash = deviceHash;
    std::variant<Outcome, std::shared_ptr<Prepared>> prepared;
    try {
        prepared = continueSession(turn, body, now);
    } catch (...) {
        // Without this the session would stay blocked, with nobody working on it, until the lease
        // ran out.
        m_storage.releaseSession(*sessionId, m_holder);
        throw;
    }
    // An Outcome here means that no step will run, so nothing later would let the lease go.
    if (std::holds_alternative<Outcome>(prepared))
        m_storage.releaseSession(*sessionId, m_holder);
    return prepared;
}

// A send or reply for a session whose lease this process holds.
std::variant<Outcome, std::shared_ptr<AgentEngine::Prepared>>
AgentEngine::continueSession(std::shared_ptr<Prepared> turn, const Json &body, const QDateTime &now)
{
    // prepare() has already refused bodies without a session id, so the value is there.
    const QString sessionId = *json::string(body, "sessionId");
    const QString deviceHash = turn->deviceHash;
    const bool isSend = body.contains("toolResults");
    const std::optional<QString> reply = json::string(body, "reply");
    std::optional<SessionRecord> stored = m_storage.loadSession(sessionId, now);
    // A session of another device gets the same answer as one that is gone, so the reply does not
    // tell that the id exists.
    if (!stored || stored->deviceHash != deviceHash)
        return Outcome::failure(404, QStringLiteral("This session has expired."));
    turn->session = std::move(*stored);
    SessionRecord &session = turn->session;
    Json &state = session.state;
    turn->endpoint = m_config.endpoint(json::string(state, "modelChoice").value_or(QString()));

    if (isSend) {
        turn->kind = QStringLiteral("send");
        const Json &results = body["toolResults"];
        Json ids = Json::array();
        for (const Json &result : results) {
            if (!result.is_object() || !json::string(result, "id"))
                return Outcome::failure(400, QStringLiteral("Every tool result needs an id."));
            ids.push_back(result["id"]);
        }
        // The lists are compared whole, order included: after ["a","b"] was answered, only
        // ["a","b"] counts as the repeat, not ["b","a"]. The repeat gets the stored answer without
        // a model call.
        turn->answeredIds = ids;
        // A send repeated after its answer: the same answer, nothing changed.
        if (state.contains("answeredIds") && state["answeredIds"] == ids && state.contains("lastAnswer"))
            return Outcome::ok(state["lastAnswer"]);
        const Json pending = state.value("pending", Json::array());
        if (pending.empty())
            return Outcome::failure(400, QStringLiteral("No tool calls are waiting for results in this session."));

        QStringList images;
        QList<Json> toolMessages;
        // Goes through the waiting calls rather than the results, so each call gets one tool
        // message, in the model's order. Results with an unknown id are ignored, and of two
        // results with the same id the last one counts.
        for (const Json &call : pending) {
            const QString id = json::string(call, "id").value_or(QString());
            const Json *found = nullptr;
            for (const Json &result : results) {
                if (json::string(result, "id") == id)
                    found = &result;
            }
            QString content;
            if (!found) {
                content = QStringLiteral("(no result: the program did not report on this call)");
            } else {
                content = json::string(*found, "output").value_or(QString());
                if (boolOf(*found, "isError"))
                    content = QStringLiteral("Error: ") + content;
                if (const std::optional<QString> image = json::string(*found, "image"); image && !image->isEmpty()) {
                    // A model without image input gets a note in the text instead, so it knows
                    // that the picture exists but cannot be seen.
                    if (m_config.modelTakesImages)
                        images.append(*image);
                    else
                        content += QStringLiteral("\n(A screenshot was taken; it cannot be shown to you.)");
                }
            }
            toolMessages.append(toolMessage(id, content));
        }
        session.messages.append(toolMessages);
        // Chat tool messages carry text: the pictures follow in a user message.
        if (!images.isEmpty()) {
            Json parts = Json::array({Json{{"type", "text"}, {"text", "The screenshot from the last step:"}}});
            for (const QString &image : images) {
                parts.push_back(Json{{"type", "image_url"},
                                     {"image_url", Json{{"url", json::from(QStringLiteral("data:") + imageType(image)
                                                                           + QStringLiteral(";base64,") + image)}}}});
            }
            session.messages.append(Json{{"role", "user"}, {"content", parts}});
        }
        // Cleared only in the working copy: if the model call fails, the stored session still has
        // these calls waiting and the client can send the same results again.
        state["pending"] = Json::array();
        return turn;
    }

    turn->kind = QStringLiteral("reply");
    // Calls still waiting for results are closed first: the user answered instead.
    for (const Json &call : state.value("pending", Json::array())) {
        session.messages.append(toolMessage(json::string(call, "id").value_or(QString()),
                                            QStringLiteral("(not run: the user replied instead)")));
    }
    state["pending"] = Json::array();
    // Set by answered() when the last step was a final call, whose tool message is still owed to
    // the history.
    const Json final = state.value("pendingFinal", Json());
    if (final.is_object()) {
        const QString name = json::string(final, "name").value_or(QString());
        const QString id = json::string(final, "id").value_or(QString());
        // The reply is the result of the question, so the same request goes on and its count of
        // model calls is not set back.
        if (name == u"ask_user") {
            session.messages.append(toolMessage(id, QStringLiteral("The user answered: ") + *reply));
        } else {
            // A follow-up is a request of its own, with a budget of its own.
            state["modelCalls"] = 0;
            session.messages.append(toolMessage(id, QStringLiteral("Shown to the user.")));
            session.messages.append(message("user", *reply));
        }
    } else {
        // No final call is open, for instance after tool steps or a request stopped with a
        // failure: the reply is an ordinary user message that opens a new budget.
        state["modelCalls"] = 0;
        session.messages.append(message("user", *reply));
    }
    // The call has its result now; left in place, it would be answered a second time by the next
    // reply.
    state.erase("pendingFinal");
    return turn;
}

// Adds a client to the turn and, for the first one, sets the work going. The ticket is what the
// client gives to leave(). The callback can run before this returns: when the budget of model
// calls is used up, ask() completes the turn on the spot.
int AgentEngine::run(std::shared_ptr<Prepared> turn, TextSink onText, Done done)
{
    const int ticket = ++m_lastTicket;
    turn->waiters.push_back(Prepared::Waiter{ticket, std::move(onText), std::move(done)});
    if (turn->waiters.size() > 1)
        return ticket; // a repeat joined a turn already running
    if (turn->awaitingOther)
        awaitOtherProcess(turn);
    else
        start(turn);
    return ticket;
}

// Takes one client off the turn. The work stops only when the last waiter goes, so clients that
// joined with a repeat still get their answer.
void AgentEngine::leave(const std::shared_ptr<Prepared> &turn, int ticket)
{
    // A turn that waited for another process may have been joined to the one
    // that took the step over here.
    std::vector<std::shared_ptr<Prepared>> candidates{turn};
    if (const auto busy = m_busy.find(turn->session.id); busy != m_busy.end() && busy->second != turn)
        candidates.push_back(busy->second);
    for (const std::shared_ptr<Prepared> &candidate : candidates) {
        const auto erased = std::erase_if(candidate->waiters, [ticket](const auto &w) { return w.ticket == ticket; });
        // A ticket that is no longer there removes nothing and must not cancel: the list is also
        // empty once the turn was answered.
        if (erased > 0 && candidate->waiters.empty())
            cancel(candidate);
    }
}

// Nobody waits for the turn any more: its model call stops, and the session
// stays as it was saved last (a resend of the request starts the step again).
void AgentEngine::cancel(const std::shared_ptr<Prepared> &turn)
{
    if (turn->abandoned)
        return;
    // Stays set: a timer for a retry or for another look may still fire, and ask() and lookAgain()
    // then return without doing anything.
    turn->abandoned = true;
    if (turn->call)
        turn->call->abort();
    // A renewal after the release below would take the lease again for a turn that nobody works
    // on.
    turn->renewal.reset();
    // The entry may belong to another turn for the same session, since a turn that waits for
    // another process is not entered itself. Only its own entry is removed.
    if (const auto busy = m_busy.find(turn->session.id); busy != m_busy.end() && busy->second == turn)
        m_busy.erase(busy);
    if (turn->leased) {
        // A failed release is only logged, as the lease runs out by itself.
        try {
            m_storage.releaseSession(turn->session.id, m_holder);
        } catch (const std::exception &e) {
            qWarning("tarnbolt-server: could not let a session's lease go: %s", e.what());
        }
    }
}

// The entry in m_busy has to come before ask(), which may complete the turn at once and remove it;
// made afterwards, the entry would stay and the session would look busy.
void AgentEngine::start(std::shared_ptr<Prepared> turn)
{
    m_busy[turn->session.id] = turn;
    if (turn->leased)
        keepLease(turn);
    ask(turn);
}

// Another process works on this very request: look again now and then until
// it let the lease go (its answer is then stored, and this repeat gets it) or
// the lease ran out (its process died, and this one takes the step over).
void AgentEngine::awaitOtherProcess(std::shared_ptr<Prepared> turn)
{
    // A quarter of the lease, but at most a second: a lease of 2 s is looked at every 500 ms, one
    // of 60 s every 1,000 ms rather than every 15 s.
    const auto interval = std::clamp(leaseLength() / 4, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
    QPointer<AgentEngine> self(this);
    QTimer::singleShot(interval, this, [self, turn] {
        if (self)
            self->lookAgain(turn);
    });
}

// Puts the waiting request through prepare() again, which ends in one of three ways: an answer for
// the waiters, another wait, or a turn that this process now has to run.
void AgentEngine::lookAgain(std::shared_ptr<Prepared> turn)
{
    if (turn->abandoned)
        return;
    std::variant<Outcome, std::shared_ptr<Prepared>> again;
    try {
        again = prepare(turn->deviceHash, turn->body);
    } catch (const std::exception &e) {
        qWarning("tarnbolt-server: could not read a session: %s", e.what());
        again = Outcome::failure(500, QStringLiteral("The service could not read the session."));
    }
    if (const Outcome *outcome = std::get_if<Outcome>(&again)) {
        // The list is moved out before the callbacks run, so one that calls back into the engine
        // finds no waiters left here.
        const auto waiters = std::move(turn->waiters);
        turn->waiters.clear();
        for (const auto &waiter : waiters)
            waiter.done(*outcome);
        return;
    }
    std::shared_ptr<Prepared> next = std::get<std::shared_ptr<Prepared>>(again);
    // The new turn is dropped and the old one goes on waiting, because the old one holds the
    // waiters and is the one their clients know.
    if (next->awaitingOther) {
        awaitOtherProcess(turn);
        return;
    }
    // Taken here: by this repeat, or by the same request arriving here meanwhile.
    const bool running = !next->waiters.empty();
    // The tickets move along unchanged. Clients still call leave() with the old turn, which finds
    // them through the session's entry in m_busy.
    for (auto &waiter : turn->waiters)
        next->waiters.push_back(std::move(waiter));
    turn->waiters.clear();
    // A turn that already had waiters was started by its own request; starting it again would ask
    // the model twice for one step.
    if (!running)
        start(next);
}

// Renews the lease while the model is asked, so that no other process takes
// the session over from a live one.
void AgentEngine::keepLease(const std::shared_ptr<Prepared> &turn)
{
    turn->renewal = std::make_unique<QTimer>();
    // With a lease of 60 s this renews every 20 s, so one failed renewal leaves time for the next
    // before the lease runs out.
    turn->renewal->setInterval(std::max(std::chrono::milliseconds(50), leaseLength() / 3));
    // The turn owns the timer, so a shared pointer in the timer's callback would keep both alive
    // in a circle.
    std::weak_ptr<Prepared> weak = turn;
    QPointer<AgentEngine> self(this);
    connect(turn->renewal.get(), &QTimer::timeout, this, [self, weak] {
        const std::shared_ptr<Prepared> held = weak.lock();
        if (!self || !held)
            return;
        const QDateTime now = self->m_clock();
        try {
            // Asking again with the same holder and request name extends the lease. Losing it is
            // only logged here; complete() asks once more before it saves, and decides there.
            if (self->m_storage.leaseSession(held->session.id, held->deviceHash, self->m_holder, held->requestName,
                                             now, now.addMSecs(self->leaseLength().count()))
                != SessionLease::taken)
                qWarning("tarnbolt-server: another process took over a session this one works on");
        } catch (const std::exception &e) {
            qWarning("tarnbolt-server: could not renew a session's lease: %s", e.what());
        }
    });
    turn->renewal->start();
}

// Starts one model call on the history as it stands. Asking again after an unusable answer or a
// busy model comes through here too and counts against the same limit.
void AgentEngine::ask(std::shared_ptr<Prepared> turn)
{
    if (turn->abandoned)
        return;
    Json &state = turn->session.state;
    // The count lives in the session's state, so it spans the many sends that one request can
    // take, not just this turn.
    const int calls = state.value("modelCalls", 0);
    if (calls >= kMostModelCalls) {
        finishWithFailure(turn, QStringLiteral("This request took too many steps, so it was stopped."));
        return;
    }
    state["modelCalls"] = calls + 1;
    QPointer<AgentEngine> self(this);
    turn->call = m_model.complete(
        turn->endpoint, turn->session.messages, toolSchemasText(boolOf(state, "screenControl")),
        [turn](const QString &delta) {
            // The waiters are read at each piece of text: a client that joins late gets the text
            // from then on, not what came before. Text of an answer that later proves unusable has
            // been passed on as well.
            for (const auto &waiter : turn->waiters) {
                if (waiter.sink)
                    waiter.sink(delta);
            }
        },
        [self, turn](std::optional<ModelTurn> result, std::optional<ModelFailure> failure) {
            if (self)
                self->answered(turn, std::move(result), std::move(failure));
        },
        modelTimeout);
}

// Turns the model's answer into the step for the client. A failure is dealt with first, and the
// code below relies on a result being there when no failure is given.
void AgentEngine::answered(std::shared_ptr<Prepared> turn, std::optional<ModelTurn> result,
                           std::optional<ModelFailure> failure)
{
    if (failure) {
        // Waits only once, and only when the server named a time that is short enough; otherwise
        // the client gets the 429. During the wait the turn stays in m_busy and its lease is
        // renewed.
        if (failure->status == 429 && !turn->waitedForModel && failure->retryAfter
            && *failure->retryAfter <= longestModelRetry) {
            turn->waitedForModel = true;
            QPointer<AgentEngine> self(this);
            QTimer::singleShot(*failure->retryAfter, this, [self, turn] {
                if (self)
                    self->ask(turn);
            });
            return;
        }
        complete(turn, modelFailure(*failure));
        return;
    }

    SessionRecord &session = turn->session;
    Json &state = session.state;
    const bool screenControl = boolOf(state, "screenControl");
    std::vector<Json> arguments;
    if (const std::optional<QString> problem = problemOf(*result, screenControl, arguments)) {
        // The second unusable answer in a turn ends the request with a normal final step that
        // reports no success, rather than with an error status.
        if (turn->reasked) {
            finishWithFailure(turn, QStringLiteral("The model did not give a usable answer (%1).").arg(*problem));
            return;
        }
        turn->reasked = true;
        // The unusable answer stays in the history so the model can see what it did. Each of its
        // calls gets a "Not run" result, the valid ones too, because one bad call stops them all.
        session.messages.append(assistantMessage(result->text, result->calls));
        for (const ModelToolCall &call : result->calls)
            session.messages.append(toolMessage(call.id, QStringLiteral("Not run: ") + *problem + u'.'));
        session.messages.append(message(
            "user", QStringLiteral("Your last answer could not be used: %1. Answer again with one or more of the "
                                   "given tool calls, with arguments as a JSON object; end with finish.")
                        .arg(*problem)));
        ask(turn);
        return;
    }

    // The first final call, when there is one, ends the step; calls beside it are dropped.
    qsizetype finalAt = -1;
    // Looks for the first final call only: of two client calls followed by finish, just finish is
    // kept and the other two are not run.
    for (qsizetype i = 0; i < result->calls.size(); ++i) {
        if (isFinalTool(result->calls[i].name)) {
            finalAt = i;
            break;
        }
    }
    Json step = Json::object();
    bool followUp = false;
    if (finalAt >= 0) {
        const ModelToolCall &call = result->calls[finalAt];
        // Only the final call is recorded. The dropped ones would otherwise stand in the history
        // as calls without a result.
        session.messages.append(assistantMessage(result->text, {call}));
        step["type"] = "final";
        step["name"] = json::from(call.name);
        step["args"] = arguments[size_t(finalAt)];
        // The tool message for this call is written when the user replies; until then its id and
        // name wait here for continueSession().
        state["pendingFinal"] = Json{{"id", json::from(call.id)}, {"name", json::from(call.name)}};
        state["pending"] = Json::array();
        // A question to the user expects a reply anyway, so the mark is set only for other final
        // calls.
        followUp = boolOf(state, "followUps") && call.name != u"ask_user";
    } else {
        session.messages.append(assistantMessage(result->text, result->calls));
        Json calls = Json::array();
        Json pending = Json::array();
        for (qsizetype i = 0; i < result->calls.size(); ++i) {
            const ModelToolCall &call = result->calls[i];
            Json args = arguments[size_t(i)];
            Json out = Json::object();
            out["id"] = json::from(call.id);
            if (call.name == QLatin1String(kComputerTool)) {
                // The action becomes the name the client sees: {"action":"click","x":5} goes out
                // as "click" with {"x":5}. It must be read before it is erased from the arguments.
                out["name"] = args["action"];
                args.erase("action");
                out["args"] = std::move(args);
                out["toolset"] = "computer";
            } else {
                out["name"] = json::from(call.name);
                out["args"] = std::move(args);
            }
            calls.push_back(std::move(out));
            // Keeps the model's own tool name and the id; the id is what the next send is matched
            // against.
            pending.push_back(Json{{"id", json::from(call.id)}, {"name", json::from(call.name)}});
        }
        step["type"] = "tools";
        step["calls"] = std::move(calls);
        state["pending"] = std::move(pending);
    }
    Json answer = Json::object();
    answer["sessionId"] = json::from(session.id);
    answer["step"] = std::move(step);
    if (followUp)
        answer["followUp"] = true;
    complete(turn, Outcome::ok(std::move(answer)));
}

// Stops a request in a form the client can show like any other end, with status 200, so the
// session is saved. The reason is recorded as plain assistant text, not as a tool call, so no
// result is owed and the next reply starts with a new budget.
void AgentEngine::finishWithFailure(std::shared_ptr<Prepared> turn, const QString &reason)
{
    SessionRecord &session = turn->session;
    session.state["pending"] = Json::array();
    session.state.erase("pendingFinal");
    session.messages.append(message("assistant", reason));
    Json answer = Json::object();
    answer["sessionId"] = json::from(session.id);
    answer["step"] = Json{{"type", "final"},
                          {"name", "finish"},
                          {"args", Json{{"summary", json::from(reason)}, {"success", false}}}};
    complete(turn, Outcome::ok(std::move(answer)));
}

// The end of each turn that was not cancelled: it saves a good step, lets the lease go on a
// failure and tells the waiters.
void AgentEngine::complete(std::shared_ptr<Prepared> turn, const Outcome &outcome)
{
    // Removed before the callbacks run, so a client that sends its next request straight from one
    // is not told that the session is busy.
    m_busy.erase(turn->session.id);
    turn->renewal.reset();
    Outcome result = outcome;
    // Other outcomes are not saved: the stored session stays as it was before the request, and the
    // client can send that request again.
    if (outcome.status == 200) {
        SessionRecord &session = turn->session;
        // Only a send can be repeated by its ids. After a start or reply the old ids must go, or a
        // late repeat of an earlier send would get the newer answer.
        if (turn->kind == u"send")
            session.state["answeredIds"] = turn->answeredIds;
        else
            session.state.erase("answeredIds");
        session.state["lastAnswer"] = outcome.body;
        const QDateTime now = m_clock();
        // Counted from the latest answer, so a session in use keeps moving its end forward.
        session.expiresAt = now.addSecs(kSessionSeconds);
        try {
            // A process that stalled past its lease may have lost the session
            // to another one: then that one's step stands, and this is dropped.
            if (turn->leased
                && m_storage.leaseSession(session.id, turn->deviceHash, m_holder, turn->requestName, now,
                                          now.addMSecs(leaseLength().count()))
                       != SessionLease::taken)
                result = Outcome::failure(409, QStringLiteral("This session is busy with another request."));
            else
                m_storage.saveSession(session);
        } catch (const std::exception &e) {
            qWarning("tarnbolt-server: could not save a session: %s", e.what());
            // The client must not get a step the storage does not know, since its results would
            // then meet a session without these calls.
            result = Outcome::failure(500, QStringLiteral("The service could not store the session."));
        }
    }
    // Tests the result, not the outcome passed in, so a lost lease and a failed save are covered
    // as well as a failed model call.
    if (result.status != 200 && turn->leased) {
        try {
            m_storage.releaseSession(turn->session.id, m_holder);
        } catch (const std::exception &e) {
            qWarning("tarnbolt-server: could not let a session's lease go: %s", e.what());
        }
    }
    const auto waiters = std::move(turn->waiters);
    turn->waiters.clear();
    for (const auto &waiter : waiters)
        waiter.done(result);
}

// Chooses what the client is told when the model cannot answer: 429 to wait, 502 for a server that
// is down or failing, 503 for a setting that has to change. A summary that came with the failure
// goes before the texts chosen by status, except for 429.
Outcome AgentEngine::modelFailure(const ModelFailure &failure) const
{
    // The key is taken out first, because this text goes both to the log and to the client in the
    // details.
    const QString detail = withoutKey(failure.message, m_config.modelKey);
    // The model server's own text (an HTML error page, at times) goes to the
    // log and to the answer's details, never into the line the user reads.
    qWarning("tarnbolt-server: model call failed: status %d: %s", failure.status,
             qPrintable(QString(detail).replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "))
                            .left(300)));
    if (failure.status == 429) {
        // Without a time from the server it is 5; a time of 0 is raised to 1, so the client does
        // not come back at once.
        const int wait = failure.retryAfter ? int(failure.retryAfter->count()) : 5;
        return Outcome::failure(429, QStringLiteral("The model service is busy; try again shortly."),
                                std::max(1, wait));
    }
    Outcome outcome;
    if (!failure.summary.isEmpty())
        outcome = Outcome::failure(502, failure.summary);
    else if (failure.status == 0)
        outcome = Outcome::failure(502, QStringLiteral("The model server could not be reached."));
    else if (failure.status == 401 || failure.status == 403)
        outcome = Outcome::failure(503, QStringLiteral("The model service refused the configured key."));
    else if (failure.status >= 500)
        outcome = Outcome::failure(502, QStringLiteral("The model server answered with an error (%1).")
                                            .arg(failure.status));
    else // any other refusal is a setting to fix, which a resend does not: never resent
        outcome = Outcome::failure(503, QStringLiteral("The model server answered with an error (%1).")
                                            .arg(failure.status));
    outcome.details = detail;
    return outcome;
}

// Asks for a single JSON answer outside any session: nothing is stored and a busy model is not
// waited for. The returned pointer lets the caller stop the call. Without an instruction the
// callback has already run when the empty pointer comes back.
QPointer<ModelCall> AgentEngine::generate(const Json &body, Done done)
{
    const std::optional<QString> instruction = body.is_object() ? json::string(body, "instruction") : std::nullopt;
    if (!instruction) {
        done(Outcome::failure(400, QStringLiteral("The request needs an instruction.")));
        return {};
    }
    QString user = *instruction;
    if (const std::optional<QString> screen = json::string(body, "screenContext"); screen && !screen->isEmpty())
        user += QStringLiteral("\n\nWhat the screen shows:\n") + *screen;
    Json messages = Json::array(
        {message("system",
                 QStringLiteral("Answer with one JSON object and nothing else (no code fences, no prose). Its "
                                "members: \"action\" (string, required; \"fillForm\" to fill a form), \"fields\" "
                                "(for fillForm: a list of {\"id\": the field's integer id, \"value\": the text to "
                                "enter, or \"true\" to tick a checkbox or pick a radio option, \"drafted\": true "
                                "when you wrote the value yourself}), and optionally \"text\", \"command\", "
                                "\"description\", \"path\", \"organize\" (boolean), \"undo\".")),
         message("user", user)});
    QPointer<AgentEngine> self(this);
    // The empty list offers the model no tools, and the empty sink means no text is passed on
    // before the answer is complete.
    return m_model.complete(
        m_config.endpoint(QStringLiteral("auto")), std::move(messages), Json::array(), {},
        [self, done](std::optional<ModelTurn> result, std::optional<ModelFailure> failure) {
            // When the engine is gone the callback is not called, so a caller must not count on it
            // after that.
            if (!self)
                return;
            if (failure) {
                done(self->modelFailure(*failure));
                return;
            }
            // Only an empty text is refused. Whether the rest is the JSON object that was asked
            // for is not tested here; it goes to the caller as text.
            const QString content = stripFences(result->text);
            if (content.isEmpty()) {
                done(Outcome::failure(502, QStringLiteral("The model gave an empty answer.")));
                return;
            }
            done(Outcome::ok(Json{{"content", json::from(content)}}));
        },
        modelTimeout);
}

} // namespace tarnbolt::server
