/*
 * Builds the two texts of a request that asks for values for a form's fields: the instruction and
 * the context it refers to. The instruction is the user's request followed by a fixed block of
 * rules. The context is a run of headed blocks, starting with the form's fields, in which absent
 * information leaves out its whole block. The two are tied by wording alone: the rules name the
 * headings the context writes, so a heading changed in one place must be changed in the other.
 * Nothing is kept between calls except the rules text.
 */
#include "tarnbolt/forms/FormAnswerRequest.h"

namespace tarnbolt::FormAnswerRequest {

const QString &rulesText()
{
    // Built on the first call and shared from then on, so the returned reference stays valid for
    // later callers. Each list entry becomes one line of the prompt, as the string pieces inside
    // an entry are joined without a break. The markers quoted here, such as [radio], (hint: …) and
    // (max N chars), have to match what the field lines contain.
    static const QString text = QStringList{
        QStringLiteral("FORM FILLING RULES (these override any narrower rule):"),
        QStringLiteral("- Return a value for EVERY empty field in FORM FIELDS. Skip only password, payment and "
                       "government-ID fields, and checkboxes/radios you can't sensibly decide."),
        QStringLiteral("- Leave out fields that aren't part of the form the user means, unless the instruction asks "
                       "for them: newsletter or marketing sign-ups, site search, coupon or promo codes, chat and "
                       "comment boxes."),
        QStringLiteral("- Personal facts (name, email, phone, address, dates, employers, schools, URLs): use only "
                       "what the profile/CV or the instruction states. If a fact is unknown, leave that field out."),
        QStringLiteral("- The user's name is the person the CV belongs to, usually its heading. Never take a name "
                       "from a bullet, a reference or a job description. Split it into first and last name when the "
                       "form asks."),
        QStringLiteral("- Written or open-ended questions (cover letters, \"tell us about a time\u2026\", writing "
                       "samples, \"why this role\", short essays): ALWAYS write a strong, specific first-person draft "
                       "in a natural voice, grounded in the CV where possible. If the CV doesn't cover it, write a "
                       "believable answer the user can edit. Where a draft needs a fact you don't have (a link, a "
                       "number, a name), use a short bracketed placeholder like [portfolio link]."),
        QStringLiteral("- Match the length the question asks for (a line, a sentence, a short paragraph). Plain text "
                       "only, no markdown."),
        QStringLiteral("- Dropdowns: give the text of the closest listed option. A [dropdown] with no options listed "
                       "is a searchable list: give just the short option text (Yes, No, a country, a city), never a "
                       "sentence."),
        QStringLiteral("- Add \"drafted\": true to each field whose value you wrote yourself rather than copied from "
                       "the profile or instruction."),
        QStringLiteral("- A label like \"Question \u203a Option\" on a [radio] is one option of that question: return "
                       "\"true\" for exactly the one option to pick per question and leave the others out. "
                       "[checkbox]: \"true\" to tick, leave it out to keep it unticked."),
        QStringLiteral("- Formats: [date] YYYY-MM-DD, [month] YYYY-MM, [time] HH:MM (24-hour). Where a field has a "
                       "(hint: \u2026) showing a format, follow it. Never exceed a field's (max N chars). Answer "
                       "every (required) field you can."),
        QStringLiteral("- \"SAVED ANSWERS\", when present, are the user's own answers from earlier forms. Use one for "
                       "any question that asks the same thing, even worded differently (\"Notice period\" answers "
                       "\"When can you start?\"), adapted to the field (pick the matching option, keep the format "
                       "asked for). They beat the CV and any guess. Don't mark them drafted."),
        QStringLiteral("- \"ALREADY FILLED ON THIS FORM\", when present, lists answers already entered: keep the new "
                       "answers consistent with them and don't repeat them."),
        QStringLiteral("Before you reply, check every value: it's in the right field (no email in a phone box, no "
                       "surname in a first-name box), personal facts match the CV exactly, dropdown values are copied "
                       "exactly from that field's options, and each written answer actually answers its question at "
                       "the length asked. Fix anything that fails."),
    }.join(u'\n');
    return text;
}

QString instruction(const QString &request)
{
    // The blank line keeps the rules apart from the request, whatever the request ends with.
    return request + QStringLiteral("\n\n") + rulesText();
}

QString screenContext(const Context &context)
{
    // The fields block is written unconditionally; with no field lines, only its heading remains.
    QString text = QStringLiteral("FORM FIELDS (") + context.browserName + QStringLiteral("):\n");
    text += context.fieldLines.join(u'\n');
    if (!context.alreadyFilled.isEmpty()) {
        QStringList lines;
        // A label "City" with the value "Oslo" gives the line "City: Oslo". Only the value is cut
        // to the limit, so one long essay cannot swell the prompt; a shorter value passes whole.
        for (auto it = context.alreadyFilled.cbegin(); it != context.alreadyFilled.cend(); ++it)
            lines.append(it.key() + QStringLiteral(": ") + it.value().left(kFilledValueCharacters));
        text += QStringLiteral("\n\nALREADY FILLED ON THIS FORM (keep new answers consistent with these):\n")
            + lines.join(u'\n');
    }
    // Presence alone decides here, so a set but empty text still writes the heading, whereas the
    // profile below must also be non-empty.
    if (context.savedAnswers)
        text += QStringLiteral("\n\nSAVED ANSWERS (the user's own answers from earlier forms):\n") + *context.savedAnswers;
    // The cut keeps the start of the profile, so what lies beyond the limit never reaches the
    // request.
    if (context.profileText && !context.profileText->isEmpty())
        text += QStringLiteral("\n\nUSER PROFILE / CV:\n") + context.profileText->left(kProfileCharacters);
    // Comes last and without a condition, with its low rank spelled out, because an account name
    // may differ from the person's real name given in the CV.
    text += QStringLiteral("\n\nCOMPUTER ACCOUNT NAME (a hint only; the CV wins if they differ): ") + context.accountName;
    return text;
}

} // namespace tarnbolt::FormAnswerRequest
