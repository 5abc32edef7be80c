#include "server/service/Service.h"

#include "server/service/TelegramRelay.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

#include <malloc.h>

namespace tarnbolt::server {

namespace {

constexpr int kMostReportsPerCall = 20;
// A registration's body: a hash and a secret, with room to spare.
constexpr qsizetype kMostRegisterBytes = 4 * 1024;
// How many of a device key's characters name it in the log and the approve command.
constexpr qsizetype kDevicePrefix = 12;

// 64 lower-case hexadecimal digits, as SHA-256 and the program's secret are written.
bool isHex64(const std::optional<QString> &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return text && hex.match(*text).hasMatch();
}

// The log's text for what a client chose (a path): printable ASCII, cut short.
QByteArray printable(const QByteArray &text)
{
    QByteArray out = text.left(200);
    for (char &c : out) {
        if (c < 0x20 || c > 0x7e)
            c = '?';
    }
    return out;
}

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
    // One heap for every thread: the model calls' network thread would
    // otherwise get an arena of its own, whose pages a busy spell leaves
    // resident (about 3 MiB after 200 sessions at once). The service does its
    // work on one thread, so the shared heap costs no contention worth the name.
    mallopt(M_ARENA_MAX, 1);
    m_model = new ModelClient(this);
    m_engine = new AgentEngine(m_config, *m_storage, *m_model, [this] { return now(); }, this);
    m_server = new http::Server(
        [this](const http::Request &request, std::shared_ptr<http::Responder> responder) {
            handle(request, std::move(responder));
        },
        m_config.maxBodyBytes, this);
    m_server->setConnectionLimits(m_config.connectionsPerAddress, m_config.maxConnections);
    m_server->setHeadCheck([this](http::Request &head) { return checkHead(head); });
    // What a busy spell took is given back once the service is quiet: glibc
    // keeps freed pages in its heaps (the main one fragmented, the arenas of
    // the model calls' threads) until told otherwise.
    m_quiet = new QTimer(this);
    m_quiet->setSingleShot(true);
    m_quiet->setInterval(kQuietTime);
    connect(m_quiet, &QTimer::timeout, this, [this] {
        m_storage->releaseMemory();
        m_model->releaseMemory();
        malloc_trim(0);
    });
    // Closed connections count as a busy spell too (thousands of slow clients
    // leave pages behind without a single answer).
    connect(m_server, &http::Server::connectionClosed, m_quiet, qOverload<>(&QTimer::start));
    // One line per answer (a run of failures alike on a connection: two);
    // never a body, a token or a key. One address has at most
    // kLogLinesPerAddress lines a minute.
    // (An answer let go while the service is being destroyed is not logged.)
    m_server->setRequestLog([self = QPointer<Service>(this)](const http::Request &request, int status,
                                                             std::chrono::milliseconds took, int repeats) {
        if (!self)
            return;
        self->m_quiet->start();
        if (!self->roomToLog(request.peer, std::max(1, repeats)))
            return;
        const QByteArray what = repeats > 0 ? QByteArray(" (") + QByteArray::number(repeats) + " more like it)"
                                            : QByteArray(" ") + QByteArray::number(qint64(took.count())) + " ms";
        qInfo("%s %s %s %s %s %d%s", qPrintable(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)),
              request.peer.isNull() ? "-" : qPrintable(request.peer.toString()),
              request.who.isEmpty() ? "-" : qPrintable(request.who),
              request.method.isEmpty() ? "-" : printable(request.method).constData(),
              request.path.isEmpty() ? "-" : printable(request.path.toUtf8()).constData(), status, what.constData());
    });
    // An address that went past its lines and then quiet still has its count told.
    m_logMinute = new QTimer(this);
    m_logMinute->setInterval(kLogMinute);
    connect(m_logMinute, &QTimer::timeout, this, [this] { tellUnlogged(false); });

