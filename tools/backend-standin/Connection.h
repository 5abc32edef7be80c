#pragma once

// The HTTP side of the stand-in: the listening socket and one object per
// accepted connection, which reads requests with the shared HTTP reader
// (server/http/Http.h) and plays each answer out as the scenario says.
// Both live on the thread that serves; neither is used from another thread.

#include "server/http/Http.h"
#include "tools/backend-standin/ServerState.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

namespace tarnbolt::standin::detail {

// One thing the connection does while it answers: wait, then write, then
// maybe close.
struct WireAction {
    std::chrono::milliseconds wait{0};
    QByteArray bytes;
    bool close = false;
};

// How `reply` goes out on the wire; `keepAlive` is what the request allows.
std::vector<WireAction> planAnswer(const Reply &reply, bool keepAlive);

class Connection : public QObject {
public:
    Connection(QTcpSocket *socket, std::shared_ptr<ServerState> state, QObject *parent);

    // Lets a held answer go out.
    void release();

private:
    void readRequests();
    void answer(RecordedRequest request, bool keepAlive);
    void waitForLater(Reply reply, bool keepAlive, std::chrono::steady_clock::time_point until);
    void play(const Reply &reply, bool keepAlive);
    void runPlan();
    void pumpEndless();
    void fail(int status, const QByteArray &message);
    void noteWhetherBusy();

    QTcpSocket *m_socket;
    std::shared_ptr<ServerState> m_state;
    http::RequestReader m_reader;
    std::deque<WireAction> m_plan;
    std::chrono::milliseconds m_delay{0};
    QByteArray m_endlessRound; // an endless stream's round as one chunk; empty: none
    std::chrono::milliseconds m_endlessDelay{0};
    bool m_answering = false;
    bool m_held = false;
    bool m_closing = false;
};

class Listener : public QTcpServer {
public:
    explicit Listener(std::shared_ptr<ServerState> state);

    void releaseHeld();

private:
    std::shared_ptr<ServerState> m_state;
    std::vector<QPointer<Connection>> m_connections;
};

} // namespace tarnbolt::standin::detail
