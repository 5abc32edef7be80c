/*
 * Sorts the lines of an answer's detail text into facts and other lines. parse() and otherLines()
 * trim each line the same way and both ask kindOf(), so no line can appear in both results; empty
 * lines and file lines appear in neither. Because the file test looks at the disk, the same text
 * can split differently once a file appears or goes.
 */
#include "tarnbolt/results/AnswerFacts.h"

#include "tarnbolt/results/AnswerText.h"
#include "tarnbolt/results/FoundFiles.h"

#include <optional>

namespace tarnbolt {

namespace {

constexpr qsizetype kLabelLimit = 40;

bool isLabelEdge(QChar c)
{
    return c == u' ' || c == u'-' || c == u'•' || c == u'*';
}

// The label and value of a trimmed line that is a fact, else nothing.
std::optional<std::pair<QString, QString>> factOf(const QString &line)
{
    // The first ": " splits, so "Time: 10: 30" has the value "10: 30"; "10:30" has no blank after
    // its colon and is no fact.
    const qsizetype colon = line.indexOf(QStringLiteral(": "));
    if (colon < 0)
        return std::nullopt;
    // Also strips a list bullet: "- Battery" becomes "Battery".
    const QString label = AnswerText::trimEnds(line.left(colon), isLabelEdge);
    const QString value = AnswerText::trimBlanks(line.mid(colon + 2));
    if (label.isEmpty() || value.isEmpty() || AnswerText::characterCount(label) > kLabelLimit)
        return std::nullopt;
    return std::make_pair(label, value);
}

enum class LineKind { empty, file, fact, other };

LineKind kindOf(const QString &trimmed)
{
    if (trimmed.isEmpty())
        return LineKind::empty;
    // Asked before the fact test, since "Report: ~/a.txt" fits both: it is a file line if the file
    // exists, otherwise a fact.
    if (FoundFile::isFileLine(trimmed))
        return LineKind::file;
    return factOf(trimmed) ? LineKind::fact : LineKind::other;
}

} // namespace

QList<AnswerFact> AnswerFact::parse(const QString &text)
{
    QList<AnswerFact> facts;
    for (const QString &raw : AnswerText::lines(text)) {
        const QString line = AnswerText::trimBlanks(raw);
        if (kindOf(line) != LineKind::fact)
            continue;
        const auto fact = factOf(line);
        // The size before appending is the new id, so skipped lines leave no gaps. `fact` holds a
        // value here because kindOf() accepted this same line.
        facts.append(AnswerFact{static_cast<int>(facts.size()), fact->first, fact->second});
    }
    return facts;
}

QStringList AnswerFact::otherLines(const QString &text)
{
    QStringList others;
    for (const QString &raw : AnswerText::lines(text)) {
        const QString line = AnswerText::trimBlanks(raw);
        if (kindOf(line) == LineKind::other)
            others.append(line);
    }
    return others;
}

} // namespace tarnbolt
