#pragma once

// Everything built around the files the user dropped or selected: the
// one-tap requests that fit their kinds, the chip's texts and the wrapping
// layout of the suggestion row. The block of the request context that names
// them is the model's (RequestContext.h).

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUrl>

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

// At most four requests that fit the kinds of `files`, judged by their
// extensions only.
QList<FileSuggestion> suggestions(const QList<QUrl> &files);

// `files` with a trailing slash on each local folder that lacks one (a file
// manager drops folders without it), so that the suggestions, icons and
// texts that go by the slash see a folder. Asks the file system: call it off
// the main thread.
QList<QUrl> withFolderMarks(const QList<QUrl> &files);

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
