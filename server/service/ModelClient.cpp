/*
 * Sends a chat completion over HTTP and turns the reply, event stream or single JSON body, into
 * one turn of text and tool calls, or one failure. The client side writes the body, picks a
 * network manager, waits for the TLS trust if the URL is https, and gives the request to a call
 * object of its own. There readMore() passes pieces to takeStreamed(), handleLine() and
 * handleChunk(), which gather the turn, and finished() judges the outcome. Each ending but abort()
 * goes through finishWith(), and `m_over` makes whatever arrives later do nothing. The call's
 * destructor gives its place in the manager back.
 */
#include "server/service/ModelClient.h"

#include "util/tls/Trust.h"

#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>

#include <algorithm>

namespace tarnbolt::server {

namespace {

// A body read whole (an error, or a server that does not stream) is no
// longer than this, and a streamed answer holds no more.
constexpr qint64 kMaxWholeBody = 16 * 1024 * 1024;

// The network thread reads no further ahead of the answer's handling than
// this, and one turn of the event loop handles no more of it than
// `kTurnBytes`: a model that sends faster than its answer is handled waits
// in its socket, and every other client is served between the pieces.
constexpr qint64 kReadAhead = 1024 * 1024;
constexpr qint64 kTurnBytes = 64 * 1024;

QString errorSummary()
{
    return QStringLiteral("The model server answered with an error.");
}

// Tries the shapes in turn: {"error":"busy"} gives "busy", {"error":{"message":"bad model"}} gives
// "bad model", and anything else, such as an HTML page, gives its first 300 bytes as they came.
QString errorMessage(const QByteArray &body)
{
    if (const std::optional<Json> value = json::parse(body)) {
        if (value->is_object()) {
            const auto error = value->find("error");
            if (error != value->end()) {
                if (error->is_string())
                    return QString::fromStdString(error->get<std::string>());
                if (error->is_object())
                    if (std::optional<QString> message = json::string(*error, "message"))
                        return *message;
            }
        }
    }
    return QString::fromUtf8(body.left(300)).trimmed();
}

// The handshake's errors that say no trusted authority vouches for the certificate.
bool unknownIssuer(const QSslError &error)
{
    switch (error.error()) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
        return true;
    // An expired certificate or a wrong host name alone does not count here, so finished() reports
    // it with Qt's own error string instead.
    default:
        return false;
    }
}

} // namespace

QString withoutKey(QString text, const QString &key)
{
    // Replacing an empty string would put the marker between all the characters of the text.
    if (!key.isEmpty())
        text.replace(key, QStringLiteral("[key]"));
    return text;
}

ModelClient::ModelClient(QObject *parent) : QObject(parent)
{
    // One manager exists from the start and is never erased, so `m_managers.front()` is valid
    // everywhere below.
    m_managers.push_back(Manager{new QNetworkAccessManager(this), 0});
    m_idleTimer = new QTimer(this);
    m_idleTimer->setSingleShot(true);
    m_idleTimer->setInterval(kIdleLinger);
    connect(m_idleTimer, &QTimer::timeout, this, &ModelClient::dropIdleManagers);
}

// The pointer returned points into the vector, so it holds only until a manager is added or
// erased; send() uses it at once and the call keeps the network pointer instead.
ModelClient::Manager *ModelClient::pickManager()
{
    Manager *least = &m_managers.front();
    for (Manager &manager : m_managers) {
        // Strictly less, so a tie goes to the earliest manager: load gathers at the front and the
        // later ones can fall idle and be dropped.
        if (manager.inFlight < least->inFlight)
            least = &manager;
    }
    // With one manager at six calls, the seventh call makes a second manager. At 64 managers with
    // six calls each, 384 in all, no more are made and the least busy one takes a seventh.
    if (least->inFlight >= kCallsPerManager && int(m_managers.size()) < kMostManagers) {
        m_managers.push_back(Manager{new QNetworkAccessManager(this), 0});
        least = &m_managers.back();
    }
    return least;
}

// Runs from the call's destructor, not when its handler runs, so a finished call still counts
// until the event loop deletes it.
void ModelClient::callEnded(QNetworkAccessManager *network)
{
    for (Manager &manager : m_managers) {
        if (manager.network == network && manager.inFlight > 0)
            --manager.inFlight;
    }
    // Starting a running timer starts it over, so the linger is measured from the last call that
    // ended. A manager still busy when it fires is looked at again after its own last call ends.
    if (m_managers.size() > 1)
        m_idleTimer->start();
}

