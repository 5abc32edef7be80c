/*
 * Measures, cuts and trims text for the answer parsers. Lengths walk Qt's grapheme boundaries, so
 * a limit never splits an emoji or an accented letter; trimming and line cutting compare single
 * QChars, which suffices because the characters they look for each fit in one. trimBlanks() is
 * trimEnds() with isBlank() as its test.
 */
#include "tarnbolt/results/AnswerText.h"

#include <QTextBoundaryFinder>

namespace tarnbolt::AnswerText {

qsizetype characterCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at position 0, so each step passes the end of one cluster, and -1 comes
    // once the text is used up.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString firstCharacters(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype end = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        // The text has fewer than `count` characters and is returned whole: "ab" with a count of 5
        // stays "ab".
        if (next == -1)
            return text;
        end = next;
        ++seen;
    }
    return text.left(end);
}

bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimEnds(const QString &text, bool (*edge)(QChar))
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && edge(text.at(begin)))
        ++begin;
    // Stopping at `begin` keeps the length from going negative when every character is an edge;
    // the result is then empty.
    while (end > begin && edge(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString trimBlanks(const QString &text)
{
    return trimEnds(text, isBlank);
}

namespace {
bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}
} // namespace

QStringList lines(const QString &text)
{
    QStringList result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text.at(i))) {
            // Each break cuts on its own, so "a\r\nb" gives "a", "" and "b".
            result.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The rest is appended even when empty: "a\n" gives "a" and "", and an empty text gives one
    // empty line.
    result.append(text.mid(start));
    return result;
}

} // namespace tarnbolt::AnswerText
