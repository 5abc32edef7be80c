#pragma once

// One call to the backend's Telegram relay (the endpoints under
// "/v1/telegram"), and how its answer is read:
//   2xx  the JSON object or array of the body (null for an empty body)
//   404  TelegramError::off: the backend has no relay
//   401  TarnboltError::unauthorized (the token wrapper registers again)
//   else TelegramError::failed with the body's "error" text, or
//        "Request failed (<status>).", the status, and the body's
//        "retryAfter" (seconds) when the relay asks the device to wait
// A body past 4 MiB, or a 2xx body that is not JSON (or a bare string or
// number), is TelegramError::badResponse.
// Transport failures (no connection, the time-out) pass through as URLError.

#include "tarnbolt/backend/Agent.h"

#include "util/json/Json.h"
#include "util/time/Cancellation.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <optional>

namespace tarnbolt {

class TelegramError final : public DescribedError {
public:
    enum class Kind {
        failed,      // the backend's own text
        off,         // "Telegram isn’t connected."
        badResponse, // "Tarnbolt sent something unexpected."
    };

    static TelegramError failed(const QString &text, int status = 0, std::optional<int> retryAfter = {})
    {
        TelegramError error(Kind::failed, text);
        error.m_status = status;
        error.m_retryAfter = retryAfter;
        return error;
    }
    static TelegramError off();
    static TelegramError badResponse();

    Kind kind() const noexcept { return m_kind; }
    // The relay's status for `failed` (0 when not known).
    int status() const noexcept { return m_status; }
    // How long the relay asks to wait before the call is made again.
    std::optional<int> retryAfter() const noexcept { return m_retryAfter; }
    // A call that failed this way may go through when made again later:
    // Telegram was busy or down (429, 5xx), the relay could not be reached,
    // or the token changed under it (unauthorized twice).
    static bool isPassing(const std::exception_ptr &failure);
    // A failure's text for the phone and the log.
    static QString describe(const std::exception_ptr &failure);

private:
    TelegramError(Kind kind, const QString &text);
    Kind m_kind;
    int m_status = 0;
    std::optional<int> m_retryAfter;
};

namespace TelegramRelay {

// The relay's time-outs: every call but these two takes `callTimeout`.
inline constexpr std::chrono::seconds callTimeout{20};
inline constexpr std::chrono::seconds pollTimeout{40};
inline constexpr std::chrono::seconds photoTimeout{60};

struct Call {
    QByteArray method = QByteArrayLiteral("GET");
    QString path; // "/v1/telegram..." with its query
    std::optional<QByteArray> body;
    QByteArray contentType = QByteArrayLiteral("application/json");
    std::chrono::milliseconds timeout = callTimeout;
};

// Makes the call with `token`. The answer is read as above.
QCoro::Task<Json> exchange(Call call, QString token, platform::CancellationToken cancel = {});

// Reads an answer's status and body as above (for the exchange and tests).
Json readAnswer(int status, const QByteArray &body);

// Turns for the chat replies: one call at a time, in the order they were
// asked for, so a burst of replies holds one connection to the relay instead
// of one each. Shared by the remote and the calls waiting their turn, so a
// turn given back after the remote has gone still lets the next one go.
// On the main thread only.
class Turns : public std::enable_shared_from_this<Turns> {
public:
    struct Awaiter {
        std::shared_ptr<Turns> turns;
        bool await_ready() const noexcept { return turns->tryTake(); }
        void await_suspend(std::coroutine_handle<> waiting) { turns->m_waiting.push_back(waiting); }
        void await_resume() const noexcept {}
    };
    // Gives the turn back when it ends.
    class Held {
    public:
        explicit Held(std::shared_ptr<Turns> turns)
            : m_turns(std::move(turns))
        {
        }
        ~Held()
        {
            if (m_turns)
                m_turns->giveBack();
        }
        Held(const Held &) = delete;
        Held &operator=(const Held &) = delete;

    private:
        std::shared_ptr<Turns> m_turns;
    };

    // co_await it, then keep a Held for as long as the turn lasts.
    Awaiter next() { return Awaiter{shared_from_this()}; }
    // The calls holding or waiting for a turn.
    int pending() const { return int(m_waiting.size()) + (m_taken ? 1 : 0); }

private:
    bool tryTake() noexcept;
    void giveBack();

    bool m_taken = false;
    std::deque<std::coroutine_handle<>> m_waiting;
};

} // namespace TelegramRelay

} // namespace tarnbolt
