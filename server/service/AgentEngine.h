#pragma once

// The agent sessions: each is a conversation with the language model over
// the chat-completions interface, kept in the storage so that any server
// process sharing the database can continue it.
//
// One agent request (start, send or reply, told apart by their keys) is one
// turn: the engine adds what the request brings to the conversation (the
// instruction, the tool results, the user's reply), asks the model, and
// answers the step the model chose: a tool step for the client's tools, or a
// final step (ask_user, type_text, scan_images, finish).
//
// - An answer that is no valid tool call is asked again once; a second one
//   ends the session's request with finish(success: false) and a plain reason.
// - One request makes at most 100 model calls (the client stops at 60 turns):
//   a start and its sends share them, and a reply that is not the answer to
//   ask_user (a follow-up, a new request) begins a new count.
// - A model server's failure reaches the user as one short line ("The model
//   server answered with an error (502)."); its own text goes to the log and
//   to the answer's details.
// - When every client waiting for a turn has gone, its model call stops.
// - A send repeated with the tool-call ids already answered gets the same
//   answer again, and changes nothing. A request that arrives while the same
//   one is still being answered waits for that answer; another request for a
//   busy session is refused (409), which the client does not resend.
// - This holds across the server processes sharing one database: the process
//   working on a session holds a lease on its row (Storage::leaseSession),
//   renewed while the model is asked and let go when the step is saved or
//   fails. A repeat arriving at another process waits until the lease is let
//   go, then answers as a repeat does; a lease whose process died runs out
//   after Config::sessionLeaseSeconds and the waiting process takes the step
//   over.
// - Sessions live 3,300 s after their last answer; a later call is a 404.
// - A model 429 is waited out once (up to 20 s) before it is handed on with
//   its Retry-After.

#include "server/service/Config.h"
#include "server/service/ModelClient.h"
#include "server/service/Storage.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace tarnbolt::server {

// The outcome of one call: 200 with the answer, or an error status and message.
struct Outcome {
    int status = 200;
    Json body;           // the answer (status 200)
    QString error;       // the message of any other status
    std::optional<int> retryAfter; // seconds, of a 429
    QString details;     // what the model server itself said, for the error's details

    static Outcome ok(Json body) { return Outcome{200, std::move(body), {}, {}, {}}; }
    static Outcome failure(int status, QString message, std::optional<int> retryAfter = {})
    {
        return Outcome{status, Json(), std::move(message), retryAfter, {}};
    }
};

class AgentEngine : public QObject {
    Q_OBJECT
public:
    static constexpr int kSessionSeconds = 3300;
    static constexpr int kMostModelCalls = 100;

    using Clock = std::function<QDateTime()>;
    using TextSink = std::function<void(const QString &delta)>;
    using Done = std::function<void(const Outcome &)>;

    AgentEngine(const Config &config, Storage &storage, ModelClient &model, Clock clock, QObject *parent = nullptr);

    // Checks an agent request for `deviceHash`; an outcome when it is answered
    // already (an error, or a repeated send), else nothing: then run() answers it.
    struct Prepared;
    std::variant<Outcome, std::shared_ptr<Prepared>> prepare(const QString &deviceHash, const Json &body);
    // Runs a prepared turn; `onText` gets the model's text as it arrives,
    // `done` the outcome, once. Answers the caller's ticket for leave().
    int run(std::shared_ptr<Prepared> turn, TextSink onText, Done done);
    // The caller of run() with this ticket went (its client hung up): it is
    // told nothing more, and once nobody waits for the turn, its model call
    // stops and the session's lease is let go.
    void leave(const std::shared_ptr<Prepared> &turn, int ticket);

    // /v1/generate: one answer of the model as the JSON text of the client's
    // response format, code fences stripped.
    // Answers the model call, to stop it when the client goes.
    QPointer<ModelCall> generate(const Json &body, Done done);

    // How long a model call may take in all: the client waits 300 s.
    std::chrono::milliseconds modelTimeout = std::chrono::seconds(240);
    // The longest wait for a model's 429 before handing it on.
    std::chrono::seconds longestModelRetry = std::chrono::seconds(20);

private:
    std::variant<Outcome, std::shared_ptr<Prepared>> continueSession(std::shared_ptr<Prepared> turn, const Json &body,
                                                                     const QDateTime &now);
    void start(std::shared_ptr<Prepared> turn);
    void awaitOtherProcess(std::shared_ptr<Prepared> turn);
    void lookAgain(std::shared_ptr<Prepared> turn);
    void keepLease(const std::shared_ptr<Prepared> &turn);
    std::chrono::milliseconds leaseLength() const;
    void ask(std::shared_ptr<Prepared> turn);
    void answered(std::shared_ptr<Prepared> turn, std::optional<ModelTurn> result, std::optional<ModelFailure> failure);
    void complete(std::shared_ptr<Prepared> turn, const Outcome &outcome);
    void cancel(const std::shared_ptr<Prepared> &turn);
    void finishWithFailure(std::shared_ptr<Prepared> turn, const QString &reason);
    Outcome modelFailure(const ModelFailure &failure) const;

    const Config &m_config;
    Storage &m_storage;
    ModelClient &m_model;
    Clock m_clock;
    QString m_holder; // this engine's name on the leases it holds
    std::map<QString, std::shared_ptr<Prepared>> m_busy; // by session id
    int m_lastTicket = 0;
};

} // namespace tarnbolt::server
