/*
 * Sends a request to the agent over HTTP and turns the answer into a Response, sending it again
 * after certain failures. The public calls build a JSON body and hand it to post, which loops over
 * sendOnce; that opens one exchange, lets readAnswer judge the answer and closes the exchange
 * again. Inside the loop a failure travels as a Sent value that also says whether and when to
 * resend, and post turns the last one into an exception. The rest writes the plain text about the
 * machine, user and time that start puts into its body, and reads the wait out of a Retry-After
 * header.
 */
#include "tarnbolt/backend/AgentTransport.h"

#include "tarnbolt/backend/HttpExchange.h"
#include "tarnbolt/backend/URLError.h"
#include "tarnbolt/backend/ModelChoice.h"

#include "util/json/Json.h"
#include "util/paths/AppPaths.h"
#include "util/time/Clock.h"
#include "util/coro/KeptTask.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include <locale.h>
#include <pwd.h>
#include <unistd.h>

namespace tarnbolt {

CancellationError::CancellationError()
    : DescribedError(QStringLiteral("The operation was cancelled."))
{
}

namespace AgentAPI {

using namespace std::chrono_literals;
using platform::CancellationToken;
using platform::Clock;

namespace {

// retryAfterWait keeps a readable number of seconds between the first two; the third stands in
// when the header is absent or is no number.
constexpr auto kShortestRetryAfter = 1s;
constexpr auto kLongestRetryAfter = 20s;
constexpr auto kDefaultRetryAfter = 3s;

// ---------------------------------------------------------------------------
// The environment text

// ---------------------------------------------------------------------------
// One sending of the request

// What one sending of the request came to.
struct Sent {
    enum class Resend {
        never,
        transport,   // lost, timed out or refused before any answer
        tooMany,     // 429
        serverError, // 5xx but 503
    };