void ModelClient::dropIdleManagers()
{
    for (auto it = m_managers.begin() + 1; it != m_managers.end();) {
        if (it->inFlight == 0) {
            it->network->deleteLater();
            it = m_managers.erase(it);
        } else {
            ++it;
        }
    }
}

void ModelClient::releaseMemory()
{
    dropIdleManagers();
    // The first manager stays, so only its cached connections are closed, and only when no call is
    // running on it.
    if (m_managers.front().inFlight == 0)
        m_managers.front().network->clearConnectionCache();
}

namespace {

// The body of a streamed completion: the model, the messages (written out
// already, each a JSON text), and the tools when there are any.
QByteArray completionBody(const QString &model, const QList<QByteArray> &messages, const QByteArray &toolsText)
{
    QByteArray body = "{\"model\":" + json::dump(json::from(model)) + ",\"messages\":[";
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (i > 0)
            body += ',';
        body += messages[i];
    }
    body += ']';
    if (!toolsText.isEmpty())
        body += ",\"tools\":" + toolsText + ",\"tool_choice\":\"auto\"";
    return body + ",\"stream\":true}";
}

} // namespace

QPointer<ModelCall> ModelClient::complete(const ModelEndpoint &endpoint, Json messages, const Json &tools,
                                          TextHandler onText, DoneHandler done, std::chrono::milliseconds timeout)
{
    QList<QByteArray> written;
    for (const Json &message : messages)
        written.append(json::dump(message));
    return send(endpoint, completionBody(endpoint.model, written, tools.empty() ? QByteArray() : json::dump(tools)),
                std::move(onText), std::move(done), timeout);
}

QPointer<ModelCall> ModelClient::complete(const ModelEndpoint &endpoint, const QList<Json> &messages,
                                          const QByteArray &toolsText, TextHandler onText, DoneHandler done,
                                          std::chrono::milliseconds timeout)
{
    QList<QByteArray> written;
    written.reserve(messages.size());
    for (const Json &message : messages)
        written.append(json::dump(message));
    return send(endpoint, completionBody(endpoint.model, written, toolsText), std::move(onText), std::move(done),
                timeout);
}

QPointer<ModelCall> ModelClient::send(const ModelEndpoint &endpoint, const QByteArray &payload, TextHandler onText,
                                      DoneHandler done, std::chrono::milliseconds timeout)
{
    // The slashes at the end go first, so "/v1" and "/v1/" both become "/v1/chat/completions", and
    // a bare "/" becomes "/chat/completions".
    QUrl url = endpoint.url;
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/chat/completions"));

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", "text/event-stream, application/json");
    if (!endpoint.key.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + endpoint.key.toUtf8());
    // A redirect is not followed: the key goes to the configured host alone, and the 3xx status
    // ends in finished() as a failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    Manager *manager = pickManager();
    // Counted before the request goes out, so a call still waiting for its TLS configuration
    // already holds its place; ~ModelCall() takes it off again.
    ++manager->inFlight;
    auto *call = new ModelCall(manager->network, std::move(onText), std::move(done), timeout, this);
    if (url.scheme().compare(u"https", Qt::CaseInsensitive) != 0) {
        call->send(request, payload);
        return call;
    }
    const QFuture<QSslConfiguration> trusting = trust(endpoint.caFile);
    const auto send = [call, request, payload](const QSslConfiguration &configuration) {
        QNetworkRequest secured = request;
        secured.setSslConfiguration(configuration);
        call->send(secured, payload);
    };
    // After the first https call for a `caFile` the configuration is usually ready, and the
    // request is posted without another turn of the event loop.
    if (trusting.isFinished()) {
        send(trusting.result());
        return call;
    }
    // The watcher goes with the call: an aborted call sends nothing.
    auto *watcher = new QFutureWatcher<QSslConfiguration>(call);
    connect(watcher, &QFutureWatcherBase::finished, call, [watcher, send] {
        watcher->deleteLater();
        send(watcher->result());
    });
    // Set after the connection is made, as QFutureWatcher asks, or a future that finishes in
    // between could go unnoticed.
    watcher->setFuture(trusting);
    return call;
}

