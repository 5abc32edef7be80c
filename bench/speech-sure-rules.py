#!/usr/bin/env python3
"""Tries rules for what the recogniser sends at once on what speech_bench --dump wrote.

Each dumped line is one recording the recogniser alone decoded: its set,
condition, voice, the request said, the transcript, whether the program's rule
(isSure) sent it, the best path's share of the lattice and each word's
posterior. This reads them, checks that its copy of the program's rule sends
what the program sent (dumps written before the program checked a request's
shape differ on the misheard ones the shape turns away), weighs each transcript's shape, and tries bars on the
posteriors with and without the shape checks:

  - the shape (1): the first word is not an article, preposition,
    conjunction or possessive ("to volume of", "for volume down"), nor the
    last ("close the photo your", "mute notifications for one of"); more than
    one word (a request cut to "read"); (2) and the first word is one the
    requests model has seen start a request ("hello the browser");
  - the language: the mean log10 probability of each word (and of the end)
    under the general model and the requests model mixed half and half, as
    the recogniser mixes them (speech_lm_score scores them);

and prints, for each kind of rule, the bars that send the most transcripts
heard word for word with no misheard one sent, and the fewest misheard sent
for at least half of them sent.

usage: speech-sure-rules.py SCORER REQUESTS_LM GENERAL_LM DUMP...
  e.g. bench/speech-sure-rules.py build/bench/speech_lm_score build/bin/tarnbolt-requests.lm.bin \\
       /usr/share/pocketsphinx/model/en-us/en-us.lm.bin dump-*.tsv
"""
import itertools
import math
import subprocess
import sys

# The program's rule (src/platform/speech/Speech.h, Speech.cpp).
SHORT_COMMON = set("the a an to in on of for at by my me i and this that all one is it into from with you do have "
                   "what how much out up down off am".split())
SURE_POSTERIOR = 0.97
SURE_SHORT = 0.4
SURE_SHORT_STRONG = 0.1
SURE_MEAN = 0.8
SURE_PATH = 0.03
STRONG_PATH = 0.1

# Words a request neither starts nor ends on: articles, prepositions,
# conjunctions, possessives; nor ends on a form of "be" ("is it going to
# snow…" starts on one).
NOT_FIRST = set("the a an to for of in on at by from with into onto and or but your my their his her our its than "
                "then".split())
NOT_LAST = (NOT_FIRST - {"in", "on"}) | {"is", "are", "was", "were", "be"}  # "turn bluetooth on", "zoom in"


def recognizer_words(text):
    return text.lower().replace("-", "").split()


def read_dumps(paths):
    records = []
    for path in paths:
        with open(path, encoding="utf-8") as dump:
            for line in dump:
                fields = line.rstrip("\n").split("\t")
                if len(fields) < 8:
                    continue
                set_name, condition, voice, said, heard, sent, path_share, words = fields[:8]
                parsed = []
                loop = []  # with --recheck phoneloop: each word's (score against the phone loop, frames)
                for item in words.split():
                    parts = item.split(":")
                    text, posterior, flags = parts[:3]
                    parsed.append((text, float(posterior), "e" in flags, "f" in flags))
                    loop.append((float(parts[3]), int(parts[4])) if len(parts) >= 5 else None)
                records.append(dict(set=set_name, condition=condition, voice=voice, said=said, heard=heard,
                                    sent=sent == "1", path=float(path_share), words=parsed, loop=loop,
                                    right=recognizer_words(said) == recognizer_words(heard)))
    return records


def scores(scorer, model, sentences):
    """Each sentence's words as (word, log10 probability, order, unknown), </s> last."""
    done = subprocess.run([scorer, model], input="\n".join(sentences) + "\n", capture_output=True, text=True,
                          check=True)
    scored = []
    for line in done.stdout.splitlines():
        items = []
        for item in line.split():
            word, value = item.rsplit("=", 1)
            log10, order = value.split("/")
            items.append((word.rstrip("?"), float(log10), int(order), word.endswith("?")))
        scored.append(items)
    return scored