    // A finished sending carries either this or `failure`. post looks here first and otherwise may
    // rethrow `failure`, so a Sent with neither must not reach it.
    std::optional<Response> response;
    Resend resend = Resend::never;
    std::chrono::milliseconds wait{0}; // before a resend
    std::exception_ptr failure;        // the outcome when there is no resend
};

Sent failed(std::exception_ptr failure, Sent::Resend resend = Sent::Resend::never,
            std::chrono::milliseconds wait = {})
{
    Sent sent;
    sent.failure = std::move(failure);
    sent.resend = resend;
    sent.wait = wait;
    return sent;
}

// Wraps a concrete error. An argument that already is an exception_ptr picks the plain overload
// above, so it is not wrapped a second time.
template <class Error>
Sent failed(Error error, Sent::Resend resend = Sent::Resend::never, std::chrono::milliseconds wait = {})
{
    return failed(std::make_exception_ptr(std::move(error)), resend, wait);
}

// Reads the answer of the exchange once its request is out.
QCoro::Task<Sent> readAnswer(HttpExchange &exchange, TextHandler onText)
{
    QCoro::Task<> heading = exchange.head();
    co_await kept(heading);
    if (exchange.isGone()) // its manager went away (the thread or the program ends)
        co_return failed(exchange.cancelled() ? std::make_exception_ptr(CancellationError())
                                              : std::make_exception_ptr(AgentError::unreachable()));

    // Without a status, a cancellation is looked at first, since it outranks whatever transfer
    // failure came with it.
    const std::optional<int> head = exchange.status();
    if (!head) {
        if (exchange.cancelled())
            co_return failed(CancellationError());
        const std::optional<URLError> failure = exchange.failure();
        if (!failure)
            co_return failed(TarnboltError::badResponse()); // an answer, but not HTTP
        // Only a lost connection, a time-out or a refused connection is worth a resend. Being
        // offline gets its own error at once, and any other failure counts as unreachable without
        // a second try.
        switch (failure->code()) {
        case URLError::Code::notConnectedToInternet:
        case URLError::Code::dataNotAllowed:
            co_return failed(AgentError::offline());
        case URLError::Code::networkConnectionLost:
        case URLError::Code::timedOut:
        case URLError::Code::cannotConnectToHost:
            co_return failed(AgentError::unreachable(), Sent::Resend::transport, resendDelay);
        default:
            co_return failed(AgentError::unreachable());
        }
    }

    const int status = *head;
    // The service never redirects; an answer that points elsewhere is no answer.
    if (exchange.isRedirect())
        co_return failed(TarnboltError::badResponse());
    const bool success = status >= 200 && status <= 299;

    // Without a text handler, or when the answer has another type, even a successful answer is
    // read whole below and the handler is never called.
    if (success && onText && exchange.mimeType() == u"text/event-stream") {
        Sent sent;
        try {
            QCoro::Task<Response> reading = exchange.readEvents(std::move(onText));
            sent.response = co_await kept(reading);
        } catch (...) {
            // `resend` stays at never here: the handler may already have received part of the
            // text, and a new sending would start it over. After a cancellation, any error of the
            // reader is reported as the cancellation.
            sent.failure = exchange.cancelled() ? std::make_exception_ptr(CancellationError()) : std::current_exception();
        }
        co_return sent;
    }

    // The body read whole: nothing once it went past its cap.
    std::optional<QByteArray> body;
    // Only transfer errors are handled here, and they keep their URLError type. Any other
    // exception leaves this coroutine and is caught in sendOnce.
    try {
        QCoro::Task<std::optional<QByteArray>> gathering = exchange.readWhole();
        body = co_await kept(gathering);
    } catch (const URLError &error) {
        if (exchange.cancelled())
            co_return failed(CancellationError());
        co_return failed(error);
    }

    // A body past the cap and a body that does not decode both end the request: the service has
    // answered with success, so nothing is resent.
    if (success) {
        Sent sent;
        if (!body) {
            sent.failure = std::make_exception_ptr(
                DecodingError(DecodingError::Kind::dataCorrupted, {}, QStringLiteral("the answer is too long to read")));
            co_return sent;
        }
        try {
            sent.response = Response::decode(QByteArrayView(*body));
        } catch (...) {
            sent.failure = std::current_exception();
        }
        co_return sent;
    }
    // These two statuses have fixed errors and are decided before the body is looked at; for the
    // others the error is taken from the body, or from an empty view when the body went past its
    // cap.
    if (status == 401)
        co_return failed(TarnboltError::unauthorized());
    if (status == 404)
        co_return failed(AgentError::sessionExpired());

    TarnboltError error = APIErrorEnvelope::failure(body ? QByteArrayView(*body) : QByteArrayView(),
                                                    QString::fromLatin1(fallbackErrorMessage));
    if (status == 429) {
        const std::optional<QByteArray> retryAfter =
            exchange.hasHeader("Retry-After") ? std::optional(exchange.header("Retry-After")) : std::nullopt;
        co_return failed(std::move(error), Sent::Resend::tooMany, retryAfterWait(retryAfter));
    }
    // 503 is left out on purpose of the condition and falls through to the last return, which
    // fails without a resend.
    if (status >= 500 && status <= 599 && status != 503)
        co_return failed(std::move(error), Sent::Resend::serverError, resendDelay);
    co_return failed(std::move(error));
}

// Sends the request once and reads its answer, within the time-outs.
QCoro::Task<Sent> sendOnce(HttpExchange::Request request, TextHandler onText, CancellationToken cancel)
{
    // readAnswer borrows this exchange by reference, so it has to live until that task has been
    // awaited and the closing is done.
    HttpExchange exchange(request, cancel);
    Sent sent;
    try {
        QCoro::Task<Sent> reading = readAnswer(exchange, std::move(onText));
        sent = co_await kept(reading);
    } catch (...) {
        sent = failed(std::current_exception());
    }
    // Stands after the try block because co_await is not allowed inside a catch handler; this way
    // the exchange is closed after success and failure alike.
    QCoro::Task<> closing = exchange.close();
    co_await kept(closing);
    co_return sent;
}

// Sends `body` to the agent and resends by the rules at the top of the header.
QCoro::Task<Response> post(QString token, Json body, TextHandler onText, CancellationToken cancel)
{
    HttpExchange::Request request;
    request.url = HttpExchange::backendUrl(QString::fromLatin1(agentPath));
    request.token = token;
    request.json = json::dump(body);
    request.eventStream = bool(onText);
    request.oneShotBody = true;
    request.idleTimeout = requestTimeout;
    request.deadline = requestDeadline;

    // One counter for every kind of resend: the request goes out at most three times.
    int resends = 0;
    // `resends` counts the resends already made, whatever their cause. Example: 500, then 429,
    // then 429 goes out three times, as the second failure finds resends == 1 and the third finds
    // 2. But 429 followed by 500 stops after two sendings, because a server error is resent only
    // while the count is 0.
    for (;;) {
        if (cancel.isCancelled())
            throw CancellationError();
        // `request` and `onText` are copied, not moved, since a later round needs them again.
        QCoro::Task<Sent> sending = sendOnce(request, onText, cancel);
        Sent sent = co_await kept(sending);
        if (sent.response)
            co_return std::move(*sent.response);

        bool resend = false;
        switch (sent.resend) {
        case Sent::Resend::never:
            break;
        case Sent::Resend::tooMany:
            resend = resends <= 1;
            break;
        case Sent::Resend::transport:
        case Sent::Resend::serverError:
            resend = resends == 0;
            break;
        }
        if (!resend)
            std::rethrow_exception(sent.failure);
        // The wait ends early with false when it is cancelled, and then nothing more is sent.
        QCoro::Task<bool> waiting = Clock::shared().sleep(sent.wait, cancel);
        const bool waited = co_await kept(waiting);
        if (!waited)
            throw CancellationError();
        ++resends;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The three calls

QCoro::Task<Response> start(QString token, QString instruction, std::optional<QString> screenContext,
                            bool screenControl, TextHandler onText, CancellationToken cancel)
{
    Json body = Json::object();
    body["instruction"] = json::from(instruction);
    if (screenContext)
        body["screenContext"] = json::from(*screenContext);
    // Gathered anew for each start, so the time in it is current; send and reply do not include
    // it.
    body["env"] = json::from(environment());
    body["screenControl"] = screenControl;
    body["answerButtons"] = true;
    body["followUps"] = true;
    body["modelChoice"] = json::from(ModelChoices::rawValue(ModelChoices::current()));
    QCoro::Task<Response> posting = post(std::move(token), std::move(body), std::move(onText), std::move(cancel));
    co_return co_await kept(posting);
}

QCoro::Task<Response> send(QString token, QString sessionId, QList<ToolResult> results, TextHandler onText,
                           CancellationToken cancel)
{
    // Made an array explicitly, so an empty `results` is still sent as an empty list. The order of
    // the results is kept.
    Json encoded = Json::array();
    for (const ToolResult &result : results)
        encoded.push_back(result.encode());
    Json body = Json::object();
    body["sessionId"] = json::from(sessionId);
    body["toolResults"] = std::move(encoded);
    QCoro::Task<Response> posting = post(std::move(token), std::move(body), std::move(onText), std::move(cancel));
    co_return co_await kept(posting);
}

QCoro::Task<Response> reply(QString token, QString sessionId, QString text, TextHandler onText,
                            CancellationToken cancel)
{
    Json body = Json::object();
    body["sessionId"] = json::from(sessionId);
    body["reply"] = json::from(text);
    QCoro::Task<Response> posting = post(std::move(token), std::move(body), std::move(onText), std::move(cancel));
    co_return co_await kept(posting);
}

// ---------------------------------------------------------------------------
// The environment text

QString environment()
{
    return environment(Clock::shared().now(), QTimeZone::systemTimeZone(), QLocale::system());
}

// Only time, zone and locale come from the arguments; home folder, user, system and shell are read
// from the machine. The result has one fact per line and no line break at the end. The locale
// decides the language of the day and month names, and the offset is the one in force at `now`,
// daylight saving included.
QString environment(const QDateTime &now, const QTimeZone &zone, const QLocale &locale)
{
    const QStringList lines = {
        QStringLiteral("Home folder: ") + QDir::homePath(),
        QStringLiteral("User: ") + fullUserName(),
        operatingSystem(),
        QStringLiteral("Now: ") + locale.toString(now.toTimeZone(zone), u"dddd d MMMM yyyy, HH:mm"),
        QStringLiteral("Time zone: ") + QString::fromUtf8(zone.id()) + QStringLiteral(" (UTC") + utcOffset(zone, now)
            + u')',
        // The agent writes its commands for the shell that runs them.
        QStringLiteral("Shell: ") + QFileInfo(platform::AppPaths::shell()).fileName(),
    };
    return lines.join(u'\n');
}

QString operatingSystem()
{
    const QString kernelType = QSysInfo::kernelType();
    const QString kernel = kernelType == u"linux" ? QStringLiteral("Linux") : kernelType;
    return QSysInfo::prettyProductName() + QStringLiteral(", ") + kernel + u' ' + QSysInfo::kernelVersion() + u' '
        + QSysInfo::currentCpuArchitecture();
}

// Cuts the pretty name off before the version: "Name 12 (extra)" with version "12" gives "Name".
// When the version is unknown, or does not follow some text in the pretty name, the whole pretty
// name is returned.
QString systemName()
{
    const QString pretty = QSysInfo::prettyProductName();
    const QString version = QSysInfo::productVersion();
    if (!version.isEmpty() && version != u"unknown") {
        const qsizetype at = pretty.indexOf(u' ' + version);
        if (at > 0)
            return pretty.left(at);
    }
    return pretty.isEmpty() ? QStringLiteral("Linux") : pretty;
}

QString fullUserName()
{
    // sysconf answers -1 when it has no fixed limit, hence the fallback size.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16 * 1024;
    // The strings in `entry` point into this buffer, so it must stay alive until they are copied
    // into QStrings below.
    std::vector<char> buffer(static_cast<size_t>(size));
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return qEnvironmentVariable("USER");
    // The full name is the part of this field before the first comma: "Ada Example,Room 4" gives
    // "Ada Example". If nothing is left after trimming, the login name is used.
    const QString name = QString::fromLocal8Bit(found->pw_gecos ? found->pw_gecos : "").section(u',', 0, 0).trimmed();
    return name.isEmpty() ? QString::fromLocal8Bit(found->pw_name) : name;
}

QString utcOffset(const QTimeZone &zone, const QDateTime &at)
{
    const int offset = zone.offsetFromUtc(at);
    // Splitting the magnitude keeps the sign out of the remainder: -12600 seconds gives 3 hours
    // and 1800 / 60 = 30 minutes, written "-03:30". Zero is written "+00:00", and odd seconds are
    // dropped.
    const int magnitude = std::abs(offset);
    return QStringLiteral("%1%2:%3")
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(magnitude / 3600, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 3600 / 60, 2, 10, QLatin1Char('0'));
}

QString utcOffset()
{
    return utcOffset(QTimeZone::systemTimeZone(), Clock::shared().now());
}

std::chrono::milliseconds retryAfterWait(const std::optional<QByteArray> &header)
{
    if (!header || header->isEmpty() || header->contains('\0'))
        return kDefaultRetryAfter;
    const QByteArray &text = *header;
    // strtod would skip white space before the number; nothing may come before it.
    if (std::strchr(" \t\n\v\f\r", text.front()))
        return kDefaultRetryAfter;
    // The decimal separator must be a point whatever locale the program runs in. Created once, on
    // first use, and kept for the life of the process.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char *end = nullptr;
    const double seconds = strtod_l(text.constData(), &end, cLocale);
    // The number must fill the whole header: "5s" and a date both give the default wait.
    if (end != text.constData() + text.size() || std::isnan(seconds))
        return kDefaultRetryAfter;
    // Must come before the rounding: "inf" or a huge number ends here and never reaches llround.
    // Zero and negative numbers end in the next test, as one second.
    if (seconds > 20)
        return kLongestRetryAfter;
    if (seconds <= 1)
        return kShortestRetryAfter;
    // Fractions survive as milliseconds: "2.5" gives 2500, and "20" still passes through here as
    // 20000.
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

} // namespace AgentAPI
} // namespace tarnbolt
