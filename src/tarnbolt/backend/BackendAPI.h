#pragma once

// The backend calls beside the agent protocol: device registration and the
// hash it sends, the daily activity ping, and the one-shot generation call
// with the answer format the form flow reads.
//
// Every call appends its path to the one base URL (AppPaths::baseUrl) and
// goes out as one HttpExchange, which gives up when its answer has not
// arrived whole within the call's time-out, counted by the shared clock from
// the moment the request goes out. A failure of the transfer itself is thrown
// as its `URLError` (`timedOut` for a time-out, `networkConnectionLost` for a
// body cut short); a redirect (any 3xx) is `badResponse`, for no call follows
// one; the other answers are mapped as each call says. Nothing here logs or
// stores anything, the bearer token least of all.

#include "tarnbolt/backend/Agent.h"

#include "util/time/Cancellation.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace tarnbolt {

namespace BackendAPI {

// The identifier hashed when the machine has none.
inline constexpr char unknownDevice[] = "unknown-device";

inline constexpr std::chrono::seconds registerTimeout{45};
inline constexpr std::chrono::seconds activeTimeout{20};

// The answer to a registration. Members besides these two are ignored.
struct RegisterResponse {
    QString token;
    bool isNew = false; // decoded, not used

    // Throws DecodingError when the text is not JSON or either member is
    // missing or of the wrong type.
    static RegisterResponse decode(QByteArrayView json);
};

// The device hash the backend knows this machine by: SHA-256 of the UTF-8
// bytes of the machine identifier (platform::MachineIdentity, "unknown-device"
// when there is none), as 64 lower-case hexadecimal digits. Never fails; any
// thread.
QString deviceHash();

// The file of the device secret in the data folder.
inline constexpr char deviceSecretFile[] = "device-secret";

// The program's own device secret: 32 random bytes as 64 lower-case
// hexadecimal digits, made on first use and kept in the data folder's
// "device-secret" (readable by the user alone; a file that holds anything
// else is set aside and replaced). The service knows the device by its hash
// and this secret together, so another program on the machine that sends
// the same hash is another device to it. Not the token (which is never
// written). Never fails (when the file cannot be written, the secret lives
// for this run only); any thread.
QString deviceSecret();

// Registers the device: POST /v1/register with {"deviceHash": deviceHash(),
// "deviceSecret": deviceSecret()} and no token. Throws `TarnboltError::invalidURL` when the base URL and
// path make no URL; the transport's `URLError` unchanged; `badResponse` for
// an answer that is not HTTP; for any status outside 2xx (401 too)
// `TarnboltError::api` with the error envelope's message, or "Request failed
// with status <code>." when the body is no envelope; the `DecodingError` of
// a 2xx body that is no `RegisterResponse`.
//
// (Named for what it does: `register` is a reserved word.)
QCoro::Task<RegisterResponse> registerDevice();

// The daily activity ping: an empty POST /v1/active with the bearer token.
// Succeeds on any 2xx; throws `TarnboltError::unauthorized` on 401,
// `badResponse` on every other status (the body is not read) and on an
// answer that is not HTTP, `invalidURL` and the transport's `URLError` as
// above.
QCoro::Task<> reportActive(QString token);

// What the service says to a device that asks how it stands (the settings'
// "Test connection"): the model its agent uses, or none configured; or, for
// a device the owner has not approved yet, the service's message (it names
// the command that approves it).
struct ServerStatus {
    std::optional<QString> model;
    std::optional<QString> waitingForApproval;
};
inline constexpr std::chrono::seconds statusTimeout{15};

// POST /v1/status with the bearer token and no body. 2xx: {"model": name or
// null}; 403: `waitingForApproval` with the error envelope's message.
// Throws `TarnboltError::unauthorized` on 401, `api` on 404 ("… is no
// Tarnbolt server …") and on every other status, the `DecodingError` of a
// 2xx body that is not such an object, and `badResponse`, `invalidURL` and
// the transport's `URLError` as the other calls.
QCoro::Task<ServerStatus> serverStatus(QString token);

} // namespace BackendAPI

// One field answer of a form fill.
struct FormFieldAssignment {
    qint64 id = 0;   // the field's identifier as the form flow gave it
    QString value;   // the text to enter, or "true" to tick a box or pick an option
    std::optional<bool> drafted; // true: the model wrote the value itself

    friend bool operator==(const FormFieldAssignment &, const FormFieldAssignment &) = default;
};

// The JSON object a generation answer holds. Members not listed are ignored;
// an optional member present as null counts as absent; a present member of
// the wrong type fails the whole parse. The form flow reads `action` (only
// "fillForm") and `fields`; the other members are carried but not read.
struct TarnboltResponse {
    QString action;
    std::optional<QString> text;
    std::optional<QString> command;
    std::optional<QString> description;
    std::optional<QString> path;
    std::optional<bool> organize;
    std::optional<QString> undo;
    std::optional<QList<FormFieldAssignment>> fields; // absent: no field answers

    // Throws DecodingError.
    static TarnboltResponse decode(QByteArrayView json);

    friend bool operator==(const TarnboltResponse &, const TarnboltResponse &) = default;
};

// The one-shot generation call, made with the bearer token that
// TarnboltModel::withWalletToken hands over:
//
//   const auto generation = [&](QString token) {
//       return AIRequest{token}.generate(instruction, context, std::chrono::seconds(90));
//   };
//   QCoro::Task<TarnboltResponse> call = model.withWalletToken(generation);
//   const TarnboltResponse answer = co_await kept(call);
//
// (The callable and the task are named before the await: GCC 12 may destroy
// temporaries of an awaited expression twice.)
struct AIRequest {
    QString token;

    // The success body of /v1/generate: {"content": text}; other members ignored.
    struct ProxyResponse {
        QString content;
        static ProxyResponse decode(QByteArrayView json); // throws DecodingError
    };

    // POST /v1/generate with {"instruction": prompt} and, when given,
    // "screenContext". On 2xx the answer's "content" is trimmed, repaired
    // (repairingInvalidJSONEscapes) and parsed as a TarnboltResponse; text
    // around the object (a code fence) fails the parse.
    //
    // Throws: `TarnboltError::emptyResponse` when "content" is blank; the
    // `DecodingError` of a body without a string "content" or of content that
    // is no TarnboltResponse; `unauthorized` on 401; `api` with the error
    // envelope's message or "Request failed with status <code>." on any other
    // status; `badResponse`, `invalidURL` and the transport's `URLError`
    // (`timedOut` once `timeout` has passed) as the other calls.
    //
    // The call keeps its own copy of the token, so it may be made on a
    // temporary AIRequest. `cancel` breaks the call off: the request is
    // aborted and the call throws URLError `cancelled`.
    QCoro::Task<TarnboltResponse> generate(QString prompt, std::optional<QString> screenContext,
                                           std::chrono::milliseconds timeout,
                                           platform::CancellationToken cancel = {}) const;

    // Doubles every backslash that does not begin one of JSON's escapes
    // (\" \\ \/ \b \f \n \r \t \u), so that paths such as C:\Users written
    // with single backslashes inside a JSON string still parse. A valid pair
    // is copied whole, so a doubled backslash stays as it is. Works on
    // user-perceived characters: a backslash followed by a letter with a
    // combining mark is doubled. Looks neither at whether the backslash lies
    // inside a string nor at the four digits after \u. Pure; never fails.
    static QString repairingInvalidJSONEscapes(const QString &text);
};

} // namespace tarnbolt
