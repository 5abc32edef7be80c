#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "util/json/Json.h"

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

// The largest data file read: a bigger one is unreadable (and so set aside
// by its reader), never loaded.
inline constexpr qint64 kMaxReadBytes = 64 * 1024 * 1024;

// Reads and parses a JSON file. A file of the user's that others may read or
// write is made private to the user (0600) as it is read. Bytes after a NUL
// make the file unreadable (a parser would stop at the NUL and the next
// write would drop them), and so does a file over kMaxReadBytes.
ReadResult readJson(const QString &path);
// What a NUL byte in a file means to `readBytes`: the file is unreadable, or
// its bytes are given as they are (for a reader that keeps what comes before).
enum class Nul { Unreadable, Kept };
// The same for the bytes alone (no parsing); `bytes` holds them when Ok.
ReadStatus readBytes(const QString &path, QByteArray &bytes, QString &error, Nul nul = Nul::Unreadable);

// Writes the whole file atomically: the old content stays in place until the
// new one is complete on disk. Creates the folder when needed.
// Returns false (and logs why) when the file could not be written.
bool writeBytes(const QString &path, const QByteArray &bytes, Access access = Access::Private);
bool writeJson(const QString &path, const Json &document, Access access = Access::Private);

// Keeps stored data that could not be read, byte for byte, in a new file
// beside `path` before anything replaces it: "settings.json" keeps its bytes
// as "settings.unreadable.json", then "settings.unreadable-2.json" and so on
// ("queue" as "queue.unreadable", "queue.unreadable-2", ...). An earlier copy
// is never written over; when one of them already holds the same bytes, that
// copy is the answer and no new one is made. The copy appears whole or not at
// all, private to the user (0600). Returns the copy's path, or an empty text
// when no copy could be made (the caller must then leave the original alone).
QString keepUnreadable(const QString &path, const QByteArray &bytes);

// Moves the file at `path`, which could not be read, aside the same way:
// under the first free copy name (or, when an earlier copy holds the same
// bytes, it is just removed), so that the next write does not destroy what
// it held. The copy is private to the user (0600). Returns the copy's path; an empty text when there is no such file
// or it could not be moved.
QString setAsideUnreadable(const QString &path);

// Tidies the data folder at start, before any store reads it: removes what
// a save or a kept copy interrupted by a kill left behind (a "name.json.XXXXXX"
// or ".unreadable-XXXXXX" file, Qt's six letters and digits, not all of
// them lower-case letters; regular and the user's own), and makes every file of the user's in it private (0600), also
// one another program made readable or writable by others. Only the folder
// itself and its folders, never through a symbolic link. Returns the names
// of the files removed (for the log and tests). Call it only while no other
// process writes there (the instance holds the data folder's lock).
QStringList tidyFolder(const QString &folder);

// The name of the n-th copy (n from 1) that keepUnreadable gives `path`.
QString unreadableCopyPath(const QString &path, int n);

// Dates in data files are seconds since 1 January 2001, 00:00 UTC.
double toReferenceSeconds(const QDateTime &date);
QDateTime fromReferenceSeconds(double seconds);

} // namespace tarnbolt::platform::DataFile
