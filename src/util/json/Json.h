#pragma once

// The program's one JSON library: nlohmann's ordered JSON, which keeps the
// keys of an object in the order they were written (the wire bodies, the
// error reports and the stored shortcuts depend on that order).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tarnbolt {

using Json = nlohmann::ordered_json;

namespace json {

// Arrays and objects nested deeper than this make a text unreadable: the
// values built from it, and everything that walks them, stay within the stack.
inline constexpr int maximumDepth = 512;

// What a number beyond the range of a double does to a text.
enum class HugeNumbers {
    refuse,     // the text is not read
    asInfinity, // it reads as an infinite number (null when written back)
};

// Parses a JSON text; nothing when it is not valid JSON (text that is not
// valid UTF-8 is not JSON either) or nests deeper than `maximumDepth`. Never
// throws, never recurses: every stored file and every answer of the server is
// read through this.
std::optional<Json> parse(QByteArrayView bytes, HugeNumbers hugeNumbers = HugeNumbers::refuse);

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
