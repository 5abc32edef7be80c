#pragma once

#include <QString>

namespace tarnbolt::platform {

// The first `count` characters of `text` as the user sees them (grapheme
// clusters: an emoji with its modifiers or a letter with its accents counts
// once); the whole text when it has no more.
QString leadingCharacters(const QString &text, int count);

} // namespace tarnbolt::platform
