#!/usr/bin/env python3
"""Tries a request's grammar as part of what the recogniser sends at once, on what speech_bench --dump wrote.

The misheard transcripts the recogniser is sure of are sound-alikes of what
was said; many of them are not requests as a person words one: they open on
a past tense or a noun ("copied this page into my notes", "routines to do"),
a plural noun takes "is" ("tell me when the downloads is finished"), an
article is followed by a preposition or a pronoun ("hello the browser"). This
copies the program's rule (src/platform/speech/RequestGrammar.cpp, with
speech-sure-rules.py's copy of isSure), prints which misheard transcripts it
turns away and which heard word for word it holds back, and then the most
heard word for word that bars on the posteriors send with the grammar and at
most 0 to 5 misheard sent, per set and over all.

usage: speech-grammar-rules.py DUMP...
"""
import importlib.util
import itertools
import math
import os
import sys

_spec = importlib.util.spec_from_file_location(
    "sure_rules", os.path.join(os.path.dirname(os.path.abspath(__file__)), "speech-sure-rules.py"))
sure_rules = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(sure_rules)

# The program's grammar of a request (RequestGrammar.cpp); keep the two alike.
OPENING_VERBS = set("""
    add adjust answer archive ask attach back bookmark book bring browse calculate call cancel change check choose
    clean clear close collect combine compare connect convert copy count create crop cut decline define delete
    describe disable disconnect dismiss display do download draft drag drop duplicate edit email empty enable end
    enter erase explain export extract fill find finish fix flip format forward get give go help hide highlight
    import increase decrease insert install join jump keep kill launch leave let list load lock log look lower make
    mark maximize maximise merge minimize minimise move mute name note open order organize organise paste pause pick
    pin play plot post print put quit raise read record redo refresh reload remind remove rename reopen reply report
    reset resize restart restore resume rotate run save scan schedule scroll search select send set share show
    shrink shuffle shut sign silence skip snooze sort speak split start stop summarize summarise switch take tell text
    throw tidy translate turn type undo unlock unmute unpin unzip update upload use view wake watch wipe write zip zoom
    brighten darken dim lighten quiet
""".split())
# Verbs a request may follow with "to" ("go to my desktop"); "open to…" is none.
VERBS_THEN_TO = set("go switch move reply connect scroll jump zoom listen speak talk get back skip copy save send add write "
                    "upload download change turn return point".split())
# Verbs whose object comes straight after them ("find all my spreadsheets",
# never "find on my spreadsheet"), but for a span of time ("lock in five
# minutes").
DIRECT_VERBS = set("open close find start delete rename create make show tell remind translate summarize summarise "
                   "sort mute unmute minimize minimise maximize maximise lock restart empty take read remove clear "
                   "kill launch".split())
AFTER_OBJECT = set("to on in at of for from with into by about".split())
QUESTION_WORDS = set("what what's when where which who whose why how".split())
AUXILIARIES = set("is are was were do does did can could will would should shall may have has".split())
# Determiners that a noun must follow.
ARTICLES = set("the a an my your our their its every each".split())
DEMONSTRATIVES = set("this that these those".split())
PREPOSITIONS = set("to for of in on at by from with into onto about over under after before than".split())
CONJUNCTIONS = set("and or but".split())
PRONOUNS = set("i me you he him she we us they them it".split())
NOT_FIRST = set("the a an to for of in on at by from with into onto and or but your my their his her our its than "
                "then".split())
NOT_LAST = ((NOT_FIRST - {"in", "on"}) | {"is", "are", "was", "were", "be"}
            | {"i", "we", "they", "he", "she", "can", "could", "would", "should", "will", "every", "each"})
TIME_UNITS = set("second seconds minute minutes hour hours day days week weeks month months".split())
NUMBERS = set("one two three four five six seven eight nine ten eleven twelve fifteen twenty thirty forty fifty "
              "sixty ninety hundred half a an".split())
SINGULAR_VERBS = set("is was has does".split())


