#pragma once

#include <QObject>

#include <memory>
#include <thread>

class QSocketNotifier;

namespace tarnbolt::platform {

// Turns SIGTERM and SIGINT (the session ending, a service manager stopping
// the program, Ctrl+C in a terminal) into an ordinary quit: the signal only
// writes a byte into a pipe, and the main loop, on reading it, ends the
// application with exit code 0, so that everything that runs as the program
// quits (the pending notes save, for one) still runs. A second signal of the
// same kind while that quit is under way ends the process at once. One per
// process; the previous handlers return when it is destroyed.
//
// The signal is obeyed within a second whatever the main loop is doing: a
// watch on a thread of its own ends the process (exit code 0) when it is
// still there kQuitDeadlineMs after the signal, because the main loop was
// busy or the quit took too long. Data files are written whole and replaced
// atomically, so ending then loses at most the edits not yet saved.
//
// The watch normally ends with this object. After a quit on a signal the
// program calls `watchToTheEnd()`: the watch then outlives this object and
// keeps its deadline through whatever runs after it (the application's
// destructor waits for every task of the global thread pool, static
// destructors), until the process is gone.
class QuitOnSignals final : public QObject {
    Q_OBJECT
public:
    static constexpr int kQuitDeadlineMs = 800;

    explicit QuitOnSignals(QObject *parent = nullptr);
    ~QuitOnSignals() override;

    // Whether a quit signal has arrived.
    bool received() const;
    // After a quit on a signal: the deadline holds until the process ends,
    // also after this object is gone. Does nothing without a signal.
    void watchToTheEnd();

Q_SIGNALS:
    // Emitted on the main loop before the quit, with the signal's number.
    void received(int signal);

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> m_notifier;
    std::thread m_watch;
    bool m_watchToTheEnd = false;
};

} // namespace tarnbolt::platform
