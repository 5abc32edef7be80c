/*
 * Counts a report's entries by kind, writes them out as plain text and cleans the field labels
 * they carry.
 */
#include "tarnbolt/forms/FormFill.h"

#include <QChar>

namespace tarnbolt {

int FormFillReport::count(Kind kind) const
{
    int n = 0;
    for (const Entry &entry : entries) {
        if (entry.kind == kind)
            ++n;
    }
    return n;
}

QString FormFillReport::plainText() const
{
    QStringList pieces;
    for (const Entry &entry : entries) {
        // The order of the branches decides what is printed: a field left for the user gets its
        // note in brackets, and elsewhere a note wins over a value. An entry with neither is
        // omitted.
        if (entry.kind == Kind::leftForYou)
            pieces.append(entry.label + (entry.note ? QStringLiteral(" (") + *entry.note + u')' : QString()));
        else if (entry.note)
            pieces.append(entry.label + QStringLiteral(": ") + *entry.note);
        else if (entry.value)
            pieces.append(entry.label + QLatin1Char('\n') + *entry.value);
    }
    if (caution)
        pieces.append(*caution);
    return pieces.join(QStringLiteral("\n\n"));
}

namespace {

// Spaces only (no line breaks), from both ends.
QString trimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r' && c != QChar(0x2028) && c != QChar(0x2029) && c != QChar(0x85) && c != QChar(0x0B) && c != QChar(0x0C); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QString FormFillReport::cleanLabel(const QString &label)
{
    QString text = label.trimmed();
    // Each asterisk may have blanks before it, so both go in turn: "Name * *" becomes "Name *",
    // then "Name". A label of asterisks alone ends up empty and becomes "Field".
    while (text.endsWith(u'*')) {
        text.chop(1);
        text = trimBlanks(text);
    }
    return text.isEmpty() ? QStringLiteral("Field") : text;
}

} // namespace tarnbolt
