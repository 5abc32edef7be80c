#pragma once

// The stand-in's state shared by its connections and its owner: the
// scenario, the tokens handed out and the requests received. Every method
// takes the one lock, so connections on the server's thread and a test on
// its own thread can use it at the same time.

#include "tools/backend-standin/FakeTelegram.h"
#include "tools/backend-standin/RecordedRequest.h"
#include "tools/backend-standin/Scenario.h"

#include <QMutex>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>

namespace tarnbolt::standin::detail {

// Writes "tarnbolt-backend-standin: <line>" to standard error.
void log(const QString &line);

class ServerState {
public:
    ServerState();

    // Records the request and chooses its answer (see StandinServer.h for the rules).
    Reply answer(RecordedRequest request);

    void setScenario(Scenario scenario);
    void addStep(Step step);
    void setCheckToken(bool on);
    void setLogRequests(bool on);
    QStringList unusedSteps() const;

    QStringList issuedTokens() const;
    void revokeTokens();

    QList<RecordedRequest> requests() const;
    int requestCount() const;

    FakeTelegram &telegram() { return *m_telegram; }

    // The bytes of endless streams written so far, on every connection.
    void noteEndlessBytes(qint64 bytes) { m_endlessBytes += bytes > 0 ? bytes : 0; }
    qint64 endlessBytes() const { return m_endlessBytes; }

    // What the connections are doing: `connection` is reading or answering a
    // request (busy), or has finished (not busy); every call counts as
    // activity, and so does a connection accepted or closed.
    void noteActivity(const void *connection, bool busy);
    // Whether no connection is busy and nothing happened for `quiet`.
    bool idleFor(std::chrono::milliseconds quiet) const;
    // A connection was accepted (open) or closed; counts the most open at once.
    void noteOpen(const void *connection, bool open);
    int mostOpenConnections() const;
    void resetMostOpenConnections();

private:
    bool tokenAccepted(const RecordedRequest &request, const Step *step) const;
    std::optional<Reply> builtInAnswer(const RecordedRequest &request);
    void noteIssuedToken(const Reply &reply);
    static QString stepName(const Step &step, std::size_t index);

    mutable QMutex m_mutex;
    std::shared_ptr<FakeTelegram> m_telegram = std::make_shared<FakeTelegram>();
    Scenario m_scenario;
    QList<RecordedRequest> m_requests;
    QSet<QString> m_validTokens;
    QStringList m_issuedTokens;
    QSet<QString> m_registeredDevices;
    QString m_tokenPrefix; // differs per server, so a restarted stand-in refuses old tokens
    int m_tokensMade = 0;
    bool m_logRequests = false;
    QSet<const void *> m_busyConnections;
    QSet<const void *> m_openConnections;
    int m_mostOpen = 0;
    std::chrono::steady_clock::time_point m_lastActivity = std::chrono::steady_clock::now();
    std::atomic<qint64> m_endlessBytes{0};
};

} // namespace tarnbolt::standin::detail