// Keeps the future, not the result, so calls that start while the authorities are still being read
// share that one reading. An entry stays as long as the client does: a `caFile` changed on disk is
// not picked up by later calls.
QFuture<QSslConfiguration> ModelClient::trust(const QString &caFile)
{
    if (const auto known = m_trust.find(caFile); known != m_trust.end())
        return known->second;
    QFuture<QSslConfiguration> reading =
        tls::trustEnvironment().then(QtFuture::Launch::Async, [caFile](int) {
            // Runs on a pool thread, so it works on its own copy of `caFile` and touches no
            // member. setCaCertificates() replaces the whole list, which is why the file's
            // authorities are joined with the system's first.
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            if (!caFile.isEmpty())
                configuration.setCaCertificates(tls::withSystemAuthorities(tls::readAuthorities(caFile)));
            return configuration;
        });
    m_trust.emplace(caFile, reading);
    return reading;
}

ModelCall::ModelCall(QNetworkAccessManager *network, ModelClient::TextHandler onText, ModelClient::DoneHandler done,
                     std::chrono::milliseconds timeout, ModelClient *client)
    : QObject(client), m_client(client), m_network(network), m_onText(std::move(onText)), m_done(std::move(done))
{
    // A timer of the call's own, gone with it: a single shot would stay
    // registered for the whole time-out after the call ended.
    auto *limit = new QTimer(this);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, this, [this] {
        if (m_over)
            return;
        // Finished before the abort: abort() makes the reply emit finished() at once, which would
        // otherwise report an unreachable server in place of the time-out. `m_reply` is still null
        // if the time ran out while the authorities were being read.
        finishWith(std::nullopt, ModelFailure{0, QStringLiteral("The model took too long to answer."), {}});
        if (m_reply)
            m_reply->abort();
    });
    limit->start(timeout);
}

void ModelCall::send(const QNetworkRequest &request, const QByteArray &body)
{
    // The time-out may have ended the call while it waited for its TLS configuration; nothing is
    // posted then.
    if (m_over)
        return;
    m_reply = m_network->post(request, body);
    // The manager owns a new reply; as a child of the call it is deleted together with it.
    m_reply->setParent(this);
    // The reply hands its read limit to the network thread only once that
    // thread works on the request: said now, before the request is started
    // there, it would be dropped and the thread would read without bound.
    // The reply starts its request from an event already queued, so the
    // limit said from the next event reaches the network thread right
    // after the request and before any answer.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_over && m_reply)
                m_reply->setReadBufferSize(kReadAhead);
        },
        Qt::QueuedConnection);
    connect(m_reply, &QNetworkReply::readyRead, this, &ModelCall::readMore);
    connect(m_reply, &QNetworkReply::finished, this, &ModelCall::finished);
    // Only notes the reason. The errors are not ignored, so the handshake fails and finished()
    // follows with status 0, where `m_untrusted` picks the message.
    connect(m_reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
        m_untrusted = m_untrusted || std::any_of(errors.begin(), errors.end(), unknownIssuer);
    });
}

ModelCall::~ModelCall()
{
    // Null when the client itself is being destroyed and takes its calls along; its list of
    // managers is gone by then.
    if (m_client)
        m_client->callEnded(m_network);
}

void ModelCall::abort()
{
    // Set first, because the reply's abort() emits finished() before it returns, and that must not
    // reach the handler.
    m_over = true;
    if (m_reply)
        m_reply->abort();
    deleteLater();
}

