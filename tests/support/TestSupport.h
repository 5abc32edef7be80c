#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace tarnbolt::test {

// Runs the event loop until `condition` holds or `timeout` passes; answers
// whether it held. For waiting on real I/O (sockets, processes, windows).
bool waitUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs a coroutine to its end on the event loop and hands back its result;
// an exception it throws is thrown again here. Gives up (throwing) after
// `timeout`, so a hung coroutine fails its test instead of the whole run.
template <typename T>
T run(QCoro::Task<T> &&task, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto body = [](QCoro::Task<T> inner, std::optional<T> &out, std::exception_ptr &failure,
                   bool &finished) -> QCoro::Task<> {
        try {
            T value = co_await std::move(inner);
            out.emplace(std::move(value));
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    };
    auto running = body(std::move(task), result, error, done);
    if (!waitUntil([&] { return done; }, timeout))
        throw std::runtime_error("the coroutine did not finish in time");
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void run(QCoro::Task<> &&task, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    std::exception_ptr error;
    bool done = false;
    auto body = [](QCoro::Task<> inner, std::exception_ptr &failure, bool &finished) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    };
    auto running = body(std::move(task), error, done);
    if (!waitUntil([&] { return done; }, timeout))
        throw std::runtime_error("the coroutine did not finish in time");
    if (error)
        std::rethrow_exception(error);
}

// The folder the test main made for this run's data and settings
// (TARNBOLT_DATA_DIR and TARNBOLT_CONFIG_DIR point into it).
QString scratchDir();

} // namespace tarnbolt::test
