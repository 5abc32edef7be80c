#include "server/service/Service.h"

#include "server/service/TelegramRelay.h"

#include <QRandomGenerator>
#include <QTimer>

namespace tarnbolt::server {

namespace {

constexpr int kMostReportsPerCall = 20;
constexpr qsizetype kLongestDeviceHash = 256;

QString newToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray sseEvent(const char *name, const Json &payload)
{
    return QByteArray("event: ") + name + "\ndata: " + json::dump(payload) + "\n\n";
}

} // namespace

Service::Service(Config config, std::unique_ptr<Storage> storage, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_storage(std::move(storage)),
      m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    m_model = new ModelClient(this);
    m_engine = new AgentEngine(m_config, *m_storage, *m_model, [this] { return now(); }, this);
    m_server = new http::Server(
        [this](const http::Request &request, std::shared_ptr<http::Responder> responder) {
            handle(request, std::move(responder));
        },
        m_config.maxBodyBytes, this);

    // Expired sessions are never read; this removes their rows now and then.
    auto *sweep = new QTimer(this);
    connect(sweep, &QTimer::timeout, this, [this] {
        forgetQuietRateKeys();
        try {
            m_storage->removeExpiredSessions(now());
        } catch (const std::exception &e) {
            qWarning("tarnbolt-server: could not remove expired sessions: %s", e.what());
        }
    });
    sweep->start(std::chrono::minutes(10));

    addRoute(QStringLiteral("/v1/active"), true, [this](const http::Request &, const Device &device, auto responder) {
        m_storage->noteActive(device.deviceHash, now());
        sendJson(*responder, Json{{"ok", true}});
    });
    // What a device's "Test connection" shows: the model the agent uses
    // (null: none is configured).
    addRoute(QStringLiteral("/v1/status"), true, [this](const http::Request &, const Device &, auto responder) {
        const Json model = m_config.hasModel() ? json::from(m_config.endpoint(QStringLiteral("auto")).model) : Json();
        sendJson(*responder, Json{{"model", model}});
    });
    addRoute(QStringLiteral("/v1/reports"), true,
             [this](const http::Request &request, const Device &device, auto responder) {
                 const std::optional<Json> body = json::parse(request.body);
                 if (!body || !body->is_object() || !body->contains("reports") || !(*body)["reports"].is_array())
                     return sendError(*responder, 400, QStringLiteral("The body needs a list of reports."));
                 const Json &list = (*body)["reports"];
                 if (list.size() > size_t(kMostReportsPerCall))
                     return sendError(*responder, 400, QStringLiteral("At most 20 reports a call."));
                 QList<Json> reports;
                 for (const Json &report : list) {
                     if (!report.is_object())
                         return sendError(*responder, 400, QStringLiteral("A report is not an object."));
                     reports.append(report);
                 }
                 m_storage->addReports(device.deviceHash, reports, now());
                 sendJson(*responder, Json{{"ok", true}});
             });
    addRoute(QStringLiteral("/v1/generate"), true,
             [this](const http::Request &request, const Device &, std::shared_ptr<http::Responder> responder) {
                 if (!m_config.hasModel())
                     return sendError(*responder, 503, QStringLiteral("No model is configured on the service."));
                 const std::optional<Json> body = json::parse(request.body);
                 m_engine->generate(body.value_or(Json()), [responder](const Outcome &outcome) {
                     if (outcome.status == 200)
                         sendJson(*responder, outcome.body);
                     else
                         sendError(*responder, outcome.status, outcome.error, outcome.retryAfter);
                 });
             });
    addRoute(QStringLiteral("/v1/agent"), true,
             [this](const http::Request &request, const Device &device, std::shared_ptr<http::Responder> responder) {
                 agent(request, device, std::move(responder));
             });
    // Without a bot there are no /v1/telegram routes: every such path is a
    // 404, which the client reads as "the relay is off".
    if (!m_config.telegramToken.isEmpty())
        m_telegram = new TelegramRelay(*this, m_config.telegramToken, m_config.telegramApiUrl,
                                       m_config.telegramUsername, this);
}

Service::~Service()
{
    // The relay lets its lease go in the storage, which goes with the members.
    delete m_telegram;
    m_telegram = nullptr;
}

bool Service::listen(QString *error)
{
    if (!m_config.tlsCertificate.isEmpty() || !m_config.tlsKey.isEmpty()) {
        const std::optional<QSslConfiguration> tls =
            http::Server::tlsFromFiles(m_config.tlsCertificate, m_config.tlsKey, error);
        if (!tls)
            return false;
        m_server->setTls(*tls);
    }
    if (!m_server->listen(m_config.listen, m_config.port)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    return true;
}

quint16 Service::port() const
{
    return m_server->serverPort();
}

void Service::addRoute(const QString &path, bool authenticated, Route route)
{
    m_routes[path] = RouteEntry{authenticated, std::move(route)};
}

void Service::setClock(AgentEngine::Clock clock)
{
    m_clock = std::move(clock);
}

QDateTime Service::now() const
{
    return m_clock();
}

void Service::sendJson(http::Responder &responder, const Json &body)
{
    responder.send(200, json::dump(body));
}

void Service::sendError(http::Responder &responder, int status, const QString &message, std::optional<int> retryAfter)
{
    http::Headers headers;
    if (retryAfter)
        headers.append({"Retry-After", QByteArray::number(*retryAfter)});
    responder.send(status, json::dump(Json{{"error", Json{{"message", json::from(message)}}}}), "application/json",
                   headers);
}

void Service::handle(const http::Request &request, std::shared_ptr<http::Responder> responder)
{
    try {
        if (request.path == u"/v1/register") {
            if (request.method != "POST")
                return sendError(*responder, 405, QStringLiteral("Use POST."));
            return registerDevice(request, *responder);
        }
        const auto route = m_routes.find(request.path);
        if (route == m_routes.end())
            return sendError(*responder, 404, QStringLiteral("There is nothing at %1.").arg(request.path));
        Device device;
        if (route->second.authenticated) {
            const QString token = request.bearerToken();
            std::optional<Device> found =
                token.isEmpty() ? std::nullopt : m_storage->deviceByToken(hashToken(token));
            if (!found)
                return sendError(*responder, 401, QStringLiteral("Unknown device: register again."));
            if (!found->approved)
                return sendError(*responder, 403,
                                 QStringLiteral("This device waits for the owner's approval: on the server, run "
                                                "tarnbolt-server devices approve %1")
                                     .arg(found->deviceHash.left(12)));
            if (const int wait = rateLimited(found->deviceHash); wait > 0)
                return sendError(*responder, 429, QStringLiteral("Too many requests; try again shortly."), wait);
            device = *found;
        }
        route->second.route(request, device, responder);
    } catch (const std::exception &e) {
        qWarning("tarnbolt-server: %s %s failed: %s", request.method.constData(), qPrintable(request.path), e.what());
        sendError(*responder, 500, QStringLiteral("The service failed to answer."));
    }
}

void Service::registerDevice(const http::Request &request, http::Responder &responder)
{
    const std::optional<Json> body = json::parse(request.body);
    const std::optional<QString> deviceHash =
        body && body->is_object() ? json::string(*body, "deviceHash") : std::nullopt;
    if (!deviceHash || deviceHash->trimmed().isEmpty() || deviceHash->size() > kLongestDeviceHash)
        return sendError(responder, 400, QStringLiteral("The body needs a deviceHash."));
    if (const int wait = rateLimited(QStringLiteral("register:") + request.peer.toString()); wait > 0)
        return sendError(responder, 429, QStringLiteral("Too many requests; try again shortly."), wait);

    const bool loopback = request.peer.isLoopback() && m_config.listen.isLoopback();
    const std::optional<Device> existing = m_storage->deviceByHash(*deviceHash);
    const QString token = newToken();
    Device device;
    device.deviceHash = *deviceHash;
    device.tokenHash = hashToken(token);
    // From elsewhere, a new token (even for a known device) waits for the owner.
    device.approved = loopback;
    device.created = existing ? existing->created : now();
    device.lastActive = now();
    m_storage->saveDevice(device);
    if (!loopback)
        qInfo("tarnbolt-server: device %s waits for approval (tarnbolt-server devices approve %s)",
              qPrintable(deviceHash->left(12)), qPrintable(deviceHash->left(12)));
    sendJson(responder, Json{{"token", json::from(token)}, {"isNew", !existing}});
}

void Service::forgetQuietRateKeys()
{
    const QDateTime at = now();
    std::erase_if(m_recent, [&at](const auto &entry) {
        return entry.second.empty() || entry.second.back().secsTo(at) >= 60;
    });
}

int Service::rateLimited(const QString &key)
{
    std::deque<QDateTime> &recent = m_recent[key];
    const QDateTime at = now();
    while (!recent.empty() && recent.front().secsTo(at) >= 60)
        recent.pop_front();
    if (int(recent.size()) >= m_config.requestsPerMinute)
        return int(std::max<qint64>(1, 60 - recent.front().secsTo(at)));
    recent.push_back(at);
    return 0;
}

void Service::agent(const http::Request &request, const Device &device, std::shared_ptr<http::Responder> responder)
{
    const std::optional<Json> body = json::parse(request.body);
    if (!body)
        return sendError(*responder, 400, QStringLiteral("The body is not JSON."));
    if (!m_config.hasModel())
        return sendError(*responder, 503, QStringLiteral("No model is configured on the service."));
    auto prepared = m_engine->prepare(device.deviceHash, *body);
    if (auto *outcome = std::get_if<Outcome>(&prepared)) {
        if (outcome->status == 200)
            return sendJson(*responder, outcome->body);
        return sendError(*responder, outcome->status, outcome->error, outcome->retryAfter);
    }
    auto turn = std::get<std::shared_ptr<AgentEngine::Prepared>>(prepared);

    // Keeps a slow answer alive: comment lines in a stream; before a whole
    // answer, once nothing was sent for a while, a committed 200 and white
    // space, which a JSON reader skips.
    auto keepAlive = std::make_shared<QTimer>();
    keepAlive->setInterval(keepAliveInterval);

    if (request.acceptsEventStream()) {
        responder->startStream(200, "text/event-stream");
        responder->write(": started\n\n");
        QObject::connect(keepAlive.get(), &QTimer::timeout, [responder] { responder->write(": keep-alive\n\n"); });
        keepAlive->start();
        m_engine->run(
            turn,
            [responder](const QString &delta) { responder->write(sseEvent("text", Json{{"delta", json::from(delta)}})); },
            [responder, keepAlive](const Outcome &outcome) {
                keepAlive->stop();
                if (outcome.status == 200)
                    responder->write(sseEvent("done", outcome.body));
                else
                    responder->write(sseEvent("error", Json{{"error", json::from(outcome.error)},
                                                         {"status", outcome.status}}));
                responder->endStream();
            });
        return;
    }

    auto committed = std::make_shared<bool>(false);
    QObject::connect(keepAlive.get(), &QTimer::timeout, [responder, committed] {
        if (!*committed) {
            *committed = true;
            responder->startStream(200, "application/json");
        }
        responder->write(" ");
    });
    keepAlive->start();
    m_engine->run(turn, {}, [responder, keepAlive, committed](const Outcome &outcome) {
        keepAlive->stop();
        if (!*committed) {
            if (outcome.status == 200)
                sendJson(*responder, outcome.body);
            else
                sendError(*responder, outcome.status, outcome.error, outcome.retryAfter);
            return;
        }
        // The status went out already: the answer or the error envelope follows the white space.
        responder->write(outcome.status == 200
                             ? json::dump(outcome.body)
                             : json::dump(Json{{"error", Json{{"message", json::from(outcome.error)}}}}));
        responder->endStream();
    });
}

} // namespace tarnbolt::server