// Takes one piece a turn: with 200 KiB waiting it reads 64, 64, 64 and 8 KiB in four turns.
void ModelCall::readMore()
{
    m_readQueued = false;
    if (m_over || !m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString type = m_reply->header(QNetworkRequest::ContentTypeHeader).toString();
    // Only a 2xx answer is read as a stream; an error body is gathered whole for errorMessage(),
    // whatever its type.
    m_streaming = status >= 200 && status < 300 && type.startsWith(QStringLiteral("text/event-stream"));
    if (!m_streaming) {
        // Read whole when finished; held until then up to the cap.
        m_buffer += m_reply->read(kTurnBytes);
        if (m_buffer.size() > kMaxWholeBody)
            tooLong(status);
    } else {
        takeStreamed(m_reply->read(kTurnBytes), status);
    }
    // readyRead is not emitted again for bytes that have already arrived, so the rest needs a turn
    // queued here or it would wait for new data.
    if (!m_over && m_reply->bytesAvailable() > 0 && !std::exchange(m_readQueued, true))
        QTimer::singleShot(0, this, &ModelCall::readMore);
}

// Handles the complete lines and keeps the rest: after `data: {"a"` nothing is handled, and `:1}`
// with a line end completes that line. Cutting at the newline byte also means a UTF-8 character
// split between pieces is whole again before it is decoded.
void ModelCall::takeStreamed(const QByteArray &piece, int status)
{
    m_buffer += piece;
    qsizetype from = 0;
    qsizetype newline;
    // `m_over` is checked for each line, since a line may carry an error and the text handler may
    // abort the call.
    while (!m_over && (newline = m_buffer.indexOf('\n', from)) >= 0) {
        QByteArrayView line = QByteArrayView(m_buffer).sliced(from, newline - from);
        from = newline + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        handleLine(line.toByteArray());
        if (!m_over && m_held > kMaxWholeBody)
            tooLong(status);
    }
    if (m_over)
        return;
    // Removed once after the loop, not line by line, which would move the remaining bytes each
    // time.
    m_buffer.remove(0, from);
    if (m_buffer.size() > kMaxWholeBody)
        tooLong(status);
}

void ModelCall::tooLong(int status)
{
    // The shift turns bytes into MiB: 16 * 1024 * 1024 >> 20 is 16. As with the time-out, the
    // failure is told before the abort.
    finishWith(std::nullopt, ModelFailure{status, QStringLiteral("The answer passed %1 MiB.").arg(kMaxWholeBody >> 20),
                                          {}, QStringLiteral("The model server's answer was too long.")});
    m_reply->abort();
}

void ModelCall::handleLine(const QByteArray &line)
{
    if (!line.startsWith("data:"))
        return; // event names, comments and blank lines
    const QByteArray payload = line.mid(5).trimmed();
    // The marker does not end the call; the turn is handed over when the reply itself finishes.
    if (payload == "[DONE]")
        return;
    const std::optional<Json> chunk = json::parse(payload);
    if (!chunk || !chunk->is_object())
        return;
    if (chunk->contains("error")) {
        finishWith(std::nullopt, ModelFailure{200, errorMessage(payload), {}, errorSummary()});
        return;
    }
    handleChunk(*chunk);
}

// Serves a stream's chunks and a whole answer alike, so the text handler gets a whole answer's
// text too, in one piece. Only the first choice is read.
void ModelCall::handleChunk(const Json &chunk)
{
    const auto choices = chunk.find("choices");
    if (choices == chunk.end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object())
        return;
    const Json &choice = (*choices)[0];
    // A streamed chunk carries "delta"; a whole answer "message".
    const auto delta = choice.contains("delta") ? choice.find("delta") : choice.find("message");
    if (delta == choice.end() || !delta->is_object())
        return;
    if (const std::optional<QString> text = json::string(*delta, "content"); text && !text->isEmpty()) {
        m_turn.text += *text;
        m_held += text->size() * qsizetype(sizeof(QChar));
        if (m_onText)
            m_onText(*text);
    }
    const auto calls = delta->find("tool_calls");
    if (calls == delta->end() || !calls->is_array())
        return;
    int position = 0;
    for (const Json &piece : *calls) {
        if (!piece.is_object())
            continue;
        // Without an "index" a piece's place in its list stands in: two calls in a whole answer
        // get 0 and 1 and stay apart.
        const int index = piece.contains("index") && piece["index"].is_number_integer() ? piece["index"].get<int>()
                                                                                          : position;
        ++position;
        // The first piece for an index creates its entry. Later ones add to it, and an empty id or
        // name there does not wipe out the one already known.
        ModelToolCall &call = m_calls[index];
        if (std::optional<QString> id = json::string(piece, "id"); id && !id->isEmpty())
            call.id = *id;
        const auto fn = piece.find("function");
        if (fn == piece.end() || !fn->is_object())
            continue;
        if (std::optional<QString> name = json::string(*fn, "name"); name && !name->isEmpty())
            call.name = *name;
        if (const auto arguments = fn->find("arguments"); arguments != fn->end()) {
            // An object replaces the arguments where a string is appended, so the difference can
            // be negative: from 10 characters to 4 takes 12 bytes off `m_held`.
            const qsizetype before = call.arguments.size();
            if (arguments->is_string())
                call.arguments += QString::fromStdString(arguments->get<std::string>());
            else if (arguments->is_object()) // some local servers send an object
                call.arguments = QString::fromUtf8(json::dump(*arguments));
            m_held += (call.arguments.size() - before) * qsizetype(sizeof(QChar));
        }
    }
}

void ModelCall::finished()
{
    if (m_over)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Must come before the general test for status 0, which would catch this case as well.
    if (status == 0 && m_untrusted) {
        // The user reads this, not "could not be reached": the server was reached, and the fix is to trust it.
        const QString untrusted = QStringLiteral("The model server's certificate is not trusted (unknown issuer).");
        finishWith(std::nullopt, ModelFailure{0, untrusted, {}, untrusted});
        return;
    }
    // Qt also reports an error for statuses such as 404, so an error counts as a lost connection
    // only with no status or a 2xx one. An answer cut off midway lands here, and the text and
    // calls gathered so far are dropped.
    if (status == 0 || m_reply->error() == QNetworkReply::OperationCanceledError
        || (m_reply->error() != QNetworkReply::NoError && status >= 200 && status < 300)) {
        finishWith(std::nullopt, ModelFailure{0, QStringLiteral("The model server could not be reached: ")
                                                     + m_reply->errorString(),
                                              {}});
        return;
    }
    if (status < 200 || status > 299) {
        // readMore() may have left part of the body in the reply, so both parts are joined.
        ModelFailure failure{status, errorMessage(m_buffer + m_reply->read(kMaxWholeBody)), {}};
        if (status == 429) {
            bool ok = false;
            // "7" gives 7 seconds and "0" gives none; a missing header, a date or a negative
            // number gives 5.
            const int seconds = m_reply->rawHeader("Retry-After").trimmed().toInt(&ok);
            failure.retryAfter = std::chrono::seconds(ok && seconds >= 0 ? seconds : 5);
        }
        finishWith(std::nullopt, failure);
        return;
    }
    if (m_streaming) {
        // No readyRead follows the end of the reply, so what is left is handled here in one go.
        while (!m_over && m_reply->bytesAvailable() > 0)
            takeStreamed(m_reply->read(kTurnBytes), status);
        if (m_over)
            return;
        // The last line may come without a newline, and takeStreamed() leaves such a line in the
        // buffer.
        if (!m_buffer.isEmpty())
            handleLine(m_buffer.endsWith('\r') ? m_buffer.chopped(1) : m_buffer);
    } else {
        const QByteArray body = m_buffer + m_reply->read(kMaxWholeBody);
        const std::optional<Json> whole = json::parse(body);
        if (!whole || !whole->is_object()) {
            // An HTML page from a proxy in front, as a rule: its text is the detail.
            finishWith(std::nullopt, ModelFailure{status, errorMessage(body), {},
                                                  QStringLiteral("The model's answer is not JSON.")});
            return;
        }
        if (whole->contains("error")) {
            finishWith(std::nullopt, ModelFailure{status, errorMessage(body), {}, errorSummary()});
            return;
        }
        handleChunk(*whole);
    }
    // The last lines may have ended the call with an error, or the text handler may have aborted
    // it.
    if (m_over)
        return;
    // The map is ordered by index, so the calls come out in that order even if their pieces were
    // mixed. A call without an id gets one from its index, such as "call_2".
    for (auto &[index, call] : m_calls) {
        if (call.id.isEmpty())
            call.id = QStringLiteral("call_%1").arg(index);
        m_turn.calls.append(call);
    }
    finishWith(std::move(m_turn), std::nullopt);
}

// Exactly one of the two arguments is set. The first caller wins: `m_over` is set and the handler
// moved out before it runs, so nothing the handler sets off can run it again. Deletion waits for
// the event loop, so callers may still use `m_reply` afterwards.
void ModelCall::finishWith(std::optional<ModelTurn> turn, std::optional<ModelFailure> failure)
{
    if (m_over)
        return;
    m_over = true;
    ModelClient::DoneHandler done = std::move(m_done);
    deleteLater();
    if (done)
        done(std::move(turn), std::move(failure));
}

} // namespace tarnbolt::server