def program_rule(record):
    words, path = record["words"], record["path"]
    if not words or path < SURE_PATH:
        return False
    texts = [text for text, _, _, _ in words]  # the request's shape (hasRequestShape)
    if len(texts) < 2 or texts[0] in NOT_FIRST or texts[-1] in NOT_LAST:
        return False
    if not any(expected and text not in SHORT_COMMON for text, _, expected, _ in words):
        return False
    if any(a[0] == b[0] for a, b in zip(words, words[1:])):
        return False
    short_bar = SURE_SHORT_STRONG if path >= STRONG_PATH else SURE_SHORT
    log_sum = 0.0
    for text, posterior, expected, filler in words:
        if filler:
            return False
        if posterior < (short_bar if expected and text in SHORT_COMMON else SURE_POSTERIOR):
            return False
        log_sum += math.log(posterior)
    return math.exp(log_sum / len(words)) >= SURE_MEAN


def add_features(records, scorer, requests_lm, general_lm):
    sentences = [" ".join(text for text, _, _, filler in r["words"] if not filler) for r in records]
    requests = scores(scorer, requests_lm, sentences)
    general = scores(scorer, general_lm, sentences)
    for record, req, gen in zip(records, requests, general):
        words = [text for text, _, _, filler in record["words"] if not filler]
        mixed = []
        for (_, lq, _, unknown_q), (_, lg, _, unknown_g) in zip(req, gen):
            p = 0.5 * (0 if unknown_q else 10 ** lq) + 0.5 * (0 if unknown_g else 10 ** lg)
            mixed.append(max(-8.0, math.log10(p)) if p > 0 else -8.0)
        record["language"] = sum(mixed) / len(mixed) if mixed else -99
        starts_seen = bool(req) and req[0][2] >= 2 and not req[0][3]
        # 1: its first and last words and its length; 2: and a start the requests model has seen.
        ends = len(words) >= 2 and words[0] not in NOT_FIRST and words[-1] not in NOT_LAST
        record["shape"] = 2 if ends and starts_seen else 1 if ends else 0
        posteriors = [p for _, p, _, _ in record["words"]]
        record["mean"] = (math.exp(sum(math.log(max(p, 1e-9)) for p in posteriors) / len(posteriors))
                          if posteriors else 0)
        record["plain"] = (bool(record["words"]) and not any(f for _, _, _, f in record["words"])
                           and any(e and t not in SHORT_COMMON for t, _, e, _ in record["words"])
                           and not any(a[0] == b[0] for a, b in zip(record["words"], record["words"][1:])))


