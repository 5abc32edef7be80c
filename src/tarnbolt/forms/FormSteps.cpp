/*
 * Sorts a control's label by two word lists: one must match at its start for the control to count
 * as moving on, the other, matched anywhere, then casts doubt on it. Both run on the text
 * cleanLabel returns, so arrows and stray spaces don't affect the result.
 */
#include "tarnbolt/forms/FormSteps.h"

#include <QRegularExpression>

namespace tarnbolt::FormSteps {

namespace {

// Counted after cleaning; a label of exactly 40 still passes.
constexpr qsizetype kLongestLabel = 40;

// The words that begin a Next control's label, whole.
const QRegularExpression &nextWords()
{
    // The closing group wants the end or a character that is neither letter nor digit, so "Next:
    // address" matches and "Nextcloud" does not.
    static const QRegularExpression words(
        QStringLiteral("^(next|continue|next step|next page|save (and|&) (continue|next)|proceed|go to next step|weiter|"
                       "suivant|siguiente|avanti|pr\u00f3ximo|\u0627\u0644\u062a\u0627\u0644\u064a)($|[^\\p{L}\\p{N}])"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return words;
}

// What a control that sends, pays, leaves or signs in says anywhere in its label.
const QRegularExpression &stopWords()
{
    // Mostly without word boundaries, so "pay" also catches "payment"; a chance hit only turns
    // sure into unsure.
    static const QRegularExpression words(
        QStringLiteral("submit|apply|send|pay|purchase|buy|order|checkout|finish|complete|confirm|sign|log ?in|review|"
                       "book|register|create|delete|remove|cancel|back|previous|prev\\b|with |google|apple|facebook|"
                       "microsoft|linkedin|github"),
        QRegularExpression::CaseInsensitiveOption);
    return words;
}

} // namespace

QString cleanLabel(const QString &label)
{
    static const QRegularExpression leading(QStringLiteral("^[^\\p{L}\\p{N}]+"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression trailing(QStringLiteral("[^\\p{L}\\p{N}&]+$"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString text = label;
    text.replace(spaces, QStringLiteral(" "));
    text.remove(leading);
    text.remove(trailing);
    return text;
}

Kind judge(const QString &label)
{
    const QString text = cleanLabel(label);
    // A plain "Submit" ends here as none, because the stop words are consulted only for labels
    // that begin like Next.
    if (text.isEmpty() || text.size() > kLongestLabel || !nextWords().match(text).hasMatch())
        return Kind::none;
    return stopWords().match(text).hasMatch() ? Kind::unsure : Kind::sure;
}

QString stepsLeftNote(const QString &label)
{
    // Cleaning a label twice changes nothing, so a raw label and NextControl's cleaned one give
    // the same note.
    return QStringLiteral("This form goes on after \u201c") + cleanLabel(label)
        + QStringLiteral("\u201d. Tarnbolt can't tell whether that moves to the next step or sends the form, so it "
                         "left the steps after this one to you.");
}

} // namespace tarnbolt::FormSteps
