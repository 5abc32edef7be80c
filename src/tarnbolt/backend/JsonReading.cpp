/*
 * Turns parsed JSON values into Qt and C++ types, and throws as soon as a value is not what the
 * caller expects. The readers that take a key look the member up first, then pass it to the reader
 * for its type with the path extended by that key, so a failure deep in an answer still names its
 * place. The member lookups hand back a reference or pointer into the caller's Json, which has to
 * outlive it. No state is kept between calls.
 */
#include "tarnbolt/backend/JsonReading.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tarnbolt::jsonread {

using Kind = DecodingError::Kind;

QString fromStd(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString memberPath(const QString &path, const char *key)
{
    // At the root the key stands alone: an empty path and "step" give "step", which with "id"
    // gives "step.id".
    return path.isEmpty() ? QString::fromLatin1(key) : path + QLatin1Char('.') + QLatin1String(key);
}

QString elementPath(const QString &path, std::size_t index)
{
    return path + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

void fail(Kind kind, const QString &path, const QString &detail)
{
    throw DecodingError(kind, path, detail);
}

void failType(const Json &found, const char *expected, const QString &path)
{
    // Null gets a kind of its own, so a member that is present but null can be told from one of
    // the wrong type and from an absent key.
    if (found.is_null())
        fail(Kind::valueNotFound, path, QStringLiteral("expected %1, found null").arg(QLatin1String(expected)));
    fail(Kind::typeMismatch, path,
         QStringLiteral("expected %1, found %2").arg(QLatin1String(expected), QLatin1String(found.type_name())));
}

Json parseOrFail(QByteArrayView text)
{
    std::optional<Json> value = AgentAPI::parseJSON(text);
    if (!value)
        fail(Kind::dataCorrupted, {}, QStringLiteral("the given data was not valid JSON"));
    return std::move(*value);
}

void requireObject(const Json &value, const QString &path)
{
    if (!value.is_object())
        failType(value, "an object", path);
}

const Json &required(const Json &object, const char *key, const QString &path)
{
    const auto found = object.find(key);
    if (found == object.end())
        fail(Kind::keyNotFound, memberPath(path, key), QStringLiteral("no value for the key"));
    return *found;
}

const Json *optional(const Json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

QString readString(const Json &value, const QString &path)
{
    if (!value.is_string())
        failType(value, "a string", path);
    return fromStd(value.get_ref<const std::string &>());
}

bool readBool(const Json &value, const QString &path)
{
    if (!value.is_boolean())
        failType(value, "a boolean", path);
    return value.get<bool>();
}

qint64 readInteger(const Json &value, const QString &path)
{
    // An unsigned number counts as an integer too, so it is kept out here and goes through the
    // range check below.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        // 9223372036854775807 still fits; one more falls through to the failure at the end.
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return static_cast<qint64>(number);
    } else if (value.is_number_float()) {
        // 1.0 passes as 1, while 1.5 differs from its truncated value and fails. The lower bound,
        // -2^63, is itself a valid result, hence >= there and < at the top.
        const double number = value.get<double>();
        // 2^63 is the first double past the range.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0
            && number < 9223372036854775808.0)
            return static_cast<qint64>(number);
    } else {
        failType(value, "an integer", path);
    }
    fail(Kind::dataCorrupted, path, QStringLiteral("the number does not fit an integer"));
}

QString requiredString(const Json &object, const char *key, const QString &path)
{
    return readString(required(object, key, path), memberPath(path, key));
}

std::optional<QString> optionalString(const Json &object, const char *key, const QString &path)
{
    // Only absence and null give nothing; a member of another type still throws.
    if (const Json *member = optional(object, key))
        return readString(*member, memberPath(path, key));
    return std::nullopt;
}

std::optional<bool> optionalBool(const Json &object, const char *key, const QString &path)
{
    if (const Json *member = optional(object, key))
        return readBool(*member, memberPath(path, key));
    return std::nullopt;
}

} // namespace tarnbolt::jsonread
