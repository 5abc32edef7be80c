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

// Whether heard words are worded as a person words a request, beyond its
// shape: after "please" or "can you" (or "could", "would", "will"), a verb a
// request opens on in its base form ("open", "find", "turn"); or, with
// nothing before, a question word or an auxiliary ("what", "how", "is",
// "can"). No article is followed by another determiner, a preposition, a
// conjunction, a pronoun or a verb of being ("hello the browser" fails on
// its opening alone); "a", "every" or "this" takes no plural and a plural no
// "is" or "has" ("tell me when the downloads is finished", "find this
// lines"); the opening verb is followed by "and" only with another verb
// ("copy and paste this"); a span of time follows a preposition, not "and"
// ("lock the screen and five minutes"). The recogniser's misheard
// transcripts it is sure of are sound-alikes of the request said, and a
// past tense or a noun in the first word's place ("copied this page into my
// notes", "removed old photos", "movie old videos") or a plural that takes
// "is" is how many of them give themselves away.
bool isWordedAsRequest(const QStringList &words);

} // namespace tarnbolt::platform
