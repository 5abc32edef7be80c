#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tarnbolt {

// Whether a value read back from a form control after a write is the value
// that was meant to go in. Case and spacing do not matter, one value may hold
// the other, a number may come back with other separators (a phone number
// with brackets and spaces), and on/off words agree with each other ("1" for
// a ticked box matches "yes").
namespace FormProfile {

// `actual` is what the control reads back, `wanted` what was written. Not
// symmetric: the emptiness test and the digit count look at `actual`.
bool valuesMatch(const QString &actual, const QString &wanted);

// Lower case, runs of white space made one space, ends trimmed.
QString normalize(const QString &text);
// The on/off reading of a normalised text: "1", "true", "yes", "on",
// "checked" are on; "0", "false", "no", "off", "unchecked" are off.
std::optional<bool> boolValue(const QString &normalized);

// The option of a list's `options` that `value` names: the one that reads
// the same, else the first that matches it (`valuesMatch`) among those with
// a letter or digit (not a "-" placeholder); -1 when none does.
qsizetype matchingOption(const QStringList &options, const QString &value);

} // namespace FormProfile

} // namespace tarnbolt
