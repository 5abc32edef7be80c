/*
 * Turns the bytes of a document into plain text. importDocument reads the file and hands its bytes
 * to importDocumentData, which picks a reader by leading signature, then by name or an HTML
 * opening, and falls back to UTF-8 text. The RTF reader is a hand-written scanner with a stack of
 * group states, the Word and OpenDocument readers stream one XML entry out of a ZipArchive, and
 * HTML goes through QTextDocument after its nesting has been bounded. No state is kept between
 * calls apart from constant lookup sets. An empty optional means the data could not be read as
 * text, while an empty string is a valid result.
 */
#include "platform/documents/DocumentImport.h"

#include "platform/documents/ZipArchive.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QTextDocument>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace tarnbolt::platform {

namespace {

// Windows code page 1252, the bytes 0x80 to 0x9F; the rest is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// Bytes outside 0x80 to 0x9F equal their code point, so 0xE9 becomes U+00E9. The table index is
// the byte less 0x80, which keeps it within 0 to 31.
QChar fromCp1252(uchar byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(kCp1252High[byte - 0x80]);
    return QChar(char16_t(byte));
}

// ASCII only and independent of the locale, so a byte of 0x80 or more ends a control word instead
// of joining it.
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Gives -1 for a character that is no hex digit. Callers must test for that before combining two
// digits, or the sum would be wrong.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Groups whose contents are no part of the document's text.
const QSet<QByteArray> &skippedDestinations()
{
    // Compared case-sensitively with the control word, without its backslash. A name counts only
    // as the first word of its group; elsewhere the same word is passed over as formatting.
    static const QSet<QByteArray> names = {
        "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "header", "headerl", "headerr",
        "headerf", "footer", "footerl", "footerr", "footerf", "footnote", "fldinst", "themedata",
        "colorschememapping", "datastore", "latentstyles", "listtable", "listoverridetable", "rsidtbl",
        "generator", "xmlnstbl", "mmathPr", "filetbl", "revtbl", "pgdsctbl", "bkmkstart", "bkmkend",
        "nonshppict", "shpinst", "xe", "tc", "private", "userprops", "expandedcolortbl", "listtext",
    };
    return names;
}

bool hasPrefix(const QByteArray &data, const char *prefix)
{
    return data.startsWith(prefix);
}

QByteArray withoutByteOrderMark(const QByteArray &data)
{
    return data.startsWith("\xEF\xBB\xBF") ? data.mid(3) : data;
}

// Only the first 512 bytes are copied and lowered, so a large file costs no more than a small one.
// The byte order mark goes first because trimmed() would not remove it and the comparison would
// then fail. HTML that opens with a comment is recognised by its file name alone.
bool looksLikeHtml(const QByteArray &data)
{
    const QByteArray start = withoutByteOrderMark(data).left(512).trimmed().toLower();
    return start.startsWith("<!doctype html") || start.startsWith("<html");
}

std::optional<QString> validUtf8(const QByteArray &data)
{
    // NUL is valid UTF-8, so the decoder would let it through; it is taken here as the sign of
    // binary data.
    if (data.contains('\0'))
        return std::nullopt;
    // Stateless makes a sequence cut off at the end of the data an error, instead of being held
    // back for a next call that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result is assigned to a QString, so hasError() means something
    // only after this line.
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// Elements nested deeper than this lose their tags (their text stays): the
// HTML reader's time grows with the square of the nesting, and a few
// thousand nested elements would hold it for seconds.
constexpr int kMaximumHtmlNesting = 256;

// A tag name has to begin with an ASCII letter, which leaves the "<" of "a <3 b" as text.
bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Elements that never hold others, or whose end tag is usually left out:
// neither counts towards the nesting.
bool countsAsNesting(QStringView name)
{
    // Counting these would raise the depth with no end tag to lower it again: 300 line breaks in a
    // row would use up the limit and cost the elements after them their tags. Names that are not
    // listed count, unknown ones included.
    static const QSet<QString> uncounted = {
        QStringLiteral("area"),  QStringLiteral("base"),     QStringLiteral("br"),       QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"),       QStringLiteral("img"),      QStringLiteral("input"),
        QStringLiteral("link"),  QStringLiteral("meta"),     QStringLiteral("param"),    QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("wbr"),      QStringLiteral("p"),        QStringLiteral("li"),
        QStringLiteral("td"),    QStringLiteral("th"),       QStringLiteral("tr"),       QStringLiteral("dt"),
        QStringLiteral("dd"),    QStringLiteral("option"),   QStringLiteral("optgroup"), QStringLiteral("thead"),
        QStringLiteral("tbody"), QStringLiteral("tfoot"),    QStringLiteral("colgroup"), QStringLiteral("rp"),
        QStringLiteral("rt"),
    };
    return !uncounted.contains(name.toString().toLower());
}

// `html` without the tags of elements nested beyond kMaximumHtmlNesting.
QString withBoundedNesting(const QString &html)
{
    QString bounded;
    bounded.reserve(html.size());
    int depth = 0;
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n) {
        const qsizetype open = html.indexOf(u'<', i);
        if (open < 0) {
            bounded.append(QStringView(html).sliced(i));
            break;
        }
        bounded.append(QStringView(html).sliced(i, open - i));
        const bool closing = open + 1 < n && html.at(open + 1) == u'/';
        const qsizetype nameAt = open + (closing ? 2 : 1);
        // Only the "<" is consumed here. What follows it, such as "!--", is copied as text by the
        // next round.
        if (nameAt >= n || !isAsciiLetter(html.at(nameAt))) {
            bounded.append(u'<'); // no tag: text, a comment or a declaration
            i = open + 1;
            continue;
        }
        // The tag's end, past quoted attribute values.
        qsizetype end = nameAt;
        QChar quote;
        // A ">" inside quotes does not end the tag, so in <a title="x > y"> the second one does. A
        // null quote means outside quotes. If the quote or the tag is never closed, end stops at n
        // and the rest of the input counts as one tag.
        while (end < n && (!quote.isNull() || html.at(end) != u'>')) {
            const QChar c = html.at(end);
            if (!quote.isNull() && c == quote)
                quote = QChar();
            else if (quote.isNull() && (c == u'"' || c == u'\''))
                quote = c;
            ++end;
        }
        qsizetype nameEnd = nameAt;
        while (nameEnd < end && (html.at(nameEnd).isLetterOrNumber() || html.at(nameEnd) == u'-'))
            ++nameEnd;
        // Includes the ">" when there is one; the minimum covers the tag that runs to the end of
        // the input.
        const QStringView tag = QStringView(html).sliced(open, std::min(end + 1, n) - open);
        const bool selfClosing = !closing && end < n && end > nameAt && html.at(end - 1) == u'/';
        bool keep = true;
        if (!selfClosing && countsAsNesting(QStringView(html).sliced(nameAt, nameEnd - nameAt))) {
            // A start tag is judged after the count rises and an end tag before it falls, so both
            // tags of a pair see the same depth. The 257th open element gives 257 and is dropped;
            // its end tag also sees 257, is dropped and brings the depth back to 256, where the
            // next end tag is kept again. The depth must therefore go on counting for dropped
            // tags.
            if (closing) {
                keep = depth <= kMaximumHtmlNesting;
                // End tags without a start tag must not push the depth below zero, or later
                // elements could nest deeper than the limit.
                depth = std::max(depth - 1, 0);
            } else {
                ++depth;
                keep = depth <= kMaximumHtmlNesting;
            }
        }
        if (keep)
            bounded.append(tag);
        i = std::min(end + 1, n);
    }
    return bounded;
}

// Never fails: bytes that are not valid UTF-8 become replacement characters. The nesting is
// bounded before setHtml, since that is the call whose time it limits.
QString textOfHtml(const QByteArray &html)
{
    QTextDocument document;
    document.setHtml(withBoundedNesting(QString::fromUtf8(withoutByteOrderMark(html))));
    return document.toPlainText().replace(QChar::Nbsp, QLatin1Char(' '));
}

} // namespace

