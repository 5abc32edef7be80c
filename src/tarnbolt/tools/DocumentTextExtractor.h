#pragma once

#include "tarnbolt/backend/Agent.h"

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>

namespace tarnbolt::platform {
class PdfDocument;
class TextRecognizer;
} // namespace tarnbolt::platform

// Plain text of a PDF, a picture, a plain-text file or a word-processing
// document, and the text of a picture in memory: the profile document, dropped
// files and the screen-text fallback all read through here.
//
// The plain operations are synchronous and block their thread while a PDF is
// drawn or a picture recognised (seconds, for a scanned PDF); any thread may
// call them, in parallel. The `InBackground` forms run them on the thread pool
// and are awaited from the main thread.
namespace tarnbolt::DocumentTextExtractor {

// The one failure of `text`.
class ExtractError final : public DescribedError {
public:
    enum class Kind {
        unreadable, // "Couldn't read any text from that document."
    };
    explicit ExtractError(Kind kind);
    static ExtractError unreadable() { return ExtractError(Kind::unreadable); }
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

// Which reader a file goes to, by its name's extension (any case).
enum class Reader {
    pdf,            // pdf
    image,          // png jpg jpeg heic tif tiff gif bmp webp
    plainText,      // txt text md markdown csv
    documentImport, // everything else, also no extension
};
Reader readerFor(const QString &path);

// The file's text with "\r\n" turned into "\n", trimmed, never empty.
// Throws ExtractError::unreadable, and nothing else, when no text is left.
QString text(const QString &path);
QString text(const QUrl &fileUrl);
QCoro::Task<QString> textInBackground(QString path);

// The text recognised in a picture, one line per recognised line; possibly
// empty, never fails.
QString recognizeText(const QImage &image);
QString recognizeText(const QImage &image, const platform::TextRecognizer &recognizer);
QCoro::Task<QString> recognizeTextInBackground(QImage image);
// The same, given up soon after `cancel` turns true (nothing is read then).
QCoro::Task<QString> recognizeTextInBackground(QImage image, std::shared_ptr<std::atomic<bool>> cancel);

// A PDF's own text: its pages' text layers joined by "\n".
QString pdfText(const platform::PdfDocument &document);
// The text of a PDF without a text layer: its first pages (at most
// `kRecognisedPages`) drawn with the longer side at `kRenderedSide` pixels
// and recognised; pages joined by a blank line.
QString recognizeText(const platform::PdfDocument &document, const platform::TextRecognizer &recognizer);
// The text `text` finds in an open PDF: the text layer, or when that holds
// nothing but white space, the recognised first pages.
QString textOfPdf(const platform::PdfDocument &document, const platform::TextRecognizer &recognizer);

constexpr int kRecognisedPages = 5;
constexpr double kRenderedSide = 2000.0;
// The size a page of `points` is drawn at for recognition (fractions dropped).
QSize renderSize(QSizeF points);

// The MIME types the profile-document picker offers: PDF, plain text, any
// text ("text/*"), RTF, any picture ("image/*"), then the Word types this
// system knows by the extensions "docx" and "doc".
QStringList allowedTypes();

} // namespace tarnbolt::DocumentTextExtractor
