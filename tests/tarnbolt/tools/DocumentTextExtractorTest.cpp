// Document text extraction: the reader each file goes to, real PDFs, pictures
// and documents made here, and the page rules checked on a fake PDF.

#include "tarnbolt/tools/DocumentTextExtractor.h"

#include "util/Shared.h"
#include "support/TextFixtures.h"
#include "platform/ocr/TextRecognizer.h"
#include "platform/pdf/PdfDocument.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;
namespace Extractor = tarnbolt::DocumentTextExtractor;
using Extractor::Reader;

namespace {

// Pages of given sizes and text layers; each page draws as a grey picture
// whose shade is its page number, so a fake recognizer can tell them apart.
class FakePdf final : public platform::PdfDocument {
public:
    // Sets the page count, so a page exists once it has a size here, even without an entry in
    // texts. A default QSizeF() stands for a page whose size cannot be had.
    QList<QSizeF> sizes;
    // May be shorter than sizes: value() returns an empty string past the end, which reads as a
    // page with no text layer.
    QStringList texts;
    // Pixel sizes asked for, in call order, so a test can tell which pages were drawn. It is
    // mutable because renderPage is const.
    mutable QList<QSize> rendered;

    int pageCount() const override { return int(sizes.size()); }
    QString pageText(int index) const override { return texts.value(index); }
    QSizeF pageSize(int index) const override { return sizes.value(index); }
    QImage renderPage(int index, QSize pixels) const override
    {
        rendered.append(pixels);
        QImage picture(pixels, QImage::Format_Grayscale8);
        // Counting from 1 makes the shade equal the page number that pageOf reads back: index 2
        // gives shade 3.
        picture.fill(index + 1);
        return picture;
    }
};

// The fake recognizer's answer for a FakePdf page. Red, green and blue are equal in a grey
// picture, so qGray returns the shade unchanged: for page 3, (3*11 + 3*16 + 3*5) / 32 = 3. The
// picture must have at least one pixel.
QString pageOf(const QImage &picture)
{
    const int page = qGray(picture.pixel(0, 0));
    return page == 4 ? QString() : QStringLiteral("page %1").arg(page); // page 4 has no text
}

// Folds both outcomes into one string so that a table can hold either. The "read: " prefix keeps
// extracted text from being mistaken for an error message. Just ExtractError is caught; another
// exception type would escape and fail the test.
QString unreadableText(const QString &path)
{
    try {
        return QStringLiteral("read: ") + Extractor::text(path);
    } catch (const Extractor::ExtractError &error) {
        return error.description();
    }
}

// The exact message expected for missing, empty, damaged and blank files alike, so a change to the
// extractor's wording must be repeated here.
const QString kUnreadable = QStringLiteral("Couldn't read any text from that document.");

// GoogleTest builds a new fixture object for each test, so each gets its own folder and names such
// as "empty.txt" cannot clash between tests.
class DocumentTextExtractorTest : public ::testing::Test {
protected:
    QString write(const QString &name, const QByteArray &data)
    {
        const QString path = m_dir.filePath(name);
        // EXPECT, not ASSERT: the ASSERT macros return without a value and do not compile in a
        // function that returns a QString.
        EXPECT_TRUE(test::writeFile(path, data));
        return path;
    }
    // Builds a name without creating the file, which is also how the "missing" cases are made.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

} // namespace

TEST(DocumentTextExtractor, ChoosesTheReaderByExtension)
{
    // The last suffix decides, in any case: "archive.tar.txt" is plain text. Names without one,
    // "README" and ".txt", fall to the import. Note that .heic goes to the image reader but .heif
    // to the import.
    const std::pair<const char *, Reader> cases[] = {
        {"/a/cv.pdf", Reader::pdf},          {"/a/CV.PDF", Reader::pdf},
        {"/a/scan.heic", Reader::image},     {"/a/shot.PNG", Reader::image},
        {"/a/p.webp", Reader::image},        {"/a/notes.MD", Reader::plainText},
        {"/a/t.csv", Reader::plainText},     {"/a/photo.heif", Reader::documentImport},
        {"/a/letter.rtf", Reader::documentImport}, {"/a/cv.docx", Reader::documentImport},
        {"/a/README", Reader::documentImport},     {"/a/.txt", Reader::documentImport},
        {"/a/archive.tar.txt", Reader::plainText},
    };
    for (const auto &[path, reader] : cases)
        EXPECT_EQ(Extractor::readerFor(QString::fromLatin1(path)), reader) << path;
}

TEST(DocumentTextExtractor, PageSizesForRecognition)
{
    // The longer side is scaled to 2000 pixels. For 612 x 792 the scale is 2000 / 792 = 2.525, and
    // 612 * 2.525 = 1545. The rule also shrinks: 5000 becomes 2000. For 0.5 the divisor is raised
    // to 1, so the scale is 2000 and the side 1000.
    const std::pair<QSizeF, QSize> cases[] = {
        {QSizeF(612, 792), QSize(1545, 2000)},
        {QSizeF(842, 595), QSize(2000, 1413)},
        {QSizeF(5000, 5000), QSize(2000, 2000)},
        {QSizeF(0.5, 0.5), QSize(1000, 1000)}, // the scale divides by at least 1
    };
    for (const auto &[points, pixels] : cases)
        EXPECT_EQ(Extractor::renderSize(points), pixels) << points.width() << "x" << points.height();
}

TEST(DocumentTextExtractor, APdfWithATextLayerIsNotDrawn)
{
    // An answer that would show up in the result if the recognizer's text were used.
    platform::FakeTextRecognizer recognizer(QStringLiteral("never"));
    FakePdf pdf;
    pdf.sizes = {QSizeF(612, 792), QSizeF(612, 792)};
    pdf.texts = {QStringLiteral("Page one"), QStringLiteral("Page two")};
    EXPECT_EQ(Extractor::textOfPdf(pdf, recognizer), QStringLiteral("Page one\nPage two"));
    // The text alone would not reveal pages drawn needlessly, so the drawing record is checked as
    // well.
    EXPECT_TRUE(pdf.rendered.isEmpty());
}

TEST(DocumentTextExtractor, AScannedPdfIsRecognisedOverItsFirstFivePages)
{
    platform::FakeTextRecognizer recognizer;
    recognizer.setAnswer(pageOf);
    FakePdf pdf;
    // Page 2 cannot be had; page 4 holds no text; pages 6 and 7 are never read.
    pdf.sizes = {QSizeF(612, 792), QSizeF(), QSizeF(842, 595), QSizeF(612, 792),
                 QSizeF(612, 792), QSizeF(612, 792), QSizeF(612, 792)};
    // A text layer of nothing but white space counts as none.
    pdf.texts = {QStringLiteral("  \n"), QStringLiteral("\t"), QString(), QStringLiteral("\r\n")};
    // Pages are joined by a blank line. Page 2 has no size and leaves no entry, while page 4 was
    // recognised as empty and keeps its place, so the joined parts are "page 1", "page 3", "" and
    // "page 5". That empty part is why four newlines stand before page 5.
    EXPECT_EQ(Extractor::textOfPdf(pdf, recognizer), QStringLiteral("page 1\n\npage 3\n\n\n\npage 5"));
    // Four drawings, for pages 1, 3, 4 and 5. The extra parentheses keep the macro from splitting
    // its arguments at the commas inside the braces.
    EXPECT_EQ(pdf.rendered, (QList<QSize>{QSize(1545, 2000), QSize(2000, 1413), QSize(1545, 2000), QSize(1545, 2000)}));
}

TEST_F(DocumentTextExtractorTest, TextFilesAreReadAsUtf8AndTrimmed)
{
    // The files are written while the table is being built, so they exist before the loop reads
    // them. Line ends become "\n" and outer white space goes. The lone byte \xe9 is not valid
    // UTF-8, and the whole file is refused rather than read with a replacement character.
    const std::pair<QString, QString> cases[] = {
        {write("notes.MD", "  # Plan\r\nShip it\r\n\r\n"), QStringLiteral("read: # Plan\nShip it")},
        {write("table.csv", "a,b\n\xc3\xa9,2\n"), QStringLiteral("read: a,b\n\u00e9,2")},
        {write("latin1.txt", "caf\xe9\n"), kUnreadable},
        {write("empty.txt", ""), kUnreadable},
        {write("blank.txt", " \r\n\t \n"), kUnreadable},
        {path("missing.txt"), kUnreadable},
    };
    for (const auto &[file, expected] : cases)
        EXPECT_EQ(unreadableText(file), expected) << file.toStdString();
}

TEST_F(DocumentTextExtractorTest, WordProcessingDocumentsGoThroughTheImport)
{
    // The byte arrays with zero bytes are given their length, since a plain literal would end at
    // the first zero; photo.heif would then be written empty and test something else.
    const std::pair<QString, QString> cases[] = {
        {write("letter.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\f0 Dear Sam,\\par See you at 5.\\par}"),
         QStringLiteral("read: Dear Sam,\nSee you at 5.")},
        {write("cv.docx", test::wordDocument({"Jane Doe", "jane@example.org"})),
         QStringLiteral("read: Jane Doe\njane@example.org")},
        {write("README", "Plain words\r\nwithout a name\r\n"), QStringLiteral("read: Plain words\nwithout a name")},
        {write("old.doc", QByteArray("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1\x00\x00", 10)), kUnreadable},
        {write("photo.heif", QByteArray("\x00\x00\x00\x18\x66\x74\x79\x70", 8)), kUnreadable},
        {write("broken.docx", "PK\x03\x04 cut short"), kUnreadable},
    };
    for (const auto &[file, expected] : cases)
        EXPECT_EQ(unreadableText(file), expected) << file.toStdString();
}

TEST_F(DocumentTextExtractorTest, PdfsAreReadFromTheirTextLayerOrRecognised)
{
    // ASSERT, because reading makes no sense if the PDF could not be written. Pages from a text
    // layer are joined by one newline, unlike recognised pages, so the expected text also shows
    // which route was taken.
    ASSERT_TRUE(test::writeTextPdf(path("cv.pdf"), {"Jane Doe\nSenior engineer", "References on request"}));
    EXPECT_EQ(unreadableText(path("cv.pdf")), QStringLiteral("read: Jane Doe\nSenior engineer\nReferences on request"));

    // Six scanned pages: the first five are recognised, a blank line between pages.
    const QStringList words = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"};
    QList<QImage> pages;
    for (const QString &word : words)
        pages.append(test::textImage({word + QStringLiteral(" page")}, QSize(850, 1100), 60));
    ASSERT_TRUE(test::writeImagePdf(path("scan.pdf"), pages));
    EXPECT_EQ(unreadableText(path("scan.pdf")),
              QStringLiteral("read: Alpha page\n\nBravo page\n\nCharlie page\n\nDelta page\n\nEcho page"));
}

TEST_F(DocumentTextExtractorTest, BadPdfsArePlainlyUnreadable)
{
    // Each of these must end in an ExtractError with the common message, whether the file is
    // locked, garbage, empty, cut down to a header or absent.
    const QString cases[] = {
        write("locked.pdf", test::lockedPdf()),
        write("garbage.pdf", QByteArray(10000, '\x13')),
        write("empty.pdf", QByteArray()),
        write("header.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF"),
        path("missing.pdf"),
    };
    for (const QString &file : cases)
        EXPECT_EQ(unreadableText(file), kUnreadable) << file.toStdString();

    // A PDF of blank pages has neither a text layer nor anything to recognise.
    QImage blank(400, 500, QImage::Format_RGB32);
    // A QImage made from a size has uninitialised pixels; without the fill the page might not be
    // blank.
    blank.fill(Qt::white);
    ASSERT_TRUE(test::writeImagePdf(path("blank.pdf"), {blank}));
    EXPECT_EQ(unreadableText(path("blank.pdf")), kUnreadable);
}

TEST_F(DocumentTextExtractorTest, PicturesAreRecognised)
{
    ASSERT_TRUE(test::textImage({"Boarding pass", "Gate 14"}).save(path("ticket.png")));
    // The upper-case suffix checks that a picture is recognised whatever the case of its
    // extension.
    ASSERT_TRUE(test::textImage({"Receipt total 42"}, QSize(1000, 300)).save(path("receipt.JPG"), "JPG", 95));
    EXPECT_EQ(unreadableText(path("ticket.png")), QStringLiteral("read: Boarding pass\nGate 14"));
    EXPECT_EQ(unreadableText(path("receipt.JPG")), QStringLiteral("read: Receipt total 42"));

    QImage blank(300, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    ASSERT_TRUE(blank.save(path("blank.png")));
    const QString cases[] = {
        path("blank.png"),
        write("empty.png", QByteArray()),
        write("not-a-picture.jpg", "plain words"),
        // A picture that claims 100000 × 100000 pixels is refused before it is unpacked.
        write("huge.png", test::pngHeaderClaiming(100000, 100000)),
        path("missing.png"),
    };
    for (const QString &file : cases)
        EXPECT_EQ(unreadableText(file), kUnreadable) << file.toStdString();
}

TEST_F(DocumentTextExtractorTest, RunsOffTheMainThreadWhenAwaited)
{
    // Puts a fake in the shared recognizer's place. The picture below is plain white, so "fake
    // words" can come just from the fake.
    platform::SharedOverride<platform::TextRecognizer> fake{
        std::make_unique<platform::FakeTextRecognizer>(QStringLiteral("fake words"))};
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::white);
    EXPECT_EQ(test::run(Extractor::recognizeTextInBackground(picture)), QStringLiteral("fake words"));
    // A null picture gives an empty string, not the fake's answer and not an exception.
    EXPECT_EQ(test::run(Extractor::recognizeTextInBackground(QImage())), QString());

    ASSERT_TRUE(picture.save(path("picture.png")));
    EXPECT_EQ(test::run(Extractor::textInBackground(path("picture.png"))), QStringLiteral("fake words"));
    // An error raised during background work must reach whoever waits for the result, as the same
    // exception type that unreadableText catches from the direct call.
    EXPECT_THROW(test::run(Extractor::textInBackground(write("empty.md", ""))), Extractor::ExtractError);
    EXPECT_EQ(Extractor::text(QUrl::fromLocalFile(path("picture.png"))), QStringLiteral("fake words"));
}

TEST(DocumentTextExtractor, AllowedTypesForTheProfileDocument)
{
    const QStringList types = Extractor::allowedTypes();
    // List comparison is by order as well as content, so rearranging the types fails this test
    // too.
    EXPECT_EQ(types, (QStringList{"application/pdf", "text/plain", "text/*", "text/rtf", "image/*",
                                  "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                                  "application/msword"}));
}
