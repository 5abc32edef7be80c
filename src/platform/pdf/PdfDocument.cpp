/*
 * Opens PDFs through a function looked up by name in a module, giving nothing without that
 * function.
 */
#include "platform/pdf/PdfDocument.h"

#include "platform/modules/LoadableModule.h"

namespace tarnbolt::platform {

std::unique_ptr<PdfDocument> openPdf(const QString &path)
{
    OpenPdf *open = moduleFunction<OpenPdf>(kPdfModule, kOpenPdfSymbol);
    return std::unique_ptr<PdfDocument>(open ? open(path) : nullptr);
}

} // namespace tarnbolt::platform
