#pragma once

// The client of the agent service: start a conversation, send the results of
// the tool calls the service asked for, reply to its question. Each is one
// POST to /v1/agent that answers with the service's next step, as one JSON
// object or, when the caller shows text while it is written, as a stream of
// server-sent events (AgentReaders.h).
//
// The client resends a few failures on its own, and only these: a 429 after
// its Retry-After wait (at most twice), a 5xx other than 503 after 1.5 s, and
// a lost connection, a time-out or a refused connection after 1.5 s (both
// only while nothing was resent yet). Every wait goes through
// platform::Clock::shared(), the time-outs included: a request ends as timed
// out after 120 s without progress, and 5 minutes after it went out however
// steadily its answer trickles in.
//
// The requests go out through one HttpExchange each, which follows no
// redirect: a 3xx answer is an invalid response.
//
// A body read whole (a JSON answer, an error body) is read up to 32 MB; a
// longer one is not read to its end and counts as a body that does not decode.
// A stream of events is read up to 64 MB and then ends as unreachable.
// A body that ends before its Content-Length is a broken transfer (URLError),
// never an answer, even when the network layer reports no error.
//
// Every call runs in the caller's coroutine on the caller's thread (which
// needs a running Qt event loop) and never blocks it. Calls keep nothing
// between them: the conversation lives on the server under its sessionId.

#include "tarnbolt/backend/Agent.h"
#include "tarnbolt/backend/AgentReaders.h"
#include "tarnbolt/backend/HttpExchange.h"

#include "util/time/Cancellation.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QTimeZone>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace tarnbolt {

// The caller gave up: its cancellation token fired while a call waited to
// resend or while its request was in flight.
class CancellationError final : public DescribedError {
public:
    CancellationError();
};

namespace AgentAPI {

inline constexpr char agentPath[] = "/v1/agent";
// How long a request may go without any progress (sending, the head, body
// bytes) before it counts as timed out.
inline constexpr std::chrono::seconds requestTimeout{120};
// How long a request may take in all, progress or not; it then ends as the
// time-out above does.
inline constexpr std::chrono::seconds requestDeadline{300};
// The wait before resending after a 5xx or a transport failure.
inline constexpr std::chrono::milliseconds resendDelay{1500};

// Opens a conversation. `screenContext` is left out of the request when
// absent. With `onText`, the answer is asked for as a stream and `onText`
// gets the whole text so far on the main thread, one call at a time.
// Throws TarnboltError, AgentError, DecodingError, URLError (a body that
// broke off after its head) or CancellationError.
QCoro::Task<Response> start(QString token, QString instruction, std::optional<QString> screenContext,
                            bool screenControl, TextHandler onText = {}, platform::CancellationToken cancel = {});

// Sends the results of the last step's tool calls, in the caller's order.
QCoro::Task<Response> send(QString token, QString sessionId, QList<ToolResult> results, TextHandler onText = {},
                           platform::CancellationToken cancel = {});

// Sends the user's answer to the service's question.
QCoro::Task<Response> reply(QString token, QString sessionId, QString text, TextHandler onText = {},
                            platform::CancellationToken cancel = {});

// The text each start tells the agent about the machine, five lines:
//   Home folder: /home/ana
//   User: Ana Lima
//   Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 x86_64
//   Now: Thursday 10 December 2026, 20:01
//   Time zone: Asia/Kolkata (UTC+05:30)
// The third line names the real system, so that the agent writes commands
// that work here.
QString environment();
// The same at `now`, in `zone` and `locale` (the last two lines depend on them).
QString environment(const QDateTime &now, const QTimeZone &zone, const QLocale &locale);

// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 x86_64": the
// distribution's name from os-release, the kernel and the architecture.
QString operatingSystem();
// The system's name without its version, as the first part of that line
// names it: "Debian GNU/Linux", "Ubuntu", "Arch Linux".
QString systemName();
// The user's full name as the system keeps it (the password database's
// name field up to the first comma), else the login name.
QString fullUserName();

// The zone's offset from UTC at `at` (daylight saving time included) as
// "+05:30", "-03:30" or "+00:00".
QString utcOffset(const QTimeZone &zone, const QDateTime &at);
QString utcOffset(); // the system's zone, now

// The wait a 429 answer asks for. The whole header value must read as a
// number the way strtod reads one in the C locale, with nothing before or
// after it; more than 20 s (infinity too) waits 20 s, at most 1 s (negative
// numbers too) waits 1 s. A missing header, anything else (spaces around the
// number, an HTTP date, words) and NaN wait 3 s.
std::chrono::milliseconds retryAfterWait(const std::optional<QByteArray> &header);

// Where agent requests go out, and the override for tests (HttpExchange.h).
using tarnbolt::networkManager;
using tarnbolt::NetworkManagerOverride;

} // namespace AgentAPI
} // namespace tarnbolt
