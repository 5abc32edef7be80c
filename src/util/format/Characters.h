#pragma once

#include <QString>

namespace tarnbolt::platform {

// The first `count` characters of `text` as the user sees them (grapheme
// clusters: an emoji with its modifiers or a letter with its accents counts
// once); the whole text when it has no more.
QString leadingCharacters(const QString &text, int count);

// The head of `text` that a view lays out: at most `lines` lines and
// `characters` UTF-16 units (a surrogate pair is never split), followed by
// "…" when the text goes on; the text itself when it fits. Reads no further
// into the text than it keeps, so a view given a text of any length lays out
// a bounded one (the whole text stays with its owner, for Copy).
QString shownHead(const QString &text, int lines, int characters);

// The heads the views give an answer: a row of a few lines (the command
// window's answer, the island's summary) and a block that shows a text at
// length (a question, the results panel's answer).
struct ShownBounds {
    int lines;
    int characters;
};
inline constexpr ShownBounds kAnswerRow{8, 2'000};
inline constexpr ShownBounds kAnswerBlock{200, 20'000};
inline QString shownHead(const QString &text, ShownBounds bounds)
{
    return shownHead(text, bounds.lines, bounds.characters);
}

} // namespace tarnbolt::platform
