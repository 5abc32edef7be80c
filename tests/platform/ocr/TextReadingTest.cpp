// The text-reading layers for real: Tesseract on drawn pictures, poppler on
// PDFs made here, and the readers of word-processing documents.

#include "support/TextFixtures.h"
#include "platform/documents/DocumentImport.h"
#include "platform/documents/ZipArchive.h"
#include "platform/ocr/TesseractTextRecognizer.h"
#include "platform/pdf/PdfDocument.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QtConcurrent>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::platform;

namespace {

// Runs the picture reader, the PDF reader, the ZIP reader and the document importers on input made
// on the spot, and compares what comes back with what went in. Pictures, archives and most
// documents are handed over in memory, while PDFs are written to a temporary folder and opened
// from there. One recognizer, built on the first call, serves the picture tests and the scanned
// PDF, whose drawn page goes through it. The last test compares no text: it passes when the
// readers return from damaged input.
TesseractTextRecognizer &recognizer()
{
    // Worker threads of the parallel test may make the first call. C++ lets one thread build a
    // function-local static while the others wait, so no lock is needed here.
    static TesseractTextRecognizer instance;
    return instance;
}

} // namespace

// --- Tesseract ---------------------------------------------------------------

TEST(TesseractTextRecognizer, ReadsTheLinesOfADrawnPicture)
{
    // ASSERT ends the test here, so a missing model shows as one message with its cause and not as
    // three text mismatches.
    ASSERT_TRUE(recognizer().isAvailable()) << "the English model (tesseract-ocr-eng) is missing";
    struct Case {
        const char *name;
        QImage image;
    };
    const QStringList lines = {QStringLiteral("Quarterly report draft"), QStringLiteral("Invoice number 4721")};
    // A transparent picture with black text must read as black on white, not black on black.
    const Case cases[] = {
        {"opaque", test::textImage(lines)},
        {"transparent", test::textImage(lines, QSize(1280, 800), 44, QImage::Format_ARGB32, Qt::transparent)},
        {"grey", test::textImage(lines, QSize(1280, 800), 44, QImage::Format_Grayscale8)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An exact match: one line break between the two lines and none after the last.
        EXPECT_EQ(recognizer().recognize(c.image), lines.join(QLatin1Char('\n')));
    }
}

TEST(TesseractTextRecognizer, ParallelCallsEachReadTheirOwnPicture)
{
    QList<QImage> pictures;
    for (const char *word : {"Alpha meeting notes", "Bravo shipping label", "Charlie grocery list"})
        pictures.append(test::textImage({QString::fromLatin1(word)}, QSize(900, 300)));
    const auto read = [](const QImage &picture) { return recognizer().recognize(picture); };
    // blockingMapped returns the results in the order of the input, whichever call finishes first.
    // A text read from another call's picture therefore shows up at the wrong place in the list.
    const QList<QString> texts = QtConcurrent::blockingMapped(pictures, read);
    EXPECT_EQ(texts, (QList<QString>{"Alpha meeting notes", "Bravo shipping label", "Charlie grocery list"}));
}

TEST(TesseractTextRecognizer, PicturesWithoutTextOrOfNoSizeGiveNothing)
{
    QImage blank(640, 480, QImage::Format_RGB32);
    // A new QImage of a given size has uninitialised pixels; without the fill the blank page could
    // hold noise that reads as text.
    blank.fill(Qt::white);
    QImage tiny(2, 2, QImage::Format_RGB32);
    tiny.fill(Qt::black);
    // An empty QString equals a null one, so these checks accept either.
    EXPECT_EQ(recognizer().recognize(QImage()), QString());
    EXPECT_EQ(recognizer().recognize(tiny), QString());
    EXPECT_EQ(recognizer().recognize(blank), QString());
}

TEST(TesseractTextRecognizer, HugePicturesAreScaledDownBeforeReading)
{
    // Pictures go to the engine within the limits, keeping their shape.
    const QSize cases[][2] = {
        {QSize(1280, 800), QSize(1280, 800)},
        {QSize(40000, 100), QSize(16000, 40)},
        {QSize(10000, 10000), QSize(6324, 6324)},
    };
    // The cases show two limits. 40000 x 100 is only 4 million pixels, yet it shrinks by 0.4 to
    // 16000 x 40, so the long side counts by itself. 10000 x 10000 becomes 6324 x 6324, which is
    // 39,992,976 pixels; 6325 squared would be 40,005,625, just past 40 million. 1280 x 800 is
    // within both and keeps its size.
    for (const auto &[given, expected] : cases) {
        QImage image(given, QImage::Format_Grayscale8);
        image.fill(255);
        const QImage prepared = TesseractTextRecognizer::prepared(image);
        EXPECT_EQ(prepared.size(), expected) << given.width() << "x" << given.height();
        EXPECT_EQ(prepared.format(), QImage::Format_Grayscale8);
    }

    // A huge picture is still read, and in finite time.
    QImage huge(12000, 6000, QImage::Format_Grayscale8);
    huge.fill(255);
    {
        // The block destroys the painter, which ends the drawing before the picture is handed to
        // the recognizer.
        QPainter painter(&huge);
        QFont font(QStringLiteral("DejaVu Sans"));
        // The letters must stay readable after the scaling: 12000 x 6000 is 72 million pixels, so
        // fitting it into about 40 million takes a factor near 0.75 and leaves the font at roughly
        // 300 pixels.
        font.setPixelSize(400);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(400, 1200, QStringLiteral("Poster headline"));
    }
    EXPECT_EQ(recognizer().recognize(huge), QStringLiteral("Poster headline"));
}

// --- poppler -------------------------------------------------------------------

class PdfDocumentTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each has a folder of its own, removed with
    // the fixture, and file names cannot clash between tests.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

TEST_F(PdfDocumentTest, ReadsTheTextLayerAndPageSizesOfAWrittenPdf)
{
    ASSERT_TRUE(test::writeTextPdf(path("text.pdf"), {"First page heading\nSecond line", "Closing page"}));
    const std::unique_ptr<PdfDocument> document = openPdf(path("text.pdf"));
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pageCount(), 2);
    EXPECT_EQ(document->pageText(0).trimmed(), QStringLiteral("First page heading\nSecond line"));
    EXPECT_EQ(document->pageText(1).trimmed(), QStringLiteral("Closing page"));
    // Pages count from 0, so 2 is the first index past the end; it gives an empty text, not an
    // error.
    EXPECT_EQ(document->pageText(2), QString());
    // Sizes are in points of 1/72 inch: 612 x 792 is 8.5 x 11 inches.
    EXPECT_EQ(document->pageSize(0), QSizeF(612, 792));
    EXPECT_TRUE(document->pageSize(-1).isEmpty());

    // The size asked for keeps the shape of the page: 2000 * 612 / 792 is about 1545.
    const QImage picture = document->renderPage(0, QSize(1545, 2000));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(1545, 2000));
    // A pixel in the margin must be white: the page has a background of its own and is not left
    // transparent or black.
    EXPECT_EQ(picture.pixelColor(2, 2), QColor(Qt::white));
    EXPECT_TRUE(document->renderPage(5, QSize(100, 100)).isNull());
    // A default QSize is invalid (-1 x -1), and the answer is a null picture, as for a page that
    // does not exist.
    EXPECT_TRUE(document->renderPage(0, QSize()).isNull());
}

