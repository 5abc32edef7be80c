/*
 * Turns a list of file URLs into what the user sees about them: up to four ready-made requests,
 * the texts of a chip, and positions for a row of items that wraps. The requests and texts work on
 * the URLs alone, and a trailing slash is what marks a folder. withFolderMarks() is the one step
 * that asks the disk, so it has to run before suggestions() if folders dropped without a slash are
 * to be recognised. The layout is plain arithmetic on sizes and shares no state with the rest.
 */
#include "tarnbolt/command/DroppedFiles.h"

#include "tarnbolt/tools/FileKinds.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <algorithm>

namespace tarnbolt {

using FileKinds::extension;
using FileKinds::isAudio;
using FileKinds::isDirectoryURL;
using FileKinds::isDocument;
using FileKinds::isImage;
using FileKinds::isVideo;
using FileKinds::lastComponent;
using FileKinds::plainPath;

namespace FileSuggestions {

// Candidates are appended in order of preference and the list is cut to four at the end, so the
// order of the blocks decides what is shown. Two PNG files collect jpg, smaller, folder, zip and
// rename, and rename falls away; two PDFs collect combine, folder, zip and rename, and all four
// stay.
QList<FileSuggestion> suggestions(const QList<QUrl> &files)
{
    if (files.isEmpty())
        return {}; // every kind test would hold for no files at all
    QStringList extensions;
    for (const QUrl &file : files)
        extensions.append(extension(file));
    const qsizetype n = files.size();
    const bool one = n == 1;
    // A kind holds only if every file has it: one text file among ten images turns all the image
    // requests off.
    const auto every = [&](auto test) { return std::all_of(extensions.cbegin(), extensions.cend(), test); };
    const auto everyIn = [&](const QStringList &allowed) {
        return every([&](const QString &e) { return allowed.contains(e); });
    };
    const bool images = every(&isImage);
    const bool videos = every(&isVideo);
    const bool audio = every(&isAudio);
    const bool pdfs = everyIn({QStringLiteral("pdf")});
    // Only a single folder counts here. Several folders are treated like several files and get the
    // plural wording.
    const bool folder = one && isDirectoryURL(files.first());

    const QString it = one ? QStringLiteral("it") : QStringLiteral("them");
    const QString theImages = one ? QStringLiteral("this image") : QStringLiteral("these images");
    const QString theVideos = one ? QStringLiteral("this video") : QStringLiteral("these videos");
    const QString theAudio = one ? QStringLiteral("this audio file") : QStringLiteral("these audio files");
    const QString theFiles = one ? QStringLiteral("this file") : QStringLiteral("these files");
    const QString each = one ? QStringLiteral("it was") : QStringLiteral("each was");

    QList<FileSuggestion> found;
    if (one && isDocument(extensions.first()))
        found.append({QStringLiteral("summarize"), QStringLiteral("Summarize"), QStringLiteral("text.alignleft"),
                      QStringLiteral("Summarize this document in a few short bullet points.")});
    if (n >= 2 && pdfs)
        found.append({QStringLiteral("combine"), QStringLiteral("Combine into one PDF"), QStringLiteral("doc.on.doc"),
                      QStringLiteral("Combine these PDFs into one PDF, in this order, saved next to the first one.")});
    // Left out only when all files are JPEGs already; a mix of jpg and png still gets the request,
    // for the whole selection.
    if (images && !everyIn({QStringLiteral("jpg"), QStringLiteral("jpeg")}))
        found.append({QStringLiteral("jpg"), QStringLiteral("Convert to JPG"), QStringLiteral("photo.on.rectangle"),
                      QStringLiteral("Convert %1 to JPG next to the originals.").arg(theImages)});
    if (images)
        found.append({QStringLiteral("smaller"), QStringLiteral("Make %1 smaller").arg(it),
                      QStringLiteral("arrow.down.right.and.arrow.up.left"),
                      QStringLiteral("Make smaller copies of %1 for sharing (longest side 1600 px), next to the originals.")
                          .arg(theImages)});
    if (videos && !everyIn({QStringLiteral("mp4")}))
        found.append({QStringLiteral("mp4"), QStringLiteral("Convert to MP4"), QStringLiteral("film"),
                      QStringLiteral("Convert %1 to MP4 next to the originals.").arg(theVideos)});
    if (videos)
        found.append({QStringLiteral("shrink"), QStringLiteral("Make %1 smaller").arg(it),
                      QStringLiteral("arrow.down.right.and.arrow.up.left"),
                      QStringLiteral("Make smaller copies of %1 for sharing, next to the originals.").arg(theVideos)});
    if (audio && !everyIn({QStringLiteral("m4a")}))
        found.append({QStringLiteral("m4a"), QStringLiteral("Convert to M4A"), QStringLiteral("waveform"),
                      QStringLiteral("Convert %1 to M4A next to the originals.").arg(theAudio)});
    if (n >= 2)
        found.append({QStringLiteral("folder"), QStringLiteral("Put in a new folder"), QStringLiteral("folder.badge.plus"),
                      QStringLiteral("Put these files into a new folder next to them, with a sensible name based on "
                                     "what they are.")});
    if (n >= 2 || folder)
        found.append({QStringLiteral("zip"), QStringLiteral("Zip %1").arg(it), QStringLiteral("doc.zipper"),
                      QStringLiteral("Zip %1 into one .zip next to %2.")
                          .arg(folder ? QStringLiteral("this folder") : QStringLiteral("these files"),
                               folder ? QStringLiteral("it") : QStringLiteral("them"))});
    if (!folder && n >= 1)
        found.append({QStringLiteral("rename"), QStringLiteral("Rename by date"), QStringLiteral("textformat.abc"),
                      QStringLiteral("Rename %1 to start with the date %2 created (YYYY-MM-DD), keeping the rest of "
                                     "the name.")
                          .arg(theFiles, each)});
    return found.mid(0, 4);
}

QList<QUrl> withFolderMarks(const QList<QUrl> &files)
{
    QList<QUrl> marked;
    marked.reserve(files.size());
    // Each URL is copied, so adding the slash leaves the caller's list as it was. Order and count
    // stay the same.
    for (QUrl file : files) {
        // The cheap tests come first, so the disk is asked only about local URLs without a slash.
        // isDir() follows symbolic links, so a link to a folder is marked too, while a path that
        // does not exist stays unmarked.
        if (file.isLocalFile() && !isDirectoryURL(file) && QFileInfo(file.toLocalFile()).isDir())
            file.setPath(file.path() + QLatin1Char('/'));
        marked.append(file);
    }
    return marked;
}


} // namespace FileSuggestions

namespace SelectedFilesChip {

QString title(const QList<QUrl> &files)
{
    if (files.size() == 1)
        return lastComponent(plainPath(files.first()));
    return QStringLiteral("%1 items").arg(files.size());
}

QString subtitle(const QList<QUrl> &files)
{
    const auto name = [&](qsizetype i) { return lastComponent(plainPath(files[i])); };
    switch (files.size()) {
    case 0:
        return QString();
    case 1: {
        const QString path = plainPath(files.first());
        // The name of the folder that holds the file: for /docs/a.txt the last slash is at 5,
        // which leaves /docs. For /a.txt the slash is at 0, and the minimum of 1 keeps the root
        // slash instead of an empty path.
        return lastComponent(path.left(std::max<qsizetype>(path.lastIndexOf(QLatin1Char('/')), 1)));
    }
    case 2:
        return name(0) + QStringLiteral(", ") + name(1);
    default:
        return name(0) + QStringLiteral(", ") + name(1) + QStringLiteral(" + %1 more").arg(files.size() - 2);
    }
}

QString tooltip(const QList<QUrl> &files)
{
    QStringList paths;
    for (const QUrl &file : files)
        paths.append(plainPath(file));
    return paths.join(QLatin1Char('\n'));
}

double iconStackWidth(qsizetype count)
{
    // The count is clamped to 1 to 3 first: 0 or 1 files give 26, 2 give 31, and 3 or more give
    // 36.
    return 26.0 + 5.0 * double(std::clamp<qsizetype>(count, 1, 3) - 1);
}

} // namespace SelectedFilesChip

namespace FlowLayout {

// First deals the children into rows, then turns the rows into positions. With width 100, spacing
// 10 and children 40, 40 and 30 wide, the first two take 90; the third would need 130 and starts a
// new row. If all are 20 high, it lands at (0, 30) and the total height is 50.
Placement arrange(const QList<QSizeF> &children, std::optional<double> width, double spacing)
{
    struct Row {
        QList<qsizetype> indices;
        double width = 0;
        double height = 0;
    };
    // Starting with one empty row keeps rows.last() valid and makes the row count at least 1, so
    // no children give height 0.
    QList<Row> rows{Row()};
    for (qsizetype i = 0; i < children.size(); ++i) {
        const QSizeF child = children[i];
        // An empty row takes its child whatever the width, so a child wider than the limit gets a
        // row of its own and no empty row is left before it.
        if (!rows.last().indices.isEmpty() && width && *width < rows.last().width + spacing + child.width())
            rows.append(Row());
        // The reference is taken after the append above, which may move the rows in memory.
        Row &row = rows.last();
        row.width += child.width() + (row.indices.isEmpty() ? 0 : spacing);
        row.indices.append(i);
        row.height = std::max(row.height, child.height());
    }

    Placement placement;
    placement.origins.resize(children.size());
    double y = 0;
    double widest = 0;
    double height = 0;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        double x = 0;
        for (const qsizetype i : rows[r].indices) {
            placement.origins[i] = QPointF(x, y);
            x += children[i].width() + spacing;
        }
        y += rows[r].height + spacing;
        height += rows[r].height;
        widest = std::max(widest, rows[r].width);
    }
    // Spacing counts only between rows, unlike y, which runs one spacing past the last row.
    height += spacing * double(rows.size() - 1);
    placement.size = QSizeF(width.value_or(widest), height);
    return placement;
}

} // namespace FlowLayout

} // namespace tarnbolt
