#pragma once

// The agent service's HTTP side: its routes, the device checks and the
// per-device rate limit, over the shared HTTP server (server/http/Http.h).
//
//   POST /v1/register  {"deviceHash"} -> {"token","isNew"}
//   POST /v1/active    -> {"ok":true}
//   POST /v1/reports   {"reports":[...]} (at most 20) -> {"ok":true}
//   POST /v1/generate  {"instruction","screenContext"?} -> {"content"}
//   POST /v1/agent     start, send or reply (AgentEngine.h): the whole answer,
//                      or with "Accept: text/event-stream" the events
//                      text {"delta"}, done (the answer), error {"error","status"?},
//                      and ": keep-alive" comments every 15 s.
//
// Errors are {"error":{"message"}}. 401: no or unknown token (the client
// registers again). 403: a device still waiting for the owner's approval.
// 404: an expired session (on /v1/agent nothing else is a 404). 429 with
// Retry-After: too many requests from the device. 413: a body past the cap.
//
// Registration: a device reaching a service that listens on loopback, from
// loopback, is approved at once; any other new device (or a device that
// registers again from another address) waits for
// `tarnbolt-server devices approve <hash>`.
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

#include <deque>
#include <functional>
#include <map>
#include <memory>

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

    static void sendError(http::Responder &responder, int status, const QString &message,
                          std::optional<int> retryAfter = {});
    static void sendJson(http::Responder &responder, const Json &body);

private:
    void handle(const http::Request &request, std::shared_ptr<http::Responder> responder);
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
    AgentEngine::Clock m_clock;
    std::map<QString, RouteEntry> m_routes;
    // Per device (and per address registering), the last minute's requests;
    // keys quiet for a minute are forgotten now and then.
    std::map<QString, std::deque<QDateTime>> m_recent;
    void forgetQuietRateKeys();
};

} // namespace tarnbolt::server
