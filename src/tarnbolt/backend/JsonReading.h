#pragma once

// Strict readers of JSON answers, shared by every decoder of the backend
// client. Each failure throws a DecodingError that names the coding path
// ("step.calls[0].id") and the JSON types involved, never a value: a value
// may be a token.

#include "tarnbolt/backend/Agent.h"

#include "util/json/Json.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>

namespace tarnbolt::jsonread {

QString fromStd(const std::string &text);
QString memberPath(const QString &path, const char *key);
QString elementPath(const QString &path, std::size_t index);

[[noreturn]] void fail(DecodingError::Kind kind, const QString &path, const QString &detail);
[[noreturn]] void failType(const Json &found, const char *expected, const QString &path);

// The text as JSON; an invalid text fails as corrupted data.
Json parseOrFail(QByteArrayView text);

void requireObject(const Json &value, const QString &path);
// A required member: its absence fails the decode.
const Json &required(const Json &object, const char *key, const QString &path);
// An optional member: absent, or present as null, reads as absent.
const Json *optional(const Json &object, const char *key);

QString readString(const Json &value, const QString &path);
bool readBool(const Json &value, const QString &path);
// A JSON number with no fractional part that fits 64 bits (1.0 reads as 1).
qint64 readInteger(const Json &value, const QString &path);

QString requiredString(const Json &object, const char *key, const QString &path);
std::optional<QString> optionalString(const Json &object, const char *key, const QString &path);
std::optional<bool> optionalBool(const Json &object, const char *key, const QString &path);

} // namespace tarnbolt::jsonread