    // Expired sessions are never read; this removes their rows now and then.
    auto *sweep = new QTimer(this);
    connect(sweep, &QTimer::timeout, this, [this] {
        forgetQuietRateKeys();
        try {
            m_storage->removeExpiredSessions(now());
            m_storage->forgetWaitingDevices(now().addSecs(-kWaitingSeconds));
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
                 QPointer<ModelCall> call =
                     m_engine->generate(body.value_or(Json()), [responder](const Outcome &outcome) {
                         sendOutcome(*responder, outcome);
                     });
                 // The client went: its answer is no longer wanted.
                 responder->whenGone(this, [call] {
                     if (call)
                         call->abort();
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
    tellUnlogged(true);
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

void Service::shutDown(std::function<void()> done)
{
    if (m_telegram)
        m_telegram->stopPolling();
    m_server->drain();
    QElapsedTimer waited;
    waited.start();
    auto *poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, poll, waited, done = std::move(done)] {
        if (m_server->answeringCount() > 0 && waited.elapsed() < std::chrono::milliseconds(kDrainTime).count())
            return;
        poll->deleteLater();
        done();
    });
    poll->start(std::chrono::milliseconds(20));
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

void Service::sendError(http::Responder &responder, int status, const QString &message, std::optional<int> retryAfter,
                        const QString &details)
{
    http::Headers headers;
    if (retryAfter)
        headers.append({"Retry-After", QByteArray::number(*retryAfter)});
    Json error{{"message", json::from(message)}};
    if (!details.isEmpty())
        error["details"] = json::from(details);
    responder.send(status, json::dump(Json{{"error", std::move(error)}}), "application/json", headers);
}

void Service::sendOutcome(http::Responder &responder, const Outcome &outcome)
{
    if (outcome.status == 200)
        sendJson(responder, outcome.body);
    else
        sendError(responder, outcome.status, outcome.error, outcome.retryAfter, outcome.details);
}

QString Service::approvalMessage(const QString &deviceHash, const QHostAddress &peer) const
{
    // Only a client on this machine is shown where the config is (a path
    // that names the user and the home folder); others a placeholder.
    QString command = approveCommand(m_config, deviceHash.left(kDevicePrefix));
    if (!peer.isLoopback() && command.contains(QStringLiteral("--config ")))
        command = QStringLiteral("tarnbolt-server --config <your config> devices approve ")
            + deviceHash.left(kDevicePrefix);
    return QStringLiteral("This device waits for the owner's approval: on the server, run %1").arg(command);
}

std::variant<Device, http::Refusal> Service::authenticate(const http::Request &request, QString *who)
{
    const QString token = request.bearerToken();
    std::optional<Device> found = token.isEmpty() ? std::nullopt : m_storage->deviceByToken(hashToken(token));
    if (!found)
        return http::Refusal{401, "Unknown device: register again."};
    if (who)
        *who = found->deviceHash.left(kDevicePrefix);
    if (!found->approved)
        return http::Refusal{403, approvalMessage(found->deviceHash, request.peer).toUtf8()};
    return *found;
}

// Before any of the body is read: the route exists, the token is known and
// approved, and the body fits the route (a registration's is small).
http::HeadVerdict Service::checkHead(http::Request &head)
{
    http::HeadVerdict verdict;
    if (head.path == u"/v1/register") {
        if (head.method != "POST") {
            verdict.refusal = http::Refusal{405, "Use POST."};
        } else if (const int wait = rateLimited(QStringLiteral("register:") + head.peer.toString()); wait > 0) {
            // Counted from the head: past the rate an address's registrations
            // cost it a refusal and a new connection, never a read body.
            verdict.refusal = http::Refusal{429, "Too many requests; try again shortly."};
            verdict.refusal->headers.append({"Retry-After", QByteArray::number(wait)});
            verdict.close = true;
        }
        verdict.maxBody = kMostRegisterBytes;
        return verdict;
    }
    const auto route = m_routes.find(head.path);
    if (route == m_routes.end()) {
        verdict.refusal = http::Refusal{404, QStringLiteral("There is nothing at %1.").arg(head.path).toUtf8()};
        return verdict;
    }
    if (!route->second.authenticated)
        return verdict;
    try {
        std::variant<Device, http::Refusal> found = authenticate(head, &head.who);
        if (auto *refusal = std::get_if<http::Refusal>(&found))
            verdict.refusal = *refusal;
    } catch (const std::exception &e) {
        qWarning("tarnbolt-server: could not look a device up: %s", e.what());
        verdict.refusal = http::Refusal{500, "The service failed to answer."};
    }
    return verdict;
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
            // Checked from the head already; again, for a token revoked while the body came.
            std::variant<Device, http::Refusal> found = authenticate(request);
            if (auto *refusal = std::get_if<http::Refusal>(&found))
                return sendError(*responder, refusal->status, QString::fromUtf8(refusal->message));
            device = std::get<Device>(std::move(found));
            if (const int wait = rateLimited(device.deviceHash); wait > 0)
                return sendError(*responder, 429, QStringLiteral("Too many requests; try again shortly."), wait);
        }
        route->second.route(request, device, responder);
    } catch (const std::exception &e) {
        qWarning("tarnbolt-server: %s %s failed: %s", request.method.constData(), qPrintable(request.path), e.what());
        sendError(*responder, 500, QStringLiteral("The service failed to answer."));
    }
}

QString Service::deviceKey(const QString &deviceHash, const QString &deviceSecret)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((deviceHash + u':' + deviceSecret).toLatin1(), QCryptographicHash::Sha256).toHex());
}

void Service::registerDevice(const http::Request &request, http::Responder &responder)
{
    const std::optional<Json> body = json::parse(request.body);
    const bool object = body && body->is_object();
    const std::optional<QString> deviceHash = object ? json::string(*body, "deviceHash") : std::nullopt;
    const std::optional<QString> deviceSecret = object ? json::string(*body, "deviceSecret") : std::nullopt;
    // (The address's rate was counted from the head.)
    if (!isHex64(deviceHash) || !isHex64(deviceSecret))
        return sendError(responder, 400,
                         QStringLiteral("The body needs a deviceHash and a deviceSecret, 64 hexadecimal digits each."));

    // The device is its hash and its secret together: the hash alone (anyone
    // on the machine can work it out) names another device, which neither
    // inherits nor revokes this one's token, sessions or Telegram link.
    const QString key = deviceKey(*deviceHash, *deviceSecret);
    const bool loopback = request.peer.isLoopback() && m_config.listen.isLoopback();
    m_storage->forgetWaitingDevices(now().addSecs(-kWaitingSeconds));
    const std::optional<Device> existing = m_storage->deviceByHash(key);
    const QString token = newToken();
    Device device;
    device.deviceHash = key;
    device.tokenHash = hashToken(token);
    // A device approved once stays approved; a new one from elsewhere waits for the owner.
    device.approved = loopback || (existing && existing->approved);
    if (!device.approved && !existing && !roomToWait(request.peer, key))
        return sendError(responder, 429,
                         QStringLiteral("Too many devices from this address wait for the owner's approval."),
                         kWaitingSeconds / 24);
    device.created = existing ? existing->created : now();
    device.lastActive = now();
    m_storage->saveDevice(device);
    if (!device.approved)
        qInfo("tarnbolt-server: device %s waits for approval (%s)", qPrintable(key.left(kDevicePrefix)),
              qPrintable(approveCommand(m_config, key.left(kDevicePrefix))));
    sendJson(responder, Json{{"token", json::from(token)}, {"isNew", !existing}});
}

bool Service::roomToLog(const QHostAddress &peer, int answers)
{
    const qint64 minute = now().toSecsSinceEpoch() / 60;
    const QString address = peer.isNull() ? QStringLiteral("-") : peer.toString();
    LogShare &share = m_logShares[address];
    if (share.minute != minute) {
        tellUnlogged(address, share);
        share = LogShare{minute, 0, 0};
    }
    // The minute's timer forgets the addresses again.
    if (!m_logMinute->isActive())
        m_logMinute->start();
    if (share.lines < kLogLinesPerAddress) {
        ++share.lines;
        return true;
    }
    share.unlogged += answers;
    return false;
}

void Service::tellUnlogged(const QString &peer, const LogShare &share)
{
    if (share.unlogged > 0)
        qInfo("%s %s - - - answers past %d lines a minute not logged: %lld",
              qPrintable(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)), qPrintable(peer),
              kLogLinesPerAddress, static_cast<long long>(share.unlogged));
}

