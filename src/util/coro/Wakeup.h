#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <utility>

namespace tarnbolt {

// Wakes one coroutine that waits for "something arrived, or the time ran
// out", however often it is poked: a socket's handler appends what came and
// calls poke(); the coroutine looks at what it holds and, when it needs more,
// `co_await wakeup.next(left)`.
//
//     Wakeup wakeup;
//     connect(&socket, &QWebSocket::textMessageReceived, &socket,
//             [&](const QString &m) { messages.append(m); wakeup.poke(); });
//     while (messages.isEmpty() && left > 0ms)
//         co_await wakeup.next(left);
//
// It resumes the coroutine from the event loop, never from inside the
// handler that poked it (so the coroutine may close or destroy the object
// whose signal is still being sent), and at most once a wait. Everything it
// has posted goes with it: a Wakeup that lives in the coroutine's frame and
// is destroyed with it leaves no call behind. (Awaiting the signal itself
// with QCoro does not hold this: each emission posts a call into the
// awaiter, and a second message that arrived before the first call ran
// reached an awaiter already gone.)
class Wakeup : public QObject
{
public:
    Wakeup()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { resumeWaiting(); });
    }
    Wakeup(const Wakeup &) = delete;
    Wakeup &operator=(const Wakeup &) = delete;

    // Something arrived: the waiting coroutine resumes soon; a coroutine
    // that waits later does not wait at all.
    void poke()
    {
        m_poked = true;
        if (!m_waiting || m_posted)
            return;
        m_posted = true;
        QMetaObject::invokeMethod(this, [this] {
            m_posted = false;
            resumeWaiting();
        }, Qt::QueuedConnection);
    }

    struct Awaiter
    {
        Wakeup &wakeup;
        std::chrono::milliseconds left;
        bool await_ready() const noexcept { return wakeup.m_poked || left.count() <= 0; }
        void await_suspend(std::coroutine_handle<> waiting)
        {
            wakeup.m_waiting = waiting;
            wakeup.m_timer.start(left);
        }
        // True when something arrived, false when the time ran out.
        bool await_resume() noexcept
        {
            wakeup.m_timer.stop();
            return std::exchange(wakeup.m_poked, false);
        }
    };

    // Waits until poked (at once when poked since the last wait) or `left` has passed.
    Awaiter next(std::chrono::milliseconds left) { return Awaiter{*this, left}; }

private:
    void resumeWaiting()
    {
        if (std::coroutine_handle<> waiting = std::exchange(m_waiting, {}))
            waiting.resume();
    }

    QTimer m_timer;
    std::coroutine_handle<> m_waiting;
    bool m_poked = false;
    bool m_posted = false;
};

} // namespace tarnbolt
