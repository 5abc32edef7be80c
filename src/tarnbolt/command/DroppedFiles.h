#pragma once

// Everything built around the files the user dropped or selected: the
// one-tap requests that fit their kinds, the block of the request context
// that names them (with the text of up to three documents), the chip's texts
// and the wrapping layout of the suggestion row.

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarnbolt {

struct FileSuggestion {
    QString id; // the kind of suggestion ("summarize", "jpg", ...)
    QString label;
    QString symbol;
    QString prompt; // the request it stands for; also the tooltip

    bool operator==(const FileSuggestion &) const = default;
};

namespace FileSuggestions {

// Documents larger than this are named but not read.
inline constexpr qint64 kLargestDocumentBytes = 20'000'000;
inline constexpr int kMostPathLines = 200;
inline constexpr int kMostDocumentTexts = 3;
inline constexpr int kDocumentCharacters = 6000;

bool isImage(const QString &extension);
bool isVideo(const QString &extension);
bool isAudio(const QString &extension);
bool isDocument(const QString &extension);

// At most four requests that fit the kinds of `files`, judged by their
// extensions only.
QList<FileSuggestion> suggestions(const QList<QUrl> &files);

// Reads a document's text; nothing when it cannot.
using TextReader = std::function<std::optional<QString>(const QString &path)>;

// The document reader the program uses.
TextReader documentReader();

// The context block: "FILES THE USER SELECTED (act on exactly these):", one
// path per line (at most 200), then the text of up to three documents.
// Control characters in a path are written as escapes, so a file name cannot
// add lines of its own; each document's text stands between marker lines
// as quoted content. Reads files: call it off the main thread (see
// `contextInBackground`). Nothing when `files` is empty.
std::optional<QString> context(const QList<QUrl> &files, const TextReader &read);
std::optional<QString> context(const QList<QUrl> &files);

// `context` on a worker thread, awaited.
QCoro::Task<std::optional<QString>> contextInBackground(QList<QUrl> files);

// `files` with a trailing slash on each local folder that lacks one (a file
// manager drops folders without it), so that the suggestions, icons and
// texts that go by the slash see a folder. Asks the file system: call it off
// the main thread.
QList<QUrl> withFolderMarks(const QList<QUrl> &files);

// A path as written into the context: control characters escaped.
QString escapedPath(const QString &path);

// The first `count` user-perceived characters of `text`.
QString leadingCharacters(const QString &text, int count);

} // namespace FileSuggestions

// The texts of the chip that shows the selected files.
namespace SelectedFilesChip {
QString title(const QList<QUrl> &files);
QString subtitle(const QList<QUrl> &files);
QString tooltip(const QList<QUrl> &files);
// Width of the stacked icons: 26 pt and 5 pt more for each further file, up to three.
double iconStackWidth(qsizetype count);
} // namespace SelectedFilesChip

// The wrapping layout of the suggestion row and the quick-actions section:
// children in rows from the left, a new row when the next child would pass
// the width.
namespace FlowLayout {
struct Placement {
    QList<QPointF> origins; // top-left corner of each child
    QSizeF size;            // the size the layout needs
};
// `width` nothing: unbounded. The size's width is `width` when given, else
// the widest row's.
Placement arrange(const QList<QSizeF> &children, std::optional<double> width, double spacing);
} // namespace FlowLayout

} // namespace tarnbolt
