#pragma once

#include "util/coro/KeptTask.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarnbolt::test {

// Runs the event loop until `condition` holds or `timeout` passes; answers
// whether it held. For waiting on real I/O (sockets, processes, windows).
bool waitUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs a coroutine to its end on the event loop and hands back its result;
// an exception it throws is thrown again here. Gives up (throwing) after
// `timeout`, so a hung coroutine fails its test instead of the whole run. The
// coroutine's outcome lives on the heap, so one that ends after the test gave
// up on it writes into live memory, not into a finished test's stack.
template <typename T>
T run(QCoro::Task<T> &&task, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    struct Outcome {
        std::optional<T> result;
        std::exception_ptr error;
        bool done = false;
    };
    auto outcome = std::make_shared<Outcome>();
    auto body = [](QCoro::Task<T> inner, std::shared_ptr<Outcome> out) -> QCoro::Task<> {
        try {
            T value = co_await kept(inner);
            out->result.emplace(std::move(value));
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    };
    auto running = body(std::move(task), outcome);
    if (!waitUntil([&] { return outcome->done; }, timeout))
        throw std::runtime_error("the coroutine did not finish in time");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return std::move(*outcome->result);
}

inline void run(QCoro::Task<> &&task, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    struct Outcome {
        std::exception_ptr error;
        bool done = false;
    };
    auto outcome = std::make_shared<Outcome>();
    auto body = [](QCoro::Task<> inner, std::shared_ptr<Outcome> out) -> QCoro::Task<> {
        try {
            co_await kept(inner);
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    };
    auto running = body(std::move(task), outcome);
    if (!waitUntil([&] { return outcome->done; }, timeout))
        throw std::runtime_error("the coroutine did not finish in time");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
}

// The folder the test main made for this run's data and settings
// (TARNBOLT_DATA_DIR and TARNBOLT_CONFIG_DIR point into it).
QString scratchDir();

// Sets an environment variable for as long as it lives; restores it after.
class EnvironmentOverride {
public:
    EnvironmentOverride(const char *name, const QByteArray &value)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    EnvironmentOverride(const EnvironmentOverride &) = delete;
    EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;

private:
    const char *m_name;
    QByteArray m_old;
    bool m_had;
};

// Makes `folder` the program's working directory for as long as it lives.
class WorkingDirectoryOverride {
public:
    explicit WorkingDirectoryOverride(const QString &folder)
        : m_old(QDir::currentPath())
    {
        QDir::setCurrent(folder);
    }
    ~WorkingDirectoryOverride() { QDir::setCurrent(m_old); }
    WorkingDirectoryOverride(const WorkingDirectoryOverride &) = delete;
    WorkingDirectoryOverride &operator=(const WorkingDirectoryOverride &) = delete;

private:
    QString m_old;
};

} // namespace tarnbolt::test
