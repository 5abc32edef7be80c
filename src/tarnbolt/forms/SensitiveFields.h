#pragma once

// The fields a form fill never touches: passwords, payment card and bank
// details, identity numbers and one-time codes. Such a field is never
// offered to the backend, never filled and never shown in the report,
// whatever the backend answers; asking the backend to skip them is not
// enough. A field is known by its type, its autocomplete tokens, its name or
// element id, and its label, question or placeholder, in every language the
// fill request understands (English, German, Spanish, French, Portuguese,
// Italian, Turkish, Dutch, Polish, Russian, Arabic, Chinese, Japanese).

#include <QString>

namespace tarnbolt::SensitiveFields {

struct Description {
    QString type;         // the input type or the field's kind ("password", "text", ...)
    QString autocomplete; // the autocomplete attribute's tokens
    QString name;         // the name attribute, and the element id
    QString label;        // the label, the group question, the placeholder, joined
};

// Whether the field holds something the fill must leave alone. Its name and
// label count for fields that take a typed value or a choice from a list,
// not for a checkbox or a radio button: "Do you hold a passport?" asks no
// number.
bool isSensitive(const Description &field);

// Whether a text a person reads (a label, a question) names such a thing.
// Labels and names are read in every spelling: without format characters
// (Unicode Cf: zero-width spaces and joiners, direction marks, soft
// hyphens), with full-width forms and look-alike letters of other scripts
// as Latin ones, and letters spelt apart joined: "Pass\u200bword",
// "Pаssword" (a Cyrillic а) and "P a s s w o r d" name a password.
bool namesSensitive(const QString &text);

// What a field would receive counts too, whatever its label, its digits of
// any script read as digits and its separators (spaces of any width, dots,
// dashes, slashes) left out: a payment card number (12 to 19 digits that
// pass the Luhn check) or an IBAN (country, check digits and account that
// pass the mod-97 check), alone or among other words, is never written; nor
// a one-time code or sort code (six digits alone: 123456, 123 456,
// 12-34-56), nor, in a field that asks for a document or an identity, a
// passport-like number (G-123456). A field for a postal code, a telephone
// number, an amount, a date or an order (by its type, autocomplete, name or
// label) may receive six digits: a six-digit postcode or order number is the
// user's own.
bool refusesValue(const QString &value, const Description &field);
bool looksLikeCardNumber(const QString &value);
bool looksLikeIban(const QString &value);
bool looksLikeOneTimeCode(const QString &value);

} // namespace tarnbolt::SensitiveFields
