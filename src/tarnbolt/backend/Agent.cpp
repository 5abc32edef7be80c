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

size_t qHash(const AgentError &error, size_t seed) noexcept
{
    return ::qHash(static_cast<int>(error.kind()), seed);
}

TarnboltError::TarnboltError(Kind kind, QString message)
    : DescribedError(tarnboltErrorText(kind, message))
    , m_kind(kind)
    , m_message(std::move(message))
{
}

TarnboltError TarnboltError::api(const QString &message)
{
    return TarnboltError(Kind::api, message);
}

DecodingError::DecodingError(Kind kind, QString codingPath, QString detail)
    : DescribedError(decodingErrorText(kind))
    , m_kind(kind)
    , m_codingPath(std::move(codingPath))
    , m_detail(std::move(detail))
{
}

QString DecodingError::debugDescription() const
{
    return QStringLiteral("%1 at \"%2\": %3")
        .arg(QString::fromLatin1(decodingKindName(m_kind)), m_codingPath, m_detail);
}

// ---------------------------------------------------------------------------
// Reading JSON

namespace AgentAPI {

namespace {

// Builds a Json value from the parser's events, like the library's own
// builder, with two differences: arrays and objects nested deeper than
// `maximumJSONDepth` stop the parse, and the nulls whose ordinals are listed in
// `infinities` become infinite numbers (see `parseJSON`).
class ValueBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit ValueBuilder(std::vector<size_t> infinities = {})
        : m_infinities(std::move(infinities))
    {
    }

    Json &root() { return m_root; }
    bool overflowed() const { return m_overflowed; }

