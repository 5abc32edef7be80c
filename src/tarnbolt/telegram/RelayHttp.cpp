#include "tarnbolt/telegram/RelayHttp.h"

#include "tarnbolt/backend/HttpExchange.h"
#include "tarnbolt/backend/URLError.h"
#include "util/coro/KeptTask.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace tarnbolt {

TelegramError::TelegramError(Kind kind, const QString &text)
    : DescribedError(text)
    , m_kind(kind)
{
}

TelegramError TelegramError::off()
{
    return TelegramError(Kind::off, QStringLiteral("Telegram isn’t connected."));
}

bool TelegramError::isPassing(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TelegramError &error) {
        return error.kind() == Kind::failed && (error.status() == 429 || error.status() >= 500);
    } catch (const URLError &error) {
        return error.code() != URLError::Code::cancelled;
    } catch (const TarnboltError &error) {
        // Refused twice for its token: another call registered meanwhile (the
        // start-up's calls each register, each replacing the token before).
        return error.kind() == TarnboltError::Kind::unauthorized;
    } catch (...) {
    }
    return false;
}

QString TelegramError::describe(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DescribedError &error) {
        return error.description();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return QStringLiteral("Something went wrong.");
}

TelegramError TelegramError::badResponse()
{
    return TelegramError(Kind::badResponse, QStringLiteral("Tarnbolt sent something unexpected."));
}

namespace TelegramRelay {

// A relay answer is small: a page of updates or one bot call's result.
constexpr qint64 kMaximumAnswerBytes = 4 * 1024 * 1024;

Json readAnswer(int status, const QByteArray &body)
{
    if (status >= 200 && status <= 299) {
        if (body.isEmpty())
            return Json(nullptr);
        std::optional<Json> parsed = json::parse(body);
        if (!parsed || !(parsed->is_object() || parsed->is_array()))
            throw TelegramError::badResponse();
        return std::move(*parsed);
    }
    if (status == 404)
        throw TelegramError::off();
    if (status == 401)
        throw TarnboltError::unauthorized();
    QString text = QStringLiteral("Request failed (%1).").arg(status);
    std::optional<int> retryAfter;
    if (const std::optional<Json> parsed = json::parse(body); parsed && parsed->is_object()) {
        if (const std::optional<QString> said = json::string(*parsed, "error"))
            text = *said;
        if (const auto wait = parsed->find("retryAfter"); wait != parsed->end() && wait->is_number_integer())
            retryAfter = int(std::clamp<qint64>(wait->get<qint64>(), 0, 24 * 3600));
    }
    throw TelegramError::failed(text, status, retryAfter);
}

QCoro::Task<Json> exchange(Call call, QString token, platform::CancellationToken cancel)
{
    HttpExchange::Request request;
    request.url = HttpExchange::backendUrl(call.path);
    request.method = call.method;
    request.token = std::move(token);
    request.json = std::move(call.body);
    request.contentType = call.contentType;
    request.deadline = call.timeout;
    QCoro::Task<HttpExchange::WholeAnswer> fetching =
        HttpExchange::fetch(std::move(request), std::move(cancel), kMaximumAnswerBytes);
    const HttpExchange::WholeAnswer answer = co_await kept(fetching);
    // A body past the cap is no answer: read as empty, a poll would ask for
    // the same updates again at once, for ever.
    if (answer.cut)
        throw TelegramError::badResponse();
    co_return readAnswer(answer.status, answer.body);
}

bool Turns::tryTake() noexcept
{
    if (m_taken)
        return false;
    m_taken = true;
    return true;
}

void Turns::giveBack()
{
    if (m_waiting.empty()) {
        m_taken = false;
        return;
    }
    // The turn passes straight to the first in line, from the event loop
    // (never inside the call that just ended).
    const std::coroutine_handle<> next = m_waiting.front();
    m_waiting.pop_front();
    QTimer::singleShot(0, QCoreApplication::instance(), [next] { next.resume(); });
}

} // namespace TelegramRelay

} // namespace tarnbolt
