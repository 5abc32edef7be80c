/*
 * Draws known text into pictures and PDFs, and puts ZIP, Word, PDF and PNG bytes together by hand.
 * The PDF writers save to a path and answer whether that worked, while the other builders return a
 * picture or bytes, which the last-but-one helper can save. Pictures of text can go on into the
 * picture PDF, and the Word document is packed by the ZIP builder. The functions share no state,
 * so their order does not matter.
 */
#pragma once

// Pictures, PDFs and archives made on the spot for the text-reading tests.

#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>

#include <zlib.h>

#include <utility>

namespace tarnbolt::test {

// Black lines of text on white, large and clear, one line under the other.
inline QImage textImage(const QStringList &lines, QSize size = QSize(1280, 800), int pixelSize = 44,
                        QImage::Format format = QImage::Format_RGB32, QColor paper = Qt::white)
{
    QImage image(size, format);
    image.fill(paper);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The y of a line is its baseline, not its top. At 44 pixels the baselines are 84, 172, 260
    // and so on in steps of 88, so the ninth, at 788, is the last inside the default height of
    // 800. Nothing wraps or grows: text past an edge is cut off.
    int y = 40 + pixelSize;
    for (const QString &line : lines) {
        painter.drawText(60, y, line);
        y += pixelSize * 2;
    }
    // The painter must let go of the image before it is handed back.
    painter.end();
    return image;
}

// A PDF whose pages carry `pages` as real text (a text layer), Letter size.
inline bool writeTextPdf(const QString &path, const QStringList &pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    // At 72 dots per inch one painter unit is one point, so the font and positions below are in
    // points. Set before the painter begins, as the page's coordinates follow from it.
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    painter.setFont(font);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // Beginning to paint already opens the first page, so only later ones need a new page. An
        // empty list still gives one blank page.
        if (i > 0)
            writer.newPage();
        int y = 80;
        for (const QString &line : pages[i].split(QLatin1Char('\n'))) {
            painter.drawText(60, y, line);
            y += 30;
        }
    }
    return painter.end();
}

// A PDF of pictures only, one per page, without any text layer.
inline bool writeImagePdf(const QString &path, const QList<QImage> &pages,
                          QPageSize pageSize = QPageSize(QPageSize::Letter))
{
    QPdfWriter writer(path);
    writer.setPageSize(pageSize);
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        // The whole paintable area of the page: the picture is stretched to fill it, whatever its
        // own proportions.
        const QRect page = painter.viewport();
        painter.drawImage(page, pages[i]);
    }
    return painter.end();
}

// A ZIP archive of the entries, deflated or stored.
inline QByteArray zipArchive(const QList<std::pair<QString, QByteArray>> &entries, bool deflated = true)
{
    const auto le16 = [](QByteArray &out, quint32 v) {
        out.append(char(v & 0xff));
        out.append(char((v >> 8) & 0xff));
    };
    const auto le32 = [&](QByteArray &out, quint32 v) {
        le16(out, v & 0xffff);
        le16(out, v >> 16);
    };
    QByteArray archive;
    QByteArray directory;
    for (const auto &[name, content] : entries) {
        QByteArray packed = content;
        if (deflated) {
            z_stream stream{};
            // Negative window bits give a raw deflate stream without zlib's header and checksum,
            // which is what ZIP entries hold.
            deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            // Room for the worst case, so the single finishing call below can write everything;
            // afterwards the buffer is cut to the bytes really produced.
            packed.resize(qsizetype(deflateBound(&stream, uLong(content.size()))));
            stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(content.constData()));
            stream.avail_in = uInt(content.size());
            stream.next_out = reinterpret_cast<Bytef *>(packed.data());
            stream.avail_out = uInt(packed.size());
            deflate(&stream, Z_FINISH);
            packed.resize(qsizetype(stream.total_out));
            deflateEnd(&stream);
        }
        // Taken over the content before packing, as a ZIP reader checks it after unpacking.
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(content.constData()), uInt(content.size())));
        const QByteArray nameBytes = name.toUtf8();
        // Where this entry's local header starts, kept for its directory record. A stored entry
        // "a" holding "hi" takes 30 + 1 + 2 bytes, so the next one starts at 33.
        const quint32 offset = quint32(archive.size());
        le32(archive, 0x04034b50);
        le16(archive, 20);
        le16(archive, 0);
        le16(archive, deflated ? 8 : 0);
        le32(archive, 0);
        le32(archive, crc);
        le32(archive, quint32(packed.size()));
        le32(archive, quint32(content.size()));
        le16(archive, quint32(nameBytes.size()));
        le16(archive, 0);
        archive += nameBytes + packed;

        le32(directory, 0x02014b50);
        le16(directory, 20);
        le16(directory, 20);
        le16(directory, 0);
        le16(directory, deflated ? 8 : 0);
        le32(directory, 0);
        le32(directory, crc);
        le32(directory, quint32(packed.size()));
        le32(directory, quint32(content.size()));
        le16(directory, quint32(nameBytes.size()));
        le16(directory, 0);
        le16(directory, 0);
        le16(directory, 0);
        le16(directory, 0);
        le32(directory, 0);
        le32(directory, offset);
        directory += nameBytes;
    }
    // Must be read before the directory is appended, since the end record points to the
    // directory's first byte.
    const quint32 directoryOffset = quint32(archive.size());
    archive += directory;
    le32(archive, 0x06054b50);
    le16(archive, 0);
    le16(archive, 0);
    le16(archive, quint32(entries.size()));
    le16(archive, quint32(entries.size()));
    le32(archive, quint32(directory.size()));
    le32(archive, directoryOffset);
    le16(archive, 0);
    return archive;
}

