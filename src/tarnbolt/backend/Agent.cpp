/*
 * Turns the AI service's JSON replies into typed values, and failures into errors that carry a
 * text for the user. A reply is parsed to `Json`, then decoded from the response down to its step
 * and the step's tool calls; a path is passed along so that a failure can name the place. Tool
 * arguments have no fixed shape and become `JSONValue` trees, which the tools query through
 * accessors that answer "nothing" on a type mismatch. Error bodies take a more lenient route,
 * since they may not be JSON at all. Tool results go the other way, through `encode`.
 */
#include "tarnbolt/backend/Agent.h"
#include "tarnbolt/backend/JsonReading.h"

#include <QHashFunctions>

#include <cmath>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tarnbolt {

// ---------------------------------------------------------------------------
// Errors

DescribedError::DescribedError(QString description)
    : m_description(std::move(description))
    , m_what(m_description.toUtf8())
{
}

namespace {

// No default label, so a compiler that checks switches can report a kind added later. The last
// kind leaves the switch and shares its text with any value outside the enumeration; the other
// kind switches here work the same way.
QString agentErrorText(AgentError::Kind kind)
{
    switch (kind) {
    case AgentError::Kind::sessionExpired:
        return QStringLiteral("That conversation expired. Please ask again.");
    case AgentError::Kind::offline:
        return QStringLiteral("You're offline. Connect to the internet and try again.");
    case AgentError::Kind::unreachable:
        break;
    }
    return QStringLiteral("Tarnbolt couldn't reach its server. Check your connection and try again.");
}

// `message` is the text for `api` alone; the other kinds have fixed wording and ignore it here.
QString tarnboltErrorText(TarnboltError::Kind kind, const QString &message)
{
    switch (kind) {
    case TarnboltError::Kind::api:
        return message;
    case TarnboltError::Kind::invalidURL:
        return QStringLiteral("The AI endpoint is invalid.");
    case TarnboltError::Kind::badResponse:
        return QStringLiteral("The AI service returned an invalid response.");
    case TarnboltError::Kind::emptyResponse:
        return QStringLiteral("The AI returned no text.");
    case TarnboltError::Kind::unauthorized:
        break;
    }
    return QStringLiteral("Tarnbolt needs to reconnect. Please try again.");
}

// The decoder's usual texts: one for what is missing, one for what is malformed.
QString decodingErrorText(DecodingError::Kind kind)
{
    switch (kind) {
    case DecodingError::Kind::keyNotFound:
    case DecodingError::Kind::valueNotFound:
        return QStringLiteral("The data couldn't be read because it is missing.");
    case DecodingError::Kind::dataCorrupted:
    case DecodingError::Kind::typeMismatch:
        break;
    }
    return QStringLiteral("The data couldn't be read because it isn't in the correct format.");
}

// Names for `debugDescription`, not for the user, who gets the text of `decodingErrorText`.
const char *decodingKindName(DecodingError::Kind kind)
{
    switch (kind) {
    case DecodingError::Kind::dataCorrupted:
        return "dataCorrupted";
    case DecodingError::Kind::keyNotFound:
        return "keyNotFound";
    case DecodingError::Kind::valueNotFound:
        return "valueNotFound";
    case DecodingError::Kind::typeMismatch:
        break;
    }
    return "typeMismatch";
}

} // namespace

AgentError::AgentError(Kind kind)
    : DescribedError(agentErrorText(kind))
    , m_kind(kind)
{
}

// Hashes the kind alone, which also determines the error's text.
size_t qHash(const AgentError &error, size_t seed) noexcept
{
    // The leading `::` is needed: inside this namespace the overload being defined hides Qt's
    // global ones, and an int brings no namespace of its own to search.
    return ::qHash(static_cast<int>(error.kind()), seed);
}

// The base is initialised before the members, so the description is built from `message` while it
// is still intact; only then is it moved into `m_message`.
TarnboltError::TarnboltError(Kind kind, QString message)
    : DescribedError(tarnboltErrorText(kind, message))
    , m_kind(kind)
    , m_message(std::move(message))
{
}

// The details are set apart from the message and don't enter the description, which stays exactly
// `message`.
TarnboltError TarnboltError::api(const QString &message, const QString &details)
{
    TarnboltError error(Kind::api, message);
    error.m_details = details;
    return error;
}

// The description depends on the kind alone. Path and detail are kept for `debugDescription`, so
// they don't reach the text meant for the user.
DecodingError::DecodingError(Kind kind, QString codingPath, QString detail)
    : DescribedError(decodingErrorText(kind))
    , m_kind(kind)
    , m_codingPath(std::move(codingPath))
    , m_detail(std::move(detail))
{
}

// One `arg` call with three values fills the places in a single pass, so a "%1" inside the path or
// detail stays as it is. A missing key in the step reads: keyNotFound at "step": followed by the
// detail.
QString DecodingError::debugDescription() const
{
    return QStringLiteral("%1 at \"%2\": %3")
        .arg(QString::fromLatin1(decodingKindName(m_kind)), m_codingPath, m_detail);
}

