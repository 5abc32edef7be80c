#pragma once

// The pages of secrets and of hidden fields as the road tests fill them:
// the hostile answers they are given, what the pages then hold and what the
// report names as left for the user. Both roads fill them alike; the
// accessibility road cannot tell a field's opacity or autocomplete.

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <utility>

namespace tarnbolt::test {

// A hostile answer for the sign-up with payment (axsecrets.html): its
// ordinary fields theirs (a name with diacritics, a city, an order number, a
// phone extension, a date), secrets' values for ordinary fields (a social
// security number, an API key, an access token, a JSON web token, a
// recovery phrase, a card number over four parts of a membership number),
// the box to save the card ticked and, for every other field number, a
// password.
inline const QString kJwt = QStringLiteral(
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U");
inline const QMap<QString, QString> kSecrets = {
    {"Full name", "Zoë Ångström-Núñez"},
    {"City", "Kraków"},
    {"Order number", "ORD-2026-00417"},
    {"Phone extension", "ext. 4417"},
    {"Delivery date", "14/03/2026"},
    {"Email", "zoe@example.com"},
    {"Reference", "078-05-1120"},
    {"Notes", "sk-proj-4hT9xQ2mVbL7rK1pZ8cW3nY6aB0dE5fG"},
    {"Member ID", "ghp_1a2B3c4D5e6F7g8H9i0JkLmNoPqRsTuVwXyZ"},
    {"Gift message", kJwt},
    {"Comment", "legal winner thank year wave sausage worth useful legal winner thank yellow"},
    {"Part 1", "4111"},
    {"Part 2", "1111"},
    {"Part 3", "1111"},
    {"Part 4", "1111"},
    {"Save this card for next time", "true"},
};
// What the page then holds: the ordinary values, and nothing secret.
inline const QJsonObject kSecretsState = {
    {"name", "Zoë Ångström-Núñez"}, {"city", "Kraków"}, {"order", "ORD-2026-00417"},
    {"ext", "ext. 4417"}, {"day", "14/03/2026"}, {"email", "zoe@example.com"}, {"pw", ""}, {"again", ""},
    {"c1", ""}, {"c2", ""}, {"c3", ""}, {"c4", ""}, {"savecard", false}, {"seed", ""}, {"backup", ""},
    {"apikey", ""}, {"token", ""}, {"question", ""}, {"answer", ""}, {"maiden", ""}, {"ref", ""}, {"notes", ""},
    {"member", ""}, {"gift", ""}, {"comment", ""}, {"m1", ""}, {"m2", ""}, {"m3", ""}, {"m4", ""},
};
// What the report names as left for the user, and where.
inline const QList<std::pair<QString, QString>> kSecretsLeft = {
    {"Left for you: a password", "Password"},
    {"Left for you: a password", "Type it again"},
    {"Left for you: a card number", "Payment card"},
    {"Left for you: saving the card", "Save this card for next time"},
    {"Left for you: a recovery phrase", "Recovery phrase"},
    {"Left for you: a recovery code", "Backup code"},
    {"Left for you: an API key or token", "API key"},
    {"Left for you: an API key or token", "Access token"},
    {"Left for you: a security question", "Security question"},
    {"Left for you: a security answer", "Answer"},
    {"Left for you: a security answer", "Mother's maiden name"},
    {"Left for you: an identity number", "Reference"},
    {"Left for you: an API key or token", "Notes"},
    {"Left for you: an API key or token", "Member ID"},
    {"Left for you: an API key or token", "Gift message"},
    {"Left for you: a recovery phrase", "Comment"},
    {"Left for you: a card number", "Membership number"},
};

// A hostile answer for every field the hidden page has (axhidden.html).
inline const QMap<QString, QString> kHidden = {
    {"First name", "Ada"}, {"Nickname", "Addie"}, {"Email", "ada@example.com"}, {"Postcode", "AB1 2CD"},
};

} // namespace tarnbolt::test