void Service::tellUnlogged(bool all)
{
    // The minutes that are over: their counts told, their addresses forgotten.
    const qint64 minute = now().toSecsSinceEpoch() / 60;
    for (auto it = m_logShares.begin(); it != m_logShares.end();) {
        if (all || it->second.minute != minute) {
            tellUnlogged(it->first, it->second);
            it = m_logShares.erase(it);
        } else {
            ++it;
        }
    }
    if (m_logShares.empty())
        m_logMinute->stop();
}

bool Service::roomToWait(const QHostAddress &peer, const QString &key)
{
    std::deque<std::pair<QString, QDateTime>> &waiting = m_waiting[peer.toString()];
    const QDateTime at = now();
    std::erase_if(waiting, [&](const auto &entry) {
        if (entry.second.secsTo(at) >= kWaitingSeconds)
            return true;
        const std::optional<Device> device = m_storage->deviceByHash(entry.first);
        return !device || device->approved;
    });
    if (int(waiting.size()) >= kMostWaitingPerAddress)
        return false;
    waiting.emplace_back(key, at);
    return true;
}

void Service::forgetQuietRateKeys()
{
    const qint64 second = now().toSecsSinceEpoch();
    std::erase_if(m_recent, [second](const RateWindow &window) { return second - window.newest >= 60; });
    m_recent.shrink_to_fit();
    const QDateTime at = now();
    std::erase_if(m_waiting, [&at](const auto &entry) {
        return entry.second.empty() || entry.second.back().second.secsTo(at) >= kWaitingSeconds;
    });
}