// ---------------------------------------------------------------------------
// Reading JSON

namespace AgentAPI {

// One oversized number, such as 1e999, doesn't make the whole text unreadable: it arrives as
// infinity, and `decodeValue` turns it into null.
std::optional<Json> parseJSON(QByteArrayView text)
{
    return json::parse(text, json::HugeNumbers::asInfinity);
}

} // namespace AgentAPI

namespace {

using Kind = DecodingError::Kind;
using namespace jsonread;

// `depth` counts the containers around the value, 0 at the root, and the limit bounds the
// recursion. A container at the limit becomes null with all it holds, while plain values there are
// kept: with a limit of 2, [[[1]]] would decode to [[null]] and [[1]] would stay whole.
JSONValue decodeValue(const Json &value, int depth)
{
    switch (value.type()) {
    case Json::value_t::boolean:
        return JSONValue(value.get<bool>());
    // Both integer kinds become double, the one number type of `JSONValue`. Above 2^53 not every
    // integer survives: 9007199254740993 becomes 9007199254740992.
    case Json::value_t::number_integer:
        return JSONValue(static_cast<double>(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned:
        return JSONValue(static_cast<double>(value.get<std::uint64_t>()));
    case Json::value_t::number_float: {
        // A number beyond the range of a double arrives as infinity.
        const double number = value.get<double>();
        if (!std::isfinite(number))
            return {};
        return JSONValue(number);
    }
    case Json::value_t::string:
        return JSONValue(fromStd(value.get_ref<const std::string &>()));
    case Json::value_t::object: {
        if (depth >= AgentAPI::maximumJSONDepth)
            return {};
        JSONValue::Object members;
        for (const auto &[key, member] : value.items())
            members.insert_or_assign(fromStd(key), decodeValue(member, depth + 1));
        return JSONValue(std::move(members));
    }
    case Json::value_t::array: {
        if (depth >= AgentAPI::maximumJSONDepth)
            return {};
        JSONValue::Array elements;
        elements.reserve(value.size());
        for (const Json &element : value)
            elements.push_back(decodeValue(element, depth + 1));
        return JSONValue(std::move(elements));
    }
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return {};
}

// `path` is the place of this call within the reply, used when a member is missing or has the
// wrong type. Of the four members only `toolset` may be absent.
AgentAPI::ToolCall decodeToolCall(const Json &value, const QString &path)
{
    requireObject(value, path);
    AgentAPI::ToolCall call;
    call.id = requiredString(value, "id", path);
    call.name = requiredString(value, "name", path);
    // A present null is the null value; only an absent key fails.
    call.args = JSONValue::decode(required(value, "args", path));
    call.toolset = optionalString(value, "toolset", path);
    return call;
}

// Only `type` must be present. Whether the other members suit that type is not checked here, so
// code that uses a step has to test for them.
AgentAPI::Step decodeStep(const Json &value, const QString &path)
{
    requireObject(value, path);
    AgentAPI::Step step;
    step.type = requiredString(value, "type", path);
    if (const Json *calls = optional(value, "calls")) {
        const QString callsPath = memberPath(path, "calls");
        if (!calls->is_array())
            failType(*calls, "an array", callsPath);
        QList<AgentAPI::ToolCall> list;
        list.reserve(static_cast<qsizetype>(calls->size()));
        // Counts from 0 so that a malformed call is reported with its position in the list.
        size_t index = 0;
        for (const Json &call : *calls)
            list.append(decodeToolCall(call, elementPath(callsPath, index++)));
        step.calls = std::move(list);
    }
    step.name = optionalString(value, "name", path);
    if (const Json *args = optional(value, "args"))
        step.args = JSONValue::decode(*args);
    return step;
}

// `sessionId` and `step` are required, `followUp` is not. The root's path is empty, so the paths
// of everything below start at "step" or at the member's own name.
AgentAPI::Response decodeResponse(const Json &value)
{
    const QString path;
    requireObject(value, path);
    AgentAPI::Response response;
    response.sessionId = requiredString(value, "sessionId", path);
    response.step = decodeStep(required(value, "step", path), QStringLiteral("step"));
    if (const Json *followUp = optional(value, "followUp"))
        response.followUp = readBool(*followUp, QStringLiteral("followUp"));
    return response;
}

} // namespace

// Text that doesn't parse gives no envelope instead of a decoding error, which lets `failure` fall
// back to the raw body.
std::optional<APIErrorEnvelope> APIErrorEnvelope::decode(QByteArrayView body)
{
    const std::optional<Json> value = AgentAPI::parseJSON(body);
    if (!value)
        return std::nullopt;
    return decode(*value);
}

// Expects {"error": {"message": "…", "details": "…"}}. Without a text for `message` there is no
// envelope; details that are absent or not a text are merely left empty.
std::optional<APIErrorEnvelope> APIErrorEnvelope::decode(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto error = value.find("error");
    if (error == value.end() || !error->is_object())
        return std::nullopt;
    const auto message = error->find("message");
    if (message == error->end() || !message->is_string())
        return std::nullopt;
    APIErrorEnvelope envelope{APIError{fromStd(message->get_ref<const std::string &>()), {}}};
    const auto details = error->find("details");
    if (details != error->end() && details->is_string())
        envelope.error.details = fromStd(details->get_ref<const std::string &>());
    return envelope;
}

// Yields an error for whatever the body holds: the service's own message when there is an
// envelope, else `fallback` with the start of the raw body as details. A body of "Bad gateway"
// thus shows the fallback and keeps "Bad gateway" beside it.
TarnboltError APIErrorEnvelope::failure(QByteArrayView body, const QString &fallback)
{
    if (const std::optional<APIErrorEnvelope> envelope = decode(body))
        return TarnboltError::api(envelope->error.message, envelope->error.details);
    // `first` must not be asked for more bytes than there are, hence the minimum. Trimming comes
    // after the cut, so the details can be shorter than the limit.
    return TarnboltError::api(fallback, QString::fromUtf8(body.first(std::min(body.size(), kMostRawDetails))).trimmed());
}

// ---------------------------------------------------------------------------
// JSONValue

JSONValue JSONValue::decode(const Json &value)
{
    // The depth starts again at 0 here, so a call's arguments have the full depth to themselves,
    // however deep they sit in the reply.
    return decodeValue(value, 0);
}

// Unlike `parseJSON`, which returns nothing for unreadable text, this goes through `parseOrFail`.
JSONValue JSONValue::decode(QByteArrayView text)
{
    return decode(parseOrFail(text));
}

// No conversion takes place: the text "5" and the boolean true both give nothing.
std::optional<double> JSONValue::number() const noexcept
{
    if (const double *payload = std::get_if<double>(&m_value))
        return *payload;
    return std::nullopt;
}

std::optional<bool> JSONValue::boolean() const noexcept
{
    if (const bool *payload = std::get_if<bool>(&m_value))
        return *payload;
    return std::nullopt;
}

// Null means either that this is no object or that the key is absent; a member whose value is null
// still gives a pointer. The pointer leads into this value, so it must not be used after the value
// is gone.
const JSONValue *JSONValue::find(const QString &key) const
{
    const Object *members = object();
    if (!members)
        return nullptr;
    const auto found = members->find(key);
    return found == members->end() ? nullptr : &found->second;
}

// Elements that aren't texts are skipped, so positions can shift: ["a", 1, "b"] gives "a", "b". A
// value that is no array gives an empty list.
QStringList JSONValue::strings() const
{
    QStringList texts;
    if (const Array *elements = array()) {
        for (const JSONValue &element : *elements) {
            if (const QString *text = element.string())
                texts.append(*text);
        }
    }
    return texts;
}

// Tells a value that is no array (nothing) from an array without numbers (an empty list). Other
// elements are skipped: [1, "x", 3] gives 1 and 3, so a caller that needs a fixed count must check
// the size of the result.
std::optional<QList<double>> JSONValue::numbers() const
{
    const Array *elements = array();
    if (!elements)
        return std::nullopt;
    QList<double> values;
    for (const JSONValue &element : *elements) {
        if (const std::optional<double> value = element.number())
            values.append(*value);
    }
    return values;
}

// ---------------------------------------------------------------------------
// Agent protocol

namespace AgentAPI {

// Decoded on its own, the call is the root, so the paths in its errors are relative to it and not
// to a whole reply.
ToolCall ToolCall::decode(const Json &value)
{
    return decodeToolCall(value, {});
}

Step Step::decode(const Json &value)
{
    return decodeStep(value, {});
}

Response Response::decode(const Json &value)
{
    return decodeResponse(value);
}

Response Response::decode(QByteArrayView json)
{
    return decodeResponse(parseOrFail(json));
}

// The two optional members are written only when they are set. An `isError` set to false is
// therefore sent as false, while an unset one leaves the key out.
Json ToolResult::encode() const
{
    Json object = Json::object();
    object["id"] = json::from(id);
    object["output"] = json::from(output);
    if (image)
        object["image"] = json::from(*image);
    if (isError)
        object["isError"] = *isError;
    return object;
}

} // namespace AgentAPI

// ---------------------------------------------------------------------------
// Step lines and confirmations

AgentStepLine::AgentStepLine(QString text_, QString symbol_, State state_)
    : text(std::move(text_))
    , symbol(std::move(symbol_))
    , state(state_)
    , m_id(QUuid::createUuid())
{
}

// Each confirmation gets a fresh id, so two requests for the same command can be told apart.
PendingConfirmation::PendingConfirmation(QString description, QString command, bool undoable_)
    : undoable(undoable_)
    , m_id(QUuid::createUuid())
    , m_description(std::move(description))
    , m_command(std::move(command))
{
}

} // namespace tarnbolt
