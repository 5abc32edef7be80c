#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "platform/json/Json.h"

namespace tarnbolt::platform::DataFile {

enum class ReadStatus {
    Ok,         // the file was read and parsed
    Missing,    // there is no such file
    Unreadable, // the file exists but cannot be read or is not valid JSON
};

struct ReadResult {
    ReadStatus status = ReadStatus::Missing;
    Json document;
    QString error; // what went wrong, for the log, when Unreadable
};

// Who may read a file we write: files that can hold the user's own text are
// private to the user (mode 0600).
enum class Access { Private, Shared };

// Reads and parses a JSON file.
ReadResult readJson(const QString &path);

// Writes the whole file atomically: the old content stays in place until the
// new one is complete on disk. Creates the folder when needed.
// Returns false (and logs why) when the file could not be written.
bool writeBytes(const QString &path, const QByteArray &bytes, Access access = Access::Private);
bool writeJson(const QString &path, const Json &document, Access access = Access::Private);

// Moves a file that could not be read aside (to "<name>.unreadable-<UTC time>")
// so that the next write does not destroy what it held. Returns the new path,
// or an empty text when there was nothing to move or it could not be moved.
QString setAsideUnreadable(const QString &path);

// Dates in data files are seconds since 1 January 2001, 00:00 UTC.
double toReferenceSeconds(const QDateTime &date);
QDateTime fromReferenceSeconds(double seconds);

} // namespace tarnbolt::platform::DataFile
