#pragma once

// What a file is, judged by its name: the kinds the command bar and the
// request context tell apart, and the small path helpers they share.

#include <QString>
#include <QUrl>

namespace tarnbolt::FileKinds {

bool isImage(const QString &extension);
bool isVideo(const QString &extension);
bool isAudio(const QString &extension);
bool isDocument(const QString &extension);

// The path of a file URL without a trailing slash.
QString plainPath(const QUrl &url);

// The last component of a path.
QString lastComponent(const QString &path);

// The extension of the last path component, lower-cased: what follows its
// last dot, nothing for a name that starts with its only dot.
QString extension(const QUrl &url);

// Whether the URL is marked as a folder (a trailing slash).
bool isDirectoryURL(const QUrl &url);

} // namespace tarnbolt::FileKinds
