#pragma once

// The agent service's HTTP side: its routes, the device checks and the
// per-device rate limit, over the shared HTTP server (server/http/Http.h).
//
//   POST /v1/register  {"deviceHash","deviceSecret"} -> {"token","isNew"}
//   POST /v1/active    -> {"ok":true}
//   POST /v1/reports   {"reports":[...]} (at most 20) -> {"ok":true}
//   POST /v1/generate  {"instruction","screenContext"?} -> {"content"}
//   POST /v1/agent     start, send or reply (AgentEngine.h): the whole answer,
//                      or with "Accept: text/event-stream" the events
//                      text {"delta"}, done (the answer), error {"error","status"?},
//                      and ": keep-alive" comments every 15 s.
//
// Errors are {"error":{"message","details"?}} (details: what the model server
// itself said). 401: no or unknown token (the client registers again). 403:
// a device still waiting for the owner's approval; the message holds the
// command that approves it (see approvalMessage()).
// 404: an expired session (on /v1/agent nothing else is a 404). 429 with
// Retry-After: too many requests from the device. 413: a body past the cap.
//
// The token, the approval and the route are checked from a request's head,
// before any of its body is read, and so is an address's rate of
// registrations (past it: 429, and the connection closes); a registration's
// body is at most 4 KiB.
// One log line per answer: time, the client's address, device (the first 12
// characters of its key), method, path, status and duration; a run of
// failures alike on one connection makes one line and one with its count
// (http::RequestLog). One address gets at most kLogLinesPerAddress lines a
// minute; past them its answers are counted, and one line gives the count
// once the minute is over.
//
// Registration: the device hash and the program's own random secret (64
// lower-case hexadecimal digits each) together make the device's key
// (deviceKey); the storage knows devices by that key. A device reaching a
// service that listens on loopback, from loopback, is approved at once; any
// other new device waits for `tarnbolt-server devices approve <key prefix>`.
// A known device registering again keeps its approval. The same hash with
// another secret is another device: it never gets or revokes the first one's
// token, sessions or Telegram link.
//
// Routes are added by path, so another part of the service (such as a relay)
// can add its own with addRoute().

#include "server/http/Http.h"
#include "server/service/AgentEngine.h"
#include "server/service/Config.h"
#include "server/service/ModelClient.h"
#include "server/service/Storage.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <variant>
#include <vector>

namespace tarnbolt::server {

class TelegramRelay;

class Service : public QObject {
    Q_OBJECT
public:
    // A route's handler, given the request, the calling device (empty on
    // /v1/register) and its responder.
    using Route = std::function<void(const http::Request &, const Device &, std::shared_ptr<http::Responder>)>;

    Service(Config config, std::unique_ptr<Storage> storage, QObject *parent = nullptr);
    ~Service() override;

    // Listens at the configured address and port (0: one of the system's choosing).
    bool listen(QString *error);
    quint16 port() const;

    // Shutting down: the Telegram relay lets its lease go, no new
    // connection is accepted, and `done` runs once every answer being
    // worked on is out, or after kDrainTime.
    void shutDown(std::function<void()> done);
    static constexpr std::chrono::seconds kDrainTime{10};

    // `authenticated` routes check the token, the approval and the rate limit first.
    void addRoute(const QString &path, bool authenticated, Route route);

    Storage &storage() { return *m_storage; }
    AgentEngine &engine() { return *m_engine; }
    // The Telegram relay; none when the config names no bot.
    TelegramRelay *telegram() { return m_telegram; }
    const Config &config() const { return m_config; }

    // For tests: the clock the sessions and the rate limit use.
    void setClock(AgentEngine::Clock clock);
    // How often a slow answer gets a keep-alive (a comment in a stream,
    // white space before a whole answer).
    std::chrono::milliseconds keepAliveInterval = std::chrono::seconds(15);
    // After this long without an answer going out, memory the heap keeps
    // free is given back to the system.
    static constexpr std::chrono::seconds kQuietTime{2};

    static void sendError(http::Responder &responder, int status, const QString &message,
                          std::optional<int> retryAfter = {}, const QString &details = {});
    static void sendJson(http::Responder &responder, const Json &body);
    static void sendOutcome(http::Responder &responder, const Outcome &outcome);

    // The key the storage knows a device by: hex SHA-256 of "<hash>:<secret>".
    static QString deviceKey(const QString &deviceHash, const QString &deviceSecret);
    // The 403 text of a device waiting for approval: the exact command for a
    // client on loopback, one with "--config <your config>" for others.
    QString approvalMessage(const QString &deviceKey, const QHostAddress &peer) const;
    // A device that waits for approval this long is forgotten; one address
    // has at most this many waiting.
    static constexpr int kWaitingSeconds = 24 * 3600;
    static constexpr int kMostWaitingPerAddress = 10;
    // Log lines of one address a minute: as many as one device at the
    // default rate makes.
    static constexpr int kLogLinesPerAddress = 120;

private:
    void handle(const http::Request &request, std::shared_ptr<http::Responder> responder);
    http::HeadVerdict checkHead(http::Request &head);
    // The approved device a request's token names, or the refusal (401, 403);
    // `who`, when given, gets the device's name for the log once it is known.
    std::variant<Device, http::Refusal> authenticate(const http::Request &request, QString *who = nullptr);
    void registerDevice(const http::Request &request, http::Responder &responder);
    void agent(const http::Request &request, const Device &device, std::shared_ptr<http::Responder> responder);
    // Seconds to wait when the device went past its rate; 0 when it may go on.
    int rateLimited(const QString &deviceHash);
    QDateTime now() const;

    struct RouteEntry {
        bool authenticated;
        Route route;
    };

    Config m_config;
    std::unique_ptr<Storage> m_storage;
    ModelClient *m_model;
    AgentEngine *m_engine;
    http::Server *m_server;
    TelegramRelay *m_telegram = nullptr;
    QTimer *m_quiet = nullptr;
    AgentEngine::Clock m_clock;
    std::map<QString, RouteEntry> m_routes;
    // Per device (and per address registering), the last minute's requests
    // counted per second, in one flat list sorted by the key's digest: a
    // busy spell of many devices leaves no small allocations behind, which
    // would each keep a page of the heap resident. Keys quiet for a minute
    // are forgotten now and then.
    struct RateWindow {
        std::array<char, 16> key{}; // the first bytes of the key's SHA-256
        qint64 newest = 0;          // the newest second counted
        std::array<quint32, 60> perSecond{}; // by second modulo 60
    };
    std::vector<RateWindow> m_recent;
    void forgetQuietRateKeys();
    // Notes a new waiting device of `peer`; false when it has as many as it may.
    bool roomToWait(const QHostAddress &peer, const QString &key);
    // Per address, the devices it registered that wait for approval.
    std::map<QString, std::deque<std::pair<QString, QDateTime>>> m_waiting;
    // Per address, its log lines in the current minute and its answers past them.
    struct LogShare {
        qint64 minute = -1; // minutes since the epoch
        int lines = 0;
        qint64 unlogged = 0;
    };
    std::map<QString, LogShare> m_logShares; // by address
    QTimer *m_logMinute = nullptr;
    static constexpr std::chrono::seconds kLogMinute{60};
    // Whether a line for `answers` answers of `peer` may be logged now (or
    // they are counted).
    bool roomToLog(const QHostAddress &peer, int answers);
    void tellUnlogged(const QString &peer, const LogShare &share);
    // Tells the counts of the minutes that are over (all: every one) and forgets them.
    void tellUnlogged(bool all);
};

} // namespace tarnbolt::server
