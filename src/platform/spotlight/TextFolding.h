#pragma once

#include <QString>
#include <QStringList>

namespace tarnbolt::platform::TextFolding {

// Folds text for comparisons that ignore letter case and/or diacritics, the
// same for every locale: "Résumé" folds to "resume" with both.
QString fold(const QString &text, bool caseInsensitive = true, bool diacriticInsensitive = true);

// Letters, marks and numbers (Unicode), the characters that make up words.
bool isAlphanumeric(char32_t character);

// The name with a space inserted wherever an ASCII lower-case letter or digit
// is followed by an ASCII upper-case letter ("TaxReturn2023" becomes
// "Tax Return2023"), the way names written in camel case split into words.
QString splitCamelCase(const QString &name);

// The text cut at every character that is not alphanumeric; empty pieces stay.
QStringList splitAtNonAlphanumerics(const QString &text);

// The number of user-perceived characters (grapheme clusters).
qsizetype characterCount(const QString &text);

// The first `count` user-perceived characters (all of them when fewer).
QString leftCharacters(const QString &text, qsizetype count);

// The last user-perceived character, or empty text.
QString lastCharacter(const QString &text);

} // namespace tarnbolt::platform::TextFolding