TEST_F(PdfDocumentTest, APdfOfPicturesHasNoTextLayerButDraws)
{
    ASSERT_TRUE(test::writeImagePdf(path("scan.pdf"), {test::textImage({"Scanned letter"}, QSize(850, 1100))}));
    const std::unique_ptr<PdfDocument> document = openPdf(path("scan.pdf"));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pageText(0).trimmed(), QString());
    const QImage picture = document->renderPage(0, QSize(1545, 2000));
    ASSERT_FALSE(picture.isNull());
    // The way to the text of a scan: the text layer is empty, so the page is drawn and the drawing
    // is read.
    EXPECT_EQ(recognizer().recognize(picture), QStringLiteral("Scanned letter"));
}

TEST_F(PdfDocumentTest, DamagedLockedOrMissingFilesDoNotOpen)
{
    QByteArray truncated;
    {
        ASSERT_TRUE(test::writeTextPdf(path("whole.pdf"), {"Some text"}));
        QFile whole(path("whole.pdf"));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        // 40 bytes keep the header but lose the trailer, which stands at the end of a PDF and
        // leads a reader to its objects.
        truncated = whole.read(40);
    }
    const std::pair<const char *, QByteArray> cases[] = {
        {"empty.pdf", QByteArray()},
        {"garbage.pdf", QByteArray(4096, '\x07')},
        {"header-only.pdf", QByteArray("%PDF-1.7\n%%EOF\n")},
        {"truncated.pdf", truncated},
        {"locked.pdf", test::lockedPdf()},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(test::writeFile(path(name), bytes));
        const std::unique_ptr<PdfDocument> document = openPdf(path(name));
        // Either it does not open, or it opens with nothing to read.
        if (document) {
            EXPECT_EQ(document->pageText(0).trimmed(), QString());
        }
        // Only these two must fail to open; for the others both outcomes pass, since a reader may
        // repair part of a damaged file. The names are wrapped in QByteArray because == on two
        // char pointers would compare addresses, not letters.
        if (QByteArray(name) == "locked.pdf" || QByteArray(name) == "empty.pdf") {
            EXPECT_FALSE(document);
        }
    }
    EXPECT_FALSE(openPdf(path("missing.pdf")));
}

