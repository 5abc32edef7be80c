// Imports one document: the first byte picks the reader (RTF, the ZIP reader
// behind Word and OpenDocument files, Word, OpenDocument, HTML, or the
// recognition by content). Any input gives text or nothing, never a crash, a
// sanitizer report or an entry beyond the size limit.

#include "FuzzSupport.h"

#include "platform/documents/DocumentImport.h"
#include "platform/documents/ZipArchive.h"

#include <QGuiApplication>

using namespace tarnbolt::platform;
using tarnbolt::fuzz::check;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The HTML reader lays text out, which needs the application object.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray document = tarnbolt::fuzz::bytes(data + 1, size - 1).toByteArray();
    switch (data[0] % 6) {
    case 0:
        textOfRtf(document);
        break;
    case 1: {
        const ZipArchive archive(document);
        for (const char *name : {"word/document.xml", "content.xml", "mimetype"}) {
            const std::optional<QByteArray> entry = archive.entry(QString::fromLatin1(name));
            check(!entry || archive.isValid(), "entries come from valid archives only");
            check(!entry || entry->size() <= ZipArchive::kMaxEntrySize, "entries stay within the limit");
        }
        break;
    }
    case 2:
        textOfWordDocument(document);
        break;
    case 3:
        textOfOpenDocument(document);
        break;
    case 4:
        importDocumentData(document, QStringLiteral("page.html"));
        break;
    default:
        importDocumentData(document);
        break;
    }
    return 0;
}
