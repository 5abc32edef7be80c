/*
 * Prepares names for comparison and cuts them into words or characters. Folding runs in a fixed
 * order: decompose, drop marks, recompose, then fold case. Word splitting has two separate steps:
 * the camel case step only inserts spaces, and the cut at non-alphanumerics then turns those
 * spaces into borders between pieces. The character functions take their borders from
 * QTextBoundaryFinder's grapheme clusters. No state is kept between calls.
 */
#include "platform/spotlight/TextFolding.h"

#include <QStringView>
#include <QTextBoundaryFinder>

namespace tarnbolt::platform::TextFolding {

namespace {

bool isAsciiLowerOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

bool isAsciiUpper(QChar c)
{
    return c >= u'A' && c <= u'Z';
}

} // namespace

QString fold(const QString &text, bool caseInsensitive, bool diacriticInsensitive)
{
    QString folded = text;
    if (diacriticInsensitive) {
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (!ascii) {
            const QString decomposed = text.normalized(QString::NormalizationForm_D);
            folded.clear();
            folded.reserve(decomposed.size());
            for (qsizetype i = 0; i < decomposed.size(); ++i) {
                const char32_t code = decomposed.at(i).isHighSurrogate() && i + 1 < decomposed.size()
                    ? QChar::surrogateToUcs4(decomposed.at(i), decomposed.at(i + 1))
                    : decomposed.at(i).unicode();
                const qsizetype units = code > 0xFFFF ? 2 : 1;
                // Decomposed, "é" is "e" followed by U+0301, a nonspacing mark; leaving out the
                // mark keeps the plain letter.
                if (QChar::category(code) != QChar::Mark_NonSpacing)
                    folded.append(QStringView(decomposed).mid(i, units));
                i += units - 1;
            }
            // Puts back together what decomposition split without leaving a mark to drop, such as
            // Hangul syllables.
            folded = folded.normalized(QString::NormalizationForm_C);
        }
    }
    if (caseInsensitive)
        folded = folded.toCaseFolded();
    return folded;
}

// Marks count as part of a word, so a decomposed accent does not cut it in two.
bool isAlphanumeric(char32_t character)
{
    return QChar::isLetterOrNumber(character) || QChar::isMark(character);
}

QString splitCamelCase(const QString &name)
{
    QString spaced;
    spaced.reserve(name.size() + 4);
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Capitals in a row stay together: "PDFFile" is unchanged, while "myPDFFile" becomes "my
        // PDFFile".
        if (i > 0 && isAsciiUpper(name.at(i)) && isAsciiLowerOrDigit(name.at(i - 1)))
            spaced.append(u' ');
        spaced.append(name.at(i));
    }
    return spaced;
}

QStringList splitAtNonAlphanumerics(const QString &text)
{
    QStringList pieces;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text.at(i).unicode();
        qsizetype units = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
        if (isAlphanumeric(code)) {
            current.append(QStringView(text).mid(i, units));
        } else {
            // Each separator closes a piece, so "a--b" gives "a", "" and "b", and empty text gives
            // one empty piece.
            pieces.append(current);
            current.clear();
        }
        i += units - 1;
    }
    pieces.append(current);
    return pieces;
}

qsizetype characterCount(const QString &text)
{
    bool simple = true;
    // Below U+0300 there are no combining marks, so each unit is one character, except that CR LF
    // forms a single cluster; text with a CR therefore goes through the boundary finder.
    for (QChar c : text)
        simple = simple && c.unicode() < 0x300 && c != u'\r';
    if (simple)
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString leftCharacters(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    // A cluster takes at least one unit, so text this short cannot hold more than `count` of them.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        position = next;
        ++seen;
    }
    return text.left(position);
}

QString lastCharacter(const QString &text)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype end = finder.position();
    const qsizetype start = finder.toPreviousBoundary();
    return start < 0 ? text : text.mid(start, end - start);
}

} // namespace tarnbolt::platform::TextFolding
