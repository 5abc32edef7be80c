/*
 * Turns a file into plain text by choosing a reader from its name, running it, and tidying the
 * result in one place. The readers report failure as an empty string, so a missing file, a broken
 * picture and a blank page all meet the same check at the end and become the same exception. PDFs
 * use their own text layer first and fall back on drawing pages for the recogniser that pictures
 * use too. The background forms wrap the plain functions in a thread-pool job and await its
 * future.
 */
#include "tarnbolt/tools/DocumentTextExtractor.h"

#include "platform/documents/DocumentImport.h"
#include "platform/ocr/TextRecognizer.h"
#include "platform/pdf/PdfDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QStringDecoder>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tarnbolt::DocumentTextExtractor {

namespace {

// A picture file is read only up to this many pixels; one that claims more
// (a photo of a poster, or a file made to exhaust the memory) has no text.
constexpr qint64 kMaxImagePixels = 100'000'000;

QString extensionOf(const QString &path)
{
    // Like a URL's path extension: a leading dot starts no extension (".profile").
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "Report.PDF" gives "pdf" and "a.tar.gz" gives "gz"; ".profile" (dot at 0) and "README" (dot
    // at -1) give nothing.
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

QString readPdf(const QString &path)
{
    const std::unique_ptr<platform::PdfDocument> document = platform::openPdf(path);
    if (!document)
        return QString();
    return textOfPdf(*document, platform::TextRecognizer::shared());
}

QString readImage(const QString &path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, so that a photo taken sideways reaches the
    // recogniser upright.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Checked before read() decodes the pixels, which is what takes the memory. The cast comes
    // before the multiplication because 50000 x 50000 no longer fits an int.
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxImagePixels)
        return QString();
    const QImage image = reader.read();
    if (image.isNull())
        return QString();
    return recognizeText(image);
}

QString readPlainText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray data = file.readAll();
    // Stateless makes a sequence cut off at the end of the data an error, instead of being held
    // back for a next piece that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(data);
    // One invalid byte rejects the whole file, so text in another encoding gives nothing rather
    // than garbled characters.
    return decoder.hasError() ? QString() : decoded;
}

} // namespace

ExtractError::ExtractError(Kind kind)
    : DescribedError(QStringLiteral("Couldn't read any text from that document."))
    , m_kind(kind)
{
}

// Judges by the name alone, without opening the file. The lists are in lower case because
// extensionOf lowers its result.
Reader readerFor(const QString &path)
{
    static const QStringList images = {
        QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("heic"), QStringLiteral("tif"),
        QStringLiteral("tiff"), QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("webp"),
    };
    static const QStringList plain = {
        QStringLiteral("txt"), QStringLiteral("text"), QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("csv"),
    };
    const QString extension = extensionOf(path);
    if (extension == QLatin1String("pdf"))
        return Reader::pdf;
    if (images.contains(extension))
        return Reader::image;
    if (plain.contains(extension))
        return Reader::plainText;
    return Reader::documentImport;
}

QString text(const QString &path)
{
    QString raw;
    switch (readerFor(path)) {
    case Reader::pdf:
        raw = readPdf(path);
        break;
    case Reader::image:
        raw = readImage(path);
        break;
    case Reader::plainText:
        raw = readPlainText(path);
        break;
    case Reader::documentImport:
        // A failed import becomes empty text here and so ends in the same throw as the other
        // readers' failures.
        raw = platform::importDocument(path).value_or(QString());
        break;
    }
    raw.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty())
        throw ExtractError::unreadable();
    return trimmed;
}

QString text(const QUrl &fileUrl)
{
    // A URL that is no local file gives an empty path, which has no extension and goes to the
    // document import.
    return text(fileUrl.toLocalFile());
}

QCoro::Task<QString> textInBackground(QString path)
{
    // The failure crosses the thread as an empty optional and is thrown again after the await, so
    // the caller catches the same type as from `text`, however the future carries exceptions.
    const auto work = [path]() -> std::optional<QString> {
        try {
            return text(path);
        } catch (const ExtractError &) {
            return std::nullopt;
        }
    };
    const std::optional<QString> result = co_await QtConcurrent::run(work);
    if (!result)
        throw ExtractError::unreadable();
    co_return *result;
}

