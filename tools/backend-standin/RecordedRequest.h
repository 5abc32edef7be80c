#pragma once

#include "util/json/Json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace tarnbolt::standin {

// What answered a request.
enum class AnsweredBy {
    Step,       // a step of the scenario
    BuiltIn,    // the stand-in's own answer for /v1/register, /v1/active or /v1/reports
    TokenCheck, // the 401 for a missing or unknown bearer token
    Unmatched,  // nothing: the 500 with the error envelope
};

// One request as the stand-in received it.
struct RecordedRequest {
    int order = 0;     // arrival order over the server's life, from 0
    QByteArray method; // "POST"
    QString path;      // "/v1/agent", without the query
    QString query;     // the text after "?", when there was one
    QList<QPair<QByteArray, QByteArray>> headers; // in the order sent, names as sent
    QByteArray body;

    AnsweredBy answeredBy = AnsweredBy::Unmatched;
    QString stepName; // the step that answered, when one did
    int status = 0;   // the status answered (0 when the connection was closed without an answer)

    // The value of the first header with this name (names compare without case); empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // The token of an "Authorization: Bearer <token>" header; empty when there is none.
    QString bearerToken() const;
    // The body as JSON; nothing when it is not JSON.
    std::optional<Json> json() const;
    // The kind of an agent body: "start" (it has "instruction"), "send" ("toolResults")
    // or "reply" ("reply"); empty for any other body.
    QString agentKind() const;
};

} // namespace tarnbolt::standin
