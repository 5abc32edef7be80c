/*
 * Sends each backend call as one POST through HttpExchange and maps the whole answer to a value or
 * an exception. A public call reaches exchange directly or through post or generateWith; the
 * status is judged first, and a body is decoded as a result only after a 2xx. Generation decodes
 * twice, because the answer's content is itself JSON text that is repaired before it is parsed.
 * The calls share no state except the device secret, which registration sends and which is cached
 * in statics behind a mutex and backed by a file.
 */
#include "tarnbolt/backend/BackendAPI.h"

#include "tarnbolt/backend/HttpExchange.h"
#include "tarnbolt/backend/JsonReading.h"
#include "tarnbolt/backend/URLError.h"

#include "util/json/Json.h"
#include "platform/machine/MachineIdentity.h"
#include "util/datafiles/DataFile.h"
#include "util/paths/AppPaths.h"
#include "util/coro/KeptTask.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tarnbolt {

namespace {

// ---------------------------------------------------------------------------
// Reading the answers

using DecodingKind = DecodingError::Kind;
using namespace jsonread;

// `path` names the element, such as "fields[2]", so that an error can say which assignment was at
// fault. A bad member throws out of the whole TarnboltResponse decode; no partial list is
// returned.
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

using Answer = HttpExchange::WholeAnswer;

// Sends one POST to `path` and gathers the whole answer, within `timeout`
// from the moment it goes out. Throws the transfer's URLError (`timedOut`
// once `timeout` has passed, `networkConnectionLost` for a body shorter than
// declared) and `badResponse` for an answer that is not HTTP or points
// elsewhere. `body` nothing: a POST without a body. A body past the cap
// reads as empty, which no caller can decode. `cancel` breaks the exchange
// off (URLError `cancelled`).
QCoro::Task<Answer> exchange(QString path, std::optional<QString> token, std::optional<QByteArray> body,
                             std::chrono::milliseconds timeout, platform::CancellationToken cancel = {})
{
    HttpExchange::Request request;
    request.url = HttpExchange::backendUrl(path);
    request.token = std::move(token);
    request.json = std::move(body);
    request.deadline = timeout;
    QCoro::Task<Answer> fetching = HttpExchange::fetch(std::move(request), std::move(cancel));
    co_return co_await kept(fetching);
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// The failure of a call that reads the error envelope.
TarnboltError apiFailure(const Answer &answer)
{
    // Returns the error rather than throwing it, so a caller must write `throw`. The fallback text
    // serves bodies that are no envelope: status 500 gives "Request failed with status 500."
    return APIErrorEnvelope::failure(QByteArrayView(answer.body),
                                     QStringLiteral("Request failed with status %1.").arg(answer.status));
}

// The JSON poster of registration: the body map as a compact object, keys
// in the given order.
QCoro::Task<QByteArray> post(QString path, QList<QPair<QString, QString>> body, std::optional<QString> token)
{
    // A key given twice would keep only its last value, since each pair is assigned into the
    // object.
    Json object = Json::object();
    for (const auto &[key, value] : body)
        object[key.toStdString()] = json::from(value);
    // Calls are made into named tasks first: GCC 12 may destroy temporaries
    // of an awaited expression twice.
    QCoro::Task<Answer> sending = exchange(std::move(path), std::move(token), json::dump(object),
                                           BackendAPI::registerTimeout);
    const Answer answer = co_await kept(sending);
    if (!isSuccess(answer.status))
        throw apiFailure(answer);
    co_return answer.body;
}

// Everything is taken by value because a coroutine keeps its parameters in its own frame; a
// reference could dangle once the caller's expression has ended while the request is still under
// way.
QCoro::Task<TarnboltResponse> generateWith(QString token, QString prompt, std::optional<QString> screenContext,
                                           std::chrono::milliseconds timeout, platform::CancellationToken cancel)
{
    Json payload = Json::object();
    payload["instruction"] = json::from(prompt);
    // Only an absent context drops the key; a present but empty one is still sent.
    if (screenContext)
        payload["screenContext"] = json::from(*screenContext);
    QCoro::Task<Answer> sending = exchange(QStringLiteral("/v1/generate"), std::move(token), json::dump(payload),
                                                timeout, std::move(cancel));
    const Answer answer = co_await kept(sending);

    if (isSuccess(answer.status)) {
        // First layer: the body must be an object with a string "content". Trimming comes before
        // the blank check, so content of spaces or line breaks alone ends as emptyResponse and not
        // as a JSON error.
        const QString content = AIRequest::ProxyResponse::decode(answer.body).content.trimmed();
        if (content.isEmpty())
            throw TarnboltError::emptyResponse();
        // Second layer: the outer parse has already resolved one level of escapes, so the repair
        // must run here, on the inner text, and not on the raw body. The UTF-8 bytes are a
        // temporary that lives until decode returns; the response owns its strings.
        co_return TarnboltResponse::decode(AIRequest::repairingInvalidJSONEscapes(content).toUtf8());
    }
    // Tested before the general failure so that a caller can tell a rejected token from any other
    // error.
    if (answer.status == 401)
        throw TarnboltError::unauthorized();
    throw apiFailure(answer);
}

} // namespace

// ---------------------------------------------------------------------------
// Registration and the ping

namespace BackendAPI {

// Both members are required: an answer with a good token but no isNew still fails the
// registration.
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

// The same identifier gives the same hash on every run, so changing the encoding or the fallback
// would make the backend see another device. Machines without an identifier all share one hash;
// the device secret is what tells them apart.
QString deviceHash()
{
    const QString id =
        platform::MachineIdentity::shared().machineId().value_or(QString::fromLatin1(unknownDevice));
    return QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString deviceSecret()
{
    // The lock is held through reading, making and writing the file. Otherwise two threads on
    // first use could each make a secret, and one would go out that the file does not hold.
    static QMutex lock;
    static QString kept;
    static QString keptPath; // the data folder may move (tests)
    const QMutexLocker locked(&lock);
    const QString path = platform::AppPaths::dataFile(QString::fromLatin1(deviceSecretFile));
    // The cached value counts only for the path it came from; after a move of the data folder the
    // file there is read instead.
    if (!kept.isEmpty() && keptPath == path)
        return kept;
    // From here `kept` may still hold the secret of the former path, but both ways out below
    // replace it before returning.
    keptPath = path;
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    QByteArray bytes;
    QString error;
    const platform::DataFile::ReadStatus status = platform::DataFile::readBytes(path, bytes, error);
    // Trimming accepts a file that ends in a line break. Anything but 64 lower-case hexadecimal
    // digits, upper-case ones included, counts as no secret.
    if (status == platform::DataFile::ReadStatus::Ok && hex.match(QString::fromLatin1(bytes.trimmed())).hasMatch()) {
        kept = QString::fromLatin1(bytes.trimmed());
        return kept;
    }
    // Reached for a file that could not be read and for one that was read but holds something
    // else. It has to be moved away before the write below puts a new secret at the same path.
    if (status != platform::DataFile::ReadStatus::Missing)
        platform::DataFile::setAsideUnreadable(path);
    QByteArray secret(32, Qt::Uninitialized);
    // The buffer starts uninitialized, so the fill must cover all of it: 32 bytes are 8 values of
    // 4 bytes each. The size must stay a multiple of 4, or the last bytes would be left unset.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(secret.data()), secret.size() / 4);
    // Cached before the write, so a failed write still leaves later calls in this run with the
    // same secret.
    kept = QString::fromLatin1(secret.toHex());
    platform::DataFile::writeBytes(path, kept.toLatin1(), platform::DataFile::Access::Private);
    return kept;
}

QCoro::Task<RegisterResponse> registerDevice()
{
    QList<QPair<QString, QString>> body;
    body.append({QStringLiteral("deviceHash"), deviceHash()});
    // On first use this creates the secret and tries to store it before the request goes out, so
    // the service is not told of a secret that was never offered to the disk.
    body.append({QStringLiteral("deviceSecret"), deviceSecret()});
    QCoro::Task<QByteArray> posting = post(QStringLiteral("/v1/register"), std::move(body), std::nullopt);
    const QByteArray answer = co_await kept(posting);
    co_return RegisterResponse::decode(answer);
}

QCoro::Task<> reportActive(QString token)
{
    QCoro::Task<Answer> sending = exchange(QStringLiteral("/v1/active"), std::move(token), std::nullopt, activeTimeout);
    const Answer answer = co_await kept(sending);
    // Must come before the check below, which would turn a 401 into badResponse.
    if (answer.status == 401)
        throw TarnboltError::unauthorized();
    if (!isSuccess(answer.status))
        throw TarnboltError::badResponse();
}

QCoro::Task<ServerStatus> serverStatus(QString token)
{
    QCoro::Task<Answer> sending = exchange(QStringLiteral("/v1/status"), std::move(token), std::nullopt, statusTimeout);
    const Answer answer = co_await kept(sending);
    ServerStatus status;
    if (isSuccess(answer.status)) {
        const Json value = parseOrFail(answer.body);
        const QString path;
        requireObject(value, path);
        // A null or missing model is a normal answer and leaves `model` empty; only a wrong type
        // throws.
        status.model = optionalString(value, "model", path);
        co_return status;
    }
    if (answer.status == 401)
        throw TarnboltError::unauthorized();
    // Waiting for approval is a result and not an error, so the caller gets a ServerStatus. A 403
    // whose body is no envelope still fills the message, with a fixed text.
    if (answer.status == 403) {
        const std::optional<APIErrorEnvelope> envelope = APIErrorEnvelope::decode(QByteArrayView(answer.body));
        status.waitingForApproval =
            envelope ? envelope->error.message : QStringLiteral("This computer waits for the server owner's approval.");
        co_return status;
    }
    if (answer.status == 404)
        throw TarnboltError::api(QStringLiteral("The address answers, but it is no Tarnbolt server (or an older one)."));
    throw apiFailure(answer);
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
    // Any string passes here; whether the action is one the caller handles is left to the caller.
    response.action = requiredString(value, "action", path);
    response.text = optionalString(value, "text", path);
    response.command = optionalString(value, "command", path);
    response.description = optionalString(value, "description", path);
    response.path = optionalString(value, "path", path);
    response.organize = optionalBool(value, "organize", path);
    response.undo = optionalString(value, "undo", path);
    // Absent or null leaves `fields` empty, while an empty array gives a present list with no
    // entries.
    if (const Json *fields = optional(value, "fields")) {
        const QString fieldsPath = QStringLiteral("fields");
        if (!fields->is_array())
            failType(*fields, "an array", fieldsPath);
        QList<FormFieldAssignment> list;
        list.reserve(static_cast<qsizetype>(fields->size()));
        // The list's size before the append is the index of the element being read, so the third
        // one is reported as "fields[2]".
        for (const Json &field : *fields)
            list.append(decodeAssignment(field, fieldsPath + QStringLiteral("[%1]").arg(list.size())));
        response.fields = std::move(list);
    }
    return response;
}

// Blank content is not refused here; generateWith does that after trimming.
AIRequest::ProxyResponse AIRequest::ProxyResponse::decode(QByteArrayView json)
{
    const Json value = parseOrFail(json);
    requireObject(value, {});
    return ProxyResponse{requiredString(value, "content", {})};
}

QCoro::Task<TarnboltResponse> AIRequest::generate(QString prompt, std::optional<QString> screenContext,
                                                  std::chrono::milliseconds timeout,
                                                  platform::CancellationToken cancel) const
{
    // Not a coroutine itself: the call runs on with its own copy of the token.
    return generateWith(token, std::move(prompt), std::move(screenContext), timeout, std::move(cancel));
}

// One pass from left to right that consumes a character or a whole escape pair per step. In
// C:\Users the backslash stands before U, which begins no escape, and is doubled. In C:\\Users the
// first backslash pairs with the second and both are skipped together, so the second is never
// judged by the U.
QString AIRequest::repairingInvalidJSONEscapes(const QString &text)
{
    // The text cut into user-perceived characters.
    std::vector<QStringView> characters;
    // The pieces are views into `text`, which must stay unchanged while they are used. Empty text
    // has no next boundary, so the loop does not run and the result is empty.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    for (qsizetype to = finder.toNextBoundary(); to != -1; to = finder.toNextBoundary()) {
        if (to > from)
            characters.push_back(QStringView(text).sliced(from, to - from));
        from = to;
    }

    const auto isEscape = [](QStringView character) {
        // A letter with a combining mark takes more than one code unit, so the size check keeps it
        // from passing as an escape.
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
            // Also reached by a backslash at the very end, which has no partner. Only the
            // backslash is consumed; the next character is judged on its own in the next round.
            repaired.append(backslash);
            repaired.append(backslash);
            i += 1;
        }
    }
    return repaired;
}

} // namespace tarnbolt
