#pragma once

// A scenario is the script of the stand-in backend: a list of steps, each
// matching a request and giving the answer to it. Tests build one in code;
// local runs load one from a JSON file of this shape (every key is optional
// but a step's "match" and its "path"; unknown keys are mistakes):
//
// {
//   "checkToken": true,   // 401 + error envelope for a missing or unknown bearer token
//                         // on every path but /v1/register (default false)
//   "builtIns": true,     // answer /v1/register, /v1/active, /v1/reports when no step does (default true)
//   "telegram": true,     // the Telegram relay answers /v1/telegram... (default false: 404)
//   "steps": [{
//     "name": "start asks for a listing", // shown in the log and in the recorded request
//     "times": 2,                         // how many requests it answers (default 1) ...
//     "repeat": true,                     // ... or every matching request
//     "checkToken": false,                // answer even without a valid token
//     "match": {
//       "method": "POST",                        // default POST
//       "path": "/v1/agent",                     // required, without the query
//       "kind": "start",                         // agent body: "start", "send" or "reply"
//       "headers": {"Accept": "text/event-stream"}, // the header holds this text
//       "bodyContains": {"sessionId": "s1"}      // these members, with these values, are in the body
//     },
//     "reply": {
//       "status": 200,                           // default 200
//       "headers": {"Retry-After": "20"},
//       "json": {...},                           // a whole JSON body (application/json), or
//       "events": [{"event": "text", "data": {"delta": "Hel"}}, ...], // server-sent events, or
//       "body": "raw text",                      // any body (text/plain unless "headers" say otherwise);
//                                                // none of the three: an empty body
//       "delayMs": 200,                          // wait before answering
//       "chunks": [5, 17, 1],                    // cut the body into pieces of these sizes (the rest
//                                                // goes last); an event stream defaults to one
//                                                // piece per event
//       "chunkDelayMs": 10,                      // wait between pieces
//       "closeBeforeAnswer": true,               // close the connection without any answer
//       "closeAfterBytes": 40,                   // close after this many body bytes (0: head only)
//       "endless": true                          // an event stream whose events are sent over and
//                                                // over, never ending (chunkDelayMs between rounds;
//                                                // without it as fast as the client reads)
//       "formAnswers": true                      // /v1/generate: answer every field line of the
//                                                // request's FORM FIELDS (see FormAnswers.h)
//     }
//   }]
// }
//
// A request is answered by the first step that still has uses left and
// matches it; using a step counts down its "times". An event's "data" is
// written as compact JSON, except a JSON string, which is written as it
// stands (for payloads that are deliberately not JSON). A body whose
// Content-Type is text/event-stream goes out with chunked transfer encoding,
// every other body with Content-Length.

#include "tools/backend-standin/RecordedRequest.h"

#include "util/json/Json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace tarnbolt::standin {

// Which requests a step answers.
struct Match {
    QByteArray method = "POST";
    QString path;
    QString kind; // "start", "send" or "reply"; empty: any body
    std::map<QByteArray, QByteArray> headers; // name (any case) -> text the value must hold
    std::optional<Json> bodyContains;
    std::function<bool(const RecordedRequest &)> predicate; // code only; empty: any request

    bool matches(const RecordedRequest &request) const;
};

// One server-sent event.
struct Event {
    QString name;             // the "event:" line; empty: no such line
    std::optional<Json> data; // the "data:" line (a JSON string is written raw); none: no such line
};

// The answer of a step, and the faults it carries.
struct Reply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::vector<qsizetype> chunks; // sizes of the body's pieces; the rest goes last
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds chunkDelay{0};
    bool closeBeforeAnswer = false;
    std::optional<qsizetype> closeAfterBytes;
    bool hold = false; // code only: wait for StandinServer::releaseHeld() before answering
    bool endless = false; // an event stream played round after round, never ended
    // Code only: an answer that waits for something (a long poll). Asked at
    // once and then every 50 ms with `lastChance` false until it gives an
    // answer, or with true (when it must) once `waitFor` has passed.
    std::function<std::optional<Reply>(bool lastChance)> later;
    std::chrono::milliseconds waitFor{0};
    // Code only: the answer made from the request itself (the form answers);
    // it keeps this reply's `delay` and `hold`.
    std::function<Reply(const RecordedRequest &)> computed;


    static Reply json(const Json &body, int status = 200);
    // The backend's error body {"error": {"message": ...}}.
    static Reply error(int status, const QString &message);
    // 200, Content-Type text/event-stream, one piece per event.
    static Reply events(const std::vector<Event> &events);
    static Reply raw(int status, const QByteArray &body, const QByteArray &contentType);
    // No answer at all: the connection is closed once the request has arrived.
    static Reply closeConnection();

    Reply &withHeader(const QByteArray &name, const QByteArray &value);
    Reply &inChunks(std::vector<qsizetype> sizes, std::chrono::milliseconds between = {});
    Reply &after(std::chrono::milliseconds wait);
    Reply &cutAfter(qsizetype bodyBytes);
    Reply &held();
    // The events again and again without end, `between` apart (zero: as fast
    // as the client takes them).
    Reply &endlessly(std::chrono::milliseconds between = {});

    QByteArray header(const QByteArray &name) const;
    bool isEventStream() const;
};

// The wire text of server-sent events: "event: NAME\ndata: DATA\n\n" each.
QByteArray eventStreamText(const std::vector<Event> &events);

struct Step {
    static constexpr int Unlimited = std::numeric_limits<int>::max();

    QString name;
    Match match;
    Reply reply;
    int times = 1;          // uses left; Unlimited never runs out
    bool checkToken = true; // false: answered whatever the token

    // Step::on("/v1/agent").kind("start").answer(Reply::json(...))
    static Step on(const QString &path, const QByteArray &method = "POST");
    Step &named(const QString &text);
    Step &kind(const QString &agentKind);
    Step &whenHeader(const QByteArray &name, const QByteArray &holds);
    Step &whenBodyContains(const Json &members);
    Step &when(std::function<bool(const RecordedRequest &)> predicate);
    Step &answer(Reply answer);
    Step &repeat(int count = Unlimited);
    Step &withoutTokenCheck();
};

struct Scenario {
    std::vector<Step> steps;
    bool checkToken = false;
    bool builtIns = true;
    bool telegram = false; // the Telegram relay and its fake bot (FakeTelegram.h)

    // Reads the JSON format above; on a mistake answers nothing and says why in `error`.
    static std::optional<Scenario> fromJson(const Json &document, QString &error);
    static std::optional<Scenario> load(const QString &filePath, QString &error);
    // The scenario of local runs (default-scenario.json, built into the library).
    static Scenario defaultScenario();
};

} // namespace tarnbolt::standin
