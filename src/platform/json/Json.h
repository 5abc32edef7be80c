#pragma once

// The program's one JSON library: nlohmann's ordered JSON, which keeps the
// keys of an object in the order they were written (the wire bodies, the
// error reports and the stored shortcuts depend on that order).

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tarnbolt {

using Json = nlohmann::ordered_json;

namespace json {

// Parses a JSON text; nothing when it is not valid JSON. Never throws.
std::optional<Json> parse(const QByteArray &bytes);

// Writes compact JSON (no indentation, keys in their stored order). Text that
// is not valid UTF-8 is written with replacement characters, never thrown on.
QByteArray dump(const Json &value);
QByteArray dumpIndented(const Json &value);

inline Json from(const QString &text)
{
    return text.toStdString();
}

// The text held by a string value; nothing for any other value.
std::optional<QString> string(const Json &value);
// The text under `key` of an object; nothing when absent or not text.
std::optional<QString> string(const Json &object, const char *key);

} // namespace json
} // namespace tarnbolt
