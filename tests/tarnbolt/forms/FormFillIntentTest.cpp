// Which texts ask for a form fill, in every language the patterns know, and
// which must go to the agent.

#include "tarnbolt/forms/FormFillIntent.h"

#include <gtest/gtest.h>

using namespace tarnbolt;

namespace {

// Tells which of the two patterns let a text through, so a case cannot pass by matching for the
// wrong reason.
enum class Route { fillVerb, doAndNoun, none };

struct IntentCase {
    const char *text;
    Route route;
};

// The fill verb is tried first, so a text that would satisfy both checks counts as the fill verb.
// The second route therefore means that no fill verb was found and that a general verb and a form
// noun were needed together.
Route routeOf(const QString &text)
{
    if (FormFillIntent::hasFillVerb(text))
        return Route::fillVerb;
    if (FormFillIntent::hasDoVerbAndFormNoun(text))
        return Route::doAndNoun;
    return Route::none;
}

} // namespace

// The sizes are UTF-8 bytes, not characters; a letter outside ASCII takes two bytes or more, so
// one lost or re-encoded letter changes the total. Any deliberate edit of a pattern needs its
// number updated. Validity is checked as well because an invalid QRegularExpression simply matches
// nothing.
TEST(FormFillIntent, ThePatternsAreTheirExactBytes)
{
    EXPECT_EQ(FormFillIntent::fillVerbs().pattern().toUtf8().size(), 306);
    EXPECT_EQ(FormFillIntent::doVerbs().pattern().toUtf8().size(), 360);
    EXPECT_EQ(FormFillIntent::formNouns().pattern().toUtf8().size(), 500);
    EXPECT_TRUE(FormFillIntent::fillVerbs().isValid());
    EXPECT_TRUE(FormFillIntent::doVerbs().isValid());
    EXPECT_TRUE(FormFillIntent::formNouns().isValid());
}

// The rows that must not match guard the edges of the patterns. "refill" contains "fill" but is
// another word, "complete the task" has a general verb without a form noun, and "what is this
// form?" has the noun without a verb.
TEST(FormFillIntent, RequestsInEveryLanguageAndThoseThatMustNotMatch)
{
    const IntentCase cases[] = {
        // English
        {"Fill this form", Route::fillVerb},
        {"please populate the fields", Route::fillVerb},
        {"FILL IN the blanks", Route::fillVerb},
        {"autofill it", Route::fillVerb},
        {"complete the survey", Route::doAndNoun},
        {"take care of this page", Route::doAndNoun},
        {"answer the questionnaire", Route::doAndNoun},
        {"handle the sign-up", Route::doAndNoun},
        // German
        {"Bitte das Formular ausfüllen", Route::fillVerb},
        {"Füll das bitte aus", Route::fillVerb},
        {"fülle diese drei Felder aus", Route::fillVerb},
        {"beantworte den Fragebogen", Route::doAndNoun},
        {"erledige die Bewerbung", Route::doAndNoun},
        // Spanish
        {"rellena el formulario", Route::fillVerb},
        {"llena esto", Route::fillVerb},
        {"completa la solicitud", Route::doAndNoun},
        {"responde la encuesta", Route::doAndNoun},
        // French
        {"remplis le formulaire", Route::fillVerb},
        {"peux-tu remplir ça", Route::fillVerb},
        {"compléter la candidature", Route::doAndNoun},
        // Portuguese
        {"preencha o formulário", Route::fillVerb},
        {"conclui o formulário", Route::doAndNoun},
        // Italian
        {"compila il modulo", Route::fillVerb},
        {"completare la domanda", Route::doAndNoun},
        // Turkish
        {"formu doldur", Route::fillVerb},
        {"başvuru tamamla", Route::doAndNoun},
        {"anket cevapla", Route::doAndNoun},
        // Dutch
        {"formulier invullen", Route::fillVerb},
        {"vul dit in", Route::fillVerb},
        {"voltooi het formulier", Route::doAndNoun},
        // Polish
        {"wypełnij formularz", Route::fillVerb},
        // Russian
        {"заполни анкету", Route::fillVerb},
        // Arabic
        {"املأ النموذج", Route::fillVerb},
        {"أكمل الاستمارة", Route::doAndNoun},
        // Chinese
        {"帮我填写这个表格", Route::fillVerb},
        {"完成这个问卷", Route::doAndNoun},
        // Japanese
        {"このフォームに記入して", Route::fillVerb},
        {"アンケートを完了", Route::doAndNoun},
        // Not fill requests
        {"refill my coffee order", Route::none},
        {"complete the task", Route::none},
        {"what is this form?", Route::none},
        {"summarise this page", Route::none},
        {"voluntary work", Route::none},
        {"open my downloads folder", Route::none},
    };
    for (const IntentCase &c : cases) {
        // The literals hold many scripts, so they must be decoded as UTF-8; reading them as
        // Latin-1 would garble every text beyond ASCII.
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(routeOf(text), c.route) << c.text;
        // The public check has to agree with the two routes: true for either one, false when
        // neither matches.
        EXPECT_EQ(FormFillIntent::isFillRequest(text), c.route != Route::none) << c.text;
    }
}

// Three separate phrase checks, each with near misses. "fill page 2" names a page without asking
// for all of them, and "myself" begins with "my" without being that word, so a plain search for
// the letters would be too broad.
TEST(FormFillIntent, PhrasesForEveryPageAndForDetails)
{
    EXPECT_TRUE(FormFillIntent::wantsEveryPage(QStringLiteral("Fill in all pages of this application")));
    EXPECT_TRUE(FormFillIntent::wantsEveryPage(QStringLiteral("do the ENTIRE FORM")));
    EXPECT_FALSE(FormFillIntent::wantsEveryPage(QStringLiteral("fill this")));
    EXPECT_FALSE(FormFillIntent::wantsEveryPage(QStringLiteral("fill page 2")));

    EXPECT_TRUE(FormFillIntent::soundsLikeDetails(QStringLiteral("use my work email")));
    EXPECT_TRUE(FormFillIntent::soundsLikeDetails(QStringLiteral("I'm based in Porto")));
    EXPECT_TRUE(FormFillIntent::soundsLikeDetails(QStringLiteral("Change the city to Porto")));
    EXPECT_FALSE(FormFillIntent::soundsLikeDetails(QStringLiteral("thanks")));
    EXPECT_FALSE(FormFillIntent::soundsLikeDetails(QStringLiteral("myself")));

    // The request has to be the whole text, give or take letter case, a full stop or a "please".
    // "next page of the report" starts with an accepted phrase and "fill the next page" ends with
    // one, yet both ask for something else and are refused.
    for (const char *next : {"Next page", "next", "continue", "Go on.", "go to the next step", "next page please"})
        EXPECT_TRUE(FormFillIntent::asksForNextPage(QString::fromLatin1(next))) << next;
    for (const char *other : {"next page of the report", "continue the story", "what is next?", "fill the next page"})
        EXPECT_FALSE(FormFillIntent::asksForNextPage(QString::fromLatin1(other))) << other;
}