QString recognizeText(const QImage &image)
{
    return recognizeText(image, platform::TextRecognizer::shared());
}

QString recognizeText(const QImage &image, const platform::TextRecognizer &recognizer)
{
    if (image.isNull())
        return QString();
    return recognizer.recognize(image);
}

QCoro::Task<QString> recognizeTextInBackground(QImage image)
{
    // The shared recognizer is made here, on the calling thread, not by the first worker.
    const platform::TextRecognizer &recognizer = platform::TextRecognizer::shared();
    const auto work = [image, &recognizer] { return recognizeText(image, recognizer); };
    co_return co_await QtConcurrent::run(work);
}

QCoro::Task<QString> recognizeTextInBackground(QImage image, std::shared_ptr<std::atomic<bool>> cancel)
{
    const platform::TextRecognizer &recognizer = platform::TextRecognizer::shared();
    // Holding the shared pointer keeps the flag alive while the job runs, even if the caller lets
    // go of its own copy. `cancel` must not be null.
    const auto work = [image, &recognizer, cancel] {
        return image.isNull() ? QString() : recognizer.recognize(image, *cancel);
    };
    co_return co_await QtConcurrent::run(work);
}

// Pages without text still add their separator: three empty pages give "\n\n", which is why
// textOfPdf trims before it tests for emptiness.
QString pdfText(const platform::PdfDocument &document)
{
    QStringList pages;
    const int count = document.pageCount();
    for (int i = 0; i < count; ++i)
        pages.append(document.pageText(i));
    return pages.join(QLatin1Char('\n'));
}

QSize renderSize(QSizeF points)
{
    // The 1.0 keeps the division below from dividing by zero. An A4 page of 595 x 842 points gets
    // the scale 2000 / 842 and comes out at 1413 x 2000 pixels.
    const double longer = std::max({1.0, points.width(), points.height()});
    const double scale = kRenderedSide / longer;
    // Fractions are dropped, but the longer side comes out at the full 2000
    // and not at 1999.9999.
    const auto pixels = [scale](double side) { return int(std::floor(side * scale + 1e-6)); };
    return QSize(pixels(points.width()), pixels(points.height()));
}

QString recognizeText(const platform::PdfDocument &document, const platform::TextRecognizer &recognizer)
{
    QStringList pages;
    const int count = std::min(document.pageCount(), kRecognisedPages);
    for (int i = 0; i < count; ++i) {
        const QSizeF points = document.pageSize(i);
        // A page without an area, or one that can't be drawn, is left out without failing the
        // rest.
        if (points.isEmpty())
            continue;
        const QImage picture = document.renderPage(i, renderSize(points));
        if (picture.isNull())
            continue;
        pages.append(recognizeText(picture, recognizer));
    }
    return pages.join(QLatin1String("\n\n"));
}

QString textOfPdf(const platform::PdfDocument &document, const platform::TextRecognizer &recognizer)
{
    const QString layer = pdfText(document);
    // Decided for the document as a whole: visible text on a single page is enough for no page to
    // be recognised.
    if (!layer.trimmed().isEmpty())
        return layer;
    return recognizeText(document, recognizer);
}

QStringList allowedTypes()
{
    QStringList types = {
        QStringLiteral("application/pdf"), QStringLiteral("text/plain"), QStringLiteral("text/*"),
        QStringLiteral("text/rtf"),        QStringLiteral("image/*"),
    };
    const QMimeDatabase database;
    for (const QString &extension : {QStringLiteral("docx"), QStringLiteral("doc")}) {
        // MatchExtension looks at the name only, so "document.docx" need not exist. An extension
        // the system doesn't know yields the default type, which is dropped below.
        const QMimeType type =
            database.mimeTypeForFile(QStringLiteral("document.") + extension, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault() && !types.contains(type.name()))
            types.append(type.name());
    }
    return types;
}

} // namespace tarnbolt::DocumentTextExtractor
