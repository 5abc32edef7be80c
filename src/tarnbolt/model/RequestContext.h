#pragma once

// The blocks of the request context the model gathers before it sends a
// request: here the block that names the files the user selected or dropped,
// with the text of up to three documents.

#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarnbolt::RequestContext {

// Documents larger than this are named but not read.
inline constexpr qint64 kLargestDocumentBytes = 20'000'000;
inline constexpr int kMostPathLines = 200;
inline constexpr int kMostDocumentTexts = 3;
inline constexpr int kDocumentCharacters = 6000;

// Reads a document's text; nothing when it cannot.
using TextReader = std::function<std::optional<QString>(const QString &path)>;

// The document reader the program uses.
TextReader documentReader();

// The context block: "FILES THE USER SELECTED (act on exactly these):", one
// path per line (at most 200), then the text of up to three documents.
// Control characters in a path are written as escapes, so a file name cannot
// add lines of its own; each document's text stands between marker lines
// as quoted content. Reads files: call it off the main thread (see
// `selectedFilesInBackground`). Nothing when `files` is empty.
std::optional<QString> selectedFiles(const QList<QUrl> &files, const TextReader &read);
std::optional<QString> selectedFiles(const QList<QUrl> &files);

// `selectedFiles` on a worker thread, awaited.
QCoro::Task<std::optional<QString>> selectedFilesInBackground(QList<QUrl> files);

// A path as written into the context: control characters escaped.
QString escapedPath(const QString &path);

// The first `count` user-perceived characters of `text`.
QString leadingCharacters(const QString &text, int count);

} // namespace tarnbolt::RequestContext
