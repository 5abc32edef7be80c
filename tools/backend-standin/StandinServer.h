#pragma once

// The local stand-in of the backend service: an HTTP/1.1 server on
// 127.0.0.1 that answers the program's backend calls from a scenario
// (Scenario.h) and records every request it receives.
//
//   StandinServer server;
//   server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(answer)));
//   ASSERT_TRUE(server.listenInBackground());
//   ... point the client at server.baseUrl() ...
//   ASSERT_TRUE(server.waitForRequests(1));
//   EXPECT_EQ(server.requests()[0].agentKind(), "start");
//
// When neither a step nor a built-in answer fits a request, the stand-in
// answers 500 with {"error": {"message": "No scripted answer for POST /path."}},
// writes a log line and lists the request in unmatchedRequests().
//
// Built-in answers, used when no step matches (unless Scenario::builtIns is off):
//   POST /v1/register  200 {"token": <a fresh token>, "isNew": <first time this deviceHash registered>}
//   POST /v1/active    200 {"ok": true}
//   POST /v1/reports   200 {"ok": true}
// Every token answered on /v1/register, built-in or scripted, becomes valid for
// the token check (Scenario::checkToken).
//
// Threads: listen() serves from the calling thread's event loop;
// listenInBackground() serves from a thread of the server's own, so that a
// test whose client blocks its thread still gets answers. Every other method
// may be called from any thread. Destroy the server on the thread that made it.

#include "tools/backend-standin/FakeTelegram.h"
#include "tools/backend-standin/RecordedRequest.h"
#include "tools/backend-standin/Scenario.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class QThread;

namespace tarnbolt::standin {

namespace detail {
class ServerState;
class Listener;
} // namespace detail

class StandinServer {
public:
    explicit StandinServer(Scenario scenario = {});
    ~StandinServer();
    StandinServer(const StandinServer &) = delete;
    StandinServer &operator=(const StandinServer &) = delete;

    // Starts listening on 127.0.0.1 at `port` (0: a port of the system's choosing).
    // Answers false, with errorString() set, when the port cannot be had.
    bool listen(quint16 port = 0);
    bool listenInBackground(quint16 port = 0);
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:PORT"
    QString errorString() const;

    // Writes a line per request to standard error ("tarnbolt-backend-standin: POST ...").
    void setLogRequests(bool on);

    // The script.
    void setScenario(Scenario scenario);
    void addStep(Step step);
    void setCheckToken(bool on);
    // The names of the steps with uses left, repeating steps excepted (unnamed
    // steps as "step N", counted from 1), in order.
    QStringList unusedSteps() const;

    // Tokens.
    QStringList issuedTokens() const;
    // Forgets every token handed out so far: the next call with one gets a 401.
    void revokeTokens();

    // What arrived.
    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> unmatchedRequests() const;
    int requestCount() const;
    // The bytes of endless streams (Reply::endlessly) written so far.
    qint64 endlessBytes() const;
    // Runs the calling thread's events until `count` requests have arrived in
    // all; false when `timeout` passed first.
    bool waitForRequests(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // Runs the calling thread's events until the server has been idle for
    // `quiet`: no connection reading or answering a request, nothing arriving.
    // A test that proves a request was NOT made counts the requests after
    // this. False when `timeout` passed first.
    bool waitUntilIdle(std::chrono::milliseconds quiet = std::chrono::milliseconds(100),
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // The most connections that were open at once (since the last reset,
    // which starts from those open now).
    int mostOpenConnections() const;
    void resetMostOpenConnections();

    // Lets every answer that is waiting with Reply::held() go out.
    void releaseHeld();

    // The Telegram relay and its fake bot (off unless the scenario or the
    // test turns it on).
    FakeTelegram &telegram();

private:
    bool start(quint16 port, bool background);
    void stop();

    std::shared_ptr<detail::ServerState> m_state;
    detail::Listener *m_listener = nullptr;
    std::unique_ptr<QThread> m_thread;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace tarnbolt::standin
