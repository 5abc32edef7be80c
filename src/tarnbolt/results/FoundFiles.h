#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarnbolt {

// A file or folder that an answer names and that exists on this computer.
// Made fresh from the text each time; nothing is cached.
struct FoundFile {
    QString path;  // absolute, "~" expanded
    QString label; // the words before the path on its line, or empty

    friend bool operator==(const FoundFile &, const FoundFile &) = default;

    // The existing files named in `text`, one per line, in the order of their
    // lines, each path once (the first line's label kept).
    static QList<FoundFile> all(const QString &text);
    // The full path of the existing file or folder that `text` names; nothing
    // for text that does not look like a path (no file-system call then).
    static std::optional<QString> existingPath(const QString &text);
    // Whether a line of an answer is a file line: after a leading list marker
    // it names an existing item, alone or after a short label and ": ".
    static bool isFileLine(const QString &trimmedLine);

    // The size and date, or "Folder" and date, joined by " · "; empty when the
    // item cannot be read.
    QString meta() const;
    // The colour of the file's kind.
    QColor tint() const;
    // The name shown for the item, and its folder: the folder's name, or
    // (`wide`) its path with the home folder written "~".
    QString displayName() const;
    QString folderText(bool wide) const;
    // The parent folder's path with the home folder written "~".
    QString folderPath() const;

    // "Today", "Yesterday", "3 Mar" or "3 Mar 2024" (other years), against `now`.
    static QString friendlyDate(const QDateTime &date, const QDateTime &now);
};

// `path` with the home folder written "~".
QString abbreviatingHome(const QString &path);
// `path` with a leading "~" expanded to the home folder.
QString expandingTilde(const QString &path);

} // namespace tarnbolt
