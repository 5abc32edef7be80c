#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace tarnbolt::test {

// Runs the event loop until `condition` holds or `timeout` passes; answers
// whether it held. For waiting on real I/O (sockets, processes, windows).
bool waitUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs a coroutine to its end on the event loop and hands back its result.
template <typename T>
T run(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

inline void run(QCoro::Task<> &&task)
{
    QCoro::waitFor(std::move(task));
}

// The folder the test main made for this run's data and settings
// (TARNBOLT_DATA_DIR and TARNBOLT_CONFIG_DIR point into it).
QString scratchDir();

} // namespace tarnbolt::test
