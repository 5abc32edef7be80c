#include "tarnbolt/backend/BackendAPI.h"

#include "tarnbolt/backend/AgentReaders.h"
#include "tarnbolt/backend/JsonReading.h"
#include "tarnbolt/backend/URLError.h"

#include "platform/json/Json.h"
#include "platform/machine/MachineIdentity.h"
#include "platform/paths/AppPaths.h"
#include "platform/time/Cancellation.h"
#include "platform/time/Clock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QUrl>

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarnbolt {

namespace {

// ---------------------------------------------------------------------------
// Reading the answers

using DecodingKind = DecodingError::Kind;
using namespace jsonread;

FormFieldAssignment decodeAssignment(const Json &value, const QString &path)
{
    requireObject(value, path);
    FormFieldAssignment assignment;
    assignment.id = readInteger(required(value, "id", path), memberPath(path, "id"));
    assignment.value = requiredString(value, "value", path);
    assignment.drafted = optionalBool(value, "drafted", path);
    return assignment;
}

// ---------------------------------------------------------------------------
// The exchange

// One network manager per thread, made on first use: a manager serves only
// the thread it lives on. The main thread's goes with the application
// object; another thread's when that thread finishes.
QNetworkAccessManager &network()
{
    thread_local QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager;
        QThread *thread = QThread::currentThread();
        QCoreApplication *application = QCoreApplication::instance();
        if (application && application->thread() == thread) {
            manager->setParent(application);
        } else {
            QNetworkAccessManager *own = manager.data();
            QObject::connect(thread, &QThread::finished, own, [own] { delete own; }, Qt::DirectConnection);
        }
    }
    return *manager;
}

// The base URL followed by `path`, as plain text; throws `invalidURL` when
// that makes no URL.
QUrl endpoint(const QString &path)
{
    const QUrl base = platform::AppPaths::baseUrl();
    if (!base.isValid())
        throw TarnboltError::invalidURL();
    const QUrl url(base.toString(QUrl::FullyEncoded) + path, QUrl::StrictMode);
    if (!url.isValid())
        throw TarnboltError::invalidURL();
    return url;
}

struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

// Aborts `reply` once `timeout` has passed on the shared clock, unless
// `stop` is cancelled first; tells through `passed` whether it did.
QCoro::Task<> abortWhenLate(QPointer<QNetworkReply> reply, std::shared_ptr<bool> passed,
                            std::chrono::milliseconds timeout, platform::CancellationToken stop)
{
    // No temporary in the awaited expression: GCC 12 may destroy those twice.
    QCoro::Task<bool> sleeping = platform::Clock::shared().sleep(timeout, std::move(stop));
    const bool expired = co_await std::move(sleeping);
    if (!expired)
        co_return; // the answer came first
    *passed = true;
    if (reply)
        reply->abort();
}

struct Answer {
    int status = 0;
    QByteArray body;
};

// Sends one POST and gathers the whole answer. Throws the transfer's
// URLError (`timedOut` once `timeout` has passed, `networkConnectionLost`
// for a body shorter than declared) and `badResponse` for an answer that is
// not HTTP. `body` nothing: a POST without a body.
QCoro::Task<Answer> exchange(QNetworkRequest request, std::optional<QByteArray> body,
                             std::chrono::milliseconds timeout)
{
    QNetworkAccessManager &manager = network();
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(
        body ? manager.post(request, *body) : manager.sendCustomRequest(request, QByteArrayLiteral("POST")));
    const auto passed = std::make_shared<bool>(false);
    platform::CancellationSource answered;
    QCoro::Task<> watching = abortWhenLate(QPointer<QNetworkReply>(reply.get()), passed, timeout, answered.token());

    Answer answer;
    std::exception_ptr failure;
    try {
        QCoro::Task<QByteArray> reading = AgentAPI::collect(reply.get());
        answer.body = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    // The watch ends before this call does: no sleep of it outlives the call.
    answered.cancel();
    co_await std::move(watching);
    if (failure) {
        if (*passed)
            throw URLError(URLError::Code::timedOut, QStringLiteral("The request timed out."));
        std::rethrow_exception(failure);
    }
    // Qt at times ends a body cut off by a closed connection as if it were
    // whole; what the server declared tells. (Qt drops the declared length
    // of a body it decompresses, so this compares like with like.)
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    if (declared.isValid() && answer.body.size() < declared.toLongLong())
        throw URLError(URLError::Code::networkConnectionLost, QStringLiteral("The network connection was lost."));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw TarnboltError::badResponse();
    answer.status = status.toInt();
    co_return answer;
}

QNetworkRequest postRequest(const QString &path, const std::optional<QString> &token, bool json)
{
    QNetworkRequest request(endpoint(path));
    if (json)
        request.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    if (token)
        request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8());
    return request;
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// The failure of a call that reads the error envelope.
TarnboltError apiFailure(const Answer &answer)
{
    if (const std::optional<APIErrorEnvelope> envelope = APIErrorEnvelope::decode(QByteArrayView(answer.body)))
        return TarnboltError::api(envelope->error.message);
    return TarnboltError::api(QStringLiteral("Request failed with status %1.").arg(answer.status));
}

// The JSON poster of registration: the body map as a compact object, keys
// in the given order.
QCoro::Task<QByteArray> post(QString path, QList<QPair<QString, QString>> body, std::optional<QString> token)
{
    const QNetworkRequest request = postRequest(path, token, true);
    Json object = Json::object();
    for (const auto &[key, value] : body)
        object[key.toStdString()] = json::from(value);
    // Calls are made into named tasks first: GCC 12 may destroy temporaries
    // of an awaited expression twice.
    QCoro::Task<Answer> sending = exchange(request, json::dump(object), BackendAPI::registerTimeout);
    const Answer answer = co_await std::move(sending);
    if (!isSuccess(answer.status))
        throw apiFailure(answer);
    co_return answer.body;
}

QCoro::Task<TarnboltResponse> generateWith(QString token, QString prompt, std::optional<QString> screenContext,
                                           std::chrono::milliseconds timeout)
{
    const QNetworkRequest request = postRequest(QStringLiteral("/v1/generate"), token, true);
    Json payload = Json::object();
    payload["instruction"] = json::from(prompt);
    if (screenContext)
        payload["screenContext"] = json::from(*screenContext);
    QCoro::Task<Answer> sending = exchange(request, json::dump(payload), timeout);
    const Answer answer = co_await std::move(sending);

    if (isSuccess(answer.status)) {
        const QString content = AIRequest::ProxyResponse::decode(answer.body).content.trimmed();
        if (content.isEmpty())
            throw TarnboltError::emptyResponse();
        co_return TarnboltResponse::decode(AIRequest::repairingInvalidJSONEscapes(content).toUtf8());
    }
    if (answer.status == 401)
        throw TarnboltError::unauthorized();
    throw apiFailure(answer);
}

} // namespace

// ---------------------------------------------------------------------------
// Registration and the ping

namespace BackendAPI {

RegisterResponse RegisterResponse::decode(QByteArrayView json)
{
    const Json value = parseOrFail(json);
    const QString path;
    requireObject(value, path);
    RegisterResponse response;
    response.token = requiredString(value, "token", path);
    response.isNew = readBool(required(value, "isNew", path), QStringLiteral("isNew"));
    return response;
}

QString deviceHash()
{
    const QString id =
        platform::MachineIdentity::shared().machineId().value_or(QString::fromLatin1(unknownDevice));
    return QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QCoro::Task<RegisterResponse> registerDevice()
{
    QList<QPair<QString, QString>> body;
    body.append({QStringLiteral("deviceHash"), deviceHash()});
    QCoro::Task<QByteArray> posting = post(QStringLiteral("/v1/register"), std::move(body), std::nullopt);
    const QByteArray answer = co_await std::move(posting);
    co_return RegisterResponse::decode(answer);
}

QCoro::Task<> reportActive(QString token)
{
    const QNetworkRequest request = postRequest(QStringLiteral("/v1/active"), token, false);
    QCoro::Task<Answer> sending = exchange(request, std::nullopt, activeTimeout);
    const Answer answer = co_await std::move(sending);
    if (answer.status == 401)
        throw TarnboltError::unauthorized();
    if (!isSuccess(answer.status))
        throw TarnboltError::badResponse();
}

} // namespace BackendAPI

// ---------------------------------------------------------------------------
// Generation

TarnboltResponse TarnboltResponse::decode(QByteArrayView json)
{
    const Json value = parseOrFail(json);
    const QString path;
    requireObject(value, path);
    TarnboltResponse response;
    response.action = requiredString(value, "action", path);
    response.text = optionalString(value, "text", path);
    response.command = optionalString(value, "command", path);
    response.description = optionalString(value, "description", path);
    response.path = optionalString(value, "path", path);
    response.organize = optionalBool(value, "organize", path);
    response.undo = optionalString(value, "undo", path);
    if (const Json *fields = optional(value, "fields")) {
        const QString fieldsPath = QStringLiteral("fields");
        if (!fields->is_array())
            failType(*fields, "an array", fieldsPath);
        QList<FormFieldAssignment> list;
        list.reserve(static_cast<qsizetype>(fields->size()));
        for (const Json &field : *fields)
            list.append(decodeAssignment(field, fieldsPath + QStringLiteral("[%1]").arg(list.size())));
        response.fields = std::move(list);
    }
    return response;
}

AIRequest::ProxyResponse AIRequest::ProxyResponse::decode(QByteArrayView json)
{
    const Json value = parseOrFail(json);
    requireObject(value, {});
    return ProxyResponse{requiredString(value, "content", {})};
}

QCoro::Task<TarnboltResponse> AIRequest::generate(QString prompt, std::optional<QString> screenContext,
                                                  std::chrono::milliseconds timeout) const
{
    // Not a coroutine itself: the call runs on with its own copy of the token.
    return generateWith(token, std::move(prompt), std::move(screenContext), timeout);
}

QString AIRequest::repairingInvalidJSONEscapes(const QString &text)
{
    // The text cut into user-perceived characters.
    std::vector<QStringView> characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    for (qsizetype to = finder.toNextBoundary(); to != -1; to = finder.toNextBoundary()) {
        if (to > from)
            characters.push_back(QStringView(text).sliced(from, to - from));
        from = to;
    }

    const auto isEscape = [](QStringView character) {
        return character.size() == 1 && QStringView(u"\"\\/bfnrtu").contains(character.front());
    };
    const QStringView backslash(u"\\");

    QString repaired;
    repaired.reserve(text.size() + 16);
    size_t i = 0;
    while (i < characters.size()) {
        const QStringView character = characters[i];
        if (character != backslash) {
            repaired.append(character);
            i += 1;
        } else if (i + 1 < characters.size() && isEscape(characters[i + 1])) {
            repaired.append(character);
            repaired.append(characters[i + 1]);
            i += 2;
        } else {
            repaired.append(backslash);
            repaired.append(backslash);
            i += 1;
        }
    }
    return repaired;
}

} // namespace tarnbolt