// A minimal Word document whose body holds `paragraphs`.
inline QByteArray wordDocument(const QStringList &paragraphs)
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    for (const QString &paragraph : paragraphs) {
        body += "<w:p><w:r><w:t xml:space=\"preserve\">";
        // Escaping keeps the XML well formed: "a<b" is written as "a&lt;b" and reads back as it
        // was.
        body += paragraph.toHtmlEscaped().toUtf8();
        body += "</w:t></w:r></w:p>";
    }
    body += "</w:body></w:document>";
    return zipArchive({{QStringLiteral("[Content_Types].xml"), QByteArray("<Types/>")},
                       {QStringLiteral("word/document.xml"), body}});
}

// A PDF locked with a user password that is not empty: the standard security
// handler's check value does not match the empty password.
inline QByteArray lockedPdf()
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    // Filler for both password entries, computed from no password; 32 bytes become 64 hex digits.
    const QByteArray hex32 = QByteArray(32, '\x5a').toHex();
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /Filter /Standard /V 1 /R 2 /O <" + hex32 + "> /U <" + hex32 + "> /P -4 >>",
    };
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Noted before the object is written, so it points at its number; the first is 9, the
        // length of the header line. The list order matters too, as the references and the trailer
        // name objects by position.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, hence the ten padded digits and the space before the
    // line break: 9 becomes "0000000009 00000 n ".
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1)
        + " /Root 1 0 R /Encrypt 4 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>] >>\n";
    pdf += "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Replaces a file that is already there. A missing parent folder is not made: opening fails and
// the answer is false. Empty data leave an empty file and answer true.
inline bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A PNG file whose header claims `width` × `height` pixels (its data are a stub).
inline QByteArray pngHeaderClaiming(quint32 width, quint32 height)
{
    QByteArray ihdr;
    const auto be32 = [](QByteArray &out, quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((v >> shift) & 0xff));
    };
    // Type and data are gathered apart from the length because a PNG chunk's checksum covers just
    // those two. With a matching checksum the claimed size reads as intact, though no pixels are
    // ever allocated for it.
    QByteArray chunk = "IHDR";
    be32(chunk, width);
    be32(chunk, height);
    // The explicit length keeps the zero bytes, at which a plain literal would end. With the two
    // sizes it makes 4 + 4 + 5 = 13, the length written below.
    chunk += QByteArray("\x08\x02\x00\x00\x00", 5);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    be32(png, 13);
    png += chunk;
    be32(png, quint32(crc32(0, reinterpret_cast<const Bytef *>(chunk.constData()), uInt(chunk.size()))));
    QByteArray idat = "IDAT";
    idat += QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    be32(png, 8);
    png += idat;
    be32(png, quint32(crc32(0, reinterpret_cast<const Bytef *>(idat.constData()), uInt(idat.size()))));
    return png;
}

} // namespace tarnbolt::test