def plural(word):
    """Whether a word reads as a plural noun by its ending (not "news", "status", "address", "canvas")."""
    return (len(word) >= 4 and word.endswith("s") and not word.endswith(("ss", "us", "is", "as", "ys", "'s"))
            and word not in ("news", "series", "its", "this", "his", "yes", "does", "goes"))


def grammar_fault(words):
    """Why the words are not worded as a request, or None."""
    if len(words) < 2 or words[0] in NOT_FIRST or words[-1] in NOT_LAST:
        return "shape"
    i = 0
    if words[0] == "please":
        i = 1
    if i + 1 < len(words) and words[i] in ("can", "could", "would", "will") and words[i + 1] == "you":
        i += 2
        if i < len(words) and words[i] == "please":
            i += 1
    if i >= len(words):
        return "shape"
    first = words[i]
    if i > 0:
        if first not in OPENING_VERBS:
            return "opening"
    elif first not in OPENING_VERBS and first not in QUESTION_WORDS and first not in AUXILIARIES:
        return "opening"
    if first in OPENING_VERBS and i + 1 < len(words) and words[i + 1] in CONJUNCTIONS:
        if i + 2 >= len(words) or words[i + 2] not in OPENING_VERBS:
            return "verb and"
    for a, b in zip(words, words[1:]):
        if a in ARTICLES and (b in ARTICLES or b in DEMONSTRATIVES or b in PREPOSITIONS or b in CONJUNCTIONS
                              or b in PRONOUNS or b in AUXILIARIES or b in ("be", "not")):
            return "article"
        if a in ("a", "an", "every", "each", "this", "that") and plural(b):
            return "agreement"
        if plural(a) and b in SINGULAR_VERBS:
            return "agreement"
        if a in ("it", "this", "he", "she") and b in ("are", "were"):
            return "agreement"
        if a in ("we", "they", "you") and b in ("is", "was"):
            return "agreement"
    if first in OPENING_VERBS and i + 1 < len(words) and words[i + 1] == "to" and first not in VERBS_THEN_TO:
        return "verb to"
    if first in DIRECT_VERBS and i + 1 < len(words) and words[i + 1] in AFTER_OBJECT:
        if not any(w in NUMBERS or w in TIME_UNITS for w in words[i + 2:i + 4]):
            return "verb object"
    if first in OPENING_VERBS and i + 2 == len(words) and words[-1].endswith("ed"):
        return "verb object"
    for k, word in enumerate(words):
        if word == "much" and any(plural(w) for w in words[k + 1:k + 3]):
            return "agreement"
    for k in range(1, len(words) - 1):
        if words[k] in NUMBERS and words[k + 1] in TIME_UNITS and words[k - 1] in CONJUNCTIONS:
            return "time"
    return None


def texts(record):
    return [text for text, _, _, filler in record["words"] if not filler]


def rule(record, word_bar, short_bar, mean_bar, path_bar):
    words, path = record["words"], record["path"]
    if not words or path < path_bar or any(f for _, _, _, f in words):
        return False
    if grammar_fault(texts(record)):
        return False
    if not any(e and t not in sure_rules.SHORT_COMMON for t, _, e, _ in words):
        return False
    if any(a[0] == b[0] for a, b in zip(words, words[1:])):
        return False
    log_sum = 0.0
    for t, p, e, _ in words:
        if p < (short_bar(path) if e and t in sure_rules.SHORT_COMMON else word_bar):
            return False
        log_sum += math.log(p)
    return math.exp(log_sum / len(words)) >= mean_bar