// Reads the bytes once, token by token: a brace, a line break, a plain character, a control symbol
// or a control word. Text goes out through put and putText, which drop it while the current group
// is skipped. Unbalanced braces and cut-off input end quietly with the text found so far.
QString textOfRtf(const QByteArray &rtf)
{
    // What a closing brace has to restore. Each "{" pushes a copy, so an inner group inherits both
    // values and changes to them end with it.
    struct Group {
        bool skip = false;
        int unicodeSkip = 1; // characters that stand in for each \uN
    };
    // The bottom entry is never popped, so groups.back() is valid even when the input has more
    // closing than opening braces.
    std::vector<Group> groups{Group{}};
    QString text;
    int pendingSkip = 0; // stand-in characters after a \uN still to drop
    const qsizetype size = rtf.size();
    const char *data = rtf.constData();

    const auto put = [&](QChar c) {
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (!groups.back().skip)
            text.append(c);
    };
    const auto putText = [&](const QString &s) {
        pendingSkip = 0;
        if (!groups.back().skip)
            text.append(s);
    };

    qsizetype i = 0;
    bool groupStart = false; // the last token opened a group: "\*" or a destination may follow
    while (i < size) {
        const char c = data[i];
        if (c == '{') {
            groups.push_back(groups.back());
            groupStart = true;
            ++i;
            continue;
        }
        if (c == '}') {
            if (groups.size() > 1)
                groups.pop_back();
            pendingSkip = 0;
            groupStart = false;
            ++i;
            continue;
        }
        // Line breaks in the source are no text. groupStart is left alone, so a destination on the
        // line after its "{" is still recognised.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            put(fromCp1252(uchar(c)));
            groupStart = false;
            ++i;
            continue;
        }

        // A control symbol or word.
        ++i;
        if (i >= size)
            break;
        const char next = data[i];
        // Remembered before it is cleared, since only the first token after "{" may name a
        // destination.
        const bool atGroupStart = groupStart;
        groupStart = false;
        if (!isLetter(next)) {
            ++i;
            switch (next) {
            case '\\':
            case '{':
            case '}':
                put(QChar(char16_t(uchar(next))));
                break;
            case '~':
                put(QChar(char16_t(0x00A0)));
                break;
            case '_':
                put(QChar(char16_t(0x2011)));
                break;
            // An escaped line break is a paragraph break. With "\r\n" only the "\r" is taken here
            // and the "\n" is dropped as a source line break, so one break comes out.
            case '\n':
            case '\r':
                putText(QStringLiteral("\n"));
                break;
            case '*':
                if (atGroupStart)
                    groups.back().skip = true; // a destination this reader does not know
                break;
            case '\'':
                // i already stands on the first digit. \'e9 gives 14 * 16 + 9 = 233, which is
                // U+00E9. Without two hex digits nothing more is consumed and the characters are
                // read as text.
                if (i + 1 < size && hexValue(data[i]) >= 0 && hexValue(data[i + 1]) >= 0) {
                    put(fromCp1252(uchar(hexValue(data[i]) * 16 + hexValue(data[i + 1]))));
                    i += 2;
                }
                break;
            default:
                break; // "\-" optional hyphen, "\|" and the like add nothing
            }
            continue;
        }

        const qsizetype wordStart = i;
        while (i < size && isLetter(data[i]) && i - wordStart < 32)
            ++i;
        const QByteArray word(data + wordStart, i - wordStart);
        bool hasNumber = false;
        qint64 number = 0;
        bool negative = false;
        if (i < size && data[i] == '-') {
            negative = true;
            ++i;
        }
        // Further digits are consumed but no longer added once the value reaches a thousand
        // million, so it stays below 10,000,000,000 and cannot overflow.
        while (i < size && data[i] >= '0' && data[i] <= '9') {
            if (number < 1'000'000'000)
                number = number * 10 + (data[i] - '0');
            hasNumber = true;
            ++i;
        }
        if (negative)
            number = -number;
        // Just one space is taken; a second one is text.
        if (i < size && data[i] == ' ')
            ++i; // the delimiter belongs to the control word

        // The bytes may contain braces and backslashes, so they must be jumped over even inside a
        // skipped group, or the group stack would go wrong. A count past the end simply ends the
        // loop.
        if (word == "bin" && hasNumber) {
            i += std::max<qint64>(0, number); // raw binary data
            continue;
        }
        if (atGroupStart && skippedDestinations().contains(word)) {
            groups.back().skip = true;
            continue;
        }
        if (word == "u" && hasNumber) {
            // The number is a signed 16-bit value, so code units from 0x8000 arrive negative:
            // -10179 + 65536 = 55357, which is 0xD83D. Characters beyond U+FFFF come as two such
            // words, whose halves meet in the string as a surrogate pair.
            const int code = int(number < 0 ? number + 65536 : number);
            pendingSkip = 0;
            put(QChar(char16_t(code & 0xFFFF)));
            pendingSkip = groups.back().unicodeSkip;
        } else if (word == "uc" && hasNumber) {
            groups.back().unicodeSkip = int(std::clamp<qint64>(number, 0, 8));
        } else if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") {
            putText(QStringLiteral("\n"));
        } else if (word == "tab" || word == "cell") {
            putText(QStringLiteral("\t"));
        } else if (word == "emdash") {
            putText(QString(QChar(char16_t(0x2014))));
        } else if (word == "endash") {
            putText(QString(QChar(char16_t(0x2013))));
        } else if (word == "bullet") {
            putText(QString(QChar(char16_t(0x2022))));
        } else if (word == "lquote") {
            putText(QString(QChar(char16_t(0x2018))));
        } else if (word == "rquote") {
            putText(QString(QChar(char16_t(0x2019))));
        } else if (word == "ldblquote") {
            putText(QString(QChar(char16_t(0x201C))));
        } else if (word == "rdblquote") {
            putText(QString(QChar(char16_t(0x201D))));
        }
        // Every other control word is formatting.
    }
    return text;
}