// --- ZIP archives ----------------------------------------------------------------

TEST(ZipArchive, ReadsStoredAndDeflatedEntriesAndRefusesDamagedOnes)
{
    // Long and uniform, so the deflated form is far smaller than the content and the reader must
    // restore the full length.
    const QByteArray big(100'000, 'x');
    for (const bool deflated : {true, false}) {
        const ZipArchive archive(test::zipArchive({{"a.txt", "hello"}, {"dir/b.xml", big}}, deflated));
        ASSERT_TRUE(archive.isValid());
        EXPECT_EQ(archive.entry("a.txt"), QByteArray("hello"));
        EXPECT_EQ(archive.entry("dir/b.xml"), big);
        // nullopt stands for "no such entry" and stays distinct from an entry that is there but
        // empty.
        EXPECT_EQ(archive.entry("missing"), std::nullopt);
    }

    const QByteArray whole = test::zipArchive({{"a.txt", QByteArray(5000, 'y')}});
    EXPECT_FALSE(ZipArchive(QByteArray()).isValid());
    // The bytes start as the first entry of an archive does, but no central directory follows; the
    // signature alone is not enough.
    EXPECT_FALSE(ZipArchive(QByteArray("PK\x03\x04 not really")).isValid());
    // Entry data cut short: the directory is gone, so nothing is read.
    EXPECT_EQ(ZipArchive(whole.left(whole.size() / 2)).entry("a.txt"), std::nullopt);
    // Deflated data damaged in the middle.
    QByteArray damaged = whole;
    // A local header takes 30 bytes and the name "a.txt" 5 more, so without extra fields the
    // packed data starts at offset 35 and the damage from 40 on falls inside it.
    for (qsizetype i = 40; i < 60; ++i)
        damaged[i] = '\xff';
    // Either a refusal or other bytes will do here; only the undamaged content would be wrong.
    EXPECT_NE(ZipArchive(damaged).entry("a.txt"), QByteArray(5000, 'y'));
}

TEST(ZipArchive, RefusesAnEntryThatUnpacksPastTheCap)
{
    // 300 MiB of zeros packs into a few hundred KiB.
    const QByteArray zeros(qsizetype(300) * 1024 * 1024, '\0');
    const ZipArchive archive(test::zipArchive({{"bomb.xml", zeros}}));
    // The whole entry is refused; the caller does not get the part that fits under the cap.
    EXPECT_EQ(archive.entry("bomb.xml"), std::nullopt);
}

// --- Word-processing documents ---------------------------------------------------------

TEST(DocumentImport, RtfGivesItsTextWithoutFormatting)
{
    const std::pair<const char *, QString> cases[] = {
        {R"({\rtf1\ansi\deff0{\fonttbl{\f0 Helvetica;}}{\colortbl;\red0\green0\blue0;}
{\*\generator Riched20;}\f0\fs24 Dear team,\par Caf\'e9 at 9\tab sharp.\par})",
         "Dear team,\nCaf\u00e9 at 9\tsharp.\n"},
        {R"({\rtf1 \b bold\b0  and \{braces\} \\ back\line next})", "bold and {braces} \\ back\nnext"},
        {R"({\rtf1\uc1 Price \u8364? 5 and \u-3913? end})", "Price \u20ac 5 and \uf0b7 end"},
        {R"({\rtf1{\info{\title Hidden}}Shown{\*\unknown skipped}\~text})", "Shown\u00a0text"},
        {R"({\rtf1 unbalanced \par} } } extra)", "unbalanced \n   extra"},
        {R"({\rtf1 {\field{\*\fldinst HYPERLINK "x"}{\fldrslt link text}}})", "link text"},
    };
    for (const auto &[rtf, expected] : cases) {
        SCOPED_TRACE(rtf);
        EXPECT_EQ(textOfRtf(QByteArray(rtf)), expected);
    }
}

TEST(DocumentImport, FormatIsFoundFromTheContents)
{
    const QByteArray odt = test::zipArchive(
        {{"mimetype", "application/vnd.oasis.opendocument.text"},
         {"content.xml",
          R"(<?xml version="1.0"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:text><text:h>Title</text:h><text:p>One<text:tab/>two<text:s text:c="2"/>three</text:p></office:text></office:body></office:document-content>)"}});
    // nullopt in the last column means the data is refused. The contents win over a wrong name:
    // RTF called letter.doc is read as RTF, and a ZIP called a.docx without a document inside is
    // refused. A lone \xe9 is not valid UTF-8 and is refused, not guessed at. The binary case
    // gives its length because the char pointer constructor would stop at the zero byte. RTF, DOCX
    // and ODT paragraphs end with a line break, while HTML has breaks only between blocks.
    const std::tuple<const char *, QByteArray, QString, std::optional<QString>> cases[] = {
        {"rtf", "{\\rtf1 Hello\\par}", "letter.doc", "Hello\n"},
        {"docx", test::wordDocument({"Jane Doe", "Engineer & writer"}), "cv.docx",
         "Jane Doe\nEngineer & writer\n"},
        {"odt", odt, "cv.odt", "Title\nOne\ttwo  three\n"},
        {"html by name", "<p>Hello <b>there</b></p>", "page.htm", "Hello there"},
        {"html by contents", "<!DOCTYPE html><html><body><h1>Head</h1><p>Body</p></body></html>", "page",
         "Head\nBody"},
        {"utf-8 text", "plain \xc3\xa9t\xc3\xa9", "notes", "plain \u00e9t\u00e9"},
        {"latin-1 text", "caf\xe9", "notes", std::nullopt},
        {"binary", QByteArray("\xd0\xcf\x11\xe0\x00\x01", 6), "old.doc", std::nullopt},
        {"zip without a document", test::zipArchive({{"x", "y"}}), "a.docx", std::nullopt},
    };
    for (const auto &[name, data, fileName, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(importDocumentData(data, fileName), expected);
    }
    EXPECT_EQ(importDocument(QStringLiteral("/nonexistent/file.rtf")), std::nullopt);
}

TEST(DocumentImport, HtmlNestedThousandsDeepKeepsItsTextAndOrdinaryMarkupItsShape)
{
    // A reader that called itself once per element would go 20,000 calls deep here and could
    // exhaust the stack. The nested blocks must not add empty lines either: one break separates
    // "deep" from "after".
    const QByteArray deep = "<html><body>" + QByteArray("<div>").repeated(20'000) + "deep"
        + QByteArray("</div>").repeated(20'000) + "<p>after</p></body></html>";
    EXPECT_EQ(importDocumentData(deep, QStringLiteral("page.html")), QStringLiteral("deep\nafter"));

    // Many paragraphs and list items left open, attributes holding ">".
    QByteArray open = "<html><body><ul>";
    // HTML ends a list item where the next one begins, so these are 400 siblings and not 400
    // levels.
    for (int i = 0; i < 400; ++i)
        open += "<li title=\"a>b\">item " + QByteArray::number(i);
    open += "</ul></body></html>";
    const std::optional<QString> text = importDocumentData(open, QStringLiteral("list.html"));
    // The lines below dereference the optional, so the test has to stop here when it is empty.
    ASSERT_TRUE(text);
    // 400 items give 399 breaks: one between neighbours and none after the last.
    EXPECT_EQ(text->count(u'\n'), 399);
    EXPECT_TRUE(text->endsWith(QStringLiteral("item 399")));
}

TEST(DocumentImport, DamagedDocumentsNeverCrashTheReaders)
{
    // Valid documents with bytes overwritten, cut short or repeated, from a fixed seed.
    const QByteArray samples[] = {
        QByteArray(R"({\rtf1\ansi{\fonttbl{\f0 Helvetica;}}{\*\generator x;}\f0 Caf\'e9 \u8364? \bin4 abcd {\field{\*\fldinst HYPERLINK}{\fldrslt link}}\par})"),
        test::wordDocument({"Jane Doe", "Engineer", "References"}),
        test::zipArchive({{"content.xml", "<office:body xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"/>"}}, false),
    };
    // The same seed gives the same damage on each run, so a failing input comes up again.
    QRandomGenerator random(20261212);
    for (const QByteArray &sample : samples) {
        for (int round = 0; round < 3000; ++round) {
            QByteArray damaged = sample;
            // bounded(8) yields 0 to 7, so each copy gets 1 to 8 edits, one on top of the other.
            const int edits = 1 + int(random.bounded(8));
            for (int e = 0; e < edits; ++e) {
                const qsizetype at = qsizetype(random.bounded(quint32(damaged.size())));
                switch (random.bounded(3)) {
                case 0:
                    damaged[at] = char(random.bounded(256));
                    break;
                case 1:
                    // At least one byte stays, so the next edit still has a valid position to draw
                    // from.
                    damaged.truncate(std::max<qsizetype>(at, 1));
                    break;
                default:
                    damaged.insert(at, damaged.mid(at, 16));
                    // Repeats up to 16 bytes in place, fewer near the end. This makes tags, braces
                    // and length fields occur twice or shift.
                    break;
                }
            }
            // The name has no extension, so the format must come from the contents. Damage to the
            // first bytes can hide the format from the importer, so the RTF and ZIP readers are
            // also called directly.
            importDocumentData(damaged, QStringLiteral("file"));
            textOfRtf(damaged);
            ZipArchive(damaged).entry(QStringLiteral("word/document.xml"));
        }
    }
    SUCCEED();
}
