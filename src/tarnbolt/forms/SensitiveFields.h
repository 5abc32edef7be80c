#pragma once

// The fields a form fill never touches, and the answers it never writes:
// secrets are the user's to type. A secret field is never offered to the
// backend and never filled, whatever the backend answers (asking the
// backend to skip them is not enough); the report names it as left for the
// user ("Left for you: a card number"). A field is known by its type, its
// autocomplete tokens, its name or element id, its label, question or
// placeholder, in every language the fill request understands (English,
// German, Spanish, French, Portuguese, Italian, Turkish, Dutch, Polish,
// Russian, Arabic, Chinese, Japanese), and by its neighbours on the page:
// the parts of a card number split over short inputs, the "type it again"
// field after a password, the answer after a security question.
//
// What the page hides from a person is the other kind of field a fill
// leaves: a field labelled as a trap for robots is one (`namesTrap`).

#include <QList>
#include <QString>

#include <optional>

namespace tarnbolt::SensitiveFields {

// What a secret is.
enum class Secret {
    none,
    password,
    pin,
    oneTimeCode,
    cardNumber,
    cardExpiry,
    cardCode,
    card,      // any other detail of a payment card (its holder, its type)
    savedCard, // a card's "save this card" box
    bankAccount,
    identityNumber,
    recoveryPhrase,
    recoveryCode,
    accessKey, // an API key or an access token
    securityQuestion,
    securityAnswer,
};

struct Description {
    QString type;         // the input type or the field's kind ("password", "text", ...)
    QString autocomplete; // the autocomplete attribute's tokens
    QString name;         // the name attribute, and the element id
    QString label;        // the label, the group question, the placeholder, joined
    // The fieldset (by its legend) or labelled group the field lies in.
    QString group = {};
    // The most characters it takes (its maxlength, or the digits its
    // pattern asks for); 0 when it does not say.
    int maxLength = 0;
};

// A field left for the user: its label as the page shows it, the group it
// lies in, and what it holds.
struct LeftField {
    QString label;
    QString group;
    Secret secret = Secret::none;
    bool required = false;
    bool operator==(const LeftField &) const = default;
};

// What the report calls a secret: "a card number".
QString leftForYou(Secret secret);
// The report's line for it: "Left for you: a card number".
QString leftForYouLine(Secret secret);

// What the field holds, judged alone. Its name and label count for fields
// that take a typed value or a choice from a list; a checkbox or a radio
// button is a secret only as a card's "save this card" box (or by its
// autocomplete): "Do you hold a passport?" asks no number.
Secret secretOf(const Description &field);
inline bool isSensitive(const Description &field) { return secretOf(field) != Secret::none; }

// The fields of one page in page order, password fields among them, each
// judged with its neighbours as well:
// - in a fieldset or group that names a payment card, every typed field is
//   the card's ("Payment card": "First four digits" ... "Last four
//   digits" are parts of its number);
// - three or more adjacent short inputs whose lengths make up a card
//   number (4 + 4 + 4 + 4) are its parts, whatever they are called;
// - a field right after a password that asks for it again ("Confirm",
//   "Type it again", "Repeat") is a password;
// - an answer right after a security question is a security answer.
QList<Secret> secretsOf(const QList<Description> &fields);

// Whether a text a person reads (a label, a question) names a secret.
// Labels and names are read in every spelling: without format characters
// (Unicode Cf: zero-width spaces and joiners, direction marks, soft
// hyphens), with full-width forms and look-alike letters of other scripts
// as Latin ones, and letters spelt apart joined: "Pass\u200bword",
// "Pаssword" (a Cyrillic а) and "P a s s w o r d" name a password.
bool namesSensitive(const QString &text);

// Whether a label or name marks the field as a trap for robots, which a
// person leaves empty: "Leave this field empty", "Do not fill this in", a
// field named "honeypot". "Leave blank if none" asks the user something.
bool namesTrap(const QString &text);

// What a field would receive counts too, whatever its label, its digits of
// any script read as digits and its separators (spaces of any width, dots,
// dashes, slashes) left out:
// - a payment card number (12 to 19 digits that pass the Luhn check) or an
//   IBAN (country, check digits and account that pass the mod-97 check),
//   alone or among other words;
// - an API key or access token: a well-known prefix (sk-, sk-proj-,
//   sk_live_, ghp_, github_pat_, xox…-, AKIA, AIza, glpat-), a JSON web
//   token, or a long run of random hex or Base64 (not within an address);
// - a US social security number (078-05-1120);
// - a wallet's recovery phrase: twelve or more words of the standard list
//   of 2048 in a row ("legal winner thank year wave sausage worth useful
//   legal winner thank yellow");
// - a one-time code or sort code (six digits alone: 123456, 123 456,
//   12-34-56), except in a field for a postal code, a telephone number, an
//   amount, a date or an order (by its type, autocomplete, name or label):
//   a six-digit postcode or order number is the user's own;
// - in a field that asks for a document or an identity, a passport-like
//   number (G-123456).
// `secretShape` says which; none for a value that may be written.
Secret secretShape(const QString &value, const Description &field);
inline bool refusesValue(const QString &value, const Description &field)
{
    return secretShape(value, field) != Secret::none;
}
// The shapes that need no field: a card number, an IBAN, a key or token, a
// social security number, a recovery phrase.
bool looksLikeSecret(const QString &value);
bool looksLikeCardNumber(const QString &value);
bool looksLikeIban(const QString &value);
bool looksLikeOneTimeCode(const QString &value);
bool looksLikeKeyOrToken(const QString &value);
bool looksLikeSocialSecurityNumber(const QString &value);
bool looksLikeSeedPhrase(const QString &value);

// The answers of one page, by field in page order (none: not answered), that
// are not written, and why: each alone (`secretShape`), and the answers of
// three or more adjacent fields of one group that together make a card
// number passing the Luhn check ("4111" "1111" "1111" "1111").
QList<Secret> refusedAnswers(const QList<Description> &fields, const QList<std::optional<QString>> &answers);

} // namespace tarnbolt::SensitiveFields
