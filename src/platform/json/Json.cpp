/*
 * Turns bytes into JSON values and back and reads text out of them, reporting unusable input as an
 * empty optional instead of an exception.
 */
#include "platform/json/Json.h"

namespace tarnbolt::json {

std::optional<Json> parse(const QByteArray &bytes)
{
    Json value = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a failed parse comes back as a discarded value. That differs from a
    // parsed null: the text "null" yields a value, while empty input yields nothing.
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

QByteArray dump(const Json &value)
{
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray dumpIndented(const Json &value)
{
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<QString> string(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return QString::fromStdString(value.get_ref<const std::string &>());
}

std::optional<QString> string(const Json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    return string(*found);
}

} // namespace tarnbolt::json