def program_bars():
    return (sure_rules.SURE_POSTERIOR,
            lambda path: sure_rules.SURE_SHORT_STRONG if path >= sure_rules.STRONG_PATH else sure_rules.SURE_SHORT,
            sure_rules.SURE_MEAN, sure_rules.SURE_PATH)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    records = sure_rules.read_dumps(sys.argv[1:])
    right = [r for r in records if r["right"]]
    misheard = [r for r in records if not r["right"]]
    print("%d recordings (%s); word for word %d, misheard %d" % (
        len(records), ", ".join(sorted({r["set"] for r in records})), len(right), len(misheard)))
    faults = {}
    for r in right:
        fault = grammar_fault(texts(r))
        if fault:
            faults.setdefault(fault, []).append(r)
    print("Heard word for word that the grammar holds back: %d" % sum(len(v) for v in faults.values()))
    for fault, held in sorted(faults.items()):
        print("  %-10s %3d  e.g. %s" % (fault, len(held), "; ".join(sorted({r["heard"] for r in held})[:8])))
    wrong_faults = {}
    for r in misheard:
        wrong_faults.setdefault(grammar_fault(texts(r)), []).append(r)
    print("Misheard by the grammar's verdict: " + ", ".join(
        "%s %d" % (k or "passes", len(v)) for k, v in sorted(wrong_faults.items(), key=lambda kv: str(kv[0]))))

    old_right = sum(sure_rules.program_rule(r) for r in right)
    old_wrong = [r for r in misheard if sure_rules.program_rule(r)]
    print("Today's rule: word for word sent %d of %d (%.0f %%), misheard sent %d" % (
        old_right, len(right), 100.0 * old_right / max(1, len(right)), len(old_wrong)))
    for r in old_wrong:
        print("    %-9s %-6s %-24s %-8s %s  <- %s" % (r["set"], r["condition"], r["voice"],
                                                   grammar_fault(texts(r)) or "passes", r["heard"], r["said"]))
    bars = program_bars()
    new_right = sum(rule(r, *bars) for r in right)
    new_wrong = [r for r in misheard if rule(r, *bars)]
    print("Today's bars with the grammar: word for word sent %d (%.0f %%), misheard sent %d" % (
        new_right, 100.0 * new_right / max(1, len(right)), len(new_wrong)))
    by_set(records, lambda r: rule(r, *bars))

    grid = list(itertools.product((0.6, 0.7, 0.72, 0.75, 0.8, 0.85, 0.9, 0.95),  # each word
                                  (0.1, 0.2, 0.3, 0.4, 0.5, 0.6),  # short common words on a strong path
                                  (0.2, 0.3, 0.4, 0.5, 0.6),  # short common words otherwise
                                  (0.6, 0.7, 0.8, 0.85, 0.9),  # geometric mean
                                  (0.0, 0.01, 0.03, 0.05, 0.1)))  # the path's share
    tried = []
    for word, strong, weak, mean, path in grid:
        if strong > weak:
            continue
        b = (word, lambda p, s=strong, w=weak: s if p >= sure_rules.STRONG_PATH else w, mean, path)
        sent = sum(rule(r, *b) for r in right)
        wrong = [r for r in misheard if rule(r, *b)]
        tried.append(((word, strong, weak, mean, path), sent, wrong))
    print("The most word for word sent with the grammar and at most N misheard sent (of %d):" % len(right))
    for n in range(6):
        fit = [t for t in tried if len(t[2]) <= n]
        best = max(fit, key=lambda t: (t[1], t[0][0], t[0][3])) if fit else None
        if best:
            print("  %d: %d (%.0f %%) each word %.2f, short words %.2f (strong path) / %.2f, mean %.2f, path %.2f" % (
                n, best[1], 100.0 * best[1] / len(right), *best[0]))
            for r in best[2]:
                print("      %-9s %-6s %-24s %s  <- %s" % (r["set"], r["condition"], r["voice"], r["heard"],
                                                         r["said"]))


def by_set(records, decide):
    for name in sorted({r["set"] for r in records}):
        part = [r for r in records if r["set"] == name]
        ok = [r for r in part if r["right"]]
        sent = sum(decide(r) for r in ok)
        print("    %-10s %4d recordings, word for word %3d, sent %3d (%3.0f %%), misheard sent %2d" % (
            name, len(part), len(ok), sent, 100.0 * sent / max(1, len(ok)),
            sum(decide(r) and not r["right"] for r in part)))


if __name__ == "__main__":
    main()