def rule(record, word_bar, short_bar, mean_bar, path_bar, shape, language_bar):
    if not record["plain"] or record["shape"] < shape:
        return False
    if record["path"] < path_bar or record["mean"] < mean_bar or record["language"] < language_bar:
        return False
    return all(p >= (short_bar if e and t in SHORT_COMMON else word_bar) for t, p, e, _ in record["words"])


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    scorer, requests_lm, general_lm = sys.argv[1:4]
    records = read_dumps(sys.argv[4:])
    add_features(records, scorer, requests_lm, general_lm)
    right = [r for r in records if r["right"]]
    misheard = [r for r in records if not r["right"]]
    differ = sum(1 for r in records if program_rule(r) != r["sent"])
    print("%d recordings (%s); word for word %d, misheard %d; this copy of the program's rule differs from the "
          "program's on %d" % (len(records), ", ".join(sorted({r["set"] for r in records})), len(right),
                               len(misheard), differ))
    sent_right = sum(r["sent"] for r in right)
    sent_wrong = [r for r in misheard if r["sent"]]
    print("The program's rule: word for word sent %d of %d (%.0f %%), misheard sent %d" % (
        sent_right, len(right), 100.0 * sent_right / max(1, len(right)), len(sent_wrong)))
    for name in sorted({r["set"] for r in records}):
        for condition in ("clean", "noisy"):
            part = [r for r in records if r["set"] == name and r["condition"] == condition]
            ok = [r for r in part if r["right"]]
            print("    %-10s %-5s %4d recordings, word for word %3d, sent %3d (%3.0f %%), misheard sent %2d" % (
                name, condition, len(part), len(ok), sum(r["sent"] for r in ok),
                100.0 * sum(r["sent"] for r in ok) / max(1, len(ok)), sum(r["sent"] and not r["right"] for r in part)))
    for r in sent_wrong:
        print("    %-6s %-22s %s  <- %s" % (r["condition"], r["voice"], r["heard"], r["said"]))
    for level, name in ((1, "first and last words, length"), (2, "and a start seen in the requests model")):
        print("Shape (%s): word for word that fail it %d of %d; misheard that fail it %d of %d" % (
            name, sum(r["shape"] < level for r in right), len(right), sum(r["shape"] < level for r in misheard),
            len(misheard)))

    for level in (1, 2):
        kept_right = sum(r["sent"] and r["shape"] >= level for r in right)
        kept_wrong = sum(r["sent"] and r["shape"] >= level for r in misheard)
        print("The program's rule and the shape (%d): word for word sent %d (%.0f %%), misheard sent %d" % (
            level, kept_right, 100.0 * kept_right / max(1, len(right)), kept_wrong))

    grid = itertools.product((0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.85, 0.9, 0.95),  # each word
                             (0.1, 0.2, 0.3, 0.4, 0.5, 0.6),  # short common words of requests
                             (0.5, 0.6, 0.7, 0.8, 0.85, 0.9, 0.95),  # geometric mean
                             (0.0, 0.01, 0.03, 0.05, 0.1),  # the path's share
                             (0, 1, 2),  # the shape
                             (-99, -2.4, -2.2, -2.0))  # mean log10 probability per word
    tried = []
    for bars in grid:
        sent = sum(rule(r, *bars) for r in right)
        wrong = [r for r in misheard if rule(r, *bars)]
        tried.append((bars, sent, wrong))
    for shape, language in itertools.product((0, 1, 2), (False, True)):
        kind = [t for t in tried if t[0][4] == shape and (t[0][5] > -99) == language]
        label = "posteriors%s%s" % (" + shape %d" % shape if shape else "", " + language" if language else "")
        none_wrong = [t for t in kind if not t[2]]
        best = max(none_wrong, key=lambda t: t[1]) if none_wrong else None
        if best:
            print("%-34s none misheard sent: at most %d of %d word for word (%.0f %%) with %s" % (
                label, best[1], len(right), 100.0 * best[1] / len(right), bars_text(best[0])))
        else:
            print("%-34s no bars send none misheard" % label)
        half = [t for t in kind if t[1] * 2 >= len(right)]
        if half:
            fewest = min(half, key=lambda t: (len(t[2]), -t[1]))
            print("%-34s at least half sent: %d misheard sent at best (%d word for word, %.0f %%) with %s" % (
                "", len(fewest[2]), fewest[1], 100.0 * fewest[1] / len(right), bars_text(fewest[0])))
            for r in fewest[2][:12]:
                print("    %-6s %-22s %s  <- %s" % (r["condition"], r["voice"], r["heard"], r["said"]))
        else:
            most = max(t[1] for t in kind)
            print("%-34s half never sent: at most %d (%.0f %%)" % ("", most, 100.0 * most / len(right)))
    print("The most word for word sent with at most N misheard sent (share of %d):" % len(right))
    print("    %-34s %s" % ("N", " ".join("%5d" % n for n in range(11))))
    for shape, language in itertools.product((0, 1, 2), (False, True)):
        kind = [t for t in tried if t[0][4] == shape and (t[0][5] > -99) == language]
        label = "posteriors%s%s" % (" + shape %d" % shape if shape else "", " + language" if language else "")
        row = []
        for n in range(11):
            most = max((t[1] for t in kind if len(t[2]) <= n), default=0)
            row.append("%4.0f%%" % (100.0 * most / len(right)))
        print("    %-34s %s" % (label, " ".join(row)))
    print("Misheard with every word at 0.8 or more and the mean at 0.9 or more, and whether the shape passes:")
    for r in misheard:
        if r["plain"] and r["mean"] >= 0.9 and all(p >= 0.8 for _, p, _, _ in r["words"]):
            print("    shape %d  language %5.2f  %-6s %s  <- %s" % (r["shape"], r["language"],
                                                              r["condition"], r["heard"], r["said"]))


def bars_text(bars):
    word, short, mean, path, _, language = bars
    return "each word %.2f, short words %.2f, mean %.2f, path %.2f%s" % (
        word, short, mean, path, ", language %.1f" % language if language > -99 else "")


if __name__ == "__main__":
    main()