// Collects characters only from "t" elements, so white space between elements and the contents of
// other elements such as "delText" stay out.
std::optional<QString> textOfWordDocument(const QByteArray &docx)
{
    const ZipArchive archive(docx);
    const std::optional<QByteArray> body = archive.entry(QStringLiteral("word/document.xml"));
    if (!body)
        return std::nullopt;
    QXmlStreamReader xml(*body);
    QString text;
    // Tests the namespace rather than the prefix, because a document may bind it to a prefix other
    // than "w".
    const auto isWord = [&xml] {
        return xml.namespaceUri().endsWith(QLatin1String("/wordprocessingml/2006/main"));
    };
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && isWord()) {
            const QStringView name = xml.name();
            // readElementText also consumes the end tag, so the loop goes on behind the element.
            // Child elements are included because the default is to raise an error on them.
            if (name == QLatin1String("t"))
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            else if (name == QLatin1String("tab"))
                text += QLatin1Char('\t');
            else if (name == QLatin1String("br") || name == QLatin1String("cr"))
                text += QLatin1Char('\n');
        } else if (token == QXmlStreamReader::EndElement && isWord()) {
            if (xml.name() == QLatin1String("p"))
                text += QLatin1Char('\n');
            else if (xml.name() == QLatin1String("tc"))
                text += QLatin1Char('\t');
        }
    }
    // Damaged XML still gives the text read before the error. A well-formed document without text
    // gives an empty string.
    if (xml.hasError() && text.isEmpty())
        return std::nullopt;
    return text;
}