int Service::rateLimited(const QString &key)
{
    RateWindow probe;
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    std::copy_n(digest.constData(), probe.key.size(), probe.key.begin());
    const auto byKey = [](const RateWindow &a, const RateWindow &b) { return a.key < b.key; };
    auto found = std::lower_bound(m_recent.begin(), m_recent.end(), probe, byKey);
    if (found == m_recent.end() || found->key != probe.key)
        found = m_recent.insert(found, probe);
    RateWindow &window = *found;
    // Seconds a minute old or more are emptied (a clock set back counts as now).
    const qint64 second = std::max(now().toSecsSinceEpoch(), window.newest);
    for (qint64 s = std::max(window.newest + 1, second - 59); s <= second; ++s)
        window.perSecond[size_t(s % 60)] = 0;
    window.newest = second;
    qint64 total = 0;
    for (const quint32 count : window.perSecond)
        total += count;
    if (total >= m_config.requestsPerMinute) {
        // Until the oldest second counted is a minute old.
        for (int age = 59; age > 0; --age) {
            if (window.perSecond[size_t((second - age) % 60)] > 0)
                return 60 - age;
        }
        return 60;
    }
    ++window.perSecond[size_t(second % 60)];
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
    if (auto *outcome = std::get_if<Outcome>(&prepared))
        return sendOutcome(*responder, *outcome);
    auto turn = std::get<std::shared_ptr<AgentEngine::Prepared>>(prepared);
    // The client went: nobody reads this answer, and once no repeat of the
    // request waits for it either, the model call stops.
    const auto leaveWhenGone = [this, turn, responder](int ticket) {
        QPointer<AgentEngine> engine(m_engine);
        responder->whenGone(this, [engine, turn, responder, ticket] {
            if (engine && !responder->isFinished())
                engine->leave(turn, ticket);
        });
    };

    if (request.acceptsEventStream()) {
        // Keeps a slow stream alive with comment lines.
        auto keepAlive = std::make_shared<QTimer>();
        keepAlive->setInterval(keepAliveInterval);
        responder->startStream(200, "text/event-stream");
        responder->write(": started\n\n");
        QObject::connect(keepAlive.get(), &QTimer::timeout, [responder] { responder->write(": keep-alive\n\n"); });
        keepAlive->start();
        const int ticket = m_engine->run(
            turn,
            [responder](const QString &delta) { responder->write(sseEvent("text", Json{{"delta", json::from(delta)}})); },
            [responder, keepAlive](const Outcome &outcome) {
                keepAlive->stop();
                if (outcome.status == 200) {
                    responder->write(sseEvent("done", outcome.body));
                } else {
                    Json error{{"error", json::from(outcome.error)}, {"status", outcome.status}};
                    if (!outcome.details.isEmpty())
                        error["details"] = json::from(outcome.details);
                    responder->write(sseEvent("error", error));
                }
                responder->endStream();
            });
        leaveWhenGone(ticket);
        return;
    }

    // A whole answer goes out with its own status once it is known, however
    // long the model takes (nothing is sent before: a committed 200 could not
    // carry a failure).
    const int ticket = m_engine->run(turn, {}, [responder](const Outcome &outcome) { sendOutcome(*responder, outcome); });
    leaveWhenGone(ticket);
}

} // namespace tarnbolt::server
