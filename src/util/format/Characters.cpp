/*
 * Cuts a text down to its head, either by characters as the user sees them or by lines and UTF-16
 * units.
 */
#include "util/format/Characters.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace tarnbolt::platform {

QString leadingCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count) {
        if (finder.toNextBoundary() < 0)
            return text;
        ++seen;
    }
    return text.left(finder.position());
}

QString shownHead(const QString &text, int lines, int characters)
{
    const qsizetype limit = std::min<qsizetype>(text.size(), std::max(0, characters));
    qsizetype end = 0;
    int newlines = 0;
    for (; end < limit; ++end) {
        if (text.at(end) == u'\n' && ++newlines >= lines)
            break;
    }
    // A single newline at the very end does not count as more text.
    if (end >= text.size() || (end + 1 == text.size() && text.at(end) == u'\n'))
        return text;
    // With an emoji at units 3 and 4 and a limit of 4, only units 0 to 2 stay.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

} // namespace tarnbolt::platform