    bool null() override
    {
        const size_t ordinal = m_nulls++;
        if (m_nextInfinity < m_infinities.size() && m_infinities[m_nextInfinity] == ordinal) {
            ++m_nextInfinity;
            place(Json(std::numeric_limits<double>::infinity()));
        } else {
            place(Json());
        }
        return true;
    }
    bool boolean(bool value) override
    {
        place(Json(value));
        return true;
    }
    bool number_integer(number_integer_t value) override
    {
        place(Json(value));
        return true;
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        place(Json(value));
        return true;
    }
    bool number_float(number_float_t value, const string_t &) override
    {
        place(Json(value));
        return true;
    }
    bool string(string_t &value) override
    {
        place(Json(std::move(value)));
        return true;
    }
    bool binary(binary_t &) override { return false; }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t &key) override
    {
        m_member = &(*m_open.back())[std::move(key)];
        return true;
    }
    bool end_object() override
    {
        m_open.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override
    {
        m_open.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &error) override
    {
        // 406: a number too large for a double.
        m_overflowed = error.id == 406;
        return false;
    }

private:
    // Puts a value where the next one goes; answers where it now lives.
    Json *place(Json &&value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json *parent = m_open.back();
        if (parent->is_array()) {
            parent->push_back(std::move(value));
            return &parent->back();
        }
        *m_member = std::move(value);
        return m_member;
    }

    bool open(Json &&container)
    {
        if (m_open.size() >= static_cast<size_t>(maximumJSONDepth))
            return false;
        m_open.push_back(place(std::move(container)));
        return true;
    }

    Json m_root;
    std::vector<Json *> m_open; // the arrays and objects being filled, innermost last
    Json *m_member = nullptr;   // the object member whose value comes next
    std::vector<size_t> m_infinities;
    size_t m_nextInfinity = 0;
    size_t m_nulls = 0;
    bool m_overflowed = false;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether `token` is a number as JSON writes it.
bool isJSONNumber(QByteArrayView token)
{
    qsizetype i = 0;
    const qsizetype n = token.size();
    const auto digits = [&] {
        const qsizetype from = i;
        while (i < n && isDigit(token[i]))
            ++i;
        return i > from;
    };
    if (i < n && token[i] == '-')
        ++i;
    if (i < n && token[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < n && token[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == n;
}

// Whether the JSON number `token` lies beyond the range of a double (as
// opposed to being too small, which reads as zero).
bool overflowsDouble(QByteArrayView token)
{
    double value = 0;
    if (std::from_chars(token.begin(), token.end(), value).ec != std::errc::result_out_of_range)
        return false;
    // Out of range either way: too large when the first significant digit
    // stands left of the decimal point once the exponent is applied.
    if (token.startsWith('-'))
        token = token.sliced(1);
    qsizetype exponentAt = token.size();
    for (qsizetype i = 0; i < token.size(); ++i) {
        if (token[i] == 'e' || token[i] == 'E') {
            exponentAt = i;
            break;
        }
    }
    const QByteArrayView mantissa = token.first(exponentAt);
    const qsizetype point = mantissa.contains('.') ? mantissa.indexOf('.') : mantissa.size();
    long long magnitude = 0; // the power of ten of the first significant digit
    bool found = false;
    for (qsizetype i = 0; i < mantissa.size() && !found; ++i) {
        if (mantissa[i] >= '1' && mantissa[i] <= '9') {
            magnitude = i < point ? point - i - 1 : point - i;
            found = true;
        }
    }
    long long exponent = 0;
    if (exponentAt < token.size()) {
        qsizetype i = exponentAt + 1;
        const bool negative = i < token.size() && token[i] == '-';
        if (i < token.size() && (token[i] == '-' || token[i] == '+'))
            ++i;
        for (; i < token.size(); ++i)
            exponent = std::min<long long>(exponent * 10 + (token[i] - '0'), 1'000'000'000);
        if (negative)
            exponent = -exponent;
    }
    return found && magnitude + exponent > 0;
}

// `text` with every number too large for a double written as null instead,
// and the ordinals of those nulls among all nulls of the text.
std::pair<QByteArray, std::vector<size_t>> withOverflowsAsNull(QByteArrayView text)
{
    QByteArray patched;
    patched.reserve(text.size());
    std::vector<size_t> ordinals;
    size_t nulls = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '"') {
            // Copy the string through, escapes included.
            qsizetype j = i + 1;
            while (j < n && text[j] != '"')
                j += text[j] == '\\' ? 2 : 1;
            j = std::min(j + 1, n);
            patched.append(text.sliced(i, j - i));
            i = j;
        } else if (c == '-' || isDigit(c)) {
            qsizetype j = i + 1;
            while (j < n && (isDigit(text[j]) || text[j] == '.' || text[j] == 'e' || text[j] == 'E' || text[j] == '+'
                             || text[j] == '-'))
                ++j;
            const QByteArrayView token = text.sliced(i, j - i);
            if (isJSONNumber(token) && overflowsDouble(token)) {
                ordinals.push_back(nulls++);
                patched.append("null");
            } else {
                patched.append(token);
            }
            i = j;
        } else {
            // Outside strings the letter n only begins the literal null.
            if (c == 'n')
                ++nulls;
            patched.append(c);
            ++i;
        }
    }
    return {std::move(patched), std::move(ordinals)};
}

} // namespace

std::optional<Json> parseJSON(QByteArrayView text)
{
    ValueBuilder builder;
    if (Json::sax_parse(text.begin(), text.end(), &builder))
        return std::move(builder.root());
    if (!builder.overflowed())
        return std::nullopt;

    // The text holds a number beyond a double's range, which the parser
    // refuses outright. Read it again with such numbers as infinities, so
    // that only the value that holds one fails to read, not the whole text.
    auto [patched, infinities] = withOverflowsAsNull(text);
    ValueBuilder again(std::move(infinities));
    if (!Json::sax_parse(patched.cbegin(), patched.cend(), &again))
        return std::nullopt;
    return std::move(again.root());
}

} // namespace AgentAPI

namespace {

using Kind = DecodingError::Kind;
using namespace jsonread;

JSONValue decodeValue(const Json &value, int depth)
{
    switch (value.type()) {
    case Json::value_t::boolean:
        return JSONValue(value.get<bool>());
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

std::optional<APIErrorEnvelope> APIErrorEnvelope::decode(QByteArrayView body)
{
    const std::optional<Json> value = AgentAPI::parseJSON(body);
    if (!value)
        return std::nullopt;
    return decode(*value);
}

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
    return APIErrorEnvelope{APIError{fromStd(message->get_ref<const std::string &>())}};
}

// ---------------------------------------------------------------------------
// JSONValue

JSONValue JSONValue::decode(const Json &value)
{
    return decodeValue(value, 0);
}

JSONValue JSONValue::decode(QByteArrayView text)
{
    return decode(parseOrFail(text));
}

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

const JSONValue *JSONValue::find(const QString &key) const
{
    const Object *members = object();
    if (!members)
        return nullptr;
    const auto found = members->find(key);
    return found == members->end() ? nullptr : &found->second;
}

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

PendingConfirmation::PendingConfirmation(QString description, QString command, bool undoable_)
    : undoable(undoable_)
    , m_id(QUuid::createUuid())
    , m_description(std::move(description))
    , m_command(std::move(command))
{
}

} // namespace tarnbolt
