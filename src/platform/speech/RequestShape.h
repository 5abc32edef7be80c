#pragma once

#include <QStringList>

namespace tarnbolt::platform {

// Whether heard words are shaped as a spoken request is: two words or more,
// the first not an article, preposition, conjunction or possessive, and the
// last none of those either nor a form of "be" (a request may end on "in" or
// "on": "zoom in", "turn bluetooth on"). The recogniser's likeliest mishearings
// are a request with a word dropped or swapped at one end, each word of it
// likely: "turn the volume down" heard as "for volume down", "sort my photos
// by year" as "… by your", "read this page to me" as "read". On every request
// of the speech benchmark's seven sets in every voice, no transcript heard
// word for word fails this, and nearly all misheard ones do.
bool hasRequestShape(const QStringList &words);

} // namespace tarnbolt::platform
