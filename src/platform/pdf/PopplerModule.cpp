// The PDF module: poppler's C++ interface behind PdfDocument.

#include "platform/pdf/PdfDocument.h"

#include <QFile>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cmath>
#include <mutex>

namespace tarnbolt::platform {

namespace {

// Damaged files make poppler complain on standard error at length; a file
// that cannot be read is reported by the caller instead.
void quiet(const std::string &, void *) {}

// The error function belongs to poppler as a whole, so one call serves every document; call_once
// lets several threads open their first document at the same time.
void silencePoppler()
{
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function(quiet, nullptr); });
}

QString fromUstring(const poppler::ustring &text)
{
    // byte_array is a plain vector of bytes with no promised terminator, so the length is passed
    // along.
    const poppler::byte_array utf8 = text.to_utf8();
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Owns the poppler document. Each page is created for one call and dropped at its end, so nothing
// about pages is kept between calls.
class PopplerPdfDocument final : public PdfDocument {
public:
    explicit PopplerPdfDocument(std::unique_ptr<poppler::document> document)
        : m_document(std::move(document))
    {
    }

    int pageCount() const override { return m_document->pages(); }

    QString pageText(int index) const override
    {
        const std::unique_ptr<poppler::page> page = pageAt(index);
        if (!page)
            return QString();
        // poppler ends a page's text with a line break and a form feed.
        QString text = fromUstring(page->text());
        // The form feed stands last and goes first, or the loop would not see the line break
        // before it: "abc\n\f" becomes "abc\n", then "abc".
        text.remove(QLatin1Char('\f'));
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        return text;
    }

    QSizeF pageSize(int index) const override
    {
        const std::unique_ptr<poppler::page> page = pageAt(index);
        if (!page)
            return QSizeF();
        const poppler::rectf box = page->page_rect(poppler::media_box);
        return QSizeF(box.width(), box.height());
    }

    QImage renderPage(int index, QSize pixels) const override
    {
        const std::unique_ptr<poppler::page> page = pageAt(index);
        if (!page || pixels.isEmpty() || !poppler::page_renderer::can_render())
            return QImage();
        const poppler::rectf box = page->page_rect(poppler::media_box);
        // Both sides are divisors below, so an empty box ends here.
        if (box.width() <= 0 || box.height() <= 0)
            return QImage();
        poppler::page_renderer renderer;
        renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
        renderer.set_paper_color(0xffffffff);
        renderer.set_image_format(poppler::image::format_argb32);
        // A point is 1/72 inch, so this is dots per inch: a box 612 points wide drawn 1224 pixels
        // wide gives 144. Each axis has its own resolution, so a size of other proportions
        // stretches the page to fill it.
        const double xres = 72.0 * pixels.width() / box.width();
        const double yres = 72.0 * pixels.height() / box.height();
        const poppler::image picture = renderer.render_page(page.get(), xres, yres);
        if (!picture.is_valid() || picture.format() != poppler::image::format_argb32)
            return QImage();
        // Borrows poppler's pixels without copying; the row length comes from poppler rather than
        // being worked out from the width.
        const QImage view(reinterpret_cast<const uchar *>(picture.const_data()), picture.width(), picture.height(),
                          picture.bytes_per_row(), QImage::Format_ARGB32);
        QImage copy = view.copy(); // the renderer's buffer goes away with `picture`
        // Dots per inch over metres per inch: 144 / 0.0254 rounds to 5669.
        copy.setDotsPerMeterX(int(std::lround(xres / 0.0254)));
        copy.setDotsPerMeterY(int(std::lround(yres / 0.0254)));
        return copy;
    }

private:
    std::unique_ptr<poppler::page> pageAt(int index) const
    {
        if (index < 0 || index >= m_document->pages())
            return nullptr;
        // create_page hands over ownership, so the page is wrapped at once.
        return std::unique_ptr<poppler::page>(m_document->create_page(index));
    }

    std::unique_ptr<poppler::document> m_document;
};

} // namespace

} // namespace tarnbolt::platform

// extern "C" keeps the symbol's name unmangled, so that it matches kOpenPdfSymbol. The caller owns
// the returned document.
extern "C" Q_DECL_EXPORT tarnbolt::platform::PdfDocument *tarnbolt_open_pdf(const QString &path)
{
    using namespace tarnbolt::platform;
    // Goes before loading, which may already complain about a damaged file.
    silencePoppler();
    // poppler opens a file that only has an owner password by itself; a user
    // password leaves the document locked.
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
    if (!document || document->is_locked())
        return nullptr;
    return new PopplerPdfDocument(std::move(document));
}