// Unlike the Word reader, takes the characters of whatever element they stand in, once inside the
// office body.
std::optional<QString> textOfOpenDocument(const QByteArray &odt)
{
    const ZipArchive archive(odt);
    const std::optional<QByteArray> content = archive.entry(QStringLiteral("content.xml"));
    if (!content)
        return std::nullopt;
    const QLatin1String textNamespace("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
    const QLatin1String officeNamespace("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
    QXmlStreamReader xml(*content);
    QString text;
    int inBody = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.namespaceUri() == officeNamespace && xml.name() == QLatin1String("body"))
                ++inBody;
            if (!inBody || xml.namespaceUri() != textNamespace)
                continue;
            if (xml.name() == QLatin1String("tab")) {
                text += QLatin1Char('\t');
            } else if (xml.name() == QLatin1String("line-break")) {
                text += QLatin1Char('\n');
            } else if (xml.name() == QLatin1String("s")) {
                // A missing or unreadable count becomes 0 and is raised to 1, since the element
                // alone means one space. The upper bound keeps a huge number from filling the
                // memory.
                const int count = xml.attributes().value(textNamespace, QLatin1String("c")).toInt();
                text += QString(std::clamp(count, 1, 1000), QLatin1Char(' '));
            } else if (xml.name() == QLatin1String("note")) {
                // Passes over the whole note with its end tag, so footnotes stay out of the text
                // as they do for RTF.
                xml.skipCurrentElement();
            }
        } else if (token == QXmlStreamReader::Characters && inBody) {
            text += xml.text();
        } else if (token == QXmlStreamReader::EndElement) {
            if (xml.namespaceUri() == officeNamespace && xml.name() == QLatin1String("body"))
                --inBody;
            else if (inBody && xml.namespaceUri() == textNamespace
                     && (xml.name() == QLatin1String("p") || xml.name() == QLatin1String("h")))
                text += QLatin1Char('\n');
        }
    }
    if (xml.hasError() && text.isEmpty())
        return std::nullopt;
    return text;
}

// Signatures come before the name, so RTF saved as .html is still read as RTF. Data with a ZIP
// signature never reach the text readers: an archive with neither entry gives nothing. An empty
// file gives an empty string.
std::optional<QString> importDocumentData(const QByteArray &data, const QString &fileName)
{
    if (hasPrefix(data, "{\\rtf"))
        return textOfRtf(data);
    if (hasPrefix(data, "PK\x03\x04")) {
        if (std::optional<QString> word = textOfWordDocument(data))
            return word;
        return textOfOpenDocument(data);
    }
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm") || looksLikeHtml(data))
        return textOfHtml(data);
    return validUtf8(data);
}

std::optional<QString> importDocument(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    // readAll returns what it got even when reading fails, so the error must be checked or a
    // cut-off document would pass for a whole one.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return importDocumentData(data, QFileInfo(path).fileName());
}

} // namespace tarnbolt::platform
