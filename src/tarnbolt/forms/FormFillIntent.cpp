/*
 * Recognises by pattern and phrase matching what a chat message asks of the form filler: a fill,
 * every page of it, the next page, or a change to the form just filled. A text counts as a fill
 * request on a fill verb alone, or on a vaguer verb such as "finish" together with a word for a
 * form. The patterns and phrase lists are built on first use and reused, and no call leaves
 * anything behind for the next.
 */
#include "tarnbolt/forms/FormFillIntent.h"

#include <QStringList>

namespace tarnbolt::FormFillIntent {

namespace {

// The patterns hold raw UTF-8, hence fromUtf8. Without the Unicode option \b and \w would know
// ASCII letters only, and "\bзаполн" would find no word start before the Cyrillic stem.
QRegularExpression compiled(const char *pattern)
{
    return QRegularExpression(QString::fromUtf8(pattern),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

} // namespace

const QRegularExpression &fillVerbs()
{
    // Most stems are bound at the front only, so "filling" matches and "fulfil" does not. The
    // German verb may split: "fülle das Formular aus" matches with up to three words in between.
    static const QRegularExpression pattern = compiled(
        R"(\bfill|\bpopulate|\bautofill|\bausf[uü]ll|\bf[uü]ll(e|en)?\s+(\S+\s+){0,3}aus\b|\brellen|\bll[eé]na|\bremplis|\bremplir|\bpreench|\bcompila|\bdoldur|\binvull|\bvul\s|\bwype[lł]n|\bзаполн|املأ|املا|إملأ|عبئ|عبي|تعبئة|ملء|填写|填寫|填表|填一下|記入|入力して)");
    return pattern;
}

const QRegularExpression &doVerbs()
{
    // Bound on both sides, unlike the fill verbs: a short word such as "do" would otherwise match
    // inside "document". The alternatives after the group have no boundary and match within a
    // longer run of letters.
    static const QRegularExpression pattern = compiled(
        R"(\b(complete|finish|answer|do|handle|enter|put in|type in|take care of|go through|completa|completar|complète|compléter|completare|termina|terminar|responde|responder|réponds|répondre|beantworte|erledige|mach|mache|conclui|concluir|rispondi|tamamla|cevapla|beantwoord|voltooi)\b|أكمل|اكمل|كمل|جاوب|أجب|اجب|完成|回答|答える|完了)");
    return pattern;
}

const QRegularExpression &formNouns()
{
    static const QRegularExpression pattern = compiled(
        R"(\b(form|forms|application|applications|survey|questionnaire|questions|fields|sign.?up|registration|checkout|my details|my info|this page|formul\w*|solicitud|candidature|cuestionario|encuesta|bewerbung|fragebogen|formul[aá]rio|modulo|domanda|başvuru|anket|formulier|анкет\w*|форм\w*)\b|نموذج|استمارة|الاستمارة|النموذج|الطلب|طلب|الاستبيان|استبيان|الأسئلة|表格|表单|表單|申请|問卷|问卷|フォーム|申込|アンケート)");
    return pattern;
}

bool hasFillVerb(const QString &text)
{
    return fillVerbs().match(text).hasMatch();
}

bool hasDoVerbAndFormNoun(const QString &text)
{
    // Order and distance do not matter: "the form, please finish it" passes through "finish" and
    // "form".
    return doVerbs().match(text).hasMatch() && formNouns().match(text).hasMatch();
}

bool isFillRequest(const QString &text)
{
    return hasFillVerb(text) || hasDoVerbAndFormNoun(text);
}

bool wantsEveryPage(const QString &text)
{
    static const QStringList phrases = {
        QStringLiteral("all pages"),  QStringLiteral("all the pages"), QStringLiteral("every page"),
        QStringLiteral("each page"),  QStringLiteral("all steps"),     QStringLiteral("every step"),
        QStringLiteral("whole form"), QStringLiteral("entire form"),   QStringLiteral("whole application"),
        QStringLiteral("entire application"),
    };
    const QString lower = text.toLower();
    for (const QString &phrase : phrases) {
        if (lower.contains(phrase))
            return true;
    }
    return false;
}

bool soundsLikeDetails(const QString &text)
{
    // The trailing space keeps "my " from matching "myself", while "answer" has none so that
    // "answers" matches too.
    static const QStringList phrases = {
        QStringLiteral("my "),  QStringLiteral("i am"), QStringLiteral("i'm"),     QStringLiteral("use "),    QStringLiteral("it's"),
        QStringLiteral("put "), QStringLiteral("answer"), QStringLiteral("set "), QStringLiteral("change "),
    };
    const QString lower = text.toLower();
    for (const QString &phrase : phrases) {
        if (lower.contains(phrase))
            return true;
    }
    return false;
}

bool asksForNextPage(const QString &text)
{
    static const QRegularExpression words(
        QStringLiteral("^(please )?(go (on )?to the next (page|step)|(the )?next( page| step)?|continue|go on|carry on|"
                       "keep going)( please)?[.!]*$"),
        QRegularExpression::CaseInsensitiveOption);
    // The anchors demand that the whole message is the request: "Next page please." matches,
    // "continue with my address" does not. simplified() trims and collapses white space first, as
    // the pattern allows single spaces only.
    return words.match(text.simplified()).hasMatch();
}

} // namespace tarnbolt::FormFillIntent
