/*
 * Judges whether recognised words read like a spoken request, from word lists, endings and
 * positions alone. hasRequestShape() looks at the length and the two ends; isWordedAsRequest()
 * starts with that test, steps over a polite opening, checks the word the request opens on, then
 * scans neighbouring words for combinations that do not go together. Each rule can only reject,
 * and whatever passes them all is accepted. Words are compared as given with lower-case lists, so
 * callers must pass lower case.
 */
#include "platform/speech/RequestShape.h"

#include <QSet>

#include <algorithm>

namespace tarnbolt::platform {

namespace {

using Words = QSet<QString>;

// Adjacent string literals are joined with nothing between them, so each line of a list but its
// last must end in a space: without it "her" and "our" in kNotFirst would become "herour".
Words wordSet(const char *spaced)
{
    Words set;
    for (const QString &word : QString::fromLatin1(spaced).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        set.insert(word);
    return set;
}

// Serves both ends: a word added here is also refused as the last word, unless mayEnd() lets it
// through first.
const Words kNotFirst = wordSet("the a an to for of in on at by from with into onto and or but your my their his her "
                              "our its than then");

bool mayEnd(const QString &word)
{
    // Both words are in kNotFirst, so they have to be accepted before the test below refuses them.
    if (word == QLatin1String("in") || word == QLatin1String("on"))
        return true;
    static const Words kNotLast = wordSet("is are was were be i we they he she can could would should will every each");
    return !kNotFirst.contains(word) && !kNotLast.contains(word);
}

// The verbs a request opens on, in their base form: what users ask a
// desktop assistant to do. A past tense or a noun first ("copied this page
// into my notes", "routines to do") is not how anyone words a request.
const Words kOpeningVerbs = wordSet(
    "add adjust answer archive ask attach back bookmark book bring browse calculate call cancel change check choose "
    "clean clear close collect combine compare connect convert copy count create crop cut decline define delete "
    "describe disable disconnect dismiss display do download draft drag drop duplicate edit email empty enable end "
    "enter erase explain export extract fill find finish fix flip format forward get give go help hide highlight "
    "import increase decrease insert install join jump keep kill launch leave let list load lock log look lower make "
    "mark maximize maximise merge minimize minimise move mute name note open order organize organise paste pause pick "
    "pin play plot post print put quit raise read record redo refresh reload remind remove rename reopen reply report "
    "reset resize restart restore resume rotate run save scan schedule scroll search select send set share show "
    "shrink shuffle shut sign silence skip snooze sort speak split start stop summarize summarise switch take tell "
    "text throw tidy translate turn type undo unlock unmute unpin unzip update upload use view wake watch wipe write "
    "zip zoom brighten darken dim lighten quiet");
const Words kQuestionWords = wordSet("what what's when where which who whose why how");
const Words kAuxiliaries = wordSet("is are was were do does did can could will would should shall may have has");
// Words a noun must follow.
const Words kArticles = wordSet("the a an my your our their its every each");
const Words kDemonstratives = wordSet("this that these those");
const Words kPrepositions = wordSet("to for of in on at by from with into onto about over under after before than");
const Words kConjunctions = wordSet("and or but");
const Words kPronouns = wordSet("i me you he him she we us they them it");
const Words kTimeUnits = wordSet("second seconds minute minutes hour hours day days week weeks month months");
// "a" and "an" are counts too, so "and a minute" is caught like "and five minutes".
const Words kCounts = wordSet("one two three four five six seven eight nine ten eleven twelve fifteen twenty thirty "
                            "forty fifty sixty ninety hundred half a an");

// A plural noun by its ending; not "news", "status", "address", "canvas".
bool plural(const QString &word)
{
    // Words the ending test below would let through as plurals, such as "news" (ws), "series" (es)
    // and "does" (es), need naming here.
    static const Words kNot = wordSet("news series its this his yes does goes");
    static const QStringList kSingularEnds{"ss", "us", "is", "as", "ys", "'s"};
    if (word.size() < 4 || !word.endsWith(QLatin1Char('s')) || kNot.contains(word))
        return false;
    // "files" ends in "es", which is not listed, and is plural; "status" ends in "us" and is not.
    // Because of "ys", "always", "days" and "keys" all count as not plural.
    return std::none_of(kSingularEnds.begin(), kSingularEnds.end(),
                        [&](const QString &end) { return word.endsWith(end); });
}

// Sees two neighbouring words only. "this files", "downloads is", "it are" and "we is" fail by the
// four tests in turn, while "this old files" passes, as neither of its pairs clashes.
bool agreementFails(const QString &a, const QString &b)
{
    static const Words kOne = wordSet("a an every each this that");
    static const Words kSingularVerbs = wordSet("is was has does");
    static const Words kSingularSubjects = wordSet("it this he she");
    static const Words kPluralSubjects = wordSet("we they you");
    return (kOne.contains(a) && plural(b)) || (plural(a) && kSingularVerbs.contains(b))
           || (kSingularSubjects.contains(a) && (b == QLatin1String("are") || b == QLatin1String("were")))
           || (kPluralSubjects.contains(a) && (b == QLatin1String("is") || b == QLatin1String("was")));
}

// Works by exclusion, so a name or other word found in no list is accepted. "be" and "not" are in
// none of these lists and are tested by themselves.
bool mayFollowAnArticle(const QString &word)
{
    return !kArticles.contains(word) && !kDemonstratives.contains(word) && !kPrepositions.contains(word)
           && !kConjunctions.contains(word) && !kPronouns.contains(word) && !kAuxiliaries.contains(word)
           && word != QLatin1String("be") && word != QLatin1String("not");
}

} // namespace

bool hasRequestShape(const QStringList &words)
{
    // The size test comes first because first() and last() need a list that is not empty.
    return words.size() >= 2 && !kNotFirst.contains(words.first()) && mayEnd(words.last());
}

bool isWordedAsRequest(const QStringList &words)
{
    if (!hasRequestShape(words))
        return false;
    // i moves to the word the request really opens on: for "please can you please open files" it
    // goes from 1 to 3 to 4, which is "open".
    qsizetype i = words.first() == QLatin1String("please") ? 1 : 0;
    static const Words kAsking = wordSet("can could would will");
    if (i + 1 < words.size() && kAsking.contains(words[i]) && words[i + 1] == QLatin1String("you")) {
        i += 2;
        if (i < words.size() && words[i] == QLatin1String("please"))
            ++i;
    }
    // Nothing but politeness was heard, as in "can you please", and words[i] would lie past the
    // end.
    if (i >= words.size())
        return false;
    const QString &first = words[i];
    const bool verbFirst = kOpeningVerbs.contains(first);
    // "can we open files" leaves i at 0, since only "you" completes the polite form, and passes as
    // an auxiliary opening. "please what time" has i at 1 and fails, as only a verb will do there.
    if (!verbFirst && (i > 0 || (!kQuestionWords.contains(first) && !kAuxiliaries.contains(first))))
        return false;
    // "copy and paste this", never "open and a settings".
    if (verbFirst && i + 1 < words.size() && kConjunctions.contains(words[i + 1])
        && (i + 2 >= words.size() || !kOpeningVerbs.contains(words[i + 2])))
        return false;
    // "Go to my desktop", never "open to pictures folder".
    static const Words kVerbsThenTo = wordSet("go switch move reply connect scroll jump zoom listen speak talk get back "
                                              "skip copy save send add write upload download change turn return point");
    // Only the word right after the verb counts, so "send files to my desktop" is not affected.
    if (verbFirst && i + 1 < words.size() && words[i + 1] == QLatin1String("to") && !kVerbsThenTo.contains(first))
        return false;
    // A verb takes an object, not a past tense alone ("show removed").
    if (verbFirst && i + 2 == words.size() && words.last().endsWith(QLatin1String("ed")))
        return false;
    // "How much" takes no plural ("how much free spaces left").
    for (qsizetype k = 0; k < words.size(); ++k) {
        // Looks at no more than two words after "much", fewer at the end of the list. "how much
        // free spaces left" fails on "spaces"; in "how much space do files use" the plural lies
        // outside the window.
        if (words[k] == QLatin1String("much")
            && std::any_of(words.begin() + k + 1, words.begin() + std::min(k + 3, words.size()), plural))
            return false;
    }
    // Starts at 0 rather than i, so the polite opening is checked as well. The two tests
    // complement each other: "open the to" falls to the first, "open a settings now" to the
    // second.
    for (qsizetype k = 0; k + 1 < words.size(); ++k) {
        if (kArticles.contains(words[k]) && !mayFollowAnArticle(words[k + 1]))
            return false;
        if (agreementFails(words[k], words[k + 1]))
            return false;
    }
    // A span of time follows a preposition: "in five minutes", never "and
    // five minutes".
    for (qsizetype k = 1; k + 1 < words.size(); ++k) {
        // In "lock the screen and five minutes" k is 4: "five" is the count, "minutes" the unit
        // and "and" the word before. The loop starts at 1 because words[k - 1] is read.
        if (kCounts.contains(words[k]) && kTimeUnits.contains(words[k + 1]) && kConjunctions.contains(words[k - 1]))
            return false;
    }
    return true;
}

} // namespace tarnbolt::platform
