#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>

namespace tarnbolt::platform {

// An open PDF file: its pages, their text layer and pictures of them.
// Synchronous; one document is used by one thread at a time, and separate
// documents may be read in parallel.
class PdfDocument {
public:
    virtual ~PdfDocument() = default;

    virtual int pageCount() const = 0;

    // The text layer of one page, in reading order; empty when the page has
    // none or cannot be read.
    virtual QString pageText(int index) const = 0;

    // The page's media box in points; an empty size when the page cannot be had.
    virtual QSizeF pageSize(int index) const = 0;

    // The page drawn on white at `pixels` (its media box scaled to fit);
    // a null image when it cannot be drawn.
    virtual QImage renderPage(int index, QSize pixels) const = 0;
};

// Opens the PDF at `path` with poppler (in the PDF module, loaded on first
// use). Nothing when the file is missing, unreadable, damaged beyond repair,
// or locked with a password.
std::unique_ptr<PdfDocument> openPdf(const QString &path);

inline constexpr const char *kPdfModule = "pdf";
// PdfDocument *tarnbolt_open_pdf(const QString &path): the module's openPdf.
inline constexpr const char *kOpenPdfSymbol = "tarnbolt_open_pdf";
using OpenPdf = PdfDocument *(const QString &path);

} // namespace tarnbolt::platform
