/*
 * Compares form values as text after folding case and white space, so a control that reformats its
 * input still counts as holding it. valuesMatch tries on/off words, then containment, then digits,
 * and matchingOption falls back on it when no option reads the same.
 */
#include "tarnbolt/forms/FormProfile.h"

#include <QRegularExpression>

#include <algorithm>

namespace tarnbolt::FormProfile {

namespace {

QString keepOnly(const QString &text, bool (*keep)(QChar))
{
    QString out;
    for (const QChar c : text) {
        if (keep(c))
            out.append(c);
    }
    return out;
}

bool isNumberChar(QChar c) { return c.isNumber(); }
bool isLetterChar(QChar c) { return c.isLetter(); }

} // namespace

QString normalize(const QString &text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString out = text.toLower();
    out.replace(spaces, QStringLiteral(" "));
    return out.trimmed();
}

// The whole text must be one of the words, already normalised: "Yes" or "yes please" gives
// nullopt, which means no on/off reading rather than off.
std::optional<bool> boolValue(const QString &normalized)
{
    static const QStringList on = {QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes"),
                                   QStringLiteral("on"), QStringLiteral("checked")};
    static const QStringList off = {QStringLiteral("0"), QStringLiteral("false"), QStringLiteral("no"),
                                    QStringLiteral("off"), QStringLiteral("unchecked")};
    if (on.contains(normalized))
        return true;
    if (off.contains(normalized))
        return false;
    return std::nullopt;
}

bool valuesMatch(const QString &actual, const QString &wanted)
{
    const QString a = normalize(actual);
    const QString w = normalize(wanted);
    const std::optional<bool> aBool = boolValue(a);
    const std::optional<bool> wBool = boolValue(w);
    // Decided before containment, since "unchecked" contains "checked" and would otherwise match
    // its opposite.
    if (aBool && wBool)
        return *aBool == *wBool;
    if (!a.isEmpty()) {
        // An empty text is contained in no text.
        if (a == w || (!w.isEmpty() && a.contains(w)) || w.contains(a))
            return true;
    }
    const QString aDigits = keepOnly(a, isNumberChar);
    // Four digits are the least that count, so "(555) 010-2000" matches "5550102000". An empty
    // `actual` also ends here, unmatched.
    if (aDigits.size() <= 3)
        return false;
    // Letters must agree too: "1234 A" is not "1234 B".
    return aDigits == keepOnly(w, isNumberChar) && keepOnly(a, isLetterChar) == keepOnly(w, isLetterChar);
}

qsizetype matchingOption(const QStringList &options, const QString &value)
{
    const QString wanted = normalize(value);
    if (wanted.isEmpty())
        return -1;
    // Exact matches go first over the whole list: for "Male", the looser pass would stop at an
    // earlier "Female", which contains it.
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (normalize(options[i]) == wanted)
            return i;
    }
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QString &option = options[i];
        const bool meaningful = std::any_of(option.cbegin(), option.cend(), [](QChar c) { return c.isLetterOrNumber(); });
        if (meaningful && valuesMatch(option, value))
            return i;
    }
    return -1;
}

} // namespace tarnbolt::FormProfile
