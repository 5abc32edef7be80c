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
bool namesSensitive(const QString &text);

} // namespace tarnbolt::SensitiveFields
